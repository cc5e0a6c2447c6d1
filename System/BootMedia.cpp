/*
 * Passes front end requests about the drive, disc images, BIOS files and the booted game on to the
 * cdvd core and keeps no state here.
 */
#include "System/BootMedia.h"

#include "core/cdvd/Bios.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoImage.h"

CdvdSourceType sysCdvdSource()
{
    return cdvdGetSourceType();
}

void sysSelectCdvdSource(CdvdSourceType type)
{
    cdvdSelectSource(type);
}

wxString sysCdvdSourceFile(CdvdSourceType type)
{
    return cdvdGetSourceFile(type);
}

void sysSetCdvdIsoFile(const wxString& path)
{
    cdvdSetSourceFile(path);
}

void sysOpenCdvdTray()
{
    cdvdTrayOpen();
}

void sysSetCdvdSettingsFolderHook(wxString (*folder)())
{
    // Only stores the function; the folder itself is not asked for here.
    cdvdSettingsFolderHook = folder;
}

bool sysOpensAsDiscImage(const wxString& path)
{
    // The test runs on a local isoFile that ends with the call, not on the drive's selected
    // source.
    isoFile image;
    return image.OpenForRead(path);
}

void sysCheckDiscImage(const wxString& path)
{
    isoFile image;
    image.OpenWithErrors(path);
}

bool sysProbeBiosFile(const wxString& path, wxString& description)
{
    return biosProbeFile(path, description);
}

u32 sysBootElfCrc()
{
    return bootElfCrc;
}

wxString sysBootDiscSerial()
{
    return bootDiscSerial;
}
