// Assertions stay active in release builds: a failed check is reported to a replaceable
// handler and execution carries on after it.
#pragma once

#include <string>

#include "Utilities/Dependencies.h"

struct AssertionSite {
    const wchar_t* file;
    const char* function;     // UTF-8, may be null
    const wchar_t* condition; // may be null
    int line;

    // The report text: file and line, then function, thread, condition and message lines.
    static wxString BuildReport(const AssertionSite& site, const wchar_t* message);
    // The qualified name out of the compiler's full function signature ("void A::f(int) const"
    // gives "A::f"); a plain qualified name comes back as it is.
    static std::string QualifiedName(const char* function);
};

typedef bool AssertionHandlerFn(const AssertionSite& site, const wchar_t* message);

// Returns true to ask for a break into the debugger.
bool defaultAssertHandler(const AssertionSite& site, const wchar_t* message);
extern AssertionHandlerFn* assertionHandler;

// Reports one failed assertion (message is UTF-8 and may be null) to the handler, and breaks into
// the debugger when the handler asks for it. Two nested reports are made; a third is dropped.
void reportAssertion(const AssertionSite& site, const char* message);

#define LUDRA_WIDEN2(x) L##x
#define LUDRA_WIDEN(x) LUDRA_WIDEN2(x)

// Evaluates to the condition, so that callers can decide what to do when it failed.
#define pxAssertMsg(cond, msg)                                                                               \
    ((cond) ||                                                                                               \
     (reportAssertion(                                                                                       \
          AssertionSite{LUDRA_WIDEN(__FILE__), __PRETTY_FUNCTION__, LUDRA_WIDEN(#cond), __LINE__}, msg),     \
      false))
#define pxAssert(cond) pxAssertMsg(cond, nullptr)
#define pxFail(msg)                                                                                          \
    reportAssertion(AssertionSite{LUDRA_WIDEN(__FILE__), __PRETTY_FUNCTION__, nullptr, __LINE__}, msg)
