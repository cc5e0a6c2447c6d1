/*
 * Emulates a CD controller that the guest drives through four byte registers and DMA channel 3. A
 * command byte runs psxCdromExecCommand, which changes the state and schedules an event;
 * psxCdromCommandIrq then builds the answer and raises the interrupt line. The guest's acknowledge
 * starts a second answer where one is pending. Sector reads run beside this: psxCdromReadTrack
 * starts one, and psxCdromReadIrq delivers it and starts the next. Both event handlers wait while
 * irqReason is nonzero, so neither overwrites an answer that the guest has not acknowledged.
 */
#include "core/cdvd/PsxCdrom.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "SystemBase/StateBuffer.h"
#include "Utilities/Exceptions.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/DiscBytes.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopDma.h"

PsxCdromState psxCdromState;
// Kept outside PsxCdromState, so the savestate section does not carry it; psxCdromReset puts it
// back to single speed.
u32 psxCdromReadTime = 41962;

namespace
{

PsxCdromState& cd = psxCdromState;

const u32 singleSpeedReadTime = 41962;
const s32 answerDelay = 2048;
const s32 pauseDelay = 262144;
const u32 dma3Chcr = 0x1f8010b8;
const u32 dmaBusy = 0x01000000;
const u32 eventCommandBit = 1u << IopEvent::CdromCommand;
const u32 eventReadBit = 1u << IopEvent::CdromRead;

// The guest's acknowledge and the status bits stored by a status read.
const u8 ctrlIndex0 = 0x01;
const u8 ctrlBusy = 0x80;

// Takes binary minute, second and frame, not BCD. 00:02:00 is sector 0, and 10:15:30 gives 45000 +
// 1125 + 30 - 150 = 46005.
u32 sectorOf(const u8* msf)
{
    return msf[0] * 4500u + msf[1] * 75u + msf[2] - 150u;
}

// Replaces the previous answer, read or not. Callers must keep within cd.result; the longest
// answers here have 8 bytes.
void setAnswer(std::initializer_list<u8> bytes)
{
    u8 n = 0;
    for (u8 b : bytes)
        cd.result[n++] = b;
    cd.resultCount = n;
    cd.resultPos = 0;
    cd.resultReady = 1;
}

void setAnswerBytes(const u8* bytes, u8 n)
{
    std::memcpy(cd.result, bytes, n);
    cd.resultCount = n;
    cd.resultPos = 0;
    cd.resultReady = 1;
}

void stopPlay()
{
    if (!cd.playing) return;
    cd.driveStatus &= ~0x80;
    cd.playing = 0;
}

void stopRead()
{
    if (!cd.reading) return;
    // Withdraws a delivery that is already scheduled; psxCdromReadIrq also checks cd.reading.
    iopRegs.interrupt &= ~eventReadBit;
    cd.reading = 0;
}

u32 readTime()
{
    // Bit 7 of the mode halves the time: 41962 becomes 20981.
    return (cd.mode & 0x80) ? psxCdromReadTime / 2 : psxCdromReadTime;
}

void raiseLine()
{
    iopRaiseIrq(IopIrq::Cdvd);
}

// psxCdromCommandIrq leaves None in pendingIrq unless giveAnswer set a follow-up. Pause, for
// example, first answers with reason 3 and leaves PauseDone pending; the acknowledge schedules
// that second answer, which has reason 2.
void acknowledge()
{
    cd.irqReason = 0;
    if (cd.pendingIrq == PsxCdl::None)
        cd.pendingIrq = 0;
    else if (cd.pendingIrq != 0)
        iopScheduleEvent(IopEvent::CdromCommand, static_cast<s32>(cd.pendingIrqDelay));
}

void answerGetTN()
{
    cd.driveStatus |= 0x02;
    const bool ok = cdvdActiveApi->getTN(&cd.trackCount) != -1;
    setAnswer({cd.driveStatus, toBcd(cd.trackCount.first), toBcd(cd.trackCount.last)});
    if (ok) {
        cd.irqReason = 3;
    } else {
        // The error bit goes into the answer only, so the stored drive status does not carry it
        // into the next command.
        cd.result[0] |= 0x01;
        cd.irqReason = 5;
    }
    cd.cmdProcess = 0;
}

void answerGetTD()
{
    cd.driveStatus |= 0x02;
    cd.track = static_cast<u8>(fromBcd(cd.param[0]));
    CdvdTrackDesc desc = {};
    if (cdvdActiveApi->getTD(cd.track, &desc) == -1) {
        setAnswer({static_cast<u8>(cd.driveStatus | 0x01), 0, 0, 0});
        cd.irqReason = 5;
    } else {
        // Sector numbers start two seconds into the disc: lsn 4500 becomes 4650, which is
        // 01:02:00.
        const u32 position = desc.lsn + 150;
        const u32 minute = position / 4500;
        const u32 second = (position % 4500) / 75;
        const u32 frame = position % 75;
        cd.trackTimeBcd[0] = toBcd(minute);
        cd.trackTimeBcd[1] = toBcd(second);
        cd.trackTimeBcd[2] = toBcd(frame);
        setAnswer({cd.driveStatus, cd.trackTimeBcd[2], cd.trackTimeBcd[1], cd.trackTimeBcd[0]});
        cd.irqReason = 3;
    }
    cd.cmdProcess = 0;
}

void answerTest()
{
    static const u8 version[] = {0x98, 0x06, 0x10, 0xc3};
    switch (cd.param[0]) {
    case 0x20:
        setAnswerBytes(version, 4);
        break;
    case 0x22:
        setAnswerBytes(reinterpret_cast<const u8*>("for Euro"), 8);
        break;
    case 0x23:
    case 0x24:
        setAnswerBytes(reinterpret_cast<const u8*>("CXD2940Q"), 8);
        break;
    }
    cd.irqReason = 3;
}

// The second minus two, taken round the minute for seconds 0 and 1.
u8 getlocPSecond()
{
    // Adding 58 instead of subtracting 2 keeps the value from going below zero: second 10 gives 8,
    // second 1 gives 59.
    return toBcd((fromBcd(cd.readPosBcd[1]) + 58) % 60);
}

// Returns false when the answer asks for nothing at all.
bool giveAnswer(u8 answer)
{
    // status is the stored drive status, while setAnswer copies its value, so the order of the two
    // decides what the guest sees. Play answers first and sets 0x82 afterwards, so those bits show
    // from the next answer on.
    u8& status = cd.driveStatus;
    switch (answer) {
    case PsxCdl::Sync:
    case PsxCdl::Mute:
    case PsxCdl::Demute:
    case PsxCdl::Setfilter:
    case PsxCdl::Setmode:
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        break;
    case PsxCdl::Nop:
        setAnswer({status});
        cd.irqReason = 3;
        break;
    case PsxCdl::Setloc:
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        cd.cmdProcess = 0;
        break;
    case PsxCdl::Play:
        setAnswer({status});
        status |= 0x82;
        cd.irqReason = 3;
        cd.cmdProcess = 0;
        break;
    case PsxCdl::Forward:
    case PsxCdl::Backward:
    case PsxCdl::Standby:
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 2;
        cd.cmdProcess = 0;
        break;
    case PsxCdl::Stop:
        status &= ~0x02;
        setAnswer({status});
        cd.irqReason = 2;
        cd.cmdProcess = 0;
        break;
    case PsxCdl::Pause:
        // This answer can still carry bit 0x20, set by psxCdromReadIrq; PauseDone clears it for
        // the second answer.
        setAnswer({status});
        cd.irqReason = 3;
        cd.pendingIrq = PsxCdl::PauseDone;
        cd.pendingIrqDelay = answerDelay;
        break;
    case PsxCdl::Init:
        status = 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        cd.pendingIrq = PsxCdl::InitDone;
        cd.pendingIrqDelay = answerDelay;
        break;
    case PsxCdl::Getmode:
        status |= 0x02;
        setAnswer(
            {status, static_cast<u8>(cd.mode), static_cast<u8>(cd.file), static_cast<u8>(cd.channel), 0, 0});
        cd.irqReason = 3;
        break;
    case PsxCdl::GetlocL:
        // The sector is read without its sync bytes, so these are the 4 header bytes and the first
        // 4 of the subheader.
        setAnswerBytes(cd.transfer, 8);
        cd.irqReason = 3;
        break;
    case PsxCdl::GetlocP:
        setAnswer({1, 1, cd.readPosBcd[0], getlocPSecond(), cd.readPosBcd[2], cd.readPosBcd[0],
                   cd.readPosBcd[1], cd.readPosBcd[2]});
        cd.irqReason = 3;
        break;
    case PsxCdl::GetTN:
        answerGetTN();
        break;
    case PsxCdl::GetTD:
        answerGetTD();
        break;
    case PsxCdl::SeekL:
    case PsxCdl::SeekP:
    case PsxCdl::ID:
    case PsxCdl::ReadToc:
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        cd.pendingIrq = answer == PsxCdl::SeekL   ? PsxCdl::SeekLDone
                        : answer == PsxCdl::SeekP ? PsxCdl::SeekPDone
                        : answer == PsxCdl::ID    ? PsxCdl::IdDone
                                                  : PsxCdl::ReadTocDone;
        cd.pendingIrqDelay = answerDelay;
        break;
    case PsxCdl::Test:
        answerTest();
        break;
    case PsxCdl::Reset:
        status = 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        break;
    case PsxCdl::PauseDone:
        status = static_cast<u8>((status & ~0x20) | 0x02);
        setAnswer({status});
        cd.irqReason = 2;
        break;
    case PsxCdl::InitDone:
        setAnswer({status});
        cd.irqReason = 2;
        cd.initDone = 1;
        break;
    case PsxCdl::SeekLDone:
    case PsxCdl::SeekPDone:
    case PsxCdl::ReadTocDone:
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 2;
        break;
    case PsxCdl::IdDone:
        setAnswerBytes(reinterpret_cast<const u8*>("\x00\x80\x00\x00VEMO"), 8);
        cd.irqReason = 2;
        break;
    case PsxCdl::ReadAck:
        // A read stopped in the meantime gets no answer. Otherwise the first sector is started
        // only now, so the guest gets this answer before any data.
        if (!cd.reading) return false;
        status |= 0x02;
        setAnswer({status});
        cd.irqReason = 3;
        psxCdromReadTrack();
        iopScheduleEvent(IopEvent::CdromRead, static_cast<s32>(readTime()));
        break;
    case PsxCdl::None:
        return false;
    default:
        cd.irqReason = 2;
        break;
    }
    return true;
}

// Counts in binary with 75 frames to the second: 00:59:74 is followed by 01:00:00.
void advanceFrame(u8* msf)
{
    if (++msf[2] < 75) return;
    msf[2] = 0;
    if (++msf[1] < 60) return;
    msf[1] = 0;
    ++msf[0];
}

[[noreturn]] void rejectBlock(const wchar_t* why)
{
    throw Exception::SaveStateLoadError().SetDiagnosticText(wxString(L"Savestate section \"cdrom\": ") + why);
}

} // namespace

u8 psxCdromRegRead0()
{
    // Bits 5 and 6 are rebuilt from the state at every read: an answer is waiting, and a sector
    // has arrived since the last command byte.
    u8 v = cd.ctrl & ~0x60;
    if (cd.resultReady) v |= 0x20;
    if (cd.dataPending) v |= 0x40;
    v |= 0x18;
    cd.ctrl = v;
    return v;
}

u8 psxCdromRegRead1()
{
    if (!cd.resultReady || !(cd.ctrl & ctrlIndex0)) return 0;
    const u8 v = cd.result[cd.resultPos++];
    // The last byte ends the answer, and later reads give 0. The test follows the read, so
    // resultPos must be below resultCount whenever resultReady is set.
    if (cd.resultPos >= cd.resultCount) cd.resultReady = 0;
    return v;
}

u8 psxCdromRegRead2()
{
    if (cd.transferState == 0) return 0;
    // Past the sector there is nothing: reads give 0 and the position stays at its end.
    if (cd.transferPos >= psxCdromSectorBytes) return 0;
    return cd.transfer[cd.transferPos++];
}

u8 psxCdromRegRead3()
{
    if (!cd.irqReason) return 0;
    return (cd.ctrl & ctrlIndex0) ? (cd.irqReason | 0xe0) : 0xff;
}

void psxCdromRegWrite0(u8 value)
{
    cd.ctrl = value | (cd.ctrl & 0xfc);
    // Running a command does not empty the parameter queue. The guest does that here or with a 7
    // in register 2; otherwise new parameters land behind the old ones.
    if (value == 0) {
        cd.paramPos = 0;
        cd.paramCount = 0;
        cd.resultReady = 0;
    }
}

void psxCdromRegWrite1(u8 value)
{
    cd.command = value;
    cd.dataPending = 0;
    if (!(cd.ctrl & ctrlIndex0)) psxCdromExecCommand();
}

void psxCdromRegWrite2(u8 value)
{
    if (cd.ctrl & ctrlIndex0) {
        if (value == 7) {
            cd.paramCount = 0;
            cd.paramPos = 0;
            cd.resultReady = 0;
            cd.ctrl = 0;
        } else {
            cd.reg2 = value;
        }
        return;
    }
    // A ninth parameter and those after it are dropped.
    if (cd.paramPos < 8) {
        cd.param[cd.paramPos++] = value;
        cd.paramCount++;
    }
}

void psxCdromRegWrite3(u8 value)
{
    if (cd.ctrl & ctrlIndex0) {
        if (value == 7) acknowledge();
        return;
    }
    // transferState is 0 when a delivered sector waits to be opened, 1 once it is open, and 0xff
    // from a read command until its first sector arrives. A repeated 0x80 therefore does not
    // rewind the position.
    if (value == 0x80 && cd.transferState == 0) {
        cd.transferState = 1;
        const u32 sizeSelect = cd.mode & 0x30;
        // 12 skips the 4 header and 8 subheader bytes, so the guest starts at the user data; the
        // other sizes start at the header.
        cd.transferPos = (sizeSelect == 0x00 || sizeSelect == 0x10) ? 12 : 0;
    }
}

// State changes take effect at once, while the answer comes with the event. A new command
// overwrites pendingIrq and clears irqReason, so a follow-up still pending from an earlier command
// is lost.
void psxCdromExecCommand()
{
    s32 delay = answerDelay;
    u8 pending = cd.command;
    switch (cd.command) {
    case PsxCdl::Setloc:
        stopRead();
        for (int i = 0; i < 3; i++)
            cd.setSector[i] = static_cast<u8>(fromBcd(cd.param[i]));
        cd.setSector[3] = 0;
        // Time 00:00:00 stands for the place of the last seek, which SeekL and SeekP store in
        // seekSector.
        if (!cd.setSector[0] && !cd.setSector[1] && !cd.setSector[2])
            std::memcpy(cd.setSector, cd.seekSector, sizeof(cd.setSector));
        break;
    case PsxCdl::Play:
        cd.playing = 1;
        break;
    case PsxCdl::Forward:
        if (cd.curTrack < 170) cd.curTrack++;
        break;
    case PsxCdl::Backward:
        if (cd.curTrack > 1) cd.curTrack--;
        break;
    case PsxCdl::ReadN:
    case PsxCdl::ReadS:
        // Withdraws the delivery of an earlier read, which could otherwise arrive before this
        // command's ReadAck.
        if (cd.reading) iopRegs.interrupt &= ~eventReadBit;
        cd.reading = cd.command == PsxCdl::ReadN ? 1 : 2;
        cd.firstSector = 1;
        cd.transferState = 0xff;
        pending = PsxCdl::ReadAck;
        break;
    case PsxCdl::Standby:
    case PsxCdl::Stop:
    case PsxCdl::Init:
    case PsxCdl::Reset:
        stopPlay();
        stopRead();
        break;
    case PsxCdl::Pause:
        stopPlay();
        stopRead();
        // 128 times the usual delay.
        delay = pauseDelay;
        break;
    case PsxCdl::Mute:
        cd.demuted = 0;
        break;
    case PsxCdl::Demute:
        cd.demuted = 1;
        break;
    case PsxCdl::Setfilter:
        cd.file = cd.param[0];
        cd.channel = cd.param[1];
        break;
    case PsxCdl::Setmode:
        cd.mode = cd.param[0];
        break;
    case PsxCdl::SeekL:
    case PsxCdl::SeekP:
        std::memcpy(cd.seekSector, cd.setSector, sizeof(cd.seekSector));
        break;
    case PsxCdl::Sync:
    case PsxCdl::Nop:
    case PsxCdl::Getmode:
    case PsxCdl::GetlocL:
    case PsxCdl::GetlocP:
    case PsxCdl::GetTN:
    case PsxCdl::GetTD:
    case PsxCdl::Test:
    case PsxCdl::ID:
    case PsxCdl::ReadToc:
        break;
    default:
        // 18, 23, 24, 29 and everything above 30: no answer is ever given.
        return;
    }
    cd.pendingIrq = pending;
    cd.ctrl |= ctrlBusy;
    cd.irqReason = 0;
    iopScheduleEvent(IopEvent::CdromCommand, delay);
}

void psxCdromCommandIrq()
{
    // The guest has not acknowledged the last answer yet, so this one is tried again later.
    if (cd.irqReason) {
        iopScheduleEvent(IopEvent::CdromCommand, answerDelay);
        return;
    }
    cd.ctrl &= ~ctrlBusy;
    const u8 answer = cd.pendingIrq;
    // Cleared before giveAnswer, which may store a follow-up here; clearing it afterwards would
    // lose the second answer.
    cd.pendingIrq = PsxCdl::None;
    if (!giveAnswer(answer)) return;
    // With 0x18 in reg2 the line stays quiet, but the answer and its reason can still be read.
    if (cd.irqReason && cd.reg2 != 0x18) raiseLine();
}

void psxCdromReadTrack()
{
    for (int i = 0; i < 3; i++)
        cd.readPosBcd[i] = toBcd(cd.setSector[i]);
    cd.readResult = cdvdStartTrackRead(sectorOf(cd.setSector), CdvdReadMode::RawNoSync);
}

void psxCdromReadIrq()
{
    if (!cd.reading) return;
    if (cd.irqReason) {
        iopScheduleEvent(IopEvent::CdromRead, answerDelay);
        return;
    }
    // 0 means the sector was started and has yet to be fetched; a start that failed has already
    // left -1 and skips the fetch.
    if (cd.readResult == 0) cd.readResult = cdvdGetSectorBufferWaiting(cd.transfer, IopEvent::CdromRead);
    cd.driveStatus |= 0x22;
    setAnswer({cd.driveStatus});
    cd.dataPending = 1;
    // The guest gets zeros and the error bit. setSector has not moved, so the same sector is tried
    // again.
    if (cd.readResult == -1) {
        std::memset(cd.transfer, 0, sizeof(cd.transfer));
        cd.result[0] |= 0x01;
        cd.irqReason = 5;
        psxCdromReadTrack();
        iopScheduleEvent(IopEvent::CdromRead, static_cast<s32>(readTime()));
        return;
    }
    cd.irqReason = 1;
    advanceFrame(cd.setSector);
    cd.transferState = 0;
    // Byte 6 is the submode byte, behind the 4 header bytes, and its bit 7 marks the end of a
    // file. With mode bit 1 set, no further sector is scheduled, and the guest's acknowledge
    // brings the Pause answer instead.
    if ((cd.transfer[6] & 0x80) && (cd.mode & 0x02)) {
        raiseLine();
        cd.pendingIrq = PsxCdl::Pause;
        cd.pendingIrqDelay = answerDelay;
        return;
    }
    psxCdromReadTrack();
    iopScheduleEvent(IopEvent::CdromRead, static_cast<s32>(readTime()));
    raiseLine();
}

void psxCdromDma(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr == 0x11000000 || chcr == 0x11400100) {
        if (cd.transferState == 0) return;
        const u32 bytes = (bcr & 0xffff) * 4;
        // What remains of the sector, then zeros for the rest of the count.
        iopRamPieces(madr, bytes, [](u8* host, u32 address, u32 n) {
            // The subtraction is unsigned, so transferPos must not exceed psxCdromSectorBytes.
            // With transferPos 12, a count of 512 words copies 2048 bytes and leaves it at 2060;
            // each piece goes on from where the last one ended.
            const u32 have = std::min(n, psxCdromSectorBytes - cd.transferPos);
            std::memcpy(host, cd.transfer + cd.transferPos, have);
            std::memset(host + have, 0, n - have);
            cd.transferPos += have;
            iopCpu->ClearRange(address, n / 4);
        });
    } else if (chcr == 0x41000200) {
        // The CDVD drive's set-up: the drive finishes the channel when its data is delivered.
        return;
    }
    // Comes after the copy, so the guest sees the channel finished only once its data is in
    // memory.
    iopDmaClearBusy(dma3Chcr);
    iopDicrRaise(3);
}

void psxCdromReset()
{
    // Clearing by bytes, like the savestate below, needs PsxCdromState to stay a plain struct
    // without constructors or owned memory.
    std::memset(&cd, 0, sizeof(cd));
    cd.curTrack = 1;
    cd.file = 1;
    cd.channel = 1;
    psxCdromReadTime = singleSpeedReadTime;
}

void psxCdromCheckState(const PsxCdromState& s)
{
    if (s.transferPos > psxCdromSectorBytes) rejectBlock(L"transfer position outside the sector");
    if (s.resultCount > sizeof(s.result)) rejectBlock(L"answer longer than its queue");
    // psxCdromRegRead1 reads before it compares, so a ready answer needs at least one unread byte.
    if (s.resultPos > s.resultCount || (s.resultPos == s.resultCount && s.resultReady))
        rejectBlock(L"answer position outside the answer");
    if (s.transferState != 0 && s.transferState != 1 && s.transferState != 0xff)
        rejectBlock(L"unknown transfer state");
    if (s.reading > 2) rejectBlock(L"unknown read kind");
}

void psxCdromSectionFreeze(StateBuffer& state)
{
    state.SectionTag("cdrom");
    if (state.IsWriting()) {
        state.SerializeBytes(&cd, int(sizeof(cd)));
        return;
    }
    // Loaded into a copy and checked first, so a rejected savestate leaves the running state as it
    // was.
    std::unique_ptr<PsxCdromState> loaded(new PsxCdromState);
    state.SerializeBytes(loaded.get(), int(sizeof(*loaded)));
    psxCdromCheckState(*loaded);
    cd = *loaded;
}
