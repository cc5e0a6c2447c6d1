/*
 * Decodes the MPEG codes of a macroblock's header, motion vectors and DC coefficients from the
 * bit-stream window. Each table lookup compares the next 16 bits with the entries and consumes
 * only the length of the one that matches. Nothing here refills the window or reports missing
 * input, so callers must have ensured enough bits first. A result of 0 stands for an invalid code,
 * though for some functions it is also a valid value.
 */
#include "core/ipu/IpuVlc.h"

#include "Utilities/Console.h"
#include "core/ipu/IpuState.h"

// Indexed by the 5-bit scale code when qScaleType is set. Code 9 gives 10 here and 18 on the
// linear scale; code 31 gives 112 instead of 62.
const u8 mpegNonLinearQuantizerScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                            24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

namespace
{

// One variable-length code: its bits, right-aligned, its length and what it stands for.
struct VlcCode {
    // Leading zeros show only in the length: 1 and 01 both have code 1, with lengths 1 and 2.
    u16 code;
    u8 length;
    u8 value;
};

// macroblock_address_increment.
const VlcCode addressIncrementCodes[] = {
    {0b1, 1, 1},
    {0b011, 3, 2},
    {0b010, 3, 3},
    {0b0011, 4, 4},
    {0b0010, 4, 5},
    {0b00011, 5, 6},
    {0b00010, 5, 7},
    {0b0000111, 7, 8},
    {0b0000110, 7, 9},
    {0b00001011, 8, 10},
    {0b00001010, 8, 11},
    {0b00001001, 8, 12},
    {0b00001000, 8, 13},
    {0b00000111, 8, 14},
    {0b00000110, 8, 15},
    {0b0000010111, 10, 16},
    {0b0000010110, 10, 17},
    {0b0000010101, 10, 18},
    {0b0000010100, 10, 19},
    {0b0000010011, 10, 20},
    {0b0000010010, 10, 21},
    {0b00000100011, 11, 22},
    {0b00000100010, 11, 23},
    {0b00000100001, 11, 24},
    {0b00000100000, 11, 25},
    {0b00000011111, 11, 26},
    {0b00000011110, 11, 27},
    {0b00000011101, 11, 28},
    {0b00000011100, 11, 29},
    {0b00000011011, 11, 30},
    {0b00000011010, 11, 31},
    {0b00000011001, 11, 32},
    {0b00000011000, 11, 33},
};

// Macroblock type flags.
enum : u8 {
    // The type tables combine these by OR in their value column, so each needs a bit of its own,
    // apart from the two added after the lookup below.
    Intra = 0x01,
    Pattern = 0x02,
    Backward = 0x04,
    Forward = 0x08,
    Quant = 0x10,
};
// Not part of any table entry: mpegGetMacroblockModes adds these two from the picture's settings
// and, for fieldDct, from a further stream bit.
const u32 frameMotion = 0x80;
const u32 fieldDct = 0x20;

const VlcCode iTypeCodes[] = {
    {0b1, 1, Intra},
    {0b01, 2, Quant | Intra},
};
const VlcCode pTypeCodes[] = {
    {0b1, 1, Forward | Pattern},
    {0b01, 2, Pattern},
    {0b001, 3, Forward},
    {0b00011, 5, Intra},
    {0b00010, 5, Quant | Forward | Pattern},
    {0b00001, 5, Quant | Pattern},
    {0b000001, 6, Quant | Intra},
};
const VlcCode bTypeCodes[] = {
    {0b10, 2, Forward | Backward},
    {0b11, 2, Forward | Backward | Pattern},
    {0b010, 3, Backward},
    {0b011, 3, Backward | Pattern},
    {0b0010, 4, Forward},
    {0b0011, 4, Forward | Pattern},
    {0b00011, 5, Intra},
    {0b00010, 5, Quant | Forward | Backward | Pattern},
    {0b000011, 6, Quant | Forward | Pattern},
    {0b000010, 6, Quant | Backward | Pattern},
    {0b000001, 6, Quant | Intra},
};

// motion_code magnitudes 1-16; the sign bit follows the code.
const VlcCode motionCodes[] = {
    {0b01, 2, 1},           {0b001, 3, 2},          {0b0001, 4, 3},         {0b000011, 6, 4},
    {0b0000101, 7, 5},      {0b0000100, 7, 6},      {0b0000011, 7, 7},      {0b000001011, 9, 8},
    {0b000001010, 9, 9},    {0b000001001, 9, 10},   {0b0000010001, 10, 11}, {0b0000010000, 10, 12},
    {0b0000001111, 10, 13}, {0b0000001110, 10, 14}, {0b0000001101, 10, 15}, {0b0000001100, 10, 16},
};

// The entry whose code begins the next 16 stream bits, or null.
template <size_t N> const VlcCode* match(const VlcCode (&table)[N])
{
    // Sixteen bits are more than the longest code needs. No code in a table is the beginning of
    // another, so at most one entry matches and their order does not affect the result. Bits 0011
    // followed by zeros are 0x3000; shifted right by 12 they give 3, the 4-bit code for increment
    // 4.
    const u32 bits = ipuBitsPeek(16);
    for (const VlcCode& c : table)
        if ((bits >> (16 - c.length)) == c.code) return &c;
    return nullptr;
}

// Consumes the matched code and gives its value and length.
template <size_t N> bool take(const VlcCode (&table)[N], u32& value, u32& length)
{
    // Without a match nothing is consumed, and value and length stay unset, so callers must test
    // the result before using them.
    const VlcCode* c = match(table);
    if (!c) return false;
    ipuBitsAdvance(c->length);
    value = c->value;
    length = c->length;
    return true;
}

// coded_block_pattern, 4:2:0: codes of 3 to 9 bits.
const VlcCode patternCodes[] = {
    {0b111, 3, 60},       {0b1101, 4, 4},       {0b1100, 4, 8},       {0b1011, 4, 16},
    {0b1010, 4, 32},      {0b10011, 5, 12},     {0b10010, 5, 48},     {0b10001, 5, 20},
    {0b10000, 5, 40},     {0b01111, 5, 28},     {0b01110, 5, 44},     {0b01101, 5, 52},
    {0b01100, 5, 56},     {0b01011, 5, 1},      {0b01010, 5, 61},     {0b01001, 5, 2},
    {0b01000, 5, 62},     {0b001111, 6, 24},    {0b001110, 6, 36},    {0b001101, 6, 3},
    {0b001100, 6, 63},    {0b0010111, 7, 5},    {0b0010110, 7, 9},    {0b0010101, 7, 17},
    {0b0010100, 7, 33},   {0b0010011, 7, 6},    {0b0010010, 7, 10},   {0b0010001, 7, 18},
    {0b0010000, 7, 34},   {0b00011111, 8, 7},   {0b00011110, 8, 11},  {0b00011101, 8, 19},
    {0b00011100, 8, 35},  {0b00011011, 8, 13},  {0b00011010, 8, 49},  {0b00011001, 8, 21},
    {0b00011000, 8, 41},  {0b00010111, 8, 14},  {0b00010110, 8, 50},  {0b00010101, 8, 22},
    {0b00010100, 8, 42},  {0b00010011, 8, 15},  {0b00010010, 8, 51},  {0b00010001, 8, 23},
    {0b00010000, 8, 43},  {0b00001111, 8, 25},  {0b00001110, 8, 37},  {0b00001101, 8, 26},
    {0b00001100, 8, 38},  {0b00001011, 8, 29},  {0b00001010, 8, 45},  {0b00001001, 8, 53},
    {0b00001000, 8, 57},  {0b00000111, 8, 30},  {0b00000110, 8, 46},  {0b00000101, 8, 54},
    {0b00000100, 8, 58},  {0b000000111, 9, 31}, {0b000000110, 9, 47}, {0b000000101, 9, 55},
    {0b000000100, 9, 59}, {0b000000011, 9, 27}, {0b000000010, 9, 39}, {0b000000001, 9, 0},
};

// dct_dc_size_luminance and dct_dc_size_chrominance.
const VlcCode lumaDcSizeCodes[] = {
    {0b100, 3, 0},     {0b00, 2, 1},       {0b01, 2, 2},         {0b101, 3, 3},
    {0b110, 3, 4},     {0b1110, 4, 5},     {0b11110, 5, 6},      {0b111110, 6, 7},
    {0b1111110, 7, 8}, {0b11111110, 8, 9}, {0b111111110, 9, 10}, {0b111111111, 9, 11},
};
// Unlike luminance, size 0 has the shortest code here, and the longest codes take 10 bits instead
// of 9.
const VlcCode chromaDcSizeCodes[] = {
    {0b00, 2, 0},       {0b01, 2, 1},        {0b10, 2, 2},           {0b110, 3, 3},
    {0b1110, 4, 4},     {0b11110, 5, 5},     {0b111110, 6, 6},       {0b1111110, 7, 7},
    {0b11111110, 8, 8}, {0b111111110, 9, 9}, {0b1111111110, 10, 10}, {0b1111111111, 10, 11},
};

// The size code, then that many bits of differential: a leading 0 marks a negative value.
template <size_t N> int dcDifferential(const VlcCode (&sizes)[N])
{
    u32 size, length;
    // Size 0 has no differential bits and must return here: below it would shift by a negative
    // count. An invalid code gives 0 as well.
    if (!take(sizes, size, length) || size == 0) return 0;
    const u32 v = ipuBitsGet(size);
    // With size 3, bits 111 give 7 and bits 010 give 2 - 8 + 1 = -5. Three bits thus cover -7 to
    // -4 and 4 to 7; smaller magnitudes belong to smaller sizes.
    return (v >> (size - 1)) ? s32(v) : s32(v) - (1 << size) + 1;
}

} // namespace

u32 mpegGetMacroblockAddressIncrement()
{
    u32 value, length;
    // The lowest table code, 00000011000, is 0x0300 when left-aligned in 16 bits, so anything
    // below can only be escape, stuffing or invalid. The code length goes in the high half:
    // increment 4 returns 0x40004.
    if (ipuBitsPeek(16) >= 0x0300 && take(addressIncrementCodes, value, length))
        return (length << 16) | value;
    switch (ipuBitsPeek(11)) {
    case 8: // macroblock_escape: 33 more
        ipuBitsAdvance(11);
        // Length 11 and value 35, which like stuffing's 34 lies past the table's highest
        // increment, 33, so a caller can tell both from a real one.
        return 0xb0023;
    case 15: // macroblock_stuffing, which only MPEG-1 has
        // Returned before the advance, so the stream stays at the invalid code.
        if (!ipuDecoderState.mpeg1) return 0;
        ipuBitsAdvance(11);
        return 0xb0022;
    default:
        return 0;
    }
}

u32 mpegGetMacroblockModes()
{
    const IpuDecoderState& d = ipuDecoderState;
    u32 flags, length;
    switch (d.codingType) {
    case 1:
        if (!take(iTypeCodes, flags, length)) return 0;
        // The order of the tests matters: the DCT type bit is in the stream only when the first
        // two hold, and reading it consumes it.
        if (!d.framePredFrameDct && d.pictureStructure == 3 && ipuBitsGet(1)) flags |= fieldDct;
        return flags;
    case 2:
        if (!take(pTypeCodes, flags, length)) return 0;
        if (d.framePredFrameDct && (flags & Forward)) flags |= frameMotion;
        return flags;
    case 3:
        if (!take(bTypeCodes, flags, length)) return 0;
        // Here the code length fills the high half, while types 1 and 2 return the flags alone.
        return (length << 16) | flags | frameMotion;
    case 4: {
        const u32 bit = ipuBitsGet(1);
        if (diagConsoleEnabled) DiagConsole.WriteLine(" Rare MPEG command! ");
        // A set bit gives length 1 with the Intra flag; a clear bit is consumed too, but returns
        // 0.
        return bit ? 0x10001 : 0;
    }
    default:
        return 0;
    }
}

u32 mpegGetMotionCode()
{
    if (ipuBitsPeek(1)) {
        ipuBitsAdvance(1);
        // A single 1 bit is motion code 0. The length in the high half keeps it apart from the 0
        // of an invalid code.
        return 1u << 16;
    }
    u32 magnitude, length;
    if (!take(motionCodes, magnitude, length)) return 0;
    // take has consumed the magnitude code, so the next bit is the sign: 010 gives 1 and 011 gives
    // -1.
    const s32 value = ipuBitsGet(1) ? -s32(magnitude) : s32(magnitude);
    return static_cast<u32>(value) | (length << 16);
}

u32 mpegGetDmVector()
{
    if (!ipuBitsPeek(1)) {
        ipuBitsAdvance(1);
        return 1u << 16;
    }
    // The first bit is known to be 1, so the two bits are 10 for 1 or 11 for -1.
    const s32 value = ipuBitsGet(2) == 0b10 ? 1 : -1;
    return static_cast<u32>(value) | (2u << 16);
}

int mpegGetQuantizerScale()
{
    const u32 code = ipuBitsGet(5);
    // Five bits keep the index within the table's 32 entries; the linear scale runs from 0 to 62
    // in steps of 2.
    return ipuDecoderState.qScaleType ? mpegNonLinearQuantizerScale[code] : int(code * 2);
}

int mpegGetCodedBlockPattern()
{
    u32 pattern, length;
    // An invalid code consumes nothing and gives 0, the same pattern as the valid code 000000001,
    // which consumes 9 bits.
    return take(patternCodes, pattern, length) ? int(pattern) : 0;
}

int mpegGetLumaDcDiff()
{
    return dcDifferential(lumaDcSizeCodes);
}

int mpegGetChromaDcDiff()
{
    return dcDifferential(chromaDcSizeCodes);
}
