/*
 * Builds the main window with its menus, status bar and logo, and keeps them in step with the
 * virtual machine, the plugins and the settings. The constructor creates the whole menu tree first
 * and fills in the changing labels and check marks at its end, through the same refresh methods
 * that the listeners call later. The free functions at the end may be called from other threads:
 * they re-post themselves to the GUI thread and look the frame up again there, so a frame that has
 * gone is skipped. The recent-ISO submenu and its tracker are borrowed from the application and
 * must be given back before the frame is deleted.
 */
#include "gui/MainFrame.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>

#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/AppImages.h"
#include "gui/LudraApp.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramLogFrame.h"
#include "gui/RecentIsoList.h"
#include "gui/SaveSlots.h"
#include "gui/dialogs/BootFileDropTarget.h"
#include "gui/dialogs/DialogWithHelpers.h"

static_assert(wxID_EXIT == 5006 && wxID_ABOUT == 5014 && wxID_OPEN == 5000 && wxID_CLOSE == 5001,
              "the toolkit's command ids the menus use");
// The CDVD plugin has index 3, so its settings item gets base + 48, the id of the submenu that
// holds it. A search from the menu bar meets the submenu's entry first and stops there; only a
// search in the plugin's own menu reaches the settings item.
static_assert(MenuId_PluginBase_Settings + 16 * 3 == MenuId_CDVD_PluginMenu,
              "the CDVD plugin's settings item shares the id of the CDVD menu's plugin submenu");

namespace
{
// Indexed by plugin id, so the order must match the ids; Populate's limit of 7 is the length of
// this table.
const wxChar* const pluginShortNames[7] = {L"GS", L"PAD", L"SPU2", L"CDVD", L"USB", L"FW", L"DEV9"};

wxString translatedOrEmpty(const wxChar* text)
{
    // An empty text would fetch the catalogue's header.
    return (text && *text) ? guiTranslate(text) : wxString();
}

// Translates the label itself but takes the help text as it is, so callers pass help that is
// already translated.
void appendItem(wxMenu* menu, int id, const wxChar* label, wxItemKind kind = wxITEM_NORMAL,
                const wxString& help = wxString())
{
    menu->Append(id, guiTranslate(label), help, kind);
}

void appendSubmenu(wxMenu* menu, int id, const wxChar* label, wxMenu* submenu)
{
    menu->Append(id, guiTranslate(label), submenu);
}

// True means that the caller must return at once, because the work now belongs to the GUI thread.
// It is also true when there is no application object; the call is then dropped.
bool repostToGui(void (*method)())
{
    if (Threading::IsGuiThread()) return false;
    if (wxAppWithHelpers* app = appWithHelpers()) app->PostMethodCall(method);
    return true;
}

// The search goes down into submenus, and an id that is not in the bar is ignored.
void enableItem(wxMenuBar* bar, int id, bool enable)
{
    if (wxMenuItem* item = bar->FindItem(id)) item->Enable(enable);
}

} // namespace

MainFrame* existingMainFrame()
{
    LudraApp* app = existingLudraApp();
    return app ? app->GetMainFramePtr() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Plugin submenus

PluginMenuRecord::PluginMenuRecord() : m_menu(new wxMenu) {}

// Once a parent menu has taken the submenu over, that parent deletes it; deleting it here too
// would free it twice.
PluginMenuRecord::~PluginMenuRecord()
{
    if (m_owned) delete m_menu;
}

// Gives up ownership but keeps the pointer, so the frame can still change the plugin's items
// through the record after the menu has been attached.
wxMenu* PluginMenuRecord::Release()
{
    m_owned = false;
    return m_menu;
}

void PluginMenuRecord::Populate(s32 pluginIndex)
{
    // An index outside 0 to 6 adds no items and leaves the record's index unchanged;
    // PluginStatusChanged passes over records whose index is negative.
    if (pluginIndex < 0 || pluginIndex >= 7) return;
    index = pluginIndex;
    // Each plugin has a block of 16 ids: index 2, for example, puts its name item at
    // MenuId_PluginBase_Name + 32. The item is disabled because it only displays the name;
    // PluginStatusChanged later replaces its text.
    m_menu->Append(MenuId_PluginBase_Name + 16 * index, guiTranslate(L"No plugin loaded"))->Enable(false);
    m_menu->AppendSeparator();
    if (index == PluginId_GS) {
        appendItem(
            m_menu, MenuId_Video_CoreSettings, L"Core GS Settings...", wxITEM_NORMAL,
            guiTranslate(L"Modify hardware emulation settings regulated by the LUDRA core virtual machine."));
        appendItem(m_menu, MenuId_Video_WindowSettings, L"Window Settings...", wxITEM_NORMAL,
                   guiTranslate(L"Modify window and appearance options, including aspect ratio."));
        m_menu->AppendSeparator();
    }
    appendItem(m_menu, MenuId_PluginBase_Settings + 16 * index, L"Plugin Settings...", wxITEM_NORMAL,
               wxString::Format(guiTranslate(L"Opens the %s plugin's advanced settings dialog."),
                                pluginShortNames[index]));
}

// ---------------------------------------------------------------------------------------------
// Listeners: each replaces the dispatch, so that every status reaches the frame.

class MainFrame::PluginListener : public PluginStatusListenerAuto
{
public:
    explicit PluginListener(MainFrame& frame) : m_frame(frame) {}
    void DispatchEvent(const PluginStatus& status) override { m_frame.PluginStatusChanged(status); }

private:
    MainFrame& m_frame;
};

class MainFrame::VmListener : public VmStatusListenerAuto
{
public:
    explicit VmListener(MainFrame& frame) : m_frame(frame) {}
    void DispatchEvent(const VmStatus&) override
    {
        // The status value is not used: the items are worked out again from the core thread's own
        // state. The constructor makes the listeners before the menu bar, so a frame without a bar
        // is passed over.
        if (m_frame.GetMenuBar()) m_frame.RefreshVmControlItems();
    }

private:
    MainFrame& m_frame;
};

class MainFrame::NoticeListener : public AppNoticeListenerAuto
{
public:
    explicit NoticeListener(MainFrame& frame) : m_frame(frame) {}

protected:
    void AppNotice_OnSettingsApplied() override { m_frame.SyncMenusWithCurrentConfig(); }

private:
    MainFrame& m_frame;
};

// ---------------------------------------------------------------------------------------------
// Construction

wxPoint MainFrame::lastMovedPosition(-1, -1);

wxMenu* MainFrame::BuildStateSubmenu(int baseId, int backupId)
{
    wxMenu* menu = new wxMenu;
    // Slot n gets the id baseId + 1 + n, so slot 0 is baseId + 1 and slot 9 is baseId + 10. Code
    // that turns an id back into a slot must subtract the same 1.
    for (int slot = 0; slot < 10; ++slot)
        menu->Append(baseId + 1 + slot, wxString::Format(guiTranslate(L"Slot %d"), slot), wxString());
    // A negative backupId leaves the backup entry out, as the constructor asks for the save menu.
    if (backupId >= 0) {
        menu->AppendSeparator();
        menu->Append(backupId, guiTranslate(L"Backup"), wxString());
    }
    return menu;
}

MainFrame::MainFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxMAXIMIZE_BOX | wxRESIZE_BORDER), L"frame")
{
    m_pluginListener.reset(new PluginListener(*this));
    m_vmListener.reset(new VmListener(*this));
    m_noticeListener.reset(new NoticeListener(*this));
    m_statusBar = CreateStatusBar(2, 0, 0, L"status_line");
    const wxBitmap logo = ludraApp().GetImages().GetBackgroundLogo();
    m_background =
        new wxStaticBitmap(this, wxID_ANY, logo, wxDefaultPosition, wxDefaultSize, 0, L"staticBitmap");

    // The four menus join the bar while they are still empty. The bar owns them from then on, and
    // the items appended further down go into menus that are already attached.
    m_menubar = new wxMenuBar;
    m_menuSys = new wxMenu;
    m_menuCdvd = new wxMenu;
    m_menuConfig = new wxMenu;
    m_menuMisc = new wxMenu;
    m_loadStatesSubmenu = BuildStateSubmenu(MenuId_State_Load, MenuId_State_LoadBackup);
    m_saveStatesSubmenu = BuildStateSubmenu(MenuId_State_Save, -1);
    for (int i = 0; i < 7; ++i) {
        m_pluginMenus[i].reset(new PluginMenuRecord);
        m_pluginMenus[i]->Populate(i);
    }

    m_menubar->Append(m_menuSys, guiTranslate(L"&System"));
    m_menubar->Append(m_menuCdvd, guiTranslate(L"CD&VD"));
    m_menubar->Append(m_menuConfig, guiTranslate(L"&Config"));
    m_menubar->Append(m_menuMisc, guiTranslate(L"&Misc"));
    SetMenuBar(m_menubar);

    SetTitle(wxString::Format(L"%s  %d.%d.%d %s", guiGetAppName(), 1, 0, 0, guiTranslate(L"(modded)")));
    SetIcons(ludraApp().GetImages().GetIconBundle());

    // The logo sets the window's width, so the fields are sized from it: a logo 400 pixels wide
    // gives 292 and 100. Both are fixed pixel widths, cut down to whole numbers.
    const int widths[2] = {static_cast<int>(logo.GetWidth() * 0.73),
                           static_cast<int>(logo.GetWidth() * 0.25)};
    m_statusBar->SetStatusWidths(2, widths);
    // The base class's method clears this window's field only; the override would pass the empty
    // text on to the log window too.
    wxFrame::SetStatusText(wxString(), 0);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_background);
    SetSizerAndFit(sizer);

    // A saved position is used only if it is set and still valid on the present screens. Otherwise
    // the position that the window was given is stored, so the setting holds real coordinates from
    // here on.
    UiConfig& config = uiConfig();
    if (config.MainGuiPosition != wxDefaultPosition &&
        guiIsValidWindowPosition(*this, config.MainGuiPosition))
        SetPosition(config.MainGuiPosition);
    else
        config.MainGuiPosition = GetPosition();

    // The log window's saved geometry, brought onto the primary screen.
    ProgramLogSection& log = config.ProgramLog;
    const wxRect screen = guiScreenRect();
    // The lower limit is applied first and the screen size last, so the screen wins if the two
    // conflict. On a screen 1920 wide, a saved width of 100 becomes 160 and one of 5000 becomes
    // 1920.
    log.DisplaySize.x = std::min(std::max(log.DisplaySize.x, 160), screen.width);
    log.DisplaySize.y = std::min(std::max(log.DisplaySize.y, 160), screen.height);
    // A docked log starts at the frame's right edge, whatever position was saved. An undocked one
    // keeps its position only if its whole rectangle fits on the screen: on a screen 1920 wide, a
    // window 300 wide at x = 1800 goes back to the default position.
    if (log.AutoDock)
        log.DisplayPosition = GetPosition() + wxSize(GetSize().x, 0);
    else if (log.DisplayPosition != wxDefaultPosition &&
             !screen.Contains(wxRect(log.DisplayPosition, log.DisplaySize)))
        log.DisplayPosition = wxDefaultPosition;

    // System
    appendItem(m_menuSys, MenuId_Boot_CDVD, L"Initializing...");
    // The "Initializing..." texts are placeholders that RefreshVmControlItems replaces before the
    // constructor returns.
    appendItem(m_menuSys, MenuId_Boot_CDVD2, L"Initializing...");
    appendItem(m_menuSys, MenuId_Boot_ELF, L"Run ELF...", wxITEM_NORMAL,
               guiTranslate(L"For running raw PS2 binaries directly"));
    m_menuSys->AppendSeparator();
    appendItem(m_menuSys, MenuId_Sys_SuspendResume, L"Initializing...");
    m_menuSys->AppendSeparator();
    appendSubmenu(m_menuSys, MenuId_Sys_LoadStates, L"Load state", m_loadStatesSubmenu);
    appendSubmenu(m_menuSys, MenuId_Sys_SaveStates, L"Save state", m_saveStatesSubmenu);
    appendItem(m_menuSys, MenuId_EnableBackupStates, L"Backup before save", wxITEM_CHECK);
    m_menuSys->AppendSeparator();
    appendItem(m_menuSys, MenuId_EnablePatches, L"Automatic Gamefixes", wxITEM_CHECK,
               guiTranslate(L"Automatically applies needed Gamefixes to known problematic games"));
    appendItem(m_menuSys, MenuId_EnableCheats, L"Enable Cheats", wxITEM_CHECK);
    appendItem(m_menuSys, MenuId_EnableHostFs, L"Enable Host Filesystem", wxITEM_CHECK);
    m_menuSys->AppendSeparator();
    appendItem(m_menuSys, MenuId_Sys_Shutdown, L"Shutdown", wxITEM_NORMAL,
               guiTranslate(L"Wipes all internal VM states and shuts down plugins."));
    appendItem(m_menuSys, wxID_EXIT, L"Exit", wxITEM_NORMAL,
               guiFormatAppName(guiTranslate(L"Closing %s may be hazardous to your health")));

    // The backup item starts disabled; the savestate slots enable it when the slot has a backup.
    m_loadBackupItem = m_loadStatesSubmenu->FindItem(MenuId_State_LoadBackup);
    m_loadBackupItem->Enable(false);
    // This pointer is shared with code outside the frame, so the destructor has to clear it when
    // the item goes.
    loadBackupMenuItem = m_loadBackupItem;

    // CDVD
    appendSubmenu(m_menuCdvd, MenuId_IsoSelector, L"Iso Selector", ludraApp().GetRecentIsoSubmenu());
    appendSubmenu(m_menuCdvd, MenuId_CDVD_PluginMenu, L"Plugin Menu",
                  m_pluginMenus[PluginId_CDVD]->Release());
    m_menuCdvd->AppendSeparator();
    // Neighbouring radio items form one group, so checking one source clears the other two. An
    // item of another kind placed between them would split the group.
    appendItem(m_menuCdvd, MenuId_Src_Iso, L"Iso", wxITEM_RADIO,
               guiTranslate(L"Makes the specified ISO image the CDVD source."));
    appendItem(m_menuCdvd, MenuId_Src_Plugin, L"Plugin", wxITEM_RADIO,
               guiTranslate(L"Uses an external plugin as the CDVD source."));
    appendItem(m_menuCdvd, MenuId_Src_NoDisc, L"No disc", wxITEM_RADIO,
               guiTranslate(L"Use this to boot into your virtual PS2's BIOS configuration."));

    // Config
    appendItem(m_menuConfig, MenuId_Config_SysSettings, L"Emulation &Settings");
    appendItem(m_menuConfig, MenuId_Config_McdSettings, L"&Memory cards");
    appendItem(m_menuConfig, MenuId_Config_AppSettings, L"&Plugin/BIOS Selector");
    m_menuConfig->AppendSeparator();
    appendSubmenu(m_menuConfig, MenuId_Config_GS, L"&Video (GS)", m_pluginMenus[PluginId_GS]->Release());
    appendSubmenu(m_menuConfig, MenuId_Config_SPU2, L"&Audio (SPU2)",
                  m_pluginMenus[PluginId_SPU2]->Release());
    appendSubmenu(m_menuConfig, MenuId_Config_PAD, L"&Controllers (PAD)",
                  m_pluginMenus[PluginId_PAD]->Release());
    appendSubmenu(m_menuConfig, MenuId_Config_DEV9, L"Dev9", m_pluginMenus[PluginId_DEV9]->Release());
    appendSubmenu(m_menuConfig, MenuId_Config_USB, L"USB", m_pluginMenus[PluginId_USB]->Release());
    appendSubmenu(m_menuConfig, MenuId_Config_FireWire, L"Firewire", m_pluginMenus[PluginId_FW]->Release());
    m_menuConfig->AppendSeparator();
    appendItem(m_menuConfig, MenuId_Config_Multitap0Toggle, L"Multitap 1", wxITEM_CHECK);
    appendItem(m_menuConfig, MenuId_Config_Multitap1Toggle, L"Multitap 2", wxITEM_CHECK);
    m_menuConfig->AppendSeparator();
    appendItem(m_menuConfig, MenuId_Config_ResetAll, L"Clear all settings...", wxITEM_NORMAL,
               guiFormatAppName(guiTranslate(L"Clears all %s settings and re-runs the startup wizard.")));

    // Misc
    m_menuItemConsole =
        m_menuMisc->Append(MenuId_Console, guiTranslate(L"Show Console"), wxString(), wxITEM_CHECK);
    m_menuMisc->AppendSeparator();
    appendItem(m_menuMisc, wxID_ABOUT, L"About...");
    m_menuItemConsole->Check(log.Visible);

    ConnectMenus();
    // The toolkit owns the target from here.
    SetDropTarget(new BootFileDropTarget(this));
    Bind(wxEVT_MOVE, &MainFrame::OnMoveAround, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
    Bind(wxEVT_SET_FOCUS, &MainFrame::OnFocusOrActivate, this);
    Bind(wxEVT_ACTIVATE, &MainFrame::OnFocusOrActivate, this);

    // The tracker belongs to the application and outlives the frame. Once pushed, it sees the
    // frame's events before the frame does, and it must be removed again before the window is
    // deleted.
    m_tracker = ludraApp().GetRecentIsoTracker();
    PushEventHandler(m_tracker);

    // These come last because they look items up by id and write the disc source into the status
    // bar, so the menus and the bar must be complete.
    RefreshVmControlItems();
    SyncMenusWithCurrentConfig();
}

MainFrame::~MainFrame()
{
    // A newer frame may already have stored its own item here, so the pointer is cleared only
    // while it still refers to this frame's item. ForgetMainFrame compares ids for the same
    // reason.
    if (loadBackupMenuItem == m_loadBackupItem) loadBackupMenuItem = nullptr;
    LetGoOfRecentIsoList();
    if (LudraApp* app = existingLudraApp()) app->ForgetMainFrame(GetId());
}

// Returns the tracker and the recent-ISO submenu to the application, so that deleting this frame's
// menus does not delete them too. Closing, Destroy and the destructor each call it; after the
// first call m_tracker is null, so the handler is not removed twice.
void MainFrame::LetGoOfRecentIsoList()
{
    if (m_tracker) {
        RemoveEventHandler(m_tracker);
        m_tracker = nullptr;
    }
    DetachIsoSelector();
}

bool MainFrame::Destroy()
{
    // The frame is deleted later; a new frame may take the recent-ISO list before then.
    LetGoOfRecentIsoList();
    // Top-level windows whose direct parent is this frame are closed along with it.
    for (wxWindow* window : wxTopLevelWindows)
        if (window != this && window->GetParent() == this) window->Destroy();
    return wxFrame::Destroy();
}

// Also shows the text in the log window when that window's status bar has the field: with a single
// field there, text for field 0 is copied and text for field 1 is not.
void MainFrame::SetStatusText(const wxString& text, int number)
{
    wxFrame::SetStatusText(text, number);
    if (LudraApp* app = existingLudraApp())
        if (ProgramLogFrame* log = app->GetProgramLog())
            if (wxStatusBar* line = log->GetStatusBar())
                if (number < line->GetFieldsCount()) log->SetStatusText(text, number);
}

// ---------------------------------------------------------------------------------------------
// Mirroring the machine and the settings

void MainFrame::RefreshVmControlItems()
{
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    // Without a core thread, active is false and the state counts as NotStarted, so the items take
    // their texts for a machine that is not active.
    SysCoreThread* core = GetSysCoreThread();
    const bool active = core && core->IsMachineActive();

    if (wxMenuItem* item = bar->FindItem(MenuId_Sys_SuspendResume)) {
        const VmThreadState state = core ? core->GetExecutionState() : VmThreadState::NotStarted;
        const bool held = state == VmThreadState::Paused || state == VmThreadState::Running ||
                          state == VmThreadState::Pausing;
        // The Pause label needs both a running core and one of the three states above. Otherwise
        // the active flag alone decides: enabled as Resume with an active machine, or disabled as
        // Pause/Resume without one.
        if (core && core->IsRunning() && held) {
            item->Enable(true);
            item->SetItemLabel(guiTranslate(L"Pause"));
            item->SetHelp(guiTranslate(L"Safely pauses emulation and preserves the PS2 state."));
        } else {
            item->Enable(active);
            item->SetItemLabel(active ? guiTranslate(L"Resume") : guiTranslate(L"Pause/Resume"));
            item->SetHelp(active ? guiTranslate(L"Resumes the suspended emulation state.")
                                 : guiTranslate(L"No emulation state is active; cannot suspend or resume."));
        }
    }
    if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD)) {
        item->SetItemLabel(active ? guiTranslate(L"Reboot CDVD (full)") : guiTranslate(L"Boot CDVD (full)"));
        item->SetHelp(active ? guiTranslate(L"Hard reset of the active VM.")
                             : guiTranslate(L"Boot the VM using the current DVD or Iso source media"));
    }
    if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD2)) {
        item->SetItemLabel(active ? guiTranslate(L"Reboot CDVD (fast)") : guiTranslate(L"Boot CDVD (fast)"));
        item->SetHelp(active ? guiTranslate(L"Reboot using fast BOOT (skips splash screens)")
                             : guiTranslate(L"Use fast boot to skip PS2 startup and splash screens"));
    }
    // Plugins can be initialised while no machine is active, and Shutdown must stay available then
    // because it closes them too.
    if (wxMenuItem* item = bar->FindItem(MenuId_Sys_Shutdown))
        item->Enable(active || GetCorePlugins().AnyPluginInitialised());
}

void MainFrame::SyncMenusWithConfig(const UiConfig& config, bool presetsOnly)
{
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    // Ids missing from the bar are skipped, and so are items that cannot carry a check mark, which
    // the toolkit does not allow to be checked.
    auto check = [bar](int id, bool on) {
        if (wxMenuItem* item = bar->FindItem(id))
            if (item->IsCheckable()) item->Check(on);
    };
    check(MenuId_EnablePatches, config.Core.EnablePatches);
    // With presets on, the user cannot switch the automatic gamefixes by hand, but the check mark
    // still shows the configured value.
    enableItem(bar, MenuId_EnablePatches, !config.EnablePresets);
    // A presets-only call leaves the remaining check marks alone, so they keep showing what an
    // earlier full call set.
    if (!presetsOnly) {
        check(MenuId_EnableBackupStates, config.Core.BackupSavestate);
        check(MenuId_EnableCheats, config.Core.EnableCheats);
        check(MenuId_EnableHostFs, config.Core.HostFs);
        check(MenuId_Config_Multitap0Toggle, config.Core.MultitapPort0_Enabled);
        check(MenuId_Config_Multitap1Toggle, config.Core.MultitapPort1_Enabled);
    }
    // Runs for both kinds of call and reads the source from uiConfig(), not from the configuration
    // passed in.
    RefreshCdvdSourceItems();
}

void MainFrame::SyncMenusWithCurrentConfig()
{
    SyncMenusWithConfig(uiConfig(), false);
}

void MainFrame::RefreshCdvdSourceItems()
{
    const CdvdSourceType source = uiConfig().CdvdSource;
    // A value other than Iso or Plugin selects the "No disc" item.
    const int id = source == CdvdSourceType::Iso      ? MenuId_Src_Iso
                   : source == CdvdSourceType::Plugin ? MenuId_Src_Plugin
                                                      : MenuId_Src_NoDisc;
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* item = bar->FindItem(id)) item->Check(true);
        // This finds the submenu's entry in the CDVD menu, not the settings item with the same id
        // inside it, so the whole plugin submenu is greyed out unless the plugin is the source.
        enableItem(bar, MenuId_CDVD_PluginMenu, source == CdvdSourceType::Plugin);
    }
    // The source's number is the index into the name table, so a new source type needs a name at
    // its place there.
    SetStatusText(cdvdSourceTypeNames[static_cast<int>(source)], 1);
}

void MainFrame::PluginStatusChanged(PluginStatus status)
{
    if (!GetMenuBar()) return;
    // Only loading and unloading change the name or the settings item; other statuses leave the
    // submenus as they are.
    if (status != PluginStatus_Loaded && status != PluginStatus_Unloaded) return;
    SysCorePlugins& plugins = GetCorePlugins();
    for (const std::unique_ptr<PluginMenuRecord>& record : m_pluginMenus) {
        const int index = record->index;
        if (index < 0) continue;
        wxMenu* menu = record->Menu();
        const PluginId pid = static_cast<PluginId>(index);
        if (status == PluginStatus_Loaded) {
            // A plugin that is not loaded keeps its present text, so a load that brings in only
            // some plugins updates only those.
            if (!plugins.IsPluginLoaded(pid)) continue;
            menu->SetLabel(MenuId_PluginBase_Name + 16 * index,
                           plugins.GetPluginName(pid) + L" " + plugins.GetPluginVersion(pid));
            // The search starts in the plugin's own menu, where the CDVD settings id cannot be
            // mistaken for the submenu's entry.
            menu->Enable(MenuId_PluginBase_Settings + 16 * index, true);
        } else {
            menu->SetLabel(MenuId_PluginBase_Name + 16 * index, guiTranslate(L"No plugin loaded"));
            menu->Enable(MenuId_PluginBase_Settings + 16 * index, false);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Window events

void MainFrame::OnMoveAround(wxMoveEvent& event)
{
    // Moves reported while the window is hidden, minimised or being deleted must not replace the
    // saved position.
    if (IsBeingDeleted() || !IsShown() || IsIconized()) return;
    UiConfig& config = uiConfig();
    config.MainGuiPosition = GetPosition();
    // A repeated event with the same coordinates needs no docking work. The last position is
    // static, so it carries over from one frame to the next.
    if (event.GetPosition() == lastMovedPosition) return;
    lastMovedPosition = event.GetPosition();
    if (config.ProgramLog.AutoDock) {
        const wxRect rect = GetRect();
        // The log overlaps the frame's last pixel column: a frame at x = 100 that is 400 wide puts
        // it at x = 499. The position is stored even when no log window exists, ready for when one
        // opens.
        config.ProgramLog.DisplayPosition = wxPoint(rect.x + rect.width - 1, rect.y);
        if (ProgramLogFrame* log = ludraApp().GetProgramLog())
            log->SetPosition(config.ProgramLog.DisplayPosition);
    }
    event.Skip();
}

void MainFrame::PlaceLogBehind()
{
    ProgramLogFrame* log = ludraApp().GetProgramLog();
    // Both windows need a native widget before they can be restacked. Even then a widget that is
    // not realised has no GDK window, hence the second test below.
    if (!log || !log->GetHandle() || !GetHandle()) return;
    GdkWindow* below = gtk_widget_get_window(log->GetHandle());
    GdkWindow* above = gtk_widget_get_window(GetHandle());
    // Restacking touches neither the focus nor the geometry.
    if (below && above) gdk_window_restack(below, above, FALSE);
}

void MainFrame::OnFocusOrActivate(wxEvent& event)
{
    PlaceLogBehind();
    // Skipping passes the event on, so the toolkit's own focus and activation handling still runs.
    event.Skip();
}

void MainFrame::OnCloseWindow(wxCloseEvent& event)
{
    if (IsBeingDeleted()) return;
    if (AppCoreThread* core = GetAppCoreThread()) core->Suspend(false);
    LudraApp& app = ludraApp();
    // Forgetting the id now, not at deletion, makes existingMainFrame return null from here on, so
    // menu updates that are still queued pass the closing frame by.
    if (app.m_id_MainFrame == GetId()) app.m_id_MainFrame = -1;
    LetGoOfRecentIsoList();
    // The exit sequence waits for idle time, so it starts after this close handler has returned.
    app.PostIdleMethod(&LudraApp::BeginExit);
    // The skipped event reaches the toolkit's default close handling, which calls Destroy.
    event.Skip();
}

// ---------------------------------------------------------------------------------------------
// Menu-state helpers

void enableStateMenus(bool enable)
{
    // The re-posted function can take no argument, so the flag is turned into one of two wrappers,
    // which call back here on the GUI thread.
    if (!Threading::IsGuiThread()) {
        if (wxAppWithHelpers* app = appWithHelpers())
            app->PostMethodCall(enable ? enableStateMenusAsync : disableStateMenusAsync);
        return;
    }
    MainFrame* frame = existingMainFrame();
    if (!frame || !frame->GetMenuBar()) return;
    // Disabling the two parent entries closes off the slots below them without changing the state
    // of the single items, such as the backup entry.
    enableItem(frame->GetMenuBar(), MenuId_Sys_LoadStates, enable);
    enableItem(frame->GetMenuBar(), MenuId_Sys_SaveStates, enable);
}

void refreshVmMenusRunning()
{
    // The application object installs this function as the hook for the machine starting to run.
    // It enables the items without asking for the core's state.
    if (repostToGui(refreshVmMenusRunning)) return;
    MainFrame* frame = existingMainFrame();
    if (!frame || !frame->GetMenuBar()) return;
    enableItem(frame->GetMenuBar(), MenuId_Sys_Shutdown, true);
    enableStateMenus(true);
}

void disableVmMenusWhileLoading()
{
    // Undone by refreshVmMenusRunning, or by the next refreshes that follow the machine's state.
    if (repostToGui(disableVmMenusWhileLoading)) return;
    MainFrame* frame = existingMainFrame();
    if (!frame || !frame->GetMenuBar()) return;
    enableItem(frame->GetMenuBar(), MenuId_Sys_Shutdown, false);
    enableStateMenus(false);
}

void disableShutdownItem()
{
    if (repostToGui(disableShutdownItem)) return;
    MainFrame* frame = existingMainFrame();
    // The savestate menus are left as they are, unlike in disableVmMenusWhileLoading.
    if (frame && frame->GetMenuBar()) enableItem(frame->GetMenuBar(), MenuId_Sys_Shutdown, false);
}

void enableStateMenusAsync()
{
    if (repostToGui(enableStateMenusAsync)) return;
    enableStateMenus(true);
}

void disableStateMenusAsync()
{
    if (repostToGui(disableStateMenusAsync)) return;
    enableStateMenus(false);
}

void refreshMenusOnExecutorIdle()
{
    // The executor's queue calls this when it goes idle, so the state is read only after the
    // switch to the GUI thread, when it is most recent.
    if (repostToGui(refreshMenusOnExecutorIdle)) return;
    LudraApp* app = existingLudraApp();
    if (!app || !app->GetMainFramePtr()) return;
    SysCoreThread* core = GetSysCoreThread();
    enableStateMenus(core && core->IsMachineActive());
    // The posted status carries no news of its own: it makes the frame's VmListener run
    // RefreshVmControlItems, which updates the boot, pause and shutdown items.
    app->PostVmStatus(VmStatus_None);
}
