// Popups on real widgets: which buttons a set offers and what their answers are remembered as,
// the button strip's order and its end of the modal run, the default focus, and the remembered
// answers in a temporary UI ini read back as text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/tooltip.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/Popups.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Offers each button these tests know, so when Offers() refuses 5000 or 5112 for this set, the id
// itself is the reason and not a missing flag.
MessageButtons everyButton()
{
    return MessageButtons()
        .OK()
        .Cancel()
        .Yes()
        .No()
        .AllowToAll()
        .Apply()
        .Abort()
        .Retry()
        .Ignore()
        .Reset()
        .Close()
        .Custom(L"Swap Disc", "swap");
}

// The custom button has a label, "Swap Disc", that differs from its result name, "swap". A test
// that gets "swap" back therefore knows that the name was used and not the label.
MessageButtons swapSet()
{
    return MessageButtons().Custom(L"Swap Disc", "swap").Reset().Cancel();
}

TEST(PopupButtons, OffersAndResultNames)
{
    // Each row checks an id against a set that has the button and one that lacks it. The two
    // to-all rows fail for opposite reasons: yes-to-all has bit 4 but only No as a partner, and
    // no-to-all has its partner No but lacks bit 4.
    const struct {
        int id;
        MessageButtons offering; // a set that offers the button
        MessageButtons without;  // one that does not
        // The lower-case word that stands for the button in a remembered answer;
        // ParseRememberedResult() turns it back into the id.
        const wchar_t* name;
    } cases[] = {
        {wxID_OK, MessageButtons().OK(), MessageButtons().Cancel(), L"ok"},
        {wxID_CANCEL, MessageButtons().Cancel(), MessageButtons().OK(), L"cancel"},
        {wxID_APPLY, MessageButtons().Apply(), MessageButtons().OK().Cancel(), L"apply"},
        {wxID_YES, MessageButtons().Yes(), MessageButtons().No(), L"yes"},
        {wxID_NO, MessageButtons().No(), MessageButtons().Yes(), L"no"},
        {wxID_RESET, MessageButtons().Reset(), MessageButtons().Retry(), L"reset"},
        // The to-all buttons need their partner as well as bit 4.
        {wxID_YESTOALL, MessageButtons().Yes().AllowToAll(), MessageButtons().No().AllowToAll(), L"yestoall"},
        {wxID_NOTOALL, MessageButtons().No().AllowToAll(), MessageButtons().No(), L"notoall"},
        {wxID_ABORT, MessageButtons().Abort(), MessageButtons().Retry(), L"abort"},
        {wxID_RETRY, MessageButtons().Retry(), MessageButtons().Abort(), L"retry"},
        {wxID_IGNORE, MessageButtons().Ignore(), MessageButtons().Close(), L"ignore"},
        {wxID_CLOSE, MessageButtons().Close(), MessageButtons().Ignore(), L"close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(c.offering.Offers(c.id));
        EXPECT_FALSE(c.without.Offers(c.id));
        EXPECT_EQ(c.name, MessageDialogs::ResultName(c.id, c.offering));
        EXPECT_EQ(c.name, MessageDialogs::ResultName(c.id, c.without)) << "the name does not need the button";
    }
    // 4999 and below are the custom button; any other id above is no button at all.
    const struct {
        // The custom name comes from the set, unlike the standard names: 4998 gives "swap" with
        // swapSet() and an empty name with a set of OK alone. The rows 4999 and 5000 lie on either
        // side of the upper limit.
        int id;
        MessageButtons set;
        bool offered;
        const wchar_t* name;
    } others[] = {
        {4998, swapSet(), true, L"swap"},  {4998, MessageButtons().OK(), false, L""},
        {4999, swapSet(), true, L"swap"},  {5000, everyButton(), false, L""},
        {5112, everyButton(), false, L""},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.offered, c.set.Offers(c.id));
        EXPECT_EQ(c.name, MessageDialogs::ResultName(c.id, c.set));
    }
    // The result names "a" and "b" differ here as well as the labels, and the sets are still
    // equal. The tool tip test below depends on this, as OK with a custom button has to count as
    // OK only.
    EXPECT_TRUE(MessageButtons().OK().Custom(L"A", "a") == MessageButtons().OK().Custom(L"B", "b"))
        << "labels are not compared";
    EXPECT_FALSE(MessageButtons().OK() == MessageButtons().OK().Cancel());
}

// Reads a stored name back into an id, the reverse of ResultName(). The set takes part in the
// answer, since a name is of use only if the popup still has that button.
TEST(PopupButtons, ParseRememberedResult)
{
    const struct {
        const char* why;
        const wchar_t* name;
        MessageButtons set;
        // Two values are not buttons: wxID_ANY says that nothing was remembered, and wxID_NONE
        // says that a name was stored but the set does not offer it.
        int id;
    } cases[] = {
        {"an empty name remembers nothing", L"", MessageButtons().OK().Cancel(), wxID_ANY},
        {"a standard name", L"ok", MessageButtons().OK().Cancel(), wxID_OK},
        {"a button the popup does not offer", L"retry", MessageButtons().OK().Cancel(), wxID_NONE},
        {"the custom name", L"swap", swapSet(), 4998},
        {"a custom name equal to a standard one loses", L"ok", MessageButtons().OK().Custom(L"Okay", "ok"),
         wxID_OK},
        {"yes to all without bit 4", L"yestoall", MessageButtons().Yes().No(), wxID_NONE},
        {"yes to all with bit 4", L"yestoall", MessageButtons().Yes().No().AllowToAll(), wxID_YESTOALL},
        {"apply through bit 5", L"apply", MessageButtons().Apply().Cancel(), wxID_APPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.id, MessageDialogs::ParseRememberedResult(c.name, c.set));
    }
}

class PopupTest : public GuiTest
{
protected:
    // The ids of the strip's "button" children in sizer order.
    static std::vector<int> StripIds(MessageButtonStrip& strip)
    {
        std::vector<int> ids;
        // A spacer in a sizer has no window, so GetWindow() is tested before the name is read. The
        // name "button" is the toolkit's default for wxButton and keeps other child windows out of
        // the list.
        for (wxSizerItem* item : strip.GetSizer()->GetChildren())
            if (item->GetWindow() && item->GetWindow()->GetName() == L"button")
                ids.push_back(item->GetWindow()->GetId());
        return ids;
    }
    // Sends the event straight to the button's handlers, without a mouse or the event queue, so
    // they have run when the call returns. A command event goes on to the parent windows if no
    // handler consumes it, so the strip and the dialog can react as to a real click.
    static void Click(wxWindow* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
};

// The order belongs to the strip and not to the calls that built the set: everyButton() adds
// Cancel second and the custom button last, yet the custom button comes first and Cancel ends the
// row.
TEST_F(PopupTest, TheStripsButtonsInTheirFixedOrder)
{
    const struct {
        const char* why;
        MessageButtons set;
        std::vector<int> ids;
    } cases[] = {
        {"every flag and a custom label (Apply adds none)",
         everyButton(),
         {4998, wxID_OK, wxID_YES, wxID_YESTOALL, wxID_ABORT, wxID_RETRY, wxID_RESET, wxID_CLOSE, wxID_NO,
          wxID_NOTOALL, wxID_IGNORE, wxID_CANCEL}},
        {"Yes and No without bit 4", MessageButtons().Yes().No(), {wxID_YES, wxID_NO}},
        {"bit 4 alone", MessageButtons().AllowToAll(), {}},
        {"Apply alone", MessageButtons().Apply(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        wxDialogWithHelpers dialog(nullptr, L"strip");
        // Not deleted here, because the dialog is the parent and destroys its child windows with
        // itself.
        MessageButtonStrip* strip = new MessageButtonStrip(c.set, &dialog);
        EXPECT_EQ(c.ids, StripIds(*strip));
        for (wxSizerItem* item : strip->GetSizer()->GetChildren()) {
            // The same proportion for each button makes them share spare width equally.
            EXPECT_EQ(6, item->GetProportion());
            EXPECT_EQ(4, item->GetBorder());
            // The mask leaves only the four border sides, so other sizer flags, such as alignment,
            // do not affect the check.
            EXPECT_EQ(wxALL, item->GetFlag() & wxALL);
        }
    }
    wxDialogWithHelpers dialog(nullptr, L"labels");
    MessageButtonStrip* strip = new MessageButtonStrip(everyButton(), &dialog);
    EXPECT_EQ(L"Swap Disc", strip->FindWindow(4998)->GetLabel());
    EXPECT_EQ(L"Reset", strip->FindWindow(wxID_RESET)->GetLabel());
    EXPECT_EQ(L"Ignore", strip->FindWindow(wxID_IGNORE)->GetLabel());
}

TEST_F(PopupTest, AStripButtonEndsTheModalDialogWithItsIdButLeavesAFrameAlone)
{
    // The casts give the braced list one element type; an enumerator beside the plain int 4998
    // would not compile.
    for (int id : {int(wxID_OK), int(wxID_CANCEL), 4998}) {
        SCOPED_TRACE(id);
        // The dialog is a local object, so nothing may hand it to the application for later
        // deletion, which would delete memory on the stack.
        wxDialogWithHelpers dialog(nullptr, L"modal");
        // The callback returns 0 while ShowPopup() must return the id, so the result can only come
        // from the click. The click has to happen inside the modal loop, since before it starts
        // there is no modal run to end.
        ScopedModalResponder clicker(
            [id](wxDialog& shown) {
                Click(shown.FindWindow(id));
                return 0;
            },
            ScopedModalResponder::InsideModalLoop);
        EXPECT_EQ(id,
                  MessageDialogs::ShowPopup(dialog, MessageButtons().OK().Cancel().Custom(L"Other", "x")));
        // OK and Cancel also reach the dialog's own handler, which must not destroy it.
        EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&dialog));
    }
    // A frame has no modal run, so the same click must find nothing to end and leave the window
    // shown.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"frame");
    MessageButtonStrip* strip = new MessageButtonStrip(MessageButtons().OK(), frame);
    frame->Show();
    Click(strip->FindWindow(wxID_OK));
    EXPECT_TRUE(frame->IsShown());
    // Destroy() only schedules a top-level window for deletion. The idle pass after it carries
    // that out, so the frame does not live on into the next test.
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// The rows fix the search order as OK, No, Close, Retry. Yes and Cancel are no candidates, so a
// set of just these two focuses nothing. The order differs from the strip's: Close stands before
// No there, but No wins the focus.
TEST_F(PopupTest, TheDefaultFocus)
{
    const struct {
        MessageButtons set;
        int id; // 0: none chosen
    } cases[] = {
        {MessageButtons().OK().Cancel(), wxID_OK},
        {MessageButtons().Yes().No(), wxID_NO},
        {MessageButtons().Close().Cancel(), wxID_CLOSE},
        {MessageButtons().Retry().Cancel(), wxID_RETRY},
        {MessageButtons().Yes().Cancel(), 0},
        // Two of the order together: the earlier one, whichever way the strip lays them out.
        {MessageButtons().OK().No(), wxID_OK},
        {MessageButtons().No().Close(), wxID_NO},
        {MessageButtons().Close().Retry(), wxID_CLOSE},
        {MessageButtons().OK().Retry(), wxID_OK},
        {MessageButtons().OK().No().Close().Retry(), wxID_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        wxDialogWithHelpers dialog(nullptr, L"focus");
        dialog.GetSizer()->Add(new MessageButtonStrip(c.set, &dialog));
        wxWindow* chosen = MessageDialogs::FocusDefaultButton(dialog, c.set);
        // A null result, meaning that no button was chosen, is compared as 0.
        EXPECT_EQ(c.id, chosen ? chosen->GetId() : 0);
    }
    // Offered but missing from the dialog: the next one in the order.
    wxDialogWithHelpers dialog(nullptr, L"missing");
    // The strip has only No while the call below is told of OK and No. OK is first in the order
    // but has no window, so the search must go on instead of returning null.
    dialog.GetSizer()->Add(new MessageButtonStrip(MessageButtons().No(), &dialog));
    wxWindow* chosen = MessageDialogs::FocusDefaultButton(dialog, MessageButtons().OK().No());
    EXPECT_EQ(wxID_NO, chosen ? chosen->GetId() : 0);
}

// A width of -1 stands for a dialog that sets none, which ShowPopup() gives a minimum of 400; the
// 500 set beforehand must survive.
TEST_F(PopupTest, AWidthOfItsOwnIsKeptElse400)
{
    for (int width : {-1, 500}) {
        wxDialogWithHelpers dialog(nullptr, L"width");
        if (width > 0) dialog.SetMinWidth(width);
        int seen = 0;
        // The width is read while the dialog is being shown, which proves that ShowPopup() sets
        // the minimum before that and not after the answer.
        ScopedModalResponder responder([&](wxDialog& shown) {
            seen = shown.GetMinWidth();
            return int(wxID_OK);
        });
        MessageDialogs::ShowPopup(dialog, MessageButtons().OK());
        EXPECT_EQ(width > 0 ? width : 400, seen);
    }
}

// Remembered answers in a temporary UI ini, the toolkit's global configuration.
class DisablerTest : public PopupTest
{
protected:
    // Only fixes the path and starts recording the console. The file is written by OpenIni(),
    // which a test calls with the content it needs before it asks anything.
    void SetUp() override
    {
        PopupTest::SetUp();
        iniPath = settings.root + "/LUDRA_ui.ini";
        ConsoleRecorder::Get().Install();
    }
    void OpenIni(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the configuration opens the file. An earlier content is truncated.
        std::ofstream(iniPath) << text;
        settings.UseUiIni(iniPath);
        // While defaults are recorded, reading a missing key with a default value also writes that
        // key. Turning this on makes the tests notice if the popup code lets a mere lookup create
        // an entry.
        wxConfigBase::Get()->SetRecordDefaults(true);
    }
    // Reads the file on disk and not the configuration's memory, so a change that was not flushed
    // does not appear here.
    std::string FileText()
    {
        std::ifstream in(iniPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Shows the popup, answering with the id (ticking the box when asked); what was shown.
    struct Shown {
        int result;
        // 0 means that the remembered answer was used and no dialog appeared.
        int calls;
        bool hasCheck;
        wxString toolTip;
    };
    // Runs one whole popup with a scripted user. The answer counts only if the dialog is really
    // shown; otherwise the result comes from the stored entry, and calls and hasCheck keep their
    // initial values.
    Shown Ask(const MessageButtons& set, int answer, bool tick = false, const wchar_t* key = L"Test.Key")
    {
        Shown shown{0, 0, false, wxString()};
        ScopedModalResponder responder([&](wxDialog& dialog) {
            ++shown.calls;
            // Gives null both when there is no window named "check" and when that window is not a
            // check box, so one test covers both.
            wxCheckBox* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(L"check"));
            shown.hasCheck = box != nullptr;
            if (box) {
                if (box->GetToolTip()) shown.toolTip = box->GetToolTip()->GetTip();
                // SetValue() sends no event, so a tick counts only if the popup code reads the box
                // itself once the dialog has ended.
                box->SetValue(tick);
            }
            return answer;
        });
        wxDialogWithHelpers dialog(nullptr, L"Popup");
        // The current path is state that all users of the global configuration share, so the check
        // below wants it back at the root after each call, whether the popup was shown or not.
        shown.result = MessageDialogs::ShowPopupWithDisabler(dialog, set, key);
        // The root, which the file configuration names with an empty path.
        if (wxConfigBase* config = wxConfigBase::Get(false)) EXPECT_EQ(L"", config->GetPath());
        return shown;
    }

    TempSettingsFolders settings;
    std::string iniPath;
};

TEST_F(DisablerTest, StoredValues)
{
    const struct {
        // An entry is a state, a comma and a result name. The words disabled, off and no suppress
        // the popup, and "OK" matches in upper case too. With "enabled", or without a usable name
        // after the comma, the popup is shown.
        const char* ini; // the whole file
        MessageButtons set;
        int result;
        bool shown;
    } cases[] = {
        {"[PopupDisablers]\nTest.Key=disabled,OK\n", MessageButtons().OK().Cancel(), wxID_OK, false},
        {"[PopupDisablers]\nTest.Key=off,cancel\n", MessageButtons().OK().Cancel(), wxID_CANCEL, false},
        {"[PopupDisablers]\nTest.Key=no,ok\n", MessageButtons().OK().Cancel(), wxID_OK, false},
        {"[PopupDisablers]\nTest.Key=enabled,ok\n", MessageButtons().OK().Cancel(), wxID_CANCEL, true},
        {"[PopupDisablers]\nTest.Key=disabled\n", MessageButtons().OK().Cancel(), wxID_CANCEL, true},
        {"[PopupDisablers]\nTest.Key=disabled,\n", MessageButtons().OK().Cancel(), wxID_CANCEL, true},
        {"", MessageButtons().OK().Cancel(), wxID_CANCEL, true},
        {"[PopupDisablers]\nTest.Key=disabled,swap\n", swapSet(), 4998, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // Rewrites the file and replaces the configuration, so no entry is carried over from the
        // row before.
        OpenIni(c.ini);
        // The scripted answer is Cancel, so a result of OK or 4998 must come from the file. For
        // the row "off,cancel" both would give the same id, and only the count of calls tells them
        // apart.
        const Shown shown = Ask(c.set, wxID_CANCEL);
        EXPECT_EQ(c.result, shown.result);
        EXPECT_EQ(c.shown ? 1 : 0, shown.calls);
        EXPECT_EQ(c.shown, shown.hasCheck);
    }
    // An entry without a name asks again silently; only a name that the popup does not offer is
    // logged, as the next test shows.
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

TEST_F(DisablerTest, ARememberedButtonThePopupDoesNotOfferIsNoConsent)
{
    // "retry" is a valid name, but the popup offers only Yes and Cancel. Using it would hand the
    // caller an answer that it never asked for.
    OpenIni("[PopupDisablers]\nBootCdvd.ConfirmReset=disabled,retry\n");
    const Shown shown = Ask(MessageButtons().Yes().Cancel(), wxID_CANCEL, true, L"BootCdvd.ConfirmReset");
    EXPECT_EQ(1, shown.calls) << "asked again";
    EXPECT_EQ(wxID_CANCEL, shown.result);
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    // An assertion that ends the test, because the lines below read lines[0].
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"BootCdvd.ConfirmReset"));
    EXPECT_NE(std::wstring::npos, lines[0].find(L"disabled,retry"));
    EXPECT_NE(std::string::npos, FileText().find("BootCdvd.ConfirmReset=disabled,cancel"))
        << "the new tick replaces the entry";
}

TEST_F(DisablerTest, AMissingKeyIsNotCreated)
{
    OpenIni("[Other]\nKeep=1\n");
    Ask(MessageButtons().OK().Cancel(), wxID_OK);
    // The lookup has to suspend the recording of defaults to leave the file alone, and must
    // restore it for the other users of the configuration.
    EXPECT_TRUE(wxConfigBase::Get()->IsRecordingDefaults()) << "recording is on again";
    // Writes out what is only in memory; without it a wrongly created key could be missing from
    // the file merely because it was not saved yet.
    wxConfigBase::Get()->Flush();
    EXPECT_EQ(std::string::npos, FileText().find("Test.Key"));
    EXPECT_EQ(std::string::npos, FileText().find("PopupDisablers"));
}

TEST_F(DisablerTest, ATickedAnswerIsWrittenAtOnce)
{
    OpenIni("");
    EXPECT_EQ(wxID_CANCEL, Ask(MessageButtons().OK().Cancel(), wxID_CANCEL, true).result);
    EXPECT_NE(std::string::npos, FileText().find("[PopupDisablers]\nTest.Key=disabled,cancel"))
        << "flushed without a save";
    // The script would answer OK now, but with no call made, the stored Cancel decides.
    EXPECT_EQ(0, Ask(MessageButtons().OK().Cancel(), wxID_OK).calls) << "and used from then on";

    // A custom button without a result name cannot be remembered.
    Ask(MessageButtons().Custom(L"Go", "").Cancel(), 4998, true, L"Nameless");
    // After the flush, a missing entry means that none was recorded and not that it is still
    // waiting to be saved.
    wxConfigBase::Get()->Flush();
    EXPECT_EQ(std::string::npos, FileText().find("Nameless"));
}

TEST_F(DisablerTest, WithoutAGlobalConfigurationNoBoxAndNothingWritten)
{
    OpenIni("");
    // Set() returns the previous object without deleting it. The pointer is kept so that the
    // configuration can be put back and flushed below.
    wxConfigBase* const config = wxConfigBase::Set(nullptr);
    const Shown shown = Ask(MessageButtons().OK().Cancel(), wxID_OK, true);
    wxConfigBase::Set(config);
    EXPECT_EQ(1, shown.calls);
    EXPECT_FALSE(shown.hasCheck);
    config->Flush();
    EXPECT_EQ(std::string::npos, FileText().find("Test.Key"));
}

TEST_F(DisablerTest, ToolTips)
{
    const wxString okOnly =
        L"The popup will not be shown again.  This setting can be undone from the settings panels.";
    const wxString other =
        L"Disables this popup and whatever response you select here will be automatically used from now on.";
    const struct {
        const char* why;
        MessageButtons set;
        // A reference to one of the two strings above, which outlive the table.
        const wxString& tip;
    } cases[] = {
        {"OK only", MessageButtons().OK(), okOnly},
        {"OK only with a custom label: labels are not compared",
         MessageButtons().OK().Custom(L"More", "more"), okOnly},
        {"OK and Cancel", MessageButtons().OK().Cancel(), other},
    };
    // One empty file serves all rows: Ask() leaves the box unticked, so no answer is stored and
    // each popup is shown again. The configuration must exist, as there is no box without one.
    OpenIni("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A break takes the place of one blank, so a blank for each line feed restores the text
        // whatever the width of the screen.
        wxString tip = Ask(c.set, wxID_OK).toolTip;
        // Wrapped to the screen at a blank.
        tip.Replace(L"\n", L" ");
        EXPECT_EQ(c.tip, tip);
    }
}

} // namespace
