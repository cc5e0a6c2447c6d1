/*
 * Imitates a recompiler's reservation and cache bookkeeping while an owned interpreter does the
 * real work. Reserve, Shutdown and Reset log themselves first, so even a call that then throws
 * appears in the list. The Control is held by reference, so changes made to it after construction
 * steer later calls.
 */
#include "x86/sVU/VuRecompilerStandIn.h"

#include <stdexcept>

#include "Utilities/Exceptions.h"
#include "core/StandInRecord.h"

using namespace VuRecompilerStandIn;

VuRecompilerProviderStandIn::VuRecompilerProviderStandIn(int unit, const char* shortName,
                                                         const wchar_t* displayName, Control& control,
                                                         std::unique_ptr<VuCpuProvider> interpreter)
    : m_shortName(shortName), m_displayName(displayName), m_control(control),
      m_interpreter(std::move(interpreter))
{
    isInterpreter = 0;
    vuIndex = unit;
}

void VuRecompilerProviderStandIn::Record(const char* call) const
{
    if (StandInRecord::enabled) calls.push_back(std::string(m_shortName) + " " + call);
}

void VuRecompilerProviderStandIn::Reserve()
{
    Record("reserve");
    // Both refusals throw before the interpreter is reserved and before reservationCount becomes
    // 1, so a failed Reserve leaves only its log entry.
    if (m_control.reserveFailure == ReserveFailure::RuntimeError)
        throw Exception::RuntimeError().SetDiagnosticText(wxString::FromUTF8(m_shortName) +
                                                          L" stand-in refused its reserve.");
    if (m_control.reserveFailure == ReserveFailure::StdRuntimeError)
        throw std::runtime_error(std::string(m_shortName) + " stand-in: no code cache");
    m_interpreter->Reserve();
    reservationCount.exchange(1);
}

void VuRecompilerProviderStandIn::Shutdown()
{
    Record("shutdown");
    reservationCount.exchange(0);
    m_interpreter->Shutdown();
    if (m_control.shutdownThrows) {
        // Cleared before the throw, so one request fails one Shutdown. The count is already 0 and
        // the interpreter already shut down when the exception leaves.
        m_control.shutdownThrows = false;
        throw Exception::RuntimeError().SetDiagnosticText(wxString::FromUTF8(m_shortName) +
                                                          L" stand-in failed to shut down.");
    }
}

void VuRecompilerProviderStandIn::Reset()
{
    Record("reset");
    m_interpreter->Reset();
}

void VuRecompilerProviderStandIn::SetCacheReserveMb(u32 mb)
{
    m_control.cacheMb = mb;
}
