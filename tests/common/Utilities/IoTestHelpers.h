// Helpers of the file, stream and settings tests: a scratch folder that removes itself, whole
// files as bytes, and the recorded console lines with the colour each was written in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <wx/filename.h>

#include "ConsoleTestWriter.h"
#include "Utilities/StringHelpers.h"

class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/ludra-test-XXXXXX";
        if (mkdtemp(pattern)) m_path = pattern;
    }
    ~TempFolder()
    {
        if (!m_path.empty()) wxFileName::Rmdir(utf8ToWxString(m_path.c_str()), wxPATH_RMDIR_RECURSIVE);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    // The folder without a final separator.
    wxString Path() const { return utf8ToWxString(m_path.c_str()); }
    wxString operator/(const wxString& name) const { return Path() + L"/" + name; }

private:
    std::string m_path;
};

inline bool writeFileBytes(const wxString& path, const std::string& bytes)
{
    FILE* file = std::fopen(wxStringToUtf8(path).data(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// What the shell command writes, standard error included.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

inline std::string readFileBytes(const wxString& path)
{
    std::string bytes;
    FILE* file = std::fopen(wxStringToUtf8(path).data(), "rb");
    if (!file) return "<missing>";
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

// Each recorded line with the colour last set before it; takes the records.
inline std::vector<std::pair<std::wstring, int>> takeColoredLines()
{
    std::vector<std::pair<std::wstring, int>> lines;
    int color = Color_Current;
    for (const ConsoleRecord& record : ConsoleRecorder::Get().Take()) {
        if (record.kind == ConsoleRecord::Color) color = record.color;
        if (record.kind == ConsoleRecord::Line) lines.emplace_back(record.text, color);
    }
    return lines;
}
