/*
 * Derives the frame rate and the thread loads from rings of readings, comparing the newest entry
 * with the oldest. A reset fills the whole ring with present readings, so that early results count
 * from the reset. Counter and thread times come through replaceable function pointers.
 */
#include "gui/FrameRateMeter.h"

#include "System/CoreThread.h"
#include "System/RunningMachine.h"
#include "Utilities/HostInfo.h"
#include "Utilities/Threading.h"

namespace
{
// The UI figure is a difference between readings of the calling thread's time, so one ring must be
// filled from one thread.
void readHostThreadTimes(ThreadLoadSample& sample)
{
    SysCoreThread* core = GetSysCoreThread();
    sample.eeCore = core ? core->GetCpuTime() : 0;
    sample.gs = sysGsThreadCpuTime();
    sample.vu = sysVu1ThreadCpuTime();
    sample.ui = Threading::CpuTimeOfCurrentThread();
}
} // namespace

u64 (*meterReadCounter)() = hostReadTickCounter;
u64 (*meterCounterFrequency)() = hostGetTickFrequency;
void (*meterReadThreadTimes)(ThreadLoadSample& sample) = readHostThreadTimes;

void FrameRateMeter::Reset()
{
    m_countdown = StampCount;
    m_index = 0;
    for (s64& stamp : m_stamps)
        stamp = static_cast<s64>(meterReadCounter());
}

void FrameRateMeter::AddStamp()
{
    m_index = (m_index + 1) % StampCount;
    m_stamps[m_index] = static_cast<s64>(meterReadCounter());
    // Stopping at 1 caps the frames at 63, the number of intervals between 64 stamps.
    if (m_countdown > 1) --m_countdown;
}

double FrameRateMeter::GetRate() const
{
    if (m_countdown > StampCount / 2) return 0.0;
    const u32 frames = StampCount - m_countdown;
    const s64 span = m_stamps[m_index] - m_stamps[(m_index + 1) % StampCount];
    // In double: a 32-bit tick count per frame would wrap after 4.3 s of a 1 GHz counter.
    if (span <= 0) return 0.0;
    // At 1 GHz, 63 frames over 1,050,000,000 ticks give 60.
    return static_cast<double>(meterCounterFrequency()) * frames / static_cast<double>(span);
}

void HostThreadLoadMeter::Take(ThreadLoadSample& sample)
{
    meterReadThreadTimes(sample);
    sample.counter = meterReadCounter();
}

void HostThreadLoadMeter::Reset()
{
    for (ThreadLoadSample& sample : m_samples)
        Take(sample);
}

void HostThreadLoadMeter::Sample()
{
    // The reference stays on the slot being overwritten; once m_next has advanced, it names the
    // oldest sample.
    const ThreadLoadSample& newest = m_samples[m_next];
    Take(m_samples[m_next]);
    m_next = (m_next + 1) % SampleCount;
    const ThreadLoadSample& oldest = m_samples[m_next];

    const u64 ticks = newest.counter - oldest.counter;
    const u64 frequency = meterCounterFrequency();
    // Whole seconds and the rest apart: ticks x 10^7 overflows 64 bits after half an hour at 1 GHz.
    const u64 elapsed = frequency == 0
                            ? 0
                            : ticks / frequency * Threading::koThread::CpuTicksPerSecond() +
                                  ticks % frequency * Threading::koThread::CpuTicksPerSecond() / frequency;
    auto percent = [elapsed](u64 now, u64 then) {
        // With 3 s elapsed, 1.5 s of processor time gives 15,000,000 * 100 / 30,000,000 = 50.
        return elapsed == 0 ? 0 : static_cast<s32>((now - then) * 100 / elapsed);
    };
    m_eeCore = percent(newest.eeCore, oldest.eeCore);
    m_gs = percent(newest.gs, oldest.gs);
    m_vu = percent(newest.vu, oldest.vu);
    m_ui = percent(newest.ui, oldest.ui);
}
