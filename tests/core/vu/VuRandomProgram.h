// Seeded straight micro programs for the rounds that compare the VU engines: pairs drawn from the
// mnemonics a test lists, random registers and dests, I-bit pairs now and then, and an E bit on
// the last pair but one. Float operands come from the exact pool: at most 11 significant bits
// and exponents within +-6, so that every product is exact in single and every sum exact in
// double, and both engines round once.
#pragma once

#include <random>
#include <string>
#include <vector>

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

// Which registers an instruction reads and writes: sources from 0 to sources - 1, destinations
// from firstDest to firstDest + sources - 1. The upper programs read VF0-15 and write VF16-31 (and
// ACC): VF0-15 keep their exact values for the whole program, so that each result is one
// operation on exact operands.
struct Registers {
    u32 sources, firstDest;
};
inline constexpr Registers viRegisters{16, 0}, vfRegisters{16, 16};

// A random instruction word of one of the mnemonics: the register fields and the dest random; the
// immediate where the instruction has one. Upper function codes 0x3C-0x3F take bits 6-10 for the
// operation: they get no fd, and ABS, ITOF and FTOI write ft.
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
    const bool upper = row.base < (1u << 25);
    // The outer products are written with dest xyz; on other dests the engines part.
    if (upper && (std::string(name) == "OPMULA" || std::string(name) == "OPMSUB")) o.dest = VuAsm::XYZ;
    if (upper && (row.base & 0x3C) == 0x3C) {
        const std::string n = name;
        if (n.rfind("ABS", 0) == 0 || n.rfind("ITOF", 0) == 0 || n.rfind("FTOI", 0) == 0) o.ft = o.fd;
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

// pairs pairs (at least 2); one in eight carries the I bit with an exact float.
inline std::vector<VuAsm::Pair> straight(std::mt19937& rng, const std::vector<const char*>& uppers,
                                         const std::vector<const char*>& lowers, u32 pairs)
{
    std::vector<VuAsm::Pair> program;
    for (u32 i = 0; i < pairs; ++i) {
        const u32 upper =
            draw(rng, VuAsm::upperRows, uppers, vfRegisters) | (i + 2 == pairs ? VuAsm::eBit : 0);
        if (rng() % 8 == 0)
            program.push_back(VuAsm::pair(exactFloat(rng), upper, VuAsm::iBit));
        else
            program.push_back(VuAsm::pair(draw(rng, VuAsm::lowerRows, lowers, viRegisters), upper));
    }
    return program;
}
} // namespace VuRandomProgram
