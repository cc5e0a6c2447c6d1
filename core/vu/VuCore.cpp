#include "core/vu/VuCore.h"

#include <cstring>

#include "SystemBase/StateBuffer.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuProvider.h"

namespace
{
const u32 floatOne = 0x3f800000;

void resetRegisterFile(VuCoreState& vu)
{
    std::memset(&vu.ACC, 0, sizeof(vu.ACC));
    std::memset(vu.VF, 0, sizeof(vu.VF));
    std::memset(vu.VI, 0, sizeof(vu.VI));
    vu.VF[0].UL[3] = floatOne;
}

// Nothing of a running program survives a load: the pipelines, the branch and end state and the
// working flag words are not in the section, so what ran before the load must not carry on.
void settleAfterLoad(VuCoreState& vu)
{
    vu.nextStatusFlags = vu.VI[REG_STATUS].UL;
    vu.nextMacFlags = vu.VI[REG_MAC].UL;
    vu.nextClipFlags = vu.VI[REG_CLIP].UL;
    for (VuFmacSlot& slot : vu.fmacPipe)
        slot.busy = 0;
    vu.fdivPipe.busy = 0;
    vu.efuPipe.busy = 0;
    vu.branchDelay = 0;
    vu.branchTarget = 0;
    vu.chainedBranchTarget = 0;
    vu.chainedBranchPending = 0;
    vu.endCountdown = 0;
}
} // namespace

static_assert(sizeof(VuCoreState::ACC) + sizeof(VuCoreState::currentWord) + sizeof(VuCoreState::VF) +
                  sizeof(VuCoreState::VI) ==
              1044);

void vuResetRegisterFiles()
{
    resetRegisterFile(VU0);
    resetRegisterFile(VU1);
}

void vuMicroRegsSectionFreeze(StateBuffer& state)
{
    // VU1's registers belong to its thread while that runs a program.
    mtvuWaitIdle();
    state.SectionTag("vuMicroRegs");
    for (VuCoreState* vu : {&VU0, &VU1}) {
        state.Freeze(vu->ACC);
        state.Freeze(vu->currentWord);
        state.Freeze(vu->VF);
        state.Freeze(vu->VI);
    }
    if (state.IsWriting()) return;
    settleAfterLoad(VU0);
    settleAfterLoad(VU1);
    // The slices' accounting point is not saved; measured against the restored EE cycle an old
    // value could stall VU0 or run it for 2^30 pairs at once.
    vu0Provider->lastRunCycle = cpuRegs.cycle;
    vu1Provider->lastRunCycle = cpuRegs.cycle;
}
