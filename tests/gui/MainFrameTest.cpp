// The main frame on a real display: its menu tree as the menus are tabled, the items that mirror
// the machine and the settings, where it puts itself and the log window, and the commands behind
// its items, with every popup and file dialog answered by the responder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "AppCoreTestSupport.h"
#include "SystemBase/LogSources.h"
#include "core/cdvd/CdvdSource.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramLogFrame.h"
#include "gui/SaveSlots.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/dialogs/NamedDialogs.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

// Last: the X11 headers define names the project's headers use.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace
{

// One menu line in the form the tests compare. Separators and submenus are rows too, so a whole
// menu becomes a flat list and a vector comparison covers order, texts and enabled state together.
// The check marks are left out, since they depend on the settings.
struct Row {
    int id;
    std::wstring label;
    std::string kind;
    std::wstring help;
    bool enabled;
    bool operator==(const Row& o) const
    {
        return id == o.id && label == o.label && kind == o.kind && help == o.help && enabled == o.enabled;
    }
};

// Lets the test library print a readable row when two lists differ, for example: 133 "Shutdown"
// normal "Wipes all internal VM states and shuts down plugins." off.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.id << " \"" << wxString(r.label).ToStdString() << "\" " << r.kind << " \""
               << wxString(r.help).ToStdString() << "\" " << (r.enabled ? "on" : "off");
}

// Stands for a separator in the expected and in the collected lists alike. walk pushes this
// constant instead of reading the item, so a separator's own id, label or state plays no part in
// the comparison.
const Row sep{-2, L"", "---", L"", true};

// Flattens a menu depth first: the row of a submenu comes first, then its contents, then the items
// after it. Nothing marks where a submenu ends, so the expected lists must insert the inner rows
// right behind the submenu's row. Labels keep their "&" mnemonics.
void walk(wxMenu* menu, std::vector<Row>& rows)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            rows.push_back(sep);
            continue;
        }
        // The submenu question comes first, because a submenu item also has a kind and would
        // otherwise be taken for one of the other sorts.
        const std::string kind = item->IsSubMenu()                 ? "submenu"
                                 : item->GetKind() == wxITEM_CHECK ? "check"
                                 : item->GetKind() == wxITEM_RADIO ? "radio"
                                                                   : "normal";
        rows.push_back({item->GetId(), item->GetItemLabel().ToStdWstring(), kind,
                        item->GetHelp().ToStdWstring(), item->IsEnabled()});
        if (item->IsSubMenu()) walk(item->GetSubMenu(), rows);
    }
}

// The expected contents of one plugin's submenu. The ids lie 16 apart: k = 0 gives 256 and 257, k
// = 3 gives 304 and 305, k = 6 gives 352 and 353. The GS menu, k = 0, has two more settings items
// and a separator in between. The settings item is expected to be enabled, since the tree is
// compared before the test sends a loaded or unloaded status.
std::vector<Row> pluginRows(int k, const wchar_t* shortName)
{
    std::vector<Row> rows{{256 + 16 * k, L"No plugin loaded", "normal", L"", false}, sep};
    if (k == 0) {
        rows.push_back({512, L"Core GS Settings...", "normal",
                        L"Modify hardware emulation settings regulated by the LUDRA core virtual machine.",
                        true});
        rows.push_back({513, L"Window Settings...", "normal",
                        L"Modify window and appearance options, including aspect ratio.", true});
        rows.push_back(sep);
    }
    rows.push_back({257 + 16 * k, L"Plugin Settings...", "normal",
                    std::wstring(L"Opens the ") + shortName + L" plugin's advanced settings dialog.", true});
    return rows;
}

// Ten slot items whose ids start one above the base: base 142 gives 143 to 152, base 165 gives 166
// to 175.
std::vector<Row> slotRows(int base)
{
    std::vector<Row> rows;
    for (int slot = 0; slot < 10; ++slot)
        rows.push_back({base + 1 + slot, L"Slot " + std::to_wstring(slot), "normal", L"", true});
    return rows;
}

// Adds the main frame to the machine and plugins of the base fixture. The frame is not opened in
// SetUp, because some tests must put settings in place before it is created.
class MainFrameTest : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        // The position is static and outlives a frame. A value left by an earlier test could make
        // the frame take a new move for one it has handled already.
        MainFrame::lastMovedPosition = wxPoint(-1, -1);
    }
    void TearDown() override
    {
        // The frame goes before the base fixture takes down what the frame's menus show.
        CloseFrame();
        AppCoreTest::TearDown();
    }

    MainFrame& OpenFrame()
    {
        frame = openMainFrame();
        return *frame;
    }
    void CloseFrame() { closeMainFrame(frame); }
    // Searches the whole menu bar and gives the first item with the id, or null. The tests use
    // most results directly, so an id that is not in the menus would crash rather than fail.
    wxMenuItem* Item(int id) { return frame->GetMenuBar()->FindItem(id); }
    // Sends the command as the menu would, and the handler has run by the time this returns. The
    // checked value travels only in the event; the item's own mark is not touched, so a test that
    // needs it calls Check first. As the command goes out by id, it also works for ids that have
    // no menu item.
    void Click(int id, bool checked = false)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(checked ? 1 : 0);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    MainFrame* frame = nullptr;
};

TEST_F(MainFrameTest, TheMenuTreeIsTheTabledOne)
{
    OpenFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(4u, bar->GetMenuCount());
    EXPECT_EQ(L"&System", bar->GetMenuLabel(0));
    EXPECT_EQ(L"CD&VD", bar->GetMenuLabel(1));
    EXPECT_EQ(L"&Config", bar->GetMenuLabel(2));
    EXPECT_EQ(L"&Misc", bar->GetMenuLabel(3));

    std::vector<Row> sys{
        {128, L"Boot CDVD (full)", "normal", L"Boot the VM using the current DVD or Iso source media", true},
        {129, L"Boot CDVD (fast)", "normal", L"Use fast boot to skip PS2 startup and splash screens", true},
        {130, L"Run ELF...", "normal", L"For running raw PS2 binaries directly", true},
        sep,
        {131, L"Pause/Resume", "normal", L"No emulation state is active; cannot suspend or resume.", false},
        sep,
        {134, L"Load state", "submenu", L"", true}};
    // walk descends into a submenu straight after its row, so the slots belong here and not at the
    // end.
    for (const Row& r : slotRows(142))
        sys.push_back(r);
    sys.push_back(sep);
    sys.push_back({162, L"Backup", "normal", L"", false});
    sys.push_back({135, L"Save state", "submenu", L"", true});
    for (const Row& r : slotRows(165))
        sys.push_back(r);
    for (const Row& r : std::vector<Row>{
             {136, L"Backup before save", "check", L"", true},
             sep,
             {137, L"Automatic Gamefixes", "check",
              L"Automatically applies needed Gamefixes to known problematic games", true},
             {138, L"Enable Cheats", "check", L"", true},
             {139, L"Enable Host Filesystem", "check", L"", true},
             sep,
             {133, L"Shutdown", "normal", L"Wipes all internal VM states and shuts down plugins.", false},
             {5006, L"Exit", "normal", L"Closing LUDRA may be hazardous to your health", true}})
        sys.push_back(r);

    std::vector<Row> cdvd{
        {26, L"Iso Selector", "submenu", L"", true},
        {127, L"Browse...", "normal", L"Browse for an Iso that is not in your recent history.", true},
        {305, L"Plugin Menu", "submenu", L"", false}};
    // These rows include 257 + 16 * 3 = 305, the same id as the submenu that holds them.
    for (const Row& r : pluginRows(3, L"CDVD"))
        cdvd.push_back(r);
    for (const Row& r :
         std::vector<Row>{sep,
                          {22, L"Iso", "radio", L"Makes the specified ISO image the CDVD source.", true},
                          {23, L"Plugin", "radio", L"Uses an external plugin as the CDVD source.", true},
                          {24, L"No disc", "radio",
                           L"Use this to boot into your virtual PS2's BIOS configuration.", true}})
        cdvd.push_back(r);

    std::vector<Row> config{{186, L"Emulation &Settings", "normal", L"", true},
                            {187, L"&Memory cards", "normal", L"", true},
                            {190, L"&Plugin/BIOS Selector", "normal", L"", true},
                            sep};
    const struct {
        int id;
        const wchar_t* label;
        int k;
        const wchar_t* shortName;
    } plugins[] = {{192, L"&Video (GS)", 0, L"GS"},
                   {194, L"&Audio (SPU2)", 2, L"SPU2"},
                   {193, L"&Controllers (PAD)", 1, L"PAD"},
                   {198, L"Dev9", 6, L"DEV9"},
                   {196, L"USB", 4, L"USB"},
                   {197, L"Firewire", 5, L"FW"}};
    // The menu order differs from the numbering of the plugins: Audio is k = 2 but comes before
    // Controllers, k = 1. The table gives k explicitly, and the ids inside the submenu follow from
    // it, such as 272 and 273 for the PAD.
    for (const auto& p : plugins) {
        config.push_back({p.id, p.label, "submenu", L"", true});
        for (const Row& r : pluginRows(p.k, p.shortName))
            config.push_back(r);
    }
    for (const Row& r :
         std::vector<Row>{sep,
                          {200, L"Multitap 1", "check", L"", true},
                          {201, L"Multitap 2", "check", L"", true},
                          sep,
                          {521, L"Clear all settings...", "normal",
                           L"Clears all LUDRA settings and re-runs the startup wizard.", true}})
        config.push_back(r);

    // Without a help text of its own, the toolkit's stock id brings the stock one.
    const std::vector<Row> misc{{516, L"Show Console", "check", L"", true},
                                sep,
                                {5014, L"About...", "normal", L"Show about dialog", true}};

    const std::vector<Row>* expected[4] = {&sys, &cdvd, &config, &misc};
    // Each menu is compared on its own, with its label in the trace, so a difference points to the
    // menu it is in.
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(bar->GetMenuLabel(m).ToStdString());
        std::vector<Row> rows;
        walk(bar->GetMenu(m), rows);
        EXPECT_EQ(*expected[m], rows);
    }
    // One id, two items: the search through the menu bar meets the CDVD menu's submenu first.
    ASSERT_NE(nullptr, Item(305));
    EXPECT_EQ(L"Plugin Menu", Item(305)->GetItemLabel());
    // The global pointer must name the item of the frame that is open now, because code outside
    // the frame can reach the item through it.
    EXPECT_EQ(frame->LoadBackupItem(), loadBackupMenuItem);
}

TEST_F(MainFrameTest, TheFrameItsTitleStatusLineAndLogo)
{
    OpenFrame();
    EXPECT_EQ(L"LUDRA  1.0.0 (modded)", frame->GetTitle());
    EXPECT_EQ(L"frame", frame->GetName());
    // Neither maximizing nor resizing is offered, so the size stays the one the logo gives.
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(L"status_line", status->GetName());
    ASSERT_EQ(2, status->GetFieldsCount());
    // 0.73 and 0.25 of the 380-pixel logo, truncated.
    EXPECT_EQ(277, status->GetStatusWidth(0));
    EXPECT_EQ(95, status->GetStatusWidth(1));
    EXPECT_EQ(L"", status->GetStatusText(0));
    EXPECT_EQ(L"NoDisc", status->GetStatusText(1));
    // Found by the toolkit's default name for a bitmap control, which holds as long as the frame
    // gives the logo no name of its own.
    wxWindow* logo = wxWindow::FindWindowByName(L"staticBitmap", frame);
    ASSERT_NE(nullptr, logo);
    EXPECT_EQ(wxSize(380, 180), logo->GetSize());
}

TEST_F(MainFrameTest, TheMachineItemsFollowTheCoreThread)
{
    // What the machine items should show in one state. active chooses between the Boot and Reboot
    // texts; shutdownOn is separate because an initialised plugin is enough to enable Shutdown
    // while there is still no machine to reboot.
    struct Expect {
        const char* why;
        const wchar_t* pause;
        const wchar_t* pauseHelp;
        bool pauseOn;
        bool active;
        bool shutdownOn;
    };
    const Expect none{"no machine, no plugin initialised",
                      L"Pause/Resume",
                      L"No emulation state is active; cannot suspend or resume.",
                      false,
                      false,
                      false};
    const Expect noneInit{"no machine, a plugin initialised",
                          L"Pause/Resume",
                          L"No emulation state is active; cannot suspend or resume.",
                          false,
                          false,
                          true};
    const Expect running{"running", L"Pause", L"Safely pauses emulation and preserves the PS2 state.",
                         true,      true,     true};
    const Expect paused{"paused", L"Pause", L"Safely pauses emulation and preserves the PS2 state.",
                        true,     true,     true};
    const Expect suspended{"suspended", L"Resume", L"Resumes the suspended emulation state.",
                           true,        true,      true};
    OpenFrame();
    // Refreshes the items itself before reading them, so each call compares the present state and
    // does not rely on a status having arrived.
    const auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.why);
        frame->RefreshVmControlItems();
        EXPECT_EQ(e.pause, Item(131)->GetItemLabel());
        EXPECT_EQ(e.pauseHelp, Item(131)->GetHelp());
        EXPECT_EQ(e.pauseOn, Item(131)->IsEnabled());
        EXPECT_EQ(e.active ? L"Reboot CDVD (full)" : L"Boot CDVD (full)", Item(128)->GetItemLabel());
        EXPECT_EQ(e.active ? L"Hard reset of the active VM."
                           : L"Boot the VM using the current DVD or Iso source media",
                  Item(128)->GetHelp());
        EXPECT_EQ(e.active ? L"Reboot CDVD (fast)" : L"Boot CDVD (fast)", Item(129)->GetItemLabel());
        EXPECT_EQ(e.active ? L"Reboot using fast BOOT (skips splash screens)"
                           : L"Use fast boot to skip PS2 startup and splash screens",
                  Item(129)->GetHelp());
        EXPECT_EQ(e.shutdownOn, Item(133)->IsEnabled());
    };
    check(none);
    // Initialising the plugins alone enables Shutdown and leaves the other texts as they were.
    // They are shut down again so that the run below starts from the same point as the first
    // check.
    plugins->Init();
    check(noneInit);
    plugins->Shutdown();

    ResumeAndRun(1);
    check(running);
    {
        // While the scope holds the machine, the items read as for a running one. Permission to
        // resume is given inside, so the machine can go on when the scope ends, and the suspend
        // after it is a change of its own.
        VmPauseScope pause;
        pause.PermitResume();
        check(paused);
    }
    core->Suspend();
    check(suspended);

    // Any status refreshes, None included.
    Item(131)->SetItemLabel(L"stale");
    // The label was spoiled by hand just before, so it can read "Resume" again only if this status
    // led to a refresh.
    testApp().DispatchVmStatus(VmStatus_None);
    EXPECT_EQ(L"Resume", Item(131)->GetItemLabel());
}

TEST_F(MainFrameTest, PluginItemsFollowLoadingAndUnloading)
{
    OpenFrame();
    const wchar_t* const types[7] = {L"GS", L"PAD", L"SPU2", L"CDVD", L"USB", L"FW", L"DEV9"};
    // The labels follow the statuses, so the test sends the status itself after the plugins have
    // changed. The types are listed in the order of the plugin numbers, which makes k serve both
    // as the menu's index and for the ids.
    testApp().DispatchEvent(PluginStatus_Loaded);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        wxMenu* menu = frame->PluginMenu(k).Menu();
        // The spies' name and their interface version 1.2.3.
        EXPECT_EQ(std::wstring(L"fixture PluginType_") + types[k] + L" 1.2.3",
                  menu->GetLabel(256 + 16 * k).ToStdWstring());
        EXPECT_TRUE(menu->IsEnabled(257 + 16 * k));
    }
    // Unloading comes first and the status second: the handler looks at which plugins are loaded
    // when it runs.
    plugins->Unload();
    testApp().DispatchEvent(PluginStatus_Unloaded);
    for (int k = 0; k < 7; ++k) {
        wxMenu* menu = frame->PluginMenu(k).Menu();
        EXPECT_EQ(L"No plugin loaded", menu->GetLabel(256 + 16 * k));
        EXPECT_FALSE(menu->IsEnabled(257 + 16 * k));
    }
    // Loading relabels only the loaded ones.
    wxString names[PluginId_Count];
    spyNames(names);
    // One plugin alone is loaded, then the general status is sent. The PAD's item, 256 + 16 = 272,
    // gets its name, while the GS menu has to keep the unloaded label and its disabled settings
    // item.
    plugins->LoadPlugin(PluginId_PAD, names[PluginId_PAD]);
    testApp().DispatchEvent(PluginStatus_Loaded);
    EXPECT_EQ(L"fixture PluginType_PAD 1.2.3", frame->PluginMenu(1).Menu()->GetLabel(256 + 16));
    EXPECT_EQ(L"No plugin loaded", frame->PluginMenu(0).Menu()->GetLabel(256));
    EXPECT_FALSE(frame->PluginMenu(0).Menu()->IsEnabled(257));
}

TEST_F(MainFrameTest, SyncWithTheSettings)
{
    OpenFrame();
    const struct {
        const char* why;
        bool presets, presetsOnly, flags;
        bool patchesOn, othersChecked;
    } cases[] = {
        {"all set, no presets", false, false, true, true, true},
        {"presets govern the game fixes item: disabled, still checked", true, false, true, false, true},
        {"presets only: the others keep their marks", false, true, false, true, true},
        {"all clear", false, false, false, true, false},
    };
    // The cases build on one another and must keep their order. The third changes presets only and
    // clears the flags, and its other items are still checked because the second case left them
    // so. The fourth then clears them, which shows that the third really skipped them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Works on a copy: the menus are synchronised with the settings passed in, and the live
        // ones stay as they were.
        UiConfig config(uiConfig());
        config.EnablePresets = c.presets;
        config.Core.EnablePatches = config.Core.BackupSavestate = config.Core.EnableCheats =
            config.Core.HostFs = config.Core.MultitapPort0_Enabled = config.Core.MultitapPort1_Enabled =
                c.flags;
        frame->SyncMenusWithConfig(config, c.presetsOnly);
        // The game fixes item takes its mark from the flag in all four cases, even when only
        // presets are synchronised. It is disabled just where the presets are on.
        EXPECT_EQ(c.flags, Item(137)->IsChecked());
        EXPECT_EQ(c.patchesOn, Item(137)->IsEnabled());
        for (int id : {136, 138, 139, 200, 201})
            EXPECT_EQ(c.othersChecked, Item(id)->IsChecked()) << id;
    }
    const struct {
        CdvdSourceType source;
        int radio;
        const wchar_t* name;
        bool pluginMenu;
    } sources[] = {{CdvdSourceType::Iso, 22, L"Iso", false},
                   {CdvdSourceType::Plugin, 23, L"Plugin", true},
                   {CdvdSourceType::NoDisc, 24, L"NoDisc", false}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.radio);
        // The setting is written directly, which tells the menus nothing; the refresh call below
        // is what brings the radio items, the status line and the plugin submenu into line.
        uiConfig().CdvdSource = s.source;
        frame->RefreshCdvdSourceItems();
        EXPECT_TRUE(Item(s.radio)->IsChecked());
        EXPECT_EQ(s.name, frame->GetStatusBar()->GetStatusText(1));
        EXPECT_EQ(s.pluginMenu, Item(305)->IsEnabled());
    }
}

TEST_F(MainFrameTest, WhereTheFrameAndTheLogWindowGo)
{
    const wxRect screen = guiScreenRect();
    // The frame's width is the logo's; its 32-pixel strip must lie on the screen.
    OpenFrame();
    // Measured on a first frame, because the case at the right edge needs the real width. On a
    // screen 1280 wide, a frame of 400 fits at x = 880 and no longer at 881.
    const int width = frame->GetSize().x;
    CloseFrame();
    // The last case leaves 31 rows between the frame's top and the bottom of the screen, one less
    // than the strip needs.
    const struct {
        const char* why;
        wxPoint saved;
        bool kept;
    } cases[] = {
        {"fits exactly at the right edge", wxPoint(screen.width - width, 10), true},
        {"one pixel off the right edge", wxPoint(screen.width - width + 1, 10), false},
        {"one pixel off the bottom", wxPoint(0, screen.height - 31), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Written before the frame is opened, since the frame takes its place from the settings as
        // it is created.
        uiConfig().MainGuiPosition = c.saved;
        OpenFrame();
        if (c.kept)
            EXPECT_EQ(c.saved, frame->GetPosition());
        else
            EXPECT_EQ(frame->GetPosition(), uiConfig().MainGuiPosition) << "the actual position is stored";
        // Together with the check above: a place that does not fit is replaced in the settings,
        // not just passed over for this run.
        if (!c.kept) EXPECT_NE(c.saved, uiConfig().MainGuiPosition);
        CloseFrame();
    }

    ProgramLogSection& log = uiConfig().ProgramLog;
    log.AutoDock = false;
    // Both measures are out of range: the width is raised to 160 and the height cut down to the
    // screen's. From y = 10 even a log window exactly as high as the screen would reach past the
    // bottom, so the position falls back to the default.
    log.DisplaySize = wxSize(100, 5000);
    log.DisplayPosition = wxPoint(10, 10);
    OpenFrame();
    EXPECT_EQ(wxSize(160, screen.height), log.DisplaySize);
    EXPECT_EQ(wxDefaultPosition, log.DisplayPosition) << "a rectangle taller than the screen does not fit";
    CloseFrame();

    // With docking on, the saved position is ignored: the log window goes to the frame's right
    // side, level with its top.
    log.AutoDock = true;
    OpenFrame();
    EXPECT_EQ(frame->GetPosition() + wxSize(frame->GetSize().x, 0), log.DisplayPosition);
    frame->Show();
    // Two moves to one position dock once: the second finds the position handled.
    const auto move = [&](wxPoint to) {
        // The event only reports a move; it does not move the frame. That is why the expected
        // values below come from the frame's own rectangle and not from the position in the event.
        wxMoveEvent event(to);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    };
    move(wxPoint(40, 50));
    const wxRect rect = frame->GetRect();
    // One pixel further left than at the opening: a frame at x = 40 and 400 wide puts the log at
    // 440 when it opens, but at 439, its last column, after a move.
    EXPECT_EQ(wxPoint(rect.x + rect.width - 1, rect.y), log.DisplayPosition);
    // A marker that docking would overwrite. It survives the second event because that event
    // brings the same position again.
    log.DisplayPosition = wxPoint(1, 1);
    move(wxPoint(40, 50));
    EXPECT_EQ(wxPoint(1, 1), log.DisplayPosition);
    EXPECT_EQ(frame->GetPosition(), uiConfig().MainGuiPosition);
}

// The X windows of the two frames in the stacking order, bottom first.
std::vector<Window> stackingOrder()
{
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // Makes the server carry out the requests still queued here, such as a raise, before the order
    // is read. Without it the list could show the state from before the request.
    XSync(display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> order;
    // XQueryTree lists the root's children from the bottom to the top, so a higher index means
    // nearer to the viewer. The list covers all children of the root, not just the two frames; a
    // failed query gives an empty one.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        order.assign(children, children + count);
        XFree(children);
    }
    return order;
}

// The widget must already have its native window, so callers wait until the frame is shown.
Window xWindowOf(wxWindow* window)
{
    return gdk_x11_window_get_xid(gtk_widget_get_window(window->GetHandle()));
}

TEST_F(MainFrameTest, TheLogWindowGoesBehindTheFrameAndFollowsTheConsoleItem)
{
    OpenFrame();
    frame->Show();
    testApp().ShowProgramLogWindow();
    ProgramLogFrame* log = testApp().GetProgramLog();
    ASSERT_NE(nullptr, log);
    log->Show();
    pumpEventsUntil([&] { return frame->IsShownOnScreen() && log->IsShownOnScreen(); });
    const Window frameWindow = xWindowOf(frame), logWindow = xWindowOf(log);
    // The index in the stacking order, or the length of the list for a window that is not in it.
    // Two missing windows would compare equal and fail the first check in the loop.
    const auto position = [](const std::vector<Window>& order, Window w) {
        return std::find(order.begin(), order.end(), w) - order.begin();
    };

    const struct {
        const char* why;
        wxEventType type;
    } events[] = {{"activated", wxEVT_ACTIVATE}, {"focus gained", wxEVT_SET_FOCUS}};
    for (const auto& e : events) {
        SCOPED_TRACE(e.why);
        // Puts the log window on top for each event, since the previous round left it behind the
        // frame and there would be nothing left to correct.
        log->Raise();
        std::vector<Window> order = stackingOrder();
        ASSERT_GT(position(order, logWindow), position(order, frameWindow)) << "the log on top to begin with";
        const wxRect before = log->GetRect();
        // The two events need objects of different classes, because the handlers receive them as
        // the class that belongs to the event type.
        if (e.type == wxEVT_ACTIVATE) {
            wxActivateEvent event(wxEVT_ACTIVATE, true, frame->GetId());
            event.SetEventObject(frame);
            frame->GetEventHandler()->ProcessEvent(event);
        } else {
            wxFocusEvent event(wxEVT_SET_FOCUS, frame->GetId());
            event.SetEventObject(frame);
            frame->GetEventHandler()->ProcessEvent(event);
        }
        order = stackingOrder();
        // Not merely lower but next to it: with the frame at index 7, the log window must be at 6,
        // with no other window in between.
        EXPECT_EQ(position(order, frameWindow) - 1, position(order, logWindow))
            << "directly behind the frame";
        EXPECT_EQ(before, log->GetRect()) << "neither moved nor resized";
    }

    // "Show Console" tells an open log window to open (5000) or close (5001).
    std::vector<int> commands;
    // Listens in front of the log window's own handling. Skip passes the command on, so the window
    // still reacts to it. The handler is a local and must be taken off the window again before it
    // goes out of scope.
    wxEvtHandler recorder;
    recorder.Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
        commands.push_back(event.GetId());
        event.Skip();
    });
    log->PushEventHandler(&recorder);
    Click(516, false);
    EXPECT_FALSE(uiConfig().ProgramLog.Visible);
    // The setting changes within the click, but the command reaches the log window through the
    // event loop. Waiting for it before the next click keeps the two in order.
    pumpEventsUntil([&] { return commands.size() >= 1; });
    Click(516, true);
    EXPECT_TRUE(uiConfig().ProgramLog.Visible);
    pumpEventsUntil([&] { return commands.size() >= 2; });
    log->RemoveEventHandler(&recorder);
    EXPECT_EQ((std::vector<int>{wxID_CLOSE, wxID_OPEN}), commands);
}

// ---------------------------------------------------------------------------------------------
// Commands

struct FileAnswer {
    wxString path; // empty: cancel
    // The wildcard, folder and name the dialog was opened with, in this order. Stays empty when
    // the dialog was never shown.
    std::vector<std::string> seen;
};

// Answers the file dialogs and the other dialogs in turn, each with the next answer of its list
// (Cancel past the end), recording the titles; texts, when given, gets every dialog's labels,
// each followed by "|"; tick ticks the dialogs' check boxes.
ScopedModalResponder::Answer answerDialogs(std::vector<std::wstring>& titles, std::vector<FileAnswer*> files,
                                           std::vector<int> buttons,
                                           std::vector<std::wstring>* texts = nullptr, bool tick = false)
{
    // The positions in the lists are shared, so they advance although the closure cannot change
    // its own members, and copies of the closure continue from the same place. titles is held by
    // reference and the file answers by pointer; both must outlive the responder.
    auto fileIndex = std::make_shared<size_t>(0);
    auto buttonIndex = std::make_shared<size_t>(0);
    return [&titles, files, buttons, fileIndex, buttonIndex, texts, tick](wxDialog& dialog) {
        // Runs for file dialogs too, which then add an empty entry, so texts and titles have the
        // same length and one index fits both.
        if (texts) {
            std::wstring labels;
            for (wxWindow* child : dialog.GetChildren())
                if (auto* text = dynamic_cast<WrappingStaticText*>(child))
                    labels += text->GetLabel().ToStdWstring() + L"|";
            texts->push_back(labels);
        }
        if (tick)
            if (auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(L"check"))) box->SetValue(true);
        if (wxFileDialog* fd = dynamic_cast<wxFileDialog*>(&dialog)) {
            titles.push_back(fd->GetMessage().ToStdWstring());
            // A dialog too many is cancelled, but its title is in the list by now, so it shows up
            // in the comparison instead of leaving the test waiting. The int casts give the
            // closure's return statements one common type.
            if (*fileIndex >= files.size()) return int(wxID_CANCEL);
            FileAnswer* answer = files[(*fileIndex)++];
            // Read before SetPath, which would replace the folder and name the program had set.
            answer->seen = {fd->GetWildcard().ToStdString(), fd->GetDirectory().ToStdString(),
                            fd->GetName().ToStdString()};
            if (answer->path.IsEmpty()) return int(wxID_CANCEL);
            fd->SetPath(answer->path);
            return int(wxID_OK);
        }
        titles.push_back(dialog.GetTitle().ToStdWstring());
        if (*buttonIndex >= buttons.size()) return int(wxID_CANCEL);
        return buttons[(*buttonIndex)++];
    };
}

// The content does not matter, only that the file exists. The path is handed back so that a call
// can stand where a path is needed.
std::string writeFile(const std::string& path)
{
    std::ofstream(path) << "x";
    return path;
}

TEST_F(MainFrameTest, IsoPatternsAndTheFileDialogs)
{
    EXPECT_EQ(L"*.iso;*.ISO;*.mdf;*.MDF;*.nrg;*.NRG;*.bin;*.BIN;*.img;*.IMG", isoFileFilter());
    OpenFrame();
    const std::string dir = settings.root + "/isos";
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string iso = writeFile(dir + "/game.iso");
    std::vector<std::wstring> titles;
    FileAnswer answer{wxFromUtf8(iso)};
    // The starting folder is the parent of the one the image is in. The dialog must open here, and
    // the setting must afterwards name the image's folder, so both the reading and the storing are
    // seen.
    uiConfig().Folders.RunIso = wxDirName(wxFromUtf8(settings.root));
    wxString chosen;
    {
        ScopedModalResponder responder(answerDialogs(titles, {&answer}, {}));
        // This function hands the path back through its argument, while selectElfFile below stores
        // its choice in CurrentELF itself.
        ASSERT_TRUE(selectIsoFile(frame, chosen));
    }
    EXPECT_EQ(wxFromUtf8(iso), chosen);
    EXPECT_EQ(std::vector<std::wstring>{L"Select CDVD source iso..."}, titles);
    // The combined filter takes the disc patterns and adds "*.dump". Each disc extension appears
    // in small and capital letters because file names are matched by case on this platform.
    EXPECT_EQ("All Supported (iso mdf nrg bin img "
              ".dump)|*.iso;*.ISO;*.mdf;*.MDF;*.nrg;*.NRG;*.bin;*.BIN;*.img;*.IMG;"
              "*.dump|Disc Images (iso mdf nrg bin "
              "img)|*.iso;*.ISO;*.mdf;*.MDF;*.nrg;*.NRG;*.bin;*.BIN;*.img;*.IMG|"
              "Blockdumps (.dump)|*.dump|All Files (*.*)|*.*",
              answer.seen[0]);
    EXPECT_EQ(settings.root, answer.seen[1]);
    EXPECT_EQ("filedlg", answer.seen[2]);
    EXPECT_EQ(wxDirName(wxFromUtf8(dir)).ToString(), uiConfig().Folders.RunIso.ToString());

    const std::string elf = writeFile(dir + "/prog.elf");
    FileAnswer elfAnswer{wxFromUtf8(elf)};
    titles.clear();
    uiConfig().Folders.RunELF = wxDirName(wxFromUtf8(settings.root));
    {
        ScopedModalResponder responder(answerDialogs(titles, {&elfAnswer}, {}));
        ASSERT_TRUE(selectElfFile(frame));
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Select ELF file..."}, titles);
    EXPECT_EQ("ELF Files (.elf)|*.elf;*.ELF|All Files (*.*)|*.*", elfAnswer.seen[0]);
    EXPECT_EQ(settings.root, elfAnswer.seen[1]);
    EXPECT_EQ(wxFromUtf8(elf), uiConfig().CurrentELF);
    EXPECT_EQ(wxDirName(wxFromUtf8(dir)).ToString(), uiConfig().Folders.RunELF.ToString());

    // An empty path makes the responder cancel, and the function reports that nothing was chosen.
    FileAnswer cancel;
    {
        ScopedModalResponder responder(answerDialogs(titles, {&cancel}, {}));
        EXPECT_FALSE(selectElfFile(frame));
    }
}

TEST_F(MainFrameTest, TheOptionsInTheMenusAreStoredAndSaved)
{
    OpenFrame();
    const struct {
        int id;
        const char* key;
        // A function and not a reference, so that the value is read from the settings that are
        // live after the click.
        std::function<bool()> field;
    } cases[] = {
        {136, "BackupSavestate", [] { return bool(uiConfig().Core.BackupSavestate); }},
        {137, "EnablePatches", [] { return bool(uiConfig().Core.EnablePatches); }},
        {138, "EnableCheats", [] { return bool(uiConfig().Core.EnableCheats); }},
        {139, "HostFs", [] { return bool(uiConfig().Core.HostFs); }},
        {200, "MultitapPort0_Enabled", [] { return bool(uiConfig().Core.MultitapPort0_Enabled); }},
        {201, "MultitapPort1_Enabled", [] { return bool(uiConfig().Core.MultitapPort1_Enabled); }},
    };
    // Switches each option on and later off again, so that at least one of the two clicks is a
    // real change, whatever the option's value was at the start.
    for (bool on : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            // A real click changes the item's mark before the command goes out. Click sends only
            // the command, so the mark is set here.
            Item(c.id)->Check(on);
            Click(c.id, on);
            EXPECT_EQ(on, c.field());
            pumpEventsUntil([] { return true; });
            std::ifstream in(vmIniPath().ToStdString());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The file is searched as text, for example for "HostFs=enabled", which also fixes the
            // spelling in which the option is written.
            EXPECT_NE(std::string::npos, text.find(std::string(c.key) + "=" + (on ? "enabled" : "disabled")))
                << text;
        }

    uiConfig().ProgramLog.Visible = true;
    Click(516, false);
    EXPECT_FALSE(uiConfig().ProgramLog.Visible);
    Click(516, true);
    EXPECT_TRUE(uiConfig().ProgramLog.Visible);
}

TEST_F(MainFrameTest, SlotAndDialogCommands)
{
    OpenFrame();
    // Without a machine each item selects its slot and the command refuses.
    const struct {
        int id;
        int slot;
        const wchar_t* line;
    } slots[] = {{143, 0, L"Load state: Aborting (VM is not active)."},
                 {152, 9, L"Load state: Aborting (VM is not active)."},
                 {153, 10, L"Load state: Aborting (VM is not active)."},
                 {162, 10, L"Load state: Aborting (VM is not active)."}, // the backup keeps the slot
                 {166, 0, L"Save state: Aborting (VM is not active)."},
                 {175, 9, L"Save state: Aborting (VM is not active)."},
                 {176, 10, L"Save state: Aborting (VM is not active)."}};
    // The table's order counts: the backup, 162, must leave the slot alone, and the 10 it expects
    // is what 153 selected just before. 153 and 176 lie one past the slot rows of the menus; their
    // commands are connected all the same and select slot 10.
    for (const auto& s : slots) {
        SCOPED_TRACE(s.id);
        // Drops the earlier output, so the last line checked below is the one this command wrote.
        ConsoleRecorder::Get().Take();
        Click(s.id);
        EXPECT_EQ(s.slot, savestateSlot);
        const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(s.line, lines.back());
    }

    const struct {
        int id;
        const wchar_t* name;
        const wchar_t* page;
    } dialogs[] = {{186, L"CoreSettings", L""},
                   {512, L"CoreSettings", L"GS"},
                   {513, L"CoreSettings", L"GS Window"},
                   {188, L"CoreSettings", L"GS Window"},
                   {187, L"McdConfig", L""},
                   {189, L"GameDatabase", L""},
                   {190, L"AppSettings", L""},
                   {520, L"TraceLogSettings", L""},
                   {5014, L"AboutBox", L""}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.id);
        // These dialogs do not block: the click returns and the dialog is found open. 188, 189 and
        // 520 have no item in the menu tree tested above, but their commands work.
        Click(d.id);
        wxWindow* dialog = findNamedDialog(d.name);
        ASSERT_NE(nullptr, dialog);
        EXPECT_TRUE(dialog->IsShown());
        // An empty page in the table means that the page is not checked. The others must open on
        // the page named, even when the dialog is already open on a different one.
        if (*d.page) {
            auto* paged = dynamic_cast<ListbookConfigDialog*>(dialog);
            ASSERT_NE(nullptr, paged);
            EXPECT_EQ(d.page, paged->GetListbook()->GetPageText(paged->GetListbook()->GetSelection()));
        }
    }
    // One instance per name.
    int count = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == L"Dialog:CoreSettings") ++count;
    // Four of the commands above ask for CoreSettings: 186, 512, 513 and 188. They must have
    // shared one window.
    EXPECT_EQ(1, count);
    std::vector<std::wstring> titles;
    {
        // Unlike the ones above this dialog is modal, and the click would not return without an
        // answer.
        ScopedModalResponder responder(answerDialogs(titles, {}, {wxID_OK}));
        Click(191);
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Appearance/Themes - LUDRA"}, titles);
    // Destroying a top-level window only marks it for deletion at a later idle moment, so the list
    // can be walked while this is done.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName().StartsWith(L"Dialog:")) w->Destroy();
}

TEST_F(MainFrameTest, PluginSettingsSaveThePluginAroundAPause)
{
    OpenFrame();
    ResumeAndRun(1);
    LogLines("");
    // 192 to 199 are connected and ignored.
    for (int id = 192; id <= 199; ++id)
        Click(id);
    // The work behind such commands is done on the executor's thread, so an unwanted call would
    // show in the log only after the queue has run dry.
    DrainExecutor();
    EXPECT_TRUE(LogLines("GSfreeze").empty());
    const struct {
        int id;
        // The ids are the settings items, 257 + 16 * k: k = 0 is the GS, k = 3 the CDVD with 305
        // and k = 6 the DEV9 with 353.
        const char* plugin;
    } cases[] = {{257, "GS"}, {305, "CDVD"}, {353, "DEV9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Click(c.id);
        DrainExecutor();
        // In the expected lines the first number is the kind of call, 2 to size, 1 to save and 0
        // to load, and the second is the size, 8 for the spies. Four calls in this order mean one
        // save before the close and one load after it.
        const std::string freeze = std::string(c.plugin) + "freeze";
        // The state is sized and kept, the plugin closed, then sized again and the kept state read back.
        EXPECT_EQ(
            (std::vector<std::string>{freeze + " 2 0", freeze + " 1 8", freeze + " 2 0", freeze + " 0 8"}),
            LogLines(freeze.c_str()));
        // The machine was running before the click and has to be running again, without anything
        // else resuming it.
        EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    }
}

TEST_F(MainFrameTest, SwitchingTheCdvdSource)
{
    OpenFrame();
    ConsoleRecorder::Get().Take();
    uiConfig().CdvdSource = CdvdSourceType::Iso;
    frame->RefreshCdvdSourceItems();
    std::vector<std::wstring> titles;
    {
        // No answers are prepared, so any dialog would leave its title in the list, which must be
        // empty afterwards. Both calls give wxID_CANCEL, although the second one does change the
        // source: the result speaks of the question, not of the setting.
        ScopedModalResponder responder(answerDialogs(titles, {}, {}));
        // The same source: nothing asked, nothing changed.
        EXPECT_EQ(wxID_CANCEL, SwapCdvdSourceOrRebootVm(frame, CdvdSourceType::Iso));
        // No machine: the setting changes, the line is logged, nothing is asked.
        EXPECT_EQ(wxID_CANCEL, SwapCdvdSourceOrRebootVm(frame, CdvdSourceType::Plugin));
    }
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(CdvdSourceType::Plugin, uiConfig().CdvdSource);
    EXPECT_TRUE(Item(23)->IsChecked());
    EXPECT_TRUE(Item(305)->IsEnabled());
    bool logged = false;
    // The message must stand somewhere after the start of its line; the characters before it are
    // the indentation.
    for (const std::wstring& line : ConsoleRecorder::Get().Lines()) {
        const size_t at = line.find(L"(CdvdSource) HotSwapping CDVD source types from Iso to Plugin.");
        // Indented one level.
        if (at != std::wstring::npos && at > 0) logged = true;
    }
    EXPECT_TRUE(logged);

    // With a machine: Cancel keeps the source and puts the radio check back. The Iso source is
    // asked for only with an image that opens.
    uiConfig().CurrentIso = wxFromUtf8(LUDRA_GUI_TEST_DISC);
    ResumeAndRun(1);
    ASSERT_TRUE(core->IsMachineActive());
    // A click on a radio item moves the mark before the command is sent. This puts the menu in
    // that state, so that Cancel has something to put back.
    Item(22)->Check(true);
    wxString heading;
    {
        ScopedModalResponder responder([&](wxDialog& dialog) {
            titles.push_back(dialog.GetTitle().ToStdWstring());
            // Takes the first text label of the dialog, and ignores the later ones.
            for (wxWindow* child : dialog.GetChildren())
                if (auto* text = dynamic_cast<WrappingStaticText*>(child))
                    if (heading.IsEmpty()) heading = text->GetLabel();
            return int(wxID_CANCEL);
        });
        Click(22);
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Confirm CDVD source change"}, titles);
    EXPECT_EQ(
        L"You've selected to switch the CDVD source from Plugin to Iso.\n\nDo you want to swap discs or boot "
        L"the new image (system reset)?",
        heading);
    EXPECT_EQ(CdvdSourceType::Plugin, uiConfig().CdvdSource);
    EXPECT_TRUE(Item(23)->IsChecked());
    // Whatever the cancelled question had held up is done once the queue is empty, so the state
    // below is the settled one.
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());

    // Swap: the source changes and the machine runs on. The question's loop runs events that
    // replace the record (an apply, a settings load) and free the old one: the change reaches
    // the record that is live after it.
    titles.clear();
    {
        // 4998 is the button for swapping, and the function gives it back unchanged. The answer
        // itself comes from the usual responder; the closure around it only adds the change of
        // settings first.
        const ScopedModalResponder::Answer swap = answerDialogs(titles, {}, {4998});
        ScopedModalResponder responder([&](wxDialog& dialog) {
            // Publishes a copy as the live record, and the idle queue then frees the old one. A
            // reference to the settings taken before the question would now point to freed memory,
            // so the function has to fetch them again after the dialog.
            publishUiConfig(new UiConfig(uiConfig()));
            testApp().DispatchIdleQueue();
            return swap(dialog);
        });
        EXPECT_EQ(4998, SwapCdvdSourceOrRebootVm(frame, CdvdSourceType::NoDisc));
    }
    EXPECT_EQ(CdvdSourceType::NoDisc, uiConfig().CdvdSource);
    EXPECT_FALSE(Item(305)->IsEnabled());
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
}

// Both files are opened as binary so that the image is copied byte for byte. The target is closed
// at the end of the statement, so the copy is complete when its path is handed back.
std::string copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
    return to;
}

const wxString smallDisc = wxFromUtf8(LUDRA_GUI_TEST_DISC);

const std::wstring selectIso = L"Select CDVD source iso...";
const std::wstring notFound = L"ISO file not found!";
const std::wstring confirmReset = L"Confirm PS2 Reset";

// The text as answerDialogs collects it: the whole notice is a single label, hence one "|" at the
// very end.
std::wstring notFoundText(const wxString& path)
{
    return L"An error occurred while trying to open the file:\n\n" + path.ToStdWstring() +
           L"\n\nError: The configured ISO file does not exist.  Click OK to select a new ISO source for "
           L"CDVD.|";
}

// Adds the means to test a boot: a machine started from a known image, a record of the requests
// posted, and a wait for the reset that a boot brings.
class MainFrameBootTest : public MainFrameTest
{
protected:
    // Runs the machine from the image, as a boot from it leaves it.
    void RunFrom(const wxString& image)
    {
        uiConfig().CdvdSource = CdvdSourceType::Iso;
        uiConfig().CurrentIso = image;
        // Asks for one loop more than have run so far, so that a run from earlier in the same test
        // does not satisfy the wait. The checks after it end only this helper when they fail, not
        // the test that called it.
        ResumeAndRun(scriptedEe::runLoops.load() + 1);
        ASSERT_EQ(image, cdvdGetSourceFile(CdvdSourceType::Iso));
        ASSERT_EQ(CdvdSourceType::Iso, cdvdGetSourceType());
    }
    // After a boot request: the machine reset and running again.
    void WaitForTheBoot()
    {
        // A running machine alone proves nothing, since the old one may not have stopped yet; the
        // Reset status must have come first. For the same reason a test empties the statuses
        // before it asks for the boot, or a Reset from an earlier one would end the wait too soon.
        pumpEventsUntil([&] {
            for (const std::string& s : statuses.seen)
                if (s == "Reset") return core->GetExecutionState() == VmThreadState::Running;
            return false;
        });
    }
    RequestLog requests;
};

TEST_F(MainFrameBootTest, BootingFromTheMenuAsksForWhatIsMissing)
{
    OpenFrame();
    const wxString folder = wxFromUtf8(settings.root + "/isos");
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // A copy, because one of the cases deletes the file after the machine has started from it.
    const wxString removed = wxFromUtf8(copyFile(LUDRA_GUI_TEST_DISC, settings.root + "/removed.iso"));
    const std::wstring resetText = L"This action will reset the existing PS2 virtual machine state; all "
                                   L"current progress will be lost.  Are you sure?|";
    const struct Case {
        const char* why;
        int id; // 128 boots in full, 129 fast
        std::function<void()> before;
        wxString chosen; // the file dialog's answer; empty: Cancel
        std::vector<int> buttons;
        std::vector<std::wstring> titles;
        std::wstring firstText; // the first dialog's labels, unless empty
        bool boots;
    } cases[] = {
        {"no machine, no image: the file dialog at once; cancelled, nothing boots",
         128,
         [&] { uiConfig().CurrentIso = wxString(); },
         wxString(),
         {},
         {selectIso},
         L"",
         false},
        {"no machine, a folder for the image: a missing file, the notice, then the dialog",
         129,
         [&] { uiConfig().CurrentIso = folder; },
         wxString(),
         {wxID_OK},
         {notFound, selectIso},
         notFoundText(folder),
         false},
        {"running from an image removed since: the notice and the dialog; cancelled, the machine runs on",
         128,
         [&] {
             RunFrom(removed);
             wxRemoveFile(removed);
         },
         wxString(),
         {wxID_OK},
         {notFound, selectIso},
         notFoundText(removed),
         false},
        {"running, the image there: the reset is confirmed first; declined, the machine runs on",
         129,
         [&] { uiConfig().CurrentIso = smallDisc; },
         wxString(),
         {wxID_CANCEL},
         {confirmReset},
         resetText,
         false},
        {"running, no image: the one chosen is kept, the reset confirmed, the machine boots from it",
         128,
         [&] { uiConfig().CurrentIso = wxString(); },
         smallDisc,
         {wxID_YES},
         {selectIso, confirmReset},
         L"",
         true},
    };
    // The cases share one machine and must run in this order: the first two need none, the third
    // starts it, and the last two rely on it still running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uiConfig().CdvdSource = CdvdSourceType::Iso;
        // Set to the opposite of what the command should leave: the full boot, 128, starts from
        // true and must end with false, the fast one, 129, the other way round. This holds for the
        // cancelled cases too.
        uiConfig().Core.FastBoot = c.id == 128;
        c.before();
        TakeStatuses();
        // The result is dropped on purpose: asking takes the requests noted so far, so the count
        // after the click covers this case alone.
        requests.Posted(L"");
        std::vector<std::wstring> titles, texts;
        // Handed to the responder even where no file dialog is expected; an unexpected one would
        // appear in the titles.
        FileAnswer answer{c.chosen, {}};
        {
            ScopedModalResponder responder(answerDialogs(titles, {&answer}, c.buttons, &texts));
            Click(c.id);
        }
        EXPECT_EQ(c.titles, titles);
        // Only the first dialog's text is compared, and only in cases that name one. at reports an
        // error, instead of reading past the end, when no dialog came up.
        if (!c.firstText.empty()) {
            EXPECT_EQ(c.firstText, texts.at(0));
        }
        EXPECT_EQ(c.id == 129, bool(uiConfig().Core.FastBoot));
        EXPECT_EQ(c.boots ? 1 : 0, requests.Posted(L"SysExecute"));
        if (c.boots) {
            WaitForTheBoot();
            EXPECT_EQ(smallDisc, uiConfig().CurrentIso);
            EXPECT_EQ(CdvdSourceType::Iso, cdvdGetSourceType()) << "the configured source boots";
            EXPECT_EQ(smallDisc, cdvdGetSourceFile(CdvdSourceType::Iso));
        } else if (core->IsMachineActive()) {
            WaitForState(VmThreadState::Running);
        }
    }

    // "Do not show this dialog again." remembers the answer: the next boot asks nothing.
    settings.UseUiIni(settings.root + "/popups.ini");
    std::vector<std::wstring> titles;
    // Taken before the click: the boot may have reset the machine by the time it returns.
    TakeStatuses();
    {
        // Yes is answered with the box ticked. The following block gives no answers at all, yet
        // the boot goes ahead, and with the other boot command, so both commands share the
        // remembered answer.
        ScopedModalResponder responder(answerDialogs(titles, {}, {wxID_YES}, nullptr, true));
        Click(128);
    }
    EXPECT_EQ(std::vector<std::wstring>{confirmReset}, titles);
    EXPECT_EQ(1, requests.Posted(L"SysExecute"));
    WaitForTheBoot();
    titles.clear();
    {
        ScopedModalResponder responder(answerDialogs(titles, {}, {}));
        Click(129);
    }
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(1, requests.Posted(L"SysExecute")) << "the remembered Yes boots";
}

TEST_F(MainFrameBootTest, RunElfBootsTheChosenFileFast)
{
    OpenFrame();
    ResumeAndRun(1);
    // Off to begin with, so the checks can tell the two rounds apart: a cancelled choice leaves it
    // off, a chosen file turns it on.
    uiConfig().Core.FastBoot = false;
    requests.Posted(L"");
    std::vector<std::wstring> titles;
    {
        FileAnswer cancel;
        ScopedModalResponder responder(answerDialogs(titles, {&cancel}, {}));
        Click(130);
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Select ELF file..."}, titles);
    EXPECT_FALSE(uiConfig().Core.FastBoot);
    EXPECT_EQ(0, requests.Posted(L"SysExecute"));
    WaitForState(VmThreadState::Running);

    const wxString elf = wxFromUtf8(writeFile(settings.root + "/prog.elf"));
    // Emptied before the click, so that the Reset awaited below belongs to this boot.
    TakeStatuses();
    {
        FileAnswer chosen{elf, {}};
        ScopedModalResponder responder(answerDialogs(titles, {&chosen}, {}));
        Click(130);
    }
    EXPECT_TRUE(uiConfig().Core.FastBoot);
    EXPECT_EQ(1, requests.Posted(L"SysExecute"));
    WaitForTheBoot();
    EXPECT_EQ(elf, core->GetBootElfPath()) << "the chosen file overrides the disc's";
    EXPECT_EQ(CdvdSourceType::NoDisc, cdvdGetSourceType()) << "with the configured source";
}

TEST_F(MainFrameBootTest, AnotherImageIsSwappedInOrBootedAndTheOneInUseAsksNothing)
{
    OpenFrame();
    const wxString other = wxFromUtf8(copyFile(LUDRA_GUI_TEST_DISC, settings.root + "/other.iso"));
    const std::wstring confirm = L"Confirm ISO image change";
    const std::wstring question = L"Do you want to swap discs or boot the new image (via system reset)?|";

    // No machine: the browsed image becomes the source without a question, and is saved.
    settings.UseUiIni(uiIniPath().ToStdString());
    uiConfig().CdvdSource = CdvdSourceType::NoDisc;
    std::vector<std::wstring> titles;
    {
        FileAnswer chosen{smallDisc, {}};
        ScopedModalResponder responder(answerDialogs(titles, {&chosen}, {}));
        Click(127);
    }
    EXPECT_EQ(std::vector<std::wstring>{selectIso}, titles);
    EXPECT_EQ(CdvdSourceType::Iso, uiConfig().CdvdSource);
    EXPECT_EQ(smallDisc, uiConfig().CurrentIso);
    EXPECT_TRUE(Item(22)->IsChecked());
    EXPECT_EQ(L"Iso", frame->GetStatusBar()->GetStatusText(1));
    EXPECT_FALSE(Item(305)->IsEnabled());
    EXPECT_EQ(0, requests.Posted(L"SysExecute"));
    // The change of image is announced once even though there is no machine to swap it in.
    EXPECT_EQ(1, requests.hotSwapped);
    {
        std::ifstream in(uiIniPath().ToStdString());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, text.find("small-disc.iso")) << text;
    }

    // Starts the machine from the image that the first case offers again, which makes it the one
    // in use.
    RunFrom(smallDisc);
    const struct Case {
        const char* why;
        wxString image;
        int answer;
        int result;
        std::vector<std::wstring> titles;
        wxString current; // CurrentIso afterwards
        bool swapped, boots;
    } cases[] = {
        {"the image in use: nothing asked, the machine runs on",
         smallDisc,
         wxID_OK,
         wxID_CANCEL,
         {},
         smallDisc,
         false,
         false},
        {"cancelled: the image stays", other, wxID_CANCEL, wxID_CANCEL, {confirm}, smallDisc, false, false},
        {"swapped: the machine runs on and picks the new image up",
         other,
         customButtonId,
         customButtonId,
         {confirm},
         other,
         true,
         false},
        {"reset: the machine boots the new image",
         smallDisc,
         wxID_RESET,
         wxID_RESET,
         {confirm},
         smallDisc,
         false,
         true},
    };
    // Each case starts from the image the one before left: small, still small after the cancel,
    // the other one after the swap, and small again after the reset. Reordering them would make a
    // choice match the image in use, and no question would come up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TakeStatuses();
        requests.Posted(L"");
        requests.hotSwapped = 0;
        titles.clear();
        std::vector<std::wstring> texts;
        {
            // The first case has an answer ready that is never used, because no dialog may appear.
            // In the others the button pressed is also the function's result.
            ScopedModalResponder responder(answerDialogs(titles, {}, {c.answer}, &texts));
            // Declared after the responder, so it ends first, and both have ended before the waits
            // below, which need the machine to go on.
            VmPopupScope hold;
            EXPECT_EQ(c.result, SwapIsoOrRebootVm(frame, hold, c.image, L"Described."));
        }
        EXPECT_EQ(c.titles, titles);
        if (!texts.empty()) {
            // The dialog has three labels: the description passed in, the path of the image, and
            // the question.
            EXPECT_EQ(L"Described.|" + c.image.ToStdWstring() + L"|" + question, texts[0]);
        }
        EXPECT_EQ(c.current, uiConfig().CurrentIso);
        EXPECT_EQ(c.boots ? 1 : 0, requests.Posted(L"SysExecute"));
        EXPECT_EQ(c.swapped ? 1 : 0, requests.hotSwapped);
        if (c.boots) WaitForTheBoot();
        // Two conditions, because a swap leaves the machine active: that it runs says nothing yet
        // about the image, and the image may be taken up only as it resumes.
        pumpEventsUntil([&] {
            return core->GetExecutionState() == VmThreadState::Running &&
                   cdvdGetSourceFile(CdvdSourceType::Iso) == c.current;
        });
        EXPECT_FALSE(Item(305)->IsEnabled());
    }
}

TEST_F(MainFrameTest, MenuHelpersFromAWorkerActOnceTheGuiRunsItsEvents)
{
    OpenFrame();
    ResumeAndRun(1);
    std::thread worker([] { disableVmMenusWhileLoading(); });
    // Joining here blocks the GUI thread without running its events. The helper therefore has to
    // queue its work and return, and the item checked next cannot have changed yet.
    worker.join();
    EXPECT_TRUE(Item(133)->IsEnabled()) << "nothing happens on the worker";
    // One item serves as the signal; the two state menus must have been disabled by the time it
    // changes.
    pumpEventsUntil([&] { return !Item(133)->IsEnabled(); });
    EXPECT_FALSE(Item(134)->IsEnabled());
    EXPECT_FALSE(Item(135)->IsEnabled());
    std::thread again([] { refreshVmMenusRunning(); });
    again.join();
    pumpEventsUntil([&] { return Item(133)->IsEnabled(); });
    EXPECT_TRUE(Item(134)->IsEnabled());
    // Two calls queue two separate changes, so the wait below asks for both items and not just for
    // one.
    std::thread third([] {
        disableShutdownItem();
        disableStateMenusAsync();
    });
    third.join();
    pumpEventsUntil([&] { return !Item(133)->IsEnabled() && !Item(135)->IsEnabled(); });
    std::thread fourth([] { enableStateMenusAsync(); });
    fourth.join();
    pumpEventsUntil([&] { return Item(135)->IsEnabled(); });
    // Enabling the state menus must leave Shutdown alone, which stays disabled from the step
    // before.
    EXPECT_FALSE(Item(133)->IsEnabled());
}

} // namespace
