/*
 * Switches the program's language and lists the languages it can be switched to. SetLanguage
 * settles on one language from an id and a name, installs a wxLocale for it, loads the message
 * catalogues and keeps the locale on a stack until deleteAllLanguageLocales. The list and the
 * fallback share one probe, isLanguageTranslated, which installs a locale briefly to see whether
 * the system and a catalogue support it. Probing and switching both change the C library's locale,
 * which belongs to the whole process, so these calls must not overlap with each other or with
 * locale-dependent work on other threads.
 */
#include "gui/Language.h"

#include <clocale>
#include <memory>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"

// Counts each call of SetLanguage, including those that fail or change nothing.
int setLanguageCalls = 0;

namespace
{

// The first one decides whether a language counts as translated; when a language is set, either of
// them is enough.
const wxChar* const catalogueNames[] = {L"ludra_Main", L"ludra_Iconized"};

// The generic entries of languages whose translations are made for one region.
bool neverListed(int id)
{
    // These ids also have no row in the fallback table, so languageFallback returns them
    // unchanged.
    return id == wxLANGUAGE_CHINESE || id == wxLANGUAGE_ENGLISH || id == wxLANGUAGE_SERBIAN ||
           id == wxLANGUAGE_SPANISH;
}

// Regional variants and the variant a translation is usually made for.
const struct {
    // Looked up only after the probe has found no usable translation for this id itself.
    int variant;
    // Returned as it stands, without a probe of its own.
    int translated;
} fallbacks[] = {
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
};

// The locales SetLanguage installed; each one's destructor makes the one below it current again.
std::vector<wxLocale*>& localeStack()
{
    // The vector holds plain owning pointers and frees none of them itself;
    // deleteAllLanguageLocales does that.
    static std::vector<wxLocale*> stack;
    return stack;
}

const wxLanguageInfo* languageByCanonicalName(const wxString& name)
{
    // Ids without an entry give null and are passed over. Case is ignored, so "en_us" finds en_US,
    // and the lowest matching id wins.
    for (int id = wxLANGUAGE_ABKHAZIAN; id < wxLANGUAGE_USER_DEFINED; ++id)
        if (const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id))
            if (info->CanonicalName.CmpNoCase(name) == 0) return info;
    return nullptr;
}

// The toolkit reports success when the C library refused the language's own locale and it found
// another one of the same language instead (French of France for Canadian French): only the
// language's own locale counts as supported.
bool cLocaleIs(const wxLanguageInfo& info)
{
    // A null locale name only queries the current setting and changes nothing.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (!current) return false;
    // Encoding and modifier are cut off before comparing. If fr_CA was asked for and the C library
    // reports "fr_FR.UTF-8", "fr_FR" is compared with "fr_CA" and the language is refused.
    const wxString name = wxString::FromUTF8(current).BeforeFirst(L'.').BeforeFirst(L'@');
    return name == info.CanonicalName.BeforeFirst(L'@');
}

// The system's language stands behind a locale made for the default language.
int resolvedLanguage(int language)
{
    return language == wxLANGUAGE_DEFAULT ? wxLocale::GetSystemLanguage() : language;
}

class ProgramStandardPaths : public wxStandardPaths
{
public:
    // The toolkit's catalogue loader searches the resources folder, so this override leads it to
    // the program's own translations.
    wxString GetResourcesDir() const override { return defaultFolder(FolderId_Langs).ToString(); }
};

} // namespace

wxString languageDisplayName(int languageId)
{
    switch (languageId) {
    case wxLANGUAGE_CHINESE_TAIWAN:
        return L"Chinese (Traditional)";
    case wxLANGUAGE_CHINESE_HONGKONG:
        return L"Chinese (Traditional, Hong Kong)";
    case wxLANGUAGE_CHINESE_MACAO:
        return L"Chinese (Traditional, Macau)";
    }
    // An id unknown to the toolkit gives an empty name.
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(languageId);
    return info ? info->Description : wxString();
}

// Appends an entry and sets found on success. On failure both stay untouched, so a caller that
// wants the answer for one language must start with found false.
void isLanguageTranslated(int languageId, std::vector<LanguageListEntry>& list, bool& found)
{
    if (neverListed(languageId)) return;
    bool translated;
    {
        // The inner block ends this locale's life early: its destructor puts the previous locale
        // back before the entry is built.
        wxLocale locale;
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(languageId);
        // The default language has no fixed name to compare with, so for it a successful Init is
        // enough.
        const bool supported = locale.Init(languageId, wxLOCALE_DONT_LOAD_DEFAULT) &&
                               (languageId == wxLANGUAGE_DEFAULT || (info && cLocaleIs(*info)));
        // US English is the language of the messages in the source and needs no catalogue.
        translated =
            supported && (resolvedLanguage(locale.GetLanguage()) == wxLANGUAGE_ENGLISH_US ||
                          locale.AddCatalog(catalogueNames[0], wxLANGUAGE_ENGLISH_US, wxEmptyString));
    }
    if (!translated) return;
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(languageId);
    list.push_back({languageId, info ? info->CanonicalName : wxString(), languageDisplayName(languageId)});
    found = true;
}

int languageFallback(int languageId)
{
    std::vector<LanguageListEntry> unused;
    bool found = false;
    // A variant's own translation comes first. Canadian French without one becomes French of
    // France; an id with no row in the table comes back unchanged, translated or not.
    isLanguageTranslated(languageId, unused, found);
    if (found) return languageId;
    for (const auto& row : fallbacks)
        if (row.variant == languageId) return row.translated;
    return languageId;
}

void langListAvailable(std::vector<LanguageListEntry>& list)
{
    // Failed probes would make the toolkit log errors; this silences it until the function
    // returns.
    wxLogNull quiet;
    // The system default comes first and is listed without a probe.
    list.push_back({wxLANGUAGE_DEFAULT, L"default", L" System Default" + guiTranslate(L" (default)")});
    // A locale probe costs a switch of the C library's locale, and the toolkit knows some nine
    // hundred languages: only those that the toolkit could find a main catalogue for (by their
    // canonical name or its language part, as its loader looks) and English are probed.
    const wxArrayString folders = wxFileTranslationsLoader().GetAvailableTranslations(catalogueNames[0]);
    bool found = false;
    for (int id = wxLANGUAGE_ABKHAZIAN; id < wxLANGUAGE_USER_DEFINED; ++id) {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
        if (!info) continue;
        bool catalogue = id == wxLANGUAGE_ENGLISH_US;
        for (const wxString& folder : folders) {
            // A folder "fr" matches fr_FR as well as fr_CA, while "pt_BR" matches only pt_BR. An
            // encoding suffix on the folder is ignored.
            const wxString name = folder.BeforeFirst(L'.');
            catalogue |= name == info->CanonicalName || name == info->CanonicalName.BeforeFirst(L'_');
        }
        // A matching folder only makes a candidate; the probe still checks that the system has the
        // locale.
        if (catalogue) isLanguageTranslated(id, list, found);
    }
}

bool SetLanguage(int languageId, const wxString& name)
{
    ++setLanguageCalls;
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(languageId);
    if (info) {
        const int fallback = languageFallback(languageId);
        if (fallback != languageId) {
            languageId = fallback;
            info = wxLocale::GetLanguageInfo(fallback);
        }
    } else {
        // Not yet a failure, since the name below may still identify a language.
        MainConsole.WriteWarning(L"Invalid language identifier (wxID=%d)", languageId);
    }

    // A name that differs from the language found by id takes precedence. An empty name or
    // "default" leaves the id in charge.
    if (!name.IsEmpty() && !(info && name.CmpNoCase(info->CanonicalName) == 0) &&
        name.CmpNoCase(L"default") != 0) {
        info = languageByCanonicalName(name);
        if (!info) {
            MainConsole.WriteWarning(L"Unrecognized language canonical name '%ls'", name.wc_str());
            return false;
        }
        languageId = info->Language;
    }
    if (!info) return false;

    const wxLocale* current = wxGetLocale();
    // For the default id, info describes the system's language, so both sides are real languages
    // here. Asking for the one in use stacks no second locale.
    if (current && resolvedLanguage(current->GetLanguage()) == info->Language) return true;

    // Until release() hands it to the stack, each early return destroys this locale, and its
    // destructor makes the previous one current again.
    std::unique_ptr<wxLocale> locale(new wxLocale);
    const wxString display = languageDisplayName(info->Language);
    if (!locale->Init(languageId, wxLOCALE_LOAD_DEFAULT) ||
        (languageId != wxLANGUAGE_DEFAULT && !cLocaleIs(*info))) {
        MainConsole.WriteWarning(L"SetLanguage: '%s' [%s] is not supported by the operating system",
                                 display.wc_str(), info->CanonicalName.wc_str());
        return false;
    }
    const int language = resolvedLanguage(locale->GetLanguage());
    // The locale is kept and the call succeeds; with no catalogue loaded, messages stay in the
    // English of the source.
    if (language == wxLANGUAGE_UNKNOWN) {
        MainConsole.WriteLine(L"System-default language is unknown?  Defaulting back to English/US.");
        localeStack().push_back(locale.release());
        return true;
    }
    if (language == wxLANGUAGE_ENGLISH || language == wxLANGUAGE_ENGLISH_US) {
        localeStack().push_back(locale.release());
        return true;
    }

    MainConsole.WriteLine(L"Loading language translation databases for '%s' [%s]", display.wc_str(),
                          info->CanonicalName.wc_str());
    bool added = false;
    // One missing catalogue is only reported; the switch fails when neither can be loaded.
    for (const wxChar* catalogue : catalogueNames) {
        if (locale->AddCatalog(catalogue, wxLANGUAGE_ENGLISH_US, wxEmptyString))
            added = true;
        else
            MainConsole.WriteLineColored(
                Color_StrongYellow, L"%ls not found -- translation dictionary may be incomplete.", catalogue);
    }
    if (!added) {
        MainConsole.WriteWarning(L"SetLanguage: Requested translation is not implemented yet.");
        return false;
    }
    localeStack().push_back(locale.release());
    return true;
}

int languageLocaleDepth()
{
    // Grows by one with each switch that installs a locale; earlier locales stay below the new
    // one.
    return static_cast<int>(localeStack().size());
}

void deleteAllLanguageLocales()
{
    std::vector<wxLocale*>& stack = localeStack();
    // Newest first, because each destructor reinstates the locale below it, which must still exist
    // at that moment.
    while (!stack.empty()) {
        delete stack.back();
        stack.pop_back();
    }
}

wxStandardPaths& programStandardPaths()
{
    // Made on first use and kept for the run, so the returned reference stays valid between calls.
    static ProgramStandardPaths paths;
    return paths;
}
