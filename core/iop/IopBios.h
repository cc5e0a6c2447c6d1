// The IOP BIOS calls carried out on the host. For now: the console writer they share with the
// console output port, and a stand-in for the import-call recognition that handles nothing (it
// records the calls it is asked about, and a test may put a handler in). The BIOS emulation
// replaces the stand-in.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/GuestConsole.h"
#include "core/StandInRecord.h"

// Writes IOP console text raw (it carries its own line feeds) in the IOP's colour.
inline void iopConsoleWrite(const wxString& text)
{
    guestConsoleWriteRaw(Color_Yellow, text);
}

namespace IopBiosStandIn
{
struct Call {
    u32 stubAddress;
    u32 index;
};
inline std::vector<Call> calls;
// The library name handed out: a marker that carries the address it was asked for.
inline u32 lastLibnameAddress;
inline const char libname[8] = {'s', 't', 'a', 'n', 'd', 'i', 'n', 0};
// Test seam: a handler run for every import call; its result is the call's.
inline int (*handler)(u32 index);
} // namespace IopBiosStandIn

// The host pointer of the name of the library whose import stub holds address, or null.
inline const char* irxImportLibname(u32 address)
{
    IopBiosStandIn::lastLibnameAddress = address;
    return IopBiosStandIn::libname;
}

// 1 when a host handler carried the call out (it has set v0 and pc), 0 when the guest code runs.
inline int irxImportExec(const char* libname, u32 index)
{
    (void)libname;
    if (StandInRecord::enabled) IopBiosStandIn::calls.push_back({IopBiosStandIn::lastLibnameAddress, index});
    return IopBiosStandIn::handler ? IopBiosStandIn::handler(index) : 0;
}
