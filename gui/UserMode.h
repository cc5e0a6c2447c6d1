// Where the program keeps its files for this run: documents mode (the user-mode keys in the
// user's configuration folder, the program's folders in the user's documents) or portable mode
// (everything next to the program).
#pragma once

#include "Utilities/Dependencies.h"

class wxConfigBase;

enum UserModeType : int {
    UserMode_Documents = 0,
    UserMode_Portable = 1,
};

// Decided once per run, at start-up; documents mode until then.
extern UserModeType UserMode;

// The documents-mode store: "LUDRA-usermode.ini" in the "LUDRA" folder of $XDG_CONFIG_HOME
// ("~/.config" when unset), root group. Owned by the caller; deleting it flushes it.
wxString userModeIniPath();
wxConfigBase* openUserModeIni();

class wxDirName;

// Settles the user mode, reads or (after the first-time wizard) writes the settings; throws
// Exception::StartupAborted when the user ends the start.
void setupUserModeAndRunWizard();
// The portable store when portable mode is to be used, else null (documents mode). Owned by the
// caller.
wxConfigBase* decideUserMode();
// True when each folder portable mode needs exists below the base (created when missing) and is
// writable; otherwise the two texts say which are not.
bool checkAppFoldersWritable(const wxDirName& base, wxString& missingText, wxString& notWritableText);
// Runs the wizard until it is finished; StartupAborted when the user cancels it.
void runFirstTimeWizard();
// "RunWizard" = true in the store of the current mode.
void requestWizardOnNextStart();

wxString portableIniPath(const wxDirName& folder);
wxString portableIniFullPath();

// A path or an address in the system's default browser; a text without "://" is a local path.
void openPathInBrowser(const wxString& text);
// The browser's launch; tests give their own.
extern bool (*launchDefaultBrowser)(const wxString& url);
