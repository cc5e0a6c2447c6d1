#include "core/ee/BootHooks.h"

#include <cstring>
#include <string>

#include "Utilities/Console.h"
#include "System/CoreThread.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "core/memory/Vtlb.h"

bool eeFastBootPending;
bool eeGameStartedFlag;
u32 osdsysTextAddr;
u32 osdsysPointerAddr;

namespace
{

const char osdsysName[] = "rom0:OSDSYS";
const u32 loaderSearchEnd = 0xa2000;
// Where the replacement name is written for the loader to read.
const u32 replacementNameAddress = 0x1100000;

bool findOsdsysText()
{
    for (u32 a = eeBiosLoaderAddress; a < loaderSearchEnd; a += 8) {
        const char* text = reinterpret_cast<const char*>(eePhysToHost(a));
        if (text && std::strncmp(text, osdsysName, sizeof(osdsysName)) == 0) {
            osdsysTextAddr = a;
            return true;
        }
    }
    return false;
}

bool findOsdsysPointer()
{
    for (u32 a = osdsysTextAddr - 4; a >= eeBiosLoaderAddress; a -= 4) {
        if (eeRead32(a) == osdsysTextAddr) {
            osdsysPointerAddr = a;
            return true;
        }
    }
    return false;
}

std::string replacementName(const wxString& bootPath)
{
    if (!bootPath.IsEmpty()) return std::string("host:") + bootPath.ToStdString(wxConvUTF8);
    wxString discElf;
    if (GetElfName(discElf) == 2) return discElf.ToStdString(wxConvUTF8);
    return std::string();
}

} // namespace

u8* eePhysToHost(u32 address)
{
    const u32 entry = vtlbPhysicalMap[(address & 0x1fffffff) >> vtlbPageShift];
    if (entry & vtlbHandlerMark) return nullptr;
    return reinterpret_cast<u8*>(static_cast<uptr>(entry + (address & (vtlbPageSize - 1))));
}

void eeBootHookReplaceOsdsys()
{
    eeFastBootPending = false;
    const wxString bootPath = GetCoreThread().GetBootElfPath();
    cdvdLoadBootElfInfo(bootPath.IsEmpty() ? wxString() : wxString(L"host:") + bootPath);
    if (bootElfEntry == bootElfEntryNone) {
        eeGameStarting();
        return;
    }

    // Without the text or its pointer the loader is left alone and starts OSDSYS as usual.
    if (!findOsdsysText() || !findOsdsysPointer()) return;
    const std::string name = replacementName(bootPath);
    if (name.empty()) return;
    u8* target = eePhysToHost(replacementNameAddress);
    if (!target) return;
    std::memcpy(target, name.c_str(), name.size() + 1);
    eeWrite32(osdsysPointerAddr, replacementNameAddress);
}

void eeGameStarting()
{
    if (!eeGameStartedFlag) {
        eeGameStartedFlag = true;
        GetCoreThread().GameStarted();
        eeCpu->TestStopRequest();
        return;
    }
    MainConsole.WriteLineColored(Color_Green, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]",
                                 bootElfEntry);
}
