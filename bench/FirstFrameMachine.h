// The first-frame program's machine as the benches run it: the program as the BIOS image, the
// interpreters with a fake frame clock (the frame limiter never sleeps), the project's plugins.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "System/CorePlugins.h"
#include "SystemBase/McdComponent.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/iop/IopCore.h"
#include "core/memory/VmMemory.h"
#include "gui/FileMcd.h"
#include "tests/core/TestBios.h"
#include "tests/core/ee/FakeFrameClock.h"
#include "tests/integration/FirstFrameImage.h"

// Writes the program to biosPath as the BIOS to use and reserves guest memory; false (with the
// reason printed) when the program's image cannot be read.
inline bool useFirstFrameBios(const std::string& biosPath)
{
    const std::vector<u8> image = firstFrameImage(LUDRA_FIRST_FRAME_IMAGE);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", LUDRA_FIRST_FRAME_IMAGE);
        return false;
    }
    std::FILE* out = std::fopen(biosPath.c_str(), "wb");
    if (!out) return false;
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);
    testBiosUse(biosPath);
    sysGetVmMemory().ReserveAll();
    return true;
}

// The interpreters, the EE's through a copy whose run loop the bench supplies.
inline void useFirstFrameEngines(EeCpuProvider& cpu, void (*runLoop)())
{
    coreConfig.FastBoot = false;
    eeFrameLimitClock = FakeFrameClock::clock;
    cpu = eeInterpreterCpu;
    cpu.RunLoop = runLoop;
    eeCpu = &cpu;
    iopCpu = &iopInterpreterCpu;
}

// The project's seven plugins, loaded into the manager, which becomes the one in use.
inline void loadProjectPlugins(SysCorePlugins& plugins)
{
    // The card files' component; without the settings' hooks no slot holds a card.
    mcdComponentLibrary = &fileMcdLibrary;
    const char* files[PluginId_Count] = {"ludra-gs",  "ludra-pad", "ludra-spu2", "ludra-cdvd",
                                         "ludra-usb", "ludra-fw",  "ludra-dev9"};
    wxString names[PluginId_Count];
    for (int i = 0; i < PluginId_Count; ++i)
        names[i] = wxString::FromUTF8(LUDRA_PLUGIN_DIR "/") + wxString::FromUTF8(files[i]) + L".so";
    plugins.Load(names);
    SetCorePlugins(&plugins);
}
