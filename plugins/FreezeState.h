// The freeze entry of a plugin whose whole state is one plain record.
#pragma once

#include <cstring>

#include "plugins/PluginInterface.h"

template <typename State> int32_t freezePlainState(State& state, int mode, PluginFreezeData* data)
{
    if (!data) return PLUGIN_FREEZE_FAILED;
    switch (mode) {
    case FreezeMode_Size:
        data->size = sizeof(State);
        return 0;
    case FreezeMode_Save:
        if (!data->data || data->size < static_cast<int32_t>(sizeof(State))) return PLUGIN_FREEZE_FAILED;
        std::memcpy(data->data, &state, sizeof(State));
        return 0;
    case FreezeMode_Load:
        if (!data->data || data->size < static_cast<int32_t>(sizeof(State))) return PLUGIN_FREEZE_FAILED;
        std::memcpy(&state, data->data, sizeof(State));
        return 0;
    default:
        return PLUGIN_FREEZE_FAILED;
    }
}
