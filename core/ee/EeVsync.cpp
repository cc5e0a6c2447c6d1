/*
 * Derives field and scanline lengths in EE cycles from the video mode and configured refresh rate,
 * and paces emulation against the host clock. UpdateVSyncRate turns the settings into a frame
 * rate, has the cycle lengths recomputed when that rate changes, and derives the ticks per field
 * that the limiter waits for. eeFrameLimit then advances a start tick field by field and sleeps
 * when emulation is early. UpdateVSyncRate has to run before eeFrameLimit, which would otherwise
 * work with a zero period.
 */
#include "core/ee/EeVsync.h"

#include <ctime>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/gs/GsRing.h"

EeVsyncInfo eeVsyncInfo;
u64 frameLimitTicks;
u64 frameLimitStart;

namespace
{

u64 monotonicNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

u64 monotonicFrequency()
{
    return 1000000000ull;
}

void monotonicSleep(u32 ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    // The sleep is relative, and an interrupted call leaves the remaining time in ts, so the loop
    // sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

const u32 fixedOne = 10000; // four decimal places

// Rounds the first of a pair up when its fraction is at least one half, else the second.
void roundPair(u32& first, u64 firstFixed, u32& second, u64 secondFixed)
{
    // At most one of the two goes up: halves of 9371.66 cycles become 9372 and 9371, which keeps
    // their sum at the scanline's 18743.
    if (firstFixed % fixedOne >= fixedOne / 2)
        ++first;
    else if (secondFixed % fixedOne >= fixedOne / 2)
        ++second;
}

const wchar_t* modeName(u32 mode)
{
    switch (mode) {
    case 1:
        return L"PAL";
    case 2:
        return L"Progressive Scan";
    default:
        return L"NTSC";
    }
}

} // namespace

const EeFrameLimitClock eeFrameLimitHostClock = {monotonicNow, monotonicFrequency, monotonicSleep};
EeFrameLimitClock eeFrameLimitClock = eeFrameLimitHostClock;

void eeVsyncInfoCalc(EeVsyncInfo& info, u32 framerate, u32 scanlines)
{
    // Cycles per frame, scaled by fixedOne: a framerate of 2997 gives 98402402402, or about
    // 9840240.24 cycles.
    const u64 frame = 294912000000000ull / ((static_cast<u64>(framerate) * 10000 / 100 + 50) / 100);
    const u64 scanline = frame / scanlines;
    // NTSC's vertical blank is 26 scanlines long, the others' 22.
    const u64 blank = scanlines == 525 ? (frame / 525) * 26 : scanline * 22;
    const u64 render = frame / 2 - blank;
    u64 hBlank = scanline / 2;
    u64 hRender = scanline - hBlank;
    if (eeVideoMode == 2) {
        // In progressive mode both phases are a quarter of scanline, so two hsync periods fit in
        // it.
        hBlank = scanline / 4;
        hRender = (scanline - scanline / 2) / 2;
    }
    info.framerate = framerate;
    info.render = static_cast<u32>(render / fixedOne);
    info.blank = static_cast<u32>(blank / fixedOne);
    info.hRender = static_cast<u32>(hRender / fixedOne);
    info.hBlank = static_cast<u32>(hBlank / fixedOne);
    info.scanlinesPerFrame = scanlines;
    roundPair(info.render, render, info.blank, blank);
    roundPair(info.hRender, hRender, info.hBlank, hBlank);
    // What whole-cycle scanlines miss in one field: for NTSC at 2997, 4920120 - (18743 * 525) / 2
    // = 83 cycles.
    info.hSyncError = eeVideoMode == 2 ? 0
                                       : info.blank + info.render -
                                             ((info.hBlank + info.hRender) * info.scanlinesPerFrame) / 2;
}

u32 UpdateVSyncRate()
{
    const GsConfig& gs = coreConfig.Gs;
    s32 framerate;
    u32 scanlines;
    bool custom;
    switch (eeVideoMode) {
    case 1:
        // Raw is fields per second x 100, so halving it gives frames: 5000 becomes 2500.
        framerate = (gs.FrameratePAL.Raw * 100) / 200;
        scanlines = 625;
        custom = gs.FrameratePAL.Raw != 5000;
        break;
    case 2:
        framerate = 3000;
        scanlines = 525;
        custom = gs.FramerateNTSC.Raw != 5994;
        break;
    default:
        framerate = (gs.FramerateNTSC.Raw * 100) / 200;
        scanlines = 525;
        custom = gs.FramerateNTSC.Raw != 5994;
        break;
    }
    // A rate below 2 Hz leaves nothing to divide by.
    if (framerate < 1) {
        MainConsole.WriteWarning(L"(UpdateVSyncRate) Refresh rate %d.%02d Hz is too low; using 0.02 Hz.",
                                 framerate * 2 / 100, (framerate * 2) % 100);
        framerate = 1;
    }

    if (static_cast<u32>(framerate) != eeVsyncInfo.framerate) {
        eeVsyncInfoCalc(eeVsyncInfo, static_cast<u32>(framerate), scanlines);
        MainConsole.WriteLineColored(Color_Green, L"(UpdateVSyncRate) Mode Changed to %s.",
                                     modeName(eeVideoMode));
        if (custom)
            MainConsole.WithIndent(1).WriteLineColored(
                Color_StrongGreen, L"... with user configured refresh rate: %.02f Hz", 2.0 * framerate / 100);
    }

    // A percentage of the normal speed; zero or negative values count as 100.
    const s32 scalar = gs.LimitScalar.Raw > 0 ? gs.LimitScalar.Raw : 100;
    s64 fpsLimit = (static_cast<s64>(scalar) * framerate) / 100;
    if (fpsLimit < 1) {
        MainConsole.WriteWarning(
            L"(UpdateVSyncRate) Frame limit %d%% leaves no frame rate; limiting to 0.02 fps.", scalar);
        fpsLimit = 1;
    }
    const s32 perField = static_cast<s32>((fpsLimit * 1000 + 50) / 100);
    // Half a frame in clock ticks: 2997 gives perField 29970 and, at nanosecond ticks, 16683350,
    // about 16.7 ms.
    const u64 ticks = (eeFrameLimitClock.frequency() * 500) / static_cast<u64>(perField);
    if (ticks != frameLimitTicks) {
        frameLimitTicks = ticks;
        gsRingSendSimple(GsRingCommand::SetFrameLimit, eeVsyncInfo.framerate, static_cast<u32>(ticks), 0);
        MainConsole.WriteLineColored(Color_Green, L"(UpdateVSyncRate) FPS Limit Changed : %.02f fps",
                                     static_cast<double>(fpsLimit) / 100 * 2);
    }
    // Restarts the current field even when the period is unchanged, so time spent before this call
    // is not counted as lateness.
    eeFrameLimitReset();
    return static_cast<u32>(frameLimitTicks);
}

void eeFrameLimitReset()
{
    frameLimitStart = eeFrameLimitClock.now();
}

void eeFrameLimit()
{
    const u64 expected = frameLimitStart + frameLimitTicks;
    const u64 now = eeFrameLimitClock.now();
    // The signed difference is negative when the field finished early.
    const s64 delta = static_cast<s64>(now - expected);
    // More than eight fields late: the lost time is not caught up.
    if (delta > static_cast<s64>(frameLimitTicks * 8)) {
        // Makes the next field due at now, so the next call does not wait.
        frameLimitStart = now - frameLimitTicks;
        return;
    }
    // The next field is measured from the ideal end, so a late field is followed by a shorter one.
    frameLimitStart = expected;
    if (delta >= 0) return;
    const s64 ms = (-delta * 1000) / static_cast<s64>(eeFrameLimitClock.frequency());
    // Sleeps whole milliseconds only: 3 or 4 sleep just 1, and less returns at once. Time not
    // slept carries into the next wait, because the start is already the ideal end.
    if (ms > 4)
        eeFrameLimitClock.sleepMs(static_cast<u32>(ms));
    else if (ms >= 3)
        eeFrameLimitClock.sleepMs(1);
}
