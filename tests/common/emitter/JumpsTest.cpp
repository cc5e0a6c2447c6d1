// Branch objects, the raw displacement patches, the indirect forms and the self-sizing jump.
#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

namespace
{

// Emits branches into one static buffer and compares the bytes found there. Most tests first call
// startAt, which repaints the buffer and places the cursor, then emit a branch and some code, let
// the branch be patched, and read back fixed offsets. The buffer and xEmitCursor are shared by
// those tests, so a case must restart before it emits. The indirect forms are instead handed to
// the assembler comparison.
alignas(16) u8 code[1024];

// The whole buffer becomes NOPs, whatever where points at, so bytes written earlier, even below
// it, are gone.
void startAt(u8* where)
{
    std::memset(code, 0x90, sizeof(code));
    xEmitCursor = where;
}

// Nothing checks the end of the buffer; a caller must keep count within the 1024 bytes. Zero
// writes nothing.
void emitFiller(int count, u8 value = 0x90)
{
    for (int i = 0; i < count; ++i)
        xEmitByte(value);
}

Bytes bytesAt(const u8* from, size_t count)
{
    return Bytes(from, from + count);
}

TEST(EmitterJumps, PendingJumpsWriteTheirOpcodeAndLandAtTheCursor)
{
    startAt(code);
    // The first argument is the displacement width in bytes. JumpEnd is the address after the
    // displacement, from which the distance counts: after three fillers the cursor is at code + 5,
    // and 5 - 2 stores 3.
    xPendingJump je(1, xCondE);
    EXPECT_EQ(code + 2, je.JumpEnd);
    EXPECT_EQ(code + 2, xEmitCursor);
    emitFiller(3, 0xAA);
    je.SetTarget();
    EXPECT_EQ(Bytes({0x74, 0x03, 0xAA, 0xAA, 0xAA}), bytesAt(code, 5));

    startAt(code);
    xPendingJump jmp(4, xCondAlways);
    EXPECT_EQ(code + 5, jmp.JumpEnd);
    emitFiller(0x100);
    jmp.SetTarget();
    EXPECT_EQ(Bytes({0xE9, 0x00, 0x01, 0x00, 0x00}), bytesAt(code, 5));

    startAt(code);
    xPendingJump jne(4, xCondNE);
    // The conditional long form has a two-byte opcode, so it ends one byte later than JMP rel32.
    EXPECT_EQ(code + 6, jne.JumpEnd);
    jne.SetTarget();
    EXPECT_EQ(Bytes({0x0F, 0x85, 0x00, 0x00, 0x00, 0x00}), bytesAt(code, 6));

    startAt(code);
    xPendingJump8 shortJmp(xCondAlways);
    EXPECT_EQ(code + 2, shortJmp.JumpEnd);
    emitFiller(0x7F);
    shortJmp.SetTarget();
    EXPECT_EQ(Bytes({0xEB, 0x7F}), bytesAt(code, 2));
}

TEST(EmitterJumps, EveryConditionHasItsShortAndLongOpcode)
{
    for (int cc = 0; cc < 16; ++cc) {
        startAt(code);
        xPendingJump shortForm(1, static_cast<xCondition>(cc));
        shortForm.SetTarget();
        // Starts at code + 2, behind the finished short form, so one comparison of eight bytes
        // covers both. Condition 4, for example, gives 74 00 and 0F 84 with four zero bytes.
        xPendingJump longForm(4, static_cast<xCondition>(cc));
        longForm.SetTarget();
        const Bytes expected = {
            static_cast<u8>(0x70 + cc), 0x00, 0x0F, static_cast<u8>(0x80 + cc), 0, 0, 0, 0};
        EXPECT_EQ(hexBytes(expected), hexBytes(bytesAt(code, 8))) << "condition " << cc;
    }
}

// An 8-bit displacement that cannot reach would send the generated code to the wrong place:
// the line is kept, and the assertion and the exception make sure the code is not used.
TEST(EmitterJumps, ShortJumpsOutOfRangeFail)
{
    struct Row {
        const char* why;
        int distance; // from the byte after the displacement to the cursor
        bool fails;
        // Low byte of the distance, expected even when the call throws: 0x100 leaves 0x00 and -4
        // leaves 0xFC.
        u8 stored;
    } rows[] = {
        {"0x7F reaches", 0x7F, false, 0x7F},
        {"zero reaches", 0, false, 0x00},
        {"0x80 does not", 0x80, true, 0x80},
        {"0x100 does not", 0x100, true, 0x00},
        {"a target before the branch is reported (the distance is unsigned)", -4, true, 0xFC},
    };
    for (const Row& row : rows) {
        ConsoleLineRecorder console;
        AssertionRecorder assertions;
        // Only the repaint matters; the cursor set here is replaced below.
        startAt(code + 512);
        u8* p = code + 512 - 200; // the displacement byte of some earlier short branch
        xEmitCursor = p + 1 + row.distance;
        bool threw = false;
        try {
            xSetJump8(p);
        } catch (const Exception::ShortJumpOutOfRange& error) {
            threw = true;
            // As u32, -4 is 0xFFFFFFFC, far above 0x7F, so a backward target fails the same upper
            // limit.
            EXPECT_EQ(static_cast<u32>(row.distance), error.Distance()) << row.why;
            EXPECT_FALSE(error.DiagnosticText().empty()) << row.why;
        }
        EXPECT_EQ(row.fails, threw) << row.why;
        EXPECT_EQ(row.stored, *p) << row.why;
        EXPECT_EQ(row.fails ? 1 : 0, assertions.Count()) << row.why;
        const std::vector<RecordedLine> lines = console.Lines();
        if (row.fails) {
            // Fatal on mismatch, because lines[0] is read next.
            ASSERT_EQ(1u, lines.size()) << row.why;
            EXPECT_EQ(L"j8 greater than 0x7f!!", lines[0].text);
            EXPECT_EQ(Color_StrongRed, lines[0].color) << "written as an error";
        } else {
            EXPECT_TRUE(lines.empty()) << row.why;
        }
    }
}

TEST(EmitterJumps, PendingShortJumpOutOfRangeFailsToo)
{
    ConsoleLineRecorder console;
    AssertionRecorder assertions;
    startAt(code);
    xPendingJump8 jz(xCondE);
    emitFiller(0x80);
    EXPECT_THROW(jz.SetTarget(), Exception::ShortJumpOutOfRange);
    EXPECT_EQ(1, assertions.Count());
    ASSERT_EQ(1u, console.Lines().size());
    EXPECT_EQ(L"j8 greater than 0x7f!!", console.Lines()[0].text);
}

// The argument is written as the displacement unchanged, and the result points at those four bytes
// for a later patch: the second jump starts at code + 6, so its displacement is at code + 8.
TEST(EmitterJumps, Rel32JumpsReturnTheirPatchAddress)
{
    startAt(code);
    s32* je = xJeRel32(0);
    EXPECT_EQ(reinterpret_cast<s32*>(code + 2), je);
    s32* jne = xJneRel32(0x12345678);
    EXPECT_EQ(reinterpret_cast<s32*>(code + 8), jne);
    EXPECT_EQ(Bytes({0x0F, 0x84, 0, 0, 0, 0, 0x0F, 0x85, 0x78, 0x56, 0x34, 0x12}), bytesAt(code, 12));
    s32* (*pick[2])(s32) = {xJeRel32, xJneRel32};
    EXPECT_EQ(reinterpret_cast<s32*>(code + 14), pick[1](0));
    EXPECT_EQ(0x85, code[13]);
}

TEST(EmitterJumps, IndirectFormsMatchTheAssembler)
{
    // The flag of xCallJmpMem picks the instruction: true gives jmp, false gives call.
    expectMatchesGnuAs({
        {"jmp eax", [] { xJmpReg(eax); }},
        {"jmp ebx", [] { xJmpReg(ebx); }},
        {"jmp edi", [] { xJmpReg(edi); }},
        {"jmp dword ptr [eax*4+0x1000]", [] { xCallJmpMem(true, eax * 4 + 0x1000); }},
        {"jmp dword ptr [0x2000]", [] { xCallJmpMem(true, xMemOperand(uptr(0x2000))); }},
        {"call dword ptr [ecx+8]", [] { xCallJmpMem(false, ecx + 8); }},
        {"call dword ptr [esp]", [] { xCallJmpMem(false, xMemOperand(esp)); }},
        {"call dword ptr [0x2000]", [] { xCallJmpMem(false, xMemOperand(uptr(0x2000))); }},
    });
}

TEST(EmitterJumps, KnownTargetsTakeTheShortestForm)
{
    // Displacements count from the end of the form chosen. 50 - (100 + 2) is -52, or 0xCC; 73 -
    // 202 is -129, which does not fit a byte, so the six-byte form stores 73 - 206 = -133, or
    // 0xFFFFFF7B.
    struct Row {
        const char* why;
        xCondition cond;
        int from, to; // offsets in the buffer
        Bytes bytes;
    } rows[] = {
        {"backward within a byte", xCondNE, 100, 50, {0x75, 0xCC}},
        {"backward -128 from the short end", xCondNE, 200, 74, {0x75, 0x80}},
        {"backward -129 needs the long form", xCondNE, 200, 73, {0x0F, 0x85, 0x7B, 0xFF, 0xFF, 0xFF}},
        {"forward 127", xCondAlways, 0, 129, {0xEB, 0x7F}},
        {"forward 128: JMP rel32", xCondAlways, 0, 130, {0xE9, 0x7D, 0x00, 0x00, 0x00}},
        {"to itself", xCondAlways, 10, 10, {0xEB, 0xFE}},
    };
    for (const Row& row : rows) {
        startAt(code + row.from);
        xJumpTo(row.cond, code + row.to);
        EXPECT_EQ(hexBytes(row.bytes), hexBytes(bytesAt(code + row.from, row.bytes.size()))) << row.why;
        EXPECT_EQ(code + row.from + row.bytes.size(), xEmitCursor) << row.why;
    }
    startAt(code + 16);
    xCallTo(code + 8);
    EXPECT_EQ(Bytes({0xE8, 0xF3, 0xFF, 0xFF, 0xFF}), bytesAt(code + 16, 5)); // 8 - 21
}

TEST(EmitterJumps, AutoJumpShrinksAroundShortCode)
{
    struct Row {
        const char* why;
        xCondition cond;
        int skipped;
        Bytes branch;
    } rows[] = {
        {"JMP around 10 bytes", xCondAlways, 10, {0xEB, 0x0A}},
        {"Jcc around 10 bytes", xCondE, 10, {0x74, 0x0A}},
        {"JMP around nothing", xCondAlways, 0, {0xEB, 0x00}},
        {"Jcc around 127 bytes", xCondNE, 127, {0x75, 0x7F}},
        {"Jcc around 128 bytes stays long", xCondNE, 128, {0x0F, 0x85, 0x80, 0x00, 0x00, 0x00}},
        {"JMP around 200 bytes stays long", xCondAlways, 200, {0xE9, 0xC8, 0x00, 0x00, 0x00}},
        {"Jcc around 200 bytes stays long", xCondL, 200, {0x0F, 0x8C, 0xC8, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        startAt(code + 4);
        {
            // The destructor finishes the jump, so the inner scope must close before the bytes are
            // compared. 127 skipped bytes still get the two-byte form, 128 do not.
            xAutoJump jump(row.cond);
            EXPECT_EQ(code + 4, jump.JumpStart);
            for (int i = 0; i < row.skipped; ++i)
                xEmitByte(static_cast<u8>(i + 1)); // code whose bytes show where it went
        }
        const size_t branchBytes = row.branch.size();
        EXPECT_EQ(hexBytes(row.branch), hexBytes(bytesAt(code + 4, branchBytes))) << row.why;
        EXPECT_EQ(code + 4 + branchBytes + row.skipped, xEmitCursor) << row.why;
        for (int i = 0; i < row.skipped; ++i)
            ASSERT_EQ(static_cast<u8>(i + 1), code[4 + branchBytes + i]) << row.why << ", byte " << i;
    }
}

TEST(EmitterJumps, AutoJumpFinishesOnce)
{
    startAt(code);
    xAutoJump jump(xCondAlways);
    emitFiller(3, 0xAB);
    jump.Finish();
    EXPECT_EQ(nullptr, jump.JumpStart);
    EXPECT_EQ(code + 5, xEmitCursor);
    // A second finish that still acted would find four bytes behind the branch instead of three.
    xEmitByte(0xCD);
    jump.Finish(); // and the destructor: both do nothing now
    EXPECT_EQ(Bytes({0xEB, 0x03, 0xAB, 0xAB, 0xAB, 0xCD}), bytesAt(code, 6));
}

} // namespace
