// A dynamic library loaded by file name, its symbols looked up by exact name. Released by the
// destructor.
#pragma once

#include "Utilities/Dependencies.h"

class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DeclareNoncopyableObject(DynamicLibrary);

    // Loads the file with every symbol resolved at once; on failure returns false and leaves the
    // loader's text in error.
    bool Load(const wxString& fileName, wxString& error);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // Null when the library does not export the name.
    void* GetSymbol(const char* name) const;

private:
    void* m_handle = nullptr;
};
