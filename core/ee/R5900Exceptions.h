// Faults of the emulated EE that leave the CPU loop as host exceptions; each keeps a snapshot of
// the EE's registers at the fault.
#pragma once

#include "Utilities/GuestFault.h"
#include "core/base/EeRegisters.h"

class BaseR5900Exception : public Exception::ConcreteGuestFault<BaseR5900Exception, Exception::Ps2Generic>
{
public:
    // Takes no snapshot: only the address faults' Fill does.
    BaseR5900Exception() : m_snapshot() {}

    u32 SnapshotPc() const override { return m_snapshot.pc; }
    bool SnapshotDelaySlot() const override { return m_snapshot.inDelaySlot != 0; }

    // Prefixed with the EE's pc at the time of this call, which may have moved on since the
    // fault; the snapshot keeps the pc of the fault itself.
    wxString MessageWithPc() const;

    const EeCpuRegisters& Snapshot() const { return m_snapshot; }

protected:
    EeCpuRegisters m_snapshot;
};

namespace R5900Exception
{

class BaseAddressError : public Exception::ConcreteGuestFault<BaseAddressError, BaseR5900Exception>
{
public:
    BaseAddressError() : m_onWrite(false), m_address(0) {}

    bool OnWrite() const { return m_onWrite; }
    u32 Address() const { return m_address; }

protected:
    // Takes the snapshot of the live cpuRegs.
    void Fill(u32 address, bool onWrite, const wxString& text);

    bool m_onWrite;
    u32 m_address; // guest address of the access
};

class TLBMiss : public Exception::ConcreteGuestFault<TLBMiss, BaseAddressError>
{
public:
    TLBMiss(u32 address, bool onWrite);
};

class AddressError : public Exception::ConcreteGuestFault<AddressError, BaseAddressError>
{
public:
    AddressError(u32 address, bool onWrite);
};

} // namespace R5900Exception
