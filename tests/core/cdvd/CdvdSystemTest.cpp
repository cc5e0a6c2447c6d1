// The drive's system commands as a driver writes them (parameters to 0x17, the command to 0x16,
// answer bytes from 0x18 until the status shows none is left), the NVM and MEC files beside a
// BIOS in a temporary folder, the clock with its vsyncs, and the tray.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/Bios.h"
#include "core/cdvd/CdvdClock.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/ee/EeVsync.h"
#include "core/iop/IopMemory.h"
#include "tests/core/TestBios.h"
#include "tests/tools/EeRunner.h"

using namespace DiscTest;

namespace
{

// Seconds since 1970 of a UTC time, by the civil-calendar day count (valid past 2038, where
// this file's own time_t ends).
int64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    // The year is counted from March, so a leap day falls at its end and January and February
    // belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306; doe is
    // 135080, and 4 * 146097 + 135080 - 719468 gives day 0. The plain divisions need a year that
    // is not negative.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The time that the replaced host clock returns. It sits at file scope because cdvdHostTime is a
// plain function pointer, which cannot carry a capture.
int64_t now;
int64_t settableNow()
{
    return now;
}

// What readSubQ hands out. The bytes are copied whatever the result is, so a failing read can
// still be told apart by its status byte alone.
CdvdSubChannelQ subQ;
s32 subQResult;
s32 readSubQ(u32, CdvdSubChannelQ* q)
{
    *q = subQ;
    return subQResult;
}

// Gives each test a machine after a reset, a fixed host time and an empty folder for the BIOS
// companion files. The tests talk to the drive through W, R and S, and look into cdvdState or the
// files only for what the registers do not show.
class CdvdSystem : public testing::Test
{
protected:
    void SetUp() override
    {
        eeRunnerResetMachine();
        // The globals are kept before anything below replaces them, so that TearDown can put them
        // back for tests of other fixtures.
        saved = coreConfig.BiosFilename;
        savedTime = cdvdHostTime;
        savedVersion = biosVersion;
        savedMode = eeVideoMode;
        now = utc(2026, 12, 27, 12, 34, 56);
        // The time hook and the zone have to be in place before cdvdResetState, because the reset
        // sets the drive's clock from them.
        cdvdHostTime = settableNow;
        setenv("TZ", "UTC0", 1);
        tzset();
        testBiosUse(dir.file("bios.bin"));
        biosVersion = 0x145;
        eeVideoMode = 0;
        cdvdResetState();
        // Drops what the setup itself logged, so that a test finds only lines caused by its own
        // commands.
        console.Take();
    }
    void TearDown() override
    {
        coreConfig.BiosFilename = saved;
        cdvdHostTime = savedTime;
        biosVersion = savedVersion;
        eeVideoMode = savedMode;
        resetDiscLayer();
    }

    // Registers are named by their offset from 0x1f402000, so W(0x16, v) writes 0x1f402016. The
    // access goes through the IOP's memory functions, as a driver's would.
    static void W(u32 reg, u8 v) { iopWrite8(0x1f402000 + reg, v); }
    static u8 R(u32 reg) { return static_cast<u8>(iopRead8(0x1f402000 + reg)); }
    // The answer, read until the status shows none is left; one more read gives 0.
    static std::vector<u8> S(u8 command, const std::vector<u8>& params = {})
    {
        // Parameters go first because writing the command register runs the command at once with
        // what has been queued.
        for (u8 p : params)
            W(0x17, p);
        W(0x16, command);
        std::vector<u8> bytes;
        // Bit 0x40 of the status means that no answer byte is left. The limit of 40 only ends the
        // loop if that bit never comes; the longest answer expected here has 16 bytes.
        while (!(R(0x17) & 0x40) && bytes.size() < 40)
            bytes.push_back(R(0x18));
        // These checks are EXPECT and not ASSERT because the function returns a value, and a fatal
        // assertion needs a void function. The second one makes sure that the command used up its
        // parameters, so none leak into the next call.
        EXPECT_EQ(R(0x18), 0u) << "nothing after the answer";
        EXPECT_EQ(cdvdState.paramCount, 0u);
        return bytes;
    }
    static std::vector<u8> Zeros(size_t n) { return std::vector<u8>(n, 0); }
    // Reads the file from disk on each call, so it shows what a command has really written out and
    // not what the drive may hold in memory.
    Bytes Nvm() const { return readFile(dir.file("bios.nvm")); }
    static void Vsyncs(int n)
    {
        for (int i = 0; i < n; ++i)
            cdvdVsyncTick();
    }
    // The answer is a status byte, then second, minute, hour, a zero, day, month and year, each in
    // BCD. Command 0x09 takes the same seven bytes without the status.
    std::vector<u8> Clock() { return S(0x08); }

    TempDir dir;
    ConsoleCapture console;
    wxFileName saved;
    int64_t (*savedTime)() = nullptr;
    u32 savedVersion = 0, savedMode = 0;
};

// The answers that depend on nothing but the command, as the drive's command set gives them;
// a warning row also names the line that the command leaves in the log.
TEST_F(CdvdSystem, FixedAnswers)
{
    // The rows run in order on one drive without a reset between them, and the two 0x32 rows
    // depend on that. Sub-command 0xFD leaves 0x04 in answer byte 1; the one-byte answers of 0x99
    // and 0x50 do not touch it, so 0x32 still shows 0x04. Moving or inserting a row with a longer
    // answer changes what 0x32 returns.
    struct Case {
        u8 command;
        std::vector<u8> params;
        std::vector<u8> answer;
        const wchar_t* logLine; // none when null
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x05, {}, {0}, nullptr, "sceCdTrayState: the tray is closed after a reset"},
        {0x15, {}, {5}, nullptr, "sceForbidDVDP answers 5"},
        {0x1e, {}, {0x00, 0x14, 0x00, 0x00, 0x00}, nullptr, "sceRm2Read: five fixed bytes"},
        {0x20, {}, {0x00, 0x01, 0x00}, nullptr, "sceRemote2_6: three fixed bytes"},
        {0x22, {}, Zeros(10), nullptr, "sceCdReadWakeUpTime: ten zeros"},
        {0x0f, {1, 2}, {0}, nullptr, "sceCdPowerOff ignores its parameters and answers 0"},
        {0x14, {}, {0}, nullptr, "sceAudioDigitalOut is ignored"},
        {0x16, {}, {0}, nullptr, "sceAutoAdjustCtrl is ignored"},
        {0x1b, {}, {0}, nullptr, "sceCdCancelPOffRdy is ignored"},
        {0x1c, {}, {0}, nullptr, "sceCdBlueLEDCtl is ignored"},
        {0x24, {}, {0}, nullptr, "sceCdRcBypassCtl is ignored"},
        {0x29, {}, {0}, nullptr, "sceCdNoticeGameStart is ignored"},
        {0x31, {}, {0}, nullptr, "sceCdSetMediumRemoval is ignored"},
        {0x03, {0xfd}, {0x00, 0x04, 0x12, 0x10, 0x01, 0x30}, nullptr, "sub-command 0xFD: six fixed bytes"},
        {0x03, {0x99}, {0x80}, L"*Unknown Mecacon Command param[0]=99", "an unknown sub-command answers 0x80"},
        {0x50, {}, {0}, L"SCMD Unknown 50", "an unknown command answers 0"},
        {0x32, {}, {0x00, 0x04}, nullptr, "sceCdGetMediumRemoval: byte 1 stays as sub-command 0xFD left it"},
        {0x1e, {}, {0x00, 0x14, 0x00, 0x00, 0x00}, nullptr, "sceRm2Read again, leaving 0x14 in byte 1"},
        {0x32, {}, {0x00, 0x14}, nullptr, "sceCdGetMediumRemoval keeps that 0x14"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(S(c.command, c.params), c.answer);
        EXPECT_EQ(R(0x16), c.command) << "the command register reads back the command";
        // The log is taken for every row, also for those without an expected line, so a warning
        // from one row cannot satisfy a later one.
        const auto lines = console.Take();
        if (c.logLine) {
            EXPECT_TRUE(ConsoleCapture::Contains(lines, c.logLine));
        }
    }
}

TEST_F(CdvdSystem, TheSubchannelOfTheCurrentSector)
{
    // Static because cdvdActiveApi still holds this address when the test body has returned and
    // TearDown runs.
    static CdvdSourceApi api;
    api = cdvdNoDiscApi;
    api.readSubQ = readSubQ;
    cdvdActiveApi = &api;
    subQ = {0x41, 0x01, 0x01, 0x00, 0x02, 0x10, 0x00, 0x00, 0x04, 0x20};
    subQResult = 0;
    std::vector<u8> expected = {0x00, 0x41, 0x01, 0x01, 0x00, 0x02, 0x10, 0x00, 0x00, 0x04, 0x20};
    EXPECT_EQ(S(0x02), expected);
    // A failed read changes only the status byte to 0x80; the ten bytes are still sent after it.
    subQResult = -1;
    expected[0] = 0x80;
    EXPECT_EQ(S(0x02), expected);
}

TEST_F(CdvdSystem, NvmWordsInAFreshFile)
{
    // Even a read creates the file when there is none, filled with zeros.
    EXPECT_EQ(S(0x0a, {0x00, 0x00}), (std::vector<u8>{0, 0, 0}));
    EXPECT_TRUE(ConsoleCapture::Contains(console.Take(), L"NVM File Not Found, Creating Blank File"));
    EXPECT_EQ(Nvm(), Bytes(1024, 0));
    // The word number comes high byte first, so {0x02, 0x00} is 512. Its bytes would start at
    // 1024, just past the end, and the answer is a lone 0xff for reading and writing alike.
    EXPECT_EQ(S(0x0a, {0x02, 0x00}), std::vector<u8>{0xff}) << "word 512";
    EXPECT_EQ(S(0x0b, {0x02, 0x00, 1, 2}), std::vector<u8>{0xff});
    // Word 3 lies at bytes 6 and 7. The command carries 0x1234 high byte first, while the file
    // holds the low byte first, hence 0x34 at 6 and 0x12 at 7.
    EXPECT_EQ(S(0x0b, {0x00, 0x03, 0x12, 0x34}), std::vector<u8>{0});
    const Bytes nvm = Nvm();
    EXPECT_EQ(nvm[6], 0x34u);
    EXPECT_EQ(nvm[7], 0x12u);
    EXPECT_EQ(nvm.size(), 1024u);
    EXPECT_EQ(S(0x0a, {0x00, 0x03}), (std::vector<u8>{0x00, 0x12, 0x34}));

    // A short file: missing bytes read as 0.
    writeFile(dir.file("bios.nvm"), Bytes(10, 0x77));
    // Word 4 takes bytes 8 and 9, the last two of the ten; word 5 would start at byte 10. The file
    // was replaced without a reset, so the command has to read it anew.
    EXPECT_EQ(S(0x0a, {0x00, 0x04}), (std::vector<u8>{0x00, 0x77, 0x77}));
    EXPECT_EQ(S(0x0a, {0x00, 0x05}), (std::vector<u8>{0x00, 0x00, 0x00}));
}

TEST_F(CdvdSystem, TheLayoutFollowsTheBiosVersion)
{
    const std::vector<u8> id = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        u32 version;
        u32 config0, ilink, model;
    };
    // The two versions on either side of the change of layout. The console id stays at 0x1c8 in
    // both, while the other areas move.
    for (const Case& c : {Case{0x145, 0x280, 0x1c0, 0x1a0}, Case{0x146, 0x270, 0x1e0, 0x1b0}}) {
        SCOPED_TRACE(c.version);
        // Starts again from a blank file, so bytes left by the first layout cannot pass for a
        // write of the second.
        std::remove(dir.file("bios.nvm").c_str());
        biosVersion = c.version;
        std::vector<u8> p = {0x44};
        p.insert(p.end(), id.begin(), id.end());
        EXPECT_EQ(S(0x03, p), std::vector<u8>{0});
        std::vector<u8> ilink = {0};
        ilink.insert(ilink.end(), id.begin(), id.end());
        S(0x13, ilink);
        // The first parameter is an offset into the model number area: 2 puts the eight bytes at
        // 0x1a2 or 0x1b2. Command 0x17 below reads with the same offset.
        std::vector<u8> model = {2};
        model.insert(model.end(), id.begin(), id.end());
        S(0x18, model);
        // Opens the configuration for writing (1), area 0, one block. Without it the block sent by
        // 0x42 would not be stored.
        S(0x40, {1, 0, 1});
        std::vector<u8> block(16, 0xab);
        S(0x42, block);
        const Bytes nvm = Nvm();
        EXPECT_EQ(std::memcmp(&nvm[0x1c8], id.data(), 8), 0) << "console id";
        EXPECT_EQ(std::memcmp(&nvm[c.ilink], id.data(), 8), 0) << "i.Link id";
        EXPECT_EQ(std::memcmp(&nvm[c.model + 2], id.data(), 8), 0) << "model number at its offset";
        EXPECT_EQ(nvm[c.config0], 0xabu);
        EXPECT_EQ(nvm[c.config0 + 15], 0xabu);
        std::vector<u8> readBack = {0};
        readBack.insert(readBack.end(), id.begin(), id.end());
        EXPECT_EQ(S(0x03, {0x45}), readBack);
        EXPECT_EQ(S(0x12), readBack);
        EXPECT_EQ(S(0x17, {2}), readBack);
    }
}

TEST_F(CdvdSystem, ConfigurationBlocksStayInsideTheirAreaAndTheNvm)
{
    Bytes nvm(1024);
    // Each 16-byte block is filled with its own number plus one, from 1 to 64. The block at 0x300
    // holds 49, so a wrong offset shows up, and no block can be mistaken for the zeros answered
    // past a limit.
    for (size_t i = 0; i < nvm.size(); ++i)
        nvm[i] = static_cast<u8>(i / 16 + 1);
    writeFile(dir.file("bios.nvm"), nvm);
    const auto block = [&](u32 offset) {
        return std::vector<u8>(nvm.begin() + offset, nvm.begin() + offset + 16);
    };

    // The parameters are mode (0 reads, 1 writes), area and block count. Three blocks are asked
    // for, one more than the area has.
    S(0x40, {0, 1, 3}); // area 1: at most 2 blocks
    EXPECT_EQ(S(0x41), block(0x300));
    EXPECT_EQ(S(0x41), block(0x310));
    EXPECT_EQ(S(0x41), Zeros(16)) << "past the area's limit";
    EXPECT_EQ(S(0x41), Zeros(16));
    S(0x43);
    EXPECT_EQ(cdvdState.configBlockCount, 0u);

    S(0x40, {0, 5, 20}); // any other area: config1 without a limit
    // From 0x300 to the end at 0x400 there is room for 16 blocks, so the last 4 of the 20 answer
    // zeros.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(S(0x41), block(0x300 + 16 * i)) << i;
    for (u32 i = 16; i < 20; ++i)
        EXPECT_EQ(S(0x41), Zeros(16)) << "past the NVM's end " << i;
    std::vector<u8> kept = Zeros(16);
    EXPECT_EQ(S(0x41), kept) << "the count reached: the bytes before stay";
    S(0x42, std::vector<u8>(16, 0x99));
    EXPECT_EQ(Nvm(), nvm) << "no write in read mode";

    S(0x40, {1, 5, 20});
    // Reading in write mode sets byte 0 to 0x80 and leaves the other fifteen as the last read left
    // them, here zeros.
    std::vector<u8> inWriteMode = Zeros(16);
    inWriteMode[0] = 0x80;
    EXPECT_EQ(S(0x41), inWriteMode);
    for (u32 i = 0; i < 20; ++i)
        S(0x42, std::vector<u8>(16, 0x99));
    const Bytes written = Nvm();
    EXPECT_EQ(written.size(), 1024u) << "writes past the NVM's end are dropped";
    EXPECT_EQ(written[0x3ff], 0x99u);
    // The byte just before the area keeps its value, so the writes neither started early nor
    // wrapped round.
    EXPECT_EQ(written[0x2ff], nvm[0x2ff]);
}

TEST_F(CdvdSystem, TheMecFile)
{
    EXPECT_EQ(S(0x03, {0x00}), (std::vector<u8>{0x03, 0x06, 0x02, 0x00}));
    EXPECT_TRUE(ConsoleCapture::Contains(console.Take(), L"MEC File Not Found, creating substitute..."));
    EXPECT_EQ(readFile(dir.file("bios.mec")), (Bytes{0x03, 0x06, 0x02, 0x00}));

    Bytes nvm(1024, 0);
    for (int i = 0; i < 8; ++i)
        nvm[0x180 + i] = static_cast<u8>(0xa0 + i);
    writeFile(dir.file("bios.nvm"), nvm);
    struct Case {
        u8 mec;
        u8 bit;
    };
    // The first byte of the MEC file selects the bit: 1 gives 1 << 1 = 0x02 and 7 gives 0x80. From
    // 8 on the bit no longer fits in a byte and the answer is 0; 40 also exceeds the width of a
    // 32-bit shift, which C++ leaves undefined.
    for (const Case& c : {Case{1, 0x02}, Case{7, 0x80}, Case{8, 0}, Case{40, 0}}) {
        SCOPED_TRACE(int(c.mec));
        writeFile(dir.file("bios.mec"), Bytes{c.mec, 0x06, 0x02, 0x00});
        const std::vector<u8> expected = {0,    c.bit, 0,    0xa0, 0xa1, 0xa2, 0xa3, 0xa4,
                                          0xa5, 0xa6,  0xa7, 0,    0,    0,    0};
        EXPECT_EQ(S(0x36), expected);
    }
    // Here the eight bytes to store follow two leading parameters, so the 1 lands at 0x180.
    // Command 0x38 takes its eight bytes without any prefix, and 0x37 returns them after a status
    // byte.
    S(0x3e, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Nvm()[0x180], 1u);
    S(0x38, {9, 8, 7, 6, 5, 4, 3, 2});
    EXPECT_EQ(S(0x37), (std::vector<u8>{0, 9, 8, 7, 6, 5, 4, 3, 2}));

    writeFile(dir.file("bios.mec"), Bytes{0x05, 0x07});
    EXPECT_EQ(S(0x03, {0x00}), (std::vector<u8>{0x05, 0x07, 0x00, 0x00})) << "missing bytes read as 0";
}

TEST_F(CdvdSystem, AFolderThatCannotHoldTheFilesThrows)
{
    testBiosUse("/nonexistent-ludra-folder/sub/bios.bin");
    try {
        // The file name is the BIOS name with another extension. The folder does not exist, so the
        // file can be neither read nor created, and the exception has to come out through the
        // register write.
        S(0x0a, {0, 0});
        ADD_FAILURE() << "no exception";
    } catch (const Exception::CannotCreateStream& e) {
        EXPECT_EQ(e.StreamName(), L"/nonexistent-ludra-folder/sub/bios.nvm");
    }
}

TEST_F(CdvdSystem, TheClockRunsOnVsyncs)
{
    struct Case {
        const char* why;
        u8 year;
        u32 mode;
        int vsyncs;
        std::vector<u8> after;
    };
    const Case cases[] = {
        {"a leap year", 0x08, 0, 180, {0x00, 0x01, 0x00, 0x00, 0x00, 0x29, 0x02, 0x08}},
        {"not a leap year", 0x09, 0, 180, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x09}},
        {"PAL counts 50", 0x09, 1, 150, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x09}},
        {"PAL, one short", 0x09, 1, 149, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x09}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        eeVideoMode = c.mode;
        // Vsyncs of a second not yet full are counted here. The 149 of the last case leave 49
        // over, which would bring the next second too early if they were carried on.
        cdvdState.rtcTicks = 0;
        EXPECT_EQ(S(0x09, {0x58, 0x59, 0x23, 0x00, 0x28, 0x02, c.year}), std::vector<u8>{0});
        // The clock starts two seconds before midnight on 28 February. 180 vsyncs at 60 a second
        // make three seconds, which ends at 00:00:01 on the next day; 149 at 50 a second make only
        // two full ones, 00:00:00.
        Vsyncs(c.vsyncs);
        EXPECT_EQ(Clock(), c.after);
    }
    // Only the last seven bytes count; a month byte's top bit is dropped.
    S(0x09, {0x11, 0x22, 0x10, 0x20, 0x30, 0x00, 0x15, 0x92, 0x99});
    EXPECT_EQ(Clock(), (std::vector<u8>{0x00, 0x10, 0x20, 0x06, 0x00, 0x15, 0x12, 0x99})) << "hour 30 mod 24";
    // Year 99 turns into 0 on New Year.
    S(0x09, {0x59, 0x59, 0x23, 0x00, 0x31, 0x12, 0x99});
    cdvdState.rtcTicks = 0;
    eeVideoMode = 0;
    Vsyncs(60);
    EXPECT_EQ(Clock(), (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}));
    // Three bytes are too few: the answer is 0 and the clock stays.
    const std::vector<u8> before = Clock();
    EXPECT_EQ(S(0x09, {0x01, 0x02, 0x03}), std::vector<u8>{0});
    EXPECT_EQ(Clock(), before);
}

TEST_F(CdvdSystem, TheClockStartsFromTheHostTime)
{
    // Hour and date are expected at UTC+9 whatever the zone of the host, but minutes and seconds
    // in the host's local time. With IST-5:30, which in TZ notation lies east of UTC, 10:10:10 UTC
    // gives hour 10 + 9 = 19 and minute 10 + 30 = 40.
    struct Case {
        const char* why;
        int64_t time;
        const char* tz;
        std::vector<u8> clock; // as ReadClock answers it
    };
    const Case cases[] = {
        {"UTC", utc(2026, 12, 27, 12, 34, 56), "UTC0", {0x00, 0x56, 0x34, 0x21, 0x00, 0x27, 0x12, 0x26}},
        {"15:30 UTC on a month's last day: the date at UTC+9 has changed",
         utc(2026, 1, 31, 15, 30, 0),
         "UTC0",
         {0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x02, 0x26}},
        {"and the year on New Year's Eve",
         utc(2026, 12, 31, 15, 30, 5),
         "UTC0",
         {0x00, 0x05, 0x30, 0x00, 0x00, 0x01, 0x01, 0x27}},
        {"seconds and minutes are local",
         utc(2026, 6, 15, 10, 10, 10),
         "IST-5:30",
         {0x00, 0x10, 0x40, 0x19, 0x00, 0x15, 0x06, 0x26}},
        {"past 2038", utc(2040, 3, 1, 0, 0, 0), "UTC0", {0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x03, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        now = c.time;
        setenv("TZ", c.tz, 1);
        tzset();
        // The host time is taken at the reset, so the new time and zone must be set before it. No
        // vsync runs between the reset and the reading, so the seconds match exactly.
        cdvdResetState();
        EXPECT_EQ(Clock(), c.clock);
    }
}

TEST_F(CdvdSystem, TheTrayClosesItselfAfterFourSeconds)
{
    struct Case {
        u32 mode;
        int perSecond;
    };
    for (const Case& c : {Case{0, 60}, Case{1, 50}}) {
        SCOPED_TRACE(c.mode);
        eeVideoMode = c.mode;
        cdvdResetState();
        EXPECT_EQ(S(0x06, {0}), std::vector<u8>{0});
        EXPECT_EQ(S(0x05), std::vector<u8>{1});
        EXPECT_EQ(R(0x0b), 1u);
        EXPECT_EQ(cdvdState.ready, 0u);
        // One vsync short of four seconds, 239 at 60 or 199 at 50, the tray still has to be open.
        // The commands in between do not tick the clock, so the single vsync after them is the one
        // that closes it.
        Vsyncs(4 * c.perSecond - 1);
        EXPECT_EQ(S(0x05), std::vector<u8>{1});
        Vsyncs(1);
        EXPECT_EQ(S(0x05), std::vector<u8>{0});
        EXPECT_EQ(cdvdState.status, 0x0au);
        EXPECT_EQ(cdvdState.ready, 0x40u);
        EXPECT_EQ(cdvdState.trayTimeout, 0u);
    }
    // Parameter 0 opens the tray and 1 closes it. No vsync runs here, so the closing cannot come
    // from the timeout.
    S(0x06, {0});
    S(0x06, {1});
    EXPECT_EQ(S(0x05), std::vector<u8>{0}) << "closed on request";
}

} // namespace
