// The machine of the VIF tests: both VIFs, the VU memories laid out as the on-chip block, the
// EE's event record, the GIF with the GS ring's record, the scripted VUs and the VU1 thread's
// queue, all cleared; the console recorded. Words go to a command loop as the transfers hand them over.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Dependencies.h"
#include "tests/core/vu/ScriptedVu.h"

namespace VifTest
{
// The VUs are kept out of the VIF tests.
extern ScriptedVu scriptedVu0, scriptedVu1;

// Micro and data memories of both VUs at their offsets in the on-chip block.
extern u8 vuMemory[0xa000];

// Clears everything the command loops and the units they feed touch; the scripted VUs take over.
void resetMachine();
// The providers and the start seam as they were before.
void restoreVus();

// Runs the unit's command loop once over count words; returns the words it consumed.
u32 runLoop(int unit, const u32* words, u32 count);

// Feeds words in blocks ending at each cut (ascending, inside the stream) and at the stream's
// end, resuming as the DMA side does: after a micro-program start the VU has stopped and its
// end event clears VEW, and the words not consumed are offered again.
void feed(int unit, const std::vector<u32>& words, const std::vector<size_t>& cuts = {});

// The console lines written since the last reset.
std::vector<std::wstring> lines();
} // namespace VifTest

class VifMachine : public ::testing::Test
{
protected:
    void SetUp() override { VifTest::resetMachine(); }
    void TearDown() override;
};
