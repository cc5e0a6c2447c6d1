/*
 * Manages the life of a unit record: its code cache, its dispatcher page and the programs compiled
 * into it. mvuUnitInit allocates the memory, but a unit can run only after mvuUnitRestart has
 * emitted the dispatchers and set the code pointers. mvuUnitForget keeps the programs and makes
 * the next lookup compare them with memory. After each run afterRun books the cycles and restarts
 * a unit whose cache is full. mvuUnitRelease frees the memory and the programs.
 */
#include "x86/microVU/MicroVuUnit.h"

#include <algorithm>
#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"
#include "Utilities/Translation.h"
#include "core/base/EeRegisters.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86emitter/HostCpu.h"

namespace
{
// A code cache whose last pages are never committed: code written there faults.
class MvuCodeCache final : public CodeCacheReserve
{
public:
    explicit MvuCodeCache(const wxString& name) : CodeCacheReserve(name)
    {
        // One page at a time, so that no commit reaches into the tail.
        SetBlockBytes(hostPageSize);
    }

protected:
    bool CommitOnFault(u32 page) override
    {
        // Refuses the last mvuGuardBytes of the reservation: with 100 pages and 4 of them guarded,
        // page 95 is committed and page 96 is not.
        if (page + mvuGuardBytes / hostPageSize >= GetReservedPages()) return false;
        return CodeCacheReserve::CommitOnFault(page);
    }
};

void throwMissingFeature(u32 index, const wchar_t* feature)
{
    throw Exception::HardwareDeficiency()
        .SetDiagnosticText(
            FastFormatWide()
                .Write(L"microVU%d recompiler init failed: %s is not available.", index, feature)
                .ToString())
        .SetUserText(
            FastFormatWide()
                .Write(
                    guiTranslate(L"%s Extensions not found.  microVU requires a host CPU with MMX, SSE, and "
                                 L"SSE2 extensions.")
                        .wc_str(),
                    feature)
                .ToString());
}

// Undoes createProgram, which constructed the program in memory from aligned_alloc. The block sets
// are plain pointers and go first, while the program still exists.
void deleteProgram(MicroVuUnit& unit, MvuProgram* program)
{
    for (u32 pair = 0; pair < unit.progWords / 2; ++pair)
        delete program->blocks[pair];
    program->~MvuProgram();
    std::free(program);
}

void deletePrograms(MicroVuUnit& unit, MvuProgramList& list)
{
    for (MvuProgram* program : list)
        deleteProgram(unit, program);
    list.clear();
}
} // namespace

// What translation reads of a unit: the COP2 front translates on VU0's record whichever
// provider runs VU0, also when microVU0 was never reserved or its Reserve failed.
void mvuUnitSetTranslationFields(MicroVuUnit& unit, u32 index)
{
    unit.index = index;
    unit.macroMode = 0;
    unit.dataSize = unit.microSize = index ? 0x4000 : 0x1000;
    unit.progWords = unit.microSize / 4;
    // Works as a mask because the sizes are powers of two: 0x4000 bytes are 0x1000 words and give
    // 0xFFF, while 0x1000 bytes give 0x3FF.
    unit.progMask = unit.progWords - 1;
    // Runs at program start and again in mvuUnitInit, so an earlier cache is replaced.
    delete unit.regCache;
    unit.regCache = new mVUxmmCache(static_cast<int>(index));
}

namespace
{
// Run by static initialisation, so both records have these fields before any provider reserves its
// unit.
const bool unitsTranslatable = [] {
    mvuUnitSetTranslationFields(mvuUnit0, 0);
    mvuUnitSetTranslationFields(mvuUnit1, 1);
    return true;
}();
} // namespace

// Can throw part way through; the provider's Reserve then calls mvuUnitRelease. The start routine
// stays null until a restart emits it.
void mvuUnitInit(MicroVuUnit& unit, u32 index)
{
    // Zeroes by position, from compile up to but not including resumeState, so moving a member
    // across either border changes whether it is cleared here.
    std::memset(reinterpret_cast<u8*>(&unit) + offsetof(MicroVuUnit, compile), 0,
                offsetof(MicroVuUnit, resumeState) - offsetof(MicroVuUnit, compile));
    // Before anything can fail.
    mvuUnitSetTranslationFields(unit, index);

    const u32 features = x86Host.FeatureBits;
    if (!(features & x86Feature_MMX)) throwMissingFeature(index, L"MMX");
    if (!(features & x86Feature_SSE)) throwMissingFeature(index, L"SSE");
    if (!(features & x86Feature_SSE2)) throwMissingFeature(index, L"SSE2");

    unit.cacheMb = 64;
    // Set to null before the allocations that can throw, so that mvuUnitRelease does not free a
    // page that was never obtained.
    unit.cacheBase = unit.dispatchPage = nullptr;
    unit.startRoutine = nullptr;
    unit.exitRoutine = nullptr;
    unit.recordBytes = 0;
    unit.restartAfterRun = 0;
    unit.compileDepth = 0;
    unit.cutPending = 0;
    // One routine serves both units, so the second to be initialised finds it already emitted.
    if (!mvuStateCompare) mvuEmitStateCompare();

    mvuUnitAllocCache(unit);
    unit.dispatchPage = static_cast<u8*>(hostAllocExecutablePage());
    if (!unit.dispatchPage)
        throw Exception::OutOfMemory(index ? L"Micro VU1 Dispatcher" : L"Micro VU0 Dispatcher");
    // 0xCC is the x86 breakpoint instruction, so a jump into an unwritten part of the page traps.
    std::memset(unit.dispatchPage, 0xCC, hostPageSize);
}

void mvuUnitAllocCache(MicroVuUnit& unit)
{
    delete unit.cacheReserve;
    unit.cacheReserve = nullptr;
    unit.cacheBase = nullptr;
    CodeCacheReserve* reserve =
        mvuCacheReserveFactory
            ? mvuCacheReserveFactory(unit.index)
            : new MvuCodeCache(FastFormatWide().Write(L"Micro VU%u Recompiler Cache", unit.index).ToString());
    // Stored before the mapping is attempted, so the unit already owns the reserve if
    // ThrowIfNotMapped throws.
    unit.cacheReserve = reserve;
    reserve->SetProfilerName(FastFormatNarrow().Write("mVU%urec", unit.index).c_str());
    // The two requested bases lie 64 MB apart, so a full-size VU0 cache ends exactly where VU1's
    // begins: 0x3C000000 + 0x04000000 = 0x40000000.
    void* base = reinterpret_cast<void*>(unit.index ? 0x40000000u : 0x3C000000u);
    unit.cacheBase = static_cast<u8*>(reserve->Reserve(unit.cacheMb << 20, base, nullptr));
    unit.mappedMb = unit.cacheMb;
    reserve->ThrowIfNotMapped();
}

// Only notes the size, capped at 64 MB. The running cache is untouched until mvuUnitRestart sees
// that mappedMb differs.
void mvuSetCacheReserveMb(MicroVuUnit& unit, u32 mb)
{
    if (diagConsoleEnabled) DiagConsole.WriteLine("microVU%u: Changing cache size [%dmb]", unit.index, mb);
    unit.cacheMb = std::min(mb, 64u);
}

// Discards all compiled code and programs and starts the cache from its base. No pointer into old
// code may be used afterwards. With decommit the cache's pages are given back as well.
void mvuUnitRestart(MicroVuUnit& unit, bool decommit)
{
    if (unit.mappedMb != unit.cacheMb || !unit.cacheBase) mvuUnitAllocCache(unit);
    if (decommit) unit.cacheReserve->DecommitAll();
    mvuEmitDispatchers(unit);
    unit.resumeState = MvuPipeState{};
    unit.cleared = 1;
    unit.sameAsMemory = -1;
    unit.current = nullptr;
    unit.programCount = 0;
    unit.codeStart = unit.codeNext = unit.cacheBase;
    unit.codeLimit = unit.cacheBase + (unit.cacheMb << 20) - mvuCodeMargin;
    unit.recordBytes = 0;
    unit.restartAfterRun = 0;
    for (u32 pair = 0; pair < unit.progWords / 2; ++pair) {
        if (unit.lists[pair]) {
            deletePrograms(unit, *unit.lists[pair]);
            // The quick entry pointed at a program that has just been deleted.
            unit.quick[pair] = {nullptr, nullptr};
        } else {
            unit.lists[pair] = new MvuProgramList;
        }
    }
}

// Copes with a partly initialised unit, since each resource is tested for null or may be deleted
// as null. The register cache stays, because translation can still use the record.
void mvuUnitRelease(MicroVuUnit& unit)
{
    delete unit.cacheReserve;
    unit.cacheReserve = nullptr;
    unit.cacheBase = nullptr;
    if (unit.dispatchPage) hostFreeExecutablePage(unit.dispatchPage);
    unit.dispatchPage = nullptr;
    unit.startRoutine = nullptr;
    for (u32 pair = 0; pair < mvuStartPairs; ++pair) {
        if (!unit.lists[pair]) continue;
        deletePrograms(unit, *unit.lists[pair]);
        delete unit.lists[pair];
        unit.lists[pair] = nullptr;
        unit.quick[pair] = {nullptr, nullptr};
    }
    unit.current = nullptr;
}

void mvuUnitForget(MicroVuUnit& unit)
{
    // The quick table is already empty, so repeated calls cost little. lookup sets cleared back to
    // 0 when it takes a program from the list or makes one.
    if (unit.cleared == 1) return;
    unit.cleared = 1;
    unit.resumeState = MvuPipeState{};
    for (u32 pair = 0; pair < unit.progWords / 2; ++pair)
        unit.quick[pair] = {nullptr, nullptr};
}

namespace
{
void afterRun(MicroVuUnit& unit)
{
    unit.codeNext = xEmitCursor;
    const bool cacheFull = mvuUnitFull(unit, unit.codeNext);
    if (cacheFull || unit.restartAfterRun) {
        // A restart asked for through restartAfterRun alone prints nothing and keeps the pages
        // committed.
        if (cacheFull)
            MainConsole.WriteLineColored(unit.index ? Color_Orange : Color_Magenta,
                                         "microVU%d: Program cache limit reached.", unit.index);
        // A cut run goes on from the state its exit stored.
        const MvuPipeState resume = unit.resumeState;
        // Called from the exit routine: what the restart throws (a cache that cannot be mapped)
        // waits for Execute, and nothing compiled before may run until a Reset maps a cache.
        try {
            // The pages of a full cache are given back, so that the unit holds no more host memory
            // than its code and records of one fill.
            mvuUnitRestart(unit, cacheFull);
        } catch (...) {
            mvuHeldFailure(unit).Hold();
            unit.startRoutine = nullptr;
        }
        // The restart cleared resumeState, so a cut run gets its saved state back; otherwise the
        // next run starts with an empty pipeline.
        if (unit.cutPending) unit.resumeState = resume;
    }
    // An overrun counts in full, because the unsigned subtraction wraps: a budget of 1000 with -20
    // left gives 1020.
    const u32 used = unit.cycleBudget - static_cast<u32>(unit.cyclesLeft);
    // From here on cyclesLeft holds the cycles used, not those remaining.
    unit.cyclesLeft = static_cast<s32>(used);
    mvuState(unit).cycleCount += used;
    // With VU1 on its own thread its run does not advance the EE's cycle counter here.
    if (unit.index == 1 && coreConfig.MtvuMode()) return;
    // The charge is capped at 3000 cycles per run before scaling: 5000 used cycles with a
    // VUCycleSteal of 2 add 6000, and a setting of 0 adds nothing.
    cpuRegs.cycle += std::min(used, 3000u) * coreConfig.Speedhacks.VUCycleSteal;
}
} // namespace

void mvuAfterRun0()
{
    afterRun(mvuUnit0);
}

void mvuAfterRun1()
{
    afterRun(mvuUnit1);
}
