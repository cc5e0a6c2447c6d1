// The settings that the virtual machine itself reads: recompiler choices, rounding and clamping,
// GS timing, speed hacks, game fixes, profiler and trace switches, the BIOS file. The running
// machine reads the global coreConfig; the front end edits a copy of its own and hands it over
// while the core thread is held.
//
// Flag words are unions of the stored 32-bit word and one bit field per switch, named by its
// ini key; the bits are allocated from bit 0 up, in the order listed.
#pragma once

#include <wx/filename.h>

#include "Utilities/Dependencies.h"
#include "Utilities/FixedPoint.h"
#include "x86emitter/HostCpu.h"

class IniSettings;

// The clamp modes the settings offer for each unit, from none to the most. Each mode sets its own
// flag and those of every mode before it, so the three clamp flags of a unit form one level; in
// the recompiler word they are three consecutive bits from the unit's first clamp bit.
enum class FpuClampMode : u32 { None, Normal, ExtraPreserveSign, Full };
enum class VuClampMode : u32 { None, Normal, Extra, ExtraPreserveSign };
inline constexpr u32 clampModeCount = 4;

// A level from the settings (a radio button, a game database number): the modes above the last
// one all mean the last one, as each level only adds flags.
template <typename Mode> constexpr Mode clampModeFromLevel(u32 level)
{
    return static_cast<Mode>(level < clampModeCount ? level : clampModeCount - 1);
}

struct RecompilerConfig {
    union {
        u32 bitset = 0x0000047F;
        struct {
            u32 EnableEE : 1;
            u32 EnableIOP : 1;
            u32 EnableVU0 : 1;
            u32 EnableVU1 : 1;
            u32 UseMicroVU0 : 1; // else superVU
            u32 UseMicroVU1 : 1;
            u32 vuOverflow : 1;
            u32 vuExtraOverflow : 1;
            u32 vuSignOverflow : 1;
            u32 vuUnderflow : 1;
            u32 fpuOverflow : 1;
            u32 fpuExtraOverflow : 1;
            u32 fpuFullMode : 1;
            u32 StackFrameChecks : 1;
            u32 PreBlockCheckEE : 1;
            u32 PreBlockCheckIOP : 1;
            u32 EnableEECache : 1;
        };
    };

    // The clamp flags of a unit as a mode and back. Reading gives the highest flag that is set,
    // so flags with a gap (a hand-edited file) read as the mode of their highest flag; writing
    // sets all three flags of the unit and leaves vuUnderflow alone.
    FpuClampMode GetFpuClampMode() const { return static_cast<FpuClampMode>(clampLevel(fpuClampFirstBit)); }
    void SetFpuClampMode(FpuClampMode mode) { setClampLevel(fpuClampFirstBit, static_cast<u32>(mode)); }
    VuClampMode GetVuClampMode() const { return static_cast<VuClampMode>(clampLevel(vuClampFirstBit)); }
    void SetVuClampMode(VuClampMode mode) { setClampLevel(vuClampFirstBit, static_cast<u32>(mode)); }
    // True when the unit's flags are exactly those of a mode.
    bool FpuClampFlagsConsistent() const { return clampFlagsConsistent(fpuClampFirstBit); }
    bool VuClampFlagsConsistent() const { return clampFlagsConsistent(vuClampFirstBit); }

    void LoadSave(IniSettings& ini);
    bool operator==(const RecompilerConfig& other) const { return bitset == other.bitset; }
    bool operator!=(const RecompilerConfig& other) const { return !(*this == other); }

    // vuOverflow, vuExtraOverflow, vuSignOverflow; fpuOverflow, fpuExtraOverflow, fpuFullMode.
    static constexpr u32 vuClampFirstBit = 6;
    static constexpr u32 fpuClampFirstBit = 10;

private:
    static constexpr u32 clampFlags = 7;
    // Mode n is the lowest n flags of the unit.
    static constexpr u32 clampBitsOf(u32 level) { return (1u << level) - 1; }
    u32 clampLevel(u32 firstBit) const
    {
        const u32 flags = (bitset >> firstBit) & clampFlags;
        return flags & 4 ? 3 : flags & 2 ? 2 : flags & 1 ? 1 : 0;
    }
    void setClampLevel(u32 firstBit, u32 level)
    {
        bitset = (bitset & ~(clampFlags << firstBit)) | (clampBitsOf(level) << firstBit);
    }
    bool clampFlagsConsistent(u32 firstBit) const
    {
        return ((bitset >> firstBit) & clampFlags) == clampBitsOf(clampLevel(firstBit));
    }
};
static_assert(sizeof(RecompilerConfig) == 4, "the recompiler options are one word");

struct CpuConfig {
    RecompilerConfig Recompiler;
    // Loaded into the host masked with mxcsrMask.
    SseMxcsr sseMXCSR = {0xFFC0};
    SseMxcsr sseVUMXCSR = {0xFFC0};

    void LoadSave(IniSettings& ini);
    // Run after the rounding and clamping choices are written: the recompiled code runs with
    // every SSE exception masked and none pending, and a clamp level is only meaningful on top
    // of the levels below it, so a gap (from a hand-edited file or a preset) falls back to the
    // plain level.
    void ApplyConsistencyCheck();
    bool operator==(const CpuConfig& other) const
    {
        return Recompiler == other.Recompiler && sseMXCSR.bitmask == other.sseMXCSR.bitmask &&
               sseVUMXCSR.bitmask == other.sseVUMXCSR.bitmask;
    }
    bool operator!=(const CpuConfig& other) const { return !(*this == other); }
};

enum GsRegionMode : s32 {
    GsRegion_NTSC = 0,
    GsRegion_PAL,
};

struct GsConfig {
    bool SynchronousDURO = false;
    bool DisableOutput = false;
    u32 VsyncQueueSize = 2;
    bool FrameLimitEnable = true;
    bool FrameSkipEnable = false;
    bool VsyncEnable = false;
    bool ManagedVsync = false;
    GsRegionMode DefaultRegionMode = GsRegion_NTSC;
    u32 FramesToDraw = 2;
    u32 FramesToSkip = 2;
    FixedInt<100> LimitScalar = FixedInt<100>::FromRaw(100);
    FixedInt<100> FramerateNTSC = FixedInt<100>::FromRaw(5994);
    FixedInt<100> FrameratePAL = FixedInt<100>::FromRaw(5000);

    void LoadSave(IniSettings& ini);
    bool Equals(const GsConfig& other) const;
    bool operator==(const GsConfig& other) const { return Equals(other); }
    bool operator!=(const GsConfig& other) const { return !Equals(other); }
};

struct SpeedhackConfig {
    union {
        u32 bitset = 0x0000000E;
        struct {
            u32 fastCDVD : 1;
            u32 IntcStat : 1; // an INTC status read skips ahead to the next event
            u32 WaitLoop : 1;
            u32 vuFlagHack : 1;
            u32 vuThread : 1; // VU1 on its own thread
        };
    };
    u8 EECycleRate = 0;
    u8 VUCycleSteal = 0;

    void LoadSave(IniSettings& ini);
    bool operator==(const SpeedhackConfig& other) const
    {
        return bitset == other.bitset && EECycleRate == other.EECycleRate &&
               VUCycleSteal == other.VUCycleSteal;
    }
    bool operator!=(const SpeedhackConfig& other) const { return !(*this == other); }
};

enum GamefixId {
    Fix_VuAddSub = 0,
    Fix_VuClipFlag,
    Fix_FpuCompare,
    Fix_FpuMul,
    Fix_FpuNegDiv,
    Fix_XGKick,
    Fix_IpuWait,
    Fix_EETiming,
    Fix_SkipMpeg,
    Fix_OPHFlag,
    Fix_DMABusy,
    Fix_VIFFIFO,
    Fix_VIF1Stall,
    Fix_GIFReverse,
    GamefixId_COUNT
};

// The short names of the game fixes in id order, ended by a null pointer; the game database and
// the command line name fixes by them.
extern const wxChar* const gamefixNames[GamefixId_COUNT + 1];

struct GamefixConfig {
    union {
        u32 bitset = 0;
        struct {
            u32 VuAddSubHack : 1;
            u32 VuClipFlagHack : 1;
            u32 FpuCompareHack : 1;
            u32 FpuMulHack : 1;
            u32 FpuNegDivHack : 1;
            u32 XgKickHack : 1;
            u32 IPUWaitHack : 1;
            u32 EETimingHack : 1;
            u32 SkipMPEGHack : 1;
            u32 OPHFlagHack : 1;
            u32 DMABusyHack : 1;
            u32 VIFFIFOHack : 1;
            u32 VIF1StallHack : 1;
            u32 GIFReverseHack : 1;
        };
    };

    // Ids 0 to GamefixId_COUNT - 1 only.
    bool GetFix(GamefixId id) const { return bitset & (1u << id); }
    void SetFix(GamefixId id, bool enabled)
    {
        bitset = enabled ? (bitset | (1u << id)) : (bitset & ~(1u << id));
    }
    // Sets the fixes named in a list separated by "," or "|"; names match without regard to
    // case, unknown ones are ignored, fixes already set stay set.
    void SetFixesFromList(const wxString& list);

    void LoadSave(IniSettings& ini);
    bool operator==(const GamefixConfig& other) const { return bitset == other.bitset; }
    bool operator!=(const GamefixConfig& other) const { return !(*this == other); }
};

struct ProfilerConfig {
    // The bits above RecBlocks_VU1 carry no setting and stay set.
    union {
        u32 bitset = 0xFFFFFFFE;
        struct {
            u32 Enabled : 1;
            u32 RecBlocks_EE : 1;
            u32 RecBlocks_IOP : 1;
            u32 RecBlocks_VU0 : 1;
            u32 RecBlocks_VU1 : 1;
        };
    };

    void LoadSave(IniSettings& ini);
    bool operator==(const ProfilerConfig& other) const { return bitset == other.bitset; }
    bool operator!=(const ProfilerConfig& other) const { return !(*this == other); }
};

// The group switches of one processor's trace-log sources.
struct TraceFilters {
    union {
        u32 bitset = 0;
        struct {
            u32 Base : 1; // the processor's own group; the three below need it too
            u32 Disasm : 1;
            u32 Registers : 1;
            u32 Events : 1;
        };
    };
};

struct TraceLogConfig {
    bool Enabled = false; // the master switch of every trace-log source
    TraceFilters EE;
    TraceFilters IOP;

    void LoadSave(IniSettings& ini);
    bool operator==(const TraceLogConfig& other) const
    {
        return Enabled == other.Enabled && EE.bitset == other.EE.bitset && IOP.bitset == other.IOP.bitset;
    }
    bool operator!=(const TraceLogConfig& other) const { return !(*this == other); }
};

struct CoreConfig {
    union {
        u32 bitset = 0x00000064;
        struct {
            u32 CdvdVerboseReads : 1;
            u32 CdvdDumpBlocks : 1;
            u32 EnablePatches : 1;
            u32 EnableCheats : 1;
            // Set by the front end's fast-boot command and cleared by its full boot; copied into
            // the EE core at every CPU reset. No key carries it.
            u32 FastBoot : 1;
            u32 BackupSavestate : 1;
            u32 McdEnableEjection : 1;
            u32 MultitapPort0_Enabled : 1;
            u32 MultitapPort1_Enabled : 1;
            u32 ConsoleToStdio : 1;
            u32 HostFs : 1;
        };
    };

    CpuConfig Cpu;
    GsConfig Gs;
    SpeedhackConfig Speedhacks;
    GamefixConfig Gamefixes;
    ProfilerConfig Profiler;
    TraceLogConfig Trace;
    // Filled by the front end from its own BIOS setting; not stored with the rest.
    wxFileName BiosFilename;

    CoreConfig() = default;

    void LoadSave(IniSettings& ini);
    void CopyFrom(const CoreConfig& other) { *this = other; }
    static bool Equals(const CoreConfig& a, const CoreConfig& b);
    bool operator==(const CoreConfig& other) const { return Equals(*this, other); }
    bool operator!=(const CoreConfig& other) const { return !Equals(*this, other); }

    // Port 0 or any other port.
    bool MultitapEnabled(u32 port) const { return port == 0 ? MultitapPort0_Enabled : MultitapPort1_Enabled; }
    // VU1 runs on its own thread only with microVU1 and the vuThread hack together.
    bool MtvuMode() const { return Cpu.Recompiler.UseMicroVU1 && Speedhacks.vuThread; }
};

// What the running machine reads; replaced only while the core thread is held or not started.
extern CoreConfig coreConfig;
