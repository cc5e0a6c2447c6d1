#include "Utilities/BusyCursor.h"

#include <deque>

#include "Utilities/Threading.h"

namespace
{
// One entry per open scope: the busiest kind of that scope and of every scope opened before it.
std::deque<int>& cursorStack()
{
    static std::deque<int> stack;
    return stack;
}

int manualKind = Cursor_NotBusy;
} // namespace

void setGlobalCursor(int kind)
{
    if (kind < Cursor_NotBusy || kind > Cursor_Busy) return;
    const Threading::GuiWaitHooks* hooks = Threading::GetGuiWaitHooks();
    if (hooks && hooks->setCursor) hooks->setCursor(kind);
}

BusyCursorScope::BusyCursorScope(int kind)
{
    std::deque<int>& stack = cursorStack();
    const int previous = stack.empty() ? Cursor_NotBusy : stack.back();
    if (previous < kind) setGlobalCursor(kind);
    stack.push_back(previous > kind ? previous : kind);
}

BusyCursorScope::~BusyCursorScope()
{
    // The entry goes also when the application is gone, so that the stack stays in step with the
    // open scopes; only the cursor change needs the application.
    std::deque<int>& stack = cursorStack();
    const bool hasApp = Threading::HasGuiApplication();
    if (stack.empty()) {
        if (hasApp) setGlobalCursor(Cursor_NotBusy);
        return;
    }
    const int removed = stack.back();
    stack.pop_back();
    if (!hasApp) return;
    if (stack.empty())
        setGlobalCursor(Cursor_NotBusy);
    else if (stack.back() != removed)
        setGlobalCursor(stack.back());
}

int busyCursorDepth()
{
    return static_cast<int>(cursorStack().size());
}

void setManualBusyCursor(int kind)
{
    manualKind = kind;
    setGlobalCursor(kind);
}

int manualBusyCursor()
{
    return manualKind;
}

void clearManualBusyCursor()
{
    manualKind = Cursor_NotBusy;
    if (cursorStack().empty() && Threading::HasGuiApplication()) setGlobalCursor(Cursor_NotBusy);
}
