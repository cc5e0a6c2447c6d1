// The IOP memory block through its life (reserve, commit, reset with its page tables, decommit,
// release) and the reset of the IOP core and its hardware.
#include "IopTestSupport.h"

#include <cstring>

#include "core/base/EeEvents.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"

namespace
{

using IopReset = IopGuestTest;

// Counts the pages a table maps; a null entry is an unmapped page.
int mapped(u8** table)
{
    int n = 0;
    for (u32 i = 0; i < iopPageCount; ++i)
        n += table[i] != nullptr;
    return n;
}

TEST_F(IopReset, TheMemoryBlockBuildsItsTablesAtResetAndDropsThemAtDecommit)
{
    {
        // This block takes over the global iopMemory and both page tables, so it lives in its own
        // scope and is gone before the machine is reset below.
        IopMainMemoryBlock block;
        EXPECT_EQ(block.GetName(), wxString(L"IOP Main Memory (2mb)"));
        u8* base = block.Reserve(iopMemoryHostBase);
        ASSERT_NE(base, nullptr);
        EXPECT_GE(block.GetReservedPages() * 4096u, iopMemoryBlockSize);
        block.Commit();
        EXPECT_EQ(iopMemory, base);
        // A byte is dirtied so that the clearing by Reset can be seen.
        base[0x1234] = 0x77;
        block.Reset();
        EXPECT_EQ(base[0x1234], 0) << "the reset clears the block";

        ASSERT_NE(iopMemWriteMap, nullptr);
        EXPECT_EQ(reinterpret_cast<uptr>(iopMemWriteMap) % 16, 0u);
        EXPECT_EQ(iopMemReadMap, iopMemWriteMap + iopPageCount) << "one allocation, the write table first";
        // A table index is the physical address divided by 64 KB, so page 0x1f is 0x1f0000. Page
        // 0x7f ends the fourth copy of the 0x20 RAM pages and leads to the same host memory.
        EXPECT_EQ(iopMemWriteMap[0x1f], base + 0x1f0000);
        EXPECT_EQ(iopMemReadMap[0x20], base) << "the first mirror";
        EXPECT_EQ(iopMemWriteMap[0x7f], base + 0x1f0000) << "the last page of the fourth";
        EXPECT_EQ(iopMemWriteMap[0x1f00], base + iopExpansionOffset);
        EXPECT_EQ(iopMemReadMap[0x1f80], iopHwRegs);
        EXPECT_EQ(iopMemWriteMap[0x1f80], iopHwRegs);
        EXPECT_EQ(iopMemReadMap[0x1fc0], eeMemoryArea(eeAreaRom));
        EXPECT_EQ(iopMemReadMap[0x1fff], eeMemoryArea(eeAreaRom) + 0x3f0000);
        EXPECT_EQ(iopMemReadMap[0x1e03], eeMemoryArea(eeAreaRom1) + 0x30000);
        EXPECT_EQ(iopMemReadMap[0x1d00], base + iopSifAreaOffset);
        // The total catches pages mapped by mistake, which the single checks above would miss:
        // 0x80 for RAM and its mirrors, one each for the expansion area and the registers, 0x40
        // for ROM, 4 for ROM1 and one for SIF, 199 in all.
        EXPECT_EQ(mapped(iopMemReadMap), 0x80 + 1 + 1 + 0x40 + 4 + 1);
        EXPECT_EQ(mapped(iopMemWriteMap), 0x80 + 1 + 1) << "ROM, ROM1 and SIF are not writable";

        block.Decommit();
        EXPECT_EQ(iopMemory, nullptr);
        EXPECT_EQ(iopMemReadMap, nullptr);
        EXPECT_EQ(iopMemWriteMap, nullptr);
        block.Release();
        EXPECT_EQ(iopMemory, nullptr);
    }
    // The machine's own block takes over again.
    eeRunnerResetMachine();
    // Decommit left the global pointer null, so the reset must have put the machine's own block
    // back.
    EXPECT_NE(iopMemory, nullptr);
    EXPECT_EQ(iopRead32(0xbfc00000), 0x1000ffffu);
}

TEST_F(IopReset, TheCoreResetClearsTheRegistersAndResetsEveryDevice)
{
    // Everything is filled with junk first, so a field the reset forgets keeps a value that fails
    // the comparison.
    std::memset(&iopRegs, 0x5a, sizeof(iopRegs));
    std::memset(iopHwRegs, 0x5a, sizeof(iopHwRegs));
    iopCycleBudget = 100;
    iopReturnedCycles = 7;
    sio.statReg = 0;
    iopNextCounterDelta = 1234;
    std::memset(&psxCdromState, 0x5a, sizeof(psxCdromState));
    std::memset(&cdvdState, 0x5a, sizeof(cdvdState));

    iopCoreReset();
    IopCpuRegisters expected;
    // The whole structure is compared with memcmp, which includes any padding, so it is cleared as
    // bytes before the three registers with a nonzero reset value are set.
    std::memset(&expected, 0, sizeof(expected));
    expected.pc = 0xbfc00000;
    expected.cp0[iopCop0Status] = 0x10900000;
    expected.cp0[iopCop0Prid] = 0x1f;
    EXPECT_EQ(std::memcmp(&iopRegs, &expected, sizeof(expected)), 0);
    EXPECT_EQ(iopCycleBudget, -1);
    EXPECT_EQ(iopReturnedCycles, 0);
    EXPECT_EQ(iopEventDeadline, 4u);

    static const u8 zeros[sizeof(iopHwRegs)] = {};
    EXPECT_EQ(std::memcmp(iopHwRegs, zeros, sizeof(zeros)), 0) << "the register image is cleared";
    EXPECT_EQ(psxCdromState.curTrack, 1u) << "the CD-ROM controller starts afresh";
    EXPECT_EQ(psxCdromState.mode, 0u);
    EXPECT_EQ(cdvdState.ready, 0x4eu) << "the drive starts afresh";
    EXPECT_EQ(cdvdState.speed, 4u);
    EXPECT_EQ(iopNextCounterDelta, 1) << "the counters start afresh";
    EXPECT_EQ(sio.statReg, 5u);
}

} // namespace
