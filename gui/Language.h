// Stand-in for the interface language, the least start-up needs of it: the toolkit's default
// locale stays in force and every request succeeds. The interface-language code replaces it.
#pragma once

#include <wx/string.h>

// The language by the toolkit's language id and canonical code (empty: the system's default).
bool SetLanguage(int languageId, const wxString& code);
// Every call so far, for tests of its callers.
extern int setLanguageCalls;
