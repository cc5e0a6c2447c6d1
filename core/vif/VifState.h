// The two records of each VIF: the register block the EE sees inside its hardware-register
// image, and the processing record that carries a command, its progress and the DMA bookkeeping
// from one block of words to the next. Both are saved as raw bytes, so their layouts are fixed.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"
#include "core/base/EeHwRegImage.h"

// VIFn_STAT bits.
namespace VifStat
{
enum : u32 {
    VPS = 3u << 0, // packet status: 0 idle, 1 waiting for data, 3 transferring
    VEW = 1u << 2, // the VU runs a micro program this VIF started
    VGW = 1u << 3, // VIF1: waiting for the GIF
    MRK = 1u << 6,
    DBF = 1u << 7,  // VIF1: double-buffer flag
    VSS = 1u << 8,  // stopped by FBRST.STP
    VFS = 1u << 9,  // stopped by FBRST.FBK
    VIS = 1u << 10, // stopped after a VIFcode's interrupt bit
    INT = 1u << 11,
    ER0 = 1u << 12,
    ER1 = 1u << 13, // an undefined VIFcode was met
    FDR = 1u << 23, // VIF1: FIFO direction, set for GS downloads
    FqcShift = 24,
    FQC = 0x1fu << 24,
};
}

// VIFn_ERR bits.
namespace VifErr
{
enum : u32 {
    MII = 1u << 0, // a VIFcode's interrupt bit does not stop processing
    ME1 = 1u << 2, // an undefined VIFcode is not reported
};
}

// One unit's registers, 32 bits each at 16-byte steps. The ROW and COL slots are not used: the
// live values are in VifState.
struct VifRegisterBlock {
    u32 stat;
    u32 pad00[3];
    u32 fbrst; // never stored
    u32 pad10[3];
    u32 err;
    u32 pad20[3];
    u32 mark;
    u32 pad30[3];
    u32 cycle; // byte 0 CL, byte 1 WL
    u32 pad40[3];
    u32 mode;
    u32 pad50[3];
    u32 num;
    u32 pad60[3];
    u32 mask;
    u32 pad70[3];
    u32 code;
    u32 pad80[3];
    u32 itops;
    u32 pad90[3];
    u32 base; // VIF1 only, as are ofst and tops
    u32 padA0[3];
    u32 ofst;
    u32 padB0[3];
    u32 tops;
    u32 padC0[3];
    u32 itop;
    u32 padD0[3];
    u32 top;
    u32 padE0[3];
    u32 path3Masked; // VIF1 only: the mask bit of the last MSKPATH3
    u32 padF0[3];
    u32 rowSlots[16];
    u32 colSlots[16];
    u32 reserved180[2];
};
static_assert(sizeof(VifRegisterBlock) == 392, "the saved register block is 392 bytes");
static_assert(offsetof(VifRegisterBlock, fbrst) == 0x10 && offsetof(VifRegisterBlock, err) == 0x20 &&
                  offsetof(VifRegisterBlock, mark) == 0x30 && offsetof(VifRegisterBlock, cycle) == 0x40 &&
                  offsetof(VifRegisterBlock, mode) == 0x50 && offsetof(VifRegisterBlock, num) == 0x60 &&
                  offsetof(VifRegisterBlock, mask) == 0x70 && offsetof(VifRegisterBlock, code) == 0x80 &&
                  offsetof(VifRegisterBlock, itops) == 0x90 && offsetof(VifRegisterBlock, base) == 0xa0 &&
                  offsetof(VifRegisterBlock, ofst) == 0xb0 && offsetof(VifRegisterBlock, tops) == 0xc0 &&
                  offsetof(VifRegisterBlock, itop) == 0xd0 && offsetof(VifRegisterBlock, top) == 0xe0 &&
                  offsetof(VifRegisterBlock, path3Masked) == 0xf0 &&
                  offsetof(VifRegisterBlock, rowSlots) == 0x100 &&
                  offsetof(VifRegisterBlock, colSlots) == 0x140,
              "VIF register offsets");

// VIF0's block at 0x10003800, VIF1's at 0x10003c00.
inline VifRegisterBlock& vif0Regs()
{
    return *reinterpret_cast<VifRegisterBlock*>(&eeHwRegs[0x3800]);
}
inline VifRegisterBlock& vif1Regs()
{
    return *reinterpret_cast<VifRegisterBlock*>(&eeHwRegs[0x3c00]);
}
inline VifRegisterBlock& vifRegs(int unit)
{
    return unit ? vif1Regs() : vif0Regs();
}

// What the command processor keeps between blocks of words.
struct VifState {
    u32 row[4];
    u32 col[4];
    // STROW/STCOL: next element (0-3); MPG: byte address in micro memory; UNPACK: byte address
    // in VU data memory.
    u32 dataPos;
    u32 wordsLeft; // words the current command still expects
    u32 setupCmd;  // the command byte an UNPACK was set up with
    u32 reserved2C;
    u32 curCmd; // with the interrupt bit 7; 0: the next word is a VIFcode
    u32 phase;  // 0: the handler sees the VIFcode next; 1: it receives data
    u32 cycle;  // CL/WL position of the running UNPACK
    u8 unsignedFlag;
    u8 pad3D[3];
    u32 irqPending; // finished commands with the interrupt bit whose interrupt is not raised yet
    u8 dmaDone;     // the transfer has no further tag to read
    u8 stalled;     // processing stops at the next check and waits to be resumed
    u8 reserved46;  // cleared together with stalled
    u8 vuWait;      // a command waits for the VU's micro program to end
    // VIF1: BITBLTBUF (words 0-1) and TRXREG (words 2-3) as the GIF saw them go to the GS.
    u32 gsTransfer[4];
    u32 downloadQwc; // VIF1: quadwords the GS still holds for a GS-to-memory transfer
    u8 qwordOffset;  // words already consumed of the quadword where the last transfer stopped
    u8 pad5D[3];
    u32 chunkWords; // words left in the block the command loop works on
    u8 dataPending; // bit 0: the channel still has QWC of the current tag to send
    u8 dmaKind;     // 0 VIF0 normal or VIF1 normal to memory, 1 VIF1 normal from memory, 2 chain
    u8 reserved66[10];
};
static_assert(sizeof(VifState) == 112, "the saved VIF state is 112 bytes");
static_assert(offsetof(VifState, col) == 0x10 && offsetof(VifState, dataPos) == 0x20 &&
                  offsetof(VifState, wordsLeft) == 0x24 && offsetof(VifState, setupCmd) == 0x28 &&
                  offsetof(VifState, curCmd) == 0x30 && offsetof(VifState, phase) == 0x34 &&
                  offsetof(VifState, cycle) == 0x38 && offsetof(VifState, unsignedFlag) == 0x3c &&
                  offsetof(VifState, irqPending) == 0x40 && offsetof(VifState, dmaDone) == 0x44 &&
                  offsetof(VifState, stalled) == 0x45 && offsetof(VifState, reserved46) == 0x46 &&
                  offsetof(VifState, vuWait) == 0x47 && offsetof(VifState, gsTransfer) == 0x48 &&
                  offsetof(VifState, downloadQwc) == 0x58 && offsetof(VifState, qwordOffset) == 0x5c &&
                  offsetof(VifState, chunkWords) == 0x60 && offsetof(VifState, dataPending) == 0x64 &&
                  offsetof(VifState, dmaKind) == 0x65 && offsetof(VifState, reserved66) == 0x66,
              "VIF state offsets");

inline VifState vif0State;
inline VifState vif1State;

inline VifState& vifState(int unit)
{
    return unit ? vif1State : vif0State;
}

// Each unit's cycle accumulator: the transfers charge it, the DMA events take it as their next
// delay.
inline u32 vif0Cycles;
inline u32 vif1Cycles;

inline u32& vifCycles(int unit)
{
    return unit ? vif1Cycles : vif0Cycles;
}
