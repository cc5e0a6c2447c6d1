// The translator tables, shaped like the VU encoding, and the control-transfer translators:
// B, BAL, JR, JALR, the six conditional branches and XGKICK. They work with the block ends
// through the branch state, the jump register and the child jump slots, and with the run loop
// through TPC and the budget check.
#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/vu/VuProvider.h"
#include "x86/sVU/SuperVu.h"

namespace
{
u32 addrOf(const void* p)
{
    return u32(reinterpret_cast<uptr>(p));
}

u32 memMask()
{
    return svuMemSize(svuCurrentUnit) - 1;
}

int viType()
{
    return x86TypeVI | (svuCurrentUnit ? x86TypeVU1 : 0);
}

xMem32 tpc(VuCoreState& vu)
{
    return xMem32(&vu.VI[REG_TPC]);
}

// The target of the branch just before the compile pc.
u32 branchTarget(u32 code)
{
    return (svuCompilePc + u32(svuBranchOffset(code)) * 8) & memMask();
}

u32 linkValue()
{
    return (svuCompilePc + 8) / 8;
}

// MOV reg, imm32 that is never shortened: linking patches the immediate.
u32 movImm32(int reg, u32 value)
{
    xEmitByte(u8(0xb8 + reg));
    xEmitDword(value);
    return addrOf(xEmitCursor - 4);
}

// The x86 register caching a VI register, without loading it; -1 when none.
int cachedViReg(int reg)
{
    for (int i = 0; i < 8; ++i)
        if (x86Slots[i].inuse && x86Slots[i].type == viType() && x86Slots[i].reg == reg) return i;
    return -1;
}

// A VI register the branch reads: its cached copy from before the delay writer, else VI[n].
xMem16 viOperand(VuCoreState& vu, int reg)
{
    if (svuGen.instr && svuGen.instr->cachedVi == reg) return xMem16(&svuCachedVi);
    return xMem16(&vu.VI[reg]);
}

void setJumpReg()
{
    svuGen.jumpReg = grabX86reg(-1, x86TypeSvuJump, 0, regModeWrite);
}

void dispatchLowerOp(VuCoreState& vu, u32 info)
{
    svuLowerOpTable[vu.currentWord & 0x3f](vu, info);
}

template <int T> void dispatchLowerT3(VuCoreState& vu, u32 info)
{
    svuLowerT3Table[T][(vu.currentWord >> 6) & 0x1f](vu, info);
}

template <int T> void dispatchUpperFd(VuCoreState& vu, u32 info)
{
    svuUpperFdTable[T][(vu.currentWord >> 6) & 0x1f](vu, info);
}

bool inDelaySlot()
{
    return svuGen.instr && (svuGen.instr->type & svuDelaySlot);
}

// ---------------------------------------------------------------------------------------
// Conditional branches

void branchFinish(VuCoreState& vu, u8* skipEnd)
{
    const u32 target = branchTarget(vu.currentWord);
    int j = 0;
    if (inDelaySlot()) j = (svuBranchState & 7) == 3 ? 1 : svuBranchState ? 2 : 0;
    SvuBlock* block = svuGen.block;
    // TPC is stored on both units: the budget check may end the run at the block end.
    xMovMemImm(tpc(vu), s32(target));
    block->jumpSlots[j] = movImm32(svuGen.jumpReg, 1);
    if (!inDelaySlot()) {
        xEmitByte(0xeb); // JMP over
        xEmitByte(0);
        u8* over = xEmitCursor;
        xSetJump8(skipEnd - 1);
        xMovMemImm(tpc(vu), s32((svuCompilePc + 8) & memMask()));
        block->jumpSlots[j + 1] = movImm32(svuGen.jumpReg, 1);
        xSetJump8(over - 1);
    } else {
        xSetJump8(skipEnd - 1);
    }
    svuBranchState |= svuBranchSeen;
}

// Emits the compare; returns the skip jump's end.
u8* compareEq(VuCoreState& vu, xCondition skip)
{
    const int is = (vu.currentWord >> 11) & 15, it = (vu.currentWord >> 16) & 15;
    const int cached = svuGen.instr ? svuGen.instr->cachedVi : -1;
    if (is && it) {
        const int ris = cached == is ? -1 : cachedViReg(is);
        const int rit = cached == it ? -1 : cachedViReg(it);
        if (ris >= 0 && rit >= 0) {
            xAluRegReg(xCMP, xHostReg16(ris), xHostReg16(rit));
        } else if (ris >= 0) {
            xAluRegMem(xCMP, xHostReg16(ris), viOperand(vu, it));
        } else if (rit >= 0) {
            xAluRegMem(xCMP, xHostReg16(rit), viOperand(vu, is));
        } else {
            xExtendMem16(xMOVZX, eax, viOperand(vu, is));
            xAluRegMem(xCMP, ax, viOperand(vu, it));
        }
    } else {
        const int other = is ? is : it;
        const int r = cached == other ? -1 : cachedViReg(other);
        if (r >= 0)
            xAluRegImm(xCMP, xHostReg16(r), 0);
        else
            xAluMemImm(xCMP, viOperand(vu, other), 0);
    }
    xEmitByte(u8(0x70 | skip));
    xEmitByte(0);
    return xEmitCursor;
}

u8* compareZero(VuCoreState& vu, bool test, xCondition regSkip, xCondition memSkip)
{
    const int is = (vu.currentWord >> 11) & 15;
    const int cached = svuGen.instr ? svuGen.instr->cachedVi : -1;
    const int r = cached == is ? -1 : cachedViReg(is);
    xCondition skip = memSkip;
    if (r < 0) {
        xAluMemImm(xCMP, viOperand(vu, is), 0);
    } else {
        if (test)
            xTestRegReg(xHostReg16(r), xHostReg16(r));
        else
            xAluRegImm(xCMP, xHostReg16(r), 0);
        skip = regSkip;
    }
    xEmitByte(u8(0x70 | skip));
    xEmitByte(0);
    return xEmitCursor;
}

void svuRec_IBEQ(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareEq(vu, xCondNE));
}

void svuRec_IBNE(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareEq(vu, xCondE));
}

void svuRec_IBLTZ(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareZero(vu, true, xCondNS, xCondGE));
}

void svuRec_IBGEZ(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareZero(vu, true, xCondS, xCondL));
}

void svuRec_IBGTZ(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareZero(vu, false, xCondLE, xCondLE));
}

void svuRec_IBLEZ(VuCoreState& vu, u32)
{
    setJumpReg();
    branchFinish(vu, compareZero(vu, false, xCondG, xCondG));
}

// ---------------------------------------------------------------------------------------
// B, BAL, JR, JALR

void storeLink(VuCoreState& vu, int it)
{
    retireX86reg(viType(), it, 2);
    xMovMemImm(xMem16(&vu.VI[it]), s32(linkValue()));
}

void branchAlways(VuCoreState& vu, bool link)
{
    const int it = (vu.currentWord >> 16) & 15;
    // In a jump register's delay slot the builder followed no B: the jump's target stands, and
    // the block ends as the jump's.
    if (svuBranchState & (svuBranchJr | svuBranchJalr)) {
        if (link && it) storeLink(vu, it);
        return;
    }
    const u32 target = branchTarget(vu.currentWord);
    xMovMemImm(tpc(vu), s32(target));
    // Every loop has a branch back: checking there bounds a run of B-only loops too.
    if (target <= svuCompilePc - 8) svuVu0CycleCheck(0);
    if (link && it) storeLink(vu, it);
    if (svuGen.block->children.size() > 1) {
        setJumpReg();
        svuGen.block->jumpSlots[inDelaySlot() ? 1 : 0] = movImm32(svuGen.jumpReg, 1);
        svuGen.childJumpIndex = 1;
    }
    svuBranchState |= svuBranchSeen | svuBranchUnconditional;
}

void svuRec_B(VuCoreState& vu, u32)
{
    branchAlways(vu, false);
}

void svuRec_BAL(VuCoreState& vu, u32)
{
    branchAlways(vu, true);
}

void jumpRegister(VuCoreState& vu, bool link)
{
    const int is = (vu.currentWord >> 11) & 15, it = (vu.currentWord >> 16) & 15;
    if (link) markNeededX86reg(it, viType());
    const int r = grabX86reg(-1, viType(), is, regModeRead);
    xLeaReg(eax, xMemOperand(xAddrExpr::Scaled(xHostReg32(r), 8)));
    xAluRegImm(xAND, eax, s32(memMask()));
    // The target is read first: JALR with is = it jumps to the old value.
    if (link && it) storeLink(vu, it);
    xMovMemReg(tpc(vu), eax);
    if (!(svuGen.block->type & svuEndsWithE)) {
        xPushImm(svuCurrentUnit);
        xPushReg(eax);
    }
    svuBranchState |= link ? svuBranchJalr : svuBranchJr;
}

void svuRec_JR(VuCoreState& vu, u32)
{
    jumpRegister(vu, false);
}

void svuRec_JALR(VuCoreState& vu, u32)
{
    jumpRegister(vu, true);
}

// ---------------------------------------------------------------------------------------
// XGKICK

void svuRec_XGKICK(VuCoreState& vu, u32)
{
    if (svuCurrentUnit != 1) return;
    if (svuGen.kickCountdown > 0) svuEmitKick();
    const int is = (vu.currentWord >> 11) & 15;
    const int r = grabX86reg(-1, viType(), is, regModeRead);
    releaseX86slot(r);
    x86Slots[r] = X86Slot{1, 0, u8(regModeRead | regModeWrite), 1, u8(x86TypeSvuKick), x86LruClock++};
    xShiftRegImm(xSHL, xHostReg32(r), 4);
    xAluRegImm(xAND, xHostReg32(r), 0x3fff);
    svuGen.kickReg = r;
    if (svuCompilePc == svuGen.block->end) {
        svuGen.kickCountdown = 1;
        svuEmitKick();
    } else {
        svuGen.kickCountdown =
            svuGen.config.fixes.XgKickHack ? std::min<int>((svuGen.block->end - svuCompilePc) / 8, 4) : 2;
    }
}

void fillTables()
{
    std::fill(std::begin(svuLowerTable), std::end(svuLowerTable), svuRec_BadOp);
    std::fill(std::begin(svuLowerOpTable), std::end(svuLowerOpTable), svuRec_BadOp);
    std::fill(std::begin(svuUpperTable), std::end(svuUpperTable), svuRec_BadOp);
    for (auto& t : svuLowerT3Table)
        std::fill(std::begin(t), std::end(t), svuRec_BadOp);
    for (auto& t : svuUpperFdTable)
        std::fill(std::begin(t), std::end(t), svuRec_BadOp);
    svuLowerTable[0x40] = dispatchLowerOp;
    svuLowerOpTable[60] = dispatchLowerT3<0>;
    svuLowerOpTable[61] = dispatchLowerT3<1>;
    svuLowerOpTable[62] = dispatchLowerT3<2>;
    svuLowerOpTable[63] = dispatchLowerT3<3>;
    svuUpperTable[60] = dispatchUpperFd<0>;
    svuUpperTable[61] = dispatchUpperFd<1>;
    svuUpperTable[62] = dispatchUpperFd<2>;
    svuUpperTable[63] = dispatchUpperFd<3>;
    svuLowerTable[0x20] = svuRec_B;
    svuLowerTable[0x21] = svuRec_BAL;
    svuLowerTable[0x24] = svuRec_JR;
    svuLowerTable[0x25] = svuRec_JALR;
    svuLowerTable[0x28] = svuRec_IBEQ;
    svuLowerTable[0x29] = svuRec_IBNE;
    svuLowerTable[0x2c] = svuRec_IBLTZ;
    svuLowerTable[0x2d] = svuRec_IBGTZ;
    svuLowerTable[0x2e] = svuRec_IBLEZ;
    svuLowerTable[0x2f] = svuRec_IBGEZ;
    svuLowerT3Table[0][27] = svuRec_XGKICK;
    svuFillLowerTables();
    svuFillUpperTables();
}

const bool tablesFilled = (fillTables(), true);
} // namespace

SvuTranslator svuLowerTable[128];
SvuTranslator svuLowerOpTable[64];
SvuTranslator svuLowerT3Table[4][32];
SvuTranslator svuUpperTable[64];
SvuTranslator svuUpperFdTable[4][32];

void svuRecLower(VuCoreState& vu, u32 info)
{
    svuLowerTable[vu.currentWord >> 25](vu, info);
}

void svuRecUpper(VuCoreState& vu, u32 info)
{
    svuUpperTable[vu.currentWord & 0x3f](vu, info);
}

void svuRec_BadOp(VuCoreState&, u32)
{
    MainConsole.WriteWarning("Unknown SVU micromode opcode called");
}

void svuVu0CycleCheck(int stackBytes)
{
    // On VU1 too: a VU1 program without an end must not hold the core thread.
    xMovMemReg(xMem32(&svuEaxScratch), eax);
    xMovRegMem(eax, xMem32(&svuRunCycles));
    xAluRegMem(xCMP, eax, xMem32(&svuVu0Budget));
    xMovRegMem(eax, xMem32(&svuEaxScratch));
    if (stackBytes == 0) {
        xJumpTo(xCondAE, reinterpret_cast<const void*>(&svuExitProgram));
        return;
    }
    xEmitByte(0x72); // JB over
    xEmitByte(0);
    u8* over = xEmitCursor;
    xAluRegImm(xADD, esp, stackBytes);
    xJumpTo(xCondAlways, reinterpret_cast<const void*>(&svuExitProgram));
    over[-1] = u8(xEmitCursor - over);
}

void svuEmitKick()
{
    const int r = svuGen.kickReg;
    if (r >= 0) x86Slots[r].inuse = 0;
    writeBackAllX86slots();
    for (int i = 0; i < 8; ++i)
        if (xmmSlots[i].inuse) releaseXMMslot(i);
    if (r >= 0) xMovReg32(ecx, xHostReg32(r));
    xCallTo(reinterpret_cast<const void*>(&svuXgkickRun));
    svuGen.kickCountdown = 0;
}

u32 svuFlagAddrLower(int mode, int reg, VuCoreState&, u32)
{
    return svuFlagAddr(mode, reg);
}

void svuXgkickRun(u32 address)
{
    // A wait for the GS thread rethrows its failure; the run goes on to its end and Execute
    // rethrows it, as nothing may unwind through the generated code that called here.
    svuRunFailure.Guard([address] { vu1Xgkick((address & 0x3fff) >> 4, VU1.dataMem); });
}

void svuRaiseIrq(u32 n)
{
    intcRaiseIrq(n);
}
