// Stand-in for the block compiler until the VU instruction translators exist: a block of
// mvuStandInPairs pairs ends the program after them, or runs a test's probe code instead.
#include "x86/microVU/MicroVuCompileStandIn.h"

#include "SystemBase/CoreConfig.h"
#include "core/vu/VuProvider.h"

void mvuStandInProgramEnd(MicroVuUnit& unit, u32 tpc)
{
    VuCoreState& vu = mvuState(unit);
    mvuEmitFlagWriteBack(unit);
    xMovMemImm(xMem32(&vu.VI[REG_TPC].UL), static_cast<s32>(tpc));
    if (!(unit.index == 1 && coreConfig.MtvuMode()))
        xAluMemImm(xAND, xMem32(&vpuStat()),
                   static_cast<s32>(~(unit.index ? vpuStatVu1Running : vpuStatVu0Running)));
    xJumpTo(xCondAlways, unit.exitRoutine);
}

u8* mvuCompileBlock(MicroVuUnit& unit, u32 start, const MvuPipeState* state)
{
    start &= unit.microSize - 8;
    const MvuPipeState entry = *state;
    u8* const code = xEmitCursor;
    mvuTrackRange(unit, start, true);
    MvuBlock block{};
    block.pState = entry;
    block.codeStart = code;
    unit.compile.block = block;
    unit.compile.curBlock = mvuRegisterBlock(unit, start / 8, block);
    ++mvuStandInCompiles;
    const u32 pairs = mvuStandInPairs;
    mvuTrackRange(unit, start + 8 * (pairs - 1), false);
    const u32 tpc = (start + 8 * pairs) & (unit.microSize - 8);
    if (mvuStandInProbe)
        mvuStandInProbe(unit, tpc);
    else
        mvuStandInProgramEnd(unit, tpc);
    return code;
}
