// The savestate slots.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"

// Set while a save or load request is queued or running on the executor, so that a second one is
// not queued behind it; changed only by atomic exchange.
extern std::atomic<s32> saveLoadPending;
