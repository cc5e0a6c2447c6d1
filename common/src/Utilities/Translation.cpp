#include "Utilities/Translation.h"

#include <wx/intl.h>

wxString guiTranslate(const wxString& text)
{
    const wxLocale* locale = wxGetLocale();
    if (locale == nullptr) return text;
    return locale->GetString(text);
}

wxString guiTranslateLongText(const wxString& id, const wxString& english)
{
    const wxLocale* locale = wxGetLocale();
    if (locale == nullptr) return english;

    const int language = locale->GetLanguage();
    if (wxLocale::GetLanguageInfo(language) == nullptr) return english;
    // The English texts live in the program itself; a stray English catalogue must not replace
    // them. Regional variants such as U.K. English may still carry their own wording.
    if (language == wxLANGUAGE_ENGLISH || language == wxLANGUAGE_ENGLISH_US) return english;

    const wxString translated = locale->GetString(id);
    return translated == id ? english : translated;
}
