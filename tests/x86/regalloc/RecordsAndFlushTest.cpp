// Analysis records, FPU grabs, x86 find and retire, and the flush before a call out of
// generated code.
#include "RegAllocTestSupport.h"
#include "x86emitter/MmxState.h"

namespace
{

// Covers the analysis records, scalar FPU values in XMM registers, finding and retiring x86 slots,
// and recFlushForCall. The record test is plain data work, while the others emit code whose slot
// effects are visible at once and whose memory effects appear after it has run. The grabs consult
// eeCurInstInfo, so changing the fixture's record changes what the allocator does next. The flush
// also depends on state kept between calls: recPcStored, recCodeStored and mmxUsed.
TEST_F(RegAllocTest, InstInfoRecords)
{
    EeInstInfo records[5];
    for (EeInstInfo& r : records)
        instInfoInitDefault(r);
    EXPECT_EQ(records[0].gpr[33], instInfoLiveNow | instInfoLiveLater);
    EXPECT_EQ(records[0].fpr[32], instInfoLiveNow);
    EXPECT_EQ(records[0].writeKind[0], 0);

    // The write list fills in call order: GPR 7 takes entry 0 and GPR 8 entry 1.
    instInfoAddGprAccess(records[2], 7, true);
    instInfoAddGprAccess(records[2], 8, true);
    instInfoAddGprAccess(records[3], 9, false);
    instInfoAddGprAccess(records[4], 9, true);
    EXPECT_EQ(records[2].writeKind[1], xmmTypeGpr);
    EXPECT_EQ(records[2].writeReg[1], 8);
    EXPECT_EQ(records[3].readKind[0], xmmTypeGpr);

    struct Row {
        const char* why;
        int count, kind, reg;
        int distance;
    };
    // The result is the number of records to the write, or 0 if there is none. GPR 9 is written in
    // records[4]: count 4 still reaches it and gives 4, count 3 stops short and gives 0.
    const Row rows[] = {
        {"second entry of the write list, two records on", 4, xmmTypeGpr, 8, 2},
        {"a read is no write", 2, xmmTypeGpr, 9, 0},
        {"found within the count", 4, xmmTypeGpr, 9, 4},
        {"beyond the count", 3, xmmTypeGpr, 9, 0},
        {"another kind", 4, xmmTypeFpr, 7, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(instInfoNextWriteDistance(&records[0], row.count, row.kind, row.reg), row.distance)
            << row.why;

    instInfoClear(records[0]);
    EXPECT_EQ(records[0].gpr[0], 0);
    // The array is local to this test; TearDown clears the pointer so that it does not outlive the
    // array.
    eeCurInstInfo = &records[0];
    EXPECT_FALSE(gprLiveInCurInst(3));
    records[0].gpr[3] = instInfoLiveLater;
    EXPECT_TRUE(gprLiveInCurInst(3));
    EXPECT_FALSE(gprLiveLowInCurInst(3));
}

TEST_F(RegAllocTest, XmmFpuGrabLoadsAndStoresScalars)
{
    eeFloatRegs.fpr[6] = 0x3F800000; // 1.0f
    eeFloatRegs.acc = 0x40000000;    // 2.0f
    eeFloatRegs.fpr[7] = 0xAAAAAAAA;
    runGenerated([&] {
        const int f = grabXMMregFPU(-1, 6, regModeRead);
        // The accumulator is read and written: 2.0f + 1.0f leaves 3.0f, which the release stores
        // in acc.
        const int acc = grabXMMregFPUacc(regModeRead | regModeWrite);
        xSimdRegReg(xSimd::ADD.SS, xHostRegXMM(acc), xHostRegXMM(f));
        const int d = xmmSlotForFPUwrite(7); // not in a register and not kept: none
        EXPECT_EQ(d, -1);
        // This bit alone changes the answer: the same call now hands out a slot for FPR 7 instead
        // of -1.
        record.fpr[7] |= instInfoKeepXmm;
        const int kept = xmmSlotForFPUwrite(7);
        xMovssRegReg(xHostRegXMM(kept), xHostRegXMM(acc));
        unmarkNeededXMMregs();
        releaseAllXMMslots();
    });
    EXPECT_EQ(eeFloatRegs.acc, 0x40400000u) << "3.0f";
    EXPECT_EQ(eeFloatRegs.fpr[7], 0x40400000u);
    EXPECT_EQ(eeFloatRegs.fpr[6], 0x3F800000u) << "read only: not stored";
    for (const XmmSlot& s : xmmSlots)
        EXPECT_EQ(s.inuse, 0);
}

TEST_F(RegAllocTest, X86FindAndRetire)
{
    cpuRegs.gpr[3]._u32[0] = 40;
    runGenerated([&] {
        // A grab for writing does not load, so the slot lacks the read bit until findX86reg adds
        // it along with the load.
        const int r = grabX86reg(-1, x86TypeGpr, 3, regModeWrite);
        EXPECT_EQ(findX86reg(3, x86TypeGpr, regModeRead), r) << "found, and loaded for the read";
        EXPECT_EQ(x86Slots[r].mode, regModeRead | regModeWrite);
        EXPECT_EQ(findX86reg(4, x86TypeGpr, regModeRead), -1);
        xMovRegImm(xHostReg32(r), 41);
        // Flush 1 writes 41 to memory and clears the written bit, but the slot keeps GPR 3.
        retireX86reg(x86TypeGpr, 3, 1);
        EXPECT_EQ(x86Slots[r].mode, regModeRead);
        EXPECT_EQ(x86Slots[r].inuse, 1);
        xMovRegImm(xHostReg32(r), 42);
        // The MOV was emitted behind the table's back, so the written bit is set by hand. Without
        // it there would be no pending 42 for flush 2 to drop.
        x86Slots[r].mode |= regModeWrite;
        retireX86reg(x86TypeGpr, 3, 2);
        EXPECT_EQ(x86Slots[r].inuse, 0);
    });
    EXPECT_EQ(cpuRegs.gpr[3]._u32[0], 41u) << "flush 1 stored, flush 2 dropped";
}

TEST_F(RegAllocTest, FlushForCallStoresPcOnceAndClosesMmx)
{
    recCompilePc = 0x00100008;
    cpuRegs.code = 0x24020001;
    recPcStored = recCodeStored = false;
    const unsigned pc = addr(&cpuRegs.pc), code = addr(&cpuRegs.code);
    // The expected text depends on the host: FEMMS if it reports 3DNow!, otherwise EMMS.
    const bool femms = x86Host.FeatureBitsExt & x86FeatureExt_3DNOW;
    expectMatchesGnuAs({
        {gas("mov dword ptr [%u], 0x100008\nmov dword ptr [%u], 0x24020001", pc, code),
         [] {
             recFlushForCall(0x200 | 0x800);
             // The second call must add nothing, since the first has set the stored flags; the
             // expected text holds just one pair of stores.
             recFlushForCall(0x200 | 0x800);
         }},
        {femms ? "femms" : "emms",
         [] {
             mmxUsed = 1;
             recFlushForCall(0);
             EXPECT_EQ(mmxUsed, 0);
         }},
        {"femms", [] { xFemms(); }},
    });

    // eax, ecx and edx always go; constants only with 0x001.
    SetUp();
    eeConstMask = 1u << 4;
    eeConstValues[4]._u64[0] = 77;
    runGenerated([&] {
        // edx belongs to the callee under cdecl, so its value must be stored and its slot freed
        // before a call. ebx in slot 3 is preserved by the callee and may stay.
        const int c = grabX86reg(2, x86TypeGpr, 6, regModeWrite);
        xMovRegImm(xHostReg32(c), 66);
        const int b = grabX86reg(3, x86TypeGpr, 7, regModeWrite);
        xMovRegImm(xHostReg32(b), 55);
        recFlushForCall(0);
        EXPECT_EQ(x86Slots[2].inuse, 0);
        EXPECT_EQ(x86Slots[3].inuse, 1) << "ebx survives a call";
        EXPECT_EQ(eeConstStoredMask, 0u);
        recFlushForCall(0x001);
        // ebx was left alone by both flushes, so its 55 gets to memory only here.
        writeBackAllX86slots();
    });
    EXPECT_EQ(cpuRegs.gpr[6]._u32[0], 66u);
    EXPECT_EQ(cpuRegs.gpr[7]._u32[0], 55u);
    EXPECT_EQ(cpuRegs.gpr[4]._u64[0], 77u);
}

} // namespace
