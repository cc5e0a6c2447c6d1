// The game database: records and their keys, the table's blocks, the text file read from and
// written to real files.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "System/GameDatabase.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Paths are built as dataDir + "/GameIndex.dbf", so the macro has to expand to a string literal
// that names the folder without needing a slash at its end.
const std::string dataDir = LUDRA_SYSTEM_TEST_DATA;

// Opened in binary so that line ends reach the comparisons exactly as they are on disk. A file
// that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a folder of its own under /tmp and installs the console recorder, so a test can
// look both at the files it wrote and at the lines the loader logged.
class GameDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/ludra-gamedb-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        dir = folder;
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder. A test that leaves a file under another name has to
        // add that name here, or the folder stays in /tmp.
        for (const char* name : {"/GameIndex.dbf", "/Saved.dbf"})
            std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }

    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }
    // Takes the recorded lines, as Lines does.
    std::vector<std::wstring> LinesStartingWith(const std::wstring& prefix)
    {
        std::vector<std::wstring> found;
        // Comparing just the first prefix.size() characters lets a test match lines whose end
        // differs from run to run, such as a load time.
        for (const std::wstring& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }
    // Collects the addresses of the stored records in the order ForEachRecord visits them, not
    // copies, so the result must not outlive the table. Unlike FindGame, it also shows duplicates
    // and records with a reserved serial.
    static std::vector<const GameDbRecord*> Records(const GameDbHashTable& db)
    {
        std::vector<const GameDbRecord*> records;
        db.ForEachRecord([&](const GameDbRecord& r) { records.push_back(&r); });
        return records;
    }

    // Has no slash at its end; each path built from it adds "/" first.
    std::string dir;
};

TEST_F(GameDatabase, TheFixtureFileGivesItsRecordsHeaderAndBadDataLines)
{
    GameDbTextFile db;
    // Drops whatever was recorded before, so the line count below is that of the load alone.
    ConsoleRecorder::Get().Clear();
    gameDbLoad(wxString::FromUTF8((dataDir + "/GameIndex.dbf").c_str()), db);

    // The header is the run of comment and blank lines at the top, whichever of the three comment
    // marks they use, kept in order with their line feeds.
    EXPECT_EQ(L"-- Game database for the tests\n// second comment\n\n; third\n", db.header);
    const std::vector<std::wstring> lines = Lines();
    ASSERT_EQ(4u, lines.size());
    // The message puts the offending line in brackets of its own: "[[patches]" is the line
    // "[patches", which lacks its closing bracket, and "[Name2 =]" is the line "Name2 =", a key
    // with nothing after the equals sign.
    EXPECT_EQ((std::vector<std::wstring>{L"GameDatabase: Bad file data [Name2 =]",
                                         L"GameDatabase: Bad file data [[patches]",
                                         L"GameDatabase: Bad file data [[patches]"}),
              std::vector<std::wstring>(lines.begin(), lines.begin() + 3))
        << "an unclosed block line is reported, then read as a key without a value";
    // The milliseconds differ on each run, so only the text before the number and the "ms)" after
    // it are compared.
    const std::wstring prefix = L"(GameDB) 2 games on record (loaded in ";
    std::vector<std::wstring> counts;
    if (lines[3].compare(0, prefix.size(), prefix) == 0) counts.push_back(lines[3]);
    ASSERT_EQ(1u, counts.size()) << "two distinct serials: the duplicate is found as the later record";
    EXPECT_EQ(L"ms)", counts[0].substr(counts[0].size() - 3));

    // Four records but two games: SLES-50001 is stored twice and counted once, SLUS-20002 is
    // counted, and the reserved serial is stored without being counted.
    const std::vector<const GameDbRecord*> records = Records(db);
    ASSERT_EQ(4u, records.size()) << "the duplicate and the reserved serial are kept in the blocks";
    EXPECT_EQ(L"SLES-50001", records[0]->id);
    EXPECT_EQ(L"First Game", records[0]->GetText(L"Name"));
    EXPECT_EQ(L"patch=0,EE,00100000,word,00000001\n  // kept as written\n", records[0]->GetText(L"[patches]"))
        << "block lines untrimmed, each with its line feed; the closing tag in capitals closes it";
    EXPECT_FALSE(records[0]->HasKey(L"Name2"));
    EXPECT_FALSE(records[0]->HasKey(L"[patches"));
    EXPECT_EQ(L"SLUS-20002", records[1]->id) << "a lower-case base key starts a record";
    // The base key matches without regard to case, but the stored pair keeps the spelling found in
    // the file.
    EXPECT_EQ(L"serial", records[1]->keys[0].key);
    EXPECT_EQ(L"@@-EMPTY-@@", records[3]->id);

    GameDbRecord found;
    ASSERT_TRUE(db.FindGame(found, L"SLES-50001"));
    // Both records with this serial are still in the blocks; the lookup gives the later one.
    // Asking for "name" finds the pair "Name", since keys ignore case even though serials do not.
    EXPECT_EQ(L"First Game Again", found.GetText(L"name"));
    ASSERT_TRUE(db.FindGame(found, L"SLUS-20002"));
    EXPECT_EQ(3u, found.GetNumber(L"eeRoundMode"));
    EXPECT_EQ(8u, found.GetNumberA("vuClampMode"));
    EXPECT_TRUE(found.GetFlag(L"VuAddSubHack"));
    EXPECT_FALSE(db.FindGame(found, L"sles-50001")) << "serials compare exactly";
    // The record still held SLUS-20002 from the search before, so these two checks show that a
    // failed search empties its output and does not leave old data in it.
    EXPECT_TRUE(found.id.IsEmpty());
    EXPECT_TRUE(found.keys.empty());
    // A record with the serial "@@-EMPTY-@@" was in the file, yet a search for a reserved key
    // fails, because such records do not enter the map.
    EXPECT_FALSE(db.FindGame(found, GameDbHashTable::emptyKey));
    EXPECT_FALSE(db.FindGame(found, GameDbHashTable::deletedKey));
}

TEST_F(GameDatabase, AFileOfCommentsOnlyIsAnEmptyDatabaseWithAHeader)
{
    GameDbTextFile db;
    ConsoleRecorder::Get().Clear();
    gameDbLoad(wxString::FromUTF8((dataDir + "/GameIndexCommentsOnly.dbf").c_str()), db);
    // With no record to end it, the header runs to the end of the file, blank line included.
    EXPECT_EQ(L"-- only comments\n\n// and a blank line\n", db.header);
    EXPECT_TRUE(Records(db).empty());
    EXPECT_EQ(1u, LinesStartingWith(L"(GameDB) 0 games on record (loaded in ").size());
}

TEST_F(GameDatabase, AMissingFileIsReportedWithTheExecutablesFolder)
{
    GameDbTextFile db;
    ConsoleRecorder::Get().Clear();
    gameDbLoad(L"no-such-file.dbf", db);
    // A relative name is looked up beside the executable. The expected text uses the same folder
    // function as the message, so the test holds wherever the binary is run from.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"(GameDB) Database Not Found! [" +
                                   (gameDbExecutableFolder() + L"no-such-file.dbf").ToStdWstring() + L"]"}),
        Lines());
    EXPECT_EQ(0, db.GameCount());
}

TEST_F(GameDatabase, RecordGettersAndSetters)
{
    GameDbRecord r(L"SLES-1");
    r.SetText(L"Dec", L"42");
    r.SetText(L"Hex", L"0x1F");
    r.SetText(L"Oct", L"010");
    r.SetText(L"On", L"1");
    r.SetText(L"Off", L"0");
    r.SetFlag(L"Flag", true);
    struct Number {
        const wchar_t* key;
        u32 value;
        bool flag;
    };
    // The keys are spelled in another case than they were set with. GetNumber takes C prefixes, so
    // "0x1F" is 31 and "010" is octal 8. GetFlag reads the text differently: the hex value is 31
    // as a number but false as a flag. A missing key gives 0 and false.
    const Number numbers[] = {{L"dec", 42, true},    {L"HEX", 31, false}, {L"oct", 8, true},
                              {L"on", 1, true},      {L"off", 0, false},  {L"flag", 1, true},
                              {L"missing", 0, false}};
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.key);
        EXPECT_EQ(n.value, r.GetNumber(n.key));
        EXPECT_EQ(n.flag, r.GetFlag(n.key));
    }

    // Replaces the value of the pair stored as "Dec" and adds no second pair, so the first
    // spelling and the position both stay.
    r.SetText(L"DEC", L"43");
    EXPECT_EQ(L"43", r.GetTextA("dec"));
    EXPECT_EQ(L"Dec", r.keys[0].key) << "replacing keeps the pair where it was";
    r.SetText(L"dec", L"");
    EXPECT_FALSE(r.HasKey(L"Dec")) << "an empty value removes the pair";
    r.SetText(L"New", L"");
    EXPECT_FALSE(r.HasKey(L"New")) << "nor is an empty value appended";
    r.SetText(L"New", L"v");
    EXPECT_EQ(L"New", r.keys.back().key);
    r.RemoveKey(L"HEX");
    EXPECT_FALSE(r.HasKey(L"Hex"));
    // Six pairs were set at the start. Removing Dec leaves five, New makes six, and removing Hex
    // leaves five again.
    EXPECT_EQ(5u, r.keys.size());
    EXPECT_EQ(L"", r.GetText(L"Hex"));
}

TEST_F(GameDatabase, TheClampModeKeysSetTheFlagsOfTheirLevel)
{
    // "eeClampMode" writes fpuOverflow, fpuExtraOverflow, fpuFullMode (bits 10-12 of the
    // recompiler word), "vuClampMode" vuOverflow, vuExtraOverflow, vuSignOverflow (bits 6-8): a
    // level sets its flag and those below it, a level above 3 sets all three, and no other bit
    // changes (vuUnderflow, bit 9, is set beforehand to show it stays).
    struct Unit {
        const wchar_t* key;
        u32 firstBit;
    };
    const Unit units[] = {{L"eeClampMode", 10}, {L"vuClampMode", 6}};
    struct Row {
        const wchar_t* value;
        u32 flags; // the unit's three flags, its first flag in bit 0
    };
    // The last two rows show that the text is read as a C number: "010" is 8, above 3, so all
    // three flags are set, and "0x2" is level 2, so two are.
    const Row rows[] = {{L"0", 0}, {L"1", 1}, {L"2", 3}, {L"3", 7}, {L"7", 7}, {L"010", 7}, {L"0x2", 3}};
    // This is 0x67F, which has bits 6 and 10 set, the first flag of each unit. The "0" rows
    // therefore prove that a level clears flags as well as setting them.
    const u32 before = 0x47F | 0x200;
    for (const Unit& unit : units) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << wxString(unit.key) << " = " << wxString(row.value));
            GameDbRecord game(L"SLES-1");
            game.SetText(unit.key, row.value);
            CoreConfig config;
            config.Cpu.Recompiler.bitset = before;
            EXPECT_EQ(1, gameDbApplySettings(config, game, false));
            // The unit's three bits are cleared and then filled from the row. For "eeClampMode" =
            // "2", 0x67F without bits 10-12 is 0x27F, and 3 << 10 added gives 0xE7F; for
            // "vuClampMode" = "2" the result is 0x6FF.
            EXPECT_EQ((before & ~(7u << unit.firstBit)) | (row.flags << unit.firstBit),
                      config.Cpu.Recompiler.bitset);
        }
    }
}

TEST_F(GameDatabase, RecordsStayWhereTheyWereBuiltAcrossBlocks)
{
    GameDbHashTable db;
    // This reference is held through all the additions below; it is valid only because a new block
    // leaves the earlier ones in place.
    GameDbRecord& first = db.AddNewGame(L"S-0");
    first.SetText(L"Name", L"zero");
    // With S-0 this makes 257 records, enough to start a second block.
    for (int i = 1; i < 257; ++i)
        db.AddNewGame(wxString::Format(L"S-%d", i));
    const std::vector<const GameDbRecord*> records = Records(db);
    ASSERT_EQ(257u, records.size());
    EXPECT_EQ(&first, records[0]) << "the first block was not moved by the second";
    EXPECT_EQ(L"zero", first.GetText(L"Name"));
    EXPECT_EQ(L"S-256", records[256]->id);
    EXPECT_EQ(257, db.GameCount());

    // A record given back replaces the stored pairs; an unknown id is added.
    GameDbRecord edited(L"S-0");
    edited.SetText(L"Name", L"edited");
    // The stored record is changed in place, so the reference taken at the start sees the new name
    // without another search.
    db.UpdateGame(edited);
    EXPECT_EQ(L"edited", first.GetText(L"Name"));
    GameDbRecord added(L"S-999");
    db.UpdateGame(added);
    GameDbRecord out;
    EXPECT_TRUE(db.FindGame(out, L"S-999"));
    EXPECT_EQ(258u, Records(db).size());

    // A reserved serial is stored, never entered into the map.
    db.AddNewGame(GameDbHashTable::deletedKey).SetText(L"Name", L"kept");
    // The count stays at 258 although another record has just been stored, because it follows the
    // map and not the blocks.
    EXPECT_EQ(258, db.GameCount());
    EXPECT_FALSE(db.FindGame(out, GameDbHashTable::deletedKey));
}

TEST_F(GameDatabase, TheSerialHashIsOverLowerCaseUtf16Units)
{
    // "ab": code units 0x0061 0x0062 as bytes 61 00 62 00; an astral character is a surrogate pair.
    const u8 ab[] = {0x61, 0, 0x62, 0};
    // Upper-case input must give the hash of the lower-case bytes. The length is in bytes: two
    // characters of two bytes each.
    EXPECT_EQ(computeSuperFastHash(ab, 4), gameDbSerialHash(L"AB"));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit D83D and its lower
    // ten, 0x200, give DE00, each stored low byte first.
    const u8 astral[] = {0x3d, 0xd8, 0x00, 0xde};
    EXPECT_EQ(computeSuperFastHash(astral, 4), gameDbSerialHash(wxString(wxUniChar(0x1f600))));
}

TEST_F(GameDatabase, SaveThenLoadGivesTheSameRecordsAndTheSameFile)
{
    GameDbTextFile db;
    gameDbLoad(wxString::FromUTF8((dataDir + "/GameIndex.dbf").c_str()), db);
    const wxString saved = wxString::FromUTF8((dir + "/Saved.dbf").c_str());
    gameDbSave(saved, db);
    const std::string text = readFile(dir + "/Saved.dbf");
    EXPECT_NE(std::string::npos, text.find("Name   = First Game\n")) << "the key padded to six characters";
    EXPECT_NE(std::string::npos, text.find("Serial = SLES-50001\n"));
    EXPECT_NE(std::string::npos, text.find("\n" + std::string(45, '-') + "\n"));
    EXPECT_NE(std::string::npos,
              text.find("[patches]\npatch=0,EE,00100000,word,00000001\n  // kept as written\n"
                        "[/patches]\n"));

    // The edited value lacks its last line feed: the closing tag still gets a line of its own.
    GameDbRecord first;
    // FindGame fills a copy, so the edit below reaches the table only through UpdateGame.
    ASSERT_TRUE(db.FindGame(first, L"SLUS-20002"));
    first.SetText(L"[patches = 1234abcd]", L"patch=1,EE,00100004,word,2");
    db.UpdateGame(first);
    gameDbSave(saved, db);

    GameDbTextFile again;
    gameDbLoad(saved, again);
    EXPECT_EQ(db.header, again.header);
    const std::vector<const GameDbRecord*> a = Records(db), b = Records(again);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i]->id, b[i]->id);
        ASSERT_EQ(a[i]->keys.size(), b[i]->keys.size());
        for (size_t k = 0; k < a[i]->keys.size(); ++k) {
            EXPECT_EQ(a[i]->keys[k].key, b[i]->keys[k].key);
            wxString value = a[i]->keys[k].value;
            // The one difference a round trip may make: a block value that had no last line feed
            // comes back with one, because the closing tag was put on a new line.
            if (a[i]->keys[k].key.StartsWith(L"[") && !value.EndsWith(L"\n")) value += L"\n";
            EXPECT_EQ(value, b[i]->keys[k].value);
        }
    }
    // Had the closing tag been joined to the last patch line, the block would have run on and
    // swallowed this later record.
    ASSERT_TRUE(again.FindGame(first, L"SLES-50001"));
    EXPECT_EQ(L"First Game Again", first.GetText(L"Name")) << "the record after the edited block is there";

    // A file that was loaded and saved is written back byte for byte.
    const std::string once = readFile(dir + "/Saved.dbf");
    gameDbSave(saved, again);
    EXPECT_EQ(once, readFile(dir + "/Saved.dbf"));
}

TEST_F(GameDatabase, ASaveThatCannotWriteLeavesTheOldFile)
{
    const std::string path = dir + "/Saved.dbf";
    {
        // The inner scope closes the stream, so the old text is on disk before the save is tried.
        std::ofstream old(path);
        old << "Serial = OLD-1\n";
    }
    GameDbTextFile db;
    for (int i = 0; i < 100; ++i)
        db.AddNewGame(wxString::Format(L"NEW-%d", i))
            .SetText(L"Name", L"A name long enough to fill the limit");

    // Files may not grow past 64 bytes: the new file's write fails part way.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    // EXPECT and not ASSERT: the test must go on after a failure, or the limit and the signal
    // handler would stay changed for the tests that follow.
    EXPECT_THROW(gameDbSave(wxString::FromUTF8(path.c_str()), db), Exception::BadStream);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ("Serial = OLD-1\n", readFile(path));

    // A folder that does not exist: nothing can be created.
    EXPECT_THROW(gameDbSave(wxString::FromUTF8((dir + "/missing/GameIndex.dbf").c_str()), db),
                 Exception::CannotCreateStream);
    int files = 0;
    if (DIR* d = opendir(dir.c_str())) {
        // Names that begin with a dot are passed over, which leaves out the "." and ".." entries.
        while (dirent* e = readdir(d))
            files += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(1, files) << "no temporary file is left beside the old one";
}

} // namespace
