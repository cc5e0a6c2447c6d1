/*
 * Fills the address faults with a message, the access direction and a register copy taken from the
 * live cpuRegs when they are constructed.
 */
#include "core/ee/R5900Exceptions.h"

#include "Utilities/FastFormat.h"

wxString BaseR5900Exception::MessageWithPc() const
{
    FastFormatWide text;
    text.Write(L"(EE pc:%8.8X) ", cpuRegs.pc);
    return text + m_message;
}

namespace R5900Exception
{

void BaseAddressError::Fill(u32 address, bool onWrite, const wxString& text)
{
    FastFormatWide message;
    message.Write(L"%s, addr=0x%x [%s]", text.wc_str(), address, onWrite ? L"store" : L"load");
    m_message = message.ToString();
    // A whole copy, so SnapshotPc and SnapshotDelaySlot still answer for the fault once cpuRegs
    // has moved on.
    m_snapshot = cpuRegs;
    m_onWrite = onWrite;
    m_address = address;
}

TLBMiss::TLBMiss(u32 address, bool onWrite)
{
    Fill(address, onWrite, L"TLB Miss");
}

AddressError::AddressError(u32 address, bool onWrite)
{
    Fill(address, onWrite, L"Address error");
}

} // namespace R5900Exception
