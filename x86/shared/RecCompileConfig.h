// The settings a recompiler compiles with. They are copied from coreConfig when a compile starts
// and the emitters read only the copy: the code of one compile follows one set of settings, and a
// VU1 compile on the VU1 thread reads nothing the core thread replaces while it emits.
#pragma once

#include "SystemBase/CoreConfig.h"

struct RecCompileConfig {
    RecompilerConfig rec;
    GamefixConfig fixes;
    bool mtvu = false; // VU1 runs on its own thread

    static RecCompileConfig From(const CoreConfig& config)
    {
        return {config.Cpu.Recompiler, config.Gamefixes, config.MtvuMode()};
    }
};
