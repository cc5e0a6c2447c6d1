// The front end's settings in a temporary folder for the length of a test: the documents folder
// (and so the settings folder below it), the user-mode store's configuration folder, the UI ini
// as the toolkit's global configuration, and a fresh live record.
#pragma once

#include <string>

#include <wx/string.h>

class TempSettingsFolders
{
public:
    TempSettingsFolders();
    ~TempSettingsFolders();

    // Makes a file configuration on the path the toolkit's global one.
    void UseUiIni(const std::string& path);

    std::string root;
    std::string docs; // the custom documents folder; the settings folder is docs + "/inis"
};

wxString wxFromUtf8(const std::string& text);
