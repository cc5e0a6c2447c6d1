/*
 * Emits the x86 code through which translated EE code reaches memory: an address is looked up in
 * vtlbVirtualMap, and the sum of address and entry is either a host address or a handler value.
 * For a run-time address the lookup leaves that sum in ecx and its sign in the flags, and a branch
 * on them enters a fixed page of dispatchers, which call the handler and jump back through ebx.
 * For an address known at translation time the translator decides itself, so the emitted code has
 * no lookup. vtlbGenerateDispatchers must have filled the page before an emitted branch runs.
 */
#include "x86/ee/VtlbCodegen.h"

#include "SystemBase/CoreConfig.h"
#include "Utilities/VirtualMemory.h"
#include "core/base/EeHwRegImage.h"
#include "core/memory/Vtlb.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/regalloc/RegAlloc.h"

alignas(4096) u8 vtlbHandlerStubs[4096];

namespace
{

bool dispatchersGenerated;

int widthIndex(int bits)
{
    switch (bits) {
    case 8:
        return vtlbWidth8;
    case 16:
        return vtlbWidth16;
    case 32:
        return vtlbWidth32;
    case 64:
        return vtlbWidth64;
    default:
        return vtlbWidth128;
    }
}

// The low 8 or 16 bits of eax, extended to 32.
void extendEax(int bits, bool sign)
{
    const xExtendOp op = sign ? xMOVSX : xMOVZX;
    if (bits == 8)
        op(eax, al);
    else if (bits == 16)
        op(eax, ax);
}

// Entered with the map entry in eax and address + entry in ecx. The low byte of the entry is the
// handler's number, so taking the mark and that number off ecx leaves the address the handler
// expects. ebx must survive the handler, as it holds the way back.
void emitDispatcher(int mode, int width, bool sign)
{
    xExtendReg8(xMOVZX, eax, al);
    xAluRegImm(xSUB, ecx, static_cast<s32>(vtlbHandlerMark));
    xAluRegReg(xSUB, ecx, eax);
    xCallJmpMem(false, xMemOperand(xAddrExpr::Scaled(eax, 4) + &vtlbHandlers[width][mode][0]));
    if (mode == vtlbDirRead) extendEax(width == vtlbWidth8 ? 8 : width == vtlbWidth16 ? 16 : 32, sign);
    xJmpReg(ebx);
}

xMemOperand hostAt(u32 translated)
{
    return xMemOperand(static_cast<uptr>(translated));
}

// HandlerAddress and Id mean something only when IsHandler is true; otherwise translated is a host
// address. The sums wrap modulo 2^32, like the ADD in the emitted lookup.
struct ConstTranslation {
    u32 entry;
    u32 translated;
    bool IsHandler() const { return vtlbDetail::isHandler(translated); }
    u32 HandlerAddress() const { return translated - (entry & 0xff) - vtlbHandlerMark; }
    int Id() const { return entry & 0xff; }
};

ConstTranslation translate(u32 address)
{
    const u32 entry = vtlbVirtualMap[address >> vtlbPageShift];
    return ConstTranslation{entry, address + entry};
}

// The handler of INTC_STAT reads advance time only under the IntcStat hack.
bool readsIntcStatImage(const ConstTranslation& t, int bits)
{
    return bits == 32 && t.HandlerAddress() == eeHwAddrIntcStat && !coreConfig.Speedhacks.IntcStat;
}

void callHandler(const ConstTranslation& t, int width, int mode)
{
    // The flush comes first because it may use ecx. A second argument is not loaded here: the
    // caller's code must already have it in edx.
    recFlushForCall(vtlbConstCallFlushFlags);
    xMovRegImm(ecx, static_cast<s32>(t.HandlerAddress()));
    xCallTo(vtlbHandlers[width][mode][t.Id()]);
}

} // namespace

u8* vtlbDispatcherSlot(int mode, int sign, int width)
{
    return vtlbHandlerStubs + 64 * (7 * mode + width + 5 * sign);
}

void vtlbGenerateDispatchers()
{
    if (dispatchersGenerated) return;
    dispatchersGenerated = true;
    hostProtectPages(PageAccess::ReadWrite, vtlbHandlerStubs, sizeof(vtlbHandlerStubs));
    std::memset(vtlbHandlerStubs, 0xCC, sizeof(vtlbHandlerStubs));
    // The emitter has one global cursor, so it is put back afterwards and the caller's block
    // continues where it was.
    u8* const saved = xEmitCursor;
    for (int mode = 0; mode < 2; ++mode) {
        for (int width = 0; width < vtlbWidthCount; ++width) {
            for (int sign = 0; sign < 2; ++sign) {
                // Signed slots exist for 8- and 16-bit reads only. A signed 32-bit read would
                // compute slot 2 + 5 = 7, which is the 8-bit write dispatcher, so callers must not
                // ask for sign at other widths either.
                if (sign && (mode != vtlbDirRead || width > vtlbWidth16)) continue;
                xEmitCursor = vtlbDispatcherSlot(mode, sign, width);
                emitDispatcher(mode, width, sign != 0);
            }
        }
    }
    xEmitCursor = saved;
    hostProtectPages(PageAccess{true, false, true}, vtlbHandlerStubs, sizeof(vtlbHandlerStubs));
}

u32* vtlbEmitLookup()
{
    xMovRegReg(eax, ecx);
    xShiftRegImm(xSHR, eax, vtlbPageShift);
    xMovRegMem(eax, xMemOperand(xAddrExpr::Scaled(eax, 4) + vtlbVirtualMap));
    xMovRegImm(ebx, static_cast<s32>(0xCDCDCDCD));
    // The immediate is the last four bytes of the MOV just emitted; it stays a placeholder until
    // the caller fills it.
    u32* const resume = reinterpret_cast<u32*>(xEmitCursor - 4);
    // The ADD comes last because the handler branch tests its sign flag; nothing emitted between
    // the two may change the flags.
    xAluRegReg(xADD, ecx, eax);
    return resume;
}

void vtlbEmitHandlerBranch(int bits, int mode, bool sign)
{
    xJumpTo(xCondS, vtlbDispatcherSlot(mode, sign ? 1 : 0, widthIndex(bits)));
}

void vtlbEmitHandlerBranchWrapped(int bits, int mode, bool sign)
{
    // The sign test must precede the CMP, which overwrites the flags of the lookup.
    vtlbEmitHandlerBranch(bits, mode, sign);
    xAluRegImm(xCMP, ecx, 4096);
    xJumpTo(xCondB, vtlbDispatcherSlot(mode, sign ? 1 : 0, widthIndex(bits)));
}

void vtlbEmitHandlerJump(int bits, int mode, bool sign)
{
    xJumpTo(xCondAlways, vtlbDispatcherSlot(mode, sign ? 1 : 0, widthIndex(bits)));
}

void vtlbEmitHostLoad(int bits, bool sign)
{
    const xMemOperand at(ecx);
    switch (bits) {
    case 8:
        (sign ? xMOVSX : xMOVZX)(eax, xMem8(at));
        break;
    case 16:
        (sign ? xMOVSX : xMOVZX)(eax, xMem16(at));
        break;
    case 32:
        xMovRegMem(eax, at);
        break;
    case 64:
        // emitCopy64 takes the source first, emitCopy128 the destination first.
        emitCopy64(at, xMemOperand(edx));
        break;
    default:
        emitCopy128(xMemOperand(edx), at);
        break;
    }
}

namespace
{
// The value is in edx (8 to 32 bits) or edx points at it (64 and 128 bits).
void storeFromEdx(const xMemOperand& at, int bits)
{
    switch (bits) {
    case 8:
        xMovMemReg(at, dl);
        break;
    case 16:
        xMovMemReg(at, dx);
        break;
    case 32:
        xMovMemReg(at, edx);
        break;
    case 64: {
        // The source is a guest register that integer code writes as two words: reads of those
        // words are forwarded from the stores, where one 64-bit read waits for both to complete.
        xMemOperand high = at;
        xMovRegMem(eax, xMemOperand(edx));
        xMovMemReg(at, eax);
        xMovRegMem(eax, xMemOperand(xAddrExpr(edx, 4)));
        xMovMemReg(high.AddDisp4(), eax);
        break;
    }
    default:
        emitCopy128(at, xMemOperand(edx));
        break;
    }
}
} // namespace

void vtlbEmitHostStore(int bits)
{
    // eeStoreReachesReadOnly of ecx, worked in eax.
    const u32 bytes = static_cast<u32>(bits) / 8;
    // One unsigned compare covers both ends of the range. For 4 bytes, a store at start - 3 gives
    // 0 and is skipped, while one at start - 4 wraps to 0xFFFFFFFF and is done; at the far end,
    // start + size gives size + 3, which is no longer below the limit. LEA leaves ecx intact for
    // the store.
    xLeaReg(eax, xMemOperand(xAddrExpr(ecx, static_cast<s32>((bytes - 1) - eeReadOnlyHostStart()))));
    xAluRegImm(xCMP, eax, static_cast<s32>(eeReadOnlyBytes + bytes - 1));
    xPendingJump8 readOnly(xCondB);
    storeFromEdx(xMemOperand(ecx), bits);
    readOnly.SetTarget();
}

void vtlbEmitLoadConstAddr(u32 address, int bits, bool sign)
{
    const ConstTranslation t = translate(address);
    if (!t.IsHandler()) {
        const xMemOperand at = hostAt(t.translated);
        if (bits == 32)
            xMovRegMem(eax, at);
        else if (bits == 16)
            (sign ? xMOVSX : xMOVZX)(eax, xMem16(at));
        else
            (sign ? xMOVSX : xMOVZX)(eax, xMem8(at));
        return;
    }
    if (readsIntcStatImage(t, bits)) {
        xMovRegMem(eax, xMemOperand(eeHwRegWord(eeHwAddrIntcStat)));
        return;
    }
    callHandler(t, widthIndex(bits), vtlbDirRead);
    extendEax(bits, sign);
}

void vtlbEmitLoadConstAddrWide(u32 address, int bits)
{
    const ConstTranslation t = translate(address);
    if (!t.IsHandler()) {
        if (bits == 64)
            emitCopy64(hostAt(t.translated), xMemOperand(edx));
        else
            emitCopy128(xMemOperand(edx), hostAt(t.translated));
        return;
    }
    callHandler(t, widthIndex(bits), vtlbDirRead);
}

void vtlbEmitStoreConstAddr(int bits, u32 address)
{
    const ConstTranslation t = translate(address);
    if (t.IsHandler()) {
        callHandler(t, widthIndex(bits), vtlbDirWrite);
        return;
    }
    // Decided now, so a store into the read-only range emits no code at all.
    if (eeStoreReachesReadOnly(t.translated, static_cast<u32>(bits) / 8)) return;
    storeFromEdx(hostAt(t.translated), bits);
}

// Must give the same answer as the branches of the three emitters above, since it tells a caller
// what their code will do.
bool vtlbConstAddrCallsHandler(u32 address, int bits, int mode)
{
    const ConstTranslation t = translate(address);
    return t.IsHandler() && !(mode == vtlbDirRead && readsIntcStatImage(t, bits));
}

void emitCopy64(const xMemOperand& source, const xMemOperand& destination)
{
    // XMM is used only while MMX is not in use and a slot is free, so nothing cached is evicted
    // for a copy. If a grab fails, the next way is tried.
    if (!mmxUsed && anyFreeXMMslot()) {
        const int x = grabScratchXMMreg(-1, xXmmFloat);
        if (x >= 0) {
            xSimdRegMemLoad(xSimd::MOVLPS, xHostRegXMM(x), source);
            xSimdMemRegStore(xSimd::MOVLPS, destination, xHostRegXMM(x));
            releaseXMMslot(x);
            return;
        }
    }
    const int m = grabMMXreg(mmxCodeScratch, 0);
    if (m >= 0) {
        setMMXused(); // an EMMS is owed before FPU code
        xMovqMmxMem(xHostRegMMX(m), source);
        xMovqMemMmx(destination, xHostRegMMX(m));
        releaseMMXslot(m);
        return;
    }
    // The last resort goes through eax, so neither operand may be addressed through eax and its
    // old value is lost.
    xMovRegMem(eax, source);
    xMovMemReg(destination, eax);
    xMemOperand sourceHigh = source;
    xMemOperand destinationHigh = destination;
    xMovRegMem(eax, sourceHigh.AddDisp4());
    xMovMemReg(destinationHigh.AddDisp4(), eax);
}

void emitCopy128(const xMemOperand& destination, const xMemOperand& source)
{
    ScopedXmmTemp temp;
    xMovPackedLoad(xSimd::MOVAPS, temp, source);
    xMovPackedStore(xSimd::MOVAPS, destination, temp);
}
