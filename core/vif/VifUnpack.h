// UNPACK: packed scalars and vectors widened into VU data-memory quadwords, combined with the
// row and column registers under the write mask and the mode, interleaved by CL/WL. The setup
// and data phases of the command, the interpreter loops and the per-vector routines of the
// offset and difference modes.
#pragma once

#include <array>

#include "core/vif/VifState.h"
#include "core/vif/VifUnpackTables.h"

// Phase 0: sets the unpack up from the CODE register. An unpack with WL = 0 and CL != 0, and
// one of the codes that are not formats, ends here.
void vifUnpackBegin(int unit);
// Phase 1, with the unit's chunkWords words at data: collects them, or runs the unpack once all
// have arrived. Returns the words consumed.
u32 vifUnpackRun(int unit, const u32* data);

// CYCLE's fields: CL, and WL.
inline u32 vifCycleCl(const VifRegisterBlock& regs)
{
    return regs.cycle & 0xff;
}
inline u32 vifCycleWl(const VifRegisterBlock& regs)
{
    return (regs.cycle >> 8) & 0xff;
}

// What the routines of a unit read: its processing record and registers. VIF1's point at the
// VU1 thread's copies while that thread runs the unit's unpacks.
struct VifUnpackTarget {
    VifState* state;
    VifRegisterBlock* regs;
};
extern VifUnpackTarget vifUnpackTargets[2];

// The unit's VU data memory and its address mask.
u8* vifUnpackDataMemory(int unit);
inline u32 vifUnpackAddressMask(int unit)
{
    return unit ? 0x3ff0 : 0xff0;
}

// The engine that runs complete unpacks as compiled programs; the CPU providers install it.
// Without one, or where it has no program for an unpack, the interpreter loop runs it. A machine
// built without the providers installs an engine that compiles nothing.
struct VifUnpackEngine {
    // Runs the unit's complete unpack from src on the state and registers vifUnpackTargets names;
    // false, with nothing changed, leaves it to the interpreter loop.
    bool (*run)(int unit, const u8* src);
    // The unit's reset: its programs go.
    void (*reset)(int unit);
    // Generates the routines the interpreter loop calls for MODE 0 (vifSseUnpackFns), once a run;
    // the EE hardware reset asks for them.
    void (*generateSseRoutines)();
};
inline const VifUnpackEngine* vifUnpackEngine = nullptr;

// Runs one complete unpack of the unit from src (the block or the partial buffer): the engine's
// program when it has one, else the interpreter loop. Leaves NUM 0, and dataPos and cycle where
// the interpreter leaves them.
void vifUnpackExecute(int unit, const u8* src);

// Runs NUM vectors from src (MODE 0 or not, skipping or filling), advancing dataPos, cycle and
// NUM as it goes. src has 16 readable bytes after every element it starts.
using VifUnpackLoopFn = void (*)(const u8* src);
extern const VifUnpackLoopFn vifUnpackInterpLoops[2][2][2]; // [unit][mode != 0][CL < WL]
void vifUnpackInterpLoop(int unit, const u8* src);

// The per-vector routines of modes 1 and 2: MODE x 64 + USN x 32 + (command & 0x1f). The MODE 0
// rows are empty except V4-5, whose one routine serves every mode.
extern const std::array<VifUnpackFn, 192> vifUnpackRoutines[2];

// Rebuilds vifMaskTables from the unit's MASK, row and column.
void vifExpandMask(const VifState& vif, const VifRegisterBlock& regs);
