// The processor pages and their rounding and clamping panels in a real settings dialog: which
// choice each combination of recompiler switches shows and writes back, the presets' greying,
// a host without SSE2, "Restore Defaults", and the control words and clamp levels.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/radiobut.h>

#include <wx/tooltip.h>

#include "EmulationPagesTestSupport.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/CpuPanels.h"
#include "gui/panels/HelperControls.h"
#include "tests/common/emitter/ScopedHostWithout.h"

namespace
{

// Recompiler word bits.
constexpr u32 bitEE = 1u << 0, bitIOP = 1u << 1, bitVU0 = 1u << 2, bitVU1 = 1u << 3, bitMicro0 = 1u << 4,
              bitMicro1 = 1u << 5, bitVuOver = 1u << 6, bitVuExtra = 1u << 7, bitVuSign = 1u << 8,
              bitVuUnder = 1u << 9, bitFpuOver = 1u << 10, bitFpuExtra = 1u << 11, bitFpuFull = 1u << 12,
              bitCache = 1u << 16;

class CpuPanelsTest : public EmulationPageTest
{
protected:
    static wxButton* RestoreButton(BaseCpuPanel* panel)
    {
        return dynamic_cast<wxButton*>(panel->FindWindow(wxID_DEFAULT));
    }
};

TEST_F(CpuPanelsTest, EeIopChoicesFollowTheirSwitchesBothWaysAndTouchNoOtherBit)
{
    EeIopCpuPanel* panel = Build<EeIopCpuPanel>();
    struct Row {
        bool ee, iop, cache;
    };
    const Row rows[] = {
        {false, false, false}, // all interpreters
        {true, false, true},   // EE recompiled with the cache box: the two are independent
        {false, true, false},  // the IOP alone recompiled
        {true, true, true},
    };
    // Every other bit of the word differs from its default, so a write to one of them shows.
    const u32 others = bitVU1 | bitMicro1 | bitVuExtra | bitVuUnder | bitFpuExtra | (1u << 13) | (1u << 15);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.ee << row.iop << row.cache);
        // For the second row this is bitEE and bitCache, 0x10001. With the others at 0xAAA8, the
        // record to load holds 0x1AAA9 and the page must show recompiler, interpreter and a ticked
        // cache box.
        const u32 bits = (row.ee ? bitEE : 0) | (row.iop ? bitIOP : 0) | (row.cache ? bitCache : 0);
        UiConfig record;
        record.Core.Cpu.Recompiler.bitset = others | bits;
        panel->LoadConfigIntoControls(record, 0);
        EXPECT_EQ(row.ee ? 1 : 0, panel->GetGroup(0)->GetSelection());
        EXPECT_EQ(row.iop ? 1 : 0, panel->GetGroup(1)->GetSelection());
        EXPECT_EQ(row.cache, panel->GetEECache()->GetValue());

        // The other way, into a live record that holds the opposite choices.
        uiConfig() = UiConfig();
        // Only the three switches under test are inverted: in the second row the live word starts
        // as 0xAAAA and must end as 0x1AAA9. A page that left one of its switches unwritten, or
        // changed a foreign bit, would differ.
        uiConfig().Core.Cpu.Recompiler.bitset = others | (~bits & (bitEE | bitIOP | bitCache));
        // Copied from the live record before the apply, so the comparison also covers the fields
        // the page must leave alone.
        UiConfig expected = uiConfig();
        expected.Core.Cpu.Recompiler.bitset = others | bits;
        panel->Apply();
        expectLiveRecord(expected);
    }
}

TEST_F(CpuPanelsTest, EachVuShowsInterpreterMicroVuOrSuperVuFromItsTwoSwitches)
{
    VuCpuPanel* panel = Build<VuCpuPanel>();
    // Selection 0 is the interpreter, 1 microVU and 2 superVU. The recompiler bit decides first
    // and the microVU bit only matters with it: bitMicro0 alone gives 0, bitVU0 alone gives 2,
    // both together give 1.
    struct Load {
        const char* reason;
        u32 bits;
        int vu0, vu1;
    };
    const Load loads[] = {
        {"microVU wanted but no recompiler: the interpreter", bitMicro0 | bitVU1 | bitMicro1, 0, 1},
        {"recompiler without microVU: superVU", bitVU0 | bitMicro1, 2, 0},
        {"both on microVU", bitVU0 | bitVU1 | bitMicro0 | bitMicro1, 1, 1},
        {"both interpreted", 0, 0, 0},
        {"VU1 on superVU, VU0 on microVU", bitVU0 | bitMicro0 | bitVU1, 1, 2},
    };
    for (const Load& row : loads) {
        SCOPED_TRACE(row.reason);
        UiConfig record;
        record.Core.Cpu.Recompiler.bitset = bitEE | bitIOP | bitVuOver | bitFpuOver | row.bits;
        panel->LoadConfigIntoControls(record, 0);
        EXPECT_EQ(row.vu0, panel->GetGroup(0)->GetSelection());
        EXPECT_EQ(row.vu1, panel->GetGroup(1)->GetSelection());
    }

    struct Store {
        int vu0, vu1;
        u32 bits; // of VU0, VU1, microVU0, microVU1
    };
    const Store stores[] = {
        {0, 0, 0},                                       // interpreters write microVU off too
        {1, 2, bitVU0 | bitMicro0 | bitVU1},             // microVU and superVU
        {2, 1, bitVU0 | bitVU1 | bitMicro1},             // the other way round
        {1, 1, bitVU0 | bitVU1 | bitMicro0 | bitMicro1}, // the defaults
    };
    // The four VU bits, 0x3C in all, which the page owns; bits outside this mask must survive the
    // apply.
    const u32 vuBits = bitVU0 | bitVU1 | bitMicro0 | bitMicro1;
    for (const Store& row : stores) {
        SCOPED_TRACE(testing::Message() << row.vu0 << row.vu1);
        uiConfig() = UiConfig();
        // Interpreter chosen with microVU left on in the record: the apply must clear it.
        uiConfig().Core.Cpu.Recompiler.bitset =
            (uiConfig().Core.Cpu.Recompiler.bitset & ~vuBits) | (~row.bits & vuBits) | bitCache;
        // For microVU with superVU the target is 0x1C within the mask, and the record starts from
        // the inverse, 0x20. Each of the four bits has to change, so a switch the page forgot to
        // write would show.
        UiConfig expected = uiConfig();
        expected.Core.Cpu.Recompiler.bitset = (expected.Core.Cpu.Recompiler.bitset & ~vuBits) | row.bits;
        panel->GetGroup(0)->SetSelection(row.vu0);
        panel->GetGroup(1)->SetSelection(row.vu1);
        panel->Apply();
        expectLiveRecord(expected);
    }
}

TEST_F(CpuPanelsTest, PresetsGreyOutBothPagesAndTheirAdvancedPanelsAndEmbeddedPanelsLoadOnlyWhenAsked)
{
    EeIopCpuPanel* eeIop = Build<EeIopCpuPanel>(1);
    VuCpuPanel* vus = Build<VuCpuPanel>(2);
    // On comes first, so the second pass shows that greying is also undone.
    for (bool presets : {true, false}) {
        SCOPED_TRACE(presets ? "presets on" : "presets off");
        UiConfig record;
        record.EnablePresets = presets;
        // The two pages have different types; the casts give the braced list one element type to
        // deduce.
        for (BaseCpuPanel* page : {static_cast<BaseCpuPanel*>(eeIop), static_cast<BaseCpuPanel*>(vus)}) {
            // The embedded flag passes the record on to the advanced panel too, so its greying
            // follows the same record as the page.
            page->LoadConfigIntoControls(record, ApplicablePanelWithPreview::Preview_Embedded);
            EXPECT_EQ(!presets, page->IsThisEnabled());
            EXPECT_EQ(!presets, page->GetGroup(0)->IsThisEnabled());
            EXPECT_EQ(!presets, page->GetGroup(1)->IsThisEnabled());
            EXPECT_EQ(!presets, page->GetAdvanced()->IsThisEnabled());
        }
    }

    // The advanced panel follows the page's load only with the embedded bit.
    UiConfig record;
    // The rounding choice is bits 13 and 14 of the word: of the two, 0xBFC0 has only bit 13 set
    // and loads as 1, 0xDFC0 only bit 14 and loads as 2. Both differ from the live record's 3.
    record.Core.Cpu.sseMXCSR.bitmask = 0xBFC0;   // rounding towards negative
    record.Core.Cpu.sseVUMXCSR.bitmask = 0xDFC0; // towards positive
    eeIop->LoadConfigIntoControls(record, 0);
    vus->LoadConfigIntoControls(record, 0);
    EXPECT_EQ(3, eeIop->GetAdvanced()->GetRoundModePanel()->GetSelection()) << "still the live record's";
    EXPECT_EQ(3, vus->GetAdvanced()->GetRoundModePanel()->GetSelection());
    eeIop->LoadConfigIntoControls(record, ApplicablePanelWithPreview::Preview_Embedded);
    vus->LoadConfigIntoControls(record, ApplicablePanelWithPreview::Preview_Embedded);
    EXPECT_EQ(1, eeIop->GetAdvanced()->GetRoundModePanel()->GetSelection());
    EXPECT_EQ(2, vus->GetAdvanced()->GetRoundModePanel()->GetSelection());
}

TEST_F(CpuPanelsTest, WithoutSse2TheVuRecompilersAreGreyedAndRestoreDefaultsFallsBackToTheInterpreter)
{
    // Declared before the panel is built, so the feature is already hidden when the panel looks
    // for it, and it stays hidden to the end of the test.
    ScopedHostWithout noSse2(x86Feature_SSE2);
    VuCpuPanel* vus = Build<VuCpuPanel>(1);
    for (int g = 0; g < 2; ++g)
        for (int item = 0; item < 3; ++item) {
            SCOPED_TRACE(testing::Message() << "group " << g << " item " << item);
            EXPECT_EQ(item == 0, vus->GetGroup(g)->GetButton(item)->IsThisEnabled());
            if (WrappingStaticText* sub = vus->GetGroup(g)->GetSubText(item)) {
                EXPECT_EQ(item == 0, sub->IsThisEnabled());
            }
        }
    EXPECT_TRUE(vus->IsThisEnabled()) << "presets are off: the page itself stays usable";
}

TEST_F(CpuPanelsTest, RestoreDefaultsResetsTheGroupsAndTheAdvancedPanelButWritesNothing)
{
    struct Row {
        const char* reason;
        bool sse2;
        bool vuPage;
        bool renamed; // the advanced panel cannot be found by its name
        int expectedGroup;
    };
    const Row rows[] = {
        {"EE/IOP page: the recompilers", true, false, false, 1},
        {"EE/IOP page without SSE2: the EE and IOP recompilers need none", false, false, false, 1},
        {"VUs page: microVU", true, true, false, 1},
        {"VUs page without SSE2: the interpreter", false, true, false, 0},
        {"advanced panel not found: the groups still reset", true, true, true, 1},
        {"EE/IOP page, advanced panel not found", true, false, true, 1},
    };
    int seenByParent = 0;
    // Bound on the parent page to see whether the click travels on. A command event stops at a
    // handler that does not skip it, so a count of 1 means the panel's own handler let it pass.
    Page(1, 1)->Bind(
        wxEVT_BUTTON, [&](wxCommandEvent&) { ++seenByParent; }, wxID_DEFAULT);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        seenByParent = 0;
        // Held by pointer because only some rows hide SSE2. It is declared before the page and
        // lives to the end of the iteration, so it covers the page's construction, the click and
        // its destruction.
        std::unique_ptr<ScopedHostWithout> host;
        if (!row.sse2) host.reset(new ScopedHostWithout(x86Feature_SSE2));
        BaseCpuPanel* page = row.vuPage ? static_cast<BaseCpuPanel*>(Build<VuCpuPanel>(1))
                                        : static_cast<BaseCpuPanel*>(Build<EeIopCpuPanel>(1));
        BaseAdvancedCpuOptions* advanced = page->GetAdvanced();
        EXPECT_EQ(row.vuPage ? L"AdvancedOptionsVU" : L"AdvancedOptionsFPU", advanced->GetName());
        // With the name changed, a lookup by name finds nothing. The groups must still reset,
        // while the advanced panel keeps the 0 and 3 set below.
        if (row.renamed) advanced->SetName(L"SomewhereElse");
        // Each group starts away from its expected result. Where 1 is expected both start at 0; on
        // the VU page without SSE2, where 0 is expected, the first group starts at 1 and the
        // second at 2.
        for (int g = 0; g < 2; ++g)
            page->GetGroup(g)->SetSelection(row.expectedGroup == 1 ? 0 : 1 + g * row.vuPage);
        // Also away from the restored values, which are 3 for rounding and 1 for clamping.
        advanced->GetRoundModePanel()->SetSelection(0);
        advanced->GetClampModePanel()->SetSelection(3);
        const UiConfig before = uiConfig();

        wxButton* restore = RestoreButton(page);
        ASSERT_NE(nullptr, restore);
        EXPECT_EQ(L"button", restore->GetName());
        sendCommandEvent(restore, wxEVT_BUTTON);

        EXPECT_EQ(row.expectedGroup, page->GetGroup(0)->GetSelection());
        EXPECT_EQ(row.expectedGroup, page->GetGroup(1)->GetSelection());
        EXPECT_EQ(row.renamed ? 0 : 3, advanced->GetRoundModePanel()->GetSelection()) << "Chop / Zero";
        EXPECT_EQ(row.renamed ? 3 : 1, advanced->GetClampModePanel()->GetSelection()) << "Normal";
        EXPECT_EQ(1, seenByParent) << "the dialog sees the click";
        expectLiveRecord(before);
        // The rows share one page window, so each panel is removed before the next is built there;
        // the pump then drains what it left behind.
        page->Destroy();
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    }
}

TEST_F(CpuPanelsTest, TheRoundModeSetsBitsThirteenAndFourteenOfItsOwnUnitsWordOnly)
{
    AdvancedOptionsFPU* fpu = dynamic_cast<AdvancedOptionsFPU*>(Build<EeIopCpuPanel>(1)->GetAdvanced());
    AdvancedOptionsVU* vu = dynamic_cast<AdvancedOptionsVU*>(Build<VuCpuPanel>(2)->GetAdvanced());
    ASSERT_NE(nullptr, fpu);
    ASSERT_NE(nullptr, vu);
    // The untouched word: rounding towards negative, masks set, no flags; the check keeps it.
    const u32 other = 0x3F80;
    // Each word is 0x9FC0 with the selection placed at bit 13: 1 adds 0x2000 and gives 0xBFC0, 2
    // adds 0x4000 and gives 0xDFC0, 3 adds 0x6000 and gives 0xFFC0.
    const u32 words[] = {0x9FC0, 0xBFC0, 0xDFC0, 0xFFC0};
    for (int sel = 0; sel < 4; ++sel) {
        SCOPED_TRACE(sel);
        for (bool onFpu : {true, false}) {
            uiConfig() = UiConfig();
            // The word under test starts at zero, so the expected value also shows that the apply
            // fills in the bits around the rounding field. The other unit's word carries its own
            // rounding and must come through untouched.
            uiConfig().Core.Cpu.sseMXCSR.bitmask = onFpu ? 0x0000 : other;
            uiConfig().Core.Cpu.sseVUMXCSR.bitmask = onFpu ? other : 0x0000;
            UiConfig expected = uiConfig();
            (onFpu ? expected.Core.Cpu.sseMXCSR : expected.Core.Cpu.sseVUMXCSR).bitmask = words[sel];
            BaseAdvancedCpuOptions* panel = onFpu ? static_cast<BaseAdvancedCpuOptions*>(fpu) : vu;
            panel->GetRoundModePanel()->SetSelection(sel);
            panel->GetClampModePanel()->SetSelection(1); // the default flags, as in the record
            panel->Apply();
            expectLiveRecord(expected);

            panel->LoadConfigIntoControls(expected, 0);
            EXPECT_EQ(sel, panel->GetRoundModePanel()->GetSelection());
        }
    }
}

TEST_F(CpuPanelsTest, ClampLevelsWriteEveryFlagBelowThemAndLoadBackFromTheHighestSet)
{
    AdvancedOptionsFPU* fpu = dynamic_cast<AdvancedOptionsFPU*>(Build<EeIopCpuPanel>(1)->GetAdvanced());
    AdvancedOptionsVU* vu = dynamic_cast<AdvancedOptionsVU*>(Build<VuCpuPanel>(2)->GetAdvanced());
    // Levels are cumulative: each one keeps the flags of the level below and adds one. On the FPU
    // side level 2 is 0x400 and 0x800, 0xC00 together, and level 3 adds 0x1000 for 0x1C00.
    struct Row {
        int level;
        u32 fpuBits, vuBits;
    };
    const Row rows[] = {
        {0, 0, 0},
        {1, bitFpuOver, bitVuOver},
        {2, bitFpuOver | bitFpuExtra, bitVuOver | bitVuExtra},
        {3, bitFpuOver | bitFpuExtra | bitFpuFull, bitVuOver | bitVuExtra | bitVuSign},
    };
    const u32 fpuClamps = bitFpuOver | bitFpuExtra | bitFpuFull;
    const u32 vuClamps = bitVuOver | bitVuExtra | bitVuSign;
    // The two units name their levels differently: Extra + Preserve Sign is level 2 for the FPU
    // but level 3 for the VUs, so the position is what counts, not the label.
    const wchar_t* const fpuLabels[] = {L"None", L"Normal", L"Extra + Preserve Sign", L"Full"};
    const wchar_t* const vuLabels[] = {L"None", L"Normal", L"Extra", L"Extra + Preserve Sign"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(fpuLabels[row.level], fpu->GetClampModePanel()->GetButton(row.level)->GetLabel());
        EXPECT_EQ(vuLabels[row.level], vu->GetClampModePanel()->GetButton(row.level)->GetLabel());
        for (bool onFpu : {true, false}) {
            SCOPED_TRACE(onFpu ? "FPU" : "VU");
            BaseAdvancedCpuOptions* panel = onFpu ? static_cast<BaseAdvancedCpuOptions*>(fpu) : vu;
            const u32 clamps = onFpu ? fpuClamps : vuClamps;
            const u32 bits = onFpu ? row.fpuBits : row.vuBits;
            uiConfig() = UiConfig();
            // The opposite of the row's flags, kept consistent so that only the panel writes.
            const u32 start = row.level == 0 ? clamps : 0;
            RecompilerConfig& rec = uiConfig().Core.Cpu.Recompiler;
            rec.bitset = (rec.bitset & ~clamps) | start;
            UiConfig expected = uiConfig();
            // Level 2 on the FPU turns a start of no clamp flags into 0xC00; level 0 turns a start
            // of all three into none.
            expected.Core.Cpu.Recompiler.bitset = (rec.bitset & ~clamps) | bits;
            // Kept at the default record's rounding, so applying leaves the control words as they
            // were.
            panel->GetRoundModePanel()->SetSelection(3);
            panel->GetClampModePanel()->SetSelection(row.level);
            panel->Apply();
            expectLiveRecord(expected);

            // Moves the choice away first, so the load has to bring the right level back.
            panel->GetClampModePanel()->SetSelection(row.level == 0 ? 1 : 0);
            panel->LoadConfigIntoControls(expected, 0);
            EXPECT_EQ(row.level, panel->GetClampModePanel()->GetSelection());
        }
    }
}

TEST_F(CpuPanelsTest, InconsistentClampFlagsLoadAsTheirHighestLevelAndComeBackRepaired)
{
    EeIopCpuPanel* eeIop = Build<EeIopCpuPanel>(1);
    VuCpuPanel* vus = Build<VuCpuPanel>(2);
    const u32 fpuClamps = bitFpuOver | bitFpuExtra | bitFpuFull;

    // A hand-edited file: full mode without the levels below it, and exception flags raised.
    auto handEdited = [&] {
        // Starting from a fresh record each time keeps the first apply's repairs out of the second
        // case.
        uiConfig() = UiConfig();
        RecompilerConfig& rec = uiConfig().Core.Cpu.Recompiler;
        rec.bitset = (rec.bitset & ~fpuClamps) | bitFpuFull;
        // The low six bits of an SSE control word are its exception flags; raised on top of 0xFFC0
        // they give 0xFFFF.
        uiConfig().Core.Cpu.sseMXCSR.bitmask = 0xFFC0 | 0x3F;
    };

    handEdited();
    eeIop->LoadConfigIntoControls(uiConfig(), ApplicablePanelWithPreview::Preview_Embedded);
    EXPECT_EQ(3, eeIop->GetAdvanced()->GetClampModePanel()->GetSelection()) << "Full";
    UiConfig expected = uiConfig();
    // Full is flagged by 0x1000 alone; applying its level writes the two below it as well, making
    // 0x1C00, and the exception flags are cleared.
    expected.Core.Cpu.Recompiler.bitset |= fpuClamps;
    expected.Core.Cpu.sseMXCSR.bitmask = 0xFFC0;
    eeIop->GetAdvanced()->Apply();
    expectLiveRecord(expected);

    // Only the VU panel applies: the check repairs the FPU flags to the plain level.
    handEdited();
    vus->LoadConfigIntoControls(uiConfig(), ApplicablePanelWithPreview::Preview_Embedded);
    expected = uiConfig();
    // Here the FPU panel's choice of Full is not written, so the same inconsistent 0x1000 ends as
    // 0x400 instead of 0x1C00.
    expected.Core.Cpu.Recompiler.bitset = (expected.Core.Cpu.Recompiler.bitset & ~fpuClamps) | bitFpuOver;
    expected.Core.Cpu.sseMXCSR.bitmask = 0xFFC0;
    vus->GetAdvanced()->Apply();
    expectLiveRecord(expected);
}

TEST_F(CpuPanelsTest, RestoreDefaultsThenApplyWritesRoundingTowardsZeroAndNormalClamping)
{
    // Set before the panels are built, since they fill themselves from the live record. Bit 13
    // alone gives rounding choice 1, and the first two clamp flags, 0xC00, give level 2.
    uiConfig().Core.Cpu.sseMXCSR.bitmask = 0x203F; // towards negative with exception flags raised
    RecompilerConfig& rec = uiConfig().Core.Cpu.Recompiler;
    rec.bitset = (rec.bitset & ~(bitFpuOver | bitFpuExtra | bitFpuFull)) | bitFpuOver | bitFpuExtra;
    EeIopCpuPanel* eeIop = Build<EeIopCpuPanel>(1);
    BaseAdvancedCpuOptions* fpu = eeIop->GetAdvanced();
    EXPECT_EQ(1, fpu->GetRoundModePanel()->GetSelection());
    EXPECT_EQ(2, fpu->GetClampModePanel()->GetSelection());
    RecordingResponder popups([](size_t) { return wxID_OK; });
    // A first apply settles what the dialog's apply normalises besides the pages.
    ASSERT_TRUE(List().ApplyAll());
    // 0x203F loses its low six flags and gains the bits of 0x9FC0, while bit 13 stays: 0xBFC0.
    EXPECT_EQ(0xBFC0u, uiConfig().Core.Cpu.sseMXCSR.bitmask) << "the flags cleared, the rounding kept";

    const UiConfig before = uiConfig();
    fpu->RestoreDefaults();
    EXPECT_EQ(3, fpu->GetRoundModePanel()->GetSelection());
    EXPECT_EQ(1, fpu->GetClampModePanel()->GetSelection());
    expectLiveRecord(before);

    UiConfig expected = before;
    expected.Core.Cpu.sseMXCSR.bitmask = 0xFFC0;
    // Going from level 2 to 1 drops only the extra flag, 0xC00 to 0x400; the lower flag was
    // already set.
    expected.Core.Cpu.Recompiler.bitset &= ~bitFpuExtra;
    ASSERT_TRUE(List().ApplyAll());
    EXPECT_TRUE(popups.seen.empty());
    expectLiveRecord(expected);
}

TEST_F(CpuPanelsTest, TheProcessorPagesCarryTheirTexts)
{
    EeIopCpuPanel* eeIop = Build<EeIopCpuPanel>(1);
    VuCpuPanel* vus = Build<VuCpuPanel>(2);
    struct Item {
        RadioChoicePanel* group;
        int index;
        const wchar_t* label;
        const wchar_t* toolTip;
    };
    const Item items[] = {
        {eeIop->GetGroup(0), 0, L"Interpreter", L"Quite possibly the slowest thing in the universe."},
        {eeIop->GetGroup(0), 1, L"Recompiler",
         L"Performs just-in-time binary translation of 64-bit MIPS-IV machine code to x86."},
        {eeIop->GetGroup(1), 0, L"Interpreter", L"Pretty slow; provided for diagnostic purposes only."},
        {eeIop->GetGroup(1), 1, L"Recompiler",
         L"Performs just-in-time binary translation of 32-bit MIPS-I machine code to x86."},
        {vus->GetGroup(1), 0, L"Interpreter",
         L"Vector Unit Interpreter. Slow and not very compatible. Only use for diagnostics."},
        {vus->GetGroup(0), 1, L"microVU Recompiler",
         L"New Vector Unit recompiler with much improved compatibility. Recommended."},
        {vus->GetGroup(1), 2, L"superVU Recompiler [legacy]",
         L"Useful for diagnosing bugs or clamping issues in the new mVU recompiler."},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.label);
        wxRadioButton* button = item.group->GetButton(item.index);
        EXPECT_EQ(item.label, button->GetLabel());
        ASSERT_NE(nullptr, button->GetToolTip());
        // Tool tips are stored already wrapped, so the plain text goes through the same wrapping
        // with the same window before the comparison.
        EXPECT_EQ(guiWrapToolTipText(item.group, item.toolTip), button->GetToolTip()->GetTip());
        EXPECT_EQ(1, item.group->GetDefaultItem());
    }
    EXPECT_EQ(L"Enable EE Cache (Slower)", eeIop->GetEECache()->GetCheckBox()->GetLabel());
    ASSERT_NE(nullptr, eeIop->GetEECache()->GetCheckBox()->GetToolTip());
    EXPECT_EQ(guiWrapToolTipText(eeIop->GetEECache(), L"Interpreter only; provided for diagnostic"),
              eeIop->GetEECache()->GetCheckBox()->GetToolTip()->GetTip());
    EXPECT_EQ(L"Restore Defaults", RestoreButton(eeIop)->GetLabel());
    // In the order of the two rounding bits, 0 to 3, so the index of a label is also the value
    // written to the control word.
    const wchar_t* const rounds[] = {L"Nearest", L"Negative", L"Positive", L"Chop / Zero"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rounds[i], vus->GetAdvanced()->GetRoundModePanel()->GetButton(i)->GetLabel());
    EXPECT_EQ(3, vus->GetAdvanced()->GetRoundModePanel()->GetDefaultItem());
    EXPECT_EQ(1, vus->GetAdvanced()->GetClampModePanel()->GetDefaultItem());
}

} // namespace
