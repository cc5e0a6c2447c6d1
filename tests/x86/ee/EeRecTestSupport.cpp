#include "EeRecTestSupport.h"

#include <algorithm>

#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/vu/VuCore.h"
#include "tests/core/ee/EeRecShippedRun.h"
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
    // Any exception of a run ends at a BREAK in the common vector, on both engines alike; the
    // run on blocks as shipped stops after the word before it.
    Place(eeShippedRunVector, {eeShippedRunStopper, EeWord::opBreak});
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

void EeRecTest::ExpectSameOnBoth(u32 pc, const std::function<void()>& init, const char* why, u64 limit,
                                 const std::vector<RandomGuestDifference>& setAside)
{
    SCOPED_TRACE(why);
    static const std::vector<RandomGuestField<EeMachineState>> fields = eeMachineStateFields();
    std::vector<RandomGuestDifference> differences = setAside;
    differences.push_back(eeCountDiffers);
    const auto start = [&] {
        Start(pc);
        if (init) init();
    };
    start();
    const EeMachineState interpreter = eeMachineStateNow(Run(false, limit).result.stop, compareMemory);
    start();
    // The run on blocks as shipped stops only at the stopper, which the vectors of BEV and ERL,
    // in ROM, cannot hold; and it counts no instructions, so a run that the interpreter ended
    // by its limit ends elsewhere.
    if (shippedRuns && interpreter.stop == EeRunStop::Break &&
        !(cpuRegs.cop0.n.Status & (eeStatusBev | eeStatusErl))) {
        SCOPED_TRACE("the recompiler on blocks as shipped");
        // Room for the cycles of the instructions the interpreter may run.
        const EeRunStop stop = eeRecRunShipped(u32(std::min<u64>(limit * 32 + 100000, 0x40000000)));
        expectSameState(fields, differences, interpreter, eeMachineStateNow(stop, compareMemory));
        start();
    }
    SCOPED_TRACE("the recompiler with every block start watched");
    expectSameState(fields, differences, interpreter,
                    eeMachineStateNow(Run(true, limit).result.stop, compareMemory));
}

bool EeRecTest::SameOnBoth(u32 pc, const std::function<void()>& init, const char* why, u64 limit,
                           const std::vector<RandomGuestDifference>& setAside)
{
    const ::testing::TestResult* const result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result->total_part_count();
    ExpectSameOnBoth(pc, init, why, limit, setAside);
    return result->total_part_count() == before;
}
