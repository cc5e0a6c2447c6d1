// Probing and loading plugin files: what a file must export, the errors of each failure with
// their texts and stream names, and what stays bound after one.
#include "PluginTestSupport.h"

#include "SystemBase/PluginErrors.h"

namespace
{

// The version word comes back whole and is shifted here, so the 5 is what the fixture holds in
// bits 16 to 23. The two bad files fail in different ways: one cannot be opened as a library,
// while the other opens but lacks an export that probing needs.
TEST(PluginProbe, ReadsTheTypeAndNameOrSaysWhyNot)
{
    {
        PluginProbe probe(fixturePath("spy-spu2"));
        EXPECT_EQ(probe.GetLibType(), 0x04u);
        EXPECT_EQ(probe.GetLibName(), L"fixture PluginType_SPU2");
        EXPECT_EQ((probe.GetLibVersion2(0x04) >> 16) & 0xff, 5u);
    }
    try {
        PluginProbe probe(fixturePath("not-a-library"));
        FAIL() << "a text file was probed";
    } catch (const Exception::NotEnumerablePlugin&) {
        FAIL() << "a text file is not a library at all";
    } catch (const Exception::BadStream& e) {
        EXPECT_EQ(e.DiagMsg(), L"File is not a valid dynamic library.");
        EXPECT_EQ(e.StreamName(), fixturePath("not-a-library"));
    }
    try {
        PluginProbe probe(fixturePath("gs-no-version2"));
        FAIL() << "a file without PS2EgetLibVersion2 was probed";
    } catch (const Exception::NotEnumerablePlugin& e) {
        EXPECT_EQ(e.StreamName(), fixturePath("gs-no-version2"));
    }
}

// The text is bits 8 to 15, then bits 0 to 7, then bits 24 to 31, each in decimal. So 0x03060102
// gives 1, 2 and 3, and the 0x0a in 0x00050a00 prints as 10. The byte in bits 16 to 23 (6 and 5
// here) does not show in the text.
TEST(PluginVersion, TextIsTheMiddleBytesThenTheTopByte)
{
    EXPECT_EQ(pluginVersionText(0x03060102), L"1.2.3");
    EXPECT_EQ(pluginVersionText(0x00050a00), L"10.0.0");
}

TEST_F(PluginManagerTest, LoadBindsEveryPluginInIdOrderAndAnnouncesTheEmulator)
{
    wxString names[PluginId_Count];
    spyNames(names);
    manager->Load(names);
    // Taking the calls also empties the log file, which lets the check after the second Load see
    // that call alone.
    const std::vector<std::string> calls = log.Take();
    // Seven announcements, the disc-change routine, then the folders (none set, so none sent).
    ASSERT_EQ(calls.size(), 8u);
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_EQ(calls[i], "PS2EsetEmuVersion LUDRA 00090700");
    EXPECT_EQ(calls[7], "CDVDnewDiskCB 1");
    EXPECT_TRUE(manager->AllPluginsLoaded());
    EXPECT_EQ(manager->GetPluginName(PluginId_USB), L"fixture PluginType_USB");
    EXPECT_EQ(manager->GetPluginVersion(PluginId_FW), L"1.2.3");

    const std::vector<std::wstring> lines = Lines();
    // A heading, one line per plugin in id order and a closing line make nine, so the plugin with
    // id n is on lines[n + 1]: CDVD has id 3 and is found at lines[4].
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], L"\nLoading plugins...");
    EXPECT_EQ(lines[1], L"\tBinding   GS: " + names[0].ToStdWstring() + L" ");
    EXPECT_EQ(lines[4], L"\tBinding CDVD: " + names[3].ToStdWstring() + L" ");
    EXPECT_EQ(lines[8], L"Plugins loaded successfully.\n");

    // With everything loaded, a second Load does nothing and writes nothing.
    manager->Load(names);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(Lines().empty());
}

// Each case tries to replace the GS spy, which is already bound, with a file that must be refused.
// The error has to be of the exact class listed, carry the GS id and start with the listed texts,
// and the manager must still hold the spy afterwards.
TEST_F(PluginManagerTest, LoadFailuresNameTheFileAndKeepWhatWasBound)
{
    // A writable array, because mkdtemp puts the final name in place of the X characters. The
    // folder exists, yet the manager must report it as a file that was not found.
    char folder[] = "/tmp/ludra-plugin-folder-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Case {
        const char* why;
        wxString file;
        const std::type_info& type;
        const wchar_t* diagnostic;
        // Null where only the diagnostic text is checked.
        const wchar_t* user;
    };
    const wxString missing = L"/tmp/ludra-no-such-plugin.so";
    const Case cases[] = {
        {"empty name", L"", typeid(Exception::PluginInitError), L"Empty plugin filename",
         L"GS plugin failed to initialize.  Your system may have insufficient memory or resources needed."},
        {"missing file", missing, typeid(Exception::PluginLoadError),
         L"The configured GS plugin file was not found\n\n/tmp/ludra-no-such-plugin.so",
         L"The configured GS plugin file was not found\n\n/tmp/ludra-no-such-plugin.so"},
        {"a folder", wxString::FromUTF8(folder), typeid(Exception::PluginLoadError),
         L"The configured GS plugin file was not found\n\n", nullptr},
        {"not a library", fixturePath("not-a-library"), typeid(Exception::PluginLoadError),
         L"The configured GS plugin file is not a valid dynamic library\n\n", nullptr},
        {"no GetLibName", fixturePath("gs-no-getlibname"), typeid(Exception::PluginLoadError),
         L"GS plugin init failed: Method binding failure on GetLibName or GetLibVersion2.\n\n",
         L"The configured GS plugin is not a LUDRA plugin, or is for an older unsupported version of "
         L"LUDRA.\n\n"},
        {"no GSinit", fixturePath("gs-no-init"), typeid(Exception::PluginLoadError),
         L"\nMethod binding failure on: GSinit\n\n\n",
         L"Configured plugin is not a LUDRA plugin, or is for an older unsupported version of LUDRA.\n\n"},
        {"a required entry missing", fixturePath("gs-no-required"), typeid(Exception::PluginLoadError),
         L"\nGS plugin init error; Method binding failed: GSopen\n\n\n",
         L"Configured GS plugin is not a valid LUDRA plugin, or is for an older unsupported version of "
         L"LUDRA.\n\n"},
        {"test returns 5", fixturePath("gs-test5"), typeid(Exception::PluginLoadError),
         L"Plugin Test failure, return code: 5\n\n",
         L"The plugin reports that your hardware or software/drivers are not supported.\n\n"},
    };
    // Binding the full set first gives every case something to lose. With an empty manager the
    // checks at the end of the loop could not show that a failed load leaves the old binding
    // alone.
    LoadSpies();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            manager->LoadPlugin(PluginId_GS, c.file);
            ADD_FAILURE() << "loaded";
        } catch (const Exception::PluginError& e) {
            // Applied to a reference to a polymorphic object, typeid gives the class that was
            // thrown, so catching by the base class does not loosen this check.
            EXPECT_EQ(typeid(e), c.type);
            EXPECT_EQ(e.PluginId(), PluginId_GS);
            const wxString diagnostic = e.DiagnosticText();
            // The texts end with the file name (a load error's stream name).
            EXPECT_TRUE(diagnostic.StartsWith(c.diagnostic)) << diagnostic.ToStdString();
            if (c.user) EXPECT_TRUE(e.UserText().StartsWith(c.user)) << e.UserText().ToStdString();
            // The empty name raises PluginInitError, for which this cast gives null, so the file
            // name is compared for load errors only.
            if (const auto* load = dynamic_cast<const Exception::PluginLoadError*>(&e)) {
                EXPECT_EQ(load->StreamName(), c.file);
                EXPECT_TRUE(diagnostic.EndsWith(L"\n\n" + c.file));
            }
        }
        // The spy bound before stays in place.
        EXPECT_EQ(manager->GetPluginName(PluginId_GS), L"fixture PluginType_GS");
        EXPECT_TRUE(manager->AllPluginsLoaded());
    }
    rmdir(folder);
}

// Load works upwards by id, so an empty name at CDVD (3) leaves GS, PAD and SPU2 bound and USB, FW
// and DEV9 untouched.
TEST_F(PluginManagerTest, AnEmptyNameStopsLoadAfterTheLowerIdsAndALaterLoadBindsAllAnew)
{
    wxString names[PluginId_Count];
    spyNames(names);
    names[PluginId_CDVD] = L"";
    EXPECT_THROW(manager->Load(names), Exception::PluginInitError);
    EXPECT_TRUE(manager->IsPluginLoaded(PluginId_SPU2));
    EXPECT_FALSE(manager->IsPluginLoaded(PluginId_CDVD));
    EXPECT_FALSE(manager->IsPluginLoaded(PluginId_USB));
    // Discards the announcements of the interrupted load, which would otherwise be added to the
    // count below.
    log.Take();
    spyNames(names);
    manager->Load(names);
    const std::vector<std::string> calls = log.Take();
    // Seven, not four: the three plugins bound by the interrupted load are announced again with
    // the rest. Counting only this entry keeps other logged calls out of the result.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PS2EsetEmuVersion LUDRA 00090700"), 7);
}

} // namespace
