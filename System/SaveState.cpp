#include "System/SaveState.h"

#include <cstring>

#include <wx/filefn.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "core/cdvd/Bios.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeSaveState.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeHwRegImage.h"
#include "core/memory/EeMemory.h"
#include "core/sif/Sif.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifDma.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMemory.h"

namespace
{
const int biosDescriptionBytes = 256;
const int iopSifAreaOffset = 0x210000;
const int iopSifAreaBytes = 0x100;
// Room made before the memory images.
const int mainMemoryReservation = 0x2224000;

static_assert(iopSifAreaOffset + iopSifAreaBytes == int(iopMemoryBlockSize),
              "the IOP's SIF registers end its block");

void serializeMainMemory(StateBuffer& state)
{
    mtvuWaitIdle();
    if (state.IsWriting())
        static_cast<StateBufferSaver&>(state).Reserve(mainMemoryReservation);
    else
        sysFlushAllCodeCaches(); // the memory about to be loaded invalidates every translation
    state.SerializeBytes(eeMemoryArea(eeAreaMainRam), int(eeMemoryAreas[eeAreaMainRam].size));
    state.SerializeBytes(eeMemoryArea(eeAreaScratchpad), int(eeMemoryAreas[eeAreaScratchpad].size));
    state.SerializeBytes(eeHwRegs, int(sizeof(eeHwRegs)));
    state.SerializeBytes(iopMemory, int(iopRamSize));
    state.SerializeBytes(iopHwRegs, int(sizeof(iopHwRegs)));
    state.SerializeBytes(VU0.microMem, int(vuOnChipAreas[vuAreaVu0Micro].size));
    state.SerializeBytes(VU0.dataMem, int(vuOnChipAreas[vuAreaVu0Data].size));
    state.SerializeBytes(VU1.microMem, int(vuOnChipAreas[vuAreaVu1Micro].size));
    state.SerializeBytes(VU1.dataMem, int(vuOnChipAreas[vuAreaVu1Data].size));
}

void serializeBios(StateBuffer& state)
{
    state.SectionTag("BIOS");
    u32 checksum = biosChecksum;
    char description[biosDescriptionBytes] = {};
    const wxScopedCharBuffer utf8 = biosDescription.ToUTF8();
    std::memcpy(description, utf8.data(), std::min<size_t>(utf8.length(), sizeof(description)));
    state.Freeze(checksum);
    state.Freeze(description);
    if (checksum == biosChecksum) return;

    // Another BIOS can run the state, though not always well: warn and go on.
    MainConsole.WriteLine("");
    MainConsole.WithIndent(1).WriteError("Warning: BIOS Version Mismatch, savestate may be unstable!");
    const wxString stored = wxString::FromUTF8(description, strnlen(description, sizeof(description)));
    MainConsole.WithIndent(2).WriteError(
        L"Current BIOS:   %ls (crc=0x%08x)\nSavestate BIOS: %ls (crc=0x%08x)\n", biosDescription.wc_str(),
        biosChecksum, stored.wc_str(), checksum);
}

void serializeInternals(StateBuffer& state)
{
    mtvuWaitIdle();
    if (coreConfig.MtvuMode())
        MainConsole.WriteWarning("MTVU speedhack is enabled, saved states may not be stable");
    const bool loading = !state.IsWriting();
    if (loading) sysFlushAllCodeCaches();

    eeCpuRegsSectionFreeze(state);
    eeCyclesSectionFreeze(state);

    state.SectionTag("EE-Subsystems");
    eeCountersFreeze(state);
    gsFreeze(state);
    vuMicroRegsSectionFreeze(state);
    vif0DmaSectionFreeze(state);
    vif1DmaSectionFreeze(state);

    sifSectionFreeze(state); // "SIFdma": both directions, checked by their unit
    ipuSectionFreeze(state);

    ipuDmaSectionFreeze(state); // "IPUdma", checked by its unit
    gifUnitSectionFreeze(state);
    gifDmaSectionFreeze(state);

    sprSectionFreeze(state); // "SPRdma"

    state.SectionTag("IOP-Subsystems");
    state.SerializeBytes(iopMemory + iopSifAreaOffset, iopSifAreaBytes);
    iopCountersSectionFreeze(state);
    sioSectionFreeze(state);

    sio2SectionFreeze(state); // "sio2", checked by its unit

    psxCdromSectionFreeze(state); // "cdrom", checked by its unit
    cdvdSectionFreeze(state);

    eeDeci2SectionFreeze(state);

    if (loading) eeStateLoaded();
}

void serializePlugins(StateBuffer& state)
{
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        char tag[StateBuffer::tagLength];
        std::snprintf(tag, sizeof(tag), "Plugin:%s", pluginDescTable[pid].shortname);
        state.SectionTag(tag);
        GetCorePlugins().FreezeSection(PluginId(pid), state);
    }
}

const StateBufferFrame machineFrame = {serializeMainMemory, serializeBios, serializeInternals,
                                       serializePlugins};

// A disc's serial goes into a file name: nothing in it may leave the savestates folder.
wxString safeFileNamePart(const wxString& text)
{
    wxString safe = text;
    for (size_t i = 0; i < safe.length(); ++i) {
        const wxUniChar c = safe[i];
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20 || c == 0x7f) safe[i] = L'_';
    }
    if (safe.StartsWith(L"..")) safe[0] = safe[1] = L'_';
    return safe;
}
} // namespace

wxString (*sstateFolderHook)() = nullptr;

void sstateInstallFrame()
{
    stateBufferFrame = &machineFrame;
}

wxString sstateSlotFileName(int slot)
{
    const wxString name = bootDiscSerial.IsEmpty() ? wxString(L"BIOS") : safeFileNamePart(bootDiscSerial);
    const wxString file = wxString::Format(L"%ls (%08X).%02d.p2s", name.wc_str(), bootElfCrc, slot);
    const wxDirName folder(sstateFolderHook ? sstateFolderHook() : wxGetCwd());
    return folder.JoinToPath(file);
}

wxString sysGameIdText()
{
    if (!bootDiscSerial.IsEmpty()) return bootDiscSerial;
    if (bootElfCrc != 0) return wxString::Format(L"%08x", bootElfCrc);
    return wxString();
}
