/*
 * Reports an exception caught in a destructor as two error lines on the main console, the place
 * first and then the exception's own text.
 */
#include "Utilities/DestructorGuard.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

void logUnhandledInDestructor(const wxChar* where, const Exception::BaseException& ex)
{
    MainConsole.WriteError(L"Unhandled BaseException in %s (ignored!):", where);
    MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
}

void logUnhandledInDestructor(const wxChar* where, const std::exception& ex)
{
    MainConsole.WriteError(L"Unhandled std::exception in %s (ignored!):", where);
    MainConsole.WriteError(L"%s", utf8ToWxString(ex.what()).wc_str());
}
