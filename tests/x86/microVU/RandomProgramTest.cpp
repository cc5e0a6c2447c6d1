// Seeded random micro programs on the VU recompiler. Straight programs of the translated
// instructions (every FMAC op, the VI arithmetic, I-bit pairs) with random dests and clamp rows,
// from the exact pool and rounding to nearest, branching programs with the loads and stores, and
// branching programs over every instruction class, run on both units against the interpreter, the
// final states compared field by field; wholly random micro memory runs on the recompiler alone, where every
// Execute must return and nothing outside the guest's memories may change. Then one program through the VU1
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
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
#include "tests/core/TestWatchdog.h"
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
// The upper ops of the rounds over every instruction: OPMULA and OPMSUB leave out the w lane, whose
// MAC bits the interpreter keeps from the instance before and microVU clears, so a MAC read after
// them parts by design.
const std::vector<const char*> flagReadUpperMnemonics = [] {
    std::vector<const char*> names;
    for (const char* name : upperMnemonics)
        if (std::string(name) != "OPMULA" && std::string(name) != "OPMSUB") names.push_back(name);
    return names;
}();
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
        // R as RINIT and RNEXT leave it: a float in [1, 2).
        vu.VI[REG_R].UL = 0x3F800000 | (rng() & 0x7FFFFF);
        // The interpreter's working flag words, as a load or a register write leaves them.
        vu.nextStatusFlags = vu.VI[REG_STATUS].UL;
        vu.nextMacFlags = vu.VI[REG_MAC].UL;
        vu.nextClipFlags = vu.VI[REG_CLIP].UL;
    }

    // With onVu1Thread, VU1's rounds run a third time: microVU1 on the VU1 thread, started by
    // vu1StartMicro in MTVU mode. With endFlags, the programs end reading their flags, and the MAC
    // flag and the status bits the end leaves (those statusCompared names) are compared too.
    void CompareRounds(u32 seedBase, std::vector<VuAsm::Pair> (*make)(std::mt19937& rng, int unit),
                       bool wrapping, bool onVu1Thread = false, bool endFlags = false);
    void RandomMicroMemoryRound(int n, int unit);

    void RunOnTheVu1Thread()
    {
        const CoreConfig saved = coreConfig;
        coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
        coreConfig.Speedhacks.vuThread = true;
        // The MTVU paths are chosen when translating.
        mvu1.Reset();
        vu1Worker.Start();
        VuCpuProvider* const savedVu1 = vu1Provider;
        vu1Provider = &mvu1;
        vpuStat() = 0;
        vu1StartMicro(static_cast<s32>(VU1.VI[REG_TPC].UL));
        mtvuWaitIdle();
        vu1Provider = savedVu1;
        coreConfig = saved;
        mvu1.Reset();
    }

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

// The unit's data memory full of exact floats, for the loads.
void fillExactData(std::mt19937& rng, int unit)
{
    for (u32 i = 0; i < memorySize(unit); i += 4) {
        const u32 f = VuRandomProgram::exactFloat(rng);
        std::memcpy(data[unit].bytes + i, &f, 4);
    }
}

// The status bits the engines agree on after a program: Z, S, U and O; and I, D, IS and DS when no
// division ran (microVU merges a division's I and D into the status at a pair of its own, with
// their sticky bits at once; the interpreter publishes them with Q and moves them to IS and DS at
// the next division). ZS, SS, US and OS part by design: microVU ORs each result's Z, S, U and O into
// them, the interpreter sets them to the previous result's.
u32 statusCompared(const std::vector<VuAsm::Pair>& program)
{
    for (const VuAsm::Pair& p : program) {
        const u32 code = p.lower & 0xFE0007FF;
        if (!(p.upper & VuAsm::iBit) && (code == 0x800003BC || code == 0x800003BD || code == 0x800003BE))
            return 0x00F;
    }
    return 0xC3F;
}

using ProgramMaker = std::vector<VuAsm::Pair> (*)(std::mt19937& rng, int unit);

// Rounds of one kind of program on both units against the interpreter.
void MicroVuRandomTest::CompareRounds(u32 seedBase, ProgramMaker make, bool wrapping, bool onVu1Thread,
                                      bool endFlags)
{
    PathOneSpans pathOne;
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n) {
        for (int unit = 0; unit < 2; ++unit) {
            RandomGuestRound<MicroVuSnapshot> r;
            u32 statusBits = 0;
            r.processor = "microVU" + std::to_string(unit);
            r.seed = seedBase + u32(n) * 2 + u32(unit);
            r.prepare = [this, unit, make, wrapping, &pathOne, &statusBits](std::mt19937& rng) {
                pathOne.All();
                pathOne.seen.clear();
                Attach(rng);
                RandomRegisters(rng, unit);
                const auto program = make(rng, unit);
                statusBits = statusCompared(program);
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
            if (unit && onVu1Thread)
                r.engines.push_back({"recompiler on the VU1 thread", [this] { RunOnTheVu1Thread(); }});
            r.capture = [unit, &pathOne, &statusBits] {
                MicroVuSnapshot s = mvuTakeSnapshot(unit);
                s.pathOne = pathOne.All();
                s.status &= statusBits;
                return s;
            };
            using S = MicroVuSnapshot;
            r.fields = vuSnapshotFields();
            if (endFlags) {
                r.fields.push_back(randomGuestField("MAC", &S::mac));
                r.fields.push_back(randomGuestField("status", &S::status));
            }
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
            fillExactData(rng, unit);
            return VuRandomProgram::branching(rng, upperMnemonics, memoryLowerMnemonics, 2 + rng() % 10);
        },
        false);
}

// The lower words of the rounds over every instruction, each on operands where the engines agree:
// half the VI ops and the loads and stores as above; moves that keep VF0-15 exact (MOVE and MR32
// into VF1-11; MFIR, RGET and RNEXT only into the result registers VF16-31); the R writes; FCSET;
// VIF1's TOP and ITOP on VU1 (on VU0 the interpreter reads nothing); XGKICK of VI14, which points
// at a packet; MFP into the result registers (P is never pending outside the EFU segments). The
// divisions, the EFU ops and the flag reads come in segments of their own, ISW and ISWR at the end.
u32 drawEveryLower(std::mt19937& rng, int unit)
{
    using VuAsm::lower;
    VuAsm::Operands o;
    o.dest = 1 + rng() % 15;
    const u32 vi = 1 + rng() % 11;
    const u32 field = rng() % 4;
    switch (rng() % 16) {
    case 8:
        o.ft = vi;
        o.fs = rng() % 16;
        return lower(rng() % 2 ? "MOVE" : "MR32", o);
    case 9:
        o.fs = rng() % 16;
        o.ft = vi;
        o.dest = VuAsm::select(field);
        if (rng() % 2) return lower("MTIR", o);
        o.dest = 1 + rng() % 15;
        o.fs = rng() % 12;
        o.ft = 16 + rng() % 16;
        return lower("MFIR", o);
    case 10:
        return VuRandomProgram::randomUnitLower(rng, o, field, false);
    case 12:
        o.ft = 16 + rng() % 16;
        return lower("MFP", o);
    case 13:
        return VuRandomProgram::fcsetLower(rng, o);
    case 14:
        o.ft = vi;
        return VuRandomProgram::vifTopLower(rng, unit, o);
    case 15:
        o.fs = 14;
        return lower("XGKICK", o);
    default:
        return VuRandomProgram::draw(rng, VuAsm::lowerRows, memoryLowerMnemonics,
                                     VuRandomProgram::viBranchFree);
    }
}

// The upper ops that write the status and MAC flags (OPMULA and OPMSUB aside, as above), and those
// of them that write fd.
const std::vector<const char*> flagWriters = {"ADD",   "ADDx", "SUB",   "SUBy",  "MUL",   "MULz", "MADD",
                                              "MADDw", "MSUB", "MSUBx", "ADDA",  "SUBA",  "MULA", "MADDA",
                                              "MSUBA", "ADDq", "MULi",  "SUBAq", "MADDAi"};
const std::vector<const char*> fdFlagWriters = {"ADD", "SUB", "MUL", "MADD", "MSUB"};

u32 imm12Of(u32 word)
{
    return (word & 0x7FF) | (word >> 21 & 1) << 11;
}

u32 withImm12(u32 word, u32 imm)
{
    return (word & ~0x2007FFu) | (imm & 0x7FF) | (imm >> 11 & 1) << 21;
}

// A flag read one to five pairs after the last flag writer W, which comes four pairs after an
// earlier one W0, with nothing between them and the read that stalls on either engine: both then
// see W0's flags before W's are valid (four cycles after W) and W's from then on. The interpreter
// publishes the flags of the FMAC ops in flight by pipeline slot, so when a stall completes several
// at once the one in the highest-numbered slot stays, which can be an older one than microVU's:
// W0 after such a stall gives both a writer of its own. The clip flag the interpreter shows at once
// after CLIP, so a clip read nearer than four pairs has no CLIP for W. Now and then W's pair stores
// its own result register, which its lower op reads before the upper op writes it.
void flagReadSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    // By flag kind: clip, status, MAC.
    static const char* const reads[3][4] = {{"FCAND", "FCOR", "FCEQ", "FCGET"},
                                            {"FSAND", "FSOR", "FSAND", "FSOR"},
                                            {"FMAND", "FMOR", "FMEQ", "FMAND"}};
    const u32 kind = rng() % 3;
    const bool clipRead = kind == 0;
    const u32 distance = 1 + rng() % 5;
    // Nearer than four pairs, a second read of the same kind four or five pairs after W, which
    // makes microVU compute W's flags too: the first must still see W0's.
    const u32 second = distance < 4 ? 4 + rng() % 2 : 0;
    const auto writer = [&](const std::vector<const char*>& names, bool clip) {
        if (clip) {
            VuAsm::Operands o;
            o.dest = VuAsm::XYZ;
            o.fs = rng() % 16;
            o.ft = rng() % 16;
            return VuAsm::upper("CLIP", o);
        }
        return VuRandomProgram::draw(rng, VuAsm::upperRows, names, VuRandomProgram::vfRegisters);
    };
    const auto quiet = [&] {
        return VuAsm::pair(
            VuRandomProgram::draw(rng, VuAsm::lowerRows, lowerMnemonics, VuRandomProgram::viBranchFree),
            VuAsm::upper("NOP"));
    };
    const auto readPair = [&] {
        VuAsm::Operands o;
        o.ft = 1 + rng() % 11;
        o.imm = static_cast<s32>(rng() & 0xFFFFFF);
        if (kind == 1) o.imm &= 0xFFF;
        if (kind == 2) o.fs = rng() % 12;
        return VuAsm::pair(VuAsm::lower(reads[kind][rng() % 4], o), VuAsm::upper("NOP"));
    };
    program.push_back(VuAsm::pair(VuAsm::lowerNop(), writer(flagWriters, clipRead)));
    for (int i = 0; i < 3; ++i)
        program.push_back(quiet());
    const bool storesItsResult = rng() % 4 == 0;
    const u32 w =
        writer(storesItsResult ? fdFlagWriters : flagWriters, clipRead && distance >= 4 && rng() % 2);
    u32 lower = VuAsm::lowerNop();
    if (storesItsResult) {
        VuAsm::Operands o;
        o.dest = w >> 21 & 15;
        o.fs = w >> 6 & 31;
        o.ft = 1 + rng() % 11;
        o.imm = static_cast<s32>(rng());
        lower = VuAsm::lower("SQ", o);
    }
    program.push_back(VuAsm::pair(lower, w));
    for (u32 i = 1; i <= std::max(distance, second); ++i)
        program.push_back(i == distance || i == second ? readPair() : quiet());
}

// An EFU op on VU1 and WAITP in the next pair: P is read (MFP) and compared only once it is there.
// The ops on operands where the engines agree: the sums of squares, their roots and reciprocals and
// ESUM on VF13, which holds small positive integers (every sum exact); ERCPR, ESQRT and ERSQRT of a
// field of VF15, a power of four (exact roots). EATANxy, EATANxz, EATAN, ESIN and EEXP are left out:
// microVU computes them by fixed series, the interpreter by the host's double-precision functions.
void efuSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    static const char* const names[] = {"ESADD", "ERSADD", "ELENG", "ERLENG",
                                        "ESUM",  "ERCPR",  "ESQRT", "ERSQRT"};
    const u32 pick = rng() % 8;
    VuAsm::Operands o;
    o.fs = pick < 5 ? 13 : 15;
    o.dest = pick < 5 ? (pick == 4 ? VuAsm::XYZW : VuAsm::XYZ) : VuAsm::select(rng() % 4);
    const auto upper = [&] {
        return VuRandomProgram::draw(rng, VuAsm::upperRows, flagReadUpperMnemonics,
                                     VuRandomProgram::vfRegisters);
    };
    program.push_back(VuAsm::pair(VuAsm::lower(names[pick], o), upper()));
    program.push_back(VuAsm::pair(VuAsm::lower("WAITP"), upper()));
}

// The program's end: an FMAC op that writes both flags, six pairs of VI operations (ISW and ISWR
// among them: after them nothing loads what they store, integers where the loads look for exact
// floats), then reads of the status and of the whole MAC flag, with the E bit on the second read or on the
// first (the second in its delay slot). The reads make microVU compute the last flags, so the end
// leaves them as the interpreter's does. The interpreter publishes flags by pipeline slot: when a
// stall completes several FMAC ops in one step (WAITQ after a division, a read of a pending
// result), the one in the highest-numbered slot stays in VI[16] and VI[17], and that can be an
// older one than microVU's. So the writer comes after every stall of the program, and nothing
// after it stalls.
void endReadingTheFlags(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    static const std::vector<const char*> writers = {"ADD", "SUB", "MUL", "MADD", "MSUB", "ADDA", "MULA"};
    program.push_back(VuAsm::pair(VuAsm::lowerNop(), VuRandomProgram::draw(rng, VuAsm::upperRows, writers,
                                                                           VuRandomProgram::vfRegisters)));
    static const std::vector<const char*> endLowers = {"IADD",   "ISUB",   "IADDI", "IAND", "IOR",
                                                       "IADDIU", "ISUBIU", "ISW",   "ISWR"};
    for (int i = 0; i < 6; ++i)
        program.push_back(VuAsm::pair(
            VuRandomProgram::draw(rng, VuAsm::lowerRows, endLowers, VuRandomProgram::viBranchFree),
            VuAsm::upper("NOP")));
    VuAsm::Operands status, mac;
    status.ft = 1 + rng() % 11;
    status.imm = 0xFFF;
    mac.ft = 1 + rng() % 11;
    const bool eOnFirst = rng() % 2;
    program.push_back(VuAsm::pair(VuAsm::lower("FSAND", status), VuAsm::upper("NOP")));
    program.push_back(VuAsm::pair(VuAsm::lower("FMOR", mac), VuAsm::upper("NOP")));
    program[program.size() - (eOnFirst ? 2 : 1)].upper |= VuAsm::eBit;
    if (!eOnFirst) program.push_back(VuAsm::pair(VuAsm::lowerNop(), VuAsm::upper("NOP")));
}

// DIV, SQRT or RSQRT on VF14 and VF15, which hold positive normal floats, and WAITQ in the next
// pair: Q is read only once it is there (the engines count the cycles before by models of their
// own).
void divisionSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    static const char* const names[] = {"DIV", "SQRT", "RSQRT"};
    VuAsm::Operands o;
    o.fs = 14;
    o.ft = 15;
    o.dest = VuAsm::select(rng() % 4, rng() % 4);
    const auto upper = [&] {
        return VuRandomProgram::draw(rng, VuAsm::upperRows, flagReadUpperMnemonics,
                                     VuRandomProgram::vfRegisters);
    };
    program.push_back(VuAsm::pair(VuAsm::lower(names[rng() % 3], o), upper()));
    program.push_back(VuAsm::pair(VuAsm::lower("WAITQ"), upper()));
}

// Bounded loops, forward branches and calls over every instruction class on both units, VU1 also
// on the VU1 thread: the registers, Q, P, R, clip, both memories and what path 1 received as on the
// interpreter, and the status (the bits statusCompared names) and MAC flags through the reads one
// to five pairs after their writers and as the end, which reads them, leaves them.
TEST_F(MicroVuRandomTest, BranchingProgramsOfEveryInstructionEndAsOnTheInterpreter)
{
    CompareRounds(
        0x3b000000u,
        [](std::mt19937& rng, int unit) {
            fillExactData(rng, unit);
            // Exact divisions and roots: positive dividends of the pool over powers of four.
            VuCoreState& vu = unitState(unit);
            for (u32& w : vu.VF[14].UL)
                do
                    w = VuRandomProgram::exactFloat(rng) & 0x7FFFFFFF;
                while (w == 0);
            for (u32& w : vu.VF[15].UL)
                w = (127 - 6 + 2 * (rng() % 7)) << 23;
            // The EFU's sums: small positive integers.
            for (float& f : vu.VF[13].F)
                f = static_cast<float>(1 + rng() % 15);
            // A GIF tag of exact floats: EOP and no loops, PACKED with four registers.
            const u32 packet = rng() % (memorySize(unit) / 16);
            const u32 tag[4] = {0x3F808000, 0x40000000, VuRandomProgram::exactFloat(rng),
                                VuRandomProgram::exactFloat(rng)};
            std::memcpy(data[unit].bytes + packet * 16, tag, 16);
            vu.VI[14].UL = packet;
            auto program = VuRandomProgram::branching(
                rng, flagReadUpperMnemonics, [unit](std::mt19937& r) { return drawEveryLower(r, unit); },
                2 + rng() % 10,
                [unit](std::mt19937& r, std::vector<VuAsm::Pair>& to) {
                    // The EFU on VU1 only: microVU gives VU0 no P (its program end stores none).
                    switch (r() % (unit ? 4 : 3)) {
                    case 0:
                        divisionSegment(r, to);
                        break;
                    case 3:
                        efuSegment(r, to);
                        break;
                    default:
                        flagReadSegment(r, to);
                        break;
                    }
                },
                endReadingTheFlags);
            const u32 statusBits = statusCompared(program);
            for (VuAsm::Pair& p : program) {
                if (p.upper & VuAsm::iBit) continue;
                const u32 op = p.lower >> 25;
                // The status reads see the bits the engines agree on; FSOR sets the others.
                if (op == 0x16) p.lower = withImm12(p.lower, imm12Of(p.lower) & statusBits);
                if (op == 0x17) p.lower = withImm12(p.lower, imm12Of(p.lower) | (0xFFF & ~statusBits));
                // ISW's base other than VI0, as the loads' and stores' (its value is in it).
                if ((op == 0x05 || (p.lower & 0xFE0007FF) == 0x800003FF) && (p.lower >> 11 & 15) == 0)
                    p.lower |= (1 + rng() % 11) << 11;
            }
            // microVU sends XGKICK's packet after the next pair, the interpreter at once: that pair
            // stores nothing, and no XGKICK sits in a delay slot (its next pair is the target's).
            const auto lowerOf = [](const VuAsm::Pair& p) { return p.upper & VuAsm::iBit ? 0u : p.lower; };
            const auto isKick = [&](const VuAsm::Pair& p) { return (lowerOf(p) & 0xFE0007FF) == 0x800006FC; };
            for (size_t i = 0; i < program.size(); ++i) {
                if (!isKick(program[i])) continue;
                if (i > 0 && lowerOf(program[i - 1]) >> 29 == 1) program[i].lower = VuAsm::lower("IADD");
                if (i + 1 == program.size() || (program[i + 1].upper & VuAsm::iBit)) continue;
                const u32 next = program[i + 1].lower, op = next >> 25, code = next & 0xFE0007FF;
                if (op == 0x01 || op == 0x05 || code == 0x8000037D || code == 0x8000037F ||
                    code == 0x800003FF)
                    program[i + 1].lower = VuAsm::lower("IADD");
            }
            // A lower op that writes a result register takes one the pair's upper op leaves alone
            // (on a write of both the engines part by design).
            for (VuAsm::Pair& p : program) {
                const u32 op = p.lower & 0xFE0007FF;
                if (p.upper & VuAsm::iBit ||
                    (op != 0x800003FD && op != 0x8000043C && op != 0x8000043D && op != 0x8000067C))
                    continue;
                u32 ft = 16 + rng() % 16;
                while (ft == (p.upper >> 6 & 31) || ft == (p.upper >> 16 & 31))
                    ft = 16 + (ft + 1) % 16;
                p.lower = (p.lower & ~(31u << 16)) | ft << 16;
            }
            // FCSET beside CLIP: microVU keeps FCSET's value, the interpreter CLIP's.
            for (VuAsm::Pair& p : program)
                if (!(p.upper & VuAsm::iBit) && p.lower >> 25 == 0x11 && (p.upper & 0x7FF) == 0x1FF)
                    p.upper = VuAsm::upper("NOP") | (p.upper & VuAsm::eBit);
            return program;
        },
        false, true, true);
}

// Wholly random micro memory (E, D and T bits rare) on the recompiler: most words are no
// translated instruction, and every run must still return and stay within the guest's memories.
// Round 243 loops over a block that starts with an illegal op, whose warning comes at every pass:
// the lines are dropped, not kept.
void MicroVuRandomTest::RandomMicroMemoryRound(int n, int unit)
{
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

TEST_F(MicroVuRandomTest, RandomMicroMemoryNeverHaltsTheHost)
{
    ConsoleSilencer quiet;
    // A VU1 program without an end stops at the ceiling: as long as a VU0 run of the same slice.
    mvuVu1RunCeiling = vuWaitSlicePairs;
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        for (int unit = 0; unit < 2; ++unit)
            RandomMicroMemoryRound(n, unit);
}

// Round 243 once took the host's memory with the warnings of its looping blocks.
TEST_F(MicroVuRandomTest, KeptRandomMicroMemoryRoundsNeverHaltTheHost)
{
    ConsoleSilencer quiet;
    mvuVu1RunCeiling = vuWaitSlicePairs;
    for (int n : {243})
        for (int unit = 0; unit < 2; ++unit)
            RandomMicroMemoryRound(n, unit);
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

namespace
{
// In MTVU mode VU0's window onto VU1's registers waits for the VU1 thread: with microVU1 busy on a
// long program there (nested loops of 10 x 0x7FFF rounds, within the thread's budget of 3,000,000
// cycles, then VF5 = VF1 + VF2 at its end), VU0's LQ of VU1's VF5 through the window sees the
// final sum.
TEST_F(MicroVuRandomTest, AWindowReadOnVu0WaitsForTheVu1ThreadsFinalRegisters)
{
    using VuAsm::lower;
    std::mt19937 rng(1);
    Attach(rng);
    VU1.VF[1] = VuVector{.F = {1, 2, 3, 4}};
    VU1.VF[2] = VuVector{.F = {10, 20, 30, 40}};
    const u32 nop = VuAsm::upper("NOP");
    const u32 filler = lower("IADD");
    const std::vector<VuAsm::Pair> vu1Program = {
        {VuAsm::lowerImmediate("IADDIU", 1, 0, 10), nop},
        {VuAsm::lowerImmediate("IADDIU", 2, 0, 0x7FFF), nop},
        {VuAsm::lowerImmediate("ISUBIU", 2, 2, 1), nop},
        {filler, nop},
        {VuAsm::lowerImmediate("IBNE", 0, 2, -3), nop},
        {filler, nop},
        {VuAsm::lowerImmediate("ISUBIU", 1, 1, 1), nop},
        {filler, nop},
        {VuAsm::lowerImmediate("IBNE", 0, 1, -8), nop},
        {filler, nop},
        {filler, VuAsm::upper("ADD", {VuAsm::XYZW, 2, 1, 5}) | VuAsm::eBit},
        {filler, nop},
    };
    for (size_t i = 0; i < vu1Program.size(); ++i) {
        std::memcpy(micro[1].bytes + 0x200 + 8 * i, &vu1Program[i].lower, 4);
        std::memcpy(micro[1].bytes + 0x200 + 8 * i + 4, &vu1Program[i].upper, 4);
    }
    // VU0: LQ.xyzw VF3, 0(VI1) with VI1 = 0x405, VU1's VF5 in the window.
    const VuAsm::Pair vu0Program[] = {{lower("LQ", {VuAsm::XYZW, 3, 1, 0, 0}), nop | VuAsm::eBit},
                                      {filler, nop}};
    for (size_t i = 0; i < 2; ++i) {
        std::memcpy(micro[0].bytes + 8 * i, &vu0Program[i].lower, 4);
        std::memcpy(micro[0].bytes + 8 * i + 4, &vu0Program[i].upper, 4);
    }
    VU0.VI[1].UL = 0x405;

    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    mvu0.Reset();
    mvu1.Reset();
    vu1Worker.Start();
    vu1Provider = &mvu1;
    vpuStat() = 0;
    vu1StartMicro(0x200);
    for (int i = 0; i < 100000 && !vu1Worker.Busy(); ++i)
        std::this_thread::yield();
    RunOn(mvu0);
    mtvuWaitIdle();
    const VuVector sum = VuVector{.F = {11, 22, 33, 44}};
    EXPECT_EQ(0, std::memcmp(&sum, &VU1.VF[5], 16)) << "VU1 ran to its end";
    EXPECT_EQ(0, std::memcmp(&sum, &VU0.VF[3], 16)) << "VU0 read VU1's final VF5";
    EXPECT_EQ(0u, VU1.VI[1].UL);
}
} // namespace

namespace
{
// A VU1 program that builds a GIF packet in its data memory and kicks it, on microVU1 on the VU1
// thread: path 1 receives the packet worked out by hand, as the interpreter sends it on the core
// thread, and the registers end alike. The tag (NLOOP 2, EOP, PACKED, one register: A+D) and the
// first quadword come from VF1 and VF2; the second is VF2 with x doubled by the pair's upper op.
TEST_F(MicroVuRandomTest, AKickOnTheVu1ThreadSendsThePacketItsProgramBuilt)
{
    using VuAsm::lower;
    const u32 nop = VuAsm::upper("NOP");
    VuAsm::Operands base;
    base.ft = 1;
    base.imm = 0x40;
    const std::vector<VuAsm::Pair> program = {
        {lower("IADDIU", base), nop},
        {lower("SQ", {VuAsm::XYZW, 1, 1, 0, 0}), VuAsm::upper("ADD", {VuAsm::X, 2, 2, 3})},
        {lower("SQ", {VuAsm::XYZW, 1, 2, 0, 1}), nop},
        {lower("SQ", {VuAsm::XYZW, 1, 3, 0, 2}), nop},
        {lower("XGKICK", {0, 0, 1}), nop | VuAsm::eBit},
        {lower("IADD"), nop},
    };
    const u32 expected[12] = {0x00008002, 0x10000000, 0x0000000E, 0, 0x40000000, 0,
                              0x7F,       0,          0x40800000, 0, 0x7F,       0};
    MicroVuSnapshot ends[2];
    for (int engine = 0; engine < 2; ++engine) {
        PathOneSpans pathOne;
        std::mt19937 rng(2);
        Attach(rng);
        for (size_t i = 0; i < program.size(); ++i) {
            std::memcpy(micro[1].bytes + 0x100 + 8 * i, &program[i].lower, 4);
            std::memcpy(micro[1].bytes + 0x100 + 8 * i + 4, &program[i].upper, 4);
        }
        const u32 tag[4] = {0x00008002, 0x10000000, 0x0000000E, 0};
        const u32 first[4] = {0x40000000, 0, 0x7F, 0};
        std::memcpy(VU1.VF[1].UL, tag, 16);
        std::memcpy(VU1.VF[2].UL, first, 16);
        std::memcpy(VU1.VF[3].UL, first, 16);
        VU1.VI[REG_TPC].UL = 0x100;
        if (engine)
            RunOnTheVu1Thread();
        else
            RunOn(Interpreter(1));
        ends[engine] = mvuTakeSnapshot(1);
        ends[engine].pathOne = pathOne.All();
        const char* const name = engine ? "microVU1 on the VU1 thread" : "the interpreter";
        ASSERT_EQ(sizeof(expected), ends[engine].pathOne.size()) << name;
        EXPECT_EQ(0, std::memcmp(expected, ends[engine].pathOne.data(), sizeof(expected))) << name;
        EXPECT_EQ(0, std::memcmp(expected, data[1].bytes + 0x400, sizeof(expected))) << name << ": memory";
    }
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, std::memcmp(&ends[0].VF[i], &ends[1].VF[i], 16)) << "VF" << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ends[0].VI[i], ends[1].VI[i]) << "VI" << i;
    EXPECT_EQ(ends[0].tpc, ends[1].tpc);
    EXPECT_EQ(0x40u, ends[1].VI[1]);
    EXPECT_EQ(0x130u, ends[1].tpc);
}
} // namespace

namespace
{
// Sums `count` quadwords of VU1 data memory from 0, `rounds` times, into VF1 and stores the sum at
// quadword 0x3F0: the counts are in the program's words, so every new count is a new program.
std::vector<VuAsm::Pair> summingProgram(u32 count, u32 rounds)
{
    using VuAsm::lower;
    const u32 nop = VuAsm::upper("NOP"), filler = lower("IADD");
    return {
        {VuAsm::lowerImmediate("IADDIU", 3, 0, static_cast<s32>(rounds)), nop},
        {lower("LQ", {VuAsm::XYZW, 1, 0, 0, 0x3F1}), nop}, // zeros
        {VuAsm::lowerImmediate("IADDIU", 1, 0, static_cast<s32>(count)), nop},
        {VuAsm::lowerImmediate("IADDIU", 2, 0, 0), nop},
        {lower("LQI", {VuAsm::XYZW, 2, 2}), nop},
        {VuAsm::lowerImmediate("ISUBIU", 1, 1, 1), VuAsm::upper("ADD", {VuAsm::XYZW, 2, 1, 1})},
        {filler, nop},
        {VuAsm::lowerImmediate("IBNE", 0, 1, -4), nop},
        {filler, nop},
        {VuAsm::lowerImmediate("ISUBIU", 3, 3, 1), nop},
        {filler, nop},
        {VuAsm::lowerImmediate("IBNE", 0, 3, -10), nop},
        {filler, nop},
        {lower("SQ", {VuAsm::XYZW, 0, 1, 0, 0x3F0}), nop | VuAsm::eBit},
        {filler, nop},
    };
}

// The VU1 thread runs microVU1 on programs that keep changing (each written through the command
// ring as VIF's MPG writes it, then started), with a record cap so low that the unit restarts
// every few programs, after a Reset that maps a 16 MB cache; meanwhile the core thread writes,
// compiles, runs and now and then resets microVU0 on straight programs. Every VU1 sum is the one
// worked out from the data, every VU0 run ends as on the interpreter. Seeded, under a watchdog.
TEST_F(MicroVuRandomTest, TheVu1ThreadRestartingItsCacheBesideVu0OnTheCoreThreadGivesTheRightResults)
{
    TestWatchdog watchdog(240, "the two microVU units on two threads");
    std::mt19937 rng(0x3a000000u);
    Attach(rng);
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    vu1Provider = &mvu1;
    mvu1.SetCacheReserveMb(16);
    mvu1.Reset();
    mvu0.Reset();
    mvuRecordCapBytes = 4 * sizeof(MvuProgram);
    vu1Worker.Start();
    u32 vu1Programs = 0, vu0Resets = 0;
    const int iterations = randomGuestRounds(150);
    for (int n = 0; n < iterations; ++n) {
        // VU1's next program and data, through the ring.
        const u32 count = 1 + rng() % 255, rounds = 1 + rng() % 8;
        std::vector<u32> values(4 * count);
        u32 sums[4] = {};
        for (u32 i = 0; i < values.size(); ++i) {
            const u32 v = rng() % 256;
            sums[i % 4] += v;
            const float f = static_cast<float>(v);
            std::memcpy(&values[i], &f, 4);
        }
        const auto program = summingProgram(count, rounds);
        mtvuQueueDataWrite(0, values.data(), static_cast<u32>(values.size() * 4));
        mtvuQueueMicroWrite(0, program.data(), static_cast<u32>(program.size() * sizeof(VuAsm::Pair)));
        vu1StartMicro(0);
        ++vu1Programs;

        // VU0 meanwhile: a straight program on the interpreter, then on microVU0.
        const u32 seed = rng();
        const auto prepareVu0 = [seed] {
            std::mt19937 r(seed);
            std::memset(&VU0, 0, sizeof(VU0));
            VU0.microMem = micro[0].bytes;
            VU0.dataMem = data[0].bytes;
            VU0.VF[0].F[3] = 1.0f;
            std::memset(micro[0].bytes, 0, 0x1000);
            RandomRegisters(r, 0);
            const auto p = VuRandomProgram::straight(r, upperMnemonics, lowerMnemonics, 2 + r() % 40);
            std::memcpy(micro[0].bytes, p.data(), p.size() * sizeof(VuAsm::Pair));
        };
        const auto runVu0 = [](VuCpuProvider& provider) {
            vpuStat() |= provider.RunningBit();
            for (int i = 0; i < 16 && provider.Running(); ++i)
                provider.Execute(vuWaitSlicePairs);
        };
        prepareVu0();
        runVu0(int0);
        const VuCoreState oracle = VU0;
        prepareVu0();
        if (rng() % 8 == 0) {
            mvu0.Reset();
            ++vu0Resets;
        }
        mvu0.Clear(0, 0);
        runVu0(mvu0);
        const std::string what = "round " + std::to_string(n);
        EXPECT_EQ(0, std::memcmp(oracle.VF, VU0.VF, sizeof(VU0.VF))) << what << ": VU0's VF";
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(oracle.VI[i].UL, VU0.VI[i].UL) << what << ": VU0's VI" << i;
        EXPECT_EQ(0, std::memcmp(&oracle.ACC, &VU0.ACC, 16)) << what << ": VU0's ACC";

        // Now VU1's sum.
        mtvuWaitIdle();
        float expected[4];
        for (int lane = 0; lane < 4; ++lane)
            expected[lane] = static_cast<float>(sums[lane] * rounds);
        EXPECT_EQ(0, std::memcmp(expected, VU1.VF[1].F, 16)) << what << ": VU1's VF1";
        EXPECT_EQ(0, std::memcmp(expected, data[1].bytes + 0x3F00, 16)) << what << ": VU1's stored sum";
        EXPECT_EQ(count, VU1.VI[2].UL) << what;
        EXPECT_EQ(0u, VU1.VI[1].UL | VU1.VI[3].UL) << what;
        if (HasFailure()) break;
    }
    EXPECT_LT(0u, vu0Resets);
    EXPECT_TRUE(vu1Worker.IsRunning());
    // Each start made a program; the count starts again at each restart.
    EXPECT_LT(static_cast<u32>(mvuUnit1.programCount), vu1Programs / 4) << "microVU1 restarted";
}
} // namespace
