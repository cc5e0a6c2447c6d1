// Connects the support library's GUI-thread waits and busy cursor to the GUI toolkit. The
// application installs it once its application object exists and removes it before that object
// goes; until then every wait is a plain one and the cursor never changes.
#pragma once

class wxCursor;

void installGuiSupport();
void removeGuiSupport();

// The cursor shown for a busy-cursor kind (0 normal, 1 arrow-wait, 2 busy); null for any other
// kind. The two busy cursors are made on first use and kept for the run.
const wxCursor* guiCursorForKind(int kind);
