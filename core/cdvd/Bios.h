// The console's BIOS image: checked by its ROM directory ("RESET", "ROMDIR", "ROMVER"),
// described for the settings panels and savestates, and loaded with its side images rom1, rom2
// and erom into the ROM areas of guest memory on every reset.
#pragma once

#include <wx/stream.h>

#include "Utilities/Dependencies.h"

// Major version x 256 + minor version of the loaded BIOS.
extern u32 biosVersion;
// XOR of the 32-bit words of the 4 MB ROM area after loading.
extern u32 biosChecksum;
extern wxString biosDescription;

// Walks the ROM directory of the stream (named streamName in errors) and describes the BIOS.
// Throws Exception::BadStream when it holds no "RESET" chunk or no "ROMVER" entry.
void biosCheckVersion(wxInputStream& stream, const wxString& streamName, u32& version, wxString& description,
                      wxString& zone);
// The probe's form, without the zone.
void biosCheckVersion(wxInputStream& stream, const wxString& streamName, u32& version, wxString& description);
// For the BIOS selector: false for a file that does not open or is no BIOS.
bool biosProbeFile(const wxString& path, wxString& description);
// Loads coreConfig's BIOS file and its side images; throws Exception::BiosLoadFailed.
void biosLoadImage();
void biosComputeChecksum();
