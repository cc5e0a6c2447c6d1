// Stopping and going on must not change what a command produces. Each fixture runs with its
// input queued and its output drained as fast as the FIFOs allow (the reference), and then fed
// otherwise: a few quadwords at a time through the IN port, with a savestate round trip (the
// "IPU" section and the register images, across a full IPU reset) at every stop, and held back
// at each quadword in turn until the command has stopped for it. All must give the same output,
// registers, interrupts and stream position.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "IpuEncoder.h"
#include "IpuTestSupport.h"

#include "tests/core/StateStreams.h"
#include "core/ipu/IpuCoefficients.h"
#include "core/ipu/IpuIdct.h"
#include "core/ipu/IpuState.h"

namespace
{

class IpuResume : public IpuMachine
{
};

struct Fixture {
    const char* name;
    u32 ctrl;  // IPU_CTRL before
    u32 setth; // a SETTH first, or 0
    u32 bclr;  // the BCLR that starts the stream
    u32 command;
    std::vector<u8> stream;
    bool weights = false; // the test weight matrices, for IDEC and BDEC
};

struct Outcome {
    std::vector<u8> output;
    u64 cmd, top;
    u32 ctrlFlags; // IPU_CTRL without IFC and OFC
    u32 interrupts;
    u32 bitsConsumed;
    u32 stops;          // runs that left the command busy
    u32 midSymbolStops; // stops between a coefficient's code and its sign or level bits
};

// How the input reaches the FIFO. All at once (chunk 0): as much as it takes, whenever the
// command stops. chunk n: n quadwords through the IN port whenever n fit. cut: nothing from that
// quadword on until the command has stopped for want of it.
struct Feeding {
    u32 chunk = 0;
    size_t cut = 0;
    bool saveAtStops = false;
};
const Feeding allAtOnce{};
const Feeding oneAtATime{1};
const Feeding saveAtEveryStop{1, 0, true};

std::vector<u8> noise(size_t bytes, u32 seed)
{
    std::vector<u8> v(bytes);
    for (u8& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<u8>(seed >> 16);
    }
    return v;
}

void saveAndRestore()
{
    u8 regs[0x40];
    std::memcpy(regs, &eeHwRegs[IpuReg::Cmd & 0xffff], sizeof(regs));
    SavingStream saving;
    ipuSectionFreeze(saving);
    ipuResetAll();
    LoadingStream loading(saving.Bytes());
    ipuSectionFreeze(loading);
    ASSERT_TRUE(loading.AtEnd());
    std::memcpy(&eeHwRegs[IpuReg::Cmd & 0xffff], regs, sizeof(regs));
}

Outcome run(const Fixture& f, const Feeding& feeding)
{
    ipuResetAll();
    ipuThreshold[0] = ipuThreshold[1] = 0;
    eeHwReg(IpuReg::Ctrl) = f.ctrl;
    if (f.weights) loadTestWeights();
    if (f.setth) ipuGuestWrite32(IpuReg::Cmd, f.setth);
    ipuGuestWrite32(IpuReg::Cmd, f.bclr);
    ipuClearInterrupt();

    Outcome o{};
    const size_t quadwords = f.stream.size() / 16;
    size_t fed = 0;
    bool held = feeding.cut != 0;
    auto countInterrupt = [&] {
        if (ipuInterrupts()) {
            ++o.interrupts;
            ipuClearInterrupt();
        }
    };
    auto feed = [&] {
        const size_t limit = held ? feeding.cut : quadwords;
        if (fed >= limit) return;
        if (feeding.chunk == 0) {
            fed += ipuQueue(f.stream, fed, limit - fed);
            return;
        }
        const size_t n = std::min<size_t>(feeding.chunk, limit - fed);
        if (ipuFifoQuadwords - ipuBitstreamState.inCount < n) return;
        for (size_t i = 0; i < n; ++i)
            ipuGuestPushIn(&f.stream[16 * fed++]);
    };
    auto drain = [&] {
        if (feeding.chunk != 0) {
            if ((ipuCtrlImage() & ipuCtrlOfc) == 0) return;
            const std::vector<u8> q = ipuGuestPopOut();
            o.output.insert(o.output.end(), q.begin(), q.end());
        } else {
            const std::vector<u8> q = ipuDrainOutput();
            o.output.insert(o.output.end(), q.begin(), q.end());
        }
    };

    feed();
    ipuGuestWrite32(IpuReg::Cmd, f.command);
    countInterrupt();
    for (int guard = 0; guard < 100000 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
        ++o.stops;
        o.midSymbolStops += ipuCommandState.pos[5] == 1;
        if (feeding.saveAtStops) saveAndRestore();
        // A stop with room for output is a stop for input.
        if (held && fed == feeding.cut && (ipuCtrlImage() & ipuCtrlOfc) >> 4 < ipuFifoQuadwords) held = false;
        drain();
        feed();
        ipuGuestRead32(IpuReg::Ctrl); // runs the command
        countInterrupt();
    }
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy) << "the command finished";
    while (ipuCtrlImage() & ipuCtrlOfc)
        drain();
    o.cmd = ipuGuestRead64(IpuReg::Cmd);
    o.top = ipuGuestRead64(IpuReg::Top);
    const u32 bp = ipuGuestRead32(IpuReg::Bp);
    o.ctrlFlags = ipuGuestRead32(IpuReg::Ctrl) & ~(ipuCtrlIfc | ipuCtrlOfc);
    const u32 loaded = bp >> 16, queued = (bp >> 8) & 0xf, bitPos = bp & 0x7f;
    o.bitsConsumed = static_cast<u32>(128 * (fed - queued - loaded) + bitPos);
    return o;
}

void expectSame(const Outcome& ref, const Outcome& other)
{
    EXPECT_EQ(ref.output, other.output);
    EXPECT_EQ(ref.cmd, other.cmd);
    EXPECT_EQ(ref.top, other.top);
    EXPECT_EQ(ref.ctrlFlags, other.ctrlFlags);
    EXPECT_EQ(ref.interrupts, other.interrupts);
    EXPECT_EQ(ref.bitsConsumed, other.bitsConsumed);
}

std::vector<u8> bitsThenNoise(const std::string& bits, size_t noiseBytes, u32 seed)
{
    std::vector<u8> v = streamBits(bits);
    const std::vector<u8> n = noise(noiseBytes, seed);
    v.insert(v.end(), n.begin(), n.end());
    return v;
}

TEST_F(IpuResume, EveryCommandGivesTheSameResultHoweverItIsStopped)
{
    const std::string top = "10101011110011011110111100000001";
    const std::vector<Fixture> fixtures = {
        {"VDEC increment", 0, 0, 0x64, 0x30000000, streamBits(std::string(100, '0') + "00000011000" + top)},
        {"VDEC P type", 2u << 24, 0, 0x78, 0x34000000, streamBits(std::string(120, '0') + "00010" + top)},
        {"VDEC B type", 3u << 24, 0, 0x70, 0x34000004, streamBits(std::string(116, '0') + "000010" + top)},
        {"VDEC motion", 0, 0, 0x5a, 0x38000000, streamBits(std::string(90, '0') + "00000011001" + top)},
        {"VDEC dual prime", 0, 0, 0x7e, 0x3c000000, streamBits(std::string(126, '0') + "11" + top)},
        {"FDEC", 0, 0, 0x6e, 0x4000000a, streamBits(std::string(120, '0') + top)},
        {"SETIQ intra", 0, 0, 0x10, 0x50000003, bitsThenNoise("", 80, 1)},
        {"SETIQ non-intra", 0, 0, 0x00, 0x58000000, bitsThenNoise("", 64, 2)},
        {"SETVQ", 0, 0, 0x21, 0x60000000, bitsThenNoise("", 48, 3)},
        {"CSC 3 at 32 bits", 0, 0x00400020, 0x00, 0x70000003, noise(3 * 384, 4)},
        {"CSC 3 at 16 bits", 0, 0x00400020, 0x00, 0x78000003, noise(3 * 384, 5)},
        {"PACK 2, indices", 0, 0, 0x00, 0x80000002, noise(2 * 64, 6)},
        {"PACK 2 at 16 bits", 0, 0x00400020, 0x04, 0x88000002, noise(2 * 64 + 16, 7)},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Outcome fast = run(f, allAtOnce);
        EXPECT_EQ(1u, fast.interrupts);
        {
            SCOPED_TRACE("one quadword at a time");
            const Outcome slow = run(f, oneAtATime);
            expectSame(fast, slow);
            EXPECT_GT(slow.stops, 0u);
        }
        {
            SCOPED_TRACE("savestate at every stop");
            const Outcome saved = run(f, saveAtEveryStop);
            expectSame(fast, saved);
            EXPECT_GT(saved.stops, 0u);
        }
    }
}

TEST_F(IpuResume, IdecAndBdecGiveTheSameResultHoweverTheirInputArrives)
{
    struct Row {
        const char* name;
        Feeding feeding;
    };
    const Row rows[] = {
        {"8 quadwords at a time: only into an empty FIFO", {8}},
        {"3 quadwords at a time", {3}},
        {"2 quadwords at a time", {2}},
        {"1 quadword at a time", oneAtATime},
        {"1 quadword at a time, savestate at every stop", saveAtEveryStop},
    };
    u32 midSymbolStops = 0;
    for (const MacroblockFixture& m : macroblockFixtures()) {
        SCOPED_TRACE(m.name);
        const Fixture f{m.name, m.ctrl, 0, 0, m.command, m.stream, true};
        const Outcome all = run(f, allAtOnce);
        EXPECT_EQ(1u, all.interrupts);
        EXPECT_EQ(16u * m.outputQuadwords, all.output.size());
        EXPECT_TRUE(all.ctrlFlags & ipuCtrlScd);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            const Outcome other = run(f, r.feeding);
            expectSame(all, other);
            EXPECT_GT(other.stops, 20u);
            midSymbolStops += other.midSymbolStops;
        }
        // The command stops where quadword cut is first needed, whatever it was reading.
        for (size_t cut = 1; cut < f.stream.size() / 16; ++cut) {
            SCOPED_TRACE("held back from quadword " + std::to_string(cut));
            expectSame(all, run(f, {0, cut}));
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(midSymbolStops, 0u) << "some commands stopped in the middle of a coefficient";
}

TEST_F(IpuResume, AnEscapeLevelAcrossTheWindowsLastQuadwordIsReadFromTheQuadwordThatArrives)
{
    // Intra weights 16 and scale 1 make the stored value the escape level itself. The escape
    // code starts at bit 112 of the window's one quadword and its run (5: scan position 6)
    // ends at bit 124, so the 12 level bits are 4 in that quadword and 8 in the next.
    struct Row {
        const char* level; // 12 bits
        s16 value;
        bool lateQuadword; // the next quadword is queued only after the decoder has stopped
    };
    const Row rows[] = {
        {"0111 1111 1111", 2047, true},  // 0x7ff, the largest
        {"1000 0000 0001", -2047, true}, // 0x801, the smallest but one
        {"0111 1111 1111", 2047, false}, // the same with the level's quadword already there
        {"1000 0000 0001", -2047, false},
    };
    IpuDecoderState& d = ipuDecoderState;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.level) + (r.lateQuadword ? ", late" : ", at once"));
        ipuResetAll();
        std::memset(d.intraWeights, 16, 64);
        d.quantizerScale = 1;
        // Quadword 0 is consumed first, so that the window's second half is left over from it.
        const std::vector<u8> stream =
            streamBits(std::string(128, '1') + std::string(112, '0') + "000001 000101" + r.level + "10");
        ASSERT_EQ(48u, stream.size());
        ASSERT_EQ(2, ipuQueue(stream, 0, 2));
        ASSERT_TRUE(ipuBitsEnsure(32));
        ipuBitsAdvance(128 + 112);
        ASSERT_EQ(1u, ipuBitstreamState.loaded);
        if (!r.lateQuadword) {
            ASSERT_EQ(1, ipuQueue(stream, 2, 1));
        }
        bool finished = mpegGetIntraBlock();
        if (r.lateQuadword) {
            ASSERT_FALSE(finished);
            EXPECT_EQ(1u, ipuCommandState.pos[5]) << "the escape waits for its level";
            EXPECT_EQ(6u, ipuCommandState.pos[4]);
            EXPECT_FALSE(mpegGetIntraBlock()) << "still not there: it waits again";
            ASSERT_EQ(1, ipuQueue(stream, 2, 1));
            finished = mpegGetIntraBlock();
        }
        ASSERT_TRUE(finished);
        EXPECT_EQ(r.value, d.block[ipuZigzagScan[6]]);
        int stored = 0;
        for (s16 v : d.block)
            stored += v != 0;
        EXPECT_EQ(1, stored);
        // 8 level bits and the end of block into the new quadword.
        EXPECT_EQ(10u, ipuBitstreamState.bitPos);
    }
}

TEST_F(IpuResume, TheFastRunGivesTheMacroblocksTheColourPathMakes)
{
    // The reference itself: the red channel of CSC's output follows each macroblock's Y and Cr.
    const std::vector<u8> stream = noise(2 * 384, 9);
    const Fixture f{"CSC 2", 0, 0, 0, 0x70000002, stream};
    const Outcome o = run(f, allAtOnce);
    ASSERT_EQ(2u * 1024, o.output.size());
    for (int mb = 0; mb < 2; ++mb) {
        for (int p = 0; p < 256; p += 37) {
            const int r = p / 16, c = p % 16;
            const int y = std::max(stream[384 * mb + p] - 16, 0);
            const int cr = stream[384 * mb + 320 + (r / 2) * 8 + c / 2] - 128;
            const int yv = (596 * y) >> 8;
            const int red = std::clamp((yv + ((816 * cr) >> 8) + 1) >> 1, 0, 255);
            EXPECT_EQ(red, o.output[1024 * mb + 4 * p]) << "macroblock " << mb << " pixel " << p;
        }
    }
}

} // namespace
