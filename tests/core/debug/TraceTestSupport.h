// Shared pieces of the trace-line tests: slot lists written as the hardware tables list them
// ("19, 29, 58-61"), and register files cleared around each test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/base/EeRegisters.h"
#include "core/debug/SymbolMap.h"
#include "core/iop/IopCore.h"
#include "core/vu/VuCore.h"

// "1, 5, 28-31" as the set {1, 5, 28, 29, 30, 31}.
inline std::set<unsigned> slotList(const char* text)
{
    std::set<unsigned> out;
    const char* p = text;
    while (*p) {
        char* end;
        const unsigned first = static_cast<unsigned>(std::strtoul(p, &end, 10));
        unsigned last = first;
        if (*end == '-') last = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
        for (unsigned n = first; n <= last; ++n)
            out.insert(n);
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return out;
}

inline float floatBits(u32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Every register file the trace lines read starts at zero, and the symbol map empty.
class TraceRegistersTest : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        std::memset(&cpuRegs, 0, sizeof cpuRegs);
        std::memset(&eeFloatRegs, 0, sizeof eeFloatRegs);
        std::memset(VU0.VF, 0, sizeof VU0.VF);
        std::memset(VU0.VI, 0, sizeof VU0.VI);
        std::memset(&VU0.ACC, 0, sizeof VU0.ACC);
        std::memset(&iopRegs, 0, sizeof iopRegs);
        symbolMap = nullptr;
        symbolMapCount = 0;
    }
};

// One hand-worked line: the word rendered at pc.
struct TraceCase {
    u32 code;
    u32 pc;
    const char* line;
    const char* why;
};

// The slots of one routine table: where the bad-op line stands, where a mnemonic stands alone,
// and the dispatchers, as the hardware tables list them; every other slot shows operands.
struct TableSlots {
    const char* table;
    u32 fixed; // the bits that lead to the table
    u32 shift; // the field that indexes it
    u32 slots;
    const char* bad;
    const char* bare;
    const char* dispatch;
};

enum class Shape { Bad, Bare, Operands };

// Renders each slot's word (rd = 1, so that slot 0 of SPECIAL is not the word 0; no table is
// indexed by rd) and compares the shape of its line with the list.
template <typename ShapeOfWord> void expectSlotShapes(const TableSlots& t, ShapeOfWord shapeOfWord)
{
    const auto bad = slotList(t.bad), bare = slotList(t.bare), dispatch = slotList(t.dispatch);
    for (u32 slot = 0; slot < t.slots; ++slot) {
        if (dispatch.count(slot)) continue;
        const u32 code = t.fixed | slot << t.shift | 1 << 11;
        const Shape expected = bad.count(slot)    ? Shape::Bad
                               : bare.count(slot) ? Shape::Bare
                                                  : Shape::Operands;
        EXPECT_EQ(expected, shapeOfWord(code)) << t.table << " slot " << slot;
    }
}
