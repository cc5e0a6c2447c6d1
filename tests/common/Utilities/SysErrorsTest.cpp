/*
 * Checks how system error numbers become typed stream exceptions and how the compression calls
 * treat files and folders. CreateForErrorNumber hands back an exception object, while
 * ThrowForWin32Error reads errno and throws. Their tables differ: EPERM gives BadStream in the
 * first and AccessDenied in the second. The compression tests work in a temporary folder, read the
 * flag back through their own ioctl call, and watch the recorded console for unwanted output.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <typeinfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IoTestHelpers.h"
#include "Utilities/SysErrors.h"

namespace
{

using namespace Exception;

// Used for both tables. The type is held by reference, which is fine because type_info objects
// last until the program ends.
struct TranslationCase {
    int code;
    const std::type_info& type;
    const wchar_t* diagnostic; // the stored text, without the class's "Path:" block
    const char* why;
};

TEST(SysErrorsTest, ErrorNumbersBecomeStreamExceptions)
{
    const TranslationCase cases[] = {
        {ENOENT, typeid(FileNotFound), L"", "missing file: the class says it all"},
        {EBADF, typeid(BadStream), L"Bad file number", "bad descriptor"},
        {EACCES, typeid(AccessDenied), L"", "permission"},
        {EEXIST, typeid(CannotCreateStream), L"File already exists", "exclusive create"},
        {EINVAL, typeid(BadStream), L"Invalid argument? (likely caused by an unforgivable programmer error!)",
         "bad argument"},
        {EMFILE, typeid(CannotCreateStream), L"Too many open files", "descriptor table full"},
        {EPIPE, typeid(BadStream), L"Broken pipe", "reader went away"},
        {ENOSPC, typeid(BadStream), L"General file/stream error [errno: 28]",
         "disk full is not in the table"},
        {EPERM, typeid(BadStream), L"General file/stream error [errno: 1]", "only EACCES is access denied"},
        {0, typeid(BadStream), L"General file/stream error [errno: 0]", "no error number at all"},
    };
    for (const TranslationCase& c : cases) {
        // The function returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<BadStream> made(CreateForErrorNumber(c.code, L"/cards/Mcd001.ps2"));
        // This must stop the test on null, since the typeid below dereferences the pointer.
        ASSERT_TRUE(made) << c.why;
        // Applied to the object, typeid gives its dynamic class. The match is exact: a plain
        // BadStream fails where FileNotFound is expected, and the reverse.
        EXPECT_EQ(typeid(*made), c.type) << c.why;
        EXPECT_EQ(made->DiagMsg(), c.diagnostic) << c.why;
        EXPECT_EQ(made->StreamName(), L"/cards/Mcd001.ps2") << c.why;
    }
}

TEST(SysErrorsTest, MadeExceptionIsNotThrownAndComposesItsPath)
{
    std::unique_ptr<BadStream> made(CreateForErrorNumber(ENOENT, L"bios/scph10000.bin"));
    ASSERT_TRUE(made);
    // DiagMsg is empty for this error, so the first line comes from the class and the path is
    // added after it.
    EXPECT_EQ(made->DiagnosticText(), L"File not found.\nPath: bios/scph10000.bin");
    // The copy must keep its class although the call goes through a BadStream pointer. A plain
    // throw of *made would cut it down to BadStream. The original stays with made.
    EXPECT_THROW(made->ThrowCopy(), FileNotFound);
}

TEST(SysErrorsTest, FileCallErrorsAreThrownByClass)
{
    const TranslationCase cases[] = {
        {ENOENT, typeid(FileNotFound), L"", "file not found"},
        {ENOTDIR, typeid(FileNotFound), L"", "path not found: a component is not a folder"},
        {EMFILE, typeid(CannotCreateStream), L"Too many open files", "process table full"},
        {ENFILE, typeid(CannotCreateStream), L"Too many open files", "system table full"},
        {EACCES, typeid(AccessDenied), L"", "permission"},
        {EPERM, typeid(AccessDenied), L"", "privilege"},
        {EBADF, typeid(BadStream), L"Stream object or handle is invalid", "invalid handle"},
        {ETXTBSY, typeid(AccessDenied), L"Sharing violation", "file in use"},
        {EBUSY, typeid(AccessDenied), L"Sharing violation", "resource in use"},
        {EPIPE, typeid(BadStream), L"General Win32 File/stream error [GetLastError: 32]",
         "32 here is not the sharing violation of the other table"},
        {ENOSPC, typeid(BadStream), L"General Win32 File/stream error [GetLastError: 28]",
         "not in the table"},
    };
    for (const TranslationCase& c : cases) {
        // errno is the hidden input of the call, so it is set directly before it; other library
        // calls in between could change it.
        errno = c.code;
        try {
            ThrowForWin32Error(L"/cards");
        } catch (const BadStream& ex) {
            // The exception is caught by reference, so the derived class is still there for typeid
            // to see.
            EXPECT_EQ(typeid(ex), c.type) << c.why;
            EXPECT_EQ(ex.DiagMsg(), c.diagnostic) << c.why;
            EXPECT_EQ(ex.StreamName(), L"/cards") << c.why;
        }
    }
}

// Gives each test a fresh folder and an empty console record. If the folder could not be made, the
// failed assertion in SetUp keeps the test body from running.
class CompressionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Ok());
        ConsoleRecorder::Get().Install();
        // Sets a known starting colour. Clear comes afterwards so that this change is not part of
        // what the test sees.
        MainConsole.SetColor(Color_Black);
        ConsoleRecorder::Get().Clear();
    }

    // The compression flag as the file system reports it; -1 when it cannot be read.
    static int compressedFlag(const wxString& path)
    {
        // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer. Read
        // access is enough to query the flags and also works for folders.
        const int handle = open(wxStringToUtf8(path).data(), O_RDONLY | O_NONBLOCK);
        if (handle < 0) return -1;
        int flags = 0;
        const int got = ioctl(handle, FS_IOC_GETFLAGS, &flags);
        close(handle);
        // The comparison turns the masked bit into 1 or 0. A file system that does not support the
        // request gives -1, so "not compressed" and "unknown" stay apart.
        return got == 0 ? (flags & FS_COMPR_FL) != 0 : -1;
    }

    TempFolder folder;
};

TEST_F(CompressionTest, BadHandleIsReportedAsANotice)
{
    // 0 is a valid descriptor and must not be taken for a failed open.
    EXPECT_FALSE(ntfsReportBadHandle(L"/cards/Mcd001.ps2", 0));
    EXPECT_TRUE(takeColoredLines().empty());

    // The reason in the notice comes from errno, so it is set directly before the call.
    errno = EACCES;
    EXPECT_TRUE(ntfsReportBadHandle(L"/cards/Mcd001.ps2", -1));
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"NTFS Compress Notice: Permission denied to file.\nPath: /cards/Mcd001.ps2", Color_Yellow}};
    EXPECT_EQ(takeColoredLines(), expected);
}

TEST_F(CompressionTest, PathsThatCannotTakeTheFlagAreLeftAloneQuietly)
{
    const wxString fifo = folder / L"pipe";
    ASSERT_EQ(mkfifo(wxStringToUtf8(fifo).data(), 0644), 0);
    const wxString readOnly = folder / L"locked.ps2";
    ASSERT_TRUE(writeFileBytes(readOnly, "card"));
    ASSERT_EQ(chmod(wxStringToUtf8(readOnly).data(), 0444), 0);
    // Taken before the calls because the starting value depends on the file system and may be -1;
    // comparing before with after works in each case.
    const int readOnlyBefore = compressedFlag(readOnly);

    // A pipe would block an open for writing; none of these may log or fail.
    for (const wxString& path : {folder / L"missing.ps2", fifo, readOnly, folder / L"locked.ps2/"}) {
        // The last path names a regular file as if it were a folder, which the system refuses to
        // open.
        ntfsSetCompression(path, true);
        EXPECT_TRUE(takeColoredLines().empty()) << path;
    }
    // The privileged user may write to anything, so only others see the file left alone.
    if (geteuid() != 0) {
        EXPECT_EQ(compressedFlag(readOnly), readOnlyBefore);
    }
}

TEST_F(CompressionTest, FlagFollowsTheRequestBothWays)
{
    const wxString card = folder / L"Mcd001.ps2";
    ASSERT_TRUE(writeFileBytes(card, std::string(1024, 'x')));
    const wxString cardFolder = folder / L"cards";
    ASSERT_EQ(mkdir(wxStringToUtf8(cardFolder).data(), 0755), 0);

    ntfsSetCompression(card, true);
    EXPECT_TRUE(takeColoredLines().empty());
    // The skip comes after the console check, so a file system without the flag still proves that
    // the request stays quiet.
    if (compressedFlag(card) != 1) GTEST_SKIP() << "this file system keeps no compression flag";

    // Switching off must reach a compressed file.
    ntfsSetCompression(card, false);
    EXPECT_EQ(compressedFlag(card), 0);
    // Clearing a flag that is already clear must change nothing.
    ntfsSetCompression(card, false);
    EXPECT_EQ(compressedFlag(card), 0);

    // A trailing slash is accepted for a folder, while the test above expects nothing to happen
    // for a file written that way.
    ntfsSetCompression(cardFolder + L"/", true);
    EXPECT_EQ(compressedFlag(cardFolder), 1);
    ntfsSetCompression(cardFolder, false);
    EXPECT_EQ(compressedFlag(cardFolder), 0);
    EXPECT_TRUE(takeColoredLines().empty());
}

} // namespace
