// The machine of the register-page tests: the memory map reset with the runner's blank BIOS,
// the register pages reset, no interrupt taken and no event pending, the console recorded and
// the settings at their defaults.
#pragma once

#include <gtest/gtest.h>

class HwRegisterMachine : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
