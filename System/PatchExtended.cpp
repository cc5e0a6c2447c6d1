// The extended codes: conditional skips, arithmetic and bitwise updates, block writes and
// copies, and pointer chains, some of them spread over several consecutive extended rows.
#include "System/Patch.h"

#include <algorithm>
#include <cstring>

#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

ExtendedCodeState extendedCodeState;

namespace
{
ExtendedCodeState& st = extendedCodeState;

bool validPointer(u32 v)
{
    return (v & 0x0FFFFFFC) != 0;
}

void writeSized(u32 address, u32 value, u32 size)
{
    switch (size) {
    case 0:
        eeWrite8(address, u8(value));
        break;
    case 1:
        eeWrite16(address, u16(value));
        break;
    case 2:
        eeWrite32(address, value);
        break;
    default:
        break;
    }
}

// The host byte behind a direct page that the data cache does not hold, or null.
u8* plainHostByte(u32 address)
{
    if (vtlbDetail::throughDataCache(address)) return nullptr;
    return vtlbPeekHost(address);
}

// The 0x5 code's copy, one byte after the other from the first: a copy to a little higher
// address repeats its first bytes. The copy goes in stretches that stay on one page on both
// sides, each page looked up once: between two plain pages as host copies no longer than the
// distance between the two, which keeps that order; with a handler on one side or both, byte by
// byte through it. A count of megabytes is then a few thousand lookups rather than two a byte.
void copyBytes(u32 from, u32 to, u32 count)
{
    while (count > 0) {
        u32 run = std::min(
            {count, vtlbPageSize - (from & (vtlbPageSize - 1)), vtlbPageSize - (to & (vtlbPageSize - 1))});
        u8* const source = plainHostByte(from);
        u8* const dest = plainHostByte(to);
        if (source && dest) {
            const uptr ahead = uptr(dest) - uptr(source);
            if (dest > source && ahead < run) run = u32(ahead);
            std::memmove(dest, source, run);
        } else if (source) {
            for (u32 i = 0; i < run; ++i)
                eeWrite8(to + i, source[i]);
        } else if (dest) {
            for (u32 i = 0; i < run; ++i)
                dest[i] = eeRead8(from + i);
        } else {
            for (u32 i = 0; i < run; ++i)
                eeWrite8(to + i, eeRead8(from + i));
        }
        from += run;
        to += run;
        count -= run;
    }
}

// The second row of the pointer write: a level count and a size, or (with no value) the old
// single-offset form.
void pointerStart(u32 a, u32 v)
{
    if (st.step == 0) {
        const u32 base = eeRead32(st.address);
        if (a < 0x100) {
            st.size = 0;
            st.address = base + a;
        } else if (a < 0x1000) {
            st.size = 1;
            st.address = base + a * 2;
        } else {
            st.size = 2;
            st.address = base + a * 4;
        }
        st.pending = 0;
        if (validPointer(base)) writeSized(st.address, v, st.size);
        return;
    }
    st.count = (a & 0xFFFF) ? (a & 0xFFFF) : 1;
    st.size = (a >> 16) & 0xF;
    const u32 base = eeRead32(st.address);
    st.address = base + v;
    if (--st.count == 0) {
        st.pending = 0;
        if (validPointer(base)) extendedPointerWrite();
        return;
    }
    st.pending = validPointer(base) ? 0x6001 : 0;
}

// Every further row of a pointer chain supplies two more offsets.
void pointerLevels(u32 a, u32 v)
{
    u32 base = eeRead32(st.address & 0x0FFFFFFF);
    st.address = a + base;
    if (--st.count == 0) {
        st.pending = 0;
        if (validPointer(base)) extendedPointerWrite();
        return;
    }
    base = eeRead32(st.address);
    st.address = v + base;
    if (--st.count == 0) {
        st.pending = 0;
        if (validPointer(base)) extendedPointerWrite();
    }
}

// Runs the second row of a multi-row code; false when none is pending.
bool continuePending(u32 a, u32 v)
{
    switch (st.pending) {
    case 0x3040:
        eeWrite32(st.address, eeRead32(st.address) + a);
        break;
    case 0x3050:
        eeWrite32(st.address, eeRead32(st.address) - a);
        break;
    case 0x4000:
        for (u32 i = 0; i < st.count; ++i)
            eeWrite32(st.address + i * st.step, a + i * v);
        break;
    case 0x5000:
        copyBytes(st.address, v, st.count);
        break;
    case 0x6000:
        pointerStart(a, v);
        return true;
    case 0x6001:
        pointerLevels(a, v);
        return true;
    default:
        return false;
    }
    st.pending = 0;
    return true;
}

void bitwise(u32 address, u32 v)
{
    switch (v & 0x00F00000) {
    case 0x000000:
        eeWrite8(address, eeRead8(address) | u8(v));
        break;
    case 0x100000:
        eeWrite16(address, eeRead16(address) | u16(v));
        break;
    case 0x200000:
        eeWrite8(address, eeRead8(address) & u8(v));
        break;
    case 0x300000:
        eeWrite16(address, eeRead16(address) & u16(v));
        break;
    case 0x400000:
        eeWrite8(address, eeRead8(address) ^ u8(v));
        break;
    case 0x500000:
        eeWrite16(address, eeRead16(address) ^ u16(v));
        break;
    default:
        break;
    }
}

void decode(u32 a, u32 v)
{
    const u32 a28 = a & 0x0FFFFFFF;
    switch (a & 0xFFFF0000) {
    case 0x30000000:
        eeWrite8(v, u8(eeRead8(v) + u8(a)));
        return;
    case 0x30100000:
        eeWrite8(v, u8(eeRead8(v) - u8(a)));
        return;
    case 0x30200000:
        eeWrite16(v, u16(eeRead16(v) + u16(a)));
        return;
    case 0x30300000:
        eeWrite16(v, u16(eeRead16(v) - u16(a)));
        return;
    case 0x30400000:
        st.address = v;
        st.pending = 0x3040;
        return;
    case 0x30500000:
        st.address = v;
        st.pending = 0x3050;
        return;
    default:
        break;
    }
    switch (a >> 28) {
    case 0:
        eeWrite8(a28, u8(v));
        return;
    case 1:
        eeWrite16(a28, u16(v));
        return;
    case 2:
        eeWrite32(a28, v);
        return;
    case 4:
        st.address = a28;
        st.count = v >> 16;
        st.step = (v & 0xFFFF) * 4;
        st.pending = 0x4000;
        return;
    case 5:
        // No copy can be meant to be longer than main RAM; a count near 2^32 would make every
        // vsync run billions of byte copies.
        st.address = a28;
        st.count = std::min(v, eeMemoryAreas[eeAreaMainRam].size);
        st.pending = 0x5000;
        return;
    case 6:
        st.address = a28;
        st.count = 0;
        st.step = v;
        st.pending = 0x6000;
        return;
    case 7:
        bitwise(a28, v);
        return;
    default:
        break;
    }
    if (a < 0xE0000000) {
        // The 0x3 codes not listed above and the top nibbles 8 to 0xD: a 16-bit compare that
        // skips one row; only equality is tested, whatever V's kind field.
        const u32 kind = v & 0xFFFF0000;
        if ((kind == 0 || kind == 0x100000 || kind == 0x200000 || kind == 0x300000) &&
            eeRead16(a28) != u16(v))
            st.skip = 1;
    } else if (a < 0xF0000000) {
        if ((v & 0xC0000000) == 0 && (v >> 28) <= 3 && eeRead16(v & 0x0FFFFFFF) != u16(a))
            st.skip = (a >> 16) & 0xFFF;
    }
}
} // namespace

void extendedPointerWrite()
{
    writeSized(st.address, st.step, st.size);
}

void extendedCodeRun(const PatchEntry& row)
{
    if (st.skip != 0) {
        --st.skip;
        return;
    }
    const u32 a = row.address;
    const u32 v = u32(row.data);
    if (continuePending(a, v)) return;
    decode(a, v);
}
