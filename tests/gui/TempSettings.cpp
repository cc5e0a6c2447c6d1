/*
 * Points the front end's global settings at a fresh temporary folder and puts defaults in their
 * place afterwards. The constructor makes the folder first, because the documents and
 * configuration folders are built from its path; then it replaces the toolkit's configuration and
 * the live UI record. The destructor works on the same globals, so two objects alive at once would
 * overwrite each other's settings.
 */
#include "TempSettings.h"

#include <cstdlib>

#include <wx/config.h>
#include <wx/fileconf.h>

#include "Utilities/Threading.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/RecentIsoList.h"
#include "gui/UserMode.h"

wxString wxFromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

namespace
{
// The recent list is a setting of the UI ini, though it lives in the application object: the
// images of one test's folders are not the next test's. Its menu needs the started toolkit.
void forgetRecentIsos()
{
    LudraApp* app = existingLudraApp();
    if (app && Threading::HasGuiApplication()) app->GetRecentIsoTracker()->Clear();
}
} // namespace

TempSettingsFolders::TempSettingsFolders()
{
    char pattern[] = "/tmp/ludra-settings-XXXXXX";
    if (mkdtemp(pattern)) root = pattern;
    docs = root + "/docs";
    std::system(("mkdir -p " + docs + "/inis").c_str());
    setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);

    UserMode = UserMode_Documents;
    DocumentsFolderMode = DocsFolder_Custom;
    CustomDocumentsFolder = wxDirName(wxFromUtf8(docs));
    UseDefaultSettingsFolder = true;
    SettingsFolder = wxDirName();
    UseDefaultPluginsFolder = true;
    PluginsFolder = wxDirName();
    UseDefaultThemesFolder = true;
    ThemesFolder = wxDirName();
    InstallFolder = programFolder();
    setIniRelativeBase(InstallFolder);
    ludraApp().Overrides = RunOverrides();
    // Set hands back the configuration it replaces, and the caller then owns it; deleting a null
    // one does nothing.
    delete wxConfigBase::Set(nullptr);
    publishUiConfig(new UiConfig);
    forgetRecentIsos();
}

TempSettingsFolders::~TempSettingsFolders()
{
    delete wxConfigBase::Set(nullptr);
    UserMode = UserMode_Documents;
    DocumentsFolderMode = DocsFolder_User;
    CustomDocumentsFolder = wxDirName();
    setIniRelativeBase(wxDirName());
    publishUiConfig(new UiConfig);
    forgetRecentIsos();
    // KEEP_TMP in the environment leaves the folder in place, even when it is set to 0.
    if (!root.empty() && !getenv("KEEP_TMP")) std::system(("rm -rf " + root).c_str());
}

void TempSettingsFolders::UseUiIni(const std::string& path)
{
    delete wxConfigBase::Set(openIniFile(wxFromUtf8(path)));
}
