// Portable or documents mode, the folder check with its dialogs, and the first-time wizard.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/dialog.h>
#include <wx/fileconf.h>

#include "gui/AppConfig.h"
#include "gui/MessageBoxes.h"
#include "gui/UserMode.h"
#include "tests/gui/startup/StartupTestSupport.h"

namespace
{
// A file that can't be opened gives an empty string, so a search for expected text in it fails the
// test instead of stopping it.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True for files and folders alike, since stat's result is not looked at beyond success.
bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

int count(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

const std::wstring portableTitle = L"Portable mode error - LUDRA";
const std::wstring wizardTitle = L"LUDRA First Time Configuration";
} // namespace

TEST_F(StartupTest, APortableIniWithWritableFoldersMeansPortableModeWithoutADialog)
{
    const std::string ini = ProgramFolder() + "/portable.ini";
    // Without this entry the start would take the portable install for a new one and show the
    // wizard, as the next test has it.
    std::ofstream(ini) << "RunWizard=0\n";
    ASSERT_TRUE(Start());
    EXPECT_EQ(UserMode_Portable, UserMode);
    EXPECT_EQ(1, count(Lines(), L"(UserMode) Found portable install ini @ " + wxString(ini).ToStdWstring()));
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(wxString::FromUTF8(ProgramFolder().c_str()), CustomDocumentsFolder.ToString());
    for (const char* folder : {"/inis", "/memcards", "/sstates", "/snaps", "/logs"})
        EXPECT_TRUE(exists(ProgramFolder() + folder)) << folder;
}

TEST_F(StartupTest, PortableAskedForWithoutItsIniRunsTheWizardAndCreatesTheIni)
{
    ASSERT_TRUE(Start({"--portable"}));
    EXPECT_EQ(UserMode_Portable, UserMode);
    EXPECT_EQ(1, count(Lines(), L"(UserMode) Portable mode requested via commandline switch!"));
    ASSERT_EQ(1u, popups.size()) << "the first start's wizard";
    EXPECT_EQ(wizardTitle, popups[0].title);
    EXPECT_NE(std::string::npos, readFile(ProgramFolder() + "/portable.ini").find("RunWizard=0"));
}

struct FolderRow {
    const char* why;
    int answer; // to the portable-mode error
    UserModeType mode;
    // Number of popups expected, counting the portable-mode error itself.
    int dialogs;
    bool started;
};

class PortableFolders : public StartupTest, public ::testing::WithParamInterface<FolderRow>
{
};

TEST_P(PortableFolders, AFolderThatCannotBeMadeAsksAndTheAnswerDecides)
{
    std::ofstream(ProgramFolder() + "/portable.ini") << "RunWizard=0\n";
    // A file where the memory cards' folder should be.
    const std::string blocked = ProgramFolder() + "/memcards";
    // A regular file of that name makes creating the folder fail, even for root, whom permissions
    // would not stop.
    std::ofstream(blocked) << "x";
    // Popups other than the error are answered OK, such as the notice about switching modes. For a
    // retry the blocking file is removed before the answer goes back, so the repeated check
    // succeeds and no second error appears.
    answerFor = [&](const ShownPopup& shown) {
        if (shown.title != portableTitle) return int(wxID_OK);
        if (GetParam().answer == wxID_RETRY) std::remove(blocked.c_str());
        return GetParam().answer;
    };
    EXPECT_EQ(GetParam().started, Start());
    ASSERT_EQ(size_t(GetParam().dialogs), popups.size());
    EXPECT_EQ(portableTitle, popups[0].title);
    EXPECT_EQ(L"The following folders are missing and cannot be created:\n\t" +
                  wxString(blocked).ToStdWstring() + L"\n\n",
              popups[0].field);
    EXPECT_EQ(GetParam().mode, UserMode);
    EXPECT_TRUE(exists(ProgramFolder() + "/portable.ini")) << "never deleted";
    if (GetParam().answer == customButtonId) {
        EXPECT_EQ(L"LUDRA is switching to local install mode.", popups[1].title);
    }
    if (GetParam().answer == wxID_CANCEL) {
        EXPECT_EQ(1, count(WarningLines(), L"Startup aborted: User canceled portable mode due to "
                                           L"insufficient user access/permissions."));
    }
}

// Retry ends in portable mode after one dialog. The custom button leads to documents mode with a
// second dialog announcing it. Cancel ends the start after one dialog and leaves the mode at
// documents.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortableFolders,
    ::testing::Values(FolderRow{"RetryAfterTheFix", wxID_RETRY, UserMode_Portable, 1, true},
                      FolderRow{"SwitchToDocuments", customButtonId, UserMode_Documents, 2, true},
                      FolderRow{"Cancel", wxID_CANCEL, UserMode_Documents, 1, false}),
    [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.why); });

TEST(UserModeFolders, FoldersThatCannotBeWrittenAreListedInBothLists)
{
    // Root may write anywhere: the check runs in a child that gives up root first.
    char base[] = "/tmp/ludra-readonly-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(base));
    // Read and search permission without write: the folder can be looked into, but nothing can be
    // made in it.
    ASSERT_EQ(0, chmod(base, 0555));
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // The group is given up first, because a process that has dropped the root user may no
        // longer change its group. The child leaves through _exit, so it doesn't run the test
        // runner's exit work a second time.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        wxString missing, notWritable;
        const bool ok = checkAppFoldersWritable(wxDirName(wxString(base)), missing, notWritable);
        // Three parts joined by "|": the result as 0 or 1, the missing list, the list of those not
        // writable.
        const std::string text = std::string(ok ? "1" : "0") + "|" + std::string(missing.utf8_str()) + "|" +
                                 std::string(notWritable.utf8_str());
        if (write(pipeEnds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    // The parent's copy of the write end must go, or read would never report the end of the data
    // and the loop would hang.
    close(pipeEnds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The folder is opened up and removed before the checks on the result, so a failing one leaves
    // nothing behind.
    chmod(base, 0755);
    rmdir(base);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A folder that is missing and can't be made appears in both lists, so one text serves twice.
    // Each entry is a tab, the path and a newline, in the order given here.
    std::string list;
    for (const char* folder : {"inis", "memcards", "sstates", "snaps", "logs"})
        list += std::string("\t") + base + "/" + folder + "\n";
    EXPECT_EQ("0|The following folders are missing and cannot be created:\n" + list +
                  "|The following folders exist, but are not writable:\n" + list,
              got);
}

TEST_F(StartupTest, AFirstStartRunsTheWizardAndWritesBothFilesAndTheStore)
{
    WriteUserModeStore(true);
    ASSERT_TRUE(Start());
    ASSERT_EQ(1u, popups.size());
    EXPECT_EQ(wizardTitle, popups[0].title);
    EXPECT_TRUE(exists(SettingsFolder() + "/LUDRA_ui.ini"));
    EXPECT_TRUE(exists(SettingsFolder() + "/LUDRA_vm.ini"));
    EXPECT_NE(std::string::npos, readFile(UserModeStorePath()).find("RunWizard=0"));

    // Saved before anything was loaded: every log source as its ini default has it.
    wxFileConfig ui(wxEmptyString, wxEmptyString,
                    wxString::FromUTF8((SettingsFolder() + "/LUDRA_ui.ini").c_str()), wxEmptyString,
                    wxCONFIG_USE_LOCAL_FILE);
    const struct {
        const char* key;
        const char* value;
    } written[] = {
        {"/ConsoleLogSources/Devel", "disabled"},     {"/ConsoleLogSources/.EEout", "enabled"},
        {"/ConsoleLogSources/.IOPout", "enabled"},    {"/ConsoleLogSources/.EErecPerf", "disabled"},
        {"/ConsoleLogSources/.ELF", "disabled"},      {"/ConsoleLogSources/.SysEvents", "disabled"},
        {"/ConsoleLogSources/.koThread", "disabled"}, {"/TraceLogSources/.SIF", "disabled"},
        {"/TraceLogSources/EE.Bios", "disabled"},     {"/TraceLogSources/IOP.Events.CDVD", "disabled"},
    };
    for (const auto& w : written) {
        wxString value;
        // Read reports false for an absent key, so a source at its default must still have been
        // written out.
        EXPECT_TRUE(ui.Read(w.key, &value)) << w.key;
        EXPECT_EQ(w.value, value.ToStdString()) << w.key;
    }
}

TEST_F(StartupTest, ForceWizardRunsItAfterACompletedOne)
{
    // SetUp's store says RunWizard=0, so the switch alone brings the wizard up.
    ASSERT_TRUE(Start({"--forcewiz"}));
    ASSERT_EQ(1u, popups.size());
    EXPECT_EQ(wizardTitle, popups[0].title);
}

TEST_F(StartupTest, TheWizardsRestartCodeBuildsANewWizard)
{
    WriteUserModeStore(true);
    int wizards = 0;
    // The first wizard is answered with the restart code 4899, the second with OK. A restart that
    // failed to build a new wizard would leave the count at 1.
    answerFor = [&](const ShownPopup&) { return ++wizards == 1 ? 4899 : int(wxID_OK); };
    ASSERT_TRUE(Start());
    EXPECT_EQ(2, wizards);
    EXPECT_EQ(1, count(Lines(), L"Restarting First Time Wizard!"));
}

TEST_F(StartupTest, AWizardRequestedForTheNextStartIsStored)
{
    ASSERT_TRUE(Start());
    requestWizardOnNextStart();
    EXPECT_NE(std::string::npos, readFile(UserModeStorePath()).find("RunWizard=1"));
}

TEST(UserModeBrowser, APathWithoutAnAddressIsOpenedAsALocalFile)
{
    // Static, so the lambda can use it without a capture and it outlives the test body, after
    // which the hook stays in place.
    static std::vector<std::wstring> opened;
    launchDefaultBrowser = [](const wxString& url) {
        opened.push_back(url.ToStdWstring());
        return true;
    };
    openPathInBrowser(L"/tmp/a folder");
    openPathInBrowser(L"http://example.org/x");
    const std::vector<std::wstring> expected = {L"file:///tmp/a folder", L"http://example.org/x"};
    EXPECT_EQ(expected, opened);
}
