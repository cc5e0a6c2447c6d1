// The COP2 words on which the EE's engines agree, drawn from a word's bits.
#pragma once

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/core/vu/VuRandomProgram.h"

// The COP2 word that w's bits choose: a macro operation whose result is exact on exact operands
// (it reads VF0-15, which stay exact, and writes VF16-31, ACC or VI, none of which an FMAC reads),
// or a transfer in the form where the engines agree, without the interlock bit.
inline u32 comparableCop2(u32 w)
{
    static const std::vector<const char*> uppers = [] {
        std::vector<const char*> names;
        for (const char* n : VuRandomProgram::allUpperMnemonics()) {
            const std::string s = n;
            // MADD and MSUB read ACC, the outer products keep w's MAC bits apart, ITOF rounds.
            if (s.rfind("MADD", 0) && s.rfind("MSUB", 0) && s.rfind("OPM", 0) && s.rfind("ITOF", 0) &&
                s != "NOP")
                names.push_back(n);
        }
        return names;
    }();
    static const std::vector<const char*> lowers = {"IADD", "ISUB", "IADDI", "IAND", "IOR", "MOVE", "MR32"};
    const u32 rs = (w >> 21) & 31, rd = (w >> 11) & 31;
    switch (rs) {
    case 1: // QMFC2
        return w & ~1u;
    case 5: // QMTC2 into VF16-31
        return (w & ~1u) | 0x8000;
    case 2: { // CFC2 of a control register that no comparable word writes apart
        static const u32 readable[] = {17, 18, 20, 21, 22, 27};
        return (w & ~0xf801u) | readable[rd % std::size(readable)] << 11;
    }
    case 6: // CTC2 into VI1-15: 32 bits on both engines, VU0 idle
        return (w & ~0xf801u) | (1 + rd % 15) << 11;
    case 8: // the branches on VU1's busy bit
        return w;
    default:
        if (rs < 16) return w; // names nothing on either engine
        break;
    }
    std::mt19937 rng(w);
    if (rng() % 4) {
        const u32 micro = VuRandomProgram::draw(rng, VuAsm::upperRows, uppers, VuRandomProgram::vfRegisters);
        return 0x4a000000 | (micro & 0x01ffffff);
    }
    u32 micro = VuRandomProgram::draw(rng, VuAsm::lowerRows, lowers, VuRandomProgram::viRegisters);
    // The moves write VF16-31.
    if (((micro >> 6) & 31) == 12 && (micro & 0x3c) == 0x3c) micro |= 16u << 16;
    return 0x4a000000 | (micro & 0x01ffffff);
}
