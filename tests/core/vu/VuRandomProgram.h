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
// A float of the exact pool.
inline u32 exactFloat(std::mt19937& rng)
{
    const u32 sign = (rng() & 1) << 31;
    const u32 exponent = 127 - 6 + rng() % 13;
    const u32 mantissa = (rng() & 0x3FF) << 13;
    return sign | exponent << 23 | mantissa;
}

// A random instruction word of one of the mnemonics: every register field (below registers) and
// the dest random; the immediate where the instruction has one. Upper function codes 0x3C-0x3F
// take bits 6-10 for the operation: they get no fd.
template <size_t N>
u32 draw(std::mt19937& rng, const VuAsm::Row (&rows)[N], const std::vector<const char*>& names, u32 registers)
{
    VuAsm::Operands o;
    o.dest = 1 + rng() % 15;
    o.ft = rng() % registers;
    o.fs = rng() % registers;
    o.fd = rng() % registers;
    o.imm = static_cast<s32>(rng());
    const VuAsm::Row& row = VuAsm::find(rows, names[rng() % names.size()]);
    if (row.base < (1u << 25) && (row.base & 0x3C) == 0x3C) o.fd = 0;
    return VuAsm::encode(row, o);
}

// pairs pairs (at least 2); one in eight carries the I bit with an exact float.
inline std::vector<VuAsm::Pair> straight(std::mt19937& rng, const std::vector<const char*>& uppers,
                                         const std::vector<const char*>& lowers, u32 pairs)
{
    std::vector<VuAsm::Pair> program;
    for (u32 i = 0; i < pairs; ++i) {
        const u32 upper = draw(rng, VuAsm::upperRows, uppers, 32) | (i + 2 == pairs ? VuAsm::eBit : 0);
        if (rng() % 8 == 0)
            program.push_back(VuAsm::pair(exactFloat(rng), upper, VuAsm::iBit));
        else
            program.push_back(VuAsm::pair(draw(rng, VuAsm::lowerRows, lowers, 16), upper));
    }
    return program;
}
} // namespace VuRandomProgram
