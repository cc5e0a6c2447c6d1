/*
 * Hands host registers to the instruction translators and tracks what each one holds. A translator
 * calls acquireReg for each operand, emits its operation, then calls clearNeeded, which merges,
 * stores or keeps the result. A slot's dirtyMask tells which lanes are newer than memory, and the
 * clock of the last use picks the slot to evict. The records describe the host registers at the
 * point of emission, so they must change in step with the emitted code.
 */
#include "x86/microVU/MicroVuRegCache.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "core/vu/VuCore.h"
#include "x86/microVU/MicroVuMaskedMoves.h"

mVUxmmCache::mVUxmmCache(int vuIndex) : m_vuIndex(vuIndex)
{
    resetCache();
}

VuCoreState& mVUxmmCache::Unit() const
{
    return m_vuIndex ? VU1 : VU0;
}

xMemOperand mVUxmmCache::Home(int cachedReg) const
{
    VuCoreState& vu = Unit();
    if (cachedReg == mvuCacheI) return xMemOperand(&vu.VI[REG_I].UL);
    if (cachedReg == mvuCacheAcc) return xMemOperand(&vu.ACC);
    return xMemOperand(&vu.VF[cachedReg]);
}

void mVUxmmCache::Empty(int i)
{
    m_slots[i] = {-1, 0, 0, false};
}

void mVUxmmCache::resetCache()
{
    for (int i = 0; i < slotCount; ++i)
        Empty(i);
    m_clock = 0;
}

// Compares slot i with the best of the slots above it, found by recursion, and skips those in use.
// It returns -1 when all of them are needed.
int mVUxmmCache::pickLruSlot(int start) const
{
    for (int i = start; i < slotCount; ++i) {
        if (m_slots[i].needed) continue;
        const int x = pickLruSlot(i + 1);
        if (x < 0) return i;
        // An equal age gives the higher slot.
        return m_slots[i].age < m_slots[x].age ? i : x;
    }
    return -1;
}

// Prefers an empty slot over the least recently used one. Nothing is stored here, so the caller
// must write the chosen slot back before loading over it.
int mVUxmmCache::pickFreeSlot() const
{
    for (int i = 0; i < slotCount; ++i)
        if (!m_slots[i].needed && m_slots[i].cachedReg < 0) return i;
    const int victim = pickLruSlot(0);
    pxAssertMsg(victim >= 0, "microVU register cache: an eighth register was asked for");
    return victim;
}

void mVUxmmCache::writeBackReg(const xHostRegXMM& reg)
{
    const int x = reg.Id;
    // A register outside the cache, such as xmm7, is ignored.
    if (x < 0 || x >= slotCount) return;
    mVUxmmSlot& slot = m_slots[x];
    if (slot.dirtyMask == 0) return;
    // Temporaries and VF0 have no place to be stored, so their contents are simply dropped.
    if (slot.cachedReg <= 0) {
        Empty(x);
        return;
    }
    if (slot.cachedReg == mvuCacheI)
        xMovssMemReg(Home(mvuCacheI), reg);
    else
        mVUsaveRegMasked(reg, Home(slot.cachedReg), slot.dirtyMask);
    // Memory is now newer than the other copies of this register, so those not in use are
    // forgotten.
    for (int i = 0; i < slotCount; ++i) {
        if (i == x || m_slots[i].needed || m_slots[i].cachedReg != slot.cachedReg) continue;
        if (m_slots[i].dirtyMask > 0 && m_slots[i].dirtyMask < 15 && diagConsoleEnabled)
            DiagConsole.WriteLine("microVU Error: writeBackReg() [%d]", slot.cachedReg);
        Empty(i);
    }
    // A full write leaves a complete, clean copy that can serve later reads. After a partial write
    // the other lanes need not be valid, and a single lane may sit in lane 0, so the slot is
    // emptied.
    if (slot.dirtyMask == 15)
        slot = {slot.cachedReg, 0, m_clock, false};
    else
        Empty(x);
}

void mVUxmmCache::clearNeeded(const xHostRegXMM& reg)
{
    const int x = reg.Id;
    if (x < 0 || x >= slotCount) return;
    mVUxmmSlot& slot = m_slots[x];
    slot.needed = false;
    if (slot.dirtyMask == 0) return;
    if (slot.cachedReg <= 0) {
        Empty(x);
        return;
    }
    // A partial write is merged into another cached copy if there is one, which avoids a store: x
    // of VF5 goes into the other VF5 slot, which becomes fully dirty. With no such copy it is
    // stored at once. A full write stays dirty in its slot, and older copies are dropped.
    const bool mergeWanted = slot.dirtyMask < 15;
    bool merged = false;
    for (int i = 0; i < slotCount; ++i) {
        mVUxmmSlot& other = m_slots[i];
        if (i == x || other.cachedReg != slot.cachedReg) continue;
        if (other.dirtyMask > 0 && other.dirtyMask < 15 && diagConsoleEnabled)
            DiagConsole.WriteLine("microVU Error: clearNeeded() [%d]", slot.cachedReg);
        if (mergeWanted && !merged) {
            mVUstoreRegMasked(xHostRegXMM(i), reg, slot.dirtyMask, true);
            other.dirtyMask = 15;
            other.age = m_clock;
            merged = true;
        } else {
            Empty(i);
        }
    }
    if (merged)
        Empty(x);
    else if (mergeWanted)
        writeBackReg(reg);
}

// Clean slots are emptied too, so no later instruction relies on a register kept from before the
// flush.
void mVUxmmCache::writeBackAll()
{
    for (int i = 0; i < slotCount; ++i) {
        writeBackReg(xHostRegXMM(i));
        Empty(i);
    }
}

void mVUxmmCache::dropCachedI()
{
    for (int i = 0; i < slotCount; ++i)
        if (m_slots[i].cachedReg == mvuCacheI) Empty(i);
}

void mVUxmmCache::LoadForWrite(const xHostRegXMM& x, int vfLoad, int mask)
{
    if (vfLoad < 0) return;
    if (vfLoad == 0 && (mask & vuMaskW) == 0) {
        // VF0's x, y and z are zero: nothing to read.
        xSimdRegReg(xSimd::PXOR, x, x);
    } else if (vfLoad == mvuCacheI) {
        xMovssRegMem(x, Home(mvuCacheI));
        if (!mvuSingleLane(mask)) xShufpsRegReg(x, x, 0);
    } else {
        mVUloadRegMasked(x, Home(vfLoad), mask);
    }
}

// Looks first for a cached copy of vfLoad, then falls back to a free or evicted slot and a load.
// The returned slot stays needed, and so cannot be evicted, until clearNeeded or a write-back
// releases it.
xHostRegXMM mVUxmmCache::acquireReg(int vfLoad, int vfWrite, int mask, bool clone)
{
    ++m_clock;
    // A write of no lane changes no register: the slot is a temporary, or it would claim to be a
    // clean copy of vfWrite while it holds the instruction's result.
    const int writeTo = mask == 0 ? -1 : vfWrite;
    if (vfLoad >= 0) {
        for (int i = 0; i < slotCount; ++i) {
            mVUxmmSlot& slot = m_slots[i];
            if (slot.cachedReg != vfLoad) continue;
            // A partly written slot lacks valid values in its other lanes and cannot serve. A
            // fully dirty VF0 slot is a private result, not the constant register.
            if (!(slot.dirtyMask == 0 || (slot.dirtyMask == 15 && vfLoad != 0))) continue;
            const xHostRegXMM xi(i);
            static const u8 toLane0[16] = {0, 0x03, 0x02, 0, 0x01};
            // A pure reader shares the cached register, so it must not modify it.
            if (vfWrite < 0) {
                slot.age = m_clock;
                slot.needed = true;
                return xi;
            }
            if (clone) {
                const int z = pickFreeSlot();
                const xHostRegXMM xz(z);
                writeBackReg(xz);
                // A write of y, z or w alone is computed in lane 0, so the wanted lane is moved
                // there; x is there already.
                if (mask == vuMaskY || mask == vuMaskZ || mask == vuMaskW)
                    xSimdRegRegImm(xSimd::PSHUFD, xz, xi, toLane0[mask]);
                else
                    xMovapsRegReg(xSimd::MOVAPS, xz, xi);
                slot.age = m_clock;
                m_slots[z] = {writeTo, mask, m_clock, true};
                return xz;
            }
            // The register is about to be overwritten, so a pending value is stored first, unless
            // the instruction replaces all four lanes of that same register.
            if (!(vfLoad == vfWrite && mask == 15)) writeBackReg(xi);
            if (mask == vuMaskY || mask == vuMaskZ || mask == vuMaskW)
                xSimdRegRegImm(xSimd::PSHUFD, xi, xi, toLane0[mask]);
            m_slots[i] = {writeTo, mask, m_clock, true};
            return xi;
        }
    }
    const int x = pickFreeSlot();
    const xHostRegXMM xx(x);
    writeBackReg(xx);
    if (vfWrite >= 0) {
        LoadForWrite(xx, vfLoad, mask);
        m_slots[x] = {writeTo, mask, m_clock, true};
        return xx;
    }
    if (vfLoad == mvuCacheI) {
        xMovssRegMem(xx, Home(mvuCacheI));
        xShufpsRegReg(xx, xx, 0);
    } else if (vfLoad >= 0) {
        // A reader loads the whole register whatever its mask, so the clean slot can serve later
        // requests for any lane.
        xMovPackedLoad(xSimd::MOVAPS, xx, Home(vfLoad));
    }
    m_slots[x] = {vfLoad, 0, m_clock, true};
    return xx;
}
