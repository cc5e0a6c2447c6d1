// LUDRA's SPU2 plugin: silent. Its registers read back what was written, DMA writes are taken,
// DMA reads give zeros, and each transfer completes at the next async call, as a real SPU2 would
// after it has moved the data.
#include <cstring>

#include "plugins/FreezeState.h"
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_SPU2;
static const char* const pluginName = "LUDRA silent SPU2";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_SPU2, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
// The IOP routes two windows to the SPU2: the page 0x1f90xxxx and the PS1-compatible registers
// 0x1f801c00-0x1f801dff.
const uint32_t mainPage = 0x1f900000;
const uint32_t compatBase = 0x1f801c00;
const uint32_t compatEnd = 0x1f801e00;

struct Spu2State {
    uint16_t mainRegs[0x10000 / 2];
    uint16_t compatRegs[(compatEnd - compatBase) / 2];
    uint32_t memAddr[2];   // the transfer address of each core
    uint32_t dmaPending[2]; // a transfer of core 0 (DMA4) or core 1 (DMA7) waits to complete
};
Spu2State state;

PluginIrqRoutine spu2Irq;
PluginIrqRoutine dma4Done;
PluginIrqRoutine dma7Done;

uint16_t* reg(uint32_t address)
{
    if ((address & 0xffff0000) == mainPage) return &state.mainRegs[(address & 0xffff) >> 1];
    if (address >= compatBase && address < compatEnd) return &state.compatRegs[(address - compatBase) >> 1];
    return nullptr;
}

void startTransfer(int core)
{
    state.dmaPending[core] = 1;
}
} // namespace

LUDRA_EXPORT int32_t SPU2init()
{
    std::memset(&state, 0, sizeof(state));
    return 0;
}
LUDRA_EXPORT void SPU2shutdown() {}
LUDRA_EXPORT void SPU2close() {}
LUDRA_EXPORT int32_t SPU2freeze(int mode, PluginFreezeData* data)
{
    return freezePlainState(state, mode, data);
}

LUDRA_EXPORT int32_t SPU2open(void*)
{
    return 0;
}
LUDRA_EXPORT int32_t SPU2reset()
{
    std::memset(state.mainRegs, 0, sizeof(state.mainRegs));
    std::memset(state.compatRegs, 0, sizeof(state.compatRegs));
    state.dmaPending[0] = state.dmaPending[1] = 0;
    return 0;
}
LUDRA_EXPORT void SPU2write(uint32_t address, uint16_t value)
{
    if (uint16_t* r = reg(address)) *r = value;
}
LUDRA_EXPORT uint16_t SPU2read(uint32_t address)
{
    const uint16_t* r = reg(address);
    return r ? *r : 0;
}
LUDRA_EXPORT void SPU2writeDMA4Mem(uint16_t*, uint32_t)
{
    startTransfer(0);
}
LUDRA_EXPORT void SPU2writeDMA7Mem(uint16_t*, uint32_t)
{
    startTransfer(1);
}
LUDRA_EXPORT void SPU2readDMA4Mem(uint16_t* memory, uint32_t halfwords)
{
    if (memory) std::memset(memory, 0, static_cast<size_t>(halfwords) * 2);
    startTransfer(0);
}
LUDRA_EXPORT void SPU2readDMA7Mem(uint16_t* memory, uint32_t halfwords)
{
    if (memory) std::memset(memory, 0, static_cast<size_t>(halfwords) * 2);
    startTransfer(1);
}
LUDRA_EXPORT void SPU2interruptDMA4() {}
LUDRA_EXPORT void SPU2interruptDMA7() {}
LUDRA_EXPORT uint32_t SPU2ReadMemAddr(int core)
{
    return state.memAddr[core & 1];
}
LUDRA_EXPORT void SPU2WriteMemAddr(int core, uint32_t value)
{
    state.memAddr[core & 1] = value;
}
LUDRA_EXPORT void SPU2irqCallback(PluginIrqRoutine irq, PluginIrqRoutine dma4, PluginIrqRoutine dma7)
{
    spu2Irq = irq;
    dma4Done = dma4;
    dma7Done = dma7;
}
// Each pending transfer completes once, in core order.
LUDRA_EXPORT void SPU2async(uint32_t)
{
    if (state.dmaPending[0]) {
        state.dmaPending[0] = 0;
        if (dma4Done) dma4Done();
    }
    if (state.dmaPending[1]) {
        state.dmaPending[1] = 0;
        if (dma7Done) dma7Done();
    }
}
