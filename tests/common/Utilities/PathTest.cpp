/*
 * Pins down the path helpers on a Unix file system: joining, normalising, splitting, comparing
 * with a base folder and asking about files. The work is mainly done by tables whose rows hold the
 * input, the expected text and a reason that is printed on failure. Where wxDirName and the free
 * functions offer the same operation, the same rows run through both. Results that depend on the
 * machine are built from the current and home folders at run time, and the file queries use a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/utils.h>

#include "IoTestHelpers.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"

namespace
{

// The meaning of the first two fields changes with the test: folder and name for joins, file and
// new extension for replacements, base and full name for relative forms.
struct PathCase {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* expected;
    const char* why;
};

TEST(PathTest, DirNameTakesTheWholeTextAsFolders)
{
    const wxDirName withSeparator(L"/games/ps2/");
    EXPECT_EQ(withSeparator.ToString(), L"/games/ps2");
    // Counts the levels "games" and "ps2"; the trailing separator does not add an empty third one.
    EXPECT_EQ(withSeparator.GetDirCount(), 2u);
    EXPECT_TRUE(withSeparator.GetFullName().IsEmpty());

    // A dot in the last level does not make it a file name.
    wxDirName dotted;
    dotted.Assign(L"/games/v1.2");
    EXPECT_EQ(dotted.GetDirCount(), 2u);
    EXPECT_TRUE(dotted.GetFullName().IsEmpty());
    EXPECT_EQ(dotted.GetDirs().Last(), L"v1.2");

    // The root keeps its separator, which tells it apart from the empty folder on the next line.
    EXPECT_EQ(wxDirName(L"/").ToString(), L"/");
    EXPECT_EQ(wxDirName().ToString(), L"");
    EXPECT_FALSE(wxDirName(L"memcards").IsAbsolute());
}

TEST(PathTest, JoinFileAndCombine)
{
    // Needed by the row that expects "/base/bios/scph.bin". The environment belongs to the whole
    // process, so the variable is removed again after the loop.
    ASSERT_EQ(setenv("LUDRA_TEST_SUBDIR", "bios", 1), 0);
    const PathCase cases[] = {
        {L"/base/dir", L"/etc/ludra.ini", L"/etc/ludra.ini", "an absolute name is returned unchanged"},
        {L"/base/dir", L"/etc/../x.ini", L"/etc/../x.ini", "unchanged means not even normalised"},
        {L"/base/dir", L"../x.txt", L"/base/x.txt", "'..' is resolved against the folder"},
        {L"/base/dir/", L"sub/x.txt", L"/base/dir/sub/x.txt", "trailing separator on the folder"},
        {L"/base/dir", L"./a/../b.bin", L"/base/dir/b.bin", "dots inside the name"},
        {L"/base", L"../../../x", L"/x", "going above the root stays at the root"},
        {L"/base", L"$LUDRA_TEST_SUBDIR/scph.bin", L"/base/bios/scph.bin", "environment variables expand"},
        {L"/base", L"~/x", L"~/x", "a name from the home folder counts as absolute"},
        {L"/base", L"sub/", L"/base/sub/", "a folder name joins as a folder"},
    };
    // Three routes to one answer. For "../x.txt" against "/base/dir" the join gives
    // "/base/dir/../x.txt", which resolves to "/base/x.txt"; an absolute second name skips both
    // steps.
    for (const PathCase& c : cases) {
        EXPECT_EQ(wxDirName(c.first).JoinFile(wxFileName(c.second)).GetFullPath(), c.expected) << c.why;
        EXPECT_EQ(wxDirName(c.first).JoinToPath(c.second), c.expected) << c.why;
        EXPECT_EQ(pathCombine(c.first, c.second), c.expected) << c.why;
    }
    unsetenv("LUDRA_TEST_SUBDIR");
}

// Unlike a file join, an absolute second folder is still normalised: "/abs/./d/.." becomes "/abs".
// The results carry no trailing separator, whatever the inputs had.
TEST(PathTest, JoinDir)
{
    const PathCase cases[] = {
        {L"/base", L"sub", L"/base/sub", "relative to the folder"},
        {L"/base/", L"../other/", L"/other", "'..' and trailing separators"},
        {L"/base", L"/abs/./d/..", L"/abs", "absolute stays, dots resolved"},
        {L"/base/a", L"..", L"/base", "a single '..'"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(wxDirName(c.first).JoinDir(wxDirName(c.second)).ToString(), c.expected) << c.why;
}

TEST(PathTest, NormalizedPaths)
{
    const wxString cwd = wxGetCwd();
    // Passing the home folder through wxDirName drops a trailing separator, so appending "/saves"
    // cannot produce a double one.
    const wxString home = wxDirName(wxGetHomeDir()).ToString();
    EXPECT_EQ(wxDirName(L"/a/./b/../c/").ToNormalizedPath(), L"/a/c");
    EXPECT_EQ(wxDirName(L"rel/x").ToNormalizedPath(), cwd + L"/rel/x");
    EXPECT_EQ(wxDirName(L"~/saves").ToNormalizedPath(), home + L"/saves");
    EXPECT_EQ(wxDirName(L"/Mixed/CASE").ToNormalizedPath(), L"/Mixed/CASE");

    EXPECT_EQ(pathNormalize(L"~/cfg/../a.ini"), home + L"/a.ini");
    EXPECT_EQ(pathNormalize(L"x/./y.ini"), cwd + L"/x/y.ini");
    // An input that is already absolute still gets its dots resolved; upper and lower case stay as
    // written.
    EXPECT_EQ(pathMakeAbsolute(L"/a/./b/../C.iso"), L"/a/C.iso");
    EXPECT_EQ(pathMakeAbsolute(L"c.iso"), cwd + L"/c.iso");

    wxDirName folder(L"/x/../y");
    EXPECT_EQ(folder.Normalize().ToString(), L"/y") << "Normalize changes the folder itself";
}

TEST(PathTest, NormalizeFailureIsAParseError)
{
    // The toolkit drops a "~user" that names nobody and leaves the rest relative.
    for (const wchar_t* text : {L"~no_such_ludra_user/saves", L"~no_such_ludra_user"}) {
        // Written out as a try block because the text of the exception is checked too; getting
        // past the call without a throw has to be recorded as a failure by hand.
        try {
            wxDirName(text).ToNormalizedPath();
            ADD_FAILURE() << "no exception for " << wxString(text);
        } catch (const Exception::ParseError& ex) {
            EXPECT_EQ(ex.DiagMsg(), L"wxDirName::Normalize operation failed.");
        }
        EXPECT_THROW(wxDirName(text).Normalize(), Exception::ParseError);
    }
    // Asked for against a relative folder, a relative result is what was asked for.
    EXPECT_EQ(wxDirName(L"b").Normalize(pathNormalizeJoin, L"rel").ToString(), L"rel/b");
    // Joining to a relative folder must not be mistaken for the failed lookup above, although the
    // result is relative in both cases.
    EXPECT_EQ(wxDirName(L"rel").JoinDir(wxDirName(L"b")).ToString(), L"rel/b");
}

// A tilde counts only at the very start of the name: "~user/a" is absolute without asking whether
// that user exists, "a/~b" is not, and neither is the empty name.
TEST(PathTest, AbsoluteNamesIncludeHomeFolderNames)
{
    struct AbsoluteCase {
        const wchar_t* name;
        bool absolute;
    } cases[] = {
        {L"/a/b", true}, {L"a/b", false}, {L"~/a", true}, {L"~user/a", true}, {L"a/~b", false}, {L"", false},
    };
    for (const AbsoluteCase& c : cases)
        EXPECT_EQ(pathIsAbsolute(wxFileName(c.name)), c.absolute) << wxString(c.name);
}

// This variant reports failure by its result instead of throwing. The caller's name must survive
// that, since a half-finished normalisation would have lost the "~no_such_ludra_user" part.
TEST(PathTest, FailedNormalizationLeavesTheName)
{
    wxFileName name(L"~no_such_ludra_user/x.bin");
    EXPECT_FALSE(pathTryNormalize(name, pathNormalizeAll));
    EXPECT_EQ(name.GetFullPath(), L"~no_such_ludra_user/x.bin");

    wxFileName fine(L"/a/../b.bin");
    EXPECT_TRUE(pathTryNormalize(fine, pathNormalizeAll));
    EXPECT_EQ(fine.GetFullPath(), L"/b.bin");
}

TEST(PathTest, NameParts)
{
    // Only the last dot separates the extension, so "Final.Game.iso" gives "Final.Game"; a name
    // without a dot comes back whole.
    EXPECT_EQ(pathGetFileName(L"/games/Final.Game.iso"), L"Final.Game.iso");
    EXPECT_EQ(pathGetNameNoExt(L"/games/Final.Game.iso"), L"Final.Game");
    EXPECT_EQ(pathGetNameNoExt(L"noext"), L"noext");
    // Extensions are given without their dot. In the last row the dot in the folder "/a.d" and the
    // one before "tar" must both be left alone.
    const PathCase cases[] = {
        {L"/a/b.txt", L"bin", L"/a/b.bin", "replaced"},
        {L"/a/b.txt", L"", L"/a/b", "an empty extension drops the dot too"},
        {L"/a/b", L"iso", L"/a/b.iso", "added"},
        {L"/a.d/b.tar.gz", L"p2s", L"/a.d/b.tar.p2s", "only the last extension; folders untouched"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(pathReplaceExtension(c.first, c.second), c.expected) << c.why;
}

TEST(PathTest, FileSystemQueries)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(writeFileBytes(folder / L"five.bin", "12345"));
    // The accented letter is one wide character but two bytes in UTF-8, so this file tests the
    // conversion of names as well as the size.
    ASSERT_TRUE(writeFileBytes(folder / L"caf\u00e9.bin", "ab"));

    EXPECT_EQ(pathGetFileSize(folder / L"five.bin"), 5);
    EXPECT_EQ(pathGetFileSize(folder / L"caf\u00e9.bin"), 2) << "names go to the system as UTF-8";
    // A missing file and a folder both give -1, so the size alone cannot tell them apart;
    // pathExists, below, is true for the folder.
    EXPECT_EQ(pathGetFileSize(folder / L"missing.bin"), -1);
    EXPECT_EQ(pathGetFileSize(folder.Path()), -1) << "a folder is not a file";

    EXPECT_TRUE(pathExists(folder / L"five.bin"));
    EXPECT_TRUE(pathExists(folder.Path()));
    EXPECT_TRUE(pathExists(folder.Path() + L"/"));
    EXPECT_FALSE(pathExists(folder / L"missing.bin"));
}

TEST(PathTest, InsideFolder)
{
    // "/basement" begins with the text "/base", so folders have to be compared level by level and
    // not as string prefixes. The dots must be resolved first, and a relative name on either side
    // gives false.
    struct InsideCase {
        const wchar_t* file;
        const wchar_t* folder;
        bool inside;
        const char* why;
    } cases[] = {
        {L"/base/x.iso", L"/base", true, "directly in it"},
        {L"/base/a/b/x.iso", L"/base/", true, "below it"},
        {L"/basement/x.iso", L"/base", false, "a longer name is not a sub-folder"},
        {L"/base/../etc/x", L"/base", false, "'..' leaves the folder before the walk up"},
        {L"/x.iso", L"/", true, "everything is inside the root"},
        {L"base/x.iso", L"/base", false, "a relative file"},
        {L"/base/x.iso", L"base", false, "a relative folder"},
    };
    for (const InsideCase& c : cases)
        EXPECT_EQ(pathIsInsideFolder(wxFileName(c.file), wxDirName(c.folder)), c.inside) << c.why;
}

TEST(PathTest, RelativeForms)
{
    // A file that is not below the base comes back exactly as given: "/base/../etc/x" keeps its
    // dots and is not shortened to "/etc/x".
    const PathCase files[] = {
        {L"/base", L"/base/x.iso", L"x.iso", "inside: relative"},
        {L"/base/", L"/base/sub/x.iso", L"sub/x.iso", "in a sub-folder"},
        {L"/base", L"/other/x.iso", L"/other/x.iso", "elsewhere, and no volumes here: in full"},
        {L"/base", L"/basement/x.iso", L"/basement/x.iso", "a longer name is elsewhere"},
        {L"/base", L"/base/../etc/x", L"/base/../etc/x", "leaves the folder through '..'"},
        {L"/base", L"rel/x.iso", L"rel/x.iso", "a relative name stays"},
        {L"", L"/base/x.iso", L"/base/x.iso", "no base folder"},
        {L"/", L"/x/y.iso", L"x/y.iso", "the root as base"},
    };
    for (const PathCase& c : files)
        EXPECT_EQ(pathMakeRelativeFile(c.first, wxFileName(c.second)), c.expected) << c.why;

    // Trailing separators do not count in the comparison: "/base/" and "/base" are the same folder
    // and give ".".
    const PathCase folders[] = {
        {L"/base", L"/base/memcards/", L"memcards", "inside"},
        {L"/base/", L"/base", L".", "the base itself is '.', never the empty text"},
        {L"/base", L"/elsewhere/d", L"/elsewhere/d", "elsewhere"},
        {L"/base", L"logs", L"logs", "relative stays"},
    };
    for (const PathCase& c : folders)
        EXPECT_EQ(pathMakeRelativeFolder(c.first, wxDirName(c.second)), c.expected) << c.why;
}

// The first name is stored as "bios/scph.bin" and joins back to the full one. The other two lie
// outside the base, are stored in full, and come back because a join returns absolute names
// unchanged.
TEST(PathTest, RelativeFormJoinsBackToTheSameName)
{
    const wxDirName base(L"/home/user/ludra");
    for (const wchar_t* name : {L"/home/user/ludra/bios/scph.bin", L"/home/user/x.iso", L"/mnt/disc/a.iso"}) {
        const wxString stored = pathMakeRelativeFile(base.ToString(), wxFileName(name));
        EXPECT_EQ(base.JoinToPath(stored), name) << stored;
    }
}

} // namespace
