// LUDRA's FireWire plugin: no device on the bus. Reads give 0, writes are taken, and the
// interrupt routine is kept but never called.
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_FW;
static const char* const pluginName = "LUDRA empty FireWire";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_FW, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
PluginIrqRoutine raiseIrq;
}

LUDRA_EXPORT int32_t FWinit()
{
    return 0;
}
LUDRA_EXPORT void FWshutdown() {}
LUDRA_EXPORT void FWclose() {}
LUDRA_EXPORT int32_t FWopen(void*)
{
    return 0;
}
LUDRA_EXPORT uint32_t FWread32(uint32_t)
{
    return 0;
}
LUDRA_EXPORT void FWwrite32(uint32_t, uint32_t) {}
LUDRA_EXPORT void FWirqCallback(PluginIrqRoutine routine)
{
    raiseIrq = routine;
}
