// The savestate slots. Stand-in for the slot selection and commands, the least the menus need:
// the selected slot, the five slot commands recording their calls, the load menu's backup item.
// The savestate slots with their archives replace it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Utilities/Dependencies.h"

class wxMenuItem;

// Set while a save or load request is queued or running on the executor, so that a second one is
// not queued behind it; changed only by atomic exchange.
extern std::atomic<s32> saveLoadPending;

// The selected slot, 0 to 10.
extern s32 savestateSlot;
// The load menu's "Backup" item, while the main frame has one.
extern wxMenuItem* loadBackupMenuItem;

// Clamps the slot to 0..10.
void statesSelectSlot(s32 slot);
void States_FreezeCurrentSlot();
void States_DefrostCurrentSlot();
void States_DefrostCurrentSlotBackup();
void States_CycleSlotForward();
void States_CycleSlotBackward();
// The commands called so far, each with the slot it acted on ("Freeze 3").
extern std::vector<std::string> slotCommandCalls;
