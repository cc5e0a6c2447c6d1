// Seeded straight micro programs for the rounds that compare the VU engines: pairs drawn from the
// mnemonics a test lists, random registers and dests, I-bit pairs now and then, and an E bit on
// the last pair but one. Float operands come from the exact pool: at most 11 significant bits
// and exponents within +-6, so that every product is exact in single and every sum exact in
// double, and both engines round once.
#pragma once

#include <functional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "core/vu/VuCore.h"
#include "tests/core/vu/VuAssembler.h"

namespace VuRandomProgram
{
// A float of the exact pool; now and then a zero of either sign.
inline u32 exactFloat(std::mt19937& rng)
{
    const u32 sign = (rng() & 1) << 31;
    if (rng() % 12 == 0) return sign;
    const u32 exponent = 127 - 6 + rng() % 13;
    const u32 mantissa = (rng() & 0x3FF) << 13;
    return sign | exponent << 23 | mantissa;
}

// A unit's registers for programs of the exact pool: VF1-31 and ACC exact, I and Q exact, VI1-15
// 16-bit integers, the flags at random with the interpreter's working words alike, as a load or
// a register write leaves them.
inline void exactRegisters(VuCoreState& vu, std::mt19937& rng)
{
    for (int r = 1; r < 32; ++r)
        for (u32& f : vu.VF[r].UL)
            f = exactFloat(rng);
    for (u32& f : vu.ACC.UL)
        f = exactFloat(rng);
    for (int r = 1; r < 16; ++r)
        vu.VI[r].UL = rng() & 0xffff;
    vu.VI[REG_STATUS].UL = rng() & 0xfff;
    vu.VI[REG_MAC].UL = rng() & 0xffff;
    vu.VI[REG_CLIP].UL = rng() & 0xffffff;
    vu.VI[REG_I].UL = exactFloat(rng);
    vu.VI[REG_Q].UL = exactFloat(rng);
    vu.nextStatusFlags = vu.VI[REG_STATUS].UL;
    vu.nextMacFlags = vu.VI[REG_MAC].UL;
    vu.nextClipFlags = vu.VI[REG_CLIP].UL;
}

// Which registers an instruction reads and writes: sources from 0 to sources - 1, destinations
// from firstDest to firstDest + sources - 1. The upper programs read VF0-15 and write VF16-31 (and
// ACC): VF0-15 keep their exact values for the whole program, so that each result is one
// operation on exact operands.
struct Registers {
    u32 sources, firstDest;
};
inline constexpr Registers viRegisters{16, 0}, vfRegisters{16, 16};
// The branching programs keep VI12-15 for their loop counter and links.
inline constexpr Registers viBranchFree{12, 0};

// A random instruction word of one of the mnemonics: the register fields and the dest random; the
// immediate where the instruction has one. Those whose bits 6-10 are part of the operation get no
// fd; ABS, ITOF and FTOI write ft.
template <size_t N>
u32 draw(std::mt19937& rng, const VuAsm::Row (&rows)[N], const std::vector<const char*>& names,
         Registers regs)
{
    VuAsm::Operands o;
    o.dest = 1 + rng() % 15;
    o.ft = rng() % regs.sources;
    o.fs = rng() % regs.sources;
    o.fd = regs.firstDest + rng() % regs.sources;
    o.imm = static_cast<s32>(rng());
    const char* name = names[rng() % names.size()];
    const VuAsm::Row& row = VuAsm::find(rows, name);
    const bool upper = static_cast<const void*>(rows) == static_cast<const void*>(VuAsm::upperRows);
    const std::string n = name;
    // Loads and stores take a base register other than VI0 (from VI0 the engines part on
    // negative offsets), and the VI ones a single field.
    const bool memory = n.find('Q') != std::string::npos || n.rfind("ILW", 0) == 0 || n.rfind("ISW", 0) == 0;
    if (!upper && memory && n != "SQRT" && n != "RSQRT" && n != "WAITQ") {
        // SQ, SQI and SQD take the base in it (the ft field), the loads, ISW and ISWR in is (the
        // fs field).
        const bool store = n[0] == 'S';
        (store ? o.ft : o.fs) = 1 + rng() % (regs.sources - 1);
        if (n[0] == 'I') o.dest = 8u >> (rng() % 4);
    }
    // The outer products are written with dest xyz; on other dests the engines part.
    if (upper && (std::string(name) == "OPMULA" || std::string(name) == "OPMSUB")) o.dest = VuAsm::XYZ;
    // Function codes 0x3C-0x3F (upper, and lower under main op 0x40) take bits 6-10 for the
    // operation.
    if ((row.base & 0x3C) == 0x3C && (upper || row.base >> 25 == 0x40)) {
        if (upper && (n.rfind("ABS", 0) == 0 || n.rfind("ITOF", 0) == 0 || n.rfind("FTOI", 0) == 0))
            o.ft = o.fd;
        o.fd = 0;
    }
    return VuAsm::encode(row, o);
}

// Every upper mnemonic.
inline std::vector<const char*> allUpperMnemonics()
{
    std::vector<const char*> names;
    for (const VuAsm::Row& r : VuAsm::upperRows)
        names.push_back(r.name);
    return names;
}

// Lower words the VU engines agree on, for the rounds over every instruction class; o carries the
// dest and VI target the caller drew. An R op: RINIT and RXOR from a field of VF0-15, RGET and
// RNEXT (and, withMfp, MFP) into VF16-31, where no operand of the exact pool lives.
inline u32 randomUnitLower(std::mt19937& rng, VuAsm::Operands o, u32 field, bool withMfp)
{
    static const char* const names[] = {"RINIT", "RXOR", "RGET", "RNEXT", "MFP"};
    const char* name = names[rng() % (withMfp ? 5 : 4)];
    o.fs = rng() % 16;
    o.ft = 16 + rng() % 16;
    if (name[1] == 'I' || name[1] == 'X') o.dest = VuAsm::select(field);
    return VuAsm::lower(name, o);
}

// FCSET of a random clip flag.
inline u32 fcsetLower(std::mt19937& rng, VuAsm::Operands o)
{
    o.imm = static_cast<s32>(rng() & 0xFFFFFF);
    return VuAsm::lower("FCSET", o);
}

// VIF1's TOP or ITOP into o's VI target on VU1; on VU0, whose interpreter reads nothing, an IADD.
inline u32 vifTopLower(std::mt19937& rng, int unit, const VuAsm::Operands& o)
{
    if (unit) return VuAsm::lower(rng() % 2 ? "XTOP" : "XITOP", o);
    return VuAsm::lower("IADD");
}

// Draws the lower word of a pair.
using LowerDraw = std::function<u32(std::mt19937& rng)>;

// A pair of the mnemonics (one in eight an I-bit pair with an exact float), its lower word drawn
// by lower.
inline VuAsm::Pair drawPair(std::mt19937& rng, const std::vector<const char*>& uppers, const LowerDraw& lower)
{
    const u32 upper = draw(rng, VuAsm::upperRows, uppers, vfRegisters);
    if (rng() % 8 == 0) return VuAsm::pair(exactFloat(rng), upper, VuAsm::iBit);
    return VuAsm::pair(lower(rng), upper);
}

// The lower words of the mnemonics, their VI registers below vi.
inline LowerDraw lowerOf(const std::vector<const char*>& lowers, Registers vi = viBranchFree)
{
    return [&lowers, vi](std::mt19937& rng) { return draw(rng, VuAsm::lowerRows, lowers, vi); };
}

inline VuAsm::Pair drawPair(std::mt19937& rng, const std::vector<const char*>& uppers,
                            const std::vector<const char*>& lowers, Registers vi = viBranchFree)
{
    return drawPair(rng, uppers, lowerOf(lowers, vi));
}

// A pair whose lower op writes no VI register: the one before a conditional branch, so that the
// branch tests what the interpreter tests.
inline VuAsm::Pair drawFiller(std::mt19937& rng, const std::vector<const char*>& uppers)
{
    return VuAsm::pair(VuAsm::lower("IADD"), draw(rng, VuAsm::upperRows, uppers, vfRegisters));
}

inline u32 branchWord(const char* name, u32 is, u32 it, s32 offset)
{
    VuAsm::Operands o;
    o.fs = is;
    o.ft = it;
    o.imm = offset;
    return VuAsm::lower(name, o);
}

// segments pieces of straight pairs, forward branches over a few pairs, bounded loops (counter
// VI12) and calls (link VI13) of subroutines placed after the end; the branch offsets are
// relative, so the program runs from wherever it is loaded. No branch sits in a delay slot and
// none is a branch target.
// Appends a segment of the test's own to a program.
using Segment = std::function<void(std::mt19937& rng, std::vector<VuAsm::Pair>& program)>;

// With segment, one segment in five is the test's own. With ending, the test's own pairs end the
// program (the E bit among them) in place of two drawn pairs, the first with the E bit.
inline std::vector<VuAsm::Pair> branching(std::mt19937& rng, const std::vector<const char*>& uppers,
                                          const LowerDraw& lowers, u32 segments,
                                          const Segment& segment = nullptr, const Segment& ending = nullptr)
{
    static const char* const conditions[] = {"IBEQ", "IBNE", "IBGEZ", "IBGTZ", "IBLEZ", "IBLTZ"};
    std::vector<VuAsm::Pair> main, subroutines;
    std::vector<std::pair<size_t, size_t>> calls; // the BAL in main, its subroutine in subroutines
    const auto some = [&](std::vector<VuAsm::Pair>& to, u32 n) {
        for (u32 i = 0; i < n; ++i)
            to.push_back(drawPair(rng, uppers, lowers));
    };
    const auto upper = [&] { return draw(rng, VuAsm::upperRows, uppers, vfRegisters); };
    for (u32 s = 0; s < segments; ++s) {
        switch (rng() % (segment ? 5 : 4)) {
        case 0:
            some(main, 1 + rng() % 4);
            break;
        case 4:
            segment(rng, main);
            break;
        case 1: { // forward over skip pairs
            const u32 skip = rng() % 4;
            main.push_back(drawFiller(rng, uppers));
            const s32 offset = static_cast<s32>(skip + 1);
            const u32 lower = rng() % 4 == 0
                                  ? branchWord("B", 0, 0, offset)
                                  : branchWord(conditions[rng() % 6], rng() % 12, rng() % 12, offset);
            main.push_back(VuAsm::pair(lower, upper()));
            some(main, 1 + skip); // the delay slot and the pairs skipped when taken
            break;
        }
        case 2: { // a loop of 1-4 rounds
            main.push_back(
                VuAsm::pair(VuAsm::lower("IADDIU", {0, 12, 0, 0, static_cast<s32>(1 + rng() % 4)}), upper()));
            const size_t top = main.size();
            some(main, rng() % 3);
            main.push_back(VuAsm::pair(VuAsm::lower("ISUBIU", {0, 12, 12, 0, 1}), upper()));
            main.push_back(drawFiller(rng, uppers));
            const s32 back = static_cast<s32>(top) - static_cast<s32>(main.size()) - 1;
            main.push_back(VuAsm::pair(branchWord("IBNE", 12, 0, back), upper()));
            some(main, 1);
            break;
        }
        case 3: { // a call
            calls.push_back({main.size(), subroutines.size()});
            main.push_back(VuAsm::pair(0, upper()));
            some(main, 1);
            some(subroutines, 1 + rng() % 3);
            subroutines.push_back(VuAsm::pair(branchWord("JR", 13, 0, 0), upper()));
            some(subroutines, 1);
            break;
        }
        }
    }
    if (ending) {
        ending(rng, main);
    } else {
        main.push_back(drawPair(rng, uppers, lowers));
        main.back().upper |= VuAsm::eBit;
        main.push_back(drawPair(rng, uppers, lowers));
    }
    for (const auto& [at, sub] : calls)
        main[at].lower = branchWord("BAL", 0, 13, static_cast<s32>(main.size() + sub - at - 1));
    main.insert(main.end(), subroutines.begin(), subroutines.end());
    return main;
}

inline std::vector<VuAsm::Pair> branching(std::mt19937& rng, const std::vector<const char*>& uppers,
                                          const std::vector<const char*>& lowers, u32 segments)
{
    return branching(rng, uppers, lowerOf(lowers), segments);
}

// pairs pairs (at least 2); one in eight carries the I bit with an exact float.
inline std::vector<VuAsm::Pair> straight(std::mt19937& rng, const std::vector<const char*>& uppers,
                                         const std::vector<const char*>& lowers, u32 pairs)
{
    std::vector<VuAsm::Pair> program;
    for (u32 i = 0; i < pairs; ++i) {
        program.push_back(drawPair(rng, uppers, lowers, viRegisters));
        if (i + 2 == pairs) program.back().upper |= VuAsm::eBit;
    }
    return program;
}
} // namespace VuRandomProgram
