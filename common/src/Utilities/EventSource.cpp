/*
 * Logs an exception thrown by an event listener as one error line, whose prefix tells runtime
 * errors from other kinds by dynamic_cast.
 */
#include "Utilities/EventSource.h"

#include "Utilities/Console.h"

void logEventListenerFailure(const Exception::BaseException& ex)
{
    const wxChar* prefix = dynamic_cast<const Exception::RuntimeError*>(&ex)
                               ? L"Ignoring runtime error thrown from event listener: "
                               : L"Ignoring non-runtime BaseException thrown from event listener: ";
    MainConsole.WriteError(L"%s", (prefix + ex.DiagnosticText()).wc_str());
}
