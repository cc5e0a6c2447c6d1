// A memory-card component for the tests of the plugin manager and the machine, the least the
// plugin manager asks of one: New(8) gives an instance unless told to give none, Delete takes it
// back, and the instance reports Open, Close and GetSizeInfo to whoever listens.
#pragma once

#include "SystemBase/McdComponent.h"

namespace RecordingMcd
{
// Called with "McdNew", "McdDelete", "McdOpen", "McdClose" or "McdGetSizeInfo".
extern void (*onCall)(const char* entry);
// New gives null while this is set.
extern bool refuseNew;
// The size information every card reports.
extern McdSizeInfo sizeInfo;
} // namespace RecordingMcd

extern const McdComponentLibrary recordingMcdLibrary;
