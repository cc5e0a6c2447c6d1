/*
 * Turns guest accesses of the VIF, GIF and IPU FIFO windows into whole-quadword operations. A
 * narrower write puts its value into its lane of a zeroed quadword and goes on to write128; 8- and
 * 16-bit writes first merge into a word obtained from read32. A narrower read takes a full
 * quadword and returns one lane of it, so even a small read can move a FIFO on. The VIF paths keep
 * QWC and STAT in the register image in step with the transfer, and VIF1 reads count down the
 * download size held in vif1State.
 */
#include "core/memory/HwFifos.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/EeHwRegImage.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuRegs.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"

namespace
{

using namespace EeHwAddr;

enum : u32 { Vif0Page = 4, Vif1Page = 5, GifPage = 6, IpuPage = 7 };

// Used here for warnings alone: a set stall bit does not stop a FIFO access.
const u32 vifStatStalls = VifStat::VSS | VifStat::VFS | VifStat::VIS | VifStat::INT;

void widthNote(const char* text)
{
    if (diagConsoleEnabled) DiagConsole.WriteLineColored(Color_Cyan, "%s", text);
}
void warn(const char* text)
{
    if (diagConsoleEnabled) DiagConsole.WriteWarning("%s", text);
}

// Only VIF1 (GS downloads) and the IPU output FIFO have anything to read.
constexpr bool readsData(u32 page)
{
    // A page added here also needs its own branch in readQuadword, whose last case goes to the
    // IPU.
    return page == Vif1Page || page == IpuPage;
}

template <u32 Page> void readQuadword(u32 address, u128* q)
{
    if constexpr (Page == Vif1Page)
        ReadFIFO_VIF1(q);
    else
        ipuFifoRead(address, q);
}

void vifFifoWrite(int unit, const u128* quadword)
{
    VifState& vif = vifState(unit);
    u32& qwc = eeHwReg(unit ? VIF1_QWC : VIF0_QWC);
    u32& stat = eeHwReg(unit ? VIF1_STAT : VIF0_STAT);
    // Only the low 16 bits count, and they wrap without a carry into the upper half: 0x1234ffff
    // becomes 0x12340000. As qwc is a reference, the test after the transfer sees whatever the
    // transfer left in the register.
    qwc = (qwc & 0xffff0000) | ((qwc + 1) & 0xffff);
    // Unpacks load up to 16 bytes from an element's start: the quadword goes with 16 zero
    // bytes after it.
    alignas(16) u32 padded[8] = {};
    std::memcpy(padded, quadword, 16);
    // The length passed is 4, not 8, so the zero words of the padding are never taken as FIFO
    // data.
    if (unit)
        vif1RunTransfer(padded, 4, false);
    else
        vif0RunTransfer(padded, 4, false);
    // The low two bits of STAT are the VIF's pipeline status. No command in progress gives 0
    // (idle); a command still open with the DMA done and QWC at zero gives 1 (waiting for data).
    // Otherwise the transfer's own status stands.
    if (vif.curCmd == 0)
        stat &= ~3u;
    else if (vif.dmaDone && (qwc & 0xffff) == 0)
        stat = (stat & ~2u) | 1;
}

} // namespace

// --- the quadword operations ---------------------------------------------------------------------

void vif0FifoWrite(const u128* quadword)
{
    if (vif0State.qwordOffset && vif0State.stalled) warn("Offset on VIF0 FIFO start!");
    vifFifoWrite(0, quadword);
}

void vif1FifoWrite(const u128* quadword)
{
    const u32 stat = eeHwReg(VIF1_STAT);
    if (stat & VifStat::FDR) warn("writing to fifo when fdr is set!");
    if (stat & vifStatStalls) warn("writing to vif1 fifo when stalled");
    if (vif1State.qwordOffset && vif1State.stalled) warn("Offset on VIF1 FIFO start!");
    vifFifoWrite(1, quadword);
}

void gifFifoWrite(const u128* quadword)
{
    gifUnit.SubmitTransfer(GifTransferFifo, quadword, 16, false);
    // Index 2 is PATH3, the path that the GIF FIFO feeds. Only a waiting path is turned idle; any
    // other state left by the submission is kept.
    GifPathBuffer& path3 = gifUnit.path[2];
    if (path3.state == GifPathWait) path3.state = GifPathIdle;
}

void ipuFifoWrite(u32 address, const u128* quadword)
{
    if (!(address & 0x10)) return; // IPUout_FIFO cannot be written
    ipuInPortWrite(quadword);
}

// The result is zeroed first, so both early returns and an absent plugin entry hand the guest
// zeros. The order below matters: the ring is drained before the plugin is asked for data, and the
// counts change only after a quadword has been taken.
void ReadFIFO_VIF1(u128* out)
{
    u32& stat = eeHwReg(VIF1_STAT);
    if (stat & vifStatStalls) warn("Reading from vif1 fifo when stalled");
    std::memset(out, 0, sizeof(*out));
    const u32 fqc = (stat >> 24) & 0x1f;
    if (fqc == 0)
        reportAssertion(
            AssertionSite{LUDRA_WIDEN(__FILE__), __PRETTY_FUNCTION__, L"vif1Regs.stat.FQC != 0", __LINE__},
            "FQC = 0 on VIF FIFO READ!");
    // With FDR clear the FIFO runs towards the VIF, so the read gives zero and leaves the download
    // count alone.
    if (!(stat & VifStat::FDR)) return;
    u32& remaining = vif1State.downloadQwc;
    if (fqc > remaining) warn("Warning! GS Download size < FIFO count!");
    if (fqc == 0) return;
    // The plugin's FIFO holds what the packets queued before this read produced.
    gsRingWaitGs(true);
    // The entry is optional: without it the guest reads zeros, and the count still runs down
    // so that its download loop ends.
    if (GSreadFIFO) GSreadFIFO(out->_u64);
    // The guard keeps the unsigned count from wrapping below zero. FQC then shows what is left,
    // capped at 16: a count of 20 drops to 19 and shows 16, a count of 5 drops to 4 and shows 4,
    // and a count of 1 shows 0, which makes the next read return early.
    if (remaining) --remaining;
    if (remaining <= 16) eeHwReg(GIF_STAT) &= ~(1u << 9);
    stat = (stat & ~0x1f000000u) | (std::min<u32>(remaining, 16) << 24);
}

void ipuFifoRead(u32 address, u128* out)
{
    if (address & 0x10)
        std::memset(out, 0, sizeof(*out)); // IPUin_FIFO reads zero
    else
        ipuOutPortRead(out);
}

// --- the page handlers ----------------------------------------------------------------------------

template <u32 Page> u32 VTLB_CALL EeHwFifoPage<Page>::read32(u32 address)
{
    widthNote("Reading 32-bit FIFO data");
    if constexpr (!readsData(Page)) {
        return 0;
    } else {
        // The whole quadword is consumed for one word, so four 32-bit reads take four quadwords,
        // not the four lanes of one. Address 0x1000500c returns lane 3.
        u128 q;
        readQuadword<Page>(address, &q);
        return q._u32[(address >> 2) & 3];
    }
}

template <u32 Page> u32 VTLB_CALL EeHwFifoPage<Page>::read16(u32 address)
{
    // read32 ignores the low two address bits, so bit 1 alone picks the half: an address ending in
    // 6 gives the upper half of lane 1.
    return (read32(address) >> (((address >> 1) & 1) * 16)) & 0xffff;
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::read64(u32 address, u64* dest)
{
    // As a bool, address bit 3 becomes 0 or 1 and can index the two halves directly.
    const bool upper = address & 8;
    if (diagConsoleEnabled)
        DiagConsole.WriteLineColored(Color_Cyan, "Reading 64-bit FIFO data (%s 64 bits discarded)",
                                     upper ? "upper" : "lower");
    if constexpr (!readsData(Page)) {
        *dest = 0;
    } else {
        u128 q;
        readQuadword<Page>(address, &q);
        *dest = q._u64[upper];
    }
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::read128(u32 address, u128* dest)
{
    if constexpr (!readsData(Page))
        std::memset(dest, 0, sizeof(*dest));
    else
        readQuadword<Page>(address, dest);
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::write128(u32 address, const u128* src)
{
    if constexpr (Page == Vif0Page)
        vif0FifoWrite(src);
    else if constexpr (Page == Vif1Page)
        vif1FifoWrite(src);
    else if constexpr (Page == GifPage)
        gifFifoWrite(src);
    else
        ipuFifoWrite(address, src);
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::write32(u32 address, u32 value)
{
    u128 q = {};
    // Each write sends its own quadword; words are not gathered. A write to 0x10004008 fills lane
    // 2 and leaves the other three zero.
    q._u32[(address >> 2) & 3] = value;
    widthNote("Writing 32-bit FIFO data (zero-extended to 128 bits)");
    write128(address, &q);
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::write64(u32 address, const u64* src)
{
    u128 q = {};
    q._u64[(address >> 3) & 1] = *src;
    widthNote("Writing 64-bit FIFO data (zero-extended to 128 bits)");
    // Only bits 0 to 3 are dropped. Bit 4 must survive, as it tells the two IPU FIFOs apart:
    // 0x10007018 becomes 0x10007010.
    write128(address & ~0xfu, &q);
}

namespace
{
// No write-1-to-clear register lives in these pages, so a narrow write always merges into the
// word that the page's read gives, and that read may take a quadword from the FIFO.
template <u32 Page> void narrowWrite(u32 address, u32 value, u32 mask)
{
    const u32 aligned = address & ~3u;
    const u32 shift = (address & 3) * 8;
    const u32 old = EeHwFifoPage<Page>::read32(aligned);
    // Writing the byte 0xab to 0x10006002 gives a shift of 16; the GIF page reads as 0, so the
    // word sent is 0x00ab0000.
    EeHwFifoPage<Page>::write32(aligned, (old & ~(mask << shift)) | ((value & mask) << shift));
}
} // namespace

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::write8(u32 address, u32 value)
{
    narrowWrite<Page>(address, value, 0xff);
}

template <u32 Page> void VTLB_CALL EeHwFifoPage<Page>::write16(u32 address, u32 value)
{
    narrowWrite<Page>(address, value, 0xffff);
}

// The member bodies live in this source file, so other files can link only against the pages
// instantiated here. These lines must follow the definitions, or the members would not be
// generated.
template struct EeHwFifoPage<Vif0Page>;
template struct EeHwFifoPage<Vif1Page>;
template struct EeHwFifoPage<GifPage>;
template struct EeHwFifoPage<IpuPage>;
