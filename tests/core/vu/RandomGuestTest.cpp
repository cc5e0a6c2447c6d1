// Seeded random micro programs on the VU engines: random micro and data memory, random float and
// integer registers, run for a bounded number of pairs (XGKICKs go to the GS ring, drained as it
// fills). Each Execute returns, no exception leaves it, and the micro memories and the other
// unit's data memory stay as they were; with a second engine in a unit's list, its final state is compared
// with the interpreter's field by field.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/vu/VuRandomMachine.h"

namespace
{
alignas(16) u8 micro[2][0x4000];
alignas(16) u8 data[2][0x4000];
const int pairLimit = 20000;
const int slicePairs = 500;

// A unit's state record, field by field, for the engines compared on it.
struct VuState {
    VuVector VF[32];
    VuIntSlot VI[32];
    VuVector ACC;
    u32 cycleCount;
    std::vector<u8> dataMem;
};

VuCoreState& unitState(int unit)
{
    return unit ? VU1 : VU0;
}

// The unit's memories are the test's own arrays for the round; the machine's go back after it.
struct RoundMemories {
    RoundMemories() : micro0(VU0.microMem), data0(VU0.dataMem), micro1(VU1.microMem), data1(VU1.dataMem) {}
    ~RoundMemories()
    {
        vpuStat() = 0;
        gifUnit.ResetState(false);
        VU0.microMem = micro0;
        VU0.dataMem = data0;
        VU1.microMem = micro1;
        VU1.dataMem = data1;
    }
    u8 *micro0, *data0, *micro1, *data1;
};

// Pairs in slices until the program ends or the limit, the GS ring drained between slices.
void runOn(VuCpuProvider& provider)
{
    vpuStat() = provider.RunningBit();
    for (int pairs = 0; pairs < pairLimit && provider.Running(); pairs += slicePairs) {
        provider.Execute(slicePairs);
        GsRingTap::consume();
    }
}

RandomGuestRound<VuState> round(int n, int unit)
{
    RandomGuestRound<VuState> r;
    r.processor = "VU" + std::to_string(unit);
    r.seed = 0x7e000000u + u32(n) * 2 + u32(unit);
    r.prepare = [unit](std::mt19937& rng) { vuRandomMachine(rng, unit, micro, data); };
    if (unit)
        r.engines = {{"interpreter", [] { runOn(*vu1Provider); }}};
    else
        r.engines = {{"interpreter", [] { runOn(*vu0Provider); }}};
    r.capture = [unit] {
        const VuCoreState& vu = unitState(unit);
        VuState s;
        std::memcpy(s.VF, vu.VF, sizeof(s.VF));
        std::memcpy(s.VI, vu.VI, sizeof(s.VI));
        s.ACC = vu.ACC;
        s.cycleCount = vu.cycleCount;
        s.dataMem.assign(vu.dataMem, vu.dataMem + (unit ? 0x4000 : 0x1000));
        return s;
    };
    r.fields = {randomGuestField("VF", &VuState::VF), randomGuestField("VI", &VuState::VI),
                randomGuestField("ACC", &VuState::ACC), randomGuestField("cycleCount", &VuState::cycleCount),
                randomGuestField("data memory", &VuState::dataMem)};
    // A program reads its micro memory and reaches the other unit only through its registers.
    r.fences = [unit] {
        return std::vector<RandomGuestFence>{
            {"its micro memory", micro[unit], sizeof(micro[unit])},
            {"the other unit's micro memory", micro[1 - unit], sizeof(micro[0])},
            {"the other unit's data memory", data[1 - unit], sizeof(data[0])}};
    };
    return r;
}
} // namespace

TEST(VuRandomGuest, RandomMicroProgramsNeverHaltTheHost)
{
    RoundMemories memories;
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        for (int unit = 0; unit < 2; ++unit)
            runRandomGuestRound(round(n, unit));
}
