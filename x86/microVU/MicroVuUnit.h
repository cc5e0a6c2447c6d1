// The VU recompiler's record of one vector unit: the flag slots generated code uses, the program
// and block caches, the code cache with the generated entry and exit routines, the compile-time
// state and the cycle budget of the current run. Generated code addresses the record's fields by
// their absolute addresses, so both units live in static storage.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <memory>

#include "core/vu/VuCore.h"
#include "x86/shared/RecGuard.h"
#include "x86/shared/RecCompileConfig.h"
#include "x86emitter/x86emitter.h"

static_assert(sizeof(void*) == 4, "generated code and the records assume 32-bit pointers");

class CodeCacheReserve;
class mVUxmmCache;

// The pipeline state a block is compiled for: compared as raw bytes, so every byte without a
// meaning stays zero.
struct alignas(16) MvuPipeState {
    u8 exactFlags; // bit 1 status, 2 MAC, 4 clip: the flag slots must be handed over exactly
    u8 flagSlots;  // bits 2-3 the next status slot, bits 6-7 the next clip slot
    u8 qStall;
    u8 pStall;
    u8 kickStall;
    u8 viBackupReg;
    u8 blockKind; // 0 normal; 1 and 2 one-pair blocks after a branch in a delay slot
    u8 rStall;
    u8 reserved[8];
    u8 viStall[16];
    u8 vfStall[32][4]; // x, y, z, w
};
static_assert(sizeof(MvuPipeState) == 160);
static_assert(offsetof(MvuPipeState, reserved) == 8);
static_assert(offsetof(MvuPipeState, viStall) == 16);
static_assert(offsetof(MvuPipeState, vfStall) == 32);

struct MvuProgram;

struct MvuJumpSlot {
    MvuProgram* program;
    u8* code;
};

// Both states are 16-byte aligned for the generated compare.
struct alignas(16) MvuBlock {
    MvuPipeState pState;
    MvuPipeState endState;
    u8* codeStart;
    MvuJumpSlot* jumpCache; // 2048 entries once the block's first indirect jump is compiled
};
static_assert(offsetof(MvuBlock, endState) == 160);

struct alignas(16) MvuBlockNode {
    MvuBlock block;
    MvuBlockNode* next;
};

// The blocks compiled for one start pair of a program, in insertion order: those whose entry
// state asks for no exact flags are matched on the first eight bytes only.
class MvuBlockSet
{
public:
    MvuBlockSet() = default;
    ~MvuBlockSet();
    MvuBlockSet(const MvuBlockSet&) = delete;
    MvuBlockSet& operator=(const MvuBlockSet&) = delete;

    MvuBlock* find(const MvuPipeState& state) const;
    // The stored block equal to block's entry state, or a new copy of block.
    MvuBlock* add(const MvuBlock& block);

    MvuBlockNode* looseFirst = nullptr;
    MvuBlockNode* looseLast = nullptr;
    MvuBlockNode* exactFirst = nullptr;
    MvuBlockNode* exactLast = nullptr;
    u32 looseCount = 0;
    u32 exactCount = 0;
};

// Byte addresses of the first and last pair of a compiled stretch; end -1 while it is open.
struct MvuRange {
    s32 start;
    s32 end;
};

inline constexpr u32 mvuStartPairs = 2048;

// A copy of micro memory taken when compilation started at some address, with the blocks and
// ranges compiled from it.
struct alignas(64) MvuProgram {
    u32 image[0x1000];
    MvuBlockSet* blocks[mvuStartPairs];
    std::unique_ptr<std::deque<MvuRange>> ranges;
    u32 startPair;
    s32 number;
};

using MvuProgramList = std::list<MvuProgram*>;

struct MvuQuickRef {
    MvuBlockSet* blocks;
    MvuProgram* program;
};

// The slot use of one flag kind at a pair.
struct MvuFlagSlotInfo {
    bool update;          // this pair writes a new instance
    bool updateNonSticky; // status only: the non-sticky bits are read by someone
    u8 writeSlot;
    u8 lastSlot; // the slot written most recently before this pair
    u8 readSlot;
};

// A VF register and, per lane x, y, z, w, 1 when read or the cycles until written.
struct MvuVfUse {
    u8 reg;
    u8 x, y, z, w;
};
struct MvuViUse {
    u8 reg;
    u8 used;
};

struct MvuUpperInfo {
    bool hasEbit, hasIbit, hasMbit;
    MvuVfUse vfOut;
    MvuVfUse vfIn[2];
};

struct MvuLowerInfo {
    MvuVfUse vfOut;
    MvuVfUse vfIn[2];
    MvuViUse viOut;
    MvuViUse viIn[2];
    u32 branchKind; // 0 none, 1 B, 2 BAL, 3-8 IBEQ IBGEZ IBGTZ IBLEZ IBLTZ IBNE, 9 JR, 10 JALR
    bool branchHasBranch, branchInBranch, nop, fsset, dropVfResult, saveViForBranch, isFromMemory,
        itFromMemory, readsFlags;
};

// What the analysis pass records of one pair; zeroed when the pass reaches the pair.
struct MvuInstInfo {
    u8 stallCycles;
    bool badOpcode, endsBlock, inDelaySlot, lowerFirst, keepOldVf, kickNow, divFlagNow;
    u32 qRead, qWrite, pRead, pWrite;
    MvuFlagSlotInfo sFlag, mFlag, cFlag;
    MvuUpperInfo upper;
    MvuLowerInfo lower;
};

// The result latencies the translators record for the pair being analysed.
struct MvuCycleTemp {
    u8 vfLat[2][4]; // 0 the upper op's VF write, 1 the lower op's; x, y, z, w
    u8 vfReg[2];    // 0: none
    u8 viLat, viReg;
    u8 qLat, pLat, rLat;
    u8 kickLat;
};

// What the block compiler keeps while it builds a block; the running state is block.pState.
struct MvuCompileState {
    MvuBlock block;
    MvuBlock* curBlock;
    MvuCycleTemp cycleTemp;
    MvuInstInfo info[mvuStartPairs]; // one per pair of micro memory
    u8 branchKind;
    u32 cycles;
    u32 count;  // pairs analysed so far
    u32 wordPc; // the current word index
    u32 startWord;
    s32 statusHack; // vuFlagHack at the block's start; status reads clear it
};

using MvuEntryFn = void(__attribute__((fastcall)) *)(u32 startPc, s32 cycles);

struct alignas(16) MicroVuUnit {
    u32 statusSave[4];
    u32 macSlots[4];
    u32 clipSlots[4];
    u32 clampTemp[4];
    u32 xmmSave[8][4];
    u32 index;
    u32 macroMode;
    u32 dataSize;
    u32 microSize;
    u32 progWords;
    u32 progMask;
    u32 cacheMb;
    MvuCompileState compile;
    MvuProgramList* lists[mvuStartPairs];
    MvuQuickRef quick[mvuStartPairs];
    MvuProgram* current;
    s32 programCount;
    s32 sameAsMemory;
    s32 cleared;
    u8* codeNext;
    u8* codeStart;
    u8* codeLimit;
    MvuPipeState resumeState;
    mVUxmmCache* regCache;
    CodeCacheReserve* cacheReserve;
    u8* cacheBase;
    u8* dispatchPage;
    MvuEntryFn startRoutine;
    u8* exitRoutine;
    u8* kickResumeRoutine;
    u8* kickExitRoutine;
    u8* kickResumeAt;
    u32 code;
    u32 divFlag;
    u32 viBackup;
    u32 viKick;
    u32 branchTarget;
    u32 branchBadTarget;
    u32 branchEvilTarget;
    u32 pLane;
    u32 qLane;
    u32 cycleBudget;
    s32 cyclesLeft;
    // VU1 is not held to its budget: this counts down from mvuVu1RunCeiling instead.
    s32 ceilingLeft;

    // Host memory of the programs, block nodes, ranges and jump caches since the last restart.
    u32 recordBytes;
    // The cache size the reserve was mapped with; a changed cacheMb is mapped at the next Reset.
    u32 mappedMb;
    // The exit that ends a run whose lookup or compile failed: the flags, Q and P written back.
    u8* failExitRoutine;
    // A failed lookup or compile asks for a restart once the run is over.
    u32 restartAfterRun;
    // Compiles in progress, the outermost included: blocks compiled in place nest.
    u32 compileDepth;
    // Set by a cut exit when it runs: Execute starts the run again at TPC.
    u32 cutPending;
    // Blocks compiled and cut exits emitted since the unit was initialised.
    u32 blocksCompiled;
    u32 cutExits;
    // Program lookups since then: each run's start, and each JR or JALR its jump cache did not
    // answer.
    u32 programLookups;
    // The settings the code being compiled follows: taken at the start of each block compile and
    // of each macro instruction.
    RecCompileConfig compileConfig;
};
static_assert(offsetof(MicroVuUnit, macSlots) == 16);
static_assert(offsetof(MicroVuUnit, clipSlots) == 32);
static_assert(offsetof(MicroVuUnit, clampTemp) == 48);
static_assert(offsetof(MicroVuUnit, xmmSave) == 64);
static_assert(offsetof(MicroVuUnit, index) == 192);
static_assert(offsetof(MicroVuUnit, compile) % 16 == 0);
static_assert(offsetof(MicroVuUnit, resumeState) % 16 == 0);

inline MicroVuUnit mvuUnit0;
inline MicroVuUnit mvuUnit1;

inline VuCoreState& mvuState(const MicroVuUnit& unit)
{
    return unit.index ? VU1 : VU0;
}

// ---------------------------------------------------------------------------------------
// Unit operations

// Throws Exception::HardwareDeficiency without MMX, SSE or SSE2, Exception::OutOfMemory when the
// dispatch page or the code cache cannot be had. The routines are generated by the first Reset.
void mvuUnitInit(MicroVuUnit& unit, u32 index);
// The index, sizes and an empty register cache: set at static initialisation and again first
// thing in mvuUnitInit.
void mvuUnitSetTranslationFields(MicroVuUnit& unit, u32 index);
void mvuUnitAllocCache(MicroVuUnit& unit);
// Maps a cache size changed since the last mapping, regenerates the routines, empties the
// program cache and rewinds the code cache.
void mvuUnitRestart(MicroVuUnit& unit, bool decommit);
void mvuUnitRelease(MicroVuUnit& unit);
// The next run searches its program again; nothing compiled is dropped.
void mvuUnitForget(MicroVuUnit& unit);
// Records the size only: the next Reset maps it (the caller may be on the fault path, or the
// VU1 thread may be running from the cache).
void mvuSetCacheReserveMb(MicroVuUnit& unit, u32 mb);
// Runs the unit's start routine when the unit is running, and rethrows what its lookup or
// compile threw once the run has left generated code.
void mvuExecute(MicroVuUnit& unit, s32 cycles);

// The room below the end of the mapped cache that one run may fill past codeLimit, and the tail
// that is never committed, so that an overrun faults instead of reaching the neighbour's cache.
inline constexpr u32 mvuCodeMargin = 0x300000;
inline constexpr u32 mvuGuardBytes = 0x10000;
// Test seams: the record memory above which a run's end restarts the unit, and the reserve a
// unit maps its cache with.
inline u32 mvuRecordCapBytes = 64u << 20;
inline CodeCacheReserve* (*mvuCacheReserveFactory)(u32 index) = nullptr;
// A VU1 run goes on past its budget to the program's end; only a program that runs this many
// cycles without ending is stopped at a block start, still running for the next Execute, so that
// the thread running it gets control back (a test seam).
inline s32 mvuVu1RunCeiling = 0x3000000;
// Compiles in place nested deeper than this end the run instead of compiling (a test seam).
inline u32 mvuCompileDepthLimit = 4096;
// The records are host memory the unit holds for its code, so they count against the cache's
// usable room with the code: a unit whose code and records fill it, or whose records pass the
// cap, starts again with empty caches.
inline bool mvuUnitFull(const MicroVuUnit& unit, const u8* cursor)
{
    const size_t room = static_cast<size_t>(unit.codeLimit - unit.codeStart);
    return cursor < unit.codeStart || cursor >= unit.codeLimit || unit.recordBytes > mvuRecordCapBytes ||
           static_cast<size_t>(cursor - unit.codeStart) + unit.recordBytes >= room;
}
// Test seam: when set, a compiled block runs this code before its first pair.
inline void (*mvuBlockProbe)(MicroVuUnit& unit) = nullptr;

// ---------------------------------------------------------------------------------------
// Generated routines and their host functions

void mvuEmitDispatchers(MicroVuUnit& unit);
// The status flag between its 12-bit form and the internal layout of generated code. To the
// internal layout from VI[16] into ebx (ecx and edx change); back from reg into VI[16] (eax and
// edx change).
void mvuEmitStatusFromVi(const MicroVuUnit& unit);
void mvuEmitStatusToVi(const MicroVuUnit& unit, const xHostReg32& reg);
// The flags, Q and (VU1) P from slot 0 and xmm7 back into the unit's registers.
void mvuEmitFlagWriteBack(const MicroVuUnit& unit);

// What host functions that the unit's generated code calls threw in this run, for Execute to
// rethrow once the run has left generated code.
RecHeldFailure& mvuHeldFailure(const MicroVuUnit& unit);

u8* __attribute__((fastcall)) mvuRunEntry0(u32 startPc, s32 cycles);
u8* __attribute__((fastcall)) mvuRunEntry1(u32 startPc, s32 cycles);
u8* __attribute__((fastcall)) mvuJumpTarget0(u32 target, MvuBlock* block);
u8* __attribute__((fastcall)) mvuJumpTarget1(u32 target, MvuBlock* block);
void mvuAfterRun0();
void mvuAfterRun1();
void mvuClearResumeState0();
void mvuClearResumeState1();
// A block that starts with an illegal opcode: the program number and the pair's address.
void __attribute__((fastcall)) mvuTestBadOp0(u32 number, u32 pc);
void __attribute__((fastcall)) mvuTestBadOp1(u32 number, u32 pc);

// ---------------------------------------------------------------------------------------
// Program cache and blocks

u8* mvuFindProgram(MicroVuUnit& unit, u32 startPc, s32 cycles);
u8* mvuJumpTarget(MicroVuUnit& unit, u32 target, MvuBlock* block);
void mvuTrackRange(MicroVuUnit& unit, u32 address, bool opening);
// The block set of the current program for a start pair, created when missing.
MvuBlockSet& mvuBlockSetFor(MicroVuUnit& unit, u32 pair);
// Adds the block to that set, counting a new node in the unit's record memory.
MvuBlock* mvuRegisterBlock(MicroVuUnit& unit, u32 pair, const MvuBlock& block);
// The generated 160-byte compare (a in ecx, b in edx, both aligned): 15 when equal. Generated
// once, at the first unit initialisation, and never rewritten: the other unit may be calling it.
using MvuStateCompareFn = u32(__attribute__((fastcall)) *)(const MvuPipeState* a, const MvuPipeState* b);
extern MvuStateCompareFn mvuStateCompare;
void mvuEmitStateCompare();
// A jump to the block for target and the running state, or that block compiled in place.
void mvuLinkBlock(MicroVuUnit& unit, u32 target);

// Compiles the block at start (bytes) for the entry state; the result is its first instruction.
// When the code cache, the record memory or the nesting of compiles is used up, the result is an
// exit that ends the run at start instead, to be taken up again after the restart.
u8* mvuCompileBlock(MicroVuUnit& unit, u32 start, const MvuPipeState* state);
