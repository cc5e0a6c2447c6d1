/*
 * Routes the IOP's hardware register accesses. A page handler passes its page and access width to
 * readAt or writeAt, which find the address in one sorted constant table and call the row's
 * handler for that width; where there is none, the access goes to the register image iopHwRegs.
 * The handlers are mostly thin adapters onto the SIO, SIO2, DMA, counter, CD-ROM and plugin code,
 * which keep their own state, so the image need not hold what a read returns. The handler sets
 * near the end group these functions by page for the EE's accesses, and iopHwReset clears the
 * image and resets the devices.
 */
#include "core/iop/IopHw.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopDma.h"
#include "core/iop/IopHwTable.h"
#include "core/iop/Sio.h"

// Holds the unfinished console line between the guest's single-byte writes to the STDOUT register.
GuestConsoleLine iopConsoleLine;

namespace
{

inline u32 offsetIn(u32 address)
{
    // Drops the page and segment bits, so the page has to be added back before a table lookup.
    return address & 0xfff;
}

// Differs from a null entry in the table: null stores the value in the image, this drops it.
void ignore(u32, u32) {}

// --- SIO ----------------------------------------------------------------------------------------

// The data port moves one byte per call, the first in bits 0-7.
u32 sioData(int bytes)
{
    // The calls must stay in this order, as each one takes the next byte from the port: 0x12
    // followed by 0x34 reads as the halfword 0x3412.
    u32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<u32>(sioRead8()) << (8 * i);
    return v;
}
void sioDataWrite(u32 value, int bytes)
{
    // The low byte goes out first, matching the order of sioData.
    for (int i = 0; i < bytes; ++i)
        sioWrite8(static_cast<u8>(value >> (8 * i)), false);
}
u32 sioData8(u32)
{
    return sioData(1);
}
u32 sioData16(u32)
{
    return sioData(2);
}
u32 sioData32(u32)
{
    return sioData(4);
}
void sioDataWrite8(u32, u32 v)
{
    sioDataWrite(v, 1);
}
void sioDataWrite16(u32, u32 v)
{
    sioDataWrite(v, 2);
}
void sioDataWrite32(u32, u32 v)
{
    sioDataWrite(v, 4);
}

template <u16 SioState::*Field> u32 sioField(u32)
{
    // The field has 16 bits, so a word read through this function has zeros in its upper half.
    return sio.*Field;
}
template <u16 SioState::*Field> void setSioField(u32, u32 v)
{
    // A word write through this function keeps only the low 16 bits; the upper half is dropped and
    // does not reach the neighbouring register.
    sio.*Field = static_cast<u16>(v);
}
constexpr IopHwReadFn sioStat = sioField<&SioState::statReg>;
constexpr IopHwReadFn sioMode = sioField<&SioState::modeReg>;
constexpr IopHwReadFn sioCtrl = sioField<&SioState::ctrlReg>;
constexpr IopHwReadFn sioBaud = sioField<&SioState::baudReg>;
constexpr IopHwWriteFn setSioMode = setSioField<&SioState::modeReg>;
constexpr IopHwWriteFn setSioCtrl = setSioField<&SioState::ctrlReg>;
constexpr IopHwWriteFn setSioBaud = setSioField<&SioState::baudReg>;
// A word at MODE covers CTRL too.
u32 sioModeCtrl(u32)
{
    // MODE is at 0x1048 and CTRL at 0x104a, so CTRL forms the upper half of the word.
    return sio.modeReg | (static_cast<u32>(sio.ctrlReg) << 16);
}
void setSioModeCtrl(u32, u32 v)
{
    // Only a word written at 0x1048 sets both; a word written at 0x104a goes to setSioCtrl and
    // changes CTRL alone.
    sio.modeReg = static_cast<u16>(v);
    sio.ctrlReg = static_cast<u16>(v >> 16);
}

// --- interrupt controller ---------------------------------------------------------------------

// Acknowledging lines delivers nothing new.
void ackIStat(u32 a, u32 v)
{
    iopHwStore32(a, iopHwRead32(a) & v);
}
void storeAndTestIrq(u32 a, u32 v)
{
    iopHwStore32(a, v);
    // A new mask or control value can make a line deliverable that was already waiting in I_STAT,
    // and no device would raise it again, so the test is made here.
    iopTestIrq();
}
// A read of I_CTRL (either half) returns it and clears it.
u32 takeICtrl32(u32 a)
{
    const u32 v = iopHwRead32(iopHwICtrl);
    // Delivery needs I_CTRL to be nonzero, so reading it also holds interrupts back until the
    // guest writes a nonzero value again.
    iopHwStore32(iopHwICtrl, 0);
    // The whole word is fetched and cleared whichever half was addressed; at 0x107a the upper half
    // is moved down to bits 0-15.
    return offsetIn(a) == 0x078 ? v : v >> 16;
}
u32 takeICtrl16(u32 a)
{
    // Goes through the 32-bit form, so a halfword read of one half clears the other half too.
    return takeICtrl32(a) & 0xffff;
}

// --- DMA ----------------------------------------------------------------------------------------

void dmaChcr16(u32 a, u32 v)
{
    // The flag tells the DMA code that this is a halfword, which is stored without starting the
    // channel.
    iopDmaChcrWrite(a, v, false);
}
void dmaChcr32(u32 a, u32 v)
{
    iopDmaChcrWrite(a, v, true);
}
// MADR of channels 4 and 7 reads the SPU2 core's own address.
u32 spu2Madr32(u32 a)
{
    // Channel 4's MADR at 0x10c0 belongs to core 0, channel 7's at 0x1500 to core 1. The image is
    // not consulted, although iopDmaSpu2MadrWrite stores the value there as well.
    return SPU2ReadMemAddr(offsetIn(a) < 0x500 ? 0 : 1);
}
u32 spu2Madr16(u32 a)
{
    return spu2Madr32(a) & 0xffff;
}

// --- counters -----------------------------------------------------------------------------------

u32 counter16Read8(u32 a)
{
    // A byte comes from the register image and not from the live count, which only the 16- and
    // 32-bit handlers work out.
    const u32 v = iopHwRegs[a & 0xffff];
    if (diagConsoleEnabled)
        DiagConsole.WriteWarning("HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x", a, v);
    return v;
}
u32 counter32Read8(u32 a)
{
    const u32 v = iopHwRegs[a & 0xffff];
    // Offsets 0x480 to 0x49f give the warning; 0x4a0 to 0x4af are read from the image without one.
    if (offsetIn(a) <= 0x49f && diagConsoleEnabled)
        DiagConsole.WriteWarning("HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x", a, v);
    return v;
}
void counterWrite16(u32 a, u32 v)
{
    // The cast loses nothing, since writeAt has already cut the value to 16 bits; it adapts the
    // call to the table's handler type.
    iopCounterWrite16(a, static_cast<u16>(v));
}

// --- the plugins' windows -----------------------------------------------------------------------

// A plugin entry behind a register; a write hands the value converted to the entry's width.
template <auto& Entry> u32 pluginRead(u32 a)
{
    // Entry is bound by reference, so the entry is looked up at each access and not when the
    // constant table is built.
    return Entry(a);
}
template <auto& Entry> void pluginWrite(u32 a, u32 v)
{
    // The image is not updated here; a register that needs its value there as well has a handler
    // of its own, as DEV9 has below.
    Entry(a, v);
}

// The DEV9 plugin takes the halfword; the image keeps the word.
void dev9Write(u32 a, u32 v)
{
    DEV9write16(a, static_cast<u16>(v));
    // writeAt stores nothing itself once a row has a handler, so the copy in the image has to be
    // made here.
    iopHwStore32(a, v);
}

// --- PS1 CD-ROM ---------------------------------------------------------------------------------

// The values read from registers 0, 1 and 3 are also kept in the register image.
u32 cdromRead(u32 a)
{
    u8 v;
    switch (a & 3) {
    case 0:
        v = psxCdromRegRead0();
        break;
    case 1:
        v = psxCdromRegRead1();
        break;
    case 2:
        // Returns directly, past the store below, so the image byte of register 2 keeps its old
        // value.
        return psxCdromRegRead2();
    default:
        v = psxCdromRegRead3();
        break;
    }
    iopHwRegs[a & 0xffff] = v;
    return v;
}

void cdromWrite(u32 a, u32 value)
{
    const u8 v = static_cast<u8>(value);
    // The low two address bits select the register, so the four table rows can share this
    // function.
    switch (a & 3) {
    case 0:
        return psxCdromRegWrite0(v);
    case 1:
        return psxCdromRegWrite1(v);
    case 2:
        return psxCdromRegWrite2(v);
    default:
        return psxCdromRegWrite3(v);
    }
}

// --- the console page ---------------------------------------------------------------------------

// The BIOS polls this byte and waits for 0x10.
u32 biosPoll(u32)
{
    return 0x10;
}

void consoleOut(u32 a, u32 value)
{
    const u8 v = static_cast<u8>(value);
    // With the log off, Put is not called and the byte is not collected. When Put answers true,
    // the text of the line is converted from Shift-JIS and printed.
    if (consoleLogIopOut.IsActive() && iopConsoleLine.Put(v))
        iopConsoleWrite(shiftJisToWide(iopConsoleLine.text));
    // Stored whether the log is on or off, so a later read of the register gives the last byte
    // written.
    iopHwRegs[a & 0xffff] = v;
}

// --- SIO2 ---------------------------------------------------------------------------------------

u32& send3(u32 a)
{
    // The sixteen words from 0x8200 to 0x823c are entries 0 to 15; 0x8208 is entry 2.
    return sio2.send3[(offsetIn(a) - 0x200) / 4];
}
// send1 and send2 alternate word by word.
u32& send12(u32 a)
{
    const u32 o = offsetIn(a);
    // Bit 2 of the offset picks the array and the 8-byte pair gives the index: 0x8240 is send1[0],
    // 0x8244 send2[0], 0x8248 send1[1] and 0x825c send2[3].
    return (o & 4) ? sio2.send2[(o - 0x240) / 8] : sio2.send1[(o - 0x240) / 8];
}
u32 sio2Send3(u32 a)
{
    return send3(a);
}
void setSio2Send3(u32 a, u32 v)
{
    send3(a) = v;
}
u32 sio2Send(u32 a)
{
    return send12(a);
}
void setSio2Send(u32 a, u32 v)
{
    send12(a) = v;
}

template <u32 Sio2State::*Field> u32 sio2Field(u32)
{
    // One function is made for each member, so plain registers need only a name below to be usable
    // in the table.
    return sio2.*Field;
}
template <u32 Sio2State::*Field> void setSio2Field(u32, u32 v)
{
    sio2.*Field = v;
}
constexpr IopHwReadFn sio2Ctrl = sio2Field<&Sio2State::ctrl>;
constexpr IopHwReadFn sio2Recv1 = sio2Field<&Sio2State::recv1>;
constexpr IopHwReadFn sio2Reg8278 = sio2Field<&Sio2State::reg8278>;
constexpr IopHwReadFn sio2Reg827c = sio2Field<&Sio2State::reg827c>;
constexpr IopHwReadFn sio2Reg8280 = sio2Field<&Sio2State::reg8280>;
constexpr IopHwWriteFn setSio2Reg8278 = setSio2Field<&Sio2State::reg8278>;
constexpr IopHwWriteFn setSio2Reg827c = setSio2Field<&Sio2State::reg827c>;
constexpr IopHwWriteFn setSio2Reg8280 = setSio2Field<&Sio2State::reg8280>;

void setSio2Ctrl(u32, u32 v)
{
    // CTRL is read as a plain field but written through sio2SetCtrl, which is why it has no setter
    // among the names above.
    sio2SetCtrl(v);
}
u32 sio2Recv2(u32)
{
    // A constant: nothing the guest writes changes what this register reads.
    return 0xf;
}
u32 sio2Recv3(u32)
{
    return sio2ReadRecv3();
}
void sio2In(u32, u32 v)
{
    sio2SerialIn(static_cast<u8>(v), false);
}
u32 sio2Fifo(u32)
{
    return sio2FifoOut();
}

// --- the table ----------------------------------------------------------------------------------

using Reads = std::array<IopHwReadFn, 3>;
using Writes = std::array<IopHwWriteFn, 3>;

constexpr IopHwRegister at(u32 offset, const char* name, Reads r, Writes w)
{
    // One address, with first and last equal. The null after the name is the place of a naming
    // function, which the counter blocks use because one row covers several registers.
    return {offset, offset, name, nullptr, r, w};
}
constexpr IopHwRegister span(u32 first, u32 last, const char* name, Reads r, Writes w)
{
    // The row covers both ends, so the next row must start above last.
    return {first, last, name, nullptr, r, w};
}
constexpr IopHwRegister named(u32 offset, const char* name)
{
    // Gives the address a name and no handlers, so accesses of all three widths go to the image.
    return {offset, offset, name, nullptr, {}, {}};
}

// In address order, rows never overlapping; reads and writes by width: 8, 16, 32 bits.
// clang-format off
constexpr IopHwRegister registers[] = {
    named(0x1000, "SSBUS spd_addr"),
    named(0x1004, "SSBUS pio_addr"),
    named(0x1008, "SSBUS spd_delay"),
    named(0x100c, "SSBUS dev1_delay"),
    named(0x1010, "SSBUS rom_delay"),
    named(0x1014, "SSBUS spu_delay"),
    named(0x1018, "SSBUS dev5_delay"),
    named(0x101c, "SSBUS pio_delay"),
    named(0x1020, "SSBUS com_delay"),
    at(0x1040, "SIO", {sioData8, sioData16, sioData32}, {sioDataWrite8, sioDataWrite16, sioDataWrite32}),
    at(0x1044, "SIO STAT", {nullptr, sioStat, sioStat}, {nullptr, ignore, ignore}),
    at(0x1048, "SIO_MODE+CTRL", {nullptr, sioMode, sioModeCtrl}, {nullptr, setSioMode, setSioModeCtrl}),
    at(0x104a, "SIO CTRL", {nullptr, sioCtrl, sioCtrl}, {nullptr, setSioCtrl, setSioCtrl}),
    at(0x104e, "SIO BAUD", {nullptr, sioBaud, sioBaud}, {nullptr, setSioBaud, setSioBaud}),
    named(0x1060, "RAM_SIZE"),
    at(0x1070, "IREG", {}, {nullptr, ackIStat, ackIStat}),
    at(0x1072, "IREG_hi", {}, {nullptr, ackIStat, ackIStat}),
    at(0x1074, "IMASK", {}, {nullptr, storeAndTestIrq, storeAndTestIrq}),
    at(0x1076, "IMASK_hi", {}, {nullptr, storeAndTestIrq, storeAndTestIrq}),
    at(0x1078, "ICTRL", {nullptr, takeICtrl16, takeICtrl32}, {nullptr, storeAndTestIrq, storeAndTestIrq}),
    at(0x107a, "ICTRL_hi", {nullptr, takeICtrl16, takeICtrl32}, {nullptr, storeAndTestIrq, storeAndTestIrq}),
    at(0x1088, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA0 CHCR
    at(0x1098, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA1 CHCR
    named(0x10a0, "DMA2 MADR"),
    named(0x10a4, "DMA2 BCR"),
    named(0x10a6, "DMA2 BCR_count"),
    at(0x10a8, "DMA2 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x10ac, "DMA2 TADR"),
    named(0x10b0, "DMA3 MADR"),
    named(0x10b4, "DMA3 BCR"),
    named(0x10b6, "DMA3 BCR_count"),
    at(0x10b8, "DMA3 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x10bc, "DMA3 TADR"),
    at(0x10c0, "[SPU]DMA4 MADR", {nullptr, spu2Madr16, spu2Madr32},
       {nullptr, iopDmaSpu2MadrWrite, iopDmaSpu2MadrWrite}),
    named(0x10c4, "DMA4 BCR"),
    named(0x10c6, "[SPU]DMA4 BCR_count"),
    at(0x10c8, "[SPU]DMA4 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x10cc, "[SPU]DMA4 TADR"),
    at(0x10d8, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA5 CHCR
    at(0x10e8, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA6 CHCR
    named(0x10f0, "DMA PCR"),
    at(0x10f4, "DMA ICR", {}, {nullptr, iopDmaDicrWrite, iopDmaDicrWrite}),
    at(0x10f6, "DMA ICR_hi", {}, {nullptr, iopDmaDicrWrite, iopDmaDicrWrite}),
    {0x1100, 0x112f, nullptr, iopHwCounter16Name,
     {counter16Read8, iopCounterRead16, iopCounterRead32}, {nullptr, counterWrite16, iopCounterWrite32}},
    named(0x1400, "SSBUS dev1_addr"),
    named(0x1404, "SSBUS spu_addr"),
    named(0x1408, "SSBUS dev5_addr"),
    named(0x140c, "SSBUS spu1_addr"),
    named(0x1410, "SSBUS dev9_addr3"),
    named(0x1414, "SSBUS spu1_delay"),
    named(0x1418, "SSBUS dev9_delay2"),
    named(0x141c, "SSBUS dev9_delay3"),
    named(0x1420, "SSBUS dev9_delay1"),
    named(0x1450, "ICFG"),
    at(0x146e, "DEV9_R_REV/DATA", {pluginRead<DEV9read8>, pluginRead<DEV9read16>, pluginRead<DEV9read16>},
       {pluginWrite<DEV9write8>, dev9Write, dev9Write}),
    {0x1480, 0x14af, nullptr, iopHwCounter32Name,
     {counter32Read8, iopCounterRead16, iopCounterRead32}, {nullptr, counterWrite16, iopCounterWrite32}},
    named(0x14c0, "RTC_HOLDMODE"),
    at(0x1500, "[SPU2]DMA7 MADR", {nullptr, spu2Madr16, spu2Madr32},
       {nullptr, iopDmaSpu2MadrWrite, iopDmaSpu2MadrWrite}),
    named(0x1504, "DMA7 BCR"),
    named(0x1506, "[SPU2]DMA7 BCR_count"),
    at(0x1508, "[SPU2]DMA7 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x150c, "[SPU2]DMA7 TADR"),
    at(0x1518, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA8 CHCR
    named(0x1520, "DMA9 MADR"),
    named(0x1524, "DMA9 BCR"),
    named(0x1526, "DMA9 BCR_count"),
    at(0x1528, "DMA9 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x152c, "DMA9 TADR"),
    named(0x1530, "DMA10 MADR"),
    named(0x1534, "DMA10 BCR"),
    named(0x1536, "DMA10 BCR_count"),
    at(0x1538, "DMA10 CHCR", {}, {nullptr, dmaChcr16, dmaChcr32}),
    named(0x153c, "DMA10 TADR"),
    at(0x1548, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA11 CHCR
    at(0x1558, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA12 CHCR
    at(0x1568, nullptr, {}, {nullptr, dmaChcr16, dmaChcr32}), // DMA13 CHCR
    named(0x1570, "DMA PCR2"),
    at(0x1574, "DMA ICR2", {}, {nullptr, iopDmaDicrWrite, iopDmaDicrWrite}),
    at(0x1576, "DMA ICR2_hi", {}, {nullptr, iopDmaDicrWrite, iopDmaDicrWrite}),
    span(0x1600, 0x16ff, "USB", {pluginRead<USBread8>, pluginRead<USBread16>, pluginRead<USBread32>},
         {pluginWrite<USBwrite8>, pluginWrite<USBwrite16>, pluginWrite<USBwrite32>}),
    at(0x1800, "CDROM DATA0", {cdromRead, nullptr, nullptr}, {cdromWrite, nullptr, nullptr}),
    at(0x1801, "CDROM DATA1", {cdromRead, nullptr, nullptr}, {cdromWrite, nullptr, nullptr}),
    at(0x1802, "CDROM DATA2", {cdromRead, nullptr, nullptr}, {cdromWrite, nullptr, nullptr}),
    at(0x1803, "CDROM DATA3", {cdromRead, nullptr, nullptr}, {cdromWrite, nullptr, nullptr}),
    named(0x1810, "PS1 GPU DATA"),
    named(0x1814, "PS1 GPU STATUS"),
    span(0x1c00, 0x1dff, "SPU2", {nullptr, pluginRead<SPU2read>, nullptr},
         {nullptr, pluginWrite<SPU2write>, ignore}),
    at(0x3100, nullptr, {biosPoll, nullptr, nullptr}, {}),
    at(0x380c, "STDOUT", {}, {consoleOut, nullptr, nullptr}),
    span(0x8200, 0x823f, "SIO2 param", {nullptr, nullptr, sio2Send3}, {nullptr, nullptr, setSio2Send3}),
    span(0x8240, 0x825f, "SIO2 send", {nullptr, nullptr, sio2Send}, {nullptr, nullptr, setSio2Send}),
    at(0x8260, nullptr, {}, {sio2In, nullptr, nullptr}), // the serial input byte
    at(0x8264, "SIO2 FIFO", {sio2Fifo, nullptr, nullptr}, {}),
    at(0x8268, "SIO2 CTRL", {nullptr, nullptr, sio2Ctrl}, {nullptr, nullptr, setSio2Ctrl}),
    at(0x826c, "SIO2 RECV1", {nullptr, nullptr, sio2Recv1}, {}),
    at(0x8270, "SIO2 RECV2", {nullptr, nullptr, sio2Recv2}, {}),
    at(0x8274, "SIO2 RECV3", {nullptr, nullptr, sio2Recv3}, {}),
    at(0x8278, "SIO2 8278", {nullptr, nullptr, sio2Reg8278}, {nullptr, nullptr, setSio2Reg8278}),
    at(0x827c, "SIO2 827C", {nullptr, nullptr, sio2Reg827c}, {nullptr, nullptr, setSio2Reg827c}),
    at(0x8280, "SIO2 INTR", {nullptr, nullptr, sio2Reg8280}, {nullptr, nullptr, setSio2Reg8280}),
    // Beyond the SIO2 registers, words are stored only up to 0x280 and in the FireWire window.
    span(0x8281, 0x83ff, nullptr, {}, {nullptr, nullptr, ignore}),
    span(0x8400, 0x8550, "FW", {nullptr, nullptr, pluginRead<FWread32>},
         {nullptr, nullptr, pluginWrite<FWwrite32>}),
    span(0x8551, 0x8fff, nullptr, {}, {nullptr, nullptr, ignore}),
};
// clang-format on

constexpr bool ordered()
{
    // iopHwRegisterAt does a binary search over the rows, which finds the right one only if they
    // are sorted and disjoint. Checking this at compile time makes a misplaced row a build error
    // instead of a register that is not found.
    for (std::size_t i = 0; i < std::size(registers); ++i) {
        if (registers[i].last < registers[i].first) return false;
        // Equality fails too, as both rows would then claim the same address. The row at 0x8260 is
        // accepted because the one before it ends at 0x825f.
        if (i && registers[i].first <= registers[i - 1].last) return false;
    }
    return true;
}
static_assert(ordered(), "the rows are in address order and do not overlap");

constexpr std::size_t exactNames()
{
    // Counts the rows that have a name and a single address, leaving out spans and nameless rows.
    // Adding or removing such a row means changing the number in the assertion below.
    std::size_t n = 0;
    for (const IopHwRegister& r : registers)
        n += r.name && r.first == r.last;
    return n;
}
static_assert(exactNames() == 84, "84 registers named by their address");

// The handlers see the value cut to the access width.
template <IopHwWidth W> u32 cut(u32 value)
{
    return W == iopHw8 ? value & 0xff : W == iopHw16 ? value & 0xffff : value;
}

// An access of sub-page `page`; the row's handler or the image.
template <IopHwWidth W> u32 readAt(u32 page, u32 a)
{
    // The page comes from the caller and only the low 12 bits from the address: 0x1f801074 on page
    // 0x1000 is looked up as 0x1074.
    const IopHwRegister* r = iopHwRegisterAt(page | offsetIn(a));
    // A row may lack a handler for this width, and the access then reads the image just as an
    // address without a row does.
    if (r && r->read[W]) return r->read[W](a);
    if (W == iopHw8) return iopHwImageRead<u8>(a);
    if (W == iopHw16) return iopHwImageRead<u16>(a);
    return iopHwRead32(a);
}

// Unless a row says otherwise, a byte is stored as a byte and a halfword as a zero-extended
// word, so the halfword after it is cleared.
template <IopHwWidth W> void writeAt(u32 page, u32 a, u32 value)
{
    // Cut before anything else, so handlers and image alike get a value without stray upper bits.
    const u32 v = cut<W>(value);
    const IopHwRegister* r = iopHwRegisterAt(page | offsetIn(a));
    // A handler replaces the store completely; one that wants the value kept in the image must
    // write it there itself.
    if (r && r->write[W]) return r->write[W](a, v);
    // A halfword 0xbeef written to 0x1f801450 is stored as the word 0x0000beef, so the halfword at
    // 0x1452 then reads 0; a byte write leaves its neighbours alone.
    if (W == iopHw8)
        iopHwRegs[a & 0xffff] = static_cast<u8>(v);
    else
        iopHwStore32(a, v);
}

} // namespace

const IopHwRegister* iopHwRegisterAt(u32 offset)
{
    const IopHwRegister* end = std::end(registers);
    // Finds the first row that ends at or after the offset. For a single register and for a span
    // alike, this is the only row that can contain it.
    const IopHwRegister* r = std::lower_bound(std::begin(registers), end, offset,
                                              [](const IopHwRegister& row, u32 o) { return row.last < o; });
    // The row found may begin beyond the offset, which then lies in a gap: for 0x1075 the search
    // stops at the row of 0x1076 and the answer is null.
    return r != end && r->first <= offset ? r : nullptr;
}

// --- the page handlers --------------------------------------------------------------------------

u32 VTLB_CALL iopHwRead8Page1(u32 a)
{
    // The page is passed as a constant because readAt keeps only the low 12 bits of the address,
    // and pages 1, 3 and 8 share one table.
    return readAt<iopHw8>(0x1000, a);
}
u32 VTLB_CALL iopHwRead16Page1(u32 a)
{
    return readAt<iopHw16>(0x1000, a);
}
u32 VTLB_CALL iopHwRead32Page1(u32 a)
{
    return readAt<iopHw32>(0x1000, a);
}
void VTLB_CALL iopHwWrite8Page1(u32 a, u32 v)
{
    writeAt<iopHw8>(0x1000, a, v);
}
void VTLB_CALL iopHwWrite16Page1(u32 a, u32 v)
{
    writeAt<iopHw16>(0x1000, a, v);
}
void VTLB_CALL iopHwWrite32Page1(u32 a, u32 v)
{
    writeAt<iopHw32>(0x1000, a, v);
}

u32 VTLB_CALL iopHwRead8Page3(u32 a)
{
    // Page 3 has handlers only for bytes, the BIOS poll and the console output, so no wider
    // functions are needed here.
    return readAt<iopHw8>(0x3000, a);
}
void VTLB_CALL iopHwWrite8Page3(u32 a, u32 v)
{
    writeAt<iopHw8>(0x3000, a, v);
}

u32 VTLB_CALL iopHwRead8Page8(u32 a)
{
    // The rows of page 8 have byte and word handlers but none for halfwords, so there is no 16-bit
    // function for this page.
    return readAt<iopHw8>(0x8000, a);
}
u32 VTLB_CALL iopHwRead32Page8(u32 a)
{
    return readAt<iopHw32>(0x8000, a);
}
void VTLB_CALL iopHwWrite8Page8(u32 a, u32 v)
{
    writeAt<iopHw8>(0x8000, a, v);
}
void VTLB_CALL iopHwWrite32Page8(u32 a, u32 v)
{
    writeAt<iopHw32>(0x8000, a, v);
}

// --- the EE's view ----------------------------------------------------------------------------

namespace
{
// The EE's stores of 8 and 16 bits land as zero-extended words; at the end of the page only the
// bytes inside the image are written.
template <typename T> void VTLB_CALL eeGenericWrite(u32 a, u32 value)
{
    const u32 o = a & 0xffff;
    // The cast cuts the value to the access width before it is widened again: a byte store of
    // 0x1234 writes the word 0x00000034.
    const u32 word = static_cast<T>(value);
    const u32 room = 0x10000 - o;
    // At offset 0xfffe room is 2, so two bytes are copied and nothing is written past the end of
    // the array.
    std::memcpy(&iopHwRegs[o], &word, room < 4 ? room : 4);
}
} // namespace

const IopHwHandlerSet iopHwPage1Handlers = {iopHwRead8Page1,  iopHwRead16Page1,  iopHwRead32Page1,
                                            iopHwWrite8Page1, iopHwWrite16Page1, iopHwWrite32Page1};
// The halfword and word entries go straight to the image, which gives the same result as a table
// lookup that finds no handler.
const IopHwHandlerSet iopHwPage3Handlers = {iopHwRead8Page3,  iopHwImageRead<u16>,  iopHwImageRead<u32>,
                                            iopHwWrite8Page3, iopHwImageWrite<u16>, iopHwImageWrite<u32>};
const IopHwHandlerSet iopHwPage8Handlers = {iopHwRead8Page8,  iopHwImageRead<u16>,  iopHwRead32Page8,
                                            iopHwWrite8Page8, iopHwImageWrite<u16>, iopHwWrite32Page8};
// No table lookup at all: reads and word writes use the image directly, and narrow writes are
// widened by eeGenericWrite.
const IopHwHandlerSet iopHwGenericHandlers = {iopHwImageRead<u8>, iopHwImageRead<u16>, iopHwImageRead<u32>,
                                              eeGenericWrite<u8>, eeGenericWrite<u16>, iopHwImageWrite<u32>};

// --- reset --------------------------------------------------------------------------------------

void iopHwReset()
{
    // The image is cleared first, so anything a device's reset stores in its registers afterwards
    // is kept.
    std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
    psxCdromReset();
    cdvdResetState();
    iopCountersInit();
    sioReset();
}
