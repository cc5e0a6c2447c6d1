// The virtual machine's guest memories as VM control drives them: reserved at start-up, committed
// before each resume, reset with the machine, decommitted when it shuts down and released at exit.
// The reserves object is the memory units' own; the front end reaches it through this header.
#pragma once

#include "core/memory/VmMemory.h"
