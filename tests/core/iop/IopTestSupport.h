// Shared machinery of the IOP tests: a reset machine, and a runner for tables of R3000 snippets
// (tests/guest/iop/iopops.S) with initial and expected registers and memory.
#pragma once

#include <vector>

#include "../ee/EeTestSupport.h"

#include "core/iop/IopCore.h"

// Register numbers of the tables: the general registers, then hi and lo.
enum : int {
    iopRegHi = 32,
    iopRegLo = 33,
};

// A register's value, optionally relative to the address of a label of the program.
struct IopReg {
    int reg;
    u32 value;
    const char* label = nullptr;
};

// A word of IOP memory at a label plus offset.
struct IopMem {
    const char* label;
    u32 offset;
    u32 value;
};

struct IopCase {
    const char* label;
    const char* why;
    std::vector<IopReg> initial;
    std::vector<IopReg> expected; // every register not listed must keep its initial value
    std::vector<IopMem> memory = {};
};

// Where the IOP snippets are loaded: their link address, in IOP RAM.
static const u32 iopGuestLoadAddress = 0x00100000;

// One IOP access of 8, 16 or 32 bits through the access routines.
u32 iopReadWidth(u32 address, int width);
void iopWriteWidth(u32 address, int width, u32 value);

class IopGuestTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Reloads the snippets, clears the general registers, hi and lo, and sets pc to the label.
    void PrepareSnippet(const char* label);
    // Runs each case to its BREAK and compares every register and the listed memory.
    void RunCases(const std::vector<IopCase>& cases);
    u32 Symbol(const char* label) const;
    // Writes words into IOP RAM at address, for snippets made of .word rows.
    void PlaceWords(u32 address, const std::vector<u32>& words);

    RecordingConsole console;
};
