// The MPEG symbol decoders that VDEC hands to the EE one at a time. Each reads the bit stream
// from the window (its caller has made sure that at least 16 bits are buffered) and returns the
// symbol in the form the EE reads from IPU_CMD; 0 stands for an invalid code.
#pragma once

#include "Utilities/Dependencies.h"

// The quantiser scale of each quantiser_scale_code when the non-linear scale is in use.
extern const u8 mpegNonLinearQuantizerScale[32];

// (code length << 16) | increment; 0xb0023 for the escape, 0xb0022 for MPEG-1 stuffing.
u32 mpegGetMacroblockAddressIncrement();
// The macroblock type flags of the picture type in ipuDecoderState.codingType.
u32 mpegGetMacroblockModes();
// (signed value) | (code length without the sign << 16), on 32 bits.
u32 mpegGetMotionCode();
// (signed value) | (code length << 16), on 32 bits.
u32 mpegGetDmVector();

// quantiser_scale_code (5 bits) as a scale: non-linear when ipuDecoderState.qScaleType is set,
// else twice the code.
int mpegGetQuantizerScale();
// coded_block_pattern of a 4:2:0 macroblock (bit 5 = first luma block ... bit 0 = Cr); the
// code 000000000 gives 0 and consumes nothing.
int mpegGetCodedBlockPattern();
// dct_dc_differential of a luma or chroma block, after its size code.
int mpegGetLumaDcDiff();
int mpegGetChromaDcDiff();
