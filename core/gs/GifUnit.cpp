/*
 * Collects packets for the three GIF paths, decides which path holds the GIF and passes parsed
 * data to the GS thread. Submit checks whether the path may take data, CopyIn appends it to that
 * path's buffer, and ProcessPaths has ParseNextPacket walk the tags and sends the packets it
 * returns through the GS ring. GIF_STAT holds the active path, and a queued SIGNAL holds up the
 * unit. Sent bytes count as pending and must not be overwritten until the GS thread has consumed
 * them. With MTVU on, path 1's buffer is the VU1 thread's.
 */
#include "core/gs/GifUnit.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"

namespace
{

const u32 gifCtrlAddress = 0x10003000;
const u32 gifModeAddress = 0x10003010;
const u32 gifStatAddress = 0x10003020;

const u32 csrSignal = 1u << 0;
const u32 csrFinish = 1u << 1;
const u32 imrSigmsk = 1u << 8;
const u32 imrFinishmsk = 1u << 9;

const u8 regAd = 0xe;
const u8 regBitbltbuf = 0x50;
const u8 regTrxreg = 0x52;
const u8 regTrxdir = 0x53;
const u8 regSignal = 0x60;
const u8 regFinish = 0x61;
const u8 regLabel = 0x62;

const u32 vu1DataBytes = 0x4000;

bool gifReverseHack()
{
    return coreConfig.Gamefixes.GIFReverseHack;
}

void diagWarning(const char* text)
{
    if (diagConsoleEnabled) DiagConsole.WriteWarning("%s", text);
}

u32 load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u64 load64(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Quadwords of data after a tag, from its first two words.
u32 tagDataQuadwords(u32 w0, u32 w1)
{
    const u32 nloop = w0 & 0x7fff;
    // An NREG of 0 stands for 16. With NLOOP 3 and NREG 5, packed data takes 15 quadwords, a
    // register list puts two values in a quadword and takes 8, and image data takes 3, as NREG
    // does not count there.
    const u32 nreg = (w1 >> 28) ? (w1 >> 28) : 16;
    switch ((w1 >> 26) & 3) {
    case 0:
        return nloop * nreg;
    case 1:
        return (nloop * nreg + 1) / 2;
    default:
        return nloop;
    }
}

// Large aligned copies bypass the cache: the GS thread reads them much later, from another core.
void copyIntoBuffer(u8* dest, const void* src, u32 size, bool aligned)
{
    const u32 blocks = size / 32;
    // Below 64 blocks, 2048 bytes, the plain copy is used. The streaming path needs both pointers
    // on 16 bytes, because _mm_load_ps and _mm_stream_ps fault on other addresses.
    if (!aligned || blocks < 64 || (reinterpret_cast<uptr>(dest) & 15) ||
        (reinterpret_cast<uptr>(src) & 15)) {
        fastMemCopy(dest, src, size);
        return;
    }
    const float* s = static_cast<const float*>(src);
    float* d = reinterpret_cast<float*>(dest);
    for (u32 i = 0; i < blocks; ++i, s += 8, d += 8) {
        _mm_stream_ps(d, _mm_load_ps(s));
        _mm_stream_ps(d + 4, _mm_load_ps(s + 4));
    }
    // Streaming stores are weakly ordered; the fence makes them visible before the offsets of this
    // data reach the GS thread.
    _mm_sfence();
    if (size % 32) std::memcpy(d, s, size % 32);
}

} // namespace

// --- tags --------------------------------------------------------------------------------------

void GifTagInfo::Decode(const void* tagWords, bool buildRegList)
{
    std::memcpy(words, tagWords, sizeof(words));
    loopCount = words[0] & 0x7fff;
    currentReg = 0;
    hasAd = false;
    inProgress = true;
    std::memset(regs, 0, sizeof(regs));
    const u32 nreg = words[1] >> 28;
    switch (Flg()) {
    case 0:
        regCount = nreg ? nreg : 16;
        length = loopCount * regCount * 16;
        cycles = length * 2;
        if (buildRegList) {
            for (u32 i = 0; i < 16; ++i) {
                // Sixteen 4-bit descriptors, eight to a word: number 9 comes from bits 4 to 7 of
                // words[3]. One A+D among them, even past regCount, sends the tag through the
                // parser's one-by-one route, which takes the same number of bytes.
                regs[i] = (words[2 + i / 8] >> ((i % 8) * 4)) & 0xf;
                if (regs[i] == regAd) hasAd = true;
            }
        }
        break;
    case 1:
        regCount = nreg ? nreg : 16;
        length = (loopCount * regCount + 1) / 2 * 16;
        cycles = length * 4;
        break;
    default:
        regCount = 0;
        length = loopCount * 16;
        cycles = length * 4;
        words[1] = (words[1] & ~(3u << 26)) | (2u << 26);
        break;
    }
}

// --- A+D tracking ------------------------------------------------------------------------------

bool gifHandleAdRegister(const void* qword)
{
    // Follows the registers that have effects on the EE side; the quadword itself still goes to
    // the GS thread. The low 8 bytes are the data and byte 8 is the register number. True asks the
    // parser to stop, because a second SIGNAL has been queued.
    const u8* q = static_cast<const u8*>(qword);
    const u64 data = load64(q);
    const u32 id = static_cast<u32>(data);
    const u32 idMask = static_cast<u32>(data >> 32);
    u32* siglblid = reinterpret_cast<u32*>(&gsPrivRegs[gsRegSiglblid]);
    switch (q[8]) {
    case regBitbltbuf:
        std::memcpy(&vif1State.gsTransfer[0], &data, 8);
        break;
    case regTrxreg:
        std::memcpy(&vif1State.gsTransfer[2], &data, 8);
        break;
    case regTrxdir: {
        if ((data & 3) != 1) break;
        const u32 spsm = (vif1State.gsTransfer[0] >> 24) & 0x3f;
        static const u32 bitsPerPixel[4] = {32, 24, 16, 8};
        u32 bits = 32;
        if ((spsm & 7) < 4)
            bits = bitsPerPixel[spsm & 7];
        else
            MainConsole.WriteLine("Illegal format for GS upload: SPSM=0%02o", spsm);
        const u32 width = vif1State.gsTransfer[2] & 0xfff;
        const u32 height = vif1State.gsTransfer[3] & 0xfff;
        // Uses the BITBLTBUF and TRXREG values kept from earlier writes: 256 by 64 pixels at 16
        // bits make 2048 quadwords. A remainder is dropped.
        vif1State.downloadQwc = static_cast<u32>(u64(width) * height * bits / 128);
        break;
    }
    case regSignal:
        // The guest has not yet cleared the first SIGNAL, so SIGLBLID must keep its ID. One
        // further SIGNAL is held in queuedSignal and halts the unit.
        if (gsCsr() & csrSignal) {
            if (gifUnit.signalQueued) break;
            gifUnit.queuedSignal = data;
            gifUnit.signalQueued = true;
            return true;
        }
        // Just the bits set in idMask change: ID 0x1234 with mask 0x00ff turns 0xabcd into 0xab34.
        siglblid[0] = (id & idMask) | (siglblid[0] & ~idMask);
        if (!(gsImr() & imrSigmsk)) intcRaiseIrq(IntcSource::Gs);
        gsCsr() |= csrSignal;
        break;
    case regFinish:
        // Its interrupt is raised at the end of ProcessPaths, after the packets have been sent.
        gsCsr() |= csrFinish;
        break;
    case regLabel:
        siglblid[1] = (id & idMask) | (siglblid[1] & ~idMask);
        break;
    default:
        break;
    }
    return false;
}

// --- one path ----------------------------------------------------------------------------------

GifPathBuffer::GifPathBuffer() : GifPathRecord()
{
    // Sixteen-byte alignment lets copyIntoBuffer stream into it; the destructor has to free it
    // with the same alignment.
    buffer = static_cast<u8*>(::operator new[](gifPathBufferSize, std::align_val_t(16)));
    bufferSize = gifPathBufferSize;
    realignLimit = gifPathRealignLimit;
}

GifPathBuffer::~GifPathBuffer()
{
    ::operator delete[](buffer, std::align_val_t(16));
}

bool GifPathBuffer::IsMtvuPath() const
{
    return pathIndex == 0 && coreConfig.MtvuMode();
}

u32 GifPathBuffer::GetPendingMtvuPackets() const
{
    return __atomic_load_n(&mtvuPacketCount, __ATOMIC_ACQUIRE);
}

// Path 1 under MTVU is judged by the count of announced packets, as its offsets belong to the VU1
// thread. The others must have parsed all their bytes and stand between packets.
bool GifPathBuffer::IsFinished() const
{
    if (IsMtvuPath()) return GetPendingMtvuPackets() == 0;
    return parseOffset >= writeEnd && (state == GifPathIdle || state == GifPathWait);
}

void GifPathBuffer::RestartSpan()
{
    span = GsPacketSpan();
    span.offset = parseOffset;
}

void GifPathBuffer::QueueMtvuPacket()
{
    {
        Threading::ScopedMutexLock lock(queueMutex);
        AddPending(span.size + span.skip);
        gsPackQueue.push_back(span);
    }
    RestartSpan();
}

// Sends what has been parsed so far although its packet may not have ended; the bytes that follow
// go into a fresh span.
void GifPathBuffer::HandOutSpan()
{
    if (span.size == 0 && span.skip == 0) return;
    if (IsMtvuPath()) {
        span.continued = true;
        QueueMtvuPacket();
        return;
    }
    // Pending goes up first: the GS thread could otherwise consume the bytes before they are
    // counted.
    AddPending(span.size);
    gsRingSendPathPacket(span.offset, span.size, pathIndex);
    RestartSpan();
}

// Waits until the GS thread no longer holds any byte the caller is about to overwrite: needed is
// how many bytes below start must have been consumed.
void GifPathBuffer::WaitForGs(s64 needed, u32 start)
{
    // Pending bytes are the last ones below start. With start 1000, no skip and 300 pending, the
    // first 700 are free; a need of 800 waits until pending is down to 200. The sum is signed, as
    // pending plus skip can exceed start.
    while (s64(start) - span.skip - Pending() < needed)
        gsRingWaitGs(false, true, IsMtvuPath());
}

// Moves the unsent span and the unparsed bytes to the front of the buffer. Offsets taken before
// the call are stale afterwards.
void GifPathBuffer::CompactBuffer()
{
    u32 start = parseOffset - span.size;
    u32 keep = writeEnd - start;
    // A VU1 run's skip is released only with the run's span: when the GS thread alone cannot
    // free the destination, the run so far goes ahead as a continuation.
    if (IsMtvuPath() && s64(start) - span.skip < s64(std::min(keep, start))) {
        HandOutSpan();
        start = parseOffset;
        keep = writeEnd - start;
    }
    WaitForGs(std::min(keep, start), start);
    // Pads the pending count as if the old data had reached realignLimit, where CopyIn takes the
    // buffer to wrap. From start 600 with a limit of 1000, 400 is added.
    if (start < realignLimit) {
        const u32 gap = realignLimit - start;
        if (IsMtvuPath())
            span.skip += gap;
        else
            gsRingSendSkip(pathIndex, gap);
    }
    if (keep > start)
        std::memmove(buffer, buffer + start, keep);
    else if (keep)
        fastMemCopy(buffer, buffer + start, keep);
    writeEnd -= start;
    parseOffset = span.size;
    span.offset = 0;
}

// Returns the bytes stored, fewer than size when even a compacted buffer cannot hold them. Can
// block until the GS thread has consumed older data.
u32 GifPathBuffer::CopyIn(const void* data, u32 size, bool aligned)
{
    if (u64(writeEnd) + size > bufferSize) {
        CompactBuffer();
        // What stays after compaction is the span not yet handed out: a packet that never ends
        // would keep growing it, so it goes to the GS thread first. Only the path that holds
        // the GIF may send part of a packet.
        if (u64(writeEnd) + size > bufferSize && (IsMtvuPath() || gifUnit.Apath() == pathIndex + 1)) {
            HandOutSpan();
            CompactBuffer();
        }
        if (u64(writeEnd) + size > bufferSize) {
            if (diagConsoleEnabled)
                DiagConsole.WriteWarning("Gif Unit - path %u buffer full, %u bytes dropped", pathIndex + 1,
                                         u32(u64(writeEnd) + size - bufferSize));
            size = bufferSize - writeEnd;
        }
    }
    for (;;) {
        // At 0 or above, the unread bytes lie below the span and the append cannot touch them. A
        // negative value means bytes from before the last compaction are still unread, counted
        // back from realignLimit: with limit 1000 and free -300, the append must stop below 700.
        const s64 free = s64(parseOffset) - span.size - span.skip - Pending();
        if (free >= 0 || s64(realignLimit) + free > s64(writeEnd) + size) break;
        // A VU1 run whose skip the GS thread cannot release blocks only itself: send it ahead.
        if (IsMtvuPath() &&
            s64(realignLimit) + s64(parseOffset) - span.size - span.skip <= s64(writeEnd) + size &&
            s64(parseOffset) - span.size - span.skip < 0) {
            HandOutSpan();
            continue;
        }
        gsRingWaitGs(false, true, IsMtvuPath());
    }
    copyIntoBuffer(buffer + writeEnd, data, size, aligned);
    writeEnd += size;
    return size;
}

// Walks tags from parseOffset up to an EOP. A result with done set is a whole packet, or a marker
// for path 1 under MTVU; without done it is the span so far, which stays in place and grows when
// more data arrives.
GsPacketSpan GifPathBuffer::ParseNextPacket()
{
    if (GetPendingMtvuPackets()) {
        __atomic_sub_fetch(&mtvuPacketCount, 1, __ATOMIC_ACQ_REL);
        GsPacketSpan queued = GsPacketSpan();
        queued.size = gsPacketQueued;
        queued.done = true;
        return queued;
    }
    // The VU1 thread owns this path's buffer: nothing announced, nothing to send.
    if (IsMtvuPath()) {
        GsPacketSpan none = GsPacketSpan();
        none.done = true;
        return none;
    }
    const u32 stat = *gifUnit.gifStat;
    for (;;) {
        if (!tag.inProgress) {
            if (writeEnd - parseOffset < 16) return span;
            if (parseOffset > realignLimit) CompactBuffer();
            tag.Decode(buffer + parseOffset, true);
            state = tag.Flg() + 1;
            // Without A+D a tag is taken whole or not at all: NLOOP 100 of image data waits for
            // 1616 bytes. Clearing inProgress makes the next call decode the tag again.
            if (!tag.hasAd && u64(parseOffset) + 16 + tag.length > writeEnd) {
                tag.inProgress = false;
                return span;
            }
            span.size += 16;
            parseOffset += 16;
            span.cycles += tag.cycles + 2;
        }
        if (tag.hasAd) {
            bool stop = false;
            // currentReg and loopCount keep the place inside the tag, so running out of data here
            // resumes at the same register.
            while (tag.loopCount) {
                if (writeEnd - parseOffset < 16) return span;
                if (tag.regs[tag.currentReg] == regAd) stop = gifHandleAdRegister(buffer + parseOffset);
                span.size += 16;
                parseOffset += 16;
                if (++tag.currentReg >= tag.regCount) {
                    tag.currentReg = 0;
                    --tag.loopCount;
                }
                if (stop) break;
            }
            // A SIGNAL in the last quadword of an EOP tag does not cut the packet short: it is
            // complete and can go out.
            if (stop && !(tag.Eop() && tag.loopCount == 0)) return span;
        } else {
            span.size += tag.length;
            parseOffset += tag.length;
        }
        tag.inProgress = false;
        if (!tag.Eop()) continue;
        GsPacketSpan packet = span;
        packet.done = true;
        rewind = 0;
        RestartSpan();
        // Path 3 goes to Wait, and the DMA event handler later returns it to Idle. If path 3 is
        // masked, the bytes after the EOP are cut off and reported through rewind, since no
        // further packet may start.
        if (((stat & GifStat::Apath) >> GifStat::ApathShift) == 3) {
            state = GifPathWait;
            if (writeEnd > parseOffset && (stat & (GifStat::M3R | GifStat::M3P))) {
                rewind = writeEnd - parseOffset;
                writeEnd = parseOffset;
            }
        } else {
            state = GifPathIdle;
        }
        return packet;
    }
}

// --- the unit ----------------------------------------------------------------------------------

GifUnit::GifUnit() : gifStat(eeHwRegWord(gifStatAddress))
{
    for (u32 i = 0; i < 3; ++i)
        path[i].pathIndex = i;
}

GifUnit& gifUnitInstance()
{
    static GifUnit unit;
    return unit;
}
GifUnit& gifUnit = gifUnitInstance();

bool GifUnit::CanTransferAny() const
{
    const u32 stat = *gifStat;
    return !(stat & GifStat::PSE) && (!(stat & GifStat::DIR) || gifReverseHack()) && !signalQueued;
}

bool GifUnit::CanSlicePath3() const
{
    return (*gifStat & GifStat::IMT) && path[2].state == GifPathImage;
}

bool GifUnit::IsPath3MaskedIdle() const
{
    return (*gifStat & (GifStat::M3R | GifStat::M3P)) &&
           (path[2].state == GifPathIdle || path[2].state == GifPathWait);
}

bool GifUnit::CanTransferPath1() const
{
    const u32 a = Apath();
    return (a == 0 || a == 1 || (a == 3 && CanSlicePath3())) && CanTransferAny();
}

bool GifUnit::CanTransferPath2() const
{
    const u32 a = Apath();
    return (a == 0 || a == 2 || (a == 3 && CanSlicePath3())) && CanTransferAny();
}

bool GifUnit::CanTransferPath2HL() const
{
    const u32 a = Apath();
    return (a == 0 || a == 2) && CanTransferAny();
}

// A path 3 packet already under way continues in spite of the mask; the mask holds back new ones.
bool GifUnit::CanDoPath3() const
{
    const u32 a = Apath();
    return (a == 3 || (a == 0 && !IsPath3MaskedIdle())) && CanTransferAny();
}

void GifUnit::SendSpan(GifPathBuffer& p, const GsPacketSpan& span)
{
    if (span.size == gsPacketQueued) {
        gsRingSendVu1Packet(p.pathIndex);
    } else if (span.size) {
        p.AddPending(span.size);
        gsRingSendPathPacket(span.offset, span.size, p.pathIndex);
    }
}

void GifUnit::FlushActivePacket()
{
    const u32 a = Apath();
    if (a == 0) return;
    GifPathBuffer& p = path[a - 1];
    if (p.IsMtvuPath() || p.span.size == 0 || p.tag.inProgress) return;
    p.HandOutSpan();
}

// Runs the active path to the end of its packet, then picks the next with work in the order 1, 2,
// 3, until the active path runs out of data or none has work. For DMA it returns how many buffered
// bytes path 3 gives back, otherwise 0.
u32 GifUnit::ProcessPaths(bool isDma)
{
    u32& stat = *gifStat;
    if ((stat & GifStat::PSE) || ((stat & GifStat::DIR) && !gifReverseHack()) || signalQueued) {
        if (diagConsoleEnabled) DiagConsole.WriteError("Gif Unit - Signal or PSE Set or Dir = GS to EE");
        return 0;
    }
    u32 current = Apath() ? Apath() - 1 : 0;
    path[2].rewind = 0;
    stat |= GifStat::OPH;
    bool path3Sliced = false;
    for (;;) {
        if (const u32 a = Apath()) {
            GifPathBuffer& p = path[a - 1];
            const GsPacketSpan span = p.ParseNextPacket();
            if (span.done) {
                SendSpan(p, span);
            } else if (a == 3 && CanSlicePath3() && !signalQueued && !path3Sliced &&
                       (!path[0].IsFinished() || path[1].HasWork())) {
                // Leaves path 3 in the middle of its image data so that path 1 or 2 can run, at
                // most once per call. IP3 is cleared when path 3 is chosen again.
                SetApath(0);
                stat |= GifStat::IP3;
                path3Sliced = true;
                if (p.span.size > 16) p.HandOutSpan();
                continue;
            } else {
                break;
            }
        }
        if (signalQueued) {
            SetApath(0);
            stat &= ~GifStat::OPH;
            break;
        }
        if (!path[0].IsFinished()) {
            SetApath(1);
            stat &= ~GifStat::P1Q;
            current = 0;
        } else if (path[1].HasWork()) {
            SetApath(2);
            stat &= ~GifStat::P2Q;
            current = 1;
        } else if (path[2].HasWork() && !IsPath3MaskedIdle()) {
            SetApath(3);
            stat &= ~(GifStat::P3Q | GifStat::IP3);
            current = 2;
        } else {
            SetApath(0);
            stat &= ~GifStat::OPH;
            break;
        }
    }
    const GifPathBuffer& c = path[current];
    if (!c.IsMtvuPath() && c.parseOffset == c.writeEnd) FlushActivePacket();
    if ((gsCsr() & csrFinish) && !(gsImr() & imrFinishmsk)) intcRaiseIrq(IntcSource::Gs);
    if (isDma) return path[2].rewind;
    // Only a DMA block can take back what follows path 3's EOP; otherwise it stays buffered for
    // path 3 instead of being lost.
    path[2].writeEnd += path[2].rewind;
    return 0;
}

u32 GifUnit::SubmitTransfer(u32 kind, const void* data, u32 size, bool aligned)
{
    const GifSource piece = {data, size};
    return Submit(kind, &piece, 1, aligned);
}

// Takes the pieces as one transfer into the path that kind selects, then runs the unit. Returns
// the bytes accepted; 0 for a refused DMA, DIRECT or DIRECTHL leaves the data with the sender, who
// must offer it again.
u32 GifUnit::Submit(u32 kind, const GifSource* pieces, u32 count, bool aligned)
{
    u32 size = 0;
    for (u32 i = 0; i < count; ++i)
        size += pieces[i].size;
    GifPathBuffer& p = path[kind & 3];
    const auto copyIn = [&] {
        u32 taken = 0;
        for (u32 i = 0; i < count; ++i)
            taken += p.CopyIn(pieces[i].data, pieces[i].size, aligned);
        return taken;
    };
    if (coreConfig.MtvuMode()) {
        // Neither parses nor touches GIF_STAT: the bytes join the span at once, and the packet is
        // announced separately by GifTransferMtvuNotice.
        if (kind == GifTransferXgkick) {
            const u32 taken = copyIn();
            if (p.parseOffset > p.realignLimit) p.CompactBuffer();
            p.span.size += p.writeEnd - p.parseOffset;
            p.parseOffset = p.writeEnd;
            return taken;
        }
        if (kind == GifTransferMtvuNotice) {
            __atomic_add_fetch(&path[0].mtvuPacketCount, 1, __ATOMIC_ACQ_REL);
            if (CanTransferAny()) ProcessPaths(false);
            return 0;
        }
    }
    if (size == 0) return 0;
    lastKind = kind;
    switch (kind) {
    case GifTransferFifo:
        if (!CanDoPath3()) diagWarning("Gif Unit - Path 3 FIFO transfer while !CanDoPath3()");
        break;
    case GifTransferDma:
        if (!CanDoPath3()) {
            if (!IsPath3MaskedIdle()) *gifStat |= GifStat::P3Q;
            return 0;
        }
        break;
    case GifTransferXgkick:
        if (!CanTransferPath1()) *gifStat |= GifStat::P1Q;
        break;
    case GifTransferDirect:
        if (!CanTransferPath2()) {
            *gifStat |= GifStat::P2Q;
            return 0;
        }
        break;
    case GifTransferDirectHl:
        if (!CanTransferPath2HL()) {
            *gifStat |= GifStat::P2Q;
            return 0;
        }
        break;
    default:
        break;
    }
    const u32 taken = copyIn();
    // A DMA block of 128 bytes with its EOP at 80, on a masked path 3, gives back 48, so 80 is
    // returned and the channel moves by 5 quadwords.
    u32 givenBack = ProcessPaths(kind == GifTransferDma);
    // Bytes after the EOP that came before this transfer (FIFO quadwords queued while path 3
    // could not run) cannot go back to this source: they stay buffered for path 3.
    if (givenBack > taken) {
        path[2].writeEnd += givenBack - taken;
        givenBack = taken;
    }
    return taken - givenBack;
}

void GifUnit::ResetState(bool soft)
{
    *gifStat = 0;
    eeHwReg(gifCtrlAddress) = 0;
    eeHwReg(gifModeAddress) = 0;
    queuedSignal = 0;
    signalQueued = false;
    for (GifPathBuffer& p : path) {
        p.state = GifPathIdle;
        // A soft reset leaves buffered bytes and open spans alone and changes just the state of
        // the paths.
        if (soft) continue;
        __atomic_store_n(&p.mtvuPacketCount, 0, __ATOMIC_RELEASE);
        {
            Threading::ScopedMutexLock lock(p.queueMutex);
            p.gsPackQueue.clear();
        }
        // Bytes the GS thread has yet to read lose their protection from overwriting here, so it
        // must be done with them.
        __atomic_store_n(&p.pendingToGs, 0, __ATOMIC_RELEASE);
        p.writeEnd = 0;
        p.parseOffset = 0;
        p.rewind = 0;
        p.tag = GifTagInfo();
        p.span = GsPacketSpan();
    }
    if (!soft) lastKind = GifTransferNone;
}

// --- XGKICK ------------------------------------------------------------------------------------

u32 vu1GifPacketSize(u32 byteAddress, const u8* vu1Data)
{
    u32 address = byteAddress & (vu1DataBytes - 16);
    u32 total = 0;
    for (;;) {
        const u32 w0 = load32(vu1Data + address);
        const u32 bytes = 16 + tagDataQuadwords(w0, load32(vu1Data + address + 4)) * 16;
        total += bytes;
        // A tag chain without EOP would run round VU1 memory forever; the limit ends it, and the 0
        // makes the kick send nothing.
        if (total >= vu1DataBytes) {
            diagWarning("Gif Unit - GS packet size exceeded VU memory size!");
            return 0;
        }
        if (w0 & 0x8000) return total;
        address = (address + bytes) & (vu1DataBytes - 16);
    }
}

void vu1Xgkick(u32 viRegister, const u8* vu1Data)
{
    const u32 start = (viRegister & 0x3ff) * 16;
    const u32 size = vu1GifPacketSize(start, vu1Data);
    // A packet may run over the end of VU1 memory: VI value 0x3fe starts at 0x3fe0, and of 0x50
    // bytes the first 0x20 come from there and 0x30 from address 0. Both go in one Submit, so
    // parsing sees the whole packet.
    const u32 first = std::min(size, vu1DataBytes - start);
    const GifSource pieces[2] = {{vu1Data + start, first}, {vu1Data, size - first}};
    gifUnit.Submit(GifTransferXgkick, pieces, first < size ? 2 : 1, true);
}

// --- savestates --------------------------------------------------------------------------------

namespace
{

bool validKind(u32 kind)
{
    switch (kind) {
    case GifTransferNone:
    case GifTransferXgkick:
    case GifTransferMtvuNotice:
    case GifTransferDirect:
    case GifTransferDirectHl:
    case GifTransferDma:
    case GifTransferFifo:
        return true;
    default:
        return false;
    }
}

// A loaded path drives later parsing and copies: every offset must lie inside the buffer, and a
// tag can be left in progress only while its A+D quadwords are taken one by one.
bool validPath(const GifPathRecord& r, u32 index)
{
    // Reads the two flags as raw bytes, since loaded bytes other than 0 or 1 are no valid bool
    // values to test.
    const u8* raw = reinterpret_cast<const u8*>(&r);
    const u8 hasAd = raw[offsetof(GifPathRecord, tag) + offsetof(GifTagInfo, hasAd)];
    const u8 inProgress = raw[offsetof(GifPathRecord, tag) + offsetof(GifTagInfo, inProgress)];
    return r.bufferSize == gifPathBufferSize && r.realignLimit == gifPathRealignLimit &&
           r.parseOffset <= r.writeEnd && r.writeEnd <= r.bufferSize &&
           u64(r.span.offset) + r.span.size <= r.parseOffset && r.tag.currentReg < 16 &&
           r.tag.regCount <= 16 && hasAd <= 1 && inProgress <= 1 && (hasAd || !inProgress) &&
           r.state <= GifPathWait && r.pathIndex == index;
}

[[noreturn]] void badSection(const wchar_t* what)
{
    throw Exception::SaveStateLoadError().SetDiagnosticText(wxString(L"Gif Unit section: ") + what);
}

} // namespace

void gifUnitSectionFreeze(StateBuffer& state)
{
    GifUnit& unit = gifUnit;
    // The compaction queues skips for the GS thread: the counts are saved once it has taken them.
    if (state.IsWriting())
        for (GifPathBuffer& p : unit.path)
            if (!p.IsMtvuPath()) p.CompactBuffer();
    gsRingWaitGs(true);
    state.SectionTag("Gif Unit");
    if (state.IsWriting()) {
        u8 mtvu = coreConfig.MtvuMode();
        state.Freeze(mtvu);
        state.Freeze(*unit.gifStat);
        u8 signal[12] = {};
        std::memcpy(signal, &unit.queuedSignal, 8);
        signal[8] = unit.signalQueued;
        state.SerializeBytes(signal, int(sizeof(signal)));
        state.Freeze(unit.lastKind);
        for (GifPathBuffer& p : unit.path) {
            u32 count = p.GetPendingMtvuPackets();
            state.Freeze(count);
            GifPathRecord record = p;
            state.SerializeBytes(&record, int(sizeof(record)));
            state.SerializeBytes(p.buffer, int(p.writeEnd));
        }
        return;
    }

    u8 mtvu = 0;
    u32 stat = 0, lastKind = 0;
    u8 signal[12];
    state.Freeze(mtvu);
    state.Freeze(stat);
    state.SerializeBytes(signal, int(sizeof(signal)));
    state.Freeze(lastKind);
    if (!validKind(lastKind)) badSection(L"unknown transfer kind");
    // The whole section is read and checked in locals first, so a throw leaves the unit as it was.
    GifPathRecord records[3];
    u32 counts[3];
    std::vector<u8> contents[3];
    for (u32 i = 0; i < 3; ++i) {
        state.Freeze(counts[i]);
        state.SerializeBytes(&records[i], int(sizeof(GifPathRecord)));
        // Must precede the resize: writeEnd is bounded by the buffer size only after this check.
        if (!validPath(records[i], i)) badSection(L"path record out of range");
        contents[i].resize(records[i].writeEnd);
        state.SerializeBytes(contents[i].data(), int(contents[i].size()));
    }
    if ((mtvu != 0) != coreConfig.MtvuMode())
        diagWarning("gifUnit: MTVU Mode has switched between save/load state");
    *unit.gifStat = stat;
    std::memcpy(&unit.queuedSignal, signal, 8);
    unit.signalQueued = signal[8] != 0;
    unit.lastKind = lastKind;
    for (u32 i = 0; i < 3; ++i) {
        GifPathBuffer& p = unit.path[i];
        u8* const buffer = p.buffer;
        static_cast<GifPathRecord&>(p) = records[i];
        // The loaded pointer belongs to the run that saved it, so the live allocation is kept.
        p.buffer = buffer;
        p.pendingToGs = 0;
        p.span.skip = 0;
        p.span.continued = false;
        // An empty path has no data to copy (and memcpy may not be given a null source).
        if (!contents[i].empty()) std::memcpy(p.buffer, contents[i].data(), contents[i].size());
        __atomic_store_n(&p.mtvuPacketCount, counts[i], __ATOMIC_RELEASE);
        Threading::ScopedMutexLock lock(p.queueMutex);
        p.gsPackQueue.clear();
    }
}
