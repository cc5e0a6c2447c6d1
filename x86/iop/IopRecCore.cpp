// The recompiler around its blocks: the provider, the code cache, the tables from guest address
// to host code, the stubs through which translated code is entered, left and chained, and the
// invalidation of blocks when IOP memory is written.
#include "IopRecompiler.h"

#include <cstring>
#include <exception>
#include <optional>

#include "SystemBase/CodeCacheReserve.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopInterpreter.h"
#include "x86emitter/x86emitter.h"

CodeCacheReserve* iopRecCodeCache;
u32 iopRecCacheMegabytes = 32;
u8* iopRecWriteCursor;
u8* iopRecBlockTables;
u32 iopRecPageLut[0x10000];
u32 iopRecPhysLut[0x10000];
EeInstInfo* iopRecInstInfo;
u32 iopRecInstInfoCapacity;
RecBlockIndex iopRecBlockIndex;
u32 iopRecMaxRamEnd;
u32 iopRecScratchWord;

u8* iopRecDispatch;
u8* iopRecCompileStub;
u8* iopRecCompileInBlockStub;
u8* iopRecEnter;
u8* iopRecExit;
u8* iopRecUnmappedStub;

namespace
{

const u32 tablesBytes = 0x640000;
const u32 ramTableOffset = 0;
const u32 romTableOffset = 0x200000;
const u32 rom1TableOffset = 0x600000;

alignas(4096) u8 dispatcherPage[4096];
// The entries of every page outside RAM, ROM and ROM1: one shared table of one page.
u32* unmappedTable;

void setPage(u32 page, u8* table, u32 tablePage, u32 phys)
{
    iopRecPageLut[page] = (u32)(uptr)table + ((tablePage - page) << 16);
    iopRecPhysLut[page] = phys;
}

void setPageRun(u32 first, u32 count, u8* table, u32 tableMask, u32 phys)
{
    for (u32 p = first; p < first + count; ++p)
        setPage(p, table, (p - first) & tableMask, phys);
}

void buildPageTables()
{
    for (u32 p = 0; p < 0x10000; ++p) {
        iopRecPageLut[p] = (u32)(uptr)unmappedTable - (p << 16);
        iopRecPhysLut[p] = 0;
    }
    u8* ram = iopRecBlockTables + ramTableOffset;
    u8* rom = iopRecBlockTables + romTableOffset;
    u8* rom1 = iopRecBlockTables + rom1TableOffset;
    const u32 segmentPhys[3] = {0, 0x80000000, 0x60000000};
    const u32 segmentBase[3] = {0x0000, 0x8000, 0xa000};
    for (int s = 0; s < 3; ++s) {
        // Four mirrors of the 2 MB RAM in the first 8 MB.
        setPageRun(segmentBase[s], 0x80, ram, 0x1f, segmentPhys[s]);
        setPageRun(segmentBase[s] + 0x1fc0, 0x40, rom, 0x3f, segmentPhys[s]);
        setPageRun(segmentBase[s] + 0x1e00, 0x04, rom1, 0x03, segmentPhys[s]);
    }
}

IOPREC_FASTCALL int runUnmapped()
{
    recGuarded([] {
        iopInterpretOne();
        if ((s32)(iopRegs.cycle - iopEventDeadline) >= 0) iopEventTest();
    });
    return iopCycleBudget <= 0;
}

IOPREC_FASTCALL void compileBlockSafely(u32 pc)
{
    std::exception_ptr e;
    try {
        iopRecCompileBlock(pc);
        return;
    } catch (...) {
        e = std::current_exception();
    }
    // A half-written block must never run: drop every translation before leaving.
    try {
        iopRecResetState();
    } catch (...) {
    }
    recLeave(std::move(e));
}

void emitDispatchSequence(std::optional<xPendingJump>* unaligned = nullptr)
{
    xMovRegMem(eax, xMemOperand(&iopRegs.pc));
    xMovRegReg(ebx, eax);
    // A register jump can leave pc off a word, where the entry address would fall between two
    // entries: such a pc runs on the interpreter's step, which reads the word there.
    if (unaligned) {
        xTestRegImm(eax, 3);
        unaligned->emplace(4, xCondNE);
    }
    xShiftRegImm(xSHR, eax, 16);
    xMovRegMem(ecx, xMemOperand(xAddrExpr::Scaled(eax, 4) + (const void*)iopRecPageLut));
    xCallJmpMem(true, xMemOperand(ecx + ebx));
}

void generateStubs()
{
    hostProtectPages(PageAccess::ReadWrite, dispatcherPage, sizeof(dispatcherPage));
    std::memset(dispatcherPage, 0xcc, sizeof(dispatcherPage));
    u8* const saved = xEmitCursor;
    xEmitCursor = dispatcherPage;

    iopRecDispatch = xEmitCursor;
    std::optional<xPendingJump> unaligned;
    emitDispatchSequence(&unaligned);

    iopRecCompileStub = xEmitCursor;
    xMovRegMem(ecx, xMemOperand(&iopRegs.pc));
    xCallTo((const void*)compileBlockSafely);
    emitDispatchSequence();

    iopRecCompileInBlockStub = xEmitCursor;
    xJumpTo(xCondAlways, iopRecCompileStub);

    iopRecEnter = xEmitCursor;
    xPushReg(edi);
    xPushReg(esi);
    xPushReg(ebx);
    xJumpTo(xCondAlways, iopRecDispatch);
    iopRecExit = xEmitCursor;
    xPopReg(ebx);
    xPopReg(esi);
    xPopReg(edi);
    xRet();

    iopRecUnmappedStub = xEmitCursor;
    unaligned->SetTarget();
    xCallTo((const void*)runUnmapped);
    xTestRegReg(eax, eax);
    xJumpTo(xCondNE, iopRecExit);
    xJumpTo(xCondAlways, iopRecDispatch);

    xEmitCursor = saved;
    hostProtectPages(PageAccess{true, false, true}, dispatcherPage, sizeof(dispatcherPage));
    iopRecBlockIndex.SetDefaultTarget((uptr)iopRecCompileStub);
}

void fillEntries(u32* entries, u32 count, u8* value)
{
    for (u32 k = 0; k < count; ++k)
        entries[k] = (u32)(uptr)value;
}

void reserveMemory()
{
    if (!iopRecCodeCache) {
        pageFaultCreateSource();
        iopRecCodeCache = new CodeCacheReserve(L"R3000A Recompiler Cache", 0x200000);
    }
    iopRecCodeCache->SetProfilerName("IOPrec");
    while (!iopRecCodeCache->GetPtr()) {
        if (iopRecCodeCache->Reserve(iopRecCacheMegabytes << 20, (void*)0x34000000)) break;
        if (iopRecCacheMegabytes < 4) break;
        iopRecCacheMegabytes /= 2;
    }
    iopRecCodeCache->ThrowIfNotMapped();
}

void releaseMemory()
{
    delete iopRecCodeCache;
    iopRecCodeCache = nullptr;
    alignedFree(iopRecBlockTables);
    iopRecBlockTables = nullptr;
    alignedFree(unmappedTable);
    unmappedTable = nullptr;
    std::free(iopRecInstInfo);
    iopRecInstInfo = nullptr;
    iopRecInstInfoCapacity = 0;
}

void nothing() {}

s32 runCycles(s32 eeCycles)
{
    iopReturnedCycles = 0;
    iopCycleBudget = eeCycles;
    recRunTranslated((void (*)())iopRecEnter);
    return iopCycleBudget + iopReturnedCycles;
}

void invalidateKey(u32 key, u32* returnedBytes);

// Whether any block still covers key: the longest block bounds how far back one can start.
bool coveredAt(u32 key, int* index)
{
    int k = iopRecBlockIndex.Find(key);
    for (; k >= 0; --k) {
        const RecBlockEntry& e = iopRecBlockIndex[k];
        if (e.startPc > key) continue;
        if (key - e.startPc >= 4 * (iopRecMaxBlockWords + 1)) break;
        const u32 words = e.size ? e.size : 1;
        if (key < e.startPc + 4 * words) {
            if (index) *index = k;
            return true;
        }
    }
    return false;
}

void clearRange(u32 address, u32 wordCount)
{
    // Only RAM is written; its four mirrors share entries but are keyed apart. The offset is the
    // lowest of the four keys, so a word at or above every RAM block costs one compare.
    if (!iopRecBlockTables || (address & 0x1fffffff) >= 0x800000) return;
    const u32 start = address & 0x1ffffc;
    for (u32 w = 0; w < wordCount; ++w) {
        const u32 offset = (start + 4 * w) & 0x1fffff;
        if (offset >= iopRecMaxRamEnd) continue;
        if (*iopRecEntry(offset) == (u32)(uptr)iopRecCompileStub) continue;
        // One mirror's pass resets the shared entries; the other mirrors' records must still go.
        for (u32 mirror = 0; mirror < 4; ++mirror) {
            const u32 key = offset + mirror * 0x200000;
            if (key < iopRecMaxRamEnd) invalidateKey(key, nullptr);
        }
    }
}

u32 getCacheSize()
{
    return iopRecCacheMegabytes;
}

void setCacheSize(u32 megabytes)
{
    iopRecCacheMegabytes = megabytes;
}

} // namespace

bool iopRecPageMapped(u32 address)
{
    return iopRecPageLut[address >> 16] + (address & 0xffff0000) != (u32)(uptr)unmappedTable;
}


void iopRecResetState()
{
    if (diagConsoleEnabled) DiagConsole.WriteLine("iR3000A Recompiler reset.");
    if (!iopRecBlockTables) {
        iopRecBlockTables = (u8*)alignedMalloc(tablesBytes, 4096);
        if (!iopRecBlockTables) throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
        unmappedTable = (u32*)alignedMalloc(0x10000, 4096);
        if (!unmappedTable) throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
    }
    // Room for the longest block, so that translated code never allocates.
    const u32 capacity = iopRecMaxBlockWords + 10;
    if (iopRecInstInfoCapacity < capacity) {
        std::free(iopRecInstInfo);
        iopRecInstInfo = (EeInstInfo*)std::malloc(capacity * sizeof(EeInstInfo));
        iopRecInstInfoCapacity = iopRecInstInfo ? capacity : 0;
        if (!iopRecInstInfo) throw Exception::OutOfMemory(L"R3000 InstCache.");
    }
    generateStubs();
    iopRecCodeCache->DecommitAll();
    fillEntries((u32*)iopRecBlockTables, tablesBytes / 4, iopRecCompileStub);
    fillEntries(unmappedTable, 0x10000 / 4, iopRecUnmappedStub);
    buildPageTables();
    std::memset(iopRecInstInfo, 0, iopRecInstInfoCapacity * sizeof(EeInstInfo));
    iopRecBlockIndex.Clear();
    iopRecMaxRamEnd = 0;
    iopRecBranchKind = 0;
    iopRecWriteCursor = iopRecCodeCache->GetPtr();
}

void iopRecInvalidateAt(u32 key, u32* returnedBytes)
{
    if (returnedBytes) *returnedBytes = 4;
    if (*iopRecEntry(key) == (u32)(uptr)iopRecCompileStub) return;
    invalidateKey(key, returnedBytes);
}

namespace
{

void invalidateKey(u32 key, u32* returnedBytes)
{
    int k;
    if (!coveredAt(key, &k)) return;

    // The extent of every block that overlaps the covering one, and those that overlap them.
    u32 low = iopRecBlockIndex[k].startPc;
    u32 high = low + 4 * (iopRecBlockIndex[k].size ? iopRecBlockIndex[k].size : 1);
    for (bool grown = true; grown;) {
        grown = false;
        for (int j = iopRecBlockIndex.Find(high - 4); j >= 0; --j) {
            const RecBlockEntry& e = iopRecBlockIndex[j];
            if (e.startPc >= high) continue;
            if (low - e.startPc >= 4 * (iopRecMaxBlockWords + 1) && e.startPc < low) break;
            const u32 end = e.startPc + 4 * (e.size ? e.size : 1);
            if (end <= low) continue;
            if (e.startPc < low) low = e.startPc, grown = true;
            if (end > high) high = end, grown = true;
        }
    }
    int first = iopRecBlockIndex.Find(low);
    while (first < iopRecBlockIndex.Count() && iopRecBlockIndex[first].startPc < low)
        ++first;
    int last = iopRecBlockIndex.Find(high - 4);
    iopRecBlockIndex.RemoveRange(first, last);

    if (diagConsoleEnabled && coveredAt(key, nullptr))
        DiagConsole.WriteError("Impossible block clearing failure");
    for (u32 a = low; a < high; a += 4)
        *iopRecEntry(a) = (u32)(uptr)iopRecCompileStub;
    if (returnedBytes) *returnedBytes = high - key;
}

} // namespace

const IopCpuProvider iopRecompilerCpu = {
    reserveMemory,    // ReserveMemory
    iopRecResetState, // ResetState
    nothing,          // RunLoop
    runCycles,        // RunCycles
    clearRange,       // ClearRange
    releaseMemory,    // ReleaseMemory
    getCacheSize,     // GetCacheSize
    setCacheSize,     // SetCacheSize
};
