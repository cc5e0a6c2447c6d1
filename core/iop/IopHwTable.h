// The register table of the IOP's hardware page: which accesses of each register reach its
// owner, and the register's name for trace lines. The page handlers and iopHwRegName read it.
#pragma once

#include <array>

#include "Utilities/Dependencies.h"

using IopHwReadFn = u32 (*)(u32 address);
using IopHwWriteFn = void (*)(u32 address, u32 value);

// The index of an access width in a row's handlers.
enum IopHwWidth { iopHw8, iopHw16, iopHw32 };

struct IopHwRegister {
    u32 first; // offsets in the page (address & 0xffff), both included
    u32 last;
    const char* name;                   // null: none
    const char* (*nameAt)(u32 address); // when set, the name depends on the address
    std::array<IopHwReadFn, 3> read;    // by IopHwWidth; null: the image at the access width
    std::array<IopHwWriteFn, 3> write;  // null: the byte, or the value as a zero-extended word
};

// The row holding an offset of the page, or null.
const IopHwRegister* iopHwRegisterAt(u32 offset);

// The counters' names, by their place in a counter's block.
const char* iopHwCounter16Name(u32 address);
const char* iopHwCounter32Name(u32 address);
