#include "core/vif/VifUnpack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifUnpackCache.h"
#include "core/vu/VuCore.h"

VifUnpackTarget vifUnpackTargets[2] = {{&vif0State, &vif0Regs()}, {&vif1State, &vif1Regs()}};

namespace
{
// NUM as the unpack counts it: 8 bits, 0 standing for 256.
u32 vectorCount(u32 num)
{
    num &= 0xff;
    return num ? num : 256;
}

// The source bytes an unpack of that shape consumes.
u32 shapeBytes(u32 cl, u32 wl, u32 num, u32 e)
{
    if (cl < wl) return e * (cl * (num / wl) + std::min(cl, num % wl));
    return num * e;
}

// The two VIFs may run masked mode-0 unpacks at once (VIF1 on the VU1 thread), and the mask
// tables are shared.
std::mutex maskTablesLock;

// ---------------------------------------------------------------------------------------
// The per-vector routines

template <int VnVl, bool Usn> inline u32 element(const u8* src, int i)
{
    constexpr int vl = VnVl & 3;
    if constexpr (vl == 0) {
        u32 v;
        std::memcpy(&v, src + 4 * i, 4);
        return v;
    } else if constexpr (vl == 1) {
        u16 h;
        std::memcpy(&h, src + 2 * i, 2);
        return Usn ? h : static_cast<u32>(static_cast<s32>(static_cast<s16>(h)));
    } else {
        const u8 b = src[i];
        return Usn ? b : static_cast<u32>(static_cast<s32>(static_cast<s8>(b)));
    }
}

template <int VnVl, bool Usn> inline void loadLanes(const u8* src, u32 v[4])
{
    if constexpr (VnVl == vifFormatV4_5) {
        u16 h;
        std::memcpy(&h, src, 2);
        v[0] = (h & 0x1f) << 3;
        v[1] = ((h >> 5) & 0x1f) << 3;
        v[2] = ((h >> 10) & 0x1f) << 3;
        v[3] = ((h >> 15) & 1) << 7;
    } else {
        constexpr int vn = VnVl >> 2;
        for (int l = 0; l < 4; ++l) {
            const int i = vn == 0 ? 0 : vn == 1 ? (l & 1) : l;
            v[l] = element<VnVl, Usn>(src, i);
        }
    }
}

// The lanes, then the mode on the lanes that take data, then the mask of the cycle row.
template <int Unit, int Mode, bool Masked, int VnVl, bool Usn>
void __attribute__((fastcall)) unpackVector(u32* dest, const void* src)
{
    VifState& vif = *vifUnpackTargets[Unit].state;
    const VifRegisterBlock& regs = *vifUnpackTargets[Unit].regs;
    u32 v[4];
    loadLanes<VnVl, Usn>(static_cast<const u8*>(src), v);
    const u32 r = std::min<u32>(vif.cycle, 3);
    const u32 maskRow = Masked ? regs.mask >> (8 * r) : 0;
    for (int l = 0; l < 4; ++l) {
        switch ((maskRow >> (2 * l)) & 3) {
        case 0:
            if constexpr (Mode == 1) {
                dest[l] = v[l] + vif.row[l];
            } else if constexpr (Mode == 2) {
                vif.row[l] += v[l];
                dest[l] = vif.row[l];
            } else {
                dest[l] = v[l];
            }
            break;
        case 1:
            dest[l] = vif.row[l];
            break;
        case 2:
            dest[l] = vif.col[r];
            break;
        default:
            break; // protected: the old contents stay
        }
    }
}

// The sharing rules: V4-5 has one routine for every mode and both USN values, the 32-bit
// formats one for both USN values, V3-x the routine of V4-x of the same width.
template <int Unit, int Index> constexpr VifUnpackFn routineAt()
{
    constexpr int mode = Index / 64;
    constexpr bool usn = (Index / 32) & 1;
    constexpr bool masked = (Index / 16) & 1;
    constexpr int vnvl = Index & 15;
    if constexpr (vifElementBytes[vnvl] == 0) {
        return nullptr;
    } else if constexpr (vnvl == vifFormatV4_5) {
        return &unpackVector<Unit, 0, masked, vnvl, false>;
    } else if constexpr (mode == 0) {
        return nullptr; // mode 0 runs the generated functions
    } else {
        constexpr int shared = (vnvl >> 2) == 2 ? (12 | (vnvl & 3)) : vnvl;
        return &unpackVector < Unit, mode, masked, shared, (vnvl & 3) == 0 ? false : usn > ;
    }
}

template <int Unit, std::size_t... I>
constexpr std::array<VifUnpackFn, 192> routineTable(std::index_sequence<I...>)
{
    return {routineAt<Unit, static_cast<int>(I)>()...};
}

} // namespace

const std::array<VifUnpackFn, 192> vifUnpackRoutines[2] = {routineTable<0>(std::make_index_sequence<192>()),
                                                           routineTable<1>(std::make_index_sequence<192>())};

namespace
{
// ---------------------------------------------------------------------------------------
// The interpreter loops

// The loop proper: only the position, the cycle and the source change per quadword, and the
// loop ends at the position after the last quadword.
struct LoopShape {
    u8* data;
    u32 addrMask;
    u32 e, cl, wl, skip;
    u32 end;
};

template <bool IsFill, typename Write>
inline void runQuadwords(const LoopShape& shape, const u8* src, u32& posInOut, u32& cycleInOut, Write write)
{
    u32 pos = posInOut, cycle = cycleInOut;
    while (pos != shape.end) {
        write(reinterpret_cast<u32*>(shape.data + (pos & shape.addrMask)), src, cycle);
        pos += 16;
        ++cycle;
        if constexpr (!IsFill) {
            src += shape.e;
            if (cycle >= shape.wl) {
                pos += shape.skip;
                cycle = 0;
            }
        } else {
            // Past the first CL quadwords of a cycle the next element fills without being used.
            if (cycle <= shape.cl)
                src += shape.e;
            else if (cycle == shape.wl)
                cycle = 0;
        }
    }
    posInOut = pos;
    cycleInOut = cycle;
}

template <int Unit, bool DoMode, bool IsFill> void interpLoop(const u8* src)
{
    VifState& vif = *vifUnpackTargets[Unit].state;
    VifRegisterBlock& regs = *vifUnpackTargets[Unit].regs;
    const u32 cmd = vif.curCmd & 0x1f;
    const int vnvl = cmd & 15;
    const bool masked = cmd & 0x10;
    const bool usn = vif.unsignedFlag & 1;
    const u32 e = vifElementBytes[vnvl];
    const u32 cl = vifCycleCl(regs), wl = vifCycleWl(regs);
    u8* const data = vifUnpackDataMemory(Unit);
    const u32 addrMask = vifUnpackAddressMask(Unit);
    // Formats without elements write nothing; their unpacks end at setup.
    if (e == 0) {
        regs.num = 0;
        return;
    }

    std::unique_lock<std::mutex> maskLock(maskTablesLock, std::defer_lock);
    // The generated functions of the four cycle rows follow each other in their table.
    const VifUnpackFn* rowFns = &vifSseUnpackFns[vifSseUnpackIndex(usn, masked, vnvl, 0)];
    VifUnpackFn modeFn = nullptr;
    if constexpr (DoMode) {
        // MODE 3 is taken as offset mode, as the compiled path takes it.
        const u32 mode = (regs.mode & 3) == 2 ? 2 : 1;
        modeFn = vifUnpackRoutines[Unit][mode * 64 + usn * 32 + cmd];
    } else if (masked) {
        maskLock.lock();
        vifExpandMask(vif, regs);
    }

    // The generated functions read nothing of the unit's state, so the counters live in
    // registers and are stored at the end; the routines of the modes read the cycle. The loop
    // ends at the position after the last quadword, so that only three values change per turn.
    u32 pos = vif.dataPos, cycle = vif.cycle;
    const u32 num = regs.num, skip = (cl - wl) * 16;
    u32 end = pos + 16 * num;
    if constexpr (!IsFill) {
        if (wl == 0)
            end += skip * num;
        else if (cycle < wl)
            end += skip * ((cycle + num) / wl);
        else if (num)
            end += skip * (1 + (num - 1) / wl); // the first quadword ends a cycle moved out of the pattern
    }
    const LoopShape shape{data, addrMask, e, cl, wl, skip, end};
    if constexpr (DoMode) {
        runQuadwords<IsFill>(shape, src, pos, cycle, [&vif, modeFn](u32* dest, const u8* from, u32 c) {
            vif.cycle = c;
            modeFn(dest, from);
        });
    } else {
        // Read through a volatile pointer each turn: the call then takes a scratch register
        // and the position, cycle and source keep the three that survive a call.
        const VifUnpackFn volatile* fns = rowFns;
        if (!IsFill && cl == wl && (wl <= 1 || (!masked && cycle < wl))) {
            // Nothing skipped and one function for every quadword: runs of contiguous
            // quadwords up to the end of data memory.
            for (u32 left = num; left;) {
                const u32 at = pos & addrMask;
                const u32 run = std::min(left, (addrMask + 16 - at) / 16);
                u32* dest = reinterpret_cast<u32*>(data + at);
                u32* const stop = dest + 4 * run;
                for (; dest != stop; dest += 4, src += e)
                    fns[0](dest, src);
                pos += 16 * run;
                left -= run;
            }
            if (wl) cycle = (cycle + num) % wl;
        } else if (masked)
            runQuadwords<IsFill>(shape, src, pos, cycle,
                                 [fns](u32* dest, const u8* from, u32 c) { fns[c < 3 ? c : 3](dest, from); });
        else
            runQuadwords<IsFill>(shape, src, pos, cycle,
                                 [fns](u32* dest, const u8* from, u32) { fns[0](dest, from); });
    }
    regs.num = 0;
    vif.dataPos = pos;
    vif.cycle = cycle;
}

void finishUnpack(VifState& vif, VifRegisterBlock& regs, VifUnpackCache& cache)
{
    vif.phase = 0;
    vif.wordsLeft = 0;
    vif.curCmd = 0;
    regs.num = 0;
    cache.partialBytes = 0;
}

// The filling countdown of a partial block: NUM drops by the quadwords the bytes stand for,
// fill quadwords included. It stops once a whole cycle can use no bytes (CL = 0, or a cycle
// position the EE moved out of the pattern).
void countDownFilling(VifState& vif, VifRegisterBlock& regs, u32 bytes, u32 e, u32 cl, u32 wl)
{
    u32 idle = 0;
    while (bytes >= e && regs.num && cl && idle <= wl) {
        ++vif.cycle;
        if (vif.cycle > cl) {
            if (vif.cycle == wl) vif.cycle = 0;
            ++idle;
        } else {
            bytes -= e;
            idle = 0;
        }
        --regs.num;
    }
}
} // namespace

const VifUnpackLoopFn vifUnpackInterpLoops[2][2][2] = {
    {{interpLoop<0, false, false>, interpLoop<0, false, true>},
     {interpLoop<0, true, false>, interpLoop<0, true, true>}},
    {{interpLoop<1, false, false>, interpLoop<1, false, true>},
     {interpLoop<1, true, false>, interpLoop<1, true, true>}},
};

u8* vifUnpackDataMemory(int unit)
{
    return unit ? VU1.dataMem : VU0.dataMem;
}

void vifUnpackInterpLoop(int unit, const u8* src)
{
    const VifRegisterBlock& regs = *vifUnpackTargets[unit].regs;
    vifUnpackInterpLoops[unit][(regs.mode & 3) != 0][vifCycleCl(regs) < vifCycleWl(regs)](src);
}

void vifUnpackExecute(int unit, const u8* src)
{
    if (!vifUnpackEngine || !vifUnpackEngine->run(unit, src)) vifUnpackInterpLoop(unit, src);
}

void vifExpandMask(const VifState& vif, const VifRegisterBlock& regs)
{
    for (int r = 0; r < 4; ++r)
        for (int l = 0; l < 4; ++l) {
            const u32 m = (regs.mask >> (8 * r + 2 * l)) & 3;
            vifMaskTables[vifMaskData][r][l] = m == 0 ? 0xffffffff : 0;
            vifMaskTables[vifMaskProtect][r][l] = m == 3 ? 0xffffffff : 0;
            vifMaskTables[vifMaskFill][r][l] = m == 1 ? vif.row[l] : m == 2 ? vif.col[r] : 0;
        }
}

// ---------------------------------------------------------------------------------------
// The two phases of the command

void vifUnpackBegin(int unit)
{
    VifState& vif = vifState(unit);
    VifRegisterBlock& regs = vifRegs(unit);
    const u32 code = regs.code;
    const u32 cl = vifCycleCl(regs), wl = vifCycleWl(regs);
    // Nothing can be written: the data words that follow are read as VIFcodes.
    if (wl == 0 && cl != 0) {
        vif.curCmd = 0;
        return;
    }
    vif.unsignedFlag = (code >> 14) & 1;
    const u32 num = vectorCount(code >> 16);
    regs.num = num;
    const u32 e = vifElementBytes[(code >> 24) & 15];
    vif.wordsLeft = (shapeBytes(cl, wl, num, e) + 3) / 4;
    if (unit)
        vif.dataPos = (((code & 0x8000) ? code + regs.tops : code) & 0x3ff) * 16;
    else
        vif.dataPos = (code & 0xff) * 16;
    vif.cycle = 0;
    vif.setupCmd = code >> 24;
    vif.phase = 1;
    // The codes that are not formats (0x63, 0x6B, 0x73) expect no data and write nothing.
    if (e == 0) finishUnpack(vif, regs, vifUnpackCache(unit));
}

u32 vifUnpackRun(int unit, const u32* data)
{
    VifState& vif = vifState(unit);
    VifRegisterBlock& regs = vifRegs(unit);
    VifUnpackCache& cache = vifUnpackCache(unit);
    const u32 cl = vifCycleCl(regs), wl = vifCycleWl(regs);
    // CYCLE may have been rewritten while the unpack waited for data: as at setup.
    if (wl == 0 && cl != 0) {
        finishUnpack(vif, regs, cache);
        return 0;
    }
    const u32 e = vifElementBytes[vif.curCmd & 15];
    const u32 n = std::min(vif.wordsLeft, vif.chunkWords);

    if (vif.wordsLeft > vif.chunkWords) {
        std::memcpy(cache.partialBuffer + cache.partialBytes, data, 4 * n);
        cache.partialBytes += 4 * n;
        vif.wordsLeft -= n;
        const u32 bytes = 4 * n;
        if (cl >= wl) {
            regs.num -= bytes / e;
        } else {
            const u32 before = regs.num;
            countDownFilling(vif, regs, bytes, e, cl, wl);
            if (diagConsoleEnabled) {
                const u32 elements = bytes / e;
                const u32 guessed = cl ? before - (elements / cl * (wl - cl) + elements) : before;
                DiagConsole.WriteLine(L"Fill!! Partial num left = %x, guessed %x", regs.num, guessed);
            }
        }
        return n;
    }

    const u8* src = reinterpret_cast<const u8*>(data);
    u32 received = 4 * n;
    if (cache.partialBytes) {
        std::memcpy(cache.partialBuffer + cache.partialBytes, data, 4 * n);
        cache.partialBytes += 4 * n;
        vif.cycle = 0;
        regs.num = regs.code >> 16;
        src = cache.partialBuffer;
        received = cache.partialBytes;
    }
    // At most 256 vectors, whatever the EE wrote to NUM meanwhile; a shape that CYCLE or CODE
    // grew past the data received reads zeros after it.
    regs.num = vectorCount(regs.num);
    const u32 needed = shapeBytes(cl, wl, regs.num, e);
    if (needed > received) {
        if (src != cache.partialBuffer) std::memcpy(cache.partialBuffer, src, received);
        std::memset(cache.partialBuffer + received, 0, vifPartialBufferBytes - received);
        src = cache.partialBuffer;
        received = needed;
    }

    if (unit && coreConfig.MtvuMode())
        mtvuQueueVifUnpack(regs, src, received);
    else
        vifUnpackExecute(unit, src);

    finishUnpack(vif, regs, cache);
    return n;
}
