#include "core/gs/GsRing.h"

#include <deque>
#include <mutex>
#include <thread>

#include "core/gs/GifUnit.h"

namespace
{

// The GIF packets the GS thread has not taken yet. The core thread queues, and whoever plays the
// GS thread (a test, or a wait of the core or VU1 thread) takes them under the lock.
std::mutex queueLock;
std::deque<GsRingPacket> queued;

// The VU1 thread's waits are recorded too.
std::mutex recordLock;

void record(const GsRingPacket& p)
{
    if (!StandInRecord::enabled) return;
    std::lock_guard<std::mutex> lock(recordLock);
    GsRingStandIn::packets.push_back(p);
}

void queue(const GsRingPacket& p)
{
    record(p);
    std::lock_guard<std::mutex> lock(queueLock);
    queued.push_back(p);
}

void transfer(u32 path, const u8* bytes, u32 size)
{
    if (GsRingStandIn::inspector) GsRingStandIn::inspector(path, bytes, size);
}

// Takes the spans of one VU1 packet: the continuations of a long run as they come, then the
// run's last span. False while the VU1 thread has not queued that last span yet.
bool takeVu1Packet(GifPathBuffer& p)
{
    for (;;) {
        GsPacketSpan span;
        {
            Threading::ScopedMutexLock lock(p.queueMutex);
            if (p.gsPackQueue.empty()) return false;
            span = p.gsPackQueue.front();
            p.gsPackQueue.pop_front();
        }
        if (span.size) transfer(p.pathIndex, p.buffer + span.offset, span.size);
        p.ReleasePending(span.size + span.skip);
        if (!span.continued) return true;
    }
}

} // namespace

namespace GsRingStandIn
{

u32 consume(u32 limit)
{
    std::lock_guard<std::mutex> lock(queueLock);
    u32 taken = 0;
    while (taken < limit && !queued.empty()) {
        const GsRingPacket& packet = queued.front();
        GifPathBuffer& p = gifUnit.path[packet.c & 3];
        if (packet.command == GsRingCommand::Vu1Packet) {
            if (!takeVu1Packet(p)) break;
        } else {
            if (packet.a != ~0u) transfer(packet.c, p.buffer + packet.a, packet.b);
            p.ReleasePending(packet.b);
        }
        queued.pop_front();
        ++taken;
    }
    return taken;
}

u32 unconsumed()
{
    std::lock_guard<std::mutex> lock(queueLock);
    return static_cast<u32>(queued.size());
}

void dropUnconsumed()
{
    std::lock_guard<std::mutex> lock(queueLock);
    queued.clear();
}

} // namespace GsRingStandIn

void gsRingSendPathPacket(u32 offset, u32 size, u32 path)
{
    queue({GsRingCommand::PathPacket, offset, size, path});
}

void gsRingSendVu1Packet(u32 path)
{
    queue({GsRingCommand::Vu1Packet, 0, 0, path});
}

void gsRingSendSkip(u32 path, u32 size)
{
    gifUnit.path[path & 3].AddPending(size);
    queue({GsRingCommand::PathPacket, ~0u, size, path});
}

void gsRingWaitGs(bool syncRegisters, bool weak, bool mtvu)
{
    if (StandInRecord::enabled) {
        std::lock_guard<std::mutex> lock(recordLock);
        GsRingStandIn::waitGsCalls.push_back(syncRegisters);
    }
    record({GsRingCommand::WaitGs, syncRegisters, weak, mtvu});
    // A full wait lets the GS thread execute everything it can (a VU1 packet may still wait for
    // the VU1 thread); a weak one returns once it has made some progress, and its caller looks
    // again.
    if (GsRingStandIn::consume(weak ? 1 : ~0u) == 0 && GsRingStandIn::unconsumed()) std::this_thread::yield();
}
