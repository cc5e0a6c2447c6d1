// Shared pieces of the VU recompiler tests: running an emitted sequence as a function, and a
// 16-byte vector with lane access.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "tests/core/gs/PathOneSpans.h"
#include "tests/core/vu/VuEngineSnapshot.h"
#include "tests/core/vu/VuTestProgram.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuProvider.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

struct alignas(16) Quad {
    u32 w[4];
    bool operator==(const Quad& o) const { return std::memcmp(w, o.w, 16) == 0; }
};

inline std::ostream& operator<<(std::ostream& out, const Quad& q)
{
    char text[48];
    std::snprintf(text, sizeof(text), "{%08X %08X %08X %08X}", q.w[0], q.w[1], q.w[2], q.w[3]);
    return out << text;
}

// Emits body between nothing and a RET and calls it; the body works on memory it names.
inline void runEmitted(const std::function<void()>& body)
{
    ExecBuffer buffer;
    u8* start = buffer.BeginWrite();
    body();
    xRet();
    buffer.Seal();
    buffer.At<void (*)()>(start)();
}

// The console line of an unassigned encoding translated at pair address pc.
inline std::wstring unknownOpcodeLine(int unit, u32 word, u32 pc)
{
    char text[96];
    std::snprintf(text, sizeof(text), "microVU%d: Unknown Micro VU opcode called (%x) [%04x]\n", unit, word,
                  pc);
    return wxString::FromUTF8(text).ToStdWstring();
}

// The three clamp settings for a scope, in the configuration and in both units' compile settings
// (for emitters called outside a compile); all of it is given back afterwards.
class ScopedRecompilerOptions
{
public:
    ScopedRecompilerOptions(bool overflow, bool extra, bool sign)
        : m_saved(coreConfig), m_savedUnits{mvuUnit0.compileConfig, mvuUnit1.compileConfig}
    {
        coreConfig.Cpu.Recompiler.vuOverflow = overflow;
        coreConfig.Cpu.Recompiler.vuExtraOverflow = extra;
        coreConfig.Cpu.Recompiler.vuSignOverflow = sign;
        mvuUnit0.compileConfig = mvuUnit1.compileConfig = RecCompileConfig::From(coreConfig);
    }
    ~ScopedRecompilerOptions()
    {
        coreConfig = m_saved;
        mvuUnit0.compileConfig = m_savedUnits[0];
        mvuUnit1.compileConfig = m_savedUnits[1];
    }

private:
    CoreConfig m_saved;
    RecCompileConfig m_savedUnits[2];
};

// VU0's unit record with a register cache of the test's own, as the unit's initialisation leaves
// it, on an identified host.
class MicroVu0CacheFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        m_savedCache = mvuUnit0.regCache;
        mvuUnit0.regCache = &m_cache;
    }
    void TearDown() override { mvuUnit0.regCache = m_savedCache; }

    mVUxmmCache m_cache{0};
    mVUxmmCache* m_savedCache = nullptr;
};

// An identified host with the page-fault source, for tests that run the units' providers; the
// configuration, both MXCSR values, the diagnostic switch and the record cap given back after.
class MicroVuHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        pageFaultCreateSource();
        m_savedConfig = coreConfig;
        m_savedFpu = fpuMxcsrActive;
        m_savedVu = vuMxcsrActive;
        m_savedDiag = diagConsoleEnabled;
        m_savedCeiling = mvuVu1RunCeiling;
    }
    void TearDown() override
    {
        mvuRecordCapBytes = 64u << 20;
        mvuVu1RunCeiling = m_savedCeiling;
        coreConfig = m_savedConfig;
        fpuMxcsrActive = m_savedFpu;
        vuMxcsrActive = m_savedVu;
        diagConsoleEnabled = m_savedDiag;
    }

private:
    CoreConfig m_savedConfig;
    SseMxcsr m_savedFpu, m_savedVu;
    bool m_savedDiag = false;
    s32 m_savedCeiling = 0;
};

// Both units' recompilers reserved and reset, beside both interpreters.
class MicroVuEnginesTest : public MicroVuHostTest
{
protected:
    void SetUp() override
    {
        MicroVuHostTest::SetUp();
        for (VuCpuProvider* p : {static_cast<VuCpuProvider*>(&mvu0), static_cast<VuCpuProvider*>(&mvu1)}) {
            p->Reserve();
            p->Reset();
        }
    }
    void TearDown() override
    {
        mvu0.Shutdown();
        mvu1.Shutdown();
        vpuStat() = 0;
        MicroVuHostTest::TearDown();
    }

    VuCpuProvider& Recompiler(int unit) { return unit ? static_cast<VuCpuProvider&>(mvu1) : mvu0; }
    VuCpuProvider& Interpreter(int unit) { return unit ? static_cast<VuCpuProvider&>(int1) : int0; }

    MicroVu0Provider mvu0;
    MicroVu1Provider mvu1;
    IntVu0Provider int0;
    IntVu1Provider int1;
};

// What a program leaves that the VU engines must agree on, as every VU engine's rounds take it.
using MicroVuSnapshot = VuEngineSnapshot;

inline MicroVuSnapshot mvuTakeSnapshot(int unit)
{
    return vuTakeSnapshot(unit);
}
