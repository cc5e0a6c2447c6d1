// Drives UNPACK on one unit as the command processor does: the VIFcode through the setup
// phase, then the data in one block or several, with the unit's VU data memory between two
// guard areas.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "UnpackOracle.h"
#include "core/vif/VifUnpack.h"
#include "core/vif/VifUnpackCache.h"

class UnpackFixture : public testing::Test
{
protected:
    static const u32 guardBytes = 64;

    void SetUp() override;
    void TearDown() override;

    u8* Data(int unit) { return (unit ? m_vu1 : m_vu0) + guardBytes; }
    static u32 DataBytes(int unit) { return unit ? 0x4000 : 0x1000; }
    // True when nothing was written around the unit's data memory.
    bool GuardsIntact(int unit) const;

    // The UNPACK VIFcode of the shape.
    static u32 Code(const UnpackOracle::Shape& s, bool flg = false);
    // Registers and row/column of the shape; the VIFcode through the setup phase.
    void Begin(const UnpackOracle::Shape& s, bool flg = false);
    // One block of data; returns the words taken.
    u32 Block(int unit, const u32* words, u32 count);
    // Begin, then the data in blocks of the given sizes (the last size repeats); returns the
    // words taken in all.
    u32 RunShape(const UnpackOracle::Shape& s, const u8* src, std::vector<u32> blocks);

private:
    alignas(16) u8 m_vu0[0x1000 + 2 * guardBytes];
    alignas(16) u8 m_vu1[0x4000 + 2 * guardBytes];
    u8* m_savedMem[2];
};
