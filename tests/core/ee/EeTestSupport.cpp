/*
 * Captures console lines, counts event tests and runs tables of guest snippets on both EE engines.
 * RunCases drives the rest: for each case it reloads the program through PrepareSnippet, sets the
 * initial registers, snapshots the whole register file as the expectation, runs to the BREAK and
 * compares. The registers live in the global cpuRegs, so a case must be prepared before its
 * registers are set. Recorded lines and the event test count are file-level globals too, shared by
 * every object that uses them.
 */
#include "EeTestSupport.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/base/EeEvents.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"

namespace
{

std::mutex recordLock;
std::vector<RecordedLine> recorded;

void recordLine(const wxString& text)
{
    std::lock_guard<std::mutex> lock(recordLock);
    recorded.push_back({text.ToStdWstring(), ConsoleWriter::GetColor()});
}
void ignoreText(const wxString&) {}
void ignoreColor(ConsoleColor) {}
void ignoreNewline() {}

// Only the second entry records; text that arrives through another entry is dropped and does not
// show in a test's lines.
const ConsoleWriter recordingTable = {ignoreText, recordLine, ignoreColor, ignoreText, ignoreNewline,
                                      ignoreText, 0};

const u32 guestLoadAddress = 0x00100000;

} // namespace

// The current writer is remembered before Install replaces it. The buffer outlives each recorder,
// so Take then discards lines an earlier one left behind.
RecordingConsole::RecordingConsole() : m_previous(&MainConsole.Current())
{
    ConsoleWriter::Install(recordingTable);
    Take();
}

namespace
{
int eventTestsCounted;
void countEventTest()
{
    ++eventTestsCounted;
}
} // namespace

// The member count is a reference to the global that the hook increments, so a test reads the live
// value. Two counters alive at once would share one count, and the first to be destroyed would
// remove the hook for both.
EventTestCounter::EventTestCounter() : count(eventTestsCounted)
{
    count = 0;
    eeEventTestHook = countEventTest;
}

EventTestCounter::~EventTestCounter()
{
    eeEventTestHook = nullptr;
}

RecordingConsole::~RecordingConsole()
{
    ConsoleWriter::Install(*m_previous);
}

// Swapping with an empty vector empties the buffer under the lock, so each line is handed out once
// and a second call returns only what came since.
std::vector<RecordedLine> RecordingConsole::Take()
{
    std::lock_guard<std::mutex> lock(recordLock);
    std::vector<RecordedLine> out;
    out.swap(recorded);
    return out;
}

std::vector<std::wstring> RecordingConsole::Lines()
{
    std::vector<std::wstring> lines;
    for (const RecordedLine& line : Take())
        lines.push_back(line.text);
    return lines;
}

// The returned reference stays valid while further programs are loaded, because std::map does not
// move its elements on insertion.
const GuestImage& guestProgram(const std::string& name)
{
    static std::map<std::string, GuestImage> programs;
    auto found = programs.find(name);
    if (found == programs.end()) {
        const std::string base = std::string(LUDRA_GUEST_DIR) + "/" + name;
        found = programs.emplace(name, GuestImage::Load(base + ".bin", base + ".sym")).first;
    }
    return found->second;
}

void EeGuestTest::SetUp()
{
    eeRunnerResetMachine();
    eeOpCycleAccum = 0;
    // Drops whatever the machine reset printed, so that a test sees only its own lines.
    console.Take();
}

void EeGuestTest::TearDown()
{
    eeCpu = &eeInterpreterCpu;
}

void EeGuestTest::PrepareSnippet(const std::string& program, const char* label)
{
    const GuestImage& image = guestProgram(program);
    eeResetRegisterFile();
    // Set after the register file is cleared, which would otherwise undo it. The markers start at
    // r1, since r0 must read as zero in both halves.
    cpuRegs.cop0.n.Status = eeRunnerStatus;
    for (int r = 1; r < 32; ++r)
        cpuRegs.gpr[r]._u64[1] = upperMarker;
    eeOpCycleAccum = 0;
    eeRunnerLoad(image.bytes, guestLoadAddress);
    cpuRegs.pc = image.Symbol(label);
}

namespace
{

// Upper halves are tested first, as the default case takes what is left for a general register
// number: 67 is 64 + 3 and gives the high doubleword of r3. SA is 32 bits wide and has no slot
// here, so callers must handle regSa themselves.
u64* registerSlot(int reg)
{
    if (reg >= regUpper0) return &cpuRegs.gpr[reg - regUpper0]._u64[1];
    switch (reg) {
    case regHi:
        return &cpuRegs.hi._u64[0];
    case regLo:
        return &cpuRegs.lo._u64[0];
    case regHi1:
        return &cpuRegs.hi._u64[1];
    case regLo1:
        return &cpuRegs.lo._u64[1];
    default:
        return &cpuRegs.gpr[reg]._u64[0];
    }
}

std::string registerName(int reg)
{
    if (reg >= regUpper0) return "r" + std::to_string(reg - regUpper0) + ".upper";
    switch (reg) {
    case regHi:
        return "hi";
    case regLo:
        return "lo";
    case regHi1:
        return "hi1";
    case regLo1:
        return "lo1";
    case regSa:
        return "sa";
    default:
        return "r" + std::to_string(reg);
    }
}

u64 resolve(const std::string& program, const RegValue& v)
{
    return v.label ? guestProgram(program).Symbol(v.label) + v.value : v.value;
}

std::vector<int> allRegisters()
{
    std::vector<int> regs;
    for (int r = 0; r < 32; ++r)
        regs.push_back(r);
    for (int r : {regHi, regLo, regHi1, regLo1, regSa})
        regs.push_back(r);
    for (int r = 0; r < 32; ++r)
        regs.push_back(upper(r));
    return regs;
}

} // namespace

void EeGuestTest::SetRegister(const std::string& program, const RegValue& value)
{
    if (value.reg == regSa)
        cpuRegs.sa = static_cast<u32>(resolve(program, value));
    else
        *registerSlot(value.reg) = resolve(program, value);
}

u64 EeGuestTest::Register(int reg) const
{
    return reg == regSa ? cpuRegs.sa : *registerSlot(reg);
}

void EeGuestTest::RunCases(const std::string& program, const std::vector<GuestCase>& cases)
{
    for (const bool recompiler : {false, true}) {
        SCOPED_TRACE(recompiler ? "on the recompiler" : "on the interpreter");
        for (const GuestCase& c : cases) {
            // The interpreter still runs such a row; only the second pass leaves it out.
            if (recompiler && c.recompilerDiffers) continue;
            SCOPED_TRACE(std::string(c.label) + ": " + c.why);
            PrepareSnippet(program, c.label);
            for (const RegValue& v : c.initial)
                SetRegister(program, v);

            // The snapshot is taken after the initial values are set and before the run, so a
            // register the case does not list must end as it began, its upper marker included.
            std::map<int, u64> expected;
            for (int reg : allRegisters())
                expected[reg] = Register(reg);
            for (const RegValue& v : c.expected)
                expected[v.reg] = resolve(program, v);

            const EeRunResult result =
                recompiler ? eeRecRunUntilBreak(1000) : eeRunUntilBreak(eeInterpreterCpu, 1000);
            // A failure here returns from RunCases, so the remaining cases, and the recompiler's
            // pass if it has not begun, are not run.
            ASSERT_EQ(result.stop, EeRunStop::Break) << "the snippet did not reach its BREAK";
            for (const auto& [reg, value] : expected)
                EXPECT_EQ(Register(reg), value)
                    << registerName(reg) << " is 0x" << std::hex << Register(reg) << ", expected 0x" << value;
            for (const MemValue& m : c.memory) {
                const u32 address = Symbol(program, m.label) + m.offset;
                u64 actual;
                std::memcpy(&actual, vtlbPeekHost(address), sizeof(actual));
                EXPECT_EQ(actual, m.value) << "doubleword at " << m.label << "+" << m.offset << " is 0x"
                                           << std::hex << actual << ", expected 0x" << m.value;
            }
        }
    }
}
