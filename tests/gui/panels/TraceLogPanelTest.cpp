// The trace-log switches: every source's flag under its key in the front end's ini, loaded and
// saved in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "SystemBase/LogSources.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/TraceLogSettings.h"

namespace
{

// The 32 slots as the user sees and the ini stores them, in list order.
const struct Slot {
    const wchar_t* key;
    const wchar_t* label;
    const char* box;
} slots[traceLogSourceCount] = {
    {L".SIF", L"SIF (EE <-> IOP)", "Misc"}, // no category: the key starts with its separator
    {L"EE.Bios", L"Bios", "EE General"},
    {L"EE.Memory", L"Memory", "EE General"},
    {L"EE.Disasm.R5900", L"R5900 Core", "EE Disasm"},
    {L"EE.Disasm.COP0", L"COP0", "EE Disasm"},
    {L"EE.Disasm.FPU", L"COP1/FPU", "EE Disasm"},
    {L"EE.Disasm.VUmacro", L"COP2/VUmacro", "EE Disasm"}, // the key takes the name, not the label
    {L"EE.Disasm.Cache", L"Cache", "EE Disasm"},
    {L"EE.Registers.HwRegs", L"Hardware Regs", "EE Registers"},
    {L"EE.Registers.UnknownRegs", L"Unknown Regs", "EE Registers"},
    {L"EE.Registers.DmaRegs", L"DMA Regs", "EE Registers"},
    {L"EE.Registers.IPU", L"IPU", "EE Registers"},
    {L"EE.GIFtags", L"GIFtags", "EE General"},
    {L"EE.VIFcodes", L"VIFcodes", "EE General"},
    {L"EE.MSKPATH3", L"MSKPATH3", "EE General"},
    {L"EE.Events.DmaCtrl", L"DMA Controller", "EE Events"},
    {L"EE.Events.Counters", L"Counters", "EE Events"},
    {L"EE.Events.MFIFO", L"Scratchpad MFIFO", "EE Events"},
    {L"EE.Events.VIF", L"VIF", "EE Events"},
    {L"EE.Events.GIF", L"GIF", "EE Events"},
    {L"IOP.Bios", L"Bios", "IOP General"},
    {L"IOP.Memorycards", L"Memorycards", "IOP General"},
    {L"IOP.Pad", L"Pad", "IOP General"},
    {L"IOP.Disasm.R3000A", L"R3000A Core", "IOP Disasm"},
    {L"IOP.Disasm.COP2/GPU", L"COP2", "IOP Disasm"}, // the "/" makes a group of its own in the file
    {L"IOP.Disasm.Memory", L"Memory", "IOP Disasm"},
    {L"IOP.Registers.HwRegs", L"Hardware Regs", "IOP Registers"},
    {L"IOP.Registers.UnknownRegs", L"Unknown Regs", "IOP Registers"},
    {L"IOP.Registers.DmaRegs", L"DMA Regs", "IOP Registers"},
    {L"IOP.Events.DmaCrl", L"DMA Controller", "IOP Events"}, // spelt so in the files
    {L"IOP.Events.Counters", L"Counters", "IOP Events"},
    {L"IOP.Events.CDVD", L"CDVD", "IOP Events"},
};

void setAllSources(bool enabled)
{
    for (TraceLogSource* source : traceLogSourceList)
        source->SetEnabled(enabled);
}

std::vector<bool> sourceFlags()
{
    std::vector<bool> flags;
    for (TraceLogSource* source : traceLogSourceList)
        flags.push_back(source->IsEnabled());
    return flags;
}

void setSourceFlags(const std::vector<bool>& flags)
{
    for (int i = 0; i < traceLogSourceCount; ++i)
        traceLogSourceList[i]->SetEnabled(flags[i]);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of one "[group]" of an ini text, up to the next group.
std::string groupText(const std::string& text, const std::string& group)
{
    const std::string header = "[" + group + "]\n";
    const size_t start = text.find(header);
    if (start == std::string::npos) return "(no group " + group + ")";
    const size_t body = start + header.size();
    const size_t end = text.find("\n[", body);
    return text.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

bool hasLine(const std::string& lines, const std::string& line)
{
    return ("\n" + lines).find("\n" + line + "\n") != std::string::npos;
}

class TraceLogSwitches : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        saved = sourceFlags();
        folders.reset(new TempSettingsFolders);
    }
    void TearDown() override
    {
        folders.reset();
        setSourceFlags(saved);
    }

    std::vector<bool> saved;
    std::unique_ptr<TempSettingsFolders> folders;
};

TEST_F(TraceLogSwitches, EachSlotIsStoredUnderItsOwnKey)
{
    for (int slot = 0; slot < traceLogSourceCount; ++slot) {
        SCOPED_TRACE(wxString(slots[slot].key).ToStdString());
        setAllSources(false);
        traceLogSourceList[slot]->SetEnabled(true);
        wxStringInputStream empty(wxEmptyString);
        wxFileConfig config(empty);
        {
            IniSettingsWriter writer(config);
            traceLogSourcesLoadSave(writer);
        }
        EXPECT_EQ(wxString(), config.GetPath()) << "the group is left";
        for (int row = 0; row < traceLogSourceCount; ++row) {
            wxString value;
            ASSERT_TRUE(config.Read(wxString(L"/TraceLogSources/") + slots[row].key, &value))
                << wxString(slots[row].key);
            EXPECT_EQ(row == slot ? L"enabled" : L"disabled", value) << wxString(slots[row].key);
        }
        // Nothing but the 32 keys: 31 entries in the group, "GPU" in its sub-group.
        config.SetPath(L"/TraceLogSources");
        EXPECT_EQ(31u, config.GetNumberOfEntries(false));
        EXPECT_EQ(32u, config.GetNumberOfEntries(true));
        EXPECT_EQ(1u, config.GetNumberOfGroups(true));
    }
}

TEST_F(TraceLogSwitches, APatternSavedToAFileLoadsBackAsItWas)
{
    const std::string path = folders->root + "/trace.ini";
    // Uneven on purpose: neighbours differ, and both ends and the "/" key are on.
    std::vector<bool> pattern(traceLogSourceCount);
    for (int i = 0; i < traceLogSourceCount; ++i)
        pattern[i] = i % 3 == 0 || i == 24 || i == 29 || i == 31;
    setSourceFlags(pattern);
    {
        std::unique_ptr<wxFileConfig> file(openIniFile(wxFromUtf8(path)));
        IniSettingsWriter writer(file.get());
        traceLogSourcesLoadSave(writer);
    }
    setAllSources(false);
    {
        std::unique_ptr<wxFileConfig> file(openIniFile(wxFromUtf8(path)));
        IniSettingsReader reader(file.get());
        traceLogSourcesLoadSave(reader);
    }
    EXPECT_EQ(pattern, sourceFlags());

    const std::string text = readText(path);
    const std::string group = groupText(text, "TraceLogSources");
    EXPECT_TRUE(hasLine(group, ".SIF=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "IOP.Events.DmaCrl=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "EE.Bios=disabled")) << group;
    EXPECT_TRUE(hasLine(groupText(text, "TraceLogSources/IOP.Disasm.COP2"), "GPU=enabled")) << text;
}

TEST_F(TraceLogSwitches, WithoutTheGroupEverySwitchLoadsOff)
{
    wxStringInputStream other(L"[Other]\nEE.Bios=enabled\n");
    wxFileConfig config(other);
    setAllSources(true);
    IniSettingsReader reader(config);
    traceLogSourcesLoadSave(reader);
    EXPECT_EQ(std::vector<bool>(traceLogSourceCount, false), sourceFlags());
}

TEST_F(TraceLogSwitches, SavingAllSettingsWritesThemIntoTheUiIni)
{
    const std::string path = folders->root + "/ui.ini";
    folders->UseUiIni(path);
    setAllSources(false);
    eeTraceLog.Counters.SetEnabled(true);
    iopTraceLog.COP2.SetEnabled(true);
    SaveAllSettings();
    const std::string text = readText(path);
    const std::string group = groupText(text, "TraceLogSources");
    EXPECT_TRUE(hasLine(group, "EE.Events.Counters=enabled")) << group;
    EXPECT_TRUE(hasLine(group, "IOP.Events.Counters=disabled")) << group;
    EXPECT_TRUE(hasLine(groupText(text, "TraceLogSources/IOP.Disasm.COP2"), "GPU=enabled")) << text;
}

} // namespace
