// Stand-in for the unpack interpreter: the set-up of an UNPACK and the collection of its data
// words, which the stand-in consumes without writing them. The unpack interpreter replaces it.
#pragma once

#include <algorithm>

#include "Utilities/Dependencies.h"
#include "core/vif/VifState.h"

namespace VifUnpackStandIn
{
// Bytes per element by vn/vl; 0 for the codes that are no format.
constexpr u8 elementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};
} // namespace VifUnpackStandIn

// Phase 0 of UNPACK: the command's NUM, data size and destination.
inline void vifUnpackBegin(int unit)
{
    VifState& vif = vifState(unit);
    VifRegisterBlock& regs = vifRegs(unit);
    const u32 code = regs.code;
    const u32 cl = regs.cycle & 0xff;
    const u32 wl = (regs.cycle >> 8) & 0xff;
    if (wl == 0 && cl != 0) {
        vif.curCmd = 0; // its data words are read as VIFcodes
        return;
    }
    vif.unsignedFlag = (code >> 14) & 1;
    const u32 num = ((code >> 16) & 0xff) ? (code >> 16) & 0xff : 256;
    regs.num = num;
    const u32 e = VifUnpackStandIn::elementBytes[(code >> 24) & 0xf];
    const u32 bytes = cl < wl ? e * (cl * (num / wl) + std::min(cl, num % wl)) : num * e;
    vif.wordsLeft = (bytes + 3) / 4;
    if (unit)
        vif.dataPos = ((code & (1u << 15) ? code + regs.tops : code) & 0x3ff) * 16;
    else
        vif.dataPos = (code & 0xff) * 16;
    vif.cycle = 0;
    vif.setupCmd = vif.curCmd;
    vif.phase = 1;
}

// Phase 1: takes what the block holds of the data; returns the words consumed.
inline u32 vifUnpackRun(int unit, const u32* /*data*/)
{
    VifState& vif = vifState(unit);
    const u32 n = std::min(vif.wordsLeft, vif.chunkWords);
    vif.wordsLeft -= n;
    if (vif.wordsLeft == 0) {
        vif.phase = 0;
        vif.curCmd = 0;
        vifRegs(unit).num = 0;
    }
    return n;
}
