// Patches and cheats: the line grammar with its error lines, the game-database blocks and the
// ".pnach" files, and the apply loops through the real EE memory map, against a page that
// records every access.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "MachineTestSupport.h"
#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "core/iop/IopMemory.h"
#include "core/memory/Vtlb.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// A page whose every access is recorded; it holds the bytes that were last written.
const u32 recordedPage = 0x1a000000;
// One handler call as the test sees it. Equality covers all four fields, so comparing two vectors
// of these checks the order and number of the accesses as well as their contents.
struct Access {
    bool write;
    int bits;
    u32 address;
    // Narrow values are widened without sign, so an expected row can be written as a plain hex
    // number whatever its width.
    u64 value;
    bool operator==(const Access& o) const
    {
        return write == o.write && bits == o.bits && address == o.address && value == o.value;
    }
};
// Filled by the handlers in call order. Bytes a test puts straight into pageBytes leave no record
// here, so a test can prepare the page without disturbing the list.
std::vector<Access> accesses;
u8 pageBytes[0x1000];

// The low twelve bits of the address pick the byte within the page. The copy goes through memcpy,
// so any alignment of the address will do.
template <typename T> u32 VTLB_CALL recordRead(u32 address)
{
    T v;
    std::memcpy(&v, pageBytes + (address & 0xfff), sizeof(T));
    accesses.push_back({false, int(sizeof(T) * 8), address, v});
    return v;
}
// The 64-bit handlers pass their value through a pointer instead of by value, so they cannot be
// instances of the templates.
void VTLB_CALL recordRead64(u32 address, u64* dest)
{
    std::memcpy(dest, pageBytes + (address & 0xfff), 8);
    accesses.push_back({false, 64, address, *dest});
}
template <typename T> void VTLB_CALL recordWrite(u32 address, u32 value)
{
    // The value arrives as 32 bits whatever the width. The cast keeps the low part, so the record
    // and the page hold only what an access of this width stores: 0x1234beef as a u16 becomes
    // 0xbeef.
    const T v = T(value);
    std::memcpy(pageBytes + (address & 0xfff), &v, sizeof(T));
    accesses.push_back({true, int(sizeof(T) * 8), address, v});
}
void VTLB_CALL recordWrite64(u32 address, const u64* src)
{
    std::memcpy(pageBytes + (address & 0xfff), src, 8);
    accesses.push_back({true, 64, address, *src});
}

class Patches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        // The fifth slot of each group stays null; the accesses recorded in these tests are 8 to
        // 64 bits wide.
        const int id =
            vtlbRegisterHandler(recordRead<u8>, recordRead<u16>, recordRead<u32>, recordRead64, nullptr,
                                recordWrite<u8>, recordWrite<u16>, recordWrite<u32>, recordWrite64, nullptr);
        vtlbMapHandler(recordedPage, id, 0x1000);
        // The virtual address equals the address the handler was mapped at, so a row's address
        // appears unchanged in the recorded access. The size of 0x1000 matches pageBytes and the
        // 0xfff mask of the handlers.
        vtlbMapVirtual(recordedPage, recordedPage, 0x1000);
        std::memset(pageBytes, 0, sizeof(pageBytes));
        accesses.clear();
        // The tables are globals that outlive a test. Only the counts are reset, so rows at or
        // beyond a count are stale and must not be read.
        patchCount = cheatCount = 0;
        // Cleared last, so that lines written during the set-up cannot appear in a test's expected
        // console output.
        ConsoleRecorder::Get().Clear();
    }
    void TearDown() override { patchCount = cheatCount = 0; }

    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }

    // As a member of the fixture it is built before SetUp maps the page and destroyed after
    // TearDown.
    ZeroBiosMachine machine;
};

struct ParsedRow {
    s32 enabled, type, cpu, place;
    u32 address;
    u64 data;
};
// Compares field by field, so a failure names the field that differs.
void expectRow(const PatchEntry& row, const ParsedRow& want)
{
    EXPECT_EQ(want.enabled, row.enabled);
    EXPECT_EQ(want.type, row.type);
    EXPECT_EQ(want.cpu, row.cpu);
    EXPECT_EQ(want.place, row.place);
    EXPECT_EQ(want.address, row.address);
    EXPECT_EQ(want.data, row.data);
}

TEST_F(Patches, LinesBecomeRowsOrTheirExactErrorLines)
{
    struct Case {
        const wchar_t* line;
        bool added;
        ParsedRow row;
        std::vector<std::wstring> console;
    };
    // The first number of a line is the place, not a switch: "patch = 0" still gives enabled 1,
    // with place 0. Blanks around the parts are dropped, address and data are read as hex, and a
    // sixth part such as "more" is ignored. CPU and size names are matched by case, so "ee" is
    // refused. A bare "patch" is reported as if it were its own value, with one parameter found.
    const Case cases[] = {
        {L"patch=1,EE,00100000,word,0000ABCD",
         true,
         {1, PatchType_Word, PatchCpu_EE, 1, 0x100000, 0xabcd},
         {}},
        {L"patch = 0, IOP ,1f00, byte , ff", true, {1, PatchType_Byte, PatchCpu_IOP, 0, 0x1f00, 0xff}, {}},
        {L"patch=1,EE,2,extended,123456789abcdef0,more",
         true,
         {1, PatchType_Extended, PatchCpu_EE, 1, 2, 0x123456789abcdef0ull},
         {}},
        {L"patch=7,EE,10,double,1", true, {1, PatchType_Double, PatchCpu_EE, 7, 0x10, 1}, {}},
        {L"patch=1,EE,00100000,word",
         false,
         {},
         {L"(Patch) Error Parsing: patch=1,EE,00100000,word", L"\tExpected 5 data parameters; only found 4"}},
        {L"patch=1,ee,0,word,0",
         false,
         {},
         {L"(Patch) Error Parsing: patch=1,ee,0,word,0", L"\tUnrecognized CPU Target: 'ee'"}},
        {L"patch=1,EE,0,dword,0",
         false,
         {},
         {L"(Patch) Error Parsing: patch=1,EE,0,dword,0", L"\tUnrecognized Operand Size: 'dword'"}},
        {L"patch",
         false,
         {},
         {L"(Patch) Error Parsing: patch=patch", L"\tExpected 5 data parameters; only found 1"}},
        {L"[patches]", false, {}, {}},
        {L"comment=Fixes the intro", false, {}, {L"comment: Fixes the intro"}},
        {L"comment", false, {}, {L"comment: comment"}},
        {L"; patch=1,EE,0,word,0", false, {}, {}},
        {L"-- patch=1,EE,0,word,0", false, {}, {}},
        {L"  //patch=1,EE,0,word,0", false, {}, {}}, // a key beginning with "//": no command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With the count back at zero, an accepted line lands in patchTable[0] and a refused one
        // leaves the count at zero.
        patchCount = 0;
        ConsoleRecorder::Get().Clear();
        patchesLoadFromText(c.line);
        // An assertion rather than an expectation, since the row compared next means nothing if
        // none was added.
        ASSERT_EQ(c.added ? 1 : 0, patchCount);
        if (c.added) expectRow(patchTable[0], c.row);
        EXPECT_EQ(c.console, Lines());
    }
}

TEST_F(Patches, TheTablesStopAtTheirSizes)
{
    wxString block;
    // One line more than the table holds, so exactly one pair of error lines is expected: the
    // first 512 are taken silently and the last is refused.
    for (int i = 0; i < 513; ++i)
        block += L"patch=0,EE,00100000,word,1\n";
    patchesLoadFromText(block);
    EXPECT_EQ(512, patchCount);
    EXPECT_EQ((std::vector<std::wstring>{L"(Patch) Error Parsing: patch=0,EE,00100000,word,1",
                                         L"\tMaximum number of patches reached"}),
              Lines());

    ConsoleRecorder::Get().Clear();
    wxArrayString lines;
    // The cheat table is twice as long as the patch table, with its own message; again one line
    // goes over the limit.
    for (int i = 0; i < 1025; ++i)
        lines.Add(L"patch=0,EE,00100000,word,1");
    cheatsLoadFromLines(lines);
    EXPECT_EQ(1024, cheatCount);
    EXPECT_EQ((std::vector<std::wstring>{L"(Patch) Error Parsing: patch=0,EE,00100000,word,1",
                                         L"\tMaximum number of cheats reached"}),
              Lines());
}

TEST_F(Patches, PnachCommentsAreTrimmedFirstWhileABlockLineKeepsItsBlanks)
{
    wxArrayString lines;
    lines.Add(L"   // patch=0,EE,00100000,word,1");
    lines.Add(L"");
    lines.Add(L"  patch=0,EE,00100004,word,2  ");
    cheatsLoadFromLines(lines);
    // Only the third line counts: the first is a comment once its leading blanks are gone, and the
    // empty one is skipped without an error.
    ASSERT_EQ(1, cheatCount);
    EXPECT_EQ(0x100004u, cheatTable[0].address);

    // In a block the same comment line is split at "=": its key begins with "//".
    patchesLoadFromText(L"   // patch=0,EE,00100000,word,1\n  patch=0,EE,00100008,word,3");
    ASSERT_EQ(1, patchCount);
    EXPECT_EQ(0x100008u, patchTable[0].address);
    // Neither way of skipping a comment line reports anything, so an unknown key in a block passes
    // silently.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Patches, TheGameDatabasePrefersTheBlockOfTheCrc)
{
    GameDbRecord game(L"SLES-50000");
    game.SetText(L"[patches]", L"patch=0,EE,00100000,word,1\n");
    game.SetText(L"[patches = 1234abcd]", L"patch=0,EE,00100000,word,2\npatch=1,EE,00100004,word,3\n");
    // The block of the CRC replaces the general one instead of adding to it: two rows, the first
    // with data 2, although "[patches]" holds a row too.
    EXPECT_EQ(2, patchesFromGameDb(game, L"1234abcd"));
    EXPECT_EQ(2u, patchTable[0].data);
    // No block carries this CRC, so the general one is used. Its single row overwrites row 0,
    // where data 2 stood before.
    EXPECT_EQ(1, patchesFromGameDb(game, L"ffffffff"));
    EXPECT_EQ(1u, patchTable[0].data);
    EXPECT_EQ(1, patchesFromGameDb(game, L"")) << "an empty CRC names \"[patches]\"";

    GameDbRecord none(L"SLES-50001");
    // A leftover count makes the next check stricter: the result has to be 0 for a game without
    // patches, not the old 5.
    patchCount = 5;
    EXPECT_EQ(0, patchesFromGameDb(none, L"1234abcd"));
    // A record without an id gives no patches even though it holds a "[patches]" block.
    GameDbRecord noId;
    noId.SetText(L"[patches]", L"patch=0,EE,00100000,word,1\n");
    EXPECT_EQ(0, patchesFromGameDb(noId, L"1234abcd"));
}

TEST_F(Patches, CheatsComeFromTheCheatsFolderOfTheCurrentFolder)
{
    // The working folder belongs to the whole process, so it is kept here and restored at the end.
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof(here)));
    // mkdtemp replaces the X characters in place, which is why this is a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ludra-cheats-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    ASSERT_EQ(0, chdir(folder));
    ASSERT_EQ(0, mkdir("cheats", 0755));
    {
        // The inner scope closes the stream, so the text is on disk before the loader opens the
        // file.
        std::ofstream f("cheats/0badf00d.pnach");
        f << "gametitle=Test\n// a comment\ncomment=two codes\npatch=1,EE,00100000,word,1\n"
             "patch=1,EE,00100004,word,2\n";
    }
    // Replays the records up to the wanted line and gives the colour in force there: -1 if none
    // was set before it, -2 if the line is missing. Comparing with -2 therefore checks only that a
    // line was written.
    auto colourOf = [](const std::vector<ConsoleRecord>& records, const std::wstring& line) {
        int colour = -1;
        for (const ConsoleRecord& r : records) {
            if (r.kind == ConsoleRecord::Color) colour = r.color;
            if (r.kind == ConsoleRecord::Line && r.text == line) return colour;
        }
        return -2;
    };

    // Counts the two patch lines; the title, the comment and the "comment=" line add no row.
    EXPECT_EQ(2, cheatsLoadFromFolder(L"0badf00d"));
    std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
    EXPECT_EQ(int(Color_Green), colourOf(records, L"Cheats found!"));
    EXPECT_NE(-2, colourOf(records, L"comment: two codes"));
    EXPECT_NE(-2, colourOf(records, L"Cheats Loaded: 2"));

    EXPECT_EQ(0, cheatsLoadFromFolder(L"00000000"));
    // A missing file also empties the table, so the two cheats loaded just before do not stay
    // active.
    EXPECT_EQ(0, cheatCount);
    records = ConsoleRecorder::Get().Take();
    EXPECT_EQ(int(Color_Gray), colourOf(records, L"No cheats found. Resuming execution without cheats..."));

    // rmdir removes only empty folders, so the file goes first, then "cheats", and the outer
    // folder last, after the process has left it.
    std::remove("cheats/0badf00d.pnach");
    rmdir("cheats");
    ASSERT_EQ(0, chdir(here));
    rmdir(folder);
}

TEST_F(Patches, ApplyingWritesOnlyWhatDiffersAndOnlyRowsOfThePlace)
{
    const u32 p = recordedPage;
    pageBytes[0] = 0x12;
    const u64 dbl = 0x1111111122222222ull;
    std::memcpy(pageBytes + 0x10, &dbl, 8);
    patchTable[0] = {1, PatchType_Byte, PatchCpu_EE, 0, p, 0x12};        // equal: read only
    patchTable[1] = {1, PatchType_Short, PatchCpu_EE, 0, p + 2, 0xbeef}; // differs
    patchTable[2] = {1, PatchType_Double, PatchCpu_EE,
                     0, p + 0x10,         0x3333333322222222ull};            // high half differs
    patchTable[3] = {1, PatchType_Double, PatchCpu_EE, 0, p + 0x18, 0};      // both halves equal
    patchTable[4] = {1, PatchType_Word, PatchCpu_EE, 1, p + 0x20, 5};        // another place
    patchTable[5] = {0, PatchType_Word, PatchCpu_EE, 0, p + 0x24, 6};        // disabled
    patchTable[6] = {1, PatchType_Double, PatchCpu_IOP, 0, 0x1000, 7};       // IOP double: never
    patchTable[7] = {1, PatchType_Extended, PatchCpu_IOP, 0, 0x20001000, 7}; // IOP extended: never
    patchTable[8] = {1, PatchType_Word, PatchCpu_EE, 2, p + 0x28, 8};        // place 2: never
    patchCount = 9;
    // Cleared so that a write by either IOP row would show as something other than zero in the two
    // reads after the apply.
    std::memset(iopMemory + 0x1000, 0, 8);

    patchesApply(0);
    // Each row is read at its own width and written only on a difference. The double at 0x10 has
    // equal low halves (0x22222222) but is still written whole, as one 64-bit access. The rows for
    // other places and the disabled row do not even cause a read.
    const std::vector<Access> place0 = {
        {false, 8, p, 0x12},
        {false, 16, p + 2, 0},
        {true, 16, p + 2, 0xbeef},
        {false, 64, p + 0x10, dbl},
        {true, 64, p + 0x10, 0x3333333322222222ull},
        {false, 64, p + 0x18, 0},
    };
    EXPECT_EQ(place0, accesses);
    EXPECT_EQ(0u, iopRead32(0x1000));
    EXPECT_EQ(0u, iopRead32(0x1004));

    accesses.clear();
    patchesApply(1);
    // The same table applied for place 1 gives just the word row, read as 0 and then written as 5.
    EXPECT_EQ((std::vector<Access>{{false, 32, p + 0x20, 0}, {true, 32, p + 0x20, 5}}), accesses);
}

TEST_F(Patches, IopRowsWriteIopRamAndCheatsApplyLikePatches)
{
    std::memset(iopMemory + 0x2000, 0, 16);
    cheatTable[0] = {1, PatchType_Byte, PatchCpu_IOP, 1, 0x2000, 0xab};
    cheatTable[1] = {1, PatchType_Short, PatchCpu_IOP, 1, 0x2002, 0xcdef};
    cheatTable[2] = {1, PatchType_Word, PatchCpu_IOP, 1, 0x2004, 0x12345678};
    cheatTable[3] = {1, PatchType_Word, PatchCpu_EE, 1, 0x00100000, 0x9abcdef0};
    cheatCount = 4;
    // Starts from a different value, so the cheat has something to change.
    eeWrite32(0x00100000, 0);
    cheatsApply(1);
    // Little-endian: the byte 0xab sits at 0x2000, 0x2001 keeps its cleared 00, and the short
    // 0xcdef fills 0x2002 and 0x2003. A byte row that wrote more than one byte would disturb the
    // 00.
    EXPECT_EQ(0xcdef00abu, iopRead32(0x2000));
    EXPECT_EQ(0x12345678u, iopRead32(0x2004));
    EXPECT_EQ(0x9abcdef0u, eeRead32(0x00100000));
}

} // namespace
