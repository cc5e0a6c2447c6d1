/*
 * Filters the recorded ring packets down to the ones the GIF tests compare, and returns the global
 * machine state to a known start.
 */
#include "GifTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"

std::vector<RingPacket> gifRingPackets(bool withWaits)
{
    std::vector<RingPacket> out;
    for (const GsRingPacket& p : GsRingTap::packets) {
        const bool gif = p.command == GsRingCommand::PathPacket || p.command == GsRingCommand::Vu1Packet;
        if (gif || p.command == GsRingCommand::Reset || (withWaits && p.command == GsRingCommand::WaitGs))
            out.push_back({p.command, p.a, p.b, p.c});
    }
    return out;
}

void resetGifMachine()
{
    coreConfig = CoreConfig();
    GsRingTap::dropUnconsumed();
    // An inspector may hold references to a test's locals, so it must not outlive that test.
    GsRingTap::inspector = nullptr;
    gifUnit.ResetState(false);
    // Cleared after ResetState, so nothing the reset may record is left over.
    GsRingTap::packets.clear();
    GsRingTap::waitGsCalls.clear();
    std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
    gsReg64(gsRegCsr) = gsCsrResetValue;
    gsReg64(gsRegImr) = gsImrResetValue;
    intcStat() = 0;
    vif1State = VifState();
}
