// The console's tests read what the stand-ins of units not built yet were handed: they ask the
// stand-ins to record for the whole test program.
#include <gtest/gtest.h>

#include "core/StandInRecord.h"

namespace
{

class StandInRecording : public testing::Environment
{
public:
    void SetUp() override { StandInRecord::enabled = true; }
    void TearDown() override { StandInRecord::enabled = false; }
};

testing::Environment* const standInRecording = testing::AddGlobalTestEnvironment(new StandInRecording);

} // namespace
