/*
 * Runs the commands on the selected savestate slot: save, load, load the backup and change slot. A
 * save or load needs an active machine and claims saveLoadPending, then tells the GS plugin the
 * slot and queues the archive work. Last it queues the event that frees the flag, so the order of
 * these calls matters. Slot changes all end in selectedSlotChanged, which brings the plugin and
 * the menu item in line with savestateSlot.
 */
#include "gui/SaveSlots.h"

#include <algorithm>
#include <cstdio>

#include <wx/filename.h>
#include <wx/menuitem.h>

#include "System/CoreThread.h"
#include "System/SaveState.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/StateArchive.h"
#include "gui/SysExecRequests.h"

std::atomic<s32> saveLoadPending{0};

s32 savestateSlot = 0;
wxMenuItem* loadBackupMenuItem = nullptr;

namespace
{
const int cycledSlots = 10;
const wxChar backupSuffix[] = L".backup";

bool machineActive()
{
    SysCoreThread* const core = GetSysCoreThread();
    return core && core->IsMachineActive();
}

// Archive writers run on after the executor has freed saveLoadPending, so the flag alone would let
// a new save rename a file that is still to be replaced.
bool pendingSaves()
{
    LudraApp* const app = existingLudraApp();
    return unfinishedStateSaves(app ? app->PendingSaves() : 0) > 0;
}

// The GS plugin shows the slot and may keep files of its own beside the state.
void tellGsPlugin()
{
    // The UTF-8 buffer is a temporary that lasts only until the call returns.
    if (GSchangeSaveState) GSchangeSaveState(savestateSlot, sstateSlotFileName(savestateSlot).utf8_str());
}

// Runs once every request queued before it has run.
void postClearPendingFlag()
{
    // Without the application there is no executor to run the event; a flag left at 1 would refuse
    // later saves and loads.
    if (LudraApp* app = existingLudraApp())
        app->GetSysExecutorThread().PostIdleEvent(new SysExecEvent_ClearSavingLoadingFlag);
    else
        saveLoadPending.exchange(0);
}

void saveSlotFile()
{
    const wxString file = sstateSlotFileName(savestateSlot);
    if (wxFileName::FileExists(file) && coreConfig.BackupSavestate) {
        MainConsole.WithIndent(1).WriteLineColored(Color_StrongGreen, "Backing up existing state in slot %d.",
                                                   savestateSlot);
        // Not checked: the new archive then replaces the old one as it is moved into place.
        std::rename(file.fn_str(), (file + backupSuffix).fn_str());
    }
    MainConsole.WriteLineColored(Color_StrongGreen, "Saving savestate to slot %d...", savestateSlot);
    MainConsole.WithIndent(1).WriteLineColored(Color_StrongGreen, L"filename: %ls", file.wc_str());
    saveStateToFile(file);
}

void loadSlotFile(bool backup)
{
    const wxString file = sstateSlotFileName(savestateSlot) + (backup ? backupSuffix : L"");
    const wxChar* const which = backup ? L" (backup)" : L"";
    if (!wxFileName::FileExists(file)) {
        MainConsole.WriteWarning(L"Savestate slot %d%ls is empty.", savestateSlot, which);
        // defrost still queues the clearing event after this return, so an empty slot does not
        // leave the flag set.
        return;
    }
    MainConsole.WriteLineColored(Color_StrongGreen, L"Loading savestate from slot %d...%ls", savestateSlot,
                                 which);
    MainConsole.WithIndent(1).WriteLineColored(Color_StrongGreen, L"filename: %ls", file.wc_str());
    loadStateFromFile(file);
}

void defrost(bool backup)
{
    if (!machineActive()) {
        MainConsole.WriteLine("Load state: Aborting (VM is not active).");
        return;
    }
    // The exchange tests and claims in one step. Running writers are no reason to refuse: the load
    // request itself waits until they have closed the file.
    if (saveLoadPending.exchange(1) != 0) {
        MainConsole.WriteLine("Load or save action is already pending.");
        return;
    }
    tellGsPlugin();
    loadSlotFile(backup);
    postClearPendingFlag();
    refreshBackupMenuItem(false);
}
} // namespace

void statesSelectSlot(s32 slot)
{
    savestateSlot = std::min(std::max(slot, 0), 10);
    selectedSlotChanged();
}

void selectedSlotChanged()
{
    MainConsole.WriteWarning(" > Selected savestate slot %d", savestateSlot);
    tellGsPlugin();
    refreshBackupMenuItem(false);
}

void refreshBackupMenuItem(bool aboutToSave)
{
    if (!loadBackupMenuItem) return;
    // The save about to happen turns the slot's file into its backup.
    wxString file = sstateSlotFileName(savestateSlot);
    if (!aboutToSave || !uiConfig().Core.BackupSavestate) file += backupSuffix;
    loadBackupMenuItem->Enable(wxFileName::FileExists(file));
    loadBackupMenuItem->SetItemLabel(
        wxString::Format(L"%ls %d", guiTranslate(L"Backup").wc_str(), savestateSlot));
}

void States_FreezeCurrentSlot()
{
    if (!machineActive()) {
        MainConsole.WriteLine("Save state: Aborting (VM is not active).");
        return;
    }
    // The writers are checked first: a refusal after the exchange would leave the flag claimed
    // with nothing queued to free it.
    if (pendingSaves() || saveLoadPending.exchange(1) != 0) {
        MainConsole.WriteLine("Load or save action is already pending.");
        return;
    }
    // Must precede saveSlotFile, whose rename takes away the file this looks for.
    refreshBackupMenuItem(true);
    tellGsPlugin();
    saveSlotFile();
    postClearPendingFlag();
}

void States_DefrostCurrentSlot()
{
    defrost(false);
}

void States_DefrostCurrentSlotBackup()
{
    defrost(true);
}

void States_CycleSlotForward()
{
    // Slot 9 wraps to 0, and slot 10, reachable only by direct selection, goes to 11 % 10 = 1.
    savestateSlot = (savestateSlot + 1) % cycledSlots;
    selectedSlotChanged();
}

void States_CycleSlotBackward()
{
    // Adding cycledSlots keeps the sum from going negative: slot 0 gives 9 % 10 = 9.
    savestateSlot = (savestateSlot + cycledSlots - 1) % cycledSlots;
    selectedSlotChanged();
}
