/*
 * Runs one 64-bit instruction pair of VU0 or VU1. The usage record of the upper word is filled and
 * its stalls taken first, then those of the lower word. The upper operation runs before the lower,
 * and the records decide whether the lower is dropped or shown the old value of a register the
 * upper has just written. Both words are then issued to the pipelines, and the branch and end
 * countdowns move on. The handlers take no arguments: they read their own unit's currentWord,
 * which is therefore set again before each table call.
 */
#include "core/vu/VuStep.h"

#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/Intc.h"
#include "core/vif/VifState.h"
#include "core/vu/VuLower.h"
#include "core/vu/VuPipelines.h"
#include "core/vu/VuRegUsage.h"

namespace
{

// The numbers that let one template serve both units: the last byte address of micro memory, the
// FBRST enables and VPU_STAT bits for D and T, the running bit, and the INTC line.
struct UnitConstants {
    u32 tpcMask;
    u32 fbrstDEnable, fbrstTEnable;
    u32 statDStop, statTStop, statRunning;
    u32 irq;
};
const UnitConstants vu0Constants = {0xfff, 1u << 2, 1u << 3, 1u << 1, 1u << 2, 1u << 0, 6};
const UnitConstants vu1Constants = {0x3fff, 1u << 10, 1u << 11, 1u << 9, 1u << 10, 1u << 8, 7};

const u32 clipUsage = 1u << USAGE_BIT_CLIP;

// A start through CMSAR1 may leave TPC off a pair boundary: each byte wraps inside micro memory
// instead of reading past it.
u64 fetchPair(const VuCoreState& vu, u32 tpc, u32 mask)
{
    u64 pair;
    // With mask 0xfff the last aligned pair starts at 0xff8. From 0xffc the byte loop takes
    // 0xffc-0xfff and then 0-3.
    if ((tpc & 7) == 0 && tpc + 8 <= mask + 1) {
        std::memcpy(&pair, vu.microMem + tpc, 8);
        return pair;
    }
    u8 bytes[8];
    for (u32 k = 0; k < 8; ++k)
        bytes[k] = vu.microMem[(tpc + k) & mask];
    std::memcpy(&pair, bytes, 8);
    return pair;
}

void issueFmac(VuCoreState& vu, const VuRegUsage& r)
{
    if (r.vfDest)
        vuFmacIssue(vu, r.vfDest, r.vfDestFields);
    else if (r.viDest & clipUsage)
        vuFmacIssue(vu, vuFmacClipOnly, 0);
    else
        vuFmacIssue(vu, 0, 0);
}

template <int unit> void step(VuCoreState& vu)
{
    const UnitConstants& k = unit ? vu1Constants : vu0Constants;
    const VuUsageTables& usage = unit ? vu1UsageTables : vu0UsageTables;
    const VuUpperTables& upper = unit ? vu1UpperTables : vu0UpperTables;
    const VuLowerTables& lower = unit ? vu1LowerTables : vu0LowerTables;
    u32& vpuStat = VU0.VI[REG_VPU_STAT].UL;
    const u32 fbrst = VU0.VI[REG_FBRST].UL;

    const u32 tpc = vu.VI[REG_TPC].UL;
    const u64 pair = fetchPair(vu, tpc, k.tpcMask);
    // The lower word comes first in memory, so a little-endian load leaves it in the low half.
    const u32 lowerWord = static_cast<u32>(pair);
    const u32 upperWord = static_cast<u32>(pair >> 32);
    vu.VI[REG_TPC].UL = tpc + 8;

    // On the VU1 thread VPU_STAT (shared with VU0), VIF1's STAT and INTC belong to the core
    // thread: D and T change nothing, and the end only ends the run.
    const bool onVu1Thread = unit && coreConfig.MtvuMode();
    // 2 counts this pair and the next: it falls to 1 at the end of this step and to 0 after the
    // following pair, which therefore still runs.
    if (upperWord & vuEBit) vu.endCountdown = 2;
    if (!unit && (upperWord & vuMBit)) vu.modeFlags |= VU_MBIT_SEEN;
    if ((upperWord & vuDBit) && (fbrst & k.fbrstDEnable) && !onVu1Thread) {
        vpuStat |= k.statDStop;
        intcRaiseIrq(k.irq);
    }
    if ((upperWord & vuTBit) && (fbrst & k.fbrstTEnable) && !onVu1Thread) {
        vpuStat |= k.statTStop;
        intcRaiseIrq(k.irq);
    }

    VuRegUsage u{}, l{};
    vu.currentWord = upperWord;
    usage.upper[upperWord & 63](u);
    if (u.unit == UnitFmac) vuStallOnSources(vu, u);

    if (upperWord & vuIBit) {
        vu.currentWord = upperWord;
        upper.main[upperWord & 63]();
        vu.VI[REG_I].UL = lowerWord;
    } else {
        vu.currentWord = lowerWord;
        usage.lower[lowerWord >> 25](l);
        if (l.unit == UnitFmac)
            vuStallOnSources(vu, l);
        else if (l.unit == UnitFdiv)
            vuFdivFlush(vu);
        else if (l.unit == UnitEfu)
            vuEfuFlush(vu);

        bool suppressed = false;
        u32 savedVf = 0;
        VuVector oldVf;
        bool savedClip = false;
        VuIntSlot oldClip;
        if (u.vfDest) {
            if (l.vfDest == u.vfDest)
                suppressed = true;
            else if (l.vfSrc0 == u.vfDest || l.vfSrc1 == u.vfDest) {
                // If the upper turns VF05 from 1 into 2, a lower reader must see 1, and VF05 must
                // hold 2 afterwards. A savedVf of 0 means nothing was saved, since a vfDest of 0
                // never gets here.
                savedVf = u.vfDest;
                oldVf = vu.VF[savedVf];
            }
        }
        if (u.viSrc & clipUsage) {
            if (l.viDest & clipUsage) {
                MainConsole.WriteWarning(
                    "*LUDRA*: Warning, VI write to the same reg in both lower/upper cycle");
                suppressed = true;
            } else if (l.viSrc & clipUsage) {
                savedClip = true;
                oldClip = vu.VI[REG_CLIP];
            }
        }

        vu.currentWord = upperWord;
        upper.main[upperWord & 63]();

        if (!suppressed) {
            VuVector newVf;
            VuIntSlot newClip;
            if (savedVf) {
                newVf = vu.VF[savedVf];
                vu.VF[savedVf] = oldVf;
            }
            if (savedClip) {
                newClip = vu.VI[REG_CLIP];
                vu.VI[REG_CLIP] = oldClip;
            }
            vu.currentWord = lowerWord;
            lower.main[lowerWord >> 25]();
            if (savedVf) vu.VF[savedVf] = newVf;
            if (savedClip) vu.VI[REG_CLIP] = newClip;
        }
    }

    if (u.unit == UnitFmac) issueFmac(vu, u);
    switch (l.unit) {
    case UnitFmac:
        issueFmac(vu, l);
        break;
    case UnitFdiv:
        // An FDIV word that does not write Q has only the flush above and issues nothing.
        if (l.viDest & (1u << USAGE_BIT_Q)) vuFdivIssue(vu, l.latency);
        break;
    case UnitEfu:
        if (l.viDest & (1u << USAGE_BIT_P)) vuEfuIssue(vu, l.latency);
        break;
    default:
        break;
    }
    vuFmacTest(vu);
    vuFdivTest(vu);
    vuEfuTest(vu);

    if (vu.branchDelay > 0 && --vu.branchDelay == 0) {
        // Replaces the tpc + 8 stored before the operations ran.
        vu.VI[REG_TPC].UL = vu.branchTarget;
        if (vu.chainedBranchPending == 1) {
            vu.branchTarget = vu.chainedBranchTarget;
            vu.chainedBranchTarget = 0;
            vu.branchDelay = 2;
            vu.chainedBranchPending = 0;
        }
    }
    if (vu.endCountdown > 0 && --vu.endCountdown == 0) {
        vuPipesDrain(vu);
        if (onVu1Thread) return;
        vpuStat &= ~k.statRunning;
        (unit ? vif1Regs() : vif0Regs()).stat &= ~VifStat::VEW;
    }
}

} // namespace

void vuStepVU0(VuCoreState& vu)
{
    step<0>(vu);
}
void vuStepVU1(VuCoreState& vu)
{
    step<1>(vu);
}
