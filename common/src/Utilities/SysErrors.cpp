#include "Utilities/SysErrors.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"
#include "Utilities/StringHelpers.h"

namespace Exception
{

namespace
{

template <typename T> BadStream* makeNamed(const wxString& streamName)
{
    return new T(streamName);
}

struct ErrorRow {
    int code;
    BadStream* (*make)(const wxString& streamName);
    const wxChar* diagnostic; // null: the class's own (empty) text
};

const ErrorRow errnoTable[] = {
    {ENOENT, makeNamed<FileNotFound>, nullptr},
    {EBADF, makeNamed<BadStream>, L"Bad file number"},
    {EACCES, makeNamed<AccessDenied>, nullptr},
    {EEXIST, makeNamed<CannotCreateStream>, L"File already exists"},
    {EINVAL, makeNamed<BadStream>, L"Invalid argument? (likely caused by an unforgivable programmer error!)"},
    {EMFILE, makeNamed<CannotCreateStream>, L"Too many open files"},
    {EPIPE, makeNamed<BadStream>, L"Broken pipe"},
};

// The Windows codes of the file calls, by the errno values that stand for them here: file or
// path not found (a missing component, or one that is not a folder), too many open files (the
// process's or the system's table), access denied (permission or privilege), invalid handle,
// and the sharing violation (a file in use that cannot be changed).
const ErrorRow win32Table[] = {
    {ENOENT, makeNamed<FileNotFound>, nullptr},
    {ENOTDIR, makeNamed<FileNotFound>, nullptr},
    {EMFILE, makeNamed<CannotCreateStream>, L"Too many open files"},
    {ENFILE, makeNamed<CannotCreateStream>, L"Too many open files"},
    {EACCES, makeNamed<AccessDenied>, nullptr},
    {EPERM, makeNamed<AccessDenied>, nullptr},
    {EBADF, makeNamed<BadStream>, L"Stream object or handle is invalid"},
    {ETXTBSY, makeNamed<AccessDenied>, L"Sharing violation"},
    {EBUSY, makeNamed<AccessDenied>, L"Sharing violation"},
};

template <size_t N>
BadStream* createFromTable(const ErrorRow (&table)[N], int code, const wxString& streamName,
                           const wxChar* generalFormat) noexcept
{
    try {
        for (const ErrorRow& row : table) {
            if (row.code != code) continue;
            std::unique_ptr<BadStream> made(row.make(streamName));
            if (row.diagnostic) made->SetDiagnosticText(row.diagnostic);
            return made.release();
        }
        std::unique_ptr<BadStream> made(new BadStream(streamName));
        made->SetDiagnosticText(FastFormatWide().Write(generalFormat, code).ToString());
        return made.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

BadStream* CreateForErrorNumber(int errorNumber, const wxString& streamName)
{
    return createFromTable(errnoTable, errorNumber, streamName, L"General file/stream error [errno: %d]");
}

void ThrowForWin32Error(const wxString& streamName)
{
    const int code = errno;
    std::unique_ptr<BadStream> made(
        createFromTable(win32Table, code, streamName, L"General Win32 File/stream error [GetLastError: %d]"));
    if (!made) throw BadStream(streamName);
    made->ThrowCopy();
    __builtin_unreachable(); // ThrowCopy always throws, which a virtual call does not show
}

} // namespace Exception

bool ntfsReportBadHandle(const wxString& path, int handle)
{
    if (handle != -1) return false;
    try {
        Exception::ThrowForWin32Error(path);
    } catch (const Exception::BadStream& ex) {
        MainConsole.WriteLineColored(Color_Yellow, L"%s: %s", L"NTFS Compress Notice",
                                     ex.DiagnosticText().wc_str());
    }
    return true;
}

void ntfsSetCompression(const wxString& path, bool enable)
{
    const wxCharBuffer osPath = wxStringToUtf8(path);
    if (!osPath.data()) return;

    // Only files and folders take the flag; a device or a pipe must not even be opened, since
    // opening it can block or have effects of its own.
    struct stat info;
    if (stat(osPath.data(), &info) != 0) return;
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFolder && !S_ISREG(info.st_mode)) return;
    if (access(osPath.data(), W_OK) != 0) return;

    const int handle =
        open(osPath.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
    if (ntfsReportBadHandle(path, handle)) return;

    // The path may have been replaced between the test and the open.
    struct stat opened;
    int flags = 0;
    if (fstat(handle, &opened) == 0 && (S_ISDIR(opened.st_mode) || S_ISREG(opened.st_mode)) &&
        ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 && ((flags & FS_COMPR_FL) != 0) != enable) {
        flags = enable ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
        // A file system that keeps no compression refuses the request; that is no failure.
        ioctl(handle, FS_IOC_SETFLAGS, &flags);
    }
    close(handle);
}
