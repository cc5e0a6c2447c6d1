// The VU1 thread for real, running VU1 programs on the interpreter: micro writes with their
// translation drops, starts and continues, the EE charge, the idle wait, VIF1 unpacks on the
// worker against the core thread's, the row the worker's difference mode leaves, XGKICK output
// reaching path 1; and the ring under seeded random streams that wrap it many times, with the
// worker parked at word 0, against the same stream applied by hand, across stops and starts.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "../memory/map/HwRegisterMachine.h"
#include "tests/core/gs/GifTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/memory/Vtlb.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "tests/core/MtvuQueued.h"
#include "tests/core/RecordingVu1Provider.h"
#include "tests/core/vu/VuAssembler.h"
#include "x86/unpack/VifUnpackRecompiler.h"

namespace
{

// Ends the program when the threads stop making progress.
class StallGuard
{
public:
    explicit StallGuard(int seconds) : m_seconds(seconds), m_thread([this] { Watch(); }) {}
    ~StallGuard()
    {
        m_done = true;
        m_thread.join();
    }

private:
    void Watch()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(m_seconds);
        while (!m_done) {
            if (std::chrono::steady_clock::now() > end) {
                std::fputs("VU1 thread test stalled\n", stderr);
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int m_seconds;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void putPair(u32 address, const VuAsm::Pair& p)
{
    std::memcpy(VU1.microMem + address, &p.lower, 4);
    std::memcpy(VU1.microMem + address + 4, &p.upper, 4);
}

VuAsm::Pair nop(u32 flags = 0)
{
    return VuAsm::pair(VuAsm::lowerNop(), VuAsm::upper("NOP"), flags);
}

// IADDIU VIit, VIit, imm
VuAsm::Pair addTo(u32 it, s32 imm, u32 flags = 0)
{
    return VuAsm::pair(VuAsm::lower("IADDIU", {0, it, it, 0, imm}), VuAsm::upper("NOP"), flags);
}

std::vector<u8> bytesOf(const void* p, size_t n)
{
    const u8* b = static_cast<const u8*>(p);
    return std::vector<u8>(b, b + n);
}

class Vu1Worker : public HwRegisterMachine
{
protected:
    std::unique_ptr<RecordingVu1Provider> vu1;
    std::vector<u8> path1;

    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        resetGifMachine();
        coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
        coreConfig.Speedhacks.vuThread = true;
        vu1 = std::make_unique<RecordingVu1Provider>();
        MtvuQueued::drop();
        for (std::atomic<u32>& c : vu1Worker.cycleHistory)
            c = 0;
        vu1Worker.cycleIndex = 0;
        while (vu1Worker.packetReady.TryWait()) {
        }
        std::memset(VU1.microMem, 0, 0x4000);
        std::memset(VU1.dataMem, 0, 0x4000);
        for (VuIntSlot& vi : VU1.VI)
            vi.UL = 0;
        vpuStat() = 0;
        path1.clear();
        GsRingTap::inspector = [this](u32 path, const u8* bytes, u32 size) {
            if (path == 0 && bytes) path1.insert(path1.end(), bytes, bytes + size);
        };
        vu1Worker.Start();
    }
    void TearDown() override
    {
        mtvuWaitIdle();
        vu1Worker.Stop();
        GsRingTap::inspector = nullptr;
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        vu1.reset();
        HwRegisterMachine::TearDown();
    }
};

TEST_F(Vu1Worker, AMicroWriteThenAStartRunsTheNewProgramAfterItsTranslationsAreDropped)
{
    StallGuard guard(60);
    putPair(0x100, addTo(1, 7, VuAsm::eBit));
    putPair(0x108, nop());
    const std::vector<u8> before = bytesOf(VU1.microMem + 0x100, 16);
    std::vector<std::vector<u8>> seenAtClear;
    vu1->onClear = [&](u32 offset, u32 size) { seenAtClear.push_back(bytesOf(VU1.microMem + offset, size)); };

    // The new program adds 5 instead of 7.
    u32 program[4];
    const VuAsm::Pair first = addTo(1, 5, VuAsm::eBit), second = nop();
    std::memcpy(program, &first, 8);
    std::memcpy(program + 2, &second, 8);
    mtvuQueueMicroWrite(0x100, program, 16);
    mtvuQueueExecute(0x100, 0, 0);
    mtvuWaitIdle();

    EXPECT_EQ(5u, VU1.VI[1].UL & 0xffff);
    ASSERT_EQ((std::vector<RecordingVu1Provider::Clear_>{{0x100, 16}}), vu1->Clears());
    EXPECT_EQ(before, seenAtClear.at(0)) << "the drop comes before the copy";
    EXPECT_EQ(0x110u, VU1.VI[REG_TPC].UL) << "stopped after the pair behind the E bit";
}

// What the worker's commands call may wait for the worker (a provider resetting itself, say):
// that wait is over at once, on the thread itself and on a thread that drains the ring for it.
TEST_F(Vu1Worker, AWaitFromInsideTheCommandsReturnsAtOnce)
{
    StallGuard guard(60);
    int waits = 0;
    vu1->onClear = [&](u32, u32) {
        mtvuWaitIdle();
        ++waits;
    };
    const u32 word = 0;
    mtvuQueueMicroWrite(0, &word, 4);
    mtvuWaitIdle();
    vu1Worker.Stop();
    mtvuQueueMicroWrite(8, &word, 4);
    mtvuWaitIdle();
    EXPECT_EQ(2, waits);
    vu1Worker.Start();
}

TEST_F(Vu1Worker, AStartAtAllOnesContinuesAtTpc)
{
    StallGuard guard(60);
    putPair(0x00, addTo(1, 1, VuAsm::eBit));
    putPair(0x08, nop());
    putPair(0x10, addTo(2, 1, VuAsm::eBit));
    putPair(0x18, nop());
    mtvuQueueExecute(0, 0, 0);
    mtvuQueueExecute(0xffffffff, 0, 0);
    mtvuQueueExecute(0, 0, 0);
    mtvuWaitIdle();
    EXPECT_EQ(2u, VU1.VI[1].UL & 0xffff) << "the first part twice";
    EXPECT_EQ(1u, VU1.VI[2].UL & 0xffff) << "the second part once, by the continue";
    EXPECT_EQ(0u, vpuStat() & 0xff00) << "VPU_STAT's VU1 byte stays the core thread's";
}

// XTOP and XITOP read what the start was queued with, not VIF1's registers now.
TEST_F(Vu1Worker, TopAndItopAreThoseOfTheQueuedStart)
{
    StallGuard guard(60);
    putPair(0, VuAsm::pair(VuAsm::lower("XTOP", {0, 3}), VuAsm::upper("NOP")));
    putPair(8, VuAsm::pair(VuAsm::lower("XITOP", {0, 4}), VuAsm::upper("NOP"), VuAsm::eBit));
    putPair(16, nop());
    vif1Regs().top = 0x3ff;
    vif1Regs().itop = 0x3fe;
    mtvuQueueExecute(0, 0x123, 0x45);
    mtvuWaitIdle();
    EXPECT_EQ(0x123u, VU1.VI[3].UL & 0xffff);
    EXPECT_EQ(0x45u, VU1.VI[4].UL & 0xffff);
}

// The charge is VUCycleSteal x the average of the last four runs, at most 3000.
TEST_F(Vu1Worker, EachStartChargesTheEeAnEstimateOfTheRun)
{
    struct Case {
        const char* why;
        u32 history[4];
        u8 steal;
        u32 charge;
    };
    const Case cases[] = {
        {"the average", {100, 200, 300, 400}, 1, 250},
        {"times VUCycleSteal", {100, 200, 300, 400}, 3, 750},
        {"no steal, no charge", {4000, 4000, 4000, 4000}, 0, 0},
        {"every entry above 3000", {4000, 5000, 6000, 7000}, 2, 6000},
        {"an average of exactly 3000", {0, 0, 0, 12000}, 1, 3000},
    };
    vu1Worker.Stop(); // the history must not move under the table
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (int i = 0; i < 4; ++i)
            vu1Worker.cycleHistory[i] = c.history[i];
        coreConfig.Speedhacks.VUCycleSteal = c.steal;
        const u32 before = cpuRegs.cycle;
        mtvuQueueExecute(0, 0, 0);
        EXPECT_EQ(c.charge, cpuRegs.cycle - before);
        MtvuQueued::drop();
    }

    // Runs of 2, 3, 4 and 5 empty pairs fill the history in turn: a pair is a cycle, the end
    // costs the same for each.
    for (u32 k = 0; k < 4; ++k) {
        for (u32 p = 0; p < k; ++p)
            putPair(0x100 * k + 8 * p, nop());
        putPair(0x100 * k + 8 * k, nop(VuAsm::eBit));
        putPair(0x100 * k + 8 * k + 8, nop());
    }
    coreConfig.Speedhacks.VUCycleSteal = 1;
    vu1Worker.Start();
    for (u32 k = 0; k < 4; ++k)
        mtvuQueueExecute(0x100 * k, 0, 0);
    mtvuWaitIdle();
    const u32 base = vu1Worker.cycleHistory[0].load();
    for (u32 k = 1; k < 4; ++k)
        EXPECT_EQ(base + k, vu1Worker.cycleHistory[k].load()) << k;
    EXPECT_EQ(base + 1, mtvuAverageCycles()) << "(4 base + 6) / 4";
    const u32 before = cpuRegs.cycle;
    mtvuQueueExecute(0, 0, 0);
    EXPECT_EQ(base + 1, cpuRegs.cycle - before);
    mtvuWaitIdle();
    EXPECT_EQ(base, vu1Worker.cycleHistory[0].load()) << "the fifth run takes the first entry";
}

TEST_F(Vu1Worker, TheIdleWaitReturnsAtOnceWhenIdleAndOtherwiseAfterTheBatch)
{
    StallGuard guard(120);
    mtvuWaitIdle();
    EXPECT_FALSE(vu1Worker.Busy());
    EXPECT_TRUE(vu1Worker.RingEmpty());

    // A counter without an E bit: the run takes its whole budget of pairs.
    for (u32 a = 0; a < 0x4000; a += 8)
        putPair(a, addTo(1, 1));
    mtvuQueueExecute(0, 0, 0);
    const std::vector<u8> tail(16, 0xab);
    mtvuQueueDataWrite(0x3ff0, tail.data(), 16);
    mtvuWaitIdle();
    EXPECT_EQ(3000000u & 0xffff, VU1.VI[1].UL & 0xffff) << "the run was over";
    EXPECT_EQ(tail, bytesOf(VU1.dataMem + 0x3ff0, 16)) << "and the write after it";
    EXPECT_FALSE(vu1Worker.Busy());
}

// One VIF1 unpack shape on VIF1's state and registers.
struct UnpackShape {
    const char* why;
    u32 cmd, mode, mask, cycle, num, dataPos, bytes;
};

void setUpUnpack(const UnpackShape& s)
{
    VifState& vif = vif1State;
    vif.curCmd = s.cmd;
    vif.dataPos = s.dataPos;
    vif.cycle = 0;
    vif.unsignedFlag = 0;
    VifRegisterBlock& regs = vif1Regs();
    regs.cycle = s.cycle;
    regs.mode = s.mode;
    regs.mask = s.mask;
    regs.num = s.num;
}

// clang-format off
const UnpackShape unpackShapes[] = {
    {"V4-32, plain",                        0x6c, 0, 0,          0x0101, 4,  0x100,  64},
    {"V4-32, offset mode, masked, wrapping", 0x7c, 1, 0x5a5a5a5a, 0x0101, 3,  0x3fe0, 48},
    {"V2-16 skipping, difference mode",      0x65, 2, 0,          0x0204, 6,  0x200,  24},
    {"S-8 filling",                          0x62, 0, 0x55555555, 0x0402, 8,  0x400,  8},
};
// clang-format on

TEST_F(Vu1Worker, AnUnpackOnTheWorkerWritesWhatItWritesOnTheCoreThread)
{
    StallGuard guard(60);
    std::mt19937 rng(34);
    for (const UnpackShape& s : unpackShapes) {
        SCOPED_TRACE(s.why);
        std::vector<u8> data(s.bytes + 16);
        for (u8& b : data)
            b = static_cast<u8>(rng());
        const u32 row[4] = {1, 2, 3, 4}, col[4] = {0x10, 0x20, 0x30, 0x40};

        // The core thread's own unpack, MTVU mode off.
        coreConfig.Speedhacks.vuThread = false;
        std::memset(VU1.dataMem, 0xcd, 0x4000);
        std::memcpy(vif1State.row, row, 16);
        std::memcpy(vif1State.col, col, 16);
        setUpUnpack(s);
        vifUnpackExecute(1, data.data());
        const std::vector<u8> expected = bytesOf(VU1.dataMem, 0x4000);
        const std::vector<u8> expectedRow = bytesOf(vif1State.row, 16);

        coreConfig.Speedhacks.vuThread = true;
        std::memset(VU1.dataMem, 0xcd, 0x4000);
        std::memcpy(vif1State.row, row, 16);
        mtvuQueueVifRow(row);
        mtvuQueueVifCol(col);
        setUpUnpack(s);
        mtvuQueueVifUnpack(vif1Regs(), data.data(), s.bytes);
        mtvuWaitIdle();
        EXPECT_EQ(expected, bytesOf(VU1.dataMem, 0x4000));
        EXPECT_EQ(expectedRow, bytesOf(vu1Worker.vif.row, 16));
    }
}

// A difference-mode unpack on the worker moves its row; VIF1's ROW registers read it.
TEST_F(Vu1Worker, RowReadsAfterADifferenceUnpackReturnTheWorkersRow)
{
    StallGuard guard(60);
    const u32 row[4] = {1, 2, 3, 4};
    std::memcpy(vif1State.row, row, 16);
    mtvuQueueVifRow(row);
    const u32 data[4] = {10, 20, 30, 40};
    setUpUnpack({"", 0x6c, 2, 0, 0x0101, 1, 0x40, 16});
    mtvuQueueVifUnpack(vif1Regs(), data, 16);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(row[i] + data[i], eeRead32(0xb0003d00 + 16 * i)) << i;
    EXPECT_EQ(0, std::memcmp(row, vif1State.row, 16)) << "the core thread's copy did not change";
    const u32 written[4] = {11, 22, 33, 44};
    EXPECT_EQ(0, std::memcmp(written, VU1.dataMem + 0x40, 16));
}

TEST_F(Vu1Worker, XgkickOutputReachesPathOneWithOnePacketPostPerRun)
{
    StallGuard guard(60);
    std::vector<u8> packet;
    appendTag(packet, {1, true, 2, 0, 0});
    appendData(packet, 1, 0x700);
    std::memcpy(VU1.dataMem + 0x100, packet.data(), packet.size());
    VU1.VI[5].UL = 0x10; // quadword 0x10: byte 0x100
    putPair(0, VuAsm::pair(VuAsm::lower("XGKICK", {0, 0, 5}), VuAsm::upper("NOP"), VuAsm::eBit));
    putPair(8, nop());
    putPair(0x10, nop(VuAsm::eBit));
    putPair(0x18, nop());

    mtvuQueueExecute(0, 0, 0);
    mtvuQueueExecute(0x10, 0, 0); // no XGKICK: an empty packet
    mtvuWaitIdle();
    EXPECT_EQ(2, vu1Worker.packetReady.Count()) << "one post per run";
    GsRingTap::consume();
    EXPECT_EQ(packet, path1);
    EXPECT_EQ(0u, GsRingTap::unconsumed());
    EXPECT_EQ(0u, gifUnit.path[0].GetPendingMtvuPackets());
}

// --- the ring ----------------------------------------------------------------------------------

// The state a stream of commands leaves, kept by hand.
struct Model {
    u8 micro[0x4000];
    u8 data[0x4000];
    u32 row[4], col[4];
};

void writeWrapped(u8* memory, u32 address, const std::vector<u8>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        memory[(address + i) & 0x3fff] = bytes[i];
}

// Micro memory's last pairs hold the program every start runs; micro writes stay below them.
const u32 programAt = 0x3ff0;
const u32 microWritable = 0x3ff0;

// Returns the translation drops the stream's micro writes ask for, in order: one per write, so
// that a lost or repeated command shows.
std::vector<RecordingVu1Provider::Clear_> runStream(std::mt19937& rng, Model& m, u32 commands,
                                                    bool parkAtZero)
{
    std::vector<RecordingVu1Provider::Clear_> clears;
    u32 seq = 0;
    std::vector<u8> bytes;
    auto fill = [&](u32 n) {
        bytes.resize(n);
        for (u8& b : bytes)
            b = static_cast<u8>(rng());
    };
    // Long stretches without a start or an unpack leave the worker asleep wherever it stopped.
    for (u32 i = 0; i < commands; ++i) {
        const u32 kind = rng() % (parkAtZero ? 5 : 7);
        switch (kind) {
        case 0: { // large data writes force ring wraps; they go round data memory many times
            const u32 size = 4 + rng() % (parkAtZero ? 0x80000 : 0x20000);
            const u32 address = rng() % 0x4000;
            fill(size);
            mtvuQueueDataWrite(address, bytes.data(), size);
            writeWrapped(m.data, address, bytes);
            break;
        }
        case 1: { // small data writes carry their sequence number
            const u32 address = (rng() % 0x400) * 16;
            u32 q[4] = {++seq, i, static_cast<u32>(rng()), 0x5e9u};
            mtvuQueueDataWrite(address, q, 16);
            writeWrapped(m.data, address, bytesOf(q, 16));
            break;
        }
        case 2:
        case 3: {
            u32 v[4] = {static_cast<u32>(rng()), static_cast<u32>(rng()), static_cast<u32>(rng()),
                        static_cast<u32>(rng())};
            if (kind == 2) {
                mtvuQueueVifRow(v);
                std::memcpy(m.row, v, 16);
            } else {
                mtvuQueueVifCol(v);
                std::memcpy(m.col, v, 16);
            }
            break;
        }
        case 4: { // micro writes below the program every start runs
            const u32 address = rng() % microWritable;
            fill(1 + rng() % std::min<u32>(0x800, microWritable - address));
            mtvuQueueMicroWrite(address, bytes.data(), static_cast<u32>(bytes.size()));
            writeWrapped(m.micro, address, bytes);
            clears.push_back({address, static_cast<u32>(bytes.size())});
            break;
        }
        case 5:
            mtvuQueueExecute(programAt, 0, 0);
            break;
        default: { // a plain V4-32 unpack of up to 64 vectors
            const u32 num = 1 + rng() % 64;
            const u32 pos = (rng() % 0x400) * 16;
            fill(num * 16);
            setUpUnpack({"", 0x6c, 0, 0, 0x0101, num, pos, num * 16});
            mtvuQueueVifUnpack(vif1Regs(), bytes.data(), num * 16);
            for (u32 v = 0; v < num; ++v)
                std::memcpy(m.data + ((pos + 16 * v) & 0x3ff0), bytes.data() + 16 * v, 16);
            break;
        }
        }
    }
    return clears;
}

TEST_F(Vu1Worker, SeededStreamsGiveTheStateTheSameStreamGivesByHand)
{
    StallGuard guard(280);
    putPair(programAt, addTo(9, 1, VuAsm::eBit));
    putPair(programAt + 8, nop());
    Model m;
    std::memcpy(m.micro, VU1.microMem, sizeof(m.micro));
    std::memcpy(m.data, VU1.dataMem, sizeof(m.data));
    std::memcpy(m.row, vu1Worker.vif.row, 16);
    std::memcpy(m.col, vu1Worker.vif.col, 16);
    for (u32 round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::mt19937 rng(1000 + round);
        // Every fourth round the worker starts at word 0 and only writes follow: it sleeps there
        // while the stream wraps the ring round it.
        const bool park = round % 4 == 0;
        if (park) {
            mtvuWaitIdle();
            vu1Worker.Stop();
            vu1Worker.readPos = 0;
            vu1Worker.writePos = 0;
            vu1Worker.Start();
        }
        vu1->Forget();
        const std::vector<RecordingVu1Provider::Clear_> clears = runStream(rng, m, park ? 800 : 600, park);
        mtvuWaitIdle();
        ASSERT_EQ(clears, vu1->Clears()) << "every micro write once, in order";
        ASSERT_EQ(0, std::memcmp(m.micro, VU1.microMem, sizeof(m.micro)));
        ASSERT_EQ(0, std::memcmp(m.data, VU1.dataMem, sizeof(m.data)));
        ASSERT_EQ(0, std::memcmp(m.row, vu1Worker.vif.row, 16));
        ASSERT_EQ(0, std::memcmp(m.col, vu1Worker.vif.col, 16));
        // Stop and start again between some rounds: nothing queued is lost.
        if (round % 3 == 2) {
            vu1Worker.Stop();
            vu1Worker.Start();
        }
    }
}

} // namespace
