/*
 * Carries the EE's loads and stores to the IPU registers and FIFO ports over to the command runner
 * and the FIFOs. Register reads first let a busy command run on, so the counts they give are up to
 * date. Writing input can also run the command, to make room.
 */
#include "core/ipu/IpuRegs.h"

#include <cstring>

#include "Utilities/Console.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuState.h"

namespace
{

// Reads see the progress the command can make with what is already queued.
void runIfBusy()
{
    if (ipuReg(IpuReg::Ctrl) & ipuCtrlBusy) ipuRunCommand();
}

} // namespace

u32 ipuRegRead32(u32 address)
{
    runIfBusy();
    const IpuBitstreamState& bs = ipuBitstreamState;
    switch (address & 0xff) {
    case 0x10: {
        u32& ctrl = ipuReg(IpuReg::Ctrl);
        ctrl =
            (ctrl & ~(ipuCtrlIfc | ipuCtrlCbp)) | (bs.inCount & 0xf) | ((ipuCodedBlockPattern & 0x3f) << 8);
        return ctrl;
    }
    case 0x20:
        // With 2 window quadwords, 3 queued and bit position 5 this reads 0x20305.
        ipuReg(IpuReg::Bp) = (bs.loaded << 16) | (bs.inCount << 8) | (bs.bitPos & 0x7f);
        return ipuReg(IpuReg::Bp);
    default:
        return ipuReg(IpuReg::Cmd + (address & 0xff));
    }
}

void ipuRegRead64(u32 address, u64* dest)
{
    runIfBusy();
    const u32 offset = address & 0xff;
    if (diagConsoleEnabled && offset == 0x10) DiagConsole.WriteLine("reading 64bit IPU ctrl");
    if (diagConsoleEnabled && offset == 0x30) DiagConsole.WriteLine("reading 64bit IPU top");
    std::memcpy(dest, &eeHwRegs[(IpuReg::Cmd & 0xffff) + offset], 8);
}

void ipuCtrlWrite(u32 value)
{
    u32& ctrl = ipuReg(IpuReg::Ctrl);
    // The store reaches only the bits of the first mask; busy, the flags and the FIFO counts keep
    // their values.
    ctrl = (value & 0x47f30000) | (ctrl & 0x8000ffff);
    if (((ctrl >> 16) & 3) == 3) {
        MainConsole.WriteLine("IPU Invalid Intra DC Precision, switching to 9 bits");
        ctrl = (ctrl & ~0x30000u) | 0x10000;
    }
    // Last, because the reset zeroes the whole register, the fields just stored included.
    if (ctrl & ipuCtrlRst) ipuCtrlReset();
}

void ipuInPortWrite(const u128* quadword)
{
    if (ipuInFifoWrite(1, quadword)) return;
    if (!(ipuReg(IpuReg::Ctrl) & ipuCtrlBusy)) return;
    // The command may take input and so make room; only a FIFO that stays full loses it.
    ipuRunCommand();
    ipuInFifoWrite(1, quadword);
}

void ipuOutPortRead(u128* out)
{
    std::memset(out, 0, sizeof(*out));
    ipuOutFifoReadOne(out);
}
