/*
 * Runs the settings reader and writer over wxFileConfig objects, most of them parsed from text in
 * memory. A sample record names its entries in one LoadSave function, so loading and saving make
 * the same calls and the object passed in decides the direction. The fixture redirects two pieces
 * of global state: the base folder for relative paths and the console, whose recorded lines are
 * compared as pairs of text and colour. Taking the lines also empties the record, so each check
 * sees only what was printed since the one before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>
#include <wx/utils.h>

#include "IoTestHelpers.h"
#include "Utilities/Exceptions.h"
#include "Utilities/IniSettings.h"

namespace
{

// The enumerators serve as indexes into speedNames, so both must keep the same order.
enum class Speed { Slow, Normal, Fast };
// The null entry ends the list. No length is passed along with it, so the list must never lose
// this entry.
const wxChar* const speedNames[] = {L"Slow", L"Normal", L"Fast", nullptr};
// A list without a single name, for which no index is legal, not even 0.
const wxChar* const noNames[] = {nullptr};

// Raw counts hundredths: a raw value of 105 is 1.05 and is stored as that text.
typedef FixedInt<100> Fixed100;

// A configuration record as the program's records are written: one function names every entry.
struct SampleRecord {
    wxFileName iso;
    wxFileName bios;
    wxDirName cards;
    wxDirName logs;
    bool widescreen = false;
    bool vsync = true;
    wxPoint position{0, 0};
    wxSize size{640, 480};
    wxRect window{0, 0, 640, 480};
    wxString title = L"LUDRA";
    Fixed100 scalar = Fixed100::FromRaw(100);
    Speed speed = Speed::Normal;
    int volume = 100;
    u32 mask = 0;
    bool flagBit = false;
    u32 packed = 3;

    // Serves both directions. The order of the calls is the order of the entries in a newly
    // written file, which WriterProducesTheExactFile compares byte for byte, so moving a line here
    // changes that expectation.
    void LoadSave(IniSettings& ini)
    {
        // The defaults come from a fresh record and not from this one, whose fields may hold older
        // values when a pass begins.
        const SampleRecord defaults;
        {
            // The braces matter: the path is left when the scope object is destroyed. Without them
            // the next group would be opened inside this one, as Filenames/Folders.
            ScopedSettingsPath path(ini, L"Filenames");
            ini.ValueFile(L"Iso", iso, defaults.iso, true);
            ini.ValueFile(L"Bios", bios, defaults.bios, false);
        }
        {
            ScopedSettingsPath path(ini, L"Folders");
            ini.ValueDir(L"MemoryCards", cards, defaults.cards, true);
            ini.ValueDir(L"Logs", logs, defaults.logs, false);
        }
        {
            ScopedSettingsPath path(ini, L"GSWindow");
            ini.ValueBool(L"Widescreen", widescreen, defaults.widescreen);
            ini.ValueBool(L"VSync", vsync, defaults.vsync);
            ini.ValuePoint(L"Position", position, defaults.position);
            ini.ValueSize(L"Size", size, defaults.size);
            ini.ValueRect(L"Window", window, defaults.window);
            ini.ValueString(L"Title", title, defaults.title);
        }
        {
            ScopedSettingsPath path(ini, L"Framerate");
            ini.ValueFixed(L"NominalScalar", scalar, defaults.scalar);
            ini.ValueEnum(L"Speed", speed, speedNames, defaults.speed);
            ini.ValueInt(L"Volume", volume, defaults.volume);
            ini.ValueUint(L"Mask", mask, defaults.mask);
            // The by-value forms return the result instead of changing an argument, so it must be
            // assigned back. This suits fields that cannot be bound to a reference, such as
            // bit-fields.
            flagBit = ini.ValueBoolByValue(L"FlagBit", flagBit, defaults.flagBit);
            packed = ini.ValueUintByValue(L"Packed", packed, defaults.packed);
        }
    }
};

// Compares field by field, so that a failure names the field. Paths are compared as text and the
// fixed-point number by its raw value. A field added to the record needs a line here, or the round
// trip will not notice its loss.
void expectSameRecord(const SampleRecord& a, const SampleRecord& b)
{
    EXPECT_EQ(a.iso.GetFullPath(), b.iso.GetFullPath());
    EXPECT_EQ(a.bios.GetFullPath(), b.bios.GetFullPath());
    EXPECT_EQ(a.cards.ToString(), b.cards.ToString());
    EXPECT_EQ(a.logs.ToString(), b.logs.ToString());
    EXPECT_EQ(a.widescreen, b.widescreen);
    EXPECT_EQ(a.vsync, b.vsync);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.scalar.Raw, b.scalar.Raw);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.flagBit, b.flagBit);
    EXPECT_EQ(a.packed, b.packed);
}

// The constructor parses the whole stream, so the stream may go away on return. The caller owns
// the config and must keep it alive as long as a reader or writer uses it.
std::unique_ptr<wxFileConfig> configFromText(const wxString& text)
{
    wxStringInputStream stream(text);
    return std::make_unique<wxFileConfig>(stream);
}

// A config object read from a stream, counting the flushes that a settings pass asks for.
class CountingConfig : public wxFileConfig
{
public:
    explicit CountingConfig(wxInputStream& stream) : wxFileConfig(stream) {}
    bool Flush(bool currentOnly = false) override
    {
        ++flushes;
        // Remembers the kind of the latest flush only. The argument is negated because false means
        // that every group is flushed.
        flushedAll = !currentOnly;
        return wxFileConfig::Flush(currentOnly);
    }

    int flushes = 0;
    bool flushedAll = false;
};

class IniSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Ok());
        // Kept before it is replaced, since the relative base is global and TearDown has to give
        // it back to later tests.
        savedBase = iniRelativeBase;
        // One level below the temporary folder, so tests can also name paths beside the base that
        // are still inside the temporary folder.
        base = folder / L"ludra";
        setIniRelativeBase(wxDirName(base));
        ConsoleRecorder::Get().Install();
        MainConsole.SetColor(Color_Black);
        // Comes last, so whatever the set-up printed does not show up in the first check of a
        // test.
        ConsoleRecorder::Get().Clear();
    }
    void TearDown() override { setIniRelativeBase(savedBase); }

    // Saves the record through a writer, stores the config object in a fresh ini file and
    // returns the file's text.
    std::string saveToFile(SampleRecord& record)
    {
        // An empty stream gives a config without entries. A config built from a stream has no file
        // of its own, so flushing it writes nothing to disk and the explicit Save below is needed.
        wxStringInputStream empty(wxEmptyString);
        CountingConfig config(empty);
        {
            // The inner block ends the writer's life, and that is the end of the pass. The flush
            // count is therefore checked once inside the block and once after it.
            IniSettingsWriter writer(config);
            record.LoadSave(writer);
            EXPECT_EQ(config.flushes, 0) << "entries are not flushed one by one";
        }
        EXPECT_EQ(config.flushes, 1) << "the end of the pass flushes";
        EXPECT_TRUE(config.flushedAll) << "every group, not only the current one";
        wxFileOutputStream file(settingsPath());
        EXPECT_TRUE(config.Save(file));
        // Closed before reading back, so that all bytes have reached the file.
        file.Close();
        return readFileBytes(settingsPath());
    }

    wxString settingsPath() const { return folder / L"settings.ini"; }

    TempFolder folder;
    wxString base;
    wxDirName savedBase;
};

TEST_F(IniSettingsTest, WriterProducesTheExactFile)
{
    SampleRecord record;
    // Below the base and allowed to be relative, so only games/a.iso is stored. The BIOS path is
    // stored in full because its entry does not allow relative paths.
    record.iso = wxFileName(base + L"/games/a.iso");
    record.bios = wxFileName(L"/opt/bios/scph.bin");
    record.cards = wxDirName(base + L"/memcards/");
    record.logs = wxDirName(L"/var/log/ludra");
    record.widescreen = true;
    record.vsync = false;
    record.position = wxPoint(-5, 12);
    record.size = wxSize(800, 600);
    record.window = wxRect(10, 20, 300, 200);
    record.title = L"Caf\u00e9 Racer";
    record.scalar = Fixed100::FromRaw(105);
    record.speed = Speed::Fast;
    record.volume = -3;
    // Above the signed 32-bit maximum of 2147483647, so it is stored as 4000000000 - 4294967296 =
    // -294967296.
    record.mask = 4000000000u;
    record.flagBit = true;
    record.packed = 7;

    EXPECT_EQ(saveToFile(record), "[Filenames]\n"
                                  "Iso=games/a.iso\n"
                                  "Bios=/opt/bios/scph.bin\n"
                                  "[Folders]\n"
                                  "MemoryCards=memcards\n"
                                  "Logs=/var/log/ludra\n"
                                  "[GSWindow]\n"
                                  "Widescreen=enabled\n"
                                  "VSync=disabled\n"
                                  "Position=-5,12\n"
                                  "Size=800,600\n"
                                  "Window=10,20,300,200\n"
                                  "Title=Caf\xc3\xa9 Racer\n"
                                  "[Framerate]\n"
                                  "NominalScalar=1.05\n"
                                  "Speed=Fast\n"
                                  "Volume=-3\n"
                                  "Mask=-294967296\n" // the toolkit's integers are signed
                                  "FlagBit=enabled\n"
                                  "Packed=7\n");
    EXPECT_TRUE(takeColoredLines().empty());
}

TEST_F(IniSettingsTest, ReaderTakesDefaultsForWhatIsMissingOrMalformed)
{
    // Logs, Title, FlagBit and Packed have no entry at all, while several others are present but
    // malformed. Each kind of value thus shows what it does with a bad text or a missing one.
    auto config = configFromText(L"[Filenames]\n"
                                 L"Iso=games/b.iso\n"
                                 L"Bios=\n"
                                 L"[Folders]\n"
                                 L"MemoryCards=cards/../memcards2\n"
                                 L"[GSWindow]\n"
                                 L"Widescreen=1\n"
                                 L"VSync=yes\n"
                                 L"Position=7,8\n"
                                 L"Size=800,,600\n"
                                 L"Window=1,2,3\n"
                                 L"[Framerate]\n"
                                 L"NominalScalar=1.x\n"
                                 L"Speed=Warp\n"
                                 L"Volume=12abc\n"
                                 L"Mask=42\n");
    SampleRecord record;
    // These fields start with values other than their defaults. Otherwise a reader that left a
    // field alone could not be told from one that stored the default.
    record.bios = wxFileName(L"/old/bios.bin");
    record.logs = wxDirName(L"/old/logs");
    record.title = L"stale";
    record.scalar = Fixed100::FromRaw(250);
    record.flagBit = true;
    {
        IniSettingsReader reader(*config);
        record.LoadSave(reader);
    }
    const SampleRecord defaults;
    EXPECT_EQ(record.iso.GetFullPath(), base + L"/games/b.iso") << "relative to the base folder";
    EXPECT_EQ(record.bios.GetFullPath(), L"") << "an empty file entry is no file";
    EXPECT_EQ(record.cards.ToString(), base + L"/memcards2") << "joined and normalised";
    EXPECT_EQ(record.logs.ToString(), L"") << "missing folder: the default";
    EXPECT_TRUE(record.widescreen) << "\"1\" reads as enabled";
    EXPECT_FALSE(record.vsync) << "any other text is false";
    EXPECT_EQ(record.position, wxPoint(7, 8));
    EXPECT_EQ(record.size, defaults.size) << "empty piece between two commas";
    EXPECT_EQ(record.window, defaults.window) << "three numbers for a rectangle";
    EXPECT_EQ(record.title, defaults.title) << "missing string";
    EXPECT_EQ(record.scalar.Raw, 250) << "unparsable fixed-point leaves the field, not the default";
    EXPECT_EQ(record.speed, Speed::Normal);
    EXPECT_EQ(record.volume, defaults.volume) << "not a number";
    EXPECT_EQ(record.mask, 42u);
    EXPECT_FALSE(record.flagBit) << "missing by-value bool: the default";
    EXPECT_EQ(record.packed, defaults.packed);

    // The unknown enum name is the only problem reported. The malformed numbers, geometry and
    // fixed-point text above fall back without a message.
    const std::vector<std::pair<std::wstring, int>> warning = {
        {L"(LoadSettings) Warning: Unrecognized value 'Warp' on key 'Speed'\n\tUsing the default setting of "
         L"'Normal'.",
         Color_StrongOrange}};
    EXPECT_EQ(takeColoredLines(), warning);
}

TEST_F(IniSettingsTest, RoundTripGivesTheSameRecord)
{
    SampleRecord written;
    // Every field but vsync gets a value different from its default, so an entry that was not
    // stored or not read back shows up in the comparison.
    written.iso = wxFileName(base + L"/games/dir.with.dots/a.iso");
    // The dots in the folder name must not be mistaken for a file extension.
    written.bios = wxFileName(base + L"/bios/scph.bin"); // not relative: stored in full
    written.cards = wxDirName(base);                     // the base itself
    written.logs = wxDirName(folder / L"elsewhere");
    written.widescreen = true;
    written.position = wxPoint(-1, -2);
    written.size = wxSize(1, 2);
    written.window = wxRect(-3, 4, 5, 6);
    // Text outside ASCII, with an equals sign inside the value: only the first one on the line
    // separates key and value.
    written.title = L"\u65e5\u672c = x";
    written.scalar = Fixed100::FromRaw(7);
    written.speed = Speed::Slow;
    // The smallest int, written as a subtraction because 2147483648 does not fit into an int
    // literal.
    written.volume = -2147483647 - 1;
    // Stored through a signed number as -1, which has to come back as the same 32 bits.
    written.mask = 0xffffffffu;
    written.flagBit = true;
    written.packed = 0;
    saveToFile(written);

    wxFileInputStream file(settingsPath());
    wxFileConfig config(file);
    SampleRecord read;
    IniSettingsReader reader(config);
    read.LoadSave(reader);
    expectSameRecord(read, written);
}

TEST_F(IniSettingsTest, BoolTextForms)
{
    struct BoolCase {
        const wchar_t* stored; // null: no entry
        bool defval;
        // Only "enabled" and "1" give true, and the case of the letters counts. Any other text in
        // the table gives false even where the default is true. The default applies only when the
        // entry is missing.
        bool expected;
    } cases[] = {
        {L"enabled", false, true}, {L"1", false, true},   {L"disabled", true, false},
        {L"true", true, false},    {L"yes", true, false}, {L"Enabled", true, false},
        {L"0", true, false},       {nullptr, true, true}, {nullptr, false, false},
    };
    for (const BoolCase& c : cases) {
        auto config = configFromText(c.stored ? L"Flag=" + wxString(c.stored) : wxString());
        IniSettingsReader reader(*config);
        // Starts as the opposite of the expected value, so a reader that leaves the field
        // untouched fails. The by-value call below is given the opposite value for the same
        // reason.
        bool value = !c.expected;
        reader.ValueBool(L"Flag", value, c.defval);
        EXPECT_EQ(value, c.expected) << (c.stored ? wxString(c.stored) : wxString(L"(missing)"));
        EXPECT_EQ(reader.ValueBoolByValue(L"Flag", !c.expected, c.defval), c.expected);
    }
}

TEST_F(IniSettingsTest, NumberTextForms)
{
    struct NumberCase {
        const wchar_t* stored;
        int expected;
        const char* why;
    } cases[] = {
        {L"42", 42, "decimal"},
        {L"-7", -7, "signed"},
        {L"12abc", 5, "trailing junk"},
        {L"0x10", 5, "decimal only"},
        {L"2147483648", 5, "beyond 32 bits"},
        {L"", 5, "empty"},
    };
    for (const NumberCase& c : cases) {
        auto config = configFromText(L"N=" + wxString(c.stored));
        IniSettingsReader reader(*config);
        int value = 0;
        // The default 5 differs from the starting value 0, so a result of 5 shows that a rejected
        // text stores the default and does not just skip the field. 2147483648 is one more than an
        // int can hold.
        reader.ValueInt(L"N", value, 5);
        EXPECT_EQ(value, c.expected) << c.why;
    }
}

TEST_F(IniSettingsTest, GeometryTextForms)
{
    struct GeometryCase {
        const wchar_t* stored;
        wxSize size;
        wxPoint point;
    } cases[] = {
        {L"640,480", wxSize(640, 480), wxPoint(640, 480)}, {L"640", wxSize(9, 9), wxPoint(-9, -9)},
        {L"640,x", wxSize(9, 9), wxPoint(-9, -9)},         {L"x,480", wxSize(9, 9), wxPoint(-9, -9)},
        {L"640,,480", wxSize(9, 9), wxPoint(-9, -9)},
    };
    for (const GeometryCase& c : cases) {
        auto config = configFromText(L"G=" + wxString(c.stored));
        IniSettingsReader reader(*config);
        wxSize size;
        wxPoint point;
        // Size and point get different defaults so that a mix-up would show. One bad piece rejects
        // the whole entry: "640,x" gives 9,9 and not 640,9.
        reader.ValueSize(L"G", size, wxSize(9, 9));
        reader.ValuePoint(L"G", point, wxPoint(-9, -9));
        EXPECT_EQ(size, c.size) << wxString(c.stored);
        EXPECT_EQ(point, c.point) << wxString(c.stored);
    }
    auto config = configFromText(L"R=1,2,3,4");
    IniSettingsReader reader(*config);
    wxRect rect;
    reader.ValueRect(L"R", rect, wxRect());
    EXPECT_EQ(rect, wxRect(1, 2, 3, 4)) << "x, y, width, height";
}

TEST_F(IniSettingsTest, FixedPointEntries)
{
    struct FixedCase {
        const wchar_t* stored; // null: no entry
        s32 expected;
    } cases[] = {{L"1.05", 105}, {L"2", 200}, {L"1.x", 33}, {L"", 0}, {nullptr, 33}};
    for (const FixedCase& c : cases) {
        auto config = configFromText(c.stored ? L"F=" + wxString(c.stored) : wxString());
        IniSettingsReader reader(*config);
        Fixed100 value = Fixed100::FromRaw(33);
        reader.ValueFixed(L"F", value, Fixed100::FromRaw(500));
        EXPECT_EQ(value.Raw, c.expected) << (c.stored ? wxString(c.stored) : wxString(L"(missing)"));
    }
    auto config = configFromText(wxString());
    IniSettingsWriter writer(*config);
    Fixed100 value = Fixed100::FromRaw(150);
    // Raw 150 is 1.5 but is written with both decimals, matching the scale of 100.
    writer.ValueFixed(L"F", value, Fixed100());
    EXPECT_EQ(config->Read(L"F", wxString()), L"1.50");
}

TEST_F(IniSettingsTest, EnumByName)
{
    struct EnumCase {
        const wchar_t* stored; // null: no entry
        int defval;
        int expected;
        std::vector<std::pair<std::wstring, int>> lines;
    } cases[] = {
        {L"Fast", 1, 2, {}},
        {nullptr, 0, 0, {}},
        {L"fast",
         1,
         1,
         {{L"(LoadSettings) Warning: Unrecognized value 'fast' on key 'Speed'\n\tUsing the default setting "
           L"of "
           L"'Normal'.",
           Color_StrongOrange}}},
        {nullptr,
         9,
         2,
         {{L"(LoadSettings) Default enumeration index is out of bounds. Truncating.", Color_StrongRed}}},
        {L"Slow",
         -1,
         0,
         {{L"(LoadSettings) Default enumeration index is out of bounds. Truncating.", Color_StrongRed}}},
    };
    for (const EnumCase& c : cases) {
        auto config = configFromText(c.stored ? L"Speed=" + wxString(c.stored) : wxString());
        IniSettingsReader reader(*config);
        // 7 is no legal index, so it cannot be confused with an expected result.
        int index = 7;
        reader.ValueEnum(L"Speed", index, speedNames, c.defval);
        EXPECT_EQ(index, c.expected);
        EXPECT_EQ(takeColoredLines(), c.lines);
    }
}

TEST_F(IniSettingsTest, SavingAnIllegalEnumIndexSavesTheDefault)
{
    // With three names the legal indexes are 0 to 2. Index 7 is therefore replaced by the default
    // 1, both in the field and in the stored text.
    auto config = configFromText(wxString());
    IniSettingsWriter writer(*config);
    int index = 7;
    writer.ValueEnum(L"Speed", index, speedNames, 1);
    EXPECT_EQ(index, 1) << "the field is reset";
    EXPECT_EQ(config->Read(L"Speed", wxString()), L"Normal");
    const std::vector<std::pair<std::wstring, int>> lines = {
        {L"(SaveSettings) An illegal enumerated index was detected when saving 'Speed'", Color_StrongOrange},
        {L"\tIllegal Value: 7\n\tUsing Default: 1 (Normal)\n\t", Color_StrongOrange},
    };
    EXPECT_EQ(takeColoredLines(), lines);

    // The opposite case: the index is legal but the default 3 is one past the end. The value is
    // saved as it is, and only the default is complained about.
    index = 2;
    writer.ValueEnum(L"Speed", index, speedNames, 3);
    EXPECT_EQ(config->Read(L"Speed", wxString()), L"Fast");
    const std::vector<std::pair<std::wstring, int>> truncated = {
        {L"(SaveSettings) Default enumeration index is out of bounds. Truncating.", Color_StrongRed}};
    EXPECT_EQ(takeColoredLines(), truncated);
}

TEST_F(IniSettingsTest, EmptyNameListLeavesTheField)
{
    auto config = configFromText(L"Speed=Fast");
    int index = 5;
    IniSettingsReader reader(*config);
    // The list has no names, so even the default 0 is out of bounds. Both directions report that
    // and keep the 5, and the writer creates no entry.
    reader.ValueEnum(L"Speed", index, noNames, 0);
    EXPECT_EQ(index, 5);
    IniSettingsWriter writer(*config);
    writer.ValueEnum(L"Empty", index, noNames, 0);
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(config->HasEntry(L"Empty"));
    const std::vector<std::pair<std::wstring, int>> lines = {
        {L"(LoadSettings) Default enumeration index is out of bounds. Truncating.", Color_StrongRed},
        {L"(SaveSettings) Default enumeration index is out of bounds. Truncating.", Color_StrongRed},
    };
    EXPECT_EQ(takeColoredLines(), lines);
}

TEST_F(IniSettingsTest, WithoutAConfigObject)
{
    // With a null config there is nothing to read, so a load puts defaults into the fields set
    // below. The scalar is the exception, as for a missing entry.
    IniSettingsReader reader(static_cast<wxConfigBase*>(nullptr));
    SampleRecord record;
    record.iso = wxFileName(L"/x.iso");
    record.cards = wxDirName(L"/cards");
    record.widescreen = true;
    record.volume = 1;
    record.speed = Speed::Fast;
    record.scalar = Fixed100::FromRaw(77);
    record.LoadSave(reader);
    SampleRecord defaults;
    defaults.scalar = Fixed100::FromRaw(77); // the fixed-point entry keeps the field
    expectSameRecord(record, defaults);

    IniSettingsWriter writer(static_cast<wxConfigBase*>(nullptr));
    EXPECT_FALSE(writer.IsLoading());
    EXPECT_TRUE(reader.IsLoading());
    // Saving runs through all entries without a config and has to stay silent.
    record.LoadSave(writer);
    EXPECT_TRUE(takeColoredLines().empty());
}

TEST_F(IniSettingsTest, GlobalConfigIsTheDefault)
{
    auto config = configFromText(L"N=4");
    // Set returns the former global config. It is put back at the end of the test, because the
    // global pointer would otherwise outlive the local config it points to.
    wxConfigBase* previous = wxConfigBase::Set(config.get());
    {
        IniSettingsReader reader;
        int value = 0;
        reader.ValueInt(L"N", value, 0);
        EXPECT_EQ(value, 4);
        // The writer ends with the inner block, while its config is still the global one.
        IniSettingsWriter writer;
        EXPECT_EQ(writer.GetConfig(), config.get());
    }
    wxConfigBase::Set(nullptr);
    EXPECT_EQ(IniSettingsReader().GetConfig(), nullptr) << "none is created on demand";
    wxConfigBase::Set(previous);
}

TEST_F(IniSettingsTest, RecordedDefaultsAreWrittenBackWhenRead)
{
    auto config = configFromText(wxString());
    // Makes wxWidgets store the default in the config whenever an entry is read and not found.
    // Loading from an empty config thus fills it.
    config->SetRecordDefaults(true);
    IniSettingsReader reader(*config);
    SampleRecord record;
    record.LoadSave(reader);
    // These paths are relative, which works because LoadSave has left all of its groups again and
    // the config is back at the root.
    EXPECT_EQ(config->Read(L"GSWindow/VSync", wxString()), L"enabled");
    EXPECT_EQ(config->Read(L"GSWindow/Window", wxString()), L"0,0,640,480");
    EXPECT_EQ(config->Read(L"Framerate/Speed", wxString()), L"Normal");
    EXPECT_EQ(config->Read(L"Framerate/Volume", wxString()), L"100");
    EXPECT_TRUE(config->HasEntry(L"Folders/Logs")) << "folders record the empty text";
    EXPECT_FALSE(config->HasEntry(L"Framerate/NominalScalar")) << "fixed-point entries record nothing";
}

TEST_F(IniSettingsTest, RelativeEntries)
{
    auto config = configFromText(wxString());
    IniSettingsWriter writer(*config);
    struct RelativeCase {
        wxString name;
        bool allowRelative;
        wxString stored;
        const char* why;
    } cases[] = {
        {base + L"/bios/scph.bin", true, L"bios/scph.bin", "inside the base"},
        {base + L"/bios/../x.bin", true, L"x.bin", "normalised before the test"},
        {folder / L"other.bin", true, folder / L"other.bin", "outside: in full"},
        {base + L"/bios/scph.bin", false, base + L"/bios/scph.bin", "not allowed: in full"},
        {L"rel/a.bin", true, L"rel/a.bin", "already relative"},
    };
    for (const RelativeCase& c : cases) {
        wxFileName name(c.name);
        writer.ValueFile(L"File", name, wxFileName(), c.allowRelative);
        EXPECT_EQ(config->Read(L"File", wxString()), c.stored) << c.why;
        EXPECT_EQ(name.GetFullPath(), c.name) << "the field itself is not changed";
    }

    // "~" stored by hand names the home folder, also for an entry that may be relative.
    auto handWritten = configFromText(L"File=~/bios/scph.bin\nDir=~/cards");
    IniSettingsReader reader(*handWritten);
    wxFileName file;
    reader.ValueFile(L"File", file, wxFileName(), true);
    wxDirName dir;
    reader.ValueDir(L"Dir", dir, wxDirName(), true);
    // Passed through wxDirName so that the home folder has the same textual form as the results.
    // These lie under the home folder and not under the base, so "~" is handled before an entry
    // counts as relative.
    const wxString home = wxDirName(wxGetHomeDir()).ToString();
    EXPECT_EQ(file.GetFullPath(), home + L"/bios/scph.bin");
    EXPECT_EQ(dir.ToString(), home + L"/cards");

    // A "~user" that names nobody: a file stays as written, a folder fails the pass.
    auto nobody = configFromText(L"File=~no_such_ludra_user/x.bin\nDir=~no_such_ludra_user/cards");
    IniSettingsReader nobodyReader(*nobody);
    nobodyReader.ValueFile(L"File", file, wxFileName(), false);
    EXPECT_EQ(file.GetFullPath(), L"~no_such_ludra_user/x.bin");
    // ADD_FAILURE is reached only if ValueDir returns normally. Without it the test would pass
    // even if the unknown user raised no exception.
    try {
        nobodyReader.ValueDir(L"Dir", dir, wxDirName(), true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception::ParseError& ex) {
        EXPECT_EQ(ex.DiagMsg(), L"wxDirName::Normalize operation failed.");
    }
}

TEST_F(IniSettingsTest, ScopedPathsNest)
{
    auto config = configFromText(wxString());
    IniSettingsWriter writer(*config);
    {
        ScopedSettingsPath outer(writer, L"EmuCore");
        {
            // One scope opens two levels here. Leaving it must go back to the remembered path:
            // going up one level would end in /EmuCore/Speedhacks.
            ScopedSettingsPath inner(writer, L"Speedhacks/Extra");
            EXPECT_EQ(config->GetPath(), L"/EmuCore/Speedhacks/Extra");
            int value = 1;
            writer.ValueInt(L"Deep", value, 0);
        }
        EXPECT_EQ(config->GetPath(), L"/EmuCore") << "back to where it was, not one level up";
        int value = 2;
        writer.ValueInt(L"Shallow", value, 0);
    }
    EXPECT_EQ(config->GetPath(), L"");
    // Absolute paths, so the result does not depend on the current group. The default 0 differs
    // from both stored values and would reveal a missing entry.
    EXPECT_EQ(config->Read(L"/EmuCore/Speedhacks/Extra/Deep", 0L), 1);
    EXPECT_EQ(config->Read(L"/EmuCore/Shallow", 0L), 2);

    IniSettingsReader none(static_cast<wxConfigBase*>(nullptr));
    // Nothing is compared here: the test passes if the scope can open and close with no config
    // object to act on.
    ScopedSettingsPath harmless(none, L"Anything");
}

} // namespace
