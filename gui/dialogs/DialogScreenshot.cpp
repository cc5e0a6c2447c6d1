#include "gui/dialogs/DialogScreenshot.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/gdicmn.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/imagpng.h>
#include <wx/wfstream.h>
#include <wx/log.h>
#include <wx/window.h>

wxString dialogScreenshotName(const wxString& appName, const wxString& dialogName, const wxString& pageLabel)
{
    wxString name = wxString::Format(L"%s_%s%s.png", appName.Lower(), dialogName,
                                     pageLabel.IsEmpty() ? wxString() : L"_" + pageLabel);
    name.Replace(L"/", L"-");
    return name;
}

wxBitmap captureWindowBitmap(wxWindow& window)
{
    // The window's own device context: the frame and title bar belong to the window manager (and
    // under Xvfb there is none), and windows lying over the dialog stay out of its picture.
    wxWindowDC source(&window);
    const wxSize size = source.GetSize();
    if (size.x <= 0 || size.y <= 0) return wxBitmap();
    wxBitmap bitmap(size.x, size.y, wxDisplayDepth());
    wxMemoryDC memory(bitmap);
    const bool copied = memory.Blit(0, 0, size.x, size.y, &source, 0, 0, wxCOPY, false);
    memory.SelectObject(wxNullBitmap);
    return copied ? bitmap : wxBitmap();
}

namespace
{
// A new file of a name of its own beside the target, created with the process's usual mode.
wxString createSibling(const wxFileName& target)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const wxString name = wxString::Format(L"%s.%s.%d.%d.tmp", target.GetPathWithSep(),
                                               target.GetFullName(), static_cast<int>(getpid()), attempt);
        const int fd = ::open(name.utf8_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            wxLogError(L"can't create file '%s' (error %d: %s)", name, errno,
                       wxString::FromUTF8(strerror(errno)));
            return wxString();
        }
    }
    wxLogError(L"can't create a temporary file beside '%s'", target.GetFullPath());
    return wxString();
}
} // namespace

bool savePngReplacing(const wxBitmap& bitmap, const wxString& path)
{
    const wxString temporary = createSibling(wxFileName(path));
    if (temporary.IsEmpty()) return false;
    bool written = false;
    if (bitmap.IsOk()) {
        // The program's own handler object: saving does not depend on the handlers registered.
        wxPNGHandler png;
        wxImage image = bitmap.ConvertToImage();
        wxFileOutputStream out(temporary);
        written = out.IsOk() && png.SaveFile(&image, out, true) && out.Close();
    }
    if (!written || !wxRenameFile(temporary, path, true)) {
        wxRemoveFile(temporary);
        return false;
    }
    return true;
}

bool listbookIconSpacing(int clientWidth, size_t pageCount, int iconSize, IconSpacing& spacing)
{
    if (pageCount == 0) return false;
    spacing.horizontal = static_cast<unsigned>(clientWidth) / static_cast<unsigned>(pageCount) - 4;
    spacing.vertical = static_cast<unsigned>(iconSize + 32);
    return true;
}
