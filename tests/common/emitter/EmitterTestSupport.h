// Shared pieces of the emitter tests: emitting into a scratch buffer, assembling the
// expected text with GNU as, an executable buffer for generated functions, and a console
// writer that records lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "x86emitter/x86emitter.h"

#include "tests/common/emitter/ScopedHostWithout.h"

using Bytes = std::vector<u8>;

// The bytes that one emitter call sequence writes.
template <typename Emit> Bytes emitBytes(Emit emit)
{
    alignas(16) static u8 scratch[4096];
    std::memset(scratch, 0xCC, sizeof(scratch));
    xEmitCursor = scratch;
    emit();
    return Bytes(scratch, xEmitCursor);
}

std::string hexBytes(const Bytes& bytes);

// One row of an encoding table: Intel-syntax GNU assembler text (lines separated by '\n';
// empty when the emitter must write nothing) and the emitter calls for the same code.
struct GasCase {
    std::string gas;
    std::function<void()> emit;
};

// A row whose bytes are worked out by hand, where the emitter's rules differ from the form
// GNU as picks, or where no assembler text can express the case.
struct HandCase {
    const char* why;
    std::function<void()> emit;
    Bytes bytes;
};

// Assembles every snippet with "as --32" in one run and returns the bytes of each.
std::vector<Bytes> assembleWithGnuAs(const std::vector<std::string>& snippets);

// Compares every row with the assembler's bytes; one failure per differing row.
void expectMatchesGnuAs(const std::vector<GasCase>& cases);
void expectHandBytes(const std::vector<HandCase>& cases);

#ifdef LUDRA_OBJDUMP
// The instructions of a code image as objdump writes them in Intel syntax, one per line, without
// addresses and bytes (for example "movaps xmm0,XMMWORD PTR ds:0x1000").
std::vector<std::string> disassembleWithObjdump(const Bytes& code);
#endif

// A page-granular buffer that is writable while code is emitted and executable afterwards,
// so that it never needs to be both at once.
class ExecBuffer
{
public:
    explicit ExecBuffer(size_t bytes = 65536);
    ~ExecBuffer();
    ExecBuffer(const ExecBuffer&) = delete;
    ExecBuffer& operator=(const ExecBuffer&) = delete;

    // Makes the buffer writable and points xEmitCursor at offset.
    u8* BeginWrite(size_t offset = 0);
    // Makes the buffer executable.
    void Seal();

    u8* Start() const { return m_start; }
    template <typename Fn> Fn At(const u8* code) const { return reinterpret_cast<Fn>(const_cast<u8*>(code)); }

private:
    u8* m_start;
    size_t m_bytes;
};

// Records the lines written through the console while it is installed, with the colour
// each line was written in.
struct RecordedLine {
    std::wstring text;
    ConsoleColor color;
};

class ConsoleLineRecorder
{
public:
    ConsoleLineRecorder();
    ~ConsoleLineRecorder();

    std::vector<RecordedLine> Lines() const;

private:
    const ConsoleWriter* m_previous;
};

// Drops every line written through the console while it is installed: for runs that may write
// without bound (a guest looping over a block that warns each time it runs).
class ConsoleSilencer
{
public:
    ConsoleSilencer();
    ~ConsoleSilencer();
    ConsoleSilencer(const ConsoleSilencer&) = delete;
    ConsoleSilencer& operator=(const ConsoleSilencer&) = delete;

private:
    const ConsoleWriter* m_previous;
};

// Replaces the assertion handler for its lifetime and counts the reports.
class AssertionRecorder
{
public:
    AssertionRecorder();
    ~AssertionRecorder();

    int Count() const;
    std::wstring LastMessage() const;

private:
    AssertionHandlerFn* m_previous;
};
