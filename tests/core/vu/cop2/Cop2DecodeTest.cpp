// The four COP2 decode tables against the GNU assembler's encodings: every mnemonic's word
// reaches the routine of that name, every other slot does nothing, and the encodings that name
// nothing leave the whole machine as it was when the EE interpreter runs them.
#include <set>

#include "Cop2TestSupport.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifState.h"

namespace
{
using namespace Cop2Test;

// The routine a word reaches, table by table as the decoder walks them.
EeInterpretFn* decode(u32 word)
{
    EeInterpretFn* fn = cop2DecodeMain[(word >> 21) & 31];
    if (fn == cop2DispatchBc2) return cop2DecodeBc2[(word >> 16) & 31];
    if (fn != cop2DispatchSpecial1) return fn;
    fn = cop2DecodeSpecial1[word & 63];
    if (fn != cop2DispatchSpecial2) return fn;
    return cop2DecodeSpecial2[((word >> 6) & 31) * 4 + (word & 3)];
}

class Cop2DecodeTest : public Cop2GuestTest
{
};

TEST_F(Cop2DecodeTest, EveryAssembledMnemonicReachesItsRoutine)
{
    Prepare("cop2_ops");
    ASSERT_EQ(Symbol("cop2", "cop2_ops_end") - Symbol("cop2", "cop2_ops"), 4 * std::size(routines));
    for (u32 i = 0; i < std::size(routines); ++i) {
        const u32 word = Word("cop2_ops", i);
        EXPECT_EQ(decode(word), routines[i].fn) << routines[i].name << ", word 0x" << std::hex << word;
    }
    for (u32 i = 0; i < std::size(bc2Routines); ++i) {
        const u32 word = Word("cop2_bc2_ops", i);
        EXPECT_EQ(decode(word), bc2Routines[i].fn) << bc2Routines[i].name << ", word 0x" << std::hex << word;
    }
    for (u32 i = 0; i < std::size(transferRoutines); ++i) {
        const u32 word = Word("cop2_transfer_ops", i);
        EXPECT_EQ(decode(word), transferRoutines[i].fn)
            << transferRoutines[i].name << ", word 0x" << std::hex << word;
        EXPECT_EQ(decode(word | 1), transferRoutines[i].fn) << "with the I bit";
    }
}

TEST_F(Cop2DecodeTest, SlotsWithoutAnInstructionHoldTheIgnoreRoutine)
{
    std::set<EeInterpretFn*> named;
    for (const Routine& r : routines)
        named.insert(r.fn);
    for (const Routine& r : bc2Routines)
        named.insert(r.fn);
    for (const Routine& r : transferRoutines)
        named.insert(r.fn);
    const std::set<EeInterpretFn*> dispatchers = {cop2DispatchBc2, cop2DispatchSpecial1,
                                                  cop2DispatchSpecial2};

    // Every slot holds a named routine, a dispatcher or the ignore routine; each named routine
    // appears exactly once.
    std::multiset<EeInterpretFn*> seen;
    auto scan = [&](EeInterpretFn* const* table, u32 size, const char* name) {
        for (u32 i = 0; i < size; ++i) {
            EeInterpretFn* fn = table[i];
            EXPECT_TRUE(fn == cop2Ignore || named.count(fn) || dispatchers.count(fn))
                << name << "[" << i << "]";
            if (named.count(fn)) seen.insert(fn);
        }
    };
    scan(cop2DecodeMain, 32, "main");
    scan(cop2DecodeBc2, 32, "bc2");
    scan(cop2DecodeSpecial1, 64, "special1");
    scan(cop2DecodeSpecial2, 128, "special2");
    for (EeInterpretFn* fn : named)
        EXPECT_EQ(seen.count(fn), 1u);

    // The dispatchers sit where the class says: BC2 at rs 8, SPECIAL1 at all of rs 16-31,
    // SPECIAL2 under SPECIAL1 60-63; and nowhere else.
    for (u32 rs = 0; rs < 32; ++rs) {
        EeInterpretFn* expected = rs >= 16 ? cop2DispatchSpecial1 : rs == 8 ? cop2DispatchBc2 : nullptr;
        if (expected) {
            EXPECT_EQ(cop2DecodeMain[rs], expected) << "rs " << rs;
        }
    }
    for (u32 i = 0; i < 64; ++i)
        EXPECT_EQ(cop2DecodeSpecial1[i] == cop2DispatchSpecial2, i >= 60) << "special1 " << i;
    for (u32 i = 68; i < 128; ++i)
        EXPECT_EQ(cop2DecodeSpecial2[i], cop2Ignore) << "special2 " << i;
    for (u32 i = 4; i < 32; ++i)
        EXPECT_EQ(cop2DecodeBc2[i], cop2Ignore) << "bc2 " << i;
}

// Everything of the EE, VU0, VU1 and the VIFs that an instruction might change, less pc.
struct Snapshot {
    EeCpuRegisters ee;
    VuCoreState vu0, vu1;
    u32 vif0Stat, vif1Stat;

    static Snapshot Take()
    {
        Snapshot s;
        std::memcpy(&s.ee, &cpuRegs, sizeof(cpuRegs));
        std::memcpy(&s.vu0, &VU0, sizeof(VU0));
        std::memcpy(&s.vu1, &VU1, sizeof(VU1));
        s.vif0Stat = vif0Regs().stat;
        s.vif1Stat = vif1Regs().stat;
        return s;
    }
};

TEST_F(Cop2DecodeTest, EncodingsThatNameNothingChangeNothing)
{
    // rs 3, BC2 selector 4 (with an offset that a branch would take), SPECIAL1 51, SPECIAL2 68.
    Prepare("cop2_undefined");
    const u32 start = cpuRegs.pc;
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << Word("cop2_undefined", i));
        vif1Regs().stat = VifStat::VEW;
        const Snapshot before = Snapshot::Take();
        Step();
        const Snapshot after = Snapshot::Take();
        EXPECT_EQ(cpuRegs.pc, start + 4 * (i + 1));
        EXPECT_EQ(std::memcmp(&before.vu0, &after.vu0, sizeof(VU0)), 0);
        EXPECT_EQ(std::memcmp(&before.vu1, &after.vu1, sizeof(VU1)), 0);
        EXPECT_EQ(std::memcmp(before.ee.gpr, after.ee.gpr, sizeof(cpuRegs.gpr)), 0);
        EXPECT_EQ(before.ee.cycle, after.ee.cycle);
        EXPECT_EQ(before.ee.cop0.n.Cause, after.ee.cop0.n.Cause) << "no exception";
        EXPECT_EQ(before.vif0Stat, after.vif0Stat);
        EXPECT_EQ(before.vif1Stat, after.vif1Stat);
    }
    EXPECT_TRUE(console.Lines().empty());
}

} // namespace
