// The memory-pressure shrink: each engine's cache to two thirds of its size, rounded down, in the
// order EE then IOP, each engine reset; off the core thread's held points only the sizes change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "System/CpuProviders.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"

namespace
{

std::vector<std::string> calls;
u32 eeSize, iopSize;

u32 eeGet()
{
    calls.push_back("ee get");
    return eeSize;
}
void eeSet(u32 size)
{
    calls.push_back("ee set " + std::to_string(size));
    eeSize = size;
}
void eeReset()
{
    calls.push_back("ee reset");
}
u32 iopGet()
{
    calls.push_back("iop get");
    return iopSize;
}
void iopSet(u32 size)
{
    calls.push_back("iop set " + std::to_string(size));
    iopSize = size;
}
void iopReset()
{
    calls.push_back("iop reset");
}

class CodeCacheShrinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ee = eeInterpreterCpu;
        ee.GetCacheSize = eeGet;
        ee.SetCacheSize = eeSet;
        ee.ResetState = eeReset;
        iop = iopInterpreterCpu;
        iop.GetCacheSize = iopGet;
        iop.SetCacheSize = iopSet;
        iop.ResetState = iopReset;
        eeCpu = &ee;
        iopCpu = &iop;
        calls.clear();
        sysCodeCacheFlushPending = false;
    }
    void TearDown() override
    {
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
    }
    EeCpuProvider ee;
    IopCpuProvider iop;
};

TEST_F(CodeCacheShrinkTest, EachEngineGetsTwoThirdsRoundedDownAndIsResetInOrder)
{
    struct Case {
        u32 ee, iop, eeAfter, iopAfter;
    };
    const Case cases[] = {{64, 64, 42, 42}, {1, 1, 0, 0}, {3, 2, 2, 1}, {0, 96, 0, 64}};
    for (const Case& c : cases) {
        eeSize = c.ee;
        iopSize = c.iop;
        calls.clear();
        sysShrinkCodeCaches();
        const std::vector<std::string> expected = {
            "ee get",  "ee set " + std::to_string(c.eeAfter),   "ee reset",
            "iop get", "iop set " + std::to_string(c.iopAfter), "iop reset"};
        EXPECT_EQ(expected, calls);
        EXPECT_FALSE(sysCodeCacheFlushPending) << "off the fault path the engines are reset at once";
    }
}

TEST_F(CodeCacheShrinkTest, ThePressureCallbackShrinks)
{
    eeSize = 30;
    iopSize = 9;
    sysShrinkCodeCachesOnPressure(4096);
    EXPECT_EQ(20u, eeSize);
    EXPECT_EQ(6u, iopSize);
}

} // namespace
