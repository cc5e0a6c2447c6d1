#include "core/vif/VifCommands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vif/VifUnpack.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "core/vu/VuProviderClear.h"

namespace
{

const u32 gifStatM3p = 1u << 1;

// Micro memory: VIF0's VU has 4 KB, VIF1's 16 KB.
constexpr u32 microSize(int unit)
{
    return unit ? 0x4000 : 0x1000;
}

bool vif1StallHack()
{
    return coreConfig.Gamefixes.VIF1StallHack;
}

u32 complete(VifState& vif)
{
    vif.curCmd = 0;
    vif.phase = 0;
    return 1;
}

// GIF path 1 and path 2 have sent everything they were given.
bool gifPaths12Finished()
{
    return gifUnit.path[0].IsFinished() && gifUnit.path[1].IsFinished();
}

// The first steps of FLUSH, FLUSHA and MSCALF: a running VU makes the command wait for its end.
void waitForVuIfRunning(VifState& vif, VifRegisterBlock& regs)
{
    regs.stat &= ~VifStat::VGW;
    if (regs.stat & VifStat::VEW) {
        vif.vuWait = 1;
        vif.stalled = 1;
    }
}

// --- commands without data -----------------------------------------------------------------------

template <int Unit> u32 vifCmdNop(u32, const u32*)
{
    return complete(vifState(Unit));
}

template <int Unit> u32 vifCmdStcycl(u32, const u32*)
{
    VifRegisterBlock& regs = vifRegs(Unit);
    regs.cycle = regs.code & 0xffff; // CL in byte 0, WL in byte 1
    return complete(vifState(Unit));
}

u32 vif1CmdOffset(u32, const u32*)
{
    VifRegisterBlock& regs = vif1Regs();
    regs.stat &= ~VifStat::DBF;
    regs.ofst = regs.code & 0x3ff;
    regs.tops = regs.base;
    return complete(vif1State);
}

u32 vif1CmdBase(u32, const u32*)
{
    VifRegisterBlock& regs = vif1Regs();
    regs.base = regs.code & 0x3ff;
    return complete(vif1State);
}

template <int Unit> u32 vifCmdItop(u32, const u32*)
{
    VifRegisterBlock& regs = vifRegs(Unit);
    regs.itops = regs.code & 0x3ff;
    return complete(vifState(Unit));
}

template <int Unit> u32 vifCmdStmod(u32, const u32*)
{
    VifRegisterBlock& regs = vifRegs(Unit);
    regs.mode = regs.code & 3;
    return complete(vifState(Unit));
}

template <int Unit> u32 vifCmdMark(u32, const u32*)
{
    VifRegisterBlock& regs = vifRegs(Unit);
    regs.stat |= VifStat::MRK;
    regs.mark = regs.code & 0xffff;
    return complete(vifState(Unit));
}

u32 vif1CmdMskpath3(u32, const u32*)
{
    VifRegisterBlock& regs = vif1Regs();
    const u32 masked = (regs.code >> 15) & 1;
    regs.path3Masked = masked;
    u32& gifStat = eeHwReg(EeHwAddr::GIF_STAT);
    gifStat = (gifStat & ~gifStatM3p) | (masked ? gifStatM3p : 0);
    // Unmasking lets path 3 go on exactly as the GIF channel's own event does.
    if (!masked) gifDmaInterrupt();
    return complete(vif1State);
}

template <int Unit> u32 vifCmdFlushe(u32, const u32*)
{
    VifState& vif = vifState(Unit);
    // The DMA side waits for the VU.
    if (vifRegs(Unit).stat & VifStat::VEW) {
        vif.vuWait = 1;
        vif.stalled = 1;
    }
    return complete(vif);
}

u32 vif1CmdFlush(u32, const u32*)
{
    VifRegisterBlock& regs = vif1Regs();
    waitForVuIfRunning(vif1State, regs);
    if (!gifPaths12Finished()) {
        regs.stat |= VifStat::VGW;
        vif1State.stalled = 1;
        return 0;
    }
    return complete(vif1State);
}

u32 vif1CmdFlusha(u32, const u32*)
{
    VifRegisterBlock& regs = vif1Regs();
    waitForVuIfRunning(vif1State, regs);
    const GifPathBuffer& path3 = gifUnit.path[2];
    if (!gifPaths12Finished() || path3.state != GifPathIdle) {
        if (path3.state != GifPathIdle && gifUnit.lastKind == GifTransferFifo &&
            path3.parseOffset >= path3.writeEnd && diagConsoleEnabled)
            DiagConsole.WriteWarning("Vif FlushA - path3 has no more data, but didn't EOP");
        regs.stat |= VifStat::VGW;
        vif1State.stalled = 1;
        return 0;
    }
    return complete(vif1State);
}

// --- micro programs ------------------------------------------------------------------------------

// Steps shared by MSCAL, MSCALF and MSCNT: a VU that still runs defers the command to its end.
// A program the EE started (VEW clear) armed no VU-end event, so the command arms it: the VIF
// must not wait for such a program inside the start, where one without an end would hold the
// EE for good.
template <int Unit> u32 vifStartOrContinue(s32 address)
{
    VifState& vif = vifState(Unit);
    const bool vuRuns = vpuStat() & (Unit ? vpuStatVu1Running : vpuStatVu0Running);
    if ((vifRegs(Unit).stat & VifStat::VEW) || vuRuns) {
        const u32 event = Unit ? EeEvent::Vu1Finish : EeEvent::Vu0Finish;
        if (!(vifRegs(Unit).stat & VifStat::VEW) && !(cpuRegs.eventPending & (1u << event)))
            eeScheduleEvent(event, 1);
        vif.vuWait = 1;
        vif.stalled = 1;
        return 1;
    }
    if (vif.vuWait) return 1;
    vifExecMicro(Unit, address);
    return 1;
}

template <int Unit> u32 vifCmdMscal(u32, const u32*)
{
    return vifStartOrContinue<Unit>(static_cast<s32>((vifRegs(Unit).code & 0xffff) * 8));
}

template <int Unit> u32 vifCmdMscalf(u32, const u32*)
{
    VifRegisterBlock& regs = vifRegs(Unit);
    waitForVuIfRunning(vifState(Unit), regs);
    // The start still follows: the unit only stalls afterwards.
    if (!gifPaths12Finished()) {
        regs.stat |= VifStat::VGW;
        vifState(Unit).stalled = 1;
    }
    return vifCmdMscal<Unit>(0, nullptr);
}

template <int Unit> u32 vifCmdMscnt(u32, const u32*)
{
    return vifStartOrContinue<Unit>(-1);
}

// --- commands with data --------------------------------------------------------------------------

template <int Unit> u32 vifCmdStmask(u32 phase, const u32* data)
{
    VifState& vif = vifState(Unit);
    if (phase == 0) {
        vif.wordsLeft = 1;
        vif.phase = 1;
        return 1;
    }
    vifRegs(Unit).mask = *data;
    vif.wordsLeft = 0;
    return complete(vif);
}

template <int Unit, bool Column> u32 vifCmdStrowStcol(u32 phase, const u32* data)
{
    VifState& vif = vifState(Unit);
    if (phase == 0) {
        vif.dataPos = 0;
        vif.wordsLeft = 4;
        vif.phase = 1;
        return 1;
    }
    u32* values = Column ? vif.col : vif.row;
    // A restored state may hold any position: the element index stays inside the four.
    const u32 pos = vif.dataPos & 3;
    const u32 n = std::min(4 - pos, vif.chunkWords);
    std::memcpy(values + pos, data, n * 4);
    vif.dataPos = pos + n;
    vif.wordsLeft = vif.wordsLeft > n ? vif.wordsLeft - n : 0;
    if (vif.wordsLeft == 0) complete(vif);
    if (Unit == 1 && coreConfig.MtvuMode()) Column ? mtvuQueueVifCol(values) : mtvuQueueVifRow(values);
    return n;
}

template <int Unit> u32 vifCmdMpg(u32 phase, const u32* data)
{
    VifState& vif = vifState(Unit);
    VifRegisterBlock& regs = vifRegs(Unit);
    if (phase == 0) {
        vif.dataPos = (regs.code & (Unit ? 0x7ff : 0x1ff)) * 8;
        const u32 num = (regs.code >> 16) & 0xff;
        vif.wordsLeft = num ? num * 2 : 512;
        // The micro memory must not change under a running program: the VIFcode is read again.
        if (regs.stat & VifStat::VEW) {
            vif.vuWait = 1;
            vif.stalled = 1;
            return 0;
        }
        vif.phase = 1;
        return 1;
    }
    const u32 n = std::min(vif.chunkWords, vif.wordsLeft);
    if (u64{vif.dataPos} + 4 * n > microSize(Unit) && diagConsoleEnabled)
        DiagConsole.WriteLine("Vif%d MPG Split Overflow", Unit);
    vifWriteMicro(Unit, vif.dataPos, data, 4 * n);
    // The position also advances with the last block, so that the state after the command does
    // not depend on where the stream was split.
    vif.dataPos += 4 * n;
    if (n < vif.wordsLeft) {
        vif.wordsLeft -= n;
        return n;
    }
    vif.wordsLeft = 0;
    complete(vif);
    return n;
}

template <u32 Kind> u32 vif1CmdDirect(u32 phase, const u32* data)
{
    VifState& vif = vif1State;
    VifRegisterBlock& regs = vif1Regs();
    const char* name = Kind == GifTransferDirect ? "Direct" : "DirectHL";
    if (phase == 0) {
        const u32 qwc = regs.code & 0xffff;
        vif.wordsLeft = qwc ? qwc * 4 : 0x40000;
        vif.phase = 1;
        return 1;
    }
    const u32 n = std::min(vif.wordsLeft, vif.chunkWords);
    if (n == 0 && diagConsoleEnabled) DiagConsole.WriteLine("Vif %s: No Data Transfer?", name);
    const u32 accepted = gifUnit.SubmitTransfer(Kind, data, n * 4, false);
    regs.stat &= ~VifStat::VGW;
    if ((accepted & 3) && diagConsoleEnabled)
        DiagConsole.WriteLine("Vif %s: Ret wasn't a multiple of 4!", name);
    vif.wordsLeft -= std::min(accepted / 4, vif.wordsLeft);
    if (accepted == n * 4) {
        if (vif.wordsLeft == 0) complete(vif);
        return n;
    }
    // The GIF refused: the same words are offered again when the unit resumes.
    regs.stat |= VifStat::VGW;
    vif.stalled = 1;
    return 0;
}

template <int Unit> u32 vifCmdUnpack(u32 phase, const u32* data)
{
    if (phase == 0) {
        vifUnpackBegin(Unit);
        return 1;
    }
    return vifUnpackRun(Unit, data);
}

template <int Unit> u32 vifCmdUnknown(u32 phase, const u32*)
{
    VifState& vif = vifState(Unit);
    VifRegisterBlock& regs = vifRegs(Unit);
    if (phase == 0) {
        if (!(regs.err & VifErr::ME1)) {
            MainConsole.WriteLine("Vif%d: Unknown VifCmd! [%x]", Unit, vif.curCmd);
            regs.stat |= VifStat::ER1;
            vif.stalled = 1;
        }
    } else {
        MainConsole.WriteError("Vif%d bad vifcode! [CMD = %x]", Unit, vif.curCmd);
    }
    return complete(vif);
}

// --- the tables ----------------------------------------------------------------------------------

template <int Unit> constexpr std::array<VifCodeHandler, 128> buildCodeTable()
{
    std::array<VifCodeHandler, 128> t{};
    for (VifCodeHandler& h : t)
        h = vifCmdUnknown<Unit>;
    t[0x00] = vifCmdNop<Unit>;
    t[0x01] = vifCmdStcycl<Unit>;
    t[0x04] = vifCmdItop<Unit>;
    t[0x05] = vifCmdStmod<Unit>;
    t[0x07] = vifCmdMark<Unit>;
    t[0x10] = vifCmdFlushe<Unit>;
    t[0x14] = vifCmdMscal<Unit>;
    t[0x15] = vifCmdMscalf<Unit>;
    t[0x17] = vifCmdMscnt<Unit>;
    t[0x20] = vifCmdStmask<Unit>;
    t[0x30] = vifCmdStrowStcol<Unit, false>;
    t[0x31] = vifCmdStrowStcol<Unit, true>;
    t[0x4a] = vifCmdMpg<Unit>;
    // Of the codes without a format only these three are undefined; the others reach the unpack
    // with an element size of 0.
    for (u32 c = 0x60; c < 0x80; ++c)
        if (c != 0x67 && c != 0x77 && c != 0x7b) t[c] = vifCmdUnpack<Unit>;
    if (Unit == 1) {
        t[0x02] = vif1CmdOffset;
        t[0x03] = vif1CmdBase;
        t[0x06] = vif1CmdMskpath3;
        t[0x11] = vif1CmdFlush;
        t[0x13] = vif1CmdFlusha;
        t[0x50] = vif1CmdDirect<GifTransferDirect>;
        t[0x51] = vif1CmdDirect<GifTransferDirectHl>;
    }
    return t;
}

} // namespace

const std::array<VifCodeHandler, 128> vifCodeTable[2] = {buildCodeTable<0>(), buildCodeTable<1>()};

namespace
{

template <int Unit> void vifCommandLoop(const u32* data)
{
    VifState& vif = vifState(Unit);
    VifRegisterBlock& regs = vifRegs(Unit);
    regs.stat = (regs.stat & ~VifStat::ER1) | VifStat::VPS;
    // A command resumed from an earlier block keeps its interrupt bit.
    bool interrupt = vif.curCmd & 0x80;
    while (vif.chunkWords > 0 && !vif.stalled) {
        if (vif.curCmd == 0) {
            regs.code = *data;
            vif.curCmd = *data >> 24;
            interrupt = *data >> 31;
        }
        const u32 n = vifCodeTable[Unit][vif.curCmd & 0x7f](vif.phase, data);
        data += n;
        vif.chunkWords -= n;
        if (interrupt && vif.curCmd == 0 && !(regs.err & VifErr::MII)) {
            ++vif.irqPending;
            if (!vif1StallHack()) break;
        }
    }
    if (vif.chunkWords) vif.stalled = 1;
}

} // namespace

void vif0CommandLoop(const u32* data)
{
    vifCommandLoop<0>(data);
}

void vif1CommandLoop(const u32* data)
{
    vifCommandLoop<1>(data);
}

void vifExecMicro(int unit, s32 address)
{
    VifState& vif = vifState(unit);
    VifRegisterBlock& regs = vifRegs(unit);
    const u32 itopsMask = unit ? 0x3ff : 0xff;
    if (regs.itops > itopsMask) {
        MainConsole.WriteLine("VIF%d ITOP overrun! %x", unit, regs.itops);
        regs.itops &= itopsMask;
    }
    regs.itop = regs.itops;
    if (unit) {
        // Double buffering: unpacks with FLG go to the half the program is not reading.
        regs.top = regs.tops & 0x3ff;
        if (regs.stat & VifStat::DBF) {
            regs.tops = regs.base;
            regs.stat &= ~VifStat::DBF;
        } else {
            regs.tops = regs.base + regs.ofst;
            regs.stat |= VifStat::DBF;
        }
        vu1StartMicro(address);
    } else {
        vu0ExecMicro(address);
    }
    eeScheduleEvent(unit ? EeEvent::Vu1Finish : EeEvent::Vu0Finish, 1);
    complete(vif);
    // Processing always pauses after a start and resumes from the VU-end event.
    vif.stalled = 1;
}

void vifWriteMicro(int unit, u32 offset, const void* data, u32 bytes)
{
    const u32 size = microSize(unit);
    u8* micro = unit ? VU1.microMem : VU0.microMem;
    const u8* src = static_cast<const u8*>(data);
    // Words past the end go to the start of the micro memory, as its addresses wrap.
    offset &= size - 1;
    while (bytes) {
        const u32 n = std::min(bytes, size - offset);
        if (unit && coreConfig.MtvuMode()) {
            mtvuQueueMicroWrite(offset, src, n);
        } else if (std::memcmp(micro + offset, src, n) != 0) {
            vuProviderClear(unit, offset, n);
            std::memcpy(micro + offset, src, n);
        }
        src += n;
        bytes -= n;
        offset = 0;
    }
}
