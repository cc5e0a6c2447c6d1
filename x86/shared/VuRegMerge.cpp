/*
 * Emits code that copies chosen lanes from one XMM register to another. The entry point trims the
 * mask, drops merges that need no code and then picks a route by host feature: a blend or insert
 * with SSE4.1, otherwise a shuffle sequence per mask. Masks x and xyzw take the second route on
 * any host, since there they are a single move.
 */
#include "x86/shared/VuRegMerge.h"

#include "x86emitter/HostCpu.h"

namespace
{
// BLENDPS selects lane i with bit i; the VU mask has x in its high bit.
u8 blendImmediate(int mask)
{
    // Reverses the four bits: xy, mask 12, becomes immediate 3 (lanes 0 and 1).
    return static_cast<u8>(((mask & 8) >> 3) | ((mask & 4) >> 1) | ((mask & 2) << 1) | ((mask & 1) << 3));
}

// The register form of the MOVLPS opcode is MOVHLPS: src's lanes 2 and 3 go to dst's lanes 0 and
// 1.
void movhlps(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVLPS, dst, src);
}

void pshufd(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, dst, src, imm);
}

// The SSE2 sequences; d's kept lanes and s's selected ones end up in d.
void mergeSse2(const xHostRegXMM& d, const xHostRegXMM& s, int mask, bool scalarSrc)
{
    const bool single = mask == vuMaskY || mask == vuMaskZ || mask == vuMaskW;
    if (scalarSrc && single) pshufd(s, s, 0x00);
    switch (mask) {
    case 8:
        xMovssRegReg(d, s);
        break;
    case 4:
        // s becomes d.x, s.y, s.z, s.w, so the MOVSD that copies its low two lanes changes only y
        // in d.
        xMovssRegReg(s, d);
        xMovsdRegReg(d, s);
        break;
    case 2:
        movhlps(s, d);
        xShufpsRegReg(d, s, 0x64);
        break;
    case 1:
        movhlps(s, d);
        xShufpsRegReg(d, s, 0xC4);
        break;
    case 12:
        xMovsdRegReg(d, s);
        break;
    case 3:
        xShufpsRegReg(d, s, 0xE4);
        break;
    case 10:
        // 0x8D gathers d.y, d.w, s.x, s.z; 0x72 then reorders them to s.x, d.y, s.z, d.w.
        xShufpsRegReg(d, s, 0x8D);
        pshufd(d, d, 0x72);
        break;
    case 9:
        xShufpsRegReg(d, s, 0xC9);
        pshufd(d, d, 0xD2);
        break;
    case 6:
        xShufpsRegReg(d, s, 0x9C);
        pshufd(d, d, 0x78);
        break;
    case 5:
        xShufpsRegReg(d, s, 0xD8);
        pshufd(d, d, 0xD8);
        break;
    case 11:
        xMovssRegReg(d, s);
        xShufpsRegReg(d, s, 0xE4);
        break;
    case 13:
        // The result is built in s, because SHUFPS takes its low two lanes from its destination.
        movhlps(d, s);
        xShufpsRegReg(s, d, 0x64);
        xMovapsRegReg(xSimd::MOVAPS, d, s);
        break;
    case 14:
        movhlps(d, s);
        xShufpsRegReg(s, d, 0xC4);
        xMovapsRegReg(xSimd::MOVAPS, d, s);
        break;
    case 7:
        xMovssRegReg(s, d);
        xMovapsRegReg(xSimd::MOVAPS, d, s);
        break;
    default:
        xMovapsRegReg(xSimd::MOVAPS, d, s);
        break;
    }
}
} // namespace

void mVUstoreRegMasked(const xHostRegXMM& dest, const xHostRegXMM& src, int mask, bool scalarSrc)
{
    mask &= vuMaskXYZW;
    if (mask == 0 || dest == src) return;
    if (!(x86Host.FeatureBits & x86Feature_SSE41) || mask == vuMaskX || mask == vuMaskXYZW) {
        mergeSse2(dest, src, mask, scalarSrc);
        return;
    }
    if (scalarSrc && (mask == vuMaskW || mask == vuMaskZ || mask == vuMaskY)) {
        const u8 lane = mask == vuMaskW ? 3 : mask == vuMaskZ ? 2 : 1;
        // Bits 4-5 of the immediate name the target lane; the zero source field reads lane 0.
        xSimdRegRegImm(xSimd::INSERTPS, dest, src, static_cast<u8>(lane << 4));
        return;
    }
    xSimdRegRegImm(xSimd::BLENDPS, dest, src, blendImmediate(mask));
}
