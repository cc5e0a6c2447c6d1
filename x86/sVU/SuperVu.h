// The superVU recompiler: translates a whole VU micro program, from its start address to the end
// of every path through it, into one piece of x86 code, keyed by start address and by the bytes
// of micro memory it came from. Discovery builds a graph of blocks with the VU pipeline timing
// already applied (SuperVuBlocks.cpp, SuperVuAnalysis.cpp); generation turns it into code and
// links the blocks (SuperVuGenerate.cpp, SuperVuBranches.cpp); the run loop enters and leaves it
// (SuperVuCache.cpp, SuperVuEnter.S).
//
// The compile state and the run-time words are globals without a lock: superVU runs only on the
// core thread (MTVU applies only with microVU1).
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuRegUsage.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86/shared/RecGuard.h"
#include "x86/shared/RecCompileConfig.h"

static_assert(sizeof(void*) == 4, "generated code embeds 32-bit addresses");

class CodeCacheReserve;
struct SvuBlock;

// ---------------------------------------------------------------------------------------
// Programs and per-unit tables

struct SvuProgramRange {
    u16 start; // byte offset in micro memory
    u16 size;  // bytes
    u8* copy;  // owned: the bytes as they were when the program was compiled
};

struct SvuProgram {
    SvuProgram() = default;
    ~SvuProgram();
    DeclareNoncopyableObject(SvuProgram);

    u32 startPc = 0xffffffff;
    u8* code = nullptr;
    std::vector<SvuProgramRange> ranges;
};

using SvuProgramList = std::vector<SvuProgram*>;

// The 8 MB code caches, one per unit, below 256 MB.
static const u32 svuCacheBytes = 0x800000;
static const uptr svuCacheBase[2] = {0x0e800000, 0x0f000000};
static const uptr svuCacheBound = 0x10000000;
// A compile does not start this close to the end of the cache.
static const u32 svuCacheMargin = 0x40000;
// Nor does it write its code this close to it.
static const u32 svuCacheGuard = 0x4000;
// The static-word area's first size; a program needing more doubles it at the next reset.
static const u32 svuStaticAreaBytes = 16384;
// Retired programs kept per start pair.
static const u32 svuRetiredLimit = 30;

// The unit being compiled or run; its VuCoreState is vuRecCurrentUnit (the register allocator's).
extern int svuCurrentUnit;

struct SvuUnitTables {
    CodeCacheReserve* codeReserve = nullptr;
    u8* codeCursor = nullptr;
    SvuProgram** programByPc = nullptr; // one per pair
    SvuBlock** blockByPc = nullptr;     // one per pair, while a program is built
    SvuProgramList* retired = nullptr;  // one list per pair, oldest first
    SvuProgramList programs;
    u32* staticArea = nullptr;
    u32 staticBytes = 0;
    u32* staticNext = nullptr;
    // Bytes the next reset gives the static area (a program needed more than it had).
    u32 staticBytesWanted = svuStaticAreaBytes;
};

extern SvuUnitTables svuUnits[2];

// Test seam: when set, makes the code-cache reserve of a unit (named as the real one).
inline CodeCacheReserve* (*svuCacheReserveFactory)(int unit, const wxString& name) = nullptr;

inline u32 svuMemSize(int unit)
{
    return unit ? 0x4000 : 0x1000;
}

// ---------------------------------------------------------------------------------------
// Run-time words (generated code addresses them directly)

extern "C" {
extern s32 svuRunCycles;
extern s32 svuQReadyAt;
extern s32 svuPReadyAt;
extern u32 svuVu0Budget;
extern u32 svuSavedEsi, svuSavedEdi, svuSavedEbx, svuSavedEsp, svuSavedReturn;
extern u32 svuSavedFpuControl;
extern u32 svuEaxScratch;
extern u32 svuLastBlockPc;
extern u32 svuCachedVi;

// Entered with the two arguments (start pc, unit) on the stack; returns when the run ends.
void svuEnterProgram(u32 startPc, u32 unit);
// Generated code jumps here to end a run.
void svuExitProgram();

u8* __attribute__((cdecl, force_align_arg_pointer)) svuGetProgram(u32 startPc, u32 unit);
void __attribute__((cdecl, force_align_arg_pointer)) svuFinishRun(u32 startPc, u32 unit);
}

// What host functions that generated code calls (a compile, an XGKICK's transfer) threw in this
// run; Execute rethrows it.
extern RecHeldFailure svuRunFailure;
// A cache reset asked for while a run was in progress; done when the run has ended.
extern bool svuResetPending;

// ---------------------------------------------------------------------------------------
// Provider bodies

void svuReserve(int unit);
void svuReset(int unit);
void svuShutdown(int unit);
void svuClear(int unit, u32 addr, u32 size);
void svuVu0Execute(u32 cycles);
// The argument is ignored: VU1 runs each program to its end (see svuVu1Backstop).
void svuVu1Execute(u32 cycles);
// The VU cycles one VU1 Execute runs at most, for a program that never ends.
constexpr s32 svuVu1Backstop = 3000000;
SvuProgram* svuCompileProgram(int unit, u32 startPc);
// Makes the unit current and builds and analyses the block graph of the program at startPc in
// svuBlocks (the first block first).
void svuBuildGraph(int unit, u32 startPc);
bool svuProgramMatches(int unit, const SvuProgram& program);
// Programs compiled since start, for tests that watch recompilation.
extern u32 svuCompileCount;

// ---------------------------------------------------------------------------------------
// Block graph

enum SvuInstrType : u16 {
    svuReadsQ = 0x0001,
    svuReadsP = 0x0002,
    svuDelaySlot = 0x0004,
    svuClipWrite = 0x0040,
    svuStatusWrite = 0x0080,
    svuMacWrite = 0x0100,
    svuQWrite = 0x0200,
    svuBranchWriter = 0x0400,
    svuPlain = 0x8000,
    svuPlaceholder = 0x83C0,
};

// Marks of the flag, Q and P bytes.
enum : u8 { svuMarkReads = 2, svuMarkWrites = 4 };

struct SvuInstr {
    s32 parentPc = -1;
    // Analysis
    s32 cycle = 0;  // issue cycle, from the block start
    s32 cycles = 0; // latency of a Q or P producer
    u8 statusMark = 0, macMark = 0, clipMark = 0, spare = 0;
    u8 qMark = 0, pMark = 0;
    u16 waitIndex = 0;
    VuRegUsage regs[2] = {}; // [0] lower, [1] upper
    u32 live[2] = {}, added[2] = {}, used[2] = {}, kept[2] = {};
    u16 qpWaitCycles = 0;
    u16 type = 0;
    u32 clipAddr = 0, macAddr = 0, statusAddr = 0;
    u32 freeRegs[2] = {};
    s8 vfWrite[2] = {-1, -1}, vfRead0[2] = {-1, -1}, vfRead1[2] = {-1, -1}, accReg[2] = {-1, -1},
       flushReg[2] = {-1, -1};
    s8 cachedVi = -1;
    SvuInstr* prev = nullptr;
    // The pc of a real record (after generation's compile pc), for the tests and tools.
    u32 pc = 0;

    bool IsPlaceholder() const { return (type & svuPlaceholder) != 0; }
};

enum SvuBlockType : u16 {
    svuEndsProgram = 0x01,
    svuFirstBlock = 0x02,
    svuEndsWithE = 0x04,
    svuFlagSensitive = 0x08,
    svuVisited = 0x40,
    // Cut by the length limit: its end ends the run, the unit still running.
    svuCutBlock = 0x80,
};

struct SvuBlock {
    ~SvuBlock();

    u16 type = 0;
    u16 start = 0, end = 0;
    u8* code = nullptr;
    u8* codeEnd = nullptr;
    s32 cycles = 0;
    std::vector<SvuInstr*> instrs;
    std::vector<SvuBlock*> parents, children;
    u32 jumpSlots[4] = {};
    u8 startMap[8][8] = {};
};

struct SvuWriteback {
    s32 parentPc = 0;
    s32 cycle = 0;
    u32 viWrite[2] = {}; // [0] lower, [1] upper
    u32 viRead[2] = {};
};

struct SvuPipes {
    VuFmacSlot fmac[8] = {};
    VuFdivSlot fdiv = {};
    VuEfuSlot efu = {};
    VuIaluSlot ialu[8] = {};
    std::vector<SvuWriteback> writebacks;
};

// The compile cursor, superVU's own: the pc after the pair being analysed or generated, and what
// the block's branch (or its end) has shown so far, in the bits below. Building and generation
// both start each block with the state 0.
extern u32 svuCompilePc;
extern int svuBranchState;

// Branch-state bits.
enum : int {
    svuBranchSeen = 0x01,
    svuBranchUnconditional = 0x02,
    svuBranchJalr = 0x04,
    svuBranchEnd = 0x08,
    svuBranchJr = 0x10,
};

// The signed offset, in pairs, of a branch's lower word.
inline s32 svuBranchOffset(u32 lower)
{
    return s32(lower << 21) >> 21;
}

extern std::vector<SvuBlock*> svuBlocks;
extern u32 svuProgramStartPc;
extern s32 svuAnalysisCycle;

SvuBlock* svuBuildBlock(SvuBlock* parent, u32 startPc, const SvuPipes& pipes);
void svuAddWritebacks(SvuBlock* block, const std::vector<SvuWriteback>& writebacks);
SvuInstr* svuFindDelayWriter(SvuBlock* block, size_t branchIndex);
void svuDeleteBlocks();

// ---------------------------------------------------------------------------------------
// Analysis and liveness

// Analyses the pair at the compile pc into instr.
void svuAnalyzeOp(SvuInstr& instr);
void svuInitLiveness(SvuBlock* block);
void svuLiveMerge(u32& out, u32 after, u32 kept, u32 added);
void svuLiveness();
void svuTrimFlagWrites();
// Whether an upper op writes the MAC and status flags (MAX, MINI, ITOF, FTOI, ABS, CLIP and NOP
// do not).
bool svuUpperWritesFlags(u32 upper);
std::vector<SvuInstr*> svuParentInstrs(SvuBlock* block, s32 parentPc);
SvuInstr* svuInstrAt(SvuBlock* block, u32 pc);
// The pc of the real record at index i of block (placeholders occupy no address).
u32 svuPcOf(const SvuBlock* block, size_t index);

// Wait times of Q (index 0-1) and P (0-6) producers.
extern const u16 svuQWaits[2];
extern const u16 svuPWaits[7];

// ---------------------------------------------------------------------------------------
// Generation

// The operand-register word handed to every translator.
enum : u32 {
    svuInfoFlags = 0x10,
    svuInfoBlockMode = 0x40,
    svuInfoUpperFmac = 0x80000000,
};
inline int svuInfoS(u32 info)
{
    return (info >> 8) & 15;
}
inline int svuInfoT(u32 info)
{
    return (info >> 12) & 15;
}
inline int svuInfoD(u32 info)
{
    return (info >> 16) & 15;
}
inline int svuInfoAcc(u32 info)
{
    return (info >> 20) & 15;
}
inline int svuInfoTemp(u32 info)
{
    return (info >> 24) & 15;
}

using SvuTranslator = void (*)(VuCoreState& vu, u32 info);

// Compile-time state.
struct SvuGenState {
    SvuBlock* block = nullptr;
    SvuInstr* instr = nullptr;
    u32 statusRead = 0, macRead = 0, clipRead = 0;
    u32 prevStatusWrite = 0, prevMacWrite = 0, prevClipWrite = 0, prevIWrite = 0;
    u32 needFlush = 3;
    s32 recWriteQ = 0, recWriteP = 0;
    bool qWritesVi = false;
    int jumpReg = 0;
    int kickReg = -1;
    int kickCountdown = 0;
    int childJumpIndex = 0;
    // Taken when the block's compile starts.
    RecCompileConfig config;
};
extern SvuGenState svuGen;

void svuAssignVfRegs(SvuBlock* block);
// Generates and links every block; false when the cache or the static area ran out.
bool svuRecompileBlocks(SvuProgram& program);
void svuRecompileBlock(SvuBlock* block);
void svuRecompileInstr(SvuInstr* instr);
u32 svuOpRegInfo(int half, SvuInstr* instr);
void svuFlushQP(int p, bool wait);
u32 svuFlagAddr(int mode, int reg);
u32* svuStaticWord();
void svuFlushDirtyXmm();
// Static words a program's records need: 3 per real record, 2 per placeholder.
u32 svuStaticNeed();

// Thrown inside a compile when the code would pass the cache's guard; caught by the compile.
struct SvuCacheFull {
};

// ---------------------------------------------------------------------------------------
// Translators and their tables

extern SvuTranslator svuLowerTable[128];
extern SvuTranslator svuLowerOpTable[64];
extern SvuTranslator svuLowerT3Table[4][32];
extern SvuTranslator svuUpperTable[64];
extern SvuTranslator svuUpperFdTable[4][32];

// Puts the lower generators of SuperVuLower.cpp into the tables.
void svuFillLowerTables();
// The same for the upper generators of SuperVuUpper.cpp.
void svuFillUpperTables();
void svuRecLower(VuCoreState& vu, u32 info);
void svuRecUpper(VuCoreState& vu, u32 info);
void svuRec_BadOp(VuCoreState& vu, u32 info);
void svuVu0CycleCheck(int stackBytes);
void svuEmitKick();
void svuEmitEndOfRun(u32 tpc);
u32 svuFlagAddrLower(int mode, int reg, VuCoreState& vu, u32 info);

// The XGKICK transfer, the VU1 byte address in ecx.
void __attribute__((fastcall, force_align_arg_pointer)) svuXgkickRun(u32 address);
// The interrupt line n in ecx.
void __attribute__((fastcall, force_align_arg_pointer)) svuRaiseIrq(u32 n);
