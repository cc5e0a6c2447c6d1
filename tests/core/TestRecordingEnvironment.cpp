// The console's tests read what the units were handed: the records are kept for the whole test
// program.
#include <gtest/gtest.h>

#include "core/TestRecording.h"

namespace
{

class TestRecordingEnvironment : public testing::Environment
{
public:
    void SetUp() override { TestRecording::enabled = true; }
    void TearDown() override { TestRecording::enabled = false; }
};

testing::Environment* const testRecording = testing::AddGlobalTestEnvironment(new TestRecordingEnvironment);

} // namespace
