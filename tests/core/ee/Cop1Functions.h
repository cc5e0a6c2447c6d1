// The function field (bits 0-5) of the COP1 single-format words that the FPU tests assemble.
#pragma once

#include "Utilities/Dependencies.h"

namespace Cop1Function
{
enum : u32 {
    ADD = 0,
    SUB = 1,
    MUL = 2,
    DIV = 3,
    SQRT = 4,
    ABS = 5,
    MOV = 6,
    NEG = 7,
    RSQRT = 22,
    ADDA = 24,
    SUBA = 25,
    MULA = 26,
    MADD = 28,
    MSUB = 29,
    MADDA = 30,
    MSUBA = 31,
    CVTW = 36,
    MAX = 40,
    MIN = 41,
    CF = 48,
    CEQ = 50,
    CLT = 52,
    CLE = 54,
};
} // namespace Cop1Function
