// LUDRA's DEV9 plugin: an empty expansion bay. Reads and DMA reads give zeros, writes and DMA
// writes are taken, and no interrupt ever comes.
#include <cstring>

#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_DEV9;
static const char* const pluginName = "LUDRA empty expansion bay";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_DEV9, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
PluginIrqScheduleRoutine scheduleIrq;
int noInterrupt()
{
    return 0;
}
} // namespace

LUDRA_EXPORT int32_t DEV9init()
{
    return 0;
}
LUDRA_EXPORT void DEV9shutdown() {}
LUDRA_EXPORT void DEV9close() {}
LUDRA_EXPORT int32_t DEV9open(void*)
{
    return 0;
}
LUDRA_EXPORT uint8_t DEV9read8(uint32_t)
{
    return 0;
}
LUDRA_EXPORT uint16_t DEV9read16(uint32_t)
{
    return 0;
}
LUDRA_EXPORT uint32_t DEV9read32(uint32_t)
{
    return 0;
}
LUDRA_EXPORT void DEV9write8(uint32_t, uint8_t) {}
LUDRA_EXPORT void DEV9write16(uint32_t, uint16_t) {}
LUDRA_EXPORT void DEV9write32(uint32_t, uint32_t) {}
LUDRA_EXPORT void DEV9readDMA8Mem(uint32_t* memory, int bytes)
{
    if (memory && bytes > 0) std::memset(memory, 0, static_cast<size_t>(bytes));
}
LUDRA_EXPORT void DEV9writeDMA8Mem(uint32_t*, int) {}
LUDRA_EXPORT void DEV9irqCallback(PluginIrqScheduleRoutine routine)
{
    scheduleIrq = routine;
}
LUDRA_EXPORT PluginIrqHandler DEV9irqHandler()
{
    return noInterrupt;
}
