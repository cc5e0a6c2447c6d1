/*
 * Checks that the emulator's settings record keeps its defaults, its bit layout and its text form.
 * The fixture runs the same CoreConfig::LoadSave in both directions: save gives it an
 * IniSettingsWriter and returns the bytes of the resulting file, and load gives it an
 * IniSettingsReader over a string. Saved output is compared with a golden file, while loaded
 * records are compared field by field, along with the warnings caught by the shared
 * ConsoleRecorder. Further tests work on the record directly: fix lists, clamp modes, the CPU
 * consistency check, and the Equals and CopyFrom pair.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>

#include "IoTestHelpers.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/IniSettings.h"

namespace
{

// A config object read from text, counting the flushes that a settings pass asks for.
class CountingConfig : public wxFileConfig
{
public:
    explicit CountingConfig(wxInputStream& stream) : wxFileConfig(stream) {}
    // Counts first and then forwards, so the base class still does its own work and its result
    // reaches the caller.
    bool Flush(bool currentOnly = false) override
    {
        ++flushes;
        return wxFileConfig::Flush(currentOnly);
    }
    int flushes = 0;
};

// The expected file as raw bytes. Tests compare it byte for byte, so a renamed key, a changed
// default or a different key order shows up as a failure. Changing a default therefore means
// updating this file too.
std::string goldenDefaults()
{
    return readFileBytes(wxString::FromUTF8(LUDRA_SYSTEM_TEST_DATA "/CoreConfigDefaults.ini"));
}

// Gives each test a temporary folder and an empty console record. The recorder is shared between
// tests, which is why SetUp clears it: a warning left by an earlier test would break the checks
// that expect no output.
class CoreConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder to write to.
        ASSERT_TRUE(folder.Ok());
        ConsoleRecorder::Get().Install();
        ConsoleRecorder::Get().Clear();
    }

    // Runs a saving pass into an empty in-memory config, writes that to vm.ini and returns the
    // file's bytes. A second call within one test replaces the file. When flushesInPass is given,
    // it receives the number of flushes counted up to the end of LoadSave.
    std::string save(CoreConfig& record, int* flushesInPass = nullptr)
    {
        wxStringInputStream empty(wxEmptyString);
        CountingConfig config(empty);
        {
            // The inner scope ends the writer's life before the config is saved to the file. The
            // flush count is taken while the writer still exists, so nothing its destructor or the
            // later Save might do is included.
            IniSettingsWriter writer(config);
            record.LoadSave(writer);
            if (flushesInPass) *flushesInPass = config.flushes;
        }
        const wxString path = folder / L"vm.ini";
        wxFileOutputStream file(path);
        EXPECT_TRUE(config.Save(file));
        // Closed before the file is opened again for reading, so that the read sees the complete
        // output.
        file.Close();
        return readFileBytes(path);
    }

    // Applies ini text on top of whatever the record already holds. It does not reset the record
    // first, and several tests depend on that to see which fields a missing key leaves alone.
    static void load(CoreConfig& record, const std::string& text)
    {
        wxStringInputStream stream(wxString::FromUTF8(text.c_str()));
        wxFileConfig config(stream);
        IniSettingsReader reader(config);
        record.LoadSave(reader);
    }

    TempFolder folder;
};

TEST_F(CoreConfigTest, AFreshRecordHoldsTheDefaults)
{
    const CoreConfig c;
    // 0x64 is bits 2, 5 and 6: EnablePatches, BackupSavestate and McdEnableEjection, going by the
    // bit table in the next test.
    EXPECT_EQ(0x64u, c.bitset);
    // 0x47F is bits 0 to 6 and bit 10: the four recompilers, both microVU switches, vuOverflow and
    // fpuOverflow.
    EXPECT_EQ(0x47Fu, c.Cpu.Recompiler.bitset);
    // In the SSE control register, 0xFFC0 sets flush-to-zero (bit 15), round toward zero (bits
    // 13-14), the six exception masks (bits 7-12) and denormals-are-zero (bit 6). The sticky
    // exception flags in bits 0-5 are clear.
    EXPECT_EQ(0xFFC0u, c.Cpu.sseMXCSR.bitmask);
    EXPECT_EQ(0xFFC0u, c.Cpu.sseVUMXCSR.bitmask);
    // Bits 1 to 3: IntcStat, WaitLoop and vuFlagHack.
    EXPECT_EQ(0xEu, c.Speedhacks.bitset);
    EXPECT_EQ(0, c.Speedhacks.EECycleRate);
    EXPECT_EQ(0, c.Speedhacks.VUCycleSteal);
    EXPECT_EQ(0u, c.Gamefixes.bitset);
    // Every bit is on except bit 0, the Enabled switch, so the individual profiler choices are
    // already made when profiling is turned on.
    EXPECT_EQ(0xFFFFFFFEu, c.Profiler.bitset);
    EXPECT_FALSE(c.Trace.Enabled);
    EXPECT_EQ(0u, c.Trace.EE.bitset);
    EXPECT_EQ(0u, c.Trace.IOP.bitset);
    EXPECT_FALSE(c.FastBoot);

    const GsConfig& gs = c.Gs;
    EXPECT_FALSE(gs.SynchronousDURO);
    EXPECT_FALSE(gs.DisableOutput);
    EXPECT_EQ(2u, gs.VsyncQueueSize);
    EXPECT_TRUE(gs.FrameLimitEnable);
    EXPECT_FALSE(gs.FrameSkipEnable);
    EXPECT_FALSE(gs.VsyncEnable);
    EXPECT_FALSE(gs.ManagedVsync);
    EXPECT_EQ(GsRegion_NTSC, gs.DefaultRegionMode);
    EXPECT_EQ(2u, gs.FramesToDraw);
    EXPECT_EQ(2u, gs.FramesToSkip);
    // FixedInt<100> stores hundredths in Raw: 100 is 1.00, 5994 is 59.94 and 5000 is 50.00.
    EXPECT_EQ(100, gs.LimitScalar.Raw);
    EXPECT_EQ(5994, gs.FramerateNTSC.Raw);
    EXPECT_EQ(5000, gs.FrameratePAL.Raw);
    EXPECT_TRUE(c.BiosFilename.GetFullPath().IsEmpty());
}

// Each named switch is the bit its word documents: the readers use the names, the file the words.
TEST_F(CoreConfigTest, EveryNamedSwitchIsItsBit)
{
    // One named switch, how to toggle it, which word it should appear in and at which bit. The
    // setters use XOR, so the same check works for switches that are on by default and for those
    // that are off.
    struct Case {
        const char* name;
        std::function<void(CoreConfig&)> set;
        std::function<u32(const CoreConfig&)> word;
        int bit;
    };
    const auto core = [](const CoreConfig& c) { return c.bitset; };
    const auto rec = [](const CoreConfig& c) { return c.Cpu.Recompiler.bitset; };
    const auto hack = [](const CoreConfig& c) { return c.Speedhacks.bitset; };
    const auto fix = [](const CoreConfig& c) { return c.Gamefixes.bitset; };
    const auto prof = [](const CoreConfig& c) { return c.Profiler.bitset; };
    const auto ee = [](const CoreConfig& c) { return c.Trace.EE.bitset; };
    // The bit numbers are also the storage format, since the file holds whole words for some
    // groups. Moving a switch would change the meaning of saved values. The game fixes listed here
    // are a selection; SetFixesFromList below covers their bit numbers from 0 to 13.
    const Case cases[] = {
        {"CdvdVerboseReads", [](CoreConfig& c) { c.CdvdVerboseReads ^= 1; }, core, 0},
        {"CdvdDumpBlocks", [](CoreConfig& c) { c.CdvdDumpBlocks ^= 1; }, core, 1},
        {"EnablePatches", [](CoreConfig& c) { c.EnablePatches ^= 1; }, core, 2},
        {"EnableCheats", [](CoreConfig& c) { c.EnableCheats ^= 1; }, core, 3},
        {"FastBoot", [](CoreConfig& c) { c.FastBoot ^= 1; }, core, 4},
        {"BackupSavestate", [](CoreConfig& c) { c.BackupSavestate ^= 1; }, core, 5},
        {"McdEnableEjection", [](CoreConfig& c) { c.McdEnableEjection ^= 1; }, core, 6},
        {"MultitapPort0_Enabled", [](CoreConfig& c) { c.MultitapPort0_Enabled ^= 1; }, core, 7},
        {"MultitapPort1_Enabled", [](CoreConfig& c) { c.MultitapPort1_Enabled ^= 1; }, core, 8},
        {"ConsoleToStdio", [](CoreConfig& c) { c.ConsoleToStdio ^= 1; }, core, 9},
        {"HostFs", [](CoreConfig& c) { c.HostFs ^= 1; }, core, 10},
        {"EnableEE", [](CoreConfig& c) { c.Cpu.Recompiler.EnableEE ^= 1; }, rec, 0},
        {"EnableIOP", [](CoreConfig& c) { c.Cpu.Recompiler.EnableIOP ^= 1; }, rec, 1},
        {"EnableVU0", [](CoreConfig& c) { c.Cpu.Recompiler.EnableVU0 ^= 1; }, rec, 2},
        {"EnableVU1", [](CoreConfig& c) { c.Cpu.Recompiler.EnableVU1 ^= 1; }, rec, 3},
        {"UseMicroVU0", [](CoreConfig& c) { c.Cpu.Recompiler.UseMicroVU0 ^= 1; }, rec, 4},
        {"UseMicroVU1", [](CoreConfig& c) { c.Cpu.Recompiler.UseMicroVU1 ^= 1; }, rec, 5},
        {"vuOverflow", [](CoreConfig& c) { c.Cpu.Recompiler.vuOverflow ^= 1; }, rec, 6},
        {"vuExtraOverflow", [](CoreConfig& c) { c.Cpu.Recompiler.vuExtraOverflow ^= 1; }, rec, 7},
        {"vuSignOverflow", [](CoreConfig& c) { c.Cpu.Recompiler.vuSignOverflow ^= 1; }, rec, 8},
        {"vuUnderflow", [](CoreConfig& c) { c.Cpu.Recompiler.vuUnderflow ^= 1; }, rec, 9},
        {"fpuOverflow", [](CoreConfig& c) { c.Cpu.Recompiler.fpuOverflow ^= 1; }, rec, 10},
        {"fpuExtraOverflow", [](CoreConfig& c) { c.Cpu.Recompiler.fpuExtraOverflow ^= 1; }, rec, 11},
        {"fpuFullMode", [](CoreConfig& c) { c.Cpu.Recompiler.fpuFullMode ^= 1; }, rec, 12},
        {"StackFrameChecks", [](CoreConfig& c) { c.Cpu.Recompiler.StackFrameChecks ^= 1; }, rec, 13},
        {"PreBlockCheckEE", [](CoreConfig& c) { c.Cpu.Recompiler.PreBlockCheckEE ^= 1; }, rec, 14},
        {"PreBlockCheckIOP", [](CoreConfig& c) { c.Cpu.Recompiler.PreBlockCheckIOP ^= 1; }, rec, 15},
        {"EnableEECache", [](CoreConfig& c) { c.Cpu.Recompiler.EnableEECache ^= 1; }, rec, 16},
        {"fastCDVD", [](CoreConfig& c) { c.Speedhacks.fastCDVD ^= 1; }, hack, 0},
        {"IntcStat", [](CoreConfig& c) { c.Speedhacks.IntcStat ^= 1; }, hack, 1},
        {"WaitLoop", [](CoreConfig& c) { c.Speedhacks.WaitLoop ^= 1; }, hack, 2},
        {"vuFlagHack", [](CoreConfig& c) { c.Speedhacks.vuFlagHack ^= 1; }, hack, 3},
        {"vuThread", [](CoreConfig& c) { c.Speedhacks.vuThread ^= 1; }, hack, 4},
        {"VuAddSubHack", [](CoreConfig& c) { c.Gamefixes.VuAddSubHack ^= 1; }, fix, 0},
        {"FpuMulHack", [](CoreConfig& c) { c.Gamefixes.FpuMulHack ^= 1; }, fix, 3},
        {"EETimingHack", [](CoreConfig& c) { c.Gamefixes.EETimingHack ^= 1; }, fix, 7},
        {"OPHFlagHack", [](CoreConfig& c) { c.Gamefixes.OPHFlagHack ^= 1; }, fix, 9},
        {"DMABusyHack", [](CoreConfig& c) { c.Gamefixes.DMABusyHack ^= 1; }, fix, 10},
        {"VIFFIFOHack", [](CoreConfig& c) { c.Gamefixes.VIFFIFOHack ^= 1; }, fix, 11},
        {"GIFReverseHack", [](CoreConfig& c) { c.Gamefixes.GIFReverseHack ^= 1; }, fix, 13},
        {"Profiler.Enabled", [](CoreConfig& c) { c.Profiler.Enabled ^= 1; }, prof, 0},
        {"RecBlocks_VU1", [](CoreConfig& c) { c.Profiler.RecBlocks_VU1 ^= 1; }, prof, 4},
        {"EE.Base", [](CoreConfig& c) { c.Trace.EE.Base ^= 1; }, ee, 0},
        {"EE.Events", [](CoreConfig& c) { c.Trace.EE.Events ^= 1; }, ee, 3},
    };
    for (const Case& k : cases) {
        // A fresh record per row, so that toggles do not add up. The whole word is compared, which
        // also catches a switch that disturbs a neighbour: EnablePatches must turn 0x64 into
        // exactly 0x60.
        CoreConfig c;
        const u32 before = k.word(c);
        k.set(c);
        EXPECT_EQ(before ^ (1u << k.bit), k.word(c)) << k.name;
    }
}

TEST_F(CoreConfigTest, SavingTheDefaultsWritesEveryKeyInOrder)
{
    CoreConfig c;
    int flushes = 0;
    // The pass has finished by the time this statement ends, so the flush count is ready for the
    // next check.
    EXPECT_EQ(goldenDefaults(), save(c, &flushes));
    EXPECT_EQ(1, flushes) << "the pass flushes the file once before it leaves the group";
}

TEST_F(CoreConfigTest, TheFastBootBitIsNeverStoredAndSurvivesALoad)
{
    CoreConfig c;
    // FastBoot is bit 4 (0x10) of the core word. The saved bytes must be the same as for a record
    // without it.
    c.FastBoot = true;
    EXPECT_EQ(goldenDefaults(), save(c));
    // The golden file has no key for the bit, so loading it leaves the bit set: 0x64 | 0x10 =
    // 0x74.
    load(c, goldenDefaults());
    EXPECT_TRUE(c.FastBoot);
    EXPECT_EQ(0x74u, c.bitset);
    // The other direction: a load must not switch the bit on either.
    c.FastBoot = false;
    load(c, goldenDefaults());
    EXPECT_FALSE(c.FastBoot);
}

TEST_F(CoreConfigTest, LoadingAnEmptyFileKeepsEveryField)
{
    CoreConfig c;
    // The three values differ from the defaults, so a load that put defaults in place of missing
    // keys would be noticed. 0x2A is fixes 1, 3 and 5, and 4800 is 48.00 frames.
    c.Gamefixes.bitset = 0x2A;
    c.Gs.FrameratePAL = FixedInt<100>::FromRaw(4800);
    c.Speedhacks.EECycleRate = 2;
    CoreConfig expected;
    // Taken before the load, as the state that must come out unchanged. A missing key is normal
    // and must not cause a warning either.
    expected.CopyFrom(c);
    load(c, "");
    EXPECT_TRUE(CoreConfig::Equals(expected, c));
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

TEST_F(CoreConfigTest, LoadingAHandWrittenFile)
{
    CoreConfig c;
    c.Gamefixes.bitset = 1u << Fix_SkipMpeg; // no key below: stays
    c.Cpu.sseMXCSR.bitmask = 0xFFC0 | 0x3F;  // the exception flags are not stored either
    // Names just a few keys per group, so the checks below cover both sides: the keys given take
    // effect, and fields without a key keep their earlier value.
    load(c, "[EmuCore]\n"
            "EnableCheats=enabled\n"
            "EnablePatches=disabled\n"
            "[EmuCore/Speedhacks]\n"
            "EECycleRate=1\n"
            "VUCycleSteal=3\n"
            "vuThread=enabled\n"
            "[EmuCore/CPU]\n"
            "FPU.Roundmode=0\n"
            "VU.FlushToZero=disabled\n"
            "[EmuCore/CPU/Recompiler]\n"
            "EnableEECache=enabled\n"
            "EnableEE=disabled\n"
            "[EmuCore/GS]\n"
            "DefaultRegionMode=pal\n"
            "FramerateNTSC=60.00\n"
            "LimitScalar=1.5\n"
            "VsyncQueueSize=5\n"
            "[EmuCore/TraceLog]\n"
            "Enabled=enabled\n"
            "IOP.bitset=9\n");
    // EnablePatches (0x4) goes off and EnableCheats (0x8) comes on: 0x64 becomes 0x68.
    EXPECT_EQ(0x64u - 0x4 + 0x8, c.bitset);
    EXPECT_EQ(1, c.Speedhacks.EECycleRate);
    EXPECT_EQ(3, c.Speedhacks.VUCycleSteal);
    // vuThread adds 0x10 to the default 0xE. The cycle numbers are separate fields and do not show
    // in this word.
    EXPECT_EQ(0x1Eu, c.Speedhacks.bitset);
    // Round mode 0 clears bits 13-14 and nothing else: 0xFFC0 becomes 0x9FC0, and the exception
    // flags set above bring it to 0x9FFF.
    EXPECT_EQ((0xFFC0u & ~0x6000u) | 0x3F, c.Cpu.sseMXCSR.bitmask) << "only bits 13-14 change";
    // Turning VU.FlushToZero off clears bit 15, so 0xFFC0 becomes 0x7FC0. The FPU word keeps its
    // own bit 15, as the two units have separate keys.
    EXPECT_EQ(0x7FC0u, c.Cpu.sseVUMXCSR.bitmask);
    // EnableEE (bit 0) is removed and EnableEECache (bit 16) added: 0x47F - 0x1 + 0x10000.
    EXPECT_EQ(0x1047Eu, c.Cpu.Recompiler.bitset);
    EXPECT_EQ(GsRegion_PAL, c.Gs.DefaultRegionMode);
    // Decimal text becomes hundredths: 60.00 is 6000, and 1.5 with its single decimal is 150.
    EXPECT_EQ(6000, c.Gs.FramerateNTSC.Raw);
    EXPECT_EQ(150, c.Gs.LimitScalar.Raw);
    EXPECT_EQ(5000, c.Gs.FrameratePAL.Raw);
    EXPECT_EQ(5u, c.Gs.VsyncQueueSize);
    EXPECT_EQ(1u << Fix_SkipMpeg, c.Gamefixes.bitset);
    EXPECT_TRUE(c.Trace.Enabled);
    EXPECT_EQ(0u, c.Trace.EE.bitset);
    EXPECT_EQ(9u, c.Trace.IOP.bitset);
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

// The two speed-hack numbers are bytes: a larger number in the file becomes 255, and each key
// warns the first time only, since the front end reads its settings again at every apply. The
// rows run in order, for the whole run of the program.
TEST_F(CoreConfigTest, SpeedHackBytesAboveTheirRangeBecomeTheLargestByte)
{
    // One line of the speed-hack section, the two numbers it must produce and the one warning it
    // must cause.
    struct Case {
        const char* line;
        u8 eeCycleRate, vuCycleSteal;
        const wchar_t* warning; // none when null
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {"EECycleRate=255", 255, 0, nullptr, "the largest byte is kept as it is"},
        {"EECycleRate=256", 255, 0, L"(LoadSettings) Warning: EECycleRate is 256, above its largest value 255; using 255.",
         "one past a byte was cut to 0; now the largest byte, with a warning"},
        {"EECycleRate=70000", 255, 0, nullptr, "the same key warns only once"},
        {"VUCycleSteal=-1", 0, 255, L"(LoadSettings) Warning: VUCycleSteal is 4294967295, above its largest value 255; using 255.",
         "read as unsigned, -1 lies above the range; each key warns once of its own"},
        {"VUCycleSteal=3", 0, 3, nullptr, "within the range nothing is said"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // SetUp clears the recorder once per test, not per row, so a warning from the previous row
        // has to be dropped here.
        ConsoleRecorder::Get().Clear();
        // A new record for each row, so the number the line does not mention is back at its
        // default of 0.
        CoreConfig record;
        load(record, std::string("[EmuCore/Speedhacks]\n") + c.line + "\n");
        EXPECT_EQ(c.eeCycleRate, record.Speedhacks.EECycleRate);
        EXPECT_EQ(c.vuCycleSteal, record.Speedhacks.VUCycleSteal);
        const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        // The full list is compared, so a second line of output would fail the row as well.
        if (c.warning)
            EXPECT_EQ(std::vector<std::wstring>{c.warning}, lines);
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST_F(CoreConfigTest, AnUnknownRegionNameKeepsTheDefaultWithAWarning)
{
    CoreConfig c;
    load(c, "[EmuCore/GS]\nDefaultRegionMode=secam\n");
    EXPECT_EQ(GsRegion_NTSC, c.Gs.DefaultRegionMode);
    // The one expected line together with its colour. The message quotes the rejected text, the
    // key and the name of the value used instead.
    const std::vector<std::pair<std::wstring, int>> warning = {
        {L"(LoadSettings) Warning: Unrecognized value 'secam' on key 'DefaultRegionMode'\n\tUsing the "
         L"default "
         L"setting of 'ntsc'.",
         Color_StrongOrange}};
    EXPECT_EQ(warning, takeColoredLines());
}

TEST_F(CoreConfigTest, SetFixesFromList)
{
    // Each list is split at commas and bars, and empty pieces are passed over. Names match without
    // regard to case, and unknown ones are skipped while the rest still apply. The first row sets
    // bits 0, 3 and 5, giving 0x29.
    const struct {
        const wxChar* list;
        u32 initial;
        u32 expected;
    } cases[] = {
        {L"vuaddsub|FpuMul,,XGKICK", 0, (1u << 0) | (1u << 3) | (1u << 5)},
        {L" FpuMul", 0, 0}, // pieces are not trimmed
        {L"FpuMul ", 0, 0},
        {L"", 0, 0},
        {L",|,", 0, 0},
        {L"nosuchfix|GIFReverse", 0, 1u << 13},
        {L"eetiming", 1u << 10, (1u << 10) | (1u << 7)}, // fixes already set stay set
        {L"VuClipFlag|FpuCompare|FpuNegDiv|IpuWait|SkipMpeg|OPHFlag|DMABusy|VIFFIFO|VIF1Stall", 0,
         (1u << 1) | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) |
             (1u << 12)},
    };
    for (const auto& k : cases) {
        GamefixConfig fixes;
        // The starting bits show that a list adds to the word: eetiming on top of bit 10 gives
        // bits 7 and 10 together.
        fixes.bitset = k.initial;
        fixes.SetFixesFromList(k.list);
        EXPECT_EQ(k.expected, fixes.bitset) << wxString(k.list);
    }
    // The name table has one entry more than there are fixes, and that last entry is null.
    EXPECT_EQ(nullptr, gamefixNames[GamefixId_COUNT]);
}

TEST_F(CoreConfigTest, GetFixAndSetFix)
{
    GamefixConfig fixes;
    // A fix id is its bit number, so id 12 sets 0x1000.
    fixes.SetFix(Fix_VIF1Stall, true);
    EXPECT_EQ(1u << 12, fixes.bitset);
    EXPECT_TRUE(fixes.GetFix(Fix_VIF1Stall));
    EXPECT_FALSE(fixes.GetFix(Fix_GIFReverse));
    fixes.SetFix(Fix_VuAddSub, true);
    // Clearing one fix must leave the other: bit 12 goes and bit 0 remains.
    fixes.SetFix(Fix_VIF1Stall, false);
    EXPECT_EQ(1u, fixes.bitset);
}

TEST_F(CoreConfigTest, EachClampModeIsItsFlagsInTheRecompilerWord)
{
    // vuOverflow 0x40, vuExtraOverflow 0x80, vuSignOverflow 0x100; fpuOverflow 0x400,
    // fpuExtraOverflow 0x800, fpuFullMode 0x1000. Each mode adds one flag to the mode before it.
    struct Row {
        u32 level;
        FpuClampMode fpu;
        u32 fpuBits;
        VuClampMode vu;
        u32 vuBits;
    };
    // Levels 0 to 3 are numbered alike for both units, but their meaning differs at the top:
    // preserving the sign is level 2 for the FPU and level 3 for the VU.
    const Row rows[] = {
        {0, FpuClampMode::None, 0, VuClampMode::None, 0},
        {1, FpuClampMode::Normal, 0x400, VuClampMode::Normal, 0x40},
        {2, FpuClampMode::ExtraPreserveSign, 0xC00, VuClampMode::Extra, 0xC0},
        {3, FpuClampMode::Full, 0x1C00, VuClampMode::ExtraPreserveSign, 0x1C0},
    };
    // Every bit outside the unit's three flags, vuUnderflow (0x200) among them, stays as it was.
    for (const u32 others : {0u, 0xFFFFFFFFu & ~0x1DC0u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "level " << row.level << ", other bits " << std::hex << others);
            RecompilerConfig rec;
            // The three FPU flags start fully set and the VU flags clear, so a VU setter that
            // touched the other unit would show. With no other bits, VU Extra must give 0x1C00 |
            // 0xC0 = 0x1CC0.
            rec.bitset = others | 0x1C00;
            rec.SetVuClampMode(row.vu);
            EXPECT_EQ(others | 0x1C00 | row.vuBits, rec.bitset);
            EXPECT_EQ(row.vu, rec.GetVuClampMode());
            EXPECT_TRUE(rec.VuClampFlagsConsistent());
            // The same check with the units swapped: the VU flags are full and the FPU flags start
            // clear.
            rec.bitset = others | 0x1C0;
            rec.SetFpuClampMode(row.fpu);
            EXPECT_EQ(others | 0x1C0 | row.fpuBits, rec.bitset);
            EXPECT_EQ(row.fpu, rec.GetFpuClampMode());
            EXPECT_TRUE(rec.FpuClampFlagsConsistent());
            EXPECT_EQ(row.fpu, clampModeFromLevel<FpuClampMode>(row.level));
            EXPECT_EQ(row.vu, clampModeFromLevel<VuClampMode>(row.level));
        }
    }
    // Levels past the end fall to the strongest mode instead of producing an enum value with no
    // name.
    EXPECT_EQ(FpuClampMode::Full, clampModeFromLevel<FpuClampMode>(7)) << "levels above the last";
    EXPECT_EQ(VuClampMode::ExtraPreserveSign, clampModeFromLevel<VuClampMode>(0xFFFFFFFF));

    // Flags with a gap read as the mode of their highest flag and are not consistent.
    struct Gap {
        u32 bits;
        FpuClampMode fpu;
        VuClampMode vu;
    };
    // Each row breaks both units at once. 0x880 has the extra flags without the plain ones, 0x1100
    // has the top flags alone, and 0x1540 lacks the middle ones.
    const Gap gaps[] = {
        {0x800 | 0x80, FpuClampMode::ExtraPreserveSign, VuClampMode::Extra},
        {0x1000 | 0x100, FpuClampMode::Full, VuClampMode::ExtraPreserveSign},
        {0x1400 | 0x140, FpuClampMode::Full, VuClampMode::ExtraPreserveSign},
    };
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(testing::Message() << std::hex << gap.bits);
        RecompilerConfig rec;
        rec.bitset = gap.bits;
        EXPECT_EQ(gap.fpu, rec.GetFpuClampMode());
        EXPECT_EQ(gap.vu, rec.GetVuClampMode());
        EXPECT_FALSE(rec.FpuClampFlagsConsistent());
        EXPECT_FALSE(rec.VuClampFlagsConsistent());
    }

    // The default word 0x47F holds 0x400 and 0x40 and no higher clamp flag, which reads as Normal
    // for both units.
    const RecompilerConfig defaults;
    EXPECT_EQ(FpuClampMode::Normal, defaults.GetFpuClampMode());
    EXPECT_EQ(VuClampMode::Normal, defaults.GetVuClampMode());
}

TEST_F(CoreConfigTest, TheConsistencyCheckMasksEveryExceptionAndFillsClampGapsWithThePlainLevel)
{
    // Clamp bits of the recompiler word: vuOverflow 0x40, vuExtraOverflow 0x80, vuSignOverflow
    // 0x100, vuUnderflow 0x200, fpuOverflow 0x400, fpuExtraOverflow 0x800, fpuFullMode 0x1000.
    // The other bits (recompilers, microVU, stack-frame checks, EE cache) never change.
    const u32 others = 0x3F | 0x2000 | 0x10000;
    struct Row {
        const char* reason;
        u32 clamps;
        u32 expected;
    };
    // A gap reduces the unit to its plain flag, even if the plain flag was missing: 0x800 becomes
    // 0x400. Repairing the VU also drops underflow, so 0x340 becomes 0x40, while a VU without a
    // gap keeps it, as 0xE40 shows. The units are repaired independently.
    const Row rows[] = {
        {"FPU extra without overflow", 0x800, 0x400},
        {"FPU full without extra", 0x1400, 0x400},
        {"FPU full alone", 0x1000, 0x400},
        {"VU extra without overflow; underflow goes too", 0x280, 0x40},
        {"VU sign without extra; underflow goes too", 0x340, 0x40},
        {"both units broken at once", 0x880, 0x440},
        {"every level of both units", 0x1FC0, 0x1FC0},
        {"no clamping at all", 0, 0},
        {"FPU extra, VU plain with underflow", 0xE40, 0xE40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        CpuConfig cpu;
        cpu.Recompiler.bitset = others | row.clamps;
        cpu.ApplyConsistencyCheck();
        EXPECT_EQ(others | row.expected, cpu.Recompiler.bitset);
    }

    struct Word {
        const char* reason;
        u32 fpu, vu;
        u32 fpuExpected, vuExpected;
    };
    // The check sets the six mask bits (0x1F80) and clears the sticky flags (0x3F). 0x6021 loses
    // 0x21 and gains the masks, giving 0x7F80. With a mask bit clear, the matching SSE exception
    // would trap in the running program instead of yielding a default result.
    const Word words[] = {
        {"every exception flag raised", 0xFFFF, 0x9FFF, 0xFFC0, 0x9FC0},
        {"an empty word gets the masks only", 0, 0, 0x1F80, 0x1F80},
        {"rounding, denormals-are-zero and flush-to-zero stay", 0x6021, 0x8040, 0x7F80, 0x9FC0},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.reason);
        CpuConfig cpu;
        cpu.sseMXCSR.bitmask = w.fpu;
        cpu.sseVUMXCSR.bitmask = w.vu;
        cpu.ApplyConsistencyCheck();
        EXPECT_EQ(w.fpuExpected, cpu.sseMXCSR.bitmask);
        EXPECT_EQ(w.vuExpected, cpu.sseVUMXCSR.bitmask);
    }
}

TEST_F(CoreConfigTest, TheMultitapQueryReadsOneBitPerPort)
{
    CoreConfig c;
    c.MultitapPort1_Enabled = true;
    EXPECT_FALSE(c.MultitapEnabled(0));
    EXPECT_TRUE(c.MultitapEnabled(1));
    EXPECT_TRUE(c.MultitapEnabled(3)) << "any port other than 0 reads the second bit";
    // Assigning the whole word also clears bit 8, so port 1 now has to read as off.
    c.bitset = 1u << 7;
    EXPECT_TRUE(c.MultitapEnabled(0));
    EXPECT_FALSE(c.MultitapEnabled(1));
}

TEST_F(CoreConfigTest, EqualsLooksAtEveryField)
{
    // Each row moves one field away from its default. A new field in the record needs a row here,
    // since a comparison or copy that forgot it would otherwise go unnoticed.
    const struct {
        const char* name;
        std::function<void(CoreConfig&)> change;
    } cases[] = {
        {"core flags", [](CoreConfig& c) { c.FastBoot = true; }},
        {"recompiler", [](CoreConfig& c) { c.Cpu.Recompiler.PreBlockCheckIOP = true; }},
        {"FPU MXCSR", [](CoreConfig& c) { c.Cpu.sseMXCSR.SetRoundMode(SseRound_Nearest); }},
        {"VU MXCSR", [](CoreConfig& c) { c.Cpu.sseVUMXCSR.bitmask &= ~0x40u; }},
        {"SynchronousDURO", [](CoreConfig& c) { c.Gs.SynchronousDURO = true; }},
        {"DisableOutput", [](CoreConfig& c) { c.Gs.DisableOutput = true; }},
        {"VsyncQueueSize", [](CoreConfig& c) { c.Gs.VsyncQueueSize = 3; }},
        {"FrameLimitEnable", [](CoreConfig& c) { c.Gs.FrameLimitEnable = false; }},
        {"FrameSkipEnable", [](CoreConfig& c) { c.Gs.FrameSkipEnable = true; }},
        {"VsyncEnable", [](CoreConfig& c) { c.Gs.VsyncEnable = true; }},
        {"ManagedVsync", [](CoreConfig& c) { c.Gs.ManagedVsync = true; }},
        {"DefaultRegionMode", [](CoreConfig& c) { c.Gs.DefaultRegionMode = GsRegion_PAL; }},
        {"FramesToDraw", [](CoreConfig& c) { c.Gs.FramesToDraw = 1; }},
        {"FramesToSkip", [](CoreConfig& c) { c.Gs.FramesToSkip = 1; }},
        {"LimitScalar", [](CoreConfig& c) { c.Gs.LimitScalar = FixedInt<100>::FromRaw(101); }},
        {"FramerateNTSC", [](CoreConfig& c) { c.Gs.FramerateNTSC = FixedInt<100>::FromRaw(6000); }},
        {"FrameratePAL", [](CoreConfig& c) { c.Gs.FrameratePAL = FixedInt<100>::FromRaw(4999); }},
        {"speed hacks", [](CoreConfig& c) { c.Speedhacks.fastCDVD = true; }},
        {"EECycleRate", [](CoreConfig& c) { c.Speedhacks.EECycleRate = 1; }},
        {"VUCycleSteal", [](CoreConfig& c) { c.Speedhacks.VUCycleSteal = 1; }},
        {"game fixes", [](CoreConfig& c) { c.Gamefixes.SetFix(Fix_GIFReverse, true); }},
        {"profiler", [](CoreConfig& c) { c.Profiler.bitset |= 1; }},
        {"trace switch", [](CoreConfig& c) { c.Trace.Enabled = true; }},
        {"EE bit set", [](CoreConfig& c) { c.Trace.EE.bitset = 1; }},
        {"IOP bit set", [](CoreConfig& c) { c.Trace.IOP.bitset = 8; }},
        {"BIOS file", [](CoreConfig& c) { c.BiosFilename = wxFileName(L"/bios/scph10000.bin"); }},
    };
    for (const auto& k : cases) {
        const CoreConfig base;
        CoreConfig changed;
        k.change(changed);
        // Compared in both orders, so the result cannot depend on which record is on the left.
        EXPECT_FALSE(CoreConfig::Equals(base, changed)) << k.name;
        EXPECT_FALSE(CoreConfig::Equals(changed, base)) << k.name;
        // Starts from defaults, so the changed field can arrive only through CopyFrom. If the copy
        // missed it, Equals would report the difference just proven above.
        CoreConfig copy;
        copy.CopyFrom(changed);
        EXPECT_TRUE(CoreConfig::Equals(copy, changed)) << k.name << ": CopyFrom copies it";
    }
    // GsConfig has its own member comparison, checked here without a surrounding CoreConfig.
    GsConfig a, b;
    b.FramesToSkip = 7;
    EXPECT_TRUE(a.Equals(GsConfig()));
    EXPECT_FALSE(a.Equals(b));
}

} // namespace
