// A statistical profiler of the program's own host code: a sampling thread looks at the
// emulation thread's instruction pointer every few milliseconds and counts the sample against
// a named code range (the recompilers register their code caches) or the module holding it.
// Every 501 samples it writes the percentages to the console and the recompiler line to the
// console window's title.
#pragma once

#include <pthread.h>

#include <vector>

#include "Utilities/Dependencies.h"

struct ProfilerRange {
    const u8* base;
    const u8* end; // the last byte, inclusive
    u32 length;
    wxString name;
    u32 hits;
};

// The registry of named ranges, safe from any thread. A second range under a name already
// registered is ignored; removing takes the first range of the name.
void profilerAddRange(const wxString& name, const void* base, u32 length);
void profilerRemoveRange(const wxString& name);
// A unit whose code range is registered but not in use (a recompiler the configuration does not
// choose) leaves it out of the report; its hits still count to the total. Held by name, before
// or after the range is registered; every range is shown until its unit says otherwise.
void profilerShowRange(const wxString& name, bool shown);
bool profilerHasRange(const wxString& name);
// A copy of the registry in its order, hits included.
std::vector<ProfilerRange> profilerRanges();

// One hit for the first range holding the address; false when none does.
bool profilerCountRangeHit(const void* address);
// One hit for the loaded module holding the address ("[Unknown]" when none does).
void profilerCountModuleHit(const void* address);
// The module entries seen since the last report, in the report's order (most hits first).
std::vector<ProfilerRange> profilerModules();

struct ProfilerReport {
    wxString recompilerText;
    wxString moduleText;
};
// Builds the report over the given number of samples and starts the next period: every
// range's hits go back to 0 and the module entries are forgotten. A range left out by
// profilerShowRange gets no line, though its hits count to the total.
ProfilerReport profilerTakeReport(u32 samples);

// A debugging aid: samples the thread until stopped, optionally a second thread against the
// named ranges only. Both threads must outlive the sampling; starting again restarts it.
void profilerStart(pthread_t emulationThread);
void profilerStart(pthread_t emulationThread, pthread_t secondThread);
void profilerStop();
bool profilerIsRunning();
// Samples of the emulation thread counted since the last report.
u32 profilerSampleCount();
