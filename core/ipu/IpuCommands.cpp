#include "core/ipu/IpuCommands.h"

#include <cstring>

#include "Utilities/Console.h"
#include "core/base/Intc.h"
#include "core/ipu/IpuColour.h"
#include "core/ipu/IpuMacroblock.h"
#include "core/ipu/IpuState.h"
#include "core/ipu/IpuVlc.h"

namespace
{

enum : u32 {
    Bclr = 0,
    Idec = 1,
    Bdec = 2,
    Vdec = 3,
    Fdec = 4,
    Setiq = 5,
    Setvq = 6,
    Csc = 7,
    Pack = 8,
    Setth = 9,
};

const u32 cmdBit24 = 1u << 24;
const u32 cmdBit25 = 1u << 25;
const u32 cmdBit26 = 1u << 26;
const u32 cmdBit27 = 1u << 27;

u32& ctrl()
{
    return ipuReg(IpuReg::Ctrl);
}
u32 ctrlBit(u32 bit)
{
    return (ctrl() >> bit) & 1;
}

void skipBits(u32 command)
{
    ipuBitsAdvance(command & 0x3f);
}

void complete()
{
    ctrl() &= ~ipuCtrlBusy;
    ipuCommandState.current = ipuIdleCommand;
    intcRaiseIrq(IntcSource::Ipu);
}

// Reads 64-bit units of raw stream into dst until pos[0] reaches units; false when the input
// ran out first.
bool readUnits(u8* dst, u32 units)
{
    u32& unit = ipuCommandState.pos[0];
    while (unit < units) {
        if (!ipuBitsGet64(dst + 8 * unit)) return false;
        ++unit;
    }
    return true;
}

// Sends a macroblock's quadwords from pos[1] on; false when the output FIFO filled first.
bool sendMacroblock(const void* src, u32 quadwords)
{
    u32& sent = ipuCommandState.pos[1];
    sent += ipuOutFifoWrite(quadwords - sent, static_cast<const u8*>(src) + 16 * sent);
    return sent >= quadwords;
}

void nextMacroblock()
{
    ++ipuCommandState.index;
    ipuCommandState.pos[0] = 0;
    ipuCommandState.pos[1] = 0;
}

u32 macroblockCount(u32 command)
{
    return command & 0x7ff;
}

// A command that has to stop returns false; its state says where to go on.
bool ipuVdec()
{
    IpuCommandState& cs = ipuCommandState;
    IpuDecoderState& d = ipuDecoderState;
    if (cs.pos[0] == 0) {
        if (!ipuBitsEnsure(32)) return false;
        u32 result = 0;
        switch ((cs.current >> 26) & 3) {
        case 0:
            d.mpeg1 = ctrlBit(23);
            result = mpegGetMacroblockAddressIncrement();
            break;
        case 1:
            d.framePredFrameDct = 1;
            d.codingType = (ctrl() >> 24) & 7;
            result = mpegGetMacroblockModes();
            break;
        case 2:
            result = mpegGetMotionCode();
            break;
        case 3:
            result = mpegGetDmVector();
            break;
        }
        ipuReg(IpuReg::Cmd) = result;
        ctrl() = result ? (ctrl() & ~ipuCtrlEcd) : (ctrl() | ipuCtrlEcd);
    }
    // The bits after the symbol are what IPU_TOP shows.
    if (!ipuBitsEnsure(32)) {
        cs.pos[0] = 1;
        return false;
    }
    ipuReg(IpuReg::Top) = ipuBitsPeek(32);
    ipuReg(IpuReg::TopHigh) = 0;
    ipuReg(IpuReg::CmdHigh) = 0;
    return true;
}

bool ipuFdec()
{
    if (!ipuBitsEnsure(32)) return false;
    const u32 next = ipuBitsPeek(32);
    ipuReg(IpuReg::Cmd) = next;
    ipuReg(IpuReg::Top) = next;
    ipuReg(IpuReg::CmdHigh) = 0;
    ipuReg(IpuReg::TopHigh) = 0;
    return true;
}

// The weights stay in the order the stream gives them: the scan position indexes them.
bool ipuReadQuantMatrix()
{
    IpuDecoderState& d = ipuDecoderState;
    return readUnits((ipuCommandState.current & cmdBit27) ? d.nonIntraWeights : d.intraWeights, 8);
}

bool ipuReadVqClut()
{
    return readUnits(reinterpret_cast<u8*>(ipuVqClut), 4);
}

void convertMacroblock(IpuDecoderState& d, bool rgb16)
{
    ipuYuvToRgb32(d.mb8, d.rgb32);
    ipuApplyThresholds(d.rgb32);
    if (rgb16) ipuRgb32To16(d.rgb32, d.rgb16);
}

// Converting again after a stop gives the same pixels: mb8 is unchanged until the macroblock
// has been sent.
bool ipuCsc()
{
    IpuCommandState& cs = ipuCommandState;
    IpuDecoderState& d = ipuDecoderState;
    const bool rgb16 = cs.current & cmdBit27;
    while (cs.index < macroblockCount(cs.current)) {
        if (!readUnits(reinterpret_cast<u8*>(&d.mb8), sizeof(d.mb8) / 8)) return false;
        convertMacroblock(d, rgb16);
        if (rgb16 ? !sendMacroblock(d.rgb16, 32) : !sendMacroblock(d.rgb32, 64)) return false;
        nextMacroblock();
    }
    return true;
}

// Only the first four luma rows come from the stream; the rest of mb8 is what earlier
// commands left.
bool ipuPack()
{
    IpuCommandState& cs = ipuCommandState;
    IpuDecoderState& d = ipuDecoderState;
    while (cs.index < macroblockCount(cs.current)) {
        if (!readUnits(reinterpret_cast<u8*>(&d.mb8), 8)) return false;
        convertMacroblock(d, true);
        if (cs.current & cmdBit27) {
            MainConsole.WriteError("IPU: VQ not implemented");
            if (!sendMacroblock(d.rgb16, 32)) return false;
        } else if (!sendMacroblock(ipuIndexBuffer, 8)) {
            return false;
        }
        nextMacroblock();
    }
    return true;
}

void setUpIdec(u32 v)
{
    IpuDecoderState& d = ipuDecoderState;
    skipBits(v);
    ctrl() = (ctrl() & ~0x07000000u) | (1u << 24); // PCT 1: intra
    d.mpeg1 = ctrlBit(23);
    d.codingType = (ctrl() >> 24) & 7;
    d.intraVlcFormat = ctrlBit(21);
    d.qScaleType = ctrlBit(22);
    d.intraDcPrecision = (ctrl() >> 16) & 3;
    d.alternateScan = static_cast<u8>(ctrlBit(20));
    d.quantizerScale = (v >> 16) & 0x1f;
    d.framePredFrameDct = !(v & cmdBit24);
    d.signedOutput = (v & cmdBit25) != 0;
    d.idecBit26 = (v & cmdBit26) != 0;
    d.rgb16Output = (v & cmdBit27) != 0;
    d.dcReset = 1;
    ipuReg(IpuReg::TopHigh) = ipuHighBusy;
}

void setUpBdec(u32 v)
{
    IpuDecoderState& d = ipuDecoderState;
    skipBits(v);
    d.mpeg1 = ctrlBit(23);
    d.qScaleType = ctrlBit(22);
    d.intraVlcFormat = ctrlBit(21);
    d.alternateScan = static_cast<u8>(ctrlBit(20));
    d.intraDcPrecision = (ctrl() >> 16) & 3;
    d.codingType = 1;
    const u32 code = (v >> 16) & 0x1f;
    d.quantizerScale = d.qScaleType ? mpegNonLinearQuantizerScale[code] : code * 2;
    d.dcReset = (v & cmdBit26) != 0;
    d.macroblockModes = ((v & cmdBit27) ? 0x01 : 0x02) + ((v & cmdBit25) ? 0x20 : 0);
    std::memset(&d.mb8, 0, sizeof(d.mb8));
    std::memset(&d.mb16, 0, sizeof(d.mb16));
    ipuReg(IpuReg::TopHigh) = ipuHighBusy;
}

} // namespace

void ipuCommandStart(u32 value)
{
    ctrl() &= ~(ipuCtrlEcd | ipuCtrlScd);
    ipuCommandState = IpuCommandState();
    ipuCommandState.current = value;
    const u32 code = value >> 28;
    switch (code) {
    case Bclr:
        ipuClearInput(value);
        intcRaiseIrq(IntcSource::Ipu);
        ctrl() &= ~ipuCtrlBusy;
        return;
    case Idec:
        setUpIdec(value);
        break;
    case Bdec:
        setUpBdec(value);
        break;
    case Vdec:
    case Fdec:
        skipBits(value);
        ipuReg(IpuReg::CmdHigh) = ipuHighBusy;
        ipuReg(IpuReg::TopHigh) = ipuHighBusy;
        break;
    case Setiq:
        skipBits(value);
        break;
    case Setvq:
    case Csc:
    case Pack:
        break;
    case Setth:
        ipuThreshold[0] = value & 0xff;
        ipuThreshold[1] = (value >> 16) & 0xff;
        intcRaiseIrq(IntcSource::Ipu);
        ctrl() &= ~ipuCtrlBusy;
        return;
    default:
        // The IPU knows ten commands; the others do nothing, so that a guest waiting for BUSY
        // to clear carries on.
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning("IPU: command code %u of IPU_CMD %08x is undefined, ignored", code,
                                     value);
        ctrl() &= ~ipuCtrlBusy;
        return;
    }
    ctrl() |= ipuCtrlBusy;
    ipuRunCommand();
}

void ipuRunCommand()
{
    bool done;
    switch (ipuCommandState.current >> 28) {
    case Vdec:
        done = ipuVdec();
        break;
    case Fdec:
        done = ipuFdec();
        break;
    case Setiq:
        done = ipuReadQuantMatrix();
        break;
    case Setvq:
        done = ipuReadVqClut();
        break;
    case Csc:
        done = ipuCsc();
        break;
    case Pack:
        done = ipuPack();
        break;
    case Idec:
        done = ipuIdecRun();
        break;
    case Bdec:
        done = ipuBdecRun();
        break;
    default:
        // Nothing else has anything to run, and BUSY may only be set because the guest stored
        // it.
        return;
    }
    if (done) complete();
}
