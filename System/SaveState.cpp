/*
 * Carries the whole machine into and out of savestates by two routes. The first is machineFrame,
 * four functions that sstateInstallFrame hands to the stream code; each makes the same calls for
 * saving and loading, so their order is the stream's layout. The second is savestateEntries, one
 * object for each memory image and plugin, which appends to a saver or reads an archive entry.
 * Both work directly on the global machine state and flush translated code before EE main memory
 * is replaced.
 */
#include "System/SaveState.h"

#include <cstdio>
#include <cstring>

#include <wx/filefn.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"
#include "Utilities/Path.h"
#include "core/base/EeHwRegImage.h"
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
#include "core/memory/EeMemory.h"
#include "core/sif/Sif.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifDma.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMemory.h"

namespace
{
const int biosDescriptionBytes = 256;
// The area starts past the 0x200000 bytes of IOP RAM that the memory images copy, so
// serializeInternals carries it separately.
const int iopSifAreaOffset = 0x210000;
const int iopSifAreaBytes = 0x100;
// Room made before the memory images.
const int mainMemoryReservation = 0x2224000;

static_assert(iopSifAreaOffset + iopSifAreaBytes == int(iopMemoryBlockSize),
              "the IOP's SIF registers end its block");

void serializeMainMemory(StateBuffer& state)
{
    // VU1 can run on a worker thread; once that is idle, the VU memories copied below hold still.
    mtvuWaitIdle();
    if (state.IsWriting())
        static_cast<StateBufferSaver&>(state).Reserve(mainMemoryReservation);
    else
        sysFlushAllCodeCaches(); // the memory about to be loaded invalidates every translation
    // No tag separates these images, so order and sizes alone tell a load where each one starts.
    // The first five add up to the reservation: 0x2000000 + 0x4000 + 0x10000 + 0x200000 + 0x10000
    // = 0x2224000.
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
    // Freeze works on local copies: a save writes them out, a load overwrites them, and the
    // current BIOS's globals stay unchanged for the comparison.
    u32 checksum = biosChecksum;
    char description[biosDescriptionBytes] = {};
    const wxScopedCharBuffer utf8 = biosDescription.ToUTF8();
    // A text of 256 bytes or more is cut there and has no terminating zero, which is why the
    // warning below measures it with strnlen.
    std::memcpy(description, utf8.data(), std::min<size_t>(utf8.length(), sizeof(description)));
    state.Freeze(checksum);
    state.Freeze(description);
    // A save ends here, since its copy was never changed; only a load can bring in a different
    // checksum.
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

    // A load takes the sections in exactly this order, so one moved, added or removed here no
    // longer matches existing states from that point on.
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

    // Runs only on a load, and after all the sections above, so that it finds the complete state
    // restored.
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
    // Each replacement is one character for one, so the length stays. "..\A:1" becomes ".._A_1" in
    // the loop and "___A_1" after the check for leading dots.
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
    // Serial SLUS-12345, CRC 0x1234ABCD and slot 3 give "SLUS-12345 (1234ABCD).03.p2s"; without a
    // serial the name starts with BIOS.
    const wxString file = wxString::Format(L"%ls (%08X).%02d.p2s", name.wc_str(), bootElfCrc, slot);
    const wxDirName folder(sstateFolderHook ? sstateFolderHook() : wxGetCwd());
    return folder.JoinToPath(file);
}

wxString sysGameIdText()
{
    if (!bootDiscSerial.IsEmpty()) return bootDiscSerial;
    // A zero CRC counts as no executable; 0xABCDEF gives "00abcdef".
    if (bootElfCrc != 0) return wxString::Format(L"%08x", bootElfCrc);
    return wxString();
}

// ---------------------------------------------------------------------------------------
// The archive's entries

namespace
{
const char eeMemoryEntryName[] = "eeMemory.bin";

// The entries below spell out their sizes as numbers; a resized area stops the build here instead
// of being saved short or read past its end.
static_assert(eeMemoryAreas[eeAreaMainRam].size == 0x2000000 && iopRamSize == 0x200000 &&
                  sizeof(eeHwRegs) == 0x10000 && sizeof(iopHwRegs) == 0x10000 &&
                  eeMemoryAreas[eeAreaScratchpad].size == 0x4000,
              "the archive's image sizes are the areas' sizes");
static_assert(vuOnChipAreas[vuAreaVu0Data].size == 0x1000 && vuOnChipAreas[vuAreaVu1Data].size == 0x4000 &&
                  vuOnChipAreas[vuAreaVu0Micro].size == 0x1000 &&
                  vuOnChipAreas[vuAreaVu1Micro].size == 0x4000,
              "the archive's image sizes are the VU memories' sizes");

// clang-format off
MemoryImageEntry eeMemoryEntry   (eeMemoryEntryName, [] { return eeMemoryArea(eeAreaMainRam); }, 0x2000000);
// Each entry keeps a function and not an address, so the pointer is looked up at every use and not
// while these static objects are constructed.
MemoryImageEntry iopMemoryEntry  ("iopMemory.bin",   [] { return iopMemory; },                   0x200000);
MemoryImageEntry eeHwRegsEntry   ("eeHwRegs.bin",    [] { return &eeHwRegs[0]; },                0x10000);
MemoryImageEntry iopHwRegsEntry  ("iopHwRegs.bin",   [] { return &iopHwRegs[0]; },               0x10000);
MemoryImageEntry scratchpadEntry ("Scratchpad.bin",  [] { return eeMemoryArea(eeAreaScratchpad); }, 0x4000);
MemoryImageEntry vu0MemoryEntry  ("vu0Memory.bin",   [] { return VU0.dataMem; },                 0x1000);
MemoryImageEntry vu1MemoryEntry  ("vu1Memory.bin",   [] { return VU1.dataMem; },                 0x4000);
MemoryImageEntry vu0MicroEntry   ("vu0MicroMem.bin", [] { return VU0.microMem; },                0x1000);
MemoryImageEntry vu1MicroEntry   ("vu1MicroMem.bin", [] { return VU1.microMem; },                0x4000);
// clang-format on
PluginStateEntry pluginEntries[PluginId_Count] = {
    PluginStateEntry(PluginId_GS),   PluginStateEntry(PluginId_PAD), PluginStateEntry(PluginId_SPU2),
    PluginStateEntry(PluginId_CDVD), PluginStateEntry(PluginId_USB), PluginStateEntry(PluginId_FW),
    PluginStateEntry(PluginId_DEV9)};
// Only the counts are checked, 9 + 7 = 16; a new plugin type also needs its own row in
// pluginEntries and in savestateEntries.
static_assert(PluginId_Count == 7 && savestateEntryCount == 9 + PluginId_Count,
              "nine images and the plugins");
} // namespace

StateArchiveEntry* const savestateEntries[savestateEntryCount] = {
    &eeMemoryEntry,    &iopMemoryEntry,   &eeHwRegsEntry,    &iopHwRegsEntry,
    &scratchpadEntry,  &vu0MemoryEntry,   &vu1MemoryEntry,   &vu0MicroEntry,
    &vu1MicroEntry,    &pluginEntries[0], &pluginEntries[1], &pluginEntries[2],
    &pluginEntries[3], &pluginEntries[4], &pluginEntries[5], &pluginEntries[6]};

void MemoryImageEntry::ReadIn(NamedInputStream& reader)
{
    const u32 expected = GetDataSize();
    const u32 available = u32(reader.Length());
    if (available < expected)
        MainConsole.WriteLineColored(Color_Yellow,
                                     " '%s' is incomplete (expected 0x%x bytes, loading only 0x%x bytes)",
                                     m_name, expected, available);
    // The memory about to change invalidates every translation of it.
    if (std::strcmp(m_name, eeMemoryEntryName) == 0) sysFlushAllCodeCaches();
    // The smaller size wins: a Scratchpad.bin of 0x3000 bytes leaves the last 0x1000 of the area
    // as they were, and bytes beyond an area's size are not read.
    reader.Read(GetDataPointer(), available < expected ? available : expected);
}

void MemoryImageEntry::WriteOut(StateBufferSaver& saver)
{
    saver.SerializeBytes(GetDataPointer(), int(GetDataSize()));
}

PluginStateEntry::PluginStateEntry(PluginId pid) : m_pid(pid)
{
    // The fixed text takes 11 characters and the ending zero one, which leaves 20 of the 32 bytes
    // for the shortname. pluginDescTable must already be filled when the static pluginEntries are
    // constructed.
    std::snprintf(m_name, sizeof(m_name), "Plugin %s.dat", pluginDescTable[pid].shortname);
}

void PluginStateEntry::ReadIn(NamedInputStream& reader)
{
    GetCorePlugins().LoadStateFromStream(m_pid, static_cast<wxInputStream*>(reader.GetStream()));
}

void PluginStateEntry::WriteOut(StateBufferSaver& saver)
{
    SysCorePlugins& plugins = GetCorePlugins();
    const int size = plugins.GetFreezeSize(m_pid);
    // A plugin without state adds nothing to the buffer, which fits IsRequired being false.
    if (size <= 0) return;
    // The size is asked for first because the plugin's data goes straight into the room claimed
    // for it in the saver.
    plugins.SaveStateToBuffer(m_pid, saver.Claim(size));
}
