// The VU recompiler's register cache: while a block is translated, VU registers stay in xmm0-6
// across instructions. It decides at translation time which host register holds which VU
// register, emits the loads, shuffles and stores this needs, and defers the store of a written
// register until it is evicted or the cache is flushed. xmm7 is never the cache's: it holds Q
// and P.
#pragma once

#include "x86emitter/x86emitter.h"

struct VuCoreState;

// cachedReg values besides VF0-VF31.
enum : int { mvuCacheAcc = 32, mvuCacheI = 33 };

struct mVUxmmSlot {
    s32 cachedReg; // negative: a temporary, or empty when not needed
    s32 dirtyMask; // lanes written since the load, in dest-field order (x = 8)
    s32 age;       // the clock when last handed out: the eviction key
    bool needed;   // in use by the instruction being translated
};

class mVUxmmCache
{
public:
    static constexpr int slotCount = 7;

    explicit mVUxmmCache(int vuIndex);

    // Forgets every slot without storing anything.
    void resetCache();
    // A host register marked needed. vfLoad: the register whose value is wanted (-1 none).
    // vfWrite: the register the instruction writes (-1 read only; 0 a private copy). mask: the
    // written lanes. clone: keep the cached copy of vfLoad when the register will be written.
    xHostRegXMM acquireReg(int vfLoad, int vfWrite, int mask, bool clone);
    // The instruction is done with reg; partial writes are merged or stored.
    void clearNeeded(const xHostRegXMM& reg);
    void writeBackReg(const xHostRegXMM& reg);
    void writeBackAll();
    // Empties the slots holding I without storing them: I was reloaded from an immediate.
    void dropCachedI();

    int pickFreeSlot() const;
    int pickLruSlot(int start) const;

    const mVUxmmSlot& Slot(int i) const { return m_slots[i]; }
    int Clock() const { return m_clock; }
    int VuIndex() const { return m_vuIndex; }

private:
    VuCoreState& Unit() const;
    xMemOperand Home(int cachedReg) const;
    void Empty(int i);
    // Loads for a write into slot x.
    void LoadForWrite(const xHostRegXMM& x, int vfLoad, int mask);

    mVUxmmSlot m_slots[slotCount];
    s32 m_clock;
    int m_vuIndex;
};
