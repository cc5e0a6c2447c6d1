// The first-frame program's trace as its tests read it: the EE interpreter stepped up to one
// address, and the trace lines of the program's first instructions, worked out by hand from the
// program's source and symbol list.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FirstFrameImage.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"

// Steps the EE interpreter until its pc is at the address; what a step throws (the core thread
// asking for the EE back) passes, and a later call goes on from where that one stopped.
inline void stepEeInterpreterTo(u32 pc)
{
    while (cpuRegs.pc != pc)
        eeInterpreterCpu.StepOne();
}

// Where the EE first calls ee_print: its data block is copied and the IOP is past its first
// instructions. With every instruction traced, a run to the field's end would write megabytes.
inline u32 firstFrameFirstPrint()
{
    return 0xbfc00000u + firstFrameSymbolOffset(LUDRA_GUEST_DIR "/firstframe.sym", "ee_print");
}

// The file's lines from its start, each with its line end.
inline std::vector<std::string> readTraceLines(std::FILE* file)
{
    std::vector<std::string> lines;
    std::rewind(file);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file))
        lines.emplace_back(buffer);
    return lines;
}

// The EE's BEQ to ee_main and its ORI on the upper half LUI left in t7 (sign-extended to 64
// bits), the IOP's BNE to iop_main with k0 at 1 after its PRid test, each with the register
// values before it runs; encodings and targets come from the program's source and symbol list.
inline void expectFirstFrameTraceLines(const std::vector<std::string>& trace)
{
    const u32 eeMain = firstFrameSymbolOffset(LUDRA_GUEST_DIR "/firstframe.sym", "ee_main");
    const u32 iopMain = firstFrameSymbolOffset(LUDRA_GUEST_DIR "/firstframe.sym", "iop_main");
    ASSERT_EQ(0x474u, eeMain) << "the offsets below";
    ASSERT_EQ(0xa00u, iopMain);
    const struct {
        const char* prefix; // with the pc; the cycle count after it is the engine's
        const char* text;
        const char* why;
    } expected[] = {
        {"eDis(bfc00010 ", "(10000118) BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),bfc00474,",
         "(0x474 - 0x14) / 4 = 0x118 instructions on"},
        {"eDis(bfc00484 ", "(35ef1000) ORI    \tffffffff_bfc00000 (t7),ffffffff_bfc00000 (t7),1000 (4096),",
         "LUI 0xbfc0 sign-extended, before the ORI"},
        {"iDis(bfc00008 ", "bfc00008 1740027d: BNE    , 00000001 (k0), 00000000 (r0), bfc00a00,",
         "(0xa00 - 0xc) / 4 = 0x27d; PRid below 0x100 set k0"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.why);
        const auto found = std::find_if(trace.begin(), trace.end(), [&](const std::string& line) {
            return line.rfind(e.prefix, 0) == 0;
        });
        ASSERT_NE(trace.end(), found) << e.prefix;
        const size_t text = found->find("): ");
        ASSERT_NE(std::string::npos, text) << *found;
        // The log file's lines end in CR LF.
        EXPECT_EQ(std::string(e.text) + "\r\n", found->substr(text + 3));
    }
}
