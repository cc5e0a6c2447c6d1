// The settings a VU recompiler compiles with. They are copied from coreConfig when a compile
// starts and the emitters read only the copy: the code of one compile follows one set of
// settings, and a unit compiling on the VU1 thread reads nothing the core thread replaces.
#pragma once

#include "SystemBase/CoreConfig.h"

struct VuCompileConfig {
    RecompilerConfig rec;
    GamefixConfig fixes;
    bool mtvu = false; // VU1 runs on its own thread

    static VuCompileConfig From(const CoreConfig& config)
    {
        return {config.Cpu.Recompiler, config.Gamefixes, config.MtvuMode()};
    }
};
