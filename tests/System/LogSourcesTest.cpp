/*
 * Checks the trace and console log sources: when one is active, the names and texts it carries,
 * the prefix of its lines and where they are written. The sources, coreConfig.Trace, emuLogFile
 * and the processor registers are globals, so the fixture switches the listed sources off before
 * each test and restores the trace settings after it. A trace line is made from the source's
 * prefix, which reads the program counter and cycle of its processor, followed by the formatted
 * text, and goes to emuLogFile if that is set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "IoTestHelpers.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "Utilities/FastFormat.h"
#include "Utilities/HostInfo.h"
#include "core/base/EeRegisters.h"
#include "core/iop/IopCore.h"

namespace
{

class TraceLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedTrace = coreConfig.Trace;
        // Starts each test with the trace sources off, whatever ran before. The console sources
        // are not switched here.
        for (TraceLogSource* source : traceLogSourceList)
            source->SetEnabled(false);
    }
    void TearDown() override
    {
        coreConfig.Trace = savedTrace;
        // The sources are left off, not returned to an earlier state; only the trace settings are
        // saved and put back.
        for (TraceLogSource* source : traceLogSourceList)
            source->SetEnabled(false);
        // A test that stops early must not leave this pointing at its own file for the next one.
        emuLogFile = nullptr;
    }

    // The text is copied into the returned string, since the buffer it was built in ends with this
    // call.
    static std::string PrefixOf(const TraceLogSource& source)
    {
        FastFormatNarrow buffer;
        source.AppendPrefix(buffer);
        return buffer.c_str();
    }

    TraceLogConfig savedTrace;
};

TEST_F(TraceLogTest, EverySourceStartsSwitchedOff)
{
    // A newly built configuration shows the default; the global one may have been changed by other
    // code in the process.
    const CoreConfig defaults;
    EXPECT_FALSE(defaults.Trace.Enabled);
    // SetUp does not touch these, so what is seen here is the state they were constructed with.
    const LogSource* const console[] = {&consoleLogElf,      &consoleLogEeRecPerf, &consoleLogEeOut,
                                        &consoleLogIopOut,   &consoleLogDeci2,     &consoleLogSysEvents,
                                        &consoleLogAppEvents};
    for (const LogSource* source : console)
        EXPECT_FALSE(source->IsActive()) << source->GetName();
}

TEST_F(TraceLogTest, IsActiveTakesTheMasterSwitchTheFlagAndBothGroupBits)
{
    // Bit 0 of a processor's bits switches its whole group, and a subgroup needs its own bit as
    // well: bit 1 for Disasm, bit 2 for Registers, bit 3 for Events. So 5 (bits 0 and 2) lets
    // eeTraceLog.IPU through, while 3 (bits 0 and 1) does not do so for HwRegs. The SIF source
    // looks at its own flag alone, neither at the master switch nor at the bits.
    const struct {
        const char* why;
        const TraceLogSource* source;
        bool master;
        u32 eeBits;
        u32 iopBits;
        bool enabled;
        bool active;
    } cases[] = {
        {"EE base, all on", &eeTraceLog.Bios, true, 1, 0, true, true},
        {"EE base, master off", &eeTraceLog.Bios, false, 0xF, 0xF, true, false},
        {"EE base, flag off", &eeTraceLog.Bios, true, 0xF, 0xF, false, false},
        {"EE base, no bit 0", &eeTraceLog.MSKPATH3, true, 0xE, 0xF, true, false},
        {"EE base reads the EE bits", &eeTraceLog.GIFtags, true, 0, 1, true, false},
        {"EE.Disasm, bits 0 and 1", &eeTraceLog.R5900, true, 3, 0, true, true},
        {"EE.Disasm, bit 1 alone", &eeTraceLog.FPU, true, 2, 0, true, false},
        {"EE.Disasm, bit 0 alone", &eeTraceLog.Cache, true, 1, 0, true, false},
        {"EE.Registers, bits 0 and 2", &eeTraceLog.IPU, true, 5, 0, true, true},
        {"EE.Registers, bits 0 and 1", &eeTraceLog.HwRegs, true, 3, 0, true, false},
        {"EE.Events, bits 0 and 3", &eeTraceLog.Counters, true, 9, 0, true, true},
        {"EE.Events, bit 3 alone", &eeTraceLog.DmaCtrl, true, 8, 0, true, false},
        {"EE.Events, master off", &eeTraceLog.GIF, false, 9, 0, true, false},
        {"IOP base reads the IOP bits", &iopTraceLog.Pad, true, 0, 1, true, true},
        {"IOP base, EE bits only", &iopTraceLog.Bios, true, 0xF, 0, true, false},
        {"IOP.Disasm", &iopTraceLog.COP2, true, 0, 3, true, true},
        {"IOP.Disasm, no bit 0", &iopTraceLog.R3000A, true, 0, 2, true, false},
        {"IOP.Registers", &iopTraceLog.DmaRegs, true, 0, 5, true, true},
        {"IOP.Events", &iopTraceLog.CDVD, true, 0, 9, true, true},
        {"IOP.Events, bits 0 to 2", &iopTraceLog.DmaCtrl, true, 0, 7, true, false},
        {"SIF, master off", &sifTraceLog, false, 0, 0, true, true},
        {"SIF, flag off", &sifTraceLog, true, 0xF, 0xF, false, false},
    };
    for (const auto& c : cases) {
        // All three settings are written for each row, so no row depends on the one before.
        coreConfig.Trace.Enabled = c.master;
        coreConfig.Trace.EE.bitset = c.eeBits;
        coreConfig.Trace.IOP.bitset = c.iopBits;
        // The table holds pointers to const because IsActive needs no more; only the switch itself
        // has to cast that away.
        const_cast<TraceLogSource*>(c.source)->SetEnabled(c.enabled);
        EXPECT_EQ(c.active, c.source->IsActive()) << c.why;
        const_cast<TraceLogSource*>(c.source)->SetEnabled(false);
    }
}

TEST_F(TraceLogTest, TheListGivesTheStoredKeysInItsOwnOrder)
{
    // A key is the category, a dot and the name. SIF has an empty category, so its key begins with
    // the dot. Order and spelling are both compared exactly, so renaming or moving a source shows
    // up here.
    const std::vector<std::wstring> keys = {
        L".SIF",
        L"EE.Bios",
        L"EE.Memory",
        L"EE.Disasm.R5900",
        L"EE.Disasm.COP0",
        L"EE.Disasm.FPU",
        L"EE.Disasm.VUmacro",
        L"EE.Disasm.Cache",
        L"EE.Registers.HwRegs",
        L"EE.Registers.UnknownRegs",
        L"EE.Registers.DmaRegs",
        L"EE.Registers.IPU",
        L"EE.GIFtags",
        L"EE.VIFcodes",
        L"EE.MSKPATH3",
        L"EE.Events.DmaCtrl",
        L"EE.Events.Counters",
        L"EE.Events.MFIFO",
        L"EE.Events.VIF",
        L"EE.Events.GIF",
        L"IOP.Bios",
        L"IOP.Memorycards",
        L"IOP.Pad",
        L"IOP.Disasm.R3000A",
        L"IOP.Disasm.COP2/GPU",
        L"IOP.Disasm.Memory",
        L"IOP.Registers.HwRegs",
        L"IOP.Registers.UnknownRegs",
        L"IOP.Registers.DmaRegs",
        L"IOP.Events.DmaCrl",
        L"IOP.Events.Counters",
        L"IOP.Events.CDVD",
    };
    std::vector<std::wstring> listed;
    for (const TraceLogSource* source : traceLogSourceList)
        listed.push_back((source->GetCategory() + L"." + source->GetName()).ToStdWstring());
    EXPECT_EQ(keys, listed);
}

TEST_F(TraceLogTest, DescriptorTexts)
{
    const struct {
        const LogSource* source;
        const wxChar* shortName;
        const wxChar* description;
    } cases[] = {
        {&eeTraceLog.FPU, L"COP1/FPU", L"Disasm of the EE's floating point unit (FPU) only."},
        {&eeTraceLog.HwRegs, L"Hardware Regs",
         L"All known hardware register accesses (very slow!); not including sub filter options below."},
        {&eeTraceLog.MFIFO, L"Scratchpad MFIFO", L"Scratchpad's MFIFO activity."},
        {&iopTraceLog.COP2, L"COP2", L"Disasm of the IOP's GPU co-processor instructions."},
        {&iopTraceLog.DmaCtrl, L"DMA Controller", L"Actual DMA event processing and data transfer logs."},
        {&sifTraceLog, L"SIF (EE <-> IOP)", L""},
        {&consoleLogElf, L"ELF", L"Dumps detailed information for PS2 executables (ELFs)."},
        {&consoleLogEeRecPerf, L"EErec Performance",
         L"Logs manual protection, split blocks, and other things that might impact performance."},
        {&consoleLogEeOut, L"EE Console", L"Shows the game developer's logging text (EE processor)"},
        {&consoleLogIopOut, L"IOP Console", L"Shows the game developer's logging text (IOP processor)"},
        {&consoleLogDeci2, L"DECI2 Console", L"Shows DECI2 debugging logs (EE processor)"},
        {&consoleLogSysEvents, L"SysVM Control Events",
         L"Logs events as they are passed to the PS2 virtual machine."},
        {&consoleLogAppEvents, L"App Events",
         L"Includes idle event processing and some other uncommon event usages."},
    };
    for (const auto& c : cases) {
        // Both sides are turned into wxString so that the characters are compared and not the
        // addresses of two literals.
        EXPECT_EQ(wxString(c.shortName), wxString(c.source->GetShortName()));
        EXPECT_EQ(wxString(c.description), c.source->GetDescription()) << c.shortName;
    }
    // The name is the short form used in keys and may differ from the display text: "EErecPerf"
    // here, "EErec Performance" in the table above.
    EXPECT_EQ(L"EErecPerf", consoleLogEeRecPerf.GetName());
    EXPECT_EQ(L"IOPout", consoleLogIopOut.GetName());
    EXPECT_EQ(L"SysEvents", consoleLogSysEvents.GetName());
    EXPECT_EQ(L"AppEvents", consoleLogAppEvents.GetName());
    EXPECT_EQ(Color_Gray, consoleLogElf.GetColor());
    EXPECT_EQ(6, static_cast<int>(consoleLogEeRecPerf.GetColor()));
    EXPECT_EQ(wxString(), consoleLogElf.GetCategory());
}

TEST_F(TraceLogTest, LinesBeginWithTheProcessorsPcAndCycle)
{
    // The values are chosen so that the EE and IOP numbers cannot be mistaken for each other, and
    // so that leading zeros and a set top bit both appear in the eight hex digits.
    cpuRegs.pc = 0x00100008;
    cpuRegs.cycle = 0x1234;
    iopRegs.pc = 0xbfc00010;
    iopRegs.cycle = 0x8000002a;
    EXPECT_EQ("eCnt(00100008 00001234): ", PrefixOf(eeTraceLog.Counters));
    EXPECT_EQ("EE  (00100008 00001234): ", PrefixOf(eeTraceLog.Bios)) << "padded to four";
    // Four characters is the least width of the tag and not its limit, so this longer one pushes
    // the bracket to the right.
    EXPECT_EQ("MSKPATH3(00100008 00001234): ", PrefixOf(eeTraceLog.MSKPATH3)) << "never cut";
    // Shares its tag with the VIF source below and adds the start of a name after the prefix,
    // which the message text then completes.
    EXPECT_EQ("VIF (00100008 00001234): vifCode_", PrefixOf(eeTraceLog.VIFcodes));
    EXPECT_EQ("VIF (00100008 00001234): ", PrefixOf(eeTraceLog.VIF));
    EXPECT_EQ("iCnt(bfc00010 8000002a): ", PrefixOf(iopTraceLog.Counters));
    EXPECT_EQ("Mcd (bfc00010 8000002a): ", PrefixOf(iopTraceLog.Memorycards));
    EXPECT_EQ("", PrefixOf(sifTraceLog));
}

TEST_F(TraceLogTest, WriteGoesToTheLogFileOnlyWhileItIsOpenAndFlushesEachLine)
{
    cpuRegs.pc = 0x00100008;
    cpuRegs.cycle = 0x1234;
    emuLogFile = nullptr;
    // The result is false here and also below where the line is written, so it does not tell a
    // caller whether anything reached the file.
    EXPECT_FALSE(eeTraceLog.Counters.Write("lost %d", 1));

    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const wxString path = folder / L"emuLog.txt";
    FILE* const file = std::fopen(wxStringToUtf8(path).data(), "w");
    ASSERT_NE(nullptr, file);
    emuLogFile = file;
    EXPECT_FALSE(eeTraceLog.Counters.Write("vsync %d of %s", 7, "ntsc"));
    // Read through another handle while this one stays open: only a flushed line is there.
    EXPECT_EQ("eCnt(00100008 00001234): vsync 7 of ntsc\r\n", readFileBytes(path));
    EXPECT_FALSE(sifTraceLog.Write("%s", "fifo"));
    // Writes the text without a prefix; the SIF line before it has none either, as that source's
    // prefix is empty.
    traceLogWriteLine("plain");
    EXPECT_EQ("eCnt(00100008 00001234): vsync 7 of ntsc\r\nfifo\r\nplain\r\n", readFileBytes(path));
    // Cleared before the close, so that nothing can write through a pointer to a closed file.
    emuLogFile = nullptr;
    std::fclose(file);
}

} // namespace
