// The EE recompiler: R5900 code translated block by block into x86 code that chains from block
// to block. The state here is shared by the provider (reserves, stubs, reset, run loop), the
// lookup (translation table, block index, invalidation), the block compiler and the instruction
// recompilers; all of it belongs to the core thread.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86/shared/RecBlockIndex.h"
#include "x86/shared/RecCompileConfig.h"
#include "x86/shared/RecGuard.h"

static_assert(sizeof(void*) == 4, "table entries and generated immediates hold 32-bit host addresses");

#define EEREC_FASTCALL __attribute__((fastcall))

class CodeCacheReserve;
class SparseVmReserve;
struct EeOpcodeInfo;

extern const EeCpuProvider eeRecompilerCpu;

// --- provider (Recompiler.cpp) -------------------------------------------------------------

extern CodeCacheReserve* eeRecCodeCache;
extern SparseVmReserve* eeRecRamCopy;
extern SparseVmReserve* eeRecLut;
extern u32 eeRecCodeCacheMB;

extern bool eeRecExecuting;
extern std::atomic<u32> eeRecFreshlyReset;
extern std::atomic<u32> eeRecResetPending;

// The stubs, in the order they lie on the stub page.
extern u8* eeRecStubEventTest;
extern u8* eeRecStubDispatch;
extern u8* eeRecStubCompile;
extern u8* eeRecStubCompileInBlock;
extern u8* eeRecStubEnter;
extern u8* eeRecStubExit;
// Runs the interpreter's step for pc: the entries of pages without a table and of pages whose
// physical memory is not direct, and the dispatcher's way for a pc that is not a whole word.
extern u8* eeRecStubInterpret;
// Entered by the manual-block prologue with ecx = physical start, edx = size in instructions.
extern u8* recManualBlockDiscard;
extern u8* recManualPageReset;

// The stub page, for tests that compare it across resets.
extern u8 eeRecStubPage[4096];

// Test seam: runs first in ReleaseMemory, so that a test can see a release fail.
inline void (*eeRecReleaseSeam)();

void eeRecAllocate();
void eeRecReset();
// Hands the translation routines to the EE instruction table, once; the recompiler's set-up does.
void eeRecFillOpcodeTables();

// Called at the start of every block with PreBlockCheckEE (pc in ecx); empty but for its seam.
void EEREC_FASTCALL eeRecPreBlockHook(u32 pc);
// Test and tool seam: run by eeRecPreBlockHook, inside the guard.
extern void (*eeRecPreBlockWatch)(u32 pc);
void EEREC_FASTCALL eeRecStackCheckHook(u32 which, u32 value);
// With StackFrameChecks: puts ebp and esp back to what the enter stub set when they differ.
void recEmitStackFrameCheck();

// --- lookup and invalidation (Lookup.cpp) --------------------------------------------------

extern u32 eeRecLutPages[0x10000];
extern u32 eeRecPhysOffset[0x10000];
extern RecBlockIndex eeRecBlockIndex;
// Entries of every page without a table: one shared page-sized table.
extern u32* eeRecGuardTable;

// Per 4 KB page of guest RAM; kept across resets.
extern u16 eeRecManualExecCount[8192];
extern u8 eeRecManualClearCount[8192];

static const u32 eeRecLutBytes = 0x2440000;
static const u32 eeRecLutRomOffset = 0x2000000;
static const u32 eeRecLutRom1Offset = 0x2400000;
static const u32 eeRecRamBytes = 0x2000000;

inline u32* eeRecLutEntry(u32 pc)
{
    return reinterpret_cast<u32*>(eeRecLutPages[pc >> 16] + pc);
}
inline u32 eeRecPhysical(u32 pc)
{
    return pc + eeRecPhysOffset[pc >> 16];
}
// Whether pc's 64 KB page has a table of its own (RAM, ROM, ROM1 and their mirrors).
bool eeRecPageHasTable(u32 pc);
// Whether pc's memory is a direct page, which the block compiler reads code from.
bool eeRecPageIsDirect(u32 pc);
void eeRecFillPageTables();

void eeRecClearRange(u32 address, u32 sizeInWords);
// Compares older blocks overlapping the new one with the RAM copy and copies the new one in.
void eeRecVerifyRamCopy(u32 startPc, u32 physStart, u32 physEnd);

void EEREC_FASTCALL eeRecManualDiscard(u32 physStart, u32 words);
void EEREC_FASTCALL eeRecManualReset(u32 physStart, u32 words);

// --- block compiler (BlockCompiler.cpp) ----------------------------------------------------

extern u32 recCompilePc;
// The settings the FPU translations of the block being compiled follow; taken when its compile
// starts.
extern RecCompileConfig recCompileConfig;
extern u32 recBlockEndPc;
extern u32 recBlockCost;
extern int recBranchState;
extern u32 recBranchTarget;
extern bool recIdleLoop;
extern bool recPcStored;
extern bool recCodeStored;
extern bool recTryCleanRegs;
// Set while a delay slot is being translated.
extern bool recInDelaySlot;
extern u8* recNextBlockCode;
extern u32* recCurBlockLutSlot;
extern RecBlockEntry* recCurBlock;
extern u32 recMaxCompiledPc;
extern EeInstInfo* eeRecInstInfoBuf;
extern u32 eeRecInstInfoCapacity;
// Compiled blocks since start, for tests that watch recompilation.
extern u32 eeRecCompileCount;

void EEREC_FASTCALL eeRecCompileBlock(u32 pc);
void recCompileNextInstruction(bool delaySlot);
void recEmitBlockExit(u32 targetPc);
void recEmitBranchToPc(u32 pc);
void recEmitBranchToGpr(int gpr);
// Stores the jump target held in esi (or its spilled home) into pc.
void recStorePcFromWriteBack();
void recSaveCompileState();
void recRestoreCompileState();
void recBranchImmFinish(u32* skipJumpSite, bool likely);
// The same for a test that leaves several 32-bit jumps to the not-taken path.
void recBranchFinish(u32* const* skipJumpSites, int count, bool likely);
u32 recBlockCycles();
u32 recBlockCyclesMin1();
bool recMpegIsEndFix(u32 startPc);
int recCleanOneMmxGpr();
int recCleanOneXmmGpr();
// The instruction word at an EE address, read through the physical map; 0 where the map has
// no direct page.
u32 recFetchWord(u32 pc);
// Host code of a block longer than this ends the block after the instruction that passed it.
static const u32 recBlockHostLimit = 4096;
// The room kept free at the end of the code cache for one block.
static const u32 recCacheTail = 0x10000;

// --- loads and stores (LoadStore.cpp) ------------------------------------------------------

// The eeRecCompileCount of the last block that holds a TLB write. Its accesses at known addresses
// after the write take the run-time form: the mapping they would fold changes before they run.
extern u32 recTlbWriteBlock;

// --- templates (Templates.cpp) -------------------------------------------------------------

// Flags of recFlushForCall.
enum : u32 {
    recFlushConstants = 0x001,    // store every known constant not yet stored
    recFlushXmmWriteBack = 0x002, // write XMM slots back, keep them
    recFlushXmmRelease = 0x004,   // release every XMM slot
    recFlushMmxWriteBack = 0x008,
    recFlushMmxRelease = 0x010,
    recFlushPc = 0x200,   // cpuRegs.pc := recCompilePc
    recFlushCode = 0x800, // cpuRegs.code := the instruction word
    recFlushBlockExit = 0x1ff,
    recFlushAll = 0xfff,
    // No EMMS: the caller emits it on the one path that leaves for host code, and the MMX-used
    // flag stays set for the next flush.
    recFlushNoEmms = 0x1000,
};

// Use flags of the integer and MMI templates.
enum : int {
    recUsesReadLo = 0x01,
    recUsesReadHi = 0x02,
    recUsesWriteLo = 0x04,
    recUsesWriteHi = 0x08,
    recUsesWriteRd = 0x10,
    recUsesReadRd = 0x20,
    recUsesReadRs = 0x40,
    recUsesReadRt = 0x80,
};

typedef void (*RecEmitFn)(int info);

void recTemplateRdRsRt(void (*fold)(), RecEmitFn rsConst, RecEmitFn rtConst, RecEmitFn noConst, int flags);
void recTemplateRtRsImm(void (*fold)(), RecEmitFn emit);
void recTemplateRdRtSa(void (*fold)(), RecEmitFn emit);
// FPU instructions (flags: 0x40 reads fs, 0x80 reads ft, 0x10 writes fd, 0x20 reads fd, 0x200 reads
// ACC, 0x400 writes ACC): registers handed out, then emit(info).
void recTemplateCop1(RecEmitFn emit, int flags);
// MMI instructions: the info word with the XMM registers of rs, rt, rd, LO and HI.
int recTemplateMmi(int flags);

void recFlushGpr(int r);
void recLoadGprToX86(int gpr, const xHostReg32& reg);
void recStoreGprToMem(int gpr, const xMemOperand& mem);
void recStoreEaxEdxSx(int gpr, bool upperOnly);
void recFlushDeadRegs();
// Always frees eax, ecx and edx (storing what they hold), then writes back what the flags
// name; ends with EMMS while the MMX-used flag is set.
void recFlushForCall(u32 flags);
// Runs routine (an interpreter routine) from translated code; the block ends after it.
void recCallInterpreter(void (*routine)());
u32* recConstPoolGet64(u32 low, u32 high);

extern u8* eeRecConstPool;
extern u32 eeRecConstPoolFill;
extern u32* eeRecConstPoolIndex[509];
static const u32 eeRecConstPoolBytes = 0x20000;
void recConstPoolReset();

// A GPR's cached copies dropped: the MMX copy freed without write-back, the XMM copy released.
void recDropGprCopies(int r);
inline bool recGprKnown(int r)
{
    return (eeConstMask >> r) & 1;
}
// r becomes a known constant, not stored yet.
void recSetConst(int r, u64 value);

// The rs, rt, rd, sa and immediate fields of the word being translated.
inline int recRs()
{
    return (cpuRegs.code >> 21) & 31;
}
inline int recRt()
{
    return (cpuRegs.code >> 16) & 31;
}
inline int recRd()
{
    return (cpuRegs.code >> 11) & 31;
}
inline u32 recSimm()
{
    return (u32)(s32)(s16)(cpuRegs.code & 0xffff);
}

// Calls routine(ecx, edx) from translated code through the guard; ecx and edx set by the
// caller. What routine throws leaves translated code.
void recEmitGuardedCall(void (*routine)());
