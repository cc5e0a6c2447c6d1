/*
 * Holds at most one dlopen handle: loading drops the former library first, and the destructor
 * closes the last.
 */
#include "Utilities/DynamicLibrary.h"

#include <dlfcn.h>

DynamicLibrary::~DynamicLibrary()
{
    Unload();
}

bool DynamicLibrary::Load(const wxString& fileName, wxString& error)
{
    Unload();
    // Clears an older error, so that the text fetched below belongs to this dlopen.
    dlerror();
    m_handle = dlopen(fileName.utf8_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) return true;
    const char* text = dlerror();
    error = text ? wxString::FromUTF8(text) : wxString();
    return false;
}

void DynamicLibrary::Unload()
{
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
}

void* DynamicLibrary::GetSymbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}
