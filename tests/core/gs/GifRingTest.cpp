// The path buffers as rings: whatever the chunking and however late the GS thread consumes,
// every path's bytes reach it in order and none is overwritten before it is read.
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "core/base/EeHwRegImage.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"

namespace
{

u32 randomWord(std::mt19937& rng)
{
    return static_cast<u32>(rng());
}

// An A+D quadword for a register that does not stop the packet (no SIGNAL).
void appendHarmlessAd(std::mt19937& rng, std::vector<u8>& out)
{
    const u8 reg = static_cast<u8>(rng() % 0x60);
    appendWords(out, randomWord(rng), randomWord(rng), reg, randomWord(rng) & 0xffffff00);
}

void appendRandom(std::mt19937& rng, std::vector<u8>& out, u32 quadwords)
{
    for (u32 i = 0; i < quadwords; ++i)
        appendWords(out, randomWord(rng), randomWord(rng), randomWord(rng), randomWord(rng));
}

// A packed tag with A+D as its first register and ordinary registers after it.
void appendAdTag(std::mt19937& rng, std::vector<u8>& out, u32 nloop, u32 nreg, bool eop)
{
    u64 regs = 0xe;
    for (u32 i = 1; i < nreg; ++i)
        regs |= u64(rng() % 0xe) << (i * 4);
    appendTag(out, {nloop, eop, 0, nreg, regs});
    for (u32 l = 0; l < nloop; ++l) {
        appendHarmlessAd(rng, out);
        appendRandom(rng, out, nreg - 1);
    }
}

void appendPacket(std::mt19937& rng, std::vector<u8>& out)
{
    const u32 tags = 1 + rng() % 6;
    for (u32 t = 0; t < tags; ++t) {
        const bool eop = t + 1 == tags;
        switch (rng() % 4) {
        case 0: {
            const u32 nloop = rng() % 64;
            appendTag(out, {nloop, eop, 2 + rng() % 2, 0, 0});
            appendRandom(rng, out, nloop);
            break;
        }
        case 1: {
            const u32 nreg = 1 + rng() % 4, nloop = rng() % 8;
            u64 regs = 0;
            for (u32 i = 0; i < nreg; ++i)
                regs |= u64(rng() % 0xe) << (i * 4);
            appendTag(out, {nloop, eop, 0, nreg, regs});
            appendRandom(rng, out, nloop * nreg);
            break;
        }
        case 2:
            appendAdTag(rng, out, 1 + rng() % 16, 1 + rng() % 3, eop);
            break;
        default: {
            const u32 nreg = 1 + rng() % 3, nloop = 1 + rng() % 8;
            appendTag(out, {nloop, eop, 1, nreg, 0x21});
            appendRandom(rng, out, (nloop * nreg + 1) / 2);
            break;
        }
        }
    }
}

// A packet longer than a path buffer: A+D tags without EOP, then a closing tag.
void appendLongPacket(std::mt19937& rng, std::vector<u8>& out, u32 tags)
{
    for (u32 t = 0; t < tags; ++t)
        appendAdTag(rng, out, 0x7fff, 1, false);
    appendTag(out, {0, true, 2, 0, 0});
}

const u32 kinds[3] = {GifTransferXgkick, GifTransferDirect, GifTransferDma};

struct Consumed {
    const std::vector<u8>* streams[3];
    size_t position[3] = {};
    u32 mismatches = 0;

    void take(u32 path, const u8* bytes, u32 size)
    {
        const std::vector<u8>& s = *streams[path];
        if (position[path] + size > s.size() || std::memcmp(s.data() + position[path], bytes, size) != 0)
            ++mismatches;
        position[path] += size;
    }
};

void checkBounds()
{
    for (const GifPathBuffer& p : gifUnit.path) {
        ASSERT_LE(p.writeEnd, gifPathBufferSize);
        ASSERT_LE(p.parseOffset, p.writeEnd);
    }
}

// More than 30 MB on the three paths, in random chunks, against a lazy consumer: the test itself
// without a GS thread, else DURO with a transfer that pauses now and then.
void everyPathReachesTheGsInOrder(bool onDuro)
{
    resetGifMachine();
    std::mt19937 rng(0x6a1f);
    std::vector<u8> streams[3];
    while (streams[0].size() < 10u << 20)
        appendPacket(rng, streams[0]);
    while (streams[1].size() < 2u << 20)
        appendPacket(rng, streams[1]);
    appendLongPacket(rng, streams[1], 20); // 10 MB without an end
    while (streams[1].size() < 13u << 20)
        appendPacket(rng, streams[1]);
    while (streams[2].size() < 10u << 20)
        appendPacket(rng, streams[2]);
    ASSERT_GT(streams[0].size() + streams[1].size() + streams[2].size(), 30u << 20);

    Consumed consumed;
    for (int i = 0; i < 3; ++i)
        consumed.streams[i] = &streams[i];
    u32 transfers = 0;
    GsRingTap::inspector = [&](u32 path, const u8* bytes, u32 size) {
        consumed.take(path, bytes, size);
        if (onDuro && ++transfers % 512 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    };
    if (onDuro) {
        gsRingAwaitPluginOpen();
        ASSERT_TRUE(gsThreadExists());
    }

    size_t submitted[3] = {};
    u32 refusals = 0;
    for (;;) {
        // A lazy GS thread: the writers run into what it has not read yet.
        if (rng() % 64 == 0) GsRingTap::consume(rng() % 4);
        // A packet in progress holds the GIF: feed its path, else any path with data left.
        const u32 active = gifUnit.Apath();
        int path = active ? int(active) - 1 : -1;
        if (path < 0 || submitted[path] == streams[path].size()) {
            std::vector<int> open;
            for (int i = 0; i < 3; ++i)
                if (submitted[i] < streams[i].size()) open.push_back(i);
            if (open.empty()) break;
            path = open[rng() % open.size()];
        }
        // Path 2 is fed in words, the others in quadwords.
        const u32 unit = path == 1 ? 4 : 16;
        const size_t left = streams[path].size() - submitted[path];
        const u32 chunk = static_cast<u32>(std::min<size_t>(left, unit * (1 + rng() % 16384)));
        const u8* data = streams[path].data() + submitted[path];
        const bool aligned = chunk % 16 == 0 && (reinterpret_cast<uptr>(data) & 15) == 0;
        const u32 taken = gifUnit.SubmitTransfer(kinds[path], data, chunk, aligned);
        if (taken == 0) ++refusals;
        // The path may transfer: every byte is taken, none dropped.
        EXPECT_EQ(chunk, taken);
        if (chunk != taken) break;
        submitted[path] += taken;
        checkBounds();
        if (testing::Test::HasFatalFailure()) break;
        if (refusals >= 1000u) {
            ADD_FAILURE() << "the GIF stopped taking data";
            break;
        }
    }
    if (onDuro) {
        gsRingWaitGs(false);
        gsRingThread.Cancel(true);
    }
    if (testing::Test::HasFatalFailure()) return;
    GsRingTap::consume();
    EXPECT_EQ(0u, GsRingTap::unconsumed());
    EXPECT_EQ(0u, consumed.mismatches);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(streams[i].size(), submitted[i]);
        EXPECT_EQ(streams[i].size(), consumed.position[i]);
        EXPECT_EQ(0u, gifUnit.path[i].Pending());
        EXPECT_TRUE(gifUnit.path[i].IsFinished());
    }
    resetGifMachine();
}

TEST(GifRing, EveryPathReachesTheGsInOrderThroughTheBuffers)
{
    everyPathReachesTheGsInOrder(false);
}

TEST(GifRing, EveryPathReachesTheGsInOrderThroughTheRingOnDuro)
{
    everyPathReachesTheGsInOrder(true);
}

// Submits that always end inside an A+D tag never leave the parsed span at a tag boundary, so it
// is never flushed by the end of a submit; a long packet must still fit the buffer.
TEST(GifRing, APacketThatNeverEndsATagStillFitsTheBuffer)
{
    resetGifMachine();
    std::mt19937 rng(77);
    std::vector<u8> stream;
    appendLongPacket(rng, stream, 40); // 20 MB
    Consumed consumed;
    consumed.streams[2] = &stream;
    GsRingTap::inspector = [&](u32 path, const u8* bytes, u32 size) {
        ASSERT_EQ(2u, path);
        consumed.take(path, bytes, size);
    };
    size_t submitted = 0;
    u32 handedBeforeTheEnd = 0;
    while (submitted < stream.size()) {
        // 1 MB less 8 bytes: every submit ends in the middle of a quadword.
        const u32 chunk = static_cast<u32>(std::min<size_t>(stream.size() - submitted, (1u << 20) - 8));
        ASSERT_EQ(chunk, gifUnit.SubmitTransfer(GifTransferDma, stream.data() + submitted, chunk, false));
        submitted += chunk;
        checkBounds();
        if (HasFatalFailure()) return;
        if (submitted < stream.size() && consumed.position[2] > 0) ++handedBeforeTheEnd;
    }
    GsRingTap::consume();
    EXPECT_GT(handedBeforeTheEnd, 0u) << "the span went to the GS before the packet ended";
    EXPECT_EQ(0u, consumed.mismatches);
    EXPECT_EQ(stream.size(), consumed.position[2]);
    EXPECT_EQ(0u, gifUnit.path[2].Pending());
    resetGifMachine();
}

} // namespace
