#include "tests/tools/EeRunner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "tests/core/CoreThreadSeam.h"
#include "core/memory/VmMemory.h"
#include "tests/core/TestBios.h"
#include "core/base/EeRegisters.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeOpcodes.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "Utilities/GuestFault.h"
#include "core/memory/EeDataCache.h"
#include "core/memory/Vtlb.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/unpack/VifUnpackRecompiler.h"

GuestImage GuestImage::Load(const std::string& imagePath, const std::string& symbolPath)
{
    GuestImage image;
    std::ifstream in(imagePath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read guest image " + imagePath);
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    if (symbolPath.empty()) return image;
    std::ifstream symbols(symbolPath);
    std::string line;
    while (std::getline(symbols, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            image.symbols[name] = static_cast<u32>(std::stoul(address, nullptr, 16));
    }
    return image;
}

u32 GuestImage::Symbol(const std::string& name) const
{
    const auto found = symbols.find(name);
    if (found == symbols.end()) throw std::out_of_range("no guest label " + name);
    return found->second;
}

namespace
{
// The reset loads a BIOS; the guest programs bring their own code. The IOP starts at the reset
// vector too and runs beside the EE in slices that end at taken branches, so the vector holds an
// idle loop (b . and its NOP); the rest of the ROM stays zero.
// The image is read again at every reset, so it lives as long as the process; one per process
// would otherwise pile up in the temporary folder over many test runs.
std::string runnerBiosPath;

void removeRunnerBios()
{
    std::remove(runnerBiosPath.c_str());
}

void configureRunnerBios()
{
    if (!coreConfig.BiosFilename.GetFullPath().IsEmpty()) return;
    const std::string path =
        std::string(P_tmpdir) + "/ludra-ee-runner-bios-" + std::to_string(getpid()) + ".bin";
    if (runnerBiosPath.empty()) std::atexit(removeRunnerBios);
    runnerBiosPath = path;
    std::vector<u8> image(16);
    image[0] = 0xff; // b . at the reset vector
    image[1] = 0xff;
    image[3] = 0x10;
    testBiosAddRomDir(image, 16);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write the runner's BIOS image " + path);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    testBiosUse(path);
}
} // namespace

void eeRunnerResetMachine()
{
    configureRunnerBios();
    VmMemoryReserves& memory = sysGetVmMemory();
    if (!memory.Ee().IsReserved()) memory.ReserveAll();
    vifUnpackEnsureEngine();
    eeCoreReset();
    SysCoreThread& thread = GetCoreThread();
    thread.SetMachineActive(true);
    thread.SetExecutionState(VmThreadState::Running);
    cpuRegs.cop0.n.Status = eeRunnerStatus;
}

void eeRunnerLoad(const std::vector<u8>& bytes, u32 address)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        eeWrite8(address + static_cast<u32>(i), bytes[i]);
}

bool eeAtBreakpointEntry()
{
    if ((cpuRegs.cop0.n.Cause & eeCauseCodeMask) != eeExcBreak) return false;
    // The general vector with BEV clear and set, and the reset address that an exception taken
    // with ERL set returns to.
    const u32 pc = cpuRegs.pc;
    return pc == 0x80000180 || pc == 0xbfc00380 || pc == eeResetPc;
}

namespace
{

// Costs in eighths of a cycle charged so far: the cycle counter and what is not yet folded.
s64 chargedEighths()
{
    return static_cast<s64>(cpuRegs.cycle) * 8 + eeOpCycleAccum;
}

u32 costAt(u32 address)
{
    const u8* host = vtlbPeekHost(address);
    if (!host) return 0;
    u32 word;
    std::memcpy(&word, host, sizeof(word));
    return eeDecodeWord(word)->cycles & 0xff;
}

// A step runs one instruction, or a taken branch with its delay slot (which may itself be a
// branch with its own slot, the words that follow). Every row costs at least 7, so the words
// from pc on whose costs add up to the charge are the ones that ran.
u64 instructionsInStep(u32 startPc, s64 charged)
{
    u64 count = 0;
    s64 accounted = 0;
    for (u32 address = startPc; accounted < charged; address += 4) {
        const u32 cost = costAt(address);
        if (cost == 0) return count + 1;
        accounted += cost;
        ++count;
    }
    return count;
}

} // namespace

EeRunResult eeRunUntilBreak(const EeCpuProvider& provider, u64 instructionLimit)
{
    EeRunResult result{EeRunStop::Limit, 0};
    while (result.instructions < instructionLimit) {
        const u32 startPc = cpuRegs.pc;
        const s64 before = chargedEighths();
        provider.StepOne();
        result.instructions += instructionsInStep(startPc, chargedEighths() - before);
        if (eeAtBreakpointEntry()) {
            result.stop = EeRunStop::Break;
            break;
        }
    }
    return result;
}

namespace
{
// The block entered last is counted when the next block starts, by where it was left: at its end,
// or at the instruction that raised an exception (EPC, the slot with BD set). A block whose
// prologue gave up before its first instruction (the run loop returned) ran nothing. A step of
// the interpreter where there is no block counts as on the interpreter, by what it charged.
struct RecWatch {
    u64 instructions;
    u64 limit;
    bool stopped;
    EeRunStop stop;
    const char* unknown; // why the count is not known, or null
    bool open;
    u32 start, size, exceptionsAtStart;
    bool epcFresh; // an exception taken in the block writes EPC (EXL was clear)
    bool step;     // no block: the interpreter's step, counted as eeRunUntilBreak counts it
    s64 chargedAtStart;
};
RecWatch recWatch;

bool isLikelyBranch(u32 w)
{
    const u32 op = w >> 26, rt = (w >> 16) & 31, rs = (w >> 21) & 31;
    if (op >= 0x14 && op <= 0x17) return true;
    if (op == 1) return rt == 2 || rt == 3 || rt == 18 || rt == 19;
    return op >= 0x10 && op <= 0x12 && rs == 8 && (rt & 2);
}

u32 wordAt(u32 address)
{
    const u8* host = vtlbPeekHost(address);
    u32 word = 0;
    if (host) std::memcpy(&word, host, sizeof(word));
    return word;
}

// Instructions of the open block that ran to its end and went on to next: a branch-likely at
// its end that was not taken skipped its slot.
u32 ranToTheEnd(u32 next)
{
    const u32 end = recWatch.start + 4 * recWatch.size;
    if (recWatch.size < 2) return recWatch.size;
    const u32 branch = wordAt(end - 8);
    if (!isLikelyBranch(branch) || next != end) return recWatch.size;
    const u32 target = end - 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(branch & 0xffff))) << 2);
    if (target == end) recWatch.unknown = "a branch-likely whose target follows its slot went either way";
    return recWatch.size - 1;
}

void closeBlock(u32 next)
{
    if (!recWatch.open) return;
    recWatch.open = false;
    if (recWatch.step) {
        recWatch.instructions += instructionsInStep(recWatch.start, chargedEighths() - recWatch.chargedAtStart);
        return;
    }
    if (eeExceptionEntries == recWatch.exceptionsAtStart) {
        recWatch.instructions += ranToTheEnd(next);
        return;
    }
    const u32 code = cpuRegs.cop0.n.Cause & eeCauseCodeMask;
    if (!recWatch.epcFresh) {
        recWatch.unknown = "an exception taken with EXL set leaves EPC as it was";
        recWatch.instructions += recWatch.size;
        return;
    }
    const u32 epc = cpuRegs.cop0.n.EPC;
    // An interrupt is taken between blocks: the block ran to its end and was going to EPC.
    if (code == 0) {
        recWatch.instructions += ranToTheEnd(epc);
        return;
    }
    const u32 at = (epc - recWatch.start) / 4 + ((cpuRegs.cop0.n.Cause & eeCauseBd) ? 1 : 0);
    if (epc < recWatch.start || at >= recWatch.size) {
        recWatch.unknown = "an exception was raised outside the block that was entered last";
        recWatch.instructions += recWatch.size;
        return;
    }
    // As on the interpreter, an instruction whose own fetch missed did not run.
    const bool fetchMissed = code == eeExcTlbLoad && cpuRegs.cop0.n.BadVAddr == recWatch.start + 4 * at;
    recWatch.instructions += at + (fetchMissed ? 0 : 1);
}

void watchBlockStart(u32 pc)
{
    closeBlock(pc);
    if (eeAtBreakpointEntry() || recWatch.instructions >= recWatch.limit) {
        recWatch.stopped = true;
        recWatch.stop = eeAtBreakpointEntry() ? EeRunStop::Break : EeRunStop::Limit;
        throw Exception::ExitCpuExecute();
    }
    const u32 phys = eeRecPhysical(pc);
    const int k = eeRecBlockIndex.Find(phys);
    // A pc without a block runs one instruction on the interpreter's step.
    const bool block = k >= 0 && eeRecBlockIndex[k].startPc == phys && eeRecPageHasTable(pc);
    recWatch.open = true;
    recWatch.start = pc;
    recWatch.size = block ? eeRecBlockIndex[k].size : 1;
    recWatch.exceptionsAtStart = eeExceptionEntries;
    recWatch.epcFresh = !(cpuRegs.cop0.n.Status & eeStatusExl);
    recWatch.step = !block;
    recWatch.chargedAtStart = chargedEighths();
}
} // namespace

EeRunResult eeRecRunUntilBreak(u64 instructionLimit)
{
    if (!eeRecCodeCache) eeRecompilerCpu.ReserveMemory();
    const RecompilerConfig savedOptions = coreConfig.Cpu.Recompiler;
    const EeCpuProvider* const savedCpu = eeCpu;
    coreConfig.Cpu.Recompiler.PreBlockCheckEE = true;
    eeCpu = &eeRecompilerCpu;
    eeRecompilerInUse = true;
    recWatch = RecWatch{};
    recWatch.limit = instructionLimit;
    recWatch.stop = EeRunStop::Limit;
    eeRecPreBlockWatch = watchBlockStart;
    const auto restore = [&] {
        eeRecPreBlockWatch = nullptr;
        coreConfig.Cpu.Recompiler = savedOptions;
        eeCpu = savedCpu;
        eeRecompilerInUse = savedCpu == &eeRecompilerCpu;
    };
    try {
        // Blocks compiled without the watch would run unseen.
        if (!savedOptions.PreBlockCheckEE) eeRecompilerCpu.ResetState();
        while (!recWatch.stopped) {
            eeRecompilerCpu.RunLoop();
            // Back at the core thread's stop test, as the interpreter's step throws: the block ran.
            if (eeCoreThreadLink().HasPendingStateChange()) {
                closeBlock(cpuRegs.pc);
                throw Exception::ExitCpuExecute();
            }
            // Back otherwise: a checked block's prologue left before its first instruction.
            recWatch.open = false;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    EeRunResult result{recWatch.stop, recWatch.instructions};
    result.unknownInstructions = recWatch.unknown;
    return result;
}

void eeRunnerPrintState(std::FILE* out, const EeRunResult& result)
{
    for (int r = 0; r < 32; ++r) {
        const u128& v = cpuRegs.gpr[r];
        std::fprintf(out, "r%d %016llx%016llx\n", r, static_cast<unsigned long long>(v._u64[1]),
                     static_cast<unsigned long long>(v._u64[0]));
    }
    const auto dword = [out](const char* name, u64 value) {
        std::fprintf(out, "%s %016llx\n", name, static_cast<unsigned long long>(value));
    };
    dword("hi", cpuRegs.hi._u64[0]);
    dword("lo", cpuRegs.lo._u64[0]);
    dword("hi1", cpuRegs.hi._u64[1]);
    dword("lo1", cpuRegs.lo._u64[1]);
    std::fprintf(out, "sa %x\n", cpuRegs.sa);
    std::fprintf(out, "pc %08x\n", cpuRegs.pc);
    std::fprintf(out, "epc %08x\n", cpuRegs.cop0.n.EPC);
    std::fprintf(out, "cause %08x\n", cpuRegs.cop0.n.Cause);
    std::fprintf(out, "cycle %u\n", cpuRegs.cycle);
    if (result.unknownInstructions)
        std::fprintf(stderr, "the instruction count is not known: %s\n", result.unknownInstructions);
    else
        std::fprintf(out, "instructions %llu\n", static_cast<unsigned long long>(result.instructions));
    std::fprintf(out, "stop %s\n", result.stop == EeRunStop::Break ? "break" : "limit");
}
