// The superVU providers of VU0 and VU1, stand-ins until the superVU recompiler exists: they run
// their units on the interpreters (see VuRecompilerStandIn.h) and, like a recompiler that could
// not get its code cache, refuse their reservation unless a test says otherwise.
#pragma once

#include "x86/sVU/VuRecompilerStandIn.h"

class SuperVu0Provider final : public VuRecompilerProviderStandIn
{
public:
    SuperVu0Provider();
    static inline VuRecompilerStandIn::Control control{VuRecompilerStandIn::ReserveFailure::RuntimeError};
};

class SuperVu1Provider final : public VuRecompilerProviderStandIn
{
public:
    SuperVu1Provider();
    static inline VuRecompilerStandIn::Control control{VuRecompilerStandIn::ReserveFailure::RuntimeError};
};
