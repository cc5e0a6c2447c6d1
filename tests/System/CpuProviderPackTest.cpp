// The provider pack: the recompilers' reservations with their failures stored and reported, the
// engines chosen from the options, and the release at destruction with its errors swallowed.
#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "System/CoreConfig.h"
#include "System/CpuProviders.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "x86/ee/EeRecompilerStandIn.h"
#include "x86/iop/IopRecompiler.h"

namespace
{

using EeRecompilerStandIn::ReserveFailure;

std::vector<std::wstring> errorLines()
{
    std::vector<std::wstring> lines;
    int colour = -1;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line && colour == Color_StrongRed) lines.push_back(r.text);
    }
    return lines;
}

class CpuProviderPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = coreConfig;
        EeRecompilerStandIn::calls.clear();
        EeRecompilerStandIn::reserveFailure = ReserveFailure::None;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        coreConfig = saved;
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
        EeRecompilerStandIn::reserveFailure = ReserveFailure::None;
    }
    CoreConfig saved;
};

TEST_F(CpuProviderPackTest, OptionsAndEeFailuresChooseTheEnginesAndReportThem)
{
    struct Case {
        bool enableEE, enableIOP;
        ReserveFailure failure;
        bool recompilerEe, recompilerIop, hasFailure;
    };
    const Case cases[] = {
        {true, true, ReserveFailure::None, true, true, false},
        {false, false, ReserveFailure::None, false, false, false},
        {true, false, ReserveFailure::RuntimeError, false, false, true},
        {false, true, ReserveFailure::RuntimeError, false, true, false},
        {true, true, ReserveFailure::OutOfMemory, false, true, true},
    };
    for (const Case& c : cases) {
        EeRecompilerStandIn::reserveFailure = c.failure;
        EeRecompilerStandIn::calls.clear();
        ConsoleRecorder::Get().Clear();
        {
            SysCpuProviderPack pack;
            const std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
            ASSERT_FALSE(records.empty());
            bool announced = false;
            for (const ConsoleRecord& r : records)
                announced |=
                    r.kind == ConsoleRecord::Line && r.text == L"Reserving memory for recompilers...";
            EXPECT_TRUE(announced);
            RecompilerConfig options;
            options.bitset = 0;
            options.EnableEE = c.enableEE;
            options.EnableIOP = c.enableIOP;
            coreConfig.Cpu.Recompiler = options;
            sysSelectCpuProviders(pack);
            EXPECT_EQ(c.recompilerEe ? &eeRecompilerCpu : &eeInterpreterCpu, eeCpu);
            EXPECT_EQ(c.recompilerIop ? &iopRecompilerCpu : &iopInterpreterCpu, iopCpu);
            EXPECT_EQ(c.hasFailure, pack.HasReservationFailure(options));
            EXPECT_EQ(c.failure != ReserveFailure::None, pack.EeFailure() != nullptr);
            if (c.failure == ReserveFailure::OutOfMemory)
                EXPECT_NE(nullptr, dynamic_cast<const Exception::OutOfMemory*>(pack.EeFailure()))
                    << "the stored copy keeps its kind";
            if (c.failure != ReserveFailure::None) {
                // reserve failed: released at once, and again when the pack goes
                EXPECT_EQ((std::vector<std::string>{"reserve", "release"}), EeRecompilerStandIn::calls);
            }
        }
        EXPECT_EQ("release", EeRecompilerStandIn::calls.back());
    }
}

TEST_F(CpuProviderPackTest, TheEeFailureLineCarriesTheDiagnosticText)
{
    EeRecompilerStandIn::reserveFailure = ReserveFailure::RuntimeError;
    SysCpuProviderPack pack;
    const std::vector<std::wstring> lines = errorLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"\tEE Recompiler Reservation Failed:\n\tEE recompiler stand-in refused its reserve.",
              lines[0]);
}

TEST_F(CpuProviderPackTest, AStandardExceptionWhileReleasingIsWrittenAndSwallowed)
{
    {
        SysCpuProviderPack pack;
        ConsoleRecorder::Get().Clear();
        EeRecompilerStandIn::releaseThrowsStd = true;
    }
    const std::vector<std::wstring> lines = errorLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"Unhandled std::exception in SysCpuProviderPack::CleanupMess (ignored!):", lines[0]);
    EXPECT_EQ(L"EE recompiler stand-in failed to release", lines[1]);
}

TEST_F(CpuProviderPackTest, TheFlushReselectsFromTheInstalledPack)
{
    SysCpuProviderPack pack;
    sysSetCpuProviderPack(&pack);
    coreConfig.Cpu.Recompiler.EnableEE = true;
    coreConfig.Cpu.Recompiler.EnableIOP = false;
    EeRecompilerStandIn::calls.clear();
    sysFlushAllCodeCaches();
    EXPECT_EQ(&eeRecompilerCpu, eeCpu);
    EXPECT_EQ(&iopInterpreterCpu, iopCpu);
    EXPECT_EQ(std::vector<std::string>{"reset"}, EeRecompilerStandIn::calls);
    sysSetCpuProviderPack(nullptr);
}

} // namespace
