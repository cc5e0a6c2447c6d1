// The interface language with real catalogues (compiled by msgfmt from the fixtures' ".po" files)
// and real locales (built by localedef into the folder LOCPATH names), on a real display: the
// switches, their log lines, the fallback of regional variants, the list of translated languages,
// and the language panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/intl.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/Language.h"
#include "gui/MessageBoxes.h"
#include "gui/panels/LanguageSelectionPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// The constants of this file are initialised in the order they are written. The setenv call
// further down uses allLocales, so it has to stay below these lines.
const std::string fixtures = LUDRA_LANGUAGE_FIXTURES;
const std::string allLocales = fixtures + "/locales";
// A folder for tests that need a locale to be missing: with it French of France is available,
// while Canadian French and the Chinese locales are not.
const std::string frenchOfFranceOnly = fixtures + "/locales-fr_FR";

// Before the toolkit starts: the C library reads the folder on every locale switch.
const bool locpathSet = setenv("LOCPATH", allLocales.c_str(), 1) == 0;

// The line and the colour it was written in.
using ColoredLine = std::pair<int, std::wstring>;

// Colour and text arrive as separate records. The colour in force is carried along, beginning with
// the default, and is attached to each line that follows: a change to yellow and then a line give
// one pair of yellow and that text.
std::vector<ColoredLine> coloredLines()
{
    std::vector<ColoredLine> lines;
    int color = Color_Default;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) color = r.color;
        if (r.kind == ConsoleRecord::Line) lines.push_back({color, r.text});
    }
    return lines;
}

// Takes the name from the toolkit's own table, so the expected texts follow its wording. The id
// must be one that the toolkit knows, because GetLanguageInfo() returns null for others.
std::wstring description(int id)
{
    return wxLocale::GetLanguageInfo(id)->Description.ToStdWstring();
}

// The locales, LOCPATH, the program folder and the console writer belong to the whole process and
// not to one test. This fixture therefore sets them before each test and puts them back
// afterwards.
class LanguageTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(locpathSet);
        // Makes the temporary folder the program's own, so the language code looks for "Langs"
        // where Install() puts the catalogues.
        programFolderOverride = wxDirName(wxFromUtf8(settings.root));
        deleteAllLanguageLocales();
    }
    void TearDown() override
    {
        // Repeats what some tests already do at their end, since a failed assertion can leave a
        // test early with its locales, LOCPATH or recorder still in place.
        deleteAllLanguageLocales();
        setenv("LOCPATH", allLocales.c_str(), 1);
        programFolderOverride = wxDirName();
        ConsoleWriter::Install(DebuggerConsoleWriter);
    }
    // The catalogues of the language folder ("fr", "zh_HK", ...) in the program's "Langs".
    void Install(const std::string& lang, std::vector<std::string> domains = {"ludra_Main", "ludra_Iconized"})
    {
        // The layout is that of gettext: the language, then LC_MESSAGES, then one ".mo" file for
        // each domain. A test that names only ludra_Main gets a language with an incomplete
        // translation.
        const std::string folder = settings.root + "/Langs/" + lang + "/LC_MESSAGES";
        ASSERT_EQ(0, std::system(("mkdir -p " + folder).c_str()));
        for (const std::string& domain : domains)
            ASSERT_EQ(
                0, std::system(("cp " + fixtures + "/mo/" + lang + "/" + domain + ".mo " + folder).c_str()));
    }
    void RemoveCatalogues() { std::system(("rm -rf " + settings.root + "/Langs").c_str()); }
    // -1 means that no locale object is installed, which is not the same as wxLANGUAGE_DEFAULT,
    // whose value is 0.
    int CurrentLanguage() { return wxGetLocale() ? wxGetLocale()->GetLanguage() : -1; }

    TempSettingsFolders settings;
};

const std::wstring notFoundMain = L"ludra_Main not found -- translation dictionary may be incomplete.";
const std::wstring notFoundIconized =
    L"ludra_Iconized not found -- translation dictionary may be incomplete.";
const std::wstring notImplemented = L"SetLanguage: Requested translation is not implemented yet.";

// The code is the canonical name of the locale that is loaded, which need not be what the caller
// passed: the last row of the table below asks for "FR_fr" and logs "fr_FR".
std::wstring loading(int id, const wchar_t* code)
{
    return L"Loading language translation databases for '" + description(id) + L"' [" + code + L"]";
}

TEST_F(LanguageTest, SwitchesLogWhatTheyLoadAndAFailureKeepsThePreviousLanguage)
{
    Install("fr");
    Install("de", {"ludra_Main"});
    // The rows build on each other and cannot be reordered: each starts with the language the one
    // before left. A switch needs a locale of the system and at least one of the two catalogues;
    // German gets by with one, and Italian fails with none. The Japanese row fails before any
    // loading line is written.
    const struct Case {
        const char* why;
        int id;
        // If it is not empty, it decides and the id is ignored. An unknown name fails outright and
        // does not fall back to the id.
        const wchar_t* name;
        const std::string* locpath;
        bool result;
        int language; // the current locale's afterwards
        // A successful switch adds a locale on top of the earlier ones, and a failed one removes
        // what it tried. French, then German, then French again makes 3, not 1.
        int depth;    // locales installed afterwards
        // The translation of "Browse..." shows which catalogue is really in use, independently of
        // the language id.
        std::wstring browse;
        std::vector<ColoredLine> lines;
    } cases[] = {
        {"French with both catalogues",
         wxLANGUAGE_FRENCH_FRANCE,
         L"",
         &allLocales,
         true,
         wxLANGUAGE_FRENCH_FRANCE,
         1,
         L"Parcourir...",
         {{Color_Default, loading(wxLANGUAGE_FRENCH_FRANCE, L"fr_FR")}}},
        {"the current language again: nothing new",
         wxLANGUAGE_FRENCH_FRANCE,
         L"fr_FR",
         &allLocales,
         true,
         wxLANGUAGE_FRENCH_FRANCE,
         1,
         L"Parcourir...",
         {}},
        {"a locale without catalogues: the previous language stays",
         wxLANGUAGE_ITALIAN_ITALY,
         L"",
         &allLocales,
         false,
         wxLANGUAGE_FRENCH_FRANCE,
         1,
         L"Parcourir...",
         {{Color_Default, loading(wxLANGUAGE_ITALIAN_ITALY, L"it_IT")},
          {Color_StrongYellow, notFoundMain},
          {Color_StrongYellow, notFoundIconized},
          {Color_StrongOrange, notImplemented}}},
        {"only the main catalogue: one line, switched",
         wxLANGUAGE_GERMAN_GERMANY,
         L"",
         &allLocales,
         true,
         wxLANGUAGE_GERMAN_GERMANY,
         2,
         L"Durchsuchen...",
         {{Color_Default, loading(wxLANGUAGE_GERMAN_GERMANY, L"de_DE")},
          {Color_StrongYellow, notFoundIconized}}},
        {"an unknown canonical name",
         0,
         L"xx_YY",
         &allLocales,
         false,
         wxLANGUAGE_GERMAN_GERMANY,
         2,
         L"Durchsuchen...",
         {{Color_StrongOrange, L"Unrecognized language canonical name 'xx_YY'"}}},
        {"a locale the system lacks",
         wxLANGUAGE_JAPANESE,
         L"",
         &allLocales,
         false,
         wxLANGUAGE_GERMAN_GERMANY,
         2,
         L"Durchsuchen...",
         {{Color_StrongOrange,
           L"SetLanguage: '" + description(wxLANGUAGE_JAPANESE) + L"' [" +
               wxLocale::GetLanguageInfo(wxLANGUAGE_JAPANESE)->CanonicalName.ToStdWstring() +
               L"] is not supported by the operating system"}}},
        {"an identifier the toolkit does not know",
         100000,
         L"",
         &allLocales,
         false,
         wxLANGUAGE_GERMAN_GERMANY,
         2,
         L"Durchsuchen...",
         {{Color_StrongOrange, L"Invalid language identifier (wxID=100000)"}}},
        {"the canonical name chooses over the id",
         wxLANGUAGE_JAPANESE,
         L"FR_fr",
         &allLocales,
         true,
         wxLANGUAGE_FRENCH_FRANCE,
         3,
         L"Parcourir...",
         {{Color_Default, loading(wxLANGUAGE_FRENCH_FRANCE, L"fr_FR")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        setenv("LOCPATH", c.locpath->c_str(), 1);
        // The recorder is active only around the switch, and its lines are taken before the usual
        // writer returns, so each row compares just its own output.
        ConsoleRecorder::Get().Install();
        EXPECT_EQ(c.result, SetLanguage(c.id, c.name));
        const std::vector<ColoredLine> lines = coloredLines();
        ConsoleWriter::Install(DebuggerConsoleWriter);
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(c.language, CurrentLanguage());
        EXPECT_EQ(c.depth, languageLocaleDepth());
        EXPECT_EQ(c.browse, guiTranslate(L"Browse...").ToStdWstring());
    }
    // The last row left French active with both catalogues, so this text can be looked up in the
    // one that the loop did not test.
    EXPECT_EQ(L"Choix de l\u2019ISO", guiTranslate(L"Iso Selector").ToStdWstring()) << "the second catalogue";

    // The exit's clean-up: every locale goes, the program's English is back.
    deleteAllLanguageLocales();
    EXPECT_EQ(0, languageLocaleDepth());
    // Without a catalogue, the lookup returns the English text it was given.
    EXPECT_EQ(L"Browse...", guiTranslate(L"Browse...").ToStdWstring());
}

// A catalogue whose translation of a title carries more placeholders than the English one.
TEST_F(LanguageTest, ATitleTranslatedWithPlaceholdersOfItsOwnKeepsThem)
{
    Install("de", {"ludra_Main"});
    // Without the switch the English title would be formatted, and the comparison below would say
    // nothing about placeholders.
    ASSERT_TRUE(SetLanguage(wxLANGUAGE_GERMAN_GERMANY, L""));
    // The program's name fills one placeholder, and "(%s, %d)" comes out as plain text. A
    // printf-style call with the translation as its format would look for arguments that nobody
    // passed.
    EXPECT_EQ(L"LUDRA Ersteinrichtung (%s, %d)",
              guiFormatAppName(guiTranslate(L"%s First Time Configuration")).ToStdWstring());
    deleteAllLanguageLocales();
}

TEST_F(LanguageTest, CanadianFrenchFallsBackToFranceOnlyWithoutItsOwnLocale)
{
    // Only the catalogues of "fr" exist, none for "fr_CA", so both rows show the same French text.
    // They differ only in the locale that is current afterwards.
    Install("fr");
    const struct Case {
        const char* why;
        const std::string* locpath;
        int language;
    } cases[] = {
        {"fr_CA not built: the French of France", &frenchOfFranceOnly, wxLANGUAGE_FRENCH_FRANCE},
        {"fr_CA built: stays Canadian, with the French catalogues", &allLocales, wxLANGUAGE_FRENCH_CANADIAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Removes the locale of the previous row, so the language and the text checked below come
        // from this row's switch.
        deleteAllLanguageLocales();
        setenv("LOCPATH", c.locpath->c_str(), 1);
        EXPECT_TRUE(SetLanguage(wxLANGUAGE_FRENCH_CANADIAN, L""));
        EXPECT_EQ(c.language, CurrentLanguage());
        EXPECT_EQ(L"Parcourir...", guiTranslate(L"Browse...").ToStdWstring());
    }
}

TEST_F(LanguageTest, TheSystemDefaultOnAnEnglishSystemLoadsNothing)
{
    ConsoleRecorder::Get().Install();
    // The id 0 with an empty name asks for the system's language.
    EXPECT_TRUE(SetLanguage(0, L""));
    const std::vector<ColoredLine> lines = coloredLines();
    ConsoleWriter::Install(DebuggerConsoleWriter);
    EXPECT_EQ(std::vector<ColoredLine>{}, lines);
    // The expectations above and below hold only on a US English system. The assertion names that
    // condition if the environment sets another language.
    ASSERT_EQ(wxLANGUAGE_ENGLISH_US, wxLocale::GetSystemLanguage())
        << "the test runs without a language in its environment";
    EXPECT_EQ(wxLANGUAGE_DEFAULT, CurrentLanguage()) << "the toolkit's locale of the system's language";
    // The system default also installs a locale object, so the depth is 1 and not 0.
    EXPECT_EQ(1, languageLocaleDepth());
    // "default" is the name the configuration uses for the same choice, so nothing is added to the
    // depth.
    EXPECT_TRUE(SetLanguage(0, L"default")) << "the same language again";
    EXPECT_EQ(1, languageLocaleDepth());
}

TEST_F(LanguageTest, TheListHoldsTheSystemDefaultAndEveryTranslatedLanguageInIdOrder)
{
    {
        std::vector<LanguageListEntry> list;
        langListAvailable(list);
        ASSERT_EQ(1u, list.size()) << "no catalogue installed";
        EXPECT_EQ(0, list[0].id);
        EXPECT_EQ(L"default", list[0].name);
        // In the sorted list of the language panel, the entry with this leading blank comes first.
        EXPECT_EQ(L" System Default (default)", list[0].display);
    }
    Install("fr");
    // The main catalogue alone is enough for a language to be listed, just as it is enough to
    // switch to it.
    Install("zh_HK", {"ludra_Main"});
    Install("zh_TW", {"ludra_Main"});
    std::vector<LanguageListEntry> list;
    langListAvailable(list);
    // French of Canada has its locale and takes the French catalogues; the generic "fr" has no
    // locale of the C library.
    const struct {
        // The entries come in the order of the toolkit's ids, not of their names: Hong Kong is
        // before Taiwan, and Canadian French before French of France. German has a locale but no
        // catalogue here, so it is missing.
        int id;
        const wchar_t* name;
        std::wstring display;
    } expected[] = {
        {0, L"default", L" System Default (default)"},
        {wxLANGUAGE_CHINESE_HONGKONG, L"zh_HK", L"Chinese (Traditional, Hong Kong)"},
        {wxLANGUAGE_CHINESE_TAIWAN, L"zh_TW", L"Chinese (Traditional)"},
        {wxLANGUAGE_FRENCH_CANADIAN, L"fr_CA", description(wxLANGUAGE_FRENCH_CANADIAN)},
        {wxLANGUAGE_FRENCH_FRANCE, L"fr_FR", description(wxLANGUAGE_FRENCH_FRANCE)},
    };
    // Ends the test on a different length, because the loop below uses the same index for both
    // arrays.
    ASSERT_EQ(sizeof expected / sizeof expected[0], list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].id, list[i].id);
        EXPECT_EQ(expected[i].name, list[i].name);
        EXPECT_EQ(expected[i].display, list[i].display.ToStdWstring());
    }
    EXPECT_EQ(-1, CurrentLanguage()) << "the probes leave no locale behind";
}

TEST_F(LanguageTest, RegionalVariantsFallBackToTheTranslatedOne)
{
    // The variants of a language lead to one target each, except that Chinese has two: Hong Kong
    // and Macao go to Taiwan, Singapore goes to China. Portuguese of Portugal goes to the
    // Brazilian one. No catalogue is installed when the loop runs, so the mapping does not depend
    // on what is available.
    const struct {
        int variant;
        int fallback;
    } table[] = {
        {wxLANGUAGE_CHINESE_HONGKONG, wxLANGUAGE_CHINESE_TAIWAN},
        {wxLANGUAGE_CHINESE_MACAO, wxLANGUAGE_CHINESE_TAIWAN},
        {wxLANGUAGE_CHINESE_SINGAPORE, wxLANGUAGE_CHINESE_CHINA},
        {wxLANGUAGE_FRENCH_BELGIAN, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_FRENCH_CANADIAN, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_FRENCH_LUXEMBOURG, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_FRENCH_MONACO, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_FRENCH_SWISS, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_GERMAN_AUSTRIAN, wxLANGUAGE_GERMAN_GERMANY},
        {wxLANGUAGE_GERMAN_BELGIUM, wxLANGUAGE_GERMAN_GERMANY},
        {wxLANGUAGE_GERMAN_LIECHTENSTEIN, wxLANGUAGE_GERMAN_GERMANY},
        {wxLANGUAGE_GERMAN_LUXEMBOURG, wxLANGUAGE_GERMAN_GERMANY},
        {wxLANGUAGE_GERMAN_SWISS, wxLANGUAGE_GERMAN_GERMANY},
        {wxLANGUAGE_ITALIAN_SWISS, wxLANGUAGE_ITALIAN_ITALY},
        {wxLANGUAGE_PORTUGUESE_PORTUGAL, wxLANGUAGE_PORTUGUESE_BRAZILIAN},
        {wxLANGUAGE_SPANISH_ARGENTINA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_BOLIVIA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_CHILE, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_COLOMBIA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_COSTA_RICA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_DOMINICAN_REPUBLIC, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_ECUADOR, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_EL_SALVADOR, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_GUATEMALA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_HONDURAS, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_MEXICAN, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_NICARAGUA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_PANAMA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_PARAGUAY, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_PERU, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_PUERTO_RICO, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_URUGUAY, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SPANISH_VENEZUELA, wxLANGUAGE_SPANISH_SPAIN},
        {wxLANGUAGE_SWEDISH_FINLAND, wxLANGUAGE_SWEDISH_SWEDEN},
        // Not variants that fold: themselves.
        {wxLANGUAGE_SPANISH_US, wxLANGUAGE_SPANISH_US},
        {wxLANGUAGE_SPANISH_CUBA, wxLANGUAGE_SPANISH_CUBA},
        {wxLANGUAGE_FRENCH_FRANCE, wxLANGUAGE_FRENCH_FRANCE},
        {wxLANGUAGE_JAPANESE, wxLANGUAGE_JAPANESE},
        // Never listed: themselves, without a probe.
        {wxLANGUAGE_CHINESE, wxLANGUAGE_CHINESE},
        {wxLANGUAGE_ENGLISH, wxLANGUAGE_ENGLISH},
        {wxLANGUAGE_SERBIAN, wxLANGUAGE_SERBIAN},
        {wxLANGUAGE_SPANISH, wxLANGUAGE_SPANISH},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.fallback, languageFallback(row.variant)) << description(row.variant);

    // A never-listed language is not translated even with a catalogue and a locale for it.
    Install("fr");
    for (int id : {wxLANGUAGE_CHINESE, wxLANGUAGE_ENGLISH, wxLANGUAGE_SERBIAN, wxLANGUAGE_SPANISH}) {
        std::vector<LanguageListEntry> list;
        bool found = false;
        // Reports through both arguments, adding an entry to the list and setting the flag when it
        // finds a translation, so both have to stay as they were.
        isLanguageTranslated(id, list, found);
        EXPECT_FALSE(found) << id;
        EXPECT_TRUE(list.empty()) << id;
    }
    // Checking whether a language is translated must not leave a locale installed.
    EXPECT_EQ(-1, CurrentLanguage());
}

// Records the commands that reach the panel's parent.
class RecordingFrame : public wxFrame
{
public:
    RecordingFrame() : wxFrame(nullptr, wxID_ANY, L"languages")
    {
        // A button event climbs to the parent only if the handlers below let it pass, so an id
        // recorded here proves that the panel did not keep the click to itself.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    }
    std::vector<int> commands;
};

class LanguagePanelTest : public LanguageTest
{
protected:
    void SetUp() override
    {
        // The catalogues are installed before any panel exists, as the panel finds its languages
        // when it is created or filled.
        LanguageTest::SetUp();
        Install("zh_HK", {"ludra_Main"});
        Install("zh_TW", {"ludra_Main"});
    }
    void TearDown() override
    {
        // Null if the test never called Open(). The panel is a child of the frame and goes with
        // it.
        if (frame) frame->Destroy();
        LanguageTest::TearDown();
    }
    // Builds the panel and waits until it has filled itself. A test has to set the configured
    // language before this call if the first selection is to show it.
    LanguageSelectionPanel& Open()
    {
        frame = new RecordingFrame;
        panel = new LanguageSelectionPanel(frame);
        frame->Show();
        // The panel's own posted event fills it from the configuration.
        pumpEventsUntil([&] { return panel->GetCombo()->GetSelection() != wxNOT_FOUND; });
        // Handles the events still queued once a selection exists. With true, a call made while
        // another Yield is running returns without an error.
        wxTheApp->Yield(true);
        return *panel;
    }
    std::vector<std::wstring> ComboTexts()
    {
        std::vector<std::wstring> texts;
        for (unsigned i = 0; i < panel->GetCombo()->GetCount(); ++i)
            texts.push_back(panel->GetCombo()->GetString(i).ToStdWstring());
        return texts;
    }
    std::wstring Selected() { return panel->GetCombo()->GetStringSelection().ToStdWstring(); }
    // Takes the way of a real click, through the button's handlers and up to the frame, whereas a
    // direct call of the panel's Apply() reaches no parent.
    void ClickApply()
    {
        wxWindow* button = wxWindow::FindWindowById(languageApplyButtonId, panel);
        wxCommandEvent click(wxEVT_BUTTON, languageApplyButtonId);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    RecordingFrame* frame = nullptr;
    LanguageSelectionPanel* panel = nullptr;
};

TEST_F(LanguagePanelTest, TheSortedListSelectsTheConfiguredLanguageByItsName)
{
    uiConfig().LanguageCode = L"zh_HK";
    Open();
    ASSERT_EQ(3u, panel->GetLanguages().size());
    // The panel's list keeps the order of the ids while the combo box is sorted by text, so one
    // index means different languages: Hong Kong is 1 here and 2 in the combo box. The selection
    // must therefore be matched by name.
    EXPECT_EQ(wxLANGUAGE_CHINESE_HONGKONG, panel->GetLanguages()[1].id) << "the enumeration: Hong Kong first";
    EXPECT_EQ((std::vector<std::wstring>{L" System Default (default)", L"Chinese (Traditional)",
                                         L"Chinese (Traditional, Hong Kong)"}),
              ComboTexts())
        << "sorted: Taiwan's name first";
    // Selecting by the index in the panel's list would have given "Chinese (Traditional)", the
    // entry at position 1 of the combo box.
    EXPECT_EQ(L"Chinese (Traditional, Hong Kong)", Selected());

    wxWindow* button = wxWindow::FindWindowById(languageApplyButtonId, panel);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(L"button", button->GetName());
    EXPECT_EQ(L"Apply", button->GetLabel());
    EXPECT_EQ(L"Make this language my default right now!", button->GetToolTipText());
    EXPECT_EQ(L"comboBox", panel->GetCombo()->GetName());
    EXPECT_TRUE(panel->GetCombo()->HasFlag(wxCB_READONLY));

    const struct Case {
        const char* why;
        const wchar_t* code;
        std::wstring selected;
        // Only an empty code is rewritten. An unknown one stays in the configuration although the
        // first entry is shown, and "ZH_tw" keeps its spelling.
        const wchar_t* codeAfter;
    } cases[] = {
        {"a code no language has: the first entry", L"xx_XX", L" System Default (default)", L"xx_XX"},
        {"an empty code becomes default", L"", L" System Default (default)", L"default"},
        {"the case of the code does not matter", L"ZH_tw", L"Chinese (Traditional)", L"ZH_tw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uiConfig().LanguageCode = c.code;
        // Called directly, so the new selection is there on return and no event has to be awaited,
        // unlike in Open().
        panel->OnSettingsApplied();
        EXPECT_EQ(c.selected, Selected());
        EXPECT_EQ(c.codeAfter, uiConfig().LanguageCode);
    }
}

TEST_F(LanguagePanelTest, ApplySwitchesAtOnceAndRecordsTheChoice)
{
    Open();
    EXPECT_EQ(L" System Default (default)", Selected());

    // The system lost the Chinese locales since the list was made: nothing switches (Hong Kong
    // falls back to Taiwan, which is gone too), and the choice is the system default.
    setenv("LOCPATH", frenchOfFranceOnly.c_str(), 1);
    // Values other than the default, so that the reset by the failed switch below can be seen.
    uiConfig().LanguageCode = L"zh_TW";
    uiConfig().LanguageId = wxLANGUAGE_CHINESE_TAIWAN;
    // The combo box still holds the list made when the panel opened, so a language that can no
    // longer be loaded can be chosen.
    panel->GetCombo()->SetStringSelection(L"Chinese (Traditional, Hong Kong)");
    panel->Apply();
    // A failed switch leaves neither the language chosen nor the one configured before; both
    // fields return to the system default.
    EXPECT_EQ(L"default", uiConfig().LanguageCode);
    EXPECT_EQ(0, uiConfig().LanguageId);
    EXPECT_EQ(-1, CurrentLanguage());

    setenv("LOCPATH", allLocales.c_str(), 1);
    // With the locales back, the same panel can switch without a new list.
    panel->GetCombo()->SetStringSelection(L"Chinese (Traditional)");
    ClickApply();
    EXPECT_EQ(std::vector<int>{languageApplyButtonId}, frame->commands) << "the click goes on to the parent";
    EXPECT_EQ(wxLANGUAGE_CHINESE_TAIWAN, CurrentLanguage());
    // The text names Taiwan, so it comes from the catalogue of zh_TW and not from the one of
    // zh_HK, which is installed too.
    EXPECT_EQ(L"瀏覽（臺灣）...", guiTranslate(L"Browse...").ToStdWstring());
    EXPECT_EQ(L"zh_TW", uiConfig().LanguageCode);
    EXPECT_EQ(wxLANGUAGE_CHINESE_TAIWAN, uiConfig().LanguageId);
}

} // namespace
