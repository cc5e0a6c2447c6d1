#include "gui/SaveSlots.h"

std::atomic<s32> saveLoadPending{0};
