// The fixture of the translated-FPU tests: hand-encoded COP1 words run from guest RAM on the
// recompiler (and the interpreter where it is the oracle) with the options and the FPU MXCSR
// setting of each case, at the full host level and at the SSE2-only level.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include <xmmintrin.h>

#include "EeRecTestSupport.h"
#include "core/ee/EeOpcodes.h"
#include "x86emitter/x86emitter.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "tests/core/ee/Cop1Functions.h"
#include "x86/ee/EeRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace fputest
{

const u32 base = 0x01000001; // FCR31 after reset
const u32 withC = 0x01800001;
const u32 invalid = 0x01020041; // I, SI
const u32 divide = 0x01010021;  // D, SD
const u32 one = 0x3f800000, two = 0x40000000, four = 0x40800000, half = 0x3f000000, quarter = 0x3e800000;
const u32 minusOne = 0xbf800000, minusTwo = 0xc0000000, minusFour = 0xc0800000, three = 0x40400000;
const u32 fltMax = 0x7f7fffff, minusFltMax = 0xff7fffff, inf = 0x7f800000, minusInf = 0xff800000;
const u32 qnan = 0x7fc00000, minusQnan = 0xffc00000, negZero = 0x80000000, pi = 0x40490fdb;
const u32 chop = 0xffc0, nearest = 0x9fc0, down = 0xbfc0, up = 0xdfc0;
const u32 codeAt = 0x00100000;

using namespace Cop1Function;

inline u32 cop1(u32 fn, int fd, int fs, int ft)
{
    return 0x46000000 | (u32(ft) << 16) | (u32(fs) << 11) | (u32(fd) << 6) | fn;
}
inline u32 mov(int fd, int fs)
{
    return cop1(MOV, fd, fs, 0);
}
inline u32 cvtS(int fd, int fs)
{
    return 0x46800000 | (u32(fs) << 11) | (u32(fd) << 6) | 32;
}
// kind: 0 BC1F, 1 BC1T, 2 BC1FL, 3 BC1TL
inline u32 bc1(u32 kind, s32 words)
{
    return 0x45000000 | (kind << 16) | (u32(words) & 0xffff);
}
inline bool writesAcc(u32 fn)
{
    return fn == ADDA || fn == SUBA || fn == MULA || fn == MADDA || fn == MSUBA;
}

// Option bits of the cases.
enum : u32 {
    optOverflow = 1,
    optExtra = 2,
    optMulHack = 4,
    optNegDiv = 8,
    optCompareHack = 16,
    optFull = 32,
};
const u32 defaults = optOverflow;

struct FpuState {
    u32 fpr[32];
    u32 acc, fcr31;
};

inline FpuState captureFpu()
{
    FpuState s;
    std::memcpy(s.fpr, eeFloatRegs.fpr, sizeof(s.fpr));
    s.acc = eeFloatRegs.acc;
    s.fcr31 = eeFloatRegs.fprc[31];
    return s;
}

// Where the operands live and which registers the destination shares; in each, fs is f1, ft
// f2, the destination the register the result is read from.
struct Placement {
    const char* name;
    bool cached; // every register an earlier instruction of the block loaded
    int fd, fs, ft;
};
const Placement placements[] = {
    {"operands loaded by the instruction, fd takes ft's register", false, 3, 1, 2},
    {"operands cached, all distinct", true, 3, 1, 2},
    {"operands cached, fd = fs", true, 1, 1, 2},
    {"operands cached, fd = ft", true, 2, 1, 2},
};

class RecFpu : public EeRecTest, public ::testing::WithParamInterface<bool>
{
public:
    void SetUp() override
    {
        host.emplace(GetParam() ? x86Feature_SSSE3 | x86Feature_SSE41 : 0);
        x86Host.ProbeMxcsrMask(); // the mask that mxcsrApplyState applies
        savedFpuMxcsr = fpuMxcsrActive;
        savedVuMxcsr = vuMxcsrActive;
        savedHostMxcsr = _mm_getcsr();
        EeRecTest::SetUp();
    }
    void TearDown() override
    {
        EeRecTest::TearDown();
        mxcsrApplyState(savedFpuMxcsr, savedVuMxcsr);
        _mm_setcsr(savedHostMxcsr);
        host.reset();
        eeRecompilerCpu.ResetState();
    }

    // Options and the FPU MXCSR setting of the next translations; the code cache starts empty.
    static void Configure(u32 options, u32 mxcsr)
    {
        RecompilerConfig& rec = coreConfig.Cpu.Recompiler;
        rec.fpuOverflow = (options & optOverflow) != 0;
        rec.fpuExtraOverflow = (options & optExtra) != 0;
        rec.fpuFullMode = (options & optFull) != 0;
        coreConfig.Gamefixes.FpuMulHack = (options & optMulHack) != 0;
        coreConfig.Gamefixes.FpuNegDivHack = (options & optNegDiv) != 0;
        coreConfig.Gamefixes.FpuCompareHack = (options & optCompareHack) != 0;
        mxcsrApplyState(SseMxcsr{mxcsr}, vuMxcsrActive);
        eeRecompilerCpu.ResetState();
    }

    // The words and a BREAK from codeAt, the registers set by init, run on one engine.
    static FpuState RunFpu(bool recompiler, std::vector<u32> words, const std::function<void()>& init)
    {
        words.push_back(EeWord::opBreak);
        Place(codeAt, words);
        Start(codeAt);
        eeFloatRegs.fprc[31] = base;
        init();
        const EeRunCapture c = Run(recompiler);
        EXPECT_EQ(c.result.stop, EeRunStop::Break);
        return captureFpu();
    }

    // The words and a BREAK from codeAt, from the registers init sets, on both engines: the
    // whole machine compared.
    void ExpectSameFpu(std::vector<u32> words, const std::function<void()>& init)
    {
        words.push_back(EeWord::opBreak);
        Place(codeAt, words);
        ExpectSameOnBoth(
            codeAt,
            [&] {
                eeFloatRegs.fprc[31] = base;
                init();
            },
            "");
    }

    std::optional<ScopedHostWithout> host;
    u32 savedHostMxcsr = 0;
    SseMxcsr savedFpuMxcsr{}, savedVuMxcsr{};
};

// One instruction with fs, ft, ACC and FCR31 given, in every placement.
struct OpCase {
    const char* why;
    u32 fn;
    u32 fs, ft, acc;
    u32 options, mxcsr;
    u32 result; // fd, or ACC for the forms that write it
    u32 fcrOut;
    u32 fcrIn = base;
};

inline void runOpCases(RecFpu& test, const std::vector<OpCase>& cases, bool allPlacements = true)
{
    for (const OpCase& c : cases) {
        for (const Placement& p : placements) {
            if (!allPlacements && p.cached) continue;
            SCOPED_TRACE(std::string(c.why) + " / " + p.name);
            test.Configure(c.options, c.mxcsr);
            std::vector<u32> words;
            if (p.cached) words = {mov(1, 1), mov(2, 2), mov(3, 3)};
            words.push_back(cop1(c.fn, p.fd, p.fs, p.ft));
            const FpuState s = test.RunFpu(true, words, [&] {
                eeFloatRegs.fpr[1] = c.fs;
                eeFloatRegs.fpr[2] = c.ft;
                eeFloatRegs.fpr[3] = 0x12345678;
                eeFloatRegs.acc = c.acc;
                eeFloatRegs.fprc[31] = c.fcrIn;
            });
            const u32 got = writesAcc(c.fn) ? s.acc : s.fpr[p.fd];
            if (c.fn < CF) EXPECT_EQ(got, c.result) << std::hex << "result 0x" << got;
            EXPECT_EQ(s.fcr31, c.fcrOut) << std::hex << "FCR31 0x" << s.fcr31;
        }
    }
}
// Emitted bytes of one instruction translated alone, with every register in memory.
inline std::vector<u8> emitted(u32 word)
{
    static u8 buffer[4096];
    resetXMMslots();
    resetMMXslots();
    resetX86slots();
    EeInstInfo record;
    instInfoInitDefault(record);
    eeCurInstInfo = &record;
    eeConstMask = 1;
    cpuRegs.code = word;
    // The settings, as a block compile takes them.
    recCompileConfig = RecCompileConfig::From(coreConfig);
    u8* const saved = xEmitCursor;
    xEmitCursor = buffer;
    eeDecodeWord(word)->recompile();
    std::vector<u8> bytes(buffer, xEmitCursor);
    xEmitCursor = saved;
    resetXMMslots();
    resetX86slots();
    eeCurInstInfo = nullptr;
    return bytes;
}

// A normal single with its exponent field in [lo, hi] and the given significant bits.
inline u32 normal(std::mt19937& rng, int lo, int hi, int bits = 23)
{
    const u32 exponent = std::uniform_int_distribution<u32>(lo, hi)(rng);
    u32 fraction = rng() & 0x7fffff;
    fraction &= ~((1u << (23 - bits)) - 1);
    return ((rng() & 1) << 31) | (exponent << 23) | fraction;
}
inline u32 exponentOf(u32 v)
{
    return (v >> 23) & 0xff;
}
inline u32 withExponent(u32 v, u32 e)
{
    return (v & 0x807fffff) | (e << 23);
}

struct RandomOp {
    u32 word;
    int fs, ft;
    u32 fsValue, ftValue;
};

// One instruction of the agreed subset on fresh registers fs, ft and fd (or fd = fs, fd = ft);
// operands chosen so that both engines define the result alike at the setting Nearest.
inline RandomOp randomOp(std::mt19937& rng, int fs, int ft, int fd)
{
    static const u32 fns[] = {ADD, SUB, MUL, DIV, SQRT, ABS, MOV, NEG, RSQRT, MAX, MIN, CEQ, CLT, CLE};
    const u32 fn = fns[rng() % (sizeof(fns) / sizeof(fns[0]))];
    const u32 alias = rng() % 3;
    if (alias == 1) fd = fs;
    if (alias == 2) fd = ft;
    u32 a = normal(rng, 100, 150), b = normal(rng, 100, 150);
    switch (fn) {
    case ADD:
    case SUB:
        // Exponents at most one apart: nothing is dropped; the result stays normal.
        b = withExponent(b, exponentOf(a) + (rng() % 3) - 1);
        if (exponentOf(a) == exponentOf(b) && ((a ^ b) & 0x80000000) == (fn == SUB ? 0 : 0x80000000))
            b ^= 0x80000000; // a cancellation could end below the normal range
        break;
    case MUL:
        a = normal(rng, 110, 140);
        b = normal(rng, 110, 140);
        break;
    case SQRT:
        b &= 0x7fffffff;
        break;
    case RSQRT:
        // ft a power of four: the root is exact, one rounding on both engines.
        b = withExponent(0, 127 + 2 * (static_cast<int>(rng() % 21) - 10));
        break;
    default:
        break;
    }
    return RandomOp{cop1(fn, fd, fs, ft), fs, ft, a, b};
}

// One instruction whose result overflows or underflows (ADD, SUB, MUL and their ACC forms): both
// engines give the largest single of the sign or a zero of it, and only the interpreter and the
// full-precision path set O, U and their sticky bits.
inline RandomOp clampedOp(std::mt19937& rng, int fs, int ft, int fd)
{
    static const u32 fns[] = {ADD, SUB, MUL, ADDA, MULA};
    const u32 fn = fns[rng() % (sizeof(fns) / sizeof(fns[0]))];
    u32 a, b;
    if (fn == MUL || fn == MULA) {
        const bool over = rng() & 1;
        a = over ? normal(rng, 200, 254) : normal(rng, 1, 40);
        b = over ? normal(rng, 200, 254) : normal(rng, 1, 40);
    } else {
        // Near the largest single, the same sign for a sum, opposite ones for a difference.
        a = normal(rng, 254, 254);
        b = withExponent(a, 254) ^ (fn == SUB ? 0x80000000 : 0);
    }
    if (rng() % 3 == 0) fd = rng() & 1 ? fs : ft;
    return RandomOp{cop1(fn, fd, fs, ft), fs, ft, a, b};
}

// The same on fs = 3i, ft = 3i + 1, fd = 3i + 2.
inline RandomOp randomOp(std::mt19937& rng, int i)
{
    return randomOp(rng, 3 * i, 3 * i + 1, 3 * i + 2);
}

} // namespace fputest
