/*
 * Emulates the registers and timing of the IOP's disc drive. The guest queues parameter bytes and
 * then writes a command; nCommand either interrupts at once or schedules an event. Seek, standby,
 * stop and break end in cdvdActionInterrupt, while reads go through cdvdReadInterrupt, which runs
 * repeatedly and copies one sector at a time to the memory of DMA channel 3. The state lives in
 * cdvdState, whose raw bytes are the savestate section, so its layout is part of that format. The
 * sector buffer is not saved; loading starts the host read again.
 */
#include "core/cdvd/CdvdDrive.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "SystemBase/CoreConfig.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/DiscBytes.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopDma.h"
#include "core/iop/IopHw.h"

CdvdState cdvdState;
u8 cdvdSectorBuffer[cdvdSectorBufferBytes];

namespace
{

CdvdState& cd = cdvdState;

const u32 madr3 = 0x1f8010b0;
const u32 bcr3 = 0x1f8010b4;
const u32 chcr3 = 0x1f8010b8;
const u32 dmaBusy = 0x01000000;
const u32 cdRate = 307200;
const u32 dvdRate = 1638400;
// At the 36864000 cycles a second that readTimeFor counts with, these are a third of a second, 30
// ms and 100 ms.
const u32 spinUpCycles = 12288000;
const u32 fastSeekCycles = 1105920;
const u32 fullSeekCycles = 3686400;

u32 paramWord(int first)
{
    return u32(cd.param[first]) | u32(cd.param[first + 1]) << 8 | u32(cd.param[first + 2]) << 16 |
           u32(cd.param[first + 3]) << 24;
}

void raiseLine()
{
    iopHwStore32(iopHwIStat, iopHwRead32(iopHwIStat) | (1u << IopIrq::Cdvd));
}

void endDma()
{
    iopDmaClearBusy(chcr3);
    iopDicrRaise(3);
}

u32 readTimeFor(u32 blockSize, u32 speed, u32 rate)
{
    // Cycles for one block at the given speed. The product needs 64 bits, and speed must not be 0,
    // which cdvdResetState, readSetup and cdvdCheckState see to.
    return static_cast<u32>(u64(blockSize) * 36864000 / (u64(speed) * rate));
}

// Copies into IOP RAM at madr, wrapping at its end, and clears the translations of exactly the
// words written.
void copyToIopRam(u32 madr, const u8* bytes, u32 size)
{
    u32 done = 0;
    iopRamPieces(madr, size, [&](u8* host, u32 address, u32 n) {
        std::memcpy(host, bytes + done, n);
        done += n;
        iopCpu->ClearRange(address, n / 4);
    });
}

bool isDvd(CdvdDiscType type)
{
    return type == CdvdDiscType::Ps2Dvd || type == CdvdDiscType::DvdVideo ||
           type == CdvdDiscType::DetectedDvdSingle || type == CdvdDiscType::DetectedDvdDual;
}

// Completes within the command write, with no seek or event. The table is in IOP RAM before the
// interrupt and the end of the DMA are signalled.
void getToc()
{
    // A local buffer: the source writes its whole table there, and only the table's bytes reach
    // guest memory.
    u8 toc[2048] = {};
    cdvdActiveApi->getTOC(toc);
    const u32 size = isDvd(cdvdGetDiscTypeCached()) ? 2048 : 1024;
    copyToIopRam(iopHwRead32(madr3), toc, size);
    cdvdSetIrq();
    endDma();
}

enum ReadKind { CdRead, CdAudioRead, DvdRead };

// Parameters: bytes 0-3 the sector, 4-7 the count, 8 the retries, 9 the spindle control, 10 the
// sector format. readTime is computed before cdvdStartSeek, which uses it, and reading is set last
// because cdvdStartSeek clears it.
void readSetup(ReadKind kind)
{
    cd.seekToSector = paramWord(0);
    cd.sectorsLeft = static_cast<s32>(paramWord(4));
    // A retry count of 0 stands for 256.
    cd.retryLimit = cd.param[8] ? cd.param[8] : 256;
    cd.spindleCtrl = cd.param[9];
    u32 rate = cdRate;
    switch (kind) {
    case CdRead:
        cd.speed = 24;
        if (cd.param[10] == 1) {
            cd.readMode = u32(CdvdReadMode::Form2Data);
            cd.blockSize = 2328;
        } else if (cd.param[10] == 2) {
            cd.readMode = u32(CdvdReadMode::RawNoSync);
            cd.blockSize = 2340;
        } else {
            cd.readMode = u32(CdvdReadMode::UserData);
            cd.blockSize = 2048;
        }
        break;
    case CdAudioRead: {
        static const u32 speeds[] = {24, 1, 2, 4, 12};
        cd.speed = cd.param[9] >= 1 && cd.param[9] <= 4 ? speeds[cd.param[9]] : 24;
        if (cd.param[10] == 0 || cd.param[10] == 2) {
            cd.readMode = u32(CdvdReadMode::RawSector);
            cd.blockSize = 2352;
        } else if (cd.param[10] == 1) {
            cd.readMode = u32(CdvdReadMode::CddaSubcode);
            cd.blockSize = 2368;
        }
        break;
    }
    case DvdRead:
        cd.speed = 4;
        cd.readMode = u32(CdvdReadMode::UserData);
        // The source delivers 2048 bytes; cdvdCopySectorToIop adds the other 16.
        cd.blockSize = 2064;
        rate = dvdRate;
        break;
    }
    if (coreConfig.CdvdVerboseReads) {
        static const char* const names[] = {"CdRead", "CdAudioRead", "DvdRead"};
        MainConsole.WriteLineColored(Color_Gray, "%s: Reading Sector %d(%d Blocks of Size %d) at Speed=%dx",
                                     names[kind], int(cd.sector), int(cd.sectorsLeft), int(cd.blockSize),
                                     int(cd.speed));
    }
    cd.readTime = readTimeFor(cd.blockSize, cd.speed, rate);
    cdvdRaiseIrqAfter(cdvdStartSeek(cd.seekToSector, kind == DvdRead));
    // The host starts reading while the guest still waits for the seek.
    cd.readResult = cdvdStartTrackRead(cd.seekToSector, CdvdReadMode(cd.readMode));
    cd.reading = 1;
}

// Commands with nothing to wait for interrupt at once; the others leave an event behind whose
// handler interrupts later.
void nCommand(u8 c)
{
    cd.nCommand = c;
    cd.status = cd.spinning ? 0x02 : 0x00;
    cd.intrReason = 0;
    switch (c) {
    case 0x00: // CdSync
    case 0x01: // CdNop
    case 0x04: // CdPause
        cdvdSetIrq();
        break;
    case 0x02: // CdStandby
        cd.action = 2;
        cd.readTime = readTimeFor(cd.blockSize, cd.speed, dvdRate);
        cdvdActionAfter(cdvdStartSeek(0, true));
        break;
    case 0x03: // CdStop
        cd.action = 3;
        cdvdActionAfter(6144000);
        break;
    case 0x05: // CdSeek
        cd.action = 1;
        cd.readTime = readTimeFor(cd.blockSize, cd.speed, dvdRate);
        cdvdActionAfter(cdvdStartSeek(paramWord(0), true));
        break;
    case 0x06:
        readSetup(CdRead);
        break;
    case 0x07: // CdReadCDDA
    case 0x0e: // sceCdReadXCDDA
        readSetup(CdAudioRead);
        break;
    case 0x08:
        readSetup(DvdRead);
        break;
    case 0x09:
        getToc();
        break;
    case 0x0f:
        MainConsole.WriteLine("sceCdChgSpdlCtrl(%d)", int(cd.param[0]));
        cdvdSetIrq();
        break;
    default:
        MainConsole.WriteWarning("NCMD Unknown %x", unsigned(c));
        cdvdSetIrq();
        break;
    }
    // Rewinds the queue for the next command but keeps its bytes, so a command sent with fewer
    // parameters sees older ones.
    cd.paramCount = 0;
    cd.paramPos = 0;
}

void breakCommand()
{
    // ready is 0 while the drive is busy with a seek or read, so an idle drive ignores the break,
    // as does one already breaking.
    if (cd.ready != 0 || cd.action == 4) return;
    // The old command's events are withdrawn, or they would act on the drive after the break.
    iopRegs.interrupt &= ~((1u << IopEvent::CdvdAction) | (1u << IopEvent::CdvdRead));
    cd.action = 4;
    cdvdActionAfter(64);
    cd.seekDone = 0;
    cd.reading = 0;
    cd.status = 0x00;
}

void ps1Mode(u8 value)
{
    if (value == 0xfe)
        MainConsole.WriteWarning("*LUDRA*: go PS1 mode DISC SPEED = FAST");
    else
        MainConsole.WriteWarning("*LUDRA*: go PS1 mode DISC SPEED = %dX", int(value));
    // The cycle counter is carried across the reset so that IOP time does not jump. The two
    // registers are stored afterwards so that the reset cannot undo them.
    const u32 cycle = iopRegs.cycle;
    iopCoreReset();
    iopRegs.cycle = cycle;
    iopHwStore32(0x1f801450, 8);
    iopHwStore32(0x1f801078, 1);
}

[[noreturn]] void rejectBlock(const wchar_t* why)
{
    throw Exception::SaveStateLoadError().SetDiagnosticText(wxString(L"Savestate section \"cdvd\": ") + why);
}

} // namespace

u8 cdvdRegRead8(u32 address)
{
    const u32 reg = address & 0xff;
    switch (reg) {
    case 0x04:
        return cd.nCommand;
    case 0x05:
        return cd.ready;
    case 0x06:
        return cd.error;
    case 0x07:
        return 0;
    case 0x08:
        return cd.intrReason;
    case 0x0a:
        return cd.status;
    case 0x0b:
        return cd.status == 0x01 ? 1 : 0;
    case 0x0c:
        // Sector 5000 reads as 1, 8 and 50 in these three registers: 75 sectors a second, 4500 a
        // minute, and 2 added to the seconds.
        return toBcd(static_cast<u8>(cd.sector / 4500));
    case 0x0d:
        return toBcd((cd.sector / 75) % 60 + 2);
    case 0x0e:
        return toBcd(cd.sector % 75);
    case 0x0f:
        cd.discType = static_cast<u8>(cdvdGetDiscTypeCached());
        return cd.discType;
    case 0x13:
        return 4;
    case 0x15:
        return 1;
    case 0x16:
        return cd.sCommand;
    case 0x17:
        return cd.sStatus;
    case 0x18:
        return cdvdReadSResult();
    }
    MainConsole.WriteError("IOP Unknown 8bit read from addr 0x1f4020%x", reg);
    return 0;
}

void cdvdRegWrite8(u32 address, u8 value)
{
    const u32 reg = address & 0xff;
    switch (reg) {
    case 0x04:
        return nCommand(value);
    case 0x05:
    case 0x17:
        // One queue serves both parameter registers. Bytes beyond its end are dropped, which keeps
        // paramPos within the limit that cdvdCheckState tests.
        if (cd.paramPos < sizeof(cd.param)) {
            cd.param[cd.paramPos++] = value;
            cd.paramCount++;
        }
        return;
    case 0x06:
        cd.howTo = value;
        return;
    case 0x07:
        return breakCommand();
    case 0x08:
        cd.intrReason &= ~value;
        return;
    case 0x0a:
    case 0x0f:
        return;
    case 0x14:
        return ps1Mode(value);
    case 0x16:
        return cdvdSCommand(value);
    case 0x18:
        MainConsole.WriteLine("*LUDRA* SDATAOUT");
        return;
    }
    MainConsole.WriteWarning("IOP Unknown 8bit write to addr 0x1f4020%x = 0x%x", reg, unsigned(value));
}

void cdvdResetState()
{
    std::memset(&cd, 0, sizeof(cd));
    cd.sStatus = 0x40;
    cd.ready = 0x4e;
    cd.speed = 4;
    cd.blockSize = 2064;
    // What readTimeFor gives for the two values above at the DVD rate: 2064 * 36864000 / (4 *
    // 1638400) = 11610.
    cd.readTime = 11610;
    cdvdStartClock();
}

void cdvdActionAfter(u32 cycles)
{
    // With 0 cycles the handler runs inside this call, so callers set cd.action first.
    if (cycles == 0)
        cdvdActionInterrupt();
    else
        iopScheduleEvent(IopEvent::CdvdAction, static_cast<s32>(std::min<u32>(cycles, 0x7fffffff)));
}

void cdvdRaiseIrqAfter(u32 cycles)
{
    // The speed hack replaces short waits only: full seeks and spin-ups keep their time, while a
    // sector wait of 10240 cycles becomes 3000.
    if (coreConfig.Speedhacks.fastCDVD && cycles < fullSeekCycles) cycles = 3000;
    iopScheduleEvent(IopEvent::CdvdRead, static_cast<s32>(std::min<u32>(cycles, 0x7fffffff)));
}

void cdvdSetIrq()
{
    cd.intrReason |= 0x02;
    raiseLine();
    iopTestIrq();
    // Brings the next event test to within 20 cycles and never postpones it. The signed difference
    // holds when the counter wraps.
    if (static_cast<s32>(iopEventDeadline - iopRegs.cycle) > 20) iopEventDeadline = iopRegs.cycle + 20;
}

// Returns the wait and leaves scheduling to the caller. A stopped drive costs the spin-up time at
// any distance. Up to 15 DVD sectors or 7 CD sectors away, the wait is one readTime for each
// sector passed: 10 sectors at 11610 cycles are 116100.
u32 cdvdStartSeek(u32 target, bool dvd)
{
    cd.seekToSector = target;
    const u32 distance = target > cd.sector ? target - cd.sector : cd.sector - target;
    cd.ready = 0;
    cd.reading = 0;
    cd.seekDone = 0;
    cd.status = 0x0a;
    if (!cd.spinning) {
        cd.spinning = 1;
        return spinUpCycles;
    }
    if (distance < (dvd ? 16u : 8u)) {
        if (distance == 0) {
            cd.retryCount = 0;
            cd.status = 0x06;
            // Already there: the first read event skips the seek step and goes on to the data.
            cd.seekDone = 1;
            return cd.readTime;
        }
        return static_cast<u32>(std::min<u64>(u64(distance) * cd.readTime, 0x7fffffff));
    }
    return distance < (dvd ? 14764u : 4371u) ? fastSeekCycles : fullSeekCycles;
}

// One step per event. After a real seek, two sectors take at least three events: the first settles
// the position, and each of the others copies a sector.
void cdvdReadInterrupt()
{
    cd.ready = 0;
    if (!cd.seekDone) {
        cd.reading = 1;
        cd.seekDone = 1;
        cd.sector = cd.seekToSector;
        cd.spinning = 1;
        cd.retryCount = 0;
        cd.status = 0x06;
        cdvdRaiseIrqAfter(cd.readTime);
        return;
    }
    if (cd.readResult == 0) cd.readResult = cdvdGetSectorBufferWaiting(cdvdSectorBuffer, IopEvent::CdvdRead);
    if (cd.readResult == -1) {
        if (++cd.retryCount > cd.retryLimit) {
            MainConsole.WriteError("CDVD READ ERROR, sector = 0x%08x", cd.sector);
            return;
        }
        cd.readResult = cdvdStartTrackRead(cd.sector, CdvdReadMode(cd.readMode));
        cdvdRaiseIrqAfter(cd.readTime);
        return;
    }
    cd.reading = 0;
    if (cd.sectorsLeft > 0) {
        // The DMA channel has too little room. sector and sectorsLeft are unchanged, so the same
        // sector is offered again after a quarter of readTime.
        if (cdvdCopySectorToIop() == -1) {
            cdvdRaiseIrqAfter(cd.readTime / 4);
            return;
        }
        cd.sector++;
    }
    if (--cd.sectorsLeft <= 0) {
        cd.intrReason |= 0x02;
        raiseLine();
        endDma();
        cd.ready = 0x4e;
        cd.status = 0x0a;
        return;
    }
    cd.retryCount = 0;
    cd.reading = 1;
    cd.readResult = cdvdStartTrackRead(cd.sector, CdvdReadMode(cd.readMode));
    cdvdRaiseIrqAfter(cd.readTime);
}

s32 cdvdCopySectorToIop()
{
    const u32 bcr = iopHwRead32(bcr3);
    const u32 blockWords = bcr & 0xffff;
    const u32 blocks = bcr >> 16;
    // Room in bytes, in 64 bits because two 16-bit counts times 4 can exceed 32. Passing the test
    // also means blockWords is not 0, on which the division below relies.
    if (u64(blockWords) * blocks * 4 < cd.blockSize) {
        if (iopHwRead32(chcr3) & dmaBusy) endDma();
        return -1;
    }
    const u32 madr = iopHwRead32(madr3);
    // Never more than the drive's buffer holds; every size the drive sets fits it.
    const u32 size = std::min<u32>(cd.blockSize, cdvdSectorBufferBytes);
    if (cd.blockSize == 2064) {
        s32 dualType = 0;
        u32 layer1Start = 0;
        cdvdActiveApi->getDualInfo(&dualType, &layer1Start);
        u32 layer = 0;
        u32 number = cd.sector + 0x30000;
        // Both kinds of dual-layer disc number their second layer from its own start.
        if ((dualType == 1 || dualType == 2) && cd.sector >= layer1Start) {
            layer = 1;
            number = cd.sector - layer1Start + 0x30000;
        }
        // Sector 16 gets the header 20 03 00 10, since 16 + 0x30000 is 0x30010; on the second
        // layer the first byte is 0x21. User data starts at byte 12, and the last 4 bytes stay 0.
        u8 block[2064] = {};
        block[0] = static_cast<u8>(0x20 | layer);
        block[1] = static_cast<u8>(number >> 16);
        block[2] = static_cast<u8>(number >> 8);
        block[3] = static_cast<u8>(number);
        std::memcpy(block + 12, cdvdSectorBuffer, 2048);
        copyToIopRam(madr, block, sizeof(block));
    } else {
        copyToIopRam(madr, cdvdSectorBuffer, size);
    }
    // Address and block count move on so that the next sector follows this one. With 12-word
    // blocks, 2064 bytes use 43 of them.
    iopHwStore32(madr3, madr + cd.blockSize);
    const u32 used = cd.blockSize / (blockWords * 4);
    iopHwStore32(bcr3, (bcr & 0xffff) | (((blocks - used) & 0xffff) << 16));
    return 0;
}

void cdvdActionInterrupt()
{
    switch (cd.action) {
    case 1:
    case 2:
        cd.spinning = 1;
        cd.ready = 0x40;
        cd.sector = cd.seekToSector;
        cd.status = 0x0a;
        break;
    case 3:
        cd.spinning = 0;
        cd.ready = 0x40;
        cd.sector = 0;
        cd.status = 0x00;
        break;
    case 4:
        cd.seekDone = 0;
        cd.reading = 0;
        cd.readResult = 0;
        cd.nCommand = 0;
        cd.ready = 0x4e;
        cd.status = 0x00;
        break;
    }
    cd.intrReason |= 0x02;
    raiseLine();
    // Cleared at the end, because breakCommand ignores further breaks while action is 4.
    cd.action = 0;
}

void cdvdCheckState(const CdvdState& s)
{
    if (s.speed != 1 && s.speed != 2 && s.speed != 4 && s.speed != 12 && s.speed != 24)
        rejectBlock(L"unknown speed");
    static const u32 sizes[] = {2048, 2328, 2340, 2352, 2368, 2064};
    if (std::find(std::begin(sizes), std::end(sizes), s.blockSize) == std::end(sizes))
        rejectBlock(L"unknown block size");
    if (s.readMode > 4) rejectBlock(L"unknown read mode");
    if (s.paramPos > sizeof(s.param) || s.resultCount > sizeof(s.result))
        rejectBlock(L"queue position outside its queue");
    if (s.resultPos > s.resultCount) rejectBlock(L"answer position past the answer");
    if (s.action > 4) rejectBlock(L"unknown action");
}

void cdvdSectionFreeze(StateBuffer& state)
{
    state.SectionTag("cdvd");
    if (state.IsWriting()) {
        state.SerializeBytes(&cd, int(sizeof(cd)));
        return;
    }
    // Loaded aside and checked first, so a rejected section leaves the running drive's state
    // unchanged.
    std::unique_ptr<CdvdState> loaded(new CdvdState);
    state.SerializeBytes(loaded.get(), int(sizeof(*loaded)));
    cdvdCheckState(*loaded);
    cd = *loaded;
    // The host read under way is not in the savestate, so it is started again: for the current
    // sector, or for the target while the seek is still running.
    if (cd.reading)
        cd.readResult =
            cdvdStartTrackRead(cd.seekDone ? cd.sector : cd.seekToSector, CdvdReadMode(cd.readMode));
}
