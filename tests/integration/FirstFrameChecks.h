// What the "first frame" program (tests/guest/firstframe.S) leaves once it spins with "DONE" in
// v0, every value worked out by hand from the program's data, the test encoder's stream and the
// test's VIF streams: the SIF words, the GS paths' quadwords and checksums as the GS thread hands
// them on, the GS plugin's sums, VU0's product and the EE's COP2 sum, the IPU's picture, the
// vblanks and counters. The core-thread tests and the whole program's first run check the same.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "FirstFrameImage.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/vu/VuCore.h"
#include "tests/plugins/GsPluginSums.h"

namespace firstframe
{
// The program's layout: its data block sits at image offset 0x1000 and is copied to RAM 0x80000.
inline const size_t dataBlock = 0x1000;
inline const u32 sifRequest = 0x20;  // the request's four words, after the two tags
inline const u32 gifPacketB = 0x120; // after the chain's two tags
inline const u32 gifPacketA = 0x200; // three quadwords
inline const u32 ringImage = 0x300;  // six quadwords: cnt tag, packet, end tag, packet
inline const u32 eeAnswer = 0x83000;
inline const u32 iopRequest = 0x10000;
inline const u32 iopVsyncCount = 0x3000;
inline const u32 done = 0x454e4f44; // "DONE" in v0
// The picture decoded by hand: at DC precision 0 a flat block's samples are the predictor,
// from 128, plus its difference; with both chroma at 128 the colour conversion gives grey,
// ((596 (Y - 16)) >> 8 + 1) >> 1 in R, G and B, with alpha 0x80. Luma blocks 1-4 are the
// macroblock's quarters, left to right, top to bottom; pixels come out row by row.
inline std::vector<u32> ipuPicture()
{
    std::vector<u32> pixels;
    int luma = 128;
    for (const auto& diffs : ipuDiffs) {
        int y[4];
        for (int k = 0; k < 4; ++k)
            y[k] = luma += diffs[k];
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column) {
                const int v = y[(row / 8) * 2 + column / 8];
                const u32 grey = u32(std::min(255, std::max(0, (((596 * (v - 16)) >> 8) + 1) >> 1)));
                pixels.push_back(0x80000000u | grey << 16 | grey << 8 | grey);
            }
    }
    return pixels;
}

inline u32 word(const std::vector<u8>& image, size_t offset)
{
    u32 w;
    std::memcpy(&w, image.data() + offset, 4);
    return w;
}

// 32-bit FNV-1a, from its offset basis, over the bytes in order.
inline u32 fnv(u32 h, const u8* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 0x01000193u;
    return h;
}
inline const u32 fnvBasis = 0x811c9dc5u;

inline const u8* data(const std::vector<u8>& image, u32 offset)
{
    return image.data() + dataBlock + offset;
}

// What the GS thread handed on, by path: quadwords and a running checksum, recorded through the
// ring's inspector from Install on.
struct PathTally {
    u32 quadwords = 0;
    u32 checksum = fnvBasis;
};
inline std::mutex tallyMutex;
inline PathTally tallies[3];

inline void clearTallies()
{
    std::lock_guard<std::mutex> lock(tallyMutex);
    for (PathTally& t : tallies)
        t = PathTally();
}

inline void installPathTap()
{
    clearTallies();
    GsRingTap::inspector = [](u32 path, const u8* bytes, u32 size) {
        std::lock_guard<std::mutex> lock(tallyMutex);
        if (path >= 3 || !bytes) return;
        tallies[path].quadwords += size / 16;
        tallies[path].checksum = fnv(tallies[path].checksum, bytes, size);
    };
}

// The GS plugin's sums: every path's data arrived through GSgifTransfer, and the vsyncs.
inline void expectFirstFrameGsPlugin(const std::vector<u8>& image, const GsPluginState& gs)
{
    GsLaneSums all = gsFold({}, data(image, gifPacketA), 48);
    all = gsFold(all, data(image, gifPacketB), 32);
    all = gsFold(all, data(image, ringImage + 0x10), 32);
    all = gsFold(all, data(image, ringImage + 0x40), 32);
    const std::vector<u8> packet = vu1Packet();
    all = gsFold(all, packet.data(), packet.size());
    EXPECT_EQ(12u, gs.transferQuadwords[0]) << "every path arrives through GSgifTransfer";
    EXPECT_TRUE(all == gs.transferSums[0]);
    EXPECT_EQ(0u, gs.transferQuadwords[1] + gs.transferQuadwords[2]);
    EXPECT_GE(gs.vsyncs, 4u);
}

// The machine's state and the paths' tallies; the machine must not run meanwhile, or only spin
// at the end.
inline void expectFirstFrameMachine(const std::vector<u8>& image)
{
    // SIF1 put the request where the IOP tag said; SIF0 brought back each word plus 0x01010101
    // where the EE tag inside the IOP's chain said.
    for (u32 i = 0; i < 4; ++i) {
        const u32 request = word(image, dataBlock + sifRequest + 4 * i);
        u32 got;
        std::memcpy(&got, iopMemory + iopRequest + 4 * i, 4);
        EXPECT_EQ(request, got) << "IOP word " << i;
        std::memcpy(&got, eeMemoryArea(eeAreaMainRam) + eeAnswer + 4 * i, 4);
        EXPECT_EQ(request + 0x01010101u, got) << "EE word " << i;
    }

    // Path 3 carried packet A (by the ref tag), packet B (after the end tag), then through the
    // ring the two packets after the ring's cnt and end tags, tags themselves not sent; then
    // path 1 the VU1 program's packet.
    u32 path3 = fnv(fnvBasis, data(image, gifPacketA), 48);
    path3 = fnv(path3, data(image, gifPacketB), 32);
    path3 = fnv(path3, data(image, ringImage + 0x10), 32);
    path3 = fnv(path3, data(image, ringImage + 0x40), 32);
    const std::vector<u8> packet = vu1Packet();
    {
        std::lock_guard<std::mutex> lock(tallyMutex);
        EXPECT_EQ(9u, tallies[2].quadwords);
        EXPECT_EQ(path3, tallies[2].checksum) << std::hex << tallies[2].checksum;
        EXPECT_EQ(3u, tallies[0].quadwords);
        EXPECT_EQ(fnv(fnvBasis, packet.data(), packet.size()), tallies[0].checksum);
        EXPECT_EQ(0u, tallies[1].quadwords);
    }

    // VIF0's VU0 program left C0 * C1 in VU0 data quadword 2; the EE's COP2 sequence added the
    // program's VF03 (the same product) to it, stored and kept in s6.
    std::vector<float> product(4), sum(4), kept(4);
    std::memcpy(product.data(), VU0.dataMem + 0x20, 16);
    std::memcpy(sum.data(), eeMemoryArea(eeAreaMainRam) + cop2Output, 16);
    std::memcpy(kept.data(), &cpuRegs.gpr[22], 16);
    std::vector<float> doubled;
    for (float f : vu0Product())
        doubled.push_back(f + f);
    EXPECT_EQ(vu0Product(), product);
    EXPECT_EQ(doubled, sum);
    EXPECT_EQ(doubled, kept);

    // IDEC through IPU1 in and IPU0 out left the three macroblocks in RAM.
    std::vector<u32> picture(3 * 256);
    std::memcpy(picture.data(), eeMemoryArea(eeAreaMainRam) + ipuOutput, 4 * picture.size());
    EXPECT_EQ(ipuPicture(), picture);

    // Four vblanks taken by the EE's handler; counter 0 counted hblanks through them: each field
    // is 262 or 263 lines, the count started before the first and was read after the fourth.
    EXPECT_EQ(4u, cpuRegs.gpr[21]._u32[0]);
    const u32 t0 = cpuRegs.gpr[20]._u32[0];
    EXPECT_GE(t0, 3u * 262) << t0;
    EXPECT_LE(t0, 5u * 263) << t0;
    u32 iopVsyncs;
    std::memcpy(&iopVsyncs, iopMemory + iopVsyncCount, 4);
    EXPECT_GE(iopVsyncs, 2u) << "counted by the IOP's interrupt handler";
}

inline void expectFirstFrameEnd(const std::vector<u8>& image, const GsPluginState& gs)
{
    expectFirstFrameMachine(image);
    expectFirstFrameGsPlugin(image, gs);
}
} // namespace firstframe
