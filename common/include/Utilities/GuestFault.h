// The root of the emulated processors' faults that leave a CPU loop as host exceptions. It is
// apart from Exception::BaseException, so that a handler for that class lets them pass to the
// core thread; the thread machinery reports one that escapes a task.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"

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
