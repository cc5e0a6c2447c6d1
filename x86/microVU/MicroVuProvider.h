// The microVU providers of VU0 and VU1, stand-ins until the microVU recompiler exists: they run
// their units on the interpreters (see VuRecompilerStandIn.h).
#pragma once

#include "x86/microVU/VuRecompilerStandIn.h"

class MicroVu0Provider final : public VuRecompilerProviderStandIn
{
public:
    MicroVu0Provider();
    static inline VuRecompilerStandIn::Control control;
};

// Its first reservation starts the VU1 thread, once for the run.
class MicroVu1Provider final : public VuRecompilerProviderStandIn
{
public:
    MicroVu1Provider();
    void Reserve() override;
    static inline VuRecompilerStandIn::Control control;
};
