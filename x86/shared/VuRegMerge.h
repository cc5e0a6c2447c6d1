// The masked register merge of the VU recompilers, which the VIF unpack generator shares: the
// VU names the lanes an instruction writes with a destination mask.
#pragma once

#include "x86emitter/x86emitter.h"

// Lane bits of a VU destination mask: x is the high bit, as the instruction field writes it.
enum : int { vuMaskX = 8, vuMaskY = 4, vuMaskZ = 2, vuMaskW = 1, vuMaskXYZW = 15 };

// Emits code that copies the lanes of src selected by mask into dest and keeps dest's other
// lanes. scalarSrc: a single y, z or w lane of src sits in lane 0. Nothing is emitted for mask
// 0 or for dest == src. With SSE4.1 every mask except x and xyzw is one BLENDPS (or INSERTPS for
// a scalar source).
//
// Without SSE4.1 the sequences for y, z, w, yzw, xyw and xyz change src (and a scalar source is
// broadcast first); x, xy, zw, xz, xw, yz, yw, xzw and xyzw leave it intact.
void mVUstoreRegMasked(const xHostRegXMM& dest, const xHostRegXMM& src, int mask, bool scalarSrc = false);
