// The EE's DMA controller: the channel register blocks, the CHCR write that starts and stops a
// channel, the controller registers, the deferred start of channels given STR while the
// controller was not running, DMA address translation and source-chain tags. The transfers
// themselves are the units'; their ends are scheduled events. The code behind this starts the
// units' channels and reaches main memory, so it is the memory unit's (core/memory/Dmac.cpp).
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"
#include "core/base/EeHwRegImage.h"

// One channel's registers inside eeHwRegs, 32 bits each at 16-byte steps.
struct DmaChannelRegs {
    u32 chcr; // bit 0 DIR, 2-3 MOD, 4-5 ASP, 6 TTE, 7 TIE, 8 STR, 16-31 the last tag's upper half
    u32 pad0[3];
    u32 madr; // bit 31 selects the scratchpad
    u32 pad1[3];
    u32 qwc; // 16 bits used
    u32 pad2[3];
    u32 tadr;
    u32 pad3[3];
    u32 asr0;
    u32 pad4[3];
    u32 asr1;
    u32 pad5[3];
    u32 pad6[8];
    u32 sadr;
    u32 pad7[3];
};
static_assert(sizeof(DmaChannelRegs) == 0x90);
static_assert(offsetof(DmaChannelRegs, madr) == 0x10);
static_assert(offsetof(DmaChannelRegs, qwc) == 0x20);
static_assert(offsetof(DmaChannelRegs, tadr) == 0x30);
static_assert(offsetof(DmaChannelRegs, asr0) == 0x40);
static_assert(offsetof(DmaChannelRegs, asr1) == 0x50);
static_assert(offsetof(DmaChannelRegs, sadr) == 0x80);

// Channel numbers: also the bit of the channel in DMAC_STAT (CIS n, CIM 16+n), in the pending
// starts and in the scheduled events.
namespace DmaChannel
{
enum : u32 {
    Vif0 = 0,
    Vif1 = 1,
    Gif = 2,
    IpuFrom = 3,
    IpuTo = 4,
    Sif0 = 5,
    Sif1 = 6,
    Sif2 = 7,
    SprFrom = 8,
    SprTo = 9,
    Count = 10,
};
}

// CHCR addresses in channel order.
constexpr u32 dmaChannelBase[DmaChannel::Count] = {
    0x10008000, 0x10009000, 0x1000a000, 0x1000b000, 0x1000b400,
    0x1000c000, 0x1000c400, 0x1000c800, 0x1000d000, 0x1000d400,
};

inline DmaChannelRegs& dmaChannelRegs(u32 n)
{
    return *reinterpret_cast<DmaChannelRegs*>(&eeHwRegs[dmaChannelBase[n] & 0xffff]);
}

// QWC counts 16 bits; the upper half of the register takes no part in a transfer.
inline u32 dmaQwc16(const DmaChannelRegs& channel)
{
    return channel.qwc & 0xffff;
}

static const u32 dmaChcrStr = 1u << 8;
static const u32 dmaChcrTte = 1u << 6;
static const u32 dmaChcrTie = 1u << 7;
inline u32 dmaChcrMode(u32 chcr)
{
    return (chcr >> 2) & 3;
}
inline u32 dmaTagId(u32 tagOrChcr)
{
    return (tagOrChcr >> 28) & 7;
}
inline bool dmaTagIrq(u32 tagOrChcr)
{
    return tagOrChcr >> 31;
}

// Tag ids of a source chain.
namespace DmaTag
{
enum : u32 { Refe = 0, Cnt = 1, Next = 2, Ref = 3, Refs = 4, Call = 5, Ret = 6, End = 7 };
}

// REFE and END end their chain: a channel started with such a tag's data pending ends with it.
inline bool dmaTagEndsChain(u32 id)
{
    return id == DmaTag::Refe || id == DmaTag::End;
}

// Bit n set: channel n was given STR while the controller was not running. Not saved, and a
// reset does not clear it.
extern u16 eeDmaPendingStarts;

// The controller counts as suspended while the suspend byte of DMAC_ENABLER is 1, and as running
// only while DMAE is set and that byte is 0.
bool dmacSuspended();
bool dmacRunning();

// The 32-bit writes of pages 0x10008000-0x1000e000.
void dmacRegWrite32(u32 address, u32 v);
// The 32-bit write of DMAC_ENABLEW.
void dmacEnablewWrite(u32 v);
// Starts the channels whose start was deferred, in channel order.
void eeDmaStartDeferred();

// Where DMA sees a guest address: host memory up to the end of the area it lands in (the
// scratchpad's end for scratchpad addresses), or nothing on a bus error. No side effects.
struct DmaHostSpan {
    u8* data;
    u32 size; // bytes from data to the end of its area
    bool scratchpad;
};
DmaHostSpan dmaTranslate(u32 address, bool write);

// The host address of a transfer's start on channel n, or null after raising a bus error on it
// ("*LUDRA*: DMA error" and BUSERR on MainConsole, BEIS and CIS n set, STR cleared). Valid for
// the quadword there only: longer copies go through dmaReadQuadwords and dmaWriteQuadwords.
u8* dmaGetAddr(u32 address, DmaChannelRegs& channel, u32 n, bool write);
// Copy qwc quadwords between DMA's view of guest memory and host memory. A scratchpad block
// wraps at 16 KB, as the scratchpad address does; past the end of main RAM reads give zeros and
// writes are discarded, as the addresses there decode. False after a bus error on channel n
// (the quadwords before it are moved).
bool dmaReadQuadwords(void* dest, u32 address, u32 qwc, DmaChannelRegs& channel, u32 n);
bool dmaWriteQuadwords(u32 address, const void* src, u32 qwc, DmaChannelRegs& channel, u32 n);
// The same copies for channels that raise no bus error: they return how many quadwords were
// moved before the first address with no target.
u32 dmaReadReachable(void* dest, u32 address, u32 qwc);
u32 dmaWriteReachable(u32 address, const void* src, u32 qwc);

// Takes a chain tag into the channel: CHCR's upper half and QWC.
void dmaTakeTag(DmaChannelRegs& channel, const u32* tag);
// The same for a tag read through DMA's view of memory; a null tag is a bus error named by name.
bool dmaChannelLoadTag(const u32* tag, DmaChannelRegs& channel, const char* name);
// The SIF1 tag fetch: the tag at address taken into SIF1's channel, or null after a bus error.
const u32* sif1DmaFetchTag(u32 address, DmaChannelRegs& channel);
// Where the channels' source chains differ; the default is the scratchpad's chain.
struct DmaChainRules {
    // CALL and RET push and pop a return address in ASR0/ASR1, CHCR's ASP counting the entries:
    // only VIF0, VIF1 and the GIF have the stack, the other channels take neither tag.
    bool callStack = false;
    // REFS is REF whose data the stall control may hold back: the toIPU channel does not take it.
    bool refs = true;
    // The toIPU channel moves TADR to a NEXT tag's address only once the tag's data has gone,
    // keeping the address meanwhile.
    bool nextAfterData = false;
};
// The chains of the channels with a call stack (VIF0, VIF1, GIF).
inline constexpr DmaChainRules dmaChainWithCallStack{true};
// Whether a tag kind does anything on a chain with these rules.
bool dmaChainTagTaken(u32 id, const DmaChainRules& rules);
// One step of a source chain after its tag was read (TADR at the tag, MADR its address field);
// true when the tag ends the chain. A tag kind that is not taken changes nothing.
bool dmaSourceChainStep(DmaChannelRegs& channel, u32 id, const DmaChainRules& rules = {});
// After the data of a cnt tag, the next tag follows it.
void dmaCntTagFollow(DmaChannelRegs& channel);
// A channel's end or error: sets CIS n and, when its mask bit is set, tests the DMAC line.
void dmacRaiseChannelInterrupt(u32 n);
// The MFIFO drain found its ring empty.
void dmacRaiseMfifoEmpty();
