// The drive's system commands, its clock, the NVM and MEC files beside the BIOS, and the tray.
#include <cstdio>
#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "core/cdvd/Bios.h"
#include "core/cdvd/CdvdClock.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/DiscBytes.h"
#include "core/ee/EeVsync.h"

namespace
{

// Runs the drive's one-byte system commands on a single shared drive state. cdvdSCommand reads the
// gathered parameter bytes, fills the result buffer and ends in answer; cdvdReadSResult then hands
// the bytes out one at a time until bit 0x40 of sStatus is set again. Stored settings pass through
// helpers that open the NVM or MEC file, do one transfer and close it. cdvdVsyncTick turns
// vertical syncs into seconds, which move the clock and close a tray left open.
CdvdState& cd = cdvdState;

// These are 512 words of 16 bits, hence the refusal of word numbers above 511 in commands 0x0a and
// 0x0b.
const u32 nvmBytes = 1024;
const u8 newMec[4] = {0x03, 0x06, 0x02, 0x00};

// cdvdNvmLayout takes the second row from that row's biosVersion upwards and the first row for
// everything below, so the rows must stay in ascending order of version.
const CdvdNvmLayout layouts[] = {
    {0x000, 0x280, 0x300, 0x200, 0x1c8, 0x1c0, 0x1a0, 0x180, 0x198},
    {0x146, 0x270, 0x2b0, 0x200, 0x1c8, 0x1e0, 0x1b0, 0x180, 0x198},
};

// The stream returned is never null, since failure throws, and the caller has to close it.
std::FILE* openOrCreate(const wxString& extension, const char* warning, const u8* contents, size_t size)
{
    const wxString path = pathReplaceExtension(coreConfig.BiosFilename.GetFullPath(), extension);
    const wxScopedCharBuffer name = path.ToUTF8();
    // Mode "r+b" neither creates nor truncates, so an existing file keeps its bytes.
    if (std::FILE* f = std::fopen(name.data(), "r+b")) return f;
    MainConsole.WriteWarning("%s", warning);
    std::FILE* f = std::fopen(name.data(), "w+b");
    // fwrite may only fill the stream's buffer; the flush brings out a failed write while it can
    // still be reported.
    if (!f || std::fwrite(contents, 1, size, f) != size || std::fflush(f) != 0) {
        if (f) std::fclose(f);
        throw Exception::CannotCreateStream(path);
    }
    // A new file is left positioned at its end, so users must seek before they read or write, as
    // fileRead and nvmWrite do.
    return f;
}

// Bytes past the end of the file, or past the NVM's 1024 bytes, read as 0.
void fileRead(std::FILE* f, u32 offset, u8* dest, u32 size, u32 limit)
{
    // Clearing first means that a failed seek or a short read leaves zeros instead of the caller's
    // old bytes.
    std::memset(dest, 0, size);
    if (offset >= limit) return;
    // The check above keeps the subtraction from wrapping. With offset 1020, size 8 and limit
    // 1024, four bytes are read and the last four stay 0.
    const u32 n = size < limit - offset ? size : limit - offset;
    if (std::fseek(f, long(offset), SEEK_SET) == 0) std::fread(dest, 1, n, f);
}

void nvmRead(u32 offset, u8* dest, u32 size)
{
    std::FILE* f = cdvdNvmFileOpen();
    fileRead(f, offset, dest, size, nvmBytes);
    std::fclose(f);
}

// Writes past the NVM's 1024 bytes are dropped.
void nvmWrite(u32 offset, const u8* src, u32 size)
{
    if (offset >= nvmBytes) return;
    const u32 n = size < nvmBytes - offset ? size : nvmBytes - offset;
    std::FILE* f = cdvdNvmFileOpen();
    if (std::fseek(f, long(offset), SEEK_SET) == 0) std::fwrite(src, 1, n, f);
    std::fclose(f);
}

void mecRead(u8 mec[4])
{
    std::FILE* f = cdvdMecFileOpen();
    fileRead(f, 0, mec, 4, 4);
    std::fclose(f);
}

// Publishes the first count bytes of result: it rewinds the reader and clears bit 0x40, without
// which cdvdReadSResult gives nothing. The buffer is not cleared, so a byte the command did not
// set keeps its earlier value.
void answer(u8 count)
{
    cd.resultCount = count;
    cd.resultPos = 0;
    cd.sStatus &= ~0x40;
}

void answerByte(u8 value)
{
    cd.result[0] = value;
    answer(1);
}

// Eight bytes of the NVM into result[1..8].
void answerNvm8(u32 offset)
{
    // result[0] still holds the 0 that cdvdSCommand stored, and goes out ahead of the eight bytes.
    nvmRead(offset, cd.result + 1, 8);
    answer(9);
}

// The second level of command 0x03: param[0] selects the operation, so data to be written starts
// at param[1].
void subcommand()
{
    switch (cd.param[0]) {
    case 0x00: {
        // The four MEC bytes start at result[0]; this answer has no leading status byte.
        mecRead(cd.result);
        answer(4);
        break;
    }
    case 0x44:
        nvmWrite(cdvdNvmLayout().consoleId, cd.param + 1, 8);
        answerByte(0);
        break;
    case 0x45:
        answerNvm8(cdvdNvmLayout().consoleId);
        break;
    case 0xfd: {
        static const u8 bytes[6] = {0x00, 0x04, 0x12, 0x10, 0x01, 0x30};
        std::memcpy(cd.result, bytes, sizeof(bytes));
        answer(6);
        break;
    }
    default:
        MainConsole.WriteWarning("*Unknown Mecacon Command param[0]=%02X", unsigned(cd.param[0]));
        answerByte(0x80);
        break;
    }
}

// Takes the last seven parameter bytes, counted back from paramPos, so bytes sent before them are
// ignored: with eight bytes the seconds are param[1]. The fourth of the seven is not used.
void writeClock()
{
    const int p = cd.paramPos;
    if (p < 7) {
        // Too few bytes to take a time from.
        answerByte(0);
        return;
    }
    cd.rtc[cdvdRtcSecond] = static_cast<u8>(fromBcd(cd.param[p - 7]));
    // The remainder keeps the minute in 0 to 59: 0x75 reads as 75 and is stored as 15.
    cd.rtc[cdvdRtcMinute] = static_cast<u8>(fromBcd(cd.param[p - 6]) % 60);
    cd.rtc[cdvdRtcHour] = static_cast<u8>(fromBcd(cd.param[p - 5]) % 24);
    cd.rtc[4] = 0;
    cd.rtc[cdvdRtcDay] = static_cast<u8>(fromBcd(cd.param[p - 3]));
    // The top bit is not part of the month: 0x92 becomes 0x12, which is 12, where the unmasked
    // byte would give 92.
    cd.rtc[cdvdRtcMonth] = static_cast<u8>(fromBcd(cd.param[p - 2] & 0x7f));
    cd.rtc[cdvdRtcYear] = static_cast<u8>(fromBcd(cd.param[p - 1]));
    answerByte(0);
}

// The area's offset and its block limit; 0 means none.
void configArea(u32& offset, u32& limit)
{
    const CdvdNvmLayout& l = cdvdNvmLayout();
    switch (cd.configBlockIndex) {
    case 0:
        // Limits count blocks of 16 bytes, so the three areas span 64, 32 and 112 bytes.
        offset = l.config0, limit = 4;
        return;
    case 1:
        offset = l.config1, limit = 2;
        return;
    case 2:
        offset = l.config2, limit = 7;
        return;
    }
    // For another index only configBlockCount and the end of the NVM bound the access.
    offset = l.config1, limit = 0;
}

// Delivers the next 16-byte block of the area that command 0x40 opened. configOffset moves on only
// after a block came from the NVM, so repeated calls walk through the area.
void readConfig()
{
    // Mode 1 is the mode writeConfig requires; a read in it gets 0x80 and fifteen zeros.
    if (cd.configMode == 1) {
        std::memset(cd.result, 0, 16);
        cd.result[0] = 0x80;
    } else if (cd.configOffset >= cd.configBlockCount) {
        // The previous result bytes stay.
    } else {
        u32 offset, limit;
        configArea(offset, limit);
        // Area 1 opened with a count of 3 gives two blocks from the NVM, then zeros, because its
        // limit is 2.
        if (limit && cd.configOffset >= limit) {
            std::memset(cd.result, 0, 16);
        } else {
            nvmRead(offset + cd.configOffset * 16u, cd.result, 16);
            cd.configOffset++;
        }
    }
    answer(16);
}

// Stores a block only in mode 1 and within both the opened count and the area's limit. The answer
// is 0 whether or not the block was stored.
void writeConfig()
{
    if (cd.configMode == 1 && cd.configOffset < cd.configBlockCount) {
        u32 offset, limit;
        configArea(offset, limit);
        if (!limit || cd.configOffset < limit) {
            nvmWrite(offset + cd.configOffset * 16u, cd.param, 16);
            cd.configOffset++;
        }
    }
    answerByte(0);
}

// The clock's year has two digits. Read as 2000 to 2099, the fourth-year rule is exact, 2000
// included.
bool leapYear(u32 year)
{
    return year % 4 == 0;
}

// Adds one second. Each return ends the carry at the first unit that does not overflow.
void advanceClock()
{
    static const u8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    u8* r = cd.rtc;
    if (++r[cdvdRtcSecond] < 60) return;
    r[cdvdRtcSecond] = 0;
    if (++r[cdvdRtcMinute] < 60) return;
    r[cdvdRtcMinute] = 0;
    if (++r[cdvdRtcHour] < 24) return;
    r[cdvdRtcHour] = 0;
    const u32 month = r[cdvdRtcMonth];
    // writeClock stores months unchecked, so the table is indexed only for 1 to 12; another month
    // gets 31 days.
    u32 length = month >= 1 && month <= 12 ? days[month - 1] : 31;
    if (month == 2 && leapYear(r[cdvdRtcYear])) length = 29;
    // Days count from 1, hence the comparison with the length included. In February of year 24,
    // day 28 becomes 29 and stays; the next midnight gives 30, which is above 29, and turns to 1
    // March.
    if (++r[cdvdRtcDay] <= length) return;
    r[cdvdRtcDay] = 1;
    if (++r[cdvdRtcMonth] < 13) return;
    r[cdvdRtcMonth] = 1;
    // Wrapping from 99 to 0 keeps the year within the two digits toBcd can hold.
    if (++r[cdvdRtcYear] < 100) return;
    r[cdvdRtcYear] = 0;
}

} // namespace

const CdvdNvmLayout& cdvdNvmLayout()
{
    return biosVersion >= layouts[1].biosVersion ? layouts[1] : layouts[0];
}

// Also creates the file when it is absent, filled to the full NVM size. The caller closes the
// stream.
std::FILE* cdvdNvmFileOpen()
{
    static const u8 zeros[nvmBytes] = {};
    return openOrCreate(L"nvm", "NVM File Not Found, Creating Blank File", zeros, sizeof(zeros));
}

std::FILE* cdvdMecFileOpen()
{
    return openOrCreate(L"mec", "MEC File Not Found, creating substitute...", newMec, sizeof(newMec));
}

// Runs command c at once. The parameters must already be in cd.param, since the handlers read them
// here and the counters are reset at the end.
void cdvdSCommand(u8 c)
{
    cd.sCommand = c;
    cd.result[0] = 0;
    const CdvdNvmLayout& layout = cdvdNvmLayout();
    switch (c) {
    case 0x02: { // sceCdReadSubQ
        // q starts as zeros, so a source that fails without filling it sends zeros behind the
        // 0x80.
        CdvdSubChannelQ q = {};
        const s32 r = cdvdActiveApi->readSubQ(cd.sector, &q);
        cd.result[0] = r == 0 ? 0 : 0x80;
        std::memcpy(cd.result + 1, &q, sizeof(q));
        answer(11);
        break;
    }
    case 0x03:
        subcommand();
        break;
    case 0x05: // sceCdTrayState
        // 0x01 is the status cdvdTrayOpen sets.
        answerByte(cd.status == 0x01 ? 1 : 0);
        break;
    case 0x06: // sceCdTrayCtrl
        if (cd.param[0] == 0)
            cdvdTrayOpen();
        else
            cdvdTrayClose();
        answerByte(0);
        break;
    case 0x08: // sceCdReadClock
        // The clock is kept in binary and converted here. The order is the one writeClock takes,
        // with byte 4 as the unused place.
        cd.result[0] = 0;
        cd.result[1] = toBcd(cd.rtc[cdvdRtcSecond]);
        cd.result[2] = toBcd(cd.rtc[cdvdRtcMinute]);
        cd.result[3] = toBcd(cd.rtc[cdvdRtcHour]);
        cd.result[4] = 0;
        cd.result[5] = toBcd(cd.rtc[cdvdRtcDay]);
        cd.result[6] = toBcd(cd.rtc[cdvdRtcMonth]);
        cd.result[7] = toBcd(cd.rtc[cdvdRtcYear]);
        answer(8);
        break;
    case 0x09: // sceCdWriteClock
        writeClock();
        break;
    case 0x0a: { // sceCdReadNVM
        // The word number comes high byte first: 0x01, 0x40 is word 320, at byte offset 640.
        const u32 word = u32(cd.param[0]) << 8 | cd.param[1];
        if (word > 511) {
            answerByte(0xff);
            break;
        }
        u8 bytes[2];
        nvmRead(word * 2, bytes, 2);
        cd.result[0] = 0;
        // The file holds a word low byte first and the answer sends it high byte first.
        cd.result[1] = bytes[1];
        cd.result[2] = bytes[0];
        answer(3);
        break;
    }
    case 0x0b: { // sceCdWriteNVM
        const u32 word = u32(cd.param[0]) << 8 | cd.param[1];
        if (word > 511) {
            answerByte(0xff);
            break;
        }
        // Swapped in the same way as the read, so a word written and read back returns its bytes
        // in the order sent.
        const u8 bytes[2] = {cd.param[3], cd.param[2]};
        nvmWrite(word * 2, bytes, 2);
        answerByte(0);
        break;
    }
    // These commands have no effect here; listing them keeps them out of the unknown-command log.
    case 0x0f:
    case 0x14:
    case 0x16:
    case 0x1b:
    case 0x1c:
    case 0x24:
    case 0x29:
    case 0x31:
        answerByte(0);
        break;
    case 0x12: // sceCdReadILinkID
        answerNvm8(layout.ilinkId);
        break;
    case 0x13:
        nvmWrite(layout.ilinkId, cd.param + 1, 8);
        answerByte(0);
        break;
    case 0x15: // sceForbidDVDP
        answerByte(5);
        break;
    case 0x17: // sceCdReadModelNumber
        // param[0] is a byte offset into the model number, so 0 and then 8 fetch sixteen bytes in
        // two commands.
        answerNvm8(layout.modelNumber + cd.param[0]);
        break;
    case 0x18:
        nvmWrite(layout.modelNumber + cd.param[0], cd.param + 1, 8);
        answerByte(0);
        break;
    case 0x1e: { // sceRm2Read
        static const u8 bytes[5] = {0x00, 0x14, 0x00, 0x00, 0x00};
        std::memcpy(cd.result, bytes, sizeof(bytes));
        answer(5);
        break;
    }
    case 0x20: { // sceRemote2_6
        static const u8 bytes[3] = {0x00, 0x01, 0x00};
        std::memcpy(cd.result, bytes, sizeof(bytes));
        answer(3);
        break;
    }
    case 0x22: // sceCdReadWakeUpTime
        std::memset(cd.result, 0, 10);
        answer(10);
        break;
    case 0x32: // sceCdGetMediumRemoval: byte 1 keeps what the previous answer left
        answer(2);
        break;
    case 0x36: { // __sceCdReadRegionParams
        u8 mec[4];
        mecRead(mec);
        std::memset(cd.result, 0, 15);
        // The first MEC byte becomes a bit: 3 gives 0x08. From 8 on the bit would not fit in a
        // byte, and 0 is sent.
        cd.result[1] = mec[0] < 8 ? static_cast<u8>(1u << mec[0]) : 0;
        nvmRead(layout.regionParams, cd.result + 3, 8);
        answer(15);
        break;
    }
    case 0x37: // __sceCdReadMAC
        answerNvm8(layout.mac);
        break;
    case 0x38:
        // The address is taken from param[0] on, unlike commands 0x13 and 0x18, which start at
        // param[1].
        nvmWrite(layout.mac, cd.param, 8);
        answerByte(0);
        break;
    case 0x3e:
        nvmWrite(layout.regionParams, cd.param + 2, 8);
        answerByte(0);
        break;
    case 0x40: // sceCdOpenConfig
        // Commands 0x41 and 0x42 depend on these four fields, and opening again restarts at block
        // 0.
        cd.configMode = cd.param[0];
        cd.configBlockIndex = cd.param[1];
        cd.configBlockCount = cd.param[2];
        cd.configOffset = 0;
        answerByte(0);
        break;
    case 0x41:
        readConfig();
        break;
    case 0x42:
        writeConfig();
        break;
    case 0x43:
        // With a block count of 0, later reads find no block and writes store nothing.
        cd.configMode = cd.configBlockIndex = cd.configBlockCount = cd.configOffset = 0;
        answerByte(0);
        break;
    default:
        MainConsole.WriteLine("SCMD Unknown %x", unsigned(c));
        answerByte(0);
        break;
    }
    // Must follow the handlers: writeClock finds its bytes from paramPos.
    cd.paramCount = 0;
    cd.paramPos = 0;
}

// Returns 0 without moving on when nothing is left.
u8 cdvdReadSResult()
{
    if (cd.sStatus & 0x40) return 0;
    if (cd.resultPos >= cd.resultCount) return 0;
    const u8 v = cd.result[cd.resultPos++];
    // The bit is set along with the last byte, so a caller polling sStatus stops in time: after
    // answer(1), one read sets it.
    if (cd.resultPos >= cd.resultCount) cd.sStatus |= 0x40;
    return v;
}

// Expects one call for each vertical sync; 60 or 50 of them make a second, depending on
// eeVideoMode.
void cdvdVsyncTick()
{
    if (++cd.rtcTicks < (eeVideoMode == 0 ? 60u : 50u)) return;
    cd.rtcTicks = 0;
    if (cd.status == 0x01) cd.trayTimeout++;
    // The count rises only while the tray is open, so the fourth full second counted closes it.
    if (cd.trayTimeout > 3) {
        cdvdTrayClose();
        cd.trayTimeout = 0;
    }
    advanceClock();
}

void cdvdTrayOpen()
{
    cd.status = 0x01;
    cd.ready = 0x00;
}

// Clearing the count gives the next opening its full time.
void cdvdTrayClose()
{
    cd.status = 0x0a;
    cd.ready = 0x40;
    cd.trayTimeout = 0;
}

void cdvdStartClock()
{
    const CdvdHostClock c = cdvdReadHostClock();
    cd.rtc[0] = 0;
    cd.rtc[cdvdRtcSecond] = c.second;
    cd.rtc[cdvdRtcMinute] = c.minute;
    cd.rtc[cdvdRtcHour] = c.hour;
    cd.rtc[4] = 0;
    cd.rtc[cdvdRtcDay] = c.day;
    cd.rtc[cdvdRtcMonth] = c.month;
    cd.rtc[cdvdRtcYear] = c.year;
}
