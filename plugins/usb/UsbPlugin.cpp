// LUDRA's USB plugin: no device on the bus. Reads give 0, writes are taken, and no interrupt
// ever comes.
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_USB;
static const char* const pluginName = "LUDRA empty USB";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_USB, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
PluginIrqScheduleRoutine scheduleIrq;
int noInterrupt()
{
    return 0;
}
} // namespace

LUDRA_EXPORT int32_t USBinit()
{
    return 0;
}
LUDRA_EXPORT void USBshutdown() {}
LUDRA_EXPORT void USBclose() {}
LUDRA_EXPORT int32_t USBopen(void*)
{
    return 0;
}
LUDRA_EXPORT uint8_t USBread8(uint32_t)
{
    return 0;
}
LUDRA_EXPORT uint16_t USBread16(uint32_t)
{
    return 0;
}
LUDRA_EXPORT uint32_t USBread32(uint32_t)
{
    return 0;
}
LUDRA_EXPORT void USBwrite8(uint32_t, uint8_t) {}
LUDRA_EXPORT void USBwrite16(uint32_t, uint16_t) {}
LUDRA_EXPORT void USBwrite32(uint32_t, uint32_t) {}
LUDRA_EXPORT void USBirqCallback(PluginIrqScheduleRoutine routine)
{
    scheduleIrq = routine;
}
LUDRA_EXPORT PluginIrqHandler USBirqHandler()
{
    return noInterrupt;
}
