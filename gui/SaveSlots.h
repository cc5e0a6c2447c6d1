// The savestate slots: the current slot number, the commands that save to it, load it (or its
// backup) and change it, and the load menu's "Backup" item that follows the slot.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"

class wxMenuItem;

// Set while a save or load request is queued or running on the executor, so that a second one is
// not queued behind it; changed only by atomic exchange.
extern std::atomic<s32> saveLoadPending;

// The selected slot, 0 to 10; the cycle commands keep it within 0 to 9.
extern s32 savestateSlot;
// The load menu's "Backup" item, while the main frame has one.
extern wxMenuItem* loadBackupMenuItem;

// Clamps the slot to 0..10.
void statesSelectSlot(s32 slot);
// Logs the slot, tells the GS plugin and refreshes the "Backup" item.
void selectedSlotChanged();
// Enabled exactly when the slot has a backup, or when the save about to happen makes one.
void refreshBackupMenuItem(bool aboutToSave);

void States_FreezeCurrentSlot();
void States_DefrostCurrentSlot();
void States_DefrostCurrentSlotBackup();
void States_CycleSlotForward();
void States_CycleSlotBackward();
