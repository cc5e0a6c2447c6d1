// Stand-in for the application's memory-card component, the least the plugin manager asks of
// it: New(8) gives an instance unless told to give none, Delete takes it back, and the instance
// reports Open, Close and GetSizeInfo to whoever listens. The memory-card files replace it.
#pragma once

#include "SystemBase/McdComponent.h"

namespace McdComponentStandIn
{
// Called with "McdNew", "McdDelete", "McdOpen", "McdClose" or "McdGetSizeInfo".
extern void (*onCall)(const char* entry);
// New gives null while this is set.
extern bool refuseNew;
// The size information every card reports.
extern McdSizeInfo sizeInfo;
} // namespace McdComponentStandIn

extern const McdComponentLibrary mcdComponentStandInLibrary;
