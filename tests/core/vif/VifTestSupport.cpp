/*
 * Puts the global state behind the VIF command loops into a known start and drives words through
 * those loops. resetMachine has to run first: it points both VUs at vuMemory, swaps in the
 * scripted providers and hooks micro-program starts so that they are logged. feed then cuts a
 * stream into blocks and calls runLoop on each until its words are used up, clearing the VU wait
 * in between. restoreVus undoes the provider swap and the hook, and the fixture calls it after
 * each test.
 */
#include "tests/core/MtvuQueued.h"
#include "VifTestSupport.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "tests/core/UnitCalls.h"
#include "core/base/EeHwRegImage.h"
#include "core/vif/VifCommands.h"
#include "core/vif/VifState.h"
#include "core/vif/VifUnpackCache.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "x86/unpack/VifUnpackSSE.h"
#include "x86emitter/HostCpu.h"

namespace VifTest
{

// VU0 micro memory is at 0, its data at 0x1000, VU1 micro memory at 0x2000 and its data at 0x6000,
// which with 0x4000 bytes ends at 0xa000.
alignas(16) u8 vuMemory[0xa000];
ScriptedVu scriptedVu0(0), scriptedVu1(1);

namespace
{
// The providers in use outside these tests.
VuCpuProvider* engines[2];

void recordStart(int unit, u32 address)
{
    UnitCalls::record(unit ? "vu1StartMicro" : "vu0ExecMicro", address);
}
} // namespace

void restoreVus()
{
    // A null entry means no reset has saved a provider yet, so the current one stays.
    if (engines[0]) vu0Provider = engines[0];
    if (engines[1]) vu1Provider = engines[1];
    vuMicroStartHook = nullptr;
}

void resetMachine()
{
    coreConfig = CoreConfig();
    std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
    vif0State = VifState();
    vif1State = VifState();
    vif0Cycles = vif1Cycles = 0;
    cpuRegs.eventPending = 0;
    cpuRegs.cycle = 0;
    for (int i = 0; i < 32; ++i) {
        cpuRegs.eventDelay[i] = 0;
        cpuRegs.eventStart[i] = 0;
    }
    std::memset(vuMemory, 0, sizeof(vuMemory));
    for (VuCoreState* vu : {&VU0, &VU1})
        for (VuIntSlot& vi : vu->VI)
            vi.UL = 0;
    VU0.microMem = vuMemory;
    VU0.dataMem = vuMemory + 0x1000;
    VU1.microMem = vuMemory + 0x2000;
    VU1.dataMem = vuMemory + 0x6000;
    // UNPACK runs the start-up generated functions and collects split data in the caches.
    x86Host.Identify();
    vifUnpackSseGenerateAll();
    // Bytes left over from an unpack that was cut short must not be joined to the next stream's
    // data.
    vifUnpackCache0.partialBytes = 0;
    vifUnpackCache1.partialBytes = 0;
    // Every program the scripted VUs are given ends at once.
    if (vu0Provider != &scriptedVu0) engines[0] = vu0Provider;
    // From the second reset on, the scripted provider is already in place. Saving it would
    // overwrite the real one, and restoreVus could no longer bring that back.
    if (vu1Provider != &scriptedVu1) engines[1] = vu1Provider;
    vu0Provider = &scriptedVu0;
    vu1Provider = &scriptedVu1;
    for (ScriptedVu* vu : {&scriptedVu0, &scriptedVu1}) {
        vu->programCycles = 0;
        vu->lastRunCycle = 0;
        vu->executed.clear();
    }
    VU0.cycleCount = VU1.cycleCount = 0;
    vuMicroStartHook = recordStart;
    GsRingTap::dropUnconsumed();
    GsRingTap::inspector = nullptr;
    gifUnit.ResetState(false);
    GsRingTap::packets.clear();
    GsRingTap::waitGsCalls.clear();
    gifDmaReset();
    std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
    // Cleared after the resets above, so that nothing they may have logged counts as the stream's
    // doing.
    UnitCalls::calls.clear();
    ScriptedVu::drops.clear();
    MtvuQueued::drop();
    MtvuQueued::drop();
    MtvuQueued::drop();
    MtvuQueued::drop();
    diagConsoleEnabled = true;
    ConsoleRecorder::Get().Install();
}

u32 runLoop(int unit, const u32* words, u32 count)
{
    VifState& vif = vifState(unit);
    vif.chunkWords = count;
    vif.stalled = 0;
    unit ? vif1CommandLoop(words) : vif0CommandLoop(words);
    // The loop leaves in chunkWords what it did not consume: with 7 words offered and 2 left, the
    // result is 5.
    return count - vif.chunkWords;
}

void feed(int unit, const std::vector<u32>& words, const std::vector<size_t>& cuts)
{
    VifRegisterBlock& regs = vifRegs(unit);
    // Unpacks may load 16 bytes from the start of the stream's last element.
    std::vector<u32> padded(words);
    // The four zero words lie beyond the last end, so they can be read but are not offered as
    // commands.
    padded.resize(words.size() + 4);
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    // The stream's end closes the last block: a cut at 3 in 7 words gives words 0 to 2, then 3 to
    // 6.
    ends.push_back(words.size());
    for (size_t end : ends) {
        const u32* p = padded.data() + start;
        u32 left = static_cast<u32>(end - start);
        for (int rounds = 0; left; ++rounds) {
            ASSERT_LT(rounds, 100) << "the unit makes no progress";
            const u32 used = runLoop(unit, p, left);
            p += used;
            left -= used;
            if (regs.stat & VifStat::VEW) {
                ASSERT_FALSE(VU0.VI[REG_VPU_STAT].UL & (unit ? 0x100u : 1u)) << "the VU has stopped";
                // Done even when the block is used up, so the wait does not reach the next block
                // or the captured state.
                regs.stat &= ~VifStat::VEW;
            } else if (used == 0) {
                // A stalled round that consumed something is simply resumed; one that consumed
                // nothing would repeat unchanged.
                ASSERT_FALSE(vifState(unit).stalled) << "a stall that nothing resumes";
            }
        }
        start = end;
    }
}

std::vector<std::wstring> lines()
{
    return ConsoleRecorder::Get().Lines();
}

} // namespace VifTest

void VifMachine::TearDown()
{
    VifTest::restoreVus();
    coreConfig = CoreConfig();
    diagConsoleEnabled = false;
}
