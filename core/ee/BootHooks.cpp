#include "core/ee/BootHooks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"
#include "SystemBase/LogSources.h"
#include "core/base/Dmac.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

bool eeFastBootPending;
bool eeGameStartedFlag;
u32 osdsysTextAddr;
u32 osdsysPointerAddr;

u32 deci2Addr;
u32 deci2Handler;
char deci2Buffer[256];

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

// Guest text is read only through the direct pages it starts in and never beyond this length,
// so that a guest cannot make the host read past mapped memory.
const size_t guestTextMaxLength = 4096;

const u32 deci2ServiceCall = 0x7c;
const u32 kernelPrintService = 0x10;
const u32 deci2HeaderBytes = 12; // in front of a request's text

// Copies up to max bytes of guest memory from address on, page by page while the pages are
// direct; with untilNul it stops after the first NUL. Returns the bytes copied.
size_t copyFromGuest(u32 address, char* out, size_t max, bool untilNul)
{
    size_t n = 0;
    while (n < max) {
        const u32 at = address + static_cast<u32>(n);
        const u8* host = eePhysToHost(at);
        if (!host) break;
        const size_t inPage = vtlbPageSize - (at & (vtlbPageSize - 1));
        for (size_t i = 0; i < inPage && n < max; ++i) {
            out[n++] = static_cast<char>(host[i]);
            if (untilNul && host[i] == 0) return n;
        }
    }
    return n;
}

// The NUL-terminated text at a guest address, cut at the first page that is not direct; false
// when the address itself is not on a direct page.
bool guestText(u32 address, std::string& text)
{
    if (!eePhysToHost(address)) return false;
    text.assign(guestTextMaxLength, '\0');
    text.resize(copyFromGuest(address, &text[0], text.size(), true));
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return true;
}

bool readGuestWord(u32 address, u32& value)
{
    char bytes[4];
    if (copyFromGuest(address, bytes, 4, false) != 4) return false;
    std::memcpy(&value, bytes, 4);
    return true;
}

void clearGuestWord(u32 address)
{
    for (u32 i = 0; i < 4; ++i)
        if (u8* host = eePhysToHost(address + i)) *host = 0;
}

void printGuestText(const std::string& text)
{
    eeOutputWriteLine(shiftJisToWide(text.c_str()));
}

void printGuestTextAt(u32 address)
{
    std::string text;
    if (guestText(address, text)) printGuestText(text);
}

// A host range of eeMemory: where a request's text lies and how much of it may be read.
struct HostSpan {
    const u8* data;
    size_t size;
};

// Translates the address of a request's text the way the kernel's DMA view of memory does;
// size 0 when it names no memory of the block.
HostSpan deci2TextSpan(u32 d)
{
    const u32 within = d & 0xf;
    const DmaHostSpan span = dmaTranslate(d, false);
    if (!span.data) MainConsole.WriteError("*LUDRA*: DMA error: %8.8x", d & 0x1ffffff0);
    if (!span.data || span.size <= within) return {nullptr, 0};
    return {span.data + within, span.size - within};
}

// Takes the text of the request at deci2Addr into deci2Buffer and prints it.
void deci2SendRequest()
{
    if (!deci2Addr) return;
    u32 length;
    if (!eePhysToHost(deci2Addr) || !readGuestWord(deci2Addr + 4, length)) return;
    u32 textHeader;
    if (length > deci2HeaderBytes && readGuestWord(deci2Addr + 16, textHeader)) {
        const u32 d = textHeader + deci2HeaderBytes;
        const size_t want = std::min<size_t>(length - deci2HeaderBytes, sizeof(deci2Buffer) - 1);
        size_t copied = 0;
        bool resolved = true;
        if (!eeMemory) {
            resolved = false;
        } else if (const HostSpan span = deci2TextSpan(d); span.data) {
            copied = std::min(want, span.size);
            std::memcpy(deci2Buffer, span.data, copied);
        } else if (eePhysToHost(d)) {
            copied = copyFromGuest(d, deci2Buffer, want, false);
        } else {
            resolved = false;
        }
        if (resolved) {
            deci2Buffer[copied] = 0;
            if (consoleLogEeOut.IsActive()) printGuestText(deci2Buffer);
        }
    }
    clearGuestWord(deci2Addr + 12);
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
    const wxString bootPath = eeCoreThreadLink().GetBootElfPath();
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
        eeCoreThreadLink().GameStarted();
        eeCpu->TestStopRequest();
        return;
    }
    MainConsole.WriteLineColored(Color_Green, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]",
                                 bootElfEntry);
}

void eeDeci2Reset()
{
    deci2Addr = 0;
    deci2Handler = 0;
    std::memset(deci2Buffer, 0, sizeof(deci2Buffer));
}

void eeSyscallHook()
{
    const u32 v1 = cpuRegs.gpr[eeGpr_v1]._u32[0];
    const u32 call = (static_cast<s32>(v1) < 0 ? 0u - v1 : v1) & 0xff;
    if (call != deci2ServiceCall) return;
    const u32 a0 = cpuRegs.gpr[eeGpr_a0]._u32[0];
    const u32 a1 = cpuRegs.gpr[eeGpr_a1]._u32[0];
    if (a0 == kernelPrintService) {
        if (consoleLogEeOut.IsActive()) printGuestTextAt(eeRead32(a1));
        return;
    }
    u32 args[4];
    bool readable = true;
    for (u32 i = 0; i < 4 && readable; ++i)
        readable = readGuestWord(a1 + 4 * i, args[i]);
    Deci2Call(a0, readable ? args : nullptr);
}

void Deci2Call(u32 call, const u32* args)
{
    switch (call) {
    case 1: // register
        if (args) {
            deci2Addr = args[1];
            deci2Handler = args[2];
            break;
        }
        deci2Handler = 0;
        if (diagConsoleEnabled) DiagConsole.WriteWarning("Deci2Call.Open > NULL address ignored.");
        break;
    case 2: // unregister
        deci2Addr = 0;
        deci2Handler = 0;
        break;
    case 3:
        deci2SendRequest();
        break;
    case 16: // print
        if (args && consoleLogDeci2.IsActive()) printGuestTextAt(args[0]);
        break;
    default:
        break;
    }
}
