// COP2 (VU0 macro mode) translated inside EE blocks, against the EE interpreter's COP2 routines:
// every SPECIAL1/SPECIAL2 operation alone in a block over random dests, registers and clamp rows
// on exact operands, the whole VU0 state and the EE registers compared; the transfers, the
// interlock, the branches on VU1's busy bit, the micro-program calls and the encodings that name
// nothing, with the values worked by hand where the two engines part by design.
#include <random>
#include <string>

#include "EeRecTestSupport.h"

#include "Utilities/GuestFault.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "core/ee/CoreThreadLink.h"
#include "tests/core/vu/VuRandomProgram.h"
#include "tests/core/vu/cop2/Cop2TestSupport.h"
#include "tests/core/vu/VuTestProgram.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/microVU/MicroVuMacro.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

namespace
{
using namespace EeWord;

const u32 base = 0x00180000;

// A micro-mode word of VU0 as the EE's COP2 word: the operation and operand fields are the same,
// bits 25-31 become COP2 with its CO bit.
u32 cop2(u32 microWord)
{
    return 0x4a000000 | (microWord & 0x01ffffff);
}
// QMFC2 (1), CFC2 (2), QMTC2 (5), CTC2 (6) by rs; i the interlock bit.
u32 transfer(int rs, int rt, int rd, bool i = false)
{
    return 0x48000000 | u32(rs) << 21 | u32(rt) << 16 | u32(rd) << 11 | (i ? 1u : 0u);
}
u32 qmfc2(int rt, int rd, bool i = false)
{
    return transfer(1, rt, rd, i);
}
u32 cfc2(int rt, int rd, bool i = false)
{
    return transfer(2, rt, rd, i);
}
u32 qmtc2(int rt, int rd, bool i = false)
{
    return transfer(5, rt, rd, i);
}
u32 ctc2(int rt, int rd, bool i = false)
{
    return transfer(6, rt, rd, i);
}
// BC2F (0), BC2T (1), BC2FL (2), BC2TL (3).
u32 bc2(int kind, s32 words)
{
    return 0x49000000 | u32(kind) << 16 | (u32(words) & 0xffff);
}

// The VU state both engines start from and what the comparison reads of it.
struct VuStates {
    VuCoreState vu0, vu1;
    u8 data0[0x1000];

    void Save()
    {
        std::memcpy(&vu0, &VU0, sizeof(VU0));
        std::memcpy(&vu1, &VU1, sizeof(VU1));
        std::memcpy(data0, VU0.dataMem, sizeof(data0));
    }
    void Restore() const
    {
        u8* const d0 = VU0.dataMem;
        u8* const m0 = VU0.microMem;
        u8* const d1 = VU1.dataMem;
        u8* const m1 = VU1.microMem;
        std::memcpy(&VU0, &vu0, sizeof(VU0));
        std::memcpy(&VU1, &vu1, sizeof(VU1));
        VU0.dataMem = d0;
        VU0.microMem = m0;
        VU1.dataMem = d1;
        VU1.microMem = m1;
        std::memcpy(VU0.dataMem, data0, sizeof(data0));
    }
};

// vuOverflow, vuExtraOverflow, vuSignOverflow.
struct ClampRow {
    bool overflow, extra, sign;
};
const ClampRow clampRows[] = {
    {false, false, false}, {true, false, false}, {true, false, true}, {true, true, false}, {true, true, true},
};

class EeRecCop2 : public EeRecTest
{
protected:
    void SetUp() override
    {
        EeRecTest::SetUp();
        ASSERT_NE(VU0.dataMem, nullptr);
        savedMxcsr = fpuMxcsrActive.bitmask;
        // Both engines round to nearest: the interpreter's macro routines always do.
        fpuMxcsrActive.bitmask = 0x1F80;
        vuResetRegisterFiles();
        vpuStat() = 0;
        vif0Regs().stat = vif1Regs().stat = 0;
    }
    void TearDown() override
    {
        fpuMxcsrActive.bitmask = savedMxcsr;
        vuMicroStartHook = nullptr;
        vpuStat() = 0;
        EeRecTest::TearDown();
    }

    // Runs words (then a BREAK) from base on both engines from the same VU and EE state; the EE
    // registers and the VU state compared.
    void CompareOnBoth(const std::vector<u32>& words, const std::function<void()>& init,
                       bool statusBits4And5 = true)
    {
        std::vector<u32> program = words;
        program.push_back(opBreak);
        Place(base, program);
        CompareFrom(base, init, statusBits4And5);
    }
    // The same for a program in place.
    void CompareFrom(u32 pc, const std::function<void()>& init, bool statusBits4And5 = true)
    {
        VuStates start;
        start.Save();
        Start(pc);
        if (init) init();
        const EeRunCapture a = Run(false);
        VuStates want;
        want.Save();
        start.Restore();
        Start(pc);
        if (init) init();
        const EeRunCapture b = Run(true);
        VuStates got;
        got.Save();
        start.Restore();
        ASSERT_EQ(a.result.stop, EeRunStop::Break);
        ASSERT_EQ(b.result.stop, EeRunStop::Break);
        for (int r = 0; r < 32; ++r) {
            EXPECT_EQ(a.gpr[r]._u64[0], b.gpr[r]._u64[0]) << "r" << r;
            EXPECT_EQ(a.gpr[r]._u64[1], b.gpr[r]._u64[1]) << "r" << r << " upper";
        }
        ExpectSameVu(got, want, statusBits4And5);
    }

    static void ExpectSameVu(const VuStates& got, const VuStates& want, bool statusBits4And5)
    {
        for (int u = 0; u < 2; ++u) {
            const VuCoreState& g = u ? got.vu1 : got.vu0;
            const VuCoreState& w = u ? want.vu1 : want.vu0;
            for (int r = 0; r < 32; ++r)
                for (int f = 0; f < 4; ++f)
                    EXPECT_EQ(g.VF[r].UL[f], w.VF[r].UL[f])
                        << std::hex << "VU" << u << " VF" << std::dec << r << "xyzw"[f];
            for (int r = 0; r < 16; ++r)
                EXPECT_EQ(g.VI[r].UL, w.VI[r].UL) << "VU" << u << " VI" << r;
        }
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(got.vu0.ACC.UL[f], want.vu0.ACC.UL[f]) << "ACC"
                                                             << "xyzw"[f];
        // The sticky bits accumulate differently by design: microVU ORs them into VI[16].
        const u32 statusMask = statusBits4And5 ? 0x3f : 0x0f;
        EXPECT_EQ(got.vu0.VI[REG_STATUS].UL & statusMask, want.vu0.VI[REG_STATUS].UL & statusMask)
            << "status";
        EXPECT_EQ(got.vu0.VI[REG_MAC].UL & 0xff, want.vu0.VI[REG_MAC].UL & 0xff) << "MAC Z and S";
        EXPECT_EQ(got.vu0.VI[REG_CLIP].UL, want.vu0.VI[REG_CLIP].UL) << "clip";
        EXPECT_EQ(got.vu0.VI[REG_R].UL, want.vu0.VI[REG_R].UL) << "R";
        EXPECT_EQ(got.vu0.VI[REG_I].UL, want.vu0.VI[REG_I].UL) << "I";
        EXPECT_EQ(got.vu0.VI[REG_Q].UL, want.vu0.VI[REG_Q].UL) << "Q";
        EXPECT_EQ(std::memcmp(got.data0, want.data0, sizeof(got.data0)), 0) << "VU0 data memory";
    }

    // Exact floats everywhere, VI1-15 random, the flags and their working words alike; VU1 (which
    // VU0's loads and stores reach through their window) and VU0's data memory too.
    static void RandomVu(std::mt19937& rng)
    {
        VuRandomProgram::exactRegisters(VU1, rng);
        VuRandomProgram::exactRegisters(VU0, rng);
        for (u32 b = 0; b < 0x1000; b += 4) {
            const u32 f = VuRandomProgram::exactFloat(rng);
            std::memcpy(VU0.dataMem + b, &f, 4);
        }
        VU0.VI[REG_R].UL = 0x3f800000 | (rng() & 0x7fffff);
    }

    u32 savedMxcsr = 0;
};

// The lower operations of the SPECIAL tables.
const std::vector<const char*> lowerMacroMnemonics = {
    "IADD", "ISUB",  "IADDI", "IAND", "IOR",  "MOVE", "MR32", "LQI",   "SQI",  "LQD",   "SQD",  "DIV",
    "SQRT", "RSQRT", "WAITQ", "MTIR", "MFIR", "ILWR", "ISWR", "RNEXT", "RGET", "RINIT", "RXOR",
};

// FDIV operands whose results are exact: a power-of-two divisor, a square, a power of four.
void exactFdivOperands(const std::string& name, u32 word, std::mt19937& rng)
{
    const u32 fs = (word >> 11) & 31, ft = (word >> 16) & 31, fsf = (word >> 21) & 3, ftf = (word >> 23) & 3;
    const u32 exponent = 127 - 4 + rng() % 9;
    if (name == "DIV") {
        if (fs) VU0.VF[fs].UL[fsf] = VuRandomProgram::exactFloat(rng);
        if (ft) VU0.VF[ft].UL[ftf] = (rng() & 1) << 31 | exponent << 23;
    } else if (name == "SQRT") {
        const float k = static_cast<float>(1 + rng() % 2047) / 64.0f;
        if (ft) VU0.VF[ft].F[ftf] = k * k;
    } else if (name == "RSQRT") {
        if (fs) VU0.VF[fs].UL[fsf] = VuRandomProgram::exactFloat(rng);
        if (ft) VU0.VF[ft].UL[ftf] = (127 - 4 + 2 * (rng() % 5)) << 23;
    }
}

TEST_F(EeRecCop2, EveryMacroOperationMatchesTheInterpreter)
{
    std::mt19937 rng(20261227);
    std::vector<const char*> uppers = VuRandomProgram::allUpperMnemonics();
    int cases = 0;
    // microVU emits SSE4.1 forms where the host has them, SSE2 sequences otherwise.
    for (const ClampRow& clamps : clampRows) {
        for (const bool sse41 : {true, false}) {
            const ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            coreConfig.Cpu.Recompiler.vuOverflow = clamps.overflow;
            coreConfig.Cpu.Recompiler.vuExtraOverflow = clamps.extra;
            coreConfig.Cpu.Recompiler.vuSignOverflow = clamps.sign;
            for (int upper = 1; upper >= 0; --upper) {
                const std::vector<const char*>& names = upper ? uppers : lowerMacroMnemonics;
                for (const char* name : names) {
                    const std::string n = name;
                    if (n == "NOP") continue;
                    for (int k = 0; k < 3; ++k) {
                        u32 micro = upper ? VuRandomProgram::draw(rng, VuAsm::upperRows, {name},
                                                                  VuRandomProgram::vfRegisters)
                                          : VuRandomProgram::draw(rng, VuAsm::lowerRows, {name},
                                                                  VuRandomProgram::viRegisters);
                        // The lower ops that write a VF register write one of VF16-31: a write to VF0
                        // is where the engines part (RNEXT steps R on microVU only).
                        if (!upper && (n == "MOVE" || n == "MR32" || n == "LQI" || n == "LQD" ||
                                       n == "MFIR" || n == "RNEXT" || n == "RGET"))
                            micro |= 16u << 16;
                        const u32 word = cop2(micro);
                        SCOPED_TRACE(testing::Message() << name << " 0x" << std::hex << word << std::dec
                                                        << " clamps " << clamps.overflow << clamps.extra
                                                        << clamps.sign << (sse41 ? "" : " without SSE4.1"));
                        RandomVu(rng);
                        const bool fdiv = n == "DIV" || n == "SQRT" || n == "RSQRT";
                        if (fdiv) exactFdivOperands(n, word, rng);
                        // The interpreter's outer products keep w's MAC bits of its working word,
                        // microVU's clear them (dest xyz): both start clear.
                        if (n.rfind("OPM", 0) == 0) VU0.nextMacFlags = VU0.VI[REG_MAC].UL &= ~0x1111u;
                        // The front leaves the status of an FDIV op alone; the interpreter publishes
                        // its working word, whose I and D an FDIV without error clears.
                        CompareOnBoth({word}, nullptr, !fdiv);
                        ++cases;
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 2000);
}

TEST_F(EeRecCop2, SequencesInOneBlockMatchTheInterpreter)
{
    // The register cache is empty around each op and flags and Q go through VU0's registers:
    // an op reads what the one before wrote.
    const u32 vaddx = cop2(VuAsm::upper("ADDx", {VuAsm::X, 2, 1, 3}));    // vf3.x = vf1.x + vf2.x
    const u32 vmulq = cop2(VuAsm::upper("MULq", {VuAsm::XYZW, 0, 3, 4})); // vf4 = vf3 * Q
    const u32 vdiv = cop2(VuAsm::lower("DIV", {VuAsm::select(0, 0), 2, 1, 0}));
    const u32 vsubw = cop2(VuAsm::upper("SUBw", {VuAsm::XYZW, 2, 4, 5}));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        RandomVu(rng);
        VU0.VF[2].UL[0] = 0x40000000; // 2.0: the DIV's divisor
        CompareOnBoth({vaddx, vdiv, vmulq, vsubw, cfc2(5, REG_MAC), qmfc2(6, 4), cfc2(7, REG_Q)}, nullptr,
                      false);
        if (HasFailure()) return;
    }
    // In the delay slot of a register jump, whose target the branch keeps in a host register that
    // the macro operation's flush gives back: the jump still lands (past the ADDIU).
    for (const u32 jump : {jr(5), jalr(31, 5)}) {
        SCOPED_TRACE(jump);
        RandomVu(rng);
        CompareOnBoth({jump, vaddx, nop, addiu(6, 0, 1)}, [] { cpuRegs.gpr[5]._u64[0] = base + 16; });
        EXPECT_EQ(cpuRegs.gpr[6]._u64[0], 0u);
        EXPECT_EQ(cpuRegs.pc, 0x80000180u) << "at the BREAK's vector";
    }
}

// ---------------------------------------------------------------------------------------
// Transfers, by hand

TEST_F(EeRecCop2, TransfersWorkedByHand)
{
    struct Row {
        const char* why;
        u32 word;
        std::function<void()> init;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"CFC2 of VI1 = 0x8000 zero-extends", cfc2(5, 1), [] { VU0.VI[1].UL = 0x8000; },
         [] { EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 0x8000u); }},
        {"CFC2 of a control register with bit 31 set sign-extends", cfc2(5, REG_CLIP),
         [] { VU0.VI[REG_CLIP].UL = 0x80000001; },
         [] { EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 0xffffffff80000001ull); }},
        {"CFC2 keeps the upper doubleword", cfc2(5, 3),
         [] {
             VU0.VI[3].UL = 0x1234;
             cpuRegs.gpr[5]._u64[1] = 0x1122334455667788ull;
         },
         [] { EXPECT_EQ(cpuRegs.gpr[5]._u64[1], 0x1122334455667788ull); }},
        {"CTC2 to R ORs the exponent bits", ctc2(5, REG_R), [] { cpuRegs.gpr[5]._u64[0] = 0x12345; },
         [] { EXPECT_EQ(VU0.VI[REG_R].UL, 0x3f812345u); }},
        {"CTC2 to R masks nothing", ctc2(5, REG_R), [] { cpuRegs.gpr[5]._u64[0] = 0xffffffff; },
         [] { EXPECT_EQ(VU0.VI[REG_R].UL, 0xffffffffu); }},
        {"FBRST 0x202 resets both units and keeps no bit", ctc2(5, REG_FBRST),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0x202;
             vpuStat() = vpuStatVu0Running | vpuStatVu1Running;
             vif0Regs().stat = vif1Regs().stat = VifStat::VEW;
         },
         [] {
             EXPECT_EQ(VU0.VI[REG_FBRST].UL, 0u);
             EXPECT_EQ(vpuStat() & (vpuStatVu0Running | vpuStatVu1Running), 0u);
             EXPECT_EQ(vif0Regs().stat & VifStat::VEW, 0u);
             EXPECT_EQ(vif1Regs().stat & VifStat::VEW, 0u);
         }},
        {"FBRST 0xC0C resets nothing and keeps the enables", ctc2(5, REG_FBRST),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0xc0c;
             vpuStat() = vpuStatVu0Running | vpuStatVu1Running;
             vif0Regs().stat = vif1Regs().stat = VifStat::VEW;
         },
         [] {
             EXPECT_EQ(VU0.VI[REG_FBRST].UL, 0xc0cu);
             EXPECT_EQ(vpuStat() & (vpuStatVu0Running | vpuStatVu1Running),
                       vpuStatVu0Running | vpuStatVu1Running);
             vpuStat() = 0;
         }},
        {"a reset unit's enable bits stay, written after the reset", ctc2(5, REG_FBRST),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0x20e;
             vpuStat() = vpuStatVu1Running;
         },
         [] { EXPECT_EQ(VU0.VI[REG_FBRST].UL, 0x00cu); }},
        {"MAC is read-only", ctc2(5, REG_MAC),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0xffff;
             VU0.VI[REG_MAC].UL = 0x12;
         },
         [] { EXPECT_EQ(VU0.VI[REG_MAC].UL, 0x12u); }},
        {"TPC is read-only", ctc2(5, REG_TPC),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0x100;
             VU0.VI[REG_TPC].UL = 0x40;
         },
         [] { EXPECT_EQ(VU0.VI[REG_TPC].UL, 0x40u); }},
        {"VPU_STAT is read-only", ctc2(5, REG_VPU_STAT), [] { cpuRegs.gpr[5]._u64[0] = 0x101; },
         [] { EXPECT_EQ(vpuStat(), 0u); }},
        {"CTC2 to VI1 stores all 32 bits", ctc2(5, 1), [] { cpuRegs.gpr[5]._u64[0] = 0x12345678; },
         [] { EXPECT_EQ(VU0.VI[1].UL, 0x12345678u); }},
        {"CTC2 from r0 stores 0", ctc2(0, REG_STATUS), [] { VU0.VI[REG_STATUS].UL = 0xfff; },
         [] { EXPECT_EQ(VU0.VI[REG_STATUS].UL, 0u); }},
        {"QMTC2 moves 128 bits", qmtc2(5, 7),
         [] {
             cpuRegs.gpr[5]._u64[0] = 0x1111111122222222ull;
             cpuRegs.gpr[5]._u64[1] = 0x3333333344444444ull;
         },
         [] {
             EXPECT_EQ(VU0.VF[7].UL[0], 0x22222222u);
             EXPECT_EQ(VU0.VF[7].UL[3], 0x33333333u);
         }},
        {"QMTC2 to VF0 changes nothing", qmtc2(5, 0), [] { cpuRegs.gpr[5]._u64[0] = 0x1234; },
         [] {
             EXPECT_EQ(VU0.VF[0].UL[0], 0u);
             EXPECT_EQ(VU0.VF[0].UL[3], 0x3f800000u);
         }},
        {"QMFC2 moves 128 bits", qmfc2(5, 7),
         [] {
             for (u32 f = 0; f < 4; ++f)
                 VU0.VF[7].UL[f] = 0xa0 + f;
         },
         [] {
             EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 0x000000a1000000a0ull);
             EXPECT_EQ(cpuRegs.gpr[5]._u64[1], 0x000000a3000000a2ull);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        vuResetRegisterFiles();
        Place(base, {row.word, opBreak});
        Start(base);
        row.init();
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        row.check();
    }
}

TEST_F(EeRecCop2, AKnownGprIsStoredBeforeItsTransferAndForgottenAfterAMove)
{
    // r5 is a constant of the block when QMTC2 reads it; r6 a constant that CFC2 overwrites and
    // the DADDU after reads.
    Place(base, {lui(5, 0x1234), ori(6, 0, 7), qmtc2(5, 3), ctc2(6, 2), cfc2(6, 1), daddu(7, 6, 0), opBreak});
    vuResetRegisterFiles();
    Start(base);
    VU0.VI[1].UL = 0x55;
    ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
    EXPECT_EQ(VU0.VF[3].UL[0], 0x12340000u);
    EXPECT_EQ(VU0.VI[2].UL, 7u);
    EXPECT_EQ(cpuRegs.gpr[7]._u64[0], 0x55u);
}

TEST_F(EeRecCop2, AMacroOperationClampsAsTheSettingsOfItsTranslationSay)
{
    // MULx with dest x clamps fs with the plain overflow clamp: +inf times 1 is the largest
    // finite float with it and stays +inf without it.
    Place(base, {cop2(VuAsm::upper("MULx", {VuAsm::X, 2, 1, 3})), opBreak});
    for (const bool overflow : {true, false, true}) {
        coreConfig.Cpu.Recompiler.SetVuClampMode(overflow ? VuClampMode::Normal : VuClampMode::None);
        eeRecompilerCpu.ResetState();
        Start(base);
        VU0.VF[1].UL[0] = 0x7F800000;
        VU0.VF[2].UL[0] = 0x3F800000;
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        EXPECT_EQ(overflow ? 0x7F7FFFFFu : 0x7F800000u, VU0.VF[3].UL[0]) << "overflow clamp " << overflow;
    }
}

TEST_F(EeRecCop2, StatusWrittenByCtc2ReadsBackAsItsTwelveBits)
{
    Place(base, {ctc2(5, REG_STATUS), cfc2(6, REG_STATUS), opBreak});
    for (u32 v = 0; v < 0x1000; ++v) {
        Start(base);
        cpuRegs.gpr[5]._u64[0] = v;
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        ASSERT_EQ(cpuRegs.gpr[6]._u64[0], v) << v;
    }
}

TEST_F(EeRecCop2, OnlyTheFlagSettingOperationsWriteStatusAndMac)
{
    // vf1.x = 1, vf2.x = -1: the sum is zero, Z of x in the MAC (bit 3), Z and ZS in the status.
    const u32 vadd = cop2(VuAsm::upper("ADD", {VuAsm::X, 2, 1, 3}));
    struct Row {
        const char* name;
        u32 word;
        bool writes;
    };
    const Row rows[] = {
        {"VADD.x", vadd, true},
        {"VMAX", cop2(VuAsm::upper("MAX", {VuAsm::XYZW, 2, 1, 3})), false},
        {"VMINI", cop2(VuAsm::upper("MINI", {VuAsm::XYZW, 2, 1, 3})), false},
        {"VITOF0", cop2(VuAsm::upper("ITOF0", {VuAsm::XYZW, 3, 1, 0})), false},
        {"VFTOI0", cop2(VuAsm::upper("FTOI0", {VuAsm::XYZW, 3, 1, 0})), false},
        {"VABS", cop2(VuAsm::upper("ABS", {VuAsm::XYZW, 3, 1, 0})), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vuResetRegisterFiles();
        VU0.VF[1].F[0] = 1.0f;
        VU0.VF[2].F[0] = -1.0f;
        VU0.VI[REG_STATUS].UL = 0;
        VU0.VI[REG_MAC].UL = 0xabcd;
        Place(base, {row.word, opBreak});
        Start(base);
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        EXPECT_EQ(VU0.VI[REG_MAC].UL, row.writes ? 0x0008u : 0xabcdu);
        EXPECT_EQ(VU0.VI[REG_STATUS].UL, row.writes ? 0x041u : 0u);
    }
}

// ---------------------------------------------------------------------------------------
// Emitted code

class EeRecCop2Code : public EeRecCop2
{
protected:
    static std::vector<u8> CodeOf(u32 word)
    {
        return Emitted([word] {
            resetX86slots();
            resetXMMslots();
            resetMMXslots();
            eeConstMask = 1;
            cpuRegs.code = word;
            recCompilePc = base + 4;
            cop2RecDispatch();
        });
    }
};

TEST_F(EeRecCop2Code, TransfersToVf0AndR0EmitOnlyTheInterlock)
{
    EXPECT_TRUE(CodeOf(qmtc2(5, 0)).empty());
    EXPECT_TRUE(CodeOf(qmfc2(0, 5)).empty());
    EXPECT_TRUE(CodeOf(cfc2(0, 5)).empty());
    EXPECT_TRUE(CodeOf(ctc2(5, 0)).empty());
    // With the I bit: the same bytes as a transfer that does nothing else and waits the same way.
    EXPECT_FALSE(CodeOf(qmtc2(5, 0, true)).empty());
    EXPECT_EQ(CodeOf(qmtc2(5, 0, true)), CodeOf(ctc2(5, 0, true))) << "to the M bit";
    EXPECT_EQ(CodeOf(qmfc2(0, 5, true)), CodeOf(cfc2(0, 5, true))) << "to the end";
    EXPECT_NE(CodeOf(qmfc2(0, 5, true)), CodeOf(qmtc2(5, 0, true)));
}

TEST_F(EeRecCop2Code, WaitqAndNopEmitNothingAndBadEncodingsOnlyReport)
{
    EXPECT_TRUE(CodeOf(cop2(VuAsm::lower("WAITQ"))).empty());
    EXPECT_TRUE(CodeOf(0x4a0002ff).empty()) << "VNOP";
    console.Take();
    struct Row {
        const char* why;
        u32 word;
    };
    const Row rows[] = {
        {"rs 3", 0x48600000},
        {"BC2 selector 4", 0x49040000},
        {"SPECIAL1 entry 51", 0x4a000033},
        {"SPECIAL2 index 43", 0x4a0002bf},
        {"SPECIAL2 index 68", 0x4a00047c},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_TRUE(CodeOf(row.word).empty());
        const std::vector<RecordedLine> lines = console.Take();
        char text[64];
        std::snprintf(text, sizeof(text), "Cop2 bad opcode: %x", row.word);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, std::wstring(text, text + std::strlen(text)));
        EXPECT_EQ(lines[0].color, Color_StrongRed);
    }
}

TEST_F(EeRecCop2, ABadEncodingIsReportedOncePerTranslationAndDoesNothing)
{
    Place(base, {0x48600000, addiu(5, 5, 1), opBreak});
    console.Take();
    for (int run = 0; run < 3; ++run) {
        Start(base);
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 1u) << "the block goes on past it";
    }
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"Cop2 bad opcode: 48600000"});
}

// ---------------------------------------------------------------------------------------
// Branches

TEST_F(EeRecCop2, BranchesOnVif1VewWithTheirDelaySlots)
{
    // The slot sets r5, the word after it r6, the target r7.
    for (int kind = 0; kind < 4; ++kind) {
        for (const bool vew : {false, true}) {
            const bool likely = kind & 2, onBusy = kind & 1;
            const bool taken = onBusy == vew;
            SCOPED_TRACE(testing::Message()
                         << "BC2" << (onBusy ? "T" : "F") << (likely ? "L" : "") << " VEW " << vew);
            Place(base, {bc2(kind, 3), addiu(5, 0, 1), addiu(6, 0, 1), opBreak, addiu(7, 0, 1), opBreak});
            Start(base);
            vif1Regs().stat = vew ? u32{VifStat::VEW} : 0u;
            ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
            EXPECT_EQ(cpuRegs.gpr[5]._u64[0], (taken || !likely) ? 1u : 0u) << "the delay slot";
            EXPECT_EQ(cpuRegs.gpr[6]._u64[0], taken ? 0u : 1u);
            EXPECT_EQ(cpuRegs.gpr[7]._u64[0], taken ? 1u : 0u);
            // The same on the interpreter.
            CompareOnBoth({bc2(kind, 3), addiu(5, 0, 1), addiu(6, 0, 1), opBreak, addiu(7, 0, 1)},
                          [vew] { vif1Regs().stat = vew ? u32{VifStat::VEW} : 0u; });
        }
    }
}

// ---------------------------------------------------------------------------------------
// Programs of VU0: the interlock and the calls

struct StartRecord {
    int unit;
    u32 address;
};
std::vector<StartRecord> starts;
void recordStart(int unit, u32 address)
{
    starts.push_back({unit, address});
}

class EeRecCop2Programs : public EeRecCop2
{
protected:
    void SetUp() override
    {
        EeRecCop2::SetUp();
        ASSERT_NE(VU0.microMem, nullptr);
        starts.clear();
        vuMicroStartHook = recordStart;
    }
    // IADDIU VI01, VI01, 1 on every pair of micro memory; extra bits on the pair at address.
    static void Fill(VuCoreState& vu, u32 size, u32 address, u32 extraBits)
    {
        for (u32 a = 0; a < size; a += 8) {
            const u32 upper = VuTestProgram::upperNop | (a == address ? extraBits : 0);
            std::memcpy(vu.microMem + a, &VuTestProgram::countOne, 4);
            std::memcpy(vu.microMem + a + 4, &upper, 4);
        }
    }
};

const u32 mBit = 1u << 29;

TEST_F(EeRecCop2Programs, TheInterlockRunsVu0ToTheEndOrTheMBitAndChargesTheEe)
{
    struct Row {
        const char* why;
        u32 word;
        bool toEnd;
    };
    const Row rows[] = {
        {"QMFC2.I waits for the end", qmfc2(5, 1, true), true},
        {"CFC2.I waits for the end", cfc2(5, 1, true), true},
        {"QMTC2.I waits for the M bit", qmtc2(5, 1, true), false},
        {"CTC2.I waits for the M bit", ctc2(5, REG_MAC, true), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // An M bit at 0x400 and the E bit at 0xFF0: a slice passes the M bit long before the end.
        // Waiting for the end: an M bit at 0x400 and the E bit at 0xFF0. For the M bit: no E bit,
        // TPC wraps, and the first slice passes the M bit.
        Fill(VU0, 0x1000, 0x400, mBit);
        const u32 e = VuTestProgram::upperNop | VuTestProgram::eBit;
        if (row.toEnd) std::memcpy(VU0.microMem + 0xff0 + 4, &e, 4);
        VU0.VI[1].UL = 0;
        VU0.VI[REG_TPC].UL = 0;
        vpuStat() = vpuStatVu0Running;
        Place(base, {row.word, opBreak});
        Start(base);
        const u32 vuBefore = VU0.cycleCount;
        const u32 eeBefore = cpuRegs.cycle;
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        const u32 vuCycles = VU0.cycleCount - vuBefore;
        if (row.toEnd) {
            EXPECT_EQ(vpuStat() & vpuStatVu0Running, 0u) << "VU0 ended";
            EXPECT_EQ(VU0.VI[1].UL, 0x1000u / 8) << "every pair to the E bit's delay slot";
        } else {
            EXPECT_NE(vpuStat() & vpuStatVu0Running, 0u) << "VU0 still runs";
            EXPECT_EQ(VU0.VI[1].UL, u32{vuInterlockSlicePairs}) << "one slice";
        }
        EXPECT_GE(cpuRegs.cycle - eeBefore, 2 * vuCycles) << "twice VU0's cycles and the block's own";
        EXPECT_LT(cpuRegs.cycle - eeBefore, 2 * vuCycles + 100);
        vpuStat() = 0;
    }
}

TEST_F(EeRecCop2Programs, WithoutTheIBitVu0IsNotWaitedFor)
{
    Fill(VU0, 0x1000, 0x400, mBit);
    struct Row {
        u32 word;
        u32 pairs;
    };
    // A CTC2 to an integer register gives the running program a short slice of 128 pairs.
    const Row rows[] = {{qmfc2(5, 1), 0}, {cfc2(5, 1), 0}, {qmtc2(5, 1), 0}, {ctc2(5, 3), 128}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        VU0.VI[1].UL = 0;
        VU0.VI[REG_TPC].UL = 0;
        vpuStat() = vpuStatVu0Running;
        Place(base, {row.word, opBreak});
        Start(base);
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        EXPECT_NE(vpuStat() & vpuStatVu0Running, 0u);
        EXPECT_EQ(VU0.VI[1].UL, row.pairs);
    }
    vpuStat() = 0;
}

TEST_F(EeRecCop2Programs, CallsStartVu0AtTheirAddressAndLeaveVewClear)
{
    // An E bit on the first pair at every start address used.
    const u32 e = VuTestProgram::upperNop | VuTestProgram::eBit;
    Fill(VU0, 0x1000, 0x1000, 0);
    std::memcpy(VU0.microMem + 0x100 * 8 + 4, &e, 4);
    std::memcpy(VU0.microMem + 0x12 * 8 + 4, &e, 4);
    const u32 vcallms = 0x4a000038 | 0x100u << 6;
    const u32 vcallmsr = 0x4a00d839;
    Place(base, {vcallms, opBreak});
    Start(base);
    ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
    Place(base, {vcallmsr, opBreak});
    Start(base);
    VU0.VI[REG_CMSAR0].UL = 0x12;
    ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].unit, 0);
    EXPECT_EQ(starts[0].address, 0x800u) << "imm15 x 8";
    EXPECT_EQ(starts[1].address, 0x90u) << "CMSAR0 x 8";
    EXPECT_EQ(vif0Regs().stat & VifStat::VEW, 0u);
}

TEST_F(EeRecCop2Programs, Cmsar1StartsVu1AtTheWrittenByteAddress)
{
    ASSERT_NE(VU1.microMem, nullptr);
    const u32 e = VuTestProgram::upperNop | VuTestProgram::eBit;
    for (const bool vu1Thread : {false, true}) {
        SCOPED_TRACE(vu1Thread ? "on the VU1 thread" : "on the core thread");
        coreConfig.Cpu.Recompiler.UseMicroVU1 = coreConfig.Speedhacks.vuThread = vu1Thread;
        if (vu1Thread) vu1Worker.Start();
        starts.clear();
        // Counting pairs from 0x1230 to its E bit and the delay slot after it.
        Fill(VU1, 0x4000, 0x4000, 0);
        std::memcpy(VU1.microMem + 0x1230 + 8 * 5 + 4, &e, 4);
        VU1.VI[1].UL = 0;
        Place(base, {ctc2(5, REG_CMSAR1), opBreak});
        Start(base);
        cpuRegs.gpr[5]._u64[0] = 0x1230;
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        mtvuWaitIdle();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].unit, 1);
        EXPECT_EQ(starts[0].address, 0x1230u);
        EXPECT_EQ(VU1.VI[1].UL, 7u) << "the program ran to its end";
        EXPECT_EQ(vpuStat() & vpuStatVu1Running, 0u);
        if (vu1Thread) vu1Worker.Stop();
    }
}

// ---------------------------------------------------------------------------------------
// The COP2 program of the guest tests, as GNU as assembled it

class EeRecCop2Guest : public EeRecCop2Programs
{
protected:
    void SetUp() override
    {
        EeRecCop2Programs::SetUp();
        const GuestImage& image = guestProgram("cop2");
        loadBase = image.Symbol("cop2_data");
        std::vector<u32> words(image.bytes.size() / 4);
        std::memcpy(words.data(), image.bytes.data(), 4 * words.size());
        Place(loadBase, words);
    }
    u32 Symbol(const char* label) const { return guestProgram("cop2").Symbol(label); }
    u32 WordAt(u32 address) const
    {
        u32 w;
        std::memcpy(&w, guestProgram("cop2").bytes.data() + (address - loadBase), 4);
        return w;
    }
    u32 loadBase = 0;
};

TEST_F(EeRecCop2Guest, EveryAssembledOperationAloneMatchesTheInterpreter)
{
    // The words at cop2_ops in table order, each alone in a block from random exact states; the
    // transfers after them.
    std::mt19937 rng(1227);
    const u32 ops = Symbol("cop2_ops");
    int compared = 0;
    for (u32 i = 0; i < std::size(Cop2Test::routines); ++i) {
        const Cop2Test::Routine& r = Cop2Test::routines[i];
        if (!Cop2Test::isMacro(r)) continue;
        const u32 word = WordAt(ops + 4 * i);
        const std::string name = r.name + 1;
        SCOPED_TRACE(testing::Message() << r.name << " 0x" << std::hex << word);
        for (int round = 0; round < 4; ++round) {
            RandomVu(rng);
            const bool fdiv = name == "DIV" || name == "SQRT" || name == "RSQRT";
            if (fdiv) exactFdivOperands(name, word, rng);
            if (name.rfind("OPM", 0) == 0) VU0.nextMacFlags = VU0.VI[REG_MAC].UL &= ~0x1111u;
            CompareOnBoth({word}, nullptr, !fdiv);
            ++compared;
            if (HasFailure()) return;
        }
    }
    EXPECT_EQ(compared, 118 * 4);
    const u32 transfers = Symbol("cop2_transfer_ops");
    for (u32 i = 0; i < std::size(Cop2Test::transferRoutines); ++i) {
        SCOPED_TRACE(Cop2Test::transferRoutines[i].name);
        RandomVu(rng);
        CompareOnBoth({WordAt(transfers + 4 * i)}, [] { cpuRegs.gpr[5]._u64[0] = 0x123456789abcdef0ull; });
    }
}

TEST_F(EeRecCop2Guest, TheSnippetsEndingInABreakMatchTheInterpreter)
{
    struct Row {
        const char* label;
        bool vew;
    };
    const Row rows[] = {
        {"cop2_bc2f", false},  {"cop2_bc2f", true},       {"cop2_bc2t", false},   {"cop2_bc2t", true},
        {"cop2_bc2fl", false}, {"cop2_bc2fl", true},      {"cop2_bc2tl", false},  {"cop2_bc2tl", true},
        {"cop2_ctc2i", false}, {"cop2_ctc2_no_i", false}, {"cop2_qmfc2i", false}, {"cop2_ctc2i_slot", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.label << " VEW " << row.vew);
        CompareFrom(Symbol(row.label), [&row] {
            vif1Regs().stat = row.vew ? u32{VifStat::VEW} : 0u;
            cpuRegs.gpr[5]._u64[0] = 0x4321;
        });
    }
}

// A pause that arrives while the EE waits for VU0, once: the run loop leaves translated code and
// enters it again at pc. By the resume VU0 has been stopped, so the repeated wait ends at once.
class OnePauseLink final : public EeCoreThreadLink
{
public:
    OnePauseLink() : m_machine(eeCoreThreadLink()) { eeSetCoreThreadLink(this); }
    ~OnePauseLink() override { eeSetCoreThreadLink(&m_machine); }
    OnePauseLink(const OnePauseLink&) = delete;
    OnePauseLink& operator=(const OnePauseLink&) = delete;

    bool HasPendingStateChange() const override
    {
        if (pauses == 0 && (vpuStat() & vpuStatVu0Running)) {
            ++pauses;
            pcAtPause = cpuRegs.pc;
            vu0ForceReset();
            return true;
        }
        return m_machine.HasPendingStateChange();
    }
    wxString GetBootElfPath() const override { return m_machine.GetBootElfPath(); }
    void GameStarted() override { m_machine.GameStarted(); }
    void ApplyVsyncPatches() override { m_machine.ApplyVsyncPatches(); }

    mutable int pauses = 0;
    mutable u32 pcAtPause = 0;

private:
    EeCoreThreadLink& m_machine;
};

TEST_F(EeRecCop2Guest, APauseInTheInterlockLeavesTheTransferToRunOnceOnResume)
{
    struct Row {
        const char* label;
        bool slot;
    };
    const Row rows[] = {{"cop2_ctc2i", false}, {"cop2_qmfc2i", false}, {"cop2_ctc2i_slot", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The counter over all of micro memory without an end or an M bit: only the pause ends
        // the first wait.
        Fill(VU0, 0x1000, 0x1000, 0);
        VU0.VI[1].UL = 0;
        VU0.VI[REG_TPC].UL = 0;
        vpuStat() = vpuStatVu0Running;
        Start(Symbol(row.label));
        cpuRegs.gpr[5]._u64[0] = 0x4321;
        OnePauseLink link;
        ASSERT_EQ(Run(true).result.stop, EeRunStop::Break);
        ASSERT_EQ(link.pauses, 1);
        EXPECT_EQ(link.pcAtPause, Symbol(row.label))
            << (row.slot ? "the branch whose slot it is" : "the transfer");
        EXPECT_NE(VU0.VI[1].UL, 0u) << "VU0 ran";
        EXPECT_EQ(cpuRegs.gpr[6]._u64[0], 1u) << "the instruction after it ran once";
        EXPECT_EQ(cpuRegs.gpr[7]._u64[0], 0u) << "a branch's target was reached";
        if (std::string(row.label) == "cop2_qmfc2i")
            EXPECT_EQ(cpuRegs.gpr[5]._u32[0], VU0.VF[1].UL[0]);
        else
            EXPECT_EQ(VU0.VI[5].UL, 0x4321u);
    }
}

TEST_F(EeRecCop2Guest, WhenMicroVu0CouldNotReserveTheFrontStillTranslatesOnItsUnit)
{
    {
        const ScopedHostWithout noSse2(x86Feature_SSE2);
        MicroVu0Provider provider;
        EXPECT_THROW(provider.Reserve(), Exception::HardwareDeficiency);
    }
    ASSERT_NE(mvuUnit0.regCache, nullptr);
    EXPECT_EQ(mvuUnit0.index, 0u);
    EXPECT_EQ(mvuUnit0.microSize, 0x1000u);
    EXPECT_EQ(mvuUnit0.regCache->VuIndex(), 0);
    // VU0 stays on its interpreter: a call starts the program there, the interlock waits for it
    // and the macro operations read its result.
    ASSERT_TRUE(vu0Provider->isInterpreter);
    const u32 e = VuTestProgram::upperNop | VuTestProgram::eBit;
    Fill(VU0, 0x1000, 0x1000, 0);
    std::memcpy(VU0.microMem + 0x800 + 8 * 40 + 4, &e, 4);
    const u32 vcallms = 0x4a000038 | 0x100u << 6;
    const u32 vadd = cop2(VuAsm::upper("ADD", {VuAsm::XYZW, 2, 1, 3}));
    const u32 vmul = cop2(VuAsm::upper("MUL", {VuAsm::XYZW, 3, 3, 4}));
    std::mt19937 rng(5);
    RandomVu(rng);
    VU0.VI[1].UL = 0;
    CompareOnBoth({vcallms, cfc2(6, 1, true), vadd, vmul, qmfc2(7, 4), cfc2(8, REG_MAC)}, nullptr);
    EXPECT_EQ(cpuRegs.gpr[6]._u64[0], 42u) << "VI1 counted the program's pairs to its end";
}

} // namespace
