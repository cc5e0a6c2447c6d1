#include "System/GameDatabase.h"

#include <cwchar>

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
    return u32(std::wcstoul(GetText(key).wc_str(), nullptr, 0));
}

bool GameDbRecord::GetFlag(const wxString& key) const
{
    return std::wcstol(GetText(key).wc_str(), nullptr, 10) != 0;
}

void GameDbRecord::RemoveKey(const wxString& key)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it->KeyIs(key)) {
            keys.erase(it);
            return;
        }
}

void GameDbRecord::SetText(const wxString& key, const wxString& value)
{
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
