#include "gui/GuiSupport.h"

#include <memory>

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/cursor.h>

#include "Utilities/Threading.h"

namespace
{
std::unique_ptr<wxCursor> arrowWaitCursor;

void yieldToGui()
{
    // Only events already pending are processed; a yield nested in another returns at once.
    if (wxTheApp) wxTheApp->Yield(true);
}

void showCursor(int kind)
{
    const wxCursor* cursor = guiCursorForKind(kind);
    if (!cursor || !cursor->IsOk()) return;
    wxSetCursor(*cursor);
}

const Threading::GuiWaitHooks guiHooks = {yieldToGui, showCursor};
} // namespace

const wxCursor* guiCursorForKind(int kind)
{
    switch (kind) {
    case 0:
        return wxSTANDARD_CURSOR;
    case 1:
        if (!arrowWaitCursor) arrowWaitCursor.reset(new wxCursor(wxCURSOR_ARROWWAIT));
        return arrowWaitCursor.get();
    case 2: {
        // Never destroyed: a cursor freed after the toolkit has shut down at exit would crash.
        static const wxCursor* busy = new wxCursor(wxCURSOR_WAIT);
        return busy;
    }
    default:
        return nullptr;
    }
}

void installGuiSupport()
{
    Threading::InstallGuiWaitHooks(&guiHooks);
}

void removeGuiSupport()
{
    Threading::InstallGuiWaitHooks(nullptr);
    arrowWaitCursor.reset();
}
