// Seeded random R5900 programs on both engines: ALU and shifts on random and edge values (64-bit
// ones among them), chains of known values, forward branches of all sixteen kinds whose delay
// slots write the tested register or r31, bounded loops, calls and returns through JAL, JR and
// JALR, SYSCALL into a handler that returns with ERET, loads and stores of every width into a
// data window (its base known when translating or not), stores that patch the first word of a
// subroutine between its calls, every MMI row, FPU words, COP0 moves, EI and DI, and COP2
// transfers and macro operations. Each program runs to its BREAK on the interpreter and on the
// recompiler (on every host level, with either FPU path, on watched blocks and on blocks as
// shipped), and the whole machine is compared. The programs keep clear of the places where the
// engines differ by design: no trapping addition, no branch or exception in a delay slot, r31
// holds a linking branch's own link before it, which the recompiler writes also when the branch
// is not taken, and the FPU and COP2 words stay in the classes where both engines define the
// result alike (the exceptions are set aside by name).
#include "EeRecTestSupport.h"
#include "FpuRecTestSupport.h"
#include "MmiRows.h"

#include "core/memory/Vtlb.h"
#include "core/vu/VuCore.h"
#include "tests/core/ee/EeComparableCop2.h"
#include "tests/core/ee/EeRecShippedRun.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "tests/core/RandomGuest.h"

#include <random>
#include <string>
#include <vector>

namespace
{
const u32 programAt = 0x00120000;
const u32 handlerAt = 0x80000180;
const u32 dataAt = 0x00130000;
const u32 dataBytes = 256;

// Reserved: the data window's base, the loop counter, the call target, the handler's k0, and the
// link.
const int dataReg = 22, loopReg = 24, callReg = 25, kernelReg = 26, linkReg = 31;

u32 rType(int rs, int rt, int rd, int sa, int funct)
{
    return u32(rs) << 21 | u32(rt) << 16 | u32(rd) << 11 | u32(sa) << 6 | u32(funct);
}
u32 iType(int op, int rs, int rt, u32 imm)
{
    return u32(op) << 26 | u32(rs) << 21 | u32(rt) << 16 | (imm & 0xffff);
}

const u64 edgeValues[] = {0,
                          1,
                          ~0ull,
                          0x7fffffff,
                          0xffffffff80000000ull,
                          0x0000000080000000ull,
                          0x0000000100000000ull,
                          0xffffffff00000000ull,
                          0x7fffffffffffffffull,
                          0x8000000000000000ull,
                          31,
                          32,
                          33,
                          63,
                          64,
                          0x123456789abcdef0ull};
const u32 edgeImmediates[] = {0, 1, 0x7fff, 0x8000, 0xffff, 0xfffe};

class Generator
{
public:
    // clamped: also FPU results that overflow or underflow, on which the full-precision path
    // saturates apart from the interpreter (its results are checked against worked ones in
    // FpuFullTest.cpp).
    explicit Generator(u32 seed, bool clamped = true) : m_rng(seed), m_clamped(clamped) {}

    void Build()
    {
        m_words.clear();
        m_calls.clear();
        m_patches.clear();
        // A base from LUI and ORI is known when translating; otherwise the run starts with it.
        if (Pick(2)) {
            Emit(iType(15, 0, dataReg, dataAt >> 16));
            Emit(iType(13, dataReg, dataReg, dataAt & 0xffff));
        }
        const int subroutines = 1 + int(Pick(3));
        const int items = 30 + int(Pick(40));
        std::vector<size_t> itemStarts;
        std::vector<std::pair<size_t, int>> branches; // site, the item it jumps to
        for (int k = 0; k < items; ++k) {
            itemStarts.push_back(m_words.size());
            switch (Pick(21)) {
            case 0:
            case 1:
            case 2:
                Branch(branches, k, items);
                break;
            case 3:
                Loop();
                break;
            case 4:
                Call(subroutines);
                break;
            case 5:
                Emit(0x0000000c); // SYSCALL
                break;
            case 6:
                KnownValue();
                break;
            case 7:
            case 8:
                Access();
                break;
            case 9:
                if (Pick(3) == 0) {
                    Patch(subroutines);
                    break;
                }
                [[fallthrough]];
            case 10:
            case 11:
                Mmi();
                break;
            case 12:
            case 13:
                Fpu();
                break;
            case 14:
                Cop0();
                break;
            case 15:
            case 16:
                Cop2();
                break;
            default:
                Simple(true);
                break;
            }
        }
        itemStarts.push_back(m_words.size());
        Emit(0x0000000d); // BREAK: the end
        for (const auto& b : branches) {
            const s32 distance = s32(itemStarts[b.second]) - s32(b.first + 1);
            m_words[b.first] |= u32(distance) & 0xffff;
        }
        std::vector<u32> subStarts;
        for (int s = 0; s < subroutines; ++s) {
            subStarts.push_back(Address(m_words.size()));
            const int length = 1 + int(Pick(8));
            for (int k = 0; k < length; ++k)
                Simple(false);
            Emit(rType(linkReg, 0, 0, 0, 8)); // JR r31
            Simple(false);
        }
        for (const PatchSite& p : m_patches) {
            const u32 target = subStarts[p.subroutine];
            m_words[p.site + 2] = iType(15, 0, p.addressReg, (target + 0x8000) >> 16);
            m_words[p.site + 3] = iType(43, p.addressReg, p.wordReg, target & 0xffff); // SW
        }
        for (const CallSite& c : m_calls) {
            const u32 target = subStarts[c.subroutine];
            if (c.isJal) {
                m_words[c.site] = 0x0c000000 | ((target >> 2) & 0x3ffffff);
            } else {
                m_words[c.site] = iType(15, 0, callReg, target >> 16);
                m_words[c.site + 1] = iType(13, callReg, callReg, target & 0xffff);
            }
        }
    }

    const std::vector<u32>& Words() const { return m_words; }

    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_rng); }
    u64 Value()
    {
        if (Pick(2)) return edgeValues[Pick(std::size(edgeValues))];
        return u64(m_rng()) << 32 | m_rng();
    }
    u32 Immediate() { return Pick(2) ? edgeImmediates[Pick(std::size(edgeImmediates))] : m_rng(); }

private:
    struct CallSite {
        size_t site;
        int subroutine;
        bool isJal;
    };
    struct PatchSite {
        size_t site;
        int subroutine;
        int wordReg, addressReg;
    };

    static u32 Address(size_t index) { return programAt + 4 * u32(index); }
    void Emit(u32 word) { m_words.push_back(word); }
    int Reg() { return 1 + int(Pick(21)); }
    int Source() { return Pick(8) == 0 ? 0 : Reg(); }
    int Dest(bool mayWriteLink)
    {
        const u32 p = Pick(16);
        if (p == 0) return 0;
        if (p == 1 && mayWriteLink) return linkReg;
        return Reg();
    }

    // One instruction that neither branches nor touches the reserved registers (r31 aside).
    void Simple(bool mayWriteLink)
    {
        // The same register twice now and then: the emitters have forms of their own for it.
        int rs = Source(), rt = Pick(6) ? Source() : rs,
            rd = Pick(6) ? Dest(mayWriteLink) : (Pick(2) ? rs : rt);
        if (rd == linkReg && !mayWriteLink) rd = Reg();
        static const int threeRegs[] = {0x21, 0x23, 0x2d, 0x2f, 0x24, 0x25, 0x26, 0x27, 0x2a,
                                        0x2b, 0x04, 0x06, 0x07, 0x14, 0x16, 0x17, 0x0a, 0x0b};
        static const int bySa[] = {0x00, 0x02, 0x03, 0x38, 0x3a, 0x3b, 0x3c, 0x3e, 0x3f};
        static const int immediates[] = {0x09, 0x19, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
        static const int amounts[] = {0, 1, 31};
        switch (Pick(4)) {
        case 0:
            Emit(rType(rs, rt, rd, 0, threeRegs[Pick(std::size(threeRegs))]));
            break;
        case 3: {
            // LUI, and the moves from and to HI and LO and their upper halves (MFHI .. MTLO as
            // SPECIAL functions 0x10-0x13, MFHI1 .. MTLO1 as MMI functions 0x10-0x13).
            const int funct = 0x10 + int(Pick(4));
            const u32 move = rType(funct & 1 ? rs : 0, 0, funct & 1 ? 0 : rd, 0, funct);
            // And the multiplies and divides of both pipelines (SPECIAL 0x18-0x1B, MMI 0x18-0x1B),
            // the multiply-adds (MMI 0x00, 0x01, 0x20, 0x21).
            static const int mmiMultiplies[] = {0x18, 0x19, 0x1a, 0x1b, 0x00, 0x01, 0x20, 0x21};
            switch (Pick(5)) {
            case 0:
                Emit(iType(15, 0, rd, Immediate()));
                break;
            case 3:
                Emit(rType(rs, rt, rd, 0, 0x18 + int(Pick(4))));
                break;
            case 4:
                Emit(0x70000000 | rType(rs, rt, rd, 0, mmiMultiplies[Pick(std::size(mmiMultiplies))]));
                break;
            case 1:
                Emit(move);
                break;
            default:
                Emit(0x70000000 | move);
                break;
            }
            break;
        }
        case 1: {
            const int sa = Pick(2) ? amounts[Pick(3)] : int(Pick(32));
            Emit(rType(0, rt, rd, sa, bySa[Pick(std::size(bySa))]));
            break;
        }
        default:
            Emit(iType(immediates[Pick(std::size(immediates))], rs, rd, Immediate()));
            break;
        }
    }

    // An MMI row on random registers (r0 among them), in a format it defines.
    void Mmi()
    {
        const std::string name = mmiRows[Pick(std::size(mmiRows))];
        int sa = 0;
        if (name.size() == 5 && name[0] == 'P' && name[1] == 'S' && name != "PSUBW" && name != "PSUBH" &&
            name != "PSUBB")
            sa = int(Pick(32)); // the shifts by an immediate
        else if (name == "PMFHL")
            sa = int(Pick(5));
        else if (name == "PMTHL")
            sa = int(Pick(2));
        const int rs = Source(), rt = Pick(6) ? Source() : rs;
        Emit(mmiWord(name, rs, rt, Pick(6) ? Dest(false) : rs, sa));
    }

    // An FPU instruction of the class on which the engines agree, or one whose result overflows or
    // underflows, on operands that MTC1 puts
    // into distinct registers just before; now and then its result moved back with MFC1.
    void Fpu()
    {
        const int fs = int(Pick(32)), ft = (fs + 1 + int(Pick(31))) % 32, fd = int(Pick(32));
        const fputest::RandomOp op = !m_clamped || Pick(4) ? fputest::randomOp(m_rng, fs, ft, fd)
                                                           : fputest::clampedOp(m_rng, fs, ft, fd);
        const int value = Reg();
        for (const auto& [reg, v] : {std::pair<int, u32>{fs, op.fsValue}, {ft, op.ftValue}}) {
            Emit(iType(15, 0, value, v >> 16));
            Emit(iType(13, value, value, v & 0xffff));
            Emit(0x44800000 | u32(value) << 16 | u32(reg) << 11); // MTC1
        }
        Emit(op.word);
        if (Pick(2)) Emit(0x44000000 | u32(Dest(false)) << 16 | ((op.word >> 6) & 31) << 11); // MFC1 fd
    }

    // A COP0 register without side effects written and read back, or EI or DI.
    void Cop0()
    {
        static const int harmless[] = {2, 3, 4, 5, 8, 10, 14, 28, 29, 30};
        switch (Pick(4)) {
        case 0:
            Emit(0x42000038); // EI
            break;
        case 1:
            Emit(0x42000039); // DI
            break;
        default: {
            const int rd = harmless[Pick(std::size(harmless))], rt = Dest(false);
            Emit(0x40800000 | u32(Source()) << 16 | u32(rd) << 11); // MTC0
            Emit(0x40000000 | u32(rt) << 16 | u32(rd) << 11);       // MFC0
            // The recompiler sign-extends what MFC0 reads, the interpreter zero-extends it (but
            // for Status and the performance counters): SLL by 0 leaves the low word alike.
            Emit(rType(0, rt, rt, 0, 0x00));
            break;
        }
        }
    }

    // A COP2 macro operation or transfer of the kinds on which the engines agree.
    void Cop2()
    {
        // QMFC2, CFC2, QMTC2, CTC2, and the macro operations (rs 16-31) half the time.
        static const u32 transfers[] = {1, 2, 5, 6};
        const u32 rs = Pick(2) ? 16 + Pick(16) : transfers[Pick(4)];
        const int rt = rs == 1 || rs == 2 ? Dest(false) : Source();
        Emit(comparableCop2(0x48000000 | rs << 21 | u32(rt) << 16 | (m_rng() & 0xffff)));
    }

    // A known 64-bit value built from r0, which the recompiler folds.
    void KnownValue()
    {
        const int rt = Reg();
        const u64 v = Value();
        Emit(iType(13, 0, rt, u32(v >> 48)));  // ORI
        Emit(rType(0, rt, rt, 16, 0x38));      // DSLL 16
        Emit(iType(13, rt, rt, u32(v >> 32))); // ORI
        Emit(rType(0, rt, rt, 16, 0x38));      // DSLL 16
        Emit(iType(13, rt, rt, u32(v >> 16))); // ORI
        Emit(rType(0, rt, rt, 16, 0x38));      // DSLL 16
        Emit(iType(13, rt, rt, u32(v)));       // ORI
    }

    void Branch(std::vector<std::pair<size_t, int>>& branches, int item, int items)
    {
        const int rs = Source(), rt = Pick(4) ? Source() : rs;
        static const int regimm[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13};
        u32 word;
        if (Pick(2)) {
            static const int ops[] = {0x04, 0x05, 0x06, 0x07, 0x14, 0x15, 0x16, 0x17};
            const int op = ops[Pick(std::size(ops))];
            word = iType(op, rs, (op & 3) < 2 ? rt : 0, 0);
        } else {
            const int kind = regimm[Pick(std::size(regimm))];
            const bool links = kind & 0x10;
            const int tested = links && Pick(4) == 0 ? linkReg : rs;
            if (links) {
                // r31 holds the link already: both engines end with it whether taken or not.
                const u32 link = Address(m_words.size() + 4);
                Emit(iType(15, 0, linkReg, link >> 16));
                Emit(iType(13, linkReg, linkReg, link & 0xffff));
            }
            word = iType(1, tested, kind, 0);
        }
        // Forward, to the start of a later item or the end, never into a loop.
        branches.push_back({m_words.size(), item + 1 + int(Pick(u32(items - item)))});
        Emit(word);
        // The slot may write the tested register or the link.
        switch (Pick(4)) {
        case 0:
            Emit(iType(9, rs ? rs : Reg(), rs ? rs : Reg(), Immediate()));
            break;
        case 1:
            Emit(iType(9, 0, linkReg, Immediate()));
            break;
        default:
            Simple(true);
            break;
        }
    }

    void Loop()
    {
        Emit(iType(13, 0, loopReg, 1 + Pick(6)));
        const size_t body = m_words.size();
        const int length = 1 + int(Pick(6));
        for (int k = 0; k < length; ++k)
            Simple(true);
        Emit(iType(9, loopReg, loopReg, 0xffff));
        const s32 back = s32(body) - s32(m_words.size() + 1);
        // BNE, BGTZ or the likely BNEL back to the body.
        static const int ops[] = {0x05, 0x07, 0x15};
        Emit(iType(ops[Pick(3)], loopReg, 0, u32(back)));
        Simple(true);
    }

    void Call(int subroutines)
    {
        const size_t site = m_words.size();
        const int sub = int(Pick(u32(subroutines)));
        if (Pick(2)) {
            m_calls.push_back({site, sub, true});
            Emit(0); // JAL, patched
        } else {
            m_calls.push_back({site, sub, false});
            Emit(0);                                // LUI r25, patched
            Emit(0);                                // ORI r25, r25, patched
            Emit(rType(callReg, 0, linkReg, 0, 9)); // JALR r31, r25
        }
        Simple(false);
    }

    // A load or store of any width at an offset into the window, aligned where the interpreter
    // checks alignment (it raises an address error where the recompiler does not check).
    void Access()
    {
        struct Form {
            int op;
            u32 align;
            bool store;
        };
        static const Form forms[] = {
            {32, 1, false}, {36, 1, false}, {33, 2, false}, {37, 2, false}, {35, 4, false},
            {39, 4, false}, {55, 8, false}, {30, 1, false}, {40, 1, true},  {41, 2, true},
            {43, 4, true},  {63, 8, true},  {31, 1, true},  {34, 1, false}, {38, 1, false},
            {42, 1, true},  {46, 1, true},  {26, 1, false}, {27, 1, false}, {44, 1, true},
            {45, 1, true},  {49, 4, false}, {57, 4, true},  {54, 1, false}, {62, 1, true},
        };
        const Form& f = forms[Pick(std::size(forms))];
        const u32 offset = Pick(dataBytes - 16) & ~(f.align - 1);
        // LQC2 loads random bytes, into VF16-31, which the macro operations only write.
        const int rt = f.op == 54                               ? 16 + int(Pick(16))
                       : f.op == 49 || f.op == 57 || f.op == 62 ? int(Pick(32))
                       : f.store                                ? Source()
                                                                : Dest(false);
        Emit(iType(f.op, dataReg, rt, offset));
    }

    // The first word of a subroutine replaced by another instruction of the kind it holds; the
    // next call runs the new word.
    void Patch(int subroutines)
    {
        const int wordReg = Reg();
        int addressReg = Reg();
        if (addressReg == wordReg) addressReg = wordReg % 21 + 1;
        const size_t end = m_words.size();
        Simple(false);
        const u32 word = m_words.back();
        m_words.resize(end);
        m_patches.push_back({m_words.size(), int(Pick(u32(subroutines))), wordReg, addressReg});
        Emit(iType(15, 0, wordReg, word >> 16));          // LUI
        Emit(iType(13, wordReg, wordReg, word & 0xffff)); // ORI
        Emit(0);                                          // LUI of the address, patched
        Emit(0);                                          // SW, patched
    }

    std::mt19937 m_rng;
    bool m_clamped;
    std::vector<u32> m_words;
    std::vector<CallSite> m_calls;
    std::vector<PatchSite> m_patches;
};

void fillData(u32 seed)
{
    std::mt19937 bytes(seed);
    for (u32 i = 0; i < dataBytes; ++i)
        eeWrite8(dataAt + i, u8(bytes()));
}

class EeRecRandomPrograms : public EeRecTest
{
};

TEST_F(EeRecRandomPrograms, SeededProgramsMatchTheInterpreter)
{
    // SYSCALL's handler steps past the call and returns.
    Place(handlerAt, {eeShippedRunStopper, 0x401a7000 /* MFC0 k0, EPC */, iType(9, kernelReg, kernelReg, 4),
                      0x409a7000 /* MTC0 k0, EPC */, EeWord::opEret, EeWord::nop});
    // The FPU's agreed class is defined at the setting Nearest.
    const SseMxcsr savedFpu = fpuMxcsrActive, savedVu = vuMxcsrActive;
    x86Host.ProbeMxcsrMask(); // the mask that mxcsrApplyState applies
    mxcsrApplyState(SseMxcsr{fputest::nearest}, vuMxcsrActive);
    const int rounds = randomGuestRounds(60);
    for (int seed = 1 + randomGuestFirstRound(); seed <= rounds && !HasFailure(); ++seed) {
        Generator withClamps{u32(seed)}, withoutClamps{u32(seed), false};
        withClamps.Build();
        withoutClamps.Build();
        // Every host level, the FPU on its default and on its full-precision path.
        for (int setting = 0; setting < 4 && !HasFailure(); ++setting) {
            const bool sse2Only = setting & 1, fullMode = setting & 2;
            ScopedHostWithout host(sse2Only ? x86Feature_SSSE3 | x86Feature_SSE41 : 0);
            coreConfig.Cpu.Recompiler.fpuFullMode = fullMode;
            eeRecompilerCpu.ResetState();
            const Generator& g = fullMode ? withoutClamps : withClamps;
            std::vector<RandomGuestDifference> differences = {eeMacroStickyBitsDiffer};
            if (!fullMode) differences.push_back(eeDefaultFpuSetsNoOverUnder);
            const std::string why = "seed " + std::to_string(seed) +
                                    (sse2Only ? ", SSE2 only" : ", full host") +
                                    (fullMode ? ", FPU full precision" : "");
            ExpectSameOnBoth(
                programAt,
                [&] {
                    Place(programAt, g.Words());
                    fillData(u32(seed));
                    Generator values(u32(seed) ^ 0x9e3779b9);
                    for (int k = 1; k < 32; ++k) {
                        cpuRegs.gpr[k]._u64[0] = values.Value();
                        cpuRegs.gpr[k]._u64[1] = values.Value();
                    }
                    cpuRegs.gpr[dataReg]._u64[0] = dataAt;
                    std::mt19937 vu{u32(seed)};
                    VuRandomProgram::exactRegisters(VU0, vu);
                },
                why.c_str(), 20000, differences);
        }
    }
    mxcsrApplyState(savedFpu, savedVu);
    eeRecompilerCpu.ResetState();
}
} // namespace
