// What the superVU tests share: both units reserved once for the test program, attached to the
// test's memories and reset before each test, programs written as assembled pairs, runs through
// the providers' Execute, the console recorded.
#pragma once

#include <xmmintrin.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/PageFaultSource.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuTestProgram.h"
#include "x86/sVU/SuperVu.h"
#include "x86/sVU/SuperVuProvider.h"
#include "x86emitter/HostCpu.h"

namespace SvuTest
{
using namespace VuAsm;

// The lower and upper NOPs.
inline u32 lnop()
{
    return lowerNop();
}
inline u32 unop()
{
    return upper("NOP");
}

inline SuperVu0Provider& svu0()
{
    static SuperVu0Provider provider;
    return provider;
}
inline SuperVu1Provider& svu1()
{
    static SuperVu1Provider provider;
    return provider;
}
inline VuCpuProvider& svu(int unit)
{
    return unit ? static_cast<VuCpuProvider&>(svu1()) : svu0();
}
inline VuCpuProvider& interpreter(int unit)
{
    static IntVu0Provider vu0;
    static IntVu1Provider vu1;
    return unit ? static_cast<VuCpuProvider&>(vu1) : vu0;
}

// Writes pairs from byte address at on, telling superVU as the system does.
inline void program(int unit, u32 at, const std::vector<Pair>& pairs)
{
    const u32 start = at;
    for (const Pair& p : pairs) {
        VuTestProgram::put(unit, at, p.lower, p.upper);
        at += 8;
    }
    svu(unit).Clear(start, at - start);
}

// The unit cleared as VuTestProgram::attach does it, micro memory included.
inline void wipe(int unit)
{
    VuTestProgram::attach(unit);
    svu(unit).Clear(0, VuTestProgram::microSize[unit]);
}

// The console's lines since the recorder was last cleared (reading them does not consume them).
inline std::vector<std::wstring> consoleLines()
{
    static std::vector<std::wstring> seen;
    for (const std::wstring& l : ConsoleRecorder::Get().Lines())
        seen.push_back(l);
    if (seen.empty()) return {};
    std::vector<std::wstring> all = seen;
    // Put them back, so that the next look sees them too.
    for (const std::wstring& l : all)
        ConsoleRecorder::Get().Add({ConsoleRecord::Line, l, 0});
    seen.clear();
    return all;
}
inline bool saw(const std::wstring& line)
{
    for (const std::wstring& l : consoleLines())
        if (l == line) return true;
    return false;
}

// Round to nearest, with flush-to-zero and denormals-are-zero as the VU has them, everywhere for
// a scope: in generated code, after it (the FPU MXCSR the exit loads), and for references computed
// in the test, whatever an earlier test left in MXCSR.
struct ScopedNearestMxcsr {
    static constexpr u32 nearestVu = 0x1f80 | 0x8000 | 0x0040;
    ScopedNearestMxcsr() : vu(vuMxcsrActive), fpu(fpuMxcsrActive), csr(_mm_getcsr())
    {
        fpuMxcsrActive.bitmask = vuMxcsrActive.bitmask = nearestVu;
        _mm_setcsr(nearestVu);
    }
    ~ScopedNearestMxcsr()
    {
        vuMxcsrActive = vu;
        fpuMxcsrActive = fpu;
        _mm_setcsr(csr);
    }
    SseMxcsr vu, fpu;
    u32 csr;
};

class SvuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        // The code caches commit their pages on first touch.
        pageFaultCreateSource();
        savedConfig = coreConfig;
        VuTestProgram::attachBoth();
        ConsoleRecorder::Get().Install();
        for (int unit = 0; unit < 2; ++unit) {
            if (!svu(unit).reservationCount.load()) svu(unit).Reserve();
            // A static area an earlier test grew starts at its first size again.
            svuUnits[unit].staticBytesWanted = svuStaticAreaBytes;
            svu(unit).Reset();
        }
        vpuStat() = 0;
    }
    void TearDown() override
    {
        vpuStat() = 0;
        coreConfig = savedConfig;
        VuTestProgram::detach(0);
        VuTestProgram::detach(1);
    }
    // Runs the unit from TPC with its running bit set.
    void run(int unit, VuCpuProvider& engine, s32 cycles = 100000)
    {
        vpuStat() |= engine.RunningBit();
        engine.Execute(cycles);
    }
    CoreConfig savedConfig;
};
} // namespace SvuTest
