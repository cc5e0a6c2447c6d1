// The VU recompiler's providers of VU0 and VU1: each drives its unit record (mvuUnit0,
// mvuUnit1).
#pragma once

#include "core/vu/VuProvider.h"

struct MicroVuUnit;

class MicroVuProviderBase : public VuCpuProvider
{
public:
    ~MicroVuProviderBase() override;

    u32 ReservedQuery() const override { return 0; }
    void Reserve() override;
    void Shutdown() override;
    void Reset() override;
    // The budget is VU cycles.
    void Execute(s32 cycles) override;
    void Step() override {}
    void Clear(u32, u32) override;
    u32 CacheReserveMb() const override;
    void SetCacheReserveMb(u32 mb) override;
    void VsyncHook() override {}

protected:
    MicroVuProviderBase(u32 index, MicroVuUnit& unit);

    MicroVuUnit& m_unit;
};

class MicroVu0Provider final : public MicroVuProviderBase
{
public:
    MicroVu0Provider();
    const char* ShortName() const override { return "mVU0"; }
    wxString DisplayName() const override { return L"microVU0 Recompiler"; }
};

// Its first reservation starts the VU1 thread, once for the run; Reset and Shutdown wait for the
// thread to be idle first.
class MicroVu1Provider final : public MicroVuProviderBase
{
public:
    MicroVu1Provider();
    const char* ShortName() const override { return "mVU1"; }
    wxString DisplayName() const override { return L"microVU1 Recompiler"; }
    void Reserve() override;
    void ResumeXGkick() override;
};
