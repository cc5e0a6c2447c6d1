// Stand-in for the IPU of the GS data paths: the state that the EE's register pages and FIFO
// windows read and write (the input and output FIFOs, the bit-stream window, the command state,
// the decoder parameters, the macroblock buffers and the thresholds), with the operations they
// call. Each operation records its calls or does the least the register side relies on. The
// IPU of the GS data paths replaces it.
#pragma once

#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/memory/EeHwRegImage.h"

// The input FIFO is 8 quadwords deep on the hardware, and so is the output FIFO.
static const u32 ipuFifoQuadwords = 8;

// What the decoder works with, taken from IPU_CTRL and the command word.
struct IpuDecoderParams {
    u32 pictureType; // 1 intra
    u32 quantiserScale;
    u32 intraDcPrecision; // IDP
    bool mpeg1;           // MP1
    bool nonLinearScale;  // QST
    bool alternateVlc;    // IVF
    bool alternateScan;   // AS
    bool dtd;             // IDEC: no DT decode
    bool sgn;             // IDEC: signed output
    bool dte;             // IDEC: dither
    bool ofm;             // IDEC: RGB16 output
    bool dt;              // BDEC: DCT type
    u32 blockFlags;       // BDEC: (DCR << 5) | (MBI ? 1 : 2)
};

// What a running command has done so far, and the command itself.
struct IpuCommandState {
    u32 current;
    u32 progress[7];
};
static_assert(sizeof(IpuCommandState) == 32, "the command state is 32 bytes");

struct IpuStandInState {
    u128 inFifo[ipuFifoQuadwords];
    u32 inputQwc; // queued input quadwords
    u128 outFifo[ipuFifoQuadwords];
    u32 outputQwc;
    // The bit-stream window: the quadword being read and the one after it.
    u128 window[2];
    u32 bitPointer; // 7 bits
    u32 fillCount;  // quadwords in the window, 0-2
    u32 cbp;        // 6 bits
    IpuCommandState command;
    IpuDecoderParams decoder;
    u8 macroblock8[384];
    u8 macroblock16[768];
    u8 threshold[2];

    // Stand-in observation points.
    int runCommandCalls;
    std::vector<u32> clearInputCalls;
    std::vector<u32> ctrlAtReset; // IPU_CTRL as each ipuCtrlReset found it
};
inline IpuStandInState ipuState;

static const u32 ipuCtrlAddress = 0x10002010;

// Continues the IPU's pending command.
inline void ipuRunCommand()
{
    ++ipuState.runCommandCalls;
}

// Takes up to count quadwords into the input FIFO; returns how many it took (0 when full).
inline u32 ipuInFifoWrite(const u128* data, u32 count)
{
    u32 taken = 0;
    while (taken < count && ipuState.inputQwc < ipuFifoQuadwords)
        ipuState.inFifo[ipuState.inputQwc++] = data[taken++];
    return taken;
}

// Takes the oldest input quadword; false when the FIFO is empty.
inline bool ipuInFifoReadOne(u128* out)
{
    if (ipuState.inputQwc == 0) return false;
    *out = ipuState.inFifo[0];
    std::memmove(&ipuState.inFifo[0], &ipuState.inFifo[1], --ipuState.inputQwc * sizeof(u128));
    return true;
}

// The decoder's side of the output FIFO: appends one quadword and counts it in IPU_CTRL OFC.
inline void ipuOutFifoPush(const u128& q)
{
    if (ipuState.outputQwc == ipuFifoQuadwords) return;
    ipuState.outFifo[ipuState.outputQwc++] = q;
    u32& ctrl = *eeHwRegWord(ipuCtrlAddress);
    ctrl = (ctrl & ~0xf0u) | (ipuState.outputQwc << 4);
}

// Fills out with the oldest output quadword while IPU_CTRL OFC is non-zero; else leaves it.
inline void ipuOutFifoReadOne(u128* out)
{
    u32& ctrl = *eeHwRegWord(ipuCtrlAddress);
    if (!(ctrl & 0xf0) || ipuState.outputQwc == 0) return;
    *out = ipuState.outFifo[0];
    std::memmove(&ipuState.outFifo[0], &ipuState.outFifo[1], --ipuState.outputQwc * sizeof(u128));
    ctrl = (ctrl & ~0xf0u) | (ipuState.outputQwc << 4);
}

// BCLR: empties the input FIFO and the bit-stream window and sets the bit pointer.
inline void ipuClearInput(u32 v)
{
    ipuState.clearInputCalls.push_back(v);
    ipuState.inputQwc = 0;
    ipuState.fillCount = 0;
    ipuState.bitPointer = v & 0x7f;
}

// The RST bit of IPU_CTRL: resets the IPU registers, the command state and the bit-stream
// window.
inline void ipuCtrlReset()
{
    ipuState.ctrlAtReset.push_back(*eeHwRegWord(ipuCtrlAddress));
    std::memset(&eeHwRegs[0x2000], 0, 0x40);
    ipuState.command = IpuCommandState();
    ipuState.inputQwc = 0;
    ipuState.outputQwc = 0;
    ipuState.fillCount = 0;
    ipuState.bitPointer = 0;
}
