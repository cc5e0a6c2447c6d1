/*
 * Emits FEMMS, the 3DNow! variant of EMMS, as 0F 0E.
 */
#include "x86emitter/MmxState.h"

#include "x86emitter/Operands.h"

void xFemms()
{
    xEmitByte(0x0F);
    xEmitByte(0x0E);
}
