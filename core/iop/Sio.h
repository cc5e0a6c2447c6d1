// Stand-in for the serial ports SIO0 and SIO2, the least the IOP register pages reach: SIO0's
// four registers with a port that answers every byte with 0xff (nothing plugged in), SIO2's
// register fields, and the bytes and control words they are handed, recorded for tests. SIO and
// SIO2 replace it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/iop/IopEvents.h"
#include "core/iop/IopHw.h"

struct SioState {
    u16 statReg;
    u16 modeReg;
    u16 ctrlReg;
    u16 baudReg;
};
inline SioState sio;

struct Sio2State {
    u32 recv1;
    u32 send1[4];
    u32 send2[4];
    u32 send3[16];
    u32 recv3;
    u32 ctrl;
    u32 reg8280;
    u32 reg8278;
    u32 reg827c;
    u32 packetSize; // SIO0's count of the bytes of the last packet, read back through recv3
};
inline Sio2State sio2;

namespace SioStandIn
{
struct Byte {
    u8 value;
    bool fromDma;
};
inline std::vector<Byte> sioWrites;
inline std::vector<Byte> sio2SerialIns;
inline std::vector<u32> sio2Ctrls;
// IOP DMA channels 11 (in) and 12 (out) started: MADR, BCR, CHCR.
struct DmaStart {
    bool out;
    u32 madr, bcr, chcr;
};
inline std::vector<DmaStart> sio2DmaStarts;
} // namespace SioStandIn

inline u8 sioRead8()
{
    return 0xff;
}

inline void sioWrite8(u8 value, bool fromDma)
{
    if (StandInRecord::enabled) SioStandIn::sioWrites.push_back({value, fromDma});
}

inline void sioReset()
{
    sio = SioState();
    sio.statReg = 5;
}

inline void sio2SerialIn(u8 value, bool fromDma)
{
    if (StandInRecord::enabled) SioStandIn::sio2SerialIns.push_back({value, fromDma});
}

// No device answered: there are no answer bytes.
inline u8 sio2FifoOut()
{
    return 0;
}

// Bit 0 set ends a transfer (interrupt line 17 at once); clear, it resets SIO2 and SIO0's port.
inline void sio2SetCtrl(u32 value)
{
    if (StandInRecord::enabled) SioStandIn::sio2Ctrls.push_back(value);
    sio2.ctrl = value;
    if (value & 1) {
        iopRaiseIrq(IopIrq::Sio2);
        sio2.ctrl = value & ~1u;
    } else {
        sio.ctrlReg = 0x40;
        sio.statReg = 5;
    }
}

// The status of the memory-card command just started goes out once; then the packet size.
inline u32 sio2ReadRecv3()
{
    const u32 status = sio2.recv3;
    if (status == 0x83 || status == 0x8b || status == 0x8c) {
        sio2.packetSize = status;
        sio2.recv3 = 0;
        return status;
    }
    return sio2.packetSize << 16;
}

// The SIO2 DMA transfers: nothing moves yet, and the channel stays busy.
inline void sio2DmaIn(u32 madr, u32 bcr, u32 chcr)
{
    if (StandInRecord::enabled) SioStandIn::sio2DmaStarts.push_back({false, madr, bcr, chcr});
}
inline void sio2DmaOut(u32 madr, u32 bcr, u32 chcr)
{
    if (StandInRecord::enabled) SioStandIn::sio2DmaStarts.push_back({true, madr, bcr, chcr});
}

// IOP events 11 and 12: DMA channels 11 and 12 are done.
inline void sio2InDmaDone()
{
    iopDmaClearBusy(0x1f801548);
    iopDicr2Raise(4);
}
inline void sio2OutDmaDone()
{
    iopDmaClearBusy(0x1f801558);
    iopDicr2Raise(5);
}
