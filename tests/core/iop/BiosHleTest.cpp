// Import stubs carried out on the host: recognition behind an import header, the library and
// function tables, Kprintf's conversions through the IOP's read table, and the I/O manager
// stubs reaching the host file device.
#include "IopTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "SystemBase/LogSources.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"

namespace
{

// Filled in step by recordRaw, but cleared separately: a test may empty the texts and let the
// colours add up.
std::vector<std::wstring> rawTexts;
std::vector<int> rawColors;
void recordRaw(const wxString& text)
{
    rawTexts.push_back(text.ToStdWstring());
    rawColors.push_back(ConsoleWriter::GetColor());
}

const u32 header = 0x20000;
const u32 stub = 0x20020; // the J; its delay slot follows
const u32 sp = 0x40000;
const u32 ra = 0x12340;
const u32 text = 0x50000;

class BiosHle : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // A copy of the current console with its raw write replaced, so that other console output
        // keeps its usual functions.
        table = MainConsole.Current();
        table.WriteRawFn = recordRaw;
        ConsoleWriter::Install(table);
        rawTexts.clear();
        rawColors.clear();
        consoleLogIopOut.SetEnabled(true);
        Header(header, "sysmem");
    }
    void TearDown() override { consoleLogIopOut.SetEnabled(false); }

    // An import header with the library name 12 bytes after its marker word.
    void Header(u32 at, const char* name)
    {
        // Five words are 20 bytes, so the name takes the last two. Zeroing them first pads a short
        // name, while an eight-character name fills them with no terminator.
        PlaceWords(at, {0x41e00000, 0, 0, 0, 0});
        std::memcpy(iopMemory + at + 12, name, std::min<size_t>(8, std::strlen(name)));
    }
    void Text(u32 at, const std::string& s)
    {
        // The mask folds a mirror address back into the RAM array; the copy includes the
        // terminating zero.
        std::memcpy(iopMemory + (at & (iopRamSize - 1)), s.c_str(), s.size() + 1);
    }
    // Kprintf(format, a1, a2, a3), further arguments on the stack from sp + 16.
    std::wstring Kprintf(const std::string& format, std::vector<u32> args)
    {
        Text(text, format);
        // At least three arguments, so that a1 to a3 never keep values from an earlier call.
        args.resize(std::max<size_t>(args.size(), 3), 0);
        iopRegs.gpr[4] = text;
        for (int i = 0; i < 3; i++)
            iopRegs.gpr[5 + i] = args[i];
        // The fourth argument (i = 3) lands at sp + 16. The four words below it are the callee's
        // room for a0 to a3 and are left unwritten here.
        for (size_t i = 3; i < args.size(); i++)
            iopWrite32(sp + 4 * static_cast<u32>(i + 1), args[i]);
        iopRegs.gpr[29] = sp;
        iopRegs.gpr[31] = ra;
        rawTexts.clear();
        EXPECT_EQ(irxImportExec("sysmem", 14), 1);
        // A handled import returns to the caller itself, so pc must already be at ra.
        EXPECT_EQ(iopRegs.pc, ra);
        std::wstring all;
        for (const std::wstring& t : rawTexts)
            all += t;
        return all;
    }

    ConsoleWriter table;
};

TEST_F(BiosHle, StubsAreRecognisedBehindTheirHeader)
{
    EXPECT_STREQ(irxImportLibname(stub + 4), "sysmem");
    EXPECT_STREQ(irxImportLibname(stub + 8), "sysmem") << "the recompiler's address";
    // A header 64 KB back is still found, one more word is not.
    Header(0x60000, "ioman");
    EXPECT_STREQ(irxImportLibname(0x70000), "ioman");
    // Wipes the first marker; otherwise the search from 0x70000 would still find it before
    // reaching 0x5fffc, which is 0x10004 bytes back.
    PlaceWords(0x60000, {0});
    Header(0x5fffc, "ioman");
    EXPECT_EQ(irxImportLibname(0x70000), nullptr);
    // Nor past an unmapped page: the search starts right above the 8 MB of RAM mirrors.
    EXPECT_EQ(irxImportLibname(0x00800008), nullptr);
    // An eight-character name need not end in zero.
    Header(0x80000, "loadcore");
    // The name ends at 0x80013 and the x's follow directly, so a reader that ran on to a zero byte
    // would return a longer name.
    std::memset(iopMemory + 0x80000 + 20, 'x', 4);
    EXPECT_STREQ(irxImportLibname(0x80010), "loadcore");
}

TEST_F(BiosHle, TheInterpreterRunsHandledStubsOnTheHost)
{
    struct Case {
        u32 slot;
        u32 pc;
        bool printed;
        const char* why;
    };
    const Case cases[] = {
        {0x2400000e, ra, true, "sysmem 14: Kprintf on the host, back at ra"},
        {0x2400000f, 0x21000, false, "sysmem 15: the guest's code"},
    };
    Text(text, "hello\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A J holds its target divided by four: 0x21000 becomes 0x8400 in the low bits. The delay
        // slot carries the function number in its low half, 0x0e for 14.
        PlaceWords(stub, {0x08000000 | (0x21000 >> 2), c.slot});
        iopRegs.pc = stub;
        iopRegs.gpr[4] = text;
        iopRegs.gpr[29] = sp;
        iopRegs.gpr[31] = ra;
        rawTexts.clear();
        // The first step takes the jump with its delay slot, the second runs one instruction at
        // the destination, hence pc + 4 below.
        iopInterpretOne();
        iopInterpretOne();
        EXPECT_EQ(iopRegs.pc, c.pc + 4) << "the instruction after the call ran next";
        EXPECT_EQ(rawTexts.empty(), !c.printed);
    }
    // The colours are not cleared between the cases, so a single entry also shows that the second
    // case printed nothing.
    EXPECT_EQ(rawColors.size(), 1u);
    EXPECT_EQ(rawColors[0], Color_Yellow) << "console colour 8";
}

TEST_F(BiosHle, Tables)
{
    EXPECT_STREQ(irxImportFuncName(14, "sysmem"), "Kprintf");
    EXPECT_STREQ(irxImportFuncName(6, "loadcore"), "RegisterLibraryEntries");
    EXPECT_EQ(irxImportFuncName(14, "sysmemX"), nullptr);
    EXPECT_NE(irxImportHandler("ioman\0\0\0", 4), nullptr);
    EXPECT_EQ(irxImportHandler("ioman", 9), nullptr);
    EXPECT_EQ(irxImportHandler("iomanx", 4), nullptr) << "names compare on 8 characters";
    EXPECT_NE(irxImportDebugHook("sifcmd", 17), nullptr);
    EXPECT_NE(irxImportDebugHook("intrman", 4), nullptr);
    EXPECT_EQ(irxImportHandler("loadcore", 6), nullptr);
    EXPECT_EQ(irxImportExec("loadcore", 6), 0) << "a hook alone leaves the call to the guest";
    EXPECT_EQ(irxImportExec(nullptr, 14), 0);
}

TEST_F(BiosHle, KprintfConversions)
{
    Text(0x51000, "abc");
    struct Case {
        std::string format;
        std::vector<u32> args;
        std::wstring printed;
    };
    // Arguments are plain words: %f turns the integer 3 into 3.00, and %c keeps the low byte,
    // 0x141 giving 'A'. "ll" does not widen the argument, so 6 is still there for the next %d. An
    // unknown conversion vanishes without using an argument, which is why "a%qb%d" prints the 9.
    const Case cases[] = {
        {"%5.2f", {3}, L" 3.00"},
        {"%x", {255}, L"ff"},
        {"%X %o %i %d", {255, 8, 0xffffffff, 42}, L"FF 10 -1 42"},
        {"[%s]", {0x51000}, L"[abc]"},
        {"[%s]", {0x10000000}, L"[]"},
        {"%c%c", {0x141, 0x42}, L"AB"},
        {"100%%", {}, L"100%"},
        {"%d %d %d %d %d", {1, 2, 3, 4, 5}, L"1 2 3 4 5"},
        {"%lld %d", {5, 6}, L"5 6"},
        {"%05d|%-3d", {42, 7}, L"00042|3d"}, // '-' is no flag here: an unknown conversion
        {"a%qb%d", {9}, L"ab9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Kprintf(c.format, c.args), c.printed);
    }
    // 1022 characters of padding and the digit make up the 1023.
    const std::wstring wide = Kprintf("%2000000000d", {7});
    EXPECT_EQ(wide.size(), 1023u) << "the width is clipped to the text's room";
    EXPECT_EQ(wide.back(), L'7');
    EXPECT_EQ(Kprintf("%.2000000000f", {1}).size(), 1023u);
    // The helper stores nothing below sp + 16, so these two words were written by the handler
    // during the last call above.
    EXPECT_EQ(iopRead32(sp), text) << "a0 and the arguments stored at sp";
    EXPECT_EQ(iopRead32(sp + 4), 1u);
}

TEST_F(BiosHle, KprintfFormatsEndAtAnUnmappedPage)
{
    // The last bytes of the RAM mirrors, with no end inside them.
    std::memcpy(iopMemory + iopRamSize - 3, "xyz", 3);
    // Three bytes below 0x00800000, in the last mirror of RAM. The fourth read leaves the mapped
    // range and has to count as the end of the format.
    iopRegs.gpr[4] = 0x007ffffd;
    iopRegs.gpr[29] = sp;
    iopRegs.gpr[31] = ra;
    EXPECT_EQ(hleKprintf(), 1);
    ASSERT_EQ(rawTexts.size(), 1u);
    EXPECT_EQ(rawTexts[0], L"xyz");
}

TEST_F(BiosHle, KprintfWithTheSourceOff)
{
    consoleLogIopOut.SetEnabled(false);
    Text(text, "quiet\n");
    iopRegs.gpr[4] = text;
    iopRegs.gpr[29] = sp;
    iopRegs.gpr[31] = ra;
    // Switching the source off silences the text, not the call: it is still handled and returns to
    // ra, so the guest's own code does not run instead.
    EXPECT_EQ(irxImportExec("sysmem", 14), 1);
    EXPECT_EQ(iopRegs.pc, ra);
    EXPECT_TRUE(rawTexts.empty());
}

TEST_F(BiosHle, IomanStubsReachTheHostDevice)
{
    Header(0x22000, "ioman");
    EXPECT_STREQ(irxImportLibname(0x22024), "ioman");
    // Standard output goes through the write stub.
    Text(text, "out");
    // Descriptor 1, buffer and length in a0 to a2; the byte count comes back in v0.
    iopRegs.gpr[4] = 1;
    iopRegs.gpr[5] = text;
    iopRegs.gpr[6] = 3;
    iopRegs.gpr[31] = ra;
    rawTexts.clear();
    EXPECT_EQ(irxImportExec(irxImportLibname(0x22024), 7), 1);
    EXPECT_EQ(iopRegs.gpr[2], 3u);
    EXPECT_EQ(rawTexts, std::vector<std::wstring>{L"out"});
    // A device that is not "host:" stays with the guest.
    Text(text, "cdrom0:\\SLUS_000.00;1");
    iopRegs.gpr[4] = text;
    iopRegs.gpr[5] = 1;
    // A marker value: a call left to the guest must not move pc.
    iopRegs.pc = 0x999;
    EXPECT_EQ(irxImportExec("ioman", 4), 0);
    EXPECT_EQ(iopRegs.pc, 0x999u);
    // Stays in a0 for the three calls below, each of which has to decline it.
    iopRegs.gpr[4] = 300;
    EXPECT_EQ(irxImportExec("ioman", 5), 0) << "no such host descriptor";
    EXPECT_EQ(irxImportExec("ioman", 6), 0);
    EXPECT_EQ(irxImportExec("ioman", 8), 0);
}

} // namespace
