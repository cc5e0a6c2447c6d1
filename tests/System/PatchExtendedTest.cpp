// The extended codes on EE RAM through the memory map: each code's effect from a table of
// rows, the compare skips, the pointer chains, and multi-row codes completed in a later pass.
#include <cstring>

#include <gtest/gtest.h>

#include "MachineTestSupport.h"
#include "System/Patch.h"
#include "core/memory/Vtlb.h"

namespace
{

// The rows below spell this address out inside their codes, as in 0x20100004 for a word at base +
// 4, so it cannot be changed here alone.
const u32 base = 0x00100000;

struct Word {
    u32 address, value;
};
// The last two fields of a patch table entry; RunPass fills in the others.
struct Row {
    u32 a, v;
};
// Words set before, the rows of one pass, the words expected after; the code ends complete.
struct CodeCase {
    const char* why;
    std::vector<Word> before;
    std::vector<Row> rows;
    std::vector<Word> after;
};

class ExtendedCodes : public ::testing::Test
{
protected:
    // Also called by hand at the start of each case in the loops below, because one test runs many
    // cases on the same machine.
    void SetUp() override
    {
        // A code left waiting for its next row would take the first row of the following case as
        // that row.
        extendedCodeState = {};
        // Setting the counts to zero empties both tables; the old entries remain but are not
        // reached.
        patchCount = cheatCount = 0;
        for (u32 a = base; a < base + 0x400; a += 4)
            eeWrite32(a, 0);
    }
    void TearDown() override
    {
        extendedCodeState = {};
        patchCount = cheatCount = 0;
    }

    // Runs the rows as one pass of vsync patches.
    void RunPass(const std::vector<Row>& rows)
    {
        patchCount = 0;
        // Each row becomes an enabled EE entry for vsync, in order, starting from the table's
        // first place. Order matters because a code of several rows takes the rows that follow it.
        for (const Row& r : rows)
            patchTable[patchCount++] = {1, PatchType_Extended, PatchCpu_EE, PatchPlace_Vsync, r.a, r.v};
        patchesApply(PatchPlace_Vsync);
    }

    void RunCases(const std::vector<CodeCase>& cases)
    {
        for (const CodeCase& c : cases) {
            SCOPED_TRACE(c.why);
            SetUp();
            // SetUp clears only 0x400 bytes. The widest pointer case writes at base + 0x4100, so
            // more is cleared here, and before the case's own words are set.
            for (u32 a = base; a < base + 0x5000; a += 4)
                eeWrite32(a, 0);
            for (const Word& w : c.before)
                eeWrite32(w.address, w.value);
            RunPass(c.rows);
            for (const Word& w : c.after)
                EXPECT_EQ(w.value, eeRead32(w.address)) << std::hex << w.address;
            // Nothing may be left waiting: each case gives its code as many rows as it needs.
            EXPECT_EQ(0u, extendedCodeState.pending);
        }
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so guest memory
    // exists for all the reads and writes of the fixture.
    ZeroBiosMachine machine;
};

// The leading digits of the first number choose the code. The words start with bits outside the
// changed byte or half, so a write that is too wide or a carry into the neighbouring bits shows in
// the result.
TEST_F(ExtendedCodes, EachCodeChangesMemoryAsItsTableRowSays)
{
    // Guest memory is little-endian: the byte 0x78 at base + 1 reads back as the word 0x00007800.
    // Adding 2 to the byte 0xff gives 0x01, and the bit above it stays, so 0x1ff becomes 0x101. In
    // the 0x4 code, 0x00030001 means three writes one word apart, and the next row {5, 2} gives
    // the start and the step: 5, 7, 9. In the 0x7 code, the digit above the low 16 bits of the
    // second number picks the operation.
    RunCases({
        {"0: a byte", {}, {{0x00100001, 0x12345678}}, {{base, 0x00007800}}},
        {"1: 16 bits", {}, {{0x10100002, 0x1234abcd}}, {{base, 0xabcd0000}}},
        {"2: 32 bits", {}, {{0x20100004, 0xdeadbeef}}, {{base + 4, 0xdeadbeef}}},
        {"0x300: a byte added, wrapping at 8 bits",
         {{base, 0x000001ff}},
         {{0x30000002, base}},
         {{base, 0x00000101}}},
        {"0x301: a byte subtracted, wrapping",
         {{base, 0x00000101}},
         {{0x30100002, base}},
         {{base, 0x000001ff}}},
        {"0x302: 16 bits added, wrapping at 16",
         {{base, 0x0001ffff}},
         {{0x30200003, base}},
         {{base, 0x00010002}}},
        {"0x303: 16 bits subtracted, wrapping",
         {{base, 0x00010001}},
         {{0x30300003, base}},
         {{base, 0x0001fffe}}},
        {"0x3040: the next row's A added to the word",
         {{base, 10}},
         {{0x30400000, base}, {5, 0}},
         {{base, 15}}},
        {"0x3050: the next row's A subtracted", {{base, 20}}, {{0x30500000, base}, {7, 0}}, {{base, 13}}},
        {"0x4: three words from 5 in steps of 2",
         {},
         {{0x40100000, 0x00030001}, {5, 2}},
         {{base, 5}, {base + 4, 7}, {base + 8, 9}, {base + 12, 0}}},
        {"0x5: a four-byte copy to the next row's V",
         {{base, 0x44332211}},
         {{0x50100000, 4}, {0, base + 0x10}},
         {{base + 0x10, 0x44332211}, {base + 0x14, 0}}},
        {"0x7: byte OR", {{base, 0x0f}}, {{0x70100000, 0x000000f0}}, {{base, 0xff}}},
        {"0x7: 16-bit OR", {{base, 0x000f}}, {{0x70100000, 0x00100f00}}, {{base, 0x0f0f}}},
        {"0x7: byte AND", {{base, 0xffff}}, {{0x70100000, 0x0020000f}}, {{base, 0xff0f}}},
        {"0x7: 16-bit AND", {{base, 0x1ffff}}, {{0x70100000, 0x00300ff0}}, {{base, 0x10ff0}}},
        {"0x7: byte XOR", {{base, 0xffff}}, {{0x70100000, 0x004000ff}}, {{base, 0xff00}}},
        {"0x7: 16-bit XOR", {{base, 0x1ffff}}, {{0x70100000, 0x0050ffff}}, {{base, 0x10000}}},
        {"0x7 with 0x600000: nothing", {{base, 0x1234}}, {{0x70100000, 0x006000ff}}, {{base, 0x1234}}},
        {"0xF: nothing", {{base, 0x1234}}, {{0xf0100000, 0x00000000}}, {{base, 0x1234}}},
    });
}

TEST_F(ExtendedCodes, PointerChainsWriteThroughValidPointersOnly)
{
    // All three lie inside the cleared range and 0x100 apart, so a write through the wrong pointer
    // misses the word that is checked.
    const u32 p1 = base + 0x100, p2 = base + 0x200, p3 = base + 0x300;
    // In the second row, the low half of the first number is the level count and the high half the
    // size: 0x00020001 is one level, 32 bits. With two levels, base holds p1, p1 + 0x20 holds p2,
    // and the value goes to p2 + 8. The invalid pointer 2 with offset 8 would reach address 0xa,
    // inside the word at 8, which must stay 0. In the old form the offset is scaled by the width:
    // 0x110 becomes 0x220 for 16 bits and 0x1000 becomes 0x4000 for 32.
    RunCases({
        {"one level, a byte",
         {{base, p1}},
         {{0x60100000, 0x1234abcd}, {0x00000001, 0x10}},
         {{p1 + 0x10, 0xcd}}},
        {"one level, 16 bits",
         {{base, p1}},
         {{0x60100000, 0x1234abcd}, {0x00010001, 0x10}},
         {{p1 + 0x10, 0xabcd}}},
        {"one level, 32 bits",
         {{base, p1}},
         {{0x60100000, 0x1234abcd}, {0x00020001, 0x10}},
         {{p1 + 0x10, 0x1234abcd}}},
        {"a level count of 0 counts as 1",
         {{base, p1}},
         {{0x60100000, 0x99}, {0x00000000, 0x8}},
         {{p1 + 8, 0x99}}},
        {"a size above 2 writes nothing",
         {{base, p1}},
         {{0x60100000, 0x99}, {0x00030001, 0x8}},
         {{p1 + 8, 0}}},
        {"an invalid pointer writes nothing",
         {{base, 0x00000002}, {0x8, 0}},
         {{0x60100000, 0x99}, {0x00000001, 0x8}},
         {{0x8, 0}}},
        {"two levels, the second from the next row's A",
         {{base, p1}, {p1 + 0x20, p2}},
         {{0x60100000, 0x77}, {0x00000002, 0x20}, {0x8, 0}},
         {{p2 + 8, 0x77}}},
        {"three levels, the third from the row's V",
         {{base, p1}, {p1 + 0x20, p2}, {p2 + 8, p3}},
         {{0x60100000, 0x77}, {0x00000003, 0x20}, {0x8, 0x4}},
         {{p3 + 4, 0x77}}},
        {"no value: the old form, a byte at v + A",
         {{base, p1}},
         {{0x60100000, 0}, {0x10, 0x5a}},
         {{p1 + 0x10, 0x5a}}},
        {"no value: 16 bits at v + A * 2",
         {{base, p1}},
         {{0x60100000, 0}, {0x110, 0xbeef}},
         {{p1 + 0x220, 0xbeef}}},
        {"no value: 32 bits at v + A * 4",
         {{base, p1}},
         {{0x60100000, 0}, {0x1000, 0xcafef00d}},
         {{p1 + 0x4000, 0xcafef00d}}},
    });
}

// The copy goes one byte after the other from the first, whatever the pages and the addresses
// the two sides are reached through: to three bytes higher it repeats the first three bytes over
// a page boundary; to two bytes lower it moves the bytes as they were; through the kseg0 mirror
// of the same RAM one byte higher it repeats the first byte.
TEST_F(ExtendedCodes, ACopyGoesByteAfterByteAsTheCodeIsDefined)
{
    // Two bytes before a 4 KB boundary, so the bytes 1 and 2 lie on one page and the rest on the
    // next.
    const u32 from = base + 0xffe;
    struct CopyCase {
        const char* why;
        Row first, second;
        std::vector<u8> after; // from `from - 2` on
    };
    // With the target three bytes higher, bytes 1, 2, 3 land on 4, 5, 6 before those are read, so
    // nine bytes give 1, 2, 3 three times over; a copy that allowed for the overlap would give 1
    // to 9. In the mirror case the two addresses are far apart although the RAM is the same, so
    // comparing them as numbers would not reveal the overlap.
    const std::vector<CopyCase> cases = {
        {"three bytes higher, over a page boundary",
         {0x50000000 | from, 9},
         {0, from + 3},
         {0xee, 0xee, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 0xee}},
        {"two bytes lower",
         {0x50000000 | from, 6},
         {0, from - 2},
         {1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 9, 10, 11, 12, 0xee}},
        {"through the kseg0 mirror, one byte higher",
         {0x50000000 | from, 5},
         {0, 0x80000000 + from + 1},
         {0xee, 0xee, 1, 1, 1, 1, 1, 1, 7, 8, 9, 10, 11, 12, 0xee}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        // The 0xee bytes on both sides show a copy that starts too early or runs too far. They are
        // set for each case, since SetUp's clearing stops before this address.
        eeWrite8(from - 2, 0xee);
        eeWrite8(from - 1, 0xee);
        for (u32 i = 0; i < 12; ++i)
            eeWrite8(from + i, u8(i + 1));
        for (u32 i = 12; i < 16; ++i)
            eeWrite8(from + i, 0xee);
        RunPass({c.first, c.second});
        EXPECT_EQ(0u, extendedCodeState.pending);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(c.after[i], eeRead8(from - 2 + u32(i))) << "byte " << i;
    }
}

// A count near 2^32 copies main RAM's size at most: the first 16 MB land on the second, and the
// copy never runs on past 4 GB to wrap onto the start of RAM.
TEST_F(ExtendedCodes, ACopyCountBeyondMainRamIsCutToItsSize)
{
    // The marker sits a little above address 0, in the first 16 MB, and its copy is looked for at
    // the same offset in the second.
    eeWrite32(0x10, 0x5eed1234);
    eeWrite32(0x01000010, 0);
    RunPass({{0x50000000, 0xffffffff}, {0, 0x01000000}});
    EXPECT_EQ(0u, extendedCodeState.pending);
    EXPECT_EQ(0x5eed1234u, eeRead32(0x01000010));
    EXPECT_EQ(0x5eed1234u, eeRead32(0x10)) << "the start of RAM is not overwritten";
}

TEST_F(ExtendedCodes, ComparesSkipTheFollowingExtendedRows)
{
    // The three writes go to different words, none of them the compared one, so each shows on its
    // own whether its row was run.
    const Row write1 = {0x20100010, 1}, write2 = {0x20100014, 2}, write3 = {0x20100018, 3};
    struct Case {
        const char* why;
        u32 compared;
        Row compare;
        std::vector<u32> written; // at +0x10, +0x14, +0x18
    };
    // A D code compares the 16 bits at its address with the low half of its second number, and on
    // a difference skips one row: 0x1235 against 0x1234 leaves the first word 0. An E code has the
    // two the other way round: 0xe0021234 holds the row count 2 and the value 0x1234, and the
    // address follows.
    const Case cases[] = {
        {"D code, equal: nothing skipped", 0x1234, {0xd0100000, 0x00001234}, {1, 2, 3}},
        {"D code, different: one row skipped", 0x1235, {0xd0100000, 0x00001234}, {0, 2, 3}},
        {"an unlisted 0x3 code compares too (at 0x00600000, which holds 0)",
         0,
         {0x30600000, 0x00301234},
         {0, 2, 3}},
        {"a compare of another kind does nothing", 0x1235, {0xd0100000, 0x00401234}, {1, 2, 3}},
        {"E code, equal: skip stays 0", 0x1234, {0xe0021234, base}, {1, 2, 3}},
        {"E code, different: two rows skipped", 0x1235, {0xe0021234, base}, {0, 0, 3}},
        {"E code whose address has a top bit: nothing", 0x1235, {0xe0021234, 0x40100000}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        eeWrite32(base, c.compared);
        RunPass({c.compare, write1, write2, write3});
        EXPECT_EQ(c.written[0], eeRead32(base + 0x10));
        EXPECT_EQ(c.written[1], eeRead32(base + 0x14));
        EXPECT_EQ(c.written[2], eeRead32(base + 0x18));
    }
}

TEST_F(ExtendedCodes, AnInterruptedCodeCompletesAtTheNextExtendedRowRun)
{
    const PatchEntry start = {1, PatchType_Extended, PatchCpu_EE, PatchPlace_Vsync, 0x40100000, 0x00030001};
    // Meant for another place than the start row, so the code has to wait across two separate
    // apply calls.
    const PatchEntry second = {1, PatchType_Extended, PatchCpu_EE, PatchPlace_GameStart, 5, 2};
    struct Case {
        const char* why;
        // If the vsync pass took this row as the second half of the code, or ran it, the checks
        // after that pass would fail: the code would no longer be pending, or the word at base
        // would have changed.
        PatchEntry between;
        bool secondIsCheat;
    };
    const Case cases[] = {
        {"its next row is disabled",
         {0, PatchType_Extended, PatchCpu_EE, PatchPlace_Vsync, 0x20100000, 0xbad},
         false},
        {"its next row is of another place",
         {1, PatchType_Extended, PatchCpu_EE, PatchPlace_GameStart, 0x20100000, 0xbad},
         false},
        {"its next row is in the other table",
         {1, PatchType_Word, PatchCpu_EE, PatchPlace_GameStart, base + 0x40, 0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        patchTable[0] = start;
        patchTable[1] = c.between;
        patchCount = 2;
        patchesApply(PatchPlace_Vsync);
        // The start row has been read and is remembered, but nothing is written until the second
        // row supplies the value and the step.
        EXPECT_EQ(0x4000u, extendedCodeState.pending);
        EXPECT_EQ(0u, eeRead32(base));
        if (c.secondIsCheat) {
            cheatTable[0] = second;
            cheatCount = 1;
            // Only the cheat table has a row now. The waiting state is shared by both tables, so a
            // code begun in the patches can end in the cheats.
            patchCount = 0;
            cheatsApply(PatchPlace_GameStart);
        } else {
            // Overwrites the start row: the code must complete from the remembered state and not
            // by reading its first row again.
            patchTable[0] = second;
            patchCount = 1;
            patchesApply(PatchPlace_GameStart);
        }
        // The same 5, 7, 9 that the code gives when both its rows run in one pass.
        EXPECT_EQ(5u, eeRead32(base));
        EXPECT_EQ(7u, eeRead32(base + 4));
        EXPECT_EQ(9u, eeRead32(base + 8));
        EXPECT_EQ(0u, extendedCodeState.pending);
    }
}

} // namespace
