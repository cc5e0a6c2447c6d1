// The savestate frame: which groups and sections a whole machine is made of, in stream order,
// and the names a state goes by.
#pragma once

#include "Utilities/Dependencies.h"

// Installs the frame under the stream's groups; the core thread does it when it is made.
void sstateInstallFrame();

// The front end's savestates folder; the front end sets it. While it is null, the current folder.
extern wxString (*sstateFolderHook)();

// The full path of a slot's savestate file in the savestates folder.
wxString sstateSlotFileName(int slot);
// The disc serial; else the boot executable's CRC as eight lower-case hex digits; else empty.
wxString sysGameIdText();
