/*
 * Plays the device side of a serial port, byte by byte, for pads, multitap and memory cards. A
 * written byte goes to the active device machine; with none active it may start a command. The
 * machines place replies in sio.buf and move parp with later bytes, while sioRead8 only looks at
 * buf[parp] and closes the reply once parp equals bufCount. Slots, terminator and card position
 * live in the shared sio state, so one command can set what a later one uses. A control write can
 * return the machines to idle.
 */
#include "core/iop/Sio.h"

#include <cstring>
#include <ctime>

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/StateBuffer.h"
#include "core/iop/IopHw.h"

namespace
{

const u32 recvPresent = 0x1100;
const u32 recvAbsent = 0x1d100;
const u32 mcdPageBytes = 528;
// A transfer size byte above this would place data, checksum and terminator past buf.
const u32 mcdMaxTransfer = 250;
// parp never passes the end of buf; sioRead8 answers 0xff there.
const u32 parpEnd = sizeof(SioState::buf);

u32 port()
{
    // Bit 13 of the control register is the port, 0 or 1, and indexes the per-port arrays.
    return (sio.ctrlReg >> 13) & 1;
}

bool selected()
{
    return (sio.ctrlReg & 2) != 0;
}

void advance()
{
    if (sio.parp < parpEnd) sio.parp++;
}

// The answer carries an interrupt; the IOP's next interrupt test delivers it.
void raiseSioIrq()
{
    // Flag 0x200 stays up until a control write with bit 0x10 clears it. The interrupt bit is ORed
    // in, so that other pending interrupts survive.
    sio.statReg |= 0x200;
    iopHwStore32(iopHwIStat, iopHwRead32(iopHwIStat) | (1u << 7));
}

void beginReply()
{
    // sioRead8 hands out reply bytes only while flag 2 is set, and swaps the two flags back at the
    // end of the reply.
    sio.statReg = (sio.statReg & ~4) | 2;
}

// buf all 0xff, then the acknowledge byte and the terminator behind position at.
void fillReply(u32 at)
{
    std::memset(sio.buf, 0xff, sizeof(sio.buf));
    // fillReply(8) puts 0x2b at buf[7] and the terminator at buf[8]. Position 0, or one past the
    // buffer, leaves the reply all 0xff.
    if (at >= 1 && at < sizeof(sio.buf)) {
        sio.buf[at - 1] = 0x2b;
        sio.buf[at] = sio.terminator;
    }
}

// --- the PAD entries ---------------------------------------------------------------------------

u8 padStart(u32 p)
{
    // The PAD entries count ports from 1, sio from 0.
    return PADstartPoll ? PADstartPoll(static_cast<int>(p) + 1) : 0xff;
}
u8 padPoll(u8 value)
{
    return PADpoll ? PADpoll(value) : 0xff;
}
bool padSlotPresent(u32 p, u32 slot)
{
    return PADsetSlot && PADsetSlot(static_cast<u8>(p + 1), static_cast<u8>(slot + 1)) != 0;
}

// --- the memory-card component -----------------------------------------------------------------

bool mcdPresent(u32 p, u32 slot)
{
    McdComponentApi* c = sioMcdComponent;
    return c && c->IsPresent && c->IsPresent(c, p, slot) != 0;
}

// Covers slot 0 only, and gives 0 when there is no component to ask.
u64 mcdChecksum(u32 p)
{
    McdComponentApi* c = sioMcdComponent;
    return c && c->GetChecksum ? c->GetChecksum(c, p, 0) : 0;
}

// The card address of the current transfer; false when it lies beyond what the card interface
// can address, which no card holds.
bool transferAddress(u32* out)
{
    // Widened to 64 bits first, so that a large sector cannot wrap to a low address. Sector 2 with
    // offset 128 gives 2 * 528 + 128 = 1184.
    const u64 a = static_cast<u64>(sio.sector) * mcdPageBytes + sio.transferOffset;
    if (a > 0xffffffffu) return false;
    *out = static_cast<u32>(a);
    return true;
}

void mcdRead(u8* destination, u32 n)
{
    // Filled beforehand, so that a missing component or an address out of range reads as 0xff.
    std::memset(destination, 0xff, n);
    McdComponentApi* c = sioMcdComponent;
    u32 offset;
    if (c && c->Read && transferAddress(&offset))
        c->Read(c, port(), sio.mcdSlot[port()], destination, offset, static_cast<int>(n));
}

void mcdSave(const u8* source, u32 n)
{
    McdComponentApi* c = sioMcdComponent;
    u32 offset;
    if (c && c->Save && transferAddress(&offset))
        c->Save(c, port(), sio.mcdSlot[port()], source, offset, static_cast<int>(n));
}

void mcdErase()
{
    McdComponentApi* c = sioMcdComponent;
    // Rounds down to a block of 16 sectors: sector 0x25 becomes 0x20, at byte 32 * 528 = 16896.
    const u64 a = static_cast<u64>(sio.sector & ~0xfu) * mcdPageBytes;
    if (c && c->EraseBlock && a <= 0xffffffffu)
        c->EraseBlock(c, port(), sio.mcdSlot[port()], static_cast<u32>(a));
}

// --- auto-eject ----------------------------------------------------------------------------------

wxString timeText()
{
    const u64 ms = sioWallClockMs();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local;
    char text[32] = "";
    if (localtime_r(&seconds, &local)) std::strftime(text, sizeof(text), "%H:%M:%S", &local);
    return wxString::Format(L"%s.%03d", wxString::FromUTF8(text).wc_str(), static_cast<int>(ms % 1000));
}

// Counts one card access against the ejection. The countdown ends at zero or, from the third
// access on, once 2800 ms have passed since the second. The caller answers absent even for the
// access that ends it, so the card can show up at the next 0x81 at the earliest.
void autoEjectStep(u32 p)
{
    s32& c = mcdEjectCountdown[p];
    if (c == sioEjectAccesses && mcdPresent(p, 0))
        MainConsole.WriteLineColored(Color_Green, L"[%s] Auto-ejecting memcard [port:%d, slot:%d]",
                                     timeText().wc_str(), static_cast<int>(p), 0);
    c -= 1;
    // c is already lowered, so the first access gives n = 1.
    const int n = sioEjectAccesses - c;
    const u64 now = sioMonotonicMs();
    if (n == 2) {
        mcdEjectTimestamp[p] = now;
    } else if (n > 2 && now - mcdEjectTimestamp[p] >= 2800) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLine(
                L"[%s] Auto-eject: Timeout reached after mcd was accessed %d times [port:%d, slot:%d]",
                timeText().wc_str(), n, static_cast<int>(p), 0);
        c = 0;
    }
    if (c == 0 && mcdPresent(p, 0))
        MainConsole.WriteLineColored(Color_Green,
                                     L"[%s] Re-inserting auto-ejected memcard [port:%d, slot:%d]",
                                     timeText().wc_str(), static_cast<int>(p), 0);
}

// --- command starts ------------------------------------------------------------------------------

void startCommand(u8 value)
{
    // sioWrite8 comes here only when no device machine is active. A value without a case changes
    // nothing. Clearing firstByteEnabled keeps later DMA bytes from starting another command.
    const u32 p = port();
    switch (value) {
    case 0x01: // pad
        beginReply();
        sio.bufCount = 4;
        sio.parp = 0;
        sio.padState = 1;
        sio.packetSize = 1;
        sio.firstByteEnabled = 0;
        sio2.recv1 = recvPresent;
        if (selected()) {
            // padSlotPresent stands first, so PADsetSlot is called for slot 0 too; slot 0 goes on
            // to padStart whatever it answers.
            if (!padSlotPresent(p, sio.padSlot[p]) && sio.padSlot[p] != 0) {
                sio2.recv1 = recvAbsent;
                // State 3 steps through the reply without polling the pad.
                sio.padState = 3;
            } else {
                sio.buf[0] = padStart(p);
            }
        }
        raiseSioIrq();
        return;
    case 0x21: // multitap
        beginReply();
        sio.parp = 0;
        sio.packetSize = 1;
        sio.mtapState = 1;
        sio.firstByteEnabled = 0;
        sio2.recv1 = recvAbsent;
        if (selected()) {
            // With the multitap off both devices return to slot 0, so a slot chosen earlier does
            // not linger.
            if (!coreConfig.MultitapEnabled(p)) {
                sio.padSlot[p] = 0;
                sio.mcdSlot[p] = 0;
            } else {
                sio.bufCount = 3;
                sio.buf[0] = 0xff;
                sio.buf[1] = 0x80;
                sio.buf[2] = 0x5a;
                sio2.recv1 = recvPresent;
            }
        }
        raiseSioIrq();
        return;
    // Activates no machine, so DMA bytes after it are ignored until firstByteEnabled is 1 again.
    case 0x61:
        beginReply();
        sio.parp = 0;
        sio.packetSize = 1;
        sio.firstByteEnabled = 0;
        sio2.recv1 = recvPresent;
        raiseSioIrq();
        return;
    case 0x81: { // memory card
        beginReply();
        sio.buf[0] = 0xff;
        sio.buf[1] = 0xff;
        sio.buf[2] = 0x5a;
        sio.buf[3] = 0x5d;
        sio.parp = 0;
        sio.bufCount = 8;
        sio.mcdState = 1;
        sio.packetSize = 1;
        sio.rdwr = 0;
        sio.firstByteEnabled = 0;
        const u32 slot = sio.mcdSlot[p];
        // Ejection concerns slot 0 only; a card in another slot keeps answering for itself.
        if (slot == 0 && mcdEjectCountdown[p] > 0) {
            autoEjectStep(p);
            sio2.recv1 = recvAbsent;
        } else {
            sio2.recv1 = mcdPresent(p, slot) ? recvPresent : recvAbsent;
        }
        raiseSioIrq();
        return;
    }
    }
}

// --- the device machines -------------------------------------------------------------------------

void padByte(u8 value)
{
    if (sio.padState == 1) {
        raiseSioIrq();
        // A command byte without bit 0x40 ends the exchange at once.
        if (!(value & 0x40)) {
            sio.padState = 0;
            return;
        }
        sio.padState = 2;
        sio.parp = 1;
        if (selected()) {
            sio.packetSize++;
            sio.buf[1] = padPoll(value);
        }
        // The low nibble counts two-byte words behind the first two bytes: 3 gives bufCount 8, and
        // 0 stands for 16 words, 2 + 2 * 16 = 34.
        const u32 words = sio.buf[1] & 0xf;
        sio.bufCount = words ? 2 + 2 * words : 34;
        return;
    }
    advance();
    if (sio.padState == 2 && selected()) {
        sio.packetSize++;
        if (sio.parp < parpEnd) sio.buf[sio.parp] = padPoll(value);
    }
    // The byte that reaches bufCount raises no interrupt and leaves the port free for a new
    // command.
    if (sio.parp == sio.bufCount)
        sio.padState = 0;
    else
        raiseSioIrq();
}

void sizeInformation()
{
    // These sizes stand when the component has no GetSizeInfo.
    McdSizeInfo info = {512, 16, 0x4000, 0};
    McdComponentApi* c = sioMcdComponent;
    if (c && c->GetSizeInfo) c->GetSizeInfo(c, port(), sio.mcdSlot[port()], &info);
    std::memset(sio.buf, 0xff, sizeof(sio.buf));
    sio.buf[2] = 0x2b;
    sio.buf[3] = static_cast<u8>(info.sectorSize);
    sio.buf[4] = static_cast<u8>(info.sectorSize >> 8);
    sio.buf[5] = static_cast<u8>(info.eraseBlockSizeInSectors);
    sio.buf[6] = static_cast<u8>(info.eraseBlockSizeInSectors >> 8);
    for (int i = 0; i < 4; i++)
        sio.buf[7 + i] = static_cast<u8>(info.mcdSizeInSectors >> (8 * i));
    // The XOR starts from 0x08 and covers the eight size bytes, low byte first within each value.
    // With the sizes preset above, the non-zero bytes are 0x02, 0x10 and 0x40, which gives 0x5a.
    u8 x = 0x08;
    for (int i = 3; i <= 10; i++)
        x ^= sio.buf[i];
    sio.buf[11] = x;
    sio.buf[12] = sio.terminator;
}

void mcdCommandByte(u8 value)
{
    sio.packetSize++;
    raiseSioIrq();
    // After 0x52 or 0x57 mcdState stays 1 and further bytes only move parp, until a control write
    // or a reset idles the machine.
    if (sio.rdwr) {
        advance();
        return;
    }
    sio.parp = 1;
    // Saved before mcCommand is overwritten below, because 0x81 sets recv1 according to the
    // command before it.
    const u8 previous = sio.mcCommand;
    switch (value) {
    case 0x11:
    case 0x12:
        sio.bufCount = 8;
        fillReply(3);
        sio.mcdState = 99;
        sio2.recv3 = 0x8c;
        break;
    case 0x21:
    case 0x22:
    case 0x23:
        sio.bufCount = 8;
        // mcdRunning ORs the address bytes in, so the old sector must be cleared first.
        sio.sector = 0;
        sio.transferOffset = 0;
        fillReply(8);
        sio.mcdState = 99;
        sio2.recv3 = 0x8c;
        break;
    // mcdState stays 1, so the next byte is again taken as a command.
    case 0x24:
    case 0x25:
        break;
    case 0x26:
        sizeInformation();
        sio.bufCount = 12;
        sio.mcdState = 99;
        sio2.recv3 = 0x83;
        break;
    case 0x27:
    case 0x28:
    case 0xbf:
        sio.bufCount = 4;
        fillReply(4);
        sio.mcdState = 99;
        sio2.recv3 = 0x8b;
        break;
    case 0x42:
    case 0x43:
    case 0x82:
        // Provisional for 0x42 and 0x43, whose length byte sets it anew; a length of 128 gives the
        // same 128 + 5 = 133.
        sio.bufCount = 133;
        fillReply(133);
        sio.mcdState = 99;
        break;
    case 0x52:
    case 0x57:
        sio.rdwr = value == 0x52 ? 1 : 2;
        fillReply(sio.bufCount);
        break;
    case 0x81:
        sio.bufCount = 8;
        fillReply(3);
        if (previous == 0x42) sio2.recv1 = 0x1600;
        if (previous == 0x43) sio2.recv1 = 0x1700;
        sio.mcdState = 99;
        sio2.recv3 = 0x8c;
        break;
    default:
        fillReply(sio.bufCount);
        // The machine stops, but the reply can still be read.
        sio.mcdState = 0;
        break;
    }
    sio.mcCommand = value;
}

void mcdRunning(u8 value)
{
    sio.packetSize++;
    advance();
    // The command byte left parp at 1, so the first byte after it is handled with at = 2.
    const u32 at = sio.parp;
    switch (sio.mcCommand) {
    case 0x21:
    case 0x22:
    case 0x23:
        // Low byte first: 0x34 at 2, 0x12 at 3 and then zeros make sector 0x1234.
        if (at >= 2 && at <= 5) sio.sector |= static_cast<u32>(value) << (8 * (at - 2));
        break;
    case 0x27:
        if (at == 2) {
            // Later replies end with this value too; buf[4] still held the old terminator from
            // fillReply.
            sio.terminator = value;
            sio.buf[4] = value;
        }
        break;
    case 0x28:
        if (at == 2) {
            sio.buf[2] = 0x2b;
            sio.buf[3] = sio.terminator;
            sio.buf[4] = 0x55;
        }
        break;
    case 0x42:
        if (at == 2) {
            // For n = 128 the data arrives at positions 3 to 130 and the checksum at 131, with
            // bufCount 133.
            const u32 n = value > mcdMaxTransfer ? mcdMaxTransfer : value;
            sio.bufCount = n + 5;
            fillReply(sio.bufCount);
        } else if (at > 2 && at + 2 < sio.bufCount) {
            sio.buf[at] = value;
        } else if (at > 2 && at + 2 == sio.bufCount) {
            const u32 n = sio.bufCount - 5;
            u8 x = 0;
            for (u32 i = 0; i < n; i++)
                x ^= sio.buf[3 + i];
            // Only a matching checksum saves the data and moves the offset, so that the next 0x42
            // continues behind it. On a mismatch card and offset stay as they were.
            if (value == x) {
                mcdSave(&sio.buf[3], n);
                sio.buf[sio.bufCount - 1] = value;
                sio.transferOffset += n;
            }
        }
        break;
    case 0x43:
        if (at == 2) {
            // The length byte builds the whole reply. For n = 128 the data lies at 4 to 131, the
            // checksum at 132 and the terminator at 133; the largest n, 250, ends at 255. The
            // offset moves on at once, so another 0x43 reads the bytes that follow.
            const u32 n = value > mcdMaxTransfer ? mcdMaxTransfer : value;
            sio.bufCount = n + 5;
            sio.buf[3] = 0x2b;
            mcdRead(&sio.buf[4], n);
            sio.transferOffset += n;
            u8 x = 0;
            for (u32 i = 0; i < n; i++)
                x ^= sio.buf[4 + i];
            sio.buf[n + 4] = x;
            sio.buf[n + 5] = sio.terminator;
        }
        break;
    case 0x82:
        if (at == 2) {
            sio.buf[2] = 0x2b;
            sio.buf[3] = sio.terminator;
            mcdErase();
        }
        break;
    }
    // From here the next byte no longer reaches the card and can start a command.
    if (sio.parp >= sio.bufCount) sio.mcdState = 0;
}

void mtapByte(u8 value)
{
    const u32 p = port();
    switch (sio.mtapState) {
    case 1:
        sio.packetSize++;
        raiseSioIrq();
        sio.parp = 1;
        if (value == 0x12 || value == 0x13) {
            sio.buf[3] = 4;
            sio.mtapState = 2;
            sio.bufCount = 5;
        } else if (value == 0x21 || value == 0x22) {
            sio.bufCount = 6;
            // The value doubles as the state, which tells the next byte whether it is a pad slot
            // (0x21) or a card slot (0x22).
            sio.mtapState = value;
        }
        // For other values bufCount is left from an earlier reply and may be 0, hence the bounds.
        if (sio.bufCount >= 1 && sio.bufCount < sizeof(sio.buf)) {
            sio.buf[sio.bufCount - 1] = 0;
            sio.buf[sio.bufCount] = 0;
        }
        return;
    // Does not end by itself: the machine keeps taking bytes until a control write or a reset
    // idles it.
    case 2:
        sio.packetSize++;
        advance();
        raiseSioIrq();
        return;
    case 0x21:
    case 0x22:
        sio.packetSize++;
        advance();
        if (selected() && coreConfig.MultitapEnabled(p))
            (sio.mtapState == 0x21 ? sio.padSlot : sio.mcdSlot)[p] = value;
        sio.mtapState = 2;
        raiseSioIrq();
        return;
    }
}

} // namespace

u64 sioDefaultMonotonicMs()
{
    struct timespec t;
    // Changes to the system's date do not move this clock, which suits it for measuring intervals.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<u64>(t.tv_sec) * 1000 + static_cast<u64>(t.tv_nsec) / 1000000;
}

u64 sioDefaultWallClockMs()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<u64>(t.tv_sec) * 1000 + static_cast<u64>(t.tv_nsec) / 1000000;
}

void sioWrite8(u8 value, bool fromSio2Dma)
{
    // An active machine takes the byte whatever its value: 0x81 in the middle of a pad exchange is
    // pad data, not a card command.
    if (sio.padState >= 1 && sio.padState <= 3) return padByte(value);
    if (sio.mcdState == 1) return mcdCommandByte(value);
    if (sio.mcdState == 99) return mcdRunning(value);
    switch (sio.mtapState) {
    case 1:
    case 2:
    case 0x21:
    case 0x22:
        return mtapByte(value);
    }
    // A direct write can always start a command here; a DMA byte needs firstByteEnabled.
    if (sio.firstByteEnabled == 1 || !fromSio2Dma) startCommand(value);
}

u8 sioRead8()
{
    if (!(sio.statReg & 2)) return 0xff;
    // Reading does not move parp, only writes do, so short of the end a second read returns the
    // same byte.
    const u8 value = sio.parp < parpEnd ? sio.buf[sio.parp] : 0xff;
    // The last byte is still returned; afterwards reads give 0xff until a new command starts.
    if (sio.parp == sio.bufCount) {
        sio.statReg = (sio.statReg & ~2) | 4;
        if (sio.padState == 2) sio.padState = 0;
    }
    return value;
}

void sioWriteCtrl16(u16 value)
{
    // Bit 0x10 only acknowledges the interrupt and is not kept. The test for zero below sees the
    // value without it, so writing 0x0010 acknowledges and idles the machines as well.
    sio.ctrlReg = value & ~0x10;
    if (value & 0x10) sio.statReg &= ~0x200;
    if ((sio.ctrlReg & 0x40) || sio.ctrlReg == 0) {
        sio.padState = 0;
        sio.mcdState = 0;
        sio.mtapState = 0;
        sio.parp = 0;
        sio.statReg = 5;
    }
}

void sioReset()
{
    // Zero idles the machines and selects slot 0 on both ports; the non-zero starting values have
    // to follow.
    std::memset(&sio, 0, sizeof(sio));
    mcdEjectCountdown[0] = mcdEjectCountdown[1] = 0;
    sio.statReg = 5;
    sio.packetSize = 0;
    sio.terminator = 0x55;
}

void sioForceEject(int port)
{
    // Other port numbers are ignored. The countdown is then spent by 0x81 commands to slot 0.
    if (port == 0 || port == 1) mcdEjectCountdown[port] = sioEjectAccesses;
}

void sioForceEjectAll()
{
    sioForceEject(0);
    sioForceEject(1);
}

void sioSectionFreeze(StateBuffer& state)
{
    state.SectionTag("sio");
    // Loading goes through a copy, so a refused section leaves the running sio untouched.
    SioState image = sio;
    state.SerializeBytes(&image, int(sizeof(image)));
    // Saving and loading pass the same fixed size; only entry 0 of each port is filled.
    u64 checksums[2][8] = {};
    if (state.IsWriting())
        for (u32 p = 0; p < 2; p++)
            checksums[p][0] = mcdChecksum(p);
    state.SerializeBytes(checksums, int(sizeof(checksums)));
    if (state.IsWriting()) return;
    // parp may equal parpEnd, where advance stops, and 255 is the largest transfer, 250, plus 5.
    if (image.bufCount > 255 || image.parp > parpEnd)
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            L"The sio section holds a reply position past its buffer.");
    sio = image;
    if (coreConfig.McdEnableEjection)
        for (u32 p = 0; p < 2; p++)
            if (mcdChecksum(p) != checksums[p][0]) mcdEjectCountdown[p] = sioEjectAccesses;
}
