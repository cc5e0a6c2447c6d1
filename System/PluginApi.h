// The contract with the plugin libraries as the system uses it: the probe of a file, the ten
// common entries of every loaded plugin, the per-type tables of required and optional entries
// with the default routines bound in place of missing ones.
#pragma once

#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/DynamicLibrary.h"

// The name and version the emulator announces to a plugin that exports PS2EsetEmuVersion.
extern const char* const pluginEmuName;
const u32 pluginEmuVersion = 0x00090700;

// "%d.%d.%d" of bits 8-15, 0-7 and 24-31 of a plugin's version word.
wxString pluginVersionText(u32 version);

// Reads a plugin file without binding it.
class PluginProbe
{
public:
    // Throws Exception::BadStream ("File is not a valid dynamic library.") for a file that does
    // not load, Exception::NotEnumerablePlugin for one without the three probe entries; both
    // name the file.
    explicit PluginProbe(const wxString& fileName);
    DeclareNoncopyableObject(PluginProbe);

    u32 GetLibType() const { return m_type; }
    wxString GetLibName() const;
    u32 GetLibVersion2(u32 type) const;

private:
    DynamicLibrary m_library;
    u32 m_type = 0;
    PS2EgetLibNameFn m_getLibName = nullptr;
    PS2EgetLibVersion2Fn m_getLibVersion2 = nullptr;
};

// The common entries of one loaded plugin, in the order of their suffixes.
struct PluginCommonApi {
    PluginInitFn init;
    PluginCloseFn close;
    PluginShutdownFn shutdown;
    PluginKeyEventFn keyEvent;
    PluginSetDirFn setSettingsDir;
    PluginSetDirFn setLogDir;
    PluginFreezeFn freeze;
    PluginTestFn test;
    PluginConfigureFn configure;
    PluginAboutFn about;
};
static_assert(sizeof(PluginCommonApi) == 10 * sizeof(void*), "ten common entries");

// One common entry: the suffix after the short name, the record's slot and its default (null
// where a library must export it).
struct PluginCommonEntry {
    const char* suffix;
    size_t offset; // of the entry in PluginCommonApi
    void* fallback;
};
extern const PluginCommonEntry pluginCommonEntries[10];

// One entry of a type's table: the exported name, the entry pointer it fills and, for a
// required entry, its default (null where the library must export it). Each table ends with a
// row whose name is null.
struct PluginApiEntry {
    const char* name;
    void** target;
    void* fallback;
};
extern const PluginApiEntry* const pluginRequiredApi[PluginId_Count];
extern const PluginApiEntry* const pluginOptionalApi[PluginId_Count];

// The defaults of the common entries, for the manager and the tests.
namespace PluginDefaults
{
void keyEvent(PluginKeyEvent* event);
void setDir(const char* folder);
int32_t freeze(int mode, PluginFreezeData* data);
int32_t test();
void configure();
void about();
} // namespace PluginDefaults
