#include "gui/SaveSlots.h"

#include <algorithm>

std::atomic<s32> saveLoadPending{0};

s32 savestateSlot = 0;
wxMenuItem* loadBackupMenuItem = nullptr;
std::vector<std::string> slotCommandCalls;

namespace
{
void record(const char* name)
{
    slotCommandCalls.push_back(std::string(name) + " " + std::to_string(savestateSlot));
}
} // namespace

void statesSelectSlot(s32 slot)
{
    savestateSlot = std::min(std::max(slot, 0), 10);
}

void States_FreezeCurrentSlot()
{
    record("Freeze");
}

void States_DefrostCurrentSlot()
{
    record("Defrost");
}

void States_DefrostCurrentSlotBackup()
{
    record("DefrostBackup");
}

void States_CycleSlotForward()
{
    record("CycleForward");
}

void States_CycleSlotBackward()
{
    record("CycleBackward");
}
