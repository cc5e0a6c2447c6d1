// Helpers of the allocator tests: a clean allocator and guest state per test, running
// an emitted sequence as a function, and assembler text with host addresses filled in.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "x86/regalloc/RegAlloc.h"
#include "core/base/EeRegisters.h"
#include "core/vu/VuCore.h"
#include "x86/ee/EeRecompiler.h"

// Empty tables, no known constants, a default analysis record, zeroed guest registers.
class RegAllocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetXMMslots();
        resetMMXslots();
        resetX86slots();
        eeConstMask = 0;
        eeConstStoredMask = 0;
        std::memset(eeConstValues, 0, sizeof(eeConstValues));
        mmxUsed = 0;
        instInfoInitDefault(record);
        eeCurInstInfo = &record;
        vuRecCurrentUnit = &VU0;
        std::memset(&cpuRegs, 0, sizeof(cpuRegs));
        std::memset(&eeFloatRegs, 0, sizeof(eeFloatRegs));
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
        for (int& kind : xXmmDataType)
            kind = xXmmInteger;
    }
    void TearDown() override { eeCurInstInfo = nullptr; }

    EeInstInfo record;
};

// Runs body's code as a cdecl function without arguments: the registers the allocator hands
// out that the caller keeps (ebx, esi, edi) are saved around it, and MMX use is closed.
inline void runGenerated(const std::function<void()>& body)
{
    static ExecBuffer buffer(1 << 16);
    u8* const start = buffer.BeginWrite();
    xPushReg(ebx);
    xPushReg(esi);
    xPushReg(edi);
    xPushReg(ebp);
    body();
    xEmms();
    xPopReg(ebp);
    xPopReg(edi);
    xPopReg(esi);
    xPopReg(ebx);
    xRet();
    buffer.Seal();
    buffer.At<void (*)()>(start)();
}

inline std::string gas(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string gas(const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

inline unsigned addr(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uptr>(p));
}

// A slot filled directly, for setting up a table state.
inline void putXmm(int i, int type, int reg, int mode, u16 counter, int needed = 0, int vu = 0)
{
    xmmSlots[i] = XmmSlot{1,
                          static_cast<u8>(reg),
                          static_cast<u8>(type),
                          static_cast<u8>(mode),
                          static_cast<u8>(needed),
                          static_cast<u8>(vu),
                          counter};
}
