// The program log window on a real display: its queue and the styles the view shows, the throttle
// of writers on other threads, the view's size limit, the console's routes to the log file and
// the window, the themes and fonts, the console sources' switches, docking, closing, destroying
// under a writer and saving the log, with every dialog answered by the responder.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "../common/Utilities/ConsoleTestWriter.h"
#include "../common/Utilities/IoTestHelpers.h"
#include "../core/TestWatchdog.h"
#include "GuiTestApp.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "TempSettings.h"
#include "Utilities/HostInfo.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "core/iop/IopBios.h"
#include "core/memory/EeHwRegs.h"
#include "gui/AppConfig.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/ProgramLogFrame.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"
#include "gui/dialogs/ModalResponder.h"

namespace
{
// Drives the program log window through its life and compares what it queues, shows, routes and
// saves. The ProgramLog fixture gives each test temporary folders and a recorder as the console's
// default writer. Make() builds a window outside the console's routes, while
// ShowProgramLogWindow() makes the application's own, which the routes reach. Text from
// QueueText() may wait in coloured sections until a flush moves it into the view, so tests wait
// for that before they read it. TearDown destroys the windows first, then closes the log file and
// puts the console back.
std::string readFile(const std::string& path)
{
    return readFileBytes(wxString::FromUTF8(path.c_str()));
}

// True for whatever stat() can examine, a folder as well as a file.
bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

struct Style {
    wxColour colour;
    bool bold;
    // 0 when the attribute carries no font.
    int points;
};

// Reads the style of one character in the view. A position without a style fails the test but does
// not stop it, and the values then come from an empty attribute.
Style styleAt(ProgramLogFrame& log, long position)
{
    wxTextAttr attr;
    EXPECT_TRUE(log.TextView()->GetStyle(position, attr)) << "position " << position;
    return {attr.GetTextColour(), attr.GetFontWeight() == wxFONTWEIGHT_BOLD,
            attr.HasFont() ? attr.GetFont().GetPointSize() : 0};
}

// Writes the channels in decimal, such as "0,0,128", so that the tables can hold plain strings and
// a failed comparison can be read. Alpha is left out.
std::string rgb(const wxColour& c)
{
    return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}

// ProcessEvent() runs the handler before it returns, so a test can check the effect on the next
// line. The checked value travels in the event's integer, where wxCommandEvent::IsChecked() looks
// for it; this helper does not set the menu item's own mark.
void sendMenu(wxWindow& window, int id, bool checked = false)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&window);
    event.SetInt(checked ? 1 : 0);
    window.GetEventHandler()->ProcessEvent(event);
}

class ProgramLog : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        settings.reset(new TempSettingsFolders);
        // Lines that reach the default writer are recorded from here on, so a test can compare
        // them instead of having them on standard output.
        defaultConsoleWriter = &ConsoleRecorder::table;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        for (ProgramLogFrame* log : made)
            log->Destroy();
        made.clear();
        if (ProgramLogFrame* log = testApp().GetProgramLog()) log->Destroy();
        // A destroyed top-level window is deleted later, while the application runs its events.
        // The pump lasts until the application has let go of its log, and the Yield after it gives
        // the test's own windows their turn.
        pumpEventsUntil([] { return testApp().GetProgramLog() == nullptr; });
        wxTheApp->Yield(true);
        // The log file may lie in the temporary folders, so it is closed before settings is reset
        // at the end.
        closeLogFile();
        consoleRouteToDefault();
        defaultConsoleWriter = &stdoutConsoleWriter;
        settings.reset();
    }

    // A window of the test's own, outside the console's routes.
    ProgramLogFrame& Make(const wxString& theme = L"Default", int fontSize = 8)
    {
        ProgramLogSection section;
        section.Theme = theme;
        section.FontSize = fontSize;
        // The stored settings and the window start from the same section. The window's menu
        // commands change the stored one, where the theme test reads the choices back.
        uiConfig().ProgramLog = section;
        // The list is what TearDown destroys, so a test that destroys such a window itself has to
        // take it off the list.
        made.push_back(new ProgramLogFrame(nullptr, L"log", section));
        return *made.back();
    }

    static void WaitForFlush(ProgramLogFrame& log)
    {
        // The flush needs the GUI thread's events, so this is called on that thread and pumps them
        // instead of sleeping.
        pumpEventsUntil([&] { return log.QueuedChars() == 0; });
    }

    std::unique_ptr<TempSettingsFolders> settings;
    std::vector<ProgramLogFrame*> made;
};

// ---------------------------------------------------------------------------------------------
// The queue and the view

TEST_F(ProgramLog, RunsOfOneColourShareASectionAndEachSectionEndsWithItsOwnZero)
{
    ProgramLogFrame& log = Make();
    // The first text on the GUI thread is written at once; what follows within 100 ms is queued.
    EXPECT_FALSE(log.QueueText(Color_Blue, L"a"));
    EXPECT_EQ(L"a", log.TextView()->GetValue());
    const struct {
        int color;
        const wchar_t* text;
        int sections;
        // A running total: "bb" counts 3, one zero and two letters; "cc" makes it 5 and "d" 6; "e"
        // in another colour adds a zero and a letter, which gives 8.
        int chars; // the separating zero of every section counted
        const char* why;
    } writes[] = {
        {Color_Green, L"bb", 1, 3, "a new section steps over the zero before it"},
        {Color_Green, L"cc", 1, 5, "the same colour continues the section"},
        {Color_Current, L"d", 1, 6, "-1 continues the section"},
        {Color_Red, L"e", 2, 8, "another colour starts a section"},
    };
    for (const auto& w : writes) {
        // False means that the write did not have to wait for a flush; the throttle's test has the
        // case that returns true.
        EXPECT_FALSE(log.QueueText(w.color, w.text)) << w.why;
        EXPECT_EQ(w.sections, log.QueuedSections()) << w.why;
        EXPECT_EQ(w.chars, log.QueuedChars()) << w.why;
    }
    const int allocated = log.AllocatedSections();
    const int buffer = log.BufferLength();
    WaitForFlush(log);
    EXPECT_EQ(L"abbccde", log.TextView()->GetValue());
    EXPECT_EQ(0, log.QueuedSections());
    EXPECT_EQ(allocated, log.AllocatedSections()) << "the flush empties the queue and keeps its storage";
    EXPECT_EQ(buffer, log.BufferLength());

    // In "abbccde" the positions 1 to 5 are one green section. Position 5 is the "d" written
    // without a colour, which took over the colour of the section it joined.
    const struct {
        long at;
        const char* colour;
    } styles[] = {{0, "0,0,128"}, {1, "0,128,0"}, {5, "0,128,0"}, {6, "128,0,0"}};
    for (const auto& s : styles)
        EXPECT_EQ(s.colour, rgb(styleAt(log, s.at).colour)) << "at " << s.at;
}

TEST_F(ProgramLog, TextWithoutAColourShowsTheDefaultStyleFirstAndColourNinesAfterAChange)
{
    // The dark theme tells the default colour (208) from black (255) and white (160).
    ProgramLogFrame& log = Make(L"dark");
    // Nothing has been written yet, so there is no earlier colour to continue and the default
    // style shows.
    log.QueueText(Color_Current, L"x");
    Style first = styleAt(log, 0);
    EXPECT_EQ("208,208,208", rgb(first.colour));
    EXPECT_FALSE(first.bold);
    EXPECT_EQ(8, first.points);

    struct Row {
        int command;
        const char* colour;
        int points;
        const char* why;
    };
    const Row rows[] = {
        {LogMenu_FontLarge, "160,160,160", 10, "a font size change leaves colour 9's style for new text"},
        {LogMenu_ThemeLight, "160,160,160", 10, "a theme change too (9 is the same in both themes)"},
    };
    // Each write adds one character, so the position to read moves on by one: "x" is at 0, the two
    // "y" at 1 and 2, and "z" at 3.
    long at = 1;
    for (const Row& r : rows) {
        sendMenu(log, r.command);
        WaitForFlush(log);
        // Written without a colour again, so it shows what the command left as the style for new
        // text: 160 where "x" had 208.
        log.QueueText(Color_Current, L"y");
        WaitForFlush(log);
        const Style s = styleAt(log, at++);
        EXPECT_EQ(r.colour, rgb(s.colour)) << r.why;
        EXPECT_EQ(r.points, s.points) << r.why;
        EXPECT_FALSE(s.bold) << r.why;
    }
    // The size chosen in the first row is still 10 points, because the theme change kept it, so a
    // strong colour has 10 + 1 = 11.
    log.QueueText(Color_StrongRed, L"z");
    WaitForFlush(log);
    const Style strong = styleAt(log, at);
    EXPECT_EQ("128,0,0", rgb(strong.colour)) << "light theme";
    EXPECT_TRUE(strong.bold);
    EXPECT_EQ(11, strong.points) << "the strong colours are one point larger";
}

TEST_F(ProgramLog, TheColourTableHasEveryColourOfBothThemes)
{
    // Text colour, dark text colour, bold: the table as the window's settings describe it.
    const struct {
        const char* light;
        const char* dark;
        bool bold;
    } rows[consoleColorCount] = {
        {"0,0,0", "255,255,255", false},       {"0,128,0", "0,160,0", false},
        {"128,0,0", "180,0,0", false},         {"0,0,128", "32,32,204", false},
        {"160,0,160", "160,0,160", false},     {"160,120,0", "160,120,0", false},
        {"108,108,108", "128,128,128", false}, {"128,180,180", "128,180,180", false},
        {"180,180,128", "180,180,128", false}, {"160,160,160", "160,160,160", false},
        {"0,0,0", "255,255,255", true},        {"128,0,0", "180,0,0", true},
        {"0,128,0", "0,160,0", true},          {"0,0,128", "32,32,204", true},
        {"160,0,160", "160,0,160", true},      {"160,120,0", "160,120,0", true},
        {"108,108,108", "128,128,128", true},  {"128,180,180", "128,180,180", true},
        {"180,180,128", "180,180,128", true},  {"160,160,160", "160,160,160", true},
        {"0,0,0", "208,208,208", false},
    };
    // A new table has the light colours, so these are compared first, together with weight and
    // size. Built with 12 points, its bold entries have 13.
    ColorArray table(12);
    // The row's index is the colour's number, so the rows have to stand in the order of the
    // colours. A colour added to the console needs a row here too, as the array takes its length
    // from the count and a missing row would hold null texts.
    for (int c = 0; c < consoleColorCount; ++c) {
        EXPECT_EQ(rows[c].light, rgb(table[c].GetTextColour())) << c;
        EXPECT_EQ(rows[c].bold, table[c].GetFont().GetWeight() == wxFONTWEIGHT_BOLD) << c;
        EXPECT_EQ(rows[c].bold ? 13 : 12, table[c].GetFont().GetPointSize()) << c;
        EXPECT_TRUE(table[c].GetFont().IsFixedWidth()) << c;
    }
    table.SetColorScheme_Dark();
    for (int c = 0; c < consoleColorCount; ++c)
        EXPECT_EQ(rows[c].dark, rgb(table[c].GetTextColour())) << c;
}

// ---------------------------------------------------------------------------------------------
// The throttle

TEST_F(ProgramLog, AWriterBlocksAfterTwoHundredFiftySevenSectionsUntilAFlushReleasesIt)
{
    TestWatchdog watchdog(60, "the throttled writer");
    ProgramLogFrame& log = Make();
    std::atomic<int> written{0};
    std::atomic<int> releasedAt{-1};
    std::atomic<bool> secondRoundDone{false};
    std::atomic<int> secondRoundTrue{0};
    std::thread writer([&] {
        for (int i = 0; i < 257; ++i) {
            // The two colours alternate, so no write can continue the section before it and 257
            // writes make 257 sections. The text comes from another thread, so even the first
            // write is queued and not put into the view at once.
            const bool released = log.QueueText(i % 2 ? Color_Black : Color_StrongRed, L"line\n");
            // Keeps the index of the first released write only. Counted from 0, the 257th write
            // has index 256.
            if (released && releasedAt < 0) releasedAt = i;
            // Raised after the call has returned, so it stays at 256 while the write with index
            // 256 waits.
            ++written;
        }
        // No flush comes this time: the writer gives up waiting on its own.
        for (int i = 0; i < 257; ++i)
            if (log.QueueText(i % 2 ? Color_Black : Color_StrongRed, L"more\n")) ++secondRoundTrue;
        secondRoundDone = true;
    });
    // The GUI thread runs no events meanwhile.
    while (log.WaitingWriters() != 1)
        std::this_thread::yield();
    EXPECT_EQ(256, written.load()) << "the 257th section's writer waits";
    EXPECT_EQ(257, log.QueuedSections());
    // Called directly, so the flush happens on this thread without the event loop and wakes the
    // waiting writer.
    log.OnFlushRequest(true);
    // Again no events are run, so nothing flushes the second round. Its wait has to end by itself,
    // and the write then returns false like one that did not wait.
    while (!secondRoundDone)
        std::this_thread::yield();
    writer.join();
    EXPECT_EQ(256, releasedAt.load()) << "only the waiting write reports its release";
    EXPECT_EQ(0, secondRoundTrue.load()) << "a wait that times out is no release";
    EXPECT_EQ(0, log.WaitingWriters());
    // The second round's text is still queued and goes into the view before TearDown destroys the
    // window.
    WaitForFlush(log);
}

// ---------------------------------------------------------------------------------------------
// The size limit of the view

TEST_F(ProgramLog, TheViewKeepsAtMostHalfAMegaCharacterWithTheNewTextAtItsEnd)
{
    // Lines of 64 characters, so that the view holds no giant line.
    const auto lines = [](int chars, wchar_t letter) {
        // Every 64th character is the line break: index 63 ends the first line, index 127 the
        // second. The count includes the breaks, so the text has exactly the asked length.
        std::wstring text;
        for (int i = 0; i < chars; ++i)
            text.push_back(i % 64 == 63 ? L'\n' : letter);
        return text;
    };
    const struct {
        int view;
        int queued; // the section's separating zero included
        // The limit is 0x80000. Row one would reach 0x7FFF0 + 0x20 = 0x80010, so at least 0x10
        // characters must go. Row two is 0x10000 over the limit, yet 0x20000 go, as many as are
        // queued. In row three 0x80000 - 0x7FFF6 leaves room for 10, so all 0x10 old characters
        // go.
        int removedAtLeast;
        int removedExactly; // -1: the amount is the program's choice
        bool cleared;
        const char* why;
    } rows[] = {
        {0x7FFF0, 0x20, 0x10, -1, false, "leading text goes, the queued text comes at the end"},
        {0x70000, 0x20000, 0x20000, 0x20000, false, "as much as is queued when that is 0x20000 or more"},
        {0x10, 0x7FFF6, 0x10, -1, true, "10 or fewer characters of room: the view is cleared first"},
    };
    for (const auto& r : rows) {
        // A new window for each row, because the first text on the GUI thread goes to the view at
        // once; the result can then be read without waiting.
        ProgramLogFrame& log = Make();
        const std::wstring before = lines(r.view, L'o');
        // Put straight into the view, past the queue, so it counts as old text and does not use up
        // the write that goes out at once.
        log.TextView()->AppendText(before);
        ASSERT_EQ(r.view, log.TextView()->GetLastPosition());
        // One character fewer than the row says, because the section's zero is part of that count.
        const std::wstring added = lines(r.queued - 1, L'n');
        log.QueueText(Color_Black, added);
        const std::wstring after = log.TextView()->GetValue().ToStdWstring();
        EXPECT_LE(after.size(), size_t(0x80000)) << r.why;
        ASSERT_GE(after.size(), added.size()) << r.why;
        EXPECT_EQ(added, after.substr(after.size() - added.size())) << r.why;
        // What is left of the old text. In row two 0x70000 - 0x20000 = 0x50000 characters are
        // kept, which makes the removed part 0x20000 again.
        const size_t kept = after.size() - added.size();
        const size_t removed = before.size() - kept;
        EXPECT_GE(removed, size_t(r.removedAtLeast)) << r.why;
        if (r.removedExactly >= 0) EXPECT_EQ(size_t(r.removedExactly), removed) << r.why;
        if (r.cleared) EXPECT_EQ(0u, kept) << r.why;
        EXPECT_EQ(before.substr(removed), after.substr(0, kept))
            << r.why << ": the head goes, the rest stays";
        // Taken off the list as well, so that TearDown does not destroy the window a second time.
        log.Destroy();
        made.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// The console's routes

TEST_F(ProgramLog, AConsoleLineGoesToTheLogFileTheWindowOrTheDefaultWriterAsTheyExist)
{
    UiConfig& config = uiConfig();
    // With the default folder switched off, the log goes to the folder named in the next line,
    // inside the test's own settings.
    config.Folders.UseDefaultLogs = false;
    config.Folders.Logs = wxDirName(wxFromUtf8(settings->root + "/logs"));
    const std::string file = settings->root + "/logs/emuLog.txt";
    const struct {
        bool file;
        bool window;
        const char* why;
    } rows[] = {
        {true, true, "file and window"},
        {true, false, "file only"},
        {false, true, "window only: the default writer beside it"},
        {false, false, "neither: the default writer"},
    };
    int n = 0;
    for (const auto& r : rows) {
        // The number differs in each row, so a line that an earlier row left in the file cannot
        // pass for this one. The accented letter shows that the file is written in UTF-8.
        const std::wstring text = L"route line " + std::to_wstring(++n) + L" \u00e9";
        if (r.file) relocateLogFile();
        if (r.window) testApp().ShowProgramLogWindow();
        // Also makes sure that the window of the row before is gone; otherwise a row without a
        // window would test the wrong route.
        ASSERT_EQ(r.window, testApp().GetProgramLog() != nullptr);
        // Called after the file and the window are set up, because the routes follow from what
        // exists.
        consoleRouteOutput();
        // Drops what the preparations may have printed, so the comparison below sees this row's
        // line alone.
        ConsoleRecorder::Get().Clear();
        MainConsole.WriteLine(L"%s", text.c_str());

        // Read before the file is closed: every line is flushed.
        const std::string inFile = readFile(file);
        const std::string line = std::string(wxString(text).utf8_str()) + "\r\n";
        EXPECT_EQ(r.file, inFile.find(line) != std::string::npos) << r.why << ": " << inFile;
        if (r.file)
            EXPECT_EQ(std::string::npos, inFile.find(std::string(wxString(text).utf8_str()) + "\n"))
                << r.why << ": the file's lines end in \\r\\n";
        const std::vector<std::wstring> recorded = ConsoleRecorder::Get().Lines();
        // The default writer gets the line exactly when there is no log file, whether or not a
        // window shows it too.
        EXPECT_EQ(!r.file, recorded == std::vector<std::wstring>{text}) << r.why;
        if (ProgramLogFrame* log = testApp().GetProgramLog()) {
            WaitForFlush(*log);
            EXPECT_NE(wxNOT_FOUND, log->TextView()->GetValue().Find(text + L"\n")) << r.why;
            log->Destroy();
            // The next row decides for itself whether there is a window, so this one has to be
            // gone first.
            pumpEventsUntil([] { return testApp().GetProgramLog() == nullptr; });
        }
        closeLogFile();
    }
}

// The guests' consoles write their lines raw; each is in the file as soon as it ends, so that a
// crash keeps what the guest printed last.
TEST_F(ProgramLog, AGuestsConsoleLineIsInTheLogFileWhenItEnds)
{
    UiConfig& config = uiConfig();
    config.Folders.UseDefaultLogs = false;
    config.Folders.Logs = wxDirName(wxFromUtf8(settings->root + "/logs"));
    const std::string file = settings->root + "/logs/emuLog.txt";
    relocateLogFile();
    ASSERT_NE(nullptr, emuLogFile);
    consoleRouteOutput();
    // The switches are global. They are turned on for this test and set back at its end.
    const bool eeWas = consoleLogEeOut.IsEnabled();
    const bool iopWas = consoleLogIopOut.IsEnabled();
    consoleLogEeOut.SetEnabled(true);
    consoleLogIopOut.SetEnabled(true);
    const struct {
        const char* line;
        void (*write)(const char* text);
        const char* why;
    } rows[] = {
        {"ee frame up\n",
         [](const char* text) {
             for (const char* c = text; *c; ++c)
                 eeOutputPutChar(u8(*c));
         },
         "the EE's program-output port, byte by byte"},
        {"iop up\n", [](const char* text) { iopConsoleWrite(wxString::FromUTF8(text)); },
         "the IOP's console"},
    };
    for (const auto& r : rows) {
        r.write(r.line);
        std::string expected(r.line);
        // Puts the carriage return before the final line break: "iop up\n" is expected in the file
        // as "iop up\r\n".
        expected.insert(expected.size() - 1, "\r");
        EXPECT_NE(std::string::npos, readFile(file).find(expected)) << r.why;
    }
    consoleLogEeOut.SetEnabled(eeWas);
    consoleLogIopOut.SetEnabled(iopWas);
}

TEST_F(ProgramLog, RelocatingKeepsTheSameFileAndMovesToANewOneWithAParting)
{
    UiConfig& config = uiConfig();
    config.Folders.UseDefaultLogs = false;
    const std::string first = settings->root + "/first";
    const std::string second = settings->root + "/second";
    config.Folders.Logs = wxDirName(wxFromUtf8(first));
    relocateLogFile();
    ASSERT_NE(nullptr, emuLogFile);
    MainConsole.WriteLine("kept");
    // The folder has not changed, so the file stays open and the next line follows the first.
    relocateLogFile();
    MainConsole.WriteLine("after");
    EXPECT_EQ("kept\r\nafter\r\n", readFile(first + "/emuLog.txt"))
        << "the same path: neither closed nor truncated";

    // The second folder gets a log with old text first, so that the empty file found later shows
    // the truncation.
    std::system(("mkdir -p " + second).c_str());
    std::ofstream(second + "/emuLog.txt") << "old text";
    uiConfig().Folders.Logs = wxDirName(wxFromUtf8(second));
    relocateLogFile();
    // The farewell with both paths goes to the file that is left, after the lines it already had;
    // the new file gets nothing of it.
    EXPECT_EQ("kept\r\nafter\r\n\r\nRelocating Logfile...\r\n\tFrom: " + first +
                  "/emuLog.txt\r\n\tTo  : " + second + "/emuLog.txt\r\n\r\n",
              readFile(first + "/emuLog.txt"));
    EXPECT_EQ("", readFile(second + "/emuLog.txt")) << "the new file is truncated";
    EXPECT_EQ(wxFromUtf8(second + "/emuLog.txt"), logFilePath());
}

// ---------------------------------------------------------------------------------------------
// Themes, fonts and sources

TEST_F(ProgramLog, ThemesAndFontSizesKeepEachOthersChoice)
{
    const wxColour light(230, 235, 242);
    // The name is matched without regard to case. A window created dark has a pure black
    // background, while dark chosen from the menu gives 24,24,24, as the steps below expect.
    EXPECT_EQ(wxColour(0, 0, 0), Make(L"DARK").TextView()->GetBackgroundColour()) << "created dark";
    // This second Make() replaces the stored section, so the steps start from the default theme
    // and 8 points, whatever the first window was made with.
    ProgramLogFrame& log = Make(L"Default", 8);
    EXPECT_EQ(light, log.TextView()->GetBackgroundColour());
    EXPECT_TRUE(log.GetMenuBar()->IsChecked(LogMenu_FontNormal));
    EXPECT_TRUE(log.GetMenuBar()->IsChecked(LogMenu_ThemeLight));

    const struct {
        // The steps run on one window and build on each other: the light theme is expected with 7
        // points because the step before it chose the small font. Moving a row changes what the
        // next ones must expect.
        int command;
        const wchar_t* theme;
        int fontSize;
        wxColour background;
        const char* black; // colour 0's text
        const char* why;
    } steps[] = {
        {LogMenu_ThemeDark, L"Dark", 8, wxColour(24, 24, 24), "255,255,255", "dark from the menu"},
        {LogMenu_ThemeDark, L"Dark", 8, wxColour(24, 24, 24), "255,255,255", "dark again only re-applies"},
        {LogMenu_FontHuge, L"Dark", 12, wxColour(24, 24, 24), "255,255,255", "dark survives a font change"},
        {LogMenu_FontSmall, L"Dark", 7, wxColour(24, 24, 24), "255,255,255", "small"},
        {LogMenu_ThemeLight, L"Default", 7, light, "0,0,0", "light keeps the size"},
        {LogMenu_FontNormal, L"Default", 8, light, "0,0,0", "normal"},
    };
    for (const auto& s : steps) {
        sendMenu(log, s.command);
        EXPECT_EQ(s.theme, uiConfig().ProgramLog.Theme) << s.why;
        EXPECT_EQ(s.fontSize, uiConfig().ProgramLog.FontSize) << s.why;
        EXPECT_EQ(s.background, log.TextView()->GetBackgroundColour()) << s.why;
        EXPECT_EQ(s.black, rgb(log.ColorTable()[Color_Black].GetTextColour())) << s.why;
        EXPECT_EQ(s.fontSize, log.ColorTable()[Color_Black].GetFont().GetPointSize()) << s.why;
        EXPECT_EQ(s.fontSize + 1, log.ColorTable()[Color_StrongBlack].GetFont().GetPointSize()) << s.why;
    }
}

// The Sources menu's check items draw their marks from the theme's icons: a toolkit that cannot
// load one warns on standard error, which the program shows in the log window.
TEST_F(ProgramLog, TheSourcesMenuDrawsItsChecksWithoutAToolkitWarning)
{
    ProgramLogFrame& log = Make();
    // The frame has to be shown, because the click made below needs its GDK window, which exists
    // once the widget is realized.
    log.Show();
    wxMenuBar& bar = *log.GetMenuBar();
    ASSERT_EQ(guiTranslate(L"&Sources"), bar.GetMenuLabel(1));
    // Checked items are the ones that draw a mark. A slot without a source has no item to check.
    for (int slot = 0; slot < consoleLogSlotCount; ++slot)
        if (consoleLogSlots[slot]) bar.Check(LogMenu_SourceFirst + slot, true);

    const std::string errors = settings->root + "/stderr.txt";
    // Text still buffered from before goes to the real stream first and does not count as a
    // warning of this test.
    std::fflush(stderr);
    // Keeps the real standard error under another number, so that it can be put back after the
    // menu is drawn.
    const int saved = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    // Descriptor 2 now refers to the file as well, so this number is no longer needed.
    close(file);
    // Opened as a click opens a menu.
    GtkWidget* window = log.GetHandle();
    GtkMenu* menu = GTK_MENU(bar.GetMenu(1)->m_menu);
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event drops a reference to its window, so the event is given one of its own;
    // without it the frame's window would lose a reference too many.
    click->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    click->button.button = 1;
    click->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(click,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window))));
    gtk_menu_popup_at_widget(menu, window, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, click);
    gdk_event_free(click);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu));
    // The menu lives in a top-level window of its own. GTK draws a widget only once it is mapped,
    // so the pump waits for that.
    pumpEventsUntil([top] { return gtk_widget_get_mapped(top); });
    // Drawn at once, into an image of its own, so that no expose event has to be waited for.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 600);
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(top, cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    gtk_menu_popdown(menu);
    // Flushed before the descriptor is put back, so that a buffered warning lands in the file and
    // is not missed.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ("", readFile(errors));
}

TEST_F(ProgramLog, TheSourceItemsSwitchTheSourcesAndEnableAllLeavesTheDeveloperSwitches)
{
    ProgramLogFrame& log = Make();
    wxMenuBar& bar = *log.GetMenuBar();
    const bool savedDiag = diagConsoleEnabled;
    diagConsoleEnabled = false;
    // Both developer switches start off, so that the menu commands below have something to change.
    coreConfig.CdvdVerboseReads = false;

    sendMenu(log, LogMenu_DevVerbose, true);
    EXPECT_TRUE(diagConsoleEnabled);
    sendMenu(log, LogMenu_CdvdVerbose, true);
    EXPECT_TRUE(uiConfig().Core.CdvdVerboseReads);
    EXPECT_TRUE(coreConfig.CdvdVerboseReads) << "the running configuration too";
    // A source's menu id is the first id plus its slot, so slot 6 switches the system events.
    sendMenu(log, LogMenu_SourceFirst + 6, true);
    EXPECT_TRUE(consoleLogSysEvents.IsEnabled());

    sendMenu(log, LogMenu_DisableAll);
    // The table has empty slots, which have neither a source nor a menu item to ask.
    for (int slot = 0; slot < consoleLogSlotCount; ++slot)
        if (consoleLogSlots[slot]) {
            EXPECT_FALSE(consoleLogSlots[slot]->IsEnabled()) << slot;
            EXPECT_FALSE(bar.IsChecked(LogMenu_SourceFirst + slot)) << slot;
        }
    sendMenu(log, LogMenu_EnableAll);
    for (int slot = 0; slot < consoleLogSlotCount; ++slot)
        if (consoleLogSlots[slot]) {
            EXPECT_TRUE(consoleLogSlots[slot]->IsEnabled()) << slot;
            EXPECT_TRUE(bar.IsChecked(LogMenu_SourceFirst + slot)) << slot;
        }
    // Both switches were turned on before Disable all was sent, and they are still on after Enable
    // all.
    EXPECT_TRUE(diagConsoleEnabled) << "not a source";
    EXPECT_TRUE(uiConfig().Core.CdvdVerboseReads) << "not a source";

    // The menu as the window's settings table it: labels, kinds and help texts of the sources.
    const struct {
        int slot;
        const wchar_t* label;
        const wchar_t* help;
    } items[] = {
        {0, L"EE Console", L"Shows the game developer's logging text (EE processor)"},
        {1, L"IOP Console", L"Shows the game developer's logging text (IOP processor)"},
        {2, L"EErec Performance",
         L"Logs manual protection, split blocks, and other things that might impact performance."},
        {4, L"ELF", L"Dumps detailed information for PS2 executables (ELFs)."},
        {6, L"SysVM Control Events", L"Logs events as they are passed to the PS2 virtual machine."},
        {7, L"koThread", L"Threading activity: start, detach, sync, deletion, etc."},
    };
    for (const auto& i : items) {
        wxMenuItem* item = bar.FindItem(LogMenu_SourceFirst + i.slot);
        ASSERT_NE(nullptr, item) << i.slot;
        EXPECT_EQ(i.label, item->GetItemLabelText()) << i.slot;
        EXPECT_EQ(i.help, item->GetHelp()) << i.slot;
        EXPECT_TRUE(item->IsCheckable()) << i.slot;
    }
    EXPECT_EQ(nullptr, bar.FindItem(LogMenu_SourceFirst + 3)) << "an empty slot is a separator";
    EXPECT_NE(nullptr, log.GetStatusBar());
    EXPECT_EQ(L"status_line", log.GetStatusBar()->GetName());
    EXPECT_EQ(1, log.GetStatusBar()->GetFieldsCount());

    // The sources and the core configuration outlive the window, so they are left switched off for
    // the tests that follow.
    for (LogSource* source : consoleLogSlots)
        if (source) source->SetEnabled(false);
    diagConsoleEnabled = savedDiag;
    coreConfig.CdvdVerboseReads = false;
}

TEST_F(ProgramLog, TheConsoleSourcesSwitchesRoundTripThroughTheirIniGroup)
{
    const std::string path = settings->root + "/sources.ini";
    const bool savedDiag = diagConsoleEnabled;
    // All sources start off, so one that is on later was switched on by the reader.
    for (LogSource* source : consoleLogSlots)
        if (source) source->SetEnabled(false);
    {
        // An empty file: every key takes its default.
        std::unique_ptr<wxFileConfig> ini(openIniFile(wxFromUtf8(path)));
        IniSettingsReader reader(ini.get());
        // Set to the opposite of its default, so the false expected below has to come from the
        // reader and not from the value it had.
        diagConsoleEnabled = true;
        consoleLogSourcesLoadSave(reader);
    }
    EXPECT_FALSE(diagConsoleEnabled);
    {
        std::unique_ptr<wxFileConfig> ini(openIniFile(wxFromUtf8(path)));
        IniSettingsWriter writer(ini.get());
        // Stores what the reader has just set from an empty file, so the text compared below is
        // the group with its defaults.
        consoleLogSourcesLoadSave(writer);
        // Brings the group to the disk, because the comparison reads the file itself.
        ini->Flush();
    }
    const std::string golden = readFile(LUDRA_GUI_TEST_DATA "/console_log_sources.ini");
    EXPECT_EQ(golden, readFile(path));

    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened again. It has one switch on, one source off, one source on, and no line for the
    // IOP's console.
    std::ofstream(path) << "[ConsoleLogSources]\nDevel=enabled\n.EEout=disabled\n.koThread=enabled\n";
    {
        std::unique_ptr<wxFileConfig> ini(openIniFile(wxFromUtf8(path)));
        IniSettingsReader reader(ini.get());
        consoleLogSourcesLoadSave(reader);
    }
    EXPECT_TRUE(diagConsoleEnabled);
    EXPECT_FALSE(consoleLogEeOut.IsEnabled());
    EXPECT_TRUE(consoleLogIopOut.IsEnabled()) << "missing: its default";
    EXPECT_TRUE(koThreadLogSource.IsEnabled());

    for (LogSource* source : consoleLogSlots)
        if (source) source->SetEnabled(false);
    diagConsoleEnabled = savedDiag;
}

TEST_F(ProgramLog, TheToolkitsMessagesBecomeConsoleLinesByLevel)
{
    ConsoleLogTarget target;
    struct Row {
        wxLogLevel level;
        bool verbose;
        std::vector<std::wstring> lines;
        // The colour changes in order. An error or a warning makes two, the level's own colour and
        // then black again; the other levels make none.
        std::vector<int> colours;
        const char* why;
    };
    const Row rows[] = {
        {wxLOG_Error, false, {L"[wx] text"}, {Color_StrongRed, Color_Black}, "error in the error colour"},
        {wxLOG_Warning, false, {L"[wx] text"}, {Color_StrongOrange, Color_Black}, "warning"},
        {wxLOG_Message, false, {L"[wx] text"}, {}, "message"},
        {wxLOG_Info, false, {}, {}, "info without verbose logging"},
        {wxLOG_Info, true, {L"[wx] text"}, {}, "info with verbose logging"},
        {wxLOG_Debug, false, {}, {}, "debug goes to the debugger"},
        {wxLOG_Trace, false, {}, {}, "trace too"},
        {wxLOG_Status, false, {}, {}, "other levels: nothing"},
    };
    for (const Row& r : rows) {
        // A global flag of wxLog. It decides whether an information message is printed, and it is
        // switched off again after the loop.
        wxLog::SetVerbose(r.verbose);
        ConsoleRecorder::Get().Clear();
        // Handed straight to this target, which does not have to be the active one for it.
        target.LogRecord(r.level, L"text", wxLogRecordInfo(__FILE__, __LINE__, __func__, nullptr));
        std::vector<std::wstring> lines;
        std::vector<int> colours;
        for (const ConsoleRecord& record : ConsoleRecorder::Get().Take()) {
            if (record.kind == ConsoleRecord::Line) lines.push_back(record.text);
            if (record.kind == ConsoleRecord::Color) colours.push_back(record.color);
        }
        EXPECT_EQ(r.lines, lines) << r.why;
        EXPECT_EQ(r.colours, colours) << r.why;
    }
    wxLog::SetVerbose(false);
}

// ---------------------------------------------------------------------------------------------
// The window

TEST_F(ProgramLog, MovingNextToTheMainFramesCornerDocksItAndMovingAwayUndocks)
{
    testApp().ShowMainWindow();
    MainFrame* main = testApp().GetMainFramePtr();
    ASSERT_NE(nullptr, main);
    main->SetPosition(wxPoint(100, 100));
    testApp().ShowProgramLogWindow();
    ProgramLogFrame* log = testApp().GetProgramLog();
    ASSERT_NE(nullptr, log);
    ASSERT_EQ(main, log->GetParent());
    log->Show();
    const wxRect frame = main->GetScreenRect();
    // The last pixel column inside the frame: with x 100 and a width of 500 this is 599, and a
    // docked log starts at 600.
    const int right = frame.x + frame.width - 1;
    const struct {
        int dx;
        // The square is 16 pixels wide and high, so offsets 0 to 15 dock while -1 and 16 do not.
        // With a right edge at 599, the log docks from x 591 to 606.
        int dy; // from (R - 8, y - 8), the square's top-left corner
        bool docks;
        const char* why;
    } moves[] = {
        {0, 0, true, "the square's top-left corner"},
        {15, 15, true, "its bottom-right pixel"},
        {16, 0, false, "just right of the square"},
        {0, 16, false, "just below it"},
        {-1, 0, false, "just left of it"},
        {0, -1, false, "just above it"},
    };
    for (const auto& m : moves) {
        const wxPoint at(right - 8 + m.dx, frame.y - 8 + m.dy);
        log->SetPosition(at);
        // The move is reported by hand after the window is placed, so the handler has run before
        // the checks and nothing waits for the window system.
        wxMoveEvent event(at, log->GetId());
        event.SetEventObject(log);
        log->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(m.docks, uiConfig().ProgramLog.AutoDock) << m.why;
        // A docked log is moved to the pixel right of the frame, level with its top; otherwise it
        // stays where it was put. The stored position has to follow in both cases.
        const wxPoint expected = m.docks ? wxPoint(right + 1, frame.y) : at;
        EXPECT_EQ(expected, log->GetPosition()) << m.why;
        EXPECT_EQ(expected, uiConfig().ProgramLog.DisplayPosition) << m.why;
    }
    // The log is a child of the main frame and goes with it, so the pump waits for both pointers
    // to become null.
    main->Destroy();
    pumpEventsUntil(
        [] { return testApp().GetMainFramePtr() == nullptr && testApp().GetProgramLog() == nullptr; });
}

TEST_F(ProgramLog, ClosingHidesTheWindowAndKeepsItsTextUnlessTheCloseCannotBeRefused)
{
    testApp().ShowMainWindow();
    MainFrame* main = testApp().GetMainFramePtr();
    ASSERT_NE(nullptr, main);
    testApp().ShowProgramLogWindow();
    ProgramLogFrame* log = testApp().GetProgramLog();
    ASSERT_NE(nullptr, log);
    log->Show();
    // Setting and menu mark are both on before the close, so that the checks below show the close
    // clearing them.
    uiConfig().ProgramLog.Visible = true;
    main->GetMenuBar()->Check(MenuId_Console, true);
    log->QueueText(Color_Black, L"kept text");

    sendMenu(*log, wxID_CLOSE);
    EXPECT_FALSE(log->IsShown());
    EXPECT_FALSE(uiConfig().ProgramLog.Visible);
    EXPECT_FALSE(main->GetMenuBar()->IsChecked(MenuId_Console));
    EXPECT_EQ(log, testApp().GetProgramLog()) << "only hidden";
    sendMenu(*log, wxID_OPEN);
    EXPECT_TRUE(log->IsShown());
    EXPECT_EQ(L"kept text", log->TextView()->GetValue());

    // A forced close sends an event that cannot be vetoed, so hiding is not enough and the window
    // really goes.
    log->Close(true);
    // Checked before any event is run: the pointer and the stored id are cleared during the close,
    // although the window itself may be deleted later.
    EXPECT_EQ(nullptr, testApp().GetProgramLog()) << "forgotten at once";
    EXPECT_EQ(-1, testApp().m_id_ProgramLogBox);
    main->Destroy();
    pumpEventsUntil([] { return testApp().GetMainFramePtr() == nullptr; });
}

TEST_F(ProgramLog, DestroyingTheWindowUnderAWriterLosesNoOtherOutputAndCrashesNothing)
{
    TestWatchdog watchdog(60, "destroying the log under a writer");
    testApp().ShowProgramLogWindow();
    ASSERT_NE(nullptr, testApp().GetProgramLog());
    // No log file is open here, so the default writer gets each line beside the window, and the
    // recorder sees the lines from before the destruction as well.
    consoleRouteOutput();
    std::atomic<bool> stop{false};
    std::atomic<int> lines{0};
    std::thread writer([&] {
        // Seeded: the same colours every run.
        unsigned seed = 12345;
        while (!stop) {
            seed = seed * 1103515245u + 12345u;
            // Takes the colour from the upper bits, because the low bits of such a generator
            // repeat after a few steps.
            MainConsole.WriteLineColored(static_cast<ConsoleColor>((seed >> 16) % consoleColorCount),
                                         "worker line %d", lines.load());
            // Raised after the line is written, so each line carries the number of lines before
            // it, and the final value is how many were written.
            ++lines;
        }
    });
    // The writer is well under way before the window is destroyed. Pumping also runs the flushes
    // that a throttled writer waits for.
    pumpEventsUntil([&] { return lines > 500; });
    testApp().GetProgramLog()->Destroy();
    pumpEventsUntil([] { return testApp().GetProgramLog() == nullptr; });
    const int atDestroy = lines;
    // Another 500 lines show that the writer goes on without the window and is not left waiting on
    // its queue.
    pumpEventsUntil([&] { return lines > atDestroy + 500; });
    stop = true;
    writer.join();
    // Without the window every line goes to the default writer, in order.
    const std::vector<std::wstring> recorded = ConsoleRecorder::Get().Lines();
    ASSERT_FALSE(recorded.empty());
    int next = -1;
    for (const std::wstring& line : recorded) {
        int number = -1;
        ASSERT_EQ(1, swscanf(line.c_str(), L"worker line %d", &number)) << wxString(line);
        if (next >= 0) EXPECT_EQ(next, number) << "no line lost";
        next = number + 1;
    }
    // The line after the last recorded one has the number the writer stopped at, so the end of the
    // output is complete too.
    EXPECT_EQ(lines.load(), next);
}

TEST_F(ProgramLog, SavingWritesEveryLineAndAsksWhetherToAppendToAFileThatExists)
{
    ProgramLogFrame& log = Make();
    log.QueueText(Color_Black, L"first \u00e9\nsecond");
    const std::string path = settings->root + "/saved.txt";
    // Each line ends in "\r\n", the last one too, although the view's text has no break there. The
    // accented letter becomes its two UTF-8 bytes.
    const std::string content = "first \xc3\xa9\r\nsecond\r\n";
    std::vector<std::wstring> asked;
    int answer = wxID_CANCEL;
    // The file chooser is given the path and accepted. Any other dialog is taken for the question
    // whether to append; its title is noted and it gets the current row's answer, which the
    // callback reads by reference.
    ScopedModalResponder responder([&](wxDialog& dialog) {
        if (wxFileDialog* chooser = dynamic_cast<wxFileDialog*>(&dialog)) {
            EXPECT_EQ(L"Save log file", chooser->GetMessage());
            EXPECT_EQ(L"*.txt", chooser->GetWildcard());
            chooser->SetPath(wxFromUtf8(path));
            // Converted to int because all returns of the lambda must have one type, and the other
            // one returns an int variable.
            return int(wxID_OK);
        }
        asked.push_back((dialog.GetTitle() + L"|").ToStdWstring());
        return answer;
    });
    const struct {
        int answer;
        // Null means that there is no file before the save. That row answers Cancel, so a question
        // asked there would leave the file unwritten and fail the row.
        const char* before;
        std::string after;
        bool asks;
        const char* why;
    } rows[] = {
        {wxID_CANCEL, nullptr, content, false, "a new file"},
        {wxID_YES, "old\r\n", "old\r\n" + content, true, "Yes appends"},
        {wxID_NO, "old\r\n", content, true, "No replaces"},
        {wxID_CANCEL, "old\r\n", "old\r\n", true, "Cancel leaves the file"},
    };
    for (const auto& r : rows) {
        // Each row starts without the file of the row before and then puts back its own old
        // content, if it has any.
        std::remove(path.c_str());
        if (r.before) std::ofstream(path) << r.before;
        asked.clear();
        answer = r.answer;
        sendMenu(log, wxID_SAVE);
        EXPECT_EQ(r.after, readFile(path)) << r.why;
        EXPECT_EQ(r.asks ? 1u : 0u, asked.size()) << r.why;
        if (r.asks && !asked.empty()) EXPECT_EQ(L"Save log question|", asked[0]) << r.why;
        // Whatever the answer, no temporary file may be left beside the log.
        EXPECT_FALSE(fileExists(path + ".tmp")) << r.why;
    }
}

TEST_F(ProgramLog, AFailedReplacementKeepsTheOldLog)
{
    ProgramLogFrame& log = Make();
    log.QueueText(Color_Black, L"new text");
    const std::string path = settings->root + "/saved.txt";
    std::ofstream(path) << "old\r\n";
    // The temporary name is taken by a folder: the new file cannot be written.
    std::system(("mkdir -p " + path + ".tmp").c_str());
    ScopedModalResponder responder([&](wxDialog& dialog) {
        if (wxFileDialog* chooser = dynamic_cast<wxFileDialog*>(&dialog)) {
            chooser->SetPath(wxFromUtf8(path));
            return int(wxID_OK);
        }
        // Answers the question with No, which asks for the old file to be replaced.
        return int(wxID_NO);
    });
    ConsoleLogTarget* target = new ConsoleLogTarget;
    // SetActiveTarget() returns the old target without deleting it, so both belong to the test
    // until it puts the old one back.
    wxLog* previous = wxLog::SetActiveTarget(target);
    ConsoleRecorder::Get().Clear();
    sendMenu(log, wxID_SAVE);
    // Messages that wxLog still holds are delivered now, while the test's target can receive them;
    // the next line removes and deletes it.
    wxLog::FlushActive();
    delete wxLog::SetActiveTarget(previous);
    EXPECT_EQ("old\r\n", readFile(path));
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    ASSERT_EQ(1u, lines.size());
    // The new text goes to the name with ".tmp" first. That step fails on the folder, so the one
    // message names this path and the old log keeps its content.
    EXPECT_EQ(L"[wx] can't create file '" + wxFromUtf8(path).ToStdWstring() + L".tmp'", lines[0]);
}
} // namespace
