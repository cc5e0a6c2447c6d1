#include "gui/AppErrorGuard.h"

#include <wx/app.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

void appErrorGuard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception::StartupAborted& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        if (wxTheApp) wxTheApp->ExitMainLoop();
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
    }
}
