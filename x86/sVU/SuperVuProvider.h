// The superVU providers of VU0 and VU1: the older VU recompiler, which translates whole micro
// programs (x86/sVU/SuperVu.h). They add no fields of their own.
#pragma once

#include "core/vu/VuProvider.h"

class SuperVuProviderBase : public VuCpuProvider
{
public:
    // The reserve comes with its tables made and its cache empty, so that an Execute before the
    // first Reset works.
    void Reserve() override;
    void Shutdown() override;
    void Reset() override;
    void Step() override {}
    void Clear(u32 address, u32 size) override;
    u32 CacheReserveMb() const override { return 8; }
    void SetCacheReserveMb(u32) override {}

protected:
    explicit SuperVuProviderBase(int unit);
};

class SuperVu0Provider final : public SuperVuProviderBase
{
public:
    SuperVu0Provider() : SuperVuProviderBase(0) {}
    const char* ShortName() const override { return "sVU0"; }
    wxString DisplayName() const override { return L"SuperVU0 Recompiler"; }
    // The budget is VU cycles.
    void Execute(s32 cycles) override;
};

class SuperVu1Provider final : public SuperVuProviderBase
{
public:
    SuperVu1Provider() : SuperVuProviderBase(1) {}
    const char* ShortName() const override { return "sVU1"; }
    wxString DisplayName() const override { return L"SuperVU1 Recompiler"; }
    void Shutdown() override;
    void Reset() override;
    // Runs the program to its end; the budget is not looked at.
    void Execute(s32 cycles) override;
    void ResumeXGkick() override;
};
