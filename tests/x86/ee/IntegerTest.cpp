// The translated arithmetic, logic, shifts and conditional branches, on results worked by hand
// from the instructions' definitions (the trapping additions wrap here, where the interpreter
// traps), on the code some of them emit (encodings worked from the x86 manual), and on the
// blocks a branch makes: one or two translations of its slot, and loops that run linked.
#include <cstring>

#include "EeRecTestSupport.h"

#include "core/ee/EeOpcodes.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/ee/RecRoutines.h"

namespace
{
using namespace EeWord;

// A program given to RunOnRecompiler starts here, so its word n sits at base + 4n. The expected
// links, jump targets and block lookups below are computed from that, such as base + 4 for the
// head of the counted loop.
const u32 base = 0x00100000;

// The fields are shifted into place but not masked, so an argument too large for its field would
// corrupt the one above it. For example rType(5, 6, 7, 0, 0x20), ADD r7,r5,r6, gives 0x00a63820.
u32 rType(int rs, int rt, int rd, int sa, int funct)
{
    return u32(rs) << 21 | u32(rt) << 16 | u32(rd) << 11 | u32(sa) << 6 | u32(funct);
}
// The mask on v lets callers pass a negative immediate converted to u32: -1 goes in as 0xffff and
// leaves the register fields alone.
u32 iType(int op, int rs, int rt, u32 v)
{
    return u32(op) << 26 | u32(rs) << 21 | u32(rt) << 16 | (v & 0xffff);
}
// These branches have opcode 1 and are told apart by the number in the rt field, so kind goes
// where a register would. The offset counts words from the delay slot: 2 lands three words after
// the branch.
u32 regimm(int kind, int rs, s32 words)
{
    return iType(1, rs, kind, u32(words));
}
// The arguments follow assembly order, destination first, while iType takes the source first;
// hence the swap.
u32 slti(int rt, int rs, s32 v)
{
    return iType(10, rs, rt, u32(v));
}
u32 sltiu(int rt, int rs, s32 v)
{
    return iType(11, rs, rt, u32(v));
}
u32 addu(int rd, int rs, int rt)
{
    return rType(rs, rt, rd, 0, 0x21);
}
// r's 64-bit value built from r0 in seven words: ORI and DSLL by 16, four times.
std::vector<u32> knownValue(int r, u64 v)
{
    std::vector<u32> words = {ori(r, 0, u32(v >> 48) & 0xffff)};
    // The shift must be signed, since the loop ends when it goes from 0 to -16. For
    // 0x8000000000000000 the first ORI gives 0x8000 and the three rounds only move it up by 48
    // bits, each ORI adding 0.
    for (int shift = 32; shift >= 0; shift -= 16) {
        words.push_back(rType(0, r, r, 16, 0x38));
        words.push_back(ori(r, r, u32(v >> shift) & 0xffff));
    }
    return words;
}
bool logged(const std::vector<RecordedLine>& lines, const wchar_t* text)
{
    for (const RecordedLine& l : lines)
        if (l.text.find(text) != std::wstring::npos) return true;
    return false;
}

// The value is for the low 64 bits of a 128-bit register. Tests that care about the upper half set
// or read it themselves.
struct Reg {
    int r;
    u64 value;
};

// Offers two ways of checking a translation. RunOnRecompiler executes a program and leaves the
// results in cpuRegs, after which BlockAt and Occurrences can look into the host code it produced.
// Translation captures the bytes of a single instruction without running them.
class EeRecInteger : public EeRecTest
{
protected:
    // Runs the words on the recompiler from the given registers to the BREAK after them.
    void RunOnRecompiler(std::vector<u32> words, const std::vector<Reg>& initial)
    {
        words.push_back(opBreak);
        Place(base, words);
        Start(base);
        // The registers are filled in after Start, so nothing Start does to them can replace the
        // values a test asked for.
        for (const Reg& g : initial)
            cpuRegs.gpr[g.r]._u64[0] = g.value;
        const EeRunCapture c = Run(true);
        // An EXPECT rather than an ASSERT, so after a wrong stop the caller still goes on to its
        // register checks and, where it swapped something in, to its clean-up.
        EXPECT_EQ(EeRunStop::Break, c.result.stop);
    }

    // The bytes of one instruction's translation, with the given registers known.
    static std::vector<u8> Translation(u32 word, u32 knownMask)
    {
        resetMMXslots();
        resetXMMslots();
        // Bit n stands for register n; bit 0 is there because r0 is known to be zero. The values
        // of the other known registers are not set here, so a caller can check that an instruction
        // folds but not what it folds to.
        eeConstMask = eeConstStoredMask = 1 | knownMask;
        cpuRegs.code = word;
        const EeOpcodeInfo* row = eeGetCurrentOpcode();
        // Just the instruction's own recompile routine runs, with no block exit after it. A result
        // kept as a known constant therefore gives no bytes at all, since its store would come
        // later.
        std::vector<u8> bytes = Emitted([row] { row->recompile(); });
        resetMMXslots();
        // The masks are shared with the recompiler, so they go back to r0 alone; otherwise the
        // registers declared known here would stay known after the call.
        eeConstMask = eeConstStoredMask = 1;
        return bytes;
    }

    static const RecBlockEntry* BlockAt(u32 pc)
    {
        const int k = eeRecBlockIndex.Find(eeRecPhysical(pc));
        // The index is searched by physical address, and a hit is accepted only if the block
        // starts exactly at pc. A block that merely covers pc gives nullptr, as does no hit.
        if (k < 0 || eeRecBlockIndex[k].startPc != eeRecPhysical(pc)) return nullptr;
        return &eeRecBlockIndex[k];
    }

    // How often the bytes occur in the block's host code.
    static int Occurrences(const RecBlockEntry& block, const std::vector<u8>& bytes)
    {
        const u8* code = reinterpret_cast<const u8*>(static_cast<uptr>(block.hostCode));
        int n = 0;
        // Adding the pattern's length on the left keeps the comparison inside the block and makes
        // a pattern longer than the block count 0. Each byte offset is tried, because x86
        // instructions have no alignment.
        for (u32 i = 0; i + bytes.size() <= block.hostBytes; ++i)
            n += std::memcmp(code + i, bytes.data(), bytes.size()) == 0;
        return n;
    }
};

// An instruction with a 32-bit absolute address: opcode bytes, the ModRM byte, the address,
// then the immediate bytes.
std::vector<u8> withAddress(std::vector<u8> opcode, const void* address, std::vector<u8> tail = {})
{
    // The address is cut to its low 32 bits and appended lowest byte first: 0x12345678 becomes 78
    // 56 34 12. The result matches emitted code only where the operand's address fits in 32 bits.
    const u32 a = static_cast<u32>(reinterpret_cast<uptr>(address));
    for (int i = 0; i < 4; ++i)
        opcode.push_back(u8(a >> (8 * i)));
    opcode.insert(opcode.end(), tail.begin(), tail.end());
    return opcode;
}
// lo and hi give the addresses of the two 32-bit words of a register's low 64 bits, which is how
// the 32-bit host code reaches a 64-bit value.
const void* lo(int r)
{
    return &cpuRegs.gpr[r]._u32[0];
}
const void* hi(int r)
{
    return &cpuRegs.gpr[r]._u32[1];
}
std::vector<u32> concat32(std::vector<u32> words, std::initializer_list<u32> more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}
std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts)
{
    std::vector<u8> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// MOV dword [r word], 0: C7 /0 with a 32-bit immediate.
std::vector<u8> storeZero(const void* word)
{
    return withAddress({0xc7, 0x05}, word, {0, 0, 0, 0});
}

TEST_F(EeRecInteger, ResultsWorkedByHand)
{
    const u64 ones = ~0ull;
    struct Case {
        std::vector<u32> words;
        // Both lists concern low 64-bit halves. A register that a case does not list in expected
        // is not checked, even if the words change it.
        std::vector<Reg> initial, expected;
        const char* why;
    };
    // Several rows sit where a shortcut would go wrong. SLT of 0x80000000 and 1 has equal high
    // words, so a signed comparison of the low words would answer 1 instead of 0. DSLLV by 40
    // moves the low word 0x12345678 into the high word and shifts it by the remaining 8, giving
    // 0x34567800 there and 0 below.
    const Case cases[] = {
        {{addiu(5, 5, 0)},
         {{5, 0x0000000080000000ull}},
         {{5, 0xffffffff80000000ull}},
         "ADDIU rt,rt,0 sign-extends its own low word"},
        {{slti(6, 5, -1)}, {{5, ones}}, {{6, 0}}, "SLTI -1 against -1"},
        {{slti(6, 5, -1)}, {{5, ones - 1}}, {{6, 1}}, "SLTI -2 against -1"},
        {{sltiu(6, 5, -1)}, {{5, 0xfffffffffffffffeull}}, {{6, 1}}, "SLTIU: the immediate is 64 one bits"},
        {{sltiu(6, 5, -1)}, {{5, ones}}, {{6, 0}}, "SLTIU of all ones against all ones"},
        {{rType(5, 6, 7, 0, 0x2a)},
         {{5, 0x80000000}, {6, 1}},
         {{7, 0}},
         "SLT with equal high words compares the low words unsigned"},
        {{rType(6, 5, 7, 0, 0x2a)}, {{5, 0x80000000}, {6, 1}}, {{7, 1}}, "SLT the other way round"},
        {{ori(5, 0, 0x1234), rType(5, 6, 7, 0, 0x2b)},
         {{6, 0x1234}, {7, 5}},
         {{7, 0}},
         "SLTU of equal values with rs known"},
        // The high words at their sign boundary: unsigned, 0x80000000 is above 1 and 0x7fffffff
        // below 0xffffffff.
        {{rType(5, 6, 7, 0, 0x2b)},
         {{5, 0x8000000000000000ull}, {6, 0x0000000100000000ull}},
         {{7, 0}},
         "SLTU: a high word with its sign bit set is the larger"},
        {{rType(5, 6, 7, 0, 0x2b)},
         {{5, 0x0000000100000000ull}, {6, 0x8000000000000000ull}},
         {{7, 1}},
         "SLTU the other way round"},
        {concat32(knownValue(5, 0x8000000000000000ull), {rType(5, 6, 7, 0, 0x2b)}),
         {{6, 0x0000000100000000ull}},
         {{7, 0}},
         "SLTU with rs known and its high word's sign bit set"},
        {concat32(knownValue(6, 0x8000000000000000ull), {rType(5, 6, 7, 0, 0x2b)}),
         {{5, 0x0000000100000000ull}},
         {{7, 1}},
         "SLTU with rt known and its high word's sign bit set"},
        {{sltiu(6, 5, -1)},
         {{5, 0x7fffffff00000000ull}},
         {{6, 1}},
         "SLTIU: 0x7fffffff is below the immediate's high word"},
        {{sltiu(6, 5, 1)},
         {{5, 0x8000000000000000ull}},
         {{6, 0}},
         "SLTIU: a high word with its sign bit set is above 0"},
        {{rType(5, 6, 7, 0, 0x20)}, {{5, 0x7fffffff}, {6, 1}}, {{7, 0xffffffff80000000ull}}, "ADD wraps"},
        {{iType(8, 5, 7, 1)}, {{5, 0x7fffffff}}, {{7, 0xffffffff80000000ull}}, "ADDI wraps"},
        {{rType(5, 6, 7, 0, 0x2c)},
         {{5, 0x7fffffffffffffffull}, {6, 1}},
         {{7, 0x8000000000000000ull}},
         "DADD wraps"},
        {{iType(0x18, 5, 7, 1)}, {{5, 0x7fffffffffffffffull}}, {{7, 0x8000000000000000ull}}, "DADDI wraps"},
        {{rType(5, 6, 7, 0, 0x22)}, {{5, 0xffffffff80000000ull}, {6, 1}}, {{7, 0x7fffffff}}, "SUB wraps"},
        {{rType(5, 6, 7, 0, 0x2e)},
         {{5, 0x8000000000000000ull}, {6, 1}},
         {{7, 0x7fffffffffffffffull}},
         "DSUB wraps"},
        {{rType(0, 5, 6, 0, 2)},
         {{5, 0x80000000}},
         {{6, 0xffffffff80000000ull}},
         "SRL by 0 sets bits 31 to 63"},
        {{rType(0, 5, 6, 1, 2)}, {{5, 0x80000000}}, {{6, 0x40000000}}, "SRL by 1 sets bit 30 alone"},
        {{rType(7, 5, 6, 0, 0x17)},
         {{5, 0x8000000000000001ull}, {7, 0}},
         {{6, 0x8000000000000001ull}},
         "DSRAV by 0 leaves rt"},
        {{rType(7, 5, 6, 0, 0x17)},
         {{5, 0x8000000000000001ull}, {7, 63}},
         {{6, ones}},
         "DSRAV of a negative value by 63"},
        {{rType(7, 5, 6, 0, 0x17)},
         {{5, 0x7000000000000001ull}, {7, 63}},
         {{6, 0}},
         "DSRAV of a positive value by 63"},
        {{ori(7, 0, 40), rType(7, 5, 6, 0, 0x14)},
         {{5, 0xaaaaaaaa12345678ull}},
         {{6, 0x3456780000000000ull}},
         "DSLLV by a known 40: the word move by 8"},
        {{rType(0, 5, 6, 0, 0x3e)},
         {{5, 0x8000000000000000ull}},
         {{6, 0x80000000}},
         "DSRL32 by 0 zero-extends"},
        {{rType(0, 5, 6, 0, 0x3f)},
         {{5, 0x8000000000000000ull}},
         {{6, 0xffffffff80000000ull}},
         "DSRA32 by 0 sign-extends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RunOnRecompiler(c.words, c.initial);
        for (const Reg& e : c.expected)
            EXPECT_EQ(e.value, cpuRegs.gpr[e.r]._u64[0]) << "r" << e.r;
    }
}

TEST_F(EeRecInteger, BranchesOnSixtyFourBitValuesKnownAndVariable)
{
    // The branch skips two words when taken; the slot counts in r10, the words after it in r11,
    // the target in r12.
    const auto program = [](u32 branch) {
        // The offset 3 counts from the slot at word 1, so a taken branch lands on word 4, past the
        // ADDIU of r11 and the BREAK. When it is not taken, r11 becomes 1 and that BREAK stops the
        // run before r12 is written. So exactly one of r11 and r12 ends up as 1.
        return std::vector<u32>{branch, addiu(10, 10, 1), addiu(11, 0, 1), opBreak, addiu(12, 0, 1)};
    };
    struct Case {
        u32 branch;
        u64 r5;
        bool taken;
        const char* why;
    };
    // The values are chosen so that looking at one word alone gives the wrong answer.
    // 0x0000000100000000 is positive though its low word is 0, and 0x00000000ffffffff is not
    // negative though bit 31 is set.
    const Case cases[] = {
        {iType(7, 5, 0, 3), 0x0000000100000000ull, true, "BGTZ: high word 1, low word 0"},
        {iType(6, 5, 0, 3), 0x0000000080000000ull, false, "BLEZ: high word 0, low word 0x80000000"},
        {iType(7, 5, 0, 3), 0xffffffff00000000ull, false, "BGTZ: high word negative, low word 0"},
        {iType(6, 5, 0, 3), 0xffffffff00000000ull, true, "BLEZ: high word negative, low word 0"},
        {iType(0x16, 5, 0, 3), 0x8000000000000000ull, true, "BLEZL: high word 0x80000000, low word 0"},
        {regimm(0, 5, 3), 0x00000000ffffffffull, false, "BLTZ tests bit 63 alone"},
        {regimm(0, 5, 3), 0x8000000000000000ull, true, "BLTZ of bit 63"},
    };
    for (const Case& c : cases) {
        for (const bool known : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (known ? ", rs known" : ", rs variable"));
            std::vector<u32> words;
            // In the known variant the program builds r5 itself before the branch, to the same
            // value the register is preset to, so one set of expectations serves both variants.
            if (known) words = knownValue(5, c.r5);
            const std::vector<u32> tail = program(c.branch);
            words.insert(words.end(), tail.begin(), tail.end());
            RunOnRecompiler(words, {{5, c.r5}, {10, 0}, {11, 0}, {12, 0}});
            // An ordinary branch runs its slot whichever way it goes. BLEZL would skip it when not
            // taken, but the one BLEZL row is taken, so 1 holds for the whole table.
            EXPECT_EQ(1u, cpuRegs.gpr[10]._u64[0]) << "the slot ran once";
            EXPECT_EQ(c.taken ? 0u : 1u, cpuRegs.gpr[11]._u64[0]);
            EXPECT_EQ(c.taken ? 1u : 0u, cpuRegs.gpr[12]._u64[0]);
        }
    }
}

TEST_F(EeRecInteger, TheLinkIsWrittenBeforeTheTest)
{
    // r31 starts as -1, so a test made on the old value would not branch and r11 would become 1.
    // With the link base + 8 written first the value is positive, and the branch goes from the
    // slot at base + 4 two words on to the ADDIU of r12.
    RunOnRecompiler({regimm(0x11, 31, 2), nop, addiu(11, 0, 1), addiu(12, 0, 1)}, {{31, ~0ull}});
    EXPECT_EQ(0u, cpuRegs.gpr[11]._u64[0]) << "BGEZAL r31 tests the link, which is positive: taken";
    EXPECT_EQ(1u, cpuRegs.gpr[12]._u64[0]);
    EXPECT_EQ(base + 8, cpuRegs.gpr[31]._u64[0]);

    // The BLTZAL is the second word, at base + 4, so its link is base + 12. Testing r0 it is not
    // taken but still writes r31, and the ADDU shows whether the translation dropped the constant
    // 4 it had recorded for r31.
    RunOnRecompiler({ori(31, 0, 4), regimm(0x10, 0, 2), nop, addu(7, 31, 0)}, {});
    EXPECT_EQ(base + 12, cpuRegs.gpr[7]._u64[0])
        << "after BLTZAL not taken r31 holds the link, no longer the known 4";
}

TEST_F(EeRecInteger, ABranchTargetBelowZeroWrapsAndRunsAsOnTheInterpreter)
{
    // BEQ r0,r0 at 0x400 by -0x2000 bytes lands at 0xFFFFE404: the guard stub's TLB miss, as
    // on the interpreter.
    Place(0x00000400, {iType(4, 0, 0, 0xf800), nop});
    // The offset counts from the slot at 0x404, and 0x404 - 0x2000 wraps around 32 bits to
    // 0xffffe404.
    ExpectSameOnBoth(0x00000400, nullptr, "a taken branch to 0xffffe404");
}

TEST_F(EeRecInteger, ABranchInADelaySlotIsSkipped)
{
    // Every kind of branch and jump in the slot, the ones that translate their own slot too: a
    // slot is translated at its own address, where such a word would be its own slot.
    struct Slot {
        u32 word;
        const wchar_t* logged;
    };
    // The expected text holds the slot's word in lower-case hex without leading zeros: JR r6 is 6
    // << 21 | 8, printed as c00008. The raw words 0x41020020, 0x45010020 and 0x49000020 are
    // branches on the conditions of coprocessors 0, 1 and 2.
    const Slot slots[] = {{beq(0, 0, 0x20), L"branch 10000020 in delay slot!"},
                          {jr(6), L"branch c00008 in delay slot!"},
                          {jalr(31, 6), L"branch c0f809 in delay slot!"},
                          {0x41020020, L"branch 41020020 in delay slot!"},
                          {0x45010020, L"branch 45010020 in delay slot!"},
                          {0x49000020, L"branch 49000020 in delay slot!"},
                          {imm(1, 0, 0x13, 0x20), L"branch 4130020 in delay slot!"}};
    for (const Slot& slot : slots)
        for (const u32 first : {j(base + 0x40), bne(5, 0, 0x0f), jr(7), 0x41030000u | 0x0f}) {
            SCOPED_TRACE(testing::Message() << std::hex << "slot " << slot.word << " after " << first);
            // Each kind of first jump is aimed here: J directly, JR through r7, and the two
            // branches by 0x0f words from the slot at base + 4, which is base + 0x40.
            Place(base + 0x40, {addiu(12, 12, 1), opBreak});
            // r5 is 1 so that the BNE is taken. r6 points at base + 0x80, away from the counting
            // code, so a JR or JALR that did run in the slot would not leave r12 at 1 by way of
            // the right target. r31 starts at 0 so that a link written by the slot would show.
            RunOnRecompiler({first, slot.word, addiu(11, 0, 1)},
                            {{5, 1}, {6, base + 0x80}, {7, base + 0x40}, {11, 0}, {12, 0}, {31, 0}});
            EXPECT_TRUE(logged(console.Take(), slot.logged));
            EXPECT_EQ(1u, cpuRegs.gpr[12]._u64[0]) << "the first jump's target ran, the slot's did not";
            EXPECT_EQ(0u, cpuRegs.gpr[31]._u64[0]) << "no link written";
        }
}

TEST_F(EeRecInteger, TheCodeOfFoldsAndOfSpecialOperands)
{
    struct Case {
        u32 word;
        // A mask of registers taken as known, as Translation expects it; r0 need not be named.
        u32 known;
        std::vector<u8> bytes;
        const char* why;
    };
    // An empty list means that the instruction changes nothing or folds. The negation works
    // through the carry: for the value 1, NEG makes the low word 0xffffffff and sets carry, ADC
    // makes the high word 1, and NEG turns that into 0xffffffff, giving -1. In the doubling, SHLD
    // takes bit 31 of the old low word from eax into the high word, so 0x80000000 becomes high 1,
    // low 0.
    const Case cases[] = {
        {iType(14, 5, 5, 0), 0, {}, "XORI rt,rt,0"},
        {rType(5, 0, 5, 0, 0x25), 0, {}, "OR rd,rd,r0"},
        {addiu(5, 3, 7), 1 << 3, {}, "ADDIU of a known source folds"},
        {iType(12, 6, 5, 0), 0, concat({storeZero(lo(5)), storeZero(hi(5))}), "ANDI with 0 stores zeros"},
        {rType(6, 6, 5, 0, 0x23), 0, concat({storeZero(lo(5)), storeZero(hi(5))}), "SUBU rd,rs,rs"},
        {rType(6, 6, 5, 0, 0x26), 0, concat({storeZero(lo(5)), storeZero(hi(5))}), "XOR rd,rs,rs"},
        {rType(6, 6, 5, 0, 0x2f), 0, concat({storeZero(lo(5)), storeZero(hi(5))}), "DSUBU rd,rs,rs"},
        {rType(0, 5, 5, 0, 0x2f), 0,
         concat({withAddress({0xf7, 0x1d}, lo(5)), withAddress({0x83, 0x15}, hi(5), {0}),
                 withAddress({0xf7, 0x1d}, hi(5))}),
         "DSUBU rd,r0,rd: NEG [lo]; ADC [hi],0; NEG [hi]"},
        {rType(5, 5, 5, 0, 0x2d), 0,
         concat({withAddress({0xa1}, lo(5)), withAddress({0x0f, 0xa4, 0x05}, hi(5), {1}),
                 withAddress({0xd1, 0x25}, lo(5))}),
         "DADDU rd,rd,rd: MOV eax,[lo]; SHLD [hi],eax,1; SHL [lo],1"},
        {rType(5, 0, 6, 0, 4), 0,
         concat({withAddress({0x8b, 0x0d}, lo(5)),
                 {0x31, 0xc0},
                 {0x83, 0xe1, 0x1f},
                 {0xd3, 0xe0},
                 {0x99},
                 withAddress({0xa3}, lo(6)),
                 withAddress({0x89, 0x15}, hi(6))}),
         "SLLV with rt = r0: XOR eax,eax for the value, then the shift by cl and the stores"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The whole byte sequence must match, so a different but equivalent encoding or order of
        // instructions fails here too.
        EXPECT_EQ(c.bytes, Translation(c.word, c.known));
    }
}

TEST_F(EeRecInteger, AChainOfKnownValuesEmitsNothingUntilAStoreNeedsIt)
{
    // ADDIU, ORI, ANDI and SLL from r0 fold; the block's exit stores each result once.
    Place(base + 0x40, {opBreak});
    // The values run 0x70, then 0x7f after the ORI, 0x3c after the ANDI and 0x3c0 after the shift
    // by 4. The jump ends the block, which forces the four pending constants out to memory.
    RunOnRecompiler({addiu(5, 0, 0x70), ori(6, 5, 0x0f), iType(12, 6, 7, 0x3c), rType(0, 7, 8, 4, 0),
                     j(base + 0x40), nop},
                    {});
    const RecBlockEntry* block = BlockAt(base);
    // An ASSERT, because the block is dereferenced below.
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0x3c0u, cpuRegs.gpr[8]._u64[0]);
    for (const int r : {5, 6, 7, 8}) {
        // The pattern stops before the immediate, so it finds a store of any constant to the
        // register's low word.
        EXPECT_EQ(1, Occurrences(*block, withAddress({0xc7, 0x05}, lo(r)))) << "r" << r << " stored once";
        // A1 is MOV eax from an absolute address. Finding it would mean that a value was read back
        // from memory instead of being carried along as a constant.
        EXPECT_EQ(0, Occurrences(*block, withAddress({0xa1}, lo(r)))) << "r" << r << " never loaded";
    }
}

TEST_F(EeRecInteger, ARunTimeBranchTranslatesItsSlotOnEachPathOnlyWhenItMustTest)
{
    // The slot's ADD dword [r10 lo],1 (83 /0 ib) marks each translation of the slot.
    const std::vector<u8> slotCode = withAddress({0x83, 0x05}, lo(10), {1});
    // CMP eax with the low word of r5, which marks a run-time comparison of the branch's operands.
    const std::vector<u8> compareR5 = withAddress({0x3b, 0x05}, lo(5));
    struct Case {
        u32 branch;
        int slots, compares;
        const char* why;
    };
    // An ordinary branch with a run-time test needs the slot on both ways out, hence two copies. A
    // likely branch such as BEQL runs its slot only when taken, so one copy is enough even with a
    // test.
    const Case cases[] = {
        {beq(5, 5, 2), 1, 0, "BEQ r5,r5: always taken, no test"},
        {bne(5, 5, 2), 1, 0, "BNE r5,r5: never taken, no test"},
        {iType(0x14, 5, 5, 2), 1, 1, "BEQL r5,r5: a test, the slot on the taken path only"},
        {beq(6, 5, 2), 2, 1, "BEQ r6,r5: a test and two translations of the slot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases rewrite the same address. Without the reset, the page would count as written
        // after compilation and run as blocks of one instruction, and the branch and its slot
        // could not be counted in one block.
        eeRecompilerCpu.ResetState();
        RunOnRecompiler({c.branch, addiu(10, 10, 1), nop, nop}, {{5, 3}, {6, 4}});
        const RecBlockEntry* block = BlockAt(base);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(c.slots, Occurrences(*block, slotCode));
        EXPECT_EQ(c.compares, Occurrences(*block, compareR5));
    }
}

TEST_F(EeRecInteger, ACountedLoopRunsFromBlockToBlock)
{
    u32 compiles[2];
    // The first block starts at base and includes the first pass; the BNE then goes back to base +
    // 4, where a second block starts. With 5 passes that second block runs 4 times, with 50 it
    // runs 49 times.
    for (const int passes : {5, 50}) {
        eeRecompilerCpu.ResetState();
        const u32 before = eeRecCompileCount;
        RunOnRecompiler({ori(8, 0, u32(passes)), addiu(8, 8, -1), bne(8, 0, -2), nop}, {});
        EXPECT_EQ(0u, cpuRegs.gpr[8]._u64[0]);
        // Index 0 takes the count for 5 passes and index 1 the count for 50. The global counter
        // only yields a difference, so it is read before each run.
        compiles[passes == 50] = eeRecCompileCount - before;
        EXPECT_EQ(2, eeRecBlockIndex.JumpSiteCount(base + 4))
            << "the taken exits of the first block and of the loop's own block link to the loop";
    }
    EXPECT_EQ(compiles[0], compiles[1]) << "ten times the passes compile nothing more";
}

TEST_F(EeRecInteger, HostX87CodeAfterAnMmxShiftGetsAnEmptyRegisterStack)
{
    // The SYSCALL's routine, swapped in, computes with x87 arithmetic; the 64-bit shift before
    // it used MMX registers, which EMMS must hand back first.
    static const auto x87 = [] {
        // volatile keeps the host compiler from working the value out beforehand, so the
        // multiplication and addition really run on the x87 stack. 3 * 1.5 + 0.5 is 5. MMX
        // registers share that stack, and while they are marked in use an x87 load overflows it
        // and yields a NaN.
        volatile long double x = 3;
        x = x * 1.5L + 0.5L;
        cpuRegs.gpr[4]._u64[0] = static_cast<u64>(x);
    };
    // The opcode table is shared by the whole program, so the entry for SYSCALL (function 12) has
    // to be put back after the run. RunOnRecompiler does not end the test early on a failed
    // expectation, so the restoring line is reached.
    eeOpTable_SPECIAL[12].interpret = x87;
    // DSLL of 0x10 by 3 leaves 0x80 in r5, and the DSRL by 1 after the call gives 0x40 in r7. The
    // second shift shows that r5 survived the call and that MMX code works again afterwards.
    RunOnRecompiler({rType(0, 6, 5, 3, 0x38), opSyscall, rType(0, 5, 7, 1, 0x3a)}, {{6, 0x10}});
    eeOpTable_SPECIAL[12].interpret = EeInterp::SYSCALL;
    EXPECT_EQ(5u, cpuRegs.gpr[4]._u64[0]);
    EXPECT_EQ(0x80u, cpuRegs.gpr[5]._u64[0]);
    EXPECT_EQ(0x40u, cpuRegs.gpr[7]._u64[0]);
}

u32 moveFunct(int rs, int rd, int funct)
{
    return rType(rs, 0, rd, 0, funct);
}
// The MMI class's HI/LO moves of the second pipeline: MMI (opcode 0x1C) with these functions.
u32 mmiMove(int rs, int rd, int funct)
{
    return 0x70000000 | u32(rs) << 21 | u32(rd) << 11 | u32(funct);
}

TEST_F(EeRecInteger, TheMovesOfHiLoAndTheConditionalMoves)
{
    const u64 marker = 0xa5a5a5a5a5a5a5a5ull;
    // The halves of HI and LO and the marker all differ, so a move that takes the wrong half or
    // the wrong register gives a value that can be told apart.
    const u64 h0 = 0x1111111122222222ull, h1 = 0x3333333344444444ull;
    const u64 l0 = 0x5555555566666666ull, l1 = 0x7777777788888888ull;
    struct Case {
        std::vector<u32> words;
        std::vector<Reg> initial;
        int reg; // 32 HI, 33 LO
        // 0 picks the low 64 bits of the 128-bit register, 1 the upper 64 bits. A move is often
        // listed twice, once for the half it writes and once for the half it must keep.
        int half;
        u64 value;
        const char* why;
    };
    // MOVZ and MOVN test all 64 bits of rt. With rt = 0x100000000 the low word is 0, so a test of
    // that word alone would leave 0x55 in r7 instead of moving 0x42. With rt = r0 the answer is
    // fixed: MOVZ moves and MOVN does not.
    const Case cases[] = {
        {{lui(5, 0x8001)}, {}, 5, 0, 0xffffffff80010000ull, "LUI with bit 15 set: bits 31 to 63 set"},
        {{moveFunct(0, 6, 0x10)}, {}, 6, 0, h0, "MFHI from memory to memory: a 64-bit copy"},
        {{moveFunct(0, 6, 0x10)}, {}, 6, 1, marker, "MFHI keeps rd's upper half"},
        {{moveFunct(0, 6, 0x12)}, {}, 6, 0, l0, "MFLO"},
        {{mmiMove(0, 6, 0x10)}, {}, 6, 0, h1, "MFHI1: HI's upper half"},
        {{mmiMove(0, 6, 0x10)}, {}, 6, 1, marker, "MFHI1 keeps rd's upper half"},
        {{mmiMove(0, 6, 0x12)}, {}, 6, 0, l1, "MFLO1"},
        {{moveFunct(5, 0, 0x11)}, {{5, 0x99}}, 32, 0, 0x99, "MTHI"},
        {{moveFunct(5, 0, 0x11)}, {{5, 0x99}}, 32, 1, h1, "MTHI keeps HI's upper half"},
        {{ori(5, 0, 0x77), moveFunct(5, 0, 0x13)}, {}, 33, 0, 0x77, "MTLO of a known value"},
        {{mmiMove(5, 0, 0x11)}, {{5, 0x99}}, 32, 1, 0x99, "MTHI1"},
        {{mmiMove(5, 0, 0x11)}, {{5, 0x99}}, 32, 0, h0, "MTHI1 keeps HI's low half"},
        {{mmiMove(5, 0, 0x13)}, {{5, 0x99}}, 33, 0, l0, "MTLO1 keeps LO's low half"},
        {{rType(5, 0, 7, 0, 0x0a)}, {{5, 0x42}, {7, 3}}, 7, 0, 0x42, "MOVZ rd,rs,r0 moves"},
        {{rType(5, 0, 7, 0, 0x0b)}, {{5, 0x42}, {7, 3}}, 7, 0, 3, "MOVN rd,rs,r0 never moves"},
        {{ori(7, 0, 0x55), rType(5, 6, 7, 0, 0x0b)},
         {{5, 0x42}, {6, 0}},
         7,
         0,
         0x55,
         "MOVN not taken at run time keeps rd's known value"},
        {{ori(7, 0, 0x55), rType(5, 6, 7, 0, 0x0b)},
         {{5, 0x42}, {6, 0x100000000ull}},
         7,
         0,
         0x42,
         "MOVN taken on a high word alone"},
        {{ori(5, 0, 0x66), rType(5, 6, 7, 0, 0x0a)}, {{6, 0}, {7, 3}}, 7, 0, 0x66, "MOVZ of a known rs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<u32> words = c.words;
        words.push_back(opBreak);
        // The run is set up by hand because RunOnRecompiler fills low halves alone, while these
        // cases also need HI, LO and the upper halves.
        Place(base, words);
        Start(base);
        for (u128& g : cpuRegs.gpr)
            g._u64[1] = marker;
        // The loop above also put the marker into r0, which must read as zero in all 128 bits.
        cpuRegs.gpr[0] = u128{};
        cpuRegs.hi._u64[0] = h0;
        cpuRegs.hi._u64[1] = h1;
        cpuRegs.lo._u64[0] = l0;
        cpuRegs.lo._u64[1] = l1;
        for (const Reg& g : c.initial)
            cpuRegs.gpr[g.r]._u64[0] = g.value;
        EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
        const u128& place = c.reg == 32 ? cpuRegs.hi : c.reg == 33 ? cpuRegs.lo : cpuRegs.gpr[c.reg];
        EXPECT_EQ(c.value, place._u64[c.half]);
    }
}

TEST_F(EeRecInteger, MovesThatChangeNothingEmitNothing)
{
    struct Case {
        u32 word;
        u32 known;
        const char* why;
    };
    // There are different reasons for emitting nothing: r0 as destination, a result that becomes a
    // constant, a condition that can never hold, and a copy of a register onto itself. In the last
    // row r0 makes the move certain and r5 is known, so r7 becomes a constant as well.
    const Case cases[] = {
        {lui(0, 0x1234), 0, "LUI r0"},
        {lui(5, 0x1234), 0, "LUI: a constant"},
        {moveFunct(0, 0, 0x10), 0, "MFHI r0"},
        {mmiMove(0, 0, 0x12), 0, "MFLO1 r0"},
        {rType(5, 0, 7, 0, 0x0b), 0, "MOVN rd,rs,r0"},
        {rType(7, 6, 7, 0, 0x0a), 0, "MOVZ rd,rd,rt"},
        {rType(5, 0, 7, 0, 0x0a), 1 << 5, "MOVZ rd,rs,r0 with rs known: a fold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(Translation(c.word, c.known).empty());
    }
}

// MMI words that leave their results in XMM registers: PADDW (MMI0), PMFHI and PMFLO (MMI2),
// PMTHI and PMTLO (MMI3).
u32 mmiClass(int cls, int rs, int rt, int rd, int sa)
{
    return 0x70000000 | u32(rs) << 21 | u32(rt) << 16 | u32(rd) << 11 | u32(sa) << 6 | u32(cls);
}
// With rt = r0, as the cases below use it, the addition is a 128-bit copy of rs.
u32 paddw(int rd, int rs, int rt)
{
    return mmiClass(0x08, rs, rt, rd, 0x00);
}
u32 pmfhi(int rd)
{
    return mmiClass(0x09, 0, 0, rd, 0x08);
}
u32 pmflo(int rd)
{
    return mmiClass(0x09, 0, 0, rd, 0x09);
}
u32 pmthi(int rs)
{
    return mmiClass(0x29, rs, 0, 0, 0x08);
}
u32 pmtlo(int rs)
{
    return mmiClass(0x29, rs, 0, 0, 0x09);
}

TEST_F(EeRecInteger, HiLoMovesBetweenRegistersThatMmiCodeLeftInXmmRegisters)
{
    struct Case {
        std::vector<u32> words;
        const char* why;
    };
    const Case cases[] = {
        {{pmthi(4), moveFunct(0, 6, 0x10), mmiMove(0, 7, 0x10)}, "MFHI and MFHI1 of HI in an XMM register"},
        {{paddw(6, 5, 0), pmthi(4), moveFunct(0, 6, 0x10)}, "MFHI with both in XMM registers"},
        {{paddw(6, 5, 0), moveFunct(6, 0, 0x13), pmflo(8)}, "MTLO of rs in an XMM register"},
        {{paddw(7, 5, 0), pmtlo(4), moveFunct(7, 0, 0x13), moveFunct(0, 9, 0x12), pmflo(10)},
         "MTLO with both in XMM registers: LO moves into rs's register"},
        {{pmthi(4), mmiMove(5, 0, 0x11), pmfhi(6)}, "MTHI1 into HI in an XMM register"},
        {{paddw(6, 5, 0), pmthi(4), mmiMove(0, 6, 0x10)}, "MFHI1 into rd in an XMM register"},
        {{pmtlo(4), mmiMove(0, 6, 0x12), moveFunct(0, 7, 0x12), lui(4, 0x8123), pmflo(8)},
         "LUI of a register an MMI instruction left in an XMM register"},
    };
    // Each case in a page of its own: a page written after its code was compiled runs blocks
    // of one instruction, which would write every register back between them.
    u32 at = base + 0x10000;
    for (const Case& c : cases) {
        std::vector<u32> words = c.words;
        words.push_back(opBreak);
        // The address moves on before use, so the first case runs at base + 0x11000, clear of the
        // page at base used by the other tests.
        at += 0x1000;
        Place(at, words);
        ExpectSameOnBoth(
            at,
            [] {
                // Each register gets its own pattern, different in its two halves: r5 holds 0x05
                // in each low byte and 0x50 in each upper byte. From r16 up the upper product
                // wraps at 64 bits, which is harmless because it still differs from register to
                // register. r0 is left out since it must stay zero.
                for (int r = 1; r < 32; ++r) {
                    cpuRegs.gpr[r]._u64[0] = 0x0101010101010101ull * u64(r);
                    cpuRegs.gpr[r]._u64[1] = 0x1010101010101010ull * u64(r);
                }
                cpuRegs.hi._u64[0] = 0x1111111122222222ull;
                cpuRegs.hi._u64[1] = 0x3333333344444444ull;
                cpuRegs.lo._u64[0] = 0x5555555566666666ull;
                cpuRegs.lo._u64[1] = 0x7777777788888888ull;
            },
            c.why);
    }
}

TEST_F(EeRecInteger, MultipliesAndDividesWorkedByHand)
{
    const u64 ones = ~0ull;
    const u64 marker = 0xa5a5a5a5a5a5a5a5ull;
    // Both lambdas use r5 and r6 as operands. mmi puts the same fields under opcode 0x1c, where
    // 0x18 to 0x1b are the second pipeline's MULT1, MULTU1, DIV1 and DIVU1.
    const auto mult = [](int funct, int rd) { return rType(5, 6, rd, 0, funct); };
    const auto mmi = [](int funct, int rd) { return 0x70000000 | rType(5, 6, rd, 0, funct); };
    struct Case {
        u32 word;
        u64 rs, rt, hi, lo;
        u64 expectHi, expectLo;
        // The half of HI and LO to compare. Both halves start with the same hi and lo, so a marker
        // in the expectation means that this half was left alone.
        int half;
        const char* why;
    };
    // x86's IDIV faults on a zero divisor and on 0x80000000 / -1, so these rows need results it
    // cannot supply: the remainder is rs and the quotient -1 or, for a negative rs, 1; the
    // overflow gives 0x80000000 and remainder 0. For MADD, HI:LO = 0:0xffffffff plus 1 is
    // 0x100000000, so HI becomes 1 and LO 0.
    const Case cases[] = {
        {mult(0x1a, 0), 0x80000000, ones, 0, 0, 0, 0xffffffff80000000ull, 0, "DIV 0x80000000 / -1"},
        {mult(0x1a, 0), 7, 0, 0, 0, 7, ones, 0, "DIV 7 / 0"},
        {mult(0x1a, 0), u64(-7), 0, 0, 0, u64(-7), 1, 0, "DIV -7 / 0"},
        {mult(0x1b, 0), 7, 0, 0, 0, 7, ones, 0, "DIVU 7 / 0"},
        {mult(0x1a, 0), 7, u64(-2), 0, 0, 1, u64(-3), 0, "DIV 7 / -2"},
        {mult(0x18, 7), ones, 1, 0, 0, ones, ones, 0, "MULT -1 x 1"},
        {mult(0x19, 7), ones, 1, 0, 0, 0, ones, 0, "MULTU 0xFFFFFFFF x 1"},
        {mmi(0x00, 7), 1, 1, 0, 0xffffffff, 1, 0, 0, "MADD: the carry crosses into HI"},
        {mmi(0x18, 7), 3, 5, marker, marker, 0, 15, 1, "MULT1 writes the upper halves"},
        {mmi(0x18, 7), 3, 5, marker, marker, marker, marker, 0, "MULT1 leaves the low halves"},
        {mmi(0x1a, 0), 7, 0, marker, marker, marker, marker, 0, "DIV1 leaves the low halves"},
        {mmi(0x1a, 0), 7, 0, marker, marker, 7, ones, 1, "DIV1 7 / 0"},
        {mmi(0x20, 7), 1, 1, marker, marker, marker, marker, 0, "MADD1 leaves the low halves"},
        // HI's upper word is the sign of its lower word.
        {mmi(0x18, 7), 3, u64(-5), marker, marker, ones, u64(-15), 1, "MULT1 3 x -5: HI all ones"},
        {mmi(0x19, 7), 0xffffffff, 0xffffffff, marker, marker, u64(-2), 1, 1,
         "MULTU1 0xFFFFFFFF x 0xFFFFFFFF: HI 0xFFFFFFFE, sign-extended"},
        {mmi(0x1a, 0), u64(-7), 2, marker, marker, ones, u64(-3), 1, "DIV1 -7 / 2: remainder -1"},
        {mult(0x18, 0), 3, u64(-5), 0, 0, ones, u64(-15), 0, "MULT 3 x -5: HI all ones"},
    };
    for (const Case& c : cases) {
        for (const bool known : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (known ? ", operands known" : ", operands variable"));
            std::vector<u32> words;
            if (known) {
                // Building both operands in the program gives the translator the chance to treat
                // them as constants; the expected HI and LO are the same either way.
                words = knownValue(5, c.rs);
                const std::vector<u32> rt = knownValue(6, c.rt);
                words.insert(words.end(), rt.begin(), rt.end());
            }
            words.push_back(c.word);
            words.push_back(opBreak);
            Place(base, words);
            Start(base);
            cpuRegs.gpr[5]._u64[0] = c.rs;
            cpuRegs.gpr[6]._u64[0] = c.rt;
            cpuRegs.hi._u64[0] = cpuRegs.hi._u64[1] = c.hi;
            cpuRegs.lo._u64[0] = cpuRegs.lo._u64[1] = c.lo;
            EXPECT_EQ(EeRunStop::Break, Run(true).result.stop);
            EXPECT_EQ(c.expectHi, cpuRegs.hi._u64[c.half]) << "HI";
            EXPECT_EQ(c.expectLo, cpuRegs.lo._u64[c.half]) << "LO";
            const int rd = (c.word >> 11) & 31;
            // The second pipeline's multiplications write their LO result to the low half of rd,
            // though LO itself receives it in the upper half: MULT1 of 3 and 5 leaves 15 in both.
            // Divisions are encoded with rd = 0 and so are skipped.
            if (rd && c.half == 1 && c.expectLo != marker)
                EXPECT_EQ(c.expectLo, cpuRegs.gpr[rd]._u64[0]) << "rd = LO";
            if (rd && c.word == mult(0x18, 7)) EXPECT_EQ(ones, cpuRegs.gpr[rd]._u64[0]) << "rd = LO";
        }
    }
}
} // namespace
