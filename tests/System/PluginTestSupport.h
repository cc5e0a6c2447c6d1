// What the plugin manager's tests share: the fixture and project plugin files, one call log that
// every spy appends to, and a manager installed for the test's run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "System/CorePlugins.h"
#include "tests/System/RecordingMcdComponent.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

inline wxString fixturePath(const char* name)
{
    return wxString::FromUTF8(LUDRA_FIXTURE_DIR "/") + wxString::FromUTF8(name) + L".so";
}

inline wxString projectPluginPath(const char* name)
{
    return wxString::FromUTF8(LUDRA_PLUGIN_DIR "/") + wxString::FromUTF8(name) + L".so";
}

// Loads the project's seven plugins into a manager.
inline void loadProjectPlugins(SysCorePlugins& manager)
{
    const char* files[PluginId_Count] = {"ludra-gs",  "ludra-pad", "ludra-spu2", "ludra-cdvd",
                                         "ludra-usb", "ludra-fw",  "ludra-dev9"};
    wxString names[PluginId_Count];
    for (int i = 0; i < PluginId_Count; ++i)
        names[i] = projectPluginPath(files[i]);
    manager.Load(names);
}

// The seven spies in id order.
inline void spyNames(wxString (&names)[PluginId_Count])
{
    const char* spies[PluginId_Count] = {"spy-gs",  "spy-pad", "spy-spu2", "spy-cdvd",
                                         "spy-usb", "spy-fw",  "spy-dev9"};
    for (int i = 0; i < PluginId_Count; ++i)
        names[i] = fixturePath(spies[i]);
}

class CallLog
{
public:
    CallLog()
    {
        char path[] = "/tmp/ludra-plugin-log-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        m_path = path;
        setenv("LUDRA_FIXTURE_LOG", m_path.c_str(), 1);
    }
    ~CallLog()
    {
        unsetenv("LUDRA_FIXTURE_LOG");
        std::remove(m_path.c_str());
    }

    // The lines logged since the last Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> lines;
        std::ifstream in(m_path);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        std::ofstream(m_path, std::ios::trunc);
        return lines;
    }

    void Append(const char* entry)
    {
        std::ofstream out(m_path, std::ios::app);
        out << entry << "\n";
    }

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A manager of the test's own, installed as the global one, with a recording memory-card
// component and a recording console.
class PluginManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        mcdComponentLibrary = &recordingMcdLibrary;
        RecordingMcd::refuseNew = false;
        active = this;
        RecordingMcd::onCall = [](const char* entry) { active->log.Append(entry); };
        manager.reset(new SysCorePlugins);
        SetCorePlugins(manager.get());
    }
    void TearDown() override
    {
        manager->Close();
        manager->Shutdown();
        manager->Unload();
        SetCorePlugins(nullptr);
        manager.reset();
        RecordingMcd::onCall = nullptr;
        mcdComponentInstance = nullptr;
    }

    void LoadSpies()
    {
        wxString names[PluginId_Count];
        spyNames(names);
        manager->Load(names);
        log.Take();
    }

    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }

    CallLog log;
    std::unique_ptr<SysCorePlugins> manager;
    static inline PluginManagerTest* active;
};
