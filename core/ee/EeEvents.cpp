#include "core/ee/EeEvents.h"

#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"

u32 eeEventDeadline;
bool eventTestBusy;
s32 iopCyclesOwed;
u32 iopSyncCycle;

namespace
{

// Clears the busy flag on every way out, also when the stop request leaves by exception.
class EventTestScope
{
public:
    EventTestScope() { eventTestBusy = true; }
    ~EventTestScope() { eventTestBusy = false; }
    DeclareNoncopyableObject(EventTestScope);
};

} // namespace

void eeEventTest()
{
    EventTestScope busy;
    eeEventDeadline = cpuRegs.cycle + eeEventTestMaxInterval;
    eeCpu->TestStopRequest();
}
