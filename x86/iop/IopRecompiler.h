// The IOP recompiler: R3000A code translated into x86 blocks that chain into each other. The
// state here is shared by the core (cache, tables, stubs), the block compiler and the
// instruction translators; all of it belongs to the core thread.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopOperands.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86/shared/RecBlockIndex.h"
#include "x86/shared/RecGuard.h"

static_assert(sizeof(void*) == 4, "table entries and generated immediates hold 32-bit host addresses");

#define IOPREC_FASTCALL __attribute__((fastcall))

class CodeCacheReserve;

extern const IopCpuProvider iopRecompilerCpu;

// --- core ---------------------------------------------------------------------------------

extern CodeCacheReserve* iopRecCodeCache;
extern u32 iopRecCacheMegabytes;
extern u8* iopRecWriteCursor;
extern u8* iopRecBlockTables;
extern u32 iopRecPageLut[0x10000];
extern u32 iopRecPhysLut[0x10000];
extern EeInstInfo* iopRecInstInfo;
extern u32 iopRecInstInfoCapacity;
extern RecBlockIndex iopRecBlockIndex;
extern u32 iopRecMaxRamEnd;
// Home of the register allocator's scratch word.
extern u32 iopRecScratchWord;

extern u8* iopRecDispatch;
extern u8* iopRecCompileStub;
extern u8* iopRecCompileInBlockStub;
extern u8* iopRecEnter;
extern u8* iopRecExit;
// Runs one instruction on the interpreter: the entries of pages outside RAM, ROM and ROM1, and
// the dispatcher's way for a pc that is not a whole word.
extern u8* iopRecUnmappedStub;

// The longest block in guest instructions: its record size fits 16 bits and its worst-case
// host code fits the room kept free at the end of the cache.
static const u32 iopRecMaxBlockWords = 256;
static const u32 iopRecCacheReserveTail = 0x10000;

inline u32* iopRecEntry(u32 address)
{
    return reinterpret_cast<u32*>(iopRecPageLut[address >> 16] + address);
}
inline u32 iopRecPhysical(u32 address)
{
    return address + iopRecPhysLut[address >> 16];
}
// RAM, ROM or ROM1: the pages that have translation tables.
bool iopRecPageMapped(u32 address);

void iopRecResetState();
void iopRecInvalidateAt(u32 key, u32* returnedBytes = nullptr);

// --- block compiler -----------------------------------------------------------------------

extern u32 iopRecPc;
extern u32 iopRecBlockEnd;
extern u32 iopRecBranchTarget;
extern int iopRecBranchKind;
extern bool iopRecIdleLoop;
extern u32 iopRecBlockCycles;
extern u32 iopRecCyclePenalty;
extern u32* iopRecCurEntry;
extern RecBlockEntry* iopRecCurBlock;
// Set while a branch translator translates its delay slot.
extern bool iopRecInDelaySlot;
// Compiled blocks, for tests that watch recompilation.
extern u32 iopRecCompileCount;

void IOPREC_FASTCALL iopRecCompileBlock(u32 startPc);
void iopRecTranslateNext();
// The words that end a block: the branches and jumps (JR, JALR, the four REGIMM branches, J, JAL,
// BEQ, BNE, BLEZ, BGTZ).
bool iopRecIsBranch(u32 word);
// Runs the instruction in iopRegs.code on the interpreter's routine, after storing every known
// value (and, with withPc, the address after the instruction into pc); a branch met in a delay
// slot counts its translated outer branch as one level of the interpreter's nesting bound.
void iopRecEmitInterpreted(bool withPc, bool branchInDelaySlot = false);
void iopRecEmitBranchTest(u32 newPc);
void iopRecLinkImmediate(u32 newPc);
void iopRecLinkRegister(int reg);
// Stores the jump target held in esi (or its spilled home) into pc.
void iopRecStorePcFromScratch();
void iopRecFlushForCall(int flushType);
void iopRecAnalyzeInst(EeInstInfo* prev, EeInstInfo* cur);

// --- constants and translators ------------------------------------------------------------

extern u32 iopConstMask;
extern u32 iopConstStoredMask;
extern u32 iopConstValues[32];

inline bool iopConstKnown(int r)
{
    return (iopConstMask >> r) & 1;
}
inline void iopConstSet(int r, u32 value)
{
    iopConstMask |= 1u << r;
    iopConstStoredMask &= ~(1u << r);
    iopConstValues[r] = value;
}
inline void iopConstForget(int r)
{
    iopConstMask &= ~(1u << r);
    iopConstStoredMask &= ~(1u << r);
}

typedef void (*IopRecHandler)();
extern IopRecHandler iopRecOpTable[64];

void iopRecFlushConst(int r);
void iopRecFlushAllConsts();
void iopRecFlushUnused();
void iopRecLoadGpr(const xHostReg32& reg, int r);
void iopRecPrepareSource(int r);
void iopRecPrepareDest(int r);
xMemOperand iopRecGprMem(int r);

// The translators of the other instruction classes.
void iopRecLB();
void iopRecLBU();
void iopRecLH();
void iopRecLHU();
void iopRecLW();
void iopRecSB();
void iopRecSH();
void iopRecSW();
void iopRecLWL();
void iopRecLWR();
void iopRecSWL();
void iopRecSWR();

void iopRecJ();
void iopRecJAL();
void iopRecBEQ();
void iopRecBNE();
void iopRecBLEZ();
void iopRecBGTZ();
void iopRecBLTZ();
void iopRecBGEZ();
void iopRecBLTZAL();
void iopRecBGEZAL();
void iopRecJR();
void iopRecJALR();
void iopRecSYSCALL();
void iopRecBREAK();
void iopRecImportHook();
