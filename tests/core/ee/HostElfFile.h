// A host executable for the boot hooks: the 52-byte ELF32 header of an R5900 program with the
// given entry point, written to a temporary file that the object removes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Utilities/Dependencies.h"

class HostElfFile
{
public:
    explicit HostElfFile(u32 entry)
    {
        char name[] = "/tmp/ludra-host-elf-XXXXXX";
        const int fd = mkstemp(name);
        m_path = name;
        u8 header[52] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
        auto put16 = [&](int at, u32 v) {
            header[at] = u8(v);
            header[at + 1] = u8(v >> 8);
        };
        put16(16, 2); // executable
        put16(18, 8); // MIPS
        header[20] = 1;
        for (int i = 0; i < 4; ++i)
            header[24 + i] = u8(entry >> (8 * i));
        put16(40, 52);
        put16(42, 32);
        put16(46, 40);
        if (fd >= 0) {
            (void)!write(fd, header, sizeof(header));
            close(fd);
        }
    }
    ~HostElfFile() { std::remove(m_path.c_str()); }
    HostElfFile(const HostElfFile&) = delete;
    HostElfFile& operator=(const HostElfFile&) = delete;

    const std::string& path() const { return m_path; }
    wxString widePath() const { return wxString::FromUTF8(m_path.c_str()); }

private:
    std::string m_path;
};
