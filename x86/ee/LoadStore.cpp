// The aligned loads and stores of GPRs: every cached register written back first, the address
// translated inline through the VTLB, the host access on a direct page, the page's handler
// otherwise; the block goes on after them. A handler that enters an exception (a TLB miss) leaves
// the block for the dispatcher, so that the guest goes on at the vector.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "core/ee/EeExceptions.h"
#include "core/ee/EeOpcodes.h"
#include "core/memory/Vtlb.h"
#include "core/memory/VtlbCodegen.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86emitter/x86emitter.h"

namespace
{
// eeExceptionEntries before the access, compared after the paths that run host routines.
u32 entriesBefore;

enum class Extend { Sign, Zero, Wide };

xMemOperand gprWord(int r, int word)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[word]);
}

// The 64- or 128-bit destination or source of rt; loads into r0 land in the discard register.
void* wideTarget(int rt, bool load)
{
    if (load && rt == 0) return &eeDiscardReg;
    return &cpuRegs.gpr[rt];
}

void exitIfExcepted()
{
    xMovRegMem(ecx, xMemOperand(&eeExceptionEntries));
    xAluRegMem(xCMP, ecx, xMemOperand(&entriesBefore));
    xPendingJump8 same(xCondE);
    xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
    xJumpTo(xCondAlways, eeRecStubDispatch);
    same.SetTarget();
}

// Everything up to the host access: registers flushed, the exception count kept, ecx the
// address. No alignment check: a misaligned address accesses the misaligned bytes.
void beginAccess(bool roundDown)
{
    recFlushForCall(recFlushAll);
    xMovRegMem(eax, xMemOperand(&eeExceptionEntries));
    xMovMemReg(xMemOperand(&entriesBefore), eax);
    recLoadGprToX86(recRs(), ecx);
    if (recSimm()) xAluRegImm(xADD, ecx, static_cast<s32>(recSimm()));
    if (roundDown) xAluRegImm(xAND, ecx, static_cast<s32>(0xFFFFFFF0));
}

void load(int bits, Extend extend)
{
    const int rt = recRt();
    beginAccess(bits == 128);
    if (rt) {
        eeConstMask &= ~(1u << rt);
        eeConstStoredMask &= ~(1u << rt);
    }
    if (bits >= 64) xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(wideTarget(rt, true))));
    u32* const resume = vtlbEmitLookup();
    vtlbEmitHandlerBranchWrapped(bits, vtlbDirRead, extend == Extend::Sign && bits <= 16);
    vtlbEmitHostLoad(bits, extend == Extend::Sign);
    xPendingJump8 inlinePath(xCondAlways);
    *resume = static_cast<u32>(reinterpret_cast<uptr>(xEmitCursor));
    exitIfExcepted();
    inlinePath.SetTarget();
    if (bits <= 32 && rt) {
        if (extend == Extend::Sign) {
            recStoreEaxEdxSx(rt, false);
        } else {
            xMovMemReg(gprWord(rt, 0), eax);
            xMovMemImm(xMem32(&cpuRegs.gpr[rt]._u32[1]), 0);
        }
    }
}

void store(int bits)
{
    const int rt = recRt();
    beginAccess(bits == 128);
    if (bits >= 64)
        xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(wideTarget(rt, false))));
    else
        recLoadGprToX86(rt, edx);
    u32* const resume = vtlbEmitLookup();
    vtlbEmitHandlerBranchWrapped(bits, vtlbDirWrite, false);
    vtlbEmitHostStore(bits);
    xPendingJump8 inlinePath(xCondAlways);
    *resume = static_cast<u32>(reinterpret_cast<uptr>(xEmitCursor));
    exitIfExcepted();
    inlinePath.SetTarget();
}
} // namespace

void recLB()
{
    load(8, Extend::Sign);
}
void recLBU()
{
    load(8, Extend::Zero);
}
void recLH()
{
    load(16, Extend::Sign);
}
void recLHU()
{
    load(16, Extend::Zero);
}
void recLW()
{
    load(32, Extend::Sign);
}
void recLWU()
{
    load(32, Extend::Zero);
}
void recLD()
{
    load(64, Extend::Wide);
}
void recLQ()
{
    load(128, Extend::Wide);
}
void recSB()
{
    store(8);
}
void recSH()
{
    store(16);
}
void recSW()
{
    store(32);
}
void recSD()
{
    store(64);
}
void recSQ()
{
    store(128);
}
