// Stand-in for the application's image set, the least the main frame needs: a plain background
// logo of the real one's size and an empty icon bundle. The image set with its themes replaces it.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

class AppImages
{
public:
    static const int LogoWidth = 380;
    static const int LogoHeight = 180;

    wxBitmap GetBackgroundLogo() const;
    wxIconBundle GetIconBundle() const;
};

// Holds no toolkit object, so it may outlive the toolkit.
AppImages& appImages();
