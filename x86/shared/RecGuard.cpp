#include "RecGuard.h"

#include "Utilities/Threading.h"

RecLeaveFrame* recLeaveFrameTop;

void recLeave(std::exception_ptr e)
{
    // Only generated frames and finished handlers lie between here and the entry.
    RecLeaveFrame* frame = recLeaveFrameTop;
    frame->pending = std::move(e);
    std::longjmp(frame->buffer, 1);
}

namespace
{
// Kept out of line so that nothing the entry holds in registers lives across setjmp.
__attribute__((noinline)) bool enterFrame(RecLeaveFrame& frame, void (*enter)())
{
    if (setjmp(frame.buffer) != 0) return false;
    enter();
    return true;
}
} // namespace

void recRunTranslated(void (*enter)())
{
    // A cancellation met by a host routine would unwind into a handler that must finish it and
    // cannot, with generated frames below; it waits here until the code has left for the stop
    // test, which the canceller makes it take.
    Threading::ScopedNoCancel noCancel;
    RecLeaveFrame frame;
    frame.outer = recLeaveFrameTop;
    recLeaveFrameTop = &frame;
    const bool returned = enterFrame(frame, enter);
    recLeaveFrameTop = frame.outer;
    if (returned) return;
    std::exception_ptr e = std::move(frame.pending);
    frame.pending = nullptr;
    std::rethrow_exception(e);
}
