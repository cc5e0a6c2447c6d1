// The commands behind the main frame's menu items. None changes the machine itself: they change
// the settings, hold the machine while a dialog is open, and post requests to the executor.
#include <memory>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "System/BootMedia.h"
#include "System/CorePlugins.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramLogFrame.h"
#include "gui/RecentIsoList.h"
#include "gui/SaveSlots.h"
#include "gui/SysExecRequests.h"
#include "gui/UserMode.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/Popups.h"

namespace
{
// A missing core thread counts as no active machine, so callers need no null check of their own.
bool machineActive()
{
    SysCoreThread* core = GetSysCoreThread();
    return core && core->IsMachineActive();
}

// The item's id, 305, equals MenuId_PluginBase_Settings + 16 * 3, the id ConnectMenus binds to
// Menu_ConfigPlugin_Click for plugin index 3. It is enabled only while the source is Plugin, so
// both swap functions call this after writing CdvdSource. Without a frame, a menu bar or the item
// nothing happens.
void enableCdvdPluginMenu()
{
    if (MainFrame* frame = existingMainFrame())
        if (wxMenuBar* bar = frame->GetMenuBar())
            if (wxMenuItem* item = bar->FindItem(MenuId_CDVD_PluginMenu))
                item->Enable(uiConfig().CdvdSource == CdvdSourceType::Plugin);
}

// Opens an existing file.
class FileOpenDialog : public ChosenPathFileDialog
{
public:
    FileOpenDialog(wxWindow* owner, const wxString& title, const wxString& folder, const wxString& wildcard)
        : ChosenPathFileDialog(owner, title, folder, wxString(), wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST)
    {
    }
};

// Both swap questions read the answer the same way: wxID_CANCEL leaves everything as it was,
// wxID_RESET boots the new source, and whatever else comes back, such as the custom button, means
// a swap.
MessageButtons swapButtons()
{
    return MessageButtons().Reset().Cancel().Custom(guiTranslate(L"Swap Disc"), "swap");
}

} // namespace

wxString guiConfirmSysResetText()
{
    return guiTranslateLongText(L"!Notice:ConfirmSysReset",
                                L"This action will reset the existing PS2 virtual machine state; all current "
                                L"progress will be lost.  Are you sure?");
}

// ---------------------------------------------------------------------------------------------
// Connections

void MainFrame::ConnectMenus()
{
    Bind(wxEVT_MENU, &MainFrame::Menu_BootCdvd_Click, this, MenuId_Boot_CDVD);
    Bind(wxEVT_MENU, &MainFrame::Menu_FastBoot_Click, this, MenuId_Boot_CDVD2);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenELF_Click, this, MenuId_Boot_ELF);
    Bind(wxEVT_MENU, &MainFrame::Menu_SuspendResume_Click, this, MenuId_Sys_SuspendResume);
    Bind(wxEVT_MENU, &MainFrame::Menu_SysShutdown_Click, this, MenuId_Sys_Shutdown);
    Bind(wxEVT_MENU, &MainFrame::Menu_Exit_Click, this, wxID_EXIT);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnableBackupStates_Click, this, MenuId_EnableBackupStates);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnablePatches_Click, this, MenuId_EnablePatches);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnableCheats_Click, this, MenuId_EnableCheats);
    Bind(wxEVT_MENU, &MainFrame::Menu_EnableHostFs_Click, this, MenuId_EnableHostFs);
    Bind(wxEVT_MENU, &MainFrame::Menu_Multitap_Click, this, MenuId_Config_Multitap0Toggle);
    Bind(wxEVT_MENU, &MainFrame::Menu_Multitap_Click, this, MenuId_Config_Multitap1Toggle);
    // The range is inclusive, so ids 22 to 25 reach one handler, which tells them apart by the
    // event's id.
    Bind(wxEVT_MENU, &MainFrame::Menu_CdvdSource_Click, this, MenuId_Src_Iso, MenuId_Src_Unused1);
    Bind(wxEVT_MENU, &MainFrame::Menu_IsoBrowse_Click, this, MenuId_IsoBrowse);
    // The handler gets the slot by subtracting the first id of the range. The last id bound here
    // is 153, well short of MenuId_State_LoadBackup at 162, so the two bindings cannot overlap.
    Bind(wxEVT_MENU, &MainFrame::Menu_LoadStates_Click, this, MenuId_State_Load01, MenuId_State_Load01 + 10);
    Bind(wxEVT_MENU, &MainFrame::Menu_LoadStateBackup_Click, this, MenuId_State_LoadBackup);
    Bind(wxEVT_MENU, &MainFrame::Menu_SaveStates_Click, this, MenuId_State_Save01, MenuId_State_Save01 + 10);
    Bind(wxEVT_MENU, &MainFrame::Menu_ShowConsole, this, MenuId_Console);
    // Each id in this list needs its own case in Menu_NamedDialog_Click; an id without one would
    // be accepted and do nothing.
    for (int id : std::initializer_list<int>{
             MenuId_Config_SysSettings, MenuId_Video_CoreSettings, MenuId_Video_WindowSettings,
             MenuId_Config_GSWindow, MenuId_Config_McdSettings, MenuId_Config_GameDatabase,
             MenuId_Config_AppSettings, MenuId_Config_InterfaceConfig, MenuId_Config_TraceLog, wxID_ABOUT})
        Bind(wxEVT_MENU, &MainFrame::Menu_NamedDialog_Click, this, id);
    Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, MenuId_Config_GS, MenuId_Config_Patches);
    // Plugin ids lie 16 apart: the settings items are 257, 273 and so on up to 353.
    // OnConfigurePlugin divides by the same 16, so the two must change together.
    for (int k = 0; k < 7; ++k)
        Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, MenuId_PluginBase_Settings + 16 * k);
    Bind(wxEVT_MENU, &MainFrame::Menu_ResetAllSettings_Click, this, MenuId_Config_ResetAll);
}

// ---------------------------------------------------------------------------------------------
// Machine commands

void MainFrame::Menu_BootCdvd_Click(wxCommandEvent&)
{
    // The two boot commands differ only in this flag. It is written before bootCdvdFromMenu asks
    // anything, so it keeps its new value even when the user cancels there.
    uiConfig().Core.FastBoot = false;
    bootCdvdFromMenu(*this);
}

void MainFrame::Menu_FastBoot_Click(wxCommandEvent&)
{
    uiConfig().Core.FastBoot = true;
    bootCdvdFromMenu(*this);
}

void MainFrame::Menu_OpenELF_Click(wxCommandEvent&)
{
    OnRunElf();
}

void MainFrame::Menu_SuspendResume_Click(wxCommandEvent&)
{
    // Leaving before the item is disabled matters: with no active machine there is no coming
    // status to enable it again.
    if (!machineActive()) return;
    // The item comes back with the machine's next status.
    if (wxMenuItem* item = GetMenuBar()->FindItem(MenuId_Sys_SuspendResume)) item->Enable(false);
    ludraApp().GetSysExecutorThread().PostEvent(new SysExecEvent_ToggleSuspendResume);
}

void MainFrame::Menu_SysShutdown_Click(wxCommandEvent&)
{
    // Disabling the item comes before the reset request, to keep a second click from asking again.
    // Without a core thread there is nothing to reset.
    disableShutdownItem();
    if (AppCoreThread* core = GetAppCoreThread()) core->ResetVm();
}

void MainFrame::Menu_Exit_Click(wxCommandEvent&)
{
    // Close() raises the frame's close event instead of destroying the window here, so leaving by
    // the menu takes the same route as closing the window.
    Close();
}

namespace
{
// A file that does not open as a disc image is refused before the machine is touched: swapped
// in, the drive could not open it at the next resume and the running machine would end there;
// booted, the reset would end the machine for nothing. The image's own error is reported.
template <typename Hold> void refuseUnreadableImage(const wxString& path, Hold& hold)
{
    try {
        sysCheckDiscImage(path);
    } catch (const Exception::BadStream&) {
        // The rethrow unwinds the caller and destroys its hold, so none of the caller's own
        // PermitResume calls will be reached. The permission has to be given here, before the
        // throw.
        hold.PermitResume();
        throw;
    }
}
} // namespace

// Works in three steps: with the Iso source find an image that opens, with a machine running
// confirm its loss, then post the boot. Each cancelled step permits the resume and returns; the
// path that posts the boot does not permit it, because that machine is about to be replaced.
void bootCdvdFromMenu(MainFrame& frame)
{
    // Declared first so that the machine stays held through every dialog below, until the function
    // returns or throws.
    VmPauseScope paused;
    // The record is read again after each dialog: the one from before may have been replaced.
    if (uiConfig().CdvdSource == CdvdSourceType::Iso) {
        // A copy, not a reference into the settings, so the path stays valid even if the record is
        // replaced while a dialog is open.
        const wxString iso = uiConfig().CurrentIso;
        if (iso.IsEmpty() || !wxFileExists(iso) || wxDirExists(iso)) {
            // An empty path means there is no file name to complain about, so the user goes
            // straight to the file dialog.
            if (!iso.IsEmpty()) {
                wxDialogWithHelpers dialog(&frame, guiTranslate(L"ISO file not found!"));
                dialog += dialog.Heading(
                    guiTranslate(L"An error occurred while trying to open the file:") + L"\n\n" + iso +
                    L"\n\n" +
                    guiTranslate(
                        L"Error: The configured ISO file does not exist.  Click OK to select a new ISO "
                        L"source for CDVD."));
                // OK is the only button, so the result is not looked at; the file dialog follows
                // in any case.
                MessageDialogs::ShowPopup(dialog, MessageButtons().OK());
            }
            wxString chosen;
            if (!selectIsoFile(&frame, chosen)) {
                paused.PermitResume();
                return;
            }
            // The check comes before the path is stored, so a file that does not open never
            // becomes the configured image.
            refuseUnreadableImage(chosen, paused);
            setCurrentIsoFile(chosen);
        } else {
            // The configured file exists, but that does not mean it opens as a disc image.
            refuseUnreadableImage(iso, paused);
        }
    }
    // The question is asked only when there is progress to lose. Sources other than Iso arrive
    // here without any file check.
    if (machineActive()) {
        wxDialogWithHelpers dialog(&frame, guiTranslate(L"Confirm PS2 Reset"));
        dialog += dialog.Heading(guiConfirmSysResetText());
        if (MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().Yes().Cancel(),
                                                  L"BootCdvd.ConfirmReset") == wxID_CANCEL) {
            paused.PermitResume();
            return;
        }
    }
    ludraApp().RequestSysExecute(uiConfig().CdvdSource, wxString());
}

// Both outcomes of the file dialog reach PermitResume at the end. An ELF is always started with
// FastBoot on, and the setting keeps that value afterwards.
void MainFrame::OnRunElf()
{
    VmCloseScope closed;
    if (selectElfFile(this)) {
        // Fetched only after the dialog, which may have outlasted the earlier record;
        // selectElfFile has just stored the chosen path in CurrentELF.
        UiConfig& config = uiConfig();
        config.Core.FastBoot = true;
        ludraApp().RequestSysExecute(config.CdvdSource, config.CurrentELF);
    }
    closed.PermitResume();
}

// ---------------------------------------------------------------------------------------------
// File dialogs

wxString isoFileFilter()
{
    // Where file names ignore case the result is "*.iso;*.mdf;*.nrg;*.bin;*.img". Where case
    // counts, each pattern is followed by its upper-case twin: "*.iso;*.ISO;*.mdf;*.MDF" and so
    // on.
    wxString filter;
    for (const wxChar* extension : {L"iso", L"mdf", L"nrg", L"bin", L"img"}) {
        if (!filter.IsEmpty()) filter += L";";
        filter += wxString(L"*.") + extension;
        if (wxFileName::IsCaseSensitive()) filter += L";*." + wxString(extension).Upper();
    }
    return filter;
}

// On cancel returns false with the settings untouched. On success the folder is remembered for the
// next time and the path becomes CurrentELF, which OnRunElf reads straight afterwards.
bool selectElfFile(wxWindow* owner)
{
    FileOpenDialog dialog(owner, guiTranslate(L"Select ELF file..."), uiConfig().Folders.RunELF.ToString(),
                          L"ELF Files (.elf)|*.elf;*.ELF|" + guiTranslate(L"All Files (*.*)") + L"|*.*");
    if (runModalDialog(dialog) != wxID_OK) return false;
    const wxString path = dialog.GetPath();
    UiConfig& config = uiConfig();
    config.Folders.RunELF = wxDirName(wxFileName(path).GetPath());
    config.CurrentELF = path;
    return true;
}

// Unlike selectElfFile this does not store the chosen file as current: it hands the path back, so
// that the caller can first check that the image opens. Only the folder is remembered, even if the
// image is refused later. On cancel outPath is left alone.
bool selectIsoFile(wxWindow* owner, wxString& outPath)
{
    // These names only appear in the descriptions; the filtering is done by the list in
    // isoFileFilter, so a new extension has to be added in both places.
    const wxString names = L"iso mdf nrg bin img";
    const wxString patterns = isoFileFilter();
    // A wxWidgets wildcard is a row of description and pattern pairs parted by bars. There are
    // four here: discs plus dumps, discs, dumps, and all files.
    const wxString wildcard = guiFillIn(guiTranslate(L"All Supported (%s)"), {names + L" .dump"}) + L"|" +
                              patterns + L";*.dump|" + guiFillIn(guiTranslate(L"Disc Images (%s)"), {names}) +
                              L"|" + patterns + L"|" +
                              guiFillIn(guiTranslate(L"Blockdumps (%s)"), {L".dump"}) + L"|*.dump|" +
                              guiTranslate(L"All Files (*.*)") + L"|*.*";
    FileOpenDialog dialog(owner, guiTranslate(L"Select CDVD source iso..."),
                          uiConfig().Folders.RunIso.ToString(), wildcard);
    if (runModalDialog(dialog) != wxID_OK) return false;
    outPath = dialog.GetPath();
    uiConfig().Folders.RunIso = wxDirName(wxFileName(outPath).GetPath());
    return true;
}

void MainFrame::Menu_IsoBrowse_Click(wxCommandEvent&)
{
    OnBrowseIso();
}

void MainFrame::OnBrowseIso()
{
    // Once a file is chosen, the hold passes by reference to SwapIsoOrRebootVm, which decides
    // whether the machine may resume; only the cancelled dialog is settled here.
    VmPopupScope hold;
    wxString path;
    if (!selectIsoFile(this, path)) {
        hold.PermitResume();
        return;
    }
    SwapIsoOrRebootVm(this, hold, path,
                      guiTranslate(L"You have selected the following ISO image into LUDRA:\n\n"));
    // Saved whatever the answer was, since selectIsoFile has already changed the remembered
    // folder.
    SaveAllSettings();
}

// ---------------------------------------------------------------------------------------------
// Disc swaps

int SwapIsoOrRebootVm(wxWindow* owner, VmPopupScope& hold, const wxString& isoPath,
                      const wxString& descriptionText)
{
    // Choosing the image already in use changes nothing, and is reported as a cancel. The same
    // path under another source goes on, because the source still has to change.
    if (uiConfig().CdvdSource == CdvdSourceType::Iso && isoPath == uiConfig().CurrentIso) {
        hold.PermitResume();
        return wxID_CANCEL;
    }
    refuseUnreadableImage(isoPath, hold);
    // The starting value stands for "no question asked". A real cancel returns inside the block
    // below, so past it wxID_CANCEL means that no machine was running and the change is made as a
    // plain swap. Callers therefore cannot read wxID_CANCEL as "nothing changed".
    int result = wxID_CANCEL;
    if (machineActive()) {
        // Forbidden while the question is open; the cancel and swap branches each permit it again.
        hold.ForbidResume();
        wxDialogWithHelpers dialog(owner, guiTranslate(L"Confirm ISO image change"));
        dialog += dialog.Heading(descriptionText);
        dialog += guiCharHeight(&dialog);
        dialog += dialog.Text(isoPath);
        dialog += guiCharHeight(&dialog);
        dialog += dialog.Heading(
            guiTranslate(L"Do you want to swap discs or boot the new image (via system reset)?"));
        result = MessageDialogs::ShowPopupWithDisabler(dialog, swapButtons(), L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL) {
            hold.PermitResume();
            return result;
        }
    }
    // Read again after the question: the record from before it may have been replaced.
    uiConfig().CdvdSource = CdvdSourceType::Iso;
    // Source and path must both be in the settings before the boot is posted or the resume
    // permitted, as the drive is next opened from them.
    setCurrentIsoFile(isoPath);
    if (result == wxID_RESET) {
        hold.ForbidResume();
        ludraApp().RequestSysExecute(CdvdSourceType::Iso, wxString());
    } else {
        MainConsole.WithIndent(1).WriteLine(L"HotSwapping to new ISO src image!");
        hold.PermitResume();
    }
    // The source may just have changed from Plugin to Iso, which disables the CDVD plugin's
    // settings item.
    enableCdvdPluginMenu();
    return result;
}

int SwapCdvdSourceOrRebootVm(wxWindow* owner, CdvdSourceType newSource)
{
    const CdvdSourceType oldSource = uiConfig().CdvdSource;
    // Tested before the hold is created, so picking the source already in use does not disturb the
    // running machine.
    if (newSource == oldSource) return wxID_CANCEL;
    VmPopupScope hold;
    // With a machine running, the Iso source whose file does not open is refused before the
    // question, as a swapped-in image is, and the radio check put back: the resume could not
    // open the drive and the machine would end.
    if (newSource == CdvdSourceType::Iso && machineActive()) {
        try {
            refuseUnreadableImage(uiConfig().CurrentIso, hold);
        } catch (...) {
            // The click has already moved the radio check while the setting still has the old
            // source, so the items are set from the setting again before the error goes on its
            // way.
            if (MainFrame* frame = existingMainFrame()) frame->RefreshCdvdSourceItems();
            throw;
        }
    }
    // The name table is indexed by the enum's numeric value, so its order must follow
    // CdvdSourceType.
    const wxChar* const oldName = cdvdSourceTypeNames[static_cast<int>(oldSource)];
    const wxChar* const newName = cdvdSourceTypeNames[static_cast<int>(newSource)];
    // As in SwapIsoOrRebootVm, this value survives past the question only when no machine was
    // running, and then leads to the swap branch.
    int result = wxID_CANCEL;
    if (machineActive()) {
        wxDialogWithHelpers dialog(owner, guiTranslate(L"Confirm CDVD source change"));
        dialog += dialog.Heading(
            guiFillIn(guiTranslate(L"You've selected to switch the CDVD source from %s to %s."),
                      {oldName, newName}) +
            L"\n\n" + guiTranslate(L"Do you want to swap discs or boot the new image (system reset)?"));
        result = MessageDialogs::ShowPopupWithDisabler(dialog, swapButtons(), L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL) {
            hold.PermitResume();
            if (MainFrame* frame = existingMainFrame()) frame->RefreshCdvdSourceItems();
            return result;
        }
    }
    // Read again after the hold and the question: the record from before may have been replaced.
    uiConfig().CdvdSource = newSource;
    if (result == wxID_RESET) {
        hold.ForbidResume();
        ludraApp().RequestSysExecute(newSource, wxString());
    } else {
        MainConsole.WithIndent(1).WriteLine(L"(CdvdSource) HotSwapping CDVD source types from %ls to %ls.",
                                            oldName, newName);
        if (MainFrame* frame = existingMainFrame()) frame->RefreshCdvdSourceItems();
        hold.PermitResume();
    }
    enableCdvdPluginMenu();
    return result;
}

void MainFrame::Menu_CdvdSource_Click(wxCommandEvent& event)
{
    const int id = event.GetId();
    // Whatever is neither Iso nor Plugin counts as NoDisc, so the choice always yields a valid
    // source.
    const CdvdSourceType source = id == MenuId_Src_Iso      ? CdvdSourceType::Iso
                                  : id == MenuId_Src_Plugin ? CdvdSourceType::Plugin
                                                            : CdvdSourceType::NoDisc;
    SwapCdvdSourceOrRebootVm(this, source);
}

// ---------------------------------------------------------------------------------------------
// Options in the menus

void MainFrame::Menu_EnableBackupStates_Click(wxCommandEvent& event)
{
    // IsChecked gives the item's state after the click, so it is stored as it comes, without
    // inverting.
    uiConfig().Core.BackupSavestate = event.IsChecked();
    ApplyUiConfig(nullptr);
    SaveAllSettings();
}

void MainFrame::Menu_EnablePatches_Click(wxCommandEvent& event)
{
    // The patches, cheats and host file system options are stored and saved without a call to
    // ApplyUiConfig, unlike backup states and the multitaps.
    uiConfig().Core.EnablePatches = event.IsChecked();
    SaveAllSettings();
}

void MainFrame::Menu_EnableCheats_Click(wxCommandEvent& event)
{
    uiConfig().Core.EnableCheats = event.IsChecked();
    SaveAllSettings();
}

void MainFrame::Menu_EnableHostFs_Click(wxCommandEvent& event)
{
    uiConfig().Core.HostFs = event.IsChecked();
    SaveAllSettings();
}

// Serves both multitap items. It reads both checks from the menu bar, so it need not know which
// one was clicked.
void MainFrame::Menu_Multitap_Click(wxCommandEvent&)
{
    UiConfig& config = uiConfig();
    config.Core.MultitapPort0_Enabled = GetMenuBar()->IsChecked(MenuId_Config_Multitap0Toggle);
    config.Core.MultitapPort1_Enabled = GetMenuBar()->IsChecked(MenuId_Config_Multitap1Toggle);
    ApplyUiConfig(nullptr);
    SaveAllSettings();
}

void MainFrame::Menu_ShowConsole(wxCommandEvent& event)
{
    const bool visible = event.IsChecked();
    uiConfig().ProgramLog.Visible = visible;
    if (ProgramLogFrame* log = ludraApp().GetProgramLog()) {
        // The command is queued for the log window rather than run here, so the window opens or
        // closes itself from its own event handling. Without a log window only the setting
        // changes.
        wxCommandEvent command(wxEVT_MENU, visible ? wxID_OPEN : wxID_CLOSE);
        log->GetEventHandler()->AddPendingEvent(command);
    }
}

// ---------------------------------------------------------------------------------------------
// Savestate slots

void MainFrame::Menu_LoadStates_Click(wxCommandEvent& event)
{
    // Id 146 gives 146 - 143 = slot 3. The slot is selected first because the load acts on the
    // current slot, and it stays selected for later commands.
    statesSelectSlot(event.GetId() - MenuId_State_Load01);
    States_DefrostCurrentSlot();
}

void MainFrame::Menu_LoadStateBackup_Click(wxCommandEvent&)
{
    // Uses whichever slot is current and does not change the selection.
    States_DefrostCurrentSlotBackup();
}

void MainFrame::Menu_SaveStates_Click(wxCommandEvent& event)
{
    // Counted from the save range's own base: id 168 gives 168 - 166 = slot 2.
    statesSelectSlot(event.GetId() - MenuId_State_Save01);
    States_FreezeCurrentSlot();
}

// ---------------------------------------------------------------------------------------------
// Dialogs

void MainFrame::Menu_NamedDialog_Click(wxCommandEvent& event)
{
    // Opens the settings dialog first and then sends it the page name. ProcessEvent runs the
    // handler at once, so the page is chosen before this returns. The dialog pointer is used
    // unchecked, so showNamedDialog must return a window for this name.
    auto showPage = [this](const wxChar* page) {
        wxWindow* dialog = showNamedDialog(L"CoreSettings", this);
        wxCommandEvent select(evtSelectSettingsPage);
        select.SetString(page);
        dialog->GetEventHandler()->ProcessEvent(select);
    };
    switch (event.GetId()) {
    case MenuId_Config_SysSettings:
        showNamedDialog(L"CoreSettings", this);
        break;
    case MenuId_Video_CoreSettings:
        showPage(L"GS");
        break;
    case MenuId_Video_WindowSettings:
    case MenuId_Config_GSWindow:
        showPage(L"GS Window");
        break;
    case MenuId_Config_McdSettings:
        showNamedDialog(L"McdConfig", this);
        break;
    case MenuId_Config_GameDatabase:
        showNamedDialog(L"GameDatabase", this);
        break;
    case MenuId_Config_AppSettings:
        showNamedDialog(L"AppSettings", this);
        break;
    case MenuId_Config_InterfaceConfig:
        runNamedDialogModal(L"InterfaceConfig");
        break;
    case MenuId_Config_TraceLog:
        showNamedDialog(L"TraceLogSettings", this);
        break;
    case wxID_ABOUT:
        showNamedDialog(L"AboutBox", this);
        break;
    }
}

void MainFrame::Menu_ConfigPlugin_Click(wxCommandEvent& event)
{
    OnConfigurePlugin(event.GetId());
}

void MainFrame::OnConfigurePlugin(int id)
{
    // This id lies inside the range bound in ConnectMenus but belongs to no plugin.
    if (id == MenuId_Config_Patches) return;
    // Id 289 gives (289 - 257) / 16 = 2, and the last item, 353, gives 6. The test below keeps the
    // cast to PluginId within the seven plugin types.
    const int index = (id - MenuId_PluginBase_Settings) / 16;
    if (index < 0 || index > 6) return;
    const PluginId pid = static_cast<PluginId>(index);
    // Locals are destroyed in reverse order, so the pause ends first and the other windows are
    // enabled again after it.
    wxWindowDisabler disabled;
    VmPauseScope paused(new SysExecEvent_SaveSinglePlugin(pid));
    GetCorePlugins().ConfigurePlugin(pid);
}

// ---------------------------------------------------------------------------------------------
// Clearing all settings

void MainFrame::Menu_ResetAllSettings_Click(wxCommandEvent&)
{
    OnClearAllSettings();
}

void MainFrame::OnClearAllSettings()
{
    // The frame may already be on its way out when the command arrives, and must not open a dialog
    // then.
    if (IsBeingDeleted()) return;
    // Kept on the heap so that it can be ended at a chosen point instead of at the end of the
    // function.
    std::unique_ptr<VmPopupScope> hold(new VmPopupScope);
    const wxString name = guiGetAppName();
    const wxString text =
        guiFillIn(guiTranslateLongText(
                      L"!Notice:DeleteSettings",
                      L"This command clears %s settings and allows you to re-run the First-Time Wizard.  "
                      L"You will need to manually restart %s after this operation.\n\nWARNING!!  Click OK "
                      L"to delete *ALL* settings for %s and force-close the app, losing any current "
                      L"emulation progress.  Are you absolutely sure?\n\n(note: settings for plugins are "
                      L"unaffected)"),
                  {name, name, name});
    if (!MessageDialogs::AskOkCancel(guiTranslate(L"Reset all settings?"), text)) {
        hold->PermitResume();
        return;
    }
    // The hold has to end before wipeAllSettings cancels the core thread and stops the executor's
    // queue. No resume is permitted on this path, since the machine is being given up.
    hold.reset();
    wipeAllSettings();
    ludraApp().PostMainFrameCommand();
}

void MainFrame::DetachIsoSelector()
{
    // The submenu belongs to the application and outlives the frame.
    if (!m_menuCdvd) return;
    // FindItem also searches nested submenus, so the item is removed from the menu that really
    // holds it. Deleting a wxMenuItem deletes its submenu too, hence the submenu is unhooked
    // first.
    if (wxMenuItem* item = m_menuCdvd->FindItem(MenuId_IsoSelector)) {
        if (wxMenu* owner = item->GetMenu()) owner->Remove(item);
        item->SetSubMenu(nullptr);
        delete item;
    }
}

// The order matters: the core thread and the executor's queue are stopped first, so that no
// machine work runs while resources are released and the settings are replaced.
void wipeAllSettings()
{
    LudraApp& app = ludraApp();
    if (AppCoreThread* core = GetAppCoreThread()) core->Cancel(true);
    app.GetSysExecutorThread().StopQueue();
    app.DispatchIdleQueue(L"Cleanup");
    SaveAllSettings();
    app.ReleaseResources();
    // The files go only after the last save; a save between here and the new record below would
    // write the old settings again.
    wxRemoveFile(uiIniPath());
    wxRemoveFile(vmIniPath());
    app.GetRecentIsoTracker()->Clear();
    // This replaces the whole record with defaults. A UiConfig reference taken before this call no
    // longer refers to the current settings, so callers must fetch uiConfig() again.
    publishUiConfig(new UiConfig);
    if (MainFrame* frame = app.GetMainFramePtr()) frame->DetachIsoSelector();
    // Comes last, so that neither removing the files nor publishing the defaults can undo the
    // request.
    requestWizardOnNextStart();
}
