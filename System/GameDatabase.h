// The game database: per-game settings keyed by the disc serial, read from "GameIndex.dbf".
#pragma once

#include <vector>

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
