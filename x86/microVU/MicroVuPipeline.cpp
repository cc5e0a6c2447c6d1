/*
 * Times a block's instruction pairs with counters holding the cycles left until a VF lane, a VI
 * register, Q, P, R or a kick is ready. Once a pair is analysed, mvuSettlePair runs the clock over
 * its stall through mvuAdvanceCycles, decides how its two ops share registers, and merges the new
 * latencies into the running pState. mvuTrimEndState then prepares that state for the block that
 * follows.
 */
#include "x86/microVU/MicroVuPipeline.h"

#include <algorithm>

#include "x86/microVU/MicroVuFlags.h"

namespace
{
u8 minus(u8 value, u32 n)
{
    return value > n ? static_cast<u8>(value - n) : 0;
}

void raise(u8& counter, u8 latency)
{
    counter = std::max(counter, latency);
}

const u8* lanes(const MvuVfUse& use)
{
    return &use.x;
}
} // namespace

void mvuAdvanceCycles(MicroVuUnit& unit, u32 n)
{
    MvuCompileState& c = unit.compile;
    MvuPipeState& s = c.block.pState;
    MvuInstInfo& info = mvuPairInfo(unit, c.count);
    c.cycles += n;
    // Register 0 is left out; mvuSettlePair gives it no latency either.
    for (int reg = 31; reg >= 1; --reg)
        for (u8& lane : s.vfStall[reg])
            lane = minus(lane, n);
    for (int reg = 1; reg < 16; ++reg)
        s.viStall[reg] = minus(s.viStall[reg], n);
    // The outer test keeps an idle counter from flipping the lane again. With qStall 7 and n 3 the
    // counter falls to 4, which sets divFlagNow; a further advance of 4 reaches 0 and flips qLane.
    if (s.qStall) {
        const u8 before = s.qStall;
        s.qStall = minus(s.qStall, n);
        // The FDIV flags reach the status flag 4 cycles before Q.
        if (before > 4 && s.qStall <= 4) info.divFlagNow = true;
        if (s.qStall == 0) unit.qLane ^= 1;
    }
    if (s.pStall) {
        s.pStall = minus(s.pStall, n);
        if (s.pStall == 0 || c.cycleTemp.pLat) unit.pLane ^= 1;
    }
    if (s.kickStall) {
        s.kickStall = minus(s.kickStall, n);
        if (s.kickStall == 0) info.kickNow = true;
    }
    s.rStall = minus(s.rStall, n);
}

u8 mvuVfReadStall(const MvuPipeState& state, const MvuVfUse& read)
{
    u8 stall = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes(read)[lane]) stall = std::max(stall, state.vfStall[read.reg & 31][lane]);
    return stall;
}

bool mvuVfOverlap(const MvuVfUse& write, const MvuVfUse& read)
{
    if (write.reg != read.reg) return false;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes(write)[lane] && lanes(read)[lane]) return true;
    return false;
}

void mvuSettlePair(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    MvuInstInfo& info = mvuPairInfo(unit, c.count);
    const MvuCycleTemp& t = c.cycleTemp;
    // The stall must pass before the merge below, or this pair's own latencies would be shortened
    // by its own wait.
    mvuAdvanceCycles(unit, info.stallCycles);
    // An R or VI latency means the lower op has a second result, so only its VF write is dropped;
    // otherwise nothing of it is left to run.
    if (t.vfReg[0] != 0 && t.vfReg[0] == t.vfReg[1]) {
        // Both ops write one register: the upper op's result wins.
        if (t.rLat || t.viLat)
            info.lower.dropVfResult = true;
        else
            info.lower.nop = true;
    }
    const MvuVfUse& upperOut = info.upper.vfOut;
    const MvuVfUse& lowerOut = info.lower.vfOut;
    // Both ops read the values from before the pair, so a lower op that reads what the upper
    // writes has to run first.
    if (upperOut.reg &&
        (mvuVfOverlap(upperOut, info.lower.vfIn[0]) || mvuVfOverlap(upperOut, info.lower.vfIn[1])))
        info.lowerFirst = true;
    // Here each op writes what the other reads, so no order alone is enough and the old value must
    // be kept.
    if (info.lowerFirst && lowerOut.reg &&
        (mvuVfOverlap(lowerOut, info.upper.vfIn[0]) || mvuVfOverlap(lowerOut, info.upper.vfIn[1])))
        info.keepOldVf = true;
    MvuPipeState& s = c.block.pState;
    // Merging takes the maximum, so an older, longer latency survives: a lane at 5 given a new 4
    // stays at 5.
    for (int op = 0; op < 2; ++op) {
        if (!t.vfReg[op]) continue;
        for (int lane = 0; lane < 4; ++lane)
            raise(s.vfStall[t.vfReg[op] & 31][lane], t.vfLat[op][lane]);
    }
    if (t.viReg) raise(s.viStall[t.viReg & 15], t.viLat);
    raise(s.qStall, t.qLat);
    raise(s.pStall, t.pLat);
    raise(s.rStall, t.rLat);
    raise(s.kickStall, t.kickLat);
}

void mvuTrimEndState(MicroVuUnit& unit)
{
    MvuPipeState& s = unit.compile.block.pState;
    for (auto& reg : s.vfStall)
        for (u8& lane : reg)
            if (lane == 1) lane = 0;
    for (u8& counter : s.viStall)
        if (counter == 1) counter = 0;
    // A Q or P that arrives at the next block's first cycle is current there.
    if (s.qStall == 1) {
        s.qStall = 0;
        unit.qLane ^= 1;
    }
    if (s.pStall == 1) {
        s.pStall = 0;
        unit.pLane ^= 1;
    }
    s.rStall = 0;
}
