// Stand-in for the GS thread "DURO" as the plugin manager drives it: resuming it opens the GS
// plugin, suspending or cancelling it closes the plugin, a freeze request is answered at once.
// There is no thread yet: the calling thread counts as the GS thread while it does the GS
// thread's work. The GS thread with its packet ring replaces it.
#pragma once

#include <memory>

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"
#include "plugins/PluginInterface.h"

// A freeze of the GS plugin queued on the ring: result 1 when the plugin's freeze entry
// succeeded, 0 when it failed.
struct GsFreezeRequest {
    PluginFreezeData* data;
    s32 result;
};

// The GS thread closes and freezes the GS plugin through the plugin manager, which installs
// these.
extern void (*gsPluginCloseHook)();
extern bool (*gsPluginFreezeHook)(int mode, PluginFreezeData* data);

// Opens the GS plugin when it is not open: base memory, interrupt callback, GSopen2 or GSopen,
// vsync, the plugin-open signal and the game CRC. A failing open throws
// Exception::PluginOpenError for GS, as the thread's pending exception would reach the caller.
void gsThreadResume();
// Blocking: the plugin is closed when they return.
void gsThreadSuspend();
void gsThreadCancel();
bool gsThreadIsCurrent();
// Whether the plugin-open signal came since the last resume.
bool gsThreadPluginOpened();
// Waits for the plugin-open signal; false on time-out.
bool gsThreadWaitPluginOpen(u32 milliseconds);
// Rethrows the exception the GS thread left for the core thread, if any.
void gsThreadRethrowPending();
// Leaves an exception for the next rethrow (tests).
void gsThreadSetPending(const Exception::BaseException& ex);

void gsRingAwaitPluginOpen();
void gsRingSendFreeze(int mode, GsFreezeRequest* request);
