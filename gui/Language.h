// The interface language: the user interface is written in English (United States) and shown in
// another language through the toolkit's message catalogues "ludra_Main" and "ludra_Iconized".
// Each switch puts one more toolkit locale on a stack; the exit clean-up deletes them all.
#pragma once

#include <vector>

#include <wx/string.h>

class wxStandardPaths;

struct LanguageListEntry {
    int id;        // the toolkit's language id; 0 for the system default
    wxString name; // the toolkit's canonical name, or "default"
    wxString display;
};

// Switches to the language (by the toolkit's id; a canonical name other than empty or "default"
// chooses by name instead); false when nothing was switched.
bool SetLanguage(int languageId, const wxString& name);
// The system-default entry, then every translated language in id order.
void langListAvailable(std::vector<LanguageListEntry>& list);
// The variant a translation is usually made for, when the language itself is not translated.
int languageFallback(int languageId);
// Appends the language and sets found when it is translated.
void isLanguageTranslated(int languageId, std::vector<LanguageListEntry>& list, bool& found);
// The toolkit's description, but for the traditional Chinese variants.
wxString languageDisplayName(int languageId);

// The locales that SetLanguage installed, newest last.
int languageLocaleDepth();
void deleteAllLanguageLocales();

// The program's standard paths: the toolkit's, with the resources folder program folder + "Langs",
// where the catalogues live in the toolkit's per-language folders.
wxStandardPaths& programStandardPaths();

// Every call so far, for tests of its callers.
extern int setLanguageCalls;
