// Stand-in for BIOS loading, the least the memory map needs at reset: the configured image into
// the ROM area and its side images rom1, rom2 and erom into theirs. Validation, the checksum
// and the version come with the disc and boot-media code, which replaces this.
#pragma once

#include <cstdio>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/memory/EeMemory.h"

// The configured BIOS file; the application's configuration will hold it.
inline wxString biosImagePath;

namespace BiosStandIn
{
// Bytes read, or -1 when the file is missing or empty.
inline long readInto(const wxString& path, u8* dest, u32 capacity)
{
    std::FILE* f = std::fopen(path.ToUTF8().data(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    long got = -1;
    if (size > 0) got = static_cast<long>(std::fread(dest, 1, size < long(capacity) ? size : capacity, f));
    std::fclose(f);
    return got;
}

inline wxString replaceExtension(const wxString& path, const wxString& ext)
{
    const int slash = path.Find(L'/', true);
    const int dot = path.Find(L'.', true);
    if (dot == wxNOT_FOUND || dot < slash) return path + L"." + ext;
    return path.Left(dot + 1) + ext;
}

// bios.bin.rom1 is preferred over bios.rom1; a missing side image is only reported.
inline void loadSideImage(const wxString& path, const wxString& module, EeMemoryAreaIndex area)
{
    u8* dest = eeMemoryArea(area);
    const u32 size = eeMemoryAreas[area].size;
    if (readInto(path + L"." + module, dest, size) > 0) return;
    if (readInto(replaceExtension(path, module), dest, size) > 0) return;
    MainConsole.WriteLineColored(Color_Gray, L"BIOS %s module not found, skipping...", module.wc_str());
}
} // namespace BiosStandIn

// Throws Exception::BiosLoadFailed when the configured file is missing or empty.
inline void biosLoadImage()
{
    const wxString& path = biosImagePath;
    if (BiosStandIn::readInto(path, eeMemoryArea(eeAreaRom), eeMemoryAreas[eeAreaRom].size) <= 0)
        throw Exception::BiosLoadFailed()
            .AssignStreamName(path)
            .SetDiagnosticText(L"Configured BIOS file does not exist, or has a file size of zero.")
            .SetUserText(L"The configured BIOS file does not exist.  Please re-configure.");
    BiosStandIn::loadSideImage(path, L"rom1", eeAreaRom1);
    BiosStandIn::loadSideImage(path, L"rom2", eeAreaRom2);
    BiosStandIn::loadSideImage(path, L"erom", eeAreaErom);
}
