// The "IPU" savestate section: its byte layout, a round trip, and loaded positions that would
// index past the FIFO rings, the window or a macroblock's output, refused.
#include <cstring>
#include <vector>

#include "IpuTestSupport.h"

#include "tests/core/StateStreams.h"
#include "core/ipu/IpuState.h"

namespace
{

// Fills the IPU's global state with recognisable values, turns it into bytes, and checks those
// bytes or loads them back. ipuSectionFreeze serves both directions: a SavingStream makes it write
// the section, a LoadingStream makes it read one. Since the state is global, the loading tests
// reset it between saving and loading, so that a value found afterwards can be credited to the
// bytes. The refusal and flag tests patch single fields in a saved section at the offsets of the
// enum below, which therefore has to agree with what the section really holds.
class IpuSaveState : public IpuMachine
{
};

// Offsets in the section: the 32-byte tag, then the blocks.
enum : size_t {
    // Sizes are plain numbers rather than sizeof or offsetof, so a changed struct shows up as a
    // failed test instead of moving the expectations along with it.
    tagBytes = 32,
    fifosAt = 32,
    // Two rings of 144 bytes: 128 of data, readPos at 128, writePos at 132, and 8 more bytes that
    // are not checked here.
    bitsAt = fifosAt + 288,
    clutAt = bitsAt + 48,
    thresholdAt = clutAt + 32,
    // The two threshold bytes put this at 402, so the words from here on are not 4-byte aligned.
    cbpAt = thresholdAt + 2,
    decoderAt = cbpAt + 4,
    commandAt = decoderAt + 3028,
    sectionBytes = commandAt + 32,
};

// Copies instead of casting the pointer, because the offset may be unaligned.
u32 wordAt(const std::vector<u8>& b, size_t at)
{
    u32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void putWord(std::vector<u8>& b, size_t at, u32 v)
{
    std::memcpy(&b[at], &v, 4);
}

// A state with a distinct value in each field the layout names.
void fillState()
{
    ipuInputFifo.data[0] = 0x11111111;
    // Ring positions count 32-bit words and step by 4, one quadword. From 4 to 12 is 8 words, the
    // 2 quadwords that inCount gives below.
    ipuInputFifo.readPos = 4;
    ipuInputFifo.writePos = 12;
    ipuOutputFifo.data[31] = 0x22222222;
    // A ring that has wrapped: 28 to 31, then 0 to 7, is 12 words or 3 quadwords, so a writePos
    // below readPos has to load.
    ipuOutputFifo.readPos = 28;
    ipuOutputFifo.writePos = 8;
    ipuBitstreamState.window[0] = 0x33;
    ipuBitstreamState.window[31] = 0x34;
    ipuBitstreamState.bitPos = 77;
    ipuBitstreamState.inCount = 2;
    ipuBitstreamState.loaded = 1;
    ipuVqClut[0] = 0x4142;
    ipuVqClut[15] = 0x4344;
    ipuThreshold[0] = 0x51;
    ipuThreshold[1] = 0x52;
    ipuCodedBlockPattern = 0x3c;
    ipuDecoderState.block[0] = -2;
    ipuDecoderState.nonIntraWeights[0] = 0x61;
    ipuDecoderState.intraWeights[63] = 0x62;
    // Counted in quadwords. The refusal cases build on it: 72 + 96 = 168 is the last end accepted,
    // 72 + 97 = 169 is too far.
    ipuDecoderState.outIndex = 72;
    ipuDecoderState.dcPredictor[0] = 0x1234;
    ipuDecoderState.dcPredictor[2] = 0x5678;
    ipuDecoderState.mpeg1 = 1;
    ipuCommandState.index = 2;
    ipuCommandState.pos[0] = 10;
    // Fits CSC and PACK of indices, whose smallest limit is 8 quadwords, but is one too many as an
    // IDEC or BDEC step.
    ipuCommandState.pos[1] = 7;
    ipuCommandState.pos[5] = 1;
    ipuCommandState.current = 0x70000005;
}

std::vector<u8> save()
{
    SavingStream s;
    ipuSectionFreeze(s);
    return s.Bytes();
}

TEST_F(IpuSaveState, TheSectionHasItsFixedLayout)
{
    fillState();
    const std::vector<u8> b = save();
    ASSERT_EQ(size_t(sectionBytes), b.size());
    // memcmp, since a string comparison would stop at the first zero and miss the padding of the
    // name.
    EXPECT_EQ(0, std::memcmp("IPU\0\0\0\0\0", b.data(), 8));
    EXPECT_EQ(0x11111111u, wordAt(b, fifosAt));
    EXPECT_EQ(4u, wordAt(b, fifosAt + 128));
    EXPECT_EQ(12u, wordAt(b, fifosAt + 132));
    EXPECT_EQ(0x22222222u, wordAt(b, fifosAt + 144 + 124));
    EXPECT_EQ(28u, wordAt(b, fifosAt + 144 + 128));
    EXPECT_EQ(8u, wordAt(b, fifosAt + 144 + 132));
    EXPECT_EQ(0x33, b[bitsAt]);
    EXPECT_EQ(0x34, b[bitsAt + 31]);
    EXPECT_EQ(77u, wordAt(b, bitsAt + 32));
    EXPECT_EQ(2u, wordAt(b, bitsAt + 36));
    EXPECT_EQ(1u, wordAt(b, bitsAt + 40));
    // Entries are little-endian: 0x4142 starts with 0x42, and the high byte 0x43 of the last entry
    // closes the table.
    EXPECT_EQ(0x42, b[clutAt]);
    EXPECT_EQ(0x43, b[clutAt + 31]);
    EXPECT_EQ(0x51, b[thresholdAt]);
    EXPECT_EQ(0x52, b[thresholdAt + 1]);
    EXPECT_EQ(0x3cu, wordAt(b, cbpAt));
    EXPECT_EQ(0xfe, b[decoderAt]);
    EXPECT_EQ(0x61, b[decoderAt + 128]);
    EXPECT_EQ(0x62, b[decoderAt + 192 + 63]);
    EXPECT_EQ(72u, wordAt(b, decoderAt + 2948));
    EXPECT_EQ(0x1234, b[decoderAt + 2960] | (b[decoderAt + 2961] << 8)) << "the Y predictor";
    EXPECT_EQ(0x5678, b[decoderAt + 2964] | (b[decoderAt + 2965] << 8)) << "the Cr predictor";
    // fillState does not set this field; the 3 is left from a reset before the test.
    EXPECT_EQ(3u, wordAt(b, decoderAt + 2972)) << "the reset's frame picture";
    EXPECT_EQ(1u, wordAt(b, decoderAt + 3024));
    EXPECT_EQ(2u, wordAt(b, commandAt));
    EXPECT_EQ(10u, wordAt(b, commandAt + 4));
    EXPECT_EQ(7u, wordAt(b, commandAt + 8));
    EXPECT_EQ(1u, wordAt(b, commandAt + 24));
    EXPECT_EQ(0x70000005u, wordAt(b, commandAt + 28));
}

TEST_F(IpuSaveState, ARoundTripRestoresEveryField)
{
    fillState();
    const std::vector<u8> b = save();
    ipuResetAll();
    // Cleared by hand too, so that the final comparison cannot pass on thresholds left over from
    // fillState.
    ipuThreshold[0] = ipuThreshold[1] = 0;
    LoadingStream load(b);
    ipuSectionFreeze(load);
    EXPECT_TRUE(load.AtEnd());
    // Comparing a second save covers every byte of the section, including fields fillState does
    // not name.
    EXPECT_EQ(b, save());
}

// Each row changes one word of a section that is otherwise valid, so the outcome hangs on that
// word alone. Many limits are probed from both sides, such as bitPos 127 and 128.
TEST_F(IpuSaveState, PositionsOutsideTheirArraysAreRefused)
{
    struct Case {
        size_t at;
        u32 value;
        // Decides how pos[] is judged. For pos[1], 63 passes under 0x70000005, 33 is refused under
        // 0x78000005, and 1000 passes under VDEC, which ignores it.
        u32 command; // the command being run
        bool refused;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {fifosAt + 128,       2,   0x70000005, true,  "input readPos not on a quadword"},
        {fifosAt + 132,       32,  0x70000005, true,  "input writePos past the ring"},
        {fifosAt + 144 + 128, 0x80000000, 0x70000005, true, "output readPos far out"},
        {fifosAt + 144 + 132, 31,  0x70000005, true,  "output writePos not on a quadword"},
        {fifosAt + 144 + 132, 28,  0x70000005, false, "output writePos 28 is the last"},
        {bitsAt + 32,         128, 0x70000005, true,  "bitPos 128"},
        {bitsAt + 32,         127, 0x70000005, false, "bitPos 127"},
        {bitsAt + 36,         9,   0x70000005, true,  "inCount 9"},
        {bitsAt + 36,         8,   0x70000005, false, "inCount 8"},
        {bitsAt + 40,         3,   0x70000005, true,  "loaded 3"},
        {commandAt + 8,       65,  0x70000005, true,  "CSC at 32 bits: 64 quadwords per macroblock"},
        {commandAt + 8,       63,  0x70000005, false, "CSC at 32 bits: quadword 63"},
        {commandAt + 8,       33,  0x78000005, true,  "CSC at 16 bits: 32 quadwords"},
        {commandAt + 8,       31,  0x78000005, false, "CSC at 16 bits: quadword 31"},
        {commandAt + 8,       9,   0x80000005, true,  "PACK of indices: 8 quadwords"},
        {commandAt + 8,       7,   0x80000005, false, "PACK of indices: quadword 7"},
        {commandAt + 8,       33,  0x88000005, true,  "PACK at 16 bits: 32 quadwords"},
        {commandAt + 8,       1000, 0x30000000, false, "VDEC does not use pos[1]"},
        {decoderAt + 2968,    4,   0x10000000, true,  "intraDcPrecision is a shift count: 4"},
        {decoderAt + 2968,    3,   0x10000000, false, "intraDcPrecision 3"},
        {decoderAt + 2944,    96,  0x10000000, false, "outCount 96 from quadword 72 ends at 168"},
        {decoderAt + 2944,    97,  0x10000000, true,  "outCount 97 from quadword 72 runs past rgb16"},
        {decoderAt + 2948,    0xffffffff, 0x70000005, true, "outIndex that wraps around"},
        {commandAt + 8,       6,   0x10000000, false, "IDEC step 6"},
        {commandAt + 8,       7,   0x10000000, true,  "IDEC step 7"},
        {commandAt + 8,       7,   0x20000000, true,  "BDEC block 7"},
        {commandAt + 12,      7,   0x10000000, true,  "IDEC block 7"},
        {commandAt + 16,      2,   0x20000000, true,  "pos[3] is a flag"},
        {commandAt + 16,      1,   0x20000000, false, "pos[3] 1"},
        {commandAt + 20,      64,  0x10000000, true,  "coefficient position 64"},
        {commandAt + 20,      63,  0x20000000, false, "coefficient position 63"},
        {commandAt + 24,      2,   0x10000000, true,  "pos[5] is a flag"},
        {commandAt + 20,      64,  0x50000000, false, "SETIQ does not use pos[4]"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ipuResetAll();
        fillState();
        ipuCommandState.current = c.command;
        // fillState's 7 would itself be refused for these two commands, failing the rows that
        // should load and hiding the cause in the others. Rows aimed at pos[1] overwrite this 1 in
        // the saved bytes.
        if ((c.command >> 28) == 1 || (c.command >> 28) == 2) ipuCommandState.pos[1] = 1; // a valid step
        std::vector<u8> b = save();
        putWord(b, c.at, c.value);
        ipuResetAll();
        // Differs from the 77 in the section, so a load that wrote the window state before finding
        // a bad field further on would be noticed.
        ipuBitstreamState.bitPos = 5; // what a refused load must leave alone
        LoadingStream load(b);
        if (c.refused) {
            EXPECT_THROW(ipuSectionFreeze(load), Exception::SaveStateLoadError);
            EXPECT_EQ(5u, ipuBitstreamState.bitPos);
        } else {
            EXPECT_NO_THROW(ipuSectionFreeze(load));
            // An accepted value must come back as it was, neither clamped nor masked.
            EXPECT_EQ(b, save()) << "loaded unchanged";
        }
    }
}

// Nonzero values other than 1 must load as 1, not keep their number.
TEST_F(IpuSaveState, TheDecodersFlagsLoadAsBooleans)
{
    ipuResetAll();
    std::vector<u8> b = save();
    b[decoderAt + 3020] = 5;             // alternateScan
    putWord(b, decoderAt + 2988, 7);     // intraVlcFormat
    // The low byte is zero, so narrowing to a byte or masking bit 0 would lose the flag; the whole
    // word has to be tested against zero.
    putWord(b, decoderAt + 3024, 0x100); // mpeg1
    LoadingStream load(b);
    ipuSectionFreeze(load);
    EXPECT_EQ(1u, ipuDecoderState.alternateScan);
    EXPECT_EQ(1u, ipuDecoderState.intraVlcFormat);
    EXPECT_EQ(1u, ipuDecoderState.mpeg1);
}

} // namespace
