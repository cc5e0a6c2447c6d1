// Base types and the few toolkit headers that every part of the system uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <wx/string.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef uintptr_t uptr;
typedef intptr_t sptr;

// Host pointers are stored in guest-visible records and in generated code as 32-bit words.
static_assert(sizeof(void*) == 4, "LUDRA is a 32-bit x86 program");
static_assert(sizeof(wxChar) == sizeof(wchar_t), "wxString holds wide characters");

union u128 {
    u64 _u64[2];
    u32 _u32[4];
    u16 _u16[8];
    u8 _u8[16];
    s64 _s64[2];
    s32 _s32[4];
    s16 _s16[8];
    s8 _s8[16];
};
static_assert(sizeof(u128) == 16, "u128 is one quadword");

#define arraysize(a) (sizeof(a) / sizeof((a)[0]))

// Non-copyable marker for objects that own a host resource.
#define DeclareNoncopyableObject(classname) \
    classname(const classname&) = delete;   \
    classname& operator=(const classname&) = delete

// Reinterprets the bits of a value (register words as floats or signed lanes) without undefined
// behaviour.
template <typename To, typename From> inline To bitCast(const From& from)
{
    static_assert(sizeof(To) == sizeof(From), "bit casts keep the size");
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}
