/*
 * Serves the guest's file calls on "host:" paths from a folder of the host, hostRoot, which
 * iopHostSetRoot derives from the boot ELF's path and which has to be set before files are opened.
 * An open copies the path out of IOP memory, reduces it to a path below the root, opens it there
 * and puts the HostFile into a slot of hostFdTable; the slot's number is the guest's descriptor.
 * Read, write and seek find the file through that number, and close frees the slot. A handler
 * returns 0 with the guest's registers untouched when the call is not its own, and otherwise ends
 * the call through handled.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Utilities/Console.h"
#include "Utilities/HostFiles.h"
#include "Utilities/ShiftJis.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "core/ee/BootHooks.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"

namespace
{

enum : int {
    regV0 = 2,
    regA0 = 4,
    regA1 = 5,
    regA2 = 6,
    regRa = 31,
};

// Negated errno numbers: a result below zero is an error, so it cannot be mistaken for a
// descriptor or a byte count.
const int errNotFound = -2;
const int errIo = -5;
const int errNoMemory = -12;
const int errAccess = -13;
const int errIsFolder = -21;
const int errNoDescriptor = -24;
const size_t pathBound = 1024;
const u32 iopPageBytes = 1u << iopPageShift;

int handled(s32 result)
{
    // Ends the guest's call as if its function had returned: the result goes to v0 and execution
    // continues at the return address. The 1 tells the caller so, where 0 means the call was left
    // alone.
    iopRegs.gpr[regV0] = static_cast<u32>(result);
    iopRegs.pc = iopRegs.gpr[regRa];
    return 1;
}

int errorCode(int e)
{
    switch (e) {
    case ENOENT:
        return errNotFound;
    case EACCES:
    case EPERM:
    case EXDEV: // the path leads out of the root
    case ELOOP:
        return errAccess;
    case EISDIR:
        return errIsFolder;
    }
    // Errors without a code of their own, such as a full disk, become an I/O error.
    return errIo;
}

// The components of a path below the root, "." and ".." resolved; false when ".." climbs above.
bool components(const std::string& text, std::vector<std::string>* out)
{
    std::string part;
    for (size_t i = 0; i <= text.size(); i++) {
        // The end of the text counts as a separator, so the last component is handled by the same
        // code. "a//./b/../c" gives "a" and "c".
        const char c = i < text.size() ? text[i] : '/';
        if (c != '/' && c != '\\') {
            part.push_back(c);
            continue;
        }
        if (part == "..") {
            // Nothing is left to climb out of, so the path would leave the root; this is decided
            // from the text alone, before the file system is touched.
            if (out->empty()) return false;
            out->pop_back();
        } else if (!part.empty() && part != ".") {
            out->push_back(part);
        }
        part.clear();
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts)
{
    // Without components the result is empty, which HostFile::Open takes to mean the root folder
    // itself.
    std::string s;
    for (const std::string& p : parts) {
        if (!s.empty()) s.push_back('/');
        s += p;
    }
    return s;
}

// The part of the guest's text below hostRoot; false when it lies outside.
bool relativePath(const std::string& text, std::string* out)
{
    std::vector<std::string> parts;
    // The 11 characters of this prefix stand for the root: "/usr/local/data/x" becomes "data/x".
    if (text.compare(0, 11, "/usr/local/") == 0) {
        if (!components(text.substr(11), &parts)) return false;
    } else if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
        // An absolute path serves only when it names a place under the root.
        std::vector<std::string> root, full;
        if (!components(hostRoot, &root) || !components(text, &full)) return false;
        // Whole components are compared, not characters: with the root "/games/a/", "/games/a/b/c"
        // leaves "b/c", while "/games/ab/c" is refused.
        if (full.size() < root.size() || !std::equal(root.begin(), root.end(), full.begin())) return false;
        parts.assign(full.begin() + root.size(), full.end());
    } else if (!components(text, &parts)) {
        return false;
    }
    *out = joined(parts);
    return true;
}

long openBeneath(int rootFd, const char* path, int flags)
{
    // openat2 fails with EINVAL when it is given a mode without O_CREAT, so the mode is passed
    // only when a file may be created.
    return hostOpenBeneath(rootFd, path, flags, (flags & O_CREAT) ? 0644 : 0, hostOpenat2);
}

// Where the kernel has no openat2: one component at a time, following no link.
int openWalking(int rootFd, const std::string& path, int flags)
{
    std::vector<std::string> parts;
    // The result needs no check: the path comes from joined, which gets components with ".."
    // already resolved.
    components(path, &parts);
    // The loop closes each folder once the next is open; working on a duplicate leaves the
    // caller's rootFd open.
    int dir = dup(rootFd);
    if (dir < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        const int next = openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because close may change errno, and the caller turns it into the guest's error
        // code.
        const int e = errno;
        close(dir);
        if (next < 0) {
            errno = e;
            return -1;
        }
        dir = next;
    }
    // This needs at least one component; HostFile::Open returns before this point when the
    // relative path is empty.
    const int fd = openat(dir, parts.back().c_str(), flags | O_NOFOLLOW, 0644);
    const int e = errno;
    close(dir);
    errno = e;
    return fd;
}

int hostOpenFlags(u32 iomanFlags)
{
    int flags = O_CLOEXEC;
    // The low two bits choose the access: 2 writes, 3 does both, and 0 or 1 only reads. Flags
    // 0x602 open for writing, create the file and truncate it.
    switch (iomanFlags & 3) {
    case 2:
        flags |= O_WRONLY;
        break;
    case 3:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (iomanFlags & 0x100) flags |= O_APPEND;
    if (iomanFlags & 0x200) flags |= O_CREAT;
    if (iomanFlags & 0x400) flags |= O_TRUNC;
    return flags;
}

bool usedDescriptor(u32 fd)
{
    // The number is unsigned, so a negative descriptor from the guest becomes a huge one and fails
    // the range test before the table is indexed.
    return fd >= static_cast<u32>(hostFdFirst) && fd < static_cast<u32>(hostFdFirst + hostFdSlots) &&
           hostFdTable[fd - hostFdFirst].used && hostFdTable[fd - hostFdFirst].file;
}

HostFile* fileOf(u32 fd)
{
    // Call usedDescriptor first; the index is not checked here.
    return hostFdTable[fd - hostFdFirst].file;
}

// Host bytes behind address up to the end of its page, through one of the tables; 0 where the
// page is not mapped.
u32 pageRun(u32 address, bool forWriting, u8** out)
{
    // The direction matters because a page can be readable and yet have no write pointer, in which
    // case a host read into it moves nothing.
    u8* p = forWriting ? iopWritePointer(address) : iopReadPointer(address);
    if (!p) return 0;
    u32 run = iopPageBytes - (address & (iopPageBytes - 1));
    // The SIF page stands for its first 256 bytes only.
    while (run > 1 && !(forWriting ? iopWritePointer(address + run - 1) : iopReadPointer(address + run - 1)))
        run /= 2;
    *out = p;
    return run;
}

// Moves up to size bytes between IOP memory at address and the host, page by page, stopping at
// the first page that is not mapped; move(host, n) gives the bytes it moved or an error code.
template <typename Move> s32 pagewise(u32 address, u32 size, bool intoIop, Move move)
{
    s64 total = 0;
    while (size) {
        u8* p;
        const u32 run = std::min(size, pageRun(address, intoIop, &p));
        if (!run) break;
        const s32 r = move(p, run);
        // An error after some bytes have moved gives the count so far, so the guest learns how
        // much arrived; the code itself is returned only if nothing moved.
        if (r < 0) return total ? static_cast<s32>(total) : r;
        total += r;
        // A short move, such as the end of the file, ends the transfer instead of leaving a gap
        // before the next page.
        if (static_cast<u32>(r) < run || total >= 0x7fffffff) break;
        address += run;
        size -= run;
    }
    return static_cast<s32>(total);
}

bool isHostPath(const std::string& path)
{
    if (path.compare(0, 4, "host") != 0) return false;
    size_t i = 4;
    // Any run of digits may follow, even none: "host:" and "host12:" match, "hostess:" does not.
    while (i < path.size() && path[i] >= '0' && path[i] <= '9')
        i++;
    return i < path.size() && path[i] == ':';
}

} // namespace

// --- HostFile ------------------------------------------------------------------------------------

int HostFile::Open(HostFile** out, const char* path, u32 iomanFlags)
{
    const char* colon = std::strchr(path, ':');
    // Everything after the first colon is the path, so "host0:data/x" gives "data/x".
    const std::string text = colon ? colon + 1 : path;
    std::string relative;
    if (!relativePath(text, &relative)) return errAccess;
    if (hostRoot.size() + relative.size() >= PATH_MAX) return errIo;
    hostPathBuffer = hostRoot + relative;
    if (relative.empty()) return errIsFolder;

    // O_PATH suffices because the folder is only the starting point of the lookup and is not read.
    const int rootFd = open(hostRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return errorCode(errno);
    const int flags = hostOpenFlags(iomanFlags);
    long fd = openBeneath(rootFd, relative.c_str(), flags);
    // Only a missing system call leads to the walk; a path that openat2 refused for another reason
    // is not tried a second way.
    if (fd < 0 && errno == ENOSYS) fd = openWalking(rootFd, relative, flags);
    const int e = errno;
    close(rootFd);
    if (fd < 0) return errorCode(e);

    // Linux lets a folder be opened for reading, so the kind is checked on the open descriptor,
    // where the name can no longer change its meaning.
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || S_ISDIR(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        close(static_cast<int>(fd));
        return folder ? errIsFolder : errIo;
    }
    // From here the object owns the descriptor and closes it in its destructor; the exits above
    // and the failure below must close it themselves.
    HostFile* file = new (std::nothrow) HostFile(static_cast<int>(fd));
    if (!file) {
        close(static_cast<int>(fd));
        return errNoMemory;
    }
    *out = file;
    return 0;
}

HostFile::~HostFile()
{
    if (m_fd >= 0) close(m_fd);
}

void HostFile::Close()
{
    // The object must come from new, and no pointer to it may be used afterwards.
    delete this;
}

s64 HostFile::Lseek(s64 offset, int whence)
{
    if (whence < 0 || whence > 2) return errIo;
    const off_t r = lseek(m_fd, static_cast<off_t>(offset),
                          whence == 0   ? SEEK_SET
                          : whence == 1 ? SEEK_CUR
                                        : SEEK_END);
    return r < 0 ? errorCode(errno) : static_cast<s64>(r);
}

s32 HostFile::Read(u8* buffer, u32 size)
{
    const ssize_t r = read(m_fd, buffer, size);
    return r < 0 ? errorCode(errno) : static_cast<s32>(r);
}

s32 HostFile::Write(const u8* buffer, u32 size)
{
    const ssize_t r = write(m_fd, buffer, size);
    return r < 0 ? errorCode(errno) : static_cast<s32>(r);
}

int HostFile::Allocate()
{
    for (int i = 0; i < hostFdSlots; i++) {
        if (hostFdTable[i].used) continue;
        hostFdTable[i].used = 1;
        hostFdTable[i].file = this;
        hostFdCount++;
        return hostFdFirst + i;
    }
    // With no free slot the file destroys itself, so the caller must not touch it after Allocate,
    // whatever the result; on success the table owns it.
    Close();
    return errNoDescriptor;
}

// --- the root and the descriptors ------------------------------------------------------------------

void iopHostSetRoot(const char* bootElfPath)
{
    const std::string path = bootElfPath ? bootElfPath : "";
    if (diagConsoleEnabled)
        DiagConsole.WriteLine(L"HLE Host: Will load ELF: %s", wxString::FromUTF8(path.c_str()).wc_str());
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        // The slash is kept because Open appends the relative path directly: "/games/x/boot.elf"
        // gives "/games/x/".
        hostRoot = path.substr(0, slash + 1);
        MainConsole.WriteLine(L"HLE Host: Set 'host:' root path to: %s",
                              wxString::FromUTF8(hostRoot.c_str()).wc_str());
        return;
    }
    MainConsole.WriteLine("HLE Notice: ELF does not have a path.");
    char folder[1001] = "";
    if (!getcwd(folder, sizeof(folder))) folder[0] = 0;
    std::string root = folder;
    // A current folder of "/" becomes empty here, so the root is "/host/" and not "//host/". A
    // failed getcwd ends at the same root.
    if (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    hostRoot = root + "/host/";
}

void hostFdRelease(int fd)
{
    // Numbers not in use are ignored, which lets hostFdReleaseAll run over the whole table.
    if (!usedDescriptor(static_cast<u32>(fd))) return;
    HostFdEntry& e = hostFdTable[fd - hostFdFirst];
    e.file->Close();
    e.file = nullptr;
    e.used = 0;
    hostFdCount--;
}

void hostFdReleaseAll()
{
    for (int i = 0; i < hostFdSlots; i++)
        hostFdRelease(hostFdFirst + i);
}

// --- the ioman handlers ----------------------------------------------------------------------------

int hleHostOpen()
{
    // Before the game has started the call is served whatever the setting says; afterwards HostFs
    // has to be on.
    if (eeGameStartedFlag && !coreConfig.HostFs) return 0;
    const u32 address = iopRegs.gpr[regA0];
    if (!iopReadPointer(address)) return 0;
    std::string path;
    bool ended = false;
    for (size_t i = 0; i < pathBound; i++) {
        // The address is translated anew for each byte, since the path may run into another page
        // that lies elsewhere in host memory or is unmapped.
        const u8* p = iopReadPointer(address + static_cast<u32>(i));
        if (!p) break;
        if (!*p) {
            ended = true;
            break;
        }
        path.push_back(static_cast<char>(*p));
    }
    // Checked before the missing terminator is reported, so a path for another device is left to
    // the guest even when it is too long.
    if (!isHostPath(path)) return 0;
    if (!ended) return handled(errIo);
    // Tested before the open, which could otherwise create or truncate a file that then gets no
    // descriptor.
    if (hostFdCount >= hostFdSlots) return handled(errNoDescriptor);
    HostFile* file = nullptr;
    const int r = HostFile::Open(&file, path.c_str(), iopRegs.gpr[regA1]);
    if (r != 0) return handled(r);
    return handled(file->Allocate());
}

int hleHostClose()
{
    const u32 fd = iopRegs.gpr[regA0];
    if (!usedDescriptor(fd)) return 0;
    hostFdRelease(static_cast<int>(fd));
    return handled(0);
}

int hleHostRead()
{
    const u32 fd = iopRegs.gpr[regA0];
    const u32 buffer = iopRegs.gpr[regA1];
    const u32 size = iopRegs.gpr[regA2];
    if (!usedDescriptor(fd) || !iopWritePointer(buffer)) return 0;
    HostFile* file = fileOf(fd);
    const s32 r = pagewise(buffer, size, true, [file](u8* p, u32 n) { return file->Read(p, n); });
    // Translated code of the bytes just read in is stale.
    const u32 physical = buffer & 0x1fffffff;
    // The range is widened to whole words: 5 bytes read to 0x1002 clear 2 words from 0x1000, which
    // cover 0x1000 to 0x1007.
    if (r > 0 && physical < 0x00800000 && iopCpu && iopCpu->ClearRange)
        iopCpu->ClearRange(physical & ~3u, (static_cast<u32>(r) + (physical & 3) + 3) / 4);
    return handled(r);
}

int hleHostWrite()
{
    const u32 fd = iopRegs.gpr[regA0];
    const u32 buffer = iopRegs.gpr[regA1];
    const u32 size = iopRegs.gpr[regA2];
    if (fd == 1) {
        if (consoleLogIopOut.IsActive()) {
            // The text is gathered whole before it is converted, so a two-byte Shift-JIS character
            // that crosses a page is not split.
            std::string text;
            pagewise(buffer, size, false, [&text](u8* p, u32 n) {
                text.append(reinterpret_cast<const char*>(p), n);
                return static_cast<s32>(n);
            });
            iopConsoleWrite(shiftJisToWideN(text.size(), text.data()));
        }
        // Output to descriptor 1 is reported as fully written even when the log is off, so the
        // guest does not see a short write.
        return handled(static_cast<s32>(size));
    }
    if (!usedDescriptor(fd) || !iopReadPointer(buffer)) return 0;
    HostFile* file = fileOf(fd);
    return handled(pagewise(buffer, size, false, [file](u8* p, u32 n) { return file->Write(p, n); }));
}

int hleHostLseek()
{
    const u32 fd = iopRegs.gpr[regA0];
    if (!usedDescriptor(fd)) return 0;
    // The signed type keeps a negative offset negative when it is widened to 64 bits, so the guest
    // can seek backwards.
    const s32 offset = static_cast<s32>(iopRegs.gpr[regA1]);
    const int whence = static_cast<int>(iopRegs.gpr[regA2]);
    return handled(static_cast<s32>(fileOf(fd)->Lseek(offset, whence)));
}
