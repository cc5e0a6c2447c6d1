// The six speed presets, from the safest to the fastest and least compatible. A preset sets the
// presettable settings to their defaults and then its own speed hacks and VU clamping.
#include <wx/colour.h>
#include <wx/gdicmn.h>

#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"

namespace
{

const unsigned presetCount = 6;

struct PresetRow {
    const wxChar* name;
    const wxChar* colour; // a name of the toolkit's colour database
    bool hacks;           // IntcStat, WaitLoop and vuFlagHack
    u8 eeCycleRate;
    u8 vuCycleSteal;
    bool vuClampingOff; // vuOverflow, vuExtraOverflow and vuSignOverflow
};

const PresetRow presets[presetCount] = {
    {L"Safest", L"Forest GREEN", false, 0, 0, false},  {L"Safe (faster)", L"Dark Green", true, 0, 0, false},
    {L"Balanced", L"Blue", true, 1, 0, false},         {L"Aggressive", L"Purple", true, 1, 1, true},
    {L"Aggressive plus", L"Orange", true, 2, 1, true}, {L"Mostly Harmful", L"Red", true, 2, 2, true},
};

} // namespace

bool UiConfig::ApplyPreset(unsigned n)
{
    if (n >= presetCount) {
        MainConsole.WriteLine(L"DEV Warning: ApplyPreset(%d): index out of range, Aborting.", n);
        return false;
    }
    const FramerateSection defaultFramerate;
    const CoreConfig defaultCore;

    Framerate.SkipOnLimit = false;
    Framerate.SkipOnTurbo = false;
    Framerate.NominalScalar = defaultFramerate.NominalScalar;

    Core.EnablePatches = 1;
    Core.Cpu = defaultCore.Cpu;

    const bool frameLimit = Core.Gs.FrameLimitEnable;
    Core.Gs = defaultCore.Gs;
    Core.Gs.FrameLimitEnable = frameLimit;

    Core.Gamefixes = defaultCore.Gamefixes;

    SpeedhackConfig& hacks = Core.Speedhacks;
    hacks.fastCDVD = 0;
    hacks.EECycleRate = 0;
    hacks.VUCycleSteal = 0;

    EnableSpeedHacks = true;
    EnableGameFixes = false;

    const PresetRow& row = presets[n];
    hacks.IntcStat = row.hacks;
    hacks.WaitLoop = row.hacks;
    hacks.vuFlagHack = row.hacks;
    hacks.EECycleRate = row.eeCycleRate;
    hacks.VUCycleSteal = row.vuCycleSteal;
    if (row.vuClampingOff) Core.Cpu.Recompiler.SetVuClampMode(VuClampMode::None);

    EnablePresets = true;
    PresetIndex = static_cast<int>(n);
    return true;
}

bool presetNameAndColor(unsigned n, wxString& label, wxColour& colour)
{
    if (n >= presetCount) return false;
    label = wxString::Format(L"%d - ", n + 1) + guiTranslate(presets[n].name);
    colour = wxTheColourDatabase->Find(presets[n].colour);
    return true;
}
