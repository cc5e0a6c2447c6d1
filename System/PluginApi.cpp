/*
 * Identifies plugin libraries and describes, as tables, the functions a plugin exports: the symbol
 * name, the pointer it fills and, for some, a fall-back function. PluginProbe loads one library
 * and reads its type, name and version through three exports. The tables of the single plugin
 * kinds end in a null row. Some fall-backs do nothing, while others build the missing entry out of
 * further entries, called through the same global pointers or the active disc table. Those
 * pointers must be bound before such a fall-back runs.
 */
#include "System/PluginApi.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "SystemBase/PluginEntries.h"
#include "core/cdvd/CdvdSource.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

const char* const pluginEmuName = "LUDRA";

// The parts come from bits 8 to 15, bits 0 to 7 and bits 24 to 31, in that order; bits 16 to 23
// are left out. 0x03000105 gives "1.5.3".
wxString pluginVersionText(u32 version)
{
    return wxString::Format(L"%d.%d.%d", (version >> 8) & 0xff, version & 0xff, (version >> 24) & 0xff);
}

// ---------------------------------------------------------------------------------------
// Probe

PluginProbe::PluginProbe(const wxString& fileName)
{
    wxString error;
    if (!m_library.Load(fileName, error)) {
        DiagConsole.WriteLine(L"%s", error.wc_str());
        throw Exception::BadStream(fileName).SetDiagnosticAndUserText(
            L"File is not a valid dynamic library.");
    }
    // These pointers lead into the loaded library, so the two kept as members can be called just
    // as long as m_library stays loaded.
    const auto getLibType = reinterpret_cast<PS2EgetLibTypeFn>(m_library.GetSymbol("PS2EgetLibType"));
    m_getLibName = reinterpret_cast<PS2EgetLibNameFn>(m_library.GetSymbol("PS2EgetLibName"));
    m_getLibVersion2 = reinterpret_cast<PS2EgetLibVersion2Fn>(m_library.GetSymbol("PS2EgetLibVersion2"));
    // All three exports are needed, and they are checked before the first is called. A library
    // that loads but lacks one raises a different exception from a file that does not load at all.
    if (!getLibType || !m_getLibName || !m_getLibVersion2)
        throw Exception::NotEnumerablePlugin().AssignStreamName(fileName);
    m_type = getLibType();
}

wxString PluginProbe::GetLibName() const
{
    const char* name = m_getLibName();
    return name ? wxString::FromUTF8(name) : wxString();
}

u32 PluginProbe::GetLibVersion2(u32 type) const
{
    return m_getLibVersion2(type);
}

// ---------------------------------------------------------------------------------------
// Common entries

namespace PluginDefaults
{
void keyEvent(PluginKeyEvent*) {}
void setDir(const char*) {}
// A plugin without state: its savestate section is empty.
int32_t freeze(int mode, PluginFreezeData* data)
{
    // The size query is answered with 0; the other modes leave data untouched.
    if (mode == FreezeMode_Size && data) data->size = 0;
    return 0;
}
int32_t test()
{
    return 0;
}
void configure() {}
void about() {}
} // namespace PluginDefaults

namespace
{
// The cast drops the signature, so the compiler no longer checks a fall-back against the pointer
// it will fill. When either changes, parameters and return type have to be matched by hand.
template <typename F> void* asVoid(F function)
{
    return reinterpret_cast<void*>(function);
}
// Gives the address of a typed function pointer as an untyped slot, so that one table type can
// hold entries of different signatures.
template <typename F> void** slotOf(F& pointer)
{
    return reinterpret_cast<void**>(&pointer);
}
} // namespace

// Offsets into PluginCommonApi are stored instead of addresses, so one table can fill any number
// of copies of that struct. The names carry no plugin prefix, unlike those in the tables below.
// init, close and shutdown have no fall-back.
const PluginCommonEntry pluginCommonEntries[10] = {
    {"init", offsetof(PluginCommonApi, init), nullptr},
    {"close", offsetof(PluginCommonApi, close), nullptr},
    {"shutdown", offsetof(PluginCommonApi, shutdown), nullptr},
    {"keyEvent", offsetof(PluginCommonApi, keyEvent), asVoid(PluginDefaults::keyEvent)},
    {"setSettingsDir", offsetof(PluginCommonApi, setSettingsDir), asVoid(PluginDefaults::setDir)},
    {"setLogDir", offsetof(PluginCommonApi, setLogDir), asVoid(PluginDefaults::setDir)},
    {"freeze", offsetof(PluginCommonApi, freeze), asVoid(PluginDefaults::freeze)},
    {"test", offsetof(PluginCommonApi, test), asVoid(PluginDefaults::test)},
    {"configure", offsetof(PluginCommonApi, configure), asVoid(PluginDefaults::configure)},
    {"about", offsetof(PluginCommonApi, about), asVoid(PluginDefaults::about)},
};

// ---------------------------------------------------------------------------------------
// Defaults of required entries

namespace
{

void gsGifTransferDefault(const u8* data, u32 quadwords)
{
    GSgifTransfer2(data, quadwords);
}

// Without either read-FIFO entry there is nothing to download from: the destination reads zeros.
void gsReadFifo2Default(u64* destination, int quadwords)
{
    for (int i = 0; i < quadwords; ++i) {
        // One quadword is 16 bytes, or two u64, so the third one (i = 2) lands at destination + 4.
        // GSreadFIFO is an optional entry and may be null, hence the test.
        if (GSreadFIFO)
            GSreadFIFO(destination + 2 * i);
        else
            std::memset(destination + 2 * i, 0, 16);
    }
}

void gsMakeSnapshotDefault(const char*) {}
void gsIrqCallbackDefault(PluginIrqRoutine) {}

// Formats into a 512-byte buffer, cutting longer text to 511 bytes. The result is then passed on
// as an argument, not as a format, so a percent sign in it is not interpreted a second time.
void gsPrintfDefault(int, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MainConsole.WriteLine(L"%s", wxString::FromUTF8(text).wc_str());
}

void gsSetGameCrcDefault(int, int) {}
void gsSetOneDefault(int) {}
void gsChangeSaveStateDefault(int, const char*) {}

void gsGetTitleInfo2Default(char* destination, size_t length)
{
    // snprintf cuts the title to fit and ends it with a zero: a length of 2 leaves "G". A null
    // destination or zero length writes nothing.
    if (destination && length) std::snprintf(destination, length, "GS");
}

s32 padSetSlotDefault(u8, u8)
{
    return 0;
}
s32 padQueryMtapDefault(u8)
{
    return 0;
}

// Builds a reset out of two register writes, the same value to two addresses 0x400 apart. It goes
// through the plugin's SPU2write, which has no fall-back in spu2Required.
s32 spu2ResetDefault()
{
    SPU2write(0x1F90019A, 0x8000);
    SPU2write(0x1F90059A, 0x8000);
    return 0;
}

// clang-format off
const PluginApiEntry gsRequired[] = {
    {"GSopen", slotOf(GSopen), nullptr},
    {"GSvsync", slotOf(GSvsync), nullptr},
    {"GSgifTransfer", slotOf(GSgifTransfer), asVoid(gsGifTransferDefault)},
    {"GSgifTransfer2", slotOf(GSgifTransfer2), nullptr},
    {"GSgifTransfer3", slotOf(GSgifTransfer3), nullptr},
    {"GSreadFIFO2", slotOf(GSreadFIFO2), asVoid(gsReadFifo2Default)},
    {"GSmakeSnapshot", slotOf(GSmakeSnapshot), asVoid(gsMakeSnapshotDefault)},
    {"GSirqCallback", slotOf(GSirqCallback), asVoid(gsIrqCallbackDefault)},
    {"GSprintf", slotOf(GSprintf), asVoid(gsPrintfDefault)},
    {"GSsetBaseMem", slotOf(GSsetBaseMem), nullptr},
    {"GSwriteCSR", slotOf(GSwriteCSR), nullptr},
    {"GSsetGameCRC", slotOf(GSsetGameCRC), asVoid(gsSetGameCrcDefault)},
    {"GSsetFrameSkip", slotOf(GSsetFrameSkip), asVoid(gsSetOneDefault)},
    {"GSsetVsync", slotOf(GSsetVsync), asVoid(gsSetOneDefault)},
    {"GSsetExclusive", slotOf(GSsetExclusive), asVoid(gsSetOneDefault)},
    {"GSchangeSaveState", slotOf(GSchangeSaveState), asVoid(gsChangeSaveStateDefault)},
    {"GSgetTitleInfo2", slotOf(GSgetTitleInfo2), asVoid(gsGetTitleInfo2Default)},
    {nullptr, nullptr, nullptr},
};
// The entries here have no fall-back, so a caller must test the pointer before use, as
// gsReadFifo2Default does with GSreadFIFO.
const PluginApiEntry gsOptional[] = {
    {"GSopen2", slotOf(GSopen2), nullptr},
    {"GSreset", slotOf(GSreset), nullptr},
    {"GSsetupRecording", slotOf(GSsetupRecording), nullptr},
    {"GSmakeSnapshot2", slotOf(GSmakeSnapshot2), nullptr},
    {"GSgifSoftReset", slotOf(GSgifSoftReset), nullptr},
    {"GSreadFIFO", slotOf(GSreadFIFO), nullptr},
    {"GSgifTransfer1", slotOf(GSgifTransfer1), nullptr},
    {nullptr, nullptr, nullptr},
};

const PluginApiEntry padRequired[] = {
    {"PADopen", slotOf(PADopen), nullptr},
    {"PADstartPoll", slotOf(PADstartPoll), nullptr},
    {"PADpoll", slotOf(PADpoll), nullptr},
    {"PADquery", slotOf(PADquery), nullptr},
    {"PADkeyEvent", slotOf(PADkeyEvent), nullptr},
    {"PADsetSlot", slotOf(PADsetSlot), asVoid(padSetSlotDefault)},
    {"PADqueryMtap", slotOf(PADqueryMtap), asVoid(padQueryMtapDefault)},
    {nullptr, nullptr, nullptr},
};
const PluginApiEntry padOptional[] = {
    {"PADupdate", slotOf(PADupdate), nullptr},
    {"PADWriteEvent", slotOf(PADWriteEvent), nullptr},
    {nullptr, nullptr, nullptr},
};

const PluginApiEntry spu2Required[] = {
    {"SPU2open", slotOf(SPU2open), nullptr},
    {"SPU2reset", slotOf(SPU2reset), asVoid(spu2ResetDefault)},
    {"SPU2write", slotOf(SPU2write), nullptr},
    {"SPU2read", slotOf(SPU2read), nullptr},
    {"SPU2readDMA4Mem", slotOf(SPU2readDMA4Mem), nullptr},
    {"SPU2readDMA7Mem", slotOf(SPU2readDMA7Mem), nullptr},
    {"SPU2writeDMA4Mem", slotOf(SPU2writeDMA4Mem), nullptr},
    {"SPU2writeDMA7Mem", slotOf(SPU2writeDMA7Mem), nullptr},
    {"SPU2interruptDMA4", slotOf(SPU2interruptDMA4), nullptr},
    {"SPU2interruptDMA7", slotOf(SPU2interruptDMA7), nullptr},
    {"SPU2ReadMemAddr", slotOf(SPU2ReadMemAddr), nullptr},
    {"SPU2irqCallback", slotOf(SPU2irqCallback), nullptr},
    {nullptr, nullptr, nullptr},
};
const PluginApiEntry spu2Optional[] = {
    {"SPU2setClockPtr", slotOf(SPU2setClockPtr), nullptr},
    {"SPU2async", slotOf(SPU2async), nullptr},
    {"SPU2WriteMemAddr", slotOf(SPU2WriteMemAddr), nullptr},
    {"SPU2setDMABaseAddr", slotOf(SPU2setDMABaseAddr), nullptr},
    {"SPU2setupRecording", slotOf(SPU2setupRecording), nullptr},
    {nullptr, nullptr, nullptr},
};

const PluginApiEntry usbRequired[] = {
    {"USBopen", slotOf(USBopen), nullptr},
    {"USBread8", slotOf(USBread8), nullptr},
    {"USBread16", slotOf(USBread16), nullptr},
    {"USBread32", slotOf(USBread32), nullptr},
    {"USBwrite8", slotOf(USBwrite8), nullptr},
    {"USBwrite16", slotOf(USBwrite16), nullptr},
    {"USBwrite32", slotOf(USBwrite32), nullptr},
    {"USBirqCallback", slotOf(USBirqCallback), nullptr},
    {"USBirqHandler", slotOf(USBirqHandler), nullptr},
    {nullptr, nullptr, nullptr},
};
const PluginApiEntry usbOptional[] = {
    {"USBasync", slotOf(USBasync), nullptr},
    {"USBsetRAM", slotOf(USBsetRAM), nullptr},
    {nullptr, nullptr, nullptr},
};

const PluginApiEntry fwRequired[] = {
    {"FWopen", slotOf(FWopen), nullptr},
    {"FWread32", slotOf(FWread32), nullptr},
    {"FWwrite32", slotOf(FWwrite32), nullptr},
    {"FWirqCallback", slotOf(FWirqCallback), nullptr},
    {nullptr, nullptr, nullptr},
};

const PluginApiEntry dev9Required[] = {
    {"DEV9open", slotOf(DEV9open), nullptr},
    {"DEV9read8", slotOf(DEV9read8), nullptr},
    {"DEV9read16", slotOf(DEV9read16), nullptr},
    {"DEV9read32", slotOf(DEV9read32), nullptr},
    {"DEV9write8", slotOf(DEV9write8), nullptr},
    {"DEV9write16", slotOf(DEV9write16), nullptr},
    {"DEV9write32", slotOf(DEV9write32), nullptr},
    {"DEV9readDMA8Mem", slotOf(DEV9readDMA8Mem), nullptr},
    {"DEV9writeDMA8Mem", slotOf(DEV9writeDMA8Mem), nullptr},
    {"DEV9irqCallback", slotOf(DEV9irqCallback), nullptr},
    {"DEV9irqHandler", slotOf(DEV9irqHandler), nullptr},
    {nullptr, nullptr, nullptr},
};

// Holds just the end row, so a walk over it stops at once. Plugin kinds without optional entries
// point here instead of at null.
const PluginApiEntry noEntries[] = {
    {nullptr, nullptr, nullptr},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// The CDVD entries, bound into the plugin disc source's table

namespace
{
// What the last sector read through the fall-backs delivers.
u32 cdvdLastSectorSize = 2048;
u32 cdvdLastSector;

// Bytes delivered per sector in each read mode. An unknown mode keeps the previous size, so mode 3
// followed by mode 9 stays at 2048.
u32 sectorSizeOfMode(s32 mode, u32 previous)
{
    switch (mode) {
    case 0:
        return 2352;
    case 1:
        return 2340;
    case 2:
        return 2328;
    case 3:
        return 2048;
    default:
        return previous;
    }
}

void cdvdNewDiskCbDefault(void (*)()) {}

// Copies the plugin's current buffer, as many bytes as cdvdLastSectorSize says. The destination
// must have room for that, up to 2352 bytes. A null buffer gives -2 and leaves the destination
// untouched.
s32 cdvdGetBuffer2Default(u8* destination)
{
    const u8* buffer = cdvdActiveApi->getBuffer();
    if (!buffer) return -2;
    std::memcpy(destination, buffer, cdvdLastSectorSize);
    return 0;
}

// Builds a sector read out of readTrack and getBuffer2. The size must be stored between the two
// calls, because the fall-back getBuffer2 copies that many bytes. A failed readTrack returns -1
// and keeps the old size; otherwise the result is that of getBuffer2.
s32 cdvdReadSectorDefault(u8* destination, u32 sector, s32 mode)
{
    if (cdvdActiveApi->readTrack(sector, mode) < 0) return -1;
    cdvdLastSectorSize = sectorSizeOfMode(mode, cdvdLastSectorSize);
    cdvdLastSector = sector;
    return cdvdActiveApi->getBuffer2(destination);
}

// Puts the first byte highest: 03 10 00 gives 0x031000.
u32 bigEndian24(const u8* bytes)
{
    return (u32(bytes[0]) << 16) | (u32(bytes[1]) << 8) | bytes[2];
}

// Derives the layer layout from the disc's table of contents. When getTOC fails it returns 0 and
// leaves both outputs unset; otherwise it fills both and returns 1.
s32 cdvdGetDualInfoDefault(s32* layerType, u32* layer1Start)
{
    u8 toc[2064];
    if (cdvdActiveApi->getTOC(toc) != 0) return 0;
    const u8 t = toc[14];
    // Bits 5 and 6 both clear give type 0; otherwise bit 4 chooses 2 over 1. So 0x10 gives 0, 0x20
    // gives 1 and 0x30 gives 2. Type 2 takes its number from byte 25 on, the others from byte 21:
    // 20 00 00 there gives 0x200000 - 0x2FFFF = 0x1D0001.
    const s32 type = (t & 0x60) == 0 ? 0 : ((t & 0x10) ? 2 : 1);
    *layerType = type;
    *layer1Start = bigEndian24(type == 2 ? &toc[25] : &toc[21]) - 0x2FFFF;
    return 1;
}

// clang-format off
const PluginApiEntry cdvdRequired[] = {
    {"CDVDopen", slotOf(cdvdPluginApi.open), nullptr},
    {"CDVDclose", slotOf(cdvdPluginApi.close), nullptr},
    {"CDVDreadTrack", slotOf(cdvdPluginApi.readTrack), nullptr},
    {"CDVDgetBuffer", slotOf(cdvdPluginApi.getBuffer), nullptr},
    {"CDVDreadSubQ", slotOf(cdvdPluginApi.readSubQ), nullptr},
    {"CDVDgetTN", slotOf(cdvdPluginApi.getTN), nullptr},
    {"CDVDgetTD", slotOf(cdvdPluginApi.getTD), nullptr},
    {"CDVDgetTOC", slotOf(cdvdPluginApi.getTOC), nullptr},
    {"CDVDgetDiskType", slotOf(cdvdPluginApi.getDiskType), nullptr},
    {"CDVDgetTrayStatus", slotOf(cdvdPluginApi.getTrayStatus), nullptr},
    {"CDVDctrlTrayOpen", slotOf(cdvdPluginApi.ctrlTrayOpen), nullptr},
    {"CDVDctrlTrayClose", slotOf(cdvdPluginApi.ctrlTrayClose), nullptr},
    {"CDVDnewDiskCB", slotOf(cdvdPluginApi.newDiskCB), asVoid(cdvdNewDiskCbDefault)},
    {"CDVDreadSector", slotOf(cdvdPluginApi.readSector), asVoid(cdvdReadSectorDefault)},
    {"CDVDgetBuffer2", slotOf(cdvdPluginApi.getBuffer2), asVoid(cdvdGetBuffer2Default)},
    {"CDVDgetDualInfo", slotOf(cdvdPluginApi.getDualInfo), asVoid(cdvdGetDualInfoDefault)},
    {nullptr, nullptr, nullptr},
};
// clang-format on

} // namespace

// The rows are positional: their order must follow the PluginId values, and the optional table
// below must keep the same order. A new plugin kind needs a row in both, since a place left out at
// the end would be a null pointer.
const PluginApiEntry* const pluginRequiredApi[PluginId_Count] = {
    gsRequired, padRequired, spu2Required, cdvdRequired, usbRequired, fwRequired, dev9Required};
const PluginApiEntry* const pluginOptionalApi[PluginId_Count] = {
    gsOptional, padOptional, spu2Optional, noEntries, usbOptional, noEntries, noEntries};
