// Bad input on the way, met by the real program as a user meets it: the application started with
// its settings in a temporary folder, the first-frame program booted from the main menu and
// running on, then, one row at a time, a plugins folder holding a file that is no library and a
// library of another interface version, savestate slots holding an archive cut in the middle and
// archives of other versions, a BIOS folder with an image cut in half, and files that are no ISO
// (browsed for, a chosen image overwritten before a boot and before the ISO source is chosen
// again). Every popup is answered through the
// responder; each row gives its message, keeps every setting and both memory cards byte for byte,
// and leaves the machine running on at the program's end, never reset. The messages and the
// program's end are worked out by hand from the program, its BIOS directory and the texts of the
// program's errors.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/listbook.h>
#include <wx/listbox.h>
#include <wx/menu.h>

#include "FirstFrameChecks.h"
#include "System/CorePlugins.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/CdvdSource.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/vu/VuCore.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"
#include "tests/gui/startup/StartupTestSupport.h"

namespace
{
const u32 eeVblankCount = 0x1000; // physical: the EE's vblank handler counts on after the end

std::vector<u8> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::wstring wide(const std::string& path)
{
    return wxString::FromUTF8(path.c_str()).ToStdWstring();
}

u32 ramWord(u32 address)
{
    u32 w;
    std::memcpy(&w, eeMemoryArea(eeAreaMainRam) + address, 4);
    return w;
}

// The ini text without the lines of the keys named (key=, in any section) and of the sections named
// ("[name]").
std::string without(const std::string& text, const std::vector<std::string>& keys)
{
    std::string out, line;
    for (size_t at = 0; at < text.size(); at += line.size() + 1) {
        line = text.substr(at, text.find('\n', at) - at);
        bool dropped = false;
        for (const std::string& key : keys)
            dropped |= line.compare(0, key.size() + 1, key + "=") == 0 || line == key;
        if (!dropped) out += line + "\n";
    }
    return out;
}

std::string valueOf(const std::string& text, const std::string& key)
{
    const size_t at = ("\n" + text).find("\n" + key + "=");
    if (at == std::string::npos) return "(none)";
    const size_t from = at + key.size() + 1;
    return text.substr(from, text.find('\n', from) - from);
}

class BadInput : public StartupTest
{
protected:
    std::string Docs() const { return SettingsFolder().substr(0, SettingsFolder().size() - 5); }
    std::string Plugins() const { return ProgramFolder() + "/plugins"; }
    std::string Bios() const { return Docs() + "/bios"; }
    std::string Cards() const { return Docs() + "/memcards"; }

    void SetUp() override
    {
        StartupTest::SetUp();
        if (IsSkipped()) return;
        image = firstFrameImage(LUDRA_GUEST_DIR "/firstframe.bin");
        ASSERT_FALSE(image.empty());
        for (const std::string& dir : {Plugins(), Bios(), Cards(), Docs() + "/isos"})
            std::system(("mkdir -p '" + dir + "'").c_str());
        writeBytes(Bios() + "/firstframe.bin", image);
        // A dump cut at half of its 4 MB: its directory names a last module that runs to 4 MB,
        // the ROMVER text (another version, zone E) follows the five-entry directory.
        std::vector<u8> cut = image;
        std::memset(&cut[0x2000], 0, 0x70);
        const auto entry = [&](u32 at, const char* name, u32 size) {
            std::memcpy(&cut[at], name, std::strlen(name));
            std::memcpy(&cut[at + 12], &size, 4);
        };
        entry(0x2000, "RESET", 0x2000);
        entry(0x2010, "ROMDIR", 0x50);
        entry(0x2020, "ROMVER", 14);
        entry(0x2030, "ROMREST", 0x400000 - 0x2060);
        std::memcpy(&cut[0x2050], "0200EC20250101", 14);
        cut.resize(0x200000);
        writeBytes(Bios() + "/halfcut.bin", cut);

        // The project's seven plugins, a file that is no library and a GS library of interface
        // version 0x1a, in the program's plugins folder.
        std::string filenames = "[Filenames]\n";
        for (const char* type : {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"}) {
            std::string file = std::string("ludra-") + type + ".so";
            std::transform(file.begin(), file.end(), file.begin(), ::tolower);
            writeBytes(Plugins() + "/" + file, fileBytes(std::string(LUDRA_PLUGIN_DIR) + "/" + file));
            filenames += std::string(type) + "=" + Plugins() + "/" + file + "\n";
        }
        for (const char* fixture : {"not-a-library.so", "gs-api-1a.so"})
            writeBytes(Plugins() + "/" + fixture, fileBytes(std::string(LUDRA_FIXTURE_DIR) + "/" + fixture));
        filenames += "BIOS=" + Bios() + "/firstframe.bin\n";
        std::ofstream(SettingsFolder() + "/LUDRA_ui.ini") << "CdvdSource=NoDisc\n" << filenames;

        // Two cards of the new size, erased but for a mark in their first page.
        for (const char* card : {"Mcd001.ps2", "Mcd002.ps2"}) {
            std::vector<u8> bytes(8650752, 0xff);
            std::memcpy(bytes.data(), card, std::strlen(card));
            writeBytes(Cards() + "/" + card, bytes);
        }
    }

    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        App().GetMainFramePtr()->GetEventHandler()->AddPendingEvent(event);
    }

    // Everything the console wrote since the last call, kept.
    void Collect()
    {
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
            records.push_back(r);
    }
    // Whether a line in the colour (-1: any) contains the text.
    bool Logged(const std::wstring& text, int color)
    {
        Collect();
        int current = -1;
        for (const ConsoleRecord& r : records) {
            if (r.kind == ConsoleRecord::Color) current = r.color;
            if ((r.kind == ConsoleRecord::Line || r.kind == ConsoleRecord::Raw) &&
                (color < 0 || current == color) && r.text.find(text) != std::wstring::npos)
                return true;
        }
        return false;
    }

    AppCoreThread& Core() { return *App().GetCoreThread(); }

    // The program's end, worked out by hand (the first-frame checks), and "DONE" in v0.
    void ExpectTheProgramsEnd()
    {
        EXPECT_EQ(firstframe::done, cpuRegs.gpr[2]._u32[0]);
        firstframe::expectFirstFrameMachine(image);
    }

    // Running, at the program's end, and running on: the vblanks go on being counted. A row's
    // settings applied with a pause may still have the resume queued (the watchdog bounds it).
    void ExpectRunningOn()
    {
        pumpUntilTrue([&] { return Core().GetExecutionState() == VmThreadState::Running; });
        EXPECT_TRUE(Core().IsMachineActive());
        const u32 before = ramWord(eeVblankCount);
        pumpUntilTrue([&] { return ramWord(eeVblankCount) > before + 2; });
        ExpectTheProgramsEnd();
    }

    std::string SlotFile(int slot)
    {
        wxArrayString found;
        wxDir::GetAllFiles(wxString::FromUTF8((Docs() + "/sstates").c_str()), &found,
                           wxString::Format(L"*.%02d.p2s", slot), wxDIR_FILES);
        return found.size() == 1 ? std::string(found[0].utf8_str()) : std::string();
    }

    wxDialog* OpenAppSettings()
    {
        Command(MenuId_Config_AppSettings);
        wxDialog* dialog = nullptr;
        pumpUntilTrue([&] { return (dialog = dynamic_cast<wxDialog*>(findNamedDialog(L"AppSettings"))); });
        return dialog;
    }
    // The plugin page's boxes, once its enumeration has filled and shown them (OK before that
    // finds them empty and refuses, as a user pressing it at once would be refused).
    std::vector<wxComboBox*> PluginBoxes(wxDialog* dialog)
    {
        std::vector<wxComboBox*> boxes;
        pumpUntilTrue([&] {
            boxes.clear();
            std::function<void(wxWindow*)> visit = [&](wxWindow* w) {
                if (auto* box = dynamic_cast<wxComboBox*>(w)) boxes.push_back(box);
                for (wxWindow* child : w->GetChildren())
                    visit(child);
            };
            visit(dialog);
            return boxes.size() == size_t(PluginId_Count) &&
                   std::all_of(boxes.begin(), boxes.end(), [](wxComboBox* b) {
                       return b->IsShownOnScreen() && b->GetSelection() != wxNOT_FOUND;
                   });
        });
        return boxes;
    }
    void PressOk(wxDialog* dialog)
    {
        wxWindow* ok = dialog->FindWindow(wxID_OK);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        ok->GetEventHandler()->AddPendingEvent(click);
        const size_t shown = popups.size();
        pumpUntilTrue([&] { return !findNamedDialog(L"AppSettings") || popups.size() > shown; });
        if (popups.size() > shown) {
            ADD_FAILURE() << "OK refused: " << wxString(popups.back().title) << ": "
                          << wxString(popups.back().text);
            dialog->Destroy();
        }
    }

    std::vector<u8> image;
    std::vector<ConsoleRecord> records;
};

TEST_F(BadInput, EachGivesItsMessageKeepsSettingsAndCardsAndTheMachineRunsOn)
{
    TestWatchdog watchdog{85, "the bad-input table"};
    // Every question answered as the row says; a popup that no row expects is a fault.
    std::map<std::wstring, int> answers;
    answerFor = [&](const ShownPopup& p) {
        const auto at = answers.find(p.title);
        return at == answers.end() ? int(wxID_CANCEL) : at->second;
    };
    ASSERT_TRUE(Start());
    pumpUntilTrue([] { return GetCorePlugins().AllPluginsLoaded(); });
    firstframe::installPathTap();
    Command(MenuId_Boot_CDVD);
    pumpUntilTrue([] { return cpuRegs.gpr[2]._u32[0] == firstframe::done; });
    ExpectRunningOn();
    ASSERT_TRUE(popups.empty()) << wxString(popups[0].title);

    // A good archive of the running machine in slot 1, kept aside for the damaged ones.
    Command(MenuId_State_Save01 + 1);
    pumpUntilTrue([&] { return !SlotFile(1).empty() && !App().HasPendingSaves(); });
    pumpUntilTrue([&] { return Logged(L"(gzipThread) Data saved to disk without error.", -1); });
    const std::string good = Docs() + "/good.p2s";
    writeBytes(good, fileBytes(SlotFile(1)));
    const std::string slotName = SlotFile(1).substr(0, SlotFile(1).size() - 7);

    const std::string ui = SettingsFolder() + "/LUDRA_ui.ini";
    const std::string vm = SettingsFolder() + "/LUDRA_vm.ini";
    const std::string diagnosticPrefix = "(VM_UnzipFromDisk) ";
    // The slot archive made by Python's zip library from the good one, its version word replaced.
    const auto versionVariant = [&](int slot, const char* word) {
        const std::string out = slotName + wxString::Format(".%02d.p2s", slot).ToStdString();
        const std::string script =
            "import sys,zipfile,struct\n"
            "src,dst,word=sys.argv[1],sys.argv[2],int(sys.argv[3],16)\n"
            "with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst,'w') as o:\n"
            "  for i in z.infolist():\n"
            "    d=z.read(i)\n"
            "    if i.filename=='LUDRA Savestate Version.id': d=struct.pack('<I',word)\n"
            "    o.writestr(i,d,compress_type=i.compress_type)\n";
        std::ofstream(Docs() + "/variant.py") << script;
        EXPECT_EQ(0,
                  std::system(
                      ("python3 '" + Docs() + "/variant.py' '" + good + "' '" + out + "' " + word).c_str()));
    };

    struct Row {
        const char* what;
        const char* why;
        std::function<void()> act;
        // Texts that must be found, each in the place given: 'w' a warning line, 'e' an error
        // line, 'p' a popup's text, 'l' an entry of the list the row looked at, 'n' in no entry of it.
        std::vector<std::pair<char, std::wstring>> messages;
        // Settings the user changed on the way, with their new value; every other line stays.
        std::vector<std::pair<std::string, std::string>> changed;
        bool runsOn; // false: the failure ends the machine, as the program says it does
    };
    std::vector<std::wstring> listed;
    const std::wstring notLibrary =
        wxString::FromUTF8((Plugins() + "/not-a-library.so").c_str()).ToStdWstring();
    const std::wstring api1a = wxString::FromUTF8((Plugins() + "/gs-api-1a.so").c_str()).ToStdWstring();
    const std::string notAnIso = Docs() + "/isos/notes.iso";
    const std::string disc = Docs() + "/isos/disc.iso";
    std::string cutSlot;
    // Browses for the file and, when the question comes, answers it (0: no question expected);
    // every notice is closed with OK.
    const auto browseIso = [&](const std::string& path, int answer) {
        answers[L"Confirm ISO image change"] = answer;
        answers[L"LUDRA Message"] = wxID_OK;
        const size_t before = popups.size();
        {
            ScopedModalResponder files([&](wxDialog& dialog) {
                if (auto* chooser = dynamic_cast<wxFileDialog*>(&dialog)) {
                    chooser->SetPath(wxString::FromUTF8(path.c_str()));
                    return int(wxID_OK);
                }
                Record(dialog);
                return answerFor(popups.back());
            });
            Command(MenuId_IsoBrowse);
            pumpUntilTrue([&] { return popups.size() > before; });
        }
    };
    const std::vector<Row> rows = {
        {"plugins folder",
         "a file that is no library and a library of interface 0x1a for GS (6 wanted)",
         [&] {
             wxDialog* dialog = OpenAppSettings();
             pumpUntilTrue([&] {
                 return Logged(L"File is not a valid dynamic library.", Color_StrongOrange) &&
                        Logged(L"GS Plugin", Color_StrongOrange);
             });
             // The enumeration done: the GS box offers the project's GS and nothing else.
             wxComboBox* gs = PluginBoxes(dialog)[PluginId_GS];
             for (unsigned i = 0; i < gs->GetCount(); ++i)
                 listed.push_back(gs->GetString(i).ToStdWstring());
             PressOk(dialog);
         },
         {{'w', L"Path: " + notLibrary + L"\nFile is not a valid dynamic library."},
          {'w', L"GS Plugin " + api1a + L":  Version 1a != 6"},
          {'l', L"[ludra-gs.so]"},
          {'n', L"gs-api-1a.so"}},
         {},
         true},
        {"archive cut in the middle",
         "no zip directory: not a valid archive, refused before the machine is paused",
         [&] {
             cutSlot = SlotFile(1);
             std::vector<u8> bytes = fileBytes(good);
             bytes.resize(bytes.size() / 2);
             writeBytes(cutSlot, bytes);
             Command(MenuId_State_Load01 + 1);
             pumpUntilTrue(
                 [&] { return Logged(L"Savestate file is not a valid gzip archive.", Color_StrongOrange); });
         },
         {{'w', L"Savestate file is not a valid gzip archive."}, {'w', L"(VM_UnzipFromDisk) "}},
         {},
         true},
        {"archive of a later version",
         "version word 9a080001 above the program's 9a080000: the two-blank text",
         [&] {
             versionVariant(2, "9a080001");
             Command(MenuId_State_Load01 + 2);
             pumpUntilTrue([&] { return Logged(L"state ver=9a080001)", Color_StrongOrange); });
         },
         {{'w', L"Savestate uses an unsupported or unknown savestate version.\n(LUDRA ver=9a080000, state "
                L"ver=9a080001)"}},
         {},
         true},
        {"archive of an older version",
         "another upper half (9908): unknown version",
         [&] {
             versionVariant(3, "99080000");
             Command(MenuId_State_Load01 + 3);
             pumpUntilTrue([&] { return Logged(L"state ver=99080000)", Color_StrongOrange); });
         },
         {{'w', L"Savestate uses an unknown savestate version.\n(LUDRA ver=9a080000, state ver=99080000)"}},
         {},
         true},
        {"BIOS folder",
         "a dump cut at half its directory's 4 MB - 16 bytes: listed with 50%, and chosen",
         [&] {
             wxDialog* dialog = OpenAppSettings();
             PluginBoxes(dialog);
             wxListbook* book = static_cast<ListbookConfigDialog*>(dialog)->GetListbook();
             for (size_t page = 0; page < book->GetPageCount(); ++page)
                 if (book->GetPageText(page) == L"BIOS") book->ChangeSelection(page);
             BiosSelectorPanel* panel = dynamic_cast<BiosSelectorPanel*>(book->GetCurrentPage());
             ASSERT_TRUE(panel);
             panel->RefreshSelections();
             wxListBox* list = panel->GetListBox();
             for (unsigned i = 0; i < list->GetCount(); ++i)
                 listed.push_back(list->GetString(i).ToStdWstring());
             const int cut = list->FindString(L"Europe  v02.00(01/01/2025)  Console 50%");
             ASSERT_NE(wxNOT_FOUND, cut);
             list->SetSelection(cut);
             PressOk(dialog);
         },
         {{'l', L"Japan   v01.00(27/12/2026)  Console"}, {'l', L"Europe  v02.00(01/01/2025)  Console 50%"}},
         // The dialog also remembers the page it was left on.
         {{"BIOS", Bios() + "/halfcut.bin"}, {"ComponentsTabName", "BIOS"}},
         true},
        {"an ISO that is none, browsed for",
         "30000 bytes of text: no image type, refused before the swap-or-reset question",
         [&] {
             std::ofstream(notAnIso) << std::string(30000, 'x');
             browseIso(notAnIso, 0);
         },
         {{'e', L"Path: " + wide(notAnIso) +
                    L"\nISO mounting failed: LUDRA is unable to identify the ISO image type."},
          {'p', L"Path: " + wide(notAnIso) + L"\nUnrecognized ISO image file format"}},
         // Only the file dialog's folder is remembered.
         {{"RunIso", Docs() + "/isos"}},
         true},
        {"an ISO that went bad, booted through the ISO source",
         "a good image swapped in, then overwritten with text: Boot CDVD refuses it before the reset",
         [&] {
             writeBytes(disc, fileBytes(LUDRA_GUI_TEST_DISC));
             browseIso(disc, 4998);
             pumpUntilTrue([&] {
                 return Logged(L"HotSwapping to new ISO src image!", -1) &&
                        cdvdGetSourceFile(CdvdSourceType::Iso) == wxString::FromUTF8(disc.c_str()) &&
                        Core().GetExecutionState() == VmThreadState::Running &&
                        GetCorePlugins().IsPluginOpen(PluginId_CDVD);
             });
             std::ofstream(disc) << std::string(30000, 'x');
             Command(MenuId_Boot_CDVD);
             pumpUntilTrue([&] { return popups.size() >= 2; });
             for (const ShownPopup& p : popups)
                 EXPECT_NE(L"Confirm PS2 Reset", p.title) << "refused before the question";
         },
         {{'e', L"Path: " + wide(disc) +
                    L"\nISO mounting failed: LUDRA is unable to identify the ISO image type."},
          {'p', L"Do you want to swap discs or boot the new image (via system reset)?"},
          {'p', L"Path: " + wide(disc) + L"\nUnrecognized ISO image file format"}},
         // The image swapped in is the current one, first of the recent ones.
         {{"CdvdSource", "Iso"},
          {"CurrentIso", disc},
          {"RunIso", Docs() + "/isos"},
          {"[RecentIso]", ""},
          {"Filename00", disc}},
         true},
        {"the ISO source chosen again with that image",
         "switched to no disc, then back to the ISO source: refused before the question",
         [&] {
             answers[L"Confirm CDVD source change"] = 4998;
             Command(MenuId_Src_NoDisc);
             pumpUntilTrue([&] {
                 return Logged(L"(CdvdSource) HotSwapping CDVD source types from Iso to NoDisc.", -1) &&
                        cdvdGetSourceType() == CdvdSourceType::NoDisc &&
                        Core().GetExecutionState() == VmThreadState::Running;
             });
             Command(MenuId_Src_Iso);
             pumpUntilTrue([&] { return popups.size() >= 2; });
             EXPECT_EQ(L"Confirm CDVD source change", popups[0].title);
             EXPECT_EQ(L"LUDRA Message", popups[1].title) << "no second question";
             EXPECT_TRUE(App().GetMainFramePtr()->GetMenuBar()->FindItem(MenuId_Src_NoDisc)->IsChecked());
         },
         {{'e', L"Path: " + wide(disc) +
                    L"\nISO mounting failed: LUDRA is unable to identify the ISO image type."},
          {'p', L"Path: " + wide(disc) + L"\nUnrecognized ISO image file format"}},
         {{"CdvdSource", "NoDisc"}},
         true},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.why);
        std::fprintf(stderr, "row %s\n", row.what);
        SaveAllSettings();
        const std::string uiBefore(reinterpret_cast<const char*>(fileBytes(ui).data()), fileBytes(ui).size());
        const std::vector<u8> vmBefore = fileBytes(vm);
        const std::vector<u8> card1 = fileBytes(Cards() + "/Mcd001.ps2");
        const std::vector<u8> card2 = fileBytes(Cards() + "/Mcd002.ps2");
        popups.clear();
        listed.clear();
        records.clear();
        Collect();
        records.clear();

        row.act();

        for (const auto& [where, text] : row.messages) {
            if (where == 'w' || where == 'e') {
                EXPECT_TRUE(Logged(text, where == 'w' ? Color_StrongOrange : Color_StrongRed))
                    << wxString(text);
            } else if (where == 'l' || where == 'n') {
                EXPECT_EQ(where == 'l', std::any_of(listed.begin(), listed.end(),
                                                    [&](const std::wstring& l) {
                                                        return l.find(text) != std::wstring::npos;
                                                    }))
                    << wxString(text);
            } else {
                EXPECT_TRUE(std::any_of(popups.begin(), popups.end(), [&](const ShownPopup& p) {
                    return p.text.find(text) != std::wstring::npos;
                })) << wxString(text);
            }
        }
        if (row.messages.end() == std::find_if(row.messages.begin(), row.messages.end(),
                                               [](const auto& m) { return m.first == 'p'; })) {
            EXPECT_TRUE(popups.empty()) << wxString(popups.empty() ? std::wstring() : popups[0].title);
        }

        // The live record as the program writes it: what the row did not change stays, byte for byte.
        SaveAllSettings();
        const std::vector<u8> uiAfterBytes = fileBytes(ui);
        const std::string uiAfter(reinterpret_cast<const char*>(uiAfterBytes.data()), uiAfterBytes.size());
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.changed) {
            keys.push_back(key);
            if (key[0] == '[')
                EXPECT_NE(std::string::npos, uiAfter.find("\n" + key + "\n")) << key;
            else
                EXPECT_EQ(value, valueOf(uiAfter, key)) << key;
        }
        EXPECT_EQ(without(uiBefore, keys), without(uiAfter, keys));
        EXPECT_TRUE(vmBefore == fileBytes(vm)) << "the VM settings";
        EXPECT_TRUE(card1 == fileBytes(Cards() + "/Mcd001.ps2")) << "card 1";
        EXPECT_TRUE(card2 == fileBytes(Cards() + "/Mcd002.ps2")) << "card 2";
        if (row.runsOn) {
            // Not reset on the way: the program's first line would come again.
            EXPECT_FALSE(Logged(L"ee frame up", -1));
            ExpectRunningOn();
        }
    }
}

} // namespace
