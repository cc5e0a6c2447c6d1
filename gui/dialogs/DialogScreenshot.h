// The pieces of a settings dialog's picture and page icons that stand apart from the dialog: the
// suggested file name, the capture of the dialog's own window, a PNG that replaces a file only
// once it is whole, and the icon spacing of the page list.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

class wxWindow;

// "%s_%s%s.png": the application's name in lower case, the dialog's name, and "_" with the shown
// page label when there is one; every "/" becomes "-".
wxString dialogScreenshotName(const wxString& appName, const wxString& dialogName, const wxString& pageLabel);

// The window's own picture; a null bitmap when it cannot be read.
wxBitmap captureWindowBitmap(wxWindow& window);

// Writes the bitmap as PNG beside the path and renames it onto the path, so that a failed write
// leaves the old file as it was (the toolkit's error log reports the failure). True when written.
bool savePngReplacing(const wxBitmap& bitmap, const wxString& path);

struct IconSpacing {
    unsigned horizontal;
    unsigned vertical;
};

// The page list's icon spacing for the dialog's client width: the width shared by the pages less 4
// across, the icon size and 32 down. False, and nothing to set, without pages.
bool listbookIconSpacing(int clientWidth, size_t pageCount, int iconSize, IconSpacing& spacing);
