// While the GUI thread is busy with something that blocks it, the pointer shows it. Scopes nest;
// the busiest kind asked for by an open scope is shown, and the normal pointer comes back when
// the last one ends. GUI thread only.
#pragma once

#include "Utilities/Dependencies.h"

enum BusyCursorKind : int {
    Cursor_NotBusy = 0,
    Cursor_ArrowWait = 1, // the arrow with an hourglass: busy, but the GUI still answers
    Cursor_Busy = 2,
};

// Shows the cursor of a kind through the application's hook; without an application, or for a
// kind other than the three above, nothing changes.
void setGlobalCursor(int kind);

class BusyCursorScope
{
public:
    explicit BusyCursorScope(int kind = Cursor_Busy);
    virtual ~BusyCursorScope();
    DeclareNoncopyableObject(BusyCursorScope);
};

// Open scopes (for diagnostics and tests).
int busyCursorDepth();

// A busy cursor forced without a scope, for work that ends in another event than it began; the
// kind shown until it is cleared.
void setManualBusyCursor(int kind);
int manualBusyCursor();
// Ends the forced state; with no scope open the normal cursor comes back.
void clearManualBusyCursor();
