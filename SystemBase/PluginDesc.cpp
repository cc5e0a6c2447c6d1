/*
 * Holds the plugin table and looks up names in it; the id indexes the table directly, so row order
 * must match PluginId.
 */
#include "SystemBase/PluginDesc.h"

// clang-format off
const PluginDesc pluginDescTable[PluginId_Count + 1] = {
    {"GS",    PluginId_GS,   0x01, 6},
    {"PAD",   PluginId_PAD,  0x02, 2},
    {"SPU2",  PluginId_SPU2, 0x04, 5},
    {"CDVD",  PluginId_CDVD, 0x08, 5},
    {"USB",   PluginId_USB,  0x20, 3},
    {"FW",    PluginId_FW,   0x40, 2},
    {"DEV9",  PluginId_DEV9, 0x10, 3},
    {nullptr, 0,             0,    0},
};
// clang-format on

wxString PluginDesc::WideName(const PluginDesc& row)
{
    return row.shortname ? wxString::FromAscii(row.shortname) : wxString();
}

wxString PluginDesc::WideName(int id)
{
    // The upper bound also shuts out the closing row, whose index is PluginId_Count.
    if (id < 0 || id >= PluginId_Count) return wxString();
    return WideName(pluginDescTable[id]);
}
