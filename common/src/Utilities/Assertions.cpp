#include "Utilities/Assertions.h"

#include <csignal>

#include "Utilities/Debugger.h"
#include "Utilities/FastFormat.h"
#include "Utilities/ThreadLocal.h"
#include "Utilities/Threading.h"

AssertionHandlerFn* assertionHandler = defaultAssertHandler;

wxString AssertionSite::BuildReport(const AssertionSite& site, const wchar_t* message)
{
    FastFormatWide report;
    report.Write(L"%s(%d) : assertion failed:\n", site.file, site.line);
    if (site.function)
        report.Write(L"    Function:  %s\n", wxString::FromUTF8(site.function).wc_str());
    report.Write(L"    Thread:    %s\n", Threading::CurrentThreadName().wc_str());
    if (site.condition)
        report.Write(L"    Condition: %s\n", site.condition);
    if (message)
        report.Write(L"    Message:   %s\n", message);
    return report.ToString();
}

bool defaultAssertHandler(const AssertionSite& site, const wchar_t* message)
{
    debuggerWriteText(AssertionSite::BuildReport(site, message));
    return false;
}

namespace
{
struct AssertDepthScope {
    AssertDepthScope() { ++tls_AssertDepth; }
    ~AssertDepthScope() { --tls_AssertDepth; }
};
} // namespace

void reportAssertion(const AssertionSite& site, const char* message)
{
    const wxString text = message ? wxString::FromUTF8(message) : wxString();
    AssertDepthScope depth;
    // A third report nested inside the handling of two others is dropped.
    if (tls_AssertDepth > 2)
        return;
    AssertionHandlerFn* handler = assertionHandler ? assertionHandler : defaultAssertHandler;
    if (handler(site, message ? text.wc_str() : nullptr))
        std::raise(SIGTRAP);
}
