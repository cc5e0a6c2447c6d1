/*
 * Drives the GS privileged registers from the guest side and checks what an access leaves behind.
 * The fixture resets the machine; a test then stores through eeStoreOfWidth or loads through the
 * eeRead functions and compares the register image gsPrivRegs, eeVideoMode, the interrupt status
 * and the packets recorded from the GS ring. The write table separates accesses that trigger a
 * register's effect from those that merely change bytes in the image. BUSDIR is followed into the
 * GIF unit as well, and the last test carries the image and the video mode through a save and a
 * load.
 */
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/GuestStores.h"

#include "GifTestSupport.h"
#include "tests/core/StateStreams.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/Vtlb.h"
#include "tests/tools/EeRunner.h"

namespace
{

class GsPrivRegsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eeRunnerResetMachine();
        eeHwReset();
        resetGifMachine();
        // The tests change this global, so it is set here: a test that ends in mode 1 or 2 does
        // not hand that mode to the next.
        eeVideoMode = 0;
    }
    void TearDown() override { resetGifMachine(); }
};

// Reduces the recorded packets to their command numbers, in order. The table compares which
// commands were sent, not their data words.
std::vector<u32> ringCommands()
{
    std::vector<u32> out;
    for (const RingPacket& p : gifRingPackets(true))
        out.push_back(p.command);
    return out;
}

TEST_F(GsPrivRegsTest, WritesByAddressWidthAndPage)
{
    // One store with the state before and after it. The mode numbers are 0 for NTSC, 1 for PAL and
    // 2 for progressive; ring is the exact list of commands the store may send, so an empty list
    // means none.
    struct Case {
        const char* why;
        u32 address;
        int width;
        u64 value;
        u32 csrBefore, imrBefore;
        bool signalQueued;
        u32 modeBefore;
        // Expected whole words. The byte 0x1e at CSR clears the bits it writes as ones, so
        // 0x551b401f becomes 0x551b4001. An IMR write that acts keeps bits 13 and 14 set, so 0
        // reads back as 0x6000 and 0x0200 as 0x6200; a write that is merely stored leaves a plain
        // 0.
        u32 csrAfter, imrAfter, sigidAfter, modeAfter;
        bool irq;
        std::vector<u32> ring;
    };
    const u32 reset = GsRingCommand::Reset;
    // clang-format off
    const Case cases[] = {
        {"a byte 0x02 at 0x12001001 resets CSR and IMR", 0x12001001, 8, 0x02,
         0x551b401f, 0x0000, false, 0,  0x551b4000, 0x7f00, 0, 0, false, {reset}},
        {"a byte at CSR acknowledges FINISH, HSINT, VSINT, EDWINT", 0x12001000, 8, 0x1e,
         0x551b401f, 0x7f00, false, 0,  0x551b4001, 0x7f00, 0, 0, false, {}},
        {"CSR's upper bytes take nothing", 0x12001002, 8, 0xff,
         0x551b401e, 0x7f00, false, 0,  0x551b401e, 0x7f00, 0, 0, false, {}},
        {"a 16-bit write of CSR's upper half is ignored", 0x12001002, 16, 0x0202,
         0x551b401e, 0x7f00, false, 0,  0x551b401e, 0x7f00, 0, 0, false, {}},
        {"a 16-bit CSR write with RESET", 0x12001000, 16, 0x0200,
         0x551b401e, 0x0000, false, 0,  0x551b4000, 0x7f00, 0, 0, false, {reset}},
        {"IMR = 0 with FINISH set raises at once", 0x12001010, 32, 0,
         0x551b4002, 0x7f00, false, 0,  0x551b4002, 0x6000, 0, 0, true, {}},
        {"IMR keeping FINISH masked raises nothing", 0x12001010, 32, 0x0200,
         0x551b4002, 0x7f00, false, 0,  0x551b4002, 0x6200, 0, 0, false, {}},
        {"a 16-bit IMR write acts too", 0x12001010, 16, 0,
         0x551b4004, 0x7f00, false, 0,  0x551b4004, 0x6000, 0, 0, true, {}},
        {"an IMR byte is only stored", 0x12001011, 8, 0x00,
         0x551b4002, 0x7f00, false, 0,  0x551b4002, 0x0000, 0, 0, false, {}},
        {"clearing SIGMSK with a SIGNAL queued sets CSR.SIGNAL and raises", 0x12001010, 32, 0,
         0x551b4000, 0x7f00, true, 0,   0x551b4001, 0x6000, 0, 0, true, {}},
        {"CSR bit 0 applies the queued SIGNAL and keeps CSR.SIGNAL", 0x12001000, 32, 1,
         0x551b4001, 0x6000, true, 0,   0x551b4001, 0x6000, 0xabcd, 0, true, {}},
        {"a 64-bit CSR write acts on its low word", 0x12001000, 64, 0xffffffff00000002ull,
         0x551b4002, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 0, false, {}},
        {"a 128-bit IMR write acts on its low word", 0x12001010, 128, 0,
         0x551b4002, 0x7f00, false, 0,  0x551b4002, 0x6000, 0, 0, true, {}},
        {"a 16-bit SMODE1 write with bits 13-14 selects PAL", 0x12000010, 16, 0x6000,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 1, false, {}},
        {"a 16-bit SMODE1 write decides only between PAL and NTSC", 0x12000010, 16, 0x2000,
         0x551b4000, 0x7f00, false, 1,  0x551b4000, 0x7f00, 0, 0, false, {}},
        {"a 32-bit SMODE1 write with bit 21 selects progressive", 0x12000010, 32, 0x00200000,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 2, false, {}},
        {"PAL wins over the progressive bits", 0x12000010, 32, 0x00606000,
         0x551b4000, 0x7f00, false, 2,  0x551b4000, 0x7f00, 0, 1, false, {}},
        {"a 64-bit SMODE1 write", 0x12000010, 64, 0x00400000,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 2, false, {}},
        {"a 128-bit SMODE1 write", 0x12000010, 128, 0x6000,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 1, false, {}},
        {"a byte of SMODE1 is only stored", 0x12000011, 8, 0x60,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 0, false, {}},
        {"SMODE1 through a mirror page is only stored", 0x12002010, 32, 0x6000,
         0x551b4000, 0x7f00, false, 0,  0x551b4000, 0x7f00, 0, 0, false, {}},
        {"CSR through a mirror page (0x12003000) is only stored", 0x12003000, 32, 0x200,
         0x551b401e, 0x7f00, false, 0,  0x00000200, 0x7f00, 0, 0, false, {}},
        {"IMR through a mirror page is only stored", 0x12005010, 64, 0,
         0x551b4002, 0x7f00, false, 0,  0x551b4002, 0x0000, 0, 0, false, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Needed for each case, not just once per test: a Reset packet or a raised interrupt bit
        // from the case before would otherwise count against this one.
        resetGifMachine();
        // The starting values go straight into the image, so setting them up has none of the
        // effects under test, and the upper words begin at zero.
        gsReg64(gsRegCsr) = c.csrBefore;
        gsReg64(gsRegImr) = c.imrBefore;
        gifUnit.signalQueued = c.signalQueued;
        // The upper half is the mask and the lower half the id. Applied to a SIGLBLID of 0,
        // 0x1234abcd under the mask 0x0000ffff gives the 0xabcd the table expects.
        gifUnit.queuedSignal = 0x0000ffff1234abcdull;
        eeVideoMode = c.modeBefore;
        eeStoreOfWidth(c.address, c.width, c.value, 0x5555aaaa5555aaaaull);
        EXPECT_EQ(c.csrAfter, gsCsr());
        EXPECT_EQ(c.imrAfter, gsImr());
        // Matters for the 64-bit CSR case, whose value has an upper word of all ones that must not
        // land in the image.
        EXPECT_EQ(0u, u32(gsReg64(gsRegCsr) >> 32)) << "CSR's upper word";
        EXPECT_EQ(c.sigidAfter, u32(gsReg64(gsRegSiglblid)));
        EXPECT_EQ(c.modeAfter, eeVideoMode);
        EXPECT_EQ(c.irq, (intcStat() & 1) != 0);
        EXPECT_EQ(c.ring, ringCommands());
        // The mask drops the page bits except 0x1000, so 0x12002010 gives 0x0010 and counts as
        // SMODE1 while IMR at 0x12001010 gives 0x1010 and does not. The mirror page is thus
        // checked too; the byte case is left out because it changes a single byte of the word.
        if ((c.address & 0x13ff) == gsRegSmode1 && c.width >= 16) {
            EXPECT_EQ(u32(c.value), *reinterpret_cast<u32*>(&gsPrivRegs[gsRegSmode1])) << "SMODE1 is stored";
        }
    }
}

// Seeds the image directly and reads it back at each width. Byte 1 of 0x00606000 is 0x60, which is
// what address 0x12004011 must return although it lies in another page than SMODE1 itself.
TEST_F(GsPrivRegsTest, ReadsOfEveryPageSeeTheImage)
{
    gsReg64(gsRegSiglblid) = 0x1122334455667788ull;
    gsReg64(gsRegSmode1) = 0x0000000000606000ull;
    EXPECT_EQ(0x55667788u, eeRead32(0x12001080));
    EXPECT_EQ(0x55667788u, eeRead32(0x1200f080)) << "every page reads the image";
    EXPECT_EQ(0x6000u, eeRead16(0x12000010));
    EXPECT_EQ(0x60u, eeRead8(0x12004011));
    u64 v;
    eeRead64(0x12001080, &v);
    EXPECT_EQ(0x1122334455667788ull, v);
}

// BUSDIR turns the GIF towards the EE: the active path's packet so far goes to the GS first,
// and the GS thread catches up with the registers synchronised.
TEST_F(GsPrivRegsTest, Busdir64TurnsTheGifAndWaitsForTheGs)
{
    // Builds 48 bytes: a tag, its one data quadword, then a second tag still waiting for its
    // quadword. The first 32 bytes can go to the GS, while the last 16 have to stay with the path.
    std::vector<u8> p;
    appendTag(p, {1, false, 2, 0, 0});
    appendData(p, 1);
    appendTag(p, {1, true, 2, 0, 0}); // its data comes later
    ASSERT_EQ(48u, gifUnit.SubmitTransfer(GifTransferDirect, p.data(), 48, false));
    // Drops what the submission itself recorded, so the lists below start with the packets the
    // BUSDIR store causes.
    GsRingTap::packets.clear();

    eeStoreOfWidth(0x12001040, 64, 1, 0x5555aaaa5555aaaaull);
    const u32 stat = eeHwReg(0x10003020);
    EXPECT_TRUE(stat & GifStat::DIR);
    EXPECT_TRUE(stat & GifStat::OPH);
    EXPECT_EQ(1u, gsReg64(gsRegBusdir));
    EXPECT_EQ(
        (std::vector<RingPacket>{{GsRingCommand::PathPacket, 0, 32, 1}, {GsRingCommand::WaitGs, 1, 0, 0}}),
        gifRingPackets(true));
    EXPECT_EQ(0u, gifUnit.path[1].Pending()) << "the wait let the GS take the packet";

    // This is the quadword the second tag waits for. A refusal returns 0 and takes nothing, so the
    // same bytes can be offered again once the direction is back.
    const std::vector<u8> q(16, 0x77);
    EXPECT_EQ(0u, gifUnit.SubmitTransfer(GifTransferDirect, q.data(), 16, false)) << "GS to EE: refused";
    EXPECT_TRUE(eeHwReg(0x10003020) & GifStat::P2Q);

    eeStoreOfWidth(0x12001040, 64, 0, 0x5555aaaa5555aaaaull);
    EXPECT_FALSE(eeHwReg(0x10003020) & GifStat::DIR);
    EXPECT_EQ(16u, gifUnit.SubmitTransfer(GifTransferDirect, q.data(), 16, false));
    // Turning back adds a second wait but no path packet, since the lone tag is still incomplete.
    // The retried quadword completes it: 16 bytes of tag and 16 of data make the 32 bytes at
    // offset 32.
    EXPECT_EQ((std::vector<RingPacket>{{GsRingCommand::PathPacket, 0, 32, 1},
                                       {GsRingCommand::WaitGs, 1, 0, 0},
                                       {GsRingCommand::WaitGs, 1, 0, 0},
                                       {GsRingCommand::PathPacket, 32, 32, 1}}),
              gifRingPackets(true));
}

// Same address and value as the 64-bit store above, but at this width the register's effects stay
// away and the image alone changes.
TEST_F(GsPrivRegsTest, Busdir128OnlyStores)
{
    eeStoreOfWidth(0x12001040, 128, 1, 0x5555aaaa5555aaaaull);
    EXPECT_FALSE(eeHwReg(0x10003020) & (GifStat::DIR | GifStat::OPH));
    EXPECT_EQ(1u, gsReg64(gsRegBusdir));
    EXPECT_TRUE(gifRingPackets(true).empty()) << "no flush, no wait";
}

TEST_F(GsPrivRegsTest, FreezeRoundTrip)
{
    // The step of 7 makes neighbouring bytes differ, so data restored at a shifted position shows
    // up. The pattern repeats after 256 bytes.
    for (u32 i = 0; i < sizeof(gsPrivRegs); ++i)
        gsPrivRegs[i] = static_cast<u8>(i * 7 + 3);
    eeVideoMode = 2;
    SavingStream save;
    gsFreeze(save);
    ASSERT_EQ(8192u + 4u, save.Bytes().size());
    // The mode follows the 8192 bytes of registers as a 32-bit value; this is its low byte.
    EXPECT_EQ(2u, save.Bytes()[8192]);
    // Wipes both parts of the state, so the comparison after loading cannot pass on leftovers.
    std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
    eeVideoMode = 0;
    LoadingStream load(save.Bytes());
    gsFreeze(load);
    // The load has to consume exactly what the save wrote, or data that follows in a longer stream
    // would be read from the wrong place.
    EXPECT_TRUE(load.AtEnd());
    EXPECT_EQ(2u, eeVideoMode);
    for (u32 i = 0; i < sizeof(gsPrivRegs); ++i)
        ASSERT_EQ(static_cast<u8>(i * 7 + 3), gsPrivRegs[i]) << i;
}

} // namespace
