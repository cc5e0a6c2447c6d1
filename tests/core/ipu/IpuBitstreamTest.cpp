// The bit reader over the two-quadword window: refills, the window shift when the pointer
// leaves quadword 0 (with the quadword dropped when the window was empty), raw 64-bit reads at
// any bit offset, peeks and byte alignment; and the toIPU wake-up when input is read.
#include <cstring>
#include <vector>

#include "IpuTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/ipu/IpuState.h"

namespace
{

class IpuBitstream : public IpuMachine
{
};

// Window quadword 0, quadword 1 and two queued quadwords, each byte distinct.
const u8 q0[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                   0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const u8 q1[16] = {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00,
                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const u8 f0[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                   0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const u8 f1[16] = {0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
                   0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf};

enum class Op { Ensure16, Ensure32, Ensure64, Advance, Get64, Peek8, Peek32, Align };

// Which quadword a window half holds afterwards.
enum Held { Q0, Q1, F0, F1, Any };

// Gives nullptr for Any, which the test takes as leave to skip the comparison: that half holds
// nothing the row vouches for.
const u8* heldBytes(Held h)
{
    switch (h) {
    case Q0:
        return q0;
    case Q1:
        return q1;
    case F0:
        return f0;
    case F1:
        return f1;
    default:
        return nullptr;
    }
}

TEST_F(IpuBitstream, EachOperationMovesTheWindowAsTheStreamRequires)
{
    // One row is a starting state, one operation and the state it must leave. The pointer counts
    // stream bits from the top bit of the window's first byte, so bit 4 is the low nibble of 0x12
    // and a byte read there is 0x23.
    struct Case {
        // loaded is how many of the window's two quadwords count as valid. Both halves are filled
        // whatever it says, so with loaded 1 a reader that ignored it would find q1's bytes and
        // give a result where the row expects a failure.
        u32 bitPos, loaded, inCount; // before; the window holds q0, q1, the FIFO f0, f1
        Op op;
        // Advance adds n to the pointer and takes off 128 when it leaves quadword 0: 120 + 20 =
        // 140 becomes 12, and 100 + 28 = 128 becomes 0.
        u32 n; // bits to advance
        // Advance, Align and Peek32 report no success here, so their rows carry true, the value ok
        // starts with.
        bool ok;
        // Empty when the read fails or the operation reads nothing. Worked across the quadwords:
        // at bit 124 the last nibble of 0x88 and the first of 0x99 give 0x89.
        std::vector<u8> bits; // what a read gave, in stream order
        u32 bitPosAfter, loadedAfter, inCountAfter;
        Held half0, half1;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0,   0, 2, Op::Ensure32, 0,  true,  {}, 0,   2, 0, F0, F1, "an empty window takes two quadwords"},
        {0,   1, 1, Op::Ensure16, 0,  true,  {}, 0,   2, 0, Q0, F0, "a half-full window takes one"},
        {0,   0, 0, Op::Ensure16, 0,  false, {}, 0,   0, 0, Any, Any, "nothing anywhere"},
        {112, 1, 0, Op::Ensure16, 0,  true,  {}, 112, 1, 0, Q0, Any, "16 bits left in quadword 0"},
        {113, 1, 0, Op::Ensure16, 0,  false, {}, 113, 1, 0, Q0, Any, "15 bits left: not enough"},
        {96,  1, 0, Op::Ensure32, 0,  true,  {}, 96,  1, 0, Q0, Any, "32 bits left"},
        {97,  1, 0, Op::Ensure32, 0,  false, {}, 97,  1, 0, Q0, Any, "31 bits left"},
        {64,  1, 0, Op::Ensure64, 0,  true,  {}, 64,  1, 0, Q0, Any, "64 bits left"},
        {65,  1, 0, Op::Ensure64, 0,  false, {}, 65,  1, 0, Q0, Any, "63 bits left"},
        {127, 2, 0, Op::Ensure64, 0,  true,  {}, 127, 2, 0, Q0, Q1, "a full window is always enough"},
        {0,   2, 0, Op::Advance,  8,  true,  {}, 8,   2, 0, Q0, Q1, "inside quadword 0"},
        {120, 2, 2, Op::Advance,  20, true,  {}, 12,  1, 2, Q1, Any, "across bit 128: quadword 1 moves down"},
        {120, 1, 2, Op::Advance,  20, true,  {}, 12,  0, 2, Any, Any, "across with one loaded: the window empties"},
        {120, 0, 2, Op::Advance,  20, true,  {}, 12,  0, 1, Any, Any, "across with none loaded: one queued is dropped"},
        {120, 0, 0, Op::Advance,  20, true,  {}, 12,  0, 0, Any, Any, "the same with nothing queued takes nothing"},
        {100, 2, 0, Op::Advance,  28, true,  {}, 0,   1, 0, Q1, Any, "exactly 128"},
        {4,   2, 0, Op::Get64,    0,  true,  {0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01}, 68, 2, 0, Q0, Q1,
         "at bit 4 each byte straddles two"},
        {100, 2, 0, Op::Get64,    0,  true,  {0x56, 0x67, 0x78, 0x89, 0x9a, 0xab, 0xbc, 0xcd}, 36, 1, 0, Q1, Any,
         "across the two quadwords, then the shift"},
        {64,  2, 0, Op::Get64,    0,  true,  {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0, 1, 0, Q1, Any,
         "the aligned second half of quadword 0"},
        {72,  1, 0, Op::Get64,    0,  false, {}, 72, 1, 0, Q0, Any, "56 bits buffered: nothing consumed"},
        {8,   1, 1, Op::Get64,    0,  true,  {0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11}, 72, 2, 0, Q0, F0,
         "the refill comes first"},
        {4,   2, 0, Op::Peek8,    0,  true,  {0x23}, 4,   2, 0, Q0, Q1, "peek: nothing consumed"},
        {124, 2, 0, Op::Peek8,    0,  true,  {0x89}, 124, 2, 0, Q0, Q1, "peek across the quadwords"},
        {121, 1, 0, Op::Peek8,    0,  false, {}, 121, 1, 0, Q0, Any, "7 bits buffered"},
        {4,   2, 0, Op::Peek32,   0,  true,  {0x23, 0x45, 0x67, 0x89}, 4, 2, 0, Q0, Q1, "32-bit peek"},
        {3,   2, 0, Op::Align,    0,  true,  {}, 8,   2, 0, Q0, Q1, "to the next byte"},
        {16,  2, 0, Op::Align,    0,  true,  {}, 16,  2, 0, Q0, Q1, "already aligned"},
        {121, 2, 0, Op::Align,    0,  true,  {}, 0,   1, 0, Q1, Any, "aligning to 128 shifts the window"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ipuResetAll();
        // A reference, not a copy: the checks after the operation must see the state it changed.
        IpuBitstreamState& bs = ipuBitstreamState;
        std::memcpy(bs.window, q0, 16);
        std::memcpy(bs.window + 16, q1, 16);
        bs.bitPos = c.bitPos;
        bs.loaded = c.loaded;
        // Two entries, so a row's inCount may be at most 2.
        const u8* queued[] = {f0, f1};
        for (u32 i = 0; i < c.inCount; ++i)
            ASSERT_EQ(1, ipuInFifoWrite(1, queued[i]));

        bool ok = true;
        std::vector<u8> bits;
        u8 buf[8] = {};
        switch (c.op) {
        case Op::Ensure16:
            ok = ipuBitsEnsure(16);
            break;
        case Op::Ensure32:
            ok = ipuBitsEnsure(32);
            break;
        case Op::Ensure64:
            ok = ipuBitsEnsure(64);
            break;
        case Op::Advance:
            ipuBitsAdvance(c.n);
            break;
        // The buffer is copied out only on success, so a failed read compares as an empty vector
        // against the row's empty bits.
        case Op::Get64:
            ok = ipuBitsGet64(buf);
            if (ok) bits.assign(buf, buf + 8);
            break;
        case Op::Peek8:
            ok = ipuBitsPeek8(buf);
            if (ok) bits.assign(buf, buf + 1);
            break;
        // The value has the first stream bit in bit 31. Splitting it from the high byte down puts
        // it back in stream order: 0x23456789 becomes 23, 45, 67, 89. Nothing is refilled by this
        // case itself, and its row starts with a full window.
        case Op::Peek32: {
            const u32 v = ipuBitsPeek(32);
            bits = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
            break;
        }
        case Op::Align:
            ipuBitsAlign();
            break;
        }
        // Expectations rather than assertions from here on, so one bad row shows each field that
        // differs and the later rows still run.
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.bits, bits);
        EXPECT_EQ(c.bitPosAfter, bs.bitPos);
        EXPECT_EQ(c.loadedAfter, bs.loaded);
        EXPECT_EQ(c.inCountAfter, bs.inCount);
        // The whole half is compared, not just the bits past the pointer, so a shift that moved
        // only part of quadword 1 down would show.
        if (const u8* h = heldBytes(c.half0)) {
            EXPECT_EQ(0, std::memcmp(h, bs.window, 16));
        }
        if (const u8* h = heldBytes(c.half1)) {
            EXPECT_EQ(0, std::memcmp(h, bs.window + 16, 16));
        }
    }
}

TEST_F(IpuBitstream, TheDroppedQuadwordIsTheOneTheSkippedBitsLayIn)
{
    // After BCLR with a pointer of 100 and an empty window, a skip of 40 leaves quadword 0:
    // the first queued quadword is gone, and the stream goes on at bit 12 of the second.
    ipuGuestWrite32(IpuReg::Cmd, 0x00000064);
    ASSERT_EQ(2, ipuInFifoWrite(1, f0) + ipuInFifoWrite(1, f1));
    // 100 + 40 = 140, which is 12 bits into the next quadword. With nothing loaded the shift has
    // no window data to discard, so f0 has to come off the queue instead.
    ipuBitsAdvance(40);
    // The peek below needs this refill first. It brings f1 into the window, where 128 - 12 = 116
    // bits are left, enough for the 32 asked for.
    ASSERT_TRUE(ipuBitsEnsure(32));
    // Skipping three nibbles of b0 b1 b2 b3 b4 b5 leaves 1b 2b 3b 4b. Had f0 stayed in the queue,
    // the result would be 0x1a2a3a4a.
    EXPECT_EQ(0x1b2b3b4bu, ipuBitsPeek(32)) << "f1 from bit 12";
}

TEST_F(IpuBitstream, ReadingInputWakesAParkedToIpuChannel)
{
    struct Case {
        u32 queued;
        // 0x9999 is the value that marks the channel as parked; one less is an ordinary delay and
        // must come back unchanged.
        s32 delay; // of event 4 before
        bool timingHack;
        bool scheduled;
        s32 delayAfter;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {2, 0x9999, false, true,  32,     "parked, fewer than 3 queued"},
        {0, 0x9999, false, true,  32,     "parked, FIFO empty: woken, and nothing read"},
        {2, 0x9999, true,  true,  8,      "EETimingHack makes it 8"},
        {3, 0x9999, false, false, 0x9999, "3 queued: not yet"},
        {2, 0x9998, false, false, 0x9998, "not parked"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ipuResetAll();
        // Assigned for each row, so the row that turns it on does not affect those after it. The
        // last row leaves it off.
        coreConfig.Gamefixes.EETimingHack = c.timingHack;
        // With no event pending beforehand, the bit tested below can only have been set by the
        // read.
        cpuRegs.eventPending = 0;
        cpuRegs.eventDelay[EeEvent::IpuTo] = c.delay;
        const u8* queued[] = {f0, f1, f0};
        for (u32 i = 0; i < c.queued; ++i)
            ASSERT_EQ(1, ipuInFifoWrite(1, queued[i]));
        u8 out[16];
        // The read gives the number of quadwords it took. The wake-up does not depend on that: the
        // empty FIFO returns 0 and still schedules the channel. The count that matters is the one
        // before the read, since 3 queued become 2 and the channel stays parked.
        EXPECT_EQ(c.queued ? 1 : 0, ipuInFifoReadOne(out));
        EXPECT_EQ(c.scheduled, ((cpuRegs.eventPending >> EeEvent::IpuTo) & 1) != 0);
        EXPECT_EQ(c.delayAfter, cpuRegs.eventDelay[EeEvent::IpuTo]);
    }
}

} // namespace
