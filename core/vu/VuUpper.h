// The upper instructions of a VU pair: the main table by bits 0-5 (additions, subtractions,
// multiplications, multiply-adds in full-vector, broadcast, I and Q forms, OPMSUB, MAX and
// MINI) and, under entries 60-63, the four extended tables by bits 6-10 (the accumulator forms,
// OPMULA, ITOF, FTOI, ABS, CLIP, NOP).
//
// Each unit has its own tables, whose handlers work on that unit and take their operands from
// its currentWord. They write the destination (a VF register or ACC) at once and leave their
// flags in nextMacFlags, nextStatusFlags and, for CLIP, nextClipFlags with VI[REG_CLIP]; the
// step or the COP2 routine that called them publishes the rest.
//
// The handlers assume a ScopedNearestRounding in force: the interpreter's and the COP2
// routines' entries place it once, a guard per field would cost more than the arithmetic.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"

using VuOpFn = void (*)();

// The four tables of entries 60-63, by table number (bits 0-1) and then bits 6-10.
using VuUpperExtTables = VuOpFn[4][32];

struct VuUpperTables {
    VuOpFn main[64]; // by bits 0-5; 48-59 do nothing, 60-63 lead into ext
    VuUpperExtTables ext;
};

extern const VuUpperTables vu0UpperTables;
extern const VuUpperTables vu1UpperTables;
