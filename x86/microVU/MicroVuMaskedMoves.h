// Masked vector moves, clamps and the SSE arithmetic emitters of the VU recompiler. The VU names
// a destination mask and computes in a float format without infinities or NaNs that orders
// MIN/MAX by bit pattern; these bridge the two. The register merge is the shared one.
#pragma once

#include "x86/shared/VuRegMerge.h"
#include "x86emitter/x86emitter.h"

struct MicroVuUnit;

// True for a mask naming one lane: its value sits in lane 0 (the scalar layout).
inline bool mvuSingleLane(int mask)
{
    return mask == vuMaskX || mask == vuMaskY || mask == vuMaskZ || mask == vuMaskW;
}

// A single lane is loaded into lane 0 (the upper lanes become zero); any other mask loads all
// 128 bits.
void mVUloadRegMasked(const xHostRegXMM& reg, const xMemOperand& mem, int mask);
// Stores the mask's lanes of reg and leaves the other words of memory as they were; a single
// lane is taken from lane 0. reg may be changed (mask yz leaves it y, z, x, w).
void mVUsaveRegMasked(const xHostRegXMM& reg, const xMemOperand& mem, int mask);
// Lane component (0 x .. 3 w) of src into all four lanes of dst.
void mVUbroadcastLane(const xHostRegXMM& dst, const xHostRegXMM& src, int component);

// Read-only vectors that generated code addresses directly.
struct alignas(16) MvuConstants {
    u32 absMask[4];
    u32 signMask[4];
    u32 minusMax[4];
    u32 plusMax[4];
    u32 signedBoundPacked[4];
    u32 signedBoundScalar[4];
    u32 unsignedBoundPacked[4];
    u32 unsignedBoundScalar[4];
    u32 minMaxKeyMask[4];
    u32 minMaxExponent[4];
    u32 lane0SignOnly[4];
    // The FDIV and EFU sequences: 1.0, pi/4, the arctangent series T1-T8, the sine series S2-S5,
    // the exponential series E1-E6.
    u32 one[4];
    u32 piOver4[4];
    u32 atanT[8][4];
    u32 sinS[4][4];
    u32 expE[6][4];
};
extern const MvuConstants mVUconstants;

// The overflow clamps, chosen by the unit's compile settings while code is generated: clampExtra
// marks the places that only the extra setting clamps. The sign-keeping clamp borrows the
// register above reg (saved in the unit's clampTemp) when SSE4.1 is missing and temp is empty.
void mVUclampPlain(const MicroVuUnit& unit, const xHostRegXMM& reg, int mask, bool clampExtra);
void mVUclampSigned(MicroVuUnit& unit, const xHostRegXMM& reg, const xHostRegXMM& temp, int mask,
                    bool clampExtra);

// dst = dst op src in one SSE instruction, wrapped in the extra-setting clamps.
using MvuOpEmitter = void (*)(MicroVuUnit& unit, const xHostRegXMM& dst, const xHostRegXMM& src,
                              const xHostRegXMM& temp1, const xHostRegXMM& temp2);
extern const MvuOpEmitter mVUdivSS, mVUmulSS, mVUmulPS, mVUsubSS, mVUsubPS, mVUaddSS, mVUaddPS;
// The I form: with the add/sub game fix the scalar add is mVUaddSubHackAdd, unclamped.
extern const MvuOpEmitter mVUaddISS, mVUaddIPS;

// By opType: add, subtract, multiply, MAX, MINI, add of I.
extern const MvuOpEmitter mVUopTablePS[6];
extern const MvuOpEmitter mVUopTableSS[6];

// Lane 0: an operand 25 or more binary orders below the other becomes a zero of its own sign, so
// the sum is the larger operand exactly. eax and ecx are overwritten.
void mVUaddSubHackAdd(const xHostRegXMM& dst, const xHostRegXMM& src);
// MIN/MAX in the VU's order (sign and magnitude bits); empty temporaries are taken from the
// unit's register cache. The scalar form leaves to's lanes 1-3 undefined.
void mVUexactMinMaxSS(MicroVuUnit& unit, const xHostRegXMM& to, const xHostRegXMM& from,
                      const xHostRegXMM& temp, bool isMin);
void mVUexactMinMaxPS(MicroVuUnit& unit, const xHostRegXMM& to, const xHostRegXMM& from,
                      const xHostRegXMM& temp1, const xHostRegXMM& temp2, bool isMin);
