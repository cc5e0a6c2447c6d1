// The "host:" device on a real temporary folder: paths resolved under the root and never out of
// it, the error codes, the descriptor table, the gating on the entry point and HostFs, page-wise
// moves through the IOP's tables, standard output, and the IOP reset closing every file.
#include "IopTestSupport.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "core/ee/BootHooks.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopMemory.h"

namespace
{

// Drives the "host:" handlers the way a guest call would: arguments go into the IOP's registers,
// paths and data into its memory, and the result comes back in v0. Each test works in a new
// temporary folder whose games/ subfolder is the root, so files placed one level up show whether a
// path escaped. Call sets up the registers and tells handled calls from unhandled ones, and Open,
// Read, Write and Close build on it. Results are then compared with the real files on the host
// side. The descriptor table, config, entry-point flag and console are global, so SetUp and
// TearDown put them into a known state.
const u32 pathAt = 0x50000;
const u32 bufferAt = 0x60000;
const u32 ra = 0x12340;

std::vector<std::wstring> rawTexts;
void recordRaw(const wxString& text)
{
    rawTexts.push_back(text.ToStdWstring());
}

// A file that cannot be opened gives an empty string, so the callers compare with text that is not
// empty.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a handler opens it. An existing file is replaced.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class HostFiles : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ludra-hostfs-XXXXXX";
        top = mkdtemp(pattern);
        // mkdtemp makes the folder with mode 0700. Others need to pass through it because
        // ErrorCodes opens a file under another effective user.
        chmod(top.c_str(), 0755);
        root = top + "/games/";
        mkdir(root.c_str(), 0755);
        // demo.elf is not created here: only the folder part of the path matters for the root.
        iopHostSetRoot((root + "demo.elf").c_str());
        savedConfig = coreConfig;
        eeGameStartedFlag = false;
        // Starting from the current writer replaces only the raw-text function and keeps the rest.
        table = MainConsole.Current();
        table.WriteRawFn = recordRaw;
        ConsoleWriter::Install(table);
        rawTexts.clear();
    }
    void TearDown() override
    {
        // Closes the files before their folder goes, and empties the table so that the next test's
        // descriptors start at 256 again.
        hostFdReleaseAll();
        coreConfig = savedConfig;
        eeGameStartedFlag = false;
        consoleLogIopOut.SetEnabled(false);
        std::system(("rm -rf '" + top + "'").c_str());
    }

    // A handled call's v0; 'n' (not handled) leaves pc alone.
    bool Call(int (*handler)(), u32 a0, u32 a1, u32 a2, s32* v0)
    {
        // MIPS calling convention: registers 4 to 6 are a0 to a2, 31 is ra and 2 is v0.
        iopRegs.gpr[4] = a0;
        iopRegs.gpr[5] = a1;
        iopRegs.gpr[6] = a2;
        iopRegs.gpr[31] = ra;
        // Two marker values: a handler that declines the call has to leave both v0 and pc as they
        // are, so that the guest's own code can run.
        iopRegs.gpr[2] = 0xdead;
        iopRegs.pc = 0x777;
        const int r = handler();
        if (!r) {
            EXPECT_EQ(iopRegs.pc, 0x777u);
            EXPECT_EQ(iopRegs.gpr[2], 0xdeadu);
            return false;
        }
        EXPECT_EQ(r, 1);
        // A handled call has already returned to the guest's caller, so pc is ra.
        EXPECT_EQ(iopRegs.pc, ra);
        *v0 = static_cast<s32>(iopRegs.gpr[2]);
        return true;
    }
    // Returns a descriptor from 256 up, or a negative error code. The call has to be handled, so
    // tests that expect it to be declined use Call or OpenHandled.
    s32 Open(const std::string& path, u32 flags = 1)
    {
        std::memcpy(iopMemory + pathAt, path.c_str(), path.size() + 1);
        s32 v0 = 0x7777;
        EXPECT_TRUE(Call(hleHostOpen, pathAt, flags, 0, &v0)) << path;
        return v0;
    }
    bool OpenHandled(const std::string& path)
    {
        std::memcpy(iopMemory + pathAt, path.c_str(), path.size() + 1);
        s32 v0;
        const bool handled = Call(hleHostOpen, pathAt, 1, 0, &v0);
        // Released at once, so that repeated probes do not fill the table.
        if (handled) hostFdRelease(v0);
        return handled;
    }
    s32 Read(s32 fd, u32 buffer, u32 size)
    {
        s32 v0 = 0x7777;
        EXPECT_TRUE(Call(hleHostRead, static_cast<u32>(fd), buffer, size, &v0));
        return v0;
    }
    s32 Write(s32 fd, u32 buffer, u32 size)
    {
        s32 v0 = 0x7777;
        EXPECT_TRUE(Call(hleHostWrite, static_cast<u32>(fd), buffer, size, &v0));
        return v0;
    }
    s32 Close(s32 fd)
    {
        s32 v0 = 0x7777;
        EXPECT_TRUE(Call(hleHostClose, static_cast<u32>(fd), 0, 0, &v0));
        return v0;
    }

    void PathTable(bool walking);

    std::string top, root;
    CoreConfig savedConfig;
    ConsoleWriter table;
};

// One table serves both ways of opening. With walking set, the link that stays inside the root is
// refused too, since that way follows none.
void HostFiles::PathTable(bool walking)
{
    // The names are chosen so that a wrong resolution shows in the content: a.bin exists in the
    // root and in data, x in the root and above it, and "C:" is an ordinary folder here.
    mkdir((root + "data").c_str(), 0755);
    mkdir((root + "C:").c_str(), 0755);
    spit(root + "data/a.bin", "data-a");
    spit(root + "a.bin", "root-a");
    spit(root + "x", "x");
    spit(root + "C:/x.bin", "c-x");
    spit(top + "/outside.bin", "secret");
    spit(top + "/x", "outer-x");
    // One link leads out of the root and one stays inside it.
    symlink("../outside.bin", (root + "link.bin").c_str());
    symlink("a.bin", (root + "inner.bin").c_str());
    struct Case {
        std::string path;
        std::string content; // empty: refused with -13
        std::string resolved;
        bool linkInside = false; // walking follows no link at all
    };
    // "host0:/usr/local/a.bin" loses its /usr/local/ and opens a.bin in the root. In
    // "data/./../a.bin" the ".." only undoes "data", while "data/../../x" climbs one level further
    // and is refused. An absolute path is accepted only when it lies under the root.
    const Case cases[] = {
        {"host:data/a.bin", "data-a", root + "data/a.bin"},
        {"host0:/usr/local/a.bin", "root-a", root + "a.bin"},
        {"host12:x", "x", root + "x"},
        {"host:C:/x.bin", "c-x", root + "C:/x.bin"},
        {"host:data\\a.bin", "data-a", root + "data/a.bin"},
        {"host:data/./../a.bin", "root-a", root + "a.bin"},
        {"host:" + root + "data/a.bin", "data-a", root + "data/a.bin"},
        {"host:inner.bin", "root-a", root + "inner.bin", true},
        {"host:" + top + "/outside.bin", "", ""},
        {"host:../x", "", ""},
        {"host:data/../../x", "", ""},
        {"host:/usr/local/../../x", "", ""},
        {"host:link.bin", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const s32 fd = Open(c.path);
        if (c.content.empty() || (walking && c.linkInside)) {
            EXPECT_EQ(fd, -13);
            continue;
        }
        // Stops here on failure, since the reads below need a real descriptor.
        ASSERT_GE(fd, 256);
        EXPECT_EQ(hostPathBuffer, c.resolved);
        // 64 bytes are asked for, but the count returned is the file's length.
        EXPECT_EQ(Read(fd, bufferAt, 64), static_cast<s32>(c.content.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(iopMemory + bufferAt), c.content.size()), c.content);
        EXPECT_EQ(Close(fd), 0);
    }
    EXPECT_EQ(slurp(top + "/outside.bin"), "secret");
}

// Fails as a kernel without the openat2 call does, which makes the open fall back to walking the
// path.
long noOpenat2(int, const char*, void*, size_t)
{
    errno = ENOSYS;
    return -1;
}

TEST_F(HostFiles, PathsResolveUnderTheRoot)
{
    PathTable(false);
}

TEST_F(HostFiles, PathsResolveUnderTheRootWithoutOpenat2)
{
    hostOpenat2 = noOpenat2;
    PathTable(true);
    // A failed ASSERT inside PathTable leaves only that function, so the hook is put back for
    // later tests either way.
    hostOpenat2 = hostOpenat2Syscall;
}

TEST_F(HostFiles, WritesReachTheFolderAndTheOtherWayRound)
{
    const std::string text = "written by the guest";
    std::memcpy(iopMemory + bufferAt, text.data(), text.size());
    const s32 fd = Open("host:out.txt", 0x2 | 0x200 | 0x400);
    ASSERT_GE(fd, 256);
    EXPECT_EQ(Write(fd, bufferAt, static_cast<u32>(text.size())), static_cast<s32>(text.size()));
    Close(fd);
    EXPECT_EQ(slurp(root + "out.txt"), text);
    struct stat st;
    stat((root + "out.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    spit(root + "in.txt", "0123456789");
    const s32 in = Open("host:in.txt", 3);
    s32 v0;
    // The file holds 10 bytes. Seeking to 4 and reading 3 gives "456"; -2 from the end is 8; one
    // further from there is 9.
    ASSERT_TRUE(Call(hleHostLseek, static_cast<u32>(in), 4, 0, &v0));
    EXPECT_EQ(v0, 4);
    EXPECT_EQ(Read(in, bufferAt, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(iopMemory + bufferAt), 3), "456");
    ASSERT_TRUE(Call(hleHostLseek, static_cast<u32>(in), static_cast<u32>(-2), 2, &v0));
    EXPECT_EQ(v0, 8);
    ASSERT_TRUE(Call(hleHostLseek, static_cast<u32>(in), 1, 1, &v0));
    EXPECT_EQ(v0, 9);
    ASSERT_TRUE(Call(hleHostLseek, static_cast<u32>(in), 0, 3, &v0));
    EXPECT_EQ(v0, -5) << "whence 3";
    Close(in);

    // Append.
    const s32 app = Open("host:in.txt", 0x2 | 0x100);
    std::memcpy(iopMemory + bufferAt, "AB", 2);
    Write(app, bufferAt, 2);
    Close(app);
    EXPECT_EQ(slurp(root + "in.txt"), "0123456789AB");
}

TEST_F(HostFiles, ErrorCodes)
{
    mkdir((root + "dir").c_str(), 0755);
    spit(root + "locked.bin", "x");
    chmod((root + "locked.bin").c_str(), 0);
    // The codes are negated Linux errno values: 2 is ENOENT, 21 EISDIR, 13 EACCES and 5 EIO.
    EXPECT_EQ(Open("host:missing.bin"), -2);
    EXPECT_EQ(Open("host:dir"), -21);
    EXPECT_EQ(Open("host:dir", 3), -21);
    EXPECT_EQ(Open("host:"), -21) << "the root itself";
    // Permissions bind everyone but the superuser: take another user's rights for this.
    const uid_t euid = geteuid();
    if (euid == 0) {
        // Only the effective user changes, so the process can become root again below.
        ASSERT_EQ(seteuid(65534), 0);
    }
    EXPECT_EQ(Open("host:locked.bin"), -13);
    if (euid == 0) {
        ASSERT_EQ(seteuid(0), 0);
    }

    // A path with no end within 1024 bytes.
    std::string longPath = "host:" + std::string(1100, 'a');
    std::memcpy(iopMemory + pathAt, longPath.c_str(), longPath.size() + 1);
    s32 v0;
    ASSERT_TRUE(Call(hleHostOpen, pathAt, 1, 0, &v0));
    EXPECT_EQ(v0, -5);
    // A path longer than PATH_MAX once resolved.
    spit(root + "f", "f");
    // This open works, so the -5 that follows comes from the length of the root and not from the
    // file.
    EXPECT_GE(Open("host:f"), 256);
    hostRoot = root + std::string(PATH_MAX, 'a') + "/";
    EXPECT_EQ(Open("host:f"), -5);
    hostRoot = root;
    // An unmapped path start is left to the guest.
    ASSERT_FALSE(Call(hleHostOpen, 0x00900000, 1, 0, &v0));
}

TEST_F(HostFiles, Descriptors)
{
    spit(root + "f", "f");
    std::vector<s32> fds;
    for (int i = 0; i < 256; i++)
        fds.push_back(Open("host:f"));
    EXPECT_EQ(fds.front(), 256);
    EXPECT_EQ(fds.back(), 511);
    EXPECT_EQ(hostFdCount, 256);
    EXPECT_EQ(Open("host:f"), -24) << "the 257th";
    // With a free descriptor this would be -2, as in ErrorCodes.
    EXPECT_EQ(Open("host:missing"), -24) << "no descriptor is checked first";
    EXPECT_EQ(Close(256), 0);
    EXPECT_EQ(hostFdCount, 255);
    EXPECT_EQ(Open("host:f"), 256) << "256 reused";
    s32 v0;
    // 255 and 512 are the neighbours just outside the table's 256 to 511.
    EXPECT_FALSE(Call(hleHostClose, 255, 0, 0, &v0)) << "below 256: the guest's";
    EXPECT_FALSE(Call(hleHostClose, 512, 0, 0, &v0));
    Close(300);
    EXPECT_FALSE(Call(hleHostClose, 300, 0, 0, &v0)) << "closed already";
    EXPECT_FALSE(Call(hleHostRead, 300, bufferAt, 1, &v0));

    // The IOP reset closes every file.
    iopCoreReset();
    EXPECT_EQ(hostFdCount, 0);
    for (const HostFdEntry& e : hostFdTable)
        EXPECT_FALSE(e.used || e.file);
}

TEST_F(HostFiles, GatingOnTheEntryPointAndHostFs)
{
    spit(root + "f", "f");
    struct Case {
        bool started;
        bool hostFs;
        bool handled;
    };
    // Only one of the four combinations is declined: the game has started and HostFs is off.
    for (const Case& c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, false},
                          Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "started " << c.started << ", HostFs " << c.hostFs);
        eeGameStartedFlag = c.started;
        coreConfig.HostFs = c.hostFs;
        EXPECT_EQ(OpenHandled("host:f"), c.handled);
    }
    // With the flag down the gate is open, so only the device name can cause the refusals below.
    eeGameStartedFlag = false;
    for (const char* other : {"cdrom0:\\SYSTEM.CNF;1", "mc0:/BESLUS/save", "hostx:f", "host", "hos:f"})
        EXPECT_FALSE(OpenHandled(other)) << other;
    EXPECT_TRUE(OpenHandled("host123:f"));
}

TEST_F(HostFiles, MovesStopAtUnmappedPagesAndReadsSkipRom)
{
    spit(root + "big", std::string(64, 'r'));
    const s32 fd = Open("host:big");
    // The last 16 bytes of the RAM mirrors, then nothing.
    EXPECT_EQ(Read(fd, 0x007ffff0, 32), 16);
    // The read went to the last mirror of RAM, so its bytes are at the end of the real RAM.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(iopMemory + iopRamSize - 16), 16), std::string(16, 'r'));
    s32 v0;
    // A move that cannot even start is left to the guest, while one that stops partway reports the
    // bytes moved.
    EXPECT_FALSE(Call(hleHostRead, static_cast<u32>(fd), 0x1fc00000, 16, &v0)) << "ROM is not written";
    EXPECT_FALSE(Call(hleHostRead, static_cast<u32>(fd), 0x00900000, 16, &v0));
    Close(fd);

    std::memset(iopMemory + iopRamSize - 16, 'w', 16);
    const s32 out = Open("host:out", 0x2 | 0x200);
    EXPECT_EQ(Write(out, 0x807ffff0, 32), 16) << "through KSEG0, across the end of the mirrors";
    EXPECT_FALSE(Call(hleHostWrite, static_cast<u32>(out), 0x00900000, 4, &v0));
    Close(out);
    EXPECT_EQ(slurp(root + "out"), std::string(16, 'w'));

    // Writes may come from the ROM, which the read table maps.
    const s32 rom = Open("host:rom", 0x2 | 0x200);
    EXPECT_EQ(Write(rom, 0xbfc00000, 8), 8);
    Close(rom);
    EXPECT_EQ(slurp(root + "rom"), std::string(reinterpret_cast<const char*>(iopReadPointer(0x1fc00000)), 8));
}

struct ClearCall {
    u32 address, count;
};
std::vector<ClearCall> clears;
void clearSpy(u32 address, u32 count)
{
    clears.push_back({address, count});
}

TEST_F(HostFiles, AReadIntoRamDropsTranslations)
{
    spit(root + "code", std::string(10, 'c'));
    // A copy of the current provider with one function replaced, so everything else keeps working.
    IopCpuProvider spy = *iopCpu;
    spy.ClearRange = clearSpy;
    const IopCpuProvider* saved = iopCpu;
    iopCpu = &spy;
    clears.clear();
    const s32 fd = Open("host:code");
    EXPECT_EQ(Read(fd, 0x80010002, 10), 10);
    // Put back before the ASSERT, which could return early and leave iopCpu pointing at a dead
    // local.
    iopCpu = saved;
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].address, 0x10000u);
    // The segment bits are dropped and the start rounds down to 0x10000. The last byte, 0x1000b,
    // lies in the word at 0x10008, which makes three words.
    EXPECT_EQ(clears[0].count, 3u) << "the words of 0x10002..0x1000b";
}

TEST_F(HostFiles, StandardOutput)
{
    std::memcpy(iopMemory + bufferAt, "hello\n", 6);
    EXPECT_EQ(Write(1, bufferAt, 6), 6) << "with the source off";
    EXPECT_TRUE(rawTexts.empty());
    consoleLogIopOut.SetEnabled(true);
    EXPECT_EQ(Write(1, bufferAt, 6), 6);
    EXPECT_EQ(rawTexts, std::vector<std::wstring>{L"hello\n"});
    rawTexts.clear();
    // Only two mapped bytes remain at this address, so "ok" is all that gets printed.
    std::memcpy(iopMemory + iopRamSize - 2, "ok", 2);
    EXPECT_EQ(Write(1, 0x007ffffe, 100), 100) << "the size, whatever was mapped";
    EXPECT_EQ(rawTexts, std::vector<std::wstring>{L"ok"});
}

TEST_F(HostFiles, TheRootFollowsTheBootElf)
{
    diagConsoleEnabled = true;
    // Discards lines logged earlier, so the comparison at the end sees only this test's.
    console.Take();
    iopHostSetRoot("/games/x/demo.elf");
    EXPECT_EQ(hostRoot, "/games/x/");
    iopHostSetRoot("C:\\games\\demo.elf");
    EXPECT_EQ(hostRoot, "C:\\games\\");
    // Without a folder in the path, the root becomes host/ under the current directory, and a
    // notice replaces the "Set" line.
    iopHostSetRoot("demo.elf");
    char folder[PATH_MAX];
    ASSERT_NE(getcwd(folder, sizeof(folder)), nullptr);
    EXPECT_EQ(hostRoot, std::string(folder) + "/host/");
    diagConsoleEnabled = false;
    EXPECT_EQ(console.Lines(), (std::vector<std::wstring>{
                                   L"HLE Host: Will load ELF: /games/x/demo.elf",
                                   L"HLE Host: Set 'host:' root path to: /games/x/",
                                   L"HLE Host: Will load ELF: C:\\games\\demo.elf",
                                   L"HLE Host: Set 'host:' root path to: C:\\games\\",
                                   L"HLE Host: Will load ELF: demo.elf",
                                   L"HLE Notice: ELF does not have a path.",
                               }));
}

} // namespace
