// The "host:" device's path resolver, with a property: whatever the guest names, a file that
// opens lies beneath the root, or the open is refused. The root holds files, a folder and links
// that lead out of it (relative, absolute, dangling); a folder beside it stands for the rest of
// the host. Input byte 0 picks the open flags and whether the kernel's beneath-open is used or
// the component walk used where the kernel lacks it; the rest is the path.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/iop/IopBios.h"
#include "fuzz/FuzzMachine.h"

namespace
{
std::string top, root, outside;

void makeFile(const std::string& path)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs("fixture\n", f);
        std::fclose(f);
    }
}

std::set<int> openFds()
{
    std::set<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return fds;
}

std::string fdPath(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

long noBeneathOpen(int, const char*, void*, size_t)
{
    errno = ENOSYS;
    return -1;
}

// ioman's open flags: read, write, both; append, create, truncate, exclusive.
const u32 accessModes[] = {1, 2, 3};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/ludra-fuzz-host-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    top = folder;
    root = top + "/root";
    outside = top + "/outside";
    mkdir(root.c_str(), 0700);
    mkdir((root + "/sub").c_str(), 0700);
    mkdir(outside.c_str(), 0700);
    makeFile(root + "/a.txt");
    makeFile(root + "/sub/b.txt");
    makeFile(outside + "/secret.txt");
    if (symlink("../outside", (root + "/out").c_str()) || symlink("/etc", (root + "/etc").c_str()) ||
        symlink("../outside/new.txt", (root + "/dangling").c_str()) ||
        symlink("sub/b.txt", (root + "/inner").c_str()) ||
        symlink("../../outside/secret.txt", (root + "/sub/up").c_str()))
        std::abort();
    hostRoot = root + "/";
    std::atexit([] {
        const std::string command = "rm -rf '" + top + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", top.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024) return -1;
    const u8 mode = data[0];
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    if (path.find('\0') != std::string::npos) return -1;
    u32 flags = accessModes[mode % 3];
    if (mode & 0x04) flags |= 0x100;
    if (mode & 0x08) flags |= 0x200;
    if (mode & 0x10) flags |= 0x400;
    if (mode & 0x20) flags |= 0x800;
    hostOpenat2 = (mode & 0x40) ? noBeneathOpen : hostOpenat2Syscall;

    const std::set<int> before = openFds();
    HostFile* file = nullptr;
    const int result = HostFile::Open(&file, path.c_str(), flags);
    hostOpenat2 = hostOpenat2Syscall;
    if (result == 0) {
        for (int fd : openFds()) {
            if (before.count(fd)) continue;
            const std::string where = fdPath(fd);
            if (where.compare(0, root.size() + 1, root + "/") != 0 && where != "/proc/self/fd") {
                std::fprintf(stderr, "\"%s\" opened %s, outside %s\n", path.c_str(), where.c_str(),
                             root.c_str());
                std::abort();
            }
        }
        file->Close();
    }
    // Nothing may have been made beside the root.
    struct stat st;
    if (stat((outside + "/new.txt").c_str(), &st) == 0) {
        std::fprintf(stderr, "\"%s\" created a file outside the root\n", path.c_str());
        std::abort();
    }
    return 0;
}
