// VU1 programs on the real VU1 thread with the VU1 interpreter selected: a CMSAR1 start runs
// there and its XGKICK packet reaches the GS ring; XTOP and XITOP see the TOP and ITOP the start
// was queued with; VPU_STAT, VIF1's STAT and INTC stay the core thread's; VU0's window onto VU1
// waits for the thread; the interpreter's Reset and Shutdown wait; and the same program without
// the thread ends the same.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Cop2TestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "tests/core/MtvuQueued.h"
#include "tests/core/RecordingVu1Provider.h"
#include "tests/core/vu/VuTestProgram.h"
#include "tests/core/vu/VuWords.h"

namespace
{
using namespace Cop2Test;
using VuTestProgram::countOne;
using VuTestProgram::eBit;
using VuTestProgram::upperNop;

const u32 dBit = 1u << 28, tBit = 1u << 27;

// Notes the thread of every VU1 Execute. While shut, an Execute waits here before it runs, so
// that a test can act while VU1 is busy.
class ExecuteGate
{
public:
    void Enter()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_threads.push_back(Threading::CurrentThreadName().ToStdWstring());
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_open; });
    }
    void Shut() { SetOpen(false); }
    void Open() { SetOpen(true); }
    // Until count Executes have begun.
    void WaitEntered(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait(lock, [&] { return m_threads.size() >= count; });
    }
    std::vector<std::wstring> Threads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }

private:
    void SetOpen(bool open)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = open;
        m_cv.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = true;
    std::vector<std::wstring> m_threads;
};

// A PACKED tag of one loop with one register and EOP, and its quadword: 32 bytes.
const u32 packet[8] = {1 | 1u << 15, 1u << 28, 0, 0, 0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00};
const u32 packetQuad = 0x10;

class Cop2MtvuTest : public Cop2GuestTest
{
protected:
    void SetUp() override
    {
        Cop2GuestTest::SetUp();
        provider.onExecute = [this] { gate.Enter(); };
        saved = coreConfig;
        gifUnit.ResetState(false);
        GsRingTap::dropUnconsumed();
        GsRingTap::inspector = [this](u32 path, const u8* bytes, u32 size) {
            if (path == 0) gsBytes.insert(gsBytes.end(), bytes, bytes + size);
        };
        intcStat() = 0;
    }
    void TearDown() override
    {
        gate.Open();
        mtvuWaitIdle();
        vu1Worker.Stop();
        GsRingTap::inspector = nullptr;
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        coreConfig = saved;
        Cop2GuestTest::TearDown();
    }

    static void SetMtvu(bool on)
    {
        coreConfig.Cpu.Recompiler.UseMicroVU1 = coreConfig.Speedhacks.vuThread = on;
    }

    // XTOP into VI04, XITOP into VI05 on a pair with D and T, XGKICK of the packet with the E
    // bit, then one count in its delay slot; D and T enabled.
    void LoadProgram()
    {
        Put(VU1, 0, VuWords::lowerExt(0x6bc, 0, 4, 0), upperNop);
        Put(VU1, 8, VuWords::lowerExt(0x6bd, 0, 5, 0), upperNop | dBit | tBit);
        Put(VU1, 16, VuWords::lowerExt(0x6fc, 0, 0, 3), upperNop | eBit);
        Put(VU1, 24, countOne, upperNop);
        std::memcpy(VU1.dataMem + packetQuad * 16, packet, sizeof(packet));
        VU1.VI[1].UL = 0;
        VU1.VI[3].UL = packetQuad;
        VU0.VI[REG_FBRST].UL = 0xc00;
    }
    static void Put(VuCoreState& vu, u32 address, u32 lower, u32 upper)
    {
        std::memcpy(vu.microMem + address, &lower, 4);
        std::memcpy(vu.microMem + address + 4, &upper, 4);
    }
    void ExpectPacketAtTheGs()
    {
        GsRingTap::consume();
        ASSERT_EQ(gsBytes.size(), sizeof(packet));
        EXPECT_EQ(std::memcmp(gsBytes.data(), packet, sizeof(packet)), 0);
    }

    CoreConfig saved;
    ExecuteGate gate;
    RecordingVu1Provider provider;
    std::vector<u8> gsBytes;
};

TEST_F(Cop2MtvuTest, ACmsar1StartRunsOnTheVu1ThreadWithTheTopItQueuedAndLeavesTheCoreThreadsWords)
{
    SetMtvu(true);
    vu1Worker.Start();
    Prepare("cop2_cmsar1");
    LoadProgram();
    cpuRegs.gpr[5]._u32[0] = 0;
    vif1Regs().top = 0x123;
    vif1Regs().itop = 0x45;
    gate.Shut();
    Step();
    EXPECT_FALSE(vif1Regs().stat & VifStat::VEW) << "VIF1 found VU1 stopped";

    // While VU1 runs, the core thread changes VIF1's registers and one of its STAT bits.
    gate.WaitEntered(1);
    EXPECT_FALSE(vpuStat() & vpuStatVu1Running);
    vif1Regs().top = 0x3ff;
    vif1Regs().itop = 0x3fe;
    vif1Regs().stat |= VifStat::INT;
    gate.Open();
    mtvuWaitIdle();

    EXPECT_EQ(gate.Threads(), std::vector<std::wstring>{L"MTVU"});
    EXPECT_EQ(VU1.VI[1].UL, 1u) << "the program ran to its end";
    EXPECT_EQ(VU1.VI[4].UL, 0x123u) << "XTOP: TOP as the start queued it";
    EXPECT_EQ(VU1.VI[5].UL, 0x45u) << "XITOP: ITOP as the start queued it";
    EXPECT_FALSE(vpuStat() & 0xff00u) << "no running bit, no D or T stop";
    EXPECT_TRUE(vif1Regs().stat & VifStat::INT) << "the core thread's STAT bit stands";
    EXPECT_EQ(intcStat(), 0u) << "D and T raise nothing";
    ExpectPacketAtTheGs();
}

TEST_F(Cop2MtvuTest, AVif1MscalRunsOnTheVu1ThreadToo)
{
    SetMtvu(true);
    vu1Worker.Start();
    Prepare("cop2_cmsar1");
    LoadProgram();
    vif1Regs().tops = 0x77; // MSCAL makes it TOP
    vif1Regs().itops = 0x45;
    const u32 mscal = 0x14000000; // MSCAL at 0
    vif1RunTransfer(&mscal, 1, false);
    mtvuWaitIdle();
    EXPECT_EQ(gate.Threads(), std::vector<std::wstring>{L"MTVU"});
    EXPECT_EQ(VU1.VI[1].UL, 1u);
    EXPECT_EQ(VU1.VI[4].UL, 0x77u);
    EXPECT_EQ(VU1.VI[5].UL, 0x45u);
    ExpectPacketAtTheGs();
}

TEST_F(Cop2MtvuTest, WithoutTheVu1ThreadTheSameProgramEndsTheSame)
{
    VuCoreState onThread;
    u8 dataOnThread[0x4000];
    std::vector<u8> bytesOnThread;
    for (bool mtvu : {true, false}) {
        SCOPED_TRACE(mtvu ? "MTVU" : "no MTVU");
        SetMtvu(mtvu);
        if (mtvu) vu1Worker.Start();
        Prepare("cop2_cmsar1");
        LoadProgram();
        cpuRegs.gpr[5]._u32[0] = 0;
        vif1Regs().top = 0x123;
        vif1Regs().itop = 0x45;
        gsBytes.clear();
        Step();
        mtvuWaitIdle();
        ExpectPacketAtTheGs();
        if (mtvu) {
            vu1Worker.Stop();
            std::memcpy(&onThread, &VU1, sizeof(VU1));
            std::memcpy(dataOnThread, VU1.dataMem, sizeof(dataOnThread));
            bytesOnThread = gsBytes;
            continue;
        }
        for (u32 r = 0; r < 32; ++r) {
            for (u32 f = 0; f < 4; ++f)
                EXPECT_EQ(VU1.VF[r].UL[f], onThread.VF[r].UL[f]) << "VF" << r;
            EXPECT_EQ(VU1.VI[r].UL, onThread.VI[r].UL) << "VI" << r;
        }
        EXPECT_EQ(std::memcmp(VU1.ACC.UL, onThread.ACC.UL, 16), 0);
        EXPECT_EQ(std::memcmp(VU1.dataMem, dataOnThread, sizeof(dataOnThread)), 0);
        EXPECT_EQ(gsBytes, bytesOnThread);
        EXPECT_EQ(vpuStat() & 0xff00u, (1u << 9) | (1u << 10)) << "here D and T stop VU1";
    }
}

// VU1 loads its VF05 from data memory while VU0 stores VF01 there through the window: VU0's
// store comes after the run and stands.
TEST_F(Cop2MtvuTest, Vu0sWindowWaitsForTheVu1Thread)
{
    SetMtvu(true);
    vu1Worker.Start();
    Prepare("cop2_vsqi_window");
    Put(VU1, 0, VuWords::lower(0x00, 15, 5, 0, 0), upperNop | eBit); // LQ.xyzw VF05, 0(VI00)
    Put(VU1, 8, countOne, upperNop);
    const u32 fromVu1[4] = {0xaaaa0000, 0xaaaa0001, 0xaaaa0002, 0xaaaa0003};
    std::memcpy(VU1.dataMem, fromVu1, 16);
    VU0.VI[2].UL = 0x405;
    VU1.VI[1].UL = 0;
    gate.Shut();
    vu1StartMicro(0);
    gate.WaitEntered(1);
    const int waitsBefore = MtvuQueued::waitIdleCalls;
    std::thread opener([this] {
        Threading::SleepMs(50);
        gate.Open();
    });
    Step();
    opener.join();
    EXPECT_EQ(MtvuQueued::waitIdleCalls, waitsBefore + 1);
    EXPECT_EQ(VU1.VI[1].UL, 1u) << "the run had ended";
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(VU1.VF[5].UL[f], vfMarker(1, f)) << "VU0's store stands";
    EXPECT_EQ(VU0.VI[2].UL, 0x406u);
}

TEST_F(Cop2MtvuTest, TheVu1InterpretersResetAndShutdownWaitForTheThread)
{
    SetMtvu(true);
    vu1Worker.Start();
    Prepare("cop2_cmsar1");
    IntVu1Provider interpreter;
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "Shutdown" : "Reset");
        Put(VU1, 0, countOne, upperNop | eBit);
        Put(VU1, 8, countOne, upperNop);
        VU1.VI[1].UL = 0;
        gate.Shut();
        vu1StartMicro(0);
        gate.WaitEntered(static_cast<size_t>(which) + 1);
        std::thread opener([this] {
            Threading::SleepMs(50);
            gate.Open();
        });
        if (which)
            interpreter.Shutdown();
        else
            interpreter.Reset();
        EXPECT_EQ(VU1.VI[1].UL, 2u) << "the queued run had ended";
        opener.join();
    }
}

} // namespace
