/*
 * Defines the log sources of the emulator and decides when a trace source is active and how its
 * lines look. A source joins a descriptor (names, description, prefix) with a processor and a
 * group; IsActive checks these against the switches in coreConfig, so changed settings count from
 * the next call. Write formats a line behind a prefix with the processor's program counter and
 * cycle, and traceLogWriteLine puts it into the log file. Descriptors are defined first, then the
 * sources built on them, and last the list through which the trace sources can be walked.
 */
#include "SystemBase/LogSources.h"

#include "SystemBase/CoreConfig.h"
#include "Utilities/FastFormat.h"
#include "Utilities/HostInfo.h"

// The clocks hold pointers to a processor's counters, not their values, so a prefix shows the
// state at the moment of writing. While they are null, readClock gives 0.
TraceCpuClock traceEeClock = {nullptr, nullptr};
TraceCpuClock traceIopClock = {nullptr, nullptr};

namespace
{

u32 readClock(const u32* value)
{
    return value ? *value : 0;
}

// Anything but IOP gets the EE filters, so TraceCpu::None has to be dealt with before the call, as
// IsActive does.
const TraceFilters& filtersOf(TraceCpu cpu)
{
    return cpu == TraceCpu::IOP ? coreConfig.Trace.IOP : coreConfig.Trace.EE;
}

} // namespace

// The category tells apart sources that share a name: the two called "HwRegs" fall under
// "EE.Registers" and "IOP.Registers". A source of the Base group gets the bare processor name, and
// one without a processor gets an empty string.
wxString TraceLogSource::GetCategory() const
{
    if (m_cpu == TraceCpu::None) return wxString();
    wxString category = m_cpu == TraceCpu::EE ? L"EE" : L"IOP";
    switch (m_group) {
    case TraceGroup::Disasm:
        return category + L".Disasm";
    case TraceGroup::Registers:
        return category + L".Registers";
    case TraceGroup::Events:
        return category + L".Events";
    default:
        return category;
    }
}

// Goes from the widest switch to the narrowest: the master switch and the source's own, then the
// processor's Base filter, then the filter of the group. With an EE filter word of 2 (Disasm
// without Base) nothing of the EE is active; with 3, the Base and Disasm groups can be, while
// Registers and Events stay off.
bool TraceLogSource::IsActive() const
{
    // A source without a processor has no filters to ask, so its own switch decides alone, without
    // regard to the master switch.
    if (m_cpu == TraceCpu::None) return m_enabled;
    if (!coreConfig.Trace.Enabled || !m_enabled) return false;
    const TraceFilters& filters = filtersOf(m_cpu);
    if (!filters.Base) return false;
    switch (m_group) {
    case TraceGroup::Disasm:
        return filters.Disasm;
    case TraceGroup::Registers:
        return filters.Registers;
    case TraceGroup::Events:
        return filters.Events;
    // The Base group has no further filter, as its bit was tested above.
    default:
        return true;
    }
}

void TraceLogSource::AppendPrefix(FastFormatNarrow& buffer) const
{
    if (m_cpu == TraceCpu::None) return;
    const TraceCpuClock& clock = m_cpu == TraceCpu::EE ? traceEeClock : traceIopClock;
    // The prefix is padded to four characters but not cut: "EE" with both counters at 0 gives "EE
    // (00000000 00000000): ", while "MSKPATH3" takes its full eight and shifts the rest of the
    // line.
    buffer.Write("%-4s(%08x %08x): ", m_traceDescriptor->prefix, readClock(clock.pc), readClock(clock.cycle));
}

// VIFcodes and VIF share the prefix "VIF"; the added "vifCode_" tells their lines apart. It ends
// without a space, so the caller's text continues the word: "vifCode_" and "Nop" become
// "vifCode_Nop".
void TraceLogVifCodeSource::AppendPrefix(FastFormatNarrow& buffer) const
{
    TraceLogSource::AppendPrefix(buffer);
    buffer.Write("vifCode_");
}

void TraceLogSource::WriteLine(const char* text) const
{
    traceLogWriteLine(text);
}

// Does not ask IsActive: a call formats and writes its line whatever the switches say, so the test
// belongs before the call, where it also saves the formatting.
bool TraceLogSource::WriteV(const char* fmt, va_list args) const
{
    FastFormatNarrow line;
    // The prefix goes into the buffer first because the message is appended behind it.
    AppendPrefix(line);
    line.WriteV(fmt, args);
    WriteLine(line.c_str());
    // The result is false whether or not a line reached the file, so it says nothing about
    // success.
    return false;
}

bool TraceLogSource::Write(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    // Ends the argument list when the function is left, after WriteV has used it, and also if
    // formatting throws.
    const ScopedVaListEnd end{args};
    return WriteV(fmt, args);
}

void traceLogWriteLine(const char* text)
{
    FILE* file = emuLogFile;
    // Without an open log file the line is dropped silently.
    if (!file) return;
    logFileWriteText(text);
    logFileWriteText("\n");
    // Flushing after the newline hands the finished line to the system, so the last lines before a
    // crash are not lost in the buffer. The price is a flush for each traced line.
    std::fflush(file);
}

namespace
{

// EE sources.
const TraceLogDescriptor eeBios = {{L"Bios", L"Bios", L"SYSCALL and DECI2 activity."}, "EE"};
// Descriptors live as long as the program, which the sources need: AppendPrefix reads the prefix
// through a pointer each time a line is written.
const TraceLogDescriptor eeMemory = {
    {L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped EE memory space."}, "eMem"};
const TraceLogDescriptor eeGifTags = {
    {L"GIFtags", L"GIFtags", L"All GIFtag parse activity; path index, tag type, etc."}, "GIF"};
const TraceLogDescriptor eeVifCodes = {
    {L"VIFcodes", L"VIFcodes", L"All VIFcode processing; command, tag style, interrupts."}, "VIF"};
const TraceLogDescriptor eeMskPath3 = {
    {L"MSKPATH3", L"MSKPATH3", L"All processing involved in Path3 Masking"}, "MSKPATH3"};

// The five disassembly sources of the EE share the prefix "eDis", so a line in the file does not
// show which of them wrote it.
const TraceLogDescriptor eeR5900 = {
    {L"R5900", L"R5900 Core", L"Disasm of executing core instructions (excluding COPs and CACHE)."}, "eDis"};
const TraceLogDescriptor eeCop0 = {
    {L"COP0", L"COP0", L"Disasm of COP0 instructions (MMU, cpu and dma status, etc)."}, "eDis"};
const TraceLogDescriptor eeFpu = {
    {L"FPU", L"COP1/FPU", L"Disasm of the EE's floating point unit (FPU) only."}, "eDis"};
const TraceLogDescriptor eeVuMacro = {
    {L"VUmacro", L"COP2/VUmacro", L"Disasm of the EE's VU0macro co-processor instructions."}, "eDis"};
const TraceLogDescriptor eeCache = {{L"Cache", L"Cache", L"Execution of EE cache instructions."}, "eDis"};

// The register sources share "eReg" in the same way, except for IPU, which has a prefix of its
// own.
const TraceLogDescriptor eeHwRegs = {
    {L"HwRegs", L"Hardware Regs",
     L"All known hardware register accesses (very slow!); not including sub filter options below."},
    "eReg"};
const TraceLogDescriptor eeUnknownRegs = {
    {L"UnknownRegs", L"Unknown Regs", L"Logs only unknown, unmapped, or unimplemented register accesses."},
    "eReg"};
const TraceLogDescriptor eeDmaRegs = {{L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers."}, "eReg"};
const TraceLogDescriptor eeIpu = {
    {L"IPU", L"IPU", L"IPU activity: hardware registers, decoding operations, DMA status, etc."}, "IPU"};

const TraceLogDescriptor eeDmaCtrl = {
    {L"DmaCtrl", L"DMA Controller", L"Actual data transfer logs, bus right arbitration, stalls, etc."},
    "eDmaC"};
const TraceLogDescriptor eeCounters = {
    {L"Counters", L"Counters", L"Tracks all EE counters events and some counter register activity."}, "eCnt"};
// Lines of this source are marked "SPR", not with its name.
const TraceLogDescriptor eeMfifo = {{L"MFIFO", L"Scratchpad MFIFO", L"Scratchpad's MFIFO activity."}, "SPR"};
const TraceLogDescriptor eeVif = {{L"VIF", L"VIF", L"Dumps various VIF and VIFcode processing data."}, "VIF"};
const TraceLogDescriptor eeGif = {{L"GIF", L"GIF", L"Dumps various GIF and GIFtag parsing data."}, "GIF"};

// IOP sources.
const TraceLogDescriptor iopBios = {{L"Bios", L"Bios", L"SYSCALL and IRX activity."}, "IOP"};
const TraceLogDescriptor iopMemcards = {
    {L"Memorycards", L"Memorycards", L"Memorycard reads, writes, erases, terminators, and other processing."},
    "Mcd"};
const TraceLogDescriptor iopPad = {{L"Pad", L"Pad", L"Gamepad activity on the SIO."}, "Pad"};

const TraceLogDescriptor iopR3000A = {
    {L"R3000A", L"R3000A Core", L"Disasm of executing core instructions (excluding COPs and CACHE)."},
    "iDis"};
const TraceLogDescriptor iopCop2 = {
    {L"COP2/GPU", L"COP2", L"Disasm of the IOP's GPU co-processor instructions."}, "iDis"};
// This one sits in the Disasm group of the IOP, unlike the EE's Memory source, which is in Base;
// it therefore needs the Disasm filter as well.
const TraceLogDescriptor iopMemory = {
    {L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped IOP memory space."}, "iMem"};

const TraceLogDescriptor iopHwRegs = {
    {L"HwRegs", L"Hardware Regs",
     L"All known hardware register accesses, not including the sub-filters below."},
    "iReg"};
const TraceLogDescriptor iopUnknownRegs = {
    {L"UnknownRegs", L"Unknown Regs", L"Logs only unknown, unmapped, or unimplemented register accesses."},
    "iReg"};
const TraceLogDescriptor iopDmaRegs = {{L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers."},
                                       "iReg"};

const TraceLogDescriptor iopDmaCtrl = {
    {L"DmaCrl", L"DMA Controller", L"Actual DMA event processing and data transfer logs."}, "iDmaC"};
const TraceLogDescriptor iopCounters = {
    {L"Counters", L"Counters", L"Tracks all IOP counters events and some counter register activity."},
    "iCnt"};
const TraceLogDescriptor iopCdvd = {{L"CDVD", L"CDVD", L"Detailed logging of CDVD hardware."}, "CDVD"};

// The descriptor of the one trace source that belongs to neither processor. As such a source
// writes no prefix, the "SIF" given here does not appear in its lines.
const TraceLogDescriptor sif = {{L"SIF", L"SIF (EE <-> IOP)", L""}, "SIF"};

// Console sources.
const LogSourceDescriptor elfDescriptor = {L"ELF", L"ELF",
                                           L"Dumps detailed information for PS2 executables (ELFs)."};
const LogSourceDescriptor eeRecPerfDescriptor = {
    L"EErecPerf", L"EErec Performance",
    L"Logs manual protection, split blocks, and other things that might impact performance."};
const LogSourceDescriptor eeOutDescriptor = {L"EEout", L"EE Console",
                                             L"Shows the game developer's logging text (EE processor)"};
const LogSourceDescriptor iopOutDescriptor = {L"IOPout", L"IOP Console",
                                              L"Shows the game developer's logging text (IOP processor)"};
const LogSourceDescriptor deci2Descriptor = {L"DECI2", L"DECI2 Console",
                                             L"Shows DECI2 debugging logs (EE processor)"};
const LogSourceDescriptor sysEventsDescriptor = {
    L"SysEvents", L"SysVM Control Events", L"Logs events as they are passed to the PS2 virtual machine."};
const LogSourceDescriptor appEventsDescriptor = {
    L"AppEvents", L"App Events", L"Includes idle event processing and some other uncommon event usages."};

// Short names to keep the two tables below readable. They are local to this file.
const TraceCpu EE = TraceCpu::EE;
const TraceCpu IOP = TraceCpu::IOP;
const TraceGroup Base = TraceGroup::Base;
const TraceGroup Disasm = TraceGroup::Disasm;
const TraceGroup Registers = TraceGroup::Registers;
const TraceGroup Events = TraceGroup::Events;

} // namespace

// Filled by position, so the entries must follow the order of the members of EeTraceLogSet. Most
// entries have the same form, so two swapped ones would still compile and then log under each
// other's name. VIFcodes names its type because it has its own prefix, and takes neither processor
// nor group here.
EeTraceLogSet eeTraceLog = {
    {eeBios, EE, Base},         {eeMemory, EE, Base},
    {eeGifTags, EE, Base},      TraceLogVifCodeSource(eeVifCodes),
    {eeMskPath3, EE, Base},

    {eeR5900, EE, Disasm},      {eeCop0, EE, Disasm},
    {eeFpu, EE, Disasm},        {eeVuMacro, EE, Disasm},
    {eeCache, EE, Disasm},

    {eeHwRegs, EE, Registers},  {eeUnknownRegs, EE, Registers},
    {eeDmaRegs, EE, Registers}, {eeIpu, EE, Registers},

    {eeDmaCtrl, EE, Events},    {eeCounters, EE, Events},
    {eeMfifo, EE, Events},      {eeVif, EE, Events},
    {eeGif, EE, Events},
};

// Filled by position like the EE set, so the same care with the order applies.
IopTraceLogSet iopTraceLog = {
    {iopBios, IOP, Base},        {iopMemcards, IOP, Base},         {iopPad, IOP, Base},

    {iopR3000A, IOP, Disasm},    {iopCop2, IOP, Disasm},           {iopMemory, IOP, Disasm},

    {iopHwRegs, IOP, Registers}, {iopUnknownRegs, IOP, Registers}, {iopDmaRegs, IOP, Registers},

    {iopDmaCtrl, IOP, Events},   {iopCounters, IOP, Events},       {iopCdvd, IOP, Events},
};

// With TraceCpu::None the group has no effect: IsActive, GetCategory and AppendPrefix return
// before looking at it. Base is just a value to fill the place.
TraceLogSource sifTraceLog(sif, TraceCpu::None, TraceGroup::Base);

// One SIF, 19 EE and 12 IOP sources, 32 in all. A new source must be entered here by hand and
// traceLogSourceCount raised with it: too small a count does not compile, but too large a one does
// and leaves null pointers at the end. The order is the list's own; R5900, for example, comes
// before GIFtags, unlike in the EE set.
TraceLogSource* const traceLogSourceList[traceLogSourceCount] = {
    &sifTraceLog,

    &eeTraceLog.Bios,     &eeTraceLog.Memory,       &eeTraceLog.R5900,
    &eeTraceLog.COP0,     &eeTraceLog.FPU,          &eeTraceLog.VUmacro,
    &eeTraceLog.Cache,    &eeTraceLog.HwRegs,       &eeTraceLog.UnknownRegs,
    &eeTraceLog.DmaRegs,  &eeTraceLog.IPU,          &eeTraceLog.GIFtags,
    &eeTraceLog.VIFcodes, &eeTraceLog.MSKPATH3,     &eeTraceLog.DmaCtrl,
    &eeTraceLog.Counters, &eeTraceLog.MFIFO,        &eeTraceLog.VIF,
    &eeTraceLog.GIF,

    &iopTraceLog.Bios,    &iopTraceLog.Memorycards, &iopTraceLog.Pad,
    &iopTraceLog.R3000A,  &iopTraceLog.COP2,        &iopTraceLog.Memory,
    &iopTraceLog.HwRegs,  &iopTraceLog.UnknownRegs, &iopTraceLog.DmaRegs,
    &iopTraceLog.DmaCtrl, &iopTraceLog.Counters,    &iopTraceLog.CDVD,
};

// The console sources, from here to the end, are not in traceLogSourceList, so a walk over that
// list does not reach them.
ConsoleLogSource consoleLogElf(elfDescriptor);
ConsoleLogSource consoleLogEeRecPerf(eeRecPerfDescriptor);
LogSource consoleLogEeOut(eeOutDescriptor);
LogSource consoleLogIopOut(iopOutDescriptor);
LogSource consoleLogDeci2(deci2Descriptor);
LogSource consoleLogSysEvents(sysEventsDescriptor);
LogSource consoleLogAppEvents(appEventsDescriptor);
