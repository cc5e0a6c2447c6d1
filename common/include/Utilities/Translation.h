// Lookups of user-visible texts in the toolkit's current locale.
#pragma once

#include "Utilities/Dependencies.h"

// Short texts are their own catalogue keys; without a current locale the text itself.
wxString guiTranslate(const wxString& text);

// Long texts are keyed by an identifier such as "!Notice:PsxDisc", so that rewording the English
// does not orphan the translations. The English text is the answer whenever no translation
// applies, never the identifier.
wxString guiTranslateLongText(const wxString& id, const wxString& english);
