// The program's main window: the logo, a two-field status line and the menus from which every
// machine command that is not a key starts. It holds no machine state of its own: it mirrors the
// core thread and the settings, listening to the application's three notification channels.
#pragma once

#include <memory>

#include <wx/frame.h>

#include "Utilities/Dependencies.h"
#include "gui/AppListeners.h"

class wxMenu;
class wxMenuItem;
class wxStaticBitmap;
class wxStatusBar;
struct UiConfig;
enum class CdvdSourceType : s32;

// Menu commands are fixed numbers, shared by the frame, its handlers and the recent-ISO list.
enum MenuIdentifiers {
    MenuId_Src_Iso = 22,
    MenuId_Src_Plugin = 23,
    MenuId_Src_NoDisc = 24,
    MenuId_Src_Unused1 = 25,
    MenuId_IsoSelector = 26,
    MenuId_RecentIsos_reservedStart = 27,
    MenuId_IsoBrowse = 127,
    MenuId_Boot_CDVD = 128,
    MenuId_Boot_CDVD2 = 129,
    MenuId_Boot_ELF = 130,
    MenuId_Sys_SuspendResume = 131,
    MenuId_Sys_Shutdown = 133,
    MenuId_Sys_LoadStates = 134,
    MenuId_Sys_SaveStates = 135,
    MenuId_EnableBackupStates = 136,
    MenuId_EnablePatches = 137,
    MenuId_EnableCheats = 138,
    MenuId_EnableHostFs = 139,
    MenuId_State_Load = 142,
    MenuId_State_Load01 = 143,
    MenuId_State_LoadBackup = 162,
    MenuId_State_Save = 165,
    MenuId_State_Save01 = 166,
    MenuId_Config_SysSettings = 186,
    MenuId_Config_McdSettings = 187,
    MenuId_Config_GSWindow = 188,
    MenuId_Config_GameDatabase = 189,
    MenuId_Config_AppSettings = 190,
    MenuId_Config_InterfaceConfig = 191,
    MenuId_Config_GS = 192,
    MenuId_Config_PAD = 193,
    MenuId_Config_SPU2 = 194,
    MenuId_Config_CDVD = 195,
    MenuId_Config_USB = 196,
    MenuId_Config_FireWire = 197,
    MenuId_Config_DEV9 = 198,
    MenuId_Config_Patches = 199,
    MenuId_Config_Multitap0Toggle = 200,
    MenuId_Config_Multitap1Toggle = 201,
    MenuId_PluginBase_Name = 256,
    MenuId_PluginBase_Settings = 257,
    MenuId_Video_CoreSettings = 512,
    MenuId_Video_WindowSettings = 513,
    MenuId_Console = 516,
    MenuId_Config_TraceLog = 520,
    MenuId_Config_ResetAll = 521,
    MenuId_CDVD_PluginMenu = 305,
};

// One plugin type's submenu: its name item, its settings item and, for the GS, the core's GS
// settings.
class PluginMenuRecord
{
public:
    PluginMenuRecord();
    ~PluginMenuRecord();
    PluginMenuRecord(const PluginMenuRecord&) = delete;
    PluginMenuRecord& operator=(const PluginMenuRecord&) = delete;

    // Indexes 7 and above are ignored.
    void Populate(s32 pluginIndex);
    // The submenu passes to the menu it is attached to.
    wxMenu* Release();
    wxMenu* Menu() const { return m_menu; }

    s32 index = -1;

private:
    wxMenu* m_menu;
    bool m_owned = true;
};

class MainFrame : public wxFrame
{
public:
    MainFrame(wxWindow* parent, const wxString& title);
    ~MainFrame() override;

    // Top-level windows owned by the frame go first.
    bool Destroy() override;
    // Mirrored into the program log window's status line while that window exists.
    void SetStatusText(const wxString& text, int number = 0) override;

    static wxMenu* BuildStateSubmenu(int baseId, int backupId);

    void RefreshVmControlItems();
    // With presetsOnly only the item that presets govern is touched.
    void SyncMenusWithConfig(const UiConfig& config, bool presetsOnly);
    void SyncMenusWithCurrentConfig();
    void RefreshCdvdSourceItems();
    void PluginStatusChanged(PluginStatus status);
    // Takes the application's "Iso Selector" submenu out of the CDVD menu without destroying it.
    void DetachIsoSelector();
    // Detaches the application's recent-ISO submenu (it outlives the frame) and its tracker.
    void LetGoOfRecentIsoList();

    wxMenu& CdvdMenu() const { return *m_menuCdvd; }
    wxMenu& SysMenu() const { return *m_menuSys; }
    wxMenuItem* LoadBackupItem() const { return m_loadBackupItem; }
    const PluginMenuRecord& PluginMenu(int index) const { return *m_pluginMenus[index]; }

    // The last position that a move docked the log window for; (-1, -1) before the first.
    static wxPoint lastMovedPosition;

protected:
    class PluginListener;
    class VmListener;
    class NoticeListener;

    void OnMoveAround(wxMoveEvent& event);
    void OnFocusOrActivate(wxEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void ConnectMenus();
    void PlaceLogBehind();

    // Menu commands.
    void Menu_BootCdvd_Click(wxCommandEvent& event);
    void Menu_FastBoot_Click(wxCommandEvent& event);
    void Menu_OpenELF_Click(wxCommandEvent& event);
    void Menu_SuspendResume_Click(wxCommandEvent& event);
    void Menu_SysShutdown_Click(wxCommandEvent& event);
    void Menu_Exit_Click(wxCommandEvent& event);
    void Menu_EnableBackupStates_Click(wxCommandEvent& event);
    void Menu_EnablePatches_Click(wxCommandEvent& event);
    void Menu_EnableCheats_Click(wxCommandEvent& event);
    void Menu_EnableHostFs_Click(wxCommandEvent& event);
    void Menu_Multitap_Click(wxCommandEvent& event);
    void Menu_CdvdSource_Click(wxCommandEvent& event);
    void Menu_IsoBrowse_Click(wxCommandEvent& event);
    void Menu_LoadStates_Click(wxCommandEvent& event);
    void Menu_LoadStateBackup_Click(wxCommandEvent& event);
    void Menu_SaveStates_Click(wxCommandEvent& event);
    void Menu_ShowConsole(wxCommandEvent& event);
    void Menu_NamedDialog_Click(wxCommandEvent& event);
    void Menu_ConfigPlugin_Click(wxCommandEvent& event);
    void Menu_ResetAllSettings_Click(wxCommandEvent& event);

public:
    void OnRunElf();
    void OnBrowseIso();
    void OnConfigurePlugin(int id);
    void OnClearAllSettings();

protected:
    std::unique_ptr<PluginListener> m_pluginListener;
    std::unique_ptr<VmListener> m_vmListener;
    std::unique_ptr<NoticeListener> m_noticeListener;

    wxStatusBar* m_statusBar = nullptr;
    wxStaticBitmap* m_background = nullptr;
    wxMenuBar* m_menubar = nullptr;
    wxMenu* m_menuCdvd = nullptr;
    wxMenu* m_menuSys = nullptr;
    wxMenu* m_menuConfig = nullptr;
    wxMenu* m_menuMisc = nullptr;
    wxMenu* m_loadStatesSubmenu = nullptr;
    wxMenu* m_saveStatesSubmenu = nullptr;
    wxMenuItem* m_menuItemConsole = nullptr;
    wxMenuItem* m_loadBackupItem = nullptr;
    std::unique_ptr<PluginMenuRecord> m_pluginMenus[7];
    // The recent-ISO tracker while it is on the frame's handler chain.
    wxEvtHandler* m_tracker = nullptr;
};

// The main frame, when the application and its frame exist; for the GUI thread.
MainFrame* existingMainFrame();

// The menu-state helpers for every thread: each re-posts itself to the GUI thread and returns at
// once; without a main frame they do nothing.
void enableStateMenus(bool enable);
void refreshVmMenusRunning();
void disableVmMenusWhileLoading();
void disableShutdownItem();
void enableStateMenusAsync();
void disableStateMenusAsync();
void refreshMenusOnExecutorIdle();

// The menu commands' shared operations.
void bootCdvdFromMenu(MainFrame& frame);
class VmPopupScope;
int SwapIsoOrRebootVm(wxWindow* owner, VmPopupScope& hold, const wxString& isoPath,
                      const wxString& descriptionText);
int SwapCdvdSourceOrRebootVm(wxWindow* owner, CdvdSourceType newSource);
bool selectIsoFile(wxWindow* owner, wxString& outPath);
bool selectElfFile(wxWindow* owner);
wxString isoFileFilter();
void wipeAllSettings();
// The heading of the reset confirmation.
wxString guiConfirmSysResetText();
