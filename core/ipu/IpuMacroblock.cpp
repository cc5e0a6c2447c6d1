#include "core/ipu/IpuMacroblock.h"

#include <cstring>

#include "core/ipu/IpuCoefficients.h"
#include "core/ipu/IpuColour.h"
#include "core/ipu/IpuIdct.h"
#include "core/ipu/IpuState.h"
#include "core/ipu/IpuVlc.h"

namespace
{

const u32 modeIntra = 0x01;
const u32 modeQuantiser = 0x10;
const u32 modeFieldDct = 0x20;

// The DC size code and its differential take up to 21 bits (chroma size 11).
const u32 dcBitsNeeded = 32;

// Quadword offsets of the output areas, counted from mb8.
const u32 mb16Quadwords = 24;
const u32 rgb32Quadwords = 72;
const u32 rgb16Quadwords = 136;

u32& ctrl()
{
    return ipuReg(IpuReg::Ctrl);
}

void resetDcPredictors(IpuDecoderState& d)
{
    const s16 dc = static_cast<s16>(128 << d.intraDcPrecision);
    d.dcPredictor[0] = d.dcPredictor[1] = d.dcPredictor[2] = dc;
}

// Where block k (1-6) goes: luma blocks in the 16 x 16 array, frame or field layout; chroma
// blocks in their own 8 x 8 arrays.
struct BlockPlace {
    int offset; // samples from the start of the macroblock
    int pitch;
};
BlockPlace blockPlace(u32 k, bool fieldDct)
{
    if (k == 5) return {256, 8};
    if (k == 6) return {320, 8};
    const int column = ((k - 1) & 1) * 8;
    const int row = fieldDct ? int((k - 1) >> 1) : int((k - 1) >> 1) * 8;
    return {row * 16 + column, fieldDct ? 32 : 16};
}

// One intra block; blockNumber is the command's recorded block (pos[2] for IDEC, pos[1] for
// BDEC). False when it stopped.
bool mpegDecodeIntraBlock(u32 k, u32& blockNumber, bool fieldDct)
{
    IpuDecoderState& d = ipuDecoderState;
    IpuCommandState& cs = ipuCommandState;
    const bool resuming = blockNumber == k;
    if (!resuming || cs.pos[3] == 1) {
        cs.pos[3] = 0;
        if (!resuming) {
            // A command replaced in the middle of a block leaves its coefficients behind.
            std::memset(d.block, 0, sizeof(d.block));
            d.pendingCoefficient = 0;
            cs.pos[4] = cs.pos[5] = 0;
        }
        if (!ipuBitsEnsure(dcBitsNeeded)) {
            cs.pos[3] = 1;
            blockNumber = k;
            return false;
        }
        const int c = k <= 4 ? 0 : int(k - 4);
        const int diff = c == 0 ? mpegGetLumaDcDiff() : mpegGetChromaDcDiff();
        d.dcPredictor[c] = static_cast<s16>(d.dcPredictor[c] + diff);
        d.block[0] = static_cast<s16>(d.dcPredictor[c] * (1 << (3 - (d.intraDcPrecision & 3))));
    }
    if (!mpegGetIntraBlock()) {
        blockNumber = k;
        return false;
    }
    ipuIdct(d.block);
    const BlockPlace at = blockPlace(k, fieldDct);
    ipuCopyClipped(d.block, reinterpret_cast<u8*>(&d.mb8) + at.offset, at.pitch);
    return true;
}

bool mpegDecodeNonIntraBlock(u32 k, bool fieldDct)
{
    IpuDecoderState& d = ipuDecoderState;
    IpuCommandState& cs = ipuCommandState;
    if (cs.pos[1] != k) {
        std::memset(d.block, 0, sizeof(d.block));
        d.pendingCoefficient = 0;
        cs.pos[4] = cs.pos[5] = 0;
    }
    if (!mpegGetNonIntraBlock()) {
        cs.pos[1] = k;
        return false;
    }
    ipuIdct(d.block);
    const BlockPlace at = blockPlace(k, fieldDct);
    ipuCopyUnclipped(d.block, reinterpret_cast<s16*>(&d.mb16) + at.offset, at.pitch);
    return true;
}

// Intra blocks 1-6, entering at the recorded block (0 counting as 1).
bool intraBlocks(u32& blockNumber, bool fieldDct)
{
    for (u32 k = blockNumber ? blockNumber : 1; k <= 6; ++k)
        if (!mpegDecodeIntraBlock(k, blockNumber, fieldDct)) return false;
    return true;
}

// Sends the finished macroblock from the output cursor; false while some is still to go.
bool sendOutput()
{
    IpuDecoderState& d = ipuDecoderState;
    const u32 n = ipuOutFifoWrite(d.outCount, reinterpret_cast<const u8*>(&d.mb8) + 16 * d.outIndex);
    d.outIndex += n;
    d.outCount -= n;
    if (d.outCount != 0) return false;
    d.mbaAccumulator = 0;
    return true;
}

// BDEC sends the whole of mb16.
void ipuSetOutputMb16()
{
    ipuDecoderState.outIndex = mb16Quadwords;
    ipuDecoderState.outCount = 48;
}

// A zero byte next is a start code: the stream is aligned to it and SCD set.
bool startCodeTest()
{
    u8 next;
    if (!ipuBitsPeek8(&next)) return false;
    if (next == 0) {
        ipuBitsAlign();
        ctrl() |= ipuCtrlScd;
    }
    return true;
}

bool loadTop()
{
    if (!ipuBitsEnsure(32)) return false;
    ipuReg(IpuReg::Top) = ipuBitsPeek(32);
    ipuReg(IpuReg::TopHigh) = 0;
    ipuReg(IpuReg::CmdHigh) = 0;
    return true;
}

void finishMacroblockPattern()
{
    ctrl() &= ~ipuCtrlScd;
    ipuCodedBlockPattern = ipuDecoderState.codedBlockPattern;
}

void idecConvert(IpuDecoderState& d)
{
    ipuYuvToRgb32(d.mb8, d.rgb32);
    ipuApplyThresholds(d.rgb32);
    if (d.signedOutput)
        for (IpuRgba& p : d.rgb32) {
            p.r ^= 0x80;
            p.g ^= 0x80;
            p.b ^= 0x80;
        }
    if (d.rgb16Output) {
        ipuRgb32To16(d.rgb32, d.rgb16);
        d.outIndex = rgb16Quadwords;
        d.outCount = 32;
    } else {
        d.outIndex = rgb32Quadwords;
        d.outCount = 64;
    }
}

enum class Increment { Next, Again, SliceEnd };

// One step of the address increment: a code, an escape or stuffing, or the end of the slice.
Increment addressIncrement(IpuDecoderState& d)
{
    const u32 bits = ipuBitsPeek(16);
    if (bits >= 0x0300) {
        d.mbaAccumulator += (mpegGetMacroblockAddressIncrement() & 0xffff) - 1;
        if (d.mbaAccumulator != 0) resetDcPredictors(d); // macroblocks were skipped
        return Increment::Next;
    }
    switch (bits >> 5) {
    case 8: // macroblock_escape
        d.mbaAccumulator += 33;
        ipuBitsAdvance(11);
        return Increment::Again;
    case 15: // macroblock_stuffing
        ipuBitsAdvance(11);
        return Increment::Again;
    default:
        return Increment::SliceEnd;
    }
}

// Phase 2 of IDEC; false when it stopped, true when the slice has ended.
bool idecMacroblocks()
{
    IpuDecoderState& d = ipuDecoderState;
    IpuCommandState& cs = ipuCommandState;
    u32& step = cs.pos[1];
    for (;;) {
        switch (step) {
        case 0:
            d.macroblockModes = mpegGetMacroblockModes();
            if (d.macroblockModes & modeQuantiser) d.quantizerScale = mpegGetQuantizerScale();
            std::memset(&d.mb8, 0, sizeof(d.mb8));
            std::memset(d.rgb32, 0, sizeof(d.rgb32));
            d.codedBlockPattern = 0x3f;
            step = 1;
            [[fallthrough]];
        case 1:
            // Every macroblock of an IDEC slice is decoded as intra, whatever its type says.
            if (!intraBlocks(cs.pos[2], d.macroblockModes & modeFieldDct)) return false;
            idecConvert(d);
            step = 2;
            [[fallthrough]];
        case 2:
            if (!sendOutput()) return false;
            step = 3;
            [[fallthrough]];
        case 3:
            for (;;) {
                if (!ipuBitsEnsure(16)) return false;
                const Increment next = addressIncrement(d);
                if (next == Increment::SliceEnd) {
                    finishMacroblockPattern();
                    return true;
                }
                if (next == Increment::Next) break;
            }
            step = 4;
            [[fallthrough]];
        case 4:
            if (!ipuBitsEnsure(16)) return false;
            step = 0;
            cs.pos[2] = 0;
            break;
        default:
            return true; // not a step of the loop: nothing to decode
        }
    }
}

void idecStart(IpuDecoderState& d)
{
    resetDcPredictors(d);
}

void bdecStart(IpuDecoderState& d)
{
    if (d.dcReset) resetDcPredictors(d);
    std::memset(&d.mb8, 0, sizeof(d.mb8));
    std::memset(&d.mb16, 0, sizeof(d.mb16));
}

// BDEC's one macroblock; false when it stopped.
bool bdecMacroblock()
{
    IpuDecoderState& d = ipuDecoderState;
    IpuCommandState& cs = ipuCommandState;
    const bool fieldDct = d.macroblockModes & modeFieldDct;
    if (d.macroblockModes & modeIntra) {
        d.codedBlockPattern = 0x3f;
        if (!intraBlocks(cs.pos[1], fieldDct)) return false;
        const u8* in = reinterpret_cast<const u8*>(&d.mb8);
        s16* out = reinterpret_cast<s16*>(&d.mb16);
        for (size_t i = 0; i < sizeof(d.mb8); ++i)
            out[i] = in[i];
    } else {
        if (cs.pos[1] == 0) d.codedBlockPattern = mpegGetCodedBlockPattern();
        for (u32 k = cs.pos[1] ? cs.pos[1] : 1; k <= 6; ++k)
            if ((d.codedBlockPattern & (0x20 >> (k - 1))) && !mpegDecodeNonIntraBlock(k, fieldDct))
                return false;
    }
    finishMacroblockPattern();
    ipuSetOutputMb16();
    return true;
}

// The phases (pos[0]) both commands go through: 0 the start, 1 the first 32 bits, 2 the
// macroblocks, BDEC's output in 3, then the start-code test and the IPU_TOP load. True when the
// command has finished.
bool runPhases(void (*start)(IpuDecoderState&), bool (*macroblocks)(), bool outputPhase)
{
    u32& phase = ipuCommandState.pos[0];
    const u32 startCodePhase = outputPhase ? 4 : 3;
    if (phase == 0) {
        start(ipuDecoderState);
        ctrl() &= ~ipuCtrlEcd;
        ipuReg(IpuReg::Top) = 0;
        phase = 1;
    }
    if (phase == 1) {
        if (!ipuBitsEnsure(32)) return false;
        phase = 2;
    }
    if (phase == 2) {
        if (!macroblocks()) return false;
        phase = 3;
    }
    if (phase == 3 && outputPhase) {
        if (!sendOutput()) return false;
        phase = 4;
    }
    if (phase == startCodePhase) {
        if (!startCodeTest()) return false;
        phase = startCodePhase + 1;
    }
    return phase != startCodePhase + 1 || loadTop();
}

} // namespace

bool ipuIdecRun()
{
    return runPhases(idecStart, idecMacroblocks, false);
}

bool ipuBdecRun()
{
    return runPhases(bdecStart, bdecMacroblock, true);
}
