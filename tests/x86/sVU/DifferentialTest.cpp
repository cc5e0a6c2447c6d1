// Seeded random programs on superVU and the interpreter from the same machine: straight programs
// of every upper op with the VI arithmetic, and branching ones with loads, stores, loops and
// calls, with DIV and WAITQ, on exact operands (products exact in single, sums in double, so
// that both engines round once); VF, VI, ACC, Q, data memory and, for VU0, the VU1 registers
// behind its window compared.
#include <cstdlib>
#include <cstring>
#include <random>

#include "SuperVuTestSupport.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/vu/VuRandomProgram.h"

namespace
{
using namespace SvuTest;

struct State {
    VuVector vf[32];
    u32 vi[16];
    u32 q;
    VuVector acc;
    std::vector<u8> data;
    std::vector<u8> window; // VU0's window: VU1's registers
};

// DIV and WAITQ: the quotient is made exact by dividing by VF0.w (1.0) (see exactQuotients), so
// that the operations reading Q keep both engines on single roundings.
const std::vector<const char*> lowerMnemonics = {"IADD",   "ISUB",   "IADDI", "IAND", "IOR",
                                                 "IADDIU", "ISUBIU", "DIV",   "WAITQ"};
const std::vector<const char*> memoryLowerMnemonics = {"IADD",   "ISUB",   "IADDI", "IAND", "IOR",
                                                       "IADDIU", "ISUBIU", "LQ",    "SQ",   "LQI",
                                                       "SQI",    "LQD",    "SQD",   "DIV",  "WAITQ"};

// Every DIV divides by VF0.w: its ft field 0, its ftf field w.
void exactQuotients(std::vector<Pair>& pairs)
{
    const u32 div = lower("DIV");
    for (Pair& p : pairs)
        if (!(p.upper & iBit) && (p.lower & 0xfe0007ffu) == div)
            p.lower = (p.lower & ~(0x1fu << 16 | 3u << 23)) | 3u << 23;
}

// Every upper op but the broadcast forms of ADD, MUL, MADD and their A forms: with Ft = 0 and a
// broadcast other than w superVU takes S, 0 or ACC without the operation (its shortcut for
// those operands), so a -0.0 comes out where the interpreter's sum or product gives +0.0. The single-op
// tests cover those forms.
std::vector<const char*> upperMnemonics()
{
    std::vector<const char*> out;
    for (const char* name : VuRandomProgram::allUpperMnemonics()) {
        const std::string n = name;
        const bool broadcast = n.size() >= 4 && std::strchr("xyzw", n.back()) &&
                               (n.rfind("ADD", 0) == 0 || n.rfind("MUL", 0) == 0 || n.rfind("MADD", 0) == 0);
        if (!broadcast) out.push_back(name);
    }
    return out;
}

RandomGuestRound<State> round(int n, int unit, bool branching)
{
    RandomGuestRound<State> r;
    r.processor = std::string("superVU") + std::to_string(unit) + (branching ? " branching" : " straight");
    r.seed = 0x5d000000u + u32(n) * 4 + u32(unit) * 2 + (branching ? 1 : 0);
    r.prepare = [unit, branching](std::mt19937& rng) {
        wipe(unit);
        svu(unit).Reset();
        VuCoreState& vu = VuTestProgram::unitState(unit);
        for (int i = 1; i < 32; ++i)
            for (u32& w : vu.VF[i].UL)
                w = VuRandomProgram::exactFloat(rng);
        for (u32& w : vu.ACC.UL)
            w = VuRandomProgram::exactFloat(rng);
        for (int i = 1; i < 12; ++i)
            vu.VI[i].UL = rng() & 0xff;
        vu.VI[REG_I].UL = VuRandomProgram::exactFloat(rng);
        vu.VI[REG_Q].UL = VuRandomProgram::exactFloat(rng);
        for (u32 at = 0; at < VuTestProgram::microSize[unit]; at += 4) {
            const u32 f = VuRandomProgram::exactFloat(rng);
            std::memcpy(VuTestProgram::data[unit] + at, &f, 4);
        }
        const std::vector<const char*> uppers = upperMnemonics();
        std::vector<Pair> pairs =
            branching ? VuRandomProgram::branching(rng, uppers, memoryLowerMnemonics, 2 + rng() % 10)
                      : VuRandomProgram::straight(rng, uppers, lowerMnemonics, 8 + rng() % 57);
        exactQuotients(pairs);
        program(unit, 0, pairs);
        vu.VI[REG_TPC].UL = 0;
        if (unit == 0) {
            // VU0's loads and stores reach VU1's registers through its window: each engine starts
            // from the same ones, whatever the rounds before left there.
            std::memset(VU1.VI, 0, sizeof(VU1.VI));
            for (int i = 1; i < 32; ++i)
                for (u32& w : VU1.VF[i].UL)
                    w = VuRandomProgram::exactFloat(rng);
            for (int i = 1; i < 16; ++i)
                VU1.VI[i].UL = rng() & 0xffff;
        }
    };
    const auto runOn = [unit](VuCpuProvider& engine) {
        ScopedNearestMxcsr nearest;
        vpuStat() = engine.RunningBit();
        for (int slice = 0; slice < 50 && (vpuStat() & engine.RunningBit()); ++slice)
            engine.Execute(100000);
        vpuStat() = 0;
    };
    r.engines = {{"interpreter", [runOn, unit] { runOn(interpreter(unit)); }},
                 {"superVU", [runOn, unit] { runOn(svu(unit)); }}};
    r.capture = [unit] {
        const VuCoreState& vu = VuTestProgram::unitState(unit);
        State s;
        std::memcpy(s.vf, vu.VF, sizeof(s.vf));
        for (int i = 0; i < 16; ++i)
            s.vi[i] = vu.VI[i].UL;
        s.q = vu.VI[REG_Q].UL;
        s.acc = vu.ACC;
        s.data.assign(vu.dataMem, vu.dataMem + VuTestProgram::microSize[unit]);
        if (unit == 0) {
            const u8* regs = reinterpret_cast<const u8*>(&VU1.VF[0]);
            s.window.assign(regs, regs + 64 * 16);
        }
        return s;
    };
    r.fields = {randomGuestField("VF", &State::vf),
                randomGuestField("VI", &State::vi),
                randomGuestField("Q", &State::q),
                randomGuestField("ACC", &State::acc),
                randomGuestField("data memory", &State::data),
                randomGuestField("VU1's registers", &State::window)};
    r.fences = [unit] {
        return std::vector<RandomGuestFence>{
            {"its micro memory", VuTestProgram::micro[unit], sizeof(VuTestProgram::micro[unit])}};
    };
    return r;
}

class SvuDifferential : public SvuFixture
{
};

TEST_F(SvuDifferential, RandomProgramsComputeWhatTheInterpreterComputes)
{
    ScopedNearestMxcsr nearest;
    const int rounds = randomGuestRounds(8);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        for (int unit = 0; unit < 2; ++unit)
            for (bool branching : {false, true})
                runRandomGuestRound(round(n, unit, branching));
    ConsoleRecorder::Get().Clear();
}
} // namespace
