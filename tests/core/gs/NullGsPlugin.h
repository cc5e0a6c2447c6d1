// The project's own null GS library, loaded with dlopen and bound to the GS entry points for a
// test or a benchmark that wants a real plugin behind the GS thread.
#pragma once

#include "Utilities/Dependencies.h"
#include "plugins/PluginInterface.h"

struct NullGsPlugin {
    void* library = nullptr;
    s32 (*init)() = nullptr;
    void (*shutdown)() = nullptr;
    s32 (*freeze)(int mode, PluginFreezeData* data) = nullptr;

    // Loads the library, binds the GS entries and runs its init; false when any step fails.
    bool Load(const char* path);
    // Clears the GS entries and closes the library.
    void Unload();
};
