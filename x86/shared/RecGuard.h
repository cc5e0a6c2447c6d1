// The way out of generated code for host routines that it calls. Generated frames carry no
// unwind information, so no C++ exception may cross them: each entry into translated code (the
// EE run loop, an IOP slice, which the EE's event test may start inside EE code) registers a
// leave frame, and a routine called from translated code runs inside recGuarded, which catches
// whatever it throws, finishes the handler and jumps back to the innermost frame. The entry then
// rethrows the exception as its own.
#pragma once

#include <csetjmp>
#include <exception>
#include <utility>

struct RecLeaveFrame {
    std::jmp_buf buffer;
    std::exception_ptr pending;
    RecLeaveFrame* outer;
};

// The innermost registered frame; null outside translated code.
extern RecLeaveFrame* recLeaveFrameTop;

// Leaves translated code for the innermost entry, which rethrows e.
[[noreturn]] void recLeave(std::exception_ptr e);

// Runs f for translated code: whatever f throws is caught here, its handler finished, and
// translated code left for the entry to rethrow it.
template <typename F> inline auto recGuarded(F f) -> decltype(f())
{
    std::exception_ptr e;
    try {
        return f();
    } catch (...) {
        e = std::current_exception();
    }
    recLeave(std::move(e));
}

// Calls enter (the entry stub of a recompiler) with a leave frame registered; an exception that
// left translated code through recLeave is rethrown here, after the frame is gone.
void recRunTranslated(void (*enter)());
