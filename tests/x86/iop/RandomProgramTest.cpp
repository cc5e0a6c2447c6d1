// Seeded random R3000A programs on both engines: ALU, shifts, multiply and divide, loads and
// stores in a data window, forward branches, bounded loops, calls and returns, stores of new
// words into called code, and SYSCALL into the handler that ends in RFE. The programs keep clear of the
// places where the two engines differ by design (a known zero dividend with a zero divisor, import stubs,
// JALR with rd = rs, loads above RAM with bit 28 clear), so everything must match but the cycle penalties.
#include "IopRecTestSupport.h"

#include <cstring>
#include <random>
#include <vector>

#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"
#include "x86/iop/IopRecompiler.h"

namespace
{

const u32 programAt = 0x00140000;
const u32 windowAt = 0x00180000;
const u32 windowBytes = 0x800;

// Registers the generator reserves: the loop counter, the call target, the handler's k0/k1, the
// data window's base, the address and value of a store into code, and the link.
const int loopReg = 24, callReg = 25, baseReg = 28, patchAddressReg = 29, patchValueReg = 30, linkReg = 31;

u32 rType(int rs, int rt, int rd, int sa, int funct)
{
    return (u32)rs << 21 | (u32)rt << 16 | (u32)rd << 11 | (u32)sa << 6 | (u32)funct;
}
u32 iType(int op, int rs, int rt, u32 imm)
{
    return (u32)op << 26 | (u32)rs << 21 | (u32)rt << 16 | (imm & 0xffff);
}

const u32 edgeValues[] = {0,  1,  2,  0xffffffff, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe,
                          31, 32, 33, 0x12345678, 0x0000ffff, 0xffff0000, 0x00008000, 0xffff8000};

class Generator
{
public:
    explicit Generator(u32 seed) : m_rng(seed) {}

    // The main body ends with a jump to done; subroutines follow it.
    void Build(u32 doneAddress)
    {
        m_words.clear();
        m_fixups.clear();
        m_patches.clear();
        // The program runs through a segment or a RAM mirror; its calls stay there.
        const u32 entries[] = {0x00000000, 0x80000000, 0xa0000000, 0x00200000, 0x80600000};
        m_entryBase = entries[Pick(5)];
        // The base of the data window, through a segment and a RAM mirror chosen per program.
        const u32 segments[] = {0x00000000, 0x80000000, 0xa0000000};
        const u32 base = segments[Pick(3)] | (Pick(4) * 0x200000) | windowAt;
        Emit(iType(15, 0, baseReg, base >> 16));
        Emit(iType(13, baseReg, baseReg, base & 0xffff));

        const int subroutines = 1 + (int)Pick(3);
        std::vector<size_t> callSites;
        const int items = 30 + (int)Pick(40);
        std::vector<size_t> itemStarts;
        std::vector<std::pair<size_t, int>> branches; // site, item index it jumps to
        for (int k = 0; k < items; ++k) {
            itemStarts.push_back(m_words.size());
            switch (Pick(16)) {
            case 0:
            case 1:
                Branch(branches, k, items);
                break;
            case 2:
                Loop();
                break;
            case 3:
                callSites.push_back(Call(subroutines));
                break;
            case 4:
                Divide();
                break;
            case 5:
                Emit(0x0000000c); // syscall
                break;
            case 6:
            case 7:
                Memory(false);
                break;
            case 8:
                Patch(subroutines);
                break;
            default:
                Simple(true);
                break;
            }
        }
        itemStarts.push_back(m_words.size());
        // done lies outside the program's segment or mirror: reached through a register.
        Emit(iType(15, 0, callReg, doneAddress >> 16));
        Emit(iType(13, callReg, callReg, doneAddress & 0xffff));
        Emit(rType(callReg, 0, 0, 0, 8)); // jr $25
        Emit(0);

        for (const auto& b : branches) {
            const s32 distance = (s32)itemStarts[b.second] - (s32)(b.first + 1);
            m_words[b.first] |= (u32)distance & 0xffff;
        }
        std::vector<u32> subStarts;
        std::vector<size_t> bodyWords;
        for (int s = 0; s < subroutines; ++s) {
            subStarts.push_back(Address(m_words.size()));
            const size_t first = m_words.size();
            const int length = 1 + (int)Pick(8);
            for (int k = 0; k < length; ++k)
                Pick(3) ? Simple(false) : Memory(false);
            bodyWords.push_back(m_words.size() - first);
            Emit(rType(linkReg, 0, 0, 0, 8)); // jr $31
            Simple(false);
        }
        for (const auto& p : m_patches) {
            const u32 target = subStarts[p.subroutine] + 4 * (p.slot % (u32)bodyWords[p.subroutine]);
            m_words[p.site] = iType(15, 0, patchAddressReg, target >> 16);
            m_words[p.site + 1] = iType(13, patchAddressReg, patchAddressReg, target & 0xffff);
        }
        for (const auto& f : m_fixups) {
            const u32 target = subStarts[f.subroutine];
            if (f.isJal)
                m_words[f.site] = 0x0c000000 | ((target >> 2) & 0x3ffffff);
            else {
                m_words[f.site] = iType(15, 0, callReg, target >> 16);
                m_words[f.site + 1] = iType(13, callReg, callReg, target & 0xffff);
            }
        }
    }

    const std::vector<u32>& Words() const { return m_words; }

    u32 Entry() const { return Address(0); }

    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_rng); }
    u32 Value() { return Pick(2) ? edgeValues[Pick(sizeof(edgeValues) / 4)] : (u32)m_rng(); }

private:
    // A store of a new word over one of a subroutine's body words: its block, compiled and
    // linked to by earlier calls, must go.
    struct PatchSite {
        size_t site;
        int subroutine;
        u32 slot;
    };
    void Patch(int subroutines)
    {
        // One word of the kind a body holds.
        size_t mark = m_words.size();
        Simple(false);
        while (m_words.size() != mark + 1) {
            m_words.resize(mark);
            Simple(false);
        }
        const u32 word = m_words.back();
        m_words.pop_back();
        m_patches.push_back({m_words.size(), (int)Pick((u32)subroutines), (u32)m_rng()});
        Emit(0); // lui $29, patched
        Emit(0); // ori $29, $29, patched
        Emit(iType(15, 0, patchValueReg, word >> 16));
        Emit(iType(13, patchValueReg, patchValueReg, word & 0xffff));
        Emit(iType(43, patchAddressReg, patchValueReg, 0)); // sw $30, 0($29)
    }

    struct Fixup {
        size_t site;
        int subroutine;
        bool isJal;
    };

    u32 Address(size_t index) const { return m_entryBase | (programAt + 4 * (u32)index); }
    void Emit(u32 word) { m_words.push_back(word); }
    // A working register: never one the generator reserves.
    int Reg()
    {
        static const int regs[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
        return regs[Pick(sizeof(regs) / sizeof(regs[0]))];
    }
    int Source() { return Pick(8) == 0 ? 0 : Reg(); }
    // r0 now and then, and r31 where nothing returns through it before the next call.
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
        const int rs = Source(), rt = Source(), rd = Dest(mayWriteLink);
        const int dt = Dest(mayWriteLink);
        static const int rFuncts[] = {32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 4, 6, 7};
        switch (Pick(10)) {
        case 0:
        case 1:
        case 2:
            Emit(rType(rs, rt, rd, 0, rFuncts[Pick(sizeof(rFuncts) / sizeof(rFuncts[0]))]));
            break;
        case 3: {
            static const int shifts[] = {0, 2, 3};
            Emit(rType(0, rt, rd, (int)Pick(32), shifts[Pick(3)]));
            break;
        }
        case 4:
        case 5: {
            // ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI; ADDIU r0, r0, n is an import stub's word.
            int op = 8 + (int)Pick(7);
            const int target = (op == 9 && dt == 0 && rs == 0) ? 1 : dt;
            Emit(iType(op, rs, target, Value()));
            break;
        }
        case 6:
            // LUI and ORI make known values.
            Emit(iType(15, 0, dt, Value()));
            if (dt) Emit(iType(13, dt, dt, Value()));
            break;
        case 7: {
            static const int moves[] = {16, 18};
            Emit(rType(0, 0, rd, 0, moves[Pick(2)]));
            break;
        }
        case 8: {
            static const int moves[] = {17, 19, 24, 25};
            const int funct = moves[Pick(4)];
            Emit(rType(rs, funct >= 24 ? rt : 0, 0, 0, funct));
            break;
        }
        default: {
            static const int cop0[] = {12, 13, 14};
            Emit(0x40000000 | (u32)dt << 16 | (u32)cop0[Pick(3)] << 11); // mfc0
            break;
        }
        }
    }

    // A load or store at an offset inside the window, aligned for its width, or an unaligned
    // word access at any byte.
    void Memory(bool mayWriteLink)
    {
        static const struct {
            int op;
            u32 align;
        } ops[] = {{32, 1}, {36, 1}, {33, 2}, {37, 2}, {35, 4}, {34, 1},
                   {38, 1}, {40, 1}, {41, 2}, {43, 4}, {42, 1}, {46, 1}};
        const auto& o = ops[Pick(sizeof(ops) / sizeof(ops[0]))];
        const u32 offset = Pick(windowBytes - 4) & ~(o.align - 1);
        const bool isStore = o.op >= 40;
        Emit(iType(o.op, baseReg, isStore ? Source() : Dest(mayWriteLink), offset));
    }

    // A divide whose dividend comes from memory: never a known zero, the one case in which the
    // engines part on a zero divisor.
    void Divide()
    {
        const int rs = Reg(), rt = Source();
        Emit(iType(35, baseReg, rs, Pick(windowBytes / 4) * 4));
        Emit(rType(rs, rt, 0, 0, 26 + (int)Pick(2)));
        Emit(rType(0, 0, Reg(), 0, Pick(2) ? 16 : 18));
    }

    void Branch(std::vector<std::pair<size_t, int>>& branches, int item, int items)
    {
        const int rs = Source(), rt = Source();
        // BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, and the linking forms, now and then on r31 itself.
        const int ls = Pick(4) ? rs : linkReg;
        const u32 forms[] = {iType(4, rs, rt, 0), iType(5, rs, rt, 0), iType(6, rs, 0, 0),
                             iType(7, rs, 0, 0),  iType(1, rs, 0, 0),  iType(1, rs, 1, 0),
                             iType(1, ls, 16, 0), iType(1, ls, 17, 0)};
        const u32 word = forms[Pick(8)];
        // Forward, to the start of a later item or the final jump, never into a loop.
        branches.push_back({m_words.size(), item + 1 + (int)Pick((u32)(items - item))});
        Emit(word);
        // The delay slot may write the branch's own source or the link. No SYSCALL here: the
        // interpreter runs the delay slot of a branch not taken as an ordinary instruction, so
        // its exception would not carry the delay-slot mark the recompiler gives it.
        const int written = rs ? rs : Reg();
        if (Pick(4) == 0)
            Emit(iType(9, written, written, Value()));
        else
            Pick(4) ? Simple(true) : Memory(true);
    }

    void Loop()
    {
        Emit(iType(13, 0, loopReg, 1 + Pick(6)));
        const size_t body = m_words.size();
        const int length = 1 + (int)Pick(6);
        for (int k = 0; k < length; ++k)
            Pick(3) ? Simple(true) : Memory(true);
        Emit(iType(9, loopReg, loopReg, 0xffff));
        const s32 back = (s32)body - (s32)(m_words.size() + 1);
        Emit(iType(5, loopReg, 0, (u32)back));
        Simple(true);
    }

    size_t Call(int subroutines)
    {
        const size_t site = m_words.size();
        const int sub = (int)Pick((u32)subroutines);
        if (Pick(2)) {
            m_fixups.push_back({site, sub, true});
            Emit(0); // jal, patched
        } else {
            m_fixups.push_back({site, sub, false});
            Emit(0);                                // lui $25, patched
            Emit(0);                                // ori $25, $25, patched
            Emit(rType(callReg, 0, linkReg, 0, 9)); // jalr $31, $25
        }
        // The delay slot may read the link but must not overwrite it; a SYSCALL there returns
        // past the call.
        const u32 slot = Pick(8);
        if (slot == 0)
            Emit(0x0000000c);
        else
            slot < 6 ? Simple(false) : Memory(false);
        return site;
    }

    std::mt19937 m_rng;
    u32 m_entryBase = 0;
    std::vector<u32> m_words;
    std::vector<Fixup> m_fixups;
    std::vector<PatchSite> m_patches;
};

u32 penaltyOf(u32 w)
{
    if ((w >> 26) != 0 || (w & 0x3f) < 24 || (w & 0x3f) > 27) return 0;
    return (w & 2) ? 40 : 7;
}

bool isBranch(u32 w)
{
    const u32 op = w >> 26, rt = (w >> 16) & 31;
    if (op == 0) return (w & 0x3f) == 8 || (w & 0x3f) == 9;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    return op >= 2 && op <= 7;
}

class IopRecRandom : public IopRecTest
{
protected:
    // The program and its data from the seed, and random registers.
    void Install(u32 seed, const std::vector<u32>& words, u32 entry)
    {
        std::memcpy(iopMemory + programAt, words.data(), words.size() * 4);
        Generator values(seed ^ 0x9e3779b9);
        for (u32 k = 0; k < windowBytes / 4; ++k) {
            const u32 v = values.Value();
            std::memcpy(iopMemory + windowAt + 4 * k, &v, 4);
        }
        for (int r = 1; r < 24; ++r)
            iopRegs.gpr[r] = values.Value();
        iopRegs.hi = values.Value();
        iopRegs.lo = values.Value();
        iopRegs.pc = entry;
    }

    // The recompiler's extra cycles on this run: the interpreter stepped one instruction at a
    // time, counting the multiplies and divides it executes.
    u32 PenaltyOf(const std::function<void()>& init, u32 done)
    {
        Prepare("done", init);
        u32 penalty = 0;
        for (int k = 0; k < 200000 && iopRegs.pc != done; ++k) {
            // One step runs a taken branch or jump together with its delay slot; the delay slot
            // of one not taken is the next step.
            const u32 pc = iopRegs.pc;
            const u32 w = iopRead32(pc);
            penalty += penaltyOf(w);
            iopInterpretOne();
            if (isBranch(w) && iopRegs.pc != pc + 4) penalty += penaltyOf(iopRead32(pc + 4));
        }
        EXPECT_EQ(iopRegs.pc, done) << "the program never ended";
        return penalty;
    }
};

TEST_F(IopRecRandom, SeededProgramsMatchTheInterpreter)
{
    const u32 done = Symbol("done");
    for (u32 seed = 1; seed <= 400; ++seed) {
        Generator g(seed);
        g.Build(done);
        const std::vector<u32> words = g.Words();
        const u32 entry = g.Entry();
        const auto init = [&] { Install(seed, words, entry); };
        const u32 penalty = PenaltyOf(init, done);
        ExpectSame("done", init, penalty, ("seed " + std::to_string(seed)).c_str());
        if (HasFailure()) return;
    }
}

} // namespace
