/*
 * Builds synthetic MPEG-1 and MPEG-2 macroblock streams as test input for the IPU decoder. The
 * code tables feed MpegWriter, which collects the stream as text, one '0' or '1' character per
 * bit, and packs it into bytes at the end. On top of it, seeded generators write random
 * macroblocks, and steered ones place a chosen symbol at an exact bit offset from a 128-bit
 * boundary. Streams depend on the seed and on the order of the random draws, so adding, dropping
 * or moving a draw changes everything written after it. macroblockFixtures() ties each stream to a
 * control value, a command word and an output size.
 */
#include "IpuEncoder.h"

#include <cstdlib>
#include <stdexcept>

// Keeps just the '0' and '1' characters, so the tables can group digits with spaces: "0001 1"
// becomes "00011". An empty code gives an empty string.
std::string codeBits(const char* code)
{
    std::string s;
    for (const char* p = code; *p; ++p)
        if (*p == '0' || *p == '1') s += *p;
    return s;
}

const std::vector<AnnexCode>& annexB1()
{
    // Built once on the first call and then shared, so the returned reference stays valid for the
    // rest of the run. The values run from 1 to 33 without gaps; increment() relies on that for
    // the remainder left after its escapes.
    static const std::vector<AnnexCode> t = {
        {"1", 1},
        {"011", 2},
        {"010", 3},
        {"0011", 4},
        {"0010", 5},
        {"0001 1", 6},
        {"0001 0", 7},
        {"0000 111", 8},
        {"0000 110", 9},
        {"0000 1011", 10},
        {"0000 1010", 11},
        {"0000 1001", 12},
        {"0000 1000", 13},
        {"0000 0111", 14},
        {"0000 0110", 15},
        {"0000 0101 11", 16},
        {"0000 0101 10", 17},
        {"0000 0101 01", 18},
        {"0000 0101 00", 19},
        {"0000 0100 11", 20},
        {"0000 0100 10", 21},
        {"0000 0100 011", 22},
        {"0000 0100 010", 23},
        {"0000 0100 001", 24},
        {"0000 0100 000", 25},
        {"0000 0011 111", 26},
        {"0000 0011 110", 27},
        {"0000 0011 101", 28},
        {"0000 0011 100", 29},
        {"0000 0011 011", 30},
        {"0000 0011 010", 31},
        {"0000 0011 001", 32},
        {"0000 0011 000", 33},
    };
    return t;
}

const std::vector<AnnexCode>& annexB2()
{
    // 0x01 is intra without a new quantiser and 0x11 is intra with one; intraType() looks up
    // exactly these two values.
    static const std::vector<AnnexCode> t = {{"1", 0x01}, {"01", 0x11}};
    return t;
}

const std::vector<AnnexCode>& annexB9()
{
    static const std::vector<AnnexCode> t = {
        {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
        {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
        {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
        {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
        {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
        {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
        {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
        {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
        {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
        {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
        {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
        {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
        {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
        {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
        {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
        {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
    };
    return t;
}

const std::vector<AnnexCode>& annexB12()
{
    // The value is the number of DC difference bits that follow the code. Sizes stop at 11, so a
    // difference of 2048 or more in magnitude has no entry and the lookup throws.
    static const std::vector<AnnexCode> t = {
        {"100", 0},      {"00", 1},        {"01", 2},           {"101", 3},
        {"110", 4},      {"1110", 5},      {"1111 0", 6},       {"1111 10", 7},
        {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
    };
    return t;
}

const std::vector<AnnexCode>& annexB13()
{
    static const std::vector<AnnexCode> t = {
        {"00", 0},
        {"01", 1},
        {"10", 2},
        {"110", 3},
        {"1110", 4},
        {"1111 0", 5},
        {"1111 10", 6},
        {"1111 110", 7},
        {"1111 1110", 8},
        {"1111 1111 0", 9},
        {"1111 1111 10", 10},
        {"1111 1111 11", 11},
    };
    return t;
}

namespace
{
// The codes of 12 bits and more that B.14 and B.15 share.
const AnnexCoefficient longCoefficients[] = {
    {"0000 0001 1100", 3, 3},       {"0000 0001 0010", 4, 3},       {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},       {"0000 0001 0001", 8, 2},       {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},      {"0000 0001 1001", 19, 1},      {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},      {"0000 0000 1011 0", 1, 6},     {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},     {"0000 0000 1001 1", 3, 4},     {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},     {"0000 0000 1000 0", 10, 2},    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},    {"0000 0000 1110 1", 24, 1},    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},    {"0000 0000 0111 11", 0, 16},   {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},   {"0000 0000 0111 00", 0, 19},   {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},   {"0000 0000 0110 01", 0, 22},   {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},   {"0000 0000 0101 10", 0, 25},   {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},   {"0000 0000 0100 11", 0, 28},   {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},   {"0000 0000 0100 00", 0, 31},   {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},  {"0000 0000 0010 110", 0, 34},  {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},  {"0000 0000 0010 011", 0, 37},  {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},  {"0000 0000 0010 000", 0, 40},  {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},   {"0000 0000 0011 101", 1, 10},  {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},  {"0000 0000 0011 010", 1, 13},  {"0000 0000 0011 001", 1, 14},
    {"0000 0000 0001 0011", 1, 15}, {"0000 0000 0001 0010", 1, 16}, {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18}, {"0000 0000 0001 0100", 6, 3},  {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2}, {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2}, {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1}, {"0000 0000 0001 1101", 29, 1}, {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};

// Takes the table by value, so the caller's short codes are extended in a copy and the shared long
// codes stay untouched.
std::vector<AnnexCoefficient> withLongCodes(std::vector<AnnexCoefficient> t)
{
    t.insert(t.end(), std::begin(longCoefficients), std::end(longCoefficients));
    return t;
}
} // namespace

const std::vector<AnnexCoefficient>& annexB14()
{
    // Runs 64 and 65 with level 0 are markers for end of block and escape, outside the real runs
    // of 0 to 63. endOfBlock() and escape() write the same two codes as literals, so a change here
    // must be repeated there. The codes leave out the sign bit, which coefficient() appends.
    static const std::vector<AnnexCoefficient> t = withLongCodes({
        {"10", 64, 0},
        {"11", 0, 1},
        {"011", 1, 1},
        {"0100", 0, 2},
        {"0101", 2, 1},
        {"0010 1", 0, 3},
        {"0011 1", 3, 1},
        {"0011 0", 4, 1},
        {"0001 10", 1, 2},
        {"0001 11", 5, 1},
        {"0001 01", 6, 1},
        {"0001 00", 7, 1},
        {"0000 110", 0, 4},
        {"0000 100", 2, 2},
        {"0000 111", 8, 1},
        {"0000 101", 9, 1},
        {"0000 01", 65, 0},
        {"0010 0110", 0, 5},
        {"0010 0001", 0, 6},
        {"0010 0101", 1, 3},
        {"0010 0100", 3, 2},
        {"0010 0111", 10, 1},
        {"0010 0011", 11, 1},
        {"0010 0010", 12, 1},
        {"0010 0000", 13, 1},
        {"0000 0010 10", 0, 7},
        {"0000 0011 00", 1, 4},
        {"0000 0010 11", 2, 3},
        {"0000 0011 11", 4, 2},
        {"0000 0010 01", 5, 2},
        {"0000 0011 10", 14, 1},
        {"0000 0011 01", 15, 1},
        {"0000 0010 00", 16, 1},
        {"0000 0001 1101", 0, 8},
        {"0000 0001 1000", 0, 9},
        {"0000 0001 0011", 0, 10},
        {"0000 0001 0000", 0, 11},
        {"0000 0001 1011", 1, 5},
        {"0000 0001 0100", 2, 4},
        {"0000 0000 1101 0", 0, 12},
        {"0000 0000 1100 1", 0, 13},
        {"0000 0000 1100 0", 0, 14},
        {"0000 0000 1011 1", 0, 15},
    });
    return t;
}

const std::vector<AnnexCoefficient>& annexB15()
{
    // Markers work as in annexB14(), but end of block is "0110" here, because "10" is the code for
    // run 0 level 1. Writing a block with one table and ending it with the other gives an
    // undecodable stream.
    static const std::vector<AnnexCoefficient> t = withLongCodes({
        {"0110", 64, 0},         {"10", 0, 1},          {"010", 1, 1},          {"110", 0, 2},
        {"0010 1", 2, 1},        {"0111", 0, 3},        {"0011 1", 3, 1},       {"0001 10", 4, 1},
        {"0011 0", 1, 2},        {"0001 11", 5, 1},     {"0000 110", 6, 1},     {"0000 100", 7, 1},
        {"1110 0", 0, 4},        {"0000 111", 2, 2},    {"0000 101", 8, 1},     {"1111 000", 9, 1},
        {"0000 01", 65, 0},      {"1110 1", 0, 5},      {"0001 01", 0, 6},      {"1111 001", 1, 3},
        {"0010 0110", 3, 2},     {"1111 010", 10, 1},   {"0010 0001", 11, 1},   {"0010 0101", 12, 1},
        {"0010 0100", 13, 1},    {"0001 00", 0, 7},     {"0010 0111", 1, 4},    {"1111 1100", 2, 3},
        {"1111 1101", 4, 2},     {"0000 0010 0", 5, 2}, {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1},
        {"0000 0011 01", 16, 1}, {"1111 011", 0, 8},    {"1111 100", 0, 9},     {"0010 0011", 0, 10},
        {"0010 0010", 0, 11},    {"0010 0000", 1, 5},   {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},
        {"1111 1011", 0, 13},    {"1111 1110", 0, 14},  {"1111 1111", 0, 15},
    });
    return t;
}

const std::vector<int>& table7_6()
{
    // Indexed from 0 to 31: entries equal their index through 8, then climb in steps of 2, 4 and
    // 8, so index 9 gives 10 and index 31 gives 112.
    static const std::vector<int> t = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                       24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
    return t;
}

namespace
{
// Linear search by value. The result points at a string literal, so it outlives the call. A value
// without a code throws, so a bad argument stops the test instead of producing a silently shorter
// stream.
const char* find(const std::vector<AnnexCode>& t, int value)
{
    for (const AnnexCode& c : t)
        if (c.value == value) return c.code;
    throw std::invalid_argument("no such code");
}
} // namespace

MpegWriter& MpegWriter::bits(const std::string& text)
{
    m_bits += codeBits(text.c_str());
    return *this;
}

// Appends the low n bits of v, most significant first, and drops higher bits: value(5, 4) adds
// 0101. n must not exceed 32, the width of v; with n 0 nothing is added.
MpegWriter& MpegWriter::value(u32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        m_bits += ((v >> i) & 1) ? '1' : '0';
    return *this;
}

MpegWriter& MpegWriter::increment(int n)
{
    // Each escape stands for 33, and the loop stops at 33 or below because the table reaches that
    // far. For n = 40 one escape is written and then the code for 7; for n = 33 no escape is
    // needed. An n below 1 throws in find().
    for (; n > 33; n -= 33)
        bits("0000 0001 000");
    return bits(find(annexB1(), n));
}

MpegWriter& MpegWriter::stuffing()
{
    // 11 bits long; steeredSlice() divides by that length when it plans its padding.
    return bits("0000 0001 111");
}

MpegWriter& MpegWriter::intraType(bool quantiser)
{
    return bits(find(annexB2(), quantiser ? 0x11 : 0x01));
}

MpegWriter& MpegWriter::pattern(int cbp)
{
    // Takes 0 to 63, all of which the table covers. The caller must then write one block for each
    // bit set in cbp.
    return bits(find(annexB9(), cbp));
}

namespace
{
// The bit length of the magnitude: 0 gives 0, 1 gives 1, and both 5 and -5 give 3.
int dcSize(int diff)
{
    int size = 0;
    for (int m = std::abs(diff); m; m >>= 1)
        ++size;
    return size;
}
} // namespace

MpegWriter& MpegWriter::lumaDc(int diff)
{
    const int size = dcSize(diff);
    bits(find(annexB12(), size));
    // A negative difference is stored as diff + 2^size - 1, which leaves its top bit 0, while a
    // positive one has its top bit 1. With size 3, 5 is written as 101 and -5 as 2, or 010. Size 0
    // has no further bits.
    if (size) value(u32(diff > 0 ? diff : diff + (1 << size) - 1), size);
    return *this;
}

MpegWriter& MpegWriter::chromaDc(int diff)
{
    const int size = dcSize(diff);
    bits(find(annexB13(), size));
    if (size) value(u32(diff > 0 ? diff : diff + (1 << size) - 1), size);
    return *this;
}

MpegWriter& MpegWriter::coefficient(int run, int level, bool tableOne, bool first)
{
    // The first coefficient of a non-intra block has a 2-bit form for run 0 level ±1: a 1 and then
    // the sign. It can take the "10" that otherwise ends a block because a coded block holds at
    // least one coefficient. Elsewhere the same pair takes the longer table code.
    if (first && run == 0 && std::abs(level) == 1) return bits(level < 0 ? "11" : "10");
    // The tables hold magnitudes, so the match is on the absolute level and the sign follows as
    // one bit, 1 for negative. A pair found in neither the short nor the long codes throws; such
    // pairs need escape().
    for (const AnnexCoefficient& c : tableOne ? annexB15() : annexB14())
        if (c.run == run && c.level == std::abs(level)) return bits(c.code).bits(level < 0 ? "1" : "0");
    throw std::invalid_argument("no such coefficient code");
}

MpegWriter& MpegWriter::escape(int run, int level, bool mpeg1)
{
    // The escape code and the run take 6 bits each, so the level starts 12 bits in; leadBits()
    // depends on this.
    bits("0000 01").value(u32(run), 6);
    // MPEG-2 levels are 12-bit two's complement, so -1 is written as 0xfff.
    if (!mpeg1) return value(u32(level) & 0xfff, 12);
    // -128 is kept out of the 8-bit form because its byte, 0x80, is the prefix of the long
    // negative form. In the long forms 200 becomes 0x00 0xc8 and -200 becomes 0x80 0x38. One byte
    // after the prefix limits the magnitude to 255.
    if (level >= -127 && level <= 127) return value(u32(level) & 0xff, 8);
    // The 16-bit forms: 0x00 then the level, or 0x80 then the level + 256.
    return level > 0 ? value(0, 8).value(u32(level), 8) : value(0x80, 8).value(u32(level + 256), 8);
}

MpegWriter& MpegWriter::endOfBlock(bool tableOne)
{
    return bits(tableOne ? "0110" : "10");
}

MpegWriter& MpegWriter::startCode(u8 code)
{
    // Start codes must begin on a byte boundary, so zero bits fill the current byte first; an
    // already aligned stream gets none.
    while (m_bits.size() % 8)
        m_bits += '0';
    return value(0x000001, 24).value(code, 8);
}

MpegWriter& MpegWriter::flatIntraBlock(int block, int diff, bool tableOne)
{
    // Blocks count from 1: 1 to 4 are luma, 5 and 6 chroma. The two use different DC size tables,
    // so a wrong block number shifts every bit that follows.
    if (block <= 4)
        lumaDc(diff);
    else
        chromaDc(diff);
    return endOfBlock(tableOne);
}

std::vector<u8> MpegWriter::bytes(size_t pad) const
{
    // Rounds up to whole 16-byte quadwords and adds pad zero quadwords after them: 130 bits with
    // pad 2 take 32 + 32 = 64 bytes. The buffer starts zeroed, so only the 1 bits need setting,
    // from the top bit of each byte down.
    std::vector<u8> out((m_bits.size() + 127) / 128 * 16 + 16 * pad, 0);
    for (size_t i = 0; i < m_bits.size(); ++i)
        if (m_bits[i] == '1') out[i / 8] |= u8(0x80 >> (i % 8));
    return out;
}

#include "core/ipu/IpuState.h"

namespace
{

// Coefficients from position first on: table codes of runs 0-3 and levels 1-3, and now and
// then an escape, until about count symbols or the block's end.
void randomCoefficients(MpegWriter& w, Lcg& rnd, int first, int count, StreamForm f)
{
    // pos is the last position written. With first = 1, after an intra DC, it starts at 0 and each
    // coefficient lands at 1 or later, so the short first form is not used. With first = 0 it
    // starts at -1, and a run of 0 puts the first coefficient at position 0, which selects that
    // form.
    int pos = first - 1;
    for (int i = 0; i < count; ++i) {
        const int run = rnd(4);
        // Positions end at 63. With pos = 62 a run of 1 would land on 64, so the block stops
        // early.
        if (pos + 1 + run > 63) break;
        pos += 1 + run;
        const int sign = rnd(2) ? -1 : 1;
        if (rnd(6) == 0) {
            // MPEG-1 magnitudes stay within 20 to 249 to fit the 255 limit of the long escape, and
            // cover both its 8-bit and 16-bit forms.
            w.escape(run, sign * (20 + rnd(f.mpeg1 ? 230 : 1000)), f.mpeg1);
        } else {
            w.coefficient(run, sign * (1 + rnd(3)), f.tableOne, pos == 0);
        }
    }
    w.endOfBlock(f.tableOne);
}

} // namespace

void randomIntraMacroblock(MpegWriter& w, Lcg& rnd, StreamForm f)
{
    // Writes just the six blocks, each a DC difference from -40 to 40 followed by coefficients.
    // Address increment, type and quantiser are left to the caller, since the BDEC streams have
    // none of them.
    for (int k = 1; k <= 6; ++k) {
        const int diff = rnd(81) - 40;
        k <= 4 ? w.lumaDc(diff) : w.chromaDc(diff);
        randomCoefficients(w, rnd, 1, 4 + rnd(14), f);
    }
}

namespace
{

bool fillable(int n)
{
    // The lengths that sums of 3 and 4 can make: 1, 2 and 5 are impossible, and from 6 on every
    // length works. Negative lengths are rejected too.
    return n == 0 || n == 3 || n == 4 || n >= 6;
}

// Codes that fill exactly n bits (fillable) after scan position pos: run 0 level 32 (16 bits
// with its sign), run 0 level 1 (3) and run 1 level 1 (4).
void fillBits(MpegWriter& w, int n, int& pos, bool tableOne)
{
    // A 16-bit code is used only if the rest can still be filled. From 20 it leaves 4, but from 21
    // it would leave 5, so 21 goes to the loop below as seven 3-bit codes. Large gaps thus use few
    // scan positions: 133 bits take 14.
    for (; n >= 16 && fillable(n - 16); n -= 16, pos += 1)
        w.coefficient(0, pos % 2 ? 32 : -32, tableOne);
    // 4-bit codes are spent until the rest divides by 3: 8 becomes two of them, 10 becomes one and
    // then two 3-bit codes. A length that fillable() rejects would drive n below zero and overrun
    // the target.
    while (n > 0) {
        if (n % 3 == 0) {
            w.coefficient(0, pos % 2 ? 1 : -1, tableOne);
            n -= 3;
            pos += 1;
        } else {
            w.coefficient(1, pos % 2 ? -1 : 1, tableOne);
            n -= 4;
            pos += 2;
        }
    }
}

int leadBits(const SteeredSymbol& s)
{
    // Bits from the start of the symbol to the part being placed: the 16-bit code of run 1 level
    // 15 before its sign, or the 6 + 6 bits of escape code and run before the level.
    return s.kind == SteeredSymbol::Sign ? 16 : 12;
}

// Bits to add after `at` so that the symbol's level or sign bits start where s asks.
int steeringBits(size_t at, const SteeredSymbol& s)
{
    // The result is from 0 to 127. With 100 bits written and an escape at offset -4, the level
    // would start at 112, so 252 - 112 = 140 reduces to 12 bits; the level then starts at 124, 4
    // bits before the boundary. The extra 128 keeps the sum from going negative.
    return int((128 + 128 + s.offset - int((at + leadBits(s)) % 128)) % 128);
}

void steeredSymbol(MpegWriter& w, const SteeredSymbol& s, Lcg& rnd, int& pos, StreamForm f)
{
    const size_t start = w.size();
    const int sign = rnd(2) ? -1 : 1;
    if (s.kind == SteeredSymbol::Sign) {
        w.coefficient(1, 15 * sign, f.tableOne);
        pos += 2;
    } else {
        const int run = rnd(3);
        int level;
        // MPEG-2 has a single escape length, so both escape kinds are treated alike there. For
        // MPEG-1 the magnitude picks the form: 128 to 255 forces 16 bits, 2 to 127 keeps to 8.
        if (!f.mpeg1)
            level = 20 + rnd(180);
        else if (s.kind == SteeredSymbol::WideEscape)
            level = 128 + rnd(128);
        else
            level = 2 + rnd(126);
        w.escape(run, sign * level, f.mpeg1);
        pos += 1 + run;
    }
    // Verifies the placement after the write, so a changed code length or a padding mistake throws
    // here rather than leaving a test that no longer hits the boundary.
    if (int((start + leadBits(s)) % 128) != (128 + s.offset) % 128)
        throw std::logic_error("steered symbol out of place");
}

} // namespace

std::vector<SteeredSymbol> steeredSweep(int first, int last, bool wideEscapes)
{
    std::vector<SteeredSymbol> v;
    // Both ends are included: -17 to 0 is 18 offsets, giving 36 symbols, or 54 with wide escapes.
    for (int d = first; d <= last; ++d) {
        v.push_back({SteeredSymbol::Escape, d});
        if (wideEscapes) v.push_back({SteeredSymbol::WideEscape, d});
        v.push_back({SteeredSymbol::Sign, d});
    }
    return v;
}

MpegWriter steeredSlice(const std::vector<SteeredSymbol>& symbols, StreamForm f, u32 seed)
{
    Lcg rnd{seed};
    MpegWriter w;
    w.intraType(false);
    randomIntraMacroblock(w, rnd, f);
    for (size_t m = 0; m < symbols.size(); ++m) {
        // The steered block rotates through all six, luma and chroma, while every fourth
        // macroblock carries a quantiser.
        const int steered = 1 + int(m % 6);
        const bool quantiser = m % 4 == 3;
        const int code = 1 + rnd(4);
        int diff[6];
        // The differences are drawn before head() is defined because head() runs twice, once to
        // measure and once to write. A draw inside it would make the two runs differ in length and
        // misplace the symbol.
        for (int& d : diff)
            d = rnd(41) - 20;
        // The macroblock up to the steered block's DC.
        auto head = [&](MpegWriter& out) {
            out.increment(1).intraType(quantiser);
            if (quantiser) out.quantiser(code);
            for (int k = 1; k < steered; ++k)
                out.flatIntraBlock(k, diff[k - 1], f.tableOne);
            steered <= 4 ? out.lumaDc(diff[steered - 1]) : out.chromaDc(diff[steered - 1]);
        };
        MpegWriter measure;
        head(measure);
        // p is the padding needed in total. It is split into stuffing before the header and filler
        // coefficients after the steered DC; the header's length doesn't depend on where it
        // starts, so the split doesn't alter the target.
        int p = steeringBits(w.size() + measure.size(), symbols[m]);
        int stuffing = p / 11;
        // Uses as much stuffing as possible, then gives codes back until the rest is fillable. For
        // p = 5 no split works, so p becomes 133: twelve codes would leave 1, eleven leave 12,
        // which fits.
        while (!fillable(p - 11 * stuffing)) {
            if (--stuffing < 0) {
                p += 128;
                stuffing = p / 11;
            }
        }
        for (int i = 0; i < stuffing; ++i)
            w.stuffing();
        head(w);
        int pos = 0;
        fillBits(w, p - 11 * stuffing, pos, f.tableOne);
        steeredSymbol(w, symbols[m], rnd, pos, f);
        w.endOfBlock(f.tableOne);
        for (int k = steered + 1; k <= 6; ++k)
            w.flatIntraBlock(k, diff[k - 1], f.tableOne);
    }
    w.startCode(0x01);
    return w;
}

MpegWriter steeredNonIntraMacroblock(const SteeredSymbol (&symbols)[6], bool mpeg1, u32 seed)
{
    Lcg rnd{seed};
    MpegWriter w;
    const StreamForm f{mpeg1, false};
    w.pattern(0x3f);
    for (const SteeredSymbol& s : symbols) {
        int pos = rnd(3);
        // The run equals the position because this is the block's first coefficient. It is written
        // before measuring, so its length is already counted in w.size().
        w.coefficient(pos, rnd(2) ? 1 : -1, false, true);
        int p = steeringBits(w.size(), s);
        // No stuffing is possible between blocks, so coefficients fill the whole gap. The
        // unfillable 1, 2 and 5 become 129, 130 and 133, which land on the same offset one
        // quadword later.
        if (!fillable(p)) p += 128;
        fillBits(w, p, pos, false);
        steeredSymbol(w, s, rnd, pos, f);
        w.endOfBlock();
    }
    w.startCode(0xb3);
    return w;
}

void loadTestWeights()
{
    // Writes the shared decoder state, which keeps these weights until something else replaces
    // them. Intra weights range over 8 to 47 and non-intra over 16 to 47, so none is zero, and
    // neighbours differ, so a coefficient scaled by the wrong entry shows up.
    for (int i = 0; i < 64; ++i) {
        ipuDecoderState.intraWeights[i] = static_cast<u8>(8 + (i * 7) % 40);
        ipuDecoderState.nonIntraWeights[i] = static_cast<u8>(16 + (i * 5) % 32);
    }
}

std::vector<MacroblockFixture> macroblockFixtures()
{
    std::vector<MacroblockFixture> list;
    // Control flags for the second field of a fixture. They must agree with the StreamForm used to
    // write the stream: mp1 is set exactly when the form is MPEG-1, and ivf selects table one
    // except in MPEG-1, where the stream stays on table zero.
    const u32 mp1 = 1u << 23, qst = 1u << 22, ivf = 1u << 21, as = 1u << 20;
    {
        Lcg rnd{11};
        MpegWriter w;
        const StreamForm f{false, false};
        // An IDEC stream starts at the macroblock type; address increments appear only from the
        // second macroblock on.
        w.intraType(false);
        randomIntraMacroblock(w, rnd, f);
        w.increment(1).intraType(true).quantiser(5);
        randomIntraMacroblock(w, rnd, f);
        w.increment(2).intraType(false);
        randomIntraMacroblock(w, rnd, f);
        w.startCode(0x01);
        // The last field counts output per coded macroblock: 64 for RGB32, 32 for RGB16 and 48 for
        // BDEC. The increment of 2 above adds nothing to it.
        list.push_back({"IDEC MPEG-2 zigzag table zero RGB32", 1u << 16, 0x10030000, w.bytes(2), 3 * 64});
    }
    {
        Lcg rnd{12};
        MpegWriter w;
        const StreamForm f{false, true};
        for (int mb = 0; mb < 3; ++mb) {
            // 40 is above 33, so the third macroblock also exercises the increment escape.
            if (mb) w.increment(mb == 2 ? 40 : 1);
            w.intraType(mb == 1).bits(mb == 2 ? "1" : "0"); // the DCT type bit
            if (mb == 1) w.quantiser(9);
            randomIntraMacroblock(w, rnd, f);
        }
        w.startCode(0xb3);
        list.push_back({"IDEC MPEG-2 alternate table one RGB16 DCT types", qst | ivf | as | (2u << 16),
                        0x19040000, w.bytes(2), 3 * 32});
    }
    {
        Lcg rnd{13};
        MpegWriter w;
        const StreamForm f{true, false};
        w.intraType(false);
        randomIntraMacroblock(w, rnd, f);
        w.stuffing().increment(1).intraType(true).quantiser(3);
        randomIntraMacroblock(w, rnd, f);
        w.startCode(0x00);
        list.push_back({"IDEC MPEG-1 signed", mp1 | ivf, 0x12020000, w.bytes(2), 2 * 64});
    }
    {
        Lcg rnd{14};
        MpegWriter w;
        randomIntraMacroblock(w, rnd, {false, false});
        w.startCode(0xb3);
        list.push_back({"BDEC intra field DCT", as, 0x2e060000, w.bytes(2), 48});
    }
    {
        Lcg rnd{15};
        MpegWriter w;
        const StreamForm f{true, false};
        // 0x2d is 101101 in binary, four bits set, so exactly four blocks must follow; change the
        // pattern and the loop together.
        w.pattern(0x2d);
        for (int k = 0; k < 4; ++k)
            randomCoefficients(w, rnd, 0, 4 + rnd(14), f);
        w.startCode(0xb3);
        list.push_back({"BDEC non-intra MPEG-1", mp1, 0x20070000, w.bytes(2), 48});
    }
    {
        Lcg rnd{16};
        MpegWriter w;
        randomIntraMacroblock(w, rnd, {false, true});
        w.startCode(0xb3);
        list.push_back({"BDEC intra MPEG-2 table one", ivf | (1u << 16), 0x2c030000, w.bytes(2), 48});
    }
    {
        Lcg rnd{17};
        MpegWriter w;
        randomIntraMacroblock(w, rnd, {true, false});
        w.startCode(0xb3);
        list.push_back(
            {"BDEC intra MPEG-1, intra VLC format ignored", mp1 | ivf, 0x2c050000, w.bytes(2), 48});
    }
    // Symbols whose level or sign bits start from 17 bits before a quadword end up to it, where a
    // stop leaves a symbol waiting for bits that straddle the end or lie wholly after it.
    const std::vector<SteeredSymbol> sweep = steeredSweep(-17, 0, false);
    // One macroblock per symbol plus the random one that opens the slice: 36 + 1 = 37 here, hence
    // an output size of 32 * 37 = 1184.
    const u32 slice = u32(1 + sweep.size());
    list.push_back({"IDEC MPEG-2 table zero, escapes and signs at quadword ends", 1u << 16, 0x18010000,
                    steeredSlice(sweep, {false, false}, 21).bytes(2), 32 * slice});
    list.push_back({"IDEC MPEG-2 table one, alternate scan, escapes and signs at quadword ends",
                    qst | ivf | as, 0x18020000, steeredSlice(sweep, {false, true}, 22).bytes(2), 32 * slice});
    const std::vector<SteeredSymbol> wide = steeredSweep(-17, 0, true);
    list.push_back({"IDEC MPEG-1, 8- and 16-bit escapes and signs at quadword ends", mp1, 0x18010000,
                    steeredSlice(wide, {true, false}, 23).bytes(2), 32 * u32(1 + wide.size())});
    using S = SteeredSymbol;
    // One symbol per block. Offset -4 leaves 4 bits of the 12-bit level before the boundary and 8
    // after, -11 leaves just one after, and -15 and -16 end shortly before it. The sign at 0 is
    // the first bit of the next quadword.
    const S nonIntra2[6] = {{S::Escape, -4}, {S::Escape, -11}, {S::Sign, 0},
                            {S::Escape, -8}, {S::Escape, -15}, {S::Escape, -16}};
    list.push_back({"BDEC non-intra MPEG-2, escapes at quadword ends", 0, 0x20020000,
                    steeredNonIntraMacroblock(nonIntra2, false, 24).bytes(2), 48});
    // The 16-bit levels straddle the boundary at 4 + 12, 12 + 4 and 15 + 1 bits, the 8-bit ones at
    // 7 + 1 and 5 + 3.
    const S nonIntra1[6] = {{S::WideEscape, -4}, {S::Escape, -7},      {S::WideEscape, -12},
                            {S::Escape, -5},     {S::WideEscape, -15}, {S::Sign, 0}};
    list.push_back({"BDEC non-intra MPEG-1, 8- and 16-bit escapes at quadword ends", mp1, 0x20030000,
                    steeredNonIntraMacroblock(nonIntra1, true, 25).bytes(2), 48});
    return list;
}
