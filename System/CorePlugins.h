// Stand-in for the plugin manager, with what the VM threads and the disc sources ask of it:
// whether every plugin is loaded (set by whoever drives the stand-in), closing one plugin slot,
// and the CDVD plugin's table with no plugin loaded. Calls are recorded while a test asks. The
// plugin manager replaces it, binding the table from the loaded library with its fall-backs.
#pragma once

#include <atomic>
#include <vector>

#include "System/PluginDesc.h"
#include "core/StandInRecord.h"
#include "core/cdvd/CdvdSource.h"

namespace CorePluginsStandIn
{
inline std::vector<int> closedPlugins;
// Names of the CDVD plugin entries called, in order.
inline std::vector<const char*> cdvdCalls;

inline void record(const char* entry)
{
    if (StandInRecord::enabled) cdvdCalls.push_back(entry);
}

// Without a plugin the table answers as an empty drive.
inline void close()
{
    record("close");
}
inline s32 open(const char*)
{
    record("open");
    return 0;
}
inline s32 readTrack(u32, s32)
{
    record("readTrack");
    return -1;
}
inline u8* getBuffer()
{
    record("getBuffer");
    return nullptr;
}
inline s32 readSubQ(u32, CdvdSubChannelQ*)
{
    record("readSubQ");
    return -1;
}
inline s32 getTN(CdvdTrackCount*)
{
    record("getTN");
    return -1;
}
inline s32 getTD(u8, CdvdTrackDesc*)
{
    record("getTD");
    return -1;
}
inline s32 getTOC(void*)
{
    record("getTOC");
    return -1;
}
inline s32 getDiskType()
{
    record("getDiskType");
    return 0;
}
inline s32 getTrayStatus()
{
    record("getTrayStatus");
    return 0;
}
inline s32 ctrlTrayOpen()
{
    record("ctrlTrayOpen");
    return 0;
}
inline s32 ctrlTrayClose()
{
    record("ctrlTrayClose");
    return 0;
}
inline void newDiskCB(void (*)())
{
    record("newDiskCB");
}
inline s32 readSector(u8*, u32, s32)
{
    record("readSector");
    return -1;
}
inline s32 getBuffer2(u8*)
{
    record("getBuffer2");
    return -1;
}
inline s32 getDualInfo(s32*, u32*)
{
    record("getDualInfo");
    return -1;
}
} // namespace CorePluginsStandIn

// The CDVD plugin's entry points in table order.
inline CdvdSourceApi cdvdPluginApi = {
    CorePluginsStandIn::close,         CorePluginsStandIn::open,         CorePluginsStandIn::readTrack,
    CorePluginsStandIn::getBuffer,     CorePluginsStandIn::readSubQ,     CorePluginsStandIn::getTN,
    CorePluginsStandIn::getTD,         CorePluginsStandIn::getTOC,       CorePluginsStandIn::getDiskType,
    CorePluginsStandIn::getTrayStatus, CorePluginsStandIn::ctrlTrayOpen, CorePluginsStandIn::ctrlTrayClose,
    CorePluginsStandIn::newDiskCB,     CorePluginsStandIn::readSector,   CorePluginsStandIn::getBuffer2,
    CorePluginsStandIn::getDualInfo,
};

class SysCorePlugins
{
public:
    bool AllPluginsLoaded() const { return m_allLoaded.load(); }

    void SetAllPluginsLoaded(bool loaded) { m_allLoaded.store(loaded); }

    // Closes one plugin through its own close operation.
    void ClosePlugin(PluginId id)
    {
        if (StandInRecord::enabled) CorePluginsStandIn::closedPlugins.push_back(id);
    }

private:
    std::atomic<bool> m_allLoaded{true};
};

inline SysCorePlugins corePlugins;

inline SysCorePlugins& GetCorePlugins()
{
    return corePlugins;
}
