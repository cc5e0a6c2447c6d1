/*
 * Checks the state both VU units keep in the global records VU0 and VU1: the control register
 * names, the reserve behind their memories, the reset and the save-state section. The state tests
 * mostly fill the records with repeatable noise, copy them, run one operation and compare bytes,
 * so a field wrongly changed or wrongly kept shows up. Memory has to be reserved and committed
 * before a test writes to it. Because the records and the idle-wait counter are global, the
 * fixture zeroes the records around each test and the counter is compared as a difference.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "tests/core/StateStreams.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMemory.h"

namespace
{

uptr addressOf(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

// Tries the reservation and gives it back at once, so the answer holds for the moment of the call.
// A caller must ask before it makes its own reservation there.
bool rangeIsFree(uptr address, u32 bytes)
{
    void* probe = hostReservePages(reinterpret_cast<void*>(address), bytes);
    if (probe) hostReleasePages(probe, bytes);
    return probe != nullptr;
}

// The permissions of the mapping that starts at address, or "" when none does.
std::string mappingAt(uptr address)
{
    // Holds eight hex digits, the dash and the terminator. The nine characters before the
    // terminator are compared with the start of a maps line, and the rest of that line is
    // returned: "28000000-2800a000 rw-p" gives "2800a000 rw-p", so the end address comes before
    // the permissions.
    char start[16];
    std::snprintf(start, sizeof(start), "%08x-", static_cast<unsigned>(address));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.compare(0, 9, start) == 0) return line.substr(9);
    return "";
}

// A linear congruential generator with a fixed seed, so a failure repeats with the same bytes. The
// byte comes from bits 16-23 because the lowest bits of such a generator have very short periods.
// Seed 5 steps to 1222621274, which makes the first byte 0xdf.
void scramble(void* data, size_t size, u32 seed)
{
    u8* bytes = static_cast<u8*>(data);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<u8>(seed >> 16);
    }
}

// Every byte of both records except the memory pointers, which must stay usable.
void dirtyUnits()
{
    for (VuCoreState* vu : {&VU0, &VU1}) {
        u8* const data = vu->dataMem;
        u8* const micro = vu->microMem;
        // The seeds differ so that the two units hold different bytes, and code that mixes up VU0
        // and VU1 cannot pass unnoticed.
        scramble(vu, sizeof(*vu), vu == &VU0 ? 11 : 12);
        vu->dataMem = data;
        vu->microMem = micro;
    }
}

// Compares bits, not floats: scrambled registers can hold NaN patterns, which would be unequal to
// themselves as floats.
bool same(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// What a reset leaves: ACC, VF and VI cleared, VF00 = (0, 0, 0, 1.0).
void expectClearedRegisters(const VuCoreState& vu)
{
    EXPECT_EQ(0u, vu.VF[0].UL[0]);
    EXPECT_EQ(0u, vu.VF[0].UL[1]);
    EXPECT_EQ(0u, vu.VF[0].UL[2]);
    EXPECT_EQ(0x3f800000u, vu.VF[0].UL[3]);
    const VuVector zero{};
    for (int i = 1; i < 32; ++i)
        EXPECT_TRUE(same(&vu.VF[i], &zero, 16)) << "VF" << i;
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(same(&vu.VI[i], &zero, 16)) << "VI" << i;
    EXPECT_TRUE(same(&vu.ACC, &zero, 16));
}

// Everything from divResult on, the memory pointers aside, is as before.
void expectRestUnchanged(const VuCoreState& before, const VuCoreState& after)
{
    // Depends on the order of the members. What lies before divResult, or between dataMem and
    // endCountdown, is not compared, so a field added in either place escapes this check.
    const size_t from = offsetof(VuCoreState, divResult);
    const size_t pointers = offsetof(VuCoreState, dataMem);
    const size_t afterPointers = offsetof(VuCoreState, endCountdown);
    const u8* b = reinterpret_cast<const u8*>(&before);
    const u8* a = reinterpret_cast<const u8*>(&after);
    EXPECT_TRUE(same(b + from, a + from, pointers - from));
    EXPECT_TRUE(same(b + afterPointers, a + afterPointers, sizeof(VuCoreState) - afterPointers));
}

// Zeroing before a test gives it null memory pointers and known registers; zeroing afterwards
// keeps scrambled state and pointers to released memory from reaching later tests.
class VuCoreStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
    }
    void TearDown() override
    {
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
    }
};

TEST_F(VuCoreStateTest, TheControlRegistersHaveTheirViewNames)
{
    // Index 0 stands for VI16, so index 13 is VI29.
    const char* const expected[16] = {"Status", "MAC",      "Clip",  "*RES*", "R",   "I",
                                      "Q",      "*RES*",    "*RES*", "*RES*", "TPC", "CMSAR0",
                                      "FBRST",  "VPU-STAT", "*RES*", "CMSAR1"};
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(expected[i], vuControlRegisterNames[i]) << "VI" << 16 + i;
    // Ties the register constants to the table: "VPU-STAT" occurs once in it, at index 13, so this
    // holds just when REG_VPU_STAT is 29.
    EXPECT_STREQ("VPU-STAT", vuControlRegisterNames[REG_VPU_STAT - 16]);
    EXPECT_STREQ("FBRST", vuControlRegisterNames[REG_FBRST - 16]);
    EXPECT_STREQ("CMSAR1", vuControlRegisterNames[REG_CMSAR1 - 16]);
}

TEST_F(VuCoreStateTest, TheReserveHoldsTheFourMemoriesAndReleasesThemOnce)
{
    // Asked before Reserve, which would occupy the range itself. When something else already sits
    // there, the checks on the fixed address are skipped and the others still run.
    const bool wishedFree = rangeIsFree(0x28000000, 0xa000);
    VuOnChipMemoryReserve reserve;
    EXPECT_EQ(L"VU0/1 on-chip memory", reserve.GetName());
    u8* const base = reserve.Reserve();
    ASSERT_NE(nullptr, base);
    if (wishedFree) {
        EXPECT_EQ(0x28000000u, addressOf(base));
    }
    // 0xa000 bytes are ten pages of 4 KiB: one each for VU0's micro and data memory, four each for
    // VU1's.
    EXPECT_EQ(10u, reserve.GetReservedPages());
    EXPECT_EQ(nullptr, VU0.microMem) << "the pointers wait for the commit";

    reserve.Reset();
    EXPECT_EQ(base + 0x0000, VU0.microMem);
    EXPECT_EQ(base + 0x1000, VU0.dataMem);
    EXPECT_EQ(base + 0x2000, VU1.microMem);
    EXPECT_EQ(base + 0x6000, VU1.dataMem);
    if (wishedFree) {
        // Finding the text at position 0 means that a single mapping, readable and writable, runs
        // from the start of the reserve to its end.
        EXPECT_EQ(0u, mappingAt(0x28000000).find("2800a000 rw-p")) << mappingAt(0x28000000);
    }
    // The last byte of the reserve, 0x6000 + 0x3fff = 0x9fff from base; the write would fault if
    // the commit stopped short.
    VU1.dataMem[0x3fff] = 0x5a;

    reserve.Release();
    EXPECT_FALSE(reserve.IsReserved());
    EXPECT_EQ(nullptr, VU0.microMem);
    EXPECT_EQ(nullptr, VU0.dataMem);
    EXPECT_EQ(nullptr, VU1.microMem);
    EXPECT_EQ(nullptr, VU1.dataMem);
    if (wishedFree) {
        EXPECT_EQ("", mappingAt(0x28000000));
    }

    // A second release (the destructor's) touches nothing.
    u8 elsewhere[16];
    // A pointer that is not the reserve's own: a release that cleared the pointers a second time
    // would replace it with null.
    VU0.microMem = elsewhere;
    reserve.Release();
    EXPECT_EQ(elsewhere, VU0.microMem);
    VU0.microMem = nullptr;
}

TEST_F(VuCoreStateTest, ResetClearsMemoryAndRegisterFilesAndNothingElse)
{
    VuOnChipMemoryReserve reserve;
    u8* const base = reserve.Reserve();
    // The pages must be committed before scramble can write to them.
    reserve.Commit();
    scramble(base, 0xa000, 5);
    dirtyUnits();
    // Set by hand because scrambled bytes might happen to be zero already: busy must survive the
    // reset, while the two registers must be cleared by it.
    VU0.fmacPipe[3].busy = 1;
    VU0.VI[REG_VPU_STAT].UL = 0x101;
    VU0.VI[REG_FBRST].UL = 0x0c0c;
    const VuCoreState before0 = VU0;
    const VuCoreState before1 = VU1;
    const int waits = MtvuQueued::waitIdleCalls;

    reserve.Reset();
    EXPECT_EQ(waits + 1, MtvuQueued::waitIdleCalls) << "the VU1 thread goes idle first";
    EXPECT_TRUE(std::all_of(base, base + 0xa000, [](u8 b) { return b == 0; }));
    expectClearedRegisters(VU0);
    expectClearedRegisters(VU1);
    EXPECT_EQ(0u, VU0.VI[REG_VPU_STAT].UL);
    EXPECT_EQ(0u, VU0.VI[REG_FBRST].UL);
    expectRestUnchanged(before0, VU0);
    expectRestUnchanged(before1, VU1);
    EXPECT_EQ(1u, VU0.fmacPipe[3].busy);
    EXPECT_EQ(before0.cycleCount, VU0.cycleCount);
    EXPECT_EQ(before1.nextClipFlags, VU1.nextClipFlags);
}

TEST_F(VuCoreStateTest, AResetThatCannotCommitThrowsBeforeClearingAnything)
{
    VuOnChipMemoryReserve unreserved;
    // The fixture leaves the record zeroed, where a stray clearing would not be seen; noise makes
    // it visible.
    dirtyUnits();
    const VuCoreState before0 = VU0;
    EXPECT_THROW(unreserved.Reset(), Exception::OutOfMemory);
    EXPECT_TRUE(same(&before0, &VU0, sizeof(VU0)));
}

// Offsets after the 32-byte tag: per unit ACC, currentWord, VF, VI.
TEST_F(VuCoreStateTest, TheSectionHoldsTheTagThenFourBlocksPerUnit)
{
    dirtyUnits();
    SavingStream save;
    vuMicroRegsSectionFreeze(save);
    const std::vector<u8>& bytes = save.Bytes();
    // One unit takes 16 + 4 + 512 + 512 = 1044 bytes, and two take 2088.
    ASSERT_EQ(32u + 2088u, bytes.size());
    char tag[32] = "vuMicroRegs";
    EXPECT_TRUE(same(bytes.data(), tag, 32)) << "zero-padded";
    struct Block {
        size_t at;
        const void* data;
        size_t size;
        const char* what;
    };
    // The blocks follow one another without a gap and the last ends at 1608 + 512 = 2120, the full
    // size, so no byte of the section goes unchecked.
    const Block blocks[] = {
        {32, &VU0.ACC, 16, "VU0 ACC"},   {48, &VU0.currentWord, 4, "VU0 word"},
        {52, VU0.VF, 512, "VU0 VF"},     {564, VU0.VI, 512, "VU0 VI"},
        {1076, &VU1.ACC, 16, "VU1 ACC"}, {1092, &VU1.currentWord, 4, "VU1 word"},
        {1096, VU1.VF, 512, "VU1 VF"},   {1608, VU1.VI, 512, "VU1 VI"},
    };
    for (const Block& b : blocks)
        EXPECT_TRUE(same(bytes.data() + b.at, b.data, b.size)) << b.what;
}

TEST_F(VuCoreStateTest, TheSectionRoundTripsBitForBit)
{
    dirtyUnits();
    const VuCoreState saved0 = VU0;
    const VuCoreState saved1 = VU1;
    SavingStream save;
    vuMicroRegsSectionFreeze(save);

    // Other seeds than those of dirtyUnits, so a register the load fails to restore keeps a
    // different value.
    scramble(&VU0, sizeof(VU0), 99);
    scramble(&VU1, sizeof(VU1), 98);
    const int waits = MtvuQueued::waitIdleCalls;
    LoadingStream load(save.Bytes());
    vuMicroRegsSectionFreeze(load);
    // The load must consume exactly what the save wrote, or a section following it in a state
    // would be read from the wrong place.
    EXPECT_TRUE(load.AtEnd());
    EXPECT_EQ(waits + 1, MtvuQueued::waitIdleCalls) << "the VU1 thread goes idle first";
    for (auto [saved, vu] : {std::pair{&saved0, &VU0}, std::pair{&saved1, &VU1}}) {
        EXPECT_TRUE(same(&saved->ACC, &vu->ACC, 16));
        EXPECT_EQ(saved->currentWord, vu->currentWord);
        EXPECT_TRUE(same(saved->VF, vu->VF, 512));
        EXPECT_TRUE(same(saved->VI, vu->VI, 512));
    }
}

TEST_F(VuCoreStateTest, AnotherTagFailsTheLoadAndChangesNoRegister)
{
    SavingStream other;
    other.SectionTag("vuMicroRegz");
    std::vector<u8> bytes = other.Bytes();
    // Fills the stream to the full section size, so the load fails over the tag and not for lack
    // of data. If registers were read regardless, 0x77 bytes would appear in them.
    bytes.resize(32 + 2088, 0x77);
    dirtyUnits();
    const VuCoreState before0 = VU0;
    const VuCoreState before1 = VU1;
    LoadingStream load(bytes);
    EXPECT_THROW(vuMicroRegsSectionFreeze(load), Exception::SaveStateLoadError);
    EXPECT_TRUE(same(&before0, &VU0, sizeof(VU0)));
    EXPECT_TRUE(same(&before1, &VU1, sizeof(VU1)));
}

// The section holds no pipeline, branch or flag-word state, so a loaded program must not take
// up what ran before the load.
TEST_F(VuCoreStateTest, ALoadLeavesNothingOfTheProgramThatRanBefore)
{
    VU0.VI[REG_STATUS].UL = 0x0c3;
    VU0.VI[REG_MAC].UL = 0x8421;
    VU0.VI[REG_CLIP].UL = 0x00fc0fc0;
    VU1.VI[REG_STATUS].UL = 0x041;
    VU1.VI[REG_MAC].UL = 0x1000;
    VU1.VI[REG_CLIP].UL = 0x3f;
    SavingStream save;
    vuMicroRegsSectionFreeze(save);

    dirtyUnits();
    // Sets the fields to known nonzero values after the scrambling, so that finding zero later
    // proves the load cleared them.
    for (VuCoreState* vu : {&VU0, &VU1}) {
        for (VuFmacSlot& slot : vu->fmacPipe)
            slot.busy = 1;
        vu->fdivPipe.busy = 1;
        vu->efuPipe.busy = 1;
        vu->ialuPipe[0].busy = 1;
        vu->branchDelay = 2;
        vu->chainedBranchPending = 1;
        vu->endCountdown = 1;
    }
    const VuCoreState before0 = VU0;
    LoadingStream load(save.Bytes());
    vuMicroRegsSectionFreeze(load);

    // The section has no flag pipeline, so the next flags must be taken from the loaded STATUS,
    // MAC and CLIP registers of the same unit; the values differ between units to expose a mix-up.
    const u32 flags[2][3] = {{0x0c3, 0x8421, 0x00fc0fc0}, {0x041, 0x1000, 0x3f}};
    for (int unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit ? "VU1" : "VU0");
        const VuCoreState& vu = unit ? VU1 : VU0;
        EXPECT_EQ(flags[unit][0], vu.nextStatusFlags);
        EXPECT_EQ(flags[unit][1], vu.nextMacFlags);
        EXPECT_EQ(flags[unit][2], vu.nextClipFlags);
        for (const VuFmacSlot& slot : vu.fmacPipe)
            EXPECT_EQ(0u, slot.busy);
        EXPECT_EQ(0u, vu.fdivPipe.busy);
        EXPECT_EQ(0u, vu.efuPipe.busy);
        EXPECT_EQ(0u, vu.branchDelay);
        EXPECT_EQ(0u, vu.branchTarget);
        EXPECT_EQ(0u, vu.chainedBranchTarget);
        EXPECT_EQ(0u, vu.chainedBranchPending);
        EXPECT_EQ(0u, vu.endCountdown);
    }
    // The rest keeps its value: the counter, the mode flags, the result words, the superVU slots.
    EXPECT_EQ(before0.cycleCount, VU0.cycleCount);
    EXPECT_EQ(before0.modeFlags, VU0.modeFlags);
    EXPECT_TRUE(same(&before0.divResult, &VU0.divResult, 32));
    // The integer pipe is not among the things a load clears: its busy mark set above is expected
    // to remain, unlike those of the FMAC, FDIV and EFU pipes.
    EXPECT_TRUE(same(before0.ialuPipe, VU0.ialuPipe, sizeof(VU0.ialuPipe)));
}

} // namespace
