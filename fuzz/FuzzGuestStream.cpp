// The guest data streams, fed to their units as the guest and the DMA would: the input is a small
// program of steps that fill EE or IOP memory, write the unit's registers (channel registers,
// FIFOs, the DMAC's and the unit's own, 8-bit ones byte by byte), and let the machine run a bounded number of
// EE instructions, so that every transfer runs through the real DMAC, channel and unit code. Each target is
// this program with the register pages of its unit (FUZZ_UNIT).
#include <cstring>

#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "fuzz/FuzzMachine.h"

namespace
{
struct Page {
    u32 base;  // physical address
    u32 words; // 32-bit registers from base that the step may address (in 16-byte steps for EE pages)
    bool bytes = false; // an IOP page of 8-bit registers: words counts bytes
};

#define FUZZ_DMAC                                                                                            \
    {0x1000e000, 0x60 / 4},                                                                                  \
    {                                                                                                        \
        0x1000f520, 0x80 / 4                                                                                 \
    }
#define FUZZ_CHANNEL(base)                                                                                   \
    {                                                                                                        \
        base, 0x90 / 4                                                                                       \
    }
#if FUZZ_UNIT == 1 // VIF0, VIF1: VIFcodes with UNPACK and MPG, the VUs' runs behind MSCAL
const Page eePages[] = {FUZZ_DMAC,
                        FUZZ_CHANNEL(0x10008000),
                        FUZZ_CHANNEL(0x10009000),
                        {0x10003800, 0x180 / 4},
                        {0x10003c00, 0x180 / 4},
                        {0x10004000, 4},
                        {0x10005000, 4}};
const Page iopPages[] = {{0, 0}};
#elif FUZZ_UNIT == 2 // GIF: path 3 by channel 2 and the FIFO, path 2 by VIF1's DIRECT, path 1 by XGKICK
const Page eePages[] = {FUZZ_DMAC,
                        FUZZ_CHANNEL(0x1000a000),
                        FUZZ_CHANNEL(0x10009000),
                        {0x10003000, 0xb0 / 4},
                        {0x10003c00, 0x180 / 4},
                        {0x10005000, 4},
                        {0x10006000, 4},
                        {0x12000000, 0x100 / 4},
                        {0x12001000, 0x100 / 4}};
const Page iopPages[] = {{0, 0}};
#elif FUZZ_UNIT == 3 // IPU: commands by IPU_CMD with their bit streams by channel 4 or the FIFO
const Page eePages[] = {
    FUZZ_DMAC, FUZZ_CHANNEL(0x1000b000), FUZZ_CHANNEL(0x1000b400), {0x10002000, 0x40 / 4}, {0x10007000, 8}};
const Page iopPages[] = {{0, 0}};
#elif FUZZ_UNIT == 4 // SIF: chains from both sides, EE channels 5-7 and IOP channels 9-10
const Page eePages[] = {FUZZ_DMAC,
                        FUZZ_CHANNEL(0x1000c000),
                        FUZZ_CHANNEL(0x1000c400),
                        FUZZ_CHANNEL(0x1000c800),
                        {0x1000f200, 0x70 / 4}};
const Page iopPages[] = {{0x1f801520, 8}, {0x1f801570, 2}, {0x1f8010f0, 2}, {0x1d000000, 0x70 / 4}};
#elif FUZZ_UNIT == 5 // SIO2: command bytes by the registers and IOP channels 11-12
const Page eePages[] = {{0, 0}};
const Page iopPages[] = {{0x1f808200, 0x84 / 4}, {0x1f801540, 8}, {0x1f801570, 2}, {0x1f8010f0, 2}};
#elif FUZZ_UNIT == 7 // CDVD drive: N and S commands with their parameters, sectors by IOP channel 3
const Page eePages[] = {{0, 0}};
const Page iopPages[] = {{0x1f402000, 0x40, true}, {0x1f8010b0, 3}, {0x1f8010f0, 2}, {0x1f801070, 2}};
#elif FUZZ_UNIT == 8 // PS1 CD-ROM: the index, command, parameter, request and flag registers, channel 3
const Page eePages[] = {{0, 0}};
const Page iopPages[] = {{0x1f801800, 4, true}, {0x1f8010b0, 3}, {0x1f8010f0, 2}, {0x1f801070, 2}};
#elif FUZZ_UNIT == 6 // every register page of the DMAC, the units behind its channels and the GS
const Page eePages[] = {FUZZ_DMAC,
                        {0x10008000, 0x6000 / 4},
                        {0x10002000, 0x2000 / 4},
                        {0x10004000, 0x4000 / 4},
                        {0x1000f200, 0x70 / 4},
                        {0x12000000, 0x100 / 4},
                        {0x12001000, 0x100 / 4}};
const Page iopPages[] = {
    {0x1f801080, 0x80 / 4}, {0x1f801500, 0x80 / 4}, {0x1f8010f0, 2}, {0x1d000000, 0x70 / 4}};
#else
#error FUZZ_UNIT names the unit
#endif

template <size_t N> const Page& pick(const Page (&pages)[N], u8 index)
{
    return pages[index % N];
}

// Guest memory the steps fill: the first 64 KB of EE RAM, scratchpad and IOP RAM, where the
// seeds' chains and data lie.
const u32 fillWindow = 0x10000;
// The longest a step lets the machine run, and all the steps together.
const int runStep = 4096;
const int runTotal = 40000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzMachineReset();
    FuzzBytes in(data, size);
    int ran = 0;
    while (in.Left()) {
        const u8 op = in.Byte();
        switch (op & 7) {
        case 0: { // an EE register
            const Page& p = pick(eePages, in.Byte());
            const u32 index = (in.Byte() | in.Byte() << 8) % (p.words ? p.words : 1);
            const u32 value = in.Word();
            if (p.words) eeWrite32(0xa0000000 | (p.base + index * 4), value);
            break;
        }
        case 1: { // an IOP register
            const Page& p = pick(iopPages, in.Byte());
            const u32 index = in.Byte() % (p.words ? p.words : 1);
            const u32 value = in.Word();
            if (p.words && p.bytes)
                iopWrite8(p.base + index, u8(value));
            else if (p.words)
                iopWrite32(p.base + index * 4, value);
            break;
        }
        case 2: // EE RAM, scratchpad or IOP RAM: an offset and a run of bytes
        case 3:
        case 4: {
            const u32 offset = (in.Byte() | in.Byte() << 8) % fillWindow;
            const size_t length = std::min<size_t>(in.Byte() * 16 + 16, in.Left());
            const u32 room = fillWindow - offset;
            const size_t n = std::min<size_t>(length, room);
            u8* base = (op & 7) == 2   ? eeMemoryArea(eeAreaMainRam)
                       : (op & 7) == 3 ? eeMemoryArea(eeAreaScratchpad)
                                       : iopMemory;
            std::memcpy(base + offset, in.Rest(), n);
            in.Skip(length);
            break;
        }
        case 5: { // a quadword into an EE FIFO through the memory map
            alignas(16) u128 q;
            for (u32& w : q._u32)
                w = in.Word();
            const Page& p = pick(eePages, in.Byte());
            eeWrite128(0xa0000000 | (p.base & ~0xfu), &q);
            break;
        }
        default: { // run
            const int steps = std::min(runTotal - ran, int(in.Byte() + 1) * (runStep / 256));
            if (steps > 0) {
                fuzzRunEe(steps);
                ran += steps;
            }
            break;
        }
        }
    }
    if (ran < runTotal) fuzzRunEe(std::min(runTotal - ran, runStep));
    return 0;
}
