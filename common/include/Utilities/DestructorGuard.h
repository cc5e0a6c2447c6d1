// Destructors never throw: a failure in their work is written as two error lines that name the
// destructor, and dropped.
#pragma once

#include <exception>

#include "Utilities/Exceptions.h"

void logUnhandledInDestructor(const wxChar* where, const Exception::BaseException& ex);
void logUnhandledInDestructor(const wxChar* where, const std::exception& ex);

// Runs a destructor's work; other kinds of failure (the thread library's cancellation unwind
// among them) are not the destructor's to swallow.
template <typename Work> void runDestructorGuarded(const wxChar* where, Work&& work)
{
    try {
        work();
    } catch (const Exception::BaseException& ex) {
        logUnhandledInDestructor(where, ex);
    } catch (const std::exception& ex) {
        logUnhandledInDestructor(where, ex);
    }
}
