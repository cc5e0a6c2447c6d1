// Shared machinery of the EE core tests: a console that records lines with their colours, and
// a runner for tables of guest snippets with initial and expected registers.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Console.h"
#include "core/base/EeRegisters.h"
#include "tests/tools/EeRunner.h"

struct RecordedLine {
    std::wstring text;
    int color;
};

// Installs itself for the lifetime of the object and restores the previous writer after.
class RecordingConsole
{
public:
    RecordingConsole();
    ~RecordingConsole();
    std::vector<RecordedLine> Take();
    std::vector<std::wstring> Lines();

private:
    const ConsoleWriter* m_previous;
};

// Register names for the tables: general registers by number, then the pipelines' HI and LO,
// SA, and the upper doublewords of the general registers.
enum : int {
    regHi = 32,
    regLo,
    regHi1,
    regLo1,
    regSa,
    regUpper0 = 64, // regUpper0 + n is the high doubleword of rn
};
inline int upper(int n)
{
    return regUpper0 + n;
}

// A register's value, optionally relative to the address of a label of the program.
struct RegValue {
    int reg;
    u64 value;
    const char* label = nullptr;
};

// A doubleword of guest memory at a label plus offset.
struct MemValue {
    const char* label;
    u32 offset;
    u64 value;
};

struct GuestCase {
    const char* label; // where the snippet starts
    const char* why;
    std::vector<RegValue> initial;
    std::vector<RegValue> expected; // every register not listed must keep its initial value
    std::vector<MemValue> memory = {};
    // Why the recompiler's result differs, for the rows that the recompiler does not run.
    const char* recompilerDiffers = nullptr;
};

// Loads one program from the guest build folder (cached).
const GuestImage& guestProgram(const std::string& name);

// The high doubleword every general register starts with, so that a stray write to it shows.
static const u64 upperMarker = 0xa5a5a5a5a5a5a5a5ull;

// Counts the EE event tests that run while it exists.
class EventTestCounter
{
public:
    EventTestCounter();
    ~EventTestCounter();
    int& count;
};

class EeGuestTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Reloads the program and clears the register file for the next snippet, without the cost
    // of a machine reset. pc is set to the label.
    void PrepareSnippet(const std::string& program, const char* label);
    void SetRegister(const std::string& program, const RegValue& value);
    u64 Register(int reg) const;

    // Runs each case to its BREAK and compares every register and the listed memory, on the
    // interpreter and then on the recompiler.
    void RunCases(const std::string& program, const std::vector<GuestCase>& cases);

    u32 Symbol(const std::string& program, const char* label) const
    {
        return guestProgram(program).Symbol(label);
    }

    RecordingConsole console;
};
