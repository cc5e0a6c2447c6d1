/*
 * Moves the virtual machine's settings between the settings file and the CoreConfig structures,
 * and repairs or compares them. CoreConfig::LoadSave opens the EmuCore group, handles its own flag
 * word and then hands the same IniSettings to its parts, which open groups of their own. Switches
 * pass through tables of key and bit, so a flag word changes one bit at a time; other values take
 * a call per key. Repairing the clamp flags is a separate step that LoadSave does not take, to be
 * run once the flags are in place.
 */
#include "SystemBase/CoreConfig.h"

#include <atomic>
#include <initializer_list>

#include <wx/tokenzr.h>

#include "Utilities/Console.h"
#include "Utilities/IniSettings.h"

CoreConfig coreConfig;

// Indexed by GamefixId: SetFixesFromList turns the position of a matching name straight into the
// id, so a new fix must take the same place here as in the enum. These names differ from the ini
// keys, which gamefixKeys holds.
const wxChar* const gamefixNames[GamefixId_COUNT + 1] = {
    L"VuAddSub", L"VuClipFlag", L"FpuCompare", L"FpuMul",     L"FpuNegDiv",
    L"XGKick",   L"IpuWait",    L"EETiming",   L"SkipMpeg",   L"OPHFlag",
    L"DMABusy",  L"VIFFIFO",    L"VIF1Stall",  L"GIFReverse", nullptr};

namespace
{

// One switch of a flag word: its key and its bit. The tables below list them in the order in
// which they are stored, which is not always the order of the bits.
struct FlagKey {
    const wxChar* key;
    int bit;
};

// Bits that no table entry names keep their value, since a step touches one mask. With a word of
// 0x64 and bit 3 answered as true, mask 0x08 gives 0x6C; answered as false, the word stays 0x64.
template <size_t N> void flagEntries(IniSettings& ini, u32& word, const FlagKey (&keys)[N])
{
    for (const FlagKey& k : keys) {
        const u32 mask = 1u << k.bit;
        const bool current = (word & mask) != 0;
        // The present bit is both value and default, so a key that the file lacks leaves the
        // switch as it was.
        const bool value = ini.ValueBoolByValue(k.key, current, current);
        word = value ? (word | mask) : (word & ~mask);
    }
}

// Bit 4, FastBoot, has no entry, so reading the settings again does not disturb it.
const FlagKey coreFlagKeys[] = {
    {L"CdvdVerboseReads", 0},      {L"CdvdDumpBlocks", 1},    {L"EnablePatches", 2},
    {L"EnableCheats", 3},          {L"ConsoleToStdio", 9},    {L"HostFs", 10},
    {L"BackupSavestate", 5},       {L"McdEnableEjection", 6}, {L"MultitapPort0_Enabled", 7},
    {L"MultitapPort1_Enabled", 8},
};

// EnableEECache stands third although it is bit 16: the position gives the order of the keys, the
// number gives the bit.
const FlagKey recompilerKeys[] = {
    {L"EnableEE", 0},          {L"EnableIOP", 1},      {L"EnableEECache", 16},    {L"EnableVU0", 2},
    {L"EnableVU1", 3},         {L"UseMicroVU0", 4},    {L"UseMicroVU1", 5},       {L"vuOverflow", 6},
    {L"vuExtraOverflow", 7},   {L"vuSignOverflow", 8}, {L"vuUnderflow", 9},       {L"fpuOverflow", 10},
    {L"fpuExtraOverflow", 11}, {L"fpuFullMode", 12},   {L"StackFrameChecks", 13}, {L"PreBlockCheckEE", 14},
    {L"PreBlockCheckIOP", 15},
};

const FlagKey speedhackKeys[] = {
    {L"fastCDVD", 0}, {L"IntcStat", 1}, {L"WaitLoop", 2}, {L"vuFlagHack", 3}, {L"vuThread", 4},
};

const FlagKey gamefixKeys[] = {
    {L"VuAddSubHack", Fix_VuAddSub},     {L"VuClipFlagHack", Fix_VuClipFlag},
    {L"FpuCompareHack", Fix_FpuCompare}, {L"FpuMulHack", Fix_FpuMul},
    {L"FpuNegDivHack", Fix_FpuNegDiv},   {L"XgKickHack", Fix_XGKick},
    {L"IPUWaitHack", Fix_IpuWait},       {L"EETimingHack", Fix_EETiming},
    {L"SkipMPEGHack", Fix_SkipMpeg},     {L"OPHFlagHack", Fix_OPHFlag},
    {L"DMABusyHack", Fix_DMABusy},       {L"VIFFIFOHack", Fix_VIFFIFO},
    {L"VIF1StallHack", Fix_VIF1Stall},   {L"GIFReverseHack", Fix_GIFReverse},
};

// The entries cover bits 0 to 4, so the upper bits of the default 0xFFFFFFFE stay set through a
// load.
const FlagKey profilerKeys[] = {
    {L"Enabled", 0},       {L"RecBlocks_EE", 1},  {L"RecBlocks_IOP", 2},
    {L"RecBlocks_VU0", 3}, {L"RecBlocks_VU1", 4},
};

// In the order of GsRegionMode, as the position of a name stands for its value: "pal" is 1.
const wxChar* const regionModeNames[] = {L"ntsc", L"pal", nullptr};

// Denormals-are-zero, flush-to-zero and the rounding mode of one MXCSR word; the exception
// masks are not stored.
void mxcsrEntries(IniSettings& ini, const wxString& unit, SseMxcsr& mxcsr)
{
    // Bit positions in the MXCSR register itself. Both are set in the default 0xFFC0; switching
    // FlushToZero off clears 0x8000 and leaves 0x7FC0.
    const FlagKey keys[] = {{L"DenormalsAreZero", 6}, {L"FlushToZero", 15}};
    for (const FlagKey& k : keys) {
        const u32 mask = 1u << k.bit;
        const bool current = (mxcsr.bitmask & mask) != 0;
        const bool value = ini.ValueBoolByValue(unit + L"." + k.key, current, current);
        mxcsr.bitmask = value ? (mxcsr.bitmask | mask) : (mxcsr.bitmask & ~mask);
    }
    // The rounding mode is a two-bit number, not a switch, so it cannot go through the key table.
    const u32 round = mxcsr.RoundMode();
    mxcsr.SetRoundMode(ini.ValueUintByValue(unit + L".Roundmode", round, round));
}

// A byte setting: a larger number in the file becomes the largest byte, said once per key for
// the whole run (the front end reads its settings again whenever a dialog applies them).
u8 byteEntry(IniSettings& ini, const wxChar* key, u8 value, std::atomic<bool>& told)
{
    const u32 read = ini.ValueUintByValue(key, value, value);
    if (read <= 0xff) return static_cast<u8>(read);
    // exchange sets the flag and returns its old value in one step, so even if two threads read
    // the settings at once, one warning appears. A file value of 300 comes back as 255.
    if (!told.exchange(true))
        MainConsole.WriteWarning(L"(LoadSettings) Warning: %s is %u, above its largest value 255; using 255.",
                                 key, read);
    return 0xff;
}

// One flag per key, so that a warning about one setting does not silence the other.
std::atomic<bool> eeCycleRateClampTold{false};
std::atomic<bool> vuCycleStealClampTold{false};

} // namespace

void RecompilerConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Recompiler");
    flagEntries(ini, bitset, recompilerKeys);
}

void CpuConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"CPU");
    mxcsrEntries(ini, L"FPU", sseMXCSR);
    mxcsrEntries(ini, L"VU", sseVUMXCSR);
    Recompiler.LoadSave(ini);
}

void CpuConfig::ApplyConsistencyCheck()
{
    // The loop runs over pointers so that the two stored words change, not copies of them.
    for (SseMxcsr* word : {&sseMXCSR, &sseVUMXCSR})
        word->ClearExceptionFlags().DisableExceptions();

    RecompilerConfig& rec = Recompiler;
    // With fpuExtraOverflow set but fpuOverflow clear, the flags are binary 010. They read as
    // level 2, whose full pattern is 011, so they are replaced by Normal, 001. None, 000, is
    // consistent and stays.
    if (!rec.FpuClampFlagsConsistent()) rec.SetFpuClampMode(FpuClampMode::Normal);
    if (!rec.VuClampFlagsConsistent()) {
        rec.SetVuClampMode(VuClampMode::Normal);
        // This flag lies outside the three clamp bits, so SetVuClampMode leaves it as it was and
        // the fall back has to clear it here.
        rec.vuUnderflow = false;
    }
}

void GsConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"GS");
    ini.ValueBool(L"SynchronousDURO", SynchronousDURO, SynchronousDURO);
    ini.ValueBool(L"DisableOutput", DisableOutput, DisableOutput);
    ini.ValueUint(L"VsyncQueueSize", VsyncQueueSize, VsyncQueueSize);
    ini.ValueBool(L"FrameLimitEnable", FrameLimitEnable, FrameLimitEnable);
    ini.ValueBool(L"FrameSkipEnable", FrameSkipEnable, FrameSkipEnable);
    ini.ValueBool(L"VsyncEnable", VsyncEnable, VsyncEnable);
    ini.ValueBool(L"ManagedVsync", ManagedVsync, ManagedVsync);
    ini.ValueFixed(L"LimitScalar", LimitScalar, LimitScalar);
    ini.ValueFixed(L"FramerateNTSC", FramerateNTSC, FramerateNTSC);
    ini.ValueFixed(L"FrameratePAL", FrameratePAL, FrameratePAL);
    ini.ValueEnum(L"DefaultRegionMode", DefaultRegionMode, regionModeNames, DefaultRegionMode);
    ini.ValueUint(L"FramesToDraw", FramesToDraw, FramesToDraw);
    ini.ValueUint(L"FramesToSkip", FramesToSkip, FramesToSkip);
}

// Compares member by member, so a new setting has to be added here as well as in LoadSave;
// otherwise two configurations that differ in it alone would count as equal.
bool GsConfig::Equals(const GsConfig& other) const
{
    return SynchronousDURO == other.SynchronousDURO && DisableOutput == other.DisableOutput &&
           VsyncQueueSize == other.VsyncQueueSize && FrameLimitEnable == other.FrameLimitEnable &&
           FrameSkipEnable == other.FrameSkipEnable && VsyncEnable == other.VsyncEnable &&
           ManagedVsync == other.ManagedVsync && DefaultRegionMode == other.DefaultRegionMode &&
           FramesToDraw == other.FramesToDraw && FramesToSkip == other.FramesToSkip &&
           LimitScalar == other.LimitScalar && FramerateNTSC == other.FramerateNTSC &&
           FrameratePAL == other.FrameratePAL;
}

void SpeedhackConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Speedhacks");
    EECycleRate = byteEntry(ini, L"EECycleRate", EECycleRate, eeCycleRateClampTold);
    VUCycleSteal = byteEntry(ini, L"VUCycleSteal", VUCycleSteal, vuCycleStealClampTold);
    flagEntries(ini, bitset, speedhackKeys);
}

void GamefixConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Gamefixes");
    flagEntries(ini, bitset, gamefixKeys);
}

void GamefixConfig::SetFixesFromList(const wxString& list)
{
    // wxTOKEN_STRTOK skips empty pieces, so doubled separators do no harm. Spaces are neither
    // separators nor trimmed: "XGKick, IpuWait" sets the first fix alone.
    wxStringTokenizer pieces(list, L",|", wxTOKEN_STRTOK);
    while (pieces.HasMoreTokens()) {
        const wxString piece = pieces.GetNextToken();
        for (int id = 0; id < GamefixId_COUNT; ++id) {
            // "ipuwait" matches at index 6 and so sets bit 6, 0x40.
            if (piece.CmpNoCase(gamefixNames[id]) == 0) {
                SetFix(static_cast<GamefixId>(id), true);
                break;
            }
        }
    }
}

void ProfilerConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Profiler");
    flagEntries(ini, bitset, profilerKeys);
}

void TraceLogConfig::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"TraceLog");
    ini.ValueBool(L"Enabled", Enabled, Enabled);
    // The four group switches are stored as one number: Base and Events together are 1 + 8 = 9.
    ini.ValueUint(L"EE.bitset", EE.bitset, EE.bitset);
    ini.ValueUint(L"IOP.bitset", IOP.bitset, IOP.bitset);
}

void CoreConfig::LoadSave(IniSettings& ini)
{
    // Stays in scope until the function returns, so the parts open their groups while EmuCore is
    // still open, just as Recompiler is opened within CPU.
    ScopedSettingsPath path(ini, L"EmuCore");
    flagEntries(ini, bitset, coreFlagKeys);
    Speedhacks.LoadSave(ini);
    Cpu.LoadSave(ini);
    Gs.LoadSave(ini);
    Gamefixes.LoadSave(ini);
    Profiler.LoadSave(ini);
    Trace.LoadSave(ini);
    // One flush after the last part writes out pending changes together; without a config object
    // there is nothing to flush.
    if (wxConfigBase* config = ini.GetConfig()) config->Flush();
}

bool CoreConfig::Equals(const CoreConfig& a, const CoreConfig& b)
{
    // Flag words are compared whole, so a different FastBoot makes two configurations unequal
    // although no key stores it. The BIOS file is compared by the text of its full path, so two
    // spellings of one file count as different.
    return a.bitset == b.bitset && a.Cpu == b.Cpu && a.Gs.Equals(b.Gs) && a.Speedhacks == b.Speedhacks &&
           a.Gamefixes == b.Gamefixes && a.Profiler == b.Profiler && a.Trace == b.Trace &&
           a.BiosFilename.GetFullPath() == b.BiosFilename.GetFullPath();
}
