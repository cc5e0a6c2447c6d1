// The IOP register pages: the interrupt controller's rules, the routing of each register range
// to its device, the width rules of page 1, the SIO2 and FireWire rows of page 8, and the same
// handlers as the EE reaches them through its memory map.
#include "IopTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "SystemBase/PluginEntries.h"
#include "core/base/EeEvents.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "core/memory/Vtlb.h"

namespace
{

// Replaces the device plugins' entry points with recorders, then accesses registers through the
// IOP's memory functions to see which device was reached and what the register image kept. Each
// recorder adds an entry to the shared list of calls, and the reading ones return a value of their
// own, so a test can check both the routing and the result passed back. The image is also set and
// inspected directly, because an ordinary read can have side effects. SetUp saves the real entry
// points before replacing them and TearDown puts them back. The last test reaches the same
// registers from the EE.
struct Call {
    std::string what;
    u32 address;
    u32 value;
    bool operator==(const Call& o) const
    {
        return what == o.what && address == o.address && value == o.value;
    }
};
std::vector<Call> calls;

// Reads leave the value at 0, which is what the expected entries for reads hold.
void record(const char* what, u32 address, u32 value = 0)
{
    calls.push_back({what, address, value});
}

// Lets googletest print a Call readably when a comparison fails. It has to be in Call's namespace
// to be found.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << c.what << " @" << std::hex << c.address << " " << c.value;
}

class IopHwRegs : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // Has to come before the first replacement, or TearDown would restore the recorders.
        savedPlugins = Plugins::Capture();
        // The lambdas capture nothing, so they convert to plain function pointers. The comma
        // records the call first and then yields the value, which differs by width so that a
        // wrong-width call shows.
        DEV9read8 = [](u32 a) -> u8 { return record("dev9 read8", a), 0x98; };
        DEV9read16 = [](u32 a) -> u16 { return record("dev9 read16", a), 0x9816; };
        DEV9write8 = [](u32 a, u8 v) { record("dev9 write8", a, v); };
        DEV9write16 = [](u32 a, u16 v) { record("dev9 write16", a, v); };
        USBread8 = [](u32 a) -> u8 { return record("usb read8", a), 0x58; };
        USBread16 = [](u32 a) -> u16 { return record("usb read16", a), 0x5816; };
        USBread32 = [](u32 a) -> u32 { return record("usb read32", a), 0x58323232; };
        USBwrite8 = [](u32 a, u8 v) { record("usb write8", a, v); };
        USBwrite16 = [](u32 a, u16 v) { record("usb write16", a, v); };
        USBwrite32 = [](u32 a, u32 v) { record("usb write32", a, v); };
        SPU2read = [](u32 a) -> u16 { return record("spu2 read", a), 0x5252; };
        SPU2write = [](u32 a, u16 v) { record("spu2 write", a, v); };
        // The core number is recorded in the address field and added to the result, so core 1
        // returns 0xabcd1231.
        SPU2ReadMemAddr = [](int core) -> u32 {
            return record("spu2 madr", static_cast<u32>(core)), 0xabcd1230u + core;
        };
        FWread32 = [](u32 a) -> u32 { return record("fw read32", a), 0xf3232323; };
        FWwrite32 = [](u32 a, u32 v) { record("fw write32", a, v); };
        calls.clear();
        // The SIO2 state is global, so what an earlier test left is cleared.
        sio2 = Sio2State();
        diagConsoleEnabled = true;
    }
    void TearDown() override
    {
        diagConsoleEnabled = false;
        savedPlugins.Restore();
    }

    // Holds the real entry points during a test. decltype keeps each member the same type as the
    // entry it saves.
    struct Plugins {
        decltype(DEV9read8) dev9Read8;
        decltype(DEV9read16) dev9Read16;
        decltype(DEV9write8) dev9Write8;
        decltype(DEV9write16) dev9Write16;
        decltype(USBread8) usbRead8;
        decltype(USBread16) usbRead16;
        decltype(USBread32) usbRead32;
        decltype(USBwrite8) usbWrite8;
        decltype(USBwrite16) usbWrite16;
        decltype(USBwrite32) usbWrite32;
        decltype(SPU2read) spu2Read;
        decltype(SPU2write) spu2Write;
        decltype(SPU2ReadMemAddr) spu2ReadMemAddr;
        decltype(FWread32) fwRead32;
        decltype(FWwrite32) fwWrite32;
        static Plugins Capture()
        {
            // The values are matched to the members by position, so this order has to follow the
            // declarations above.
            return {DEV9read8, DEV9read16, DEV9write8,      DEV9write16, USBread8,
                    USBread16, USBread32,  USBwrite8,       USBwrite16,  USBwrite32,
                    SPU2read,  SPU2write,  SPU2ReadMemAddr, FWread32,    FWwrite32};
        }
        void Restore() const
        {
            DEV9read8 = dev9Read8;
            DEV9read16 = dev9Read16;
            DEV9write8 = dev9Write8;
            DEV9write16 = dev9Write16;
            USBread8 = usbRead8;
            USBread16 = usbRead16;
            USBread32 = usbRead32;
            USBwrite8 = usbWrite8;
            USBwrite16 = usbWrite16;
            USBwrite32 = usbWrite32;
            SPU2read = spu2Read;
            SPU2write = spu2Write;
            SPU2ReadMemAddr = spu2ReadMemAddr;
            FWread32 = fwRead32;
            FWwrite32 = fwWrite32;
        }
    } savedPlugins;
};

// Reads the stored image without going through the register handlers being tested.
u32 image32(u32 address)
{
    return iopHwRead32(address);
}

TEST_F(IopHwRegs, ReadingICtrlClearsIt)
{
    iopWrite32(iopHwICtrl, 0x00010001);
    EXPECT_EQ(iopRead32(iopHwICtrl), 0x00010001u);
    EXPECT_EQ(iopRead32(iopHwICtrl), 0u) << "the first read cleared it";
    // A halfword read returns its own half but clears the whole word: reading the upper half gives
    // 2, and the 1 in the lower half is gone too.
    iopWrite32(iopHwICtrl, 0x00020001);
    EXPECT_EQ(iopRead16(0x1f80107a), 0x0002u) << "the upper half";
    EXPECT_EQ(image32(iopHwICtrl), 0u);
    iopWrite32(iopHwICtrl, 0x00030004);
    EXPECT_EQ(iopRead16(iopHwICtrl), 0x0004u);
    EXPECT_EQ(image32(iopHwICtrl), 0u);
    iopWrite32(iopHwICtrl, 0x00030004);
    EXPECT_EQ(iopRead8(iopHwICtrl), 0x04u) << "a byte read is a plain image read";
    EXPECT_EQ(image32(iopHwICtrl), 0x00030004u);
}

TEST_F(IopHwRegs, IStatIsAcknowledgedByAndWithoutAnInterruptTest)
{
    iopHwStore32(iopHwIStat, 0xffffffff);
    // The written value is ANDed in: 0xffffffff & 0x0000ffff leaves 0x0000ffff.
    iopWrite16(iopHwIStat, 0xffff);
    EXPECT_EQ(image32(iopHwIStat), 0x0000ffffu) << "the zero-extended halfword clears bits 16-31";
    // A 0 bit acknowledges its line and a 1 bit leaves it alone, so only bit 3 goes: 0xffff
    // becomes 0xfff7.
    iopWrite32(iopHwIStat, 0xfffffff7);
    EXPECT_EQ(image32(iopHwIStat), 0x0000fff7u);

    // A line pending, enabled and unmasked: acknowledging another line tests nothing...
    iopHwStore32(iopHwIStat, 1u << 3);
    iopHwStore32(iopHwIMask, 1u << 3);
    iopHwStore32(iopHwICtrl, 1);
    // With no request and a distant deadline, an interrupt test would show as a change in either.
    iopRunRequest = false;
    eeEventDeadline = cpuRegs.cycle + 1000;
    iopWrite32(iopHwIStat, ~1u);
    EXPECT_FALSE(iopRunRequest);
    EXPECT_EQ(eeEventDeadline, cpuRegs.cycle + 1000);
    // ...writing I_MASK asks for delivery at once.
    iopWrite32(iopHwIMask, 1u << 3);
    // The mask has the same value as before: the write itself triggers the test, and it pulls the
    // deadline in from 1000 cycles to 16.
    EXPECT_TRUE(iopRunRequest);
    EXPECT_EQ(eeEventDeadline, cpuRegs.cycle + 16);
    iopRunRequest = false;
}

TEST_F(IopHwRegs, PageOneStoresHalfwordsAsZeroExtendedWords)
{
    // Filled with ones so that any bits the narrower write clears can be seen.
    iopHwStore32(0x1f801400, 0xffffffff);
    iopWrite16(0x1f801400, 0x1234);
    EXPECT_EQ(image32(0x1f801400), 0x00001234u) << "the next halfword is cleared";
    iopHwStore32(0x1f801404, 0xffffffff);
    iopWrite8(0x1f801404, 0x56);
    EXPECT_EQ(image32(0x1f801404), 0xffffff56u) << "bytes are bytes";
    iopHwStore32(0x1f802000, 0xffffffff);
    iopWrite16(0x1f802000, 0x1234);
    EXPECT_EQ(image32(0x1f802000), 0xffff1234u) << "other sub-pages keep halfwords";
}

TEST_F(IopHwRegs, EachRangeReachesItsDevice)
{
    struct Case {
        u32 address;
        int width;
        bool write;
        u32 value; // written, or expected from the read
        std::vector<Call> calls;
        const char* why;
    };
    // The devices see the full address, and the value cut to the width of the call: a DEV9 word
    // write of 0x12345678 arrives as 0x5678. The halfword read of DMA4's MADR gives 0x1230, the
    // lower half of the recorder's 0xabcd1230.
    const std::vector<Case> cases = {
        {0x1f80146e, 8, false, 0x98, {{"dev9 read8", 0x1f80146e, 0}}, "DEV9 register, byte"},
        {0x1f80146e, 16, false, 0x9816, {{"dev9 read16", 0x1f80146e, 0}}, "DEV9 register, halfword"},
        {0x1f80146e, 32, false, 0x9816, {{"dev9 read16", 0x1f80146e, 0}}, "a word read takes a halfword"},
        {0x1f80146e, 8, true, 0x12, {{"dev9 write8", 0x1f80146e, 0x12}}, "DEV9 byte write"},
        {0x1f80146e, 32, true, 0x12345678, {{"dev9 write16", 0x1f80146e, 0x5678}}, "DEV9 word write"},
        {0x1f801600, 8, false, 0x58, {{"usb read8", 0x1f801600, 0}}, "USB"},
        {0x1f8016fe, 16, false, 0x5816, {{"usb read16", 0x1f8016fe, 0}}, "USB"},
        {0x1f801680, 32, false, 0x58323232, {{"usb read32", 0x1f801680, 0}}, "USB"},
        {0x1f801601, 8, true, 0x12, {{"usb write8", 0x1f801601, 0x12}}, "USB"},
        {0x1f801602, 16, true, 0x1234, {{"usb write16", 0x1f801602, 0x1234}}, "USB"},
        {0x1f801604, 32, true, 0x12345678, {{"usb write32", 0x1f801604, 0x12345678}}, "USB"},
        {0x1f801c00, 16, false, 0x5252, {{"spu2 read", 0x1f801c00, 0}}, "SPU2 halfword"},
        {0x1f801dfe, 16, true, 0x1234, {{"spu2 write", 0x1f801dfe, 0x1234}}, "SPU2 halfword"},
        {0x1f801c00, 32, true, 0x12345678, {}, "a word write to the SPU2 has no effect at all"},
        {0x1f8010c0, 16, false, 0x1230, {{"spu2 madr", 0, 0}}, "DMA4 MADR reads the SPU2 core 0 address"},
        {0x1f801500, 32, false, 0xabcd1231, {{"spu2 madr", 1, 0}}, "DMA7 MADR: core 1"},
        {0x1f808400, 32, false, 0xf3232323, {{"fw read32", 0x1f808400, 0}}, "FireWire"},
        {0x1f808550, 32, true, 0x12345678, {{"fw write32", 0x1f808550, 0x12345678}}, "FireWire's last word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        calls.clear();
        // A cleared image makes any store into it visible below.
        std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
        if (c.write) {
            iopWriteWidth(c.address, c.width, c.value);
        } else {
            EXPECT_EQ(iopReadWidth(c.address, c.width), c.value);
        }
        // Compares the whole list, so an extra call or a missing one fails as well.
        EXPECT_EQ(calls, c.calls);
        // The DEV9 register is left out because its wider writes go to the image as well as to the
        // device, which is checked after the loop.
        if (c.write && c.address != 0x1f80146e) {
            u32 image = 0;
            std::memcpy(&image, &iopHwRegs[c.address & 0xffff], 4);
            EXPECT_EQ(image, 0u) << "the image is untouched";
        }
    }
    std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
    iopWrite32(0x1f80146e, 0x12345678);
    EXPECT_EQ(image32(0x1f80146e), 0x12345678u) << "DEV9's wider writes also keep the word";
    iopWrite8(0x1f80146e, 0xff);
    EXPECT_EQ(image32(0x1f80146e), 0x12345678u) << "its byte writes do not";
}

TEST_F(IopHwRegs, TheCdromRegistersTakeBytesAndKeepWhatRegisters013Read)
{
    psxCdromReset();
    // A marker in all four bytes shows which registers store the value they return.
    std::memset(iopHwRegs + 0x1800, 0xee, 4);
    iopWrite8(0x1f801800, 0);    // index 0
    iopWrite8(0x1f801802, 0x42); // a parameter byte
    EXPECT_EQ(psxCdromState.paramCount, 1u);
    EXPECT_EQ(psxCdromState.param[0], 0x42u);
    EXPECT_EQ(iopRead8(0x1f801800), 0x18u) << "a status read sets bits 0x08 and 0x10";
    EXPECT_EQ(iopRead8(0x1f801801), 0u);
    EXPECT_EQ(iopRead8(0x1f801802), 0u);
    EXPECT_EQ(iopRead8(0x1f801803), 0u);
    EXPECT_EQ(iopHwRegs[0x1800], 0x18u) << "registers 0, 1 and 3 keep the value read";
    EXPECT_EQ(iopHwRegs[0x1801], 0u);
    EXPECT_EQ(iopHwRegs[0x1802], 0xeeu) << "register 2's data byte is not kept";
    EXPECT_EQ(iopHwRegs[0x1803], 0u);

    // Reset so that a halfword write taken as a parameter would show in the count.
    psxCdromState.paramCount = 0;
    iopWrite16(0x1f801800, 0xbeef);
    EXPECT_EQ(iopRead16(0x1f801800), 0xbeefu) << "wider accesses are the image's";
    EXPECT_EQ(psxCdromState.paramCount, 0u);
}

TEST_F(IopHwRegs, CounterBytesAreTheImageWithADiagnosticAndWiderAccessesGoToTheCounters)
{
    // Planted in the image only, so a byte read that went to the counters would return something
    // else.
    iopHwRegs[0x1104] = 0x5a;
    iopHwRegs[0x1484] = 0x6b;
    iopHwRegs[0x14a4] = 0x7c;
    EXPECT_EQ(iopRead8(0x1f801104), 0x5au);
    EXPECT_EQ(iopRead8(0x1f801484), 0x6bu);
    EXPECT_EQ(iopRead8(0x1f8014a4), 0x7cu);
    const std::vector<std::wstring> lines = {L"HwRead8 from Counter16 [ignored] @ 0x1f801104 = 0x5a",
                                             L"HwRead8 from Counter32 [ignored] @ 0x1f801484 = 0x6b"};
    EXPECT_EQ(console.Lines(), lines) << "counters 3-5's last block reads without a line";
    // Offset 8 of counter 0's block is its target, which a wider write would have set.
    iopWrite8(0x1f801108, 0x11);
    EXPECT_EQ(iopHwRegs[0x1108], 0x11) << "a byte write is the image's only";
    EXPECT_EQ(iopCounters[0].target, iopCounterTargetDisarmed) << "counter 0's target untouched";

    // The blocks are 0x10 apart, counters 0 to 2 from 0x1f801100 and 3 to 5 from 0x1f801480. So
    // 0x1f801128 is the target of counter 2 and 0x1f8014a8 that of counter 5.
    iopWrite16(0x1f801128, 0x22);
    iopWrite32(0x1f8014a8, 0x33);
    EXPECT_EQ(iopCounters[2].target, 0x22u);
    EXPECT_EQ(iopCounters[5].target, 0x33u);
    EXPECT_EQ(iopRead16(0x1f801128), 0x22u);
    EXPECT_EQ(iopRead32(0x1f801494), 0x400u) << "counter 4's mode after the reset";
}

TEST_F(IopHwRegs, SioRegisters)
{
    EXPECT_EQ(iopRead8(0x1f801040), 0xffu) << "nothing plugged in";
    EXPECT_EQ(iopRead32(0x1f801040), 0xffffffffu);
    EXPECT_EQ(iopRead16(0x1f801044), 5u) << "STAT after the reset";
    // One word write covers two registers: the lower half, 0x11, goes to the mode and the upper
    // half, 0x22, to the control register.
    iopWrite32(0x1f801048, 0x00220011);
    EXPECT_EQ(sio.modeReg, 0x11u);
    EXPECT_EQ(sio.ctrlReg, 0x22u);
    EXPECT_EQ(iopRead32(0x1f801048), 0x00220011u);
    iopWrite16(0x1f80104e, 0x88);
    EXPECT_EQ(iopRead32(0x1f80104e), 0x88u);
    iopWrite16(0x1f801044, 0);
    EXPECT_EQ(sio.statReg, 5u) << "STAT ignores writes";
    // 0x01 starts a pad command and 0x02, without bit 6, ends it: bits 0-7 went first.
    iopWrite16(0x1f801040, 0x0201);
    // This also proves the order: had 0x02 gone first, the 0x01 after it would have left a pad
    // command open.
    EXPECT_EQ(sio.padState, 0u);
    EXPECT_EQ(sio.packetSize, 1u);
    EXPECT_EQ(sio2.recv1, 0x1100u);
    // The mask picks bits 1 and 2, of which only bit 1 is set.
    EXPECT_EQ(sio.statReg & 6, 2u) << "a reply byte waits";
}

TEST_F(IopHwRegs, Sio2AndPageEightRows)
{
    // The words from 0x1f808200 are send3, so offset 4 is element 1.
    iopWrite32(0x1f808204, 0x501);
    EXPECT_EQ(sio2.send3[1], 0x501u);
    // From 0x1f808240 the words alternate between send1 and send2, so offsets 8 and 0xc are
    // element 1 of each.
    iopWrite32(0x1f808248, 0x11);
    iopWrite32(0x1f80824c, 0x22);
    EXPECT_EQ(sio2.send1[1], 0x11u);
    EXPECT_EQ(sio2.send2[1], 0x22u);
    EXPECT_EQ(iopRead32(0x1f80824c), 0x22u);
    EXPECT_EQ(image32(0x1f808204), 0u) << "the fields, not the image";

    sio.statReg = 5;
    iopWrite8(0x1f808260, 0x42);
    EXPECT_EQ(sio2.sendSize, 1) << "one answer byte per byte sent";
    EXPECT_EQ(sio2.buf[0], 0xffu) << "no device answered";
    // An arbitrary value, so that the reset to 0x40 can be seen.
    sio.ctrlReg = 0x1234;
    iopWrite32(0x1f808268, 0x3bc);
    EXPECT_EQ(sio2.sendSize, 0);
    EXPECT_EQ(iopRead32(0x1f808268), 0x3bcu);
    EXPECT_EQ(sio.ctrlReg, 0x40u) << "a control word with bit 0 clear resets the port";
    // Cleared so that the interrupt line raised by the next write stands alone.
    iopHwStore32(iopHwIStat, 0);
    iopWrite32(0x1f808268, 0x3bd);
    EXPECT_EQ(iopRead32(0x1f808268), 0x3bcu) << "bit 0 ends the transfer and is not kept";
    EXPECT_EQ(iopHwRead32(iopHwIStat), 1u << 17) << "interrupt line 17 at once";
    EXPECT_EQ(iopRead8(0x1f808264), 0xffu) << "no answers held: the byte behind them";
    EXPECT_EQ(iopRead8(0x1f808264), 0u) << "then an overrun";

    // A word read returns the constant while a byte read sees the image, so the two widths
    // disagree on purpose.
    iopWrite32(0x1f808270, 0x1234);
    EXPECT_EQ(iopRead32(0x1f808270), 0xfu) << "always 0xf";
    EXPECT_EQ(iopRead8(0x1f808270), 0x34u) << "the write changed only the image";
    iopWrite32(0x1f808278, 7);
    iopWrite32(0x1f808280, 8);
    EXPECT_EQ(sio2.reg8278, 7u);
    EXPECT_EQ(iopRead32(0x1f808280), 8u);

    sio2.recv3 = 0x8b;
    // This 3 does not appear in either read: the second returns the first one's value shifted up,
    // 0x008b0000.
    sio.packetSize = 3;
    EXPECT_EQ(iopRead32(0x1f808274), 0x8bu) << "the memory-card status once";
    EXPECT_EQ(iopRead32(0x1f808274), 0x8bu << 16) << "then the packet size";

    // Set directly in the image, since a word write through the handler would not get there.
    iopHwStore32(0x1f808300, 0x55);
    iopWrite32(0x1f808300, 0x66);
    EXPECT_EQ(iopRead32(0x1f808300), 0x55u) << "a word write there is dropped";
    iopWrite32(0x1f808600, 0x66);
    EXPECT_EQ(iopRead32(0x1f808600), 0u);
    iopWrite32(0x1f808100, 0x77);
    EXPECT_EQ(iopRead32(0x1f808100), 0x77u) << "below the SIO2 registers: image";
}

TEST_F(IopHwRegs, TheEeSeesTheSameRegisters)
{
    // The EE reaches these pages at 0xbf80xxxx, and the handlers behind them are the ones used
    // above, so the same read clears the register.
    eeWrite32(0xbf801078, 1);
    EXPECT_EQ(eeRead32(0xbf801078), 1u);
    EXPECT_EQ(eeRead32(0xbf801078), 0u) << "I_CTRL cleared by the EE's read";
    EXPECT_EQ(eeRead8(0xbf803100), 0x10u) << "the byte the BIOS polls";

    iopHwStore32(0x1f803200, 0xffffffff);
    eeWrite16(0xbf803200, 0x1234);
    EXPECT_EQ(image32(0x1f803200), 0xffff1234u) << "page 3's halfwords are plain";
    eeWrite32(0xbf803204, 0x12345678);
    EXPECT_EQ(image32(0x1f803204), 0x12345678u) << "and so are its words, for the EE";

    calls.clear();
    eeWrite32(0xbf808404, 0xabc);
    // The device is given the IOP's address, 0x1f808404, and not the EE's 0xbf808404.
    EXPECT_EQ(calls, (std::vector<Call>{{"fw write32", 0x1f808404, 0xabc}}));

    iopHwStore32(0x1f802000, 0xffffffff);
    // Even a byte write fills the word: 0xab is stored as 0x000000ab, and the ones above it are
    // gone.
    eeWrite8(0xbf802000, 0xab);
    EXPECT_EQ(image32(0x1f802000), 0x000000abu) << "the generic set stores zero-extended words";
    iopHwStore32(0x1f80fffc, 0xffffffff);
    // Only three bytes of the image remain from here, so the store is cut to 12 00 00 and the byte
    // below keeps its 0xff. A full word would run one byte past the end.
    eeWrite8(0xbf80fffd, 0x12);
    EXPECT_EQ(image32(0x1f80fffc), 0x000012ffu) << "up to the end of the image and no further";
    // Two bytes remain, exactly the halfword, so 0x12ff below it is kept.
    eeWrite16(0xbf80fffe, 0x3456);
    EXPECT_EQ(image32(0x1f80fffc), 0x345612ffu);
}

} // namespace
