// The VU1 thread "MTVU": in MTVU mode VU1 runs beside the core thread. The core thread turns
// everything that touches VU1 into commands in a ring of 32-bit words (program starts, writes to
// VU1's micro and data memory, VIF1's row and column, VIF1 unpacks); the worker runs them in
// order and hands what VU1's XGKICKs put into path 1 to the GS thread. Whatever reads VU1 state
// on the core thread first waits until the worker is idle (mtvuWaitIdle).
//
// One producer (the core thread) and one consumer (the worker): the producer publishes a whole
// command with one release store of the write position, the consumer moves the read position
// past each command once it is done with its words.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"
#include "Utilities/Threading.h"
#include "core/vif/VifState.h"

// The first word of each command in the ring.
enum class Vu1WorkerCmd : u32 {
    Execute = 0,    // start PC (all ones: continue at TPC), VIF1 TOP, VIF1 ITOP
    WriteMicro = 1, // address, size in bytes, then the data words
    WriteData = 2,  // the same for data memory
    VifCol = 3,     // 4 words
    VifRow = 4,     // 4 words
    VifUnpack = 5,  // 8 words holding VIF1's 29 state bytes after row and column, CYCLE, MODE,
                    // NUM, MASK, ITOP, TOP, size in bytes, then the data words
    RingWrap = 6,   // the next command is at word 0
};

static const u32 mtvuRingWords = 0x400000;
static const u32 mtvuRingMask = mtvuRingWords - 1;
// The bytes of VifState that VifUnpack carries: from dataPos to unsignedFlag.
static const u32 mtvuUnpackStateOffset = offsetof(VifState, dataPos);
static const u32 mtvuUnpackStateBytes = 29;
static_assert(offsetof(VifState, unsignedFlag) + 1 - mtvuUnpackStateOffset == mtvuUnpackStateBytes,
              "an unpack carries VIF1's state from dataPos to unsignedFlag");

class Vu1WorkerThread final : public Threading::koThread
{
public:
    Vu1WorkerThread();
    ~Vu1WorkerThread() override;
    DeclareNoncopyableObject(Vu1WorkerThread);

    // Posts the event semaphore when it has no post pending, or when the worker is idle with
    // commands queued; what the GS thread does before it waits for a VU1 packet.
    void WakeUp();
    // Ends the thread after the batch it is on and waits for it (program exit, tests); what is
    // still queued stays for the next start.
    void Stop();
    // Runs what is queued on the calling thread, as the worker would; for the waits while the
    // worker thread is not started.
    void RunBatch();

    bool Busy() const { return busy.load(std::memory_order_acquire); }
    bool RingEmpty() const
    {
        return readPos.load(std::memory_order_acquire) == writePos.load(std::memory_order_acquire);
    }

    // 16 readable bytes after the last word: unpack code reads up to 16 bytes past its data.
    alignas(16) u32 ring[mtvuRingWords + 4];
    std::atomic<u32> readPos{0};
    std::atomic<bool> busy{false};
    std::atomic<u32> writePos{0};
    // Words written after writePos and not yet published (core thread only).
    u32 writeOffset = 0;
    Threading::Mutex busyMutex;
    // One post per finished VU1 run; the GS thread takes them.
    Threading::Semaphore packetReady;
    // VIF1's state and registers as the worker's unpacks and XTOP/XITOP see them.
    VifState vif;
    VifRegisterBlock vifRegs;
    // VU1's cycle counts of the last four runs, the next entry at cycleIndex.
    std::atomic<u32> cycleHistory[4];
    u32 cycleIndex = 0;

protected:
    void RunTask() override;

private:
    void RunCommands();
    void RunExecute(u32 startPc, u32 top, u32 itop);
    void RunUnpack(const u32* words);

    std::atomic<bool> m_stopRequested{false};
};

extern Vu1WorkerThread vu1Worker;

// Producers, on the core thread. Each reserves its words, writes them and publishes them.
// mtvuQueueExecute also announces the run's path-1 packet to the GIF in MTVU mode, wakes the
// worker and charges the EE an estimate of the run's time.
void mtvuQueueExecute(u32 startPc, u32 top, u32 itop);
void mtvuQueueMicroWrite(u32 address, const void* data, u32 size);
void mtvuQueueDataWrite(u32 address, const void* data, u32 size);
// The core thread's VIF1 row or column values.
void mtvuQueueVifRow(const u32* row);
void mtvuQueueVifCol(const u32* col);
// A VIF1 unpack whose data has all arrived, with VIF1's state as it is now.
void mtvuQueueVifUnpack(const VifRegisterBlock& regs, const void* data, u32 size);
// Returns once the ring has room for n more words at the write position, wrapping first when
// they would not fit before its end.
void mtvuReserveSpace(u32 n);
// Returns once the worker is idle and the ring empty.
void mtvuWaitIdle();
// Test seam: called as each mtvuWaitIdle begins.
inline void (*mtvuWaitIdleHook)();
// The average VU1 cycle count of the last four runs.
u32 mtvuAverageCycles();

// What the GS thread uses of the VU1 thread for a VU1 packet: the wake-up, and the packet-ready
// semaphore (posted once per finished run) with a plain and a timed wait (false on time-out).
void mtvuWakeUp();
void mtvuPostPacketReady();
void mtvuWaitPacketReady();
bool mtvuTryWaitPacketReady(u32 ms);
