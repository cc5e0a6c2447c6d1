// Stand-in for the PS1 CD-ROM controller, the least the IOP register page and event test reach:
// its four 8-bit registers at 0x1f801800-0x1f801803, its reset and the handlers of IOP events 17
// and 18. There is no disc: reads give 0; writes, resets and handler runs are recorded. The
// controller replaces it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"

namespace PsxCdromStandIn
{
struct Access {
    int reg;
    bool write;
    u8 value;
};
inline std::vector<Access> accesses;
inline int resets;
// Channel 3 transfers started: MADR, BCR, CHCR.
struct DmaStart {
    u32 madr, bcr, chcr;
};
inline std::vector<DmaStart> dmaStarts;
// IOP events run, by number.
inline std::vector<u32> iopEvents;

template <int Reg> u8 read()
{
    if (StandInRecord::enabled) accesses.push_back({Reg, false, 0});
    return 0;
}
template <int Reg> void write(u8 value)
{
    if (StandInRecord::enabled) accesses.push_back({Reg, true, value});
}
} // namespace PsxCdromStandIn

inline u8 psxCdromRegRead0()
{
    return PsxCdromStandIn::read<0>();
}
inline u8 psxCdromRegRead1()
{
    return PsxCdromStandIn::read<1>();
}
inline u8 psxCdromRegRead2()
{
    return PsxCdromStandIn::read<2>();
}
inline u8 psxCdromRegRead3()
{
    return PsxCdromStandIn::read<3>();
}
inline void psxCdromRegWrite0(u8 value)
{
    PsxCdromStandIn::write<0>(value);
}
inline void psxCdromRegWrite1(u8 value)
{
    PsxCdromStandIn::write<1>(value);
}
inline void psxCdromRegWrite2(u8 value)
{
    PsxCdromStandIn::write<2>(value);
}
inline void psxCdromRegWrite3(u8 value)
{
    PsxCdromStandIn::write<3>(value);
}

// IOP DMA channel 3 was started; the drive's read completion ends it.
inline void psxCdromDma(u32 madr, u32 bcr, u32 chcr)
{
    if (StandInRecord::enabled) PsxCdromStandIn::dmaStarts.push_back({madr, bcr, chcr});
}

inline void psxCdromReset()
{
    if (StandInRecord::enabled) ++PsxCdromStandIn::resets;
}

// IOP event 17.
inline void psxCdromCommandIrq()
{
    if (StandInRecord::enabled) PsxCdromStandIn::iopEvents.push_back(17);
}

// IOP event 18.
inline void psxCdromReadIrq()
{
    if (StandInRecord::enabled) PsxCdromStandIn::iopEvents.push_back(18);
}
