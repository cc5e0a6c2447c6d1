#include "core/debug/TraceLines.h"

#include <string>

#include "SystemBase/LogSources.h"
#include "core/base/EeRegisters.h"
#include "core/debug/R3000ATraceDisasm.h"
#include "core/debug/R5900TraceDisasm.h"
#include "core/iop/IopCore.h"

namespace
{

// The sources' descriptions divide the EE's instructions by coprocessor: COP0, the FPU with its
// loads and stores, VU0 macro mode with its quadword moves, CACHE, and the rest.
const TraceLogSource& eeSourceOf(u32 code)
{
    switch (code >> 26) {
    case 16:
        return eeTraceLog.COP0;
    case 17:
    case 49: // LWC1
    case 57: // SWC1
        return eeTraceLog.FPU;
    case 18:
    case 54: // LQC2
    case 62: // SQC2
        return eeTraceLog.VUmacro;
    case 47:
        return eeTraceLog.Cache;
    default:
        return eeTraceLog.R5900;
    }
}

const TraceLogSource& iopSourceOf(u32 code)
{
    switch (code >> 26) {
    case 18:
    case 50: // LWC2
    case 58: // SWC2
        return iopTraceLog.COP2;
    default:
        return iopTraceLog.R3000A;
    }
}

} // namespace

void eeTraceInstruction()
{
    const u32 code = cpuRegs.code;
    const TraceLogSource& source = eeSourceOf(code);
    if (!source.IsActive()) return;
    // The branch targets and the line's prefix name the instruction's own address.
    struct PcAt {
        const u32 saved = cpuRegs.pc;
        PcAt() { cpuRegs.pc = saved - 4; }
        ~PcAt() { cpuRegs.pc = saved; }
    } pcAt;
    static std::string line;
    R5900TraceDisasm::OpcodeTable[code >> 26](line, code);
    source.Write("%s", line.c_str());
}

void iopTraceInstruction()
{
    const u32 code = iopRegs.code;
    const TraceLogSource& source = iopSourceOf(code);
    if (!source.IsActive()) return;
    source.Write("%s", R3000ATraceDisasm::OpcodeTable[code >> 26](code, iopRegs.pc));
}
