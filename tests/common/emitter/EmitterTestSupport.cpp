/*
 * Supports tests that generate x86 code by giving them something to compare with, a place to run
 * the code, and recorders for its side effects. Table rows travel from text through an external
 * assembler and back as byte vectors, which are then compared as hex text with what the emitter
 * calls write. Generated functions live in a mapped buffer that switches between writable and
 * executable, so a caller writes, seals and only then calls. The recorders swap a global writer or
 * handler in their constructors and put the old one back in their destructors. Their results sit
 * in file-level variables that successive recorders share.
 */
#include "EmitterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::string hexBytes(const Bytes& bytes)
{
    std::string text;
    // Two hex digits, a space and the terminating NUL fill these four characters exactly.
    char digits[4];
    for (u8 byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    // Drops the trailing space, so {0x0F, 0x84} becomes "0F 84"; the test comes first because
    // pop_back on an empty string is undefined.
    if (!text.empty()) text.pop_back();
    return text.empty() ? "(nothing)" : text;
}

// ---------------------------------------------------------------------------------------
// GNU as

namespace
{
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends both output streams to logPath, which then supplies the error text on failure and the
// listing that disassembleWithObjdump reads.
void run(const std::string& command, const std::string& logPath)
{
    const std::string full = command + " >" + logPath + " 2>&1";
    if (std::system(full.c_str()) != 0)
        throw std::runtime_error("failed: " + command + "\n" + readFile(logPath));
}

class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ludra-emitter-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary directory");
        m_path = name.data();
    }
    ~TempDir()
    {
        // rmdir removes only an empty directory, so a new kind of file must be added to this list.
        // Names that were not created just make unlink fail, which is ignored.
        for (const char* file : {"cases.s", "cases.o", "text.bin", "lengths.bin", "tool.log", "code.bin"})
            unlink((m_path + "/" + file).c_str());
        rmdir(m_path.c_str());
    }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
} // namespace

std::vector<Bytes> assembleWithGnuAs(const std::vector<std::string>& snippets)
{
    TempDir dir;
    {
        // Each snippet lies between two labels; the .data section holds the distances, so
        // that the one .text image can be cut back into the snippets.
        std::ofstream source(dir.File("cases.s"));
        // This stream is closed by the end of its block, which flushes the source to disk before
        // the assembler opens it.
        source << ".intel_syntax noprefix\n.text\n";
        for (size_t i = 0; i < snippets.size(); ++i)
            source << "case_" << i << "_start:\n" << snippets[i] << "\ncase_" << i << "_end:\n";
        // An empty snippet puts both of its labels at one address, so its length is 0 and its
        // result is an empty vector.
        source << ".data\n";
        for (size_t i = 0; i < snippets.size(); ++i)
            source << ".long case_" << i << "_end - case_" << i << "_start\n";
    }
    const std::string log = dir.File("tool.log");
    run(std::string(LUDRA_GNU_AS) + " --32 -o " + dir.File("cases.o") + " " + dir.File("cases.s"), log);
    run(std::string(LUDRA_OBJCOPY) + " -O binary -j .text " + dir.File("cases.o") + " " +
            dir.File("text.bin"),
        log);
    run(std::string(LUDRA_OBJCOPY) + " -O binary -j .data " + dir.File("cases.o") + " " +
            dir.File("lengths.bin"),
        log);

    const std::string text = readFile(dir.File("text.bin"));
    const std::string lengths = readFile(dir.File("lengths.bin"));
    // Each .long takes four bytes, so three snippets must give a table of 12 bytes.
    if (lengths.size() != snippets.size() * 4)
        throw std::runtime_error("unexpected length table from the assembler");
    std::vector<Bytes> result;
    size_t offset = 0;
    for (size_t i = 0; i < snippets.size(); ++i) {
        u32 length;
        // Copied with memcpy because character data need not be aligned for a u32.
        std::memcpy(&length, lengths.data() + 4 * i, 4);
        // With lengths 2 and 5 the slices are [0, 2) and [2, 7), so the text needs at least 7
        // bytes; the check comes before iterators are formed past the end.
        if (offset + length > text.size())
            throw std::runtime_error("assembled text is shorter than its length table");
        result.emplace_back(text.begin() + offset, text.begin() + offset + length);
        offset += length;
    }
    return result;
}

#ifdef LUDRA_OBJDUMP
std::vector<std::string> disassembleWithObjdump(const Bytes& code)
{
    TempDir dir;
    {
        // The block closes the file before objdump reads it.
        std::ofstream out(dir.File("code.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    }
    run(std::string(LUDRA_OBJDUMP) + " -D -b binary -m i386 -M intel --no-show-raw-insn " +
            dir.File("code.bin"),
        dir.File("tool.log"));
    std::vector<std::string> lines;
    std::istringstream text(readFile(dir.File("tool.log")));
    std::string line;
    while (std::getline(text, line)) {
        // Instruction lines are "   offset:\tinstruction".
        const size_t colon = line.find(":\t");
        // Accepts "   1f:\tret", where only spaces and hex digits precede the colon, and passes
        // over headings and blank lines.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) continue;
        lines.push_back(line.substr(colon + 2));
    }
    return lines;
}
#endif

// Assembles all rows in one run before emitting any. A tool failure therefore ends the whole
// comparison, while a differing row is reported and the loop goes on.
void expectMatchesGnuAs(const std::vector<GasCase>& cases)
{
    std::vector<std::string> snippets;
    for (const GasCase& row : cases)
        snippets.emplace_back(row.gas);
    std::vector<Bytes> expected;
    try {
        expected = assembleWithGnuAs(snippets);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    // Stops here on a mismatch, since the loop indexes both vectors with the same i.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Bytes actual = emitBytes(cases[i].emit);
        EXPECT_EQ(hexBytes(expected[i]), hexBytes(actual)) << "row " << i << ": " << cases[i].gas;
    }
}

void expectHandBytes(const std::vector<HandCase>& cases)
{
    for (const HandCase& row : cases)
        EXPECT_EQ(hexBytes(row.bytes), hexBytes(emitBytes(row.emit))) << row.why;
}

// ---------------------------------------------------------------------------------------
// Executable buffer

ExecBuffer::ExecBuffer(size_t bytes) : m_start(nullptr), m_bytes(bytes)
{
    // The mapping starts on a page boundary, which the later mprotect calls require.
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map a code buffer");
    m_start = static_cast<u8*>(map);
    // 0xCC is the INT3 opcode, so a jump into bytes that were not emitted traps at once.
    std::memset(m_start, 0xCC, bytes);
}

ExecBuffer::~ExecBuffer()
{
    munmap(m_start, m_bytes);
}

// Takes execute permission from the whole buffer, so functions already in it cannot be called
// until Seal runs again. Their bytes stay as they were.
u8* ExecBuffer::BeginWrite(size_t offset)
{
    if (mprotect(m_start, m_bytes, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("cannot make the code buffer writable");
    xEmitCursor = m_start + offset;
    return xEmitCursor;
}

// Must run after the last write, including patched displacements, because it removes write
// permission from every page of the buffer.
void ExecBuffer::Seal()
{
    if (mprotect(m_start, m_bytes, PROT_READ | PROT_EXEC) != 0)
        throw std::runtime_error("cannot make the code buffer executable");
}

// ---------------------------------------------------------------------------------------
// Console and assertion recorders

namespace
{
// Guards recordedLines, which the installed writer appends to and Lines copies.
std::mutex recordLock;
std::vector<RecordedLine> recordedLines;

void recordLine(const wxString& text)
{
    std::lock_guard<std::mutex> lock(recordLock);
    recordedLines.push_back({text.ToStdWstring(), ConsoleWriter::GetColor()});
}
void ignoreText(const wxString&) {}
void ignoreColor(ConsoleColor) {}
void ignoreNewline() {}

// Only the second slot records; text that arrives through the other slots is dropped.
const ConsoleWriter recordingWriter = {ignoreText, recordLine, ignoreColor, ignoreText, ignoreNewline,
                                       ignoreText, 0};
const ConsoleWriter silentWriter = {ignoreText, ignoreText, ignoreColor, ignoreText, ignoreNewline,
                                    ignoreText, 0};

int assertionCount = 0;
std::wstring lastAssertionMessage;

bool recordAssertion(const AssertionSite&, const wchar_t* message)
{
    ++assertionCount;
    // Assigning a null pointer to a std::wstring is undefined, so a null message is stored as
    // empty text.
    lastAssertionMessage = message ? message : L"";
    return false;
}
} // namespace

ConsoleLineRecorder::ConsoleLineRecorder() : m_previous(&MainConsole.Current())
{
    {
        std::lock_guard<std::mutex> lock(recordLock);
        // Lines of an earlier recorder are dropped before the writer goes in. A nested recorder
        // would also clear those of the outer one.
        recordedLines.clear();
    }
    ConsoleWriter::Install(recordingWriter);
}

ConsoleLineRecorder::~ConsoleLineRecorder()
{
    // Restores what was current at construction, so overlapping recorders and silencers must end
    // in reverse order.
    ConsoleWriter::Install(*m_previous);
}

std::vector<RecordedLine> ConsoleLineRecorder::Lines() const
{
    // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
    std::lock_guard<std::mutex> lock(recordLock);
    return recordedLines;
}

ConsoleSilencer::ConsoleSilencer() : m_previous(&MainConsole.Current())
{
    ConsoleWriter::Install(silentWriter);
}

ConsoleSilencer::~ConsoleSilencer()
{
    ConsoleWriter::Install(*m_previous);
}

AssertionRecorder::AssertionRecorder() : m_previous(assertionHandler)
{
    // The count and message are shared by all recorders, so each one starts from zero.
    assertionCount = 0;
    lastAssertionMessage.clear();
    assertionHandler = recordAssertion;
}

AssertionRecorder::~AssertionRecorder()
{
    assertionHandler = m_previous;
}

int AssertionRecorder::Count() const
{
    return assertionCount;
}

std::wstring AssertionRecorder::LastMessage() const
{
    return lastAssertionMessage;
}
