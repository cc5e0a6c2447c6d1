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

// Stand-in for settling the user mode and running the first-time wizard, the least start-up needs:
// documents mode and the settings of the settings folder read. The first-run code replaces it.
void setupUserModeAndRunWizard();
// Called first when set; tests make start-up fail through it.
extern void (*setupUserModeHook)();
