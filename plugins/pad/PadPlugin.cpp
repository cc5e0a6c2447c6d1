// LUDRA's PAD plugin: one digital pad in slot 1 of each port, with no button ever pressed.
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_PAD;
static const char* const pluginName = "LUDRA digital pad";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_PAD, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
const uint8_t digitalPadId = 0x41;
const uint8_t replyFollows = 0x5a;
const uint8_t released = 0xff; // both button bytes: active low, nothing pressed

uint32_t portMask;
// Bytes of the current poll frame answered so far, after the start byte.
int frameByte;

// Whatever the command, a digital pad answers its id, the data marker and two button bytes.
uint8_t frameReply(int index)
{
    switch (index) {
    case 0:
        return digitalPadId;
    case 1:
        return replyFollows;
    default:
        return released;
    }
}
} // namespace

LUDRA_EXPORT int32_t PADinit(uint32_t ports)
{
    portMask = ports;
    frameByte = 0;
    return 0;
}
LUDRA_EXPORT void PADshutdown() {}
LUDRA_EXPORT void PADclose() {}

LUDRA_EXPORT int32_t PADopen(void*)
{
    return 0;
}
LUDRA_EXPORT uint8_t PADstartPoll(int)
{
    frameByte = 0;
    return 0xff;
}
LUDRA_EXPORT uint8_t PADpoll(uint8_t)
{
    return frameReply(frameByte++);
}
LUDRA_EXPORT uint32_t PADquery()
{
    return portMask;
}
// No key event ever comes from this pad.
LUDRA_EXPORT PluginKeyEvent* PADkeyEvent()
{
    return nullptr;
}
LUDRA_EXPORT int32_t PADsetSlot(uint8_t, uint8_t slot)
{
    return slot == 1 ? 1 : 0;
}
LUDRA_EXPORT int32_t PADqueryMtap(uint8_t)
{
    return 0;
}
