// The game database: per-game settings keyed by the disc serial, read from "GameIndex.dbf".
#pragma once

#include <vector>

#include <sparsehash/dense_hash_map>

#include "Utilities/Dependencies.h"

struct GameDbKeyValue {
    wxString key;
    wxString value;

    // Keys compare without regard to case.
    bool KeyIs(const wxString& other) const { return key.CmpNoCase(other) == 0; }
};

// One game: its serial and its pairs in the order their keys were first set. The first pair
// with a key counts.
class GameDbRecord
{
public:
    wxString id;
    std::vector<GameDbKeyValue> keys;

    GameDbRecord() = default;
    explicit GameDbRecord(const wxString& serial) : id(serial) {}

    // Empty text when the key is missing.
    wxString GetText(const wxString& key) const;
    wxString GetTextA(const char* key) const { return GetText(wxString::FromUTF8(key)); }
    // The value as an unsigned number: decimal, "0x" hexadecimal or leading-0 octal.
    u32 GetNumber(const wxString& key) const;
    u32 GetNumberA(const char* key) const { return GetNumber(wxString::FromUTF8(key)); }
    // The value as a decimal integer, true when not zero.
    bool GetFlag(const wxString& key) const;
    bool HasKey(const wxString& key) const { return Find(key) != nullptr; }
    void RemoveKey(const wxString& key);
    // Replaces the value of an existing key, or removes the pair when the value is empty;
    // appends a pair for a new key unless the value is empty.
    void SetText(const wxString& key, const wxString& value);
    void SetFlag(const wxString& key, bool value) { SetText(key, value ? L"1" : L"0"); }

    void Clear()
    {
        id.Clear();
        keys.clear();
    }

private:
    const GameDbKeyValue* Find(const wxString& key) const;
};

// SuperFastHash over the UTF-16 code units of the lower-case serial, two bytes each,
// little-endian.
u32 gameDbSerialHash(const wxString& serial);

class GameDbInterface
{
public:
    virtual ~GameDbInterface() = default;
    virtual wxString GetBaseKeyName() const = 0;
    // Copies the stored record into out; clears out and returns false when there is none.
    virtual bool FindGame(GameDbRecord& out, const wxString& serial) const = 0;
    // A new record with that id and no pairs; the serial now finds it.
    virtual GameDbRecord& AddNewGame(const wxString& serial) = 0;
    // The record of the given one's id (a new one when there is none) takes its pairs.
    virtual void UpdateGame(const GameDbRecord& record) = 0;
};

class GameDbHashTable : public GameDbInterface
{
public:
    static const int blockRecords = 256;
    static const int blocksReserved = 48;
    // The map's own keys: a serial equal to one is kept in its block but never entered.
    static const wchar_t* const emptyKey;
    static const wchar_t* const deletedKey;

    GameDbHashTable();
    ~GameDbHashTable() override;
    DeclareNoncopyableObject(GameDbHashTable);

    wxString GetBaseKeyName() const override { return L"Serial"; }
    bool FindGame(GameDbRecord& out, const wxString& serial) const override;
    GameDbRecord& AddNewGame(const wxString& serial) override;
    void UpdateGame(const GameDbRecord& record) override;

    // Distinct serials the map finds.
    int GameCount() const { return int(m_map.size()); }
    // Every constructed record, block by block, in the order they were added.
    template <typename F> void ForEachRecord(F f) const
    {
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const int used = b + 1 == m_blocks.size() ? m_nextSlot : blockRecords;
            for (int i = 0; i < used; ++i)
                f(m_blocks[b][i]);
        }
    }

private:
    struct SerialHash {
        size_t operator()(const wxString& serial) const { return gameDbSerialHash(serial); }
    };
    static bool IsReserved(const wxString& serial) { return serial == emptyKey || serial == deletedKey; }
    GameDbRecord* Lookup(const wxString& serial) const;

    google::dense_hash_map<wxString, GameDbRecord*, SerialHash> m_map;
    // Records are built in place and never move: the map points into the blocks.
    std::vector<GameDbRecord*> m_blocks;
    int m_nextSlot = blockRecords;
};

// The database as read from its text file, with the comment lines before the first entry.
class GameDbTextFile : public GameDbHashTable
{
public:
    GameDbTextFile() { header.reserve(2048); }
    ~GameDbTextFile() override;

    wxString header;
};

// Reads the file (a relative name is taken from the executable's folder) into an empty
// database; a missing or unreadable file leaves it empty with an error line.
void gameDbLoad(const wxString& fileName, GameDbTextFile& db);
// The records of one file's text, one line at a time; for the loader and its tests.
void gameDbReadText(const std::string& utf8, GameDbTextFile& db);
// Writes the database to the file Load reads, through a new file renamed over the old one.
// Throws Exception::CannotCreateStream or Exception::BadStream naming the file, the old file
// left as it was.
void gameDbSave(const wxString& fileName, const GameDbTextFile& db);
// The folder of the running executable, with its final separator.
wxString gameDbExecutableFolder();

struct CoreConfig;

// Applies the game database's settings of the record to the configuration; the number of keys
// applied. Logs each when verbose.
int gameDbApplySettings(CoreConfig& config, const GameDbRecord& game, bool verbose);
// "Nothing", "Intro", "Menu", "In-Game", "Playable", "Perfect" for 1 to 6, else "Unknown".
const wxChar* gameDbCompatName(u32 compat);
