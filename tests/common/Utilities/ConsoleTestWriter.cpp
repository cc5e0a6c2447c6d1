/*
 * Turns each call made through a console writer table into a record in one shared list, for tests
 * to read afterwards. The free functions are the table's entries and find the list through
 * ConsoleRecorder::Get, as they have no object of their own. Adding, draining, copying and
 * clearing the records take the same mutex, so several threads may write at once.
 */
#include "ConsoleTestWriter.h"

#include <stdexcept>

namespace
{
void recordRaw(const wxString& text)
{
    ConsoleRecorder::Get().Add({ConsoleRecord::Raw, text.ToStdWstring(), 0});
}
void recordLine(const wxString& text)
{
    ConsoleRecorder& recorder = ConsoleRecorder::Get();
    if (recorder.throwOnNextLine) {
        // Reset before the throw, so that the failure comes once and the next line is recorded
        // again.
        recorder.throwOnNextLine = false;
        throw std::runtime_error("line writer failed");
    }
    recorder.Add({ConsoleRecord::Line, text.ToStdWstring(), 0});
}
void recordColor(ConsoleColor color)
{
    ConsoleRecorder::Get().Add({ConsoleRecord::Color, L"", color});
}
void recordStdio(const wxString& text)
{
    // The writing thread's colour: standard output and error are told apart by it.
    ConsoleRecorder::Get().Add({ConsoleRecord::Stdio, text.ToStdWstring(), ConsoleWriter::GetColor()});
}
void recordNewline()
{
    ConsoleRecorder::Get().Add({ConsoleRecord::Newline, L"", 0});
}
void recordTitle(const wxString& text)
{
    ConsoleRecorder::Get().Add({ConsoleRecord::Title, text.ToStdWstring(), 0});
}
} // namespace

// The entries must keep the member order of ConsoleWriter; several share a signature, so a swap
// would still compile.
const ConsoleWriter ConsoleRecorder::table = {
    recordRaw, recordLine, recordColor, recordStdio, recordNewline, recordTitle, 0};

ConsoleRecorder& ConsoleRecorder::Get()
{
    // Built on first use, and once even if two threads arrive together.
    static ConsoleRecorder recorder;
    return recorder;
}

void ConsoleRecorder::Add(ConsoleRecord record)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.push_back(std::move(record));
}

std::vector<ConsoleRecord> ConsoleRecorder::Take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<ConsoleRecord> out;
    // Handing over and emptying happen under one lock, so a record added meanwhile lands in this
    // result or the next.
    out.swap(m_records);
    return out;
}

std::vector<ConsoleRecord> ConsoleRecorder::Peek()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}

std::vector<std::wstring> ConsoleRecorder::Lines()
{
    std::vector<std::wstring> lines;
    // Take also drops the records of other kinds, so Colors finds nothing older afterwards.
    for (const ConsoleRecord& record : Take())
        if (record.kind == ConsoleRecord::Line) lines.push_back(record.text);
    return lines;
}

std::vector<int> ConsoleRecorder::Colors()
{
    std::vector<int> colors;
    for (const ConsoleRecord& record : Take())
        if (record.kind == ConsoleRecord::Color) colors.push_back(record.color);
    return colors;
}

void ConsoleRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.clear();
}

void ConsoleRecorder::Install()
{
    ConsoleWriter::Install(table);
    // Comes after the installation, which may itself write pending text as a line.
    Clear();
    throwOnNextLine = false;
}
