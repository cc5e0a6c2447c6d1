/*
 * Checks that the GIF unit's save state section restores the paths, GIF_STAT and a queued SIGNAL,
 * that its bytes lie at fixed offsets, and that damaged sections are refused whole. The tests
 * bring gifUnit into a chosen state, freeze it through a saving stream, reset the machine and
 * freeze again through a loading stream. The layout and corruption tests share knownState and the
 * offsets in Layout, so a change to the section's format has to be made there as well. All of them
 * work on the one global gifUnit, which the fixture resets before and after each test.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "tests/core/StateStreams.h"
#include "core/base/EeHwRegImage.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"

namespace
{

const u32 gifStatAddress = 0x10003020;

class GifSaveState : public ::testing::Test
{
protected:
    void SetUp() override { resetGifMachine(); }
    void TearDown() override { resetGifMachine(); }

    // Saving is not a pure read: it may compact a path's buffer, so state that must be compared
    // byte by byte has to be chosen with that in mind.
    static std::vector<u8> save()
    {
        SavingStream s;
        gifUnitSectionFreeze(s);
        return s.Bytes();
    }
    // A state is loaded into a machine that was reset first.
    static void load(const std::vector<u8>& bytes)
    {
        // Packets still queued belong to the machine that is being replaced, so they are dropped
        // before the reset.
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        LoadingStream s(bytes);
        gifUnitSectionFreeze(s);
        // Loading must take exactly as many bytes as saving wrote; a leftover would shift every
        // section after this one.
        EXPECT_TRUE(s.AtEnd());
    }
};

// Data in all three buffers: path 2 holds the GIF inside an A+D tag, path 1's XGKICK waits
// behind it, path 3 has a FIFO quadword; and a SIGNAL is queued.
void fillAllPaths()
{
    // The tag announces three A+D quadwords and only one is given, so path 2 stays inside its tag.
    // It has to be submitted first, or path 1 or 3 would get the GIF and nothing would wait.
    std::vector<u8> p2;
    appendTag(p2, {3, true, 0, 1, 0xe});
    appendAd(p2, 0x00, 0x1111);
    ASSERT_EQ(32u, gifUnit.SubmitTransfer(GifTransferDirect, p2.data(), 32, false));
    std::vector<u8> p1;
    appendTag(p1, {2, true, 2, 0, 0});
    appendData(p1, 2, 0x900);
    // Taken into the buffer in full, tag and two quadwords, although path 2 keeps it from being
    // transferred.
    ASSERT_EQ(48u, gifUnit.SubmitTransfer(GifTransferXgkick, p1.data(), 48, false));
    std::vector<u8> p3;
    appendTag(p3, {0, true, 2, 0, 0});
    ASSERT_EQ(16u, gifUnit.SubmitTransfer(GifTransferFifo, p3.data(), 16, false));
    // Set directly instead of through a second SIGNAL. The two halves differ, so a state that
    // loses or swaps one is noticed.
    gifUnit.queuedSignal = 0x00ff00ff12345678ull;
    gifUnit.signalQueued = true;
}

TEST_F(GifSaveState, RoundTripWithDataInEveryPathAndAQueuedSignal)
{
    fillAllPaths();
    // Hands over what is already queued, so that the snapshot below is taken with the GS up to
    // date.
    GsRingTap::consume();
    const u32 stat = eeHwReg(gifStatAddress);
    GifPathRecord before[3];
    std::vector<u8> contents[3];
    for (int i = 0; i < 3; ++i) {
        // Copies only the record; the bytes it refers to are kept separately in contents.
        before[i] = gifUnit.path[i];
        contents[i].assign(gifUnit.path[i].buffer, gifUnit.path[i].buffer + gifUnit.path[i].writeEnd);
    }
    const std::vector<u8> bytes = save();

    load(bytes);
    EXPECT_EQ(stat, eeHwReg(gifStatAddress));
    EXPECT_TRUE(gifUnit.signalQueued);
    EXPECT_EQ(0x00ff00ff12345678ull, gifUnit.queuedSignal);
    // The FIFO quadword was the last thing fillAllPaths submitted.
    EXPECT_EQ(u32(GifTransferFifo), gifUnit.lastKind);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const GifPathBuffer& p = gifUnit.path[i];
        EXPECT_EQ(before[i].writeEnd, p.writeEnd);
        EXPECT_EQ(before[i].parseOffset, p.parseOffset);
        EXPECT_EQ(before[i].state, p.state);
        EXPECT_EQ(0, std::memcmp(&before[i].tag, &p.tag, sizeof(GifTagInfo)));
        EXPECT_EQ(before[i].span.offset, p.span.offset);
        EXPECT_EQ(before[i].span.size, p.span.size);
        EXPECT_EQ(0u, p.Pending()) << "nothing of a loaded state is with the GS";
        EXPECT_EQ(0u, p.span.skip);
        EXPECT_EQ(contents[i], std::vector<u8>(p.buffer, p.buffer + p.writeEnd));
    }

    // The loaded machine goes on where the saved one stood: the SIGNAL, then path 2's tag.
    GsRingTap::packets.clear();
    // Writing bit 0 of CSR acknowledges the SIGNAL, which clears the way for the queued one and
    // for path 2.
    gsCsrWrite(1);
    std::vector<u8> rest;
    appendAd(rest, 0x00, 2);
    appendAd(rest, 0x00, 3);
    EXPECT_EQ(32u, gifUnit.SubmitTransfer(GifTransferDirect, rest.data(), 32, false));
    // Path 2 finishes first with 64 bytes, its tag and three A+D quadwords, two of them sent after
    // the load. Its end releases the waiting paths: path 1 with 48 bytes, then path 3 with 16. The
    // last number in each packet is the path index.
    EXPECT_EQ((std::vector<RingPacket>{{GsRingCommand::PathPacket, 0, 64, 1},
                                       {GsRingCommand::PathPacket, 0, 48, 0},
                                       {GsRingCommand::PathPacket, 0, 16, 2}}),
              gifRingPackets());
}

// Where each field lies in the section, counted from the end of its 32-byte tag.
struct Layout {
    // The fields are packed without padding: one byte, then GIF_STAT at 1, the 8 signal bytes at
    // 5, a flag that takes four bytes at 13, the kind at 17, and the paths from 21.
    static const u32 mtvu = 0, gifStat = 1, signalData = 5, signalFlag = 13, lastKind = 17, paths = 21;
    // Within a path: its MTVU count, then the 112-byte record, then write-end bytes of data.
    static const u32 count = 0, record = 4;
    static const u32 pending = 0, bufferSize = 8, realign = 12, writeEnd = 16, parse = 20, rewind = 24,
                     tag = 28;
    // Offsets from the start of the tag, not of the record. The 16 register bytes at 36 end at 52,
    // where the two flag bytes follow.
    static const u32 tagLoop = 16, tagRegCount = 20, tagCurrent = 24, tagLength = 28, tagCycles = 32,
                     tagRegs = 36, tagHasAd = 52, tagInProgress = 53;
    // The span starts at 28 + 56 in the record; the names after it are offsets within the span.
    static const u32 span = 84, spanSize = 4, spanCycles = 8, spanSkip = 12, spanDone = 16;
    static const u32 pathIndex = 104, state = 108;
    static const u32 recordSize = 112;
};

const u32 tagBytes = 32;

// Copied bytewise because the packed fields are not aligned: GIF_STAT, for one, starts at byte 33.
u32 wordAt(const std::vector<u8>& b, u32 offset)
{
    u32 v;
    std::memcpy(&v, &b[offset], 4);
    return v;
}
// Replaces four bytes at once, so writing at a one-byte flag also changes its neighbours. The
// offset is not checked.
void setWord(std::vector<u8>& b, u32 offset, u32 v)
{
    std::memcpy(&b[offset], &v, 4);
}

// Path 2 in a known state that saving does not move (its span starts the buffer).
void knownState()
{
    // The values mostly differ from field to field, so that two fields saved in each other's place
    // show up in the layout test.
    eeHwReg(gifStatAddress) = 0x00000c81;
    gifUnit.queuedSignal = 0x8877665544332211ull;
    gifUnit.signalQueued = true;
    gifUnit.lastKind = GifTransferDirect;
    GifPathBuffer& p = gifUnit.path[1];
    // The numbers have to agree with each other or loading would refuse them: the span covers 0 to
    // 0x30, parsing stands at 0x30, and 0x40 bytes are written.
    p.writeEnd = 0x40;
    p.parseOffset = 0x30;
    p.rewind = 0x11;
    const u32 words[4] = {0xa1, 0xa2, 0xa3, 0xa4};
    std::memcpy(p.tag.words, words, 16);
    p.tag.loopCount = 5;
    p.tag.regCount = 6;
    p.tag.currentReg = 3;
    p.tag.length = 0x77;
    p.tag.cycles = 0x88;
    for (u32 i = 0; i < 16; ++i)
        p.tag.regs[i] = static_cast<u8>(i);
    p.tag.hasAd = true;
    p.tag.inProgress = true;
    p.span.offset = 0;
    p.span.size = 0x30;
    p.span.cycles = 0x99;
    p.span.done = true;
    p.state = GifPathReglist;
    for (u32 i = 0; i < 0x40; ++i)
        p.buffer[i] = static_cast<u8>(0xc0 + i);
}

// Path 2's record: after path 1's count, record and (empty) data, and its own count.
const u32 path2Record = tagBytes + Layout::paths + Layout::record + Layout::recordSize + Layout::record;

TEST_F(GifSaveState, SectionLayout)
{
    knownState();
    const std::vector<u8> b = save();
    const u32 s = tagBytes;
    // Nine bytes, so the zero that ends the name is compared too.
    EXPECT_EQ(0, std::memcmp(b.data(), "Gif Unit", 9));
    EXPECT_EQ(0u, b[s + Layout::mtvu]);
    EXPECT_EQ(0x00000c81u, wordAt(b, s + Layout::gifStat));
    EXPECT_EQ(0x44332211u, wordAt(b, s + Layout::signalData));
    EXPECT_EQ(0x88776655u, wordAt(b, s + Layout::signalData + 4));
    EXPECT_EQ(1u, b[s + Layout::signalFlag]);
    EXPECT_EQ(u32(GifTransferDirect), wordAt(b, s + Layout::lastKind));

    // That is 32 + 21 + 4 + 112 + 4 = 173, which holds only while path 1 has no data; one byte
    // there would move everything that follows.
    const u32 r = path2Record;
    EXPECT_EQ(gifPathBufferSize, wordAt(b, r + Layout::bufferSize));
    EXPECT_EQ(gifPathRealignLimit, wordAt(b, r + Layout::realign));
    EXPECT_EQ(0x40u, wordAt(b, r + Layout::writeEnd));
    EXPECT_EQ(0x30u, wordAt(b, r + Layout::parse));
    EXPECT_EQ(0x11u, wordAt(b, r + Layout::rewind));
    EXPECT_EQ(0xa1u, wordAt(b, r + Layout::tag));
    EXPECT_EQ(0xa4u, wordAt(b, r + Layout::tag + 12));
    EXPECT_EQ(5u, wordAt(b, r + Layout::tag + Layout::tagLoop));
    EXPECT_EQ(6u, wordAt(b, r + Layout::tag + Layout::tagRegCount));
    EXPECT_EQ(3u, wordAt(b, r + Layout::tag + Layout::tagCurrent));
    EXPECT_EQ(0x77u, wordAt(b, r + Layout::tag + Layout::tagLength));
    EXPECT_EQ(0x88u, wordAt(b, r + Layout::tag + Layout::tagCycles));
    // The register list is saved as one byte per entry, so entries 0 to 3 read as one
    // little-endian word.
    EXPECT_EQ(0x03020100u, wordAt(b, r + Layout::tag + Layout::tagRegs));
    EXPECT_EQ(15u, b[r + Layout::tag + Layout::tagRegs + 15]);
    EXPECT_EQ(1u, b[r + Layout::tag + Layout::tagHasAd]);
    EXPECT_EQ(1u, b[r + Layout::tag + Layout::tagInProgress]);
    EXPECT_EQ(0u, wordAt(b, r + Layout::span));
    EXPECT_EQ(0x30u, wordAt(b, r + Layout::span + Layout::spanSize));
    EXPECT_EQ(0x99u, wordAt(b, r + Layout::span + Layout::spanCycles));
    EXPECT_EQ(1u, b[r + Layout::span + Layout::spanDone]);
    EXPECT_EQ(1u, wordAt(b, r + Layout::pathIndex));
    EXPECT_EQ(u32(GifPathReglist), wordAt(b, r + Layout::state));
    // Saving compacted the path and let the GS thread take the skip that queued: a restored path
    // waits for no ring packet, since the ring is not saved.
    EXPECT_EQ(0u, wordAt(b, r + Layout::pending));
    // The data follows the record directly: 0xc0 first, and 0xc0 + 0x3f = 0xff as the last of the
    // 0x40 bytes.
    EXPECT_EQ(0xc0u, b[r + Layout::recordSize]);
    EXPECT_EQ(0xffu, b[r + Layout::recordSize + 0x3f]);
    const u32 path3 = r + Layout::recordSize + 0x40;
    EXPECT_EQ(2u, wordAt(b, path3 + Layout::record + Layout::pathIndex));
    EXPECT_EQ(path3 + Layout::record + Layout::recordSize, b.size()) << "path 3 holds no data";
}

// Each case changes one word of a good section. A refused section must leave the machine as it
// was, so all checks have to come before the first field is stored.
TEST_F(GifSaveState, CorruptedFieldsAreRefusedBeforeAnythingIsUsed)
{
    struct Case {
        u32 offset; // from path 2's record, or (with section) from the section's start
        bool section;
        // Chosen to sit just past a limit where there is one: parse 0x41 against a write end of
        // 0x40, or span offset 0x10 with size 0x30 against parse 0x30. Offset 0xfffffff0 plus 0x30
        // wraps to 0x20, so a check of the 32-bit sum alone would let it pass.
        u32 value;
        bool loads;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {Layout::bufferSize,                        false, 0x800000,   false, "a different buffer size"},
        {Layout::realign,                           false, 0x7ffc10,   false, "a different realign limit"},
        {Layout::parse,                             false, 0x41,       false, "parse offset past the write end"},
        {Layout::writeEnd,                          false, 0x900010,   false, "write end past the buffer"},
        {Layout::span,                              false, 0x10,       false, "span reaching past the parse offset"},
        {Layout::span,                              false, 0xfffffff0, false, "span offset wrapping around"},
        {Layout::tag + Layout::tagCurrent,          false, 16,         false, "register index out of the list"},
        {Layout::tag + Layout::tagRegCount,         false, 17,         false, "more than 16 registers"},
        {Layout::state,                             false, 5,          false, "no such path state"},
        {Layout::pathIndex,                         false, 2,          false, "another path's index"},
        {Layout::lastKind,                          true,  0x700,      false, "no such transfer kind"},
        {Layout::tag + Layout::tagHasAd,            false, 0x0100,     false, "a tag in progress without A+D"},
        {Layout::tag + Layout::tagHasAd,            false, 0x0102,     false, "a flag byte that is neither 0 nor 1"},
        {Layout::state,                             false, 4,          true,  "Wait is a path state"},
        {Layout::tag + Layout::tagRegCount,         false, 16,         true,  "16 registers"},
        {Layout::pending,                           false, 0x12345678, true,  "the pending count is not taken"},
    };
    // clang-format on
    knownState();
    const std::vector<u8> good = save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<u8> bad = good;
        setWord(bad, c.section ? tagBytes + c.offset : path2Record + c.offset, c.value);
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        // Markers that differ from the saved values (0xc81 and 0x40), so that a field taken before
        // the refusal would be seen.
        eeHwReg(gifStatAddress) = 0x5a5a;
        gifUnit.path[1].writeEnd = 0x20;
        LoadingStream s(bad);
        if (!c.loads) {
            EXPECT_THROW(gifUnitSectionFreeze(s), Exception::SaveStateLoadError);
            EXPECT_EQ(0x5a5au, eeHwReg(gifStatAddress)) << "nothing was taken from the state";
            EXPECT_EQ(0x20u, gifUnit.path[1].writeEnd);
            EXPECT_FALSE(gifUnit.signalQueued);
        } else {
            EXPECT_NO_THROW(gifUnitSectionFreeze(s));
            EXPECT_EQ(0x00000c81u, eeHwReg(gifStatAddress));
            // Holds for the altered pending count as well: the value in the stream is read past,
            // not used.
            EXPECT_EQ(0u, gifUnit.path[1].Pending());
        }
    }
}

} // namespace
