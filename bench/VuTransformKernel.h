// The benches' VU1 vertex transform: LQI, MULAx/MADDAy/MADDAz/MADDw, DIV with WAITQ, MULq, FTOI4,
// SQI and an IBNE loop, eleven pairs a vertex. Input vertices at quadwords 0-511 (VI01 kept in range
// by IAND with VI04 = 511), output at 512-1023 (VI02 = (VI02 & 511) | VI05 with VI05 = 512), VI03
// counts the vertices down; the matrix columns are VF04-VF07.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/core/vu/VuAssembler.h"

inline const u32 vuTransformPairsPerVertex = 11;

// The loop alone; its branch is relative, so it runs wherever it is put.
inline std::vector<VuAsm::Pair> vuTransformLoop()
{
    using namespace VuAsm;
    const u32 nop = upper("NOP");
    const u32 lnop = lowerNop();
    return {
        pair(lower("LQI", {XYZW, 8, 1}), nop),
        pair(lower("IAND", {.ft = 4, .fs = 1, .fd = 1}), upper("MULAx", {XYZW, 8, 4})),
        pair(lower("IAND", {.ft = 4, .fs = 2, .fd = 2}), upper("MADDAy", {XYZW, 8, 5})),
        pair(lower("IOR", {.ft = 5, .fs = 2, .fd = 2}), upper("MADDAz", {XYZW, 8, 6})),
        pair(lnop, upper("MADDw", {XYZW, 8, 7, 9})),
        pair(lower("DIV", {select(fw, fw), 9, 0}), nop),
        pair(lower("WAITQ"), nop),
        pair(lower("ISUBIU", {.ft = 3, .fs = 3, .imm = 1}), upper("MULq", {XYZ, 0, 9, 10})),
        pair(lnop, upper("FTOI4", {XYZW, 11, 10})),
        pair(lower("IBNE", {.ft = 3, .fs = 0, .imm = -10}), nop),
        pair(lower("SQI", {XYZW, 2, 11}), nop),
    };
}

// The matrix columns the benches load: x and y doubled, z doubled and half of it into w, then
// the translation (1, 1, 1) and 8 into w.
inline const float vuTransformMatrix[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0.5f}, {1, 1, 1, 8}};

inline float vuTransformInput(u32 vertex, int lane)
{
    return lane == 3 ? 1.0f : static_cast<float>((vertex * 7 + lane * 13) % 97) * 0.25f - 12.0f;
}

// A transformed vertex (FTOI4 x, y and z at out) against the host's arithmetic, within a
// sixteenth and a half.
inline bool vuTransformVertexRight(u32 vertex, const u8* out)
{
    float in[4];
    for (int lane = 0; lane < 4; ++lane)
        in[lane] = vuTransformInput(vertex, lane);
    const float w = 0.5f * in[2] + 8.0f * in[3];
    const float expected[3] = {(2 * in[0] + 1) / w, (2 * in[1] + 1) / w, (2 * in[2] + 1) / w};
    for (int lane = 0; lane < 3; ++lane) {
        s32 got;
        std::memcpy(&got, out + lane * 4, 4);
        if (std::fabs(got - expected[lane] * 16) > 1.5f) return false;
    }
    return true;
}
