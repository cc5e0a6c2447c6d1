// superVU's per-unit tables, code caches and run loop: programs found by start address and by the
// micro-memory bytes they came from, compiled whole, entered through svuEnterProgram.
#include "x86/sVU/SuperVu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "Utilities/FastFormat.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/Translation.h"
#include "core/base/EeRegisters.h"
#include "core/vu/VuProvider.h"

extern "C" {
// Back at zero between runs. A nonzero value tells svuCompileProgram that translated code has
// already run in this entry, so the caches must not be emptied under it.
s32 svuRunCycles;
s32 svuQReadyAt;
s32 svuPReadyAt;
// Serves both units: svuVu0Execute stores the caller's cycles here, svuVu1Execute what is left of
// its backstop, and the emitted checks compare svuRunCycles with it.
u32 svuVu0Budget;
u32 svuSavedEsi, svuSavedEdi, svuSavedEbx, svuSavedEsp, svuSavedReturn;
u32 svuSavedFpuControl;
// Holds eax across the emitted budget check. Loading it back with a move leaves the compare's
// flags intact for the jump that follows.
u32 svuEaxScratch;
u32 svuLastBlockPc;
u32 svuCachedVi;
}

SvuUnitTables svuUnits[2];
int svuCurrentUnit;
// Holds an exception raised under generated code until enterOnce is back in ordinary C++ frames
// and can rethrow it.
RecHeldFailure svuRunFailure;
bool svuResetPending;
u32 svuCompileCount;

// The program owns the microcode copies in its ranges; its translated code stays in the unit's
// cache until a reset.
SvuProgram::~SvuProgram()
{
    for (SvuProgramRange& range : ranges)
        delete[] range.copy;
}

namespace
{
void makeCurrent(int unit)
{
    svuCurrentUnit = unit;
    vuRecCurrentUnit = unit ? &VU1 : &VU0;
}

void deleteAll(SvuProgramList& list)
{
    for (SvuProgram* program : list)
        delete program;
    list.clear();
}

// A program is either in the live list or in one retired list, as svuClear and svuGetProgram move
// it between them, so each is deleted once.
void deletePrograms(SvuUnitTables& t, int unit)
{
    if (t.retired)
        for (u32 pair = 0; pair < svuMemSize(unit) / 8; ++pair)
            deleteAll(t.retired[pair]);
    deleteAll(t.programs);
}

// Also true without a reserve or with a null cursor. svuCompileProgram relies on this: it nulls
// the cursor after a failed compile to force a reset on its next pass.
bool cacheNearlyFull(const SvuUnitTables& t)
{
    const u8* base = t.codeReserve ? t.codeReserve->GetPtr() : nullptr;
    return !base || t.codeCursor < base || t.codeCursor >= base + svuCacheBytes - svuCacheMargin;
}

// Empties both units' caches, as a full cache or a grown static area needs.
// The tables, allocated once and emptied.
void makeTables(int unit)
{
    SvuUnitTables& t = svuUnits[unit];
    const u32 pairs = svuMemSize(unit) / 8;
    if (!t.programByPc) t.programByPc = new SvuProgram*[pairs];
    if (!t.blockByPc) t.blockByPc = new SvuBlock*[pairs];
    if (!t.retired) t.retired = new SvuProgramList[pairs];
    // The retired lists keep their programs here; svuReset deletes those through deletePrograms.
    std::fill_n(t.programByPc, pairs, nullptr);
    std::fill_n(t.blockByPc, pairs, nullptr);
}

// The static-word area, at the size the last compile asked for.
void makeStaticArea(SvuUnitTables& t)
{
    // Nothing is reallocated until a compile raises staticBytesWanted. A new area has a new
    // address, so code holding the old one must be dropped along with it.
    if (t.staticArea && t.staticBytes == t.staticBytesWanted) return;
    std::free(t.staticArea);
    t.staticBytes = t.staticBytesWanted;
    t.staticArea = static_cast<u32*>(std::aligned_alloc(16, t.staticBytes));
    if (!t.staticArea) throw Exception::OutOfMemory(L"SuperVU static words");
    std::memset(t.staticArea, 0, t.staticBytes);
}

void resetBothCaches(int unit)
{
    MainConsole.WriteLine("SuperVU%u: Recompiler cache reset...", unit);
    svuReset(0);
    svuReset(1);
}
} // namespace

void svuReserve(int unit)
{
    SvuUnitTables& t = svuUnits[unit];
    if (t.codeReserve) return;
    const wxString name = FastFormatWide().Write(L"SuperVU%u Recompiler Cache", unit).ToString();
    CodeCacheReserve* reserve =
        svuCacheReserveFactory ? svuCacheReserveFactory(unit, name) : new CodeCacheReserve(name, 0);
    reserve->Reserve(svuCacheBytes, reinterpret_cast<void*>(svuCacheBase[unit]),
                     reinterpret_cast<void*>(svuCacheBound));
    reserve->SetProfilerName(FastFormatNarrow().Write("sVU%urec", unit).c_str());
    // The reserve is stored in the table only after this test, so a failed call leaves codeReserve
    // null and a later call can try again.
    if (!reserve->GetPtr()) {
        delete reserve;
        throw Exception::VirtualMemoryMapConflict(name)
            .SetDiagnosticText(L"SuperVU failed to allocate virtual memory below 256MB.")
            .SetUserText(guiTranslateLongText(L"!Notice:superVU:VirtualMemoryAlloc",
                                              L"Out of Memory (sorta): The SuperVU recompiler was unable to "
                                              L"reserve the specific memory ranges "
                                              L"required, and will not be available for use.  This is not a "
                                              L"critical error, since the sVU rec is "
                                              L"obsolete, and you should use microVU instead anyway. :)"));
    }
    t.codeReserve = reserve;
    makeTables(unit);
    makeStaticArea(t);
    t.codeCursor = reserve->GetPtr();
}

void svuReset(int unit)
{
    SvuUnitTables& t = svuUnits[unit];
    if (diagConsoleEnabled) DiagConsole.WriteLine("SuperVU%d: Resetting function and block lists.", unit);
    // The lookup tables are nulled and the programs deleted before the cache is decommitted, so no
    // entry is left pointing at discarded code.
    makeTables(unit);
    deletePrograms(t, unit);
    if (t.codeReserve && t.codeReserve->GetPtr()) {
        if (diagConsoleEnabled) DiagConsole.WriteLine("SuperVU%u: Resetting recompiler cache.", unit);
        makeStaticArea(t);
        std::memset(t.staticArea, 0, std::min<u32>(4096, t.staticBytes));
        t.codeReserve->DecommitAll();
        t.codeCursor = t.codeReserve->GetPtr();
    }
}

void svuShutdown(int unit)
{
    SvuUnitTables& t = svuUnits[unit];
    // Must come first, as it walks the retired lists that are freed below. The pointers are nulled
    // afterwards so that makeTables allocates again and svuClear returns early.
    deletePrograms(t, unit);
    delete[] t.programByPc;
    delete[] t.blockByPc;
    delete[] t.retired;
    t.programByPc = nullptr;
    t.blockByPc = nullptr;
    t.retired = nullptr;
    delete t.codeReserve;
    t.codeReserve = nullptr;
    t.codeCursor = nullptr;
    std::free(t.staticArea);
    t.staticArea = t.staticNext = nullptr;
    t.staticBytes = 0;
}

// Takes programs built from the written bytes out of use without deleting them, so microcode that
// is uploaded again can get its old translation back from svuGetProgram.
void svuClear(int unit, u32 addr, u32 size)
{
    SvuUnitTables& t = svuUnits[unit];
    if (!t.programByPc) return;
    // The size is rounded up to whole 8-byte pairs: addr 0x10 with size 4 gives end 0x18, which
    // overlaps a range starting at 0x10 but not one starting at 0x18.
    const u32 end = addr + ((size + 7) & ~7u);
    for (size_t i = 0; i < t.programs.size();) {
        SvuProgram* program = t.programs[i];
        const bool overlaps =
            std::any_of(program->ranges.begin(), program->ranges.end(), [&](const SvuProgramRange& r) {
                return addr < u32(r.start) + r.size && r.start < end;
            });
        if (!overlaps) {
            ++i;
            continue;
        }
        // The erase moves the next program into slot i, so i is not advanced on this path.
        t.programs.erase(t.programs.begin() + i);
        const u32 pair = program->startPc / 8;
        t.programByPc[pair] = nullptr;
        SvuProgramList& list = t.retired[pair];
        list.push_back(program);
        // Past the limit the oldest retired program goes. Its code bytes are not reclaimed until
        // the cache is reset, since the cursor only moves forward.
        if (list.size() > svuRetiredLimit) {
            delete list.front();
            list.erase(list.begin());
        }
    }
}

bool svuProgramMatches(int unit, const SvuProgram& program)
{
    const u8* micro = (unit ? VU1 : VU0).microMem;
    for (const SvuProgramRange& r : program.ranges)
        if (fastMemCompare(r.copy, micro + r.start, r.size)) return false;
    return true;
}

// Looks for a live program, then a retired one whose bytes match, and compiles last. The result is
// always an address to jump to: without a program it is the exit code, with TPC set so that the
// next run resumes at startPc.
extern "C" u8* svuGetProgram(u32 startPc, u32 unit)
{
    try {
        SvuUnitTables& t = svuUnits[unit];
        const u32 pair = startPc / 8;
        // No bytes are compared here, so this relies on svuClear having removed programs whose
        // microcode was overwritten.
        if (SvuProgram* program = t.programByPc[pair]) return program->code;
        SvuProgramList& list = t.retired[pair];
        for (size_t i = 0; i < list.size(); ++i) {
            if (!svuProgramMatches(int(unit), *list[i])) continue;
            SvuProgram* program = list[i];
            list.erase(list.begin() + i);
            t.programByPc[pair] = program;
            t.programs.push_back(program);
            return program->code;
        }
        SvuProgram* program = svuCompileProgram(int(unit), startPc);
        // May store null when the compile was put off for a reset; control then falls through to
        // the exit path below.
        t.programByPc[pair] = program;
        if (program) return program->code;
    } catch (...) {
        // Nothing may unwind through the generated frames: the run ends here and Execute
        // rethrows.
        svuRunFailure.Hold();
    }
    (unit ? VU1 : VU0).VI[REG_TPC].UL = startPc;
    return reinterpret_cast<u8*>(&svuExitProgram);
}

// Builds the blocks reachable from startPc, then links and analyses them for svuCompileProgram,
// which deletes them once it is done.
void svuBuildGraph(int unit, u32 startPc)
{
    makeCurrent(unit);
    svuProgramStartPc = startPc;
    SvuUnitTables& t = svuUnits[unit];
    std::fill_n(t.blockByPc, svuMemSize(unit) / 8, nullptr);
    svuDeleteBlocks();
    // The build works in the unit's pipeline records and code word; a run on the interpreter
    // finds them as it left them.
    VuCoreState& vu = *vuRecCurrentUnit;
    VuCoreState saved;
    std::memcpy(&saved, &vu, sizeof(vu));
    svuBuildBlock(nullptr, startPc, SvuPipes());
    std::memcpy(vu.fmacPipe, saved.fmacPipe, sizeof(vu.fmacPipe));
    vu.fdivPipe = saved.fdivPipe;
    vu.efuPipe = saved.efuPipe;
    std::memcpy(vu.ialuPipe, saved.ialuPipe, sizeof(vu.ialuPipe));
    vu.currentWord = saved.currentWord;
    // Parents are derived from the finished child lists, before the liveness passes run.
    for (SvuBlock* block : svuBlocks)
        for (SvuBlock* child : block->children)
            child->parents.push_back(block);
    svuBlocks.front()->type |= svuFirstBlock;
    for (SvuBlock* block : svuBlocks)
        svuInitLiveness(block);
    svuLiveness();
    svuTrimFlagWrites();
}

// Loops until a compile fits. A failed pass leaves either a larger staticBytesWanted or a null
// cursor, and the check at the top turns both into a reset. Null is returned only when that reset
// has to wait for the current run to end.
SvuProgram* svuCompileProgram(int unit, u32 startPc)
{
    for (;;) {
        SvuUnitTables& t = svuUnits[unit];
        if (cacheNearlyFull(t) || t.staticBytes != t.staticBytesWanted) {
            // A compile asked for by generated code would empty the cache it still runs from.
            if (svuRunCycles != 0) {
                svuResetPending = true;
                return nullptr;
            }
            resetBothCaches(unit);
        }
        makeCurrent(unit);
        SvuProgram* program = new SvuProgram;
        program->startPc = startPc;

        svuBuildGraph(unit, startPc);
        VuCoreState& vu = *vuRecCurrentUnit;

        bool done = false;
        if (svuStaticNeed() * 4 > t.staticBytes) {
            // At least doubles the area, rounded to 4 KB: with 4096 bytes now and 5000 words
            // needed, 20000 bytes round up to 20480, which beats 8192.
            t.staticBytesWanted = std::max(t.staticBytes * 2, (svuStaticNeed() * 4 + 4095) & ~4095u);
        } else {
            for (SvuBlock* block : svuBlocks)
                block->type &= ~svuVisited;
            svuAssignVfRegs(svuBlocks.front());
            u8* const savedCursor = xEmitCursor;
            xEmitCursor = t.codeCursor;
            svuBranchState = 0;
            done = svuRecompileBlocks(*program);
            // The cursor advances only on success. The emitter's own cursor is restored either
            // way, as other code may be emitting through it.
            if (done) t.codeCursor = xEmitCursor;
            xEmitCursor = savedCursor;
        }
        if (done) {
            program->ranges.reserve(svuBlocks.size());
            const u8* micro = vu.microMem;
            for (SvuBlock* block : svuBlocks) {
                SvuProgramRange range{block->start, u16(block->end - block->start), nullptr};
                // These copies are what svuProgramMatches later compares with micro memory. An
                // empty block still gets a one-byte allocation.
                range.copy = new u8[range.size ? range.size : 1];
                std::memcpy(range.copy, micro + range.start, range.size);
                program->ranges.push_back(range);
            }
            t.programs.push_back(program);
            ++svuCompileCount;
        }
        svuDeleteBlocks();
        if (done) return program;
        // The cache or the static area ran out: empty both caches and compile again.
        delete program;
        t.codeCursor = nullptr;
    }
}

// Books the finished run. It reads svuRunCycles, so it has to run before enterOnce clears that
// counter.
extern "C" void svuFinishRun(u32, u32 unit)
{
    VuCoreState& vu = unit ? VU1 : VU0;
    makeCurrent(int(unit));
    vu.cycleCount += u32(svuRunCycles);
    // The charge to the EE is capped while the unit's own count is not: a 5000-cycle run with
    // VUCycleSteal 2 adds 5000 to cycleCount but 6000 to cpuRegs.cycle.
    cpuRegs.cycle += u32(std::min<s32>(svuRunCycles, 3000)) * coreConfig.Speedhacks.VUCycleSteal;
    // A result still pending when the run ends is written to its register now, as the ready times
    // belong to this run's cycle count.
    if (svuQReadyAt > 0) vu.VI[REG_Q].UL = vu.divResult.UL[0];
    if (svuPReadyAt > 0) VU1.VI[REG_P].UL = VU1.efuResult.UL[0];
}

namespace
{
void enterOnce(int unit)
{
    VuCoreState& vu = unit ? VU1 : VU0;
    // Generated frames cannot be unwound by a cancellation (see recRunTranslated).
    Threading::ScopedNoCancel noCancel;
    // The mask wraps TPC into micro memory and aligns it to a pair: for a 0x1000-byte memory it is
    // 0xff8, so 0x100c becomes 8.
    svuEnterProgram(vu.VI[REG_TPC].UL & (svuMemSize(unit) - 8), u32(unit));
    svuRunCycles = 0;
    // No generated code is on the stack any more, so the reset that svuCompileProgram postponed
    // can be done here.
    if (svuResetPending) {
        svuResetPending = false;
        resetBothCaches(unit);
    }
    // Comes last so that a throw leaves the counter cleared and a pending reset already carried
    // out.
    svuRunFailure.RethrowIfHeld();
}
} // namespace

void svuVu0Execute(u32 cycles)
{
    if (!(vpuStat() & vpuStatVu0Running)) return;
    svuVu0Budget = cycles;
    enterOnce(0);
}

void svuVu1Execute(u32)
{
    // VU1 runs each program to its end, whatever the caller's budget, and starts the next while
    // the unit stays marked running. Its code checks a backstop at the places VU0 code checks its
    // budget, so that a program without an end still gives the core thread back (the caller's
    // wait loop enters again at TPC); no program that ends within it notices.
    s64 left = svuVu1Backstop;
    while ((vpuStat() & vpuStatVu1Running) && left > 0) {
        svuVu0Budget = u32(left);
        const u32 before = VU1.cycleCount;
        enterOnce(1);
        // The unsigned difference stays correct when cycleCount wraps: from 0xfffffff0 to 0x10 is
        // 0x20 cycles.
        left -= s32(VU1.cycleCount - before);
    }
}
