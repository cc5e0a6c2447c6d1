// LUDRA's CDVD plugin: an empty drive with its tray closed. The sector reads, the second buffer
// and the dual-layer query are the system's own fall-backs.
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_CDVD;
static const char* const pluginName = "LUDRA empty drive";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_CDVD, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
const int32_t noDisc = -1;
}

LUDRA_EXPORT int32_t CDVDinit()
{
    return 0;
}
LUDRA_EXPORT void CDVDshutdown() {}
LUDRA_EXPORT void CDVDclose() {}

LUDRA_EXPORT int32_t CDVDopen(const char*)
{
    return 0;
}
LUDRA_EXPORT int32_t CDVDreadTrack(uint32_t, int)
{
    return noDisc;
}
LUDRA_EXPORT uint8_t* CDVDgetBuffer()
{
    return nullptr;
}
LUDRA_EXPORT int32_t CDVDreadSubQ(uint32_t, void*)
{
    return noDisc;
}
LUDRA_EXPORT int32_t CDVDgetTN(void*)
{
    return noDisc;
}
LUDRA_EXPORT int32_t CDVDgetTD(uint8_t, void*)
{
    return noDisc;
}
LUDRA_EXPORT int32_t CDVDgetTOC(void*)
{
    return noDisc;
}
// Disc type 0: no disc.
LUDRA_EXPORT int32_t CDVDgetDiskType()
{
    return 0;
}
LUDRA_EXPORT int32_t CDVDgetTrayStatus()
{
    return 0;
}
LUDRA_EXPORT int32_t CDVDctrlTrayOpen()
{
    return 0;
}
LUDRA_EXPORT int32_t CDVDctrlTrayClose()
{
    return 0;
}
