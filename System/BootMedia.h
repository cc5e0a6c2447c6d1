// The boot media as the front end chooses and checks them: the drive's source and its image
// file, a test open of a disc image, the BIOS files, and the identity of the game last booted.
#pragma once

#include "SystemBase/CdvdSourceType.h"
#include "Utilities/Dependencies.h"

// Selecting a source closes the drive's slot first.
CdvdSourceType sysCdvdSource();
void sysSelectCdvdSource(CdvdSourceType type);
// Empty for a source without a file.
wxString sysCdvdSourceFile(CdvdSourceType type);
void sysSetCdvdIsoFile(const wxString& path);
// The running game sees the tray open, so that it reads the new disc.
void sysOpenCdvdTray();
// Where the drive keeps its dual-layer cache: the front end's settings folder.
void sysSetCdvdSettingsFolderHook(wxString (*folder)());

// False when the file does not open as a disc image.
bool sysOpensAsDiscImage(const wxString& path);
// Throws the image's own Exception::BadStream when the file does not open as a disc image.
void sysCheckDiscImage(const wxString& path);

// False when the file is no BIOS image; else its description for the BIOS list.
bool sysProbeBiosFile(const wxString& path, wxString& description);

// The booted executable's CRC (0 before a boot) and the disc's serial (empty without one).
u32 sysBootElfCrc();
wxString sysBootDiscSerial();
