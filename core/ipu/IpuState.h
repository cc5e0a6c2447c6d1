// The IPU's stored state: its two quadword FIFOs, the bit-stream window the decoding commands
// read from, the command and decoder records, and the small tables beside them; with the FIFO
// operations, the bit reader, the resets and the "IPU" savestate section. All of it lives on the
// core thread. The register images themselves are in eeHwRegs.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"
#include "core/base/EeHwRegImage.h"

class StateBuffer;

namespace IpuReg
{
enum : u32 {
    Cmd = 0x10002000,
    CmdHigh = 0x10002004,
    Ctrl = 0x10002010,
    Bp = 0x10002020,
    Top = 0x10002030,
    TopHigh = 0x10002034,
};
}

// IPU_CTRL fields.
static const u32 ipuCtrlIfc = 0x0000000f;
static const u32 ipuCtrlOfc = 0x000000f0;
static const u32 ipuCtrlCbp = 0x00003f00;
static const u32 ipuCtrlEcd = 1u << 14;
static const u32 ipuCtrlScd = 1u << 15;
static const u32 ipuCtrlMp1 = 1u << 23;
static const u32 ipuCtrlRst = 1u << 30;
static const u32 ipuCtrlBusy = 1u << 31;
// Bit 63 of the 64-bit IPU_CMD and IPU_TOP: their high word's bit 31.
static const u32 ipuHighBusy = 1u << 31;

static const u32 ipuFifoQuadwords = 8;

// A ring of eight quadwords; the count of what it holds is kept outside it (inCount for the
// input, IPU_CTRL OFC for the output).
struct alignas(16) IpuQuadFifo {
    u32 data[32];
    u32 readPos;  // word index of the next quadword to read: 0, 4, ... 28
    u32 writePos; // word index of the next quadword to write
    u32 padding[2];
};
static_assert(sizeof(IpuQuadFifo) == 144);
static_assert(offsetof(IpuQuadFifo, readPos) == 128 && offsetof(IpuQuadFifo, writePos) == 132);

// The two quadwords of stream the decoders read from. Stream bit 0 is the most significant bit
// of window byte 0.
struct IpuBitstreamState {
    u8 window[32];
    u32 bitPos;  // 0-127, inside window quadword 0
    u32 inCount; // quadwords queued in the input FIFO (IFC)
    u32 loaded;  // window quadwords holding stream data: 0-2 (FP)
    u32 padding;
};
static_assert(sizeof(IpuBitstreamState) == 48);
static_assert(offsetof(IpuBitstreamState, bitPos) == 32 && offsetof(IpuBitstreamState, inCount) == 36 &&
              offsetof(IpuBitstreamState, loaded) == 40);

// Where the running command stopped, so that the next run goes on from there.
struct IpuCommandState {
    u32 index; // macroblocks finished by CSC and PACK
    u32 pos[6];
    u32 current; // command word being run; 0xffffffff when idle
};
static_assert(sizeof(IpuCommandState) == 32);
static_assert(offsetof(IpuCommandState, pos) == 4 && offsetof(IpuCommandState, current) == 28);

static const u32 ipuIdleCommand = 0xffffffff;

struct IpuMacroblock8 {
    u8 y[256]; // 16 rows of 16
    u8 cb[64]; // 8 rows of 8
    u8 cr[64];
};
struct IpuMacroblock16 {
    s16 y[256];
    s16 cb[64];
    s16 cr[64];
};
struct IpuRgba {
    u8 r, g, b, a;
};
static_assert(sizeof(IpuMacroblock8) == 384 && sizeof(IpuMacroblock16) == 768 && sizeof(IpuRgba) == 4);

// What the decoding commands work on. Saved raw, so every offset is fixed.
struct IpuDecoderState {
    s16 block[64];
    u8 nonIntraWeights[64];
    u8 intraWeights[64];
    IpuMacroblock8 mb8;
    IpuMacroblock16 mb16;
    IpuRgba rgb32[256];
    u16 rgb16[256];
    u32 outCount; // quadwords of the finished macroblock still to send
    u32 outIndex; // quadword index of the next one, counted from mb8
    u32 quantizerScale;
    u32 codingType;
    s16 dcPredictor[3];
    u16 padding0;
    u32 intraDcPrecision;
    u32 pictureStructure;
    u32 framePredFrameDct;
    // A coefficient whose code was read before its sign or level bits were buffered: the
    // level of its table code, or ipuEscapePending; and whether a non-intra block has had its
    // first coefficient.
    u32 pendingCoefficient;
    u32 qScaleType;
    u32 intraVlcFormat;
    u32 mbaAccumulator; // the macroblock address increment IDEC is assembling
    u32 signedOutput;
    u32 idecBit26;
    u32 rgb16Output;
    u32 macroblockModes;
    u32 dcReset;
    u32 codedBlockPattern;
    u8 alternateScan;
    u8 padding1[3];
    u32 mpeg1;
};
static_assert(sizeof(IpuDecoderState) == 3028);
static_assert(offsetof(IpuDecoderState, nonIntraWeights) == 128 &&
              offsetof(IpuDecoderState, intraWeights) == 192);
static_assert(offsetof(IpuDecoderState, mb8) == 256 && offsetof(IpuDecoderState, mb16) == 640);
static_assert(offsetof(IpuDecoderState, rgb32) == 1408 && offsetof(IpuDecoderState, rgb16) == 2432);
static_assert(offsetof(IpuDecoderState, outCount) == 2944 && offsetof(IpuDecoderState, outIndex) == 2948);
static_assert(offsetof(IpuDecoderState, quantizerScale) == 2952 &&
              offsetof(IpuDecoderState, codingType) == 2956);
static_assert(offsetof(IpuDecoderState, dcPredictor) == 2960 &&
              offsetof(IpuDecoderState, intraDcPrecision) == 2968);
static_assert(offsetof(IpuDecoderState, pictureStructure) == 2972 &&
              offsetof(IpuDecoderState, pendingCoefficient) == 2980);
static_assert(offsetof(IpuDecoderState, mbaAccumulator) == 2992);
static_assert(offsetof(IpuDecoderState, framePredFrameDct) == 2976 &&
              offsetof(IpuDecoderState, qScaleType) == 2984);
static_assert(offsetof(IpuDecoderState, intraVlcFormat) == 2988 &&
              offsetof(IpuDecoderState, signedOutput) == 2996);
static_assert(offsetof(IpuDecoderState, idecBit26) == 3000 && offsetof(IpuDecoderState, rgb16Output) == 3004);
static_assert(offsetof(IpuDecoderState, macroblockModes) == 3008 &&
              offsetof(IpuDecoderState, dcReset) == 3012);
static_assert(offsetof(IpuDecoderState, codedBlockPattern) == 3016);
static_assert(offsetof(IpuDecoderState, alternateScan) == 3020 && offsetof(IpuDecoderState, mpeg1) == 3024);

// The input FIFO first, then the output FIFO: the savestate keeps them as one block.
inline IpuQuadFifo ipuFifos[2];
inline IpuQuadFifo& ipuInputFifo = ipuFifos[0];
inline IpuQuadFifo& ipuOutputFifo = ipuFifos[1];
inline IpuBitstreamState ipuBitstreamState;
inline IpuCommandState ipuCommandState;
inline IpuDecoderState ipuDecoderState;
inline u8 ipuThreshold[2]; // TH0, TH1
inline u16 ipuVqClut[16];
inline u32 ipuCodedBlockPattern;
// The 4-bit-index output of PACK. Nothing produces indices, so it stays zero.
inline const u8 ipuIndexBuffer[128] = {};

inline u32& ipuReg(u32 address)
{
    return eeHwReg(address);
}

// --- FIFOs ---------------------------------------------------------------------------------------

// Takes up to n quadwords into the input FIFO; returns how many it took (0 when full).
int ipuInFifoWrite(u32 n, const void* src);
// Takes the oldest input quadword; 0 when the FIFO is empty.
int ipuInFifoReadOne(void* dst);
// Appends up to n quadwords to the output FIFO, counting them in OFC; returns how many.
int ipuOutFifoWrite(u32 n, const void* src);
// Takes n quadwords out of the output FIFO; the caller asks for no more than OFC.
void ipuOutFifoRead(u32 n, void* dst);
// Takes one output quadword when OFC is non-zero; else leaves dst as it is.
void ipuOutFifoReadOne(void* dst);
void ipuInFifoClear();
void ipuOutFifoClear();
void ipuFifosClear();

// --- bit-stream reader ------------------------------------------------------------------------------

// Fills the window from the input FIFO, then tells whether n bits are buffered.
bool ipuBitsRefill(u32 n);
inline bool ipuBitsEnsure(u32 n)
{
    // A full window holds every read the decoders make.
    return ipuBitstreamState.loaded == 2 || ipuBitsRefill(n);
}
// The next n (1-32) bits, not consumed.
inline u32 ipuBitsPeek(u32 n)
{
    const u32 b = ipuBitstreamState.bitPos;
    const u8* p = &ipuBitstreamState.window[b >> 3];
    const u32 word = (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
    const u32 shift = b & 7;
    const u32 bits = shift ? (word << shift) | (p[4] >> (8 - shift)) : word;
    return bits >> (32 - n);
}
// Moving past window quadword 0 shifts the window.
void ipuBitsShiftWindow();
inline void ipuBitsAdvance(u32 n)
{
    ipuBitstreamState.bitPos += n;
    if (ipuBitstreamState.bitPos >= 128) ipuBitsShiftWindow();
}
inline u32 ipuBitsGet(u32 n)
{
    const u32 v = ipuBitsPeek(n);
    ipuBitsAdvance(n);
    return v;
}
// The next 8 stream bytes, consumed; false with nothing consumed when fewer are buffered.
bool ipuBitsGet64(u8* dst);
// The next 8 bits, not consumed; false when they are not buffered.
bool ipuBitsPeek8(u8* dst);
void ipuBitsAlign();

// --- resets and savestate ---------------------------------------------------------------------------

void ipuResetAll();
void ipuCtrlReset();
void ipuClearInput(u32 value);
void ipuSectionFreeze(StateBuffer& state);
