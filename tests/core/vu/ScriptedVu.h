// A VU provider that keeps the vector units out of a test of their neighbours (the VIFs, the
// memory map): a program takes programCycles pairs of the budgets it is given (0: it ends at
// once) and ends without touching VEW; every budget and every translation drop is recorded.
#pragma once

#include <algorithm>
#include <vector>

#include "core/vu/VuProvider.h"

class ScriptedVu final : public VuCpuProvider
{
public:
    explicit ScriptedVu(int unit) { vuIndex = unit; }
    const char* ShortName() const override { return "scriptedVU"; }
    wxString DisplayName() const override { return L"Scripted VU"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32 budget) override
    {
        executed.push_back(static_cast<u32>(budget));
        if (budget <= 0 || !Running()) return;
        const u32 ran = std::min(static_cast<u32>(budget), programCycles);
        programCycles -= ran;
        (vuIndex ? VU1 : VU0).cycleCount += ran;
        if (!programCycles) vpuStat() &= ~RunningBit();
    }
    void Clear(u32 address, u32 size) override { drops.push_back({vuIndex, address, size}); }
    u32 CacheReserveMb() const override { return 0; }
    void SetCacheReserveMb(u32) override {}

    u32 programCycles = 0;
    std::vector<u32> executed;

    // The translations dropped, by either unit's provider, in order.
    struct Drop {
        int unit;
        u32 offset;
        u32 size;
    };
    static inline std::vector<Drop> drops;
};

// Both units on scripted providers for a scope; the providers in use before come back after.
class ScopedScriptedVus
{
public:
    ScopedScriptedVus() : m_saved{vu0Provider, vu1Provider}
    {
        vu0Provider = &unit0;
        vu1Provider = &unit1;
        ScriptedVu::drops.clear();
    }
    ~ScopedScriptedVus()
    {
        vu0Provider = m_saved[0];
        vu1Provider = m_saved[1];
    }
    DeclareNoncopyableObject(ScopedScriptedVus);

    ScriptedVu unit0{0}, unit1{1};

private:
    VuCpuProvider* m_saved[2];
};
