/*
 * Keeps per-game settings in a table keyed by serial, reads and writes them as text, and applies
 * one game's settings to a configuration. gameDbLoad reads the file and gameDbReadText turns its
 * lines into records through AddNewGame; gameDbSave walks the records and writes them in a form
 * the reader accepts. The table owns its records in fixed blocks, and the map holds only pointers
 * into them. gameDbApplySettings works on a single record, such as the copy FindGame gives out.
 */
#include "System/GameDatabase.h"

#include <cstdio>
#include <cwchar>
#include <ctime>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/Threading.h"
#include "x86emitter/HostCpu.h"

// Linear search in which the first match wins. The pointer leads into keys, so adding or removing
// a key may invalidate it.
const GameDbKeyValue* GameDbRecord::Find(const wxString& key) const
{
    for (const GameDbKeyValue& pair : keys)
        if (pair.KeyIs(key)) return &pair;
    return nullptr;
}

wxString GameDbRecord::GetText(const wxString& key) const
{
    const GameDbKeyValue* pair = Find(key);
    return pair ? pair->value : wxString();
}

u32 GameDbRecord::GetNumber(const wxString& key) const
{
    // Base 0 lets the prefix decide: "0x10" gives 16 and "010" gives 8. A missing key or text
    // without a number gives 0.
    return u32(std::wcstoul(GetText(key).wc_str(), nullptr, 0));
}

bool GameDbRecord::GetFlag(const wxString& key) const
{
    // Always decimal, unlike GetNumber: "0x10" stops at the x and reads as 0, hence false.
    return std::wcstol(GetText(key).wc_str(), nullptr, 10) != 0;
}

void GameDbRecord::RemoveKey(const wxString& key)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->KeyIs(key)) {
            // Erasing invalidates the iterator, so the loop must end here.
            keys.erase(it);
            return;
        }
}

void GameDbRecord::SetText(const wxString& key, const wxString& value)
{
    // An existing key is changed in place and so keeps its position in the saved file. An empty
    // value means removal, and no empty pair is added for a new key.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->KeyIs(key)) {
            if (value.IsEmpty())
                keys.erase(it);
            else
                it->value = value;
            return;
        }
    if (!value.IsEmpty()) keys.push_back({key, value});
}

// ---------------------------------------------------------------------------------------
// The table

const wchar_t* const GameDbHashTable::emptyKey = L"@@-EMPTY-@@";
// Like emptyKey, a marker that the map uses for its own slots. A serial equal to either cannot be
// a map key, which is why IsReserved is asked before the map is touched.
const wchar_t* const GameDbHashTable::deletedKey = L"@@-DELETED-@@";

// Hashes the lower-cased serial as UTF-16 code units, low byte first, so spellings that differ
// only in case hash alike; an "S" contributes the bytes 73 00.
u32 gameDbSerialHash(const wxString& serial)
{
    std::vector<u8> units;
    units.reserve(serial.length() * 2);
    auto put = [&units](u32 unit) {
        units.push_back(u8(unit));
        units.push_back(u8(unit >> 8));
    };
    for (wxUniChar c : serial.Lower()) {
        const u32 cp = c.GetValue();
        if (cp < 0x10000) {
            put(cp);
        } else {
            // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which
            // gives 0xD83D and 0xDE00.
            put(0xd800 + ((cp - 0x10000) >> 10));
            put(0xdc00 + ((cp - 0x10000) & 0x3ff));
        }
    }
    return computeSuperFastHash(units.data(), int(units.size()));
}

GameDbHashTable::GameDbHashTable()
{
    // The map needs its empty key before the first insertion, so this belongs in the constructor.
    m_map.set_empty_key(emptyKey);
    m_map.set_deleted_key(deletedKey);
    m_blocks.reserve(blocksReserved);
}

GameDbHashTable::~GameDbHashTable()
{
    // The records were constructed in raw memory, so their destructors must be called by hand
    // before the blocks are released.
    ForEachRecord([](const GameDbRecord& r) { r.~GameDbRecord(); });
    for (GameDbRecord* block : m_blocks)
        ::operator delete(block);
}

GameDbRecord* GameDbHashTable::Lookup(const wxString& serial) const
{
    if (IsReserved(serial)) return nullptr;
    auto it = m_map.find(serial);
    return it == m_map.end() ? nullptr : it->second;
}

bool GameDbHashTable::FindGame(GameDbRecord& out, const wxString& serial) const
{
    const GameDbRecord* found = Lookup(serial);
    if (!found) {
        // Clearing on a miss keeps the previous game's settings from surviving in a reused record.
        out.Clear();
        return false;
    }
    out = *found;
    return true;
}

GameDbRecord& GameDbHashTable::AddNewGame(const wxString& serial)
{
    // Blocks are never enlarged, so references to records stay valid while the table grows. While
    // there is no block yet, m_nextSlot must equal blockRecords, or back() would be called on an
    // empty vector.
    if (m_nextSlot == blockRecords) {
        m_blocks.push_back(static_cast<GameDbRecord*>(::operator new(sizeof(GameDbRecord) * blockRecords)));
        m_nextSlot = 0;
    }
    GameDbRecord* record = new (&m_blocks.back()[m_nextSlot]) GameDbRecord(serial);
    // Counted only after construction, so a constructor that throws leaves no half-made record in
    // the count.
    ++m_nextSlot;
    // For a repeated serial the newest record takes over the map entry, while the earlier one
    // stays in its block. A reserved serial gets a record that Lookup does not find.
    if (!IsReserved(serial)) m_map[serial] = record;
    return *record;
}

void GameDbHashTable::UpdateGame(const GameDbRecord& record)
{
    GameDbRecord* stored = Lookup(record.id);
    if (!stored) stored = &AddNewGame(record.id);
    stored->id = record.id;
    stored->keys = record.keys;
}

GameDbTextFile::~GameDbTextFile()
{
    MainConsole.WriteLine("(GameDB) Unloading...");
}

// ---------------------------------------------------------------------------------------
// The text file

namespace
{
bool isCommentLine(const wxString& line)
{
    return line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";");
}

wxString trimmed(const wxString& text)
{
    return wxString(text).Trim(true).Trim(false);
}

// "[patches = 1234abcd]" names the block "patches".
wxString blockName(const wxString& key)
{
    // The example passes through "patches = 1234abcd" to "patches". Without an equals sign the
    // whole inner text is the name.
    wxString inner = key.Mid(1);
    if (inner.EndsWith(L"]")) inner.RemoveLast();
    return trimmed(inner.BeforeFirst(L'='));
}

// The file's lines: each ends at a line feed, a carriage return, or both.
std::vector<wxString> splitLines(const std::string& utf8)
{
    std::vector<wxString> lines;
    size_t start = 0;
    // The index runs one past the end so that a last line without a line feed is still taken.
    // "a\r\nb" gives two lines, and a final line feed adds no empty one.
    for (size_t i = 0; i <= utf8.size(); ++i) {
        if (i < utf8.size() && utf8[i] != '\n' && utf8[i] != '\r') continue;
        if (i < utf8.size() || start < i) lines.push_back(wxString::FromUTF8(utf8.data() + start, i - start));
        if (i + 1 < utf8.size() && utf8[i] == '\r' && utf8[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

void badData(const wxString& line)
{
    MainConsole.WriteError(L"GameDatabase: Bad file data [%ls]", line.wc_str());
}
} // namespace

void gameDbReadText(const std::string& utf8, GameDbTextFile& db)
{
    const std::vector<wxString> lines = splitLines(utf8);
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const wxString line = trimmed(lines[i]);
        if (!line.IsEmpty() && !isCommentLine(line)) break;
        // Leading blank and comment lines are kept for gameDbSave to write back. Comments after
        // the first data line are skipped and not kept.
        db.header += line + L"\n";
    }

    GameDbRecord* current = nullptr;
    auto store = [&](const wxString& key, const wxString& value) {
        // The base key opens a new record with its value as the serial, as does the first key in
        // the file whatever its name. The base key is then stored as an ordinary pair too, so
        // saving writes it out again.
        if (!current || key.CmpNoCase(db.GetBaseKeyName()) == 0) current = &db.AddNewGame(value);
        current->SetText(key, value);
    };
    for (; i < lines.size(); ++i) {
        Threading::koThread::TestCancel();
        const wxString line = trimmed(lines[i]);
        if (line.IsEmpty()) continue;
        if (line.StartsWith(L"[")) {
            if (line.EndsWith(L"]")) {
                const wxString end = L"[/" + blockName(line) + L"]";
                wxString value;
                // Block lines are taken raw, with indentation, comments and blank lines intact.
                // The closing tag must fill its line exactly apart from case; without one, the
                // block runs to the end of the file.
                for (++i; i < lines.size() && lines[i].CmpNoCase(end) != 0; ++i)
                    value += lines[i] + L"\n";
                store(line, value);
                continue;
            }
            badData(line);
        } else if (isCommentLine(line)) {
            continue;
        }
        // Only the first equals sign separates: "a = b = c" gives the key "a" and the value "b =
        // c".
        const int equals = line.Find(L'=');
        const wxString key = trimmed(equals == wxNOT_FOUND ? line : line.Left(equals));
        const wxString value = equals == wxNOT_FOUND ? wxString() : trimmed(line.Mid(equals + 1));
        // An empty value must not reach SetText, where it would remove a key read earlier.
        if (value.IsEmpty()) {
            badData(line);
            continue;
        }
        store(key, value);
    }
}

wxString gameDbExecutableFolder()
{
    char path[4096];
    // readlink writes no terminating zero, so one byte is held back for it. If the link cannot be
    // read, the working directory stands in.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return wxGetCwd() + L"/";
    path[n] = 0;
    return wxFileName(wxString::FromUTF8(path)).GetPath(wxPATH_GET_SEPARATOR);
}

namespace
{
wxString resolveName(const wxString& fileName)
{
    wxFileName name(fileName);
    if (!name.IsAbsolute()) name.MakeAbsolute(gameDbExecutableFolder());
    return name.GetFullPath();
}

u64 monotonicMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return u64(t.tv_sec) * 1000 + u64(t.tv_nsec) / 1000000;
}
} // namespace

void gameDbLoad(const wxString& fileName, GameDbTextFile& db)
{
    const wxString path = resolveName(fileName);
    // A missing file only writes a message and leaves the table as it was; nothing is thrown.
    if (!wxFileExists(path)) {
        MainConsole.WriteError(L"(GameDB) Database Not Found! [%ls]", path.wc_str());
        return;
    }
    std::string bytes;
    std::FILE* f = std::fopen(path.fn_str(), "rb");
    if (f) {
        char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.append(chunk, got);
        std::fclose(f);
    } else {
        MainConsole.WriteError(L"(GameDB) Could not access file (permission denied?) [%ls]", path.wc_str());
    }
    const u64 start = monotonicMs();
    // If the file could not be opened, the text is empty: no record is added, and the count is
    // still reported.
    gameDbReadText(bytes, db);
    const u32 ms = u32(monotonicMs() - start);
    MainConsole.WriteLine("(GameDB) %d games on record (loaded in %ums)", db.GameCount(), ms);
}

void gameDbSave(const wxString& fileName, const GameDbTextFile& db)
{
    std::string out;
    auto put = [&out](const wxString& text) {
        wxString lf(text);
        lf.Replace(L"\r", L"\n");
        out += lf.ToStdString(wxConvUTF8);
    };
    put(db.header);
    db.ForEachRecord([&](const GameDbRecord& record) {
        for (const GameDbKeyValue& pair : record.keys) {
            if (pair.key.StartsWith(L"[")) {
                put(pair.key + L"\n" + pair.value);
                // A value set by hand may lack its last line feed: the closing tag needs a
                // line of its own, or the block never closes on reading.
                if (!pair.value.EndsWith(L"\n") && !pair.value.EndsWith(L"\r")) put(L"\n");
                put(L"[/" + blockName(pair.key) + L"]\n");
            } else {
                // Keys are padded to six columns, so "Name" is written as "Name   = value"; the
                // reader trims the padding again.
                put(wxString::Format(L"%-6ls = %ls\n", pair.key.wc_str(), pair.value.wc_str()));
            }
        }
        // The separator begins with two dashes, so the reader skips it as a comment.
        put(wxString(L'-', 45) + L"\n");
    });

    // The old file stays until the whole new one is written beside it.
    const wxString path = resolveName(fileName);
    // Created in the target's folder, so that the rename stays within one file system and replaces
    // the old file in one step.
    std::string temp = (path + L".XXXXXX").ToStdString(wxConvFile);
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) throw Exception::CannotCreateStream(path);
    struct stat old;
    // mkstemp creates a file only its owner can access, so the old file's permissions are carried
    // over, with 0644 for a first save.
    fchmod(fd, stat(path.fn_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    size_t done = 0;
    // write may take only part of the data, so it is repeated from where it stopped. A failure
    // leaves done short, which the check below detects.
    while (done < out.size()) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool written = done == out.size() && fsync(fd) == 0;
    // close comes first in the condition so that it runs even after a failed write. The rename is
    // tried only if everything before it succeeded; otherwise the temporary file is removed and
    // the old one remains.
    if (close(fd) != 0 || !written || std::rename(temp.c_str(), path.fn_str()) != 0) {
        std::remove(temp.c_str());
        throw Exception::BadStream(path);
    }
}

// ---------------------------------------------------------------------------------------
// The configuration for the game being run

const wxChar* gameDbCompatName(u32 compat)
{
    static const wxChar* const names[] = {L"Nothing", L"Intro", L"Menu", L"In-Game", L"Playable", L"Perfect"};
    // Ratings count from 1: 4 reads index 3, "In-Game". Zero, which GetNumber returns for a
    // missing key, gives "Unknown".
    return compat >= 1 && compat <= 6 ? names[compat - 1] : L"Unknown";
}

// Only keys present in the record touch the configuration. The result counts the settings applied,
// including those that switch something off.
int gameDbApplySettings(CoreConfig& config, const GameDbRecord& game, bool verbose)
{
    if (game.id.IsEmpty()) return 0;
    int count = 0;
    const auto log = [verbose](const wxString& line) {
        if (verbose) MainConsole.WriteLineColored(Color_Green, L"%s", line.wc_str());
    };
    // The entries hold references into config, so setting a mode through them changes the caller's
    // configuration directly.
    const struct {
        const char* key;
        SseMxcsr& mxcsr;
        const wxChar* unit;
    } roundModes[] = {{"eeRoundMode", config.Cpu.sseMXCSR, L"EE/FPU"},
                      {"vuRoundMode", config.Cpu.sseVUMXCSR, L"VU0/VU1"}};
    for (const auto& r : roundModes) {
        if (!game.HasKey(wxString::FromUTF8(r.key))) continue;
        const u32 mode = game.GetNumberA(r.key);
        // Only the four rounding modes of the field; anything else leaves it.
        if (mode > 3) continue;
        r.mxcsr.SetRoundMode(mode);
        log(wxString::Format(L"(GameDB) Changing %s roundmode to %d [%s]", r.unit, mode,
                             mxcsrRoundModeName(mode)));
        ++count;
    }
    RecompilerConfig& rec = config.Cpu.Recompiler;
    if (game.HasKey(L"eeClampMode")) {
        const u32 mode = game.GetNumberA("eeClampMode");
        rec.SetFpuClampMode(clampModeFromLevel<FpuClampMode>(mode));
        log(wxString::Format(L"(GameDB) Changing EE/FPU clamp mode [mode=%d]", mode));
        ++count;
    }
    if (game.HasKey(L"vuClampMode")) {
        const u32 mode = game.GetNumberA("vuClampMode");
        rec.SetVuClampMode(clampModeFromLevel<VuClampMode>(mode));
        log(wxString::Format(L"(GameDB) Changing VU0/VU1 clamp mode [mode=%d]", mode));
        ++count;
    }
    if (game.HasKey(L"mvuFlagSpeedHack")) {
        const bool on = game.GetNumberA("mvuFlagSpeedHack") != 0;
        config.Speedhacks.vuFlagHack = on;
        log(wxString::Format(L"(GameDB) Changing mVU flag speed hack [mode=%d]", on ? 1 : 0));
        ++count;
    }
    for (int id = 0; id < GamefixId_COUNT; ++id) {
        // The database key is the gamefix's name with "Hack" appended. A key present with the
        // value 0 turns the fix off, whereas a missing key leaves the user's choice.
        const wxString key = wxString(gamefixNames[id]) + L"Hack";
        if (!game.HasKey(key)) continue;
        const bool on = game.GetFlag(key);
        config.Gamefixes.SetFix(static_cast<GamefixId>(id), on);
        log(wxString::Format(L"(GameDB) %s Gamefix: ", on ? L"Enabled" : L"Disabled") + key);
        ++count;
    }
    return count;
}
