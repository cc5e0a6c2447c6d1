// VU micro instruction words as debug lines: the pc and the word, the mnemonic with its dest
// letters, and the operands with the values the unit's registers hold now. An instruction pair
// takes two calls, the upper word through UpperTable and the lower word through LowerTable; each
// unit builds its lines in one buffer of its own, so a line is copied before the next call.
#pragma once

#include <array>

#include "Utilities/Dependencies.h"

typedef const char* VuTextFn(u32 code, u32 pc);

extern const char* const vuVfNames[32];
extern const char* const vuViNames[32];
extern const char* const vuFieldNames[4];

extern char vu0DisasmText[1024];
extern char vu1DisasmText[1024];

// VU1's lines show the pc and the register values only while VU1 runs on its interpreter.
struct VU1DebugDisasm {
    static const std::array<VuTextFn*, 64> UpperTable;
    static const std::array<VuTextFn*, 128> LowerTable;
};

// VU0's lines always show them, with a narrower mnemonic column and unsigned immediates.
struct VU0DebugDisasm {
    static const std::array<VuTextFn*, 64> UpperTable;
    static const std::array<VuTextFn*, 128> LowerTable;
};
