// The emulated frame rate, measured from a stamp taken once per emulated vsync, and the load of
// the emulator's threads, the share of wall-clock time each spent on a host processor. Both read
// the host's high-resolution counter; tests give them counters and thread times of their own.
#pragma once

#include "Utilities/Dependencies.h"
#include "gui/AppListeners.h"

// The counter the meters read and its frequency in ticks per second: the host's by default.
extern u64 (*meterReadCounter)();
extern u64 (*meterCounterFrequency)();

class FrameRateMeter
{
public:
    static const u32 StampCount = 64;

    // Every slot gets a fresh reading, so that the oldest slot holds the reset time until the
    // ring has been filled once.
    void Reset();
    void AddStamp();
    // Frames per second over the stamps since the reset, at most the last 63 intervals; 0 before
    // 32 stamps and for a span of no time.
    double GetRate() const;

private:
    s64 m_stamps[StampCount] = {};
    u32 m_index = 0;
    u32 m_countdown = StampCount;
};

// A load meter, as the GS window's title shows it.
class ThreadLoadMeter
{
public:
    virtual ~ThreadLoadMeter() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Sample() = 0;
    virtual s32 EeCorePercent() const = 0;
    virtual s32 GsPercent() const = 0;
    virtual s32 VuPercent() const = 0;
    virtual s32 UiPercent() const = 0;
};

// One measurement: the processor time of the EE core, GS, VU1 and UI threads in 100-ns units (0
// for a thread that does not run) and the counter when it was taken.
struct ThreadLoadSample {
    u64 eeCore = 0;
    u64 gs = 0;
    u64 vu = 0;
    u64 ui = 0;
    u64 counter = 0;
};

// Fills the four thread times of a sample; by default the core thread's, the GS thread's, the VU1
// thread's and the calling (GUI) thread's.
extern void (*meterReadThreadTimes)(ThreadLoadSample& sample);

// The load over the last three sample periods. A resumed machine starts the ring afresh, so that
// the paused time is not counted.
class HostThreadLoadMeter : public ThreadLoadMeter, public VmStatusListenerAuto
{
public:
    static const u32 SampleCount = 4;

    HostThreadLoadMeter() { Reset(); }

    bool IsAvailable() const override { return true; }
    void Sample() override;
    void Reset();
    s32 EeCorePercent() const override { return m_eeCore; }
    s32 GsPercent() const override { return m_gs; }
    s32 VuPercent() const override { return m_vu; }
    s32 UiPercent() const override { return m_ui; }

protected:
    void CoreThread_OnResumed() override { Reset(); }

private:
    static void Take(ThreadLoadSample& sample);

    ThreadLoadSample m_samples[SampleCount];
    u32 m_next = 0;
    s32 m_eeCore = 0;
    s32 m_gs = 0;
    s32 m_vu = 0;
    s32 m_ui = 0;
};

// What the GS window holds: forwards to the host's meter, which it owns.
class ThreadLoadMeterProxy : public ThreadLoadMeter
{
public:
    ThreadLoadMeterProxy() : m_meter(new HostThreadLoadMeter) {}
    ~ThreadLoadMeterProxy() override { delete m_meter; }
    ThreadLoadMeterProxy(const ThreadLoadMeterProxy&) = delete;
    ThreadLoadMeterProxy& operator=(const ThreadLoadMeterProxy&) = delete;

    bool IsAvailable() const override { return m_meter->IsAvailable(); }
    void Sample() override { m_meter->Sample(); }
    s32 EeCorePercent() const override { return m_meter->EeCorePercent(); }
    s32 GsPercent() const override { return m_meter->GsPercent(); }
    s32 VuPercent() const override { return m_meter->VuPercent(); }
    s32 UiPercent() const override { return m_meter->UiPercent(); }

private:
    HostThreadLoadMeter* m_meter;
};
