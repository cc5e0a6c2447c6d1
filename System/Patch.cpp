/*
 * Parses patch and cheat lines into two fixed tables and writes the enabled rows into emulated
 * memory. Both sources share one line parser and one row runner, which are handed a small struct
 * naming the table, its count and its limit. Loading from the game database or a cheat file resets
 * the count and then appends; applying walks the rows in load order and picks those of the
 * requested place. Extended rows go to a state machine that carries over from row to row, so their
 * order matters.
 */
#include "System/Patch.h"

#include <cwchar>

#include <wx/filefn.h>
#include <wx/textfile.h>

#include "System/GameDatabase.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"
#include "core/iop/IopMemory.h"
#include "core/memory/Vtlb.h"

PatchEntry patchTable[patchTableSize];
int patchCount;
PatchEntry cheatTable[cheatTableSize];
int cheatCount;

namespace
{
// The count is a pointer so that a row added through this struct shows up in the global patchCount
// or cheatCount.
struct PatchTableRef {
    PatchEntry* rows;
    int* count;
    int size;
    const char* fullText;
};
const PatchTableRef patches = {patchTable, &patchCount, patchTableSize, "Maximum number of patches reached"};
const PatchTableRef cheats = {cheatTable, &cheatCount, cheatTableSize, "Maximum number of cheats reached"};

struct PatchName {
    const wchar_t* name;
    s32 value;
};
const PatchName cpuNames[] = {{L"EE", PatchCpu_EE}, {L"IOP", PatchCpu_IOP}};
const PatchName typeNames[] = {{L"byte", PatchType_Byte},
                               {L"short", PatchType_Short},
                               {L"word", PatchType_Word},
                               {L"double", PatchType_Double},
                               {L"extended", PatchType_Extended}};

// The match is exact, so "ee" or "Word" is not found. Zero can stand for an unknown name because
// both enums start at 1.
template <size_t N> s32 lookupName(const PatchName (&table)[N], const wxString& text)
{
    for (const PatchName& row : table)
        if (text == row.name) return row.value;
    return 0;
}

// A failure of one line: its text, as the console shows it.
struct LineFailure {
    wxString text;
};

// Parses one row into the slot just past the live ones and raises the count as the last step, so a
// line that throws leaves nothing live and the next line reuses the slot.
// "1,EE,0020F340,word,00000001" gives place 1, the EE, address 0x20F340, a word write and data 1.
void addFromLine(const PatchTableRef& table, const wxString& key, const wxString& value)
{
    if (diagConsoleEnabled) DiagConsole.WriteLine(L"%ls %ls", key.wc_str(), value.wc_str());
    if (*table.count >= table.size) throw LineFailure{wxString::FromUTF8(table.fullText)};

    // A zero escape character turns off wxSplit's backslash escaping. Fields after the fifth are
    // ignored.
    const wxArrayString fields = wxSplit(value, L',', L'\0');
    if (fields.size() < 5)
        throw LineFailure{wxString::Format(L"Expected 5 data parameters; only found %d", int(fields.size()))};

    PatchEntry& row = table.rows[*table.count];
    row.enabled = 0;
    row.place = s32(std::wcstoul(fields[0].wc_str(), nullptr, 10));
    row.cpu = lookupName(cpuNames, wxString(fields[1]).Trim(true).Trim(false));
    row.address = u32(std::wcstoul(fields[2].wc_str(), nullptr, 16));
    row.type = lookupName(typeNames, wxString(fields[3]).Trim(true).Trim(false));
    row.data = std::wcstoull(fields[4].wc_str(), nullptr, 16);
    if (row.cpu == 0)
        throw LineFailure{wxString::Format(L"Unrecognized CPU Target: '%ls'", fields[1].wc_str())};
    if (row.type == 0)
        throw LineFailure{wxString::Format(L"Unrecognized Operand Size: '%ls'", fields[3].wc_str())};
    row.enabled = 1;
    ++*table.count;
}

// One line of either source: "key = value", a comment, or a key alone.
void loadLine(const PatchTableRef& table, const wxString& line)
{
    wxString key, value;
    if (line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";")) return;
    const int equals = line.Find(L'=');
    if (equals == wxNOT_FOUND) {
        key = wxString(line).Trim(true).Trim(false);
    } else {
        key = line.Left(equals).Trim(true).Trim(false);
        value = line.Mid(equals + 1).Trim(true).Trim(false);
    }
    // A key alone stands as its own value: a bare "patch" reaches addFromLine as one field and is
    // reported as having too few.
    if (value.IsEmpty()) value = key;

    // A key that names no command (a heading such as "[patches]") is passed over.
    if (key == L"comment") {
        MainConsole.WriteLine(L"comment: %ls", value.wc_str());
    } else if (key == L"patch") {
        // Failures are caught per line, so one bad line is reported and the lines after it still
        // load.
        try {
            addFromLine(table, key, value);
        } catch (const LineFailure& failure) {
            MainConsole.WriteError(L"(Patch) Error Parsing: %ls=%ls", key.wc_str(), value.wc_str());
            MainConsole.WithIndent(1).WriteError(L"%ls", failure.text.wc_str());
        }
    }
}

// A place that already holds the value costs one read and no write, which is the usual case for a
// row repeated at every vsync.
template <typename T, typename Read, typename Write>
void writeIfDifferent(u32 address, T value, Read read, Write write)
{
    if (read(address) != value) write(address, value);
}

void applyRow(const PatchEntry& row)
{
    const u32 a = row.address;
    if (row.cpu == PatchCpu_EE) {
        switch (row.type) {
        case PatchType_Byte:
            writeIfDifferent<u8>(a, u8(row.data), eeRead8, eeWrite8);
            break;
        case PatchType_Short:
            writeIfDifferent<u16>(a, u16(row.data), eeRead16, eeWrite16);
            break;
        case PatchType_Word:
            writeIfDifferent<u32>(a, u32(row.data), eeRead32, eeWrite32);
            break;
        case PatchType_Double: {
            u64 current;
            eeRead64(a, &current);
            if (current != row.data) eeWrite64(a, &row.data);
            break;
        }
        case PatchType_Extended:
            // This row may continue a code begun by an earlier extended row, so its address and
            // data cannot be taken as a plain write here.
            extendedCodeRun(row);
            break;
        default:
            break;
        }
    } else if (row.cpu == PatchCpu_IOP) {
        switch (row.type) {
        case PatchType_Byte:
            writeIfDifferent<u8>(a, u8(row.data), iopRead8, iopWrite8);
            break;
        case PatchType_Short:
            writeIfDifferent<u16>(a, u16(row.data), iopRead16, iopWrite16);
            break;
        case PatchType_Word:
            writeIfDifferent<u32>(a, u32(row.data), iopRead32, iopWrite32);
            break;
        default:
            break; // IOP double and extended rows are never applied
        }
    }
}

void applyTable(const PatchTableRef& table, int place)
{
    for (int i = 0; i < *table.count; ++i) {
        const PatchEntry& row = table.rows[i];
        if (row.place == place && row.enabled) applyRow(row);
    }
}
} // namespace

void patchesLoadFromText(const wxString& text)
{
    const wxArrayString lines = wxSplit(text, L'\n', L'\0');
    // A carriage return left before the line feed is trimmed off with the other blanks in
    // loadLine.
    for (const wxString& line : lines)
        loadLine(patches, line);
}

int patchesFromGameDb(const GameDbRecord& game, const wxString& crc)
{
    // Reset before the id check, so a game without a record also drops the previous game's
    // patches.
    patchCount = 0;
    if (game.id.IsEmpty()) return 0;
    // With CRC 1A2B3C4D the key is "[patches = 1A2B3C4D]"; an empty CRC gives plain "[patches]".
    const wxString forCrc =
        wxString::Format(L"[%ls%ls%ls]", L"patches", crc.IsEmpty() ? L"" : L" = ", crc.wc_str());
    patchesLoadFromText(game.GetText(game.HasKey(forCrc) ? forCrc : wxString(L"[patches]")));
    return patchCount;
}

void cheatsLoadFromLines(const wxArrayString& lines)
{
    for (const wxString& raw : lines) {
        // Leading blanks go before the comment test, so an indented "//" line is dropped too.
        wxString line = wxString(raw).Trim(false);
        if (line.StartsWith(L"//")) continue;
        line.Trim(true);
        if (line.IsEmpty()) continue;
        loadLine(cheats, line);
    }
}

int cheatsLoadFromFolder(const wxString& crc)
{
    cheatCount = 0;
    const wxString path = pathCombine(L"cheats", crc + L".pnach");
    wxTextFile file;
    // Testing for the file first keeps a missing one from being logged as an error by wxTextFile.
    if (wxFileExists(path) && file.Open(path)) {
        MainConsole.WriteLineColored(Color_Green, "Cheats found!");
        wxArrayString lines;
        for (size_t i = 0; i < file.GetLineCount(); ++i)
            lines.Add(file[i]);
        cheatsLoadFromLines(lines);
        MainConsole.WriteLine("Cheats Loaded: %d", cheatCount);
        return cheatCount;
    }
    MainConsole.WriteLineColored(Color_Gray, "No cheats found. Resuming execution without cheats...");
    return 0;
}

void patchesApply(int place)
{
    applyTable(patches, place);
}

void cheatsApply(int place)
{
    applyTable(cheats, place);
}
