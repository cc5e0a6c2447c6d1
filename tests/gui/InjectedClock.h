// The meters' counter and frequency, and the threads' times, as a test sets them; the host's
// again when the scope ends.
#pragma once

#include "gui/FrameRateMeter.h"

class InjectedClock
{
public:
    explicit InjectedClock(u64 frequency = 1000, u64 step = 0)
    {
        now = 0;
        reads = 0;
        InjectedClock::step = step;
        InjectedClock::frequency = frequency;
        times = ThreadLoadSample();
        meterReadCounter = [] {
            ++reads;
            now += InjectedClock::step;
            return now;
        };
        meterCounterFrequency = [] { return InjectedClock::frequency; };
        meterReadThreadTimes = [](ThreadLoadSample& sample) {
            sample.eeCore = times.eeCore;
            sample.gs = times.gs;
            sample.vu = times.vu;
            sample.ui = times.ui;
        };
    }
    ~InjectedClock()
    {
        meterReadCounter = savedCounter;
        meterCounterFrequency = savedFrequency;
        meterReadThreadTimes = savedTimes;
    }
    InjectedClock(const InjectedClock&) = delete;
    InjectedClock& operator=(const InjectedClock&) = delete;

    // The counter's value; each read first adds the step.
    static inline u64 now = 0;
    static inline u64 step = 0;
    static inline u64 reads = 0;
    static inline u64 frequency = 1000;
    // The thread times every sample reads.
    static inline ThreadLoadSample times;

private:
    u64 (*savedCounter)() = meterReadCounter;
    u64 (*savedFrequency)() = meterCounterFrequency;
    void (*savedTimes)(ThreadLoadSample&) = meterReadThreadTimes;
};
