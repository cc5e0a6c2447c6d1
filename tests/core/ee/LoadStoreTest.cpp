// Loads and stores (tests/guest/loadstore.S) on the data at ls_data, whose byte k is 0x81 + k for
// k = 0..15 and 0x11 + (k - 16) for k = 16..31. Every value below was worked out by hand from the
// R5900 rules for little-endian memory.
#include "EeTestSupport.h"

#include <cstring>

#include "core/ee/R5900Exceptions.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/Vtlb.h"

namespace
{

const char* const program = "loadstore";
// All eight bytes differ, so a merged result shows which bytes of rt survived and where they went.
// Both words are positive, so a sign extension from loaded data stands out in the upper word.
const u64 rtPattern = 0x1122334455667788;
// The value is an offset added to the symbol's address, so r4 points at byte 0 of the data. A row
// that needs another start gives its own, as {4, 8, "ls_data"} does.
const RegValue base = {4, 0, "ls_data"};

// The data's doublewords as loaded.
const u64 dword0 = 0x8887868584838281;
// Little-endian order puts byte 8, 0x89, lowest and byte 15, 0x90, highest.
const u64 dword8 = 0x908f8e8d8c8b8a89;
const u64 dword16 = 0x1817161514131211;
// From byte 16 on the values have bit 7 clear, so signed loads from there must come back with a
// zero upper part.
const u64 dword24 = 0x201f1e1d1c1b1a19;

class LoadsAndStores : public EeGuestTest
{
};

// Signed and unsigned loads of the same bytes differ only in the upper part: 0x81 becomes
// 0xffffffffffffff81 or 0x81. In the LWL/LWR pair the address 4 is aligned, so either half alone
// already fetches the whole word; the row checks that the second load doesn't spoil the first.
TEST_F(LoadsAndStores, LoadsExtendByTheirKind)
{
    RunCases(
        program,
        {
            {"ls_lb", "0x81 sign-extends", {base}, {{2, 0xffffffffffffff81}}},
            {"ls_lb16", "0x11 stays positive", {base}, {{2, 0x11}}},
            {"ls_lbu", "zero-extends", {base}, {{2, 0x81}}},
            {"ls_lh", "bytes 2-3", {base}, {{2, 0xffffffffffff8483}}},
            {"ls_lhu", "bytes 2-3 zero-extended", {base}, {{2, 0x8483}}},
            {"ls_lw", "bytes 4-7 sign-extended", {base}, {{2, 0xffffffff88878685}}},
            {"ls_lw16", "a positive word", {base}, {{2, 0x14131211}}},
            {"ls_lwu", "zero-extended", {base}, {{2, 0x0000000088878685}}},
            {"ls_ld", "bytes 8-15", {base}, {{2, dword8}}},
            {"ls_lw_negative_offset", "the offset is signed", {{4, 8, "ls_data"}}, {{2, 0xffffffff88878685}}},
            {"ls_unaligned_lwl_lwr_pair",
             "LWL 7 and LWR 4 assemble the word at 4",
             {base, {2, rtPattern}},
             {{2, 0xffffffff88878685}}},
        });
}

// LQ clears the low four bits of the address instead of faulting: offset 7 becomes 0 and 0x1f
// becomes 0x10. The upper doubleword of the register is loaded too, unlike with the narrower
// loads.
TEST_F(LoadsAndStores, QuadwordLoadsIgnoreTheLowFourAddressBitsAndFillAll128Bits)
{
    RunCases(program,
             {
                 {"ls_lq", "aligned", {base}, {{2, dword0}, {upper(2), dword8}}},
                 {"ls_lq_odd", "offset 7 reads the quadword at 0", {base}, {{2, dword0}, {upper(2), dword8}}},
                 {"ls_lq_high",
                  "offset 0x1f reads the quadword at 16",
                  {base},
                  {{2, dword16}, {upper(2), dword24}}},
             });
}

TEST_F(LoadsAndStores, LoadsIntoR0ReadMemoryButLeaveR0Zero)
{
    RunCases(program, {{"ls_loads_to_r0", "word, byte and doubleword", {base}, {}}});
    // This snippet loads more than once, and the doubleword load's value is the one left in the
    // discard register.
    EXPECT_EQ(eeDiscardReg._u64[0], dword8) << "the doubleword went to the discard register";

    RunCases(program, {{"ls_lq_to_r0", "quadword", {base}, {}}});
    // A quadword load needs the whole 128 bits of the discard register, so both halves are
    // checked.
    EXPECT_EQ(eeDiscardReg._u64[0], dword16);
    EXPECT_EQ(eeDiscardReg._u64[1], dword24);
}

// LWL k puts bytes 0 to k of the word at the top of rt's low word, and LWR k puts bytes k to 3 at
// the bottom. With k = 1, LWL gives 0x12117788 and LWR gives 0x55141312. LWL always sign-extends
// the merged word, which loses the old upper word. LWR sign-extends only when k is 0 and the whole
// word is loaded; otherwise the upper word of rt stays 0x11223344.
TEST_F(LoadsAndStores, WordLeftAndRightMergeAtEveryAlignment)
{
    // The word at 16 is 0x14131211; rt starts as 0x1122334455667788.
    RunCases(
        program,
        {
            {"ls_lwl0", "one byte into the top", {base, {2, rtPattern}}, {{2, 0x0000000011667788}}},
            {"ls_lwl1", "two bytes", {base, {2, rtPattern}}, {{2, 0x0000000012117788}}},
            {"ls_lwl2", "three bytes", {base, {2, rtPattern}}, {{2, 0x0000000013121188}}},
            {"ls_lwl3", "the whole word", {base, {2, rtPattern}}, {{2, 0x0000000014131211}}},
            {"ls_lwl_negative",
             "the merged word is sign-extended",
             {base, {2, rtPattern}},
             {{2, 0xffffffff81667788}}},
            {"ls_lwr0", "the whole word, sign-extended", {base, {2, rtPattern}}, {{2, 0x0000000014131211}}},
            {"ls_lwr_negative",
             "the whole word, sign-extended",
             {base, {2, rtPattern}},
             {{2, 0xffffffff84838281}}},
            {"ls_lwr1",
             "three bytes; the upper word of rt stays",
             {base, {2, rtPattern}},
             {{2, 0x1122334455141312}}},
            {"ls_lwr2", "two bytes", {base, {2, rtPattern}}, {{2, 0x1122334455661413}}},
            {"ls_lwr3", "one byte", {base, {2, rtPattern}}, {{2, 0x1122334455667714}}},
        });
}

// LDL k fills the top k + 1 bytes of rt from memory bytes 0 to k, and LDR k fills the bottom 8 - k
// bytes from memory bytes k to 7. For k = 2, LDL takes 8b8a89 and keeps 4455667788, while LDR
// keeps 1122 and takes 908f8e8d8c8b. No sign extension is involved, since the whole register is
// the merge target.
TEST_F(LoadsAndStores, DoublewordLeftAndRightMergeAtEveryAlignment)
{
    // The doubleword at 8 is 0x908f8e8d8c8b8a89.
    RunCases(program, {
                          {"ls_ldl0", "", {base, {2, rtPattern}}, {{2, 0x8922334455667788}}},
                          {"ls_ldl1", "", {base, {2, rtPattern}}, {{2, 0x8a89334455667788}}},
                          {"ls_ldl2", "", {base, {2, rtPattern}}, {{2, 0x8b8a894455667788}}},
                          {"ls_ldl3", "", {base, {2, rtPattern}}, {{2, 0x8c8b8a8955667788}}},
                          {"ls_ldl4", "", {base, {2, rtPattern}}, {{2, 0x8d8c8b8a89667788}}},
                          {"ls_ldl5", "", {base, {2, rtPattern}}, {{2, 0x8e8d8c8b8a897788}}},
                          {"ls_ldl6", "", {base, {2, rtPattern}}, {{2, 0x8f8e8d8c8b8a8988}}},
                          {"ls_ldl7", "", {base, {2, rtPattern}}, {{2, 0x908f8e8d8c8b8a89}}},
                          {"ls_ldr0", "", {base, {2, rtPattern}}, {{2, 0x908f8e8d8c8b8a89}}},
                          {"ls_ldr1", "", {base, {2, rtPattern}}, {{2, 0x11908f8e8d8c8b8a}}},
                          {"ls_ldr2", "", {base, {2, rtPattern}}, {{2, 0x1122908f8e8d8c8b}}},
                          {"ls_ldr3", "", {base, {2, rtPattern}}, {{2, 0x112233908f8e8d8c}}},
                          {"ls_ldr4", "", {base, {2, rtPattern}}, {{2, 0x11223344908f8e8d}}},
                          {"ls_ldr5", "", {base, {2, rtPattern}}, {{2, 0x1122334455908f8e}}},
                          {"ls_ldr6", "", {base, {2, rtPattern}}, {{2, 0x112233445566908f}}},
                          {"ls_ldr7", "", {base, {2, rtPattern}}, {{2, 0x1122334455667790}}},
                      });
}

// The last list of a row holds the memory expected afterwards, as symbol, offset and doubleword.
// Narrow stores take the low bytes of rt: SB puts 0x88 over 0x82 at byte 1. The wider stores also
// list the neighbouring doublewords, so a store that writes too much is caught. SQ drops the low
// four address bits and must leave the doubleword at 16 alone.
TEST_F(LoadsAndStores, StoresWriteTheirWidthOnly)
{
    RunCases(program,
             {
                 {"ls_sb", "byte 1", {base, {2, rtPattern}}, {}, {{"ls_data", 0, 0x8887868584838881}}},
                 {"ls_sh", "bytes 2-3", {base, {2, rtPattern}}, {}, {{"ls_data", 0, 0x8887868577888281}}},
                 {"ls_sw",
                  "bytes 4-7",
                  {base, {2, rtPattern}},
                  {},
                  {{"ls_data", 0, 0x5566778884838281}, {"ls_data", 8, dword8}}},
                 {"ls_sd",
                  "bytes 8-15",
                  {base, {2, rtPattern}},
                  {},
                  {{"ls_data", 0, dword0}, {"ls_data", 8, rtPattern}, {"ls_data", 16, dword16}}},
                 {"ls_sq_odd",
                  "all 128 bits to the aligned quadword",
                  {base, {2, rtPattern}, {upper(2), 0x0123456789abcdef}},
                  {},
                  {{"ls_data", 0, rtPattern}, {"ls_data", 8, 0x0123456789abcdef}, {"ls_data", 16, dword16}}},
             });
}

// SWL k writes the top k + 1 bytes of rt's low word to bytes 0 to k, and SWR k writes its low 4 -
// k bytes to bytes k to 3. For k = 1, SWL stores 0x5566 and keeps 0x1413 above it, while SWR
// stores 0x667788 and keeps 0x11 below it. The upper word of rt must never reach memory.
TEST_F(LoadsAndStores, WordLeftAndRightStoresMergeAtEveryAlignment)
{
    // The word at 16 is 0x14131211 and the word after it 0x18171615, which must stay.
    RunCases(
        program,
        {
            {"ls_swl0",
             "the top byte of rt",
             {base, {2, rtPattern}},
             {},
             {{"ls_data", 16, 0x1817161514131255}}},
            {"ls_swl1", "two bytes", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161514135566}}},
            {"ls_swl2", "three bytes", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161514556677}}},
            {"ls_swl3", "the whole word", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161555667788}}},
            {"ls_swr0", "the whole word", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161555667788}}},
            {"ls_swr1", "three bytes", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161566778811}}},
            {"ls_swr2", "two bytes", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161577881211}}},
            {"ls_swr3", "one byte", {base, {2, rtPattern}}, {}, {{"ls_data", 16, 0x1817161588131211}}},
        });
}

// The rule is that of the word stores, over eight bytes: SDL 2 writes 0x112233 to the three lowest
// bytes, and SDR 3 writes 0x4455667788 to the five highest, keeping 8b8a89 below.
TEST_F(LoadsAndStores, DoublewordLeftAndRightStoresMergeAtEveryAlignment)
{
    // The doubleword at 8 is 0x908f8e8d8c8b8a89.
    RunCases(program, {
                          {"ls_sdl0", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f8e8d8c8b8a11}}},
                          {"ls_sdl1", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f8e8d8c8b1122}}},
                          {"ls_sdl2", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f8e8d8c112233}}},
                          {"ls_sdl3", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f8e8d11223344}}},
                          {"ls_sdl4", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f8e1122334455}}},
                          {"ls_sdl5", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x908f112233445566}}},
                          {"ls_sdl6", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x9011223344556677}}},
                          {"ls_sdl7", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x1122334455667788}}},
                          {"ls_sdr0", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x1122334455667788}}},
                          {"ls_sdr1", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x2233445566778889}}},
                          {"ls_sdr2", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x3344556677888a89}}},
                          {"ls_sdr3", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x44556677888b8a89}}},
                          {"ls_sdr4", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x556677888c8b8a89}}},
                          {"ls_sdr5", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x6677888d8c8b8a89}}},
                          {"ls_sdr6", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x77888e8d8c8b8a89}}},
                          {"ls_sdr7", "", {base, {2, rtPattern}}, {}, {{"ls_data", 8, 0x888f8e8d8c8b8a89}}},
                      });
}

TEST_F(LoadsAndStores, MisalignedAccessesThrowAddressErrorBeforeTouchingAnything)
{
    struct Case {
        const char* label;
        u32 offset; // of the access from ls_data
        bool onWrite;
    };
    // The doubleword offsets 4 and 12 are multiples of four, so they catch an alignment check that
    // is too loose for LD and SD.
    const Case cases[] = {
        {"ls_misaligned_lh", 1, false},  {"ls_misaligned_lhu", 3, false}, {"ls_misaligned_lw", 2, false},
        {"ls_misaligned_lwu", 1, false}, {"ls_misaligned_ld", 4, false},  {"ls_misaligned_sh", 1, true},
        {"ls_misaligned_sw", 2, true},   {"ls_misaligned_sd", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepareSnippet(program, c.label);
        SetRegister(program, base);
        SetRegister(program, {2, rtPattern});
        const u32 data = Symbol(program, "ls_data");
        u8 before[32];
        // The copy covers all 32 bytes of ls_data, so it also shows a store that landed beside its
        // target.
        std::memcpy(before, vtlbPeekHost(data), sizeof(before));
        try {
            // The snippet is stepped by hand because the fault arrives as a C++ exception, which
            // has to be caught here to read its address and direction.
            eeInterpreterCpu.StepOne();
            ADD_FAILURE() << "no AddressError";
        } catch (const R5900Exception::AddressError& fault) {
            EXPECT_EQ(fault.Address(), data + c.offset);
            EXPECT_EQ(fault.OnWrite(), c.onWrite);
        }
        // Whoever handles the fault has to step back four bytes to find the faulting instruction.
        EXPECT_EQ(cpuRegs.pc, Symbol(program, c.label) + 4) << "pc already points past the access";
        // Only r2 is checked here: it is the target of the loads and the source of the stores, so
        // in both cases it must be unchanged.
        EXPECT_EQ(cpuRegs.gpr[2]._u64[0], rtPattern);
        EXPECT_EQ(std::memcmp(before, vtlbPeekHost(data), sizeof(before)), 0) << "memory changed";
    }
}

} // namespace
