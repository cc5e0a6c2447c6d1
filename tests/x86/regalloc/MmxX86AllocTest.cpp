// The MMX and x86 tables: moving a GPR between XMM and MMX, retirement, the pair store, the
// registers the x86 allocator hands out, and the widths of VI homes.
#include "RegAllocTestSupport.h"

using namespace xSimd;

namespace
{

// Exercises the MMX and x86 slot tables, partly by comparing emitted bytes with assembler text and
// partly by running the code and reading guest memory. The pick tests fill slots by hand through
// putMmx and putX86 and ask which one is chosen. In the execution tests the tables change while
// code is being emitted, but guest registers change when that code runs. Slot checks therefore
// mostly sit inside the lambda given to runGenerated, and checks of guest memory come after it.
alignas(16) u32 quads[16][4];
int nextQuad;

// The quadword is filled during emission but read when the code runs, so successive loads must not
// share one. MOVAPS faults on an unaligned operand, hence the alignas(16) on the array.
void loadQuad(int reg, u32 x, u32 y, u32 z, u32 w)
{
    // The index wraps: the 17th call gets entry 0 again. One emitted sequence can therefore hold
    // at most 16 loads.
    u32* q = quads[nextQuad++ & 15];
    q[0] = x, q[1] = y, q[2] = z, q[3] = w;
    xMovPackedLoad(MOVAPS, xHostRegXMM(reg), xMemOperand(q));
}

// The code alone says what the slot holds: a plain number is a GPR, mmxCodeFpr + n is FPR n, and
// mmxCodeScratch is the scratch register. Lower counters are older.
void putMmx(int i, int code, int mode, u16 counter = 0, int needed = 0)
{
    mmxSlots[i] = MmxSlot{1, static_cast<u8>(code), static_cast<u8>(mode), static_cast<u8>(needed), counter};
}

// The arguments come as type, reg, whereas X86Slot is filled by position with reg first and type
// after needed. Swapping them would still compile.
void putX86(int i, int type, int reg, int mode, u16 counter = 0, int needed = 0)
{
    x86Slots[i] = X86Slot{
        1,      static_cast<u8>(reg), static_cast<u8>(mode), static_cast<u8>(needed), static_cast<u8>(type),
        counter};
}

TEST_F(RegAllocTest, MmxGrabTakesAGprFromItsXmmRegister)
{
    // An MMX register holds 64 bits, so bits 64-127 of the GPR must reach memory before the XMM
    // slot is given up.
    const unsigned upper = addr(&cpuRegs.gpr[3]) + 8;
    expectMatchesGnuAs({{gas("movhps qword ptr [%u], xmm2\nmovdq2q mm0, xmm2", upper), [this] {
                             SetUp();
                             putXmm(2, xmmTypeGpr, 3, regModeRead | regModeWrite, 0);
                             grabMMXreg(3, regModeRead);
                         }}});

    SetUp();
    int m = -1;
    runGenerated([&] {
        // The slot is claimed before the load so that the table agrees with what the register will
        // hold at run time.
        putXmm(2, xmmTypeGpr, 3, regModeRead | regModeWrite, 0);
        loadQuad(2, 0x01010101, 0x02020202, 0x03030303, 0x04040404);
        m = grabMMXreg(3, regModeRead);
        EXPECT_EQ(xmmSlots[2].inuse, 0) << "the XMM slot is freed";
        // The grab asks for reading only. If the written bit did not move over from the XMM slot,
        // the release would not store the low half.
        EXPECT_EQ(mmxSlots[m].mode & regModeWrite, regModeWrite) << "the written state moves along";
        releaseMMXslot(m);
    });
    EXPECT_EQ(cpuRegs.gpr[3]._u64[0], 0x0202020201010101ull) << "low half through the MMX register";
    EXPECT_EQ(cpuRegs.gpr[3]._u64[1], 0x0404040403030303ull) << "high half by MOVHPS";
    // A nonzero mmxUsed is what makes recFlushForCall emit EMMS or FEMMS later.
    EXPECT_NE(mmxUsed, 0);
}

TEST_F(RegAllocTest, MmxLoadsStoresAndRetires)
{
    alignas(8) static const u64 nine = 9;
    cpuRegs.gpr[12]._u64[0] = 0x100000000ull;
    eeFloatRegs.fpr[5] = 0xABCD0000;
    cpuRegs.gpr[20]._u64[0] = 0x5555;
    cpuRegs.gpr[21]._u64[0] = 1;
    runGenerated([&] {
        const int a = grabMMXreg(12, regModeRead | regModeWrite);
        // Prefix 0 selects the MMX form of the opcode; the 0x66 prefix would make it the XMM form.
        // 0x100000000 + 9 gives 0x100000009, so the upper word must have been loaded as well.
        xSimdRegMem(xSimdOp{0, PADDQ.Opcode}, xHostRegMMX(a), xMemOperand(&nine));
        const int f = grabMMXreg(mmxCodeFpr + 5, regModeRead | regModeWrite);
        xSimdShiftImmMMX(PSRL.D, xHostRegMMX(f), 16);
        // Grabbed for writing and zeroed. Had the value been stored, GPR 20 would read 0
        // afterwards instead of 0x5555.
        const int dropped = grabMMXreg(20, regModeWrite);
        xSimdRegRegNoPrefix(PXOR, xHostRegMMX(dropped), xHostRegMMX(dropped));
        // GPR 21's value goes to memory sign-extended from its low word.
        const int pair = grabMMXreg(21, regModeRead);
        // PSLLD shifts the two words separately: 1 becomes 0x80000000 and the upper word stays 0.
        // The 0xFFFFFFFF expected in memory can come only from the sign extension in
        // storeMMXgprPair.
        xSimdShiftImmMMX(PSLL.D, xHostRegMMX(pair), 31);
        storeMMXgprPair(21, pair);
        // Has to come before releaseAllMMXslots, which would otherwise write the zero back.
        retireMMXreg(20, 2);
        releaseAllMMXslots();
    });
    EXPECT_EQ(cpuRegs.gpr[12]._u64[0], 0x100000009ull) << "MOVQ both ways";
    EXPECT_EQ(eeFloatRegs.fpr[5], 0xABCDu) << "32-bit codes move with MOVD";
    EXPECT_EQ(cpuRegs.gpr[20]._u64[0], 0x5555ull) << "flush 2 drops a written value";
    EXPECT_EQ(cpuRegs.gpr[21]._u64[0], 0xFFFFFFFF80000000ull);
    for (const MmxSlot& s : mmxSlots)
        EXPECT_EQ(s.inuse, 0);
}

struct PickCase {
    const char* why;
    std::function<void(EeInstInfo&)> setup;
    int expected;
};

TEST_F(RegAllocTest, MmxPickOrder)
{
    // Fills the table with FPRs stamped 10 to 17, slot 0 being the oldest. The rows then change
    // only what they are about.
    auto fpuCodes = [] {
        for (int i = 0; i < 8; ++i)
            putMmx(i, mmxCodeFpr + i, regModeRead, static_cast<u16>(10 + i));
    };
    const PickCase cases[] = {
        {"a free slot from the rotation start",
         [&](EeInstInfo&) {
             fpuCodes();
             mmxSlots[1].inuse = 0;
             mmxSlots[6].inuse = 0;
             // Searching from 3 reaches slot 6 before wrapping round to slot 1.
             mmxRotationStart = 3;
         },
         6},
        {"a GPR not used from here on",
         [&](EeInstInfo& r) {
             fpuCodes();
             // Slots 5 and 3 both have stamp 0. Slot 3 would win as the first of the two, but its
             // GPR 8 is marked used and GPR 9 is not.
             putMmx(5, 9, regModeRead);
             putMmx(3, 8, regModeRead);
             r.gpr[8] |= instInfoUsed;
         },
         5},
        {"any GPR that is not needed",
         [&](EeInstInfo& r) {
             fpuCodes();
             putMmx(4, 9, regModeRead);
             r.gpr[9] |= instInfoUsed;
         },
         4},
        {"the scratch register at once",
         [&](EeInstInfo&) {
             fpuCodes();
             // Stamp 99 makes it the newest slot, so age cannot be the reason it is picked.
             putMmx(7, mmxCodeScratch, 0, 99);
         },
         7},
        {"the oldest, even at 0xFFFF",
         [&](EeInstInfo&) {
             fpuCodes();
             // In the same state getFreeXMMreg finds no register and returns -1; the MMX pick
             // still takes slot 0.
             for (MmxSlot& s : mmxSlots)
                 s.counter = 0xFFFF;
         },
         0},
        {"every slot needed",
         [&](EeInstInfo&) {
             fpuCodes();
             for (MmxSlot& s : mmxSlots)
                 s.needed = 1;
         },
         -1},
    };
    for (const PickCase& row : cases) {
        SetUp();
        row.setup(record);
        ConsoleLineRecorder console;
        // -2 is neither a slot nor the failure value -1, so a lambda that never ran would be
        // noticed.
        int got = -2;
        emitBytes([&] { got = pickFreeMMXreg(); });
        EXPECT_EQ(got, row.expected) << row.why;
        EXPECT_TRUE(console.Lines().empty()) << row.why << ": no message";
    }
}

TEST_F(RegAllocTest, X86GrabHandsOutOnlyAllowedRegisters)
{
    struct Row {
        const char* why;
        int mode;
        std::vector<int> expected;
    };
    // Numbers 0, 4 and 5 are eax, esp and ebp. In 32-bit code esi and edi have no byte form,
    // because encodings 4 to 7 mean ah, ch, dh and bh for byte operands.
    const Row rows[] = {
        {"never eax, esp or ebp", regModeWrite, {1, 2, 3, 6, 7}},
        {"byte access: only ecx, edx, ebx", regModeWrite | regModeByte, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SetUp();
        std::vector<int> got;
        emitBytes([&] {
            for (int n = 0; n < 8; ++n) {
                // The grabs stay marked as needed, so a later one cannot evict an earlier one and
                // the loop ends with a negative result once the permitted registers are used up.
                const int r = grabX86reg(-1, x86TypeTemp, n, row.mode);
                if (r < 0) break;
                got.push_back(r);
            }
        });
        EXPECT_EQ(got, row.expected) << row.why;
    }
}

TEST_F(RegAllocTest, X86PickPrefersTemporaries)
{
    // Slots 0, 4 and 5 stay free on purpose: a pick that did not exclude eax, esp and ebp would
    // return one of them.
    for (int i : {1, 2, 3, 6, 7})
        putX86(i, x86TypeGpr, i, regModeRead, static_cast<u16>(10 + i));
    // Stamp 50 is newer than the 11 in slot 1, so the type decides here and not the age.
    putX86(6, x86TypeTemp, 0, regModeWrite, 50);
    EXPECT_EQ(pickFreeX86reg(0), 6) << "a temporary before the oldest";
    SetUp();
    for (int i : {1, 2, 3, 6, 7})
        putX86(i, x86TypeGpr, i, regModeRead, static_cast<u16>(10 + i));
    x86Slots[2].counter = 1;
    EXPECT_EQ(pickFreeX86reg(0), 2) << "else the oldest";
    SetUp();
    for (int i : {1, 2, 3, 6, 7})
        putX86(i, x86TypeGpr, i, regModeRead, 0, 1);
    EXPECT_EQ(pickFreeX86reg(0), -1) << "all needed";
}

TEST_F(RegAllocTest, X86GrabMovesAValueOutOfEsiForByteAccess)
{
    // The value is already in esi, which has no byte form. It must move to ecx without a reload
    // from cpuRegs, and esi's slot must be freed.
    expectMatchesGnuAs({{"mov ecx, esi", [this] {
                             SetUp();
                             putX86(6, x86TypeGpr, 7, regModeRead);
                             EXPECT_EQ(grabX86reg(-1, x86TypeGpr, 7, regModeRead | regModeByte), 1);
                             EXPECT_EQ(x86Slots[6].inuse, 0);
                         }}});

    SetUp();
    cpuRegs.gpr[7]._u64[0] = 0xFFFFFFFF000000F0ull;
    runGenerated([&] {
        const int wide = grabX86reg(-1, x86TypeGpr, 7, regModeRead);
        EXPECT_EQ(wide, 1);
        // Filling edx and ebx while ecx is held pushes GPR 8 into esi, the state the byte access
        // below needs.
        grabX86reg(-1, x86TypeTemp, 0, regModeWrite); // edx
        grabX86reg(-1, x86TypeTemp, 1, regModeWrite); // ebx
        const int esiValue = grabX86reg(-1, x86TypeGpr, 8, regModeWrite);
        EXPECT_EQ(esiValue, 6);
        xMovRegImm(xHostReg32(esiValue), 0x1234);
        // Marked registers cannot be evicted, so the marks go first; releasing wide then leaves
        // ecx free for the move.
        unmarkNeededX86regs();
        releaseX86slot(wide);
        // GPR 8 now sits in esi; a byte access wants it where it has a byte form.
        const int narrow = grabX86reg(-1, x86TypeGpr, 8, regModeRead | regModeByte | regModeWrite);
        EXPECT_GE(narrow, 1);
        EXPECT_LE(narrow, 3);
        // Adds to the low byte: 0x34 becomes 0x35, so the word in memory ends as 0x1235 if the MOV
        // carried the upper bits along.
        xAluRegImm(xADD, xHostReg8(narrow), 1);
        writeBackAllX86slots();
    });
    EXPECT_EQ(cpuRegs.gpr[8]._u32[0], 0x1235u) << "the value moved with MOV and its written bit came along";
    EXPECT_EQ(cpuRegs.gpr[7]._u64[0], 0xFFFFFFFF000000F0ull);
}

TEST_F(RegAllocTest, X86GrabOfGprZeroIsXor)
{
    expectMatchesGnuAs({{"xor ecx, ecx", [this] {
                             SetUp();
                             grabX86reg(-1, x86TypeGpr, 0, regModeRead);
                         }}});
}

TEST_F(RegAllocTest, X86GprReadModifyRelease)
{
    cpuRegs.gpr[4]._u64[0] = 0x7777777700000010ull;
    // eeConstStoredMask is still 0 and GPR 9 is 0 in memory. A load before the store would give
    // 0x10 + 0 = 0x10 rather than 0x110.
    eeConstMask = 1u << 9;
    eeConstValues[9]._u64[0] = 0x100;
    runGenerated([&] {
        const int a = grabX86reg(-1, x86TypeGpr, 4, regModeRead | regModeWrite);
        const int b = grabX86reg(-1, x86TypeGpr, 9, regModeRead);
        xAluRegReg(xADD, xHostReg32(a), xHostReg32(b));
        unmarkNeededX86regs();
        releaseX86slot(a);
        releaseX86slot(b);
    });
    EXPECT_EQ(cpuRegs.gpr[4]._u64[0], 0x7777777700000110ull) << "only the low word is written";
    EXPECT_EQ(cpuRegs.gpr[9]._u64[0], 0x100ull) << "the constant was stored before the load";
}

TEST_F(RegAllocTest, X86ViHomesAre16Or32Bits)
{
    // The upper half 0xAAAA shows the width of the store: it survives for VI 3 and is overwritten
    // for VI 20.
    VU0.VI[3].UL = 0xAAAAAAAA;
    VU0.VI[20].UL = 0xAAAAAAAA;
    VU1.VI[5].UL = 0x0000BBBB;
    runGenerated([&] {
        const int three = grabX86reg(-1, x86TypeVI, 3, regModeWrite);
        xMovRegImm(xHostReg32(three), 0x12345678);
        const int twenty = grabX86reg(-1, x86TypeVI, 20, regModeWrite);
        xMovRegImm(xHostReg32(twenty), 0x12345678);
        // Without x86TypeVU1 the increment would go to VU0.VI[5] and the value in VU1 would stay
        // 0xBBBB.
        const int vu1 = grabX86reg(-1, x86TypeVI | x86TypeVU1, 5, regModeRead | regModeWrite);
        xIncDecReg(xINC, xHostReg32(vu1));
        writeBackAllX86slots();
    });
    EXPECT_EQ(VU0.VI[3].UL, 0xAAAA5678u) << "VI 3 is stored as a word";
    EXPECT_EQ(VU0.VI[20].UL, 0x12345678u) << "VI 20 is 32 bits";
    EXPECT_EQ(VU1.VI[5].UL, 0x0000BBBCu) << "bit 0x80 of the type selects VU1; MOVZX load";
}

} // namespace
