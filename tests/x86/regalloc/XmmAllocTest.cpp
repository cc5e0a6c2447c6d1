// The XMM table: grabs that load and write back through real guest state, the eviction
// order, the partial VF write-back, retirement, sign-extending stores and scoped temporaries.
#include <type_traits>

#include "RegAllocTestSupport.h"

using namespace xSimd;

namespace
{

// Tests the XMM slot table from two sides: which register is chosen for a given table state, and
// what guest memory holds once the emitted code has run. putXmm describes a slot, loadConstant
// gives its register matching contents, and spillRegister copies a register to spill for
// inspection. Slots change during emission but values move only at run time, so slot indices are
// captured inside the lambda and memory is compared after runGenerated.
alignas(16) u32 constants[64][4];
int nextConstant;
alignas(16) u32 spill[4];

// Each load gets its own quadword: the code runs after all of it has been emitted.
void loadConstant(int reg, u32 x, u32 y, u32 z, u32 w)
{
    // nextConstant is not reset between tests; it wraps at 64. A single emitted sequence must stay
    // within 64 loads, or an early load would read a later constant.
    u32* constant = constants[nextConstant++ & 63];
    constant[0] = x, constant[1] = y, constant[2] = z, constant[3] = w;
    xMovPackedLoad(MOVAPS, xHostRegXMM(reg), xMemOperand(constant));
}

// There is one buffer for all spills, so a second spill in the same sequence replaces the first.
void spillRegister(int reg)
{
    xMovPackedStore(MOVAPS, xMemOperand(spill), xHostRegXMM(reg));
}

void expectQuad(const u32* actual, u32 x, u32 y, u32 z, u32 w, const char* why)
{
    EXPECT_EQ(actual[0], x) << why;
    EXPECT_EQ(actual[1], y) << why;
    EXPECT_EQ(actual[2], z) << why;
    EXPECT_EQ(actual[3], w) << why;
}

TEST_F(RegAllocTest, XmmGprGrabModifyReleaseUpdatesCpuRegs)
{
    alignas(16) static const u32 addend[4] = {10, 20, 30, 40};
    cpuRegs.gpr[5]._u32[0] = 1, cpuRegs.gpr[5]._u32[1] = 2;
    cpuRegs.gpr[5]._u32[2] = 3, cpuRegs.gpr[5]._u32[3] = 4;
    // GPR 6 is a known constant that was never stored: the read must store it first.
    eeConstMask = 1u << 6;
    // The low half of GPR 6 is 0 in memory. With the constant stored first, 5 + 10 = 15 and 7 + 20
    // = 27; without it the result would be 10 and 20. The upper half comes from memory: 100 + 30
    // and 200 + 40.
    eeConstValues[6]._u64[0] = 0x0000000700000005ull;
    cpuRegs.gpr[6]._u32[2] = 100, cpuRegs.gpr[6]._u32[3] = 200;

    int five = -1, six = -1;
    runGenerated([&] {
        five = grabXMMregGPR(5, regModeRead | regModeWrite);
        six = grabXMMregGPR(6, regModeRead | regModeWrite);
        xSimdRegMem(PADDD, xHostRegXMM(five), xMemOperand(addend));
        xSimdRegMem(PADDD, xHostRegXMM(six), xMemOperand(addend));
        unmarkNeededXMMregs();
        releaseXMMslot(five);
        releaseXMMslot(six);
    });
    EXPECT_NE(five, six);
    expectQuad(cpuRegs.gpr[5]._u32, 11, 22, 33, 44, "GPR 5 written back whole");
    expectQuad(cpuRegs.gpr[6]._u32, 15, 27, 130, 240, "GPR 6: constant low half, memory high half");
    // The constant must go once the register can be modified, or a later use would take the stale
    // 5 and 7.
    EXPECT_EQ(eeConstMask & (1u << 6), 0u) << "a grab for writing forgets the constant";
    EXPECT_EQ(xmmSlots[five].inuse, 0);
    EXPECT_EQ(xmmSlots[six].inuse, 0);
}

TEST_F(RegAllocTest, XmmGrabOfGprZeroIsPxorWithoutMemory)
{
    expectMatchesGnuAs({
        {"pxor xmm0, xmm0",
         [this] {
             SetUp();
             grabXMMregGPR(0, regModeRead);
         }},
        // Already allocated but not loaded: zeroed in place as well.
        {"pxor xmm2, xmm2",
         [this] {
             SetUp();
             // The mode has no read bit, so the contents of xmm2 do not count as loaded. The grab
             // has to zero that same register and not claim a second slot for GPR 0.
             putXmm(2, xmmTypeGpr, 0, regModeWrite, 0);
             grabXMMregGPR(0, regModeRead);
         }},
    });
}

TEST_F(RegAllocTest, XmmGrabMergesAnMmxCopyOfTheLowHalf)
{
    alignas(8) static u64 mmxValue = 0x1111222233334444ull;
    cpuRegs.gpr[7]._u64[0] = 0xAAAAAAAAAAAAAAAAull;
    cpuRegs.gpr[7]._u64[1] = 0x5555555555555555ull;
    int x = -1;
    runGenerated([&] {
        // Claims mm2 for GPR 7 as written, which makes it newer than the 0xAA pattern in memory.
        // The MOVQ below supplies the contents at run time.
        mmxSlots[2] = MmxSlot{1, 7, regModeRead | regModeWrite, 0, 0};
        xMovqMmxMem(mm2, xMemOperand(&mmxValue));
        // The result joins two sources: the low 64 bits from mm2 and the high 64 bits from
        // cpuRegs, where the 0x55 pattern lies.
        x = grabXMMregGPR(7, regModeRead);
        spillRegister(x);
    });
    EXPECT_EQ(spill[0], 0x33334444u);
    EXPECT_EQ(spill[1], 0x11112222u);
    EXPECT_EQ(spill[2], 0x55555555u);
    EXPECT_EQ(spill[3], 0x55555555u);
    EXPECT_EQ(cpuRegs.gpr[7]._u64[0], mmxValue)
        << "the written MMX value reaches memory for a read-only grab";
    // The MMX slot is given up, so the GPR is not left in two tables with copies that could drift
    // apart.
    EXPECT_EQ(mmxSlots[2].inuse, 0);
    EXPECT_NE(mmxUsed, 0);
}

struct EvictionCase {
    const char* why;
    std::function<void(EeInstInfo&)> setup;
    int expected;
};

TEST_F(RegAllocTest, XmmEvictionOrder)
{
    // Slot 0 gets the lowest stamp and is the oldest, so any other result has to come from what
    // the row changes.
    auto allFpu = [](u16 firstStamp) {
        for (int i = 0; i < 8; ++i)
            putXmm(i, xmmTypeFpr, i, regModeRead, static_cast<u16>(firstStamp + i));
    };
    // Slot i holds GPR 10 + i, both kept and used. Neither preference for giving up a GPR applies
    // then, and the stamps decide until a row clears a bit.
    auto allGprKept = [](EeInstInfo& r) {
        for (int i = 0; i < 8; ++i) {
            putXmm(i, xmmTypeGpr, 10 + i, regModeRead, static_cast<u16>(20 + i));
            r.gpr[10 + i] |= instInfoKeepXmm | instInfoUsed;
        }
    };
    const EvictionCase cases[] = {
        {"a free slot first, searched from the rotation start",
         [&](EeInstInfo&) {
             allFpu(0);
             xmmSlots[4].inuse = 0;
             xmmSlots[6].inuse = 0;
             // Slots 5 and 6 are looked at first, so slot 6 is found although slot 4 is free too.
             xmmRotationStart = 5;
         },
         6},
        {"the search wraps at 8",
         [&](EeInstInfo&) {
             allFpu(0);
             xmmSlots[2].inuse = 0;
             // The order is 5, 6, 7, 0, 1, 2.
             xmmRotationStart = 5;
         },
         2},
        {"a dead GPR before the oldest stamp",
         [&](EeInstInfo& r) {
             allGprKept(r);
             // Slot 1 becomes the oldest, so choosing slot 3 shows that a dead GPR is preferred to
             // a low stamp.
             xmmSlots[1].counter = 0;
             r.gpr[13] = instInfoKeepXmm; // slot 3: neither 0x01 nor 0x04
         },
         3},
        {"a needed dead GPR is not taken",
         [&](EeInstInfo& r) {
             allGprKept(r);
             r.gpr[13] = instInfoKeepXmm;
             // The needed mark outranks being dead, and the choice falls back to the oldest stamp,
             // in slot 1.
             xmmSlots[3].needed = 1;
             xmmSlots[1].counter = 0;
         },
         1},
        {"a GPR that need not stay in XMM before the oldest stamp",
         [&](EeInstInfo& r) {
             allGprKept(r);
             xmmSlots[0].counter = 0;
             // GPR 16 sits in slot 6. It is live and used but lacks instInfoKeepXmm, which is
             // enough to prefer it to slot 0 with stamp 0.
             r.gpr[16] = instInfoLiveNow | instInfoLiveLater | instInfoUsed;
         },
         6},
        {"a temporary at once",
         [&](EeInstInfo&) {
             allFpu(10);
             // Stamp 99 is the newest of all, so the temporary is taken for its type.
             putXmm(5, xmmTypeTemp, 0, 0, 99);
         },
         5},
        {"otherwise the oldest stamp",
         [&](EeInstInfo&) {
             allFpu(10);
             xmmSlots[2].counter = 1;
         },
         2},
        {"of equal stamps the first",
         [&](EeInstInfo&) {
             allFpu(10);
             xmmSlots[4].counter = 3;
             xmmSlots[6].counter = 3;
         },
         4},
        {"a stamp of 0xFFFF is never chosen",
         [&](EeInstInfo&) {
             allFpu(0);
             // A slot qualifies only with a stamp below 0xFFFF, so this state counts as having no
             // register, just like a table full of needed slots.
             for (XmmSlot& s : xmmSlots)
                 s.counter = 0xFFFF;
         },
         -1},
        {"every slot needed",
         [&](EeInstInfo&) {
             allFpu(0);
             for (XmmSlot& s : xmmSlots)
                 s.needed = 1;
         },
         -1},
    };
    for (const EvictionCase& row : cases) {
        SetUp();
        row.setup(record);
        ConsoleLineRecorder console;
        int got = -2;
        emitBytes([&] { got = getFreeXMMreg(); });
        EXPECT_EQ(got, row.expected) << row.why;
        const auto lines = console.Lines();
        // Failure is reported by -1 and exactly one console line. The pick for MMX registers
        // returns -1 without a message.
        if (row.expected < 0) {
            ASSERT_EQ(lines.size(), 1u) << row.why;
            EXPECT_EQ(lines[0].text, L"*LUDRA*: XMM Reg Allocation Error in getFreeXMMreg()!");
            EXPECT_EQ(lines[0].color, Color_StrongRed);
        } else {
            EXPECT_TRUE(lines.empty()) << row.why;
            // getFreeXMMreg does not claim the slot it returns; the caller has to fill it in, or
            // the next search may hand out the same register.
            EXPECT_EQ(xmmSlots[got].inuse, 0) << row.why << ": the register is returned free";
        }
    }
}

TEST_F(RegAllocTest, XmmEvictionWritesTheVictimBack)
{
    for (int i = 0; i < 8; ++i)
        putXmm(i, xmmTypeGpr, 10 + i, regModeRead, static_cast<u16>(i));
    // Slot 3 is the only written one. GPR 13 is marked dead below, so slot 3 is evicted ahead of
    // the older slot 0, and being dead does not excuse dropping a written value.
    xmmSlots[3].mode = regModeRead | regModeWrite;
    record.gpr[13] = 0;
    int got = -1;
    runGenerated([&] {
        loadConstant(3, 0xA, 0xB, 0xC, 0xD);
        got = getFreeXMMreg();
    });
    EXPECT_EQ(got, 3);
    expectQuad(cpuRegs.gpr[13]._u32, 0xA, 0xB, 0xC, 0xD, "the dead register's value still goes home");
}

TEST_F(RegAllocTest, XmmRotationStartsAgainAfterReset)
{
    EXPECT_EQ(getFreeXMMreg(), 0);
    // Slot 0 is still free, as nothing claimed it. The answer is 1 because each search starts
    // after the register handed out last.
    EXPECT_EQ(getFreeXMMreg(), 1);
    resetXMMslots();
    EXPECT_EQ(getFreeXMMreg(), 0);
}

// othersInUse decides whether the release can borrow a register for z or has to work within xmm0.
// The memory column shows which lanes were written.
struct VfWriteBackCase {
    const char* why;
    int mode;
    bool othersInUse;
    u32 memory[4];   // VF3 afterwards; it held 1, 2, 3, 4
    const char* gas; // the release, with the home's address for %u (three times)
};

TEST_F(RegAllocTest, XmmVfPartialWriteBack)
{
    // With a spare register, MOVHLPS brings z down into xmm1 for the MOVSS. Without one, SHUFPS
    // with 0xC6 swaps x and z in xmm0 itself, and the second SHUFPS swaps them back. In both rows
    // w keeps its 4 in memory.
    const VfWriteBackCase cases[] = {
        {"x, y, z with a free register",
         regModeWrite | regModeVuXYZ,
         false,
         {5, 6, 7, 4},
         "movhlps xmm1, xmm0\nmovlps qword ptr [%u], xmm0\nmovss dword ptr [%u+8], xmm1"},
        {"x, y, z without a free register",
         regModeWrite | regModeVuXYZ,
         true,
         {5, 6, 7, 4},
         "movlps qword ptr [%u], xmm0\nshufps xmm0, xmm0, 0xc6\nmovss dword ptr [%u+8], xmm0\n"
         "shufps xmm0, xmm0, 0xc6"},
        {"x and y", regModeWrite | regModeVuXY, false, {5, 6, 3, 4}, "movlps qword ptr [%u], xmm0"},
        {"the whole vector", regModeWrite, false, {5, 6, 7, 8}, "movaps xmmword ptr [%u], xmm0"},
    };
    for (const VfWriteBackCase& row : cases) {
        // Called for the byte comparison and again for the run, because the release empties slot
        // 0.
        auto setup = [&] {
            SetUp();
            putXmm(0, xmmTypeVF, 3, row.mode, 0);
            if (row.othersInUse) {
                for (int i = 1; i < 8; ++i)
                    putXmm(i, xmmTypeTemp, 0, 0, 0);
            }
        };
        const unsigned home = addr(&VU0.VF[3]);
        // The rows use one or two of the three addresses; printf-style formatting ignores surplus
        // arguments.
        expectMatchesGnuAs({{gas(row.gas, home, home, home), [&] {
                                 setup();
                                 releaseXMMslot(0);
                             }}});

        setup();
        // Old values 1 to 4 against new ones 5 to 8 tell for each lane whether it was stored.
        VU0.VF[3].UL[0] = 1, VU0.VF[3].UL[1] = 2, VU0.VF[3].UL[2] = 3, VU0.VF[3].UL[3] = 4;
        runGenerated([&] {
            loadConstant(0, 5, 6, 7, 8);
            releaseXMMslot(0);
            // Spilled after the release, so a missing second SHUFPS would show as 7, 6, 5, 8.
            spillRegister(0);
        });
        expectQuad(VU0.VF[3].UL, row.memory[0], row.memory[1], row.memory[2], row.memory[3], row.why);
        expectQuad(spill, 5, 6, 7, 8, "the register itself is unchanged");
        EXPECT_EQ(xmmSlots[0].inuse, 0) << row.why;
    }
}

TEST_F(RegAllocTest, XmmGrabVfOfTheCurrentUnitAndMoveBetweenSlots)
{
    VU1.VF[9].UL[0] = 90, VU1.VF[9].UL[1] = 91, VU1.VF[9].UL[2] = 92, VU1.VF[9].UL[3] = 93;
    // The grab takes no unit argument; this pointer selects the VF file. VU0.VF[9] is zero, so
    // reading the wrong unit would spill zeros.
    vuRecCurrentUnit = &VU1;
    int first = -1, second = -1;
    runGenerated([&] {
        first = grabXMMregVF(-1, 9, regModeRead);
        // Asked for in another register: the loaded value moves over.
        second = grabXMMregVF(5, 9, regModeRead | regModeWrite);
        spillRegister(second);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 5);
    expectQuad(spill, 90, 91, 92, 93, "MOVAPS from the first register");
    // The old slot must be freed: the new one is open for writing, and a second copy of VF 9 would
    // go stale.
    EXPECT_EQ(xmmSlots[first].inuse, 0);
    EXPECT_EQ(xmmSlots[5].vu, 1);
    // SetUp marks the registers as integer, so the float type was set by the grab.
    EXPECT_EQ(xXmmDataType[5], xXmmFloat);
}

// The flush mode is not an int: the order (flush, reg) does not compile.
static_assert(std::is_invocable_v<decltype(&retireXMMregFPU), int, XmmRetire>);
// An int does not convert to XmmRetire. That rejects the swapped order and, in the next assertion,
// a bare number as the flush mode.
static_assert(!std::is_invocable_v<decltype(&retireXMMregFPU), XmmRetire, int>);
static_assert(!std::is_invocable_v<decltype(&retireXMMregFPU), int, int>);
static_assert(!std::is_invocable_v<decltype(&retireXMMregGPR), XmmRetire, int>);
static_assert(!std::is_invocable_v<decltype(&retireXMMregVF), XmmRetire, int>);

TEST_F(RegAllocTest, XmmRetireFlushModes)
{
    eeFloatRegs.fpr[4] = 0x11111111;
    cpuRegs.gpr[8]._u64[0] = 0;
    runGenerated([&] {
        // Both slots count as written, so the same XmmRetire::Free shows its two meanings: an FPR
        // value is thrown away, a GPR value is stored. An FPR value that is still wanted has to be
        // retired with WriteBack.
        putXmm(0, xmmTypeFpr, 4, regModeRead | regModeWrite, 0);
        putXmm(1, xmmTypeGpr, 8, regModeRead | regModeWrite, 0);
        loadConstant(0, 0x22222222, 0, 0, 0);
        loadConstant(1, 0x33333333, 0x44444444, 0x55555555, 0x66666666);
        retireXMMregFPU(4, XmmRetire::Free);
        retireXMMregGPR(8, XmmRetire::Free);
    });
    EXPECT_EQ(eeFloatRegs.fpr[4], 0x11111111u) << "FPU flush 2 drops the written value";
    expectQuad(cpuRegs.gpr[8]._u32, 0x33333333, 0x44444444, 0x55555555, 0x66666666,
               "GPR flush 2 stores first");
    EXPECT_EQ(xmmSlots[0].inuse, 0);
    EXPECT_EQ(xmmSlots[1].inuse, 0);

    // Flush 1 stores and keeps the slot, now merely loaded.
    runGenerated([&] {
        putXmm(2, xmmTypeFpr, 4, regModeRead | regModeWrite, 0);
        loadConstant(2, 0x77777777, 0, 0, 0);
        retireXMMregFPU(4, XmmRetire::WriteBack);
    });
    EXPECT_EQ(eeFloatRegs.fpr[4], 0x77777777u);
    EXPECT_EQ(xmmSlots[2].inuse, 1);
    // With the written bit gone, a later release has nothing left to store.
    EXPECT_EQ(xmmSlots[2].mode, regModeRead);
}

TEST_F(RegAllocTest, XmmUnmarkNeeded)
{
    // A slot grabbed just for writing has no valid contents until the instruction fills it.
    // Unmarking adds the read bit, so a following read uses the register and does not load the old
    // value over it.
    putXmm(0, xmmTypeGpr, 1, regModeWrite, 0, 1);
    putXmm(1, xmmTypeGpr, 2, regModeWrite, 0, 0);
    putXmm(2, xmmTypeGpr, 3, regModeRead, 0, 1);
    unmarkNeededXMMregs();
    EXPECT_EQ(xmmSlots[0].mode, regModeRead | regModeWrite) << "needed and written: now loaded too";
    EXPECT_EQ(xmmSlots[1].mode, regModeWrite) << "not needed: unchanged";
    EXPECT_EQ(xmmSlots[2].mode, regModeRead);
    for (const XmmSlot& s : xmmSlots)
        EXPECT_EQ(s.needed, 0);
}

TEST_F(RegAllocTest, XmmStoreSignExtendedWithAndWithoutASpareRegister)
{
    for (bool spare : {true, false}) {
        SetUp();
        // The store covers 64 bits only; this pattern would reveal a full 128-bit write.
        cpuRegs.gpr[10]._u64[1] = 0x0123456789ABCDEFull;
        if (!spare) {
            // Slots 1 to 7 are taken but not marked as needed. Even so, the store does not evict
            // one of them to get a spare.
            for (int i = 1; i < 8; ++i)
                putXmm(i, xmmTypeFpr, i, regModeRead, 0);
            record.gpr[4] |= instInfoUsed; // still used: not a register to give up
        }
        putXmm(0, xmmTypeGpr, 4, regModeRead, 0);
        int holder = -1;
        runGenerated([&] {
            // Bit 31 is set, so the sign extension must turn the upper word into 0xFFFFFFFF, not
            // into the 7 that lies next to it.
            loadConstant(0, 0x80000001, 7, 8, 9);
            // With a spare register GPR 4 changes slots, so an index held from before the call no
            // longer names it. The loop below looks it up again by type and number.
            storeXMMtoGPRsignExt(&cpuRegs.gpr[10], 0);
            for (int i = 0; i < 8; ++i) {
                if (xmmSlots[i].inuse && xmmSlots[i].type == xmmTypeGpr && xmmSlots[i].reg == 4) holder = i;
            }
            if (holder >= 0) spillRegister(holder);
        });
        EXPECT_EQ(cpuRegs.gpr[10]._u64[0], 0xFFFFFFFF80000001ull) << spare;
        EXPECT_EQ(cpuRegs.gpr[10]._u64[1], 0x0123456789ABCDEFull) << "bits 64-127 are not written";
        if (spare) {
            ASSERT_GT(holder, 0) << "the guest register moved to the spare register";
            expectQuad(spill, 0x80000001, 7, 8, 9, "the value goes on unchanged in the spare");
            EXPECT_EQ(xmmSlots[0].inuse, 0);
        } else {
            EXPECT_EQ(holder, 0) << "without a spare the register keeps its slot";
            expectQuad(spill, 0x80000001, 7, 8, 9, "stored by MOVD twice and SAR in memory");
        }
    }
}

TEST_F(RegAllocTest, ScopedXmmTempTakesAFreeRegisterOrSavesXmm0)
{
    {
        // Slot 0 is in use and needed, which makes xmm1 the first free register.
        putXmm(0, xmmTypeFpr, 0, regModeRead, 0, 1);
        emitBytes([] {
            ScopedXmmTemp temp;
            EXPECT_TRUE(temp.IsAllocated());
            EXPECT_EQ(temp.Id, 1);
            EXPECT_EQ(xmmSlots[1].inuse, 1);
            EXPECT_EQ(xmmSlots[1].type, xmmTypeTemp);
            // The needed mark keeps grabs within the scope from evicting the temporary.
            EXPECT_EQ(xmmSlots[1].needed, 1);
        });
        EXPECT_EQ(xmmSlots[1].inuse, 0) << "released at the end of the scope";
    }

    SetUp();
    // With every slot needed there is nothing to evict, so the temporary must borrow xmm0 and
    // preserve its contents.
    for (int i = 0; i < 8; ++i)
        putXmm(i, xmmTypeFpr, i, regModeRead, 0, 1);
    bool allocated = true;
    runGenerated([&] {
        loadConstant(0, 0xC0DE0000, 0xC0DE0001, 0xC0DE0002, 0xC0DE0003);
        {
            ScopedXmmTemp temp;
            allocated = temp.IsAllocated();
            EXPECT_EQ(temp.Id, 0);
            // Overwrites xmm0 on purpose; otherwise a missing restore would go unnoticed.
            loadConstant(temp.Id, 1, 2, 3, 4);
        }
        // Emitted after the scope has closed, and so after the code that restores xmm0.
        spillRegister(0);
    });
    EXPECT_FALSE(allocated);
    expectQuad(spill, 0xC0DE0000, 0xC0DE0001, 0xC0DE0002, 0xC0DE0003, "xmm0 is restored");
}

} // namespace
