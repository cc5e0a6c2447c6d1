/*
 * Translates the VU's lower-word loads and stores into x86 code through entry points that are
 * called once per pass. The analysis pass records the VI and VF registers read and written; the
 * code pass has mvuEmitDataAddress emit the address calculation and then emits the move itself.
 * The operand passed between them is either a fixed address or based on ecx, so code emitted in
 * between must leave ecx alone.
 */
#include "x86/microVU/MicroVuLoadStore.h"

#include "SystemBase/CoreConfig.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuRegCache.h"

void mvuWaitVu1Thread()
{
    if (coreConfig.MtvuMode()) mtvuWaitIdle();
}

namespace
{
// How the quadword index comes from the base register.
enum class Index { Offset, Plain, PostIncrement, PreDecrement };

xMemOperand displaced(const xMemOperand& base, s32 offset)
{
    xMemOperand m = base;
    m.Displacement += offset;
    return m;
}

// VU0's window: slots 0-31 are VU1's VF registers, 32-63 its VI registers, 16 bytes each. While
// VU1 runs on its own thread, its registers are that thread's.
void emitWindowPath(MicroVuUnit& unit, u8* data)
{
    // The C++ call may change eax, ecx, edx and the xmm registers, and ecx holds the index at this
    // point, so all of them are kept around the wait. The status slots in ebx, ebp, esi and edi
    // survive by the calling convention.
    if (unit.compileConfig.mtvu) {
        for (int i = 0; i < 8; ++i)
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.xmmSave[i]), xHostRegXMM(i));
        xPushReg(eax);
        xPushReg(ecx);
        xPushReg(edx);
        xCallTo(reinterpret_cast<const void*>(mvuWaitVu1Thread));
        xPopReg(edx);
        xPopReg(ecx);
        xPopReg(eax);
        for (int i = 0; i < 8; ++i)
            xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(i), xMemOperand(unit.xmmSave[i]));
    }
    // The mask leaves a slot 0-63, and the addition makes it a quadword index relative to data, so
    // both paths of mvuEmitDataAddress end alike. Index 0x425 gives slot 0x25 = 37, VU1's VI[5].
    // If VU1 lies below data, the difference wraps and the later 32-bit shift by 4 still gives the
    // right address.
    xAND(ecx, 0x3F);
    xADD(ecx, static_cast<s32>((reinterpret_cast<uptr>(&VU1) - reinterpret_cast<uptr>(data)) / 16));
}

// The operand of the quadword the instruction addresses; a base register's increment or
// decrement is written back first.
xMemOperand mvuEmitDataAddress(MicroVuUnit& unit, u32 base, Index form)
{
    const u32 code = unit.code;
    const bool vu1 = unit.index != 0;
    u8* const data = mvuState(unit).dataMem;
    // VI0 is 0, so the address is known during translation and no step is written back.
    // Pre-decrement on VU0 is the exception: 0 - 1 gives 0xFFFF, whose bit 10 selects the window,
    // so it takes the run-time path.
    if (base == 0 && !(form == Index::PreDecrement && !vu1)) {
        // A constant index: VU0's window cannot be reached through one.
        if (form == Index::PreDecrement) return xMemOperand(data + 0x3FF0);
        const s32 index = form == Index::Offset ? vuImm11(code) : 0;
        return xMemOperand(data + 16 * (index & (vu1 ? 0x3FF : 0xFF)));
    }
    switch (form) {
    case Index::Offset:
        mvuLoadVi(unit, ecx, base);
        xADD(ecx, vuImm11(code));
        break;
    case Index::Plain:
        mvuLoadVi(unit, ecx, base);
        break;
    case Index::PostIncrement:
        // eax takes the increment while ecx keeps the old index for the access; mvuStoreVi may
        // change edx but not ecx.
        mvuLoadVi(unit, eax, base);
        xMovReg32(ecx, eax);
        xADD(ax, 1);
        mvuStoreVi(unit, eax, base);
        break;
    case Index::PreDecrement:
        mvuLoadVi(unit, ecx, base);
        // The 16-bit subtraction leaves the upper half of ecx zero: 0 becomes 0xFFFF, which VU1
        // then masks to quadword 0x3FF.
        xSUB(cx, 1);
        mvuStoreVi(unit, ecx, base);
        break;
    }
    if (vu1) {
        xAND(ecx, 0x3FF);
    } else {
        xTestRegImm(ecx, 0x400);
        xPendingJump8 toWindow(xCondNE);
        xAND(ecx, 0xFF);
        xPendingJump pastWindow(4, xCondAlways);
        toWindow.SetTarget();
        emitWindowPath(unit, data);
        pastWindow.SetTarget();
    }
    xSHL(ecx, 4);
    xMemOperand m(ecx);
    m.Displacement = static_cast<s32>(reinterpret_cast<uptr>(data));
    return m;
}

// The loaded lanes of ft merge with its others in the register cache.
void loadQuad(MicroVuUnit& unit, const xMemOperand& address)
{
    const u32 code = unit.code;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM r = rc.acquireReg(-1, vuFt(code), vuDest(code), false);
    mVUloadRegMasked(r, address, vuDest(code));
    rc.clearNeeded(r);
}

// A private copy of fs: the masked store may permute it.
void storeQuad(MicroVuUnit& unit, const xMemOperand& address)
{
    const u32 code = unit.code;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM r = rc.acquireReg(vuFs(code), 0, vuDest(code), true);
    mVUsaveRegMasked(r, address, vuDest(code));
    rc.clearNeeded(r);
}

void loadQuadOp(MicroVuUnit& unit, int pass, Index form)
{
    const u32 code = unit.code, is = vuIs(code), ft = vuFt(code);
    const bool steps = form == Index::PostIncrement || form == Index::PreDecrement;
    if (pass == mvuAnalysisPass) {
        MvuInstInfo& info = mvuCurrentInfo(unit);
        mvuAnalyzeViSource(unit, is, 0);
        if (steps) mvuAnalyzeViDest(unit, is, 1);
        mvuAnalyzeVfDest(unit, ft, vuDest(code));
        // VF0 cannot be written, but a stepping form must still update its base register, so only
        // the VF result is dropped. Without a step, or with VI0 as base, nothing is left to do.
        if (ft == 0) {
            if (steps && is != 0)
                info.lower.dropVfResult = true;
            else
                info.lower.nop = true;
        }
    }
    if (pass != mvuCodePass) return;
    if (ft == 0 && !(steps && is != 0)) return;
    const xMemOperand address = mvuEmitDataAddress(unit, is, form);
    if (ft != 0 && !mvuCurrentInfo(unit).lower.dropVfResult) loadQuad(unit, address);
}

void storeQuadOp(MicroVuUnit& unit, int pass, Index form)
{
    // A store needs the fs field for its data, so the base register sits in it, not in is as for
    // the loads.
    const u32 code = unit.code, it = vuIt(code);
    const bool steps = form == Index::PostIncrement || form == Index::PreDecrement;
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeViSource(unit, it, 0);
        if (steps) mvuAnalyzeViDest(unit, it, 1);
        mvuAnalyzeVfSource(unit, vuFs(code), vuDest(code), 0);
    }
    if (pass != mvuCodePass) return;
    storeQuad(unit, mvuEmitDataAddress(unit, it, form));
}

// ILW reads the first of x, y and z in dest, else w.
s32 integerFieldOffset(int dest)
{
    // dest 6 (y and z) gives 4, the y field; dest 1 and dest 0 both give 12.
    return dest & 8 ? 0 : dest & 4 ? 4 : dest & 2 ? 8 : 12;
}

void loadIntegerOp(MicroVuUnit& unit, int pass, Index form)
{
    const u32 code = unit.code, is = vuIs(code), it = vuIt(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeViSource(unit, is, 0);
        mvuAnalyzeViDest(unit, it, 4);
        if (it == 0) mvuCurrentInfo(unit).lower.nop = true;
    }
    if (pass != mvuCodePass || it == 0) return;
    const xMemOperand address = mvuEmitDataAddress(unit, is, form);
    // MOVZX takes the low 16 bits of the little-endian field and ignores its upper half.
    xExtendMem16(xMOVZX, eax, displaced(address, integerFieldOffset(vuDest(code))));
    mvuStoreVi(unit, eax, it);
}

// Each dest field gets VI[it] zero-extended to 32 bits.
void storeIntegerOp(MicroVuUnit& unit, int pass, Index form)
{
    const u32 code = unit.code, is = vuIs(code), it = vuIt(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeViSource(unit, is, 0);
        mvuAnalyzeViSource(unit, it, 1);
    }
    if (pass != mvuCodePass) return;
    const xMemOperand address = mvuEmitDataAddress(unit, is, form);
    mvuLoadVi(unit, eax, it);
    const int dest = vuDest(code);
    // dest 9 writes at offsets 0 and 12 and leaves y and z in memory unchanged.
    for (int field = 0; field < 4; ++field)
        if (dest & (8 >> field)) xMovMemReg(displaced(address, 4 * field), eax);
}
} // namespace

void mVU_LQ(MicroVuUnit& unit, int pass)
{
    loadQuadOp(unit, pass, Index::Offset);
}
void mVU_LQI(MicroVuUnit& unit, int pass)
{
    loadQuadOp(unit, pass, Index::PostIncrement);
}
void mVU_LQD(MicroVuUnit& unit, int pass)
{
    loadQuadOp(unit, pass, Index::PreDecrement);
}
void mVU_SQ(MicroVuUnit& unit, int pass)
{
    storeQuadOp(unit, pass, Index::Offset);
}
void mVU_SQI(MicroVuUnit& unit, int pass)
{
    storeQuadOp(unit, pass, Index::PostIncrement);
}
void mVU_SQD(MicroVuUnit& unit, int pass)
{
    storeQuadOp(unit, pass, Index::PreDecrement);
}
void mVU_ILW(MicroVuUnit& unit, int pass)
{
    loadIntegerOp(unit, pass, Index::Offset);
}
// Must stay with the Plain form: the low 11 bits, where ILW has its offset, select the operation
// in the decode tables here.
void mVU_ILWR(MicroVuUnit& unit, int pass)
{
    loadIntegerOp(unit, pass, Index::Plain);
}
void mVU_ISW(MicroVuUnit& unit, int pass)
{
    storeIntegerOp(unit, pass, Index::Offset);
}
void mVU_ISWR(MicroVuUnit& unit, int pass)
{
    storeIntegerOp(unit, pass, Index::Plain);
}
