// The memory-card manager's list over the page's rows on a temporary card folder: the text of
// every column, which rows are drawn grey, what shows without rows, and the column widths kept in
// an ini file.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <wx/fileconf.h>

#include "../panels/PanelTestSupport.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/FileMcd.h"
#include "gui/dialogs/MemoryCardListView.h"
#include "gui/panels/MemoryCardListPanel.h"

namespace
{

// The locale's date of a file time, as the C library prints it.
wxString localeDate(time_t seconds)
{
    char text[64];
    std::tm local;
    localtime_r(&seconds, &local);
    std::strftime(text, sizeof(text), "%x", &local);
    return wxString::FromUTF8(text);
}

wxString modifiedDate(const wxString& path)
{
    struct stat st;
    EXPECT_EQ(0, stat(path.fn_str(), &st));
    return localeDate(st.st_mtime);
}

// The birth time where the file system keeps one, else the modification time.
wxString createdDate(const wxString& path)
{
    struct statx sx;
    if (statx(AT_FDCWD, path.fn_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return localeDate(sx.stx_btime.tv_sec);
    return modifiedDate(path);
}

class McdListViewTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        SettingsDialogFixture::SetUp();
        root = wxFromUtf8(folders->root);
        cards = useNewCardFolder(folders->root);
        ASSERT_TRUE(wxMkdir(root + L"/elsewhere"));
        UiConfig& config = uiConfig();
        config.Core.MultitapPort0_Enabled = true;
        config.Core.MultitapPort1_Enabled = false;
    }
    MemoryCardListPanel* Build()
    {
        panel = new MemoryCardListPanel(Page(0, 0));
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return panel;
    }
    void Assign(int slot, const wxString& name)
    {
        uiConfig().McdSlots[slot].Filename = wxFileName(name);
        uiConfig().McdSlots[slot].Enabled = true;
    }

    wxString root, cards;
    MemoryCardListPanel* panel = nullptr;
};

TEST_F(McdListViewTest, EachColumnShowsThePortTheFileAndItsState)
{
    const wxString formatted = cards + L"/Mcd001.ps2";
    const wxString far = root + L"/elsewhere/Far.ps2";
    const wxString off = cards + L"/Off.ps2";
    for (const wxString& path : {formatted, far, off, cards + L"/Spare.ps2"})
        ASSERT_TRUE(createMemoryCardFile(path, 8));
    {
        std::fstream out(formatted.utf8_str().data(), std::ios::in | std::ios::out | std::ios::binary);
        out.write("Sony PS2 Memory Card Format", 27);
    }
    Assign(0, L"Mcd001.ps2");
    Assign(2, L"Off.ps2");
    Build();
    // A card that is in its port but switched off (the port's switch is the page's until Apply).
    panel->GetCard(1).enabled = false;
    // The page reads its ports from its folder; a row may still hold a file from elsewhere.
    MemoryCardListEntry& second = panel->GetCard(4);
    ASSERT_TRUE(mcdEnumerateCard(second, wxFileName(far), wxDirName(cards)));
    second.enabled = true;
    MemoryCardListView* view = panel->GetListView();

    const wxString port = L" Port-1 / Multitap-1--Port-1";
    const wxString tapped = wxString(L' ', 14) + L"Multitap-1--Port-";
    const struct {
        const char* why;
        int row;
        std::vector<wxString> texts;
    } rows[] = {
        {"a formatted card in the folder: its bare name",
         0,
         {port, L"  Mcd001.ps2", L"  8 MB", L"  Yes", L"  " + modifiedDate(formatted),
          L"  " + createdDate(formatted)}},
        {"the multitap's first further slot, a switched-off card",
         1,
         {tapped + L"2", L"  Off.ps2", L"  8 MB", L"  No", L"  " + modifiedDate(off),
          L"  " + createdDate(off)}},
        {"an empty multitap slot", 2, {tapped + L"3", L"", L"  ", L"  ", L"  ", L"  "}},
        {"the next empty one", 3, {tapped + L"4", L"", L"  ", L"  ", L"  ", L"  "}},
        {"a card outside the folder: its full path",
         4,
         {L" Port-2 / Multitap-2--Port-1", L"  " + far, L"  8 MB", L"  No", L"  " + modifiedDate(far),
          L"  " + createdDate(far)}},
        {"the separator", 5, {L"", L"[-- Unused cards --]", L"  ", L"  ", L"  ", L"  "}},
        {"an unused card: no port",
         6,
         {L"", L"  Spare.ps2", L"  8 MB", L"  No", L"  " + modifiedDate(cards + L"/Spare.ps2"),
          L"  " + createdDate(cards + L"/Spare.ps2")}},
    };
    ASSERT_EQ(7, view->GetItemCount());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(r.texts[column], view->OnGetItemText(r.row, column)) << "column " << column;
        EXPECT_EQ(L"", view->OnGetItemText(r.row, 6)) << "no seventh column";
        EXPECT_EQ(-1, view->OnGetItemImage(r.row));
        EXPECT_EQ(-1, view->OnGetItemColumnImage(r.row, 0));
        EXPECT_EQ(-1, view->OnGetItemColumnImage(r.row, 3));
    }

    // The ports apart and the separator readable: the program's own texts fit their columns, with
    // the cell's inset on both sides.
    for (int row = 0; row < 6; ++row) {
        const int column = row < 5 ? 0 : 1;
        const wxString text = view->OnGetItemText(row, column);
        EXPECT_LE(view->GetTextExtent(text).x + 8, view->GetColumnWidth(column)) << text.utf8_str();
    }

    // Grey: what the machine does not see.
    const wxColour lightGrey(192, 192, 192);
    const struct {
        const char* why;
        int row;
        bool grey;
    } colours[] = {
        {"an enabled card", 0, false}, {"a switched-off card", 1, true}, {"an empty port", 2, false},
        {"the separator", 5, true},    {"an unused card", 6, true},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.why);
        wxListItemAttr* attr = view->OnGetItemAttr(c.row);
        ASSERT_TRUE(attr);
        EXPECT_EQ(c.grey, attr->HasTextColour());
        if (c.grey) EXPECT_EQ(lightGrey, attr->GetTextColour());
        EXPECT_FALSE(attr->HasBackgroundColour());
    }

    // Without unused cards the separator says so.
    ASSERT_TRUE(wxRemoveFile(cards + L"/Spare.ps2"));
    panel->RefreshSelections();
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    ASSERT_EQ(6, view->GetItemCount());
    EXPECT_EQ(L"[-- No unused cards --]", view->OnGetItemText(5, 1));
    EXPECT_TRUE(view->OnGetItemAttr(5)->HasTextColour());
}

TEST_F(McdListViewTest, WithoutRowsTheListIsEmpty)
{
    MemoryCardListView* view = new MemoryCardListView(Page(0, 0));
    EXPECT_EQ(nullptr, view->GetInterface());
    EXPECT_EQ(-1, view->GetTargetedItem());
    EXPECT_EQ(L"listCtrl", view->GetName());
    EXPECT_EQ(wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL,
              view->GetWindowStyleFlag() & (wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_LIST));
    view->SetCardCount(5);
    EXPECT_EQ(0, view->GetItemCount()) << "no count without rows";
    EXPECT_EQ(L"", view->OnGetItemText(0, 1));
    EXPECT_EQ(nullptr, view->OnGetItemAttr(0));

    // Detaching a page's rows empties the list again.
    Build();
    EXPECT_EQ(6, panel->GetListView()->GetItemCount()) << "five ports and the separator";
    panel->GetListView()->SetInterface(nullptr);
    EXPECT_EQ(0, panel->GetListView()->GetItemCount());
    EXPECT_EQ(nullptr, panel->GetListView()->OnGetItemAttr(0));
}

TEST_F(McdListViewTest, ColumnWidthsComeBackFromTheIniUnderTheColumnsNames)
{
    const wxString path = root + L"/columns.ini";
    const char* const names[] = {"PS2 Port",  "Card (file) name", "Card size",
                                 "Formatted", "Last Modified",    "Created on"};
    const int defaults[] = {154, 126, 60, 80, 85, 85};
    const int chosen[] = {301, 302, 303, 304, 305, 306};
    {
        MemoryCardListView* view = new MemoryCardListView(Page(0, 0));
        for (int i = 0; i < 6; ++i) {
            // The port and file columns show the program's own texts whole as well.
            expectColumnShowsHeading(*view, i, defaults[i], i > 1);
            EXPECT_EQ(wxLIST_FORMAT_LEFT, view->GetColumnInfo(i).align) << names[i];
            view->SetColumnWidth(i, chosen[i]);
        }
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        file.SetPath(L"/MemoryCardListPanel");
        IniSettingsWriter writer(file);
        view->LoadSaveColumns(writer);
        file.Flush();
        delete view;
    }
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        file.SetPath(L"/MemoryCardListPanel");
        std::vector<std::string> entries, expected;
        wxString key;
        long cookie = 0;
        for (bool more = file.GetFirstEntry(key, cookie); more; more = file.GetNextEntry(key, cookie))
            entries.push_back(std::string(key.utf8_str()) + "=" + std::string(file.Read(key).utf8_str()));
        for (int i = 0; i < 6; ++i)
            expected.push_back(std::string("ColumnWidth_") + names[i] + "=" + std::to_string(chosen[i]));
        std::sort(expected.begin(), expected.end());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(expected, entries);
    }

    // The widths loaded, and each column checked against the width read for it.
    const auto loaded = [&](const wxString& iniPath, const int* read) {
        MemoryCardListView* view = new MemoryCardListView(Page(0, 0));
        wxFileConfig file(wxEmptyString, wxEmptyString, iniPath, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        file.SetPath(L"/MemoryCardListPanel");
        IniSettingsReader reader(file);
        view->LoadSaveColumns(reader);
        std::vector<int> widths;
        for (int i = 0; i < 6; ++i) {
            widths.push_back(view->GetColumnWidth(i));
            expectColumnShowsHeading(*view, i, read[i], i > 1);
        }
        delete view;
        return widths;
    };
    EXPECT_EQ(std::vector<int>(std::begin(chosen), std::end(chosen)), loaded(path, chosen));

    // Written under another language's column names: none of the keys is there.
    const wxString other = root + L"/other.ini";
    {
        std::ofstream out(other.utf8_str().data());
        out << "[MemoryCardListPanel]\nColumnWidth_Port PS2=300\nColumnWidth_Taille=310\n";
    }
    loaded(other, defaults);

    // A width kept narrower than its heading, as an older build wrote the default: the heading
    // still shows whole; the others come back as kept.
    const wxString narrow = root + L"/narrow.ini";
    {
        std::ofstream out(narrow.utf8_str().data());
        out << "[MemoryCardListPanel]\nColumnWidth_Card size=10\nColumnWidth_Created on=250\n";
    }
    const int kept[] = {154, 126, 10, 80, 85, 250};
    const std::vector<int> widths = loaded(narrow, kept);
    EXPECT_LT(10, widths[2]);
    EXPECT_EQ(250, widths[5]);
}

} // namespace
