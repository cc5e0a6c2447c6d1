/*
 * Opens a GS plugin library with dlopen, looks up its entry points by name and runs its init.
 * Loading writes straight into the shared GS pointers, and unloading clears them before the
 * library goes away.
 */
#include "NullGsPlugin.h"

#include <dlfcn.h>

#include "SystemBase/PluginEntries.h"

namespace
{

template <typename F> bool bind(void* library, const char* name, F*& target)
{
    target = reinterpret_cast<F*>(dlsym(library, name));
    return target != nullptr;
}

} // namespace

bool NullGsPlugin::Load(const char* path)
{
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // The chain stops at the first missing symbol, leaving later pointers as they were and the
    // library open until Unload.
    const bool bound =
        bind(library, "GSinit", init) && bind(library, "GSshutdown", shutdown) &&
        bind(library, "GSfreeze", freeze) && bind(library, "GSopen", GSopen) &&
        bind(library, "GSvsync", GSvsync) && bind(library, "GSgifTransfer", GSgifTransfer) &&
        bind(library, "GSsetBaseMem", GSsetBaseMem) && bind(library, "GSirqCallback", GSirqCallback) &&
        bind(library, "GSsetGameCRC", GSsetGameCRC) && bind(library, "GSsetFrameSkip", GSsetFrameSkip) &&
        bind(library, "GSsetVsync", GSsetVsync);
    return bound && init() == 0;
}

void NullGsPlugin::Unload()
{
    GSopen = nullptr;
    GSvsync = nullptr;
    GSgifTransfer = nullptr;
    GSsetBaseMem = nullptr;
    GSirqCallback = nullptr;
    GSsetGameCRC = nullptr;
    GSsetFrameSkip = nullptr;
    GSsetVsync = nullptr;
    // The shutdown code lives in the library, so it runs before dlclose.
    if (shutdown) shutdown();
    if (library) dlclose(library);
    library = nullptr;
}
