// Stand-in for the VIF command processors' state: the row and column registers, which the
// register pages read and write instead of the image. The VIF subsystem replaces it.
#pragma once

#include "Utilities/Dependencies.h"

struct VifState {
    u32 row[4];
    u32 col[4];
};
inline VifState vif0State;
inline VifState vif1State;
