#include "EeRecTestSupport.h"

#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/vu/VuCore.h"
#include "x86/ee/EeRecompiler.h"

void EeRecTest::SetUp()
{
    savedConfig = coreConfig;
    eeRunnerResetMachine();
    if (!eeRecCodeCache) eeRecompilerCpu.ReserveMemory();
    // Every block watched from the start, so that runs keep what earlier runs compiled.
    coreConfig.Cpu.Recompiler.PreBlockCheckEE = true;
    // A test before may have compiled without running, which a reset would not count as use.
    eeRecFreshlyReset.store(0);
    eeRecompilerCpu.ResetState();
    // Any exception of a run ends at a BREAK in the common vector, on both engines alike.
    Place(0x80000180, {EeWord::opBreak});
    console.Take();
}

void EeRecTest::TearDown()
{
    coreConfig = savedConfig;
    eeCpu = &eeInterpreterCpu;
}

void EeRecTest::Place(u32 address, const std::vector<u32>& words)
{
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // A write into a page that holds translated code reaches the active engine's ClearRange.
    const EeCpuProvider* const saved = eeCpu;
    eeCpu = &eeRecompilerCpu;
    eeRunnerLoad(bytes, address);
    eeCpu = saved;
}

void EeRecTest::Start(u32 pc)
{
    eeResetRegisterFile();
    cpuRegs.cop0.n.Status = eeRunnerStatus;
    eeOpCycleAccum = 0;
    cpuRegs.pc = pc;
}

EeRunCapture EeRecTest::Run(bool recompiler, u64 limit)
{
    EeRunCapture c;
    c.result = recompiler ? eeRecRunUntilBreak(limit) : eeRunUntilBreak(eeInterpreterCpu, limit);
    std::memcpy(c.gpr, cpuRegs.gpr, sizeof(c.gpr));
    std::memcpy(c.fpr, eeFloatRegs.fpr, sizeof(c.fpr));
    for (int r = 0; r < 32; ++r)
        c.vf[r] = VU0.VF[r].UQ;
    c.hi = cpuRegs.hi._u64[0];
    c.lo = cpuRegs.lo._u64[0];
    c.sa = cpuRegs.sa;
    c.pc = cpuRegs.pc;
    c.epc = cpuRegs.cop0.n.EPC;
    c.cause = cpuRegs.cop0.n.Cause;
    c.status = cpuRegs.cop0.n.Status;
    return c;
}

void EeRecTest::ExpectSameOnBoth(u32 pc, const std::function<void()>& init, const char* why, u64 limit)
{
    SCOPED_TRACE(why);
    Start(pc);
    if (init) init();
    const EeRunCapture a = Run(false, limit);
    Start(pc);
    if (init) init();
    const EeRunCapture b = Run(true, limit);
    EXPECT_EQ(a.result.stop, b.result.stop);
    for (int r = 0; r < 32; ++r) {
        EXPECT_EQ(a.gpr[r]._u64[0], b.gpr[r]._u64[0]) << "r" << r;
        EXPECT_EQ(a.gpr[r]._u64[1], b.gpr[r]._u64[1]) << "r" << r << " upper";
    }
    for (int r = 0; r < 32; ++r) {
        EXPECT_EQ(a.fpr[r], b.fpr[r]) << "f" << r;
        EXPECT_EQ(a.vf[r]._u64[0], b.vf[r]._u64[0]) << "vf" << r << " x, y";
        EXPECT_EQ(a.vf[r]._u64[1], b.vf[r]._u64[1]) << "vf" << r << " z, w";
    }
    EXPECT_EQ(a.hi, b.hi);
    EXPECT_EQ(a.lo, b.lo);
    EXPECT_EQ(a.sa, b.sa);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.epc, b.epc);
    EXPECT_EQ(a.cause, b.cause);
    EXPECT_EQ(a.status, b.status);
}
