// The IOP kernel's debug print with a guest-written format and arguments: the input's first
// bytes are the format (up to its zero) at a fixed place in IOP RAM, the rest the four argument
// registers and the words on the stack; string arguments point wherever the guest says, mapped
// or not. The text goes through the Shift-JIS conversion to the console.
#include <cstring>

#include "SystemBase/LogSources.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "fuzz/FuzzMachine.h"

namespace
{
const u32 formatAddress = 0x1000;
const u32 stackAddress = 0x8000;
const u32 stackBytes = 0x400;
const u32 formatRoom = 0x1000;
// The argument and stack registers of the IOP's calling convention.
const int a0 = 4, sp = 29, ra = 31;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzMachineReset();
    consoleLogIopOut.SetEnabled(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* zero =
        static_cast<const uint8_t*>(std::memchr(data, 0, std::min<size_t>(size, formatRoom - 1)));
    const size_t formatBytes = zero ? size_t(zero - data) : std::min<size_t>(size, formatRoom - 1);
    std::memset(iopMemory + formatAddress, 0, formatRoom);
    std::memcpy(iopMemory + formatAddress, data, formatBytes);
    FuzzBytes in(data + formatBytes, size - formatBytes);
    in.Byte();
    iopRegs.gpr[a0] = formatAddress;
    for (int i = 1; i < 4; ++i)
        iopRegs.gpr[a0 + i] = in.Word();
    iopRegs.gpr[sp] = stackAddress;
    iopRegs.gpr[ra] = 0x1234;
    std::memset(iopMemory + stackAddress, 0, stackBytes);
    std::memcpy(iopMemory + stackAddress + 16, in.Rest(), std::min<size_t>(in.Left(), stackBytes - 16));
    hleKprintf();
    return 0;
}
