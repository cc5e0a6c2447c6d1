// The first boot of the project's fake BIOS (tests/guest/firstboot.S) on the interpreter: the
// core's reset loads the 4 MB image and starts both processors at the reset vector, the run loop
// takes the vblank interrupt through the event test, the IOP prints its line and sends the EE a
// message through SIF0 with the completions on both sides, and fast boot with an ELF path rewrites the
// loader's "rom0:OSDSYS" pointer to a "host:" name before the loader runs.
#include "EeTestSupport.h"
#include "HostElfFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "SystemBase/CoreConfig.h"
#include "tests/core/CoreThreadSeam.h"
#include "SystemBase/LogSources.h"
#include "core/cdvd/Bios.h"
#include "tests/core/TestBios.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeVsync.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "Utilities/GuestFault.h"
#include "core/memory/EeDataCache.h"
#include "x86/ee/EeRecompiler.h"
#include "core/base/EeHwRegImage.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/memory/EeMemory.h"
#include "tests/core/ee/FakeFrameClock.h"

namespace
{

std::vector<std::wstring> rawTexts;
void recordRaw(const wxString& text)
{
    rawTexts.push_back(text.ToStdWstring());
}

u32 word(u32 address)
{
    u32 value;
    std::memcpy(&value, eePhysToHost(address), 4);
    return value;
}
std::string textAt(u32 address)
{
    return reinterpret_cast<const char*>(eePhysToHost(address));
}

// Addresses the fixture uses, from its source.
const u32 loaderPointer = 0x82100;
const u32 loaderText = 0x82110;
const u32 loaderEnd = 0x82018; // the stub's closing loop, taken as the game's entry
const u32 interruptCount = 0x1000;
const u32 mappedPhysical = 0x300000;
const u32 replacementName = 0x1100000;

class FirstBoot : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        savedBios = coreConfig.BiosFilename;
        savedFastBoot = coreConfig.FastBoot;
        const GuestImage& program = guestProgram("firstboot");
        std::vector<u8> image(0x400000);
        std::memcpy(image.data(), program.bytes.data(), program.bytes.size());
        imagePath = ::testing::TempDir() + std::to_string(getpid()) + "-first-boot-bios.bin";
        std::FILE* f = std::fopen(imagePath.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        testBiosUse(imagePath);
        eeFrameLimitClock = FakeFrameClock::clock;
        rawWriter = MainConsole.Current();
        rawWriter.WriteRawFn = recordRaw;
        ConsoleWriter::Install(rawWriter);
        rawTexts.clear();
        consoleLogEeOut.SetEnabled(true);
        consoleLogIopOut.SetEnabled(true);
        GetCoreThread().ClearGameStartedCalls();
    }
    void TearDown() override
    {
        consoleLogEeOut.SetEnabled(false);
        consoleLogIopOut.SetEnabled(false);
        GetCoreThread().SetBootElfPath(wxString());
        bootElfEntry = bootElfEntryNone;
        coreConfig.FastBoot = savedFastBoot;
        coreConfig.BiosFilename = savedBios;
        eeFrameLimitClock = eeFrameLimitHostClock;
        std::remove(imagePath.c_str());
        EeGuestTest::TearDown();
    }

    wxFileName savedBios;
    bool savedFastBoot = false;
    std::string imagePath;
    ConsoleWriter rawWriter;
};

// On the interpreter, and then on the recompiler, which runs on past the entry: a block-start
// watch ends its run there, after the block's entry hook.
TEST_F(FirstBoot, TheFakeBiosBootsToItsLoaderWhichReadsTheHostPath)
{
    for (const bool recompiler : {false, true}) {
        SCOPED_TRACE(recompiler ? "on the recompiler" : "on the interpreter");
        rawTexts.clear();
        GetCoreThread().ClearGameStartedCalls();
        coreConfig.FastBoot = true;
        // The host executable's entry is the loader's end, so that the run stops there.
        const HostElfFile elf(loaderEnd);
        GetCoreThread().SetBootElfPath(elf.widePath());
        eeRunnerResetMachine();
        ASSERT_EQ(eeResetPc, cpuRegs.pc);
        ASSERT_TRUE(eeFastBootPending);
        EXPECT_EQ(biosDescription, L"Japan   v01.00(21/12/2026)  Console") << "checked by the real loader";
        EXPECT_EQ(biosVersion, 0x100u);

        if (recompiler) {
            if (!eeRecCodeCache) eeRecompilerCpu.ReserveMemory();
            const RecompilerConfig saved = coreConfig.Cpu.Recompiler;
            coreConfig.Cpu.Recompiler.PreBlockCheckEE = true;
            eeCpu = &eeRecompilerCpu;
            eeRecompilerInUse = true;
            eeRecompilerCpu.ResetState();
            eeRecPreBlockWatch = [](u32 pc) {
                if (bootElfEntry != bootElfEntryNone && pc == bootElfEntry) throw Exception::ExitCpuExecute();
            };
            eeRecompilerCpu.RunLoop();
            eeRecPreBlockWatch = nullptr;
            coreConfig.Cpu.Recompiler = saved;
            eeCpu = &eeInterpreterCpu;
            eeRecompilerInUse = false;
        } else {
            eeInterpreterCpu.RunLoop();
        }

        const std::vector<std::wstring> expectedTexts = {L"bios up\n", L"kernel says hi\n", L"iop up\n",
                                                         L"sif says hi\n"};
        EXPECT_EQ(expectedTexts, rawTexts);
        // SIF0's ends: channel 5's D_STAT bit on the EE; channel 9's DICR2 flag, Cause bit and the
        // DMA line in I_STAT on the IOP.
        EXPECT_TRUE(*eeHwRegWord(0x1000e010) & (1u << 5));
        EXPECT_TRUE(iopHwRead32(iopHwDicr2) & (1u << 26));
        EXPECT_TRUE(iopRegs.cp0[iopCop0Cause] & (1u << 18));
        EXPECT_TRUE(iopHwRead32(iopHwIStat) & (1u << 3));
        EXPECT_EQ(1u, word(interruptCount)) << "one vblank start taken and acknowledged";
        EXPECT_EQ(0x12345678u, word(mappedPhysical)) << "stored through the TLB entry";
        EXPECT_EQ(0x12345678u, cpuRegs.gpr[14]._u32[0]) << "read back through kseg1";
        EXPECT_EQ("rom0:OSDSYS", textAt(loaderText));
        EXPECT_EQ(replacementName, word(loaderPointer));
        EXPECT_EQ("host:" + elf.path(), textAt(replacementName));
        EXPECT_EQ(0x74736f68u, cpuRegs.gpr[2]._u32[0]) << "the loader read \"host\" through its pointer";
        EXPECT_FALSE(eeFastBootPending);
        EXPECT_EQ(loaderEnd, cpuRegs.pc);
        EXPECT_EQ(1, GetCoreThread().GameStartedCalls());
    }
}

} // namespace
