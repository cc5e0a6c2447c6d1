#include "core/gs/GifRegs.h"

#include "core/base/EeHwRegAddrs.h"
#include "core/base/EeHwRegImage.h"
#include "core/gs/GifUnit.h"

using namespace EeHwAddr;

void gifCtrlWrite(u32 v)
{
    eeHwReg(GIF_CTRL) = v & 9;
    if (v & 1) gifUnit.ResetState(true);
    // The status mirrors the register as the reset left it.
    eeHwReg(GIF_STAT) = (eeHwReg(GIF_STAT) & ~8u) | (eeHwReg(GIF_CTRL) & 8);
}

void gifModeWrite(u32 v)
{
    eeHwReg(GIF_MODE) = v;
    eeHwReg(GIF_STAT) = (eeHwReg(GIF_STAT) & ~5u) | (v & 5);
}
