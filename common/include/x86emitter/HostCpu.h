// Host processor identification, done once before any recompiler exists, and the MXCSR
// values that generated code runs under.
#pragma once

#include "Utilities/Dependencies.h"

// Bits of x86HostInfo::FeatureBits: a packed selection of CPUID leaf 1.
inline constexpr u32 x86Feature_FPU = 1u << 0;
inline constexpr u32 x86Feature_TSC = 1u << 4;
inline constexpr u32 x86Feature_CX8 = 1u << 7;
inline constexpr u32 x86Feature_CMOV = 1u << 13;
inline constexpr u32 x86Feature_MMX = 1u << 20;
inline constexpr u32 x86Feature_FXSR = 1u << 21;
inline constexpr u32 x86Feature_SSE = 1u << 22;
inline constexpr u32 x86Feature_SSE2 = 1u << 23;
inline constexpr u32 x86Feature_HTT = 1u << 25;
inline constexpr u32 x86Feature_SSE3 = 1u << 28;
inline constexpr u32 x86Feature_SSSE3 = 1u << 29;
inline constexpr u32 x86Feature_SSE41 = 1u << 30;
inline constexpr u32 x86Feature_SSE42 = 1u << 31;

// Bits of x86HostInfo::FeatureBitsExt.
inline constexpr u32 x86FeatureExt_AVX = 1u << 0; // only when the operating system saves the YMM state
inline constexpr u32 x86FeatureExt_FMA = 1u << 1; // likewise
inline constexpr u32 x86FeatureExt_MMX2 = 1u << 2;
inline constexpr u32 x86FeatureExt_LM = 1u << 3;
inline constexpr u32 x86FeatureExt_3DNOW2 = 1u << 4;
inline constexpr u32 x86FeatureExt_3DNOW = 1u << 5;
inline constexpr u32 x86FeatureExt_SSE4A = 1u << 6;

struct x86HostInfo {
    u8 Identified;
    int VendorId; // 0 "GenuineIntel", 1 "AuthenticAMD", 2 any other vendor
    s32 Family, Model, PType, StepId;
    u32 Flags, Flags2;   // leaf 1 EDX, ECX
    u32 EFlags, EFlags2; // leaf 0x80000001 EDX, ECX
    char VendorName[16];
    char FamilyName[50];
    u32 FeatureBits;
    u32 FeatureBitsExt;
    u32 PhysicalCores; // not measured
    u32 LogicalCores;

    // Runs CPUID once; a second call returns at once.
    void QueryCpuid();
    // QueryCpuid, the AMD hyper-threading correction, CountLogicalCpus.
    void Identify();
    void CountLogicalCpus();
    // Sets mxcsrMask from this host's features and its FXSAVE image.
    void ProbeMxcsrMask() const;
    // The clock in MHz from the time-stamp counter over about a millisecond; 0 without one.
    u32 MeasureMHz() const;
    const wxChar* PTypeName() const;
};

extern x86HostInfo x86Host;

// Where detection gets its facts from. Tests install their own to present another host.
struct x86HostProbe {
    void (*Cpuid)(u32 leaf, u32 regs[4]); // eax, ebx, ecx, edx; subleaf 0
    u64 (*ReadXcr0)();                    // only asked for when the OS reports OSXSAVE
    u64 (*ReadTsc)();
    u64 (*ReadTickCounter)();
    u64 (*TickFrequency)(); // ticks per second of ReadTickCounter, read once by MeasureMHz
};

extern const x86HostProbe x86NativeProbe;
extern const x86HostProbe* x86ActiveProbe;

// Pins the calling thread to the lowest processor it may run on, for its lifetime.
class ScopedCpuPin
{
public:
    ScopedCpuPin();
    virtual ~ScopedCpuPin();
    DeclareNoncopyableObject(ScopedCpuPin);

    bool IsPinned() const { return m_pinned; }
    int Processor() const { return m_processor; }

private:
    // The thread's previous affinity set (a cpu_set_t, kept opaque here).
    alignas(8) u8 m_previous[128];
    bool m_havePrevious;
    bool m_pinned;
    int m_processor;
};

// Time-stamp counts over exactly `ticks` ticks of the tick counter, pinned to one processor.
u64 measureTscSpan(u64 ticks);

// ---------------------------------------------------------------------------------------
// MXCSR

struct SseMxcsr {
    u32 bitmask;

    static constexpr u32 RoundShift = 13;
    static constexpr u32 RoundBits = 3u << RoundShift;
    static constexpr u32 ExceptionMasks = 0x1F80;
    static constexpr u32 ExceptionFlags = 0x3F;

    u32 RoundMode() const { return (bitmask & RoundBits) >> RoundShift; }

    SseMxcsr& ApplyHostMask();
    SseMxcsr& DisableExceptions()
    {
        bitmask |= ExceptionMasks;
        return *this;
    }
    SseMxcsr& ClearExceptionFlags()
    {
        bitmask &= ~ExceptionFlags;
        return *this;
    }
    SseMxcsr& SetRoundMode(u32 mode)
    {
        bitmask = (bitmask & ~RoundBits) | ((mode << RoundShift) & RoundBits);
        return *this;
    }
};
static_assert(sizeof(SseMxcsr) == 4, "SseMxcsr is the 32-bit register image");

enum SseRoundMode : u32 {
    SseRound_Nearest = 0,
    SseRound_NegativeInfinity,
    SseRound_PositiveInfinity,
    SseRound_Chop,
};

// The MXCSR bits the host accepts; 0 until ProbeMxcsrMask runs.
extern u32 mxcsrMask;
// All exceptions masked, rounding Chop, flush-to-zero and denormals-are-zero: 0xFFC0.
extern SseMxcsr fpuMxcsrActive;
extern SseMxcsr vuMxcsrActive;

// Masks both values with the host mask, keeps them and loads the FPU one into MXCSR.
void mxcsrApplyState(SseMxcsr fpu, SseMxcsr vu);
u32 mxcsrCurrentRoundMode();
const wxChar* mxcsrRoundModeName(u32 mode);
