#include "gui/AppImages.h"

#include <wx/dcmemory.h>

wxBitmap AppImages::GetBackgroundLogo() const
{
    wxBitmap logo(LogoWidth, LogoHeight);
    wxMemoryDC dc(logo);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SelectObject(wxNullBitmap);
    return logo;
}

wxIconBundle AppImages::GetIconBundle() const
{
    return wxIconBundle();
}

AppImages& appImages()
{
    static AppImages images;
    return images;
}
