// The interpreters' trace lines in the log file: one prefixed line per executed instruction,
// delay slots included, in the source of the instruction's class, and nothing while tracing is
// off. The guest loops count t0 down from 2 with the OR in the branch's delay slot, then run
// one coprocessor instruction and a NOP.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "Utilities/HostInfo.h"
#include "core/base/EeRegisters.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"
#include "tests/tools/EeRunner.h"

namespace
{

// addiu t0, r0, 2; addiu t0, t0, -1; bne t0, r0, -2; or t1, t1, t0; then the coprocessor word;
// nop.
std::vector<u32> loop(u32 coprocessorWord)
{
    // The branch at word 2 counts its offset from the delay slot: 0x08 + 4 - 2 * 4 = 0x04, so it
    // returns to word 1 and never reloads t0. With t0 going 2, 1, 0 the loop body runs twice,
    // which makes 1 + 2 * 3 + 2 = 9 executed instructions from six words.
    return {0x24080002, 0x2508ffff, 0x1500fffe, 0x01284825, coprocessorWord, 0x00000000};
}

struct Expected {
    u32 pc;
    const char* prefix; // of the source
    const char* line;
};

// Each test sets the switches, runs the guest loop and reads the log back. The configuration, the
// source flags and emuLogFile are globals, so SetUp and TearDown keep one test's settings from
// reaching the next.
class TraceLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied before Switch can change it. The sources' own flags are not saved; they are
        // simply off before and after each test.
        savedTrace = coreConfig.Trace;
        for (TraceLogSource* source : traceLogSourceList)
            source->SetEnabled(false);
        char pattern[] = "/tmp/ludra-trace-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // mkstemp has created the file and written its real name into pattern; the stream below
        // opens it by that name, so the descriptor is not needed.
        close(fd);
        path = pattern;
        file = std::fopen(path.c_str(), "w");
        ASSERT_NE(nullptr, file);
        emuLogFile = file;
        eeRunnerResetMachine();
    }
    void TearDown() override
    {
        coreConfig.Trace = savedTrace;
        for (TraceLogSource* source : traceLogSourceList)
            source->SetEnabled(false);
        // Cleared before the stream is closed, so the global never points at a closed FILE.
        emuLogFile = nullptr;
        // TearDown also runs after a failed assertion in SetUp, when file may still be null.
        if (file) std::fclose(file);
        unlink(path.c_str());
    }

    // Sources are only turned on here, so those from an earlier call in the same test stay on. The
    // group bits, in contrast, are replaced as a whole.
    static void Switch(bool master, u32 eeBits, u32 iopBits, std::initializer_list<TraceLogSource*> on)
    {
        coreConfig.Trace.Enabled = master;
        coreConfig.Trace.EE.bitset = eeBits;
        coreConfig.Trace.IOP.bitset = iopBits;
        for (TraceLogSource* source : on)
            source->SetEnabled(true);
    }

    void RunEe(u32 coprocessorWord)
    {
        const std::vector<u32> words = loop(coprocessorWord);
        std::vector<u8> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        eeRunnerLoad(bytes, 0x00100000);
        // The expected lines print register values, so t0, t1 and t2 must start at zero.
        std::memset(cpuRegs.gpr, 0, sizeof cpuRegs.gpr);
        eeFloatRegs.fpr[1] = 0x3fc00000; // 1.5
        eeFloatRegs.fpr[2] = 0x40000000; // 2.0
        cpuRegs.pc = 0x00100000;
        // The end address is the base plus 6 words * 4 = 0x18. The nine instructions fit well
        // within 20 steps, and the bound ends a run that never gets there.
        for (int i = 0; i < 20 && cpuRegs.pc != 0x00100018; ++i)
            eeInterpretOne();
        // A failure here leaves only this helper; the calling test still goes on to its own
        // checks.
        ASSERT_EQ(0x00100018u, cpuRegs.pc);
    }

    void RunIop(u32 coprocessorWord)
    {
        const std::vector<u32> words = loop(coprocessorWord);
        std::memcpy(iopMemory + 0x3000, words.data(), words.size() * 4);
        std::memset(iopRegs.gpr, 0, sizeof iopRegs.gpr);
        iopRegs.pc = 0x3000;
        for (int i = 0; i < 20 && iopRegs.pc != 0x3018; ++i)
            iopInterpretOne();
        ASSERT_EQ(0x3018u, iopRegs.pc);
    }

    std::vector<std::string> Lines() const
    {
        // The trace is written through a buffered stream and read through a second one, so
        // unflushed lines would be missed.
        std::fflush(file);
        std::vector<std::string> lines;
        // The whole file is read from its start, so lines of earlier runs in the same test are
        // returned too. Binary mode keeps the \r\n pairs that the split relies on.
        FILE* in = std::fopen(path.c_str(), "rb");
        std::string text;
        char chunk[512];
        size_t got;
        while (in && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            text.append(chunk, got);
        if (in) std::fclose(in);
        size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        // After the last \r\n nothing may remain; an empty log passes with 0 == 0.
        EXPECT_EQ(at, text.size()) << "every line ends with its line end";
        return lines;
    }

    // Each line: the source's prefix with the instruction's pc and some cycle count, then the
    // trace line of the word at that pc.
    void ExpectLines(const std::vector<Expected>& expected) const
    {
        const std::vector<std::string> lines = Lines();
        // Stops on a count mismatch, which also keeps expected[i] below in range.
        ASSERT_EQ(expected.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            char head[32];
            std::snprintf(head, sizeof head, "%-4s(%8.8x ", expected[i].prefix, expected[i].pc);
            EXPECT_EQ(head, lines[i].substr(0, std::strlen(head))) << i;
            const size_t body = lines[i].find("): ");
            ASSERT_NE(std::string::npos, body) << lines[i];
            // For "eDis(00100000 " the head is 14 characters, so "): " must stand at 22. The cycle
            // count's value is not compared, only its width.
            EXPECT_EQ(std::strlen(head) + 8, body) << "eight digits of cycle count: " << lines[i];
            EXPECT_EQ(expected[i].line, lines[i].substr(body + 3)) << i;
        }
    }

    TraceLogConfig savedTrace;
    std::string path;
    FILE* file = nullptr;
};

const u32 addS = 0x46020800; // add.s f0, f1, f2
const u32 mfc0 = 0x400a4800; // mfc0 t2, Count
const u32 rtps = 0x4a180001; // the GTE's RTPS

// clang-format off
const std::vector<Expected> eeCoreLines = {
    {0x00100000, "eDis", "(24080002) ADDIU  \t00000000_00000000 (t0),00000000 (r0),0002 (2),"},
    {0x00100004, "eDis", "(2508ffff) ADDIU  \t00000000_00000002 (t0),00000002 (t0),ffff (65535),"},
    {0x00100008, "eDis", "(1500fffe) BNE    \t00000000_00000001 (t0),00000000_00000000 (r0),00100004,"},
    {0x0010000c, "eDis", "(01284825) OR     \t00000000_00000000 (t1),00000000_00000000 (t1),00000000_00000001 (t0),"},
    {0x00100004, "eDis", "(2508ffff) ADDIU  \t00000000_00000001 (t0),00000001 (t0),ffff (65535),"},
    {0x00100008, "eDis", "(1500fffe) BNE    \t00000000_00000000 (t0),00000000_00000000 (r0),00100004,"},
    {0x0010000c, "eDis", "(01284825) OR     \t00000000_00000001 (t1),00000000_00000001 (t1),00000000_00000000 (t0),"},
};
const Expected eeNop = {0x00100014, "eDis", "(00000000) NOP    \t"};
// Values are those before the instruction runs: f0 still shows 0, not the sum 3.5.
const Expected eeAddS = {0x00100010, "eDis", "(46020800) ADDs   \t0.000000 (FPR0),1.500000 (FPR1),2.000000 (FPR2),"};

const std::vector<Expected> iopCoreLines = {
    {0x00003000, "iDis", "00003000 24080002: ADDIU  , 00000000 (t0), 00000000 (r0), 0002 (2),"},
    {0x00003004, "iDis", "00003004 2508ffff: ADDIU  , 00000002 (t0), 00000002 (t0), ffff (65535),"},
    {0x00003008, "iDis", "00003008 1500fffe: BNE    , 00000001 (t0), 00000000 (r0), 00003004,"},
    {0x0000300c, "iDis", "0000300c 01284825: OR     , 00000000 (t1), 00000000 (t1), 00000001 (t0),"},
    {0x00003004, "iDis", "00003004 2508ffff: ADDIU  , 00000001 (t0), 00000001 (t0), ffff (65535),"},
    {0x00003008, "iDis", "00003008 1500fffe: BNE    , 00000000 (t0), 00000000 (r0), 00003004,"},
    {0x0000300c, "iDis", "0000300c 01284825: OR     , 00000001 (t1), 00000001 (t1), 00000000 (t0),"},
};
const Expected iopNop = {0x00003014, "iDis", "00003014 00000000: NOP    ,"};
const Expected iopRtps = {0x00003010, "iDis", "00003010 4a180001: RTPS   ,"};
// clang-format on

std::vector<Expected> with(std::vector<Expected> lines, std::initializer_list<Expected> more)
{
    // The list was taken by value, so the shared tables stay as they are.
    lines.insert(lines.end(), more);
    return lines;
}

TEST_F(TraceLines, TheEeCoreSourceGetsEveryExecutedNonCoprocessorInstruction)
{
    // FPU stays off, so the line count of 8 proves that add.s left no line.
    Switch(true, 3, 0, {&eeTraceLog.R5900});
    RunEe(addS);
    ExpectLines(with(eeCoreLines, {eeNop}));
}

TEST_F(TraceLines, TheFpuInstructionAppearsOnlyWhileItsSourceIsOn)
{
    Switch(true, 3, 0, {&eeTraceLog.R5900, &eeTraceLog.FPU});
    RunEe(addS);
    ExpectLines(with(eeCoreLines, {eeAddS, eeNop}));
}

TEST_F(TraceLines, ACop0InstructionGoesToTheCop0SourceAlone)
{
    Switch(true, 3, 0, {&eeTraceLog.COP0, &eeTraceLog.FPU});
    RunEe(mfc0);
    // ExpectLines needs a fixed text, but the value of Count is not fixed, so the line is checked
    // around it.
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("eDis(00100010 ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("): (400a4800) MFC0   \t00000000 (t2),")) << lines[0];
    // " (Count)," is nine characters long.
    EXPECT_EQ(" (Count),", lines[0].substr(lines[0].size() - 9)) << lines[0];
}

TEST_F(TraceLines, NothingIsWrittenWhileTracingIsOff)
{
    const struct {
        bool master;
        u32 eeBits;
        u32 iopBits;
        const char* why;
    } offs[] = {
        {false, 3, 3, "the master switch is off"},
        {true, 1, 1, "the disassembly group is off"},
    };
    for (const auto& off : offs) {
        // Every source used by the two runs is on, so only the switch named in the row can silence
        // them.
        Switch(
            off.master, off.eeBits, off.iopBits,
            {&eeTraceLog.R5900, &eeTraceLog.FPU, &eeTraceLog.COP0, &iopTraceLog.R3000A, &iopTraceLog.COP2});
        RunEe(addS);
        RunIop(rtps);
        EXPECT_TRUE(Lines().empty()) << off.why;
    }
}

TEST_F(TraceLines, TheIopCoreSourceGetsEveryExecutedNonGteInstruction)
{
    // The GTE word still executes, but with COP2 off it must not show up under R3000A.
    Switch(true, 0, 3, {&iopTraceLog.R3000A});
    RunIop(rtps);
    ExpectLines(with(iopCoreLines, {iopNop}));
}

TEST_F(TraceLines, AGteWordGoesToTheCop2Source)
{
    Switch(true, 0, 3, {&iopTraceLog.R3000A, &iopTraceLog.COP2});
    RunIop(rtps);
    // The order matters: the RTPS line falls between the loop and the NOP, as executed.
    ExpectLines(with(iopCoreLines, {iopRtps, iopNop}));
}

} // namespace
