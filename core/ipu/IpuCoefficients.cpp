/*
 * Decodes the run and level codes of one DCT block into reconstructed coefficients, and can stop
 * for lack of input and go on later. The code lists are expanded at program start into lookup
 * tables, so that one lookup of 16 stream bits gives run, level and code length. Both public
 * decoders are one routine with a flag for intra blocks, which affects the table, the weights and
 * the starting position. The place reached is kept in ipuCommandState and ipuDecoderState and
 * cleared when the block ends, so a stopped block must be finished before another one starts.
 */
#include "core/ipu/IpuCoefficients.h"

#include <algorithm>

#include "core/ipu/IpuIdct.h"
#include "core/ipu/IpuState.h"

IpuCoefficientTable ipuCoefficientTables[2];

namespace
{

// The length is part of the code, as leading zeros vanish in bits: 0110 of length 4 and 110 of
// length 3, both in table one, are the same number 6.
struct Code {
    u16 bits; // right-aligned, without the sign
    u8 length;
    u8 run;
    u8 level;
};

// The codes both tables share, 12 bits and longer.
const Code sharedCodes[] = {
    {0b000000011100, 12, 3, 3},      {0b000000010010, 12, 4, 3},      {0b000000011110, 12, 6, 2},
    {0b000000010101, 12, 7, 2},      {0b000000010001, 12, 8, 2},      {0b000000011111, 12, 17, 1},
    {0b000000011010, 12, 18, 1},     {0b000000011001, 12, 19, 1},     {0b000000010111, 12, 20, 1},
    {0b000000010110, 12, 21, 1},     {0b0000000010110, 13, 1, 6},     {0b0000000010101, 13, 1, 7},
    {0b0000000010100, 13, 2, 5},     {0b0000000010011, 13, 3, 4},     {0b0000000010010, 13, 5, 3},
    {0b0000000010001, 13, 9, 2},     {0b0000000010000, 13, 10, 2},    {0b0000000011111, 13, 22, 1},
    {0b0000000011110, 13, 23, 1},    {0b0000000011101, 13, 24, 1},    {0b0000000011100, 13, 25, 1},
    {0b0000000011011, 13, 26, 1},    {0b00000000011111, 14, 0, 16},   {0b00000000011110, 14, 0, 17},
    {0b00000000011101, 14, 0, 18},   {0b00000000011100, 14, 0, 19},   {0b00000000011011, 14, 0, 20},
    {0b00000000011010, 14, 0, 21},   {0b00000000011001, 14, 0, 22},   {0b00000000011000, 14, 0, 23},
    {0b00000000010111, 14, 0, 24},   {0b00000000010110, 14, 0, 25},   {0b00000000010101, 14, 0, 26},
    {0b00000000010100, 14, 0, 27},   {0b00000000010011, 14, 0, 28},   {0b00000000010010, 14, 0, 29},
    {0b00000000010001, 14, 0, 30},   {0b00000000010000, 14, 0, 31},   {0b000000000011000, 15, 0, 32},
    {0b000000000010111, 15, 0, 33},  {0b000000000010110, 15, 0, 34},  {0b000000000010101, 15, 0, 35},
    {0b000000000010100, 15, 0, 36},  {0b000000000010011, 15, 0, 37},  {0b000000000010010, 15, 0, 38},
    {0b000000000010001, 15, 0, 39},  {0b000000000010000, 15, 0, 40},  {0b000000000011111, 15, 1, 8},
    {0b000000000011110, 15, 1, 9},   {0b000000000011101, 15, 1, 10},  {0b000000000011100, 15, 1, 11},
    {0b000000000011011, 15, 1, 12},  {0b000000000011010, 15, 1, 13},  {0b000000000011001, 15, 1, 14},
    {0b0000000000010011, 16, 1, 15}, {0b0000000000010010, 16, 1, 16}, {0b0000000000010001, 16, 1, 17},
    {0b0000000000010000, 16, 1, 18}, {0b0000000000010100, 16, 6, 3},  {0b0000000000011010, 16, 11, 2},
    {0b0000000000011001, 16, 12, 2}, {0b0000000000011000, 16, 13, 2}, {0b0000000000010111, 16, 14, 2},
    {0b0000000000010110, 16, 15, 2}, {0b0000000000010101, 16, 16, 2}, {0b0000000000011111, 16, 27, 1},
    {0b0000000000011110, 16, 28, 1}, {0b0000000000011101, 16, 29, 1}, {0b0000000000011100, 16, 30, 1},
    {0b0000000000011011, 16, 31, 1},
};

// Table zero's own codes (after the first coefficient of a non-intra block).
const Code tableZeroCodes[] = {
    {0b10, 2, ipuRunEndOfBlock, 0},
    {0b11, 2, 0, 1},
    {0b011, 3, 1, 1},
    {0b0100, 4, 0, 2},
    {0b0101, 4, 2, 1},
    {0b00101, 5, 0, 3},
    {0b00111, 5, 3, 1},
    {0b00110, 5, 4, 1},
    {0b000110, 6, 1, 2},
    {0b000111, 6, 5, 1},
    {0b000101, 6, 6, 1},
    {0b000100, 6, 7, 1},
    {0b000001, 6, ipuRunEscape, 0},
    {0b0000110, 7, 0, 4},
    {0b0000100, 7, 2, 2},
    {0b0000111, 7, 8, 1},
    {0b0000101, 7, 9, 1},
    {0b00100110, 8, 0, 5},
    {0b00100001, 8, 0, 6},
    {0b00100101, 8, 1, 3},
    {0b00100100, 8, 3, 2},
    {0b00100111, 8, 10, 1},
    {0b00100011, 8, 11, 1},
    {0b00100010, 8, 12, 1},
    {0b00100000, 8, 13, 1},
    {0b0000001010, 10, 0, 7},
    {0b0000001100, 10, 1, 4},
    {0b0000001011, 10, 2, 3},
    {0b0000001111, 10, 4, 2},
    {0b0000001001, 10, 5, 2},
    {0b0000001110, 10, 14, 1},
    {0b0000001101, 10, 15, 1},
    {0b0000001000, 10, 16, 1},
    {0b000000011101, 12, 0, 8},
    {0b000000011000, 12, 0, 9},
    {0b000000010011, 12, 0, 10},
    {0b000000010000, 12, 0, 11},
    {0b000000011011, 12, 1, 5},
    {0b000000010100, 12, 2, 4},
    {0b0000000011010, 13, 0, 12},
    {0b0000000011001, 13, 0, 13},
    {0b0000000011000, 13, 0, 14},
    {0b0000000010111, 13, 0, 15},
};

// Table one's own codes.
const Code tableOneCodes[] = {
    {0b0110, 4, ipuRunEndOfBlock, 0},
    {0b10, 2, 0, 1},
    {0b010, 3, 1, 1},
    {0b110, 3, 0, 2},
    {0b00101, 5, 2, 1},
    {0b0111, 4, 0, 3},
    {0b00111, 5, 3, 1},
    {0b000110, 6, 4, 1},
    {0b00110, 5, 1, 2},
    {0b000111, 6, 5, 1},
    {0b0000110, 7, 6, 1},
    {0b0000100, 7, 7, 1},
    {0b11100, 5, 0, 4},
    {0b0000111, 7, 2, 2},
    {0b0000101, 7, 8, 1},
    {0b1111000, 7, 9, 1},
    {0b000001, 6, ipuRunEscape, 0},
    {0b11101, 5, 0, 5},
    {0b000101, 6, 0, 6},
    {0b1111001, 7, 1, 3},
    {0b00100110, 8, 3, 2},
    {0b1111010, 7, 10, 1},
    {0b00100001, 8, 11, 1},
    {0b00100101, 8, 12, 1},
    {0b00100100, 8, 13, 1},
    {0b000100, 6, 0, 7},
    {0b00100111, 8, 1, 4},
    {0b11111100, 8, 2, 3},
    {0b11111101, 8, 4, 2},
    {0b000000100, 9, 5, 2},
    {0b000000101, 9, 14, 1},
    {0b000000111, 9, 15, 1},
    {0b0000001101, 10, 16, 1},
    {0b1111011, 7, 0, 8},
    {0b1111100, 7, 0, 9},
    {0b00100011, 8, 0, 10},
    {0b00100010, 8, 0, 11},
    {0b00100000, 8, 1, 5},
    {0b0000001100, 10, 2, 4},
    {0b11111010, 8, 0, 12},
    {0b11111011, 8, 0, 13},
    {0b11111110, 8, 0, 14},
    {0b11111111, 8, 0, 15},
};

// Every 16-bit continuation of each code, into the part of the table it falls in.
template <size_t N> void fill(IpuCoefficientTable& table, const Code (&codes)[N])
{
    for (const Code& c : codes) {
        // The code moves to the top of the 16 bits and is followed by every possible tail: 0100
        // covers 0x4000 to 0x4fff. last can be 0x10000, as for 11 in table zero, so it needs more
        // than 16 bits. Writing through the lookup puts each entry where a reader will find it.
        const u32 first = u32(c.bits) << (16 - c.length);
        const u32 last = first + (1u << (16 - c.length));
        for (u32 bits = first; bits < last; ++bits)
            const_cast<IpuCoefficientCode&>(ipuLookupCoefficient(table, bits)) =
                IpuCoefficientCode{c.run, c.level, c.length};
    }
}

// The constructor fills the tables during static initialisation. Entries left at zero would read
// as run 0 with length 0, a coefficient whose code uses up no bits, rather than as invalid.
struct TablesAtStart {
    TablesAtStart() { ipuInitCoefficientTables(); }
} tablesAtStart;

// pendingCoefficient: the level of the waiting table code, or the escape mark; and whether the
// non-intra block has had its first coefficient.
const u32 pendingEscape = 0x100;
const u32 pendingLevel = 0xff;
const u32 firstTaken = 0x10000;

// Lifts the field's sign bit to bit 31 and shifts back arithmetically: with 12 bits, 0xfff becomes
// -1 and 0x800 becomes -2048.
s32 signExtend(u32 v, int bits)
{
    return static_cast<s32>(v << (32 - bits)) >> (32 - bits);
}

bool decodeBlock(bool intra)
{
    IpuDecoderState& d = ipuDecoderState;
    IpuCommandState& cs = ipuCommandState;
    const IpuCoefficientTable& table = ipuCoefficientTables[intra && d.intraVlcFormat && !d.mpeg1];
    const u8* scan = d.alternateScan ? ipuAlternateScan : ipuZigzagScan;
    const u8* weights = intra ? d.intraWeights : d.nonIntraWeights;
    const bool mpeg1 = d.mpeg1 != 0;
    const u32 scale = d.quantizerScale;
    // Kept in locals while the block runs, and stored back where it stops.
    u32 reached = cs.pos[4];
    // A stored position of 0 can mean that nothing has been read or that coefficient 0 is done, so
    // non-intra blocks keep firstTaken beside it. An intra block counts as begun from the start,
    // which puts its first coefficient at 0 + 1 + run and leaves position 0 alone.
    bool firstDone = intra || (d.pendingCoefficient & firstTaken);
    bool resume = cs.pos[5] == 1;
    auto stop = [&](u32 position, u32 subStep, u32 pending) {
        cs.pos[4] = position;
        cs.pos[5] = subStep;
        d.pendingCoefficient = (firstDone && !intra ? firstTaken : 0) | pending;
        return false;
    };
    for (;;) {
        u32 target;
        u32 pending;
        if (resume) {
            resume = false;
            target = reached & 63;
            pending = d.pendingCoefficient & (pendingEscape | pendingLevel);
        } else {
            if (!ipuBitsEnsure(16)) return stop(reached, 0, 0);
            const u32 bits = ipuBitsPeek(16);
            u32 run;
            // At the start of a non-intra block a leading 1 means run 0, level 1, and the next bit
            // is its sign; table zero would read 10 there as end of block.
            if (!firstDone && (bits & 0x8000)) {
                ipuBitsAdvance(1);
                run = 0;
                pending = 1;
            } else {
                const IpuCoefficientCode c = ipuLookupCoefficient(table, bits);
                if (c.run == ipuRunInvalid) break; // twelve leading zeros, or no such code
                ipuBitsAdvance(c.length);
                if (c.run == ipuRunEndOfBlock) break;
                if (c.run == ipuRunEscape) {
                    run = ipuBitsGet(6);
                    pending = pendingEscape;
                } else {
                    run = c.run;
                    pending = c.level;
                }
            }
            // The run counts skipped positions: after position 4 a run of 2 leads to 4 + 1 + 2 =
            // 7. From 60 a run of 5 would reach 66, which ends the block with the sign or level
            // bits unread.
            target = (firstDone ? reached + 1 : 0) + run;
            if (target >= 64) break;
        }
        // The sign or level bits; after a stop for them the window must be refilled before
        // they are read, and the symbol waits again while they are still missing.
        if (!ipuBitsEnsure(16)) return stop(target, 1, pending);
        s16 value;
        if (pending & pendingEscape) {
            s32 level;
            if (!mpeg1) {
                level = signExtend(ipuBitsGet(12), 12);
            } else {
                level = signExtend(ipuBitsGet(8), 8);
                // Seven low bits of zero announce a second byte: 0x00 0x80 gives 128, and 0x80
                // 0x01 gives 1 - 256 = -255.
                if (!(level & 0x7f)) level = s32(ipuBitsGet(8)) + 2 * level;
            }
            value = ipuInverseQuantise(level, false, weights[target], scale, intra, true, mpeg1);
        } else {
            const bool negative = ipuBitsGet(1);
            value = ipuInverseQuantise(s32(pending & pendingLevel), negative, weights[target], scale, intra,
                                       false, mpeg1);
        }
        // The weight goes by scan position, but the result is stored where the scan order maps
        // that position.
        d.block[scan[target]] = value;
        reached = target;
        firstDone = true;
    }
    // A leftover firstTaken would make the next non-intra block miss its one-bit first code.
    cs.pos[4] = 0;
    cs.pos[5] = 0;
    d.pendingCoefficient = 0;
    return true;
}

} // namespace

void ipuInitCoefficientTables()
{
    // Every 16-bit value is marked invalid before the codes go in, so whatever no code covers,
    // such as the values below 0x10, ends a block.
    for (IpuCoefficientTable& table : ipuCoefficientTables) {
        for (u32 bits = 0; bits < 0x10000; ++bits)
            const_cast<IpuCoefficientCode&>(ipuLookupCoefficient(table, bits)) = {ipuRunInvalid, 0, 0};
        fill(table, sharedCodes);
    }
    fill(ipuCoefficientTables[0], tableZeroCodes);
    fill(ipuCoefficientTables[1], tableOneCodes);
}

bool mpegGetIntraBlock()
{
    return decodeBlock(true);
}

bool mpegGetNonIntraBlock()
{
    return decodeBlock(false);
}
