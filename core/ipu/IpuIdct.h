// The IPU's block arithmetic: the integer inverse DCT (rows, then columns, 32-bit arithmetic
// with 16-bit storage between the passes), the copies of its results into a macroblock, and the
// scan tables that put decoded coefficients straight into the IDCT's order. Exact to the bit.
#pragma once

#include "Utilities/Dependencies.h"

// Coefficient (v, u) lives at block[8 * ipuIdctIndex(v) + ipuIdctIndex(u)]: each row and column
// holds the frequencies 0, 2, 4, 6, 1, 3, 5, 7.
constexpr int ipuIdctIndex(int frequency)
{
    return (frequency >> 1) | ((frequency & 1) << 2);
}

// 0 below 0, 255 above 255, for the inputs -384..639 (index v + 384).
extern u8 ipuClipTable[1024];
// Scan position -> index into block, for the zigzag and the alternate scan.
extern u8 ipuZigzagScan[64];
extern u8 ipuAlternateScan[64];

// Fills the tables above; run once before any decoding (a static initialiser does it).
void ipuInitTables();

void ipuIdctRow(s16* row);
void ipuIdctColumn(s16* column); // the eight values at a stride of 8
// Eight row passes, then eight column passes, in place: block[8r + c] becomes the sample of
// row r, column c. The column passes run four at a time in vector lanes, to the same results.
void ipuIdct(s16* block);

// The 64 results into an 8 x 8 area of dst with the given row pitch, clipped to 0..255 (intra
// blocks) or unclipped; block is cleared as it is copied.
void ipuCopyClipped(s16* block, u8* dst, int pitch);
void ipuCopyUnclipped(s16* block, s16* dst, int pitch);
