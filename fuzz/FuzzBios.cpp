// The BIOS image's identification, as the BIOS chooser and the machine's boot read a user's file:
// the ROM directory walked from RESET to ROMVER, the version text described and the size checked.
#include <wx/mstream.h>

#include "Utilities/Exceptions.h"
#include "core/cdvd/Bios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxMemoryInputStream rom(data, size);
    u32 version = 0;
    wxString description, zone;
    try {
        biosCheckVersion(rom, L"fuzz.bin", version, description, zone);
    } catch (const Exception::BaseException&) {
    }
    return 0;
}
