// The least BIOS image the loader accepts, for tests that bring their own reset code: a ROM
// directory of RESET (everything before the directory), ROMDIR and ROMVER, then the end entry.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Dependencies.h"

// The directory lands at dirOffset (a multiple of 16), the ROMVER text 0x40 bytes after it.
inline void testBiosAddRomDir(std::vector<u8>& image, u32 dirOffset, const char* romver = "0100JC20261221")
{
    if (image.size() < dirOffset + 0x50) image.resize(dirOffset + 0x50);
    const auto entry = [&](u32 at, const char* name, u32 size) {
        std::memset(&image[at], 0, 16);
        std::memcpy(&image[at], name, std::strlen(name));
        std::memcpy(&image[at + 12], &size, 4);
    };
    entry(dirOffset, "RESET", dirOffset);
    entry(dirOffset + 0x10, "ROMDIR", 0x40);
    entry(dirOffset + 0x20, "ROMVER", 14);
    std::memset(&image[dirOffset + 0x30], 0, 16);
    std::memcpy(&image[dirOffset + 0x40], romver, 14);
}

inline void testBiosUse(const std::string& path)
{
    coreConfig.BiosFilename = wxFileName(wxString::FromUTF8(path.c_str()));
}
