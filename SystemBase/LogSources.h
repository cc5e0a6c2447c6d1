// The log sources of the emulated machine. Trace-log sources describe what the EE, the IOP and
// the SIF do, line by line, into the log file; console-log sources select optional console output
// (ELF details, recompiler notes, the guest's own console text). Every source starts switched off;
// the front end lists them and switches them.
#pragma once

#include <cstdarg>

#include "Utilities/LogSource.h"

class FastFormatNarrow;

struct TraceLogDescriptor : LogSourceDescriptor {
    const char* prefix; // printed at the start of each line
};

// The processor whose registers a trace line begins with, and the group switch of its sources.
enum class TraceCpu { None, EE, IOP };
enum class TraceGroup { Base, Disasm, Registers, Events };

// Where the trace prefixes read a processor's program counter and cycle count: the unit that owns
// the registers points these at them. Null reads as 0.
struct TraceCpuClock {
    const u32* pc;
    const u32* cycle;
};
extern TraceCpuClock traceEeClock;
extern TraceCpuClock traceIopClock;

class TraceLogSource : public LogSource
{
public:
    TraceLogSource(const TraceLogDescriptor& descriptor, TraceCpu cpu, TraceGroup group)
        : LogSource(descriptor), m_traceDescriptor(&descriptor), m_cpu(cpu), m_group(group)
    {
    }

    // "EE" or "IOP", followed by ".Disasm", ".Registers" or ".Events" for those groups; empty for
    // the SIF source.
    wxString GetCategory() const override;
    // The master switch, the source's own flag and its processor's group bits; the SIF source
    // follows its flag alone.
    bool IsActive() const override;
    virtual void AppendPrefix(FastFormatNarrow& buffer) const;
    virtual void WriteLine(const char* text) const;

    // One line, prefixed. Callers test IsActive first. Returns false, so that a write can stand
    // in an expression.
    bool Write(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteV(const char* fmt, va_list args) const;

    const TraceLogDescriptor& Descriptor() const { return *m_traceDescriptor; }

protected:
    const TraceLogDescriptor* m_traceDescriptor;
    TraceCpu m_cpu;
    TraceGroup m_group;
};

// The VIFcodes source: its lines go on with "vifCode_" after the prefix.
class TraceLogVifCodeSource : public TraceLogSource
{
public:
    explicit TraceLogVifCodeSource(const TraceLogDescriptor& descriptor)
        : TraceLogSource(descriptor, TraceCpu::EE, TraceGroup::Base)
    {
    }
    void AppendPrefix(FastFormatNarrow& buffer) const override;
};

// The EE's trace-log sources, in their member order.
struct EeTraceLogSet {
    TraceLogSource Bios;
    TraceLogSource Memory;
    TraceLogSource GIFtags;
    TraceLogVifCodeSource VIFcodes;
    TraceLogSource MSKPATH3;

    TraceLogSource R5900;
    TraceLogSource COP0;
    TraceLogSource FPU;
    TraceLogSource VUmacro;
    TraceLogSource Cache;

    TraceLogSource HwRegs;
    TraceLogSource UnknownRegs;
    TraceLogSource DmaRegs;
    TraceLogSource IPU;

    TraceLogSource DmaCtrl;
    TraceLogSource Counters;
    TraceLogSource MFIFO;
    TraceLogSource VIF;
    TraceLogSource GIF;
};

struct IopTraceLogSet {
    TraceLogSource Bios;
    TraceLogSource Memorycards;
    TraceLogSource Pad;

    TraceLogSource R3000A;
    TraceLogSource COP2;
    TraceLogSource Memory;

    TraceLogSource HwRegs;
    TraceLogSource UnknownRegs;
    TraceLogSource DmaRegs;

    TraceLogSource DmaCtrl;
    TraceLogSource Counters;
    TraceLogSource CDVD;
};

extern EeTraceLogSet eeTraceLog;
extern IopTraceLogSet iopTraceLog;
// "SIF (EE <-> IOP)"; its lines carry no prefix.
extern TraceLogSource sifTraceLog;

const int traceLogSourceCount = 32;
// Every trace-log source in the order the front end lists and stores them; not the member order.
extern TraceLogSource* const traceLogSourceList[traceLogSourceCount];

// Writes the text and a line end into the log file and flushes it; nothing while no log file is
// open.
void traceLogWriteLine(const char* text);

// A console source of its own colour (gray).
class ConsoleLogSource : public LogSource
{
public:
    explicit ConsoleLogSource(const LogSourceDescriptor& descriptor) : LogSource(descriptor, Color_Gray) {}
};

// "ELF": details of the executables that are loaded.
extern ConsoleLogSource consoleLogElf;
// "EErec Performance": manual protection, split blocks and other things that cost speed.
extern ConsoleLogSource consoleLogEeRecPerf;
// "EE Console": the game's own console output (the program-output port and the kernel's print
// calls).
extern LogSource consoleLogEeOut;
// "IOP Console": the IOP's console output port and its print calls.
extern LogSource consoleLogIopOut;
// "DECI2 Console": the kernel's debug-console calls.
extern LogSource consoleLogDeci2;
// "SysVM Control Events": the requests that the executor thread runs for the virtual machine.
extern LogSource consoleLogSysEvents;
// "App Events": the GUI thread's idle queue and synchronous commands.
extern LogSource consoleLogAppEvents;
