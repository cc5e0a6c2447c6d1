#include "x86/unpack/VifUnpackRecompiler.h"

#include <cstring>

#include "SystemBase/CodeCacheReserve.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifUnpack.h"
#include "x86/unpack/VifUnpackSSE.h"
#include "x86emitter/HostCpu.h"

namespace
{
using VifProgramFn = void(__attribute__((fastcall)) *)(u8* dest, const u8* src);

void* const preferredBase[2] = {reinterpret_cast<void*>(0x36000000), reinterpret_cast<void*>(0x38000000)};

wxString hexAddress(const void* p)
{
    return wxString::Format(L"0x%08X", static_cast<u32>(reinterpret_cast<uptr>(p)));
}

// The reset without the wait for the VU1 thread: the cache limit calls it on the thread that
// owns the cache, which may be the VU1 thread itself.
void resetCache(VifUnpackCache& cache)
{
    if (!cache.buckets) {
        cache.buckets =
            static_cast<VifBlockBucket*>(alignedMalloc(sizeof(VifBlockBucket) * vifBucketCount, 16));
        if (!cache.buckets) Exception::ThrowOutOfMemory(L"VIF unpack bucket table");
    } else {
        for (u32 b = 0; b < vifBucketCount; ++b)
            alignedFree(cache.buckets[b].keys);
    }
    std::memset(cache.buckets, 0, sizeof(VifBlockBucket) * vifBucketCount);
    cache.programCount = 0;
    cache.writePos = nullptr;
    if (cache.codeReserve) {
        cache.codeReserve->DecommitAll();
        cache.writePos = cache.codeReserve->GetPtr();
    }
}

u32 keyWord(const VifBlockKey& key, int i)
{
    u32 w;
    std::memcpy(&w, reinterpret_cast<const u8*>(&key) + 4 * i, 4);
    return w;
}

VifBlockBucket& bucketOf(const VifUnpackCache& cache, const VifBlockKey& key)
{
    return cache.buckets[keyWord(key, 0) & vifBucketMask];
}

// Lanes of a MASK row that take the column.
bool rowHasColumn(u32 mask, int row)
{
    for (int lane = 0; lane < 4; ++lane)
        if (((mask >> (8 * row + 2 * lane)) & 3) == 2) return true;
    return false;
}

// Keeps a base-relative displacement within a signed byte: the base register takes it over
// 240 bytes at a time, in one ADD.
void foldDisplacement(int& disp, const xHostReg32& base)
{
    if (disp < 128) return;
    int moved = 0;
    while (disp >= 128) {
        disp -= 240;
        moved += 240;
    }
    xADD(base, moved);
}

xHostRegXMM nextXmm(const xHostRegXMM& reg)
{
    return xHostRegXMM((reg.Id + 1) & 7);
}

// Difference mode: the running row in xmm6 is the unit's row after the unpack.
void vifStoreRowBack(const VifState& vif)
{
    if (diagConsoleEnabled) DiagConsole.WriteLine(L"nVif: writing back row reg! [doMode = 2]");
    xMovPackedStore(xSimd::MOVUPS, xMemOperand(vif.row), xmm6);
}

void emitProgram(VifUnpackCache& cache, const VifBlockKey& key)
{
    const VifState& vif = *vifUnpackTargets[cache.unit].state;
    const u32 cl = key.cl, wl = key.wl;
    const bool fill = cl < wl;
    const int vnvl = key.upkType & 15;
    VifUnpackSSE_Block gen(cache, key);
    gen.unsignedFlag = (key.upkType >> 5) & 1;
    gen.doMask = (key.upkType >> 4) & 1;
    gen.doMode = vnvl == vifFormatV4_5 ? 0 : key.mode & 3;
    gen.isFill = fill;
    int vNum = key.num ? key.num : 256;
    const int blockSize = fill ? cl : wl;
    const int cycleSize = fill ? wl : cl;
    const int skipSize = cycleSize - blockSize;
    const u32 e = vifElementBytes[vnvl];

    // The row and column, from the record of the thread that compiles (and later runs) it.
    if ((gen.doMask && key.mask) || gen.doMode) xMovPackedLoad(xSimd::MOVUPS, xmm6, xMemOperand(vif.row));
    bool anyColumn = false;
    for (int r = 0; r < 4; ++r)
        anyColumn |= rowHasColumn(key.mask, r);
    if (gen.doMask && anyColumn) {
        xMovPackedLoad(xSimd::MOVUPS, xmm2, xMemOperand(vif.col));
        static const u8 broadcast[4] = {0x00, 0x55, 0xAA, 0xFF};
        for (int r = 1; r < 4; ++r)
            if (rowHasColumn(key.mask, r) && static_cast<u32>(r) < wl)
                xSimdRegRegImm(xSimd::PSHUFD, xHostRegXMM(2 + r), xmm2, broadcast[r]);
        if (rowHasColumn(key.mask, 0)) xSimdRegRegImm(xSimd::PSHUFD, xmm2, xmm2, broadcast[0]);
    }

    int srcDisp = 0, dstDisp = 0, count = 0;
    while (vNum > 0) {
        foldDisplacement(srcDisp, edx);
        foldDisplacement(dstDisp, ecx);
        gen.dstIndirect = xMemOperand(ecx + dstDisp);
        gen.srcIndirect = xMemOperand(edx + srcDisp);
        gen.cycleCount = count;
        // WL = 0 skips nothing: every quadword is written.
        if (count < blockSize || wl == 0) {
            gen.xUnpack(vnvl);
            gen.emitStore();
            dstDisp += 16;
            srcDisp += e;
        } else if (!fill) {
            dstDisp += 16 * skipSize;
            count = 0;
            continue;
        } else {
            gen.xUnpack(vnvl);
            gen.emitStore();
            dstDisp += 16;
        }
        // Plain stores depend on nothing else: consecutive vectors take different registers.
        if (gen.writesPlain()) {
            gen.dataReg = nextXmm(gen.dataReg);
            gen.workReg = nextXmm(gen.workReg);
        }
        --vNum;
        // The cycle row stays 0 when CL = WL = 0, as the interpreter counts it.
        if (++count >= cycleSize) count = 0;
    }

    if (gen.doMode == 2) vifStoreRowBack(vif);
    xRet();
}

bool runUnpack(int unit, VifState& vif, VifRegisterBlock& regs, const u8* src)
{
    VifUnpackCache& cache = vifUnpackCache(unit);
    const u32 e = vifElementBytes[vif.curCmd & 15];
    const u32 cl = vifCycleCl(regs), wl = vifCycleWl(regs);
    // No reserve (the providers are not built), no format, or a CYCLE with nothing to write:
    // the interpreter, which handles each.
    if (!cache.codeReserve || !cache.codeReserve->IsReserved() || e == 0 || (wl == 0 && cl != 0))
        return false;
    if (!cache.buckets) resetCache(cache);
    cache.unit = static_cast<u32>(unit);
    cache.key = vifUnpackMakeKey(vif, regs);
    const VifBlockKey* program = vifUnpackLookup(cache, cache.key);
    if (!program) {
        const u32 index = keyWord(cache.key, 0) & vifBucketMask;
        if (cache.buckets[index].count > 3 && diagConsoleEnabled)
            DiagConsole.WriteLine(L"recVifUnpk: Bucket 0x%04x has %d micro-programs", index,
                                  static_cast<int>(cache.buckets[index].count));
        program = vifUnpackCompile(cache, cache.key);
    }
    cache.key.program = program->program;

    const u32 num = cache.key.num ? cache.key.num : 256;
    const u32 offset = vif.dataPos & vifUnpackAddressMask(unit);
    const u32 memBytes = vifUnpackAddressMask(unit) + 16;
    // Writes past the data memory wrap, which only the interpreter does.
    if (offset + vifUnpackSpanBytes(num, cl, wl) > memBytes) return false;
    reinterpret_cast<VifProgramFn>(static_cast<uptr>(program->program))(vifUnpackDataMemory(unit) + offset,
                                                                        src);
    // Where the interpreter would leave the position and the cycle.
    if (cl < wl) {
        vif.dataPos += 16 * num;
        vif.cycle = num % wl;
    } else {
        vif.dataPos += 16 * num + (wl ? 16 * (cl - wl) * (num / wl) : 0);
        vif.cycle = wl ? num % wl : 0;
    }
    regs.num = 0;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The cache's lifetime

void vifUnpackCacheReserve(int unit)
{
    VifUnpackCache& cache = vifUnpackCache(unit);
    cache.unit = static_cast<u32>(unit);
    if (!cache.codeReserve) {
        // The reserve commits on first touch through the page-fault source.
        pageFaultCreateSource();
        cache.codeReserve = new CodeCacheReserve(wxString::Format(L"VIF%u Unpack Recompiler Cache", unit));
    }
    cache.codeReserve->Reserve((cache.reserveSizeMb << 20), preferredBase[unit & 1]);
    cache.codeReserve->ThrowIfNotMapped();
}

void vifUnpackCacheReset(int unit)
{
    // VIF1's programs run on the VU1 thread in MTVU mode; none may be running while its code
    // goes away.
    if (unit == 1 && coreConfig.MtvuMode()) mtvuWaitIdle();
    resetCache(vifUnpackCache(unit));
}

void vifUnpackCacheRelease(int unit)
{
    VifUnpackCache& cache = vifUnpackCache(unit);
    if (cache.codeReserve) cache.codeReserve->DecommitAll();
    if (cache.buckets) {
        for (u32 b = 0; b < vifBucketCount; ++b)
            alignedFree(cache.buckets[b].keys);
        alignedFree(cache.buckets);
        cache.buckets = nullptr;
    }
    delete cache.codeReserve;
    cache.codeReserve = nullptr;
    cache.writePos = nullptr;
    cache.programCount = 0;
}

// ---------------------------------------------------------------------------------------
// Keys, lookup and compile

VifBlockKey vifUnpackMakeKey(const VifState& vif, const VifRegisterBlock& regs)
{
    VifBlockKey key{};
    const u32 cl = vifCycleCl(regs), wl = vifCycleWl(regs);
    key.num = static_cast<u8>(regs.num);
    key.upkType = static_cast<u8>((vif.unsignedFlag & 1) << 5 | (vif.curCmd & 0x1f));
    key.mode = static_cast<u8>(regs.mode);
    key.cl = static_cast<u8>(cl);
    key.wl = static_cast<u8>(wl);
    // The mask shapes the code only when it is applied, or when filling writes may use it.
    key.mask = (vif.curCmd & 0x10) || cl < wl ? regs.mask : 0;
    return key;
}

const VifBlockKey* vifUnpackLookup(const VifUnpackCache& cache, const VifBlockKey& key)
{
    if (!cache.buckets) return nullptr;
    const VifBlockBucket& bucket = bucketOf(cache, key);
    const u32 w0 = keyWord(key, 0), w1 = keyWord(key, 1), w2 = keyWord(key, 2);
    for (u32 i = 0; i < bucket.count; ++i) {
        const VifBlockKey& k = bucket.keys[i];
        if (keyWord(k, 0) == w0 && keyWord(k, 1) == w1 && keyWord(k, 2) == w2) return &k;
    }
    return nullptr;
}

u32 vifUnpackSpanBytes(u32 num, u32 cl, u32 wl)
{
    if (cl < wl || wl == 0) return 16 * num;
    return 16 * (num + ((num + wl - 1) / wl - 1) * (cl - wl));
}

const VifBlockKey* vifUnpackCompile(VifUnpackCache& cache, const VifBlockKey& key)
{
    CodeCacheReserve& reserve = *cache.codeReserve;
    if (!cache.writePos || cache.writePos > reserve.GetPtrEnd() - vifCacheLimitMargin) {
        if (cache.writePos && diagConsoleEnabled)
            DiagConsole.WriteLine(L"nVif Recompiler Cache Reset! [%s > %s]",
                                  hexAddress(cache.writePos).wc_str(),
                                  hexAddress(reserve.GetPtrEnd()).wc_str());
        resetCache(cache);
    }

    u8* start = cache.writePos;
    // Call targets on a 16-byte boundary, except where the host fetches unaligned ones as fast.
    if (!(x86Host.FeatureBits & x86Feature_SSSE3))
        start = reinterpret_cast<u8*>((reinterpret_cast<uptr>(start) + 15) & ~static_cast<uptr>(15));

    VifBlockBucket& bucket = bucketOf(cache, key);
    const u32 newSize = bucket.count + 1;
    auto* keys = static_cast<VifBlockKey*>(alignedRealloc(bucket.keys, sizeof(VifBlockKey) * newSize, 16));
    if (!keys)
        throw Exception::OutOfMemory(
            wxString::Format(L"HashBucket Chain (bucket size=%d)", static_cast<int>(newSize)));
    bucket.keys = keys;
    VifBlockKey& stored = keys[bucket.count];
    stored = key;
    stored.program = static_cast<u32>(reinterpret_cast<uptr>(start));
    bucket.count = newSize;

    u8* const savedCursor = xEmitCursor;
    xEmitCursor = start;
    emitProgram(cache, stored);
    cache.writePos = xEmitCursor;
    xEmitCursor = savedCursor;
    return &stored;
}

// ---------------------------------------------------------------------------------------
// Running unpacks

bool vifUnpackRunCompiled(int unit, const u8* src)
{
    return runUnpack(unit, *vifUnpackTargets[unit].state, *vifUnpackTargets[unit].regs, src);
}

bool vifUnpackRecompiled(VifRegisterBlock& regs, const u8* src)
{
    pxAssertMsg(&regs == vifUnpackTargets[1].regs, "VIF1's unpack targets name the VU1 thread's copies");
    return runUnpack(1, *vifUnpackTargets[1].state, regs, src);
}

const VifUnpackEngine vifUnpackRecompilerEngine = {vifUnpackRunCompiled, vifUnpackCacheReset,
                                                   vifUnpackSseGenerateAll};

namespace
{
bool compileNothing(int, const u8*)
{
    return false;
}
void keepNothing(int) {}
} // namespace

const VifUnpackEngine vifUnpackInterpreterEngine = {compileNothing, keepNothing, vifUnpackSseGenerateAll};

void vifUnpackEnsureEngine()
{
    if (!vifUnpackEngine) vifUnpackEngine = &vifUnpackInterpreterEngine;
}
