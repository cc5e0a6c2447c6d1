/*
 * Turns a failed assertion into a report. reportAssertion shortens the site's function signature,
 * hands the site to the installed handler and stops at a breakpoint if that handler returns true;
 * the default handler only writes the report to the debugger and returns false. A per-thread depth
 * counter, raised for the length of each report, ends a run of assertions that fail inside their
 * own handling.
 */
#include "Utilities/Assertions.h"

#include "Utilities/Debugger.h"
#include "Utilities/FastFormat.h"
#include "Utilities/ThreadLocal.h"
#include "Utilities/Threading.h"

AssertionHandlerFn* assertionHandler = defaultAssertHandler;

wxString AssertionSite::BuildReport(const AssertionSite& site, const wchar_t* message)
{
    FastFormatWide report;
    report.Write(L"%s(%d) : assertion failed:\n", site.file, site.line);
    if (site.function) report.Write(L"    Function:  %s\n", wxString::FromUTF8(site.function).wc_str());
    report.Write(L"    Thread:    %s\n", Threading::CurrentThreadName().wc_str());
    if (site.condition) report.Write(L"    Condition: %s\n", site.condition);
    if (message) report.Write(L"    Message:   %s\n", message);
    return report.ToString();
}

// Cuts a compiler's full signature down to the qualified name. "int Box<A, B>::get(int) const
// [with A = int]" loses the bracketed part, then everything from the parameter list on, then the
// return type, which leaves "Box<A, B>::get".
std::string AssertionSite::QualifiedName(const char* function)
{
    if (!function) return std::string();
    std::string name(function);
    const size_t templateArgs = name.find(" [with ");
    if (templateArgs != std::string::npos) name.erase(templateArgs);
    // The parameter list is the group that the last ")" closes; qualifiers such as "const" follow it.
    const size_t close = name.rfind(')');
    if (close != std::string::npos) {
        int depth = 0;
        for (size_t at = close + 1; at-- > 0;) {
            if (name[at] == ')')
                ++depth;
            else if (name[at] == '(' && --depth == 0) {
                name.erase(at);
                break;
            }
        }
    }
    // The return type ends at the last blank outside template brackets.
    int depth = 0;
    for (size_t at = name.size(); at-- > 0;) {
        const char ch = name[at];
        if (ch == '>')
            ++depth;
        else if (ch == '<' && depth > 0)
            --depth;
        else if (ch == ' ' && depth == 0) {
            name.erase(0, at + 1);
            break;
        }
    }
    // In a form such as "char *name" the blank stands before the star, so the star is still at the
    // front here.
    while (!name.empty() && (name[0] == '*' || name[0] == '&'))
        name.erase(0, 1);
    return name;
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
    // A third report nested inside the handling of two others is dropped: a handler that keeps
    // failing would otherwise never return.
    if (tls_AssertDepth > 2) return;
    const std::string function = AssertionSite::QualifiedName(site.function);
    // A null function stays null, so that BuildReport leaves its line out instead of printing an
    // empty name.
    const AssertionSite named{site.file, site.function ? function.c_str() : nullptr, site.condition,
                              site.line};
    AssertionHandlerFn* handler = assertionHandler ? assertionHandler : defaultAssertHandler;
    if (handler(named, message ? text.wc_str() : nullptr)) __asm__ volatile("int3");
}
