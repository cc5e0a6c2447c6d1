// The DCT coefficients of one block: the two coefficient code tables (with end of block and
// escape as the run values 64 and 65), the inverse quantisation, and the block decoders that
// IDEC and BDEC run. A decoder that runs out of input keeps its place in ipuCommandState pos[4]
// (the scan position reached) and pos[5] (1 while a symbol waits for its sign or level bits),
// and the waiting symbol in ipuDecoderState.pendingCoefficient, and goes on there when called
// again.
#pragma once

#include "Utilities/Dependencies.h"

static const u8 ipuRunEndOfBlock = 64;
static const u8 ipuRunEscape = 65;
static const u8 ipuRunInvalid = 66;

// What the next 16 stream bits start with: a code of length bits (the sign not counted).
struct IpuCoefficientCode {
    u8 run; // 0-63, or one of the markers above
    u8 level;
    u8 length;
};
// Indexed by the next 16 bits. Table one (intra blocks with the intra VLC format, MPEG-2 only)
// and table zero; neither has the first-coefficient form of non-intra blocks.
extern IpuCoefficientCode ipuCoefficientTable[2][65536];
void ipuInitCoefficientTables();

// One reconstructed coefficient, saturated to -2048..2047. level is the table level (with
// negative for its sign bit) or the signed escape level (negative unused).
s16 ipuInverseQuantise(s32 level, bool negative, u32 weight, u32 scale, bool intra, bool escape, bool mpeg1);

// The AC coefficients of an intra block (from scan position 1) and all coefficients of a
// non-intra block into ipuDecoderState.block; false when the input ran out.
bool mpegGetIntraBlock();
bool mpegGetNonIntraBlock();
