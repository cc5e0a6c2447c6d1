// The way out of generated code for host routines that it calls. Generated frames carry no
// unwind information, so no C++ exception may cross them: each entry into translated code (the
// EE run loop, an IOP slice, which the EE's event test may start inside EE code) registers a
// leave frame, and a routine called from translated code runs inside recGuarded, which catches
// whatever it throws, finishes the handler and jumps back to the innermost frame. The entry then
// rethrows the exception as its own. The VU recompilers instead let a run go on to its end (a
// VU program has no point to stop at halfway) and hold what was thrown for their Execute.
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

// What host routines called from one unit's translated code threw during a run, held until its
// Execute has left translated code.
class RecHeldFailure
{
public:
    // In a catch handler: holds the exception being handled unless an earlier one of the run is
    // held (the first failure is the cause of those after it).
    void Hold() noexcept
    {
        if (!failure) failure = std::current_exception();
    }
    // Runs f for translated code, holding whatever it throws.
    template <typename F> void Guard(F f) noexcept
    {
        try {
            f();
        } catch (...) {
            Hold();
        }
    }
    explicit operator bool() const noexcept { return static_cast<bool>(failure); }
    // After the run: rethrows what is held, which is then held no longer.
    void RethrowIfHeld()
    {
        if (!failure) return;
        std::exception_ptr e = std::move(failure);
        failure = nullptr;
        std::rethrow_exception(std::move(e));
    }

private:
    std::exception_ptr failure;
};
