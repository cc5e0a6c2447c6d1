// Stand-in for the plugin manager, with the one question the VM threads ask of it: whether
// every plugin is loaded. The answer is set by whoever drives the stand-in.
#pragma once

#include <atomic>

class SysCorePlugins
{
public:
    bool AllPluginsLoaded() const { return m_allLoaded.load(); }

    void SetAllPluginsLoaded(bool loaded) { m_allLoaded.store(loaded); }

private:
    std::atomic<bool> m_allLoaded{true};
};

inline SysCorePlugins corePlugins;

inline SysCorePlugins& GetCorePlugins()
{
    return corePlugins;
}
