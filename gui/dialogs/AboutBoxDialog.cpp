/*
 * Builds the about box from top to bottom in its constructor: name and tagline, two framed credit
 * columns side by side, the two web links, the centred logo and the closing button. The helper
 * functions ahead of it put together the translated title and credit texts, so the constructor
 * only arranges them. The minimum height is settled last, because it depends on what the sizers
 * then contain.
 */
#include "gui/dialogs/AboutBoxDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include "Utilities/Translation.h"
#include "gui/AppImages.h"
#include "gui/LudraApp.h"

namespace
{
const wchar_t websiteUrl[] = L"https://ludra-emu.org";
const wchar_t repositoryUrl[] = L"https://ludra-emu.org/source";

// The group heading of a credits text, followed by ":".
wxString group(const wchar_t* heading)
{
    return guiTranslate(heading) + L":\n";
}

// The group headings are looked up for translation each time the text is built, while the lines
// under them stay as written here.
wxString developersText()
{
    return L"The LUDRA developers\n\n" + group(L"Previous versions") +
           L"Everyone who wrote the earlier releases\n\n" + group(L"Betatesting") +
           L"The people who tried every build\n\n" + group(L"Webmasters") + L"The keepers of ludra-emu.org";
}

wxString contributorsText()
{
    return L"Everyone who sent a fix or a report\n\n" + group(L"Plugin Specialists") +
           L"The authors of the plugins\n\n" + group(L"Special thanks to") +
           L"The users who keep telling us what breaks";
}

// A framed column of the credits: the bold heading, then the names.
wxStaticBoxSizer* creditsBox(wxDialogWithHelpers& dialog, const wchar_t* heading, const wxString& names)
{
    // The sizer is handed back unattached; the caller has to add it to a sizer of the same dialog,
    // which then owns it.
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, &dialog);
    *box += dialog.Heading(guiTranslate(heading))->Bold() | SizerPresets::StdExpand;
    // The names keep their own lines: wrapped in the frame the text would outgrow its height.
    *box += dialog.Text(names)->Unwrapped() | SizerPresets::StdExpand;
    return box;
}

wxString aboutTitle()
{
    wxString title = guiTranslate(L"About %s");
    // The name is put in by plain replacement, not by formatting, so a translation that lacks the
    // placeholder is still a usable title. The false limits it to the first match.
    title.Replace(L"%s", guiGetAppName(), false);
    return title;
}

} // namespace

AboutBoxDialog::AboutBoxDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, aboutTitle(), DialogStyleFlags().Resize().MinWidth(460))
{
    // Found by its name at once, before the dialog-created event names it again.
    SetName(L"Dialog:" + GetNameStatic());
    *this += 4;
    *this += Text(wxTheApp->GetAppName())->Bold() | SizerPresets::StdExpand;
    *this += *Text(guiTranslate(L"A Playstation 2 Emulator")) | SizerPresets::StdExpand;

    // Two columns with gaps of 4; the rows follow from the number of items. Both columns are
    // growable, so they share the extra width when the dialog is resized.
    wxFlexGridSizer* credits = new wxFlexGridSizer(2, 4, 4);
    credits->AddGrowableCol(0);
    credits->AddGrowableCol(1);
    *credits += *creditsBox(*this, L"Developers", developersText()) | SizerPresets::StdExpand;
    *credits += *creditsBox(*this, L"Contributors", contributorsText()) | SizerPresets::StdExpand;
    *this += *credits | SizerPresets::StdExpand;

    *this += *guiNewHyperlink(this, guiTranslate(L"LUDRA Official Website and Forums"), websiteUrl) |
             SizerPresets::StdBorder;
    *this += *guiNewHyperlink(this, guiTranslate(L"LUDRA Official Source Repository"), repositoryUrl) |
             SizerPresets::StdBorder;

    m_logo = new wxStaticBitmap(this, wxID_ANY, ludraApp().GetImages().GetBackgroundLogo(), wxDefaultPosition,
                                wxDefaultSize, wxBORDER_SUNKEN, L"staticBitmap");
    // Equal stretch spacers on both sides keep the logo in the middle at any width.
    wxBoxSizer* logoRow = new wxBoxSizer(wxHORIZONTAL);
    *logoRow += StretchSpacer{1};
    *logoRow += *m_logo | SizerPresets::StdBorder;
    *logoRow += StretchSpacer{1};
    *this += *logoRow | SizerPresets::StdExpand;

    // The stock OK id lets the standard dialog handling close the box, so no handler is bound
    // here.
    wxButton* close = new wxButton(this, wxID_OK, guiTranslate(L"I've seen enough"));
    GetSizer()->Add(close, wxSizerFlags().Centre().Border(wxALL, 10));

    // Short credits would leave too little room for the logo and the links.
    const wxSize minimum = GetMinSize();
    // A minimum height that was never set is not positive, and the best size stands in for it.
    // With no minimum, a best height of 350 gives 400 and one of 520 stays 520.
    const int height = minimum.y > 0 ? minimum.y : GetBestSize().y;
    SetMinHeight(std::max(height, 400));
}
