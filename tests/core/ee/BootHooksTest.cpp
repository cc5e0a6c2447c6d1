// The boot hooks and the kernel's debug-console calls: the fast-boot rewrite of the BIOS
// loader's "rom0:OSDSYS" pointer (found and not found), the game-start notice, the SYSCALL 0x7c
// print, the Deci2Call services with requests of several lengths, and guest texts that run into
// the end of RAM. Guest memory is written through the physical map by hand for each case.
#include "EeTestSupport.h"
#include "HostElfFile.h"

#include <cstring>
#include <string>

#include "tests/core/CoreThreadSeam.h"
#include "SystemBase/LogSources.h"
#include "tests/core/StateStreams.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeSaveState.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

namespace
{

// The colour is stored with the text because the writer callback receives the text alone;
// recordRaw asks the console for the colour that is current at that moment.
struct RawText {
    std::wstring text;
    int color;
};
std::vector<RawText> rawTexts;
void recordRaw(const wxString& text)
{
    rawTexts.push_back({text.ToStdWstring(), ConsoleWriter::GetColor()});
}

// Writes the bytes without a terminator. The host address is looked up again for every byte, so a
// text may cross from one guest page into the next without assuming that their host memory is
// adjacent. The whole range must be backed by memory: a handler page has no host address to write
// to.
void putBytes(u32 address, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        *eePhysToHost(address + static_cast<u32>(i)) = static_cast<u8>(bytes[i]);
}
// The appended NUL counts towards the string's size, so putBytes copies it along with the text.
void putText(u32 address, const std::string& text)
{
    putBytes(address, text + '\0');
}
// One lookup serves all four bytes, so the word must not straddle two pages; the aligned addresses
// used here never do.
void putWord(u32 address, u32 value)
{
    std::memcpy(eePhysToHost(address), &value, 4);
}
u32 word(u32 address)
{
    u32 value;
    std::memcpy(&value, eePhysToHost(address), 4);
    return value;
}
// Reads up to the first NUL through a single host pointer, so the text must be terminated and lie
// in contiguous host memory.
std::string textAt(u32 address)
{
    return reinterpret_cast<const char*>(eePhysToHost(address));
}

// A hardware page: served by a handler, so eePhysToHost resolves nothing there.
const u32 handlerAddress = 0x10000000;

class BootHooks : public EeGuestTest
{
protected:
    // The base class goes first because the current writer is copied afterwards, and only its
    // raw-text function is replaced. Whole lines therefore still reach the recording console,
    // while prints without line handling end up in rawTexts. The cleanup that follows gives the
    // test empty recordings, a call counter at zero and no boot executable.
    void SetUp() override
    {
        EeGuestTest::SetUp();
        // Raw text is recorded with the colour it was written in; lines go to the recording
        // console underneath.
        rawWriter = MainConsole.Current();
        rawWriter.WriteRawFn = recordRaw;
        ConsoleWriter::Install(rawWriter);
        rawTexts.clear();
        console.Take();
        // Both guest consoles are switched on because the prints are dropped while their log
        // source is disabled; single tests turn one off again to show that.
        consoleLogEeOut.SetEnabled(true);
        consoleLogDeci2.SetEnabled(true);
        GetCoreThread().ClearGameStartedCalls();
        GetCoreThread().SetBootElfPath(wxString());
        bootElfEntry = bootElfEntryNone;
    }
    // The log switches, the boot path and the entry point are globals that outlive the fixture, so
    // they are put back before the base class tears down.
    void TearDown() override
    {
        consoleLogEeOut.SetEnabled(false);
        consoleLogDeci2.SetEnabled(false);
        GetCoreThread().SetBootElfPath(wxString());
        bootElfEntry = bootElfEntryNone;
        EeGuestTest::TearDown();
    }

    // Calls the hook directly, so no SYSCALL instruction runs and no exception is raised. v1 is
    // sign-extended to 64 bits: 0xffffff84 becomes 0xffffffffffffff84, a negative service number.
    // The arguments a0 and a1 are zero-extended.
    void Syscall(u32 v1, u32 a0, u32 a1)
    {
        cpuRegs.gpr[eeGpr_v1]._u64[0] = static_cast<u64>(static_cast<s64>(static_cast<s32>(v1)));
        cpuRegs.gpr[eeGpr_a0]._u64[0] = a0;
        cpuRegs.gpr[eeGpr_a1]._u64[0] = a1;
        eeSyscallHook();
    }

    // Returns the texts recorded since the last call and empties the record, so consecutive
    // expectations do not see each other's output. A call that ignores the result just discards
    // the texts.
    std::vector<std::wstring> RawTexts()
    {
        std::vector<std::wstring> out;
        for (const RawText& r : rawTexts)
            out.push_back(r.text);
        rawTexts.clear();
        return out;
    }

    ConsoleWriter rawWriter;
};

const u32 loaderText = 0x82100;
// The hook writes the "host:" name here and makes the loader's pointer refer to it.
const u32 replacementAddress = 0x1100000;

// Two words point at the text, 0xc0 and 0x10 bytes below it. The hook has to take the nearer one
// and leave the other untouched.
TEST_F(BootHooks, FastBootPointsTheLoaderAtTheHostExecutable)
{
    putText(loaderText, "rom0:OSDSYS");
    putWord(0x82040, loaderText);
    putWord(0x820f0, loaderText); // nearer below the text: this one is found
    // The entry point given to the file comes back in bootElfEntry, which shows that the hook
    // really read the file named by the boot path.
    const HostElfFile elf(0x00100008);
    GetCoreThread().SetBootElfPath(elf.widePath());
    eeFastBootPending = true;

    eeBootHookReplaceOsdsys();
    EXPECT_EQ(bootElfEntry, 0x00100008u) << "the loader read the entry from the host file";
    EXPECT_FALSE(eeFastBootPending);
    EXPECT_EQ(osdsysTextAddr, loaderText);
    EXPECT_EQ(osdsysPointerAddr, 0x820f0u);
    EXPECT_EQ(textAt(replacementAddress), "host:" + elf.path());
    EXPECT_EQ(word(0x820f0), replacementAddress);
    EXPECT_EQ(word(0x82040), loaderText) << "only the first pointer below the text changes";
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 0);
}

// Either half missing must stop the rewrite, and the pending flag is cleared all the same.
TEST_F(BootHooks, WithoutTheTextOrItsPointerTheLoaderIsLeftAlone)
{
    struct Case {
        const char* why;
        bool text;
        bool pointer;
    };
    const Case cases[] = {
        {"no \"rom0:OSDSYS\" anywhere in the loader", false, true},
        {"the text but no word pointing at it", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The second case depends on this reset: the pointer word that the first case left at
        // 0x82040 has to be gone, or the text would have a pointer after all.
        eeRunnerResetMachine();
        // Stale results of an earlier boot must not be used.
        osdsysTextAddr = 0x90000;
        // The old results form a complete pair, with a word at 0x82010 that holds the old text
        // address. A hook that trusted them would overwrite that word, which the check below would
        // notice.
        osdsysPointerAddr = 0x82010;
        putWord(0x82010, 0x90000);
        if (c.text) putText(loaderText, "rom0:OSDSYS");
        if (c.pointer) putWord(0x82040, loaderText);
        // A marker in place of the name, so that a write to this address shows even when no
        // pointer is changed.
        putWord(replacementAddress, 0x5a5a5a5a);
        const HostElfFile elf(0x00100008);
        GetCoreThread().SetBootElfPath(elf.widePath());
        eeFastBootPending = true;

        eeBootHookReplaceOsdsys();
        EXPECT_FALSE(eeFastBootPending);
        EXPECT_EQ(word(replacementAddress), 0x5a5a5a5au) << "no name is written";
        EXPECT_EQ(word(0x82010), 0x90000u) << "the stale pointer is not followed";
        if (c.pointer) {
            EXPECT_EQ(word(0x82040), loaderText);
        }
    }
}

// SetUp left the boot path empty, so there is no executable to point the loader at. Although text
// and pointer are both present, the pointer stays as it is and the game counts as started.
TEST_F(BootHooks, FastBootWithNothingRecognisedStartsTheGameAtOnce)
{
    putText(loaderText, "rom0:OSDSYS");
    putWord(0x82040, loaderText);
    eeFastBootPending = true;
    eeBootHookReplaceOsdsys();
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    EXPECT_TRUE(eeGameStartedFlag);
    EXPECT_EQ(word(0x82040), loaderText);
}

// The first call notifies the core thread and the second merely logs the ignored entry. The reset
// clears eeGameStartedFlag but not the thread's call counter, which is why the last expectation is
// 2 and not 1.
TEST_F(BootHooks, TheGameStartsOncePerReset)
{
    bootElfEntry = 0x00100008;
    eeGameStarting();
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    eeGameStarting();
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    const std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, L"(R5900) Re-executed ELF Entry point (ignored) [addr=0x00100008]");
    EXPECT_EQ(lines[0].color, Color_Green);

    eeRunnerResetMachine();
    EXPECT_FALSE(eeGameStartedFlag);
    bootElfEntry = 0x00100008;
    eeGameStarting();
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 2);
}

// A negative v1 is negated before its low byte is taken: 0xffffff84 is -124 and gives 0x7c,
// 0xffffff83 is -125 and gives 0x7d. For positive numbers the higher bits are dropped, so 0x17c is
// also 0x7c.
TEST_F(BootHooks, SyscallNumbersNameTheServiceByTheirLowByte)
{
    struct Case {
        u32 v1;
        bool deci2;
    };
    const Case cases[] = {
        {0x7c, true},  {0xffffff84, true} /* -124 */,  {0x17c, true},
        {0x7d, false}, {0xffffff83, false} /* -125 */, {0x80000084, true} /* negated: 0x7fffff7c */,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.v1);
        // Unregistering clears deci2Addr, so a nonzero value planted beforehand tells whether the
        // call was recognised as Deci2Call.
        deci2Addr = 0x1234;
        deci2Handler = 0x5678;
        Syscall(c.v1, 2, 0x00200000); // unregister
        EXPECT_EQ(deci2Addr, c.deci2 ? 0u : 0x1234u);
    }
}

// Runs a real SYSCALL through the interpreter, unlike the Syscall helper. The hook prints in
// addition to the exception and does not replace it: the cause is set and EPC holds the address of
// the SYSCALL itself. Both a1 and the stored text pointer are 0x80000000 segment addresses, which
// must lead to the physical memory filled here.
TEST_F(BootHooks, AGuestSyscallPrintsAndStillEntersTheKernel)
{
    putText(0x00200100, "Hello from the kernel\n");
    putWord(0x00200000, 0x80200100); // a1 points at the text's pointer
    PrepareSnippet("exceptions", "exc_syscall");
    cpuRegs.gpr[eeGpr_v1]._u64[0] = 0x7c;
    cpuRegs.gpr[eeGpr_a0]._u64[0] = 0x10;
    cpuRegs.gpr[eeGpr_a1]._u64[0] = 0x80200000;
    eeInterpreterCpu.StepOne();
    ASSERT_EQ(rawTexts.size(), 1u);
    EXPECT_EQ(rawTexts[0].text, L"Hello from the kernel\n");
    EXPECT_EQ(rawTexts[0].color, Color_Cyan);
    EXPECT_EQ(cpuRegs.cop0.n.Cause & eeCauseCodeMask, eeExcSyscall);
    EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol("exceptions", "exc_syscall"));
}

// The printed text is found through two steps: a1 gives the address of a word, and that word gives
// the address of the text. The cases vary the second address.
TEST_F(BootHooks, KernelPrintsAreBoundedToDirectPagesAndALength)
{
    struct Case {
        const char* why;
        u32 textAddress;
        std::string bytes; // written without a NUL
        std::vector<std::wstring> printed;
    };
    const u32 ramEnd = eeMemoryAreas[eeAreaMainRam].size;
    const Case cases[] = {
        {"a text at the end of RAM stops there, not in the scratchpad behind it",
         ramEnd - 4,
         "abcd",
         {L"abcd"}},
        {"a text crossing between two RAM pages", 0x00200ffe, "xyz", {L"xyz"}},
        {"a pointer to a hardware page prints nothing", handlerAddress, "", {}},
    };
    // The host byte behind the end of RAM is the scratchpad's first.
    eeMemoryArea(eeAreaScratchpad)[0] = 'X';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.bytes.empty()) putBytes(c.textAddress, c.bytes);
        // Terminates the page-crossing text: "xyz" occupies 0x00200ffe to 0x00201000, so its NUL
        // belongs at 0x00201001. The text at the end of RAM gets none, because there the end of
        // memory must stop the print.
        putBytes(0x00200ffe + 3, std::string(1, '\0'));
        putWord(0x00300000, c.textAddress);
        Syscall(0x7c, 0x10, 0x00300000);
        EXPECT_EQ(RawTexts(), c.printed);
    }

    // Without a NUL the text is cut at 4096 bytes.
    putBytes(0x00400000, std::string(5000, 'a'));
    putWord(0x00300000, 0x00400000);
    Syscall(0x7c, 0x10, 0x00300000);
    const std::vector<std::wstring> texts = RawTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::wstring(4096, L'a'));

    consoleLogEeOut.SetEnabled(false);
    Syscall(0x7c, 0x10, 0x00300000);
    EXPECT_TRUE(RawTexts().empty()) << "a disabled EE Console prints nothing";
}

// Service 1 takes the address from the second word of its argument block and the handler from the
// third; service 2 clears both.
TEST_F(BootHooks, Deci2RegistersAndUnregisters)
{
    const u32 args = 0x00200000;
    putWord(args + 4, 0x00250000);
    putWord(args + 8, 0x00260000);
    Syscall(0x7c, 1, args);
    EXPECT_EQ(deci2Addr, 0x00250000u);
    EXPECT_EQ(deci2Handler, 0x00260000u);

    // Numbers without a service of their own, among them 15 and 17 on either side of the print
    // service 16. They must leave the registration alone.
    for (u32 call : {0u, 4u, 5u, 6u, 7u, 15u, 17u, 0xffu}) {
        SCOPED_TRACE(call);
        Syscall(0x7c, call, args);
        EXPECT_EQ(deci2Addr, 0x00250000u) << "changes nothing";
        EXPECT_EQ(deci2Handler, 0x00260000u);
    }

    diagConsoleEnabled = true;
    // The argument block lies on a handler page and cannot be read. The handler is cleared, but
    // the earlier address stays registered. The message is expected while diagConsoleEnabled is
    // set, so the flag is raised around this one call.
    Syscall(0x7c, 1, handlerAddress); // no argument block
    diagConsoleEnabled = false;
    EXPECT_EQ(deci2Addr, 0x00250000u);
    EXPECT_EQ(deci2Handler, 0u);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"Deci2Call.Open > NULL address ignored."});

    Syscall(0x7c, 2, args);
    EXPECT_EQ(deci2Addr, 0u);
    EXPECT_EQ(deci2Handler, 0u);
}

TEST_F(BootHooks, Deci2PrintUsesTheDeci2Console)
{
    // Through SYSCALL, service 16 is 0x10, the kernel's print: only a direct call reaches it.
    putText(0x00210000, "deci2 text");
    // A direct call takes its arguments as a host array; the first entry is still the guest
    // address of the text.
    const u32 args[4] = {0x00210000, 0, 0, 0};
    Deci2Call(16, args);
    EXPECT_EQ(RawTexts(), std::vector<std::wstring>{L"deci2 text"});
    Deci2Call(16, nullptr);
    EXPECT_TRUE(RawTexts().empty()) << "no arguments";
    consoleLogDeci2.SetEnabled(false);
    Deci2Call(16, args);
    EXPECT_TRUE(RawTexts().empty()) << "the DECI2 Console is off";
    consoleLogDeci2.SetEnabled(true);
    consoleLogEeOut.SetEnabled(false);
    Deci2Call(16, args);
    EXPECT_EQ(RawTexts(), std::vector<std::wstring>{L"deci2 text"}) << "the EE Console does not matter";
}

// A request block at 0x00220000 whose text header lies at header, so the text at header + 12.
void makeRequest(u32 length, u32 header)
{
    deci2Addr = 0x00220000;
    putWord(0x00220004, length);
    putWord(0x0022000c, 0xffffffff);
    putWord(0x00220010, header);
}

// The copied size is the length minus 12, limited to 255 so that the 256-byte buffer keeps room
// for a NUL. Length 20 gives 8 bytes; length 300 would give 288 and is cut.
TEST_F(BootHooks, Deci2RequestsCopyAtMost255BytesAndAlwaysClearWordThree)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('A' + i % 26);
    putBytes(0x0023000c, text);

    struct Case {
        const char* why;
        u32 length;
        size_t copied; // 0: nothing copied, the old buffer stays
    };
    const Case cases[] = {
        {"length 12: nothing in front of the header's 12 bytes", 12, 0},
        {"length 20: 8 bytes", 20, 8},
        {"length 300: cut to 255", 300, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A known old text distinguishes a buffer that was not touched from one that received an
        // empty text.
        std::strcpy(deci2Buffer, "old");
        makeRequest(c.length, 0x00230000);
        Syscall(0x7c, 3, 0x00200000);
        EXPECT_EQ(word(0x0022000c), 0u);
        if (c.copied == 0) {
            EXPECT_STREQ(deci2Buffer, "old");
            EXPECT_TRUE(RawTexts().empty());
            continue;
        }
        EXPECT_EQ(std::string(deci2Buffer), text.substr(0, c.copied));
        EXPECT_EQ(RawTexts(), std::vector<std::wstring>{wxString(text.substr(0, c.copied)).ToStdWstring()});
    }
}

// The text address d is header + 12. For 0x80000117 that is 0x80000123: d & 0x3ff0 is 0x120, plus
// the low digit 3 gives scratchpad offset 0x123, where "scratch" was placed. For 0x11fffff4 the
// sum is 0x12000000, the address in the error line.
TEST_F(BootHooks, Deci2RequestTextsAreFoundTheWayTheKernelsDmaSeesMemory)
{
    putText(0x00231003, "main");
    u8* spr = eeMemoryArea(eeAreaScratchpad);
    std::strcpy(reinterpret_cast<char*>(spr + 0x123), "scratch");
    struct Case {
        const char* why;
        u32 header; // the text is at header + 12
        std::string buffer;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {"main memory, with the low four bits as the offset", 0x00230ff7, "main", {}},
        {"bit 31: the scratchpad at d & 0x3ff0 plus d & 0xf", 0x80000117, "scratch", {}},
        {"0x10000000-0x10003fff: the scratchpad", 0x10000117, "scratch", {}},
        {"below 0x10000000 outside RAM: the zero area", 0x05000000, "", {}},
        {"anything else: a DMA error, then nothing behind a hardware page",
         0x11fffff4,
         "old",
         {L"*LUDRA*: DMA error: 12000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::strcpy(deci2Buffer, "old");
        // Length 40 asks for 28 bytes, more than either text needs; the comparison ends at the
        // first NUL.
        makeRequest(40, c.header);
        Syscall(0x7c, 3, 0x00200000);
        EXPECT_EQ(std::string(deci2Buffer), c.buffer);
        EXPECT_EQ(word(0x0022000c), 0u);
        const std::vector<RecordedLine> lines = console.Take();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            EXPECT_EQ(lines[i].color, Color_StrongRed);
        }
        // The successful cases also print their text. It is not checked here, just dropped before
        // the next round.
        RawTexts();
    }
}

// Covers a registered address without host memory and the address 0 of an unregistered state. Both
// must leave the buffer alone and print nothing.
TEST_F(BootHooks, AnUnresolvableRequestBlockIsIgnored)
{
    deci2Addr = handlerAddress;
    std::strcpy(deci2Buffer, "old");
    Syscall(0x7c, 3, 0x00200000);
    EXPECT_STREQ(deci2Buffer, "old");
    deci2Addr = 0;
    Syscall(0x7c, 3, 0x00200000);
    EXPECT_STREQ(deci2Buffer, "old");
    EXPECT_TRUE(RawTexts().empty());
}

// The same freeze function saves or loads depending on the stream it is given. The reset in
// between clears the state, so the values seen at the end can come only from the saved bytes.
TEST_F(BootHooks, TheDeci2StateIsSavedAndClearedByTheReset)
{
    deci2Addr = 0x00250000;
    deci2Handler = 0x00260000;
    std::strcpy(deci2Buffer, "saved text");
    SavingStream saving;
    eeDeci2SectionFreeze(saving);
    // The two addresses take 4 bytes each and the text buffer 256; the section has 32 bytes
    // besides them. A changed size would mean a changed save layout.
    EXPECT_EQ(saving.Bytes().size(), 32u + 4 + 4 + 256);

    eeRunnerResetMachine();
    EXPECT_EQ(deci2Addr, 0u);
    EXPECT_EQ(deci2Handler, 0u);
    EXPECT_STREQ(deci2Buffer, "");

    LoadingStream loading(saving.Bytes());
    eeDeci2SectionFreeze(loading);
    EXPECT_EQ(deci2Addr, 0x00250000u);
    EXPECT_EQ(deci2Handler, 0x00260000u);
    EXPECT_STREQ(deci2Buffer, "saved text");
}

} // namespace
