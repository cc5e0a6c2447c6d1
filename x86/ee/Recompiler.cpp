// The recompiler around its blocks: the provider, the host memory it reserves, the stubs through
// which translated code is entered, left, dispatched and sent to the compiler, the reset and the
// run loop.
#include "EeRecompiler.h"

#include <cstring>
#include <unordered_set>
#include <xmmintrin.h>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/GuestFault.h"
#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/Translation.h"
#include "Utilities/VirtualMemory.h"
#include "core/base/EeEvents.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/ee/R5900Exceptions.h"
#include "core/memory/PageProtection.h"
#include "x86emitter/MmxState.h"
#include "x86/ee/VtlbCodegen.h"
#include "x86emitter/x86emitter.h"

CodeCacheReserve* eeRecCodeCache;
SparseVmReserve* eeRecRamCopy;
SparseVmReserve* eeRecLut;
// In megabytes. reserveMemory halves it each time the host refuses the range, so after a success
// it tells what was obtained, not what was asked for.
u32 eeRecCodeCacheMB = 64;

// While this is set, resetState only requests a reset, because eeRecReset would decommit the code
// being executed.
bool eeRecExecuting;
// Set by eeRecReset and cleared by runLoop and releaseMemory: with no run in between, a second
// reset has nothing to undo and stops after the allocation.
std::atomic<u32> eeRecFreshlyReset;
std::atomic<u32> eeRecResetPending;

u8* eeRecStubEventTest;
u8* eeRecStubDispatch;
u8* eeRecStubCompile;
u8* eeRecStubCompileInBlock;
u8* eeRecStubEnter;
u8* eeRecStubExit;
u8* eeRecStubInterpret;
u8* recManualBlockDiscard;
u8* recManualPageReset;

// Page-aligned and one page long because its protection is switched as a whole: generateStubs
// makes it writable, fills it and then takes write access away again.
alignas(4096) u8 eeRecStubPage[4096];

void (*eeRecPreBlockWatch)(u32 pc);
u32 eeRecPcWriteBackWord;

namespace
{

const u32 cacheBase = 0x30000000;
const u32 cacheDefaultCommit = 0x400000;
const u32 commitBlockBytes = 0x4000;
const u32 initialInstInfoRecords = 128;

// The two stack values the enter stub established, read by the stack-frame check.
u32 savedEsp;
u32 savedEbp;

// The translation table: a freshly committed block reads as "not compiled".
class RecLutReserve final : public SparseVmReserve
{
public:
    RecLutReserve() : SparseVmReserve(L"R5900 RAM LUT") {}

protected:
    // One 32-bit entry stands for one guest word, so a block of 0x4000 bytes holds 4096 entries
    // and covers 16 KB of guest code. The stub's address is read at commit time, so generateStubs
    // has to run before an entry is first touched.
    void AfterBlockCommit(u8* blockAddress) override
    {
        SparseVmReserve::AfterBlockCommit(blockAddress);
        u32* entries = reinterpret_cast<u32*>(blockAddress);
        const u32 value = static_cast<u32>(reinterpret_cast<uptr>(eeRecStubCompile));
        for (u32 i = 0; i < GetBlockPages() * hostPageSize / 4; ++i)
            entries[i] = value;
    }
};

// Pads with INT3 to the next 16-byte boundary: a cursor ending in 4 gets twelve bytes. The padding
// traps when run, so no stub may fall through into an aligned one.
void alignStub()
{
    // Hosts with SSSE3 fetch unaligned code as fast.
    if (x86Host.FeatureBits & x86Feature_SSSE3) return;
    while (reinterpret_cast<uptr>(xEmitCursor) & 15)
        xEmitByte(0xcc);
}

EEREC_FASTCALL void eventTestSafely()
{
    recGuarded(eeRecDispatchEventTest);
}

// After a successful compilation this returns to the compile stub, which dispatches the pc again.
// An exception is caught here and handed to recLeave instead of unwinding through the stub that
// made the call.
EEREC_FASTCALL void compileSafely(u32 pc)
{
    // Held outside the try block so that recLeave is called once the handler has ended.
    std::exception_ptr e;
    try {
        eeRecCompileBlock(pc);
        return;
    } catch (...) {
        e = std::current_exception();
    }
    // The half-made block is never entered: its entry and record are forgotten at the reset
    // the next compilation performs.
    recCurBlock = nullptr;
    recCurBlockLutSlot = nullptr;
    eeRecResetPending.exchange(1);
    recLeave(std::move(e));
}

// The 4 KB pages whose code ran on the interpreter's step since the last reset, each reported
// once on the performance log with why it has no blocks.
std::unordered_set<u32> interpretedPages;

// The page is entered in the set only while the log is active, so switching the log on later still
// reports it. A pc of 0x00081234 is remembered as 0x81 and printed as 0x00081000.
void reportInterpretedPage(u32 pc)
{
    if (!consoleLogEeRecPerf.IsActive() || !interpretedPages.insert(pc >> 12).second) return;
    const char* why = (pc & 3)                ? "the pc is not on a word"
                      : !eeRecPageHasTable(pc) ? "outside RAM and ROM"
                                               : "the page is not direct memory";
    consoleLogEeRecPerf.WriteFormatted("Interpreted page @ 0x%08X : %s", pc & ~0xfffu, why);
}

// The interpreter's step for pc: its fetch raises the guest's TLB miss or address error where
// the recompiler has no code to run.
EEREC_FASTCALL void interpretSafely()
{
    reportInterpretedPage(cpuRegs.pc);
    recGuarded([] {
        // Each step starts at an address as a block does, and is watched as one.
        if (coreConfig.Cpu.Recompiler.PreBlockCheckEE && eeRecPreBlockWatch) eeRecPreBlockWatch(cpuRegs.pc);
        eeInterpretOne();
        // The accumulator counts eighths of a cycle: 20 adds 2 cycles and leaves 4 eighths for the
        // next step.
        cpuRegs.cycle += eeOpCycleAccum >> 3;
        eeOpCycleAccum &= 7;
        // The signed difference survives the counter's wrap: cycle 5 against deadline 0xFFFFFFF0
        // gives 21, which is due, while a plain unsigned comparison would say it is not.
        if (static_cast<s32>(cpuRegs.cycle - eeEventDeadline) >= 0) eeRecDispatchEventTest();
    });
}

EEREC_FASTCALL void manualDiscardSafely(u32 physStart, u32 words)
{
    recGuarded([=] { eeRecManualDiscard(physStart, words); });
}

EEREC_FASTCALL void manualResetSafely(u32 physStart, u32 words)
{
    recGuarded([=] { eeRecManualReset(physStart, words); });
}

} // namespace

// Emits a comparison of ebp, then esp, with the values the enter stub saved. On a mismatch the
// hook gets 1 for ebp or 0 for esp in ecx and the found value in edx, and the saved value is
// reloaded. The hook call may clobber eax, ecx and edx, so the check belongs before code that
// loads them.
void recEmitStackFrameCheck()
{
    if (!coreConfig.Cpu.Recompiler.StackFrameChecks) return;
    xAluRegMem(xCMP, ebp, xMemOperand(&savedEbp));
    {
        xPendingJump8 same(xCondE);
        xMovRegImm(ecx, 1);
        xMovRegReg(edx, ebp);
        xCallTo((const void*)eeRecStackCheckHook);
        xMovRegMem(ebp, xMemOperand(&savedEbp));
        same.SetTarget();
    }
    xAluRegMem(xCMP, esp, xMemOperand(&savedEsp));
    xPendingJump8 same(xCondE);
    xAluRegReg(xXOR, ecx, ecx);
    xMovRegReg(edx, esp);
    xCallTo((const void*)eeRecStackCheckHook);
    xMovRegMem(esp, xMemOperand(&savedEsp));
    same.SetTarget();
}

namespace
{

// Needs the pc in both eax and ebx. The upper 16 bits pick a page value, and the whole pc is added
// to it: for 0x00101234 the entry is read at eeRecLutPages[0x10] + 0x00101234. The page values
// must therefore already allow for the pc's upper half.
void emitDispatchTail()
{
    xShiftRegImm(xSHR, eax, 16);
    xMovRegMem(ecx, xMemOperand(xAddrExpr::Scaled(eax, 4) + (const void*)eeRecLutPages));
    xCallJmpMem(true, xMemOperand(ecx + ebx));
}

void generateStubs()
{
    hostProtectPages(PageAccess::ReadWrite, eeRecStubPage, sizeof(eeRecStubPage));
    std::memset(eeRecStubPage, 0xcc, sizeof(eeRecStubPage));
    // The emitter position is shared with the block compiler, so it is put back once the stubs are
    // written.
    u8* const saved = xEmitCursor;
    xEmitCursor = eeRecStubPage;

    // No jump follows the call: control runs straight on into the dispatch stub, so nothing, not
    // even alignment padding, may be emitted between the two.
    eeRecStubEventTest = xEmitCursor;
    xCallTo((const void*)eventTestSafely);

    eeRecStubDispatch = xEmitCursor;
    recEmitStackFrameCheck();
    xMovRegMem(eax, xMemOperand(&cpuRegs.pc));
    xMovRegReg(ebx, eax);
    // A pc off a word would address between two entries: it runs on the interpreter's step,
    // which raises the guest's address error.
    xTestRegImm(eax, 3);
    // The target is set further down, at the interpret stub; the four-byte displacement leaves
    // room for the stubs in between.
    xPendingJump unaligned(4, xCondNE);
    emitDispatchTail();

    alignStub();
    eeRecStubCompile = xEmitCursor;
    recEmitStackFrameCheck();
    xMovRegMem(ecx, xMemOperand(&cpuRegs.pc));
    xCallTo((const void*)compileSafely);
    xMovRegMem(eax, xMemOperand(&cpuRegs.pc));
    xMovRegReg(ebx, eax);
    emitDispatchTail();

    alignStub();
    eeRecStubCompileInBlock = xEmitCursor;
    xJumpTo(xCondAlways, eeRecStubCompile);

    alignStub();
    // Saves the callee-saved registers below the caller's frame and builds a second, small frame
    // at esp + 8 whose return address is the exit stub. With ebp on a 16-byte boundary, esp
    // becomes ebp - 32, so the saved registers lie at esp + 20 to esp + 31, clear of the inner
    // frame at esp + 8 to esp + 15.
    eeRecStubEnter = xEmitCursor;
    xPushReg(ebp);
    xMovRegReg(ebp, esp);
    xAluRegImm(xAND, esp, -16);
    xAluRegImm(xSUB, esp, 32);
    xMovMemReg(xMemOperand(ebp + -12), edi);
    xMovMemReg(xMemOperand(ebp + -8), esi);
    xMovMemReg(xMemOperand(ebp + -4), ebx);
    xMovMemImm(xMem32(esp + 12), 0);
    // The immediate is the last four bytes of the store just emitted. It is filled in below, when
    // the exit stub's address is known.
    u8* const exitImmediate = xEmitCursor - 4;
    xMovMemReg(xMemOperand(esp + 8), ebp);
    xLeaReg(ebp, xMemOperand(esp + 8));
    xMovMemReg(xMemOperand(&savedEsp), esp);
    xMovMemReg(xMemOperand(&savedEbp), ebp);
    xJumpTo(xCondAlways, eeRecStubDispatch);

    alignStub();
    eeRecStubExit = xEmitCursor;
    const u32 exitAddress = static_cast<u32>(reinterpret_cast<uptr>(eeRecStubExit));
    std::memcpy(exitImmediate, &exitAddress, 4);
    // The first LEAVE drops the inner frame and brings back the outer ebp, through which the saved
    // registers are reached; the second restores the host caller's esp and ebp.
    xEmitByte(0xc9); // LEAVE
    xMovRegMem(edi, xMemOperand(ebp + -12));
    xMovRegMem(esi, xMemOperand(ebp + -8));
    xMovRegMem(ebx, xMemOperand(ebp + -4));
    xEmitByte(0xc9);
    xRet();

    alignStub();
    eeRecStubInterpret = xEmitCursor;
    unaligned.SetTarget();
    xCallTo((const void*)interpretSafely);
    xJumpTo(xCondAlways, eeRecStubDispatch);

    alignStub();
    recManualBlockDiscard = xEmitCursor;
    xCallTo((const void*)manualDiscardSafely);
    xJumpTo(xCondAlways, eeRecStubExit);

    alignStub();
    recManualPageReset = xEmitCursor;
    xCallTo((const void*)manualResetSafely);
    xJumpTo(xCondAlways, eeRecStubExit);

    xEmitCursor = saved;
    hostProtectPages(PageAccess{true, false, true}, eeRecStubPage, sizeof(eeRecStubPage));
    eeRecBlockIndex.SetDefaultTarget(reinterpret_cast<uptr>(eeRecStubCompile));
}

wxString missingExtensionText(const wxString& format, const char* name)
{
    return wxString::Format(format, wxString(name));
}

void reserveMemory()
{
    const struct {
        u32 bit;
        const char* name;
    } required[] = {{x86Feature_MMX, "MMX"}, {x86Feature_SSE, "SSE"}, {x86Feature_SSE2, "SSE2"}};
    // Start-up identifies the host first; a program that did not gets it done here.
    x86Host.QueryCpuid();
    for (const auto& r : required) {
        if (x86Host.FeatureBits & r.bit) continue;
        throw Exception::HardwareDeficiency()
            .SetDiagnosticText(missingExtensionText(L"R5900-32 recompiler init failed: %s is not available.", r.name))
            .SetUserText(missingExtensionText(
                guiTranslate(L"%s Extensions not found.  The R5900-32 recompiler requires a host CPU with MMX, "
                             L"SSE, and SSE2 extensions."),
                r.name));
    }
    eeRecFillOpcodeTables();
    // Translated loads and stores reach the page handlers through these dispatchers.
    vtlbGenerateDispatchers();
    if (!eeRecCodeCache) {
        pageFaultCreateSource();
        eeRecCodeCache = new CodeCacheReserve(L"R5900-32 Recompiler Cache", cacheDefaultCommit);
    }
    eeRecCodeCache->SetProfilerName("EErec");
    // Starting from 64, the sizes tried are 64, 32, 16 and 8. After a failure below 16 the loop
    // gives up and ThrowIfNotMapped reports it. A cache that is already mapped skips the loop.
    while (!eeRecCodeCache->GetPtr()) {
        if (eeRecCodeCache->Reserve(eeRecCodeCacheMB << 20, reinterpret_cast<void*>(cacheBase))) break;
        if (eeRecCodeCacheMB < 16) break;
        eeRecCodeCacheMB /= 2;
    }
    eeRecCodeCache->ThrowIfNotMapped();
}

// Each pointer is set to null after its memory is freed, because reserveMemory and eeRecAllocate
// create only what is null.
void releaseMemory()
{
    if (eeRecReleaseSeam) eeRecReleaseSeam();
    // The next reset works on new reserves: it must not be skipped.
    eeRecFreshlyReset.store(0);
    delete eeRecCodeCache;
    eeRecCodeCache = nullptr;
    delete eeRecRamCopy;
    eeRecRamCopy = nullptr;
    delete eeRecLut;
    eeRecLut = nullptr;
    eeRecBlockIndex.Clear();
    alignedFree(eeRecConstPool);
    eeRecConstPool = nullptr;
    eeRecConstPoolFill = 0;
    std::free(eeRecInstInfoBuf);
    eeRecInstInfoBuf = nullptr;
    eeRecInstInfoCapacity = 0;
    alignedFree(eeRecGuardTable);
    eeRecGuardTable = nullptr;
}

void resetState()
{
    if (eeRecExecuting) {
        eeRecResetPending.exchange(1);
        return;
    }
    eeRecReset();
}

void nothing() {}

// Enters translated code once and returns when it is left. ExitCpuExecute is the ordinary way to
// stop and is swallowed; other exceptions go on to the caller. On each path the host's MXCSR is
// restored and eeRecExecuting cleared first.
void runLoop()
{
    eeRecFreshlyReset.store(0);
    eeRecExecuting = true;
    const u32 savedMxcsr = _mm_getcsr();
    _mm_setcsr(fpuMxcsrActive.bitmask);
    try {
        recRunTranslated(reinterpret_cast<void (*)()>(eeRecStubEnter));
    } catch (Exception::ExitCpuExecute&) {
    } catch (...) {
        _mm_setcsr(savedMxcsr);
        eeRecExecuting = false;
        throw;
    }
    _mm_setcsr(savedMxcsr);
    eeRecExecuting = false;
}

// runLoop clears the flag on entry, so finding it set during a run means that a reset has taken
// place since, and the loop has to be left.
void testStopRequest()
{
    if (eeRecFreshlyReset.load() || eeCoreThreadLink().HasPendingStateChange())
        throw Exception::ExitCpuExecute();
}

void rethrow(const Exception::BaseException& ex)
{
    ex.ThrowCopy();
}

void rethrowCpu(const BaseR5900Exception& ex)
{
    ex.ThrowCopy();
}

u32 getCacheSize()
{
    return eeRecCodeCacheMB;
}

// Only records the size; it takes effect when reserveMemory next runs without a mapped cache.
void setCacheSize(u32 megabytes)
{
    eeRecCodeCacheMB = megabytes;
}

// Takes ownership of reserve: on failure it is deleted here, after its name has been copied for
// the exception.
SparseVmReserve* makeSparse(SparseVmReserve* reserve, u32 bytes)
{
    reserve->SetBlockBytes(commitBlockBytes);
    if (!reserve->ReserveRange(bytes)) {
        const wxString name = reserve->GetName();
        delete reserve;
        throw Exception::OutOfMemory(name);
    }
    return reserve;
}

} // namespace

// Can be called again at any time outside a run: existing buffers are kept, while the page tables,
// the stubs and the guard entries are rebuilt on each call. If an allocation throws, the earlier
// ones stay in their globals for releaseMemory or the next attempt.
void eeRecAllocate()
{
    if (!eeRecRamCopy) eeRecRamCopy = makeSparse(new SparseVmReserve(L"R5900 RAM copy"), eeRecRamBytes);
    if (!eeRecLut) eeRecLut = makeSparse(new RecLutReserve(), eeRecLutBytes);
    if (!eeRecGuardTable) {
        // 0x10000 bytes give 16384 entries of four bytes, one for each word of a 64 KB guest page.
        eeRecGuardTable = static_cast<u32*>(alignedMalloc(0x10000, 4096));
        if (!eeRecGuardTable) throw Exception::OutOfMemory(L"R5900 RAM LUT");
    }
    eeRecFillPageTables();
    if (!eeRecConstPool) {
        eeRecConstPool = static_cast<u8*>(alignedMalloc(eeRecConstPoolBytes, 16));
        if (!eeRecConstPool) throw Exception::OutOfMemory(L"R5900-32 SIMD Constants Buffer");
    }
    if (!eeRecInstInfoBuf) {
        eeRecInstInfoBuf = static_cast<EeInstInfo*>(std::malloc(initialInstInfoRecords * sizeof(EeInstInfo)));
        if (!eeRecInstInfoBuf) throw Exception::OutOfMemory(L"R5900-32 InstCache");
        eeRecInstInfoCapacity = initialInstInfoRecords;
    }
    // Must come before the loop below, which copies the interpret stub's address into the guard
    // entries.
    generateStubs();
    for (u32 i = 0; i < 0x10000 / 4; ++i)
        eeRecGuardTable[i] = static_cast<u32>(reinterpret_cast<uptr>(eeRecStubInterpret));
    mmxUsed = 0;
}

void eeRecReset()
{
    eeRecAllocate();
    if (eeRecFreshlyReset.exchange(1)) return;
    eeRecResetPending.exchange(0);
    interpretedPages.clear();
    MainConsole.WriteLineColored(Color_StrongBlack, "EE/vA5900-32 Recompiler Reset");

    eeRecCodeCache->DecommitAll();
    eeRecRamCopy->DecommitAll();
    // Forgets each translated block at once: an entry touched later lies in a newly committed
    // block, which AfterBlockCommit fills with the compile stub.
    eeRecLut->DecommitAll();

    recMaxCompiledPc = 0;
    recConstPoolReset();
    std::memset(eeRecInstInfoBuf, 0, eeRecInstInfoCapacity * sizeof(EeInstInfo));
    eeRecBlockIndex.Clear();
    ramPageTrackingReset();

    xEmitCursor = eeRecCodeCache->GetPtr();
    recNextBlockCode = eeRecCodeCache->GetPtr();
    mmxUsed = 0;
    recBranchState = 0;
}

void EEREC_FASTCALL eeRecPreBlockHook(u32 pc)
{
    if (eeRecPreBlockWatch) recGuarded([=] { eeRecPreBlockWatch(pc); });
}

void EEREC_FASTCALL eeRecStackCheckHook(u32, u32) {}

const EeCpuProvider eeRecompilerCpu = {
    reserveMemory,   // ReserveMemory
    releaseMemory,   // ReleaseMemory
    resetState,      // ResetState
    nothing,         // StepOne
    runLoop,         // RunLoop
    testStopRequest, // TestStopRequest
    rethrow,         // RethrowException
    rethrowCpu,      // RethrowCpuException
    eeRecClearRange, // ClearRange
    getCacheSize,    // GetCacheSize
    setCacheSize,    // SetCacheSize
};
