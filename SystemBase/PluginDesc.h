// The plugin types in their fixed order: every per-plugin loop walks pluginDescTable by id.
#pragma once

#include "Utilities/Dependencies.h"

enum PluginId : int {
    PluginId_GS = 0,
    PluginId_PAD,
    PluginId_SPU2,
    PluginId_CDVD,
    PluginId_USB,
    PluginId_FW,
    PluginId_DEV9,
    PluginId_Count
};

struct PluginDesc {
    const char* shortname; // null in the row that ends the table
    int id;
    // The type bits a library reports; they do not follow the id order (USB 0x20, DEV9 0x10).
    u32 typeMask;
    // The interface version a library of this type must implement.
    u32 version;

    static wxString WideName(const PluginDesc& row);
    // Empty for an id outside the table.
    static wxString WideName(int id);
};

extern const PluginDesc pluginDescTable[PluginId_Count + 1];
