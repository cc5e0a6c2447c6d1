// Faults of the emulated EE that leave the CPU loop as host exceptions. They have their own
// root, so that a handler for Exception::BaseException lets them pass to the core thread.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"
#include "core/ee/EeRegisters.h"

namespace Exception
{

class Ps2Generic
{
public:
    virtual ~Ps2Generic() = default;

    virtual u32 SnapshotPc() const = 0;
    virtual bool SnapshotDelaySlot() const = 0;
    virtual wxString MessageText() const;
    [[noreturn]] virtual void ThrowCopy() const = 0;
    // Owned by the caller; null when the copy could not be allocated.
    virtual Ps2Generic* MakeCopy() const = 0;

protected:
    Ps2Generic() = default;
    Ps2Generic(const Ps2Generic&) = default;
    Ps2Generic& operator=(const Ps2Generic&) = default;

    wxString m_message;
};

// Gives the concrete guest fault Derived the copy slots of its own class.
template <typename Derived, typename Base> class ConcreteGuestFault : public Base
{
public:
    using Base::Base;

    [[noreturn]] void ThrowCopy() const override { throw static_cast<const Derived&>(*this); }
    Ps2Generic* MakeCopy() const override { return nothrowHeapCopy(static_cast<const Derived&>(*this)); }
};

// Thrown by the providers' stop test to leave the CPU loop; the loop's entry catches it.
class ExitCpuExecute
{
};

} // namespace Exception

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
