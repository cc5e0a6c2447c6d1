// Seeded random micro programs on both VU interpreters: random micro and data memory, random
// float and integer registers, run for a bounded number of pairs (XGKICKs go to the GS ring,
// drained as it fills). The host survives and every Execute returns; results are not checked.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"
#include "tests/core/RandomGuest.h"

namespace
{
alignas(16) u8 micro[2][0x4000];
alignas(16) u8 data[2][0x4000];
const int pairLimit = 20000;
const int slicePairs = 500;
} // namespace

TEST(VuRandomGuest, RandomMicroProgramsNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(12);
    for (int round = randomGuestFirstRound(); round < rounds; ++round) {
        for (int unit = 0; unit < 2; ++unit) {
            SCOPED_TRACE("VU" + std::to_string(unit) + " seed " + std::to_string(round));
            std::mt19937 rng(0x7e000000u + u32(round) * 2 + u32(unit));
            VuCoreState& vu = unit ? VU1 : VU0;
            u8* const keptMicro[2] = {VU0.microMem, VU1.microMem};
            u8* const keptData[2] = {VU0.dataMem, VU1.dataMem};
            std::memset(&VU0, 0, sizeof(VU0));
            std::memset(&VU1, 0, sizeof(VU1));
            VU0.microMem = micro[0];
            VU0.dataMem = data[0];
            VU1.microMem = micro[1];
            VU1.dataMem = data[1];
            // Upper words rarely carry the end, debug-halt and trace-halt bits, so that programs
            // run on rather than stopping after a pair or two.
            for (u32 at = 0; at < sizeof(micro[unit]); at += 8) {
                u32 lower = rng(), upper = rng();
                if (rng() % 256) upper &= ~0x58000000u;
                std::memcpy(micro[unit] + at, &lower, 4);
                std::memcpy(micro[unit] + at + 4, &upper, 4);
            }
            for (u8& b : data[unit])
                b = u8(rng());
            for (auto& vf : vu.VF)
                for (u32& w : vf.UL)
                    w = rng();
            VU0.VF[0].F[3] = VU1.VF[0].F[3] = 1.0f;
            for (int i = 1; i < 16; ++i)
                vu.VI[i].UL = rng() & 0xffff;
            vu.VI[REG_TPC].UL = (rng() % ((unit ? 0x4000 : 0x1000) / 8)) * 8;
            gifUnit.ResetState(false);

            VuCpuProvider& provider = unit ? *vu1Provider : *vu0Provider;
            vpuStat() = provider.RunningBit();
            {
                TestWatchdog watchdog(60, "a VU" + std::to_string(unit) + " interpreter run of seed " +
                                               std::to_string(round));
                for (int pairs = 0; pairs < pairLimit && provider.Running(); pairs += slicePairs) {
                    provider.Execute(slicePairs);
                    GsRingTap::consume();
                }
            }
            vpuStat() = 0;
            gifUnit.ResetState(false);
            VU0.microMem = keptMicro[0];
            VU0.dataMem = keptData[0];
            VU1.microMem = keptMicro[1];
            VU1.dataMem = keptData[1];
        }
    }
}
