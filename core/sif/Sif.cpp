/*
 * Moves words between EE memory and IOP RAM through one FIFO per direction. A start on either side
 * marks that side busy and runs the direction's loop, which lets the filling and then the draining
 * side act until a pass changes nothing or the work budget is spent. Tags met on the way load the
 * next address and count and set the end flags. A side that has ended and has nothing left to move
 * goes idle and schedules its event. Progress is kept in sif0, sif1 and the DMA registers, so a
 * later start or event can resume a transfer that stopped halfway.
 */
#include "core/sif/Sif.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"

namespace
{

using namespace EeHwAddr;

const u32 sif0Madr = 0x1f801520;
const u32 sif0Tadr = 0x1f80152c;
const u32 sif1Madr = 0x1f801530;
const u32 f240Sif0Running = 0x2000;
const u32 f240Sif1Running = 0x4000;
const u32 ramMask = iopRamSize - 1;

// One call moves about one lap of IOP RAM per direction; a chain without an end goes on from
// the EE channel's event, so that the machine can be held in between.
const s64 workBound = 2 * static_cast<s64>(iopRamSize / 4);
const s32 continueDelay = 64;
// The EE-to-IOP chain has no call stack.
const DmaChainRules sif1Chain{};

u32 dmacCtrl()
{
    return eeHwReg(DMAC_CTRL);
}

// Word copies between the FIFO side and IOP RAM at an IOP address; every word wraps at the end
// of RAM.
void iopRamWords(u32 address, u32* words, s32 n, bool toRam)
{
    for (s32 i = 0; i < n; ++i) {
        const u32 at = address + 4 * static_cast<u32>(i);
        u8* host = iopMemory + (at & ramMask);
        // An unaligned address can split a word over the end of RAM: at iopRamSize - 2 its first
        // two bytes go to the end and the other two to offsets 0 and 1, which the byte loop below
        // handles.
        if ((at & ramMask) <= iopRamSize - 4) {
            if (toRam)
                std::memcpy(host, &words[i], 4);
            else
                std::memcpy(&words[i], host, 4);
            continue;
        }
        u8* bytes = reinterpret_cast<u8*>(&words[i]);
        for (u32 b = 0; b < 4; ++b) {
            u8& ram = iopMemory[(at + b) & ramMask];
            if (toRam)
                ram = bytes[b];
            else
                bytes[b] = ram;
        }
    }
}

// Translated IOP code in the n words written at address goes, one call per piece inside RAM.
void iopClearWords(u32 address, s32 n)
{
    const u32 offset = address & ramMask;
    // Words left before the end of RAM. With offset iopRamSize - 8 and n = 5, room is 2: two words
    // are cleared at the address and three at the start of RAM, with the upper address bits kept.
    const u32 room = (iopRamSize - offset) / 4;
    if (static_cast<u32>(n) <= room || room == 0) {
        iopCpu->ClearRange(address, static_cast<u32>(n));
        return;
    }
    iopCpu->ClearRange(address, room);
    iopCpu->ClearRange(address & ~ramMask, static_cast<u32>(n) - room);
}

// Ends the EE side. It must go idle here, because sif0EeContinue and sif1EeContinue take a side
// that is still busy for a transfer to go on with. The delay is 2 per quadword, so 8 quadwords
// give 16; a count of 0 is raised to 1, and the 64-bit product is capped to fit s32.
void scheduleEeEnd(SifDirection& s, u32 event)
{
    s.ee.end = false;
    s.ee.busy = false;
    if (s.ee.cycles == 0) s.ee.cycles = 1;
    eeScheduleEvent(event, static_cast<s32>(std::min<s64>(2 * static_cast<s64>(s.ee.cycles), 0x7fffffff)));
}

void endIop(SifDirection& s, const char* warning)
{
    s.iop.tag.data = 0;
    s.iop.end = false;
    s.iop.busy = false;
    if (s.iop.cycles == 0) {
        if (diagConsoleEnabled) DiagConsole.WriteWarning("%s", warning);
        s.iop.cycles = 1;
    }
}

bool hasEndFlag(u32 tagData)
{
    return (tagData & 0xc0000000) != 0;
}

// What a pass may change; a pass that changes none of it made no progress.
struct Snapshot {
    SifDirection sif;
    u32 chcr, madr, qwc, tadr, stat, stadr;
    u32 iopMadr, iopTadr;
};

Snapshot snapshot(const SifDirection& s, const DmaChannelRegs& ch, u32 iopBase)
{
    Snapshot v;
    // sameState compares raw bytes, so none may be left unset.
    std::memset(&v, 0, sizeof(v));
    std::memcpy(&v.sif, &s, sizeof(s));
    v.chcr = ch.chcr;
    v.madr = ch.madr;
    v.qwc = ch.qwc;
    v.tadr = ch.tadr;
    v.stat = eeHwReg(DMAC_STAT);
    v.stadr = eeHwReg(DMAC_STADR);
    v.iopMadr = iopHwRead32(iopBase);
    v.iopTadr = iopHwRead32(iopBase + 0xc);
    return v;
}

bool sameState(const Snapshot& a, const Snapshot& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// --- SIF0: IOP to EE ----------------------------------------------------------------------------

void sif0ProcessIopTag()
{
    SifDirection& s = sif0;
    const u32 tadr = iopHwRead32(sif0Tadr);
    u32 tag[4];
    iopRamWords(tadr & 0x1fffff, tag, 4, false);
    std::memcpy(&s.iop.tag, tag, sizeof(tag));
    // Rounded up to whole quadwords (5 becomes 8). As a tag also takes 4 words, FIFO levels stay
    // multiples of 4, and the loop's test for any free room is enough for the 4 words added here.
    s.iop.tag.words = (s.iop.tag.words + 3) & ~3;
    // The EE's tag goes first; the two words after it are whatever the FIFO held there.
    s.fifo.Write(tag + 2, 2);
    s.fifo.writePos = (s.fifo.writePos + 2) % SifFifoRing::capacity;
    s.fifo.size += 2;
    iopHwStore32(sif0Tadr, tadr + 16);
    iopHwStore32(sif0Madr, s.iop.tag.data & 0xffffff);
    s.iop.counter = s.iop.tag.words;
    if (hasEndFlag(s.iop.tag.data)) s.iop.end = true;
}

// Does one thing a call: moves data, ends the side, or takes the next tag. With 200 words to move
// and an empty FIFO, it moves 128 and leaves 72 for a later pass.
void sif0IopPart(s64& work)
{
    SifDirection& s = sif0;
    if (s.iop.counter > 0) {
        const s32 n = std::min(s.fifo.Free(), s.iop.counter);
        if (n <= 0) return;
        u32 words[SifFifoRing::capacity];
        const u32 madr = iopHwRead32(sif0Madr);
        iopRamWords(madr & 0x1fffff, words, n, false);
        s.fifo.Write(words, n);
        s.iop.cycles += n / 4;
        s.iop.counter -= n;
        iopHwStore32(sif0Madr, madr + 4 * static_cast<u32>(n));
        work -= n;
    } else if (s.iop.end) {
        endIop(s, "SIF0 IOP: cycles = 0");
        iopScheduleEvent(IopEvent::Sif0, s.iop.cycles);
    } else {
        sif0ProcessIopTag();
        work -= 4;
    }
}

void sif0ProcessEeTag(DmaChannelRegs& ch)
{
    SifDirection& s = sif0;
    u32 tag[4];
    s.fifo.Read(tag, 4);
    dmaTakeTag(ch, tag);
    ch.madr = tag[1];
    if ((ch.chcr & dmaChcrTie) && dmaTagIrq(tag[0])) s.ee.end = true;
    const u32 id = dmaTagId(tag[0]);
    if (id == 7) s.ee.end = true;
    // With SIF0 as the stall source, STADR gets the block's end and keeps its own bit 31: MADR
    // 0x100000 and QWC 8 give 0x100080.
    if (id == 0 && ((dmacCtrl() >> 4) & 3) == 1)
        eeHwReg(DMAC_STADR) = (eeHwReg(DMAC_STADR) & 0x80000000) | ((ch.madr + 16 * ch.qwc) & 0x7fffffff);
}

void sif0EePart(DmaChannelRegs& ch, s64& work)
{
    SifDirection& s = sif0;
    // With STR cleared the side leaves the transfer without scheduling a completion event.
    if (!(ch.chcr & dmaChcrStr)) {
        s.ee.end = false;
        s.ee.busy = false;
        return;
    }
    if (((dmacCtrl() >> 4) & 3) == 1 && diagConsoleEnabled) DiagConsole.WriteWarning("SIF0 stall control");
    // QWC 0 calls for a tag or the end: in normal mode the end at once, in chain mode only with
    // the end flag set. After a tag the code goes on, so data already in the FIFO moves in the
    // same call.
    if (dmaQwc16(ch) == 0) {
        if (dmaChcrMode(ch.chcr) != 0 && !s.ee.end) {
            if (s.fifo.size >= 4) sif0ProcessEeTag(ch);
        } else {
            scheduleEeEnd(s, EeEvent::Sif0);
        }
    }
    if (dmaQwc16(ch) == 0 || s.fifo.size <= 0) return;
    const u32 n = std::min<u32>(static_cast<u32>(s.fifo.size / 4), dmaQwc16(ch));
    if (n == 0) return;
    u32 words[SifFifoRing::capacity];
    // Read moves the position and size but leaves the words in the ring, so restoring these two
    // values undoes it if the write fails.
    const s32 readPos = s.fifo.readPos;
    const s32 size = s.fifo.size;
    s.fifo.Read(words, static_cast<s32>(4 * n));
    if (!dmaWriteQuadwords(ch.madr, words, n, ch, DmaChannel::Sif0)) {
        // The words stay in the FIFO; the bus error has stopped the channel.
        s.fifo.readPos = readPos;
        s.fifo.size = size;
        if (diagConsoleEnabled) DiagConsole.WriteWarning("Write Fifo to EE: ptag == NULL");
        return;
    }
    s.ee.cycles += static_cast<s32>(n);
    ch.madr += 16 * n;
    ch.qwc = dmaQwc16(ch) - n;
    work -= 4 * n;
}

void sif0Loop()
{
    SifDirection& s = sif0;
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif0);
    s64 work = workBound;
    for (;;) {
        const Snapshot before = snapshot(s, ch, sif0Madr);
        bool active = false;
        // The IOP side goes first so that the EE side can drain its words in the same pass. A
        // finished side may run even with the FIFO full, as it only has to schedule its event.
        if (s.iop.busy && (s.fifo.Free() > 0 || (s.iop.end && s.iop.counter == 0))) {
            active = true;
            sif0IopPart(work);
        }
        if (s.ee.busy && (s.fifo.size >= 4 || (s.ee.end && dmaQwc16(ch) == 0))) {
            active = true;
            sif0EePart(ch, work);
        }
        if (!active || sameState(before, snapshot(s, ch, sif0Madr))) break;
        // Each data word is charged on both sides, so a budget of twice RAM's words is about one
        // lap. With the EE side idle no event is needed: nothing drains the FIFO, so it fills and
        // the loop stops by itself.
        if (--work <= 0) {
            if (s.ee.busy) eeScheduleEvent(EeEvent::Sif0, continueDelay);
            break;
        }
    }
    eeHwReg(SBUS_F240) &= ~0x2020u;
}

// --- SIF1: EE to IOP ----------------------------------------------------------------------------

void sif1ProcessEeTag(DmaChannelRegs& ch)
{
    SifDirection& s = sif1;
    const u32* tag = sif1DmaFetchTag(ch.tadr, ch);
    if (!tag) {
        MainConsole.WriteLine("Sif1 ProcessEETag: ptag = NULL");
        return;
    }
    if (ch.chcr & dmaChcrTte) {
        MainConsole.WriteLine("SIF1 TTE");
        s.fifo.Write(tag + 2, 2);
    }
    if ((ch.chcr & dmaChcrTie) && dmaTagIrq(tag[0])) {
        MainConsole.WriteLine("SIF1 TIE");
        s.ee.end = true;
    }
    const u32 id = dmaTagId(tag[0]);
    if (!dmaChainTagTaken(id, sif1Chain)) {
        MainConsole.WriteLine("Bad addr1 source chain");
        return;
    }
    if (id == DmaTag::Refs && ((dmacCtrl() >> 6) & 3) == 3 && diagConsoleEnabled)
        DiagConsole.WriteWarning("SIF1 Drain Stall Control not implemented");
    ch.madr = tag[1];
    if (dmaSourceChainStep(ch, id, sif1Chain)) s.ee.end = true;
}

// Asked by the loop for its room check and by sif1EePart before it acts, so both agree on whether
// the pass reads a tag.
bool sif1EeTagStep(const DmaChannelRegs& ch)
{
    return dmaQwc16(ch) == 0 && dmaChcrMode(ch.chcr) != 0 && !sif1.ee.end;
}

void sif1EePart(DmaChannelRegs& ch, s64& work)
{
    SifDirection& s = sif1;
    if (!(ch.chcr & dmaChcrStr)) {
        s.ee.end = false;
        s.ee.busy = false;
        return;
    }
    if (((dmacCtrl() >> 6) & 3) == 3 && diagConsoleEnabled) DiagConsole.WriteWarning("SIF1 stall control");
    if (sif1EeTagStep(ch)) {
        sif1ProcessEeTag(ch);
        return;
    }
    if (dmaQwc16(ch) == 0) {
        scheduleEeEnd(s, EeEvent::Sif1);
        return;
    }
    // TTE words can leave the free room off a multiple of 4, so it is rounded down: 6 free words
    // take 1 quadword.
    const u32 n = std::min<u32>(static_cast<u32>(std::max(s.fifo.Free(), 0) / 4), dmaQwc16(ch));
    if (n == 0) return;
    u32 words[SifFifoRing::capacity];
    if (!dmaReadQuadwords(words, ch.madr, n, ch, DmaChannel::Sif1)) {
        if (diagConsoleEnabled) DiagConsole.WriteWarning("Write EE to Fifo: ptag == NULL");
        return;
    }
    s.fifo.Write(words, static_cast<s32>(4 * n));
    ch.madr += 16 * n;
    dmaCntTagFollow(ch);
    s.ee.cycles += static_cast<s32>(n);
    ch.qwc = dmaQwc16(ch) - n;
    work -= 4 * n;
}

// Unlike sif0IopPart, one call can finish a block and then also end the side or take the next tag.
// The tag comes out of the FIFO, and its word count is used unrounded.
void sif1IopPart(s64& work)
{
    SifDirection& s = sif1;
    if (s.iop.counter > 0 && s.fifo.size > 0) {
        const s32 n = std::min(s.fifo.size, s.iop.counter);
        u32 words[SifFifoRing::capacity];
        s.fifo.Read(words, n);
        const u32 madr = iopHwRead32(sif1Madr);
        iopRamWords(madr & 0x1fffff, words, n, true);
        // Without this, IOP code translated from the old words could still run.
        iopClearWords(madr, n);
        iopHwStore32(sif1Madr, madr + 4 * static_cast<u32>(n));
        s.iop.cycles += n / 4;
        s.iop.counter -= n;
        work -= n;
    }
    if (s.iop.counter > 0) return;
    if (s.iop.end) {
        endIop(s, "SIF1 IOP: cycles = 0");
        // The delay is 24 per cycle counted, at most 1024: 10 gives 240, while 43 would give 1032
        // and is cut.
        iopScheduleEvent(IopEvent::Sif1,
                         static_cast<s32>(std::min<s64>(24 * static_cast<s64>(s.iop.cycles), 1024)));
    } else if (s.fifo.size >= 4) {
        u32 tag[4];
        s.fifo.Read(tag, 4);
        std::memcpy(&s.iop.tag, tag, sizeof(tag));
        iopHwStore32(sif1Madr, s.iop.tag.data & 0xffffff);
        s.iop.counter = s.iop.tag.words;
        if (hasEndFlag(s.iop.tag.data)) s.iop.end = true;
        work -= 4;
    }
}

void sif1Loop()
{
    SifDirection& s = sif1;
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
    s64 work = workBound;
    for (;;) {
        const Snapshot before = snapshot(s, ch, sif1Madr);
        bool active = false;
        if (s.ee.busy) {
            bool canMove = s.fifo.Free() > 0 || (s.ee.end && dmaQwc16(ch) == 0);
            // With TTE the tag step puts two words into the FIFO.
            if (canMove && (ch.chcr & dmaChcrStr) && (ch.chcr & dmaChcrTte) && sif1EeTagStep(ch) &&
                s.fifo.Free() < 2)
                canMove = false;
            if (canMove) {
                active = true;
                sif1EePart(ch, work);
            }
        }
        if (s.iop.busy && (s.fifo.size >= 4 || (s.iop.end && s.iop.counter == 0))) {
            active = true;
            sif1IopPart(work);
        }
        if (!active || sameState(before, snapshot(s, ch, sif1Madr))) break;
        if (--work <= 0) {
            if (s.ee.busy) eeScheduleEvent(EeEvent::Sif1, continueDelay);
            break;
        }
    }
    eeHwReg(SBUS_F240) &= ~0x4040u;
}

// Joins whatever the IOP side has already done: the FIFO contents, the counter and its busy flag
// stay, so a waiting IOP side goes on. Both cycle counts start over.
void startEe(SifDirection& s, u32 runningBit)
{
    eeHwReg(SBUS_F240) |= runningBit;
    s.ee.end = false;
    s.ee.busy = true;
    s.ee.cycles = 0;
    s.iop.cycles = 0;
}

void startIop(SifDirection& s)
{
    s.iop.end = false;
    s.iop.busy = true;
    s.ee.cycles = 0;
    s.iop.cycles = 0;
}

// The ring uses these values as indexes without checking them, so a loaded image is tested first.
// Positions stop at 127, but size may be 128, a full ring.
void freezeDirection(StateBuffer& state, SifDirection& loaded, const char* name)
{
    state.SerializeBytes(&loaded, int(sizeof(loaded)));
    if (state.IsWriting()) return;
    const SifFifoRing& f = loaded.fifo;
    if (f.readPos < 0 || f.readPos >= SifFifoRing::capacity || f.writePos < 0 ||
        f.writePos >= SifFifoRing::capacity || f.size < 0 || f.size > SifFifoRing::capacity)
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            wxString::Format(L"SIFdma section: %s FIFO position or size out of range", name));
}

} // namespace

void SifFifoRing::Write(const u32* source, s32 n)
{
    // At writePos 120, 20 words split into 8 up to the end and 12 from index 0.
    const s32 first = std::min(n, capacity - writePos);
    std::memcpy(&data[writePos], source, sizeof(u32) * first);
    std::memcpy(&data[0], source + first, sizeof(u32) * (n - first));
    writePos = (writePos + n) % capacity;
    size += n;
}

void SifFifoRing::Read(u32* destination, s32 n)
{
    const s32 first = std::min(n, capacity - readPos);
    std::memcpy(destination, &data[readPos], sizeof(u32) * first);
    std::memcpy(destination + first, &data[0], sizeof(u32) * (n - first));
    readPos = (readPos + n) % capacity;
    size -= n;
}

void dmaStartSIF0()
{
    startEe(sif0, f240Sif0Running);
    sif0Loop();
}

void dmaStartSIF1()
{
    startEe(sif1, f240Sif1Running);
    sif1Loop();
}

void dmaStartSIF2()
{
    dmaChannelRegs(DmaChannel::Sif2).chcr &= ~dmaChcrStr;
    dmacRaiseChannelInterrupt(DmaChannel::Sif2);
    MainConsole.WriteLine("*LUDRA*: dmaSIF2");
}

void sifTransferIopToEe()
{
    startIop(sif0);
    sif0Loop();
}

void sifTransferEeToIop()
{
    startIop(sif1);
    sif1Loop();
}

// Returns false once scheduleEeEnd has made the side idle; the event then stands for completion.
bool sif0EeContinue()
{
    if (!sif0.ee.busy) return false;
    sif0Loop();
    return true;
}

bool sif1EeContinue()
{
    if (!sif1.ee.busy) return false;
    sif1Loop();
    return true;
}

void sifReset()
{
    std::memset(&sif0, 0, sizeof(sif0));
    std::memset(&sif1, 0, sizeof(sif1));
}

void sifSectionFreeze(StateBuffer& state)
{
    state.SectionTag("SIFdma");
    // Both copies are loaded and checked before either is taken over, so an image that throws
    // leaves the live state unchanged.
    SifDirection loaded[2] = {sif0, sif1};
    freezeDirection(state, loaded[0], "SIF0");
    freezeDirection(state, loaded[1], "SIF1");
    if (state.IsWriting()) return;
    sif0 = loaded[0];
    sif1 = loaded[1];
}
