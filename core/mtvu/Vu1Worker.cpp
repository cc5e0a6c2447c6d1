#include "core/mtvu/Vu1Worker.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "Utilities/Console.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/PageFaultSource.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifUnit.h"
#include "core/memory/WrappedCopy.h"
#include "core/vif/VifUnpack.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"

Vu1WorkerThread vu1Worker;

namespace
{

const u32 vuMemoryBytes = 0x4000;
const u32 cycleChargeCap = 3000;

u32 wordsFor(u32 bytes)
{
    return (bytes + 3) / 4;
}

Vu1WorkerThread& worker()
{
    return vu1Worker;
}

// Set while this thread runs the worker's commands: whatever they call that waits for the worker
// is already in order behind what came before.
thread_local bool runningCommands = false;

// One step of a producer's wait: the worker is woken when it is idle with commands queued, then
// the caller sleeps until the worker's batch ends. Without the thread the caller runs the batch.
void waitStep()
{
    Vu1WorkerThread& w = worker();
    if (!w.IsRunning()) {
        w.RunBatch();
        return;
    }
    if (!w.Busy() && !w.RingEmpty() && w.EventSemaphore().Count() == 0) w.EventSemaphore().Post();
    w.busyMutex.Wait();
    // The worker may not have taken the mutex yet: let it run.
    if (!w.Busy()) std::this_thread::yield();
}

u32 readPosition()
{
    return worker().readPos.load(std::memory_order_acquire);
}

// The reader is ahead of the write position, on the previous lap, and would be overwritten by
// words up to write position + n.
bool readerWithin(u32 write, u32 n)
{
    const u32 r = readPosition();
    return r > write && r <= write + n;
}

// Publishing a write position of 0 while the reader is at word 0 or still on the previous lap
// would make the unread ring look empty when the reader gets to 0: it waits for the reader to
// come into this lap first.
void waitBeforePublishingZero(u32 write)
{
    for (;;) {
        const u32 r = readPosition();
        if (r != 0 && r <= write) return;
        waitStep();
    }
}

u32* commandAt(u32 n)
{
    mtvuReserveSpace(n);
    Vu1WorkerThread& w = worker();
    return &w.ring[w.writePos.load(std::memory_order_relaxed) + w.writeOffset];
}

void publish(u32 n)
{
    Vu1WorkerThread& w = worker();
    const u32 end = w.writePos.load(std::memory_order_relaxed) + w.writeOffset + n;
    if (end == mtvuRingWords) waitBeforePublishingZero(end - n);
    w.writeOffset = 0;
    w.writePos.store(end & mtvuRingMask, std::memory_order_release);
}

void queueWrite(Vu1WorkerCmd cmd, u32 address, const void* data, u32 size)
{
    const u32 n = wordsFor(size) + 3;
    u32* p = commandAt(n);
    p[0] = static_cast<u32>(cmd);
    p[1] = address;
    p[2] = size;
    p[n - 1] = 0; // the tail of the last word
    std::memcpy(p + 3, data, size);
    publish(n);
}

void queueCopy(Vu1WorkerCmd cmd, const u32* values)
{
    u32* p = commandAt(5);
    p[0] = static_cast<u32>(cmd);
    std::memcpy(p + 1, values, 16);
    publish(5);
}

} // namespace

Vu1WorkerThread::Vu1WorkerThread() : koThread(L"MTVU"), vif(), vifRegs()
{
    for (std::atomic<u32>& c : cycleHistory)
        c.store(0, std::memory_order_relaxed);
}

Vu1WorkerThread::~Vu1WorkerThread()
{
    runDestructorGuarded(L"Vu1WorkerThread::~Vu1WorkerThread", [this] { Stop(); });
}

void Vu1WorkerThread::WakeUp()
{
    if (EventSemaphore().Count() == 0 || (!Busy() && !RingEmpty())) EventSemaphore().Post();
}

void Vu1WorkerThread::Stop()
{
    if (!IsRunning()) return;
    m_stopRequested.store(true, std::memory_order_release);
    EventSemaphore().Post();
    Block();
    m_stopRequested.store(false, std::memory_order_release);
}

void Vu1WorkerThread::RunTask()
{
    // The fault handler needs its own stack, whatever depth VU1's work has reached.
    PageFaultThreadScope faultScope;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        EventSemaphore().WaitWithoutYield();
        RunBatch();
    }
}

void Vu1WorkerThread::RunBatch()
{
    Threading::ScopedMutexLock lock(busyMutex);
    busy.store(true, std::memory_order_release);
    runningCommands = true;
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle()
        {
            runningCommands = false;
            busy.store(false, std::memory_order_release);
        }
    } idle{busy};
    RunCommands();
}

void Vu1WorkerThread::RunCommands()
{
    u32 r = readPos.load(std::memory_order_relaxed);
    while (r != writePos.load(std::memory_order_acquire)) {
        const u32* p = &ring[r];
        u32 n = 0;
        switch (static_cast<Vu1WorkerCmd>(p[0])) {
        case Vu1WorkerCmd::Execute:
            // Its words are copied out: the producer may reuse them while VU1 runs.
            n = 4;
            readPos.store((r + n) & mtvuRingMask, std::memory_order_release);
            RunExecute(p[1], p[2], p[3]);
            break;
        case Vu1WorkerCmd::WriteMicro: {
            const u32 address = p[1] & (vuMemoryBytes - 1), size = p[2];
            n = 3 + wordsFor(size);
            wrappedRanges(vuMemoryBytes, address, size,
                          [](u32 offset, u32 bytes) { vu1Provider->Clear(offset, bytes); });
            wrappedWrite(VU1.microMem, vuMemoryBytes, address, p + 3, size);
            break;
        }
        case Vu1WorkerCmd::WriteData:
            n = 3 + wordsFor(p[2]);
            wrappedWrite(VU1.dataMem, vuMemoryBytes, p[1] & (vuMemoryBytes - 1), p + 3, p[2]);
            break;
        case Vu1WorkerCmd::VifCol:
            n = 5;
            std::memcpy(vif.col, p + 1, 16);
            break;
        case Vu1WorkerCmd::VifRow:
            n = 5;
            std::memcpy(vif.row, p + 1, 16);
            break;
        case Vu1WorkerCmd::VifUnpack:
            n = 16 + wordsFor(p[15]);
            RunUnpack(p);
            break;
        case Vu1WorkerCmd::RingWrap:
            readPos.store(0, std::memory_order_release);
            r = 0;
            continue;
        }
        r = (r + n) & mtvuRingMask;
        readPos.store(r, std::memory_order_release);
    }
}

void Vu1WorkerThread::RunExecute(u32 startPc, u32 top, u32 itop)
{
    VuCoreState& vu = VU1;
    vu.cycleCount = 0;
    vifRegs.top = top;
    vifRegs.itop = itop;
    if (startPc != 0xffffffff) vu.VI[REG_TPC].UL = startPc;
    vu1Provider->Execute(vuWaitSlicePairs);
    gifUnit.path[0].QueueMtvuPacket();
    mtvuPostPacketReady();
    cycleHistory[cycleIndex].store(vu.cycleCount, std::memory_order_release);
    cycleIndex = (cycleIndex + 1) & 3;
}

void Vu1WorkerThread::RunUnpack(const u32* p)
{
    std::memcpy(reinterpret_cast<u8*>(&vif) + mtvuUnpackStateOffset, p + 1, mtvuUnpackStateBytes);
    vifRegs.cycle = p[9];
    vifRegs.mode = p[10];
    vifRegs.num = p[11];
    vifRegs.mask = p[12];
    vifRegs.itop = p[13];
    vifRegs.top = p[14];
    // The unpack routines read VIF1 through its targets: the worker's copies while it runs.
    const VifUnpackTarget coreTargets = vifUnpackTargets[1];
    vifUnpackTargets[1] = {&vif, &vifRegs};
    struct Restore {
        VifUnpackTarget saved;
        ~Restore() { vifUnpackTargets[1] = saved; }
    } restore{coreTargets};
    vifUnpackExecute(1, reinterpret_cast<const u8*>(p + 16));
}

void mtvuReserveSpace(u32 n)
{
    Vu1WorkerThread& w = worker();
    const u32 write = w.writePos.load(std::memory_order_relaxed);
    if (write + n > mtvuRingWords) {
        while (readerWithin(write, 1))
            waitStep();
        w.ring[write + w.writeOffset] = static_cast<u32>(Vu1WorkerCmd::RingWrap);
        waitBeforePublishingZero(write);
        w.writeOffset = 0;
        w.writePos.store(0, std::memory_order_release);
    }
    const u32 at = w.writePos.load(std::memory_order_relaxed);
    while (readerWithin(at, n))
        waitStep();
}

void mtvuQueueExecute(u32 startPc, u32 top, u32 itop)
{
    u32* p = commandAt(4);
    p[0] = static_cast<u32>(Vu1WorkerCmd::Execute);
    p[1] = startPc;
    p[2] = top;
    p[3] = itop;
    publish(4);
    if (coreConfig.MtvuMode()) gifUnit.SubmitTransfer(GifTransferMtvuNotice, nullptr, 0, true);
    worker().WakeUp();
    cpuRegs.cycle += coreConfig.Speedhacks.VUCycleSteal * std::min(mtvuAverageCycles(), cycleChargeCap);
}

void mtvuQueueMicroWrite(u32 address, const void* data, u32 size)
{
    queueWrite(Vu1WorkerCmd::WriteMicro, address, data, size);
}

void mtvuQueueDataWrite(u32 address, const void* data, u32 size)
{
    queueWrite(Vu1WorkerCmd::WriteData, address, data, size);
}

void mtvuQueueVifRow(const u32* row)
{
    queueCopy(Vu1WorkerCmd::VifRow, row);
}

void mtvuQueueVifCol(const u32* col)
{
    queueCopy(Vu1WorkerCmd::VifCol, col);
}

void mtvuQueueVifUnpack(const VifRegisterBlock& regs, const void* data, u32 size)
{
    const u32 n = wordsFor(size) + 16;
    u32* p = commandAt(n);
    p[0] = static_cast<u32>(Vu1WorkerCmd::VifUnpack);
    std::memset(p + 1, 0, 32);
    std::memcpy(p + 1, reinterpret_cast<const u8*>(&vif1State) + mtvuUnpackStateOffset, mtvuUnpackStateBytes);
    p[9] = regs.cycle;
    p[10] = regs.mode;
    p[11] = regs.num;
    p[12] = regs.mask;
    p[13] = regs.itop;
    p[14] = regs.top;
    p[15] = size;
    p[n - 1] = 0;
    std::memcpy(p + 16, data, size);
    publish(n);
    worker().WakeUp();
}

void mtvuWaitIdle()
{
    if (mtvuWaitIdleHook) mtvuWaitIdleHook();
    if (runningCommands) return;
    Vu1WorkerThread& w = worker();
    for (;;) {
        if (!w.Busy() && w.RingEmpty()) return;
        waitStep();
    }
}

void mtvuWakeUp()
{
    worker().WakeUp();
}

void mtvuPostPacketReady()
{
    worker().packetReady.Post();
}

void mtvuWaitPacketReady()
{
    worker().packetReady.WaitWithoutYield();
}

bool mtvuTryWaitPacketReady(u32 ms)
{
    return worker().packetReady.WaitWithoutYield(wxTimeSpan::Milliseconds(ms));
}

u32 mtvuAverageCycles()
{
    u64 sum = 0;
    for (const std::atomic<u32>& c : worker().cycleHistory)
        sum += c.load(std::memory_order_acquire);
    return static_cast<u32>(sum / 4);
}
