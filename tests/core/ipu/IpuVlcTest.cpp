// VDEC's symbols: every code of the macroblock address increment, macroblock type (I, P, B),
// motion code and dual-prime vector tables, as the MPEG-2 standard's Annex B lists them, run
// through the VDEC command and read back from IPU_CMD, with the bits it consumed from IPU_BP.
#include <string>
#include <vector>

#include "IpuTestSupport.h"

#include "core/ipu/IpuState.h"

namespace
{

// Adds nothing to the base fixture but a suite name; the machine reset comes from IpuMachine.
class IpuVlc : public IpuMachine
{
};

// One table row. The code is kept as text so that tests can append a tail or sign bit to it and
// take its length from the string.
struct Code {
    const char* bits;
    u32 value;
};

// Table B.1, macroblock_address_increment.
const Code addressIncrement[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"00011", 6},
    {"00010", 7},
    {"0000111", 8},
    {"0000110", 9},
    {"00001011", 10},
    {"00001010", 11},
    {"00001001", 12},
    {"00001000", 13},
    {"00000111", 14},
    {"00000110", 15},
    {"0000010111", 16},
    {"0000010110", 17},
    {"0000010101", 18},
    {"0000010100", 19},
    {"0000010011", 20},
    {"0000010010", 21},
    {"00000100011", 22},
    {"00000100010", 23},
    {"00000100001", 24},
    {"00000100000", 25},
    {"00000011111", 26},
    {"00000011110", 27},
    {"00000011101", 28},
    {"00000011100", 29},
    {"00000011011", 30},
    {"00000011010", 31},
    {"00000011001", 32},
    {"00000011000", 33},
};
// The escape and, in MPEG-1 streams, stuffing share the table's code space.
const char* const addressEscape = "00000001000";
// Neither of these two codes is in addressIncrement, so the prefix check and the loop over that
// table pass them by; the edge-case test runs them instead.
const char* const addressStuffing = "00000001111";

// Flags: 0x01 intra, 0x02 coded pattern, 0x04 backward, 0x08 forward, 0x10 quantiser.
// Table B.2, I pictures.
const Code iTypes[] = {{"1", 0x01}, {"01", 0x11}};
// Table B.3, P pictures.
const Code pTypes[] = {
    {"1", 0x0a},     {"01", 0x02},    {"001", 0x08},    {"00011", 0x01},
    {"00010", 0x1a}, {"00001", 0x12}, {"000001", 0x11},
};
// Table B.4, B pictures.
const Code bTypes[] = {
    {"10", 0x0c},    {"11", 0x0e},    {"010", 0x04},    {"011", 0x06},    {"0010", 0x08},   {"0011", 0x0a},
    {"00011", 0x01}, {"00010", 0x1e}, {"000011", 0x1a}, {"000010", 0x16}, {"000001", 0x11},
};
// Table B.10, motion_code magnitudes; a sign bit follows every code but the first.
const Code motionCodes[] = {
    {"1", 0},           {"01", 1},          {"001", 2},         {"0001", 3},        {"000011", 4},
    {"0000101", 5},     {"0000100", 6},     {"0000011", 7},     {"000001011", 8},   {"000001010", 9},
    {"000001001", 10},  {"0000010001", 11}, {"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14},
    {"0000001101", 15}, {"0000001100", 16},
};
// Table B.11, dmvector.
const Code dmVectors[] = {{"0", 0}, {"10", 1}, {"11", static_cast<u32>(-1)}};

// Fails if one code is the beginning of another, which would make decoding ambiguous and point to
// a typing error in the table. A code entered twice fails too, since each copy begins the other.
template <size_t N> void expectPrefixFree(const Code (&table)[N])
{
    for (const Code& a : table) {
        for (const Code& b : table) {
            // Entries are told apart by address, so a row is not compared with itself. rfind with
            // position 0 can match only at the start, which makes it a "starts with" test.
            const bool begins = &a != &b && std::string(b.bits).rfind(a.bits, 0) == 0;
            EXPECT_FALSE(begins) << a.bits << " begins " << b.bits;
        }
    }
}

// What one VDEC run leaves in the registers; top holds the 32 bits that follow the symbol.
struct Decoded {
    u32 cmd;
    u32 consumed; // bits, from IPU_BP
    u32 top;
    bool ecd;
};

// Runs VDEC of the table over the bits; ctrl is IPU_CTRL before (PCT, MP1).
Decoded vdec(u32 table, const std::string& bits, u32 ctrl = 0)
{
    // The tests call this many times within one fixture, so each run resets the IPU first.
    // Otherwise bits left in the FIFO and the old bit position would spoil the next result. The
    // control word is written after the reset and before the command that depends on it.
    ipuResetAll();
    eeHwReg(IpuReg::Ctrl) = ctrl;
    // Any text of 1 to 128 bits fills one quadword, and the pad adds a second, hence exactly 2.
    // The zeros of the padding are what the decoder sees after the given bits.
    EXPECT_EQ(2, ipuQueue(streamBits(bits, 1)));
    // The command number 3 sits in the top four bits and the table in bits 26 and 27: table 2
    // gives 0x38000000.
    ipuGuestWrite32(IpuReg::Cmd, 0x30000000 | (table << 26));
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy) << "VDEC finished";
    // The FIFO was empty before the run, so the bit position in the low seven bits equals the
    // number of bits consumed.
    const u32 bp = ipuGuestRead32(IpuReg::Bp);
    return {ipuGuestRead32(IpuReg::Cmd), bp & 0x7f, ipuGuestRead32(IpuReg::Top),
            (ipuCtrlImage() & ipuCtrlEcd) != 0};
}

// Counts characters, so the text must hold no spaces; streamBits would skip them, but they would
// be counted here.
u32 length(const char* bits)
{
    return static_cast<u32>(std::string(bits).size());
}

// The picture type is a field starting at bit 24 of IPU_CTRL, so these are values of one field and
// must not be combined with each other; mp1 is a separate bit.
const u32 pctI = 1u << 24, pctP = 2u << 24, pctB = 3u << 24, mp1 = 1u << 23;

TEST_F(IpuVlc, TheTablesAsWrittenArePrefixFree)
{
    expectPrefixFree(addressIncrement);
    expectPrefixFree(iTypes);
    expectPrefixFree(pTypes);
    expectPrefixFree(bTypes);
    expectPrefixFree(motionCodes);
    expectPrefixFree(dmVectors);
}

TEST_F(IpuVlc, EveryAddressIncrementCodeGivesItsLengthAndValue)
{
    for (const Code& c : addressIncrement) {
        SCOPED_TRACE(c.bits);
        // Followed by zeros and by ones, so that a code read too long or too short shows.
        for (const char* tail : {"0000000000000000", "1111111111111111"}) {
            const Decoded d = vdec(0, std::string(c.bits) + tail);
            // The code length goes in the upper half and the value in the lower: "011" gives
            // 0x00030002.
            EXPECT_EQ((length(c.bits) << 16) | c.value, d.cmd);
            EXPECT_EQ(length(c.bits), d.consumed);
            EXPECT_FALSE(d.ecd);
        }
    }
}

TEST_F(IpuVlc, EveryMacroblockTypeCodeGivesItsFlags)
{
    // The three code arrays differ in length, so each row carries a pointer and a count.
    struct Table {
        const Code* codes;
        size_t count;
        u32 pct;
        const char* name;
    };
    const Table tables[] = {
        {iTypes, std::size(iTypes), pctI, "I"},
        {pTypes, std::size(pTypes), pctP, "P"},
        {bTypes, std::size(bTypes), pctB, "B"},
    };
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.count; ++i) {
            const Code& c = t.codes[i];
            SCOPED_TRACE(std::string(t.name) + " " + c.bits);
            for (const char* tail : {"0000000000000000", "1111111111111111"}) {
                const Decoded d = vdec(1, std::string(c.bits) + tail, t.pct);
                u32 expected = c.value;
                if (t.pct == pctP && (c.value & 0x08)) expected |= 0x80; // frame motion
                // B types gain the bit whatever their flags, and the length as well: "10" gives
                // 0x0c, then 0x8c, then 0x0002008c.
                if (t.pct == pctB) expected |= 0x80 | (length(c.bits) << 16);
                EXPECT_EQ(expected, d.cmd);
                EXPECT_EQ(length(c.bits), d.consumed);
            }
        }
    }
}

TEST_F(IpuVlc, EveryMotionCodeAndDualPrimeVectorGivesItsSignedValue)
{
    for (const Code& c : motionCodes) {
        // A zero motion code has no sign bit, so it runs once; the others run with sign 0 and sign
        // 1.
        for (int negative = 0; negative < (c.value ? 2 : 1); ++negative) {
            SCOPED_TRACE(std::string(c.bits) + (negative ? " -" : " +"));
            const std::string bits = std::string(c.bits) + (c.value ? (negative ? "1" : "0") : "");
            const Decoded d = vdec(2, bits + "1111111111111111");
            const s32 value = negative ? -s32(c.value) : s32(c.value);
            // The length counts the code without its sign bit, although that bit is consumed.
            // "0001" with sign 0 gives 0x00040003 and consumes 5 bits. With sign 1 the value is
            // 0xfffffffd, whose upper half is all ones already, so the length leaves no trace.
            EXPECT_EQ(static_cast<u32>(value) | (length(c.bits) << 16), d.cmd);
            EXPECT_EQ(length(bits.c_str()), d.consumed) << "the sign bit is consumed";
        }
    }
    for (const Code& c : dmVectors) {
        SCOPED_TRACE(c.bits);
        const Decoded d = vdec(3, std::string(c.bits) + "1111111111111111");
        // No separate sign bit here: "10" gives 0x00020001, and the -1 of "11" hides its length
        // and gives 0xffffffff.
        EXPECT_EQ(c.value | (length(c.bits) << 16), d.cmd);
        EXPECT_EQ(length(c.bits), d.consumed);
    }
}

// Expected words are written out in full rather than computed, so a mistake in the formulas of the
// table-driven tests can't hide here. Codes that decode to nothing are covered too: they give 0
// and set ECD.
TEST_F(IpuVlc, TheEdgeCasesGiveTheirExactWords)
{
    struct Case {
        u32 table;
        u32 ctrl;
        const char* bits;
        u32 cmd;
        u32 consumed;
        bool ecd;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0,    "1",           0x00010001, 1,  false, "increment 1"},
        {0, 0,    "00000011000", 0x000b0021, 11, false, "increment 33"},
        {0, 0,    addressEscape, 0x000b0023, 11, false, "escape: length 11, value 35"},
        {0, mp1,  addressStuffing, 0x000b0022, 11, false, "stuffing in MPEG-1: value 34"},
        {0, 0,    addressStuffing, 0,        0,  true,  "stuffing without MP1: invalid, nothing consumed"},
        {0, 0,    "00000000000", 0,          0,  true,  "all zeros: invalid"},
        {1, pctP, "1",           0x0000008a, 1,  false, "P: forward + pattern, frame motion"},
        {1, pctI, "01",          0x00000011, 2,  false, "I: intra + quantiser"},
        {1, pctB, "10",          0x0002008c, 2,  false, "B: length in the upper half"},
        {1, pctI, "00",          0,          0,  true,  "I: 00 is no code"},
        {1, pctP, "000000",      0,          0,  true,  "P: 000000 is no code"},
        {1, pctB, "000000",      0,          0,  true,  "B: 000000 is no code"},
        {1, 0,    "1",           0,          0,  true,  "PCT 0: no table"},
        {1, 4u << 24, "1",       0x00010001, 1,  false, "D picture: one bit"},
        {1, 4u << 24, "0",       0,          1,  true,  "D picture: a 0 bit gives 0"},
        {2, 0,    "00011",       0xfffffffd, 5,  false, "motion -3: the sign covers the length"},
        {2, 0,    "00010",       0x00040003, 5,  false, "motion +3"},
        {3, 0,    "11",          0xffffffff, 2,  false, "dual-prime -1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // No tail is appended, so the zero padding of the stream follows each code.
        const Decoded d = vdec(c.table, c.bits, c.ctrl);
        EXPECT_EQ(c.cmd, d.cmd);
        EXPECT_EQ(c.consumed, d.consumed);
        EXPECT_EQ(c.ecd, d.ecd);
    }
}

TEST_F(IpuVlc, TopShowsTheBitsAfterTheSymbol)
{
    // Three bits of symbol and then exactly 32 bits, which spell abcdef01 in hex; the spaces are
    // dropped when the stream is built.
    const Decoded d = vdec(0, "011 1010 1011 1100 1101 1110 1111 0000 0001");
    EXPECT_EQ(0x00030002u, d.cmd);
    EXPECT_EQ(0xabcdef01u, d.top);
    // The OR is zero only if both words are, so one comparison covers the two registers.
    EXPECT_EQ(0u, ipuGuestRead32(IpuReg::CmdHigh) | ipuGuestRead32(IpuReg::TopHigh))
        << "both BUSY words clear";
}

} // namespace
