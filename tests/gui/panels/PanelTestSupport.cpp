/*
 * Puts settings-panel tests into a known state and turns the result into values that can be
 * compared. Popups are answered by a handler that first records their texts, and a real dialog
 * with three book pages hosts the panels under test. Configuration records become ini text, and
 * folders become sorted name lists. The folder helpers change the process-wide settings and leave
 * them changed, so they rely on the surrounding fixture for isolation.
 */
#include "PanelTestSupport.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/panel.h>
#include <wx/sstream.h>
#include <wx/stattext.h>

#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/core/TestBios.h"

bool SeenPopup::Shows(const wxString& text) const
{
    // Whole labels are compared, so a part of a longer message does not match.
    for (const wxString& t : texts)
        if (t == text) return true;
    return false;
}

namespace
{
// Walks depth first, each label before the labels nested below it, which gives the texts their
// window order.
void collectTexts(wxWindow* window, std::vector<wxString>& texts)
{
    for (wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<WrappingStaticText*>(child))
            texts.push_back(child->GetLabel());
        collectTexts(child, texts);
    }
}
} // namespace

RecordingResponder::RecordingResponder(std::function<int(size_t)> answer)
    : RecordingResponder([answer](wxDialog&, size_t index) { return answer(index); },
                         ScopedModalResponder::InsteadOfModal)
{
}

// The handler keeps this object's address, so the responder must stay where it was built. The
// scope is the last member, so the record and the answer exist before any popup can reach them.
RecordingResponder::RecordingResponder(std::function<int(wxDialog&, size_t)> answer,
                                       ScopedModalResponder::Mode mode)
    : m_answer(std::move(answer)), m_scope(
                                       [this](wxDialog& dialog) {
                                           SeenPopup popup;
                                           popup.title = dialog.GetTitle();
                                           collectTexts(&dialog, popup.texts);
                                           // Recorded before the answer is asked for: the first
                                           // popup gets index 0, and the answer may already look
                                           // it up in the record.
                                           seen.push_back(popup);
                                           return m_answer(dialog, seen.size() - 1);
                                       },
                                       mode)
{
}

void SettingsDialogFixture::SetUp()
{
    GuiTest::SetUp();
    folders.reset(new TempSettingsFolders);
    dialog = new BaseApplicableDialog(nullptr, L"Settings");
    book = new wxListbook(dialog, wxID_ANY);
    dialog->GetSizer()->Add(book, wxSizerFlags(1).Expand());
    List().parentBook = book;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(new wxPanel(book));
        pages.back()->SetSizer(new wxBoxSizer(wxVERTICAL));
        book->AddPage(pages.back(), wxString::Format(L"page %d", i));
    }
    book->SetSelection(0);
}

void SettingsDialogFixture::TearDown()
{
    // Deleting the dialog destroys its book and pages too, so the page pointers are only dropped.
    // The temporary folders go last and outlast the dialog.
    delete dialog;
    dialog = nullptr;
    pages.clear();
    folders.reset();
}

wxWindow* SettingsDialogFixture::Page(int index, int listPage)
{
    List().curOwnerPage = listPage;
    return pages[index];
}

void sendCommandEvent(wxWindow* source, wxEventType type, int value)
{
    wxCommandEvent event(type, source->GetId());
    event.SetEventObject(source);
    event.SetInt(value);
    // Handlers run before this returns, so a test can check their effect on the next line.
    source->GetEventHandler()->ProcessEvent(event);
}

void clickCheckBox(wxCheckBox* box)
{
    // SetValue sends no event of its own, hence the explicit one; an unchecked box sends 1.
    box->SetValue(!box->GetValue());
    sendCommandEvent(box, wxEVT_CHECKBOX, box->GetValue());
}

namespace
{
template <typename Record> wxString iniText(Record& record)
{
    // Starting from an empty stream, the text holds only what the record itself writes.
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig ini(empty);
    {
        // The block ends the writer before the ini is saved.
        IniSettingsWriter writer(ini);
        record.LoadSave(writer);
    }
    wxStringOutputStream out;
    ini.Save(out);
    return out.GetString();
}
} // namespace

void expectColumnShowsHeading(wxListCtrl& list, int column, int given, bool keepsRoomyWidth)
{
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(list.GetColumn(column, item));
    const wxString heading = item.GetText();
    const int text = list.GetTextExtent(heading).x;
    const int width = list.GetColumnWidth(column);
    // With a 60 pixel heading the width must be at least 68. A given width of 92 or more must then
    // be kept exactly, while 80 may grow.
    EXPECT_LE(text + 8, width) << heading;
    EXPECT_LE(given, width) << heading;
    if (keepsRoomyWidth && given >= text + 32) EXPECT_EQ(given, width) << heading << ": wide enough already";
}

wxString uiConfigText(UiConfig config)
{
    return iniText(config);
}

wxString coreConfigText(CoreConfig config)
{
    return iniText(config) + wxString::Format(L"recompiler %05X fpu %04X vu %04X gamefixes %04X\n",
                                              config.Cpu.Recompiler.bitset, config.Cpu.sseMXCSR.bitmask,
                                              config.Cpu.sseVUMXCSR.bitmask, config.Gamefixes.bitset);
}

void writeFakeBios(const wxString& path, const char* romver)
{
    std::vector<u8> image;
    testBiosAddRomDir(image, 0, romver);
    // The temporary stream closes at the end of the statement, so the image can be read on return.
    std::ofstream(path.utf8_str().data(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
}

void useTwoBiosFolder(const wxString& folder)
{
    wxMkdir(folder);
    // The ROMVER text 0200JC20001120 is listed as Japan, v02.00, 20/11/2000, Console.
    writeFakeBios(folder + L"/a.bin", "0200JC20001120");
    writeFakeBios(folder + L"/b.bin", "0160EC20040213");
    uiConfig().Folders.UseDefaultBios = false;
    uiConfig().Folders.Bios = wxDirName(folder);
    uiConfig().Filenames.Bios = wxFileName(L"gone.bin");
}

// The signal is ignored before the body lowers the limit, so no write can raise it in between.
ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long bytes) : m_previous(std::signal(SIGXFSZ, SIG_IGN))
{
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limit = m_saved;
    // Only the soft limit drops; the hard one stays, so the destructor may raise the soft limit
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    // The limit is lifted before the old signal handling returns, the reverse of the constructor.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_previous);
}

wxString useNewCardFolder(const std::string& root)
{
    const wxString cards = wxFromUtf8(root) + L"/cards";
    EXPECT_TRUE(wxMkdir(cards));
    UiConfig& config = uiConfig();
    config.Folders.UseDefaultMemoryCards = false;
    config.Folders.MemoryCards = wxDirName(cards);
    for (McdSlotOptions& slot : config.McdSlots)
        slot = McdSlotOptions();
    return cards;
}

std::vector<u8> readFileBytes(const wxString& path)
{
    std::ifstream in(path.utf8_str().data(), std::ios::binary);
    // Stream buffer iterators skip no whitespace, so every byte arrives unchanged.
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<wxString> folderNames(const wxString& folder)
{
    std::vector<wxString> names;
    wxDir dir(folder);
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        names.push_back(name);
    // Directory order is unspecified; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void useProjectPlugins(const wxString& folder)
{
    ASSERT_TRUE(wxMkdir(folder));
    wxArrayString built;
    wxDir::GetAllFiles(LUDRA_PLUGIN_DIR, &built, L"*.so", wxDIR_FILES);
    // Stops before the settings change unless there is exactly one library per plugin id.
    ASSERT_EQ(size_t(PluginId_Count), built.size());
    for (const wxString& file : built)
        ASSERT_TRUE(wxCopyFile(file, folder + L"/" + wxFileName(file).GetFullName()));
    UseDefaultPluginsFolder = false;
    PluginsFolder = wxDirName(folder);
    // Indexed by plugin id, so the order must follow the enum: id 0 becomes ludra-gs.so.
    const wchar_t* names[PluginId_Count] = {L"gs", L"pad", L"spu2", L"cdvd", L"usb", L"fw", L"dev9"};
    for (int id = 0; id < PluginId_Count; ++id)
        uiConfig().Filenames.Plugins[id] = wxFileName(folder + L"/ludra-" + names[id] + L".so");
}
