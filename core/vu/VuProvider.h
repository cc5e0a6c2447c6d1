// The execution engines of the two vector units. Every engine (the interpreter here, the
// recompilers under x86/) implements VuCpuProvider; the system drives VU0 and VU1 only through
// vu0Provider and vu1Provider. Generated code reaches these through the free functions
// (vuRunShortSlice and the starts in VuMicroStart.h), never through a virtual-table slot: the
// destructor takes two of them.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"

// VPU_STAT: bit 0 VU0 running, bit 8 VU1 running.
static const int vuVpuStatSlot = REG_VPU_STAT;
static const u32 vpuStatVu0Running = 1u << 0;
static const u32 vpuStatVu1Running = 1u << 8;

inline u32& vpuStat()
{
    return VU0.VI[vuVpuStatSlot].UL;
}

class CpuProviderBase
{
public:
    CpuProviderBase() = default;
    // Reports a reservation count that did not come back to 0; destruction goes on.
    virtual ~CpuProviderBase();

    virtual const char* ShortName() const = 0;
    virtual wxString DisplayName() const = 0;
    // Nothing asks this; every provider answers 0.
    virtual u32 ReservedQuery() const { return 0; }
    virtual void Reserve() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    // Runs for a budget of VU cycles. The interpreters count it in instruction pairs, which a
    // stall makes cost more than one cycle each.
    virtual void Execute(s32 budget) = 0;
    virtual void RunTimeSlice(bool startUp) = 0;
    virtual void Step() = 0;
    // Forgets translations of micro memory from address for size bytes.
    virtual void Clear(u32 address, u32 size) = 0;
    virtual u32 CacheReserveMb() const = 0;
    virtual void SetCacheReserveMb(u32 mb) = 0;

    // Reserve and Shutdown keep it balanced, by atomic exchange.
    std::atomic<s32> reservationCount{0};

    DeclareNoncopyableObject(CpuProviderBase);
};

class VuCpuProvider : public CpuProviderBase
{
public:
    VuCpuProvider() = default;
    ~VuCpuProvider() override = default;

    // Gives a running unit its share of the EE cycles since its last slice (startUp: the first
    // slice after a start). Shared by every provider.
    void RunTimeSlice(bool startUp) override;
    void Step() override {}
    // Once per vsync; nothing to do in any provider.
    virtual void VsyncHook() {}
    // Continues an XGKICK a recompiler left pending; the interpreter never leaves one.
    virtual void ResumeXGkick() {}

    // A short run for COP2 code that polls VU0: 128 pairs, accounted as 256 EE cycles.
    void RunShortSlice();

    u32 RunningBit() const { return vuIndex ? vpuStatVu1Running : vpuStatVu0Running; }
    bool Running() const { return (vpuStat() & RunningBit()) != 0; }

    // 1 in the interpreters, 0 in the recompilers; never changes after construction.
    u8 isInterpreter = 0;
    s32 vuIndex = 0;
    // The EE cycle up to which RunTimeSlice has accounted this unit's time.
    u32 lastRunCycle = 0;
};

class IntVu0Provider final : public VuCpuProvider
{
public:
    IntVu0Provider();

    const char* ShortName() const override { return "intVU0"; }
    wxString DisplayName() const override { return L"VU0 Interpreter"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32 budget) override;
    void Step() override;
    void Clear(u32, u32) override {}
    u32 CacheReserveMb() const override { return 0; }
    void SetCacheReserveMb(u32) override {}
};

class IntVu1Provider final : public VuCpuProvider
{
public:
    IntVu1Provider();
    // The VU1 thread may still run a queued program on VU1's state.
    ~IntVu1Provider() override;

    const char* ShortName() const override { return "intVU1"; }
    wxString DisplayName() const override { return L"VU1 Interpreter"; }
    void Reserve() override {}
    void Shutdown() override;
    void Reset() override;
    void Execute(s32 budget) override;
    void Step() override;
    void Clear(u32, u32) override {}
    u32 CacheReserveMb() const override { return 0; }
    void SetCacheReserveMb(u32) override {}
};

// The providers in use. Until the provider set chooses others they are the interpreters, which
// live for the whole run.
extern VuCpuProvider* vu0Provider;
extern VuCpuProvider* vu1Provider;

// RunShortSlice for generated code, the provider in ecx.
void __attribute__((fastcall)) vuRunShortSlice(VuCpuProvider* provider);
