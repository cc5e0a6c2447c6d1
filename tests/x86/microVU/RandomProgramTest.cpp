// Seeded random micro programs on the VU recompiler. Straight programs of the translated
// instructions (every FMAC op, the VI arithmetic, I-bit pairs) with random dests and clamp rows,
// from the exact pool and rounding to nearest, run on both units against the interpreter, the
// final states compared field by field; wholly random micro memory runs on the recompiler alone, where every
// Execute must return and nothing outside the guest's memories may change. Then one program through the VU1
// thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "MicroVuTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/PageFaultSource.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/vu/VuRandomProgram.h"
#include "x86/microVU/MicroVuProvider.h"

namespace
{
// The unit's memories with a canary run on each side.
constexpr u32 canaryBytes = 0x100;
struct alignas(16) GuardedMemory {
    u8 before[canaryBytes];
    u8 bytes[0x4000];
    u8 after[canaryBytes];
};
GuardedMemory micro[2], data[2];

VuCoreState& unitState(int unit)
{
    return unit ? VU1 : VU0;
}

u32 memorySize(int unit)
{
    return unit ? 0x4000 : 0x1000;
}

// The mnemonics the straight programs draw from: the ones the recompiler translates.
const std::vector<const char*> upperMnemonics = VuRandomProgram::allUpperMnemonics();
const std::vector<const char*> lowerMnemonics = {"IADD", "ISUB", "IADDI", "IAND", "IOR", "IADDIU", "ISUBIU"};
// With the loads and stores that keep VF0-15 exact (ISW and ISWR would store integers where the
// loads look for floats).
const std::vector<const char*> memoryLowerMnemonics = {"IADD",   "ISUB",   "IADDI", "IAND", "IOR",
                                                       "IADDIU", "ISUBIU", "LQ",    "SQ",   "LQI",
                                                       "SQI",    "LQD",    "SQD",   "ILW",  "ILWR"};

// The machine's VU memories and providers given back after the test.
// vuOverflow, vuExtraOverflow, vuSignOverflow.
struct ClampRow {
    bool overflow, extra, sign;
};
const ClampRow clampRows[] = {
    {false, false, false}, {true, false, false}, {true, false, true}, {true, true, false}, {true, true, true},
};

class MicroVuRandomTest : public MicroVuEnginesTest
{
protected:
    void SetUp() override
    {
        MicroVuEnginesTest::SetUp();
        coreConfig = CoreConfig();
        // The exit routine hands the host the EE's MXCSR: the host's own, so that the rounds see
        // the control word they started with.
        fpuMxcsrActive.bitmask = __builtin_ia32_stmxcsr() & ~0x3Fu;
        // Both engines round to nearest, once per operation on the exact operands.
        vuMxcsrActive.bitmask = 0x1F80;
        savedVu0 = vu0Provider;
        savedVu1 = vu1Provider;
        saved[0] = VU0.microMem;
        saved[1] = VU0.dataMem;
        saved[2] = VU1.microMem;
        saved[3] = VU1.dataMem;
    }
    void TearDown() override
    {
        gifUnit.ResetState(false);
        vu0Provider = savedVu0;
        vu1Provider = savedVu1;
        MicroVuEnginesTest::TearDown();
        VU0.microMem = saved[0];
        VU0.dataMem = saved[1];
        VU1.microMem = saved[2];
        VU1.dataMem = saved[3];
    }

    // Both units on the guarded memories with their canaries, zero state and VF0's w of 1.
    static void Attach(std::mt19937& rng)
    {
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
        for (int u = 0; u < 2; ++u) {
            for (GuardedMemory* m : {&micro[u], &data[u]}) {
                std::memset(m->before, 0xA5, canaryBytes);
                std::memset(m->after, 0x5A, canaryBytes);
                std::memset(m->bytes, 0, sizeof(m->bytes));
            }
            unitState(u).microMem = micro[u].bytes;
            unitState(u).dataMem = data[u].bytes;
        }
        VU0.VF[0].F[3] = VU1.VF[0].F[3] = 1.0f;
        (void)rng;
    }

    static void RandomRegisters(std::mt19937& rng, int unit)
    {
        VuCoreState& vu = unitState(unit);
        for (int i = 1; i < 32; ++i)
            for (u32& w : vu.VF[i].UL)
                w = VuRandomProgram::exactFloat(rng);
        for (u32& w : vu.ACC.UL)
            w = VuRandomProgram::exactFloat(rng);
        for (int i = 1; i < 16; ++i)
            vu.VI[i].UL = rng() & 0xFFFF;
        vu.VI[REG_STATUS].UL = rng() & 0xFFF;
        vu.VI[REG_CLIP].UL = rng() & 0xFFFFFF;
        vu.VI[REG_Q].UL = VuRandomProgram::exactFloat(rng);
        vu.VI[REG_P].UL = VuRandomProgram::exactFloat(rng);
        vu.VI[REG_I].UL = VuRandomProgram::exactFloat(rng);
        // The interpreter's working flag words, as a load or a register write leaves them.
        vu.nextStatusFlags = vu.VI[REG_STATUS].UL;
        vu.nextMacFlags = vu.VI[REG_MAC].UL;
        vu.nextClipFlags = vu.VI[REG_CLIP].UL;
    }

    void CompareRounds(u32 seedBase, std::vector<VuAsm::Pair> (*make)(std::mt19937& rng, int unit),
                       bool wrapping);

    static void RunOn(VuCpuProvider& provider)
    {
        vpuStat() = provider.RunningBit();
        for (int i = 0; i < 16 && provider.Running(); ++i) {
            provider.Execute(vuWaitSlicePairs);
            GsRingTap::consume();
        }
    }

    static std::vector<RandomGuestFence> Fences(int unit)
    {
        std::vector<RandomGuestFence> f;
        for (int u = 0; u < 2; ++u) {
            for (GuardedMemory* m : {&micro[u], &data[u]}) {
                f.push_back({"a canary before a VU memory", m->before, canaryBytes});
                f.push_back({"a canary after a VU memory", m->after, canaryBytes});
                f.push_back({"a VU memory beyond the unit's size", m->bytes + memorySize(u),
                             sizeof(m->bytes) - memorySize(u)});
            }
        }
        f.push_back({"the unit's micro memory", micro[unit].bytes, memorySize(unit)});
        f.push_back({"the other unit's micro memory", micro[1 - unit].bytes, memorySize(1 - unit)});
        f.push_back({"the other unit's data memory", data[1 - unit].bytes, memorySize(1 - unit)});
        return f;
    }

    VuCpuProvider *savedVu0 = nullptr, *savedVu1 = nullptr;
    u8* saved[4] = {};
};

using ProgramMaker = std::vector<VuAsm::Pair> (*)(std::mt19937& rng, int unit);

// Rounds of one kind of program on both units against the interpreter.
void MicroVuRandomTest::CompareRounds(u32 seedBase, ProgramMaker make, bool wrapping)
{
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n) {
        for (int unit = 0; unit < 2; ++unit) {
            RandomGuestRound<MicroVuSnapshot> r;
            r.processor = "microVU" + std::to_string(unit);
            r.seed = seedBase + u32(n) * 2 + u32(unit);
            r.prepare = [this, unit, make, wrapping](std::mt19937& rng) {
                Attach(rng);
                RandomRegisters(rng, unit);
                const auto program = make(rng, unit);
                // The interpreter wraps no link at the end of micro memory: programs that link stay
                // clear of it.
                const u32 room = memorySize(unit) / 8 - (wrapping ? 0 : static_cast<u32>(program.size()));
                const u32 start = (rng() % room) * 8;
                u32 at = start;
                for (const VuAsm::Pair& p : program) {
                    std::memcpy(micro[unit].bytes + at, &p.lower, 4);
                    std::memcpy(micro[unit].bytes + at + 4, &p.upper, 4);
                    at = (at + 8) & (memorySize(unit) - 1);
                }
                unitState(unit).VI[REG_TPC].UL = start;
                // The clamps are chosen at translation: a new row comes with a reset.
                const ClampRow& clamps = clampRows[rng() % 5];
                coreConfig.Cpu.Recompiler.vuOverflow = clamps.overflow;
                coreConfig.Cpu.Recompiler.vuExtraOverflow = clamps.extra;
                coreConfig.Cpu.Recompiler.vuSignOverflow = clamps.sign;
                Recompiler(unit).Reset();
            };
            r.engines = {{"interpreter", [this, unit] { RunOn(Interpreter(unit)); }},
                         {"recompiler", [this, unit] { RunOn(Recompiler(unit)); }}};
            r.capture = [unit] { return mvuTakeSnapshot(unit); };
            using S = MicroVuSnapshot;
            r.fields = {randomGuestField("VF", &S::VF),
                        randomGuestField("VI", &S::VI),
                        randomGuestField("ACC", &S::ACC),
                        randomGuestField("I", &S::I),
                        randomGuestField("Q", &S::Q),
                        randomGuestField("clip", &S::clip),
                        randomGuestField("TPC", &S::tpc),
                        randomGuestField("VPU_STAT", &S::vpuStat),
                        randomGuestField("data memory", &S::data)};
            r.fences = [unit] { return Fences(unit); };
            runRandomGuestRound(r);
        }
    }
}

TEST_F(MicroVuRandomTest, StraightProgramsEndAsOnTheInterpreter)
{
    CompareRounds(
        0x3d000000u,
        [](std::mt19937& rng, int) {
            const u32 pairs = 2 + rng() % 40;
            return VuRandomProgram::straight(rng, upperMnemonics, lowerMnemonics, pairs);
        },
        true);
}

// Bounded loops, forward branches and calls of the FMAC ops, the VI ops and the loads and stores,
// on data memory full of exact floats; VU0 reaches VU1's registers through its window.
TEST_F(MicroVuRandomTest, BranchingProgramsWithLoadsAndStoresEndAsOnTheInterpreter)
{
    CompareRounds(
        0x3c000000u,
        [](std::mt19937& rng, int unit) {
            for (u32 i = 0; i < memorySize(unit); i += 4) {
                const u32 f = VuRandomProgram::exactFloat(rng);
                std::memcpy(data[unit].bytes + i, &f, 4);
            }
            return VuRandomProgram::branching(rng, upperMnemonics, memoryLowerMnemonics, 2 + rng() % 10);
        },
        false);
}

// Wholly random micro memory (E, D and T bits rare) on the recompiler: most words are no
// translated instruction, and every run must still return and stay within the guest's memories.
TEST_F(MicroVuRandomTest, RandomMicroMemoryNeverHaltsTheHost)
{
    ConsoleLineRecorder quiet; // the unknown-op lines
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n) {
        for (int unit = 0; unit < 2; ++unit) {
            RandomGuestRound<RandomGuestNoState> r;
            r.processor = "microVU" + std::to_string(unit);
            r.seed = 0x3e000000u + u32(n) * 2 + u32(unit);
            r.prepare = [this, unit](std::mt19937& rng) {
                Attach(rng);
                for (u32 at = 0; at < memorySize(unit); at += 8) {
                    u32 lower = rng(), upper = rng();
                    if (rng() % 256) upper &= ~0x58000000u;
                    std::memcpy(micro[unit].bytes + at, &lower, 4);
                    std::memcpy(micro[unit].bytes + at + 4, &upper, 4);
                }
                for (u32 i = 0; i < memorySize(unit); ++i)
                    data[unit].bytes[i] = u8(rng());
                VuCoreState& vu = unitState(unit);
                for (auto& vf : vu.VF)
                    for (u32& w : vf.UL)
                        w = rng();
                vu.VF[0].F[3] = 1.0f;
                for (int i = 1; i < 16; ++i)
                    vu.VI[i].UL = rng() & 0xFFFF;
                vu.VI[REG_TPC].UL = (rng() % (memorySize(unit) / 8)) * 8;
                Recompiler(unit).Clear(0, 0);
                gifUnit.ResetState(false);
            };
            r.engines = {{"recompiler", [this, unit] { RunOn(Recompiler(unit)); }}};
            r.fences = [unit] { return Fences(unit); };
            runRandomGuestRound(r);
        }
    }
}

// The VU1 thread running microVU1 ends a program as the core thread does.
TEST_F(MicroVuRandomTest, AProgramOnTheVu1ThreadEndsAsOnTheCoreThread)
{
    std::mt19937 rng(0x3f000001u);
    Attach(rng);
    RandomRegisters(rng, 1);
    const auto program = VuRandomProgram::straight(rng, upperMnemonics, lowerMnemonics, 24);
    for (size_t i = 0; i < program.size(); ++i) {
        std::memcpy(micro[1].bytes + 0x200 + 8 * i, &program[i].lower, 4);
        std::memcpy(micro[1].bytes + 0x200 + 8 * i + 4, &program[i].upper, 4);
    }
    const VuCoreState start = VU1;
    vu1Provider = &mvu1;
    vu1StartMicro(0x200);
    ASSERT_FALSE(mvu1.Running()) << "the core thread ran it to its end";
    const VuCoreState coreThread = VU1;

    std::memcpy(&VU1, &start, sizeof(VU1));
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    mvu1.Reset();
    vu1Worker.Start();
    vu1StartMicro(0x200);
    mtvuWaitIdle();
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, std::memcmp(&coreThread.VF[i], &VU1.VF[i], 16)) << "VF" << i;
    for (int i = 0; i < 32; ++i)
        if (i != REG_VPU_STAT) EXPECT_EQ(coreThread.VI[i].UL, VU1.VI[i].UL) << "VI" << i;
    EXPECT_EQ(0, std::memcmp(&coreThread.ACC, &VU1.ACC, 16));
    EXPECT_EQ(coreThread.cycleCount, VU1.cycleCount);
    EXPECT_EQ(0x200u + 8 * 24, VU1.VI[REG_TPC].UL);
}
} // namespace
