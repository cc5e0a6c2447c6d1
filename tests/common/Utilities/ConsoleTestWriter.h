// A console writer table that records every call, for the tests of the console and log
// sources. One recorder serves the whole process; tests reset it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Utilities/Console.h"

struct ConsoleRecord {
    enum Kind { Raw, Line, Color, Stdio, Newline, Title } kind;
    std::wstring text;
    int color;
};

class ConsoleRecorder
{
public:
    static ConsoleRecorder& Get();

    std::vector<ConsoleRecord> Take();
    // A copy; the records stay.
    std::vector<ConsoleRecord> Peek();
    std::vector<std::wstring> Lines();
    std::vector<int> Colors();
    void Add(ConsoleRecord record);
    void Clear();

    // Installs the recording table (after clearing what was recorded).
    void Install();
    // Makes the next line write throw, once.
    bool throwOnNextLine = false;

    static const ConsoleWriter table;

private:
    std::mutex m_lock;
    std::vector<ConsoleRecord> m_records;
};
