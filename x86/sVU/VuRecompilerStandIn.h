// Stand-in for the superVU providers: each runs its unit on that unit's interpreter, holds its
// code-cache size in megabytes and records its calls, and its reservation can be told to fail, so
// that a machine set up for superVU still runs and the provider pack's failure handling can be
// driven. The superVU recompiler replaces it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/vu/VuProvider.h"

namespace VuRecompilerStandIn
{
enum class ReserveFailure { None, RuntimeError, StdRuntimeError };

// What one provider class does; each class has its own, set by tests.
struct Control {
    ReserveFailure reserveFailure = ReserveFailure::None;
    // The next Shutdown throws an Exception::RuntimeError.
    bool shutdownThrows = false;
    u32 cacheMb = 64;
};

// Every stand-in's calls in the order made, as "<short name> <call>" (while StandInRecord::enabled).
inline std::vector<std::string> calls;
} // namespace VuRecompilerStandIn

class VuRecompilerProviderStandIn : public VuCpuProvider
{
public:
    const char* ShortName() const override { return m_shortName; }
    wxString DisplayName() const override { return m_displayName; }
    void Reserve() override;
    void Shutdown() override;
    void Reset() override;
    void Execute(s32 budget) override { m_interpreter->Execute(budget); }
    void Step() override { m_interpreter->Step(); }
    void Clear(u32, u32) override {}
    u32 CacheReserveMb() const override { return m_control.cacheMb; }
    void SetCacheReserveMb(u32 mb) override;

protected:
    VuRecompilerProviderStandIn(int unit, const char* shortName, const wchar_t* displayName,
                                VuRecompilerStandIn::Control& control,
                                std::unique_ptr<VuCpuProvider> interpreter);

    void Record(const char* call) const;

private:
    const char* m_shortName;
    const wchar_t* m_displayName;
    VuRecompilerStandIn::Control& m_control;
    std::unique_ptr<VuCpuProvider> m_interpreter;
};
