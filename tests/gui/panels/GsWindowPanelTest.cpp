// The GS window page in a real settings dialog: sizes and zoom stored or refused with the
// record rolled back, and what a record, a preset preview and the presets show and grey.
#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "EmulationPagesTestSupport.h"
#include "Utilities/Exceptions.h"
#include "gui/panels/GsWindowPanel.h"
#include "gui/panels/HelperControls.h"

namespace
{

// The helpers turn the page's eleven controls into lists that can be compared whole, so a control
// that changes when it should not is noticed too. Texts and enabled states use the same positions:
// aspect ratio, width, height and zoom at 0 to 3, then the seven boxes at 4 to 10.
class GsWindowPanelTest : public EmulationPageTest
{
protected:
    // Every control of the page as text, in table order, and which are enabled.
    static std::vector<wxString> Shown(const GsWindowPanel* p)
    {
        std::vector<wxString> shown = {wxString::Format(L"%d", p->GetAspectRatio()->GetSelection()),
                                       p->GetWidth()->GetValue(), p->GetHeight()->GetValue(),
                                       p->GetZoom()->GetValue()};
        for (CheckBoxWithSubText* box : Boxes(p))
            shown.push_back(box->GetValue() ? L"on" : L"off");
        return shown;
    }
    static std::vector<CheckBoxWithSubText*> Boxes(const GsWindowPanel* p)
    {
        // The order here fixes the positions the tests rely on: the two Vsync boxes come last and
        // so land at 9 and 10 in both lists. A new box has to go into the expected lists at the
        // same place.
        return {p->GetDisableResizeBorders(),  p->GetHideMouse(), p->GetCloseOnEsc(),  p->GetFullscreen(),
                p->GetDoubleClickFullscreen(), p->GetVsync(),     p->GetManagedVsync()};
    }
    static std::vector<bool> Enabled(const GsWindowPanel* p)
    {
        std::vector<bool> enabled = {p->GetAspectRatio()->IsThisEnabled(), p->GetWidth()->IsThisEnabled(),
                                     p->GetHeight()->IsThisEnabled(), p->GetZoom()->IsThisEnabled()};
        for (CheckBoxWithSubText* box : Boxes(p))
            enabled.push_back(box->IsThisEnabled());
        return enabled;
    }
};

TEST_F(GsWindowPanelTest, ApplyStoresTheFieldsOrRefusesASizeOrZoomThatIsNoNumberAndRollsBack)
{
    GsWindowPanel* panel = Build<GsWindowPanel>();
    const wxString sizeText =
        L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<";
    const wxString zoomText = L"Invalid zoom specified: Zoom must be a number such as 100 or 100.00.";
    struct Row {
        const wchar_t* width;
        const wchar_t* height;
        const wchar_t* zoom;
        int aspect;
        const wchar_t* userText; // null: stored
        const wchar_t* diagnostic;
        wxSize size;
        s32 zoomRaw;
    };
    // Zoom is held in hundredths, so 150.5 is expected as the raw value 15050. The refused rows
    // leave out the size and raw zoom, which are read only for rows that are stored.
    const Row rows[] = {
        {L"640", L"480", L"100", 0, nullptr, nullptr, wxSize(640, 480), 10000},
        {L"1024", L"768", L"150.5", 2, nullptr, nullptr, wxSize(1024, 768), 15050},
        // Aspect and zoom differ from the record's (4:3, 100), so that their rollback shows.
        {L"640", L"1a", L"150", 2, sizeText, L"User submitted non-numeric window size parameters!"},
        {L"", L"480", L"150", 0, sizeText, L"User submitted non-numeric window size parameters!"},
        // The zoom is parsed before the sizes, which are fine here.
        {L"640", L"480", L"abc", 2, zoomText, L"User submitted a non-numeric zoom value!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " zoom " << row.zoom);
        // Each row starts from the default record, so what an earlier row stored cannot hide a
        // field that this row fails to write.
        uiConfig() = UiConfig();
        // Step one's fields differ from the live record, so that a rollback shows.
        panel->GetCloseOnEsc()->SetValue(false);
        panel->GetAspectRatio()->SetSelection(row.aspect);
        panel->GetWidth()->SetValue(row.width);
        panel->GetHeight()->SetValue(row.height);
        panel->GetZoom()->SetValue(row.zoom);
        const UiConfig before = uiConfig();

        if (row.userText) {
            // The page is applied directly first, to look at the exception itself. The second pass
            // below goes through the dialog's list, which turns the same refusal into a message
            // for the user.
            try {
                panel->Apply();
                ADD_FAILURE() << "accepted";
            } catch (const Exception::CannotApplySettings& ex) {
                // The exception carries the panel that refused, and the dialog ends up showing
                // that panel's page, as the selection check further down confirms.
                EXPECT_EQ(panel, ex.Panel());
                EXPECT_TRUE(ex.IsVerbose());
                EXPECT_EQ(row.diagnostic, ex.DiagnosticText());
                EXPECT_EQ(row.userText, ex.UserText());
            }
            // A direct Apply() has nobody to roll it back and may have stored some fields before
            // it threw, so the record is restored by hand. Otherwise the pass through the list
            // would not start from the known state.
            uiConfig() = before;
        }

        RecordingResponder popups([](size_t) { return wxID_OK; });
        const bool applied = List().ApplyAll();
        if (row.userText) {
            EXPECT_FALSE(applied);
            // Exactly one message, although several fields differ from the record. It must show
            // the user's text, while the diagnostic text is checked on the exception only.
            ASSERT_EQ(1u, popups.seen.size());
            EXPECT_EQ(L"Cannot apply settings...", popups.seen[0].title);
            EXPECT_TRUE(popups.seen[0].Shows(row.userText));
            EXPECT_EQ(1, book->GetSelection()) << "the refusing page shows";
            // Back to the first page, so that the next refused row has to switch pages again and
            // cannot pass just because the right one is already in front.
            book->SetSelection(0);
            expectLiveRecord(before);
            // The default is true and the box was cleared above, so a true value here means the
            // record did not keep this page's change.
            EXPECT_TRUE(uiConfig().GSWindow.CloseOnEsc) << "rolled back";
        } else {
            EXPECT_TRUE(applied);
            EXPECT_TRUE(popups.seen.empty());
            UiConfig expected = before;
            // Only these four settings of the window may change. The Vsync boxes are left alone,
            // so the core settings have to come out as they were.
            expected.GSWindow.CloseOnEsc = false;
            expected.GSWindow.AspectRatio = static_cast<AspectRatioType>(row.aspect);
            expected.GSWindow.WindowSize = row.size;
            expected.GSWindow.Zoom = FixedInt<100>::FromRaw(row.zoomRaw);
            EXPECT_EQ(uiConfigText(expected), uiConfigText(uiConfig()));
            EXPECT_EQ(coreConfigText(expected.Core), coreConfigText(uiConfig().Core));
        }
    }
}

TEST_F(GsWindowPanelTest, APreviewChangesOnlyTheVsyncBoxesAndPresetsGreyOnlyThem)
{
    GsWindowPanel* panel = Build<GsWindowPanel>();
    // The live defaults.
    const std::vector<wxString> defaults = {L"1",  L"640", L"480", L"100.00", L"off", L"off",
                                            L"on", L"off", L"on",  L"off",    L"off"};
    ASSERT_EQ(defaults, Shown(panel));
    ASSERT_EQ(std::vector<bool>(11, true), Enabled(panel));

    // Differs from the defaults everywhere.
    UiConfig record;
    // Every setting shown on the page gets a value other than its default, so each of the eleven
    // entries tells by itself whether the record or the old state is on display.
    record.GSWindow.AspectRatio = AspectRatio_16_9;
    record.GSWindow.WindowSize = wxSize(800, 600);
    record.GSWindow.Zoom = FixedInt<100>::FromRaw(12525);
    record.GSWindow.DisableResizeBorders = true;
    record.GSWindow.AlwaysHideMouse = true;
    record.GSWindow.CloseOnEsc = false;
    record.GSWindow.DefaultToFullscreen = true;
    record.GSWindow.IsToggleFullscreenOnDoubleClick = false;
    record.Core.Gs.VsyncEnable = true;
    record.Core.Gs.ManagedVsync = true;

    struct Row {
        int flags;
        bool presets;
        std::vector<wxString> shown;
        bool vsyncEnabled;
    };
    // The same as the defaults except for the last two entries, the Vsync boxes: with flag 1 the
    // other nine controls keep what they showed before, even though the record differs in all of
    // them.
    const std::vector<wxString> previewed = {L"1",  L"640", L"480", L"100.00", L"off", L"off",
                                             L"on", L"off", L"on",  L"on",     L"on"};
    // With flag 0 the whole record is taken over. The raw zoom 12525 shows as 125.25, and no entry
    // equals its default.
    const std::vector<wxString> loaded = {L"2",   L"800", L"600", L"125.25", L"on", L"on",
                                          L"off", L"on",  L"off", L"on",     L"on"};
    const Row rows[] = {
        {1, false, previewed, true},
        {1, true, previewed, false},
        {0, false, loaded, true},
        {0, true, loaded, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << " presets " << row.presets);
        // Puts the controls back to the defaults first. Without this a preview row would show
        // whatever the row before it had loaded, and the expected list would depend on the order
        // of the rows.
        panel->LoadConfigIntoControls(UiConfig(), 0);
        record.EnablePresets = row.presets;
        panel->LoadConfigIntoControls(record, row.flags);
        EXPECT_EQ(row.shown, Shown(panel));
        std::vector<bool> enabled(11, true);
        // Presets grey just the two Vsync boxes and leave the other nine controls usable, unlike
        // the game fixes page, which they disable as a whole.
        enabled[9] = enabled[10] = row.vsyncEnabled;
        EXPECT_EQ(enabled, Enabled(panel));
    }
}

TEST_F(GsWindowPanelTest, TheControlsCarryTheirLabelsNamesAndToolTips)
{
    GsWindowPanel* panel = Build<GsWindowPanel>();
    wxComboBox* aspect = panel->GetAspectRatio();
    EXPECT_EQ(L"comboBox", aspect->GetName());
    // The position in the list is the stored value: the apply test casts the selection straight to
    // AspectRatioType, so the entries cannot be reordered without changing what gets saved.
    ASSERT_EQ(3u, aspect->GetCount());
    EXPECT_EQ(L"Fit to Window/Screen", aspect->GetString(0));
    EXPECT_EQ(L"Standard (4:3)", aspect->GetString(1));
    EXPECT_EQ(L"Widescreen (16:9)", aspect->GetString(2));
    // Read-only means that the user can pick an entry but not type one, so the selection is the
    // only input to deal with and the text needs no checking.
    EXPECT_TRUE(aspect->HasFlag(wxCB_READONLY));
    for (wxTextCtrl* field : {panel->GetWidth(), panel->GetHeight(), panel->GetZoom()})
        EXPECT_TRUE(field->HasFlag(wxTE_RIGHT));

    struct Row {
        CheckBoxWithSubText* box;
        const wchar_t* label;
        const wchar_t* toolTip; // null: none
    };
    const Row rows[] = {
        {panel->GetDisableResizeBorders(), L"Disable window resize border", nullptr},
        {panel->GetHideMouse(), L"Always hide mouse cursor",
         L"Check this to force the mouse cursor invisible inside the GS window; useful if using the mouse as "
         L"a "
         L"primary control device for gaming.  By default the mouse auto-hides after 2 seconds of "
         L"inactivity."},
        {panel->GetCloseOnEsc(), L"Hide window when paused",
         L"Completely closes the often large and bulky GS window when pressing ESC or pausing the emulator."},
        {panel->GetFullscreen(), L"Default to fullscreen mode on open",
         L"Enables automatic mode switch to fullscreen when starting or resuming emulation. You can still "
         L"toggle "
         L"fullscreen display at any time using alt-enter."},
        {panel->GetDoubleClickFullscreen(), L"Double-click toggles fullscreen mode", nullptr},
        {panel->GetVsync(), L"Wait for Vsync on refresh",
         L"Vsync eliminates screen tearing but typically has a big performance hit. It usually only applies "
         L"to "
         L"fullscreen mode, and may not work with all GS plugins."},
        {panel->GetManagedVsync(), L"Dynamically toggle Vsync depending on frame rate (read tooltip!)",
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(wxString(row.label));
        EXPECT_EQ(row.label, row.box->GetCheckBox()->GetLabel());
        EXPECT_EQ(nullptr, row.box->GetSubText());
        // A null entry only skips the comparison of the text. The box for managed Vsync is such a
        // row, and its tooltip is required to exist by the check after the loop.
        if (row.toolTip) {
            ASSERT_NE(nullptr, row.box->GetCheckBox()->GetToolTip());
            EXPECT_EQ(guiWrapToolTipText(row.box, row.toolTip),
                      row.box->GetCheckBox()->GetToolTip()->GetTip());
        }
    }
    EXPECT_NE(nullptr, panel->GetManagedVsync()->GetCheckBox()->GetToolTip());
    // Only the opening words of the zoom tooltip are compared, so the rest of it can be reworded
    // without touching this test.
    ASSERT_NE(nullptr, panel->GetZoom()->GetToolTip());
    EXPECT_TRUE(panel->GetZoom()->GetToolTip()->GetTip().StartsWith(L"Zoom = 100: Fit the entire image"));
}

} // namespace
