// The MMX table: the low 64 bits of EE GPRs, HI and LO, and 32-bit FPU and COP0 values.
#include "x86/regalloc/RegAllocInternal.h"

#include <cstring>

using namespace regAllocDetail;

MmxSlot mmxSlots[8];
u16 mmxLruClock;
int mmxRotationStart;
u16 mmxUsed;

namespace
{

xHostRegMMX mm(int i)
{
    return xHostRegMMX(i);
}

// The scratch code has no home: its value dies with the slot. COP0 register 31, which the
// same code would name, is never cached.
void* homeOf(int code)
{
    if (code < mmxCodeFprAcc) return gprHome(code);
    if (code == mmxCodeFprAcc) return &eeFloatRegs.acc;
    if (code >= mmxCodeFpr && code < mmxCodeCop0) return &eeFloatRegs.fpr[code - mmxCodeFpr];
    // The low five bits give the COP0 register: code 100 is register 4.
    if (code >= mmxCodeCop0 && code < mmxCodeScratch) return &cpuRegs.cop0.r[code & 31];
    return nullptr;
}

// A lower counter means an older use, which pickFreeMMXreg relies on.
void stamp(MmxSlot& slot)
{
    slot.counter = mmxLruClock++;
}

int findSlot(int code)
{
    for (int i = 0; i < 8; ++i) {
        if (mmxSlots[i].inuse && mmxSlots[i].reg == code) return i;
    }
    return -1;
}

void load(int i, int code, bool thirtyTwoBits)
{
    void* home = homeOf(code);
    if (!home) return;
    if (thirtyTwoBits)
        xMovdMmxMem(mm(i), memAt(home));
    else
        xMovqMmxMem(mm(i), memAt(home));
}

void store(int i)
{
    const MmxSlot& slot = mmxSlots[i];
    void* home = homeOf(slot.reg);
    if (!home) return;
    setMMXused();
    // The width follows the code, not the request: FPU and COP0 homes are 32 bits wide, so a
    // 64-bit store would overwrite the neighbouring register.
    if (mmxRegIsFloat(slot.reg))
        xMovdMemMmx(memAt(home), mm(i));
    else
        xMovqMemMmx(memAt(home), mm(i));
}

void writeBack(int i)
{
    if (mmxSlots[i].inuse && (mmxSlots[i].mode & regModeWrite)) store(i);
}

// A GPR slot whose register the current instruction reads no more, or not at all from here.
bool isExpendableGprSlot(const MmxSlot& slot)
{
    return eeCurInstInfo && !slot.needed && gprInRange(slot.reg) &&
           (!gprFlag(slot.reg, instInfoLiveNow) || !gprFlag(slot.reg, instInfoUsed));
}

int releaseAndReturn(int i)
{
    releaseMMXslot(i);
    return i;
}

// Loads a slot that is not loaded yet, for a request that reads.
void loadForRead(int i, int code, int mode)
{
    setMMXused();
    // GPR 0 always reads as zero, so no memory access is needed.
    if (code == 0) {
        xSimdRegRegNoPrefix(xSimd::PXOR, mm(i), mm(i));
    } else {
        // A known constant may not have reached cpuRegs yet, and the load below reads it from
        // there.
        if (gprInRange(code)) storeConstGPR(code);
        load(i, code, (mode & regModeHalf) || mmxRegIsFloat(code));
    }
    mmxSlots[i].mode |= regModeRead;
}

} // namespace

void setMMXused()
{
    mmxUsed = 1;
}

bool mmxRegIsFloat(int code)
{
    // True for the codes with 32-bit values: the FPU accumulator, FPU and COP0 registers, and also
    // the scratch code.
    return code == mmxCodeFprAcc || (code >= mmxCodeFpr && code <= mmxCodeScratch);
}

bool gprInRange(int code)
{
    return code >= 0 && code <= mmxCodeLo;
}

void resetMMXslots()
{
    clearMMXslots();
    mmxLruClock = 0;
    mmxRotationStart = 0;
}

void clearMMXslots()
{
    std::memset(mmxSlots, 0, sizeof(mmxSlots));
}

void unmarkNeededMMXregs()
{
    for (MmxSlot& slot : mmxSlots) {
        // A written register now holds the current value. Without the read bit, a later reading
        // request would load the older home over it.
        if (slot.needed && (slot.mode & regModeWrite)) slot.mode |= regModeRead;
        slot.needed = 0;
    }
}

void markNeededMMXreg(int code)
{
    for (MmxSlot& slot : mmxSlots) {
        if (slot.inuse && slot.reg == code) {
            stamp(slot);
            slot.needed = 1;
        }
    }
}

int countDirtyMMXslots()
{
    int count = 0;
    for (const MmxSlot& slot : mmxSlots)
        count += slot.inuse && (slot.mode & regModeWrite);
    return count;
}

// Takes an empty slot first, then an expendable GPR slot, then any GPR slot not needed, and last a
// scratch slot or the least recently used one. Occupied slots are written back on release. Returns
// -1 when the current instruction needs all eight.
int pickFreeMMXreg()
{
    for (int k = 0; k < 8; ++k) {
        const int i = (mmxRotationStart + k) & 7;
        if (!mmxSlots[i].inuse) {
            // The next search starts behind this slot, so a register just freed is not reused at
            // once; after slot 7 it wraps to 0.
            mmxRotationStart = (i + 1) & 7;
            return i;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (isExpendableGprSlot(mmxSlots[i])) return releaseAndReturn(i);
    }
    for (int i = 0; i < 8; ++i) {
        if (!mmxSlots[i].needed && gprInRange(mmxSlots[i].reg)) return releaseAndReturn(i);
    }
    int oldest = -1;
    // Above any 16-bit counter, so the first slot that is not needed always qualifies.
    int oldestStamp = 0x10000;
    for (int i = 0; i < 8; ++i) {
        const MmxSlot& slot = mmxSlots[i];
        if (slot.needed) continue;
        // A scratch value has no home, so giving it up costs no store.
        if (slot.reg == mmxCodeScratch) return releaseAndReturn(i);
        if (slot.counter < oldestStamp) {
            oldest = i;
            oldestStamp = slot.counter;
        }
    }
    return oldest >= 0 ? releaseAndReturn(oldest) : -1;
}

bool gprLiveLowInCurInst(int reg)
{
    // Unlike gprLiveInCurInst, this ignores instInfoLiveLater.
    return !eeCurInstInfo || gprFlag(reg, instInfoLiveNow);
}

bool anyFreeMMXslot()
{
    for (const MmxSlot& slot : mmxSlots) {
        if (!slot.inuse || isExpendableGprSlot(slot)) return true;
    }
    return false;
}

// Never allocates: returns -1 if the code is not cached. A slot that was only written so far is
// loaded when the request reads.
int findMMXreg(int code, int mode)
{
    const int i = findSlot(code);
    if (i < 0) return -1;
    if (!(mmxSlots[i].mode & regModeRead) && (mode & regModeRead)) loadForRead(i, code, mode);
    // The half bit describes a request only and is not kept in the slot.
    mmxSlots[i].mode |= mode & ~regModeHalf;
    stamp(mmxSlots[i]);
    mmxSlots[i].needed = 1;
    return i;
}

int findMMXregForWrite(int code)
{
    return findMMXreg(code, regModeWrite);
}

int grabMMXreg(int code, int mode)
{
    const bool reads = mode & regModeRead;
    // Scratch requests skip the search, so that several scratch registers can be held at once
    // under the same code.
    if (code != mmxCodeScratch) {
        const int i = findSlot(code);
        if (i >= 0) {
            if (gprInRange(code)) findXMMreg(code, xmmTypeGpr, 0);
            mmxSlots[i].needed = 1;
            if (!(mmxSlots[i].mode & regModeRead) && reads) loadForRead(i, code, mode);
            stamp(mmxSlots[i]);
            mmxSlots[i].mode |= mode & ~regModeHalf;
            return i;
        }
    }

    const int i = pickFreeMMXreg();
    if (i < 0) return -1;
    MmxSlot& slot = mmxSlots[i];
    // The slot starts out in use and needed, so another grab for the same instruction cannot evict
    // it.
    slot = MmxSlot{1, static_cast<u8>(code), static_cast<u8>(mode & ~regModeHalf), 1, 0};
    stamp(slot);
    setMMXused();

    if (code == 0) {
        xSimdRegRegNoPrefix(xSimd::PXOR, mm(i), mm(i));
        return i;
    }
    if (gprInRange(code)) {
        // A GPR is moved out of its XMM slot here, since two caches holding it could disagree. The
        // XMM slot is then freed without storing the low half.
        for (int x = 0; x < 8; ++x) {
            XmmSlot& xs = xmmSlots[x];
            if (!xs.inuse || xs.type != xmmTypeGpr || xs.reg != code) continue;
            // The upper half stays in memory; the low half moves over.
            xSimdMemRegStore(xSimd::MOVHPS, memAt(gprHome(code), 8), xHostRegXMM(x));
            if (reads) xMovdq2q(mm(i), xHostRegXMM(x));
            // If the XMM copy was newer than memory, the low half still has to reach its home, and
            // that duty passes to the MMX slot.
            if (xs.mode & regModeWrite) slot.mode |= regModeWrite;
            xs.inuse = 0;
            return i;
        }
        // The load below takes the value from the home, so an unstored constant must be written
        // there first.
        if (reads || (mode & regModeHalf)) storeConstGPR(code);
    }
    // A half request loads 32 bits even if it does not ask to read.
    if ((mode & regModeHalf) || (mmxRegIsFloat(code) && reads))
        load(i, code, true);
    else if (reads)
        load(i, code, false);
    return i;
}

void releaseMMXslot(int i)
{
    // Must precede the changes below, as writeBack acts only on a slot in use with its write bit
    // set.
    writeBack(i);
    mmxSlots[i].mode &= ~regModeWrite;
    mmxSlots[i].inuse = 0;
}

// Flush 0 writes back and releases, 1 writes back but keeps the slot as loaded, and any other
// value drops the slot without a store, so a newer value is lost.
void retireMMXreg(int code, int flush)
{
    const int i = findSlot(code);
    if (i < 0) return;
    if (flush == 0) {
        releaseMMXslot(i);
    } else if (flush == 1) {
        writeBack(i);
        mmxSlots[i].mode = regModeRead;
    } else {
        mmxSlots[i].inuse = 0;
    }
}

void writeBackAllMMXslots()
{
    for (int i = 0; i < 8; ++i) {
        if (!mmxSlots[i].inuse) continue;
        writeBack(i);
        // Dropping the write bit keeps the same value from being stored again on release.
        mmxSlots[i].mode = regModeRead;
    }
}

void releaseAllMMXslots()
{
    for (int i = 0; i < 8; ++i) {
        if (mmxSlots[i].inuse) releaseMMXslot(i);
    }
}

// Stores the low 32 bits of the slot as a sign-extended 64-bit GPR value: 0x80000000 gives an
// upper word of 0xffffffff.
void storeMMXgprPair(int reg, int i)
{
    setMMXused();
    xMovdMemMmx(memAt(gprHome(reg)), mm(i));
    // The low word must be stored before this shift, which turns it into copies of its sign bit.
    xSimdShiftImmMMX(xSimd::PSRA.D, mm(i), 31);
    xMovdMemMmx(memAt(gprHome(reg), 4), mm(i));
    // The register no longer holds the guest value, so the slot is freed without a write back.
    mmxSlots[i].inuse = 0;
}
