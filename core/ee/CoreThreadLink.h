// What the EE core asks of the core thread that runs it. The VM control layer sits above the
// console, so the thread installs itself here; without one the EE sees no active machine.
#pragma once

#include "Utilities/Dependencies.h"

class EeCoreThreadLink
{
public:
    virtual ~EeCoreThreadLink() = default;
    // The EE's stop test: true when the thread wants the EE to return to it.
    virtual bool HasPendingStateChange() const = 0;
    // Empty when no boot executable was given.
    virtual wxString GetBootElfPath() const = 0;
    // Once per boot, when the guest first reaches the boot executable's entry point.
    virtual void GameStarted() = 0;
    // First at every vsync start.
    virtual void ApplyVsyncPatches() = 0;
};

// Null puts back the link that knows no thread.
void eeSetCoreThreadLink(EeCoreThreadLink* link);
EeCoreThreadLink& eeCoreThreadLink();
