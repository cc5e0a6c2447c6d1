#include "gui/Language.h"

int setLanguageCalls = 0;

bool SetLanguage(int, const wxString&)
{
    ++setLanguageCalls;
    return true;
}
