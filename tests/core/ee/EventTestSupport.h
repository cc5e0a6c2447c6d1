// A machine for the event tests: reset, the DMAC enabled, the INTC and DMAC registers clear,
// and every time source other than the scheduled events kept far away, so that the deadline an
// event test leaves follows from the events alone.
#pragma once

#include <vector>

#include "EeTestSupport.h"

#include "core/base/EeEvents.h"
#include "core/base/Intc.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeEventHandlers.h"
#include "core/iop/IopCore.h"

struct HandlerCall {
    u32 event;
    u32 cycle;
};

class EventTestMachine : public EeGuestTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves cpuRegs.cycle to cycle and keeps the IOP, the hsync and vsync edges and the counter
    // event far from it.
    void QuietAt(u32 cycle);

public:
    static std::vector<HandlerCall> calls;
    // Run by the handler hook after recording, for handlers that raise further events.
    static void (*onHandler)(u32 event);
};
