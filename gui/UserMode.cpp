/*
 * Settles at start-up where settings are kept and runs the first-time wizard when needed.
 * setupUserModeAndRunWizard directs it: decideUserMode returns the portable store or null, and
 * null leads to the documents-mode store. The chosen store supplies the user-mode settings and the
 * RunWizard key, which decides whether the wizard opens. UserMode and the documents folder globals
 * carry the decision to later code, so requestWizardOnNextStart is meaningful only after it has
 * been made. Cancelling either the portable-mode error or the wizard ends the start with
 * StartupAborted.
 */
#include "gui/UserMode.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <memory>

#include <unistd.h>

#include <wx/textctrl.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/Popups.h"

UserModeType UserMode = UserMode_Documents;

wxString userModeIniPath()
{
    wxString base;
    // An empty variable counts as unset. With the home folder /home/user the result is then
    // /home/user/.config/LUDRA/LUDRA-usermode.ini.
    if (!wxGetEnv(L"XDG_CONFIG_HOME", &base) || base.IsEmpty()) base = wxGetHomeDir() + L"/.config";
    return wxDirName(base).JoinDir(wxDirName(L"LUDRA")).JoinToPath(L"LUDRA-usermode.ini");
}

wxConfigBase* openUserModeIni()
{
    // The toolkit writes a file only into a folder that exists.
    const wxString path = userModeIniPath();
    // The full flag creates missing parent folders too and accepts a folder that is already there.
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return openIniFile(path);
}

namespace
{
// Below the program's folder, in the order they are checked.
const wchar_t* const portableFolders[] = {L"inis", L"memcards", L"sstates", L"snaps", L"logs"};

// Gives the toolkit's function, which has a further defaulted parameter, the exact signature that
// launchDefaultBrowser needs.
bool launchWithToolkit(const wxString& url)
{
    return wxLaunchDefaultBrowser(url);
}

// Retry, Cancel or the switch to documents mode.
int askPortableModeError(const wxString& missing, const wxString& notWritable)
{
    wxDialogWithHelpers dialog(nullptr, guiFormatAppName(guiTranslate(L"Portable mode error - %s")));
    dialog.GetSizer()->Add(
        dialog.Heading(guiTranslate(L"LUDRA has been installed as a portable application but "
                                    L"cannot run due to the following errors:")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    wxString text;
    if (!missing.IsEmpty()) text += missing + L"\n";
    if (!notWritable.IsEmpty()) text += notWritable + L"\n";
    // The dialog is the parent and deletes the field with itself, so no delete belongs here.
    wxTextCtrl* field = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxSize(-1, 120),
                                       wxTE_READONLY | wxTE_MULTILINE | wxTE_WORDWRAP);
    dialog.GetSizer()->Add(field, wxSizerFlags(1).Expand().Border(wxALL, 16));
    dialog.GetSizer()->AddSpacer(6);
    dialog.GetSizer()->Add(dialog.Heading(guiTranslateLongText(
                               L"!Notice:PortableModeRights",
                               L"Please ensure that these folders are created and that your user account is "
                               L"granted write permissions "
                               L"to them -- or re-run LUDRA with elevated (administrator) rights, which "
                               L"should grant LUDRA the ability "
                               L"to create the necessary folders itself.  If you do not have elevated rights "
                               L"on this computer, then you "
                               L"will need to switch to User Documents mode (click button below).")),
                           wxSizerFlags().Centre().Border(wxALL, 4));
    return MessageDialogs::ShowPopup(
        dialog, MessageButtons().Retry().Cancel().Custom(guiTranslate(L"Switch to User Documents Mode"),
                                                         "switchmode"));
}

// Only informs the user; it does not remove portable.ini. As long as that file exists, the next
// start finds it and tries portable mode again.
void showSwitchingToDocumentsMode()
{
    wxDialogWithHelpers dialog(nullptr,
                               guiFormatAppName(guiTranslate(L"%s is switching to local install mode.")));
    dialog.GetSizer()->Add(
        dialog.Heading(guiTranslate(L"Try to remove the file called \"portable.ini\" from your installation "
                                    L"directory manually.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    dialog.GetSizer()->AddSpacer(6);
    MessageDialogs::ShowPopup(dialog, MessageButtons().OK());
}
} // namespace

bool (*launchDefaultBrowser)(const wxString& url) = launchWithToolkit;

wxString portableIniPath(const wxDirName& folder)
{
    return folder.JoinToPath(L"portable.ini");
}

wxString portableIniFullPath()
{
    return portableIniPath(programFolder());
}

bool checkAppFoldersWritable(const wxDirName& base, wxString& missingText, wxString& notWritableText)
{
    wxString missing, notWritable;
    // All folders are tried even after one fails, so that a single message can name every problem.
    for (const wchar_t* name : portableFolders) {
        const wxString path = base.JoinDir(wxDirName(name)).ToString();
        if (!wxFileName::DirExists(path) && !wxFileName::Mkdir(path, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            missing += L"\t" + path + L"\n";
        if (access(path.fn_str(), W_OK) != 0) notWritable += L"\t" + path + L"\n";
    }
    // The caller's texts are replaced, not extended, so nothing from an earlier attempt remains in
    // them.
    notWritableText.clear();
    missingText.clear();
    if (!notWritable.IsEmpty())
        notWritableText =
            guiTranslate(L"The following folders exist, but are not writable:") + L"\n" + notWritable;
    if (!missing.IsEmpty())
        missingText =
            guiTranslate(L"The following folders are missing and cannot be created:") + L"\n" + missing;
    // A heading is added only to a list that has entries, so two empty texts mean that no folder
    // failed.
    return missingText.IsEmpty() && notWritableText.IsEmpty();
}

wxConfigBase* decideUserMode()
{
    // Documents mode is the answer on every way out except the successful one in the loop below.
    UserMode = UserMode_Documents;
    const wxString ini = portableIniFullPath();
    const wxDirName folder(wxFileName(ini).GetPath());
    const bool requested = ludraApp().Startup.PortableRequested;
    // Either the command-line switch or the mere existence of the file asks for portable mode; its
    // contents are not consulted here.
    if (!requested && !wxFileName::FileExists(ini)) return nullptr;
    if (requested)
        MainConsole.WriteLine(L"(UserMode) Portable mode requested via commandline switch!");
    else
        MainConsole.WriteLine(L"(UserMode) Found portable install ini @ %s", ini.wc_str());
    // Held by the pointer so that switching to documents mode or cancelling deletes the store;
    // only success releases it to the caller.
    std::unique_ptr<wxConfigBase> store(openIniFile(ini));
    // Reading a key that is absent must not write its default into the file.
    store->SetRecordDefaults(false);
    // Each round checks the folders again, so a user who has corrected the permissions can go on
    // with Retry.
    for (;;) {
        wxString missing, notWritable;
        if (checkAppFoldersWritable(folder, missing, notWritable)) {
            // The mode and the custom folder are set together, and only after the check has
            // passed. The base is the folder that holds portable.ini.
            UserMode = UserMode_Portable;
            DocumentsFolderMode = DocsFolder_Custom;
            CustomDocumentsFolder = folder;
            return store.release();
        }
        const int answer = askPortableModeError(missing, notWritable);
        if (answer == customButtonId) {
            showSwitchingToDocumentsMode();
            return nullptr;
        }
        // Any answer other than the switch button and Cancel leads to another check.
        if (answer == wxID_CANCEL)
            throw Exception::StartupAborted(
                L"User canceled portable mode due to insufficient user access/permissions.");
    }
}

void runFirstTimeWizard()
{
    for (;;) {
        // A new wizard is built for each round, so a restart begins at the first page with newly
        // made pages.
        FirstTimeWizard wizard;
        wizard.ShowPage(wizard.FirstPage());
        const int result = runModalDialog(wizard);
        if (result == wxID_OK) return;
        // Everything except OK and the restart id counts as a cancel, closing the window included.
        if (result != wizardRestartId) throw Exception::StartupAborted(L"User canceled FirstTime Wizard.");
        MainConsole.WriteLineColored(static_cast<ConsoleColor>(10), L"Restarting First Time Wizard!");
    }
}

void setupUserModeAndRunWizard()
{
    std::unique_ptr<wxConfigBase> store(decideUserMode());
    if (!store) store.reset(openUserModeIni());
    store->SetRecordDefaults(false);
    bool runWizard = true;
    // A store without the key gives true, which is how a first start comes to show the wizard.
    store->Read(L"RunWizard", &runWizard, true);
    // The stored settings are loaded before the wizard opens, so it runs with them in place.
    loadUserModeSettingsFrom(store.get());
    if (ludraApp().Startup.WizardRequested || runWizard) {
        // A cancelled wizard throws out of this function. Nothing below runs then, and RunWizard
        // keeps its value, so a first start that was broken off shows the wizard again next time.
        runFirstTimeWizard();
        saveUserModeSettingsTo(store.get());
        SettingsFolderChanged(true);
        SaveAllSettings();
        // Written after the settings have been saved, so that the wizard is marked as done only
        // once its results are stored.
        store->Write(L"RunWizard", false);
    } else {
        SettingsFolderChanged(false);
    }
    store->Flush();
}

void requestWizardOnNextStart()
{
    // Follows the mode settled at start-up, because the next start reads the key from that same
    // store. The write reaches the file when the pointer deletes the store at the end.
    std::unique_ptr<wxConfigBase> store(UserMode == UserMode_Portable ? openIniFile(portableIniFullPath())
                                                                      : openUserModeIni());
    store->Write(L"RunWizard", true);
}

void openPathInBrowser(const wxString& text)
{
    launchDefaultBrowser(text.Contains(L"://") ? text : L"file://" + text);
}
