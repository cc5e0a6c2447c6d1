// The x86 table: 32-bit values of EE GPRs, the VUs' integer registers and the IOP's GPRs,
// and temporaries. eax is every code generator's scratch register and is never handed out;
// esp and ebp are the stack's.
#include "x86/regalloc/RegAllocInternal.h"

#include <cstring>

#include "core/iop/IopCore.h"
#include "core/vu/VuCore.h"

using namespace regAllocDetail;

// Records which guest value each x86 register caches while code is generated, and emits the loads,
// stores and moves that go with it. A slot's index is the host register's number. A grab finds or
// claims a slot and loads the value if it is to be read; regModeRead then means the register holds
// the value, regModeWrite that a store to its home is still owed. Releasing a dirty slot emits
// that store. Grabs also mark slots needed, which keeps pickFreeX86reg from evicting them until
// unmarkNeededX86regs.
X86Slot x86Slots[8];
u32 svuJumpRegWord;
u32 svuKickRegWord;
u16 x86LruClock;
int x86RotationStart;

namespace
{

xHostReg32 r32(int i)
{
    return xHostReg32(i);
}

// A byte access needs al, cl, dl or bl; of those only ecx, edx and ebx are handed out.
bool isAllowed(int i, int mode)
{
    if (mode & regModeByte) return i >= 1 && i <= 3;
    return i != 0 && i != 4 && i != 5;
}

// A temporary's value dies with its instruction, so giving it up costs nothing; type 0 is
// a grab that named no guest value at all.
bool isTemporary(const X86Slot& slot)
{
    return slot.type == 0 || slot.type == x86TypeTemp;
}

// VI registers below 16 are loaded zero-extended from 16 bits and stored as 16 bits, so the bytes
// after them in memory stay untouched.
bool isShortVI(int type, int reg)
{
    return x86slotIsVI(type) && reg < 16;
}

void stamp(X86Slot& slot)
{
    slot.counter = x86LruClock++;
}

void loadHome(int i, int type, int reg)
{
    void* home = x86slotHomeAddress(reg, type);
    if (!home) return;
    if (isShortVI(type, reg))
        xExtendMem16(xMOVZX, r32(i), memAt(home));
    else
        xMovRegMem(r32(i), memAt(home));
}

void storeHome(int i)
{
    const X86Slot& slot = x86Slots[i];
    void* home = x86slotHomeAddress(slot.reg, slot.type);
    if (!home) return;
    if (isShortVI(slot.type, slot.reg))
        xMovMemReg(memAt(home), xHostReg16(i));
    else
        xMovMemReg(memAt(home), r32(i));
}

bool holds(const X86Slot& slot, int type, int reg)
{
    return slot.inuse && slot.type == type && slot.reg == reg;
}

} // namespace

void resetX86slots()
{
    clearX86slots();
    x86LruClock = 0;
    x86RotationStart = 0;
}

// Forgets the slots without emitting a store, so dirty values that still matter must be written
// back first.
void clearX86slots()
{
    std::memset(x86Slots, 0, sizeof(x86Slots));
}

void unmarkNeededX86regs()
{
    for (X86Slot& slot : x86Slots) {
        // A register taken only for writing holds the result by now, so later reads must not
        // reload it from its stale home.
        if (slot.needed && (slot.mode & regModeWrite)) slot.mode |= regModeRead;
        slot.needed = 0;
    }
}

void markNeededX86reg(int reg, int type)
{
    for (X86Slot& slot : x86Slots) {
        if (holds(slot, type, reg)) {
            stamp(slot);
            slot.needed = 1;
        }
    }
}

void* x86slotHomeAddress(int reg, int type)
{
    // The VU1 bit in the type only selects the unit and is masked off for the switch. A type
    // without a home gives null, and loadHome and storeHome then emit nothing.
    VuCoreState& unit = (type & x86TypeVU1) ? VU1 : VU0;
    switch (type & ~x86TypeVU1) {
    case x86TypeGpr:
        return &cpuRegs.gpr[reg]._u32[0];
    case x86TypeVI:
        return &unit.VI[reg];
    case x86TypeVuQ:
        return &unit.VI[22];
    case x86TypeVuP:
        return &unit.VI[23];
    case x86TypeVuAfterAcc0:
        return &unit.divResult;
    case x86TypeVuAfterAcc1:
        return &unit.efuResult;
    case x86TypeIopGpr:
        return &iopRegs.gpr[reg];
    case x86TypeIopScratch:
        return &iopRecScratchWord;
    case x86TypeEePcWriteBack:
        return &eeRecPcWriteBackWord;
    case x86TypeSvuJump:
        return &svuJumpRegWord;
    case x86TypeSvuKick:
        return &svuKickRegWord;
    default:
        return nullptr;
    }
}

bool x86slotIsVI(int type)
{
    return (type & ~x86TypeVU1) == x86TypeVI;
}

int pickFreeX86reg(int mode)
{
    for (int k = 0; k < 8; ++k) {
        // The search starts behind the register handed out last and wraps: from 6 it looks at 6,
        // 7, 0 and so on, and taking 7 makes the next start 0.
        const int i = (x86RotationStart + k) & 7;
        if (isAllowed(i, mode) && !x86Slots[i].inuse) {
            x86RotationStart = (i + 1) & 7;
            return i;
        }
    }
    int oldest = -1;
    // One above the largest 16-bit stamp, so even a slot stamped 0xFFFF can be chosen.
    int oldestStamp = 0x10000;
    for (int i = 0; i < 8; ++i) {
        const X86Slot& slot = x86Slots[i];
        if (!isAllowed(i, mode) || slot.needed) continue;
        if (isTemporary(slot)) {
            oldest = i;
            break;
        }
        if (slot.counter < oldestStamp) {
            oldest = i;
            oldestStamp = slot.counter;
        }
    }
    if (oldest >= 0) releaseX86slot(oldest);
    return oldest;
}

// A negative slotIndex leaves the choice to the allocator; otherwise the value ends up in that
// register, whose previous value is released. Returns -1 if each register that qualifies is
// needed.
int grabX86reg(int slotIndex, int type, int reg, int mode)
{
    const bool reads = mode & regModeRead;
    int stored = mode & ~(0x40 | regModeByte);
    int source = -1;

    if (type != 0) {
        for (int i = 0; i < 8; ++i) {
            X86Slot& slot = x86Slots[i];
            if (isAllowed(i, mode) || !holds(slot, type, reg)) continue;
            // Cached where a byte access cannot use it: the value moves to an allowed register.
            if (reads && (slot.mode & (regModeRead | regModeWrite))) source = i;
            // The old slot is dropped without a store, so the write it still owes has to pass to
            // the new one.
            stored |= slot.mode & regModeWrite;
            slot.inuse = 0;
        }
    }

    for (int i = 0; i < 8; ++i) {
        X86Slot& slot = x86Slots[i];
        if (!isAllowed(i, mode) || !holds(slot, type, reg)) continue;
        if (slotIndex < 0 || slotIndex == i) {
            if (!(slot.mode & regModeRead) && reads) {
                if ((type & ~x86TypeVU1) == x86TypeGpr) storeConstGPR(reg);
                loadHome(i, type, reg);
                slot.mode |= regModeRead;
            }
            slot.mode |= stored;
            slot.needed = 1;
            stamp(slot);
            return i;
        }
        if (slot.mode & (regModeRead | regModeWrite)) source = i;
        stored |= slot.mode & regModeWrite;
        slot.inuse = 0;
    }

    int i = slotIndex;
    if (i < 0) {
        i = pickFreeX86reg(mode & regModeByte);
        if (i < 0) return -1;
    } else {
        releaseX86slot(i);
    }
    X86Slot& slot = x86Slots[i];
    // Marked needed from the start, so a further grab for the same instruction cannot evict it.
    slot = X86Slot{1, static_cast<u8>(reg), static_cast<u8>(stored), 1, static_cast<u8>(type), 0};
    stamp(slot);

    if (!reads) return i;
    if (source >= 0 && source != i) {
        xMovRegReg(r32(i), r32(source));
    } else if (source < 0 && type == x86TypeGpr) {
        if (reg == 0) {
            xAluRegReg(xXOR, r32(i), r32(i));
        } else {
            storeConstGPR(reg);
            retireMMXreg(reg, 1);
            // The XMM copy is written back but stays cached until loadGpr has emitted the load.
            retireXMMregGPR(reg, XmmRetire::WriteBack);
            regAllocEeLink.loadGpr(reg, r32(i));
            // From here the value lives only in the x86 register.
            retireMMXreg(reg, 0);
            retireXMMregGPR(reg, XmmRetire::Release);
        }
    } else if (source < 0 && x86slotIsVI(type) && reg == 0) {
        xAluRegReg(xXOR, r32(i), r32(i));
    } else if (source < 0) {
        loadHome(i, type, reg);
    }
    return i;
}

// Never claims a register: a value that is not cached gives -1.
int findX86reg(int reg, int type, int mode)
{
    for (int i = 0; i < 8; ++i) {
        X86Slot& slot = x86Slots[i];
        if (!holds(slot, type, reg)) continue;
        if (!(slot.mode & regModeRead) && (mode & regModeRead)) {
            if ((type & ~x86TypeVU1) == x86TypeGpr) storeConstGPR(reg);
            loadHome(i, type, reg);
            slot.mode |= regModeRead;
        }
        slot.mode |= mode & ~(0x40 | regModeByte);
        stamp(slot);
        slot.needed = 1;
        return i;
    }
    return -1;
}

void releaseX86slot(int i)
{
    if (x86Slots[i].inuse && (x86Slots[i].mode & regModeWrite)) storeHome(i);
    x86Slots[i].mode &= ~regModeWrite;
    x86Slots[i].inuse = 0;
}

// A flush of 0 stores a dirty value and frees the slot, 2 frees it and discards the value, and
// anything else stores the first match and keeps it cached as clean.
void retireX86reg(int type, int reg, int flush)
{
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        X86Slot& slot = x86Slots[i];
        if (!holds(slot, type, reg)) continue;
        if (flush == 0) {
            releaseX86slot(i);
        } else if (flush == 2) {
            slot.inuse = 0;
        } else if (first) {
            if (slot.mode & regModeWrite) storeHome(i);
            slot.mode = regModeRead;
            first = false;
        }
    }
}

// Leaves the table empty, not merely clean, so later uses load their values again.
void writeBackAllX86slots()
{
    for (int i = 0; i < 8; ++i) {
        if (x86Slots[i].inuse) releaseX86slot(i);
    }
}
