// The IOP BIOS calls carried out on the host: import-stub recognition with its library and
// function tables, the kernel's debug print, and the "host:" file device behind the I/O
// manager's open, close, read, write and lseek.
#pragma once

#include <cstddef>
#include <string>

#include "Utilities/Dependencies.h"
#include "Utilities/HostFiles.h"
#include "core/GuestConsole.h"

// Writes IOP console text raw (it carries its own line feeds) in the IOP's colour.
inline void iopConsoleWrite(const wxString& text)
{
    guestConsoleWriteRaw(Color_Yellow, text);
}

// A host routine in place of a module function: it reads a0-a3 and the IOP stack, and
// when it carries the call out it sets v0 and pc = ra and returns 1.
using IrxHandler = int (*)();
using IrxDebugHook = void (*)();

// The name of the library whose import stub holds address (the delay slot, or the word after
// it), or null when no import header lies within 64 KB of mapped memory before it. The name is
// a copy, valid until the next call.
const char* irxImportLibname(u32 address);
const char* irxImportFuncName(u32 index, const char* libname);
IrxHandler irxImportHandler(const char* libname, u32 index);
IrxDebugHook irxImportDebugHook(const char* libname, u32 index);
// 1 when a host handler carried the call out (it has set v0 and pc), 0 when the guest code runs.
int irxImportExec(const char* libname, u32 index);

int hleKprintf();

// --- the "host:" device --------------------------------------------------------------------

static const int hostFdFirst = 256;
static const int hostFdSlots = 256;

// An open host file. Its descriptor is closed when it is deleted.
class HostFile
{
public:
    // A file of the path's host: device under hostRoot; 0, or an error code for the IOP.
    static int Open(HostFile** out, const char* path, u32 iomanFlags);

    virtual ~HostFile();
    virtual void Close();
    virtual s64 Lseek(s64 offset, int whence);
    // Move bytes between the file and host memory; the count, or an error code.
    virtual s32 Read(u8* buffer, u32 size);
    virtual s32 Write(const u8* buffer, u32 size);
    // The descriptor this file takes, or -24 (the file is then deleted).
    int Allocate();

private:
    explicit HostFile(int fd) : m_fd(fd) {}
    int m_fd;
};

struct HostFdEntry {
    u32 used;
    HostFile* file;
};
inline HostFdEntry hostFdTable[hostFdSlots];
inline int hostFdCount;
// Always ends in a path separator.
inline std::string hostRoot;
inline std::string hostPathBuffer;

// Opens beneath a folder (openat2 with RESOLVE_BENEATH); where the kernel answers ENOSYS the
// path is walked one component at a time, following no link. Tests put in a kernel without it.
inline HostOpenat2Fn hostOpenat2 = hostOpenat2Syscall;

void iopHostSetRoot(const char* bootElfPath);
void hostFdRelease(int fd);
void hostFdReleaseAll();

int hleHostOpen();
int hleHostClose();
int hleHostRead();
int hleHostWrite();
int hleHostLseek();
