// Path 1 in MTVU mode: a thread playing the VU1 thread fills path 1 and queues its packets, the
// core side only counts them while it feeds paths 2 and 3.
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// A complete packet: an IMAGE tag with EOP and that many random quadwords. With 0 quadwords it is
// the tag alone, which the VU1 runs also use.
std::vector<u8> imagePacket(std::mt19937& rng, u32 quadwords)
{
    std::vector<u8> out;
    appendTag(out, {quadwords, true, 2, 0, 0});
    for (u32 i = 0; i < quadwords; ++i)
        appendWords(out, u32(rng()), u32(rng()), u32(rng()), u32(rng()));
    return out;
}

// All packets are built first, so the random generator is used by one thread and the VU1 thread
// only reads runs. Each run is announced once by the core and queued once by the VU1 thread, in
// whichever order the two get there.
TEST(GifMtvu, EveryCountedPacketReachesTheGsInOrderWithTheOtherPaths)
{
    TestWatchdog watchdog(120, "the MTVU packet test");
    resetGifMachine();
    // Path 1 counts as an MTVU path only with these settings, hence the assertion below before
    // anything is sent.
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    ASSERT_TRUE(gifUnit.path[0].IsMtvuPath());

    // Runs of one to four XGKICKs; one run sends more than a whole path buffer.
    std::mt19937 rng(2024);
    const u32 runCount = 300, longRun = 150;
    std::vector<std::vector<std::vector<u8>>> runs(runCount);
    std::vector<u8> streams[3];
    for (u32 r = 0; r < runCount; ++r) {
        // The long run is 700 packets of 1001 quadwords, about 11.2 MB.
        const u32 kicks = r == longRun ? 700 : 1 + rng() % 4;
        for (u32 k = 0; k < kicks; ++k) {
            runs[r].push_back(imagePacket(rng, r == longRun ? 1000 : rng() % 200));
            streams[0].insert(streams[0].end(), runs[r].back().begin(), runs[r].back().end());
        }
    }
    std::vector<std::vector<u8>> others[2];
    for (int path = 1; path < 3; ++path)
        for (u32 r = 0; r < runCount; ++r) {
            others[path - 1].push_back(imagePacket(rng, 1 + rng() % 2000));
            streams[path].insert(streams[path].end(), others[path - 1].back().begin(),
                                 others[path - 1].back().end());
        }

    // The consumer runs on whichever thread waits, one at a time.
    size_t position[3] = {};
    u32 mismatches = 0;
    GsRingTap::inspector = [&](u32 path, const u8* bytes, u32 size) {
        // The size is checked first, so that surplus bytes count as a mismatch and are never
        // compared past the stream's end.
        if (position[path] + size > streams[path].size() ||
            std::memcmp(streams[path].data() + position[path], bytes, size) != 0)
            ++mismatches;
        // Moves on even after a mismatch, so the totals at the end still show whether bytes were
        // lost or added.
        position[path] += size;
    };

    std::thread vu1([&] {
        for (const auto& run : runs) {
            for (const auto& kick : run)
                gifUnit.SubmitTransfer(GifTransferXgkick, kick.data(), u32(kick.size()), true);
            // Once per run, after all its kicks: this pairs with the single notice the core
            // submits for the same run.
            gifUnit.path[0].QueueMtvuPacket();
        }
    });
    for (u32 r = 0; r < runCount; ++r) {
        // A notice carries no data, so it takes 0 bytes.
        EXPECT_EQ(0u, gifUnit.SubmitTransfer(GifTransferMtvuNotice, nullptr, 0, false));
        const auto& p2 = others[0][r];
        EXPECT_EQ(p2.size(), gifUnit.SubmitTransfer(GifTransferDirect, p2.data(), u32(p2.size()), false));
        const auto& p3 = others[1][r];
        EXPECT_EQ(p3.size(), gifUnit.SubmitTransfer(GifTransferDma, p3.data(), u32(p3.size()), false));
        // Consumes a little only every seventh round, which lets packets pile up in between.
        if (r % 7 == 0) GsRingTap::consume(3);
    }
    // After the join nothing is added any more, so the loop that follows can empty the ring for
    // good.
    vu1.join();
    while (GsRingTap::unconsumed())
        GsRingTap::consume();

    EXPECT_EQ(0u, mismatches);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(streams[i].size(), position[i]);
        EXPECT_EQ(0u, gifUnit.path[i].Pending());
    }
    EXPECT_TRUE(gifUnit.path[0].IsFinished());
    EXPECT_EQ(0u, gifUnit.path[0].GetPendingMtvuPackets());

    // The core side's order: one VU1 packet per notice, then the packets of paths 2 and 3.
    std::vector<u32> order;
    // Path packets whose first field is all ones are left out, since they do not stand for
    // submitted data. A VU1 packet is noted as 0; the others give their path index, 1 or 2.
    for (const RingPacket& p : gifRingPackets())
        if (!(p.command == GsRingCommand::PathPacket && p.a == ~0u))
            order.push_back(p.command == GsRingCommand::Vu1Packet ? 0 : p.c);
    std::vector<u32> expected;
    for (u32 r = 0; r < runCount; ++r)
        expected.insert(expected.end(), {0, 1, 2});
    EXPECT_EQ(expected, order);
    resetGifMachine();
}

} // namespace
