#include "x86emitter/HostCpu.h"

#include <cstring>

#include "HostCpuPlatform.h"

x86HostInfo x86Host = {};
const x86HostProbe* x86ActiveProbe = &x86NativeProbe;

u32 mxcsrMask = 0;
SseMxcsr fpuMxcsrActive = {0xFFC0};
SseMxcsr vuMxcsrActive = {0xFFC0};

namespace
{
enum CpuidRegister { EAX = 0, EBX, ECX, EDX };

struct CpuidResult {
    u32 regs[4];
};

CpuidResult cpuid(u32 leaf)
{
    CpuidResult result = {};
    x86ActiveProbe->Cpuid(leaf, result.regs);
    return result;
}

bool bitSet(u32 word, int bit)
{
    return (word >> bit) & 1;
}

// Where each run of FeatureBits comes from in leaf 1: FeatureBits bits [First, First+Count)
// take the register's bits [SourceBit, SourceBit+Count).
struct FeatureRun {
    u8 First;
    u8 Count;
    CpuidRegister Register;
    u8 SourceBit;
};

constexpr FeatureRun featureRuns[] = {
    {0, 7, EDX, 0},    // FPU VME DE PSE TSC MSR PAE
    {7, 1, EDX, 8},    // CX8
    {8, 1, EDX, 9},    // APIC
    {9, 1, EDX, 11},   // SEP
    {10, 8, EDX, 12},  // MTRR PGE MCA CMOV PAT PSE36 PSN CLFSH
    {18, 10, EDX, 21}, // DS ACPI MMX FXSR SSE SSE2 SS HTT TM IA64
    {28, 1, ECX, 0},   // SSE3
    {29, 1, ECX, 9},   // SSSE3
    {30, 1, ECX, 19},  // SSE4.1
    {31, 1, ECX, 20},  // SSE4.2
};

u32 packFeatureBits(u32 edx, u32 ecx)
{
    u32 bits = 0;
    for (const FeatureRun& run : featureRuns) {
        const u32 source = run.Register == EDX ? edx : ecx;
        const u32 runMask = (1u << run.Count) - 1;
        bits |= ((source >> run.SourceBit) & runMask) << run.First;
    }
    return bits;
}

// FeatureBitsExt bits 2-6 from leaf 0x80000001.
struct ExtFeatureSource {
    u8 Bit;
    CpuidRegister Register;
    u8 SourceBit;
};

constexpr ExtFeatureSource extFeatureSources[] = {
    {2, EDX, 22}, // AMD MMX extensions
    {3, EDX, 29}, // long mode
    {4, EDX, 30}, // extended 3DNow!
    {5, EDX, 31}, // 3DNow!
    {6, ECX, 6},  // SSE4a
};

constexpr u32 extFeatureMask = 0x7C;

const char* const knownVendors[] = {"GenuineIntel", "AuthenticAMD"};
constexpr int otherVendor = 2;

int vendorIdOf(const char* vendorName)
{
    for (int i = 0; i < static_cast<int>(arraysize(knownVendors)); ++i) {
        if (std::memcmp(vendorName, knownVendors[i], 12) == 0) return i;
    }
    return otherVendor;
}

constexpr u32 xcr0YmmState = 0x6; // SSE and AVX state saved by the OS
constexpr int amdVendor = 1;
} // namespace

void x86HostInfo::QueryCpuid()
{
    if (Identified) return;
    Identified = 1;

    std::memset(VendorName, 0, sizeof(VendorName));
    const CpuidResult leaf0 = cpuid(0);
    const u32 highestLeaf = leaf0.regs[EAX];
    std::memcpy(VendorName + 0, &leaf0.regs[EBX], 4);
    std::memcpy(VendorName + 4, &leaf0.regs[EDX], 4);
    std::memcpy(VendorName + 8, &leaf0.regs[ECX], 4);
    VendorId = vendorIdOf(VendorName);

    if (highestLeaf >= 1) {
        const CpuidResult leaf1 = cpuid(1);
        const u32 signature = leaf1.regs[EAX];
        StepId = signature & 0xF;
        Model = (signature >> 4) & 0xF;
        Family = (signature >> 8) & 0xF;
        PType = (signature >> 12) & 0x3;
        Flags = leaf1.regs[EDX];
        Flags2 = leaf1.regs[ECX];
    }

    if (cpuid(0x80000000).regs[EAX] >= 0x80000001) {
        const CpuidResult ext1 = cpuid(0x80000001);
        EFlags = ext1.regs[EDX];
        EFlags2 = ext1.regs[ECX];
    }

    // The brand string leaves are read whatever the highest extended leaf says.
    std::memset(FamilyName, 0, sizeof(FamilyName));
    for (u32 i = 0; i < 3; ++i) {
        const CpuidResult brand = cpuid(0x80000002 + i);
        std::memcpy(FamilyName + 16 * i, brand.regs, 16);
    }

    FeatureBits = packFeatureBits(Flags, Flags2);

    if (bitSet(Flags2, 27) && (x86ActiveProbe->ReadXcr0() & xcr0YmmState) == xcr0YmmState) {
        const u32 avx = bitSet(Flags2, 28) ? x86FeatureExt_AVX : 0;
        const u32 fma = bitSet(Flags2, 12) ? x86FeatureExt_FMA : 0;
        FeatureBitsExt = (FeatureBitsExt & ~(x86FeatureExt_AVX | x86FeatureExt_FMA)) | avx | fma;
    }

    u32 ext = 0;
    for (const ExtFeatureSource& source : extFeatureSources) {
        const u32 word = source.Register == EDX ? EFlags : EFlags2;
        if (bitSet(word, source.SourceBit)) ext |= 1u << source.Bit;
    }
    FeatureBitsExt = (FeatureBitsExt & ~extFeatureMask) | ext;
}

void x86HostInfo::Identify()
{
    QueryCpuid();
    // AMD processors with these leaves report HTT for their cores, not for hyper-threads.
    if (cpuid(0x80000000).regs[EAX] > 0x80000007 && VendorId == amdVendor) FeatureBits &= ~x86Feature_HTT;
    CountLogicalCpus();
}

void x86HostInfo::CountLogicalCpus()
{
    LogicalCores = 1;
    u32 count;
    if (x86Platform::readSystemProcessorCount(count)) LogicalCores = count;
}

void x86HostInfo::ProbeMxcsrMask() const
{
    if (!(FeatureBits & x86Feature_SSE)) return;
    // Without SSE2 the processor rejects DAZ (bit 6).
    mxcsrMask = (FeatureBits & x86Feature_SSE2) ? 0xFFFF : 0xFFBF;
    const u32 reported = x86Platform::fxsaveMxcsrMask();
    if (reported != 0) mxcsrMask = reported;
}

u64 measureTscSpan(u64 ticks)
{
    ScopedCpuPin pin;
    const x86HostProbe& probe = *x86ActiveProbe;

    // Start on a counter transition, so that the whole span is counted.
    u64 start, now, tscStart;
    do {
        start = probe.ReadTickCounter();
        tscStart = probe.ReadTsc();
        now = probe.ReadTickCounter();
    } while (now == start);

    u64 elapsed, tscEnd;
    do {
        now = probe.ReadTickCounter();
        elapsed = now - start;
        tscEnd = probe.ReadTsc();
    } while (elapsed < ticks);

    const u64 tscDelta = tscEnd - tscStart;
    const u64 over = elapsed - ticks;
    if (over == 0) return tscDelta;
    // Scaled back to exactly `ticks` counter ticks.
    const long double scaled =
        static_cast<long double>(tscDelta) - static_cast<long double>(tscDelta) / elapsed * over;
    return static_cast<u64>(scaled);
}

u32 x86HostInfo::MeasureMHz() const
{
    const u64 frequency = x86ActiveProbe->TickFrequency();
    const bool haveTsc = (FeatureBits & x86Feature_TSC) != 0;
    // A frequency that divides well into milliseconds measures over 1 ms, others over 2 ms.
    if (frequency % 1000 < 400)
        return static_cast<u32>((haveTsc ? measureTscSpan(frequency / 1000) : 0) / 1000);
    return static_cast<u32>((haveTsc ? measureTscSpan(frequency / 500) : 0) / 2000);
}

const wxChar* x86HostInfo::PTypeName() const
{
    static const wxChar* const names[] = {L"Standard OEM", L"Overdrive", L"Dual", L"Reserved"};
    return PType >= 0 && PType < static_cast<s32>(arraysize(names)) ? names[PType] : L"Unknown";
}

SseMxcsr& SseMxcsr::ApplyHostMask()
{
    bitmask &= mxcsrMask;
    return *this;
}

void mxcsrApplyState(SseMxcsr fpu, SseMxcsr vu)
{
    fpuMxcsrActive = fpu.ApplyHostMask();
    vuMxcsrActive = vu.ApplyHostMask();
    x86Platform::loadMxcsr(fpuMxcsrActive.bitmask);
}

u32 mxcsrCurrentRoundMode()
{
    return fpuMxcsrActive.RoundMode();
}

const wxChar* mxcsrRoundModeName(u32 mode)
{
    static const wxChar* const names[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop"};
    return mode < arraysize(names) ? names[mode] : L"Invalid";
}
