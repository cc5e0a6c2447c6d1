// What the VU arithmetic tables share: a machine state in which every register holds a marker,
// so that a row names only what its instruction changes and everything else must stay; both
// units, each run through its own tables while the other must not change at all; and the two
// float environments every row runs in: the host default MXCSR, and the recompilers' MXCSR
// (round toward zero, flush to zero, denormals are zero) with the guard in place as the
// entries into VU arithmetic hold it.
#pragma once

#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "SystemBase/CoreConfig.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuUpper.h"
#include "x86emitter/NearestRounding.h"

namespace VuArithmetic
{

struct Vec {
    u32 l[4];
};

constexpr u32 bitsOf(float f)
{
    return __builtin_bit_cast(u32, f);
}
// Lanes given as floats the compiler converts (all exact here) ...
constexpr Vec V(float x, float y, float z, float w)
{
    return {{bitsOf(x), bitsOf(y), bitsOf(z), bitsOf(w)}};
}
// ... or as bit patterns.
constexpr Vec B(u32 x, u32 y, u32 z, u32 w)
{
    return {{x, y, z, w}};
}

const u32 one = 0x3f800000, two = 0x40000000, minusOne = 0xbf800000;
const u32 minusZero = 0x80000000;
const u32 fmax = 0x7f7fffff, minusFmax = 0xff7fffff;
const u32 inf = 0x7f800000, minusInf = 0xff800000;
const u32 nan = 0x7fc00000, minusNan = 0xffc00000;
const u32 denormal = 0x00000001, minusDenormal = 0x80000001;

// A lane no row computes: marks what must stay.
constexpr u32 marker(u32 reg, u32 lane)
{
    return 0x3e000000 | reg << 8 | lane;
}

inline void fill(VuVector& v, const Vec& from)
{
    std::memcpy(v.UL, from.l, sizeof(v.UL));
}

// Every VF and VI slot, ACC and both result vectors hold markers; VF0 is (0, 0, 0, 1.0).
inline void prepare(VuCoreState& vu)
{
    std::memset(&vu, 0, sizeof(vu));
    for (u32 r = 0; r < 32; ++r) {
        for (u32 f = 0; f < 4; ++f) {
            vu.VF[r].UL[f] = marker(r, f);
            vu.VI[r].UQ._u32[f] = 0x5a000000 | r << 8 | f;
        }
    }
    fill(vu.VF[0], B(0, 0, 0, one));
    fill(vu.ACC, B(marker(40, 0), marker(40, 1), marker(40, 2), marker(40, 3)));
    fill(vu.divResult, B(0xd0d0d0d0, 0xd1d1d1d1, 0xd2d2d2d2, 0xd3d3d3d3));
    fill(vu.efuResult, B(0xe0e0e0e0, 0xe1e1e1e1, 0xe2e2e2e2, 0xe3e3e3e3));
}

struct Unit {
    const char* name;
    VuCoreState& state;
    VuCoreState& other;
    const VuUpperTables& tables;
};
inline const Unit units[2] = {
    {"VU0", VU0, VU1, vu0UpperTables},
    {"VU1", VU1, VU0, vu1UpperTables},
};

enum class Mxcsr { HostDefault, RecompilerUnderGuard };
inline const Mxcsr environments[2] = {Mxcsr::HostDefault, Mxcsr::RecompilerUnderGuard};

inline const char* nameOf(Mxcsr env)
{
    return env == Mxcsr::HostDefault ? "MXCSR 0x1F80" : "MXCSR 0xFFC0 under the guard";
}

const u32 hostDefaultMxcsr = 0x1F80;
const u32 recompilerMxcsr = 0xFFC0;

// Runs call in the environment and gives the test's own MXCSR back afterwards.
inline void runIn(Mxcsr env, const std::function<void()>& call)
{
    const u32 saved = _mm_getcsr();
    if (env == Mxcsr::HostDefault) {
        _mm_setcsr(hostDefaultMxcsr);
        call();
        const u32 after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & ~SseMxcsr::ExceptionFlags, hostDefaultMxcsr) << "the handlers never set MXCSR";
        return;
    }
    _mm_setcsr(recompilerMxcsr);
    {
        const ScopedNearestRounding nearest;
        call();
    }
    const u32 after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after, recompilerMxcsr) << "the guard gives the caller's MXCSR back";
}

// The game fix for one row, restored afterwards.
class ScopedAddSubHack
{
public:
    explicit ScopedAddSubHack(bool on) : m_saved(coreConfig.Gamefixes.bitset)
    {
        coreConfig.Gamefixes.VuAddSubHack = on;
    }
    ~ScopedAddSubHack() { coreConfig.Gamefixes.bitset = m_saved; }

private:
    u32 m_saved;
};

inline void expectVector(const char* what, u32 index, const VuVector& actual, const VuVector& expected)
{
    for (u32 f = 0; f < 4; ++f) {
        EXPECT_EQ(actual.UL[f], expected.UL[f])
            << std::hex << what << index << "."
            << "xyzw"[f] << " is 0x" << actual.UL[f] << ", expected 0x" << expected.UL[f];
    }
}

// Field by field for readable failures, then the whole record for anything else.
inline void expectState(const VuCoreState& actual, const VuCoreState& expected)
{
    for (u32 r = 0; r < 32; ++r)
        expectVector("VF", r, actual.VF[r], expected.VF[r]);
    for (u32 r = 0; r < 32; ++r) {
        EXPECT_EQ(actual.VI[r].UL, expected.VI[r].UL)
            << std::hex << "VI" << std::dec << r << " is 0x" << std::hex << actual.VI[r].UL;
    }
    expectVector("ACC", 0, actual.ACC, expected.ACC);
    expectVector("divResult", 0, actual.divResult, expected.divResult);
    expectVector("efuResult", 0, actual.efuResult, expected.efuResult);
    EXPECT_EQ(actual.nextMacFlags, expected.nextMacFlags)
        << std::hex << "nextMacFlags 0x" << actual.nextMacFlags;
    EXPECT_EQ(actual.nextStatusFlags, expected.nextStatusFlags)
        << std::hex << "nextStatusFlags 0x" << actual.nextStatusFlags;
    EXPECT_EQ(actual.nextClipFlags, expected.nextClipFlags)
        << std::hex << "nextClipFlags 0x" << actual.nextClipFlags;
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0) << "nothing else of the record changes";
}

using Tolerance = std::function<void(const VuCoreState& actual, VuCoreState& expected)>;

// One row on each unit in each environment. setUp writes the row's inputs into a prepared
// unit, change turns a copy of that state into what the row expects, run executes the
// instruction on the unit; tolerate may accept what the row allows to differ.
inline void runRow(const std::function<void(VuCoreState&)>& setUp,
                   const std::function<void(VuCoreState&)>& change,
                   const std::function<void(const Unit&)>& run, const Tolerance& tolerate = nullptr)
{
    for (const Unit& unit : units) {
        for (Mxcsr env : environments) {
            SCOPED_TRACE(unit.name);
            SCOPED_TRACE(nameOf(env));
            prepare(VU0);
            prepare(VU1);
            setUp(unit.state);
            VuCoreState expected;
            std::memcpy(&expected, &unit.state, sizeof(expected));
            change(expected);
            VuCoreState otherBefore;
            std::memcpy(&otherBefore, &unit.other, sizeof(otherBefore));
            runIn(env, [&] { run(unit); });
            if (tolerate) tolerate(unit.state, expected);
            expectState(unit.state, expected);
            EXPECT_EQ(std::memcmp(&unit.other, &otherBefore, sizeof(otherBefore)), 0)
                << "the other unit is not touched";
        }
    }
}

// Calls the upper instruction in currentWord through the unit's main table.
inline void runUpper(const Unit& unit, u32 word)
{
    unit.state.currentWord = word;
    unit.tables.main[word & 63]();
}

} // namespace VuArithmetic
