// Host detection from presented CPUID tables and counters, and on this host.
#include <array>
#include <cpuid.h>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

namespace
{

// Indices into Regs in the order in which the probe hands back the registers; initializers such as
// {leaf1Eax, 0, ecx, edx} rely on it.
enum { EAX, EBX, ECX, EDX };
using Regs = std::array<u32, 4>;

// A presented processor: CPUID leaves, XCR0 and two counters that advance by a fixed step
// on every read.
struct FakeHost {
    // A leaf that is missing here reads as four zeros.
    std::map<u32, Regs> leaves;
    u64 xcr0 = 0;
    int cpuidCalls = 0;
    int xcr0Reads = 0;
    u64 frequency = 1000000000;
    u64 ticks = 0, tickStep = 1;
    u64 tsc = 0, tscStep = 1;
    int tscReads = 0;

    // CPUID spreads the name over EBX, EDX and ECX in that order: "Genu", "ineI", "ntel". The name
    // must have at least 12 characters, since exactly 12 are copied.
    void SetVendor(const char* name, u32 highestLeaf)
    {
        Regs regs = {highestLeaf, 0, 0, 0};
        std::memcpy(&regs[EBX], name, 4);
        std::memcpy(&regs[EDX], name + 4, 4);
        std::memcpy(&regs[ECX], name + 8, 4);
        leaves[0] = regs;
    }
    void SetBrand(const char* brand)
    {
        // Three leaves of 16 bytes hold the 48 characters. strncpy fills the rest with zeros, so a
        // shorter brand is terminated; one of 48 characters would not be.
        char bytes[48] = {};
        std::strncpy(bytes, brand, sizeof(bytes));
        for (u32 i = 0; i < 3; ++i) {
            Regs regs;
            std::memcpy(regs.data(), bytes + 16 * i, 16);
            leaves[0x80000002 + i] = regs;
        }
    }
};

// The probe consists of plain functions without a context argument, so they find the presented
// processor through this pointer. It must be set while fakeProbe is active.
FakeHost* fake = nullptr;

void fakeCpuid(u32 leaf, u32 regs[4])
{
    ++fake->cpuidCalls;
    // Looked up with find, because operator[] would add the missing leaf to the table.
    const auto found = fake->leaves.find(leaf);
    const Regs values = found == fake->leaves.end() ? Regs{} : found->second;
    std::copy(values.begin(), values.end(), regs);
}
u64 fakeXcr0()
{
    ++fake->xcr0Reads;
    return fake->xcr0;
}
u64 fakeTsc()
{
    ++fake->tscReads;
    // Returns the count before advancing it: with a step of 500 from 0, successive reads give 0,
    // 500 and 1000.
    const u64 value = fake->tsc;
    fake->tsc += fake->tscStep;
    return value;
}
u64 fakeTicks()
{
    const u64 value = fake->ticks;
    fake->ticks += fake->tickStep;
    return value;
}
u64 fakeFrequency()
{
    return fake->frequency;
}

const x86HostProbe fakeProbe = {fakeCpuid, fakeXcr0, fakeTsc, fakeTicks, fakeFrequency};

// Swaps the presented processor in for one test. GoogleTest builds a new fixture object per test,
// so leaves and counters do not carry over from one test to the next.
class PresentedHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the probe is switched, and cleared only after the native probe is back, so
        // the fake functions do not meet a null pointer.
        fake = &host;
        x86ActiveProbe = &fakeProbe;
    }
    void TearDown() override
    {
        x86ActiveProbe = &x86NativeProbe;
        fake = nullptr;
    }

    // A processor with leaf 1 and the extended leaves up to highestExt.
    void Present(const char* vendor, u32 leaf1Eax, u32 edx, u32 ecx, u32 highestExt = 0x80000004)
    {
        host.SetVendor(vendor, 1);
        host.leaves[1] = {leaf1Eax, 0, ecx, edx};
        // Leaves that a test added itself, such as 0x80000001, are not removed by a second Present
        // call.
        host.leaves[0x80000000] = {highestExt, 0, 0, 0};
    }

    x86HostInfo Detect()
    {
        // A new object each time, because QueryCpuid does its work only once per object.
        x86HostInfo info = {};
        info.QueryCpuid();
        return info;
    }

    FakeHost host;
};

// Builds a register word from bit numbers 0 to 31, for ECX as well as EDX: {0, 4} gives 0x11.
constexpr u32 edxOf(std::initializer_list<int> bits)
{
    u32 word = 0;
    for (int bit : bits)
        word |= 1u << bit;
    return word;
}

// An SSE2-only processor such as the recompilers' fallback paths must handle.
TEST_F(PresentedHost, AnSse2OnlyIntelProcessor)
{
    // stepping 8, model 0xD, family 6, type 0, extended model 1 (not folded in)
    Present("GenuineIntel", 0x000106D8, edxOf({0, 4, 8, 15, 23, 24, 25, 26, 28}), 0, 0x80000008);
    host.SetBrand("Intel(R) Pentium(R) M processor 1.70GHz");
    x86HostInfo info = {};
    info.Identify();

    EXPECT_EQ(0, info.VendorId);
    EXPECT_STREQ("GenuineIntel", info.VendorName);
    EXPECT_STREQ("Intel(R) Pentium(R) M processor 1.70GHz", info.FamilyName);
    EXPECT_EQ(6, info.Family);
    EXPECT_EQ(13, info.Model);
    EXPECT_EQ(8, info.StepId);
    EXPECT_EQ(0, info.PType);
    EXPECT_EQ(edxOf({0, 4, 8, 15, 23, 24, 25, 26, 28}), info.Flags);
    EXPECT_EQ(0u, info.Flags2);
    // FPU 0, TSC 4, CX8 7, CMOV 13, MMX 20, FXSR 21, SSE 22, SSE2 23, HTT 25 (kept on Intel)
    EXPECT_EQ(edxOf({0, 4, 7, 13, 20, 21, 22, 23, 25}), info.FeatureBits);
    EXPECT_FALSE(info.FeatureBits &
                 (x86Feature_SSE3 | x86Feature_SSSE3 | x86Feature_SSE41 | x86Feature_SSE42));
    EXPECT_EQ(0u, info.FeatureBitsExt);
    EXPECT_EQ(0u, info.PhysicalCores);
    EXPECT_GE(info.LogicalCores, 1u);
}

TEST_F(PresentedHost, FeatureBitsPackLeafOne)
{
    // Dropping EDX bits 7, 10 and 20 closes the gaps, so bits 8 and 9 move down by one, 11 to 19
    // by two and 21 to 30 by three; SSE2 goes from 26 to 23. The 31 bits of the first row shrink
    // to 28, hence 0x0FFFFFFF.
    const struct {
        const char* why;
        u32 edx, ecx, featureBits;
    } rows[] = {
        {"EDX 0-30 fill bits 0-27", 0x7FFFFFFF, 0, 0x0FFFFFFF},
        {"EDX 7, 10, 20 and 31 are not kept", edxOf({7, 10, 20, 31}), 0, 0},
        {"FPU..PAE keep their places", edxOf({0, 6}), 0, edxOf({0, 6})},
        {"CX8, APIC, SEP move down", edxOf({8, 9, 11}), 0, edxOf({7, 8, 9})},
        {"MTRR..CLFSH move down by two", edxOf({12, 19}), 0, edxOf({10, 17})},
        {"DS..IA64 move down by three", edxOf({21, 23, 25, 26, 28, 30}), 0, edxOf({18, 20, 22, 23, 25, 27})},
        {"SSE3", 0, edxOf({0}), x86Feature_SSE3},
        {"SSSE3", 0, edxOf({9}), x86Feature_SSSE3},
        {"SSE3 and SSE4.1", 0, edxOf({0, 19}), x86Feature_SSE3 | x86Feature_SSE41},
        {"SSE4.2", 0, edxOf({20}), x86Feature_SSE42},
        {"other ECX bits are not kept", 0, ~edxOf({0, 9, 19, 20}), 0},
    };
    for (const auto& row : rows) {
        host.cpuidCalls = 0;
        Present("GenuineIntel", 0x6D8, row.edx, row.ecx);
        EXPECT_EQ(row.featureBits, Detect().FeatureBits) << row.why;
    }
}

TEST_F(PresentedHost, VendorsAndTheAmdHyperThreadingCorrection)
{
    // Only the AMD row that offers leaf 0x80000008 loses HTT. That leaf is not in the table, so it
    // reads as zeros. "GenuineIntex" differs from a known name in its last letter alone, so all
    // twelve characters must be compared.
    const struct {
        const char* vendor;
        u32 highestExt;
        int vendorId;
        bool httAfterIdentify;
    } rows[] = {
        {"GenuineIntel", 0x80000008, 0, true}, {"AuthenticAMD", 0x80000008, 1, false},
        {"AuthenticAMD", 0x80000007, 1, true}, {"CyrixInstead", 0x80000008, 2, true},
        {"GenuineIntex", 0x80000008, 2, true},
    };
    for (const auto& row : rows) {
        Present(row.vendor, 0x6D8, edxOf({28}), 0, row.highestExt);
        x86HostInfo queried = Detect();
        EXPECT_EQ(row.vendorId, queried.VendorId) << row.vendor;
        EXPECT_TRUE(queried.FeatureBits & x86Feature_HTT) << "QueryCpuid alone keeps HTT";
        // Identified separately, so that the result of QueryCpuid alone can be compared with that
        // of Identify.
        x86HostInfo identified = {};
        identified.Identify();
        EXPECT_EQ(row.httAfterIdentify, (identified.FeatureBits & x86Feature_HTT) != 0)
            << row.vendor << " " << std::hex << row.highestExt;
    }
}

TEST_F(PresentedHost, AvxAndFmaNeedTheOperatingSystemsYmmState)
{
    // In XCR0, bit 1 stands for SSE state and bit 2 for AVX state, and both are required: 0x6 is
    // enough, 0x3 is not. Without OSXSAVE the instruction that reads XCR0 would fault, so the last
    // row demands that no read takes place.
    const u32 osxsave = 1u << 27, avx = 1u << 28, fma = 1u << 12;
    const struct {
        const char* why;
        u32 ecx;
        u64 xcr0;
        u32 ext;
        int xcr0Reads;
    } rows[] = {
        {"saved by the OS", osxsave | avx | fma, 0x7, x86FeatureExt_AVX | x86FeatureExt_FMA, 1},
        {"SSE and AVX state only", osxsave | avx, 0x6, x86FeatureExt_AVX, 1},
        {"no YMM state", osxsave | avx | fma, 0x3, 0, 1},
        {"no OSXSAVE: XCR0 is not read", avx | fma, 0x7, 0, 0},
    };
    for (const auto& row : rows) {
        host.xcr0 = row.xcr0;
        // Present does not reset this count, so without this line the reads of earlier rows would
        // add up.
        host.xcr0Reads = 0;
        Present("GenuineIntel", 0x6D8, 0, row.ecx);
        EXPECT_EQ(row.ext, Detect().FeatureBitsExt) << row.why;
        EXPECT_EQ(row.xcr0Reads, host.xcr0Reads) << row.why;
    }
}

TEST_F(PresentedHost, ExtendedLeafFeatures)
{
    // The extended features fill bits 2 to 6 of FeatureBitsExt, which together make 0x7C.
    const struct {
        const char* why;
        u32 highestExt, edx, ecx, ext;
    } rows[] = {
        {"AMD MMX extensions", 0x80000001, edxOf({22}), 0, x86FeatureExt_MMX2},
        {"long mode", 0x80000001, edxOf({29}), 0, x86FeatureExt_LM},
        {"3DNow! and its extensions", 0x80000001, edxOf({30, 31}), 0,
         x86FeatureExt_3DNOW | x86FeatureExt_3DNOW2},
        {"SSE4a", 0x80000001, 0, edxOf({6}), x86FeatureExt_SSE4A},
        {"all five", 0x80000008, edxOf({22, 29, 30, 31}), edxOf({6}), 0x7C},
        {"other bits are not kept", 0x80000008, ~edxOf({22, 29, 30, 31}), ~edxOf({6}), 0},
        {"leaf 0x80000001 is not read when not offered", 0x80000000, edxOf({29}), edxOf({6}), 0},
    };
    for (const auto& row : rows) {
        Present("AuthenticAMD", 0x6D8, 0, 0, row.highestExt);
        // The leaf is filled in for every row, even where highestExt is 0x80000000, so that row
        // shows that the limit is obeyed and not merely that the leaf is empty.
        host.leaves[0x80000001] = {0, 0, row.ecx, row.edx};
        const x86HostInfo info = Detect();
        EXPECT_EQ(row.ext, info.FeatureBitsExt) << row.why;
        // The raw words are kept whole, including bits that have no counterpart in FeatureBitsExt.
        EXPECT_EQ(row.highestExt >= 0x80000001 ? row.edx : 0u, info.EFlags) << row.why;
        EXPECT_EQ(row.highestExt >= 0x80000001 ? row.ecx : 0u, info.EFlags2) << row.why;
    }
}

TEST_F(PresentedHost, WithoutLeafOneNothingIsKnown)
{
    // Leaf 0 still carries the vendor name, so VendorId is known although the highest leaf is 0.
    // Leaf 0x80000000 reads as zero, which leaves the brand name empty.
    host.SetVendor("GenuineIntel", 0);
    host.leaves[1] = {0x6D8, 0, 0xFFFFFFFF, 0xFFFFFFFF}; // present but not offered
    const x86HostInfo info = Detect();
    EXPECT_EQ(0, info.VendorId);
    EXPECT_EQ(0, info.Family);
    EXPECT_EQ(0, info.Model);
    EXPECT_EQ(0u, info.Flags);
    EXPECT_EQ(0u, info.Flags2);
    EXPECT_EQ(0u, info.FeatureBits);
    EXPECT_STREQ("", info.FamilyName);
}

TEST_F(PresentedHost, CpuidRunsOnce)
{
    Present("GenuineIntel", 0x6D8, edxOf({23, 25, 26}), 0);
    x86HostInfo info = {};
    info.QueryCpuid();
    EXPECT_EQ(1, info.Identified);
    const int calls = host.cpuidCalls;
    // Without this check, the comparison of call counts below would also pass if the probe had not
    // been used at all.
    EXPECT_GT(calls, 0);
    host.leaves[1] = {0x6D8, 0, 0, 0}; // a second query would see no features
    info.QueryCpuid();
    EXPECT_EQ(calls, host.cpuidCalls);
    // Still set although leaf 1 now reports nothing, so the second call also left the earlier
    // result in place.
    EXPECT_TRUE(info.FeatureBits & x86Feature_SSE2);
}

// The time-stamp count over the measuring span, with counters that advance by fixed steps.
TEST_F(PresentedHost, MeasureMHzPicksItsSpanFromTheFrequency)
{
    // Cycles in 1 ms divided by 1000, or in 2 ms divided by 2000, are cycles per microsecond, that
    // is MHz. The remainder is the frequency modulo 1000, and the rows with 399 and 400 lie on
    // either side of the switch from 1 ms to 2 ms.
    const struct {
        const char* why;
        u64 frequency, tickStep, tscStep;
        bool tsc;
        u32 mhz;
    } rows[] = {
        // span 1e6 ticks; the count 6e6 over 1.2e6 ticks scales back to 5e6; / 1000
        {"a multiple of 1000: 1 ms, divided by 1000", 1000000000, 400000, 3000000, true, 5000},
        // span 1000 ticks, reached exactly after two reads: 1 step of 2.5e6; / 1000
        {"remainder 399: still 1 ms", 1000399, 500, 2500000, true, 2500},
        // span 2000 ticks, reached after four reads: 3 steps of 2.5e6; / 2000
        {"remainder 400: 2 ms, divided by 2000", 1000400, 500, 2500000, true, 3750},
        // span 2001 ticks, reached after three reads: 2 steps of 1e6; / 2000
        {"remainder 545: 2 ms, divided by 2000", 1000545, 667, 1000000, true, 1000},
        {"no time-stamp counter", 1000000000, 400000, 3000000, false, 0},
    };
    for (const auto& row : rows) {
        host.frequency = row.frequency;
        // Both counters restart at zero for each row, so the number of reads worked out in the
        // table holds.
        host.ticks = 0;
        host.tickStep = row.tickStep;
        host.tsc = 0;
        host.tscStep = row.tscStep;
        host.tscReads = 0;
        x86HostInfo info = {};
        // Set by hand, without a CPUID query, so that the row alone decides whether a time-stamp
        // counter exists.
        info.FeatureBits = row.tsc ? x86Feature_TSC : 0;
        EXPECT_EQ(row.mhz, info.MeasureMHz()) << row.why;
        if (!row.tsc) {
            EXPECT_EQ(0, host.tscReads) << "nothing is measured";
        }
    }
}

TEST(HostCpuNames, ProcessorTypesAndRoundingModes)
{
    const wchar_t* const types[] = {L"Standard OEM", L"Overdrive", L"Dual",
                                    L"Reserved",     L"Unknown",   L"Unknown"};
    // The first four values have names of their own; 4 and -1 check the fallback just above and
    // below that range.
    const s32 typeValues[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) {
        x86HostInfo info = {};
        info.PType = typeValues[i];
        EXPECT_STREQ(types[i], info.PTypeName()) << typeValues[i];
    }
    const wchar_t* const modes[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop",
                                    L"Invalid"};
    for (u32 mode = 0; mode < 5; ++mode)
        EXPECT_STREQ(modes[mode], mxcsrRoundModeName(mode)) << mode;
    EXPECT_STREQ(L"Invalid", mxcsrRoundModeName(0xFFFFFFFF));
}

// Reads the SSE control and status register of the calling thread; volatile keeps the compiler
// from merging or dropping reads.
u32 readMxcsr()
{
    u32 value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// LDMXCSR faults when a reserved bit is set, so the value must fit the mask that the processor
// accepts.
void writeMxcsr(u32 value)
{
    asm volatile("ldmxcsr %0" : : "m"(value));
}

TEST(HostCpuMxcsr, HelpersAndApplyingTheState)
{
    // These globals outlive the test and are restored at its end. The checks in between are EXPECT
    // and not ASSERT, as an early return would skip the restoring.
    const u32 savedMask = mxcsrMask;
    const SseMxcsr savedFpu = fpuMxcsrActive, savedVu = vuMxcsrActive;
    const u32 savedMxcsr = readMxcsr();

    EXPECT_EQ(0xFFC0u, savedFpu.bitmask) << "all exceptions masked, Chop, FTZ and DAZ";
    EXPECT_EQ(0xFFC0u, savedVu.bitmask);
    // The rounding mode sits in bits 13 and 14, which are both set in 0xFFC0.
    EXPECT_EQ(3u, mxcsrCurrentRoundMode());

    // Leaves out only bit 6, so the effect of masking shows whatever this host supports.
    mxcsrMask = 0xFFBF;
    const struct {
        const char* why;
        u32 before;
        SseMxcsr& (SseMxcsr::*helper)();
        u32 after;
    } rows[] = {
        {"the host mask", 0xFFFF, &SseMxcsr::ApplyHostMask, 0xFFBF},
        {"disable all exceptions", 0x0000, &SseMxcsr::DisableExceptions, 0x1F80},
        {"clear the flags", 0xFFFF, &SseMxcsr::ClearExceptionFlags, 0xFFC0},
    };
    for (const auto& row : rows) {
        // Each row starts from its own value, as the helpers change the object they are called on.
        SseMxcsr value = {row.before};
        EXPECT_EQ(row.after, (value.*row.helper)().bitmask) << row.why;
    }
    SseMxcsr rounding = {0xFFC0};
    // Clears bits 13 and 14 of 0xFFC0. The next call starts from this result, 0x9FC0, and sets
    // only bit 14, giving 0xDFC0.
    EXPECT_EQ(0x9FC0u, rounding.SetRoundMode(SseRound_Nearest).bitmask);
    EXPECT_EQ(0xDFC0u, rounding.SetRoundMode(SseRound_PositiveInfinity).bitmask);
    EXPECT_EQ(2u, rounding.RoundMode());

    // Loaded masked: DAZ (bit 6) is dropped by this mask.
    mxcsrApplyState(SseMxcsr{0xFFC0}, SseMxcsr{0x9F80});
    // Read at once, and the saved value is put back before any check, so the rest of the test does
    // not run with the changed rounding and flushing.
    const u32 loaded = readMxcsr();
    writeMxcsr(savedMxcsr);
    // The low six bits are sticky exception flags that arithmetic may set at any time, so they are
    // left out. 0xFFC0 & 0xFFBF gives 0xFF80.
    EXPECT_EQ(0xFF80u, loaded & ~0x3Fu);
    EXPECT_EQ(0xFF80u, fpuMxcsrActive.bitmask);
    EXPECT_EQ(0x9F80u, vuMxcsrActive.bitmask);
    // The hardware register is already restored here, so this mode comes from fpuMxcsrActive;
    // vuMxcsrActive with 0x9F80 would give 0.
    EXPECT_EQ(3u, mxcsrCurrentRoundMode());

    mxcsrMask = savedMask;
    fpuMxcsrActive = savedFpu;
    vuMxcsrActive = savedVu;
}

TEST(HostCpuNative, ThisHost)
{
    // Fails if a PresentedHost test left its probe installed, in which case the checks below would
    // not describe this host.
    ASSERT_EQ(&x86NativeProbe, x86ActiveProbe);
    x86HostInfo info = {};
    info.Identify();
    EXPECT_TRUE(info.FeatureBits & x86Feature_MMX);
    EXPECT_TRUE(info.FeatureBits & x86Feature_SSE);
    EXPECT_TRUE(info.FeatureBits & x86Feature_SSE2);
    EXPECT_TRUE(info.FeatureBits & x86Feature_TSC);

    unsigned highest, ebx, ecx, edx;
    __cpuid(0, highest, ebx, ecx, edx);
    // Twelve characters and a terminating zero, put together in the order EBX, EDX, ECX,
    // independently of the probe.
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    EXPECT_STREQ(vendor, info.VendorName);

    EXPECT_EQ(static_cast<u32>(sysconf(_SC_NPROCESSORS_ONLN)), info.LogicalCores);
    EXPECT_GT(info.MeasureMHz(), 0u);
}

TEST(HostCpuNative, MxcsrMaskFromFxsave)
{
    // FXSAVE writes 512 bytes and faults if the address is not a multiple of 16.
    struct alignas(16) Area {
        u8 bytes[512];
    } area = {};
    asm volatile("fxsave %0" : "=m"(area));
    u32 reported;
    // The mask of supported MXCSR bits is stored at byte 28 of the area; zero means that the
    // processor does not report one.
    std::memcpy(&reported, area.bytes + 28, 4);

    const u32 savedMask = mxcsrMask;
    x86HostInfo info = {};
    info.QueryCpuid();
    info.ProbeMxcsrMask();
    EXPECT_EQ(reported != 0 ? reported : 0xFFFFu, mxcsrMask);
    EXPECT_TRUE(mxcsrMask & 0x8000) << "flush-to-zero is accepted";

    x86HostInfo sseOnly = {};
    // Without the SSE2 bit the fallback for an unreported mask lacks bit 6: 0xFFBF instead of
    // 0xFFFF. Where the host reports a mask, that mask is used in both cases.
    sseOnly.FeatureBits = x86Feature_SSE;
    // Cleared so that the value left by the first probe cannot satisfy the check below.
    mxcsrMask = 0;
    sseOnly.ProbeMxcsrMask();
    EXPECT_EQ(reported != 0 ? reported : 0xFFBFu, mxcsrMask);

    x86HostInfo noSse = {};
    // An arbitrary marker that must survive the call unchanged.
    mxcsrMask = 0x1234;
    noSse.ProbeMxcsrMask();
    EXPECT_EQ(0x1234u, mxcsrMask) << "without SSE nothing happens";
    mxcsrMask = savedMask;
}

TEST(HostCpuNative, CpuPinPinsAndRestores)
{
    cpu_set_t before;
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(before), &before));
    // The thread may not be allowed on processor 0; with an affinity of {2, 3} the pin is expected
    // on 2.
    int lowest = 0;
    while (!CPU_ISSET(lowest, &before))
        ++lowest;
    {
        // The inner block ends the pin's lifetime, and its destructor must bring back the full
        // affinity set that is compared afterwards.
        ScopedCpuPin pin;
        ASSERT_TRUE(pin.IsPinned());
        EXPECT_EQ(lowest, pin.Processor());
        cpu_set_t during;
        ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(during), &during));
        EXPECT_EQ(1, CPU_COUNT(&during));
        EXPECT_TRUE(CPU_ISSET(lowest, &during));
    }
    cpu_set_t after;
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(after), &after));
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

} // namespace
