// What the tests of the emulation settings' pages share: the page built in the fixture's dialog
// and settled (its self-posted load delivered), and the whole record compared after an apply,
// so that a field the page should have left alone fails the row.
#pragma once

#include "PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "x86emitter/HostCpu.h"

inline void expectLiveRecord(const UiConfig& expected)
{
    EXPECT_EQ(uiConfigText(expected), uiConfigText(uiConfig()));
    EXPECT_EQ(coreConfigText(expected.Core), coreConfigText(uiConfig().Core));
    EXPECT_TRUE(CoreConfig::Equals(expected.Core, uiConfig().Core));
}

class EmulationPageTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        SettingsDialogFixture::SetUp();
        // The VU page asks the host for SSE2.
        x86Host.Identify();
    }
    template <typename Panel> Panel* Build(int page = 1)
    {
        Panel* panel = new Panel(Page(page, page));
        book->SetSelection(0);
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return panel;
    }
};
