// The GIF: the single gate through which graphics data reaches the GS. Its three paths (VU1's
// XGKICK, VIF1's DIRECT and DIRECTHL, the GIF DMA channel and FIFO) are buffered, parsed by
// their GIF tags into GS packets, arbitrated with the hardware's priority, masking and
// interruption rules, and handed to the GS thread by offset and size. Runs on the core thread,
// except path 1 in MTVU mode, whose buffer the VU1 thread fills and queues itself.
#pragma once

#include <cstddef>
#include <deque>

#include "Utilities/Dependencies.h"
#include "Utilities/Threading.h"

class StateBuffer;

// Who submits a transfer; the low two bits are the path index.
enum GifTransferKind : u32 {
    GifTransferNone = 0,
    GifTransferXgkick = 0x100,     // VU1 XGKICK (on the VU1 thread in MTVU mode)
    GifTransferMtvuNotice = 0x200, // MTVU: one more path-1 packet is on its way
    GifTransferDirect = 0x301,     // VIF1 DIRECT
    GifTransferDirectHl = 0x401,   // VIF1 DIRECTHL
    GifTransferDma = 0x502,        // GIF DMA channel
    GifTransferFifo = 0x602,       // one quadword written to the GIF FIFO
};

enum GifPathState : u32 {
    GifPathIdle = 0,
    GifPathPacked = 1,
    GifPathReglist = 2,
    GifPathImage = 3,
    GifPathWait = 4, // path 3 after the end of a packet, until its source restarts it
};

// GIF_STAT bits.
namespace GifStat
{
enum : u32 {
    M3R = 1u << 0,
    M3P = 1u << 1,
    IMT = 1u << 2,
    PSE = 1u << 3,
    IP3 = 1u << 5,
    P3Q = 1u << 6,
    P2Q = 1u << 7,
    P1Q = 1u << 8,
    OPH = 1u << 9,
    ApathShift = 10,
    Apath = 3u << 10,
    DIR = 1u << 12,
};
}

// One decoded GIF tag, as saved: the words as read (FLG 3 rewritten to 2), the counters, the
// register nibbles, then the flags.
struct GifTagInfo {
    u32 words[4];
    u32 loopCount;  // NLOOP, counting down as loops are consumed
    u32 regCount;   // NREG (0 is 16) for PACKED and REGLIST; 0 for IMAGE
    u32 currentReg; // index into the register list within the current loop
    u32 length;     // bytes of data after the tag
    u32 cycles;     // estimate, kept and saved only
    u8 regs[16];
    bool hasAd;
    bool inProgress;
    u8 pad[2];

    void Decode(const void* tagWords, bool buildRegList);
    bool Eop() const { return words[0] & 0x8000; }
    u32 Flg() const { return (words[1] >> 26) & 3; }
};
static_assert(sizeof(GifTagInfo) == 56, "a saved GIF tag is 56 bytes");
static_assert(offsetof(GifTagInfo, regs) == 36 && offsetof(GifTagInfo, hasAd) == 52, "GIF tag layout");

// One GS packet as handed to the GS thread.
struct GsPacketSpan {
    u32 offset;
    u32 size; // all ones: a packet the VU1 thread queued (the span itself is in gsPackQueue)
    u32 cycles;
    u32 skip; // buffer space freed together with this packet (MTVU path only)
    bool done;
    // Only in gsPackQueue: the start of a VU1 run too long for the buffer, taken by the GS
    // thread together with the spans up to the run's last one.
    bool continued;
    u8 pad[2];
};
static_assert(sizeof(GsPacketSpan) == 20, "a saved packet span is 20 bytes");

static const u32 gifPathBufferSize = 0x900000;
static const u32 gifPathRealignLimit = 0x7ffc00;
static const u32 gsPacketQueued = 0xffffffff;

// The saved part of a path: 112 bytes from the pending count to the state.
struct GifPathRecord {
    u32 pendingToGs; // handed to the GS thread, not yet consumed by it (atomic)
    u8* buffer;
    u32 bufferSize;
    u32 realignLimit;
    u32 writeEnd;
    u32 parseOffset;
    u32 rewind; // path 3: bytes the last EOP gave back to the source
    GifTagInfo tag;
    GsPacketSpan span;
    u32 pathIndex;
    u32 state;
};
static_assert(sizeof(void*) != 4 || sizeof(GifPathRecord) == 112, "a saved path record is 112 bytes");
static_assert(offsetof(GifPathRecord, tag) == 28 && offsetof(GifPathRecord, span) == 84 &&
                  offsetof(GifPathRecord, pathIndex) == 104 && offsetof(GifPathRecord, state) == 108,
              "path record layout");

struct GifPathBuffer : GifPathRecord {
    u32 mtvuPacketCount = 0; // atomic: path-1 packets announced in MTVU mode, not yet in the ring
    Threading::Mutex queueMutex;
    std::deque<GsPacketSpan> gsPackQueue; // under queueMutex

    GifPathBuffer();
    ~GifPathBuffer();
    DeclareNoncopyableObject(GifPathBuffer);

    // Copies data in; returns the bytes taken (all of them unless the buffer cannot hold them).
    u32 CopyIn(const void* data, u32 size, bool aligned);
    void CompactBuffer();
    GsPacketSpan ParseNextPacket();
    bool IsFinished() const;
    bool IsMtvuPath() const;
    u32 GetPendingMtvuPackets() const;
    // VU1 thread, after each run.
    void QueueMtvuPacket();

    u32 Pending() const { return __atomic_load_n(&pendingToGs, __ATOMIC_ACQUIRE); }
    void AddPending(u32 n) { __atomic_add_fetch(&pendingToGs, n, __ATOMIC_ACQ_REL); }
    void ReleasePending(u32 n) { __atomic_sub_fetch(&pendingToGs, n, __ATOMIC_ACQ_REL); }
    // Data not parsed yet, or a packet not finished.
    bool HasWork() const { return parseOffset < writeEnd || (state != GifPathIdle && state != GifPathWait); }

    // Hands the span parsed so far to the GS thread and starts a new one at the parse offset.
    void HandOutSpan();

private:
    void WaitForGs(s64 needed, u32 start);
    void RestartSpan();
};

// One piece of a submitted transfer.
struct GifSource {
    const void* data;
    u32 size;
};

struct GifUnit {
    GifPathBuffer path[3];
    u64 queuedSignal = 0; // A+D data of a SIGNAL that came while CSR.SIGNAL was set
    bool signalQueued = false;
    u32* gifStat;
    u32 lastKind = GifTransferNone;

    GifUnit();
    DeclareNoncopyableObject(GifUnit);

    // Returns the bytes taken; a DMA source advances by this amount.
    u32 SubmitTransfer(u32 kind, const void* data, u32 size, bool aligned);
    // The same for a transfer that comes in pieces (an XGKICK wrapping past VU1 memory's end).
    u32 Submit(u32 kind, const GifSource* pieces, u32 count, bool aligned);
    u32 ProcessPaths(bool isDma);
    void FlushActivePacket();
    void ResetState(bool soft);

    bool CanTransferAny() const;
    bool CanTransferPath1() const;
    bool CanTransferPath2() const;
    bool CanTransferPath2HL() const;
    bool CanDoPath3() const;
    bool CanSlicePath3() const;
    bool IsPath3MaskedIdle() const;

    u32 Apath() const { return (*gifStat & GifStat::Apath) >> GifStat::ApathShift; }
    void SetApath(u32 n) { *gifStat = (*gifStat & ~GifStat::Apath) | (n << GifStat::ApathShift); }

private:
    void SendSpan(GifPathBuffer& p, const GsPacketSpan& span);
};

// Built on first use (it owns 27 MB of buffers); GIF_STAT lives in the EE register image.
GifUnit& gifUnitInstance();
extern GifUnit& gifUnit;

inline bool CanDoPath3()
{
    return gifUnit.CanDoPath3();
}

// Watches one A+D quadword of a packet; true when the packet must stop after it.
bool gifHandleAdRegister(const void* qword);

// The byte length of the GS packet at byteAddress in VU1 data memory (16 KB, wrapping); 0 when
// it reaches 16 KB.
u32 vu1GifPacketSize(u32 byteAddress, const u8* vu1Data);
// XGKICK: submits the packet at the VI register's quadword address, in two pieces when it runs
// past the end of VU1 data memory.
void vu1Xgkick(u32 viRegister, const u8* vu1Data);

// The "Gif Unit" savestate section.
void gifUnitSectionFreeze(StateBuffer& state);
