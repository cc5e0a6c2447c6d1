// The PAD plugins of this platform report X keysyms; the GUI works with the toolkit's key codes.
#pragma once

#include "Utilities/Dependencies.h"

// The toolkit's code of a keysym: function, editing, cursor and keypad keys and the modifiers by
// table, letters as their upper case, anything else unchanged.
int wxKeyCodeFromKeysym(u32 keysym);
