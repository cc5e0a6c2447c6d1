// Loads and stores of 8 to 128 bits, the unaligned word and doubleword forms among them.
// Alignment faults are host exceptions (R5900Exception::AddressError) thrown before any access.
// A TLB miss on an access is a guest exception: the instruction then writes no register and
// completes no read-modify-write, so that the refill handler can simply retry it.
#include "core/ee/R5900Exceptions.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/memory/Vtlb.h"

namespace EeInterp
{

namespace
{

template <typename T> T read(u32 address);
template <> u8 read<u8>(u32 address)
{
    return eeRead8(address);
}
template <> u16 read<u16>(u32 address)
{
    return eeRead16(address);
}
template <> u32 read<u32>(u32 address)
{
    return eeRead32(address);
}

template <typename T> void write(u32 address, T value);
template <> void write<u8>(u32 address, u8 value)
{
    eeWrite8(address, value);
}
template <> void write<u16>(u32 address, u16 value)
{
    eeWrite16(address, value);
}
template <> void write<u32>(u32 address, u32 value)
{
    eeWrite32(address, value);
}

void checkAlignment(u32 address, u32 mask, bool onWrite)
{
    if (address & mask) throw R5900Exception::AddressError(address, onWrite);
}

// Notices whether an access entered a TLB miss.
class MissWatch
{
public:
    MissWatch() : m_entries(eeExceptionEntries) {}
    bool Missed() const { return eeExceptionEntries != m_entries; }

private:
    u32 m_entries;
};

// The read half of an unaligned store misses as a store.
class StoreRead
{
public:
    StoreRead() { eeTlbMissReadForStore = true; }
    ~StoreRead() { eeTlbMissReadForStore = false; }
    DeclareNoncopyableObject(StoreRead);
};

// 64- and 128-bit loads into r0 still read memory, into the discard register.
u64* loadTarget64(u32 rt)
{
    return rt ? &cpuRegs.gpr[rt]._u64[0] : &eeDiscardReg._u64[0];
}
u128* loadTarget128(u32 rt)
{
    return rt ? &cpuRegs.gpr[rt] : &eeDiscardReg;
}

template <typename T, typename Extended> void load(u32 alignMask)
{
    const u32 address = effectiveAddress();
    checkAlignment(address, alignMask, false);
    const MissWatch watch;
    const T value = read<T>(address);
    if (watch.Missed()) return;
    setGpr64(opRt(), static_cast<u64>(static_cast<Extended>(value)));
}

template <typename T> void store(u32 alignMask)
{
    const u32 address = effectiveAddress();
    checkAlignment(address, alignMask, true);
    write<T>(address, static_cast<T>(gprU64(opRt())));
}

// The aligned word of an unaligned access and the bit offset of the address within it.
struct Unaligned {
    u32 aligned;
    u32 shift;
};
Unaligned unaligned(u32 sizeMask)
{
    const u32 address = effectiveAddress();
    return {address & ~sizeMask, (address & sizeMask) * 8};
}

u32 readWordForStore(u32 address, bool& missed)
{
    const StoreRead asStore;
    const MissWatch watch;
    const u32 value = eeRead32(address);
    missed = watch.Missed();
    return value;
}

// A read that finds no memory leaves the destination alone: it starts as 0, never as stack.
u64 readDoubleword(u32 address, bool& missed)
{
    u64 value = 0;
    const MissWatch watch;
    eeRead64(address, &value);
    missed = watch.Missed();
    return value;
}

u64 readDoublewordForStore(u32 address, bool& missed)
{
    const StoreRead asStore;
    return readDoubleword(address, missed);
}

} // namespace

void LB()
{
    load<u8, s8>(0);
}
void LBU()
{
    load<u8, u8>(0);
}
void LH()
{
    load<u16, s16>(1);
}
void LHU()
{
    load<u16, u16>(1);
}
void LW()
{
    load<u32, s32>(3);
}
void LWU()
{
    load<u32, u32>(3);
}

void LD()
{
    const u32 address = effectiveAddress();
    checkAlignment(address, 7, false);
    eeRead64(address, loadTarget64(opRt()));
}

// The low four address bits are ignored, not checked.
void LQ()
{
    eeRead128(effectiveAddress() & ~0xfu, loadTarget128(opRt()));
}

void LWL()
{
    const Unaligned at = unaligned(3);
    const MissWatch watch;
    const u32 mem = eeRead32(at.aligned);
    const u32 rt = opRt();
    if (watch.Missed() || !rt) return;
    setGpr32(rt, (gprU32(rt) & (0x00ffffffu >> at.shift)) | (mem << (24 - at.shift)));
}

void LWR()
{
    const Unaligned at = unaligned(3);
    const MissWatch watch;
    const u32 mem = eeRead32(at.aligned);
    const u32 rt = opRt();
    if (watch.Missed() || !rt) return;
    const u32 merged = (gprU32(rt) & ~(0xffffffffu >> at.shift)) | (mem >> at.shift);
    // Only the whole-word case sign-extends; otherwise the upper word of rt stays.
    if (at.shift == 0)
        setGpr32(rt, merged);
    else
        cpuRegs.gpr[rt]._u32[0] = merged;
}

void LDL()
{
    const Unaligned at = unaligned(7);
    bool missed;
    const u64 mem = readDoubleword(at.aligned, missed);
    const u32 rt = opRt();
    if (missed || !rt) return;
    setGpr64(rt, (gprU64(rt) & (0x00ffffffffffffffull >> at.shift)) | (mem << (56 - at.shift)));
}

void LDR()
{
    const Unaligned at = unaligned(7);
    bool missed;
    const u64 mem = readDoubleword(at.aligned, missed);
    const u32 rt = opRt();
    if (missed || !rt) return;
    setGpr64(rt, (gprU64(rt) & ~(~0ull >> at.shift)) | (mem >> at.shift));
}

void SB()
{
    store<u8>(0);
}
void SH()
{
    store<u16>(1);
}
void SW()
{
    store<u32>(3);
}

void SD()
{
    const u32 address = effectiveAddress();
    checkAlignment(address, 7, true);
    eeWrite64(address, &cpuRegs.gpr[opRt()]._u64[0]);
}

void SQ()
{
    eeWrite128(effectiveAddress() & ~0xfu, &cpuRegs.gpr[opRt()]);
}

void SWL()
{
    const Unaligned at = unaligned(3);
    bool missed;
    const u32 mem = readWordForStore(at.aligned, missed);
    if (missed) return;
    eeWrite32(at.aligned, (gprU32(opRt()) >> (24 - at.shift)) | (mem & (0xffffff00u << at.shift)));
}

void SWR()
{
    const Unaligned at = unaligned(3);
    bool missed;
    const u32 mem = readWordForStore(at.aligned, missed);
    if (missed) return;
    eeWrite32(at.aligned, (gprU32(opRt()) << at.shift) | (mem & ~(0xffffffffu << at.shift)));
}

void SDL()
{
    const Unaligned at = unaligned(7);
    bool missed;
    const u64 mem = readDoublewordForStore(at.aligned, missed);
    if (missed) return;
    const u64 value = (gprU64(opRt()) >> (56 - at.shift)) | (mem & (0xffffffffffffff00ull << at.shift));
    eeWrite64(at.aligned, &value);
}

void SDR()
{
    const Unaligned at = unaligned(7);
    bool missed;
    const u64 mem = readDoublewordForStore(at.aligned, missed);
    if (missed) return;
    const u64 value = (gprU64(opRt()) << at.shift) | (mem & ~(~0ull << at.shift));
    eeWrite64(at.aligned, &value);
}

} // namespace EeInterp
