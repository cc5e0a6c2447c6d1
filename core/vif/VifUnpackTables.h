// The tables that every unpack engine shares: element sizes by format, the per-vector function
// tables of the interpreter and the expanded write mask that the generated functions read.
#pragma once

#include "Utilities/Dependencies.h"

// Bytes per element by vn/vl (bits 24-27 of the UNPACK code); 0 marks the codes that are not
// formats (3, 7 and 11).
inline constexpr u8 vifElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

enum : int { vifFormatV4_5 = 15 };

// One vector: destination quadword in ecx, packed source in edx. The generated functions change
// only ecx, edx and xmm0-xmm7, all of which a fastcall caller expects to lose.
using VifUnpackFn = void(__attribute__((fastcall)) *)(u32* dest, const void* src);

// The start-up generated mode-0 functions: USN x 128 + m x 64 + vn/vl x 4 + cycle row.
inline VifUnpackFn vifSseUnpackFns[256];

inline int vifSseUnpackIndex(bool usn, bool masked, int vnvl, int row)
{
    return usn * 128 + masked * 64 + vnvl * 4 + row;
}

// The write mask of one unit expanded for the masked generated functions: data mask, protect
// mask and fill values, each 4 cycle rows x 4 lanes. Written by vifExpandMask.
enum : int { vifMaskData = 0, vifMaskProtect = 1, vifMaskFill = 2 };
alignas(16) inline u32 vifMaskTables[3][4][4];
