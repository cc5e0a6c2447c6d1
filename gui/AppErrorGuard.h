// Stand-in for the error handling of the event loop, the least start-up needs of it: an error
// that reaches the GUI thread is written as an error line, and an aborted start-up leaves the
// event loop. The dialogs that lead from an error to its fix replace it.
#pragma once

#include <functional>

// Runs one event handler; errors of the program's hierarchy end there.
void appErrorGuard(const std::function<void()>& handler);
