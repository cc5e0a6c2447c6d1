// The main property of the command processors: a stream of VIFcodes does the same whatever
// blocks it arrives in. Each stream is fed whole, split at every word boundary and, for the
// short ones, at every pair of boundaries; everything the VIF leaves behind must agree.
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "VifTestSupport.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifUnit.h"
#include "tests/core/UnitCalls.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "tests/core/vu/ScriptedVu.h"

namespace
{

using namespace VifTest;

// What a stream leaves behind.
struct Outcome {
    // Compared with memcmp as a whole record, so capture first zeroes the members that
    // legitimately depend on how the words were cut.
    VifState vif;
    VifRegisterBlock regs;
    std::vector<u8> vuMemory;
    std::vector<u8> gifBytes; // path 2's buffer
    u32 gifKind;
    std::vector<std::string> starts;
    std::vector<bool> cleared; // micro-memory bytes dropped from the provider, per unit
    u32 eventPending;
    s32 eventDelay[32];
    // Taken from the VI slots of the global unit records: VPU_STAT is held in VU0 for both units,
    // while each unit has its own TPC.
    u32 vpuStat, tpc0, tpc1;
};

// Copies the global machine by value, because the reset before the next run wipes everything read
// here.
Outcome capture(int unit)
{
    Outcome o;
    o.vif = vifState(unit);
    // How far the last block went and whether it stopped are the transfer's business.
    o.vif.chunkWords = 0;
    o.vif.stalled = 0;
    o.regs = vifRegs(unit);
    // The whole block is kept, both units' micro and data memory, so a write that lands in the
    // wrong unit also shows as a difference.
    o.vuMemory.assign(vuMemory, vuMemory + sizeof(vuMemory));
    const GifPathBuffer& path2 = gifUnit.path[1];
    o.gifBytes.assign(path2.buffer, path2.buffer + path2.writeEnd);
    o.gifKind = gifUnit.lastKind;
    for (const UnitCalls::Call& c : UnitCalls::calls)
        o.starts.push_back(std::string(c.routine) + " " + std::to_string(c.a));
    // Drops are merged into a byte map because a split MPG may drop its range in several pieces
    // where the whole one drops it once; only the bytes covered must agree. Unit 1 starts at
    // 0x4000, so its offset 0x100 marks byte 0x4100. A drop beyond the map makes at() throw.
    o.cleared.assign(0x4000 * 2, false);
    for (const ScriptedVu::Drop& c : ScriptedVu::drops)
        for (u32 i = 0; i < c.size; ++i)
            o.cleared.at(c.unit * 0x4000 + c.offset + i) = true;
    o.eventPending = cpuRegs.eventPending;
    std::memcpy(o.eventDelay, cpuRegs.eventDelay, sizeof(o.eventDelay));
    o.vpuStat = VU0.VI[REG_VPU_STAT].UL;
    o.tpc0 = VU0.VI[REG_TPC].UL;
    o.tpc1 = VU1.VI[REG_TPC].UL;
    return o;
}

// Uses EXPECT throughout, so one bad split reports every part of the state that differs and not
// just the first.
void expectSame(const Outcome& whole, const Outcome& split)
{
    EXPECT_EQ(0, std::memcmp(&whole.vif, &split.vif, sizeof(VifState))) << "VifState";
    EXPECT_EQ(0, std::memcmp(&whole.regs, &split.regs, sizeof(VifRegisterBlock))) << "registers";
    EXPECT_TRUE(whole.vuMemory == split.vuMemory) << "VU memory";
    EXPECT_EQ(whole.gifBytes, split.gifBytes) << "GIF bytes";
    EXPECT_EQ(whole.gifKind, split.gifKind);
    EXPECT_EQ(whole.starts, split.starts) << "VU starts";
    EXPECT_TRUE(whole.cleared == split.cleared) << "cleared micro memory";
    EXPECT_EQ(whole.eventPending, split.eventPending);
    EXPECT_EQ(0, std::memcmp(whole.eventDelay, split.eventDelay, sizeof(whole.eventDelay))) << "event delays";
    EXPECT_EQ(whole.vpuStat, split.vpuStat);
    EXPECT_EQ(whole.tpc0, split.tpc0);
    EXPECT_EQ(whole.tpc1, split.tpc1);
}

// VIFcode: command, NUM, IMMEDIATE.
constexpr u32 code(u32 cmd, u32 num, u32 imm)
{
    // The fields are not masked: num must fit in 8 bits and imm in 16, or they run into the field
    // above. For example, code(0x4a, 3, 0x10) gives 0x4a030010.
    return (cmd << 24) | (num << 16) | imm;
}

std::vector<u32> concat(std::initializer_list<std::vector<u32>> parts)
{
    std::vector<u32> all;
    for (const std::vector<u32>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// n data words, each different and none zero, so that every word changes zeroed memory.
std::vector<u32> data(u32 n, u32 seed)
{
    std::vector<u32> d;
    // The step is odd, so the words stay distinct even when the sum wraps at 32 bits. With seed
    // 0x100 the first word is 0x01010201.
    for (u32 i = 0; i < n; ++i)
        d.push_back(seed + 0x01010101u * (i + 1));
    return d;
}

// A GIF tag of an IMAGE packet with its EOP: quadwords of data follow it.
std::vector<u32> imagePacket(u32 quadwords)
{
    // The tag takes a quadword of its own, so the DIRECT in front must count one more than is
    // passed here: imagePacket(2) starts with 0x8002 and goes with an immediate of 3. The count
    // must stay below 0x8000 to keep clear of the EOP bit.
    return {0x8000 | quadwords, 2u << 26, 0, 0};
}

struct Stream {
    const char* name;
    int unit;
    std::vector<u32> words;
    // Left null where the cleared machine is already the right start; run tests it before calling.
    std::function<void()> prepare; // the machine before the stream, after the reset
    // Pairs grow with the square of the length: 7 words have 15 pairs of cuts, but the 513 words
    // of a full MPG have 130816, so those streams are cut only once per run.
    bool everyPair;
};

// Every stream has to end on a complete command, which the test asserts. A NUM of 0 in MPG means
// 256 instructions. The MPG at 0x1fe on VIF0 starts at byte 0xff0, so its 24 bytes reach past the
// 0x1000 bytes of VU0 micro memory and the handling of that edge is compared too.
std::vector<Stream> streams()
{
    // 256 instructions of 8 bytes are 512 words. The unchanged case copies the same words to VU1
    // micro memory beforehand, at 0x100 * 8 = 0x800, so the upload finds its own data there.
    const std::vector<u32> mpg256 = data(512, 0x10000000);
    return {
        {"settings on VIF1",
         1,
         {code(0x01, 0, 0x0204), code(0x04, 0, 0x123), code(0x05, 0, 2), code(0x03, 0, 0x40),
          code(0x02, 0, 0x80), code(0x07, 0, 0xbeef), code(0x00, 0, 0)},
         nullptr,
         true},
        {"settings on VIF0",
         0,
         {code(0x01, 0, 0x0101), code(0x04, 0, 0x2a), code(0x05, 0, 1), code(0x07, 0, 0x1234)},
         nullptr,
         true},
        {"mask, row and column", 1,
         concat({{code(0x20, 0, 0)},
                 {0xa5a5a5a5},
                 {code(0x30, 0, 0)},
                 data(4, 0x100),
                 {code(0x31, 0, 0)},
                 data(4, 0x200)}),
         nullptr, true},
        {"row and column on VIF0", 0,
         concat({{code(0x31, 0, 0)}, data(4, 0x300), {code(0x30, 0, 0)}, data(4, 0x400)}), nullptr, true},
        {"MPG of 3 over changed micro memory", 1, concat({{code(0x4a, 3, 0x10)}, data(6, 0x500)}), nullptr,
         true},
        {"MPG of 3 on VIF0", 0, concat({{code(0x4a, 3, 0x1fe)}, data(6, 0x600)}), nullptr, true},
        {"MPG of 256 over changed micro memory", 1, concat({{code(0x4a, 0, 0x100)}, mpg256}), nullptr, false},
        {"MPG of 256 over unchanged micro memory", 1, concat({{code(0x4a, 0, 0x100)}, mpg256}),
         [mpg256] { std::memcpy(vuMemory + 0x2000 + 0x800, mpg256.data(), 2048); }, false},
        {"DIRECT and DIRECTHL", 1,
         concat({{code(0x50, 0, 3)},
                 imagePacket(2),
                 data(8, 0x700),
                 {code(0x51, 0, 2)},
                 imagePacket(1),
                 data(4, 0x800),
                 {code(0x00, 0, 0)}}),
         nullptr, true},
        {"MSCAL pair with double buffering",
         1,
         {code(0x03, 0, 0x100), code(0x02, 0, 0x40), code(0x04, 0, 0x11), code(0x14, 0, 0x20),
          code(0x04, 0, 0x22), code(0x14, 0, 0x30), code(0x00, 0, 0)},
         nullptr,
         true},
        {"MSCALF pair", 1, {code(0x03, 0, 0x80), code(0x15, 0, 0x40), code(0x15, 0, 0x50)}, nullptr, true},
        {"MSCNT pair", 1, {code(0x17, 0, 0), code(0x04, 0, 0x3ff), code(0x17, 0, 0)}, nullptr, true},
        {"MSCAL pair on VIF0",
         0,
         {code(0x04, 0, 0x1ff), code(0x14, 0, 0x10), code(0x14, 0, 0x18)},
         nullptr,
         true},
        {"MSCALF and MSCNT on VIF0",
         0,
         {code(0x15, 0, 0x40), code(0x17, 0, 0), code(0x17, 0, 0)},
         nullptr,
         true},
        {"MSKPATH3 set and clear",
         1,
         {code(0x06, 0, 0x8000), code(0x00, 0, 0), code(0x06, 0, 0)},
         nullptr,
         true},
        {"UNPACK of V4-32 with FLG, then of S-8", 1,
         concat({{code(0x01, 0, 0x0404), code(0x6c, 2, 0x8010)},
                 data(8, 0x900),
                 {code(0x62, 3, 5)},
                 {0x00030201}}),
         nullptr, true},
        // The fill quadwords take column 1 in every lane: the one after the data is defined.
        {"UNPACK with filling on VIF0", 0,
         concat({{code(0x20, 0, 0), 0x0000aa00, code(0x01, 0, 0x0201), code(0x7c, 4, 0x20)}, data(8, 0xa00)}),
         nullptr, true},
        {"interrupt bit on MARK",
         1,
         {code(0x87, 0, 0x5555), code(0x00, 0, 0), code(0x07, 0, 0x6666)},
         nullptr,
         true},
        {"interrupt bit on STROW", 0,
         concat({{code(0x00, 0, 0), code(0xb0, 0, 0)},
                 data(4, 0xb00),
                 {code(0x81, 0, 0x0101), code(0x00, 0, 0)}}),
         nullptr, true},
    };
}

Outcome run(const Stream& s, const std::vector<size_t>& cuts)
{
    // The reset must come before prepare, since it zeroes the VU memory that prepare may fill.
    resetMachine();
    if (s.prepare) s.prepare();
    // A failed ASSERT in feed returns only from feed, so capture still runs and records the state
    // reached by then.
    feed(s.unit, s.words, cuts);
    return capture(s.unit);
}

class VifSplit : public VifMachine
{
};

TEST_F(VifSplit, EveryStreamDoesTheSameWhereverItIsSplit)
{
    for (const Stream& s : streams()) {
        SCOPED_TRACE(s.name);
        // No cuts means one block; this run is the reference for all splits of the stream.
        const Outcome whole = run(s, {});
        // A command still waiting for data would leave the end of the stream untested. The ASSERT
        // ends the whole test, later streams included.
        ASSERT_EQ(0u, whole.vif.curCmd) << "the stream ends with a complete command";
        const size_t n = s.words.size();
        // Cut i falls between words i - 1 and i. Running from 1 to n - 1 keeps both blocks
        // non-empty.
        for (size_t i = 1; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "cut at " << i);
            expectSame(whole, run(s, {i}));
            if (!s.everyPair) continue;
            // Starting above i keeps the cuts ascending, as feed requires, and the middle block at
            // least one word long.
            for (size_t j = i + 1; j < n; ++j) {
                SCOPED_TRACE(testing::Message() << "second cut at " << j);
                expectSame(whole, run(s, {i, j}));
                // One defect tends to fail at many pairs, so the test stops after the first pair
                // that finds a failure recorded. HasFailure covers the whole test: a failure from
                // a single cut, or from an earlier stream, also ends it here.
                if (HasFailure()) return;
            }
        }
    }
}

} // namespace
