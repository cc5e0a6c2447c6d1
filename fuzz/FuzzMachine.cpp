#include "fuzz/FuzzMachine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/memory/VmMemory.h"
#include "Utilities/Console.h"
#include "Utilities/PageFaultSource.h"
#include "core/cdvd/Bios.h"
#include "Utilities/Exceptions.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeRegisters.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/R5900Exceptions.h"
#include "core/iop/IopCore.h"
#include "core/vu/VuMicroStart.h"
#include "tests/core/TestBios.h"
#include "x86/unpack/VifUnpackRecompiler.h"

namespace
{
// Lets the EE run until a number of stop tests have passed, then asks it to stop as the core
// thread does when the user pauses: a guest that keeps one call busy (a VU0 program without end
// that a COP2 interlock waits for, as the hardware does) is stopped that way, and a host loop
// that never asks is a hang.
class FuzzThreadLink final : public EeCoreThreadLink
{
public:
    bool HasPendingStateChange() const override { return ++stopTests > stopTestBudget; }
    mutable int stopTests = 0;
    int stopTestBudget = 0;
    wxString GetBootElfPath() const override { return wxString(); }
    void GameStarted() override {}
    void ApplyVsyncPatches() override {}
};
FuzzThreadLink threadLink;

// Far more than the programs that end within an input need, a hundredth of the program's slice.
const s32 fuzzVuSlicePairs = 30000;

std::string biosPath;

void firstReset()
{
    if (getenv("LUDRA_FUZZ_VERBOSE") == nullptr) ConsoleWriter::Install(NullConsoleWriter);
    const std::string path = std::string(P_tmpdir) + "/ludra-fuzz-bios-" + std::to_string(getpid()) + ".bin";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // b . with its delay slot, then the ROM directory the loader checks.
        std::vector<u8> image = {0xff, 0xff, 0x00, 0x10};
        testBiosAddRomDir(image, 0x100);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    testBiosUse(path);
    pageFaultInstallHandler();
    sysGetVmMemory().ReserveAll();
    eeSetCoreThreadLink(&threadLink);
    // An input soon finds a VU program without an end; its run to the stop test is one slice.
    vuWaitSlicePairs = fuzzVuSlicePairs;
    biosPath = path;
    std::atexit([] { std::remove(biosPath.c_str()); });
}
} // namespace

void fuzzMachineReset()
{
    static bool done = (firstReset(), true);
    (void)done;
    vifUnpackEnsureEngine();
    eeCoreReset();
}

void fuzzRunEe(int steps)
{
    threadLink.stopTests = 0;
    threadLink.stopTestBudget = 0;
    try {
        for (int i = 0; i < steps; ++i)
            eeInterpreterCpu.StepOne();
    } catch (const Exception::ExitCpuExecute&) {
    } catch (const BaseR5900Exception&) {
    } catch (const Exception::BaseException&) {
    }
}
