// The XMM table: EE GPRs (all 128 bits), FPU registers and the FPU accumulator, the VF
// registers and accumulator of the unit the superVU recompiler translates, temporaries.
#include "x86/regalloc/RegAllocInternal.h"

#include <cstring>

#include "Utilities/Console.h"
#include "core/vu/VuCore.h"

using namespace regAllocDetail;

// Tracks which guest value each of the eight XMM registers caches during code generation and emits
// the moves between registers and guest memory. A grab reuses the slot that holds the value or
// takes one, usually from getFreeXMMreg, and loads it only if it is to be read. A written slot
// owes a store, which writeBack emits when the slot is released or retired with a flush.
// vuRecCurrentUnit decides whose VF and ACC registers a grab means, and the slot remembers the
// unit for its store. Needed marks keep getFreeXMMreg from evicting a slot until
// unmarkNeededXMMregs.
VuCoreState* vuRecCurrentUnit = &VU0;
XmmSlot xmmSlots[8];
u16 xmmLruClock;
int xmmRotationStart;

namespace
{

xHostRegXMM xmm(int i)
{
    return xHostRegXMM(i);
}

VuCoreState& unitOf(int vu)
{
    return vu ? VU1 : VU0;
}

int currentUnit()
{
    return vuRecCurrentUnit == &VU1 ? 1 : 0;
}

// Gives null for temporaries, which have no place in guest memory.
void* homeOf(const XmmSlot& slot)
{
    switch (slot.type) {
    case xmmTypeVF:
        return &unitOf(slot.vu).VF[slot.reg];
    case xmmTypeVuAcc:
        return &unitOf(slot.vu).ACC;
    case xmmTypeFpr:
        return &eeFloatRegs.fpr[slot.reg];
    case xmmTypeFprAcc:
        return &eeFloatRegs.acc;
    case xmmTypeGpr:
        return gprHome(slot.reg);
    default:
        return nullptr;
    }
}

void stamp(XmmSlot& slot)
{
    slot.counter = xmmLruClock++;
}

bool isScalar(int type)
{
    return type == xmmTypeFpr || type == xmmTypeFprAcc;
}

// FPU values are 32 bits and use lane 0; the others fill the register, and MOVAPS requires their
// homes to be 16-byte aligned.
void loadFull(int i, int type, void* home)
{
    if (isScalar(type))
        xMovssRegMem(xmm(i), memAt(home));
    else
        xMovPackedLoad(xSimd::MOVAPS, xmm(i), memAt(home));
}

// A VF or ACC home written with only the fields the slot's mode names.
void storeVuPartial(int i, int mode, void* home)
{
    // x and y go out as 8 bytes at offset 0 and z as 4 bytes at offset 8, so w at offset 12 keeps
    // its value in memory. With neither partial bit set, all 16 bytes are written.
    if (mode & regModeVuXYZ) {
        int spare = -1;
        for (int t = 0; t < 8; ++t) {
            if (t != i && !xmmSlots[t].inuse) {
                spare = t;
                break;
            }
        }
        if (spare >= 0) {
            // Between registers this opcode copies the source's high half to the destination's low
            // half, which puts z in lane 0 of the spare, where MOVSS can store it.
            xSimdRegRegOpcodeOnly(xSimd::MOVLPS, xmm(spare), xmm(i)); // MOVHLPS
            xSimdMemRegStore(xSimd::MOVLPS, memAt(home), xmm(i));
            xMovssMemReg(memAt(home, 8), xmm(spare));
        } else {
            // Swapping x and z puts z in lane 0; the second shuffle restores the register.
            xSimdMemRegStore(xSimd::MOVLPS, memAt(home), xmm(i));
            // 0xC6 is 11 00 01 10 in two-bit fields, so lanes 0 to 3 take the old lanes 2, 1, 0
            // and 3.
            xShufpsRegReg(xmm(i), xmm(i), 0xC6);
            xMovssMemReg(memAt(home, 8), xmm(i));
            xShufpsRegReg(xmm(i), xmm(i), 0xC6);
        }
    } else if (mode & regModeVuXY) {
        xSimdMemRegStore(xSimd::MOVLPS, memAt(home), xmm(i));
    } else {
        xMovPackedStore(xSimd::MOVAPS, memAt(home), xmm(i));
    }
}

// Leaves the slot's mode and inuse as they are; the callers decide whether the value stays cached.
void writeBack(int i)
{
    const XmmSlot& slot = xmmSlots[i];
    if (!slot.inuse || !(slot.mode & regModeWrite)) return;
    void* home = homeOf(slot);
    switch (slot.type) {
    case xmmTypeGpr:
        xMovPackedStore(xSimd::MOVAPS, memAt(home), xmm(i));
        break;
    case xmmTypeFpr:
    case xmmTypeFprAcc:
        xMovssMemReg(memAt(home), xmm(i));
        break;
    case xmmTypeVF:
    case xmmTypeVuAcc:
        storeVuPartial(i, slot.mode, home);
        break;
    default:
        break;
    }
}

int findSlot(int type, int reg)
{
    for (int i = 0; i < 8; ++i) {
        if (xmmSlots[i].inuse && xmmSlots[i].type == type && xmmSlots[i].reg == reg) return i;
    }
    return -1;
}

void markNeeded(int i)
{
    stamp(xmmSlots[i]);
    xmmSlots[i].needed = 1;
}

// A GPR slot whose value the current instruction no longer reads.
bool isDeadGprSlot(const XmmSlot& slot)
{
    // Without instruction info no slot counts as dead, and gprFlag must not be reached because it
    // reads through that pointer.
    return eeCurInstInfo && !slot.needed && slot.type == xmmTypeGpr &&
           !gprFlag(slot.reg, instInfoLiveNow | instInfoLiveLater);
}

bool isUnusedGprSlot(const XmmSlot& slot)
{
    return eeCurInstInfo && !slot.needed && slot.type == xmmTypeGpr && !gprFlag(slot.reg, instInfoUsed);
}

int releaseAndReturn(int i)
{
    releaseXMMslot(i);
    return i;
}

// 16-byte save areas for xmm0 when ScopedXmmTemp finds no free register.
alignas(16) u128 xmmSaveAreas[8];

} // namespace

void resetXMMslots()
{
    clearXMMslots();
    xmmLruClock = 0;
    xmmRotationStart = 0;
}

void clearXMMslots()
{
    std::memset(xmmSlots, 0, sizeof(xmmSlots));
}

void unmarkNeededXMMregs()
{
    for (XmmSlot& slot : xmmSlots) {
        if (slot.needed && (slot.mode & regModeWrite)) slot.mode |= regModeRead;
        slot.needed = 0;
    }
}

void markNeededXMMgpr(int reg)
{
    const int i = findSlot(xmmTypeGpr, reg);
    if (i >= 0) markNeeded(i);
}

void markNeededXMMfpu(int reg)
{
    const int i = findSlot(xmmTypeFpr, reg);
    if (i >= 0) markNeeded(i);
}

void markNeededXMMfpuAcc()
{
    const int i = findSlot(xmmTypeFprAcc, 0);
    if (i >= 0) markNeeded(i);
}

void markNeededXMMacc()
{
    const int i = findSlot(xmmTypeVuAcc, 0);
    if (i >= 0) markNeeded(i);
}

void markNeededXMMvf(int reg)
{
    for (int i = 0; i < 8; ++i) {
        if (xmmSlots[i].inuse && xmmSlots[i].type == xmmTypeVF && xmmSlots[i].reg == reg) markNeeded(i);
    }
}

int countDirtyXMMslots()
{
    int count = 0;
    for (const XmmSlot& slot : xmmSlots)
        count += slot.inuse && (slot.mode & regModeWrite);
    return count;
}

// The partial-field bits go together with the dirty bit, since they only say which part of the
// register its store covers.
void releaseXMMslot(int i)
{
    writeBack(i);
    xmmSlots[i].mode &= ~(regModeWrite | regModeVuXY | regModeVuXYZ);
    xmmSlots[i].inuse = 0;
}

void releaseAllXMMslots()
{
    for (int i = 0; i < 8; ++i) {
        if (xmmSlots[i].inuse) releaseXMMslot(i);
    }
}

// Unlike releaseAllXMMslots, this keeps the values cached: with only regModeRead left, a later
// release emits no store.
void writeBackAllXMMslots()
{
    for (int i = 0; i < 8; ++i) {
        if (!xmmSlots[i].inuse) continue;
        writeBack(i);
        xmmSlots[i].mode = regModeRead;
    }
}

// Prefers a free register, then a GPR the instruction info calls dead, then a GPR not flagged to
// stay in XMM, and last an unneeded temporary or the slot with the lowest stamp. The slot comes
// back written back and free, so the caller must fill it in to own it. If all are needed, it logs
// an error and returns -1.
int getFreeXMMreg()
{
    for (int k = 0; k < 8; ++k) {
        const int i = (xmmRotationStart + k) & 7;
        if (!xmmSlots[i].inuse) {
            xmmRotationStart = (i + 1) & 7;
            return i;
        }
    }
    // All eight slots are in use from here on, so the loops below do not test inuse.
    for (int i = 0; i < 8; ++i) {
        if (isDeadGprSlot(xmmSlots[i])) return releaseAndReturn(i);
    }
    if (eeCurInstInfo) {
        for (int i = 0; i < 8; ++i) {
            const XmmSlot& slot = xmmSlots[i];
            if (!slot.needed && slot.type == xmmTypeGpr && !gprFlag(slot.reg, instInfoKeepXmm))
                return releaseAndReturn(i);
        }
    }
    int oldest = -1;
    u16 oldestStamp = 0xFFFF;
    for (int i = 0; i < 8; ++i) {
        const XmmSlot& slot = xmmSlots[i];
        if (slot.needed) continue;
        if (slot.type == xmmTypeTemp) return releaseAndReturn(i);
        if (slot.counter < oldestStamp) {
            oldest = i;
            oldestStamp = slot.counter;
        }
    }
    if (oldest >= 0) return releaseAndReturn(oldest);
    MainConsole.WriteError("%s", "*LUDRA*: XMM Reg Allocation Error in getFreeXMMreg()!");
    return -1;
}

// Only a question: nothing is claimed or emitted. GPR slots that the instruction info shows as
// dead or unused count as free.
bool anyFreeXMMslot()
{
    for (const XmmSlot& slot : xmmSlots) {
        if (!slot.inuse || isDeadGprSlot(slot) || isUnusedGprSlot(slot)) return true;
    }
    return false;
}

// Works only on a value that already has a slot and otherwise returns -1 without claiming one.
int findXMMreg(int reg, int type, int mode)
{
    const int i = findSlot(type, reg);
    if (i < 0) return -1;
    XmmSlot& slot = xmmSlots[i];
    if (!(slot.mode & regModeRead)) {
        void* home = homeOf(slot);
        if ((mode & regModeRead) && home) {
            // The home must hold the known constant before it is loaded.
            if (type == xmmTypeGpr) storeConstGPR(reg);
            loadFull(i, type, home);
        } else if ((mode & regModeHalf) && home) {
            // Fetches just the low 8 bytes, with an integer or float move to match the register's
            // data type. regModeRead stays clear, so a later full read still loads the whole
            // value.
            if (xXmmDataType[i] == xXmmInteger)
                xMovqXmmMem(xmm(i), memAt(home));
            else
                xSimdRegMemLoad(xSimd::MOVLPS, xmm(i), memAt(home));
        }
    }
    slot.mode |= mode & ~regModeHalf;
    markNeeded(i);
    return i;
}

int grabXMMregGPR(int reg, int mode)
{
    const bool reads = mode & regModeRead;
    int i = findSlot(xmmTypeGpr, reg);
    if (i >= 0) {
        findMMXreg(reg, mode);
        xXmmDataType[i] = xXmmInteger;
        XmmSlot& slot = xmmSlots[i];
        if (!(slot.mode & regModeRead) && reads) {
            if (reg == 0) {
                xSimdRegReg(xSimd::PXOR, xmm(i), xmm(i));
            } else {
                storeConstGPR(reg);
                xMovPackedLoad(xSimd::MOVAPS, xmm(i), memAt(gprHome(reg)));
            }
            slot.mode |= regModeRead;
        }
        // A written register no longer holds a known constant. The mask has bits for GPRs 0-31
        // only; for HI (32) and LO (33) the shift would be undefined.
        if ((mode & regModeWrite) && reg < 32) eeConstMask &= ~(1u << reg);
        slot.mode |= mode & ~regModeHalf;
        markNeeded(i);
        return i;
    }

    // A read needs the constant in memory before the bit goes.
    if (reads) storeConstGPR(reg);
    if ((mode & regModeWrite) && reg < 32) eeConstMask &= ~(1u << reg);
    i = getFreeXMMreg();
    if (i < 0) return -1;
    XmmSlot& slot = xmmSlots[i];
    slot = XmmSlot{1, static_cast<u8>(reg), xmmTypeGpr, static_cast<u8>(mode & ~regModeHalf), 1, 0, 0};
    stamp(slot);
    xXmmDataType[i] = xXmmInteger;

    const int m = findMMXreg(reg, 0);
    if (reads) {
        if (reg == 0) {
            xSimdRegReg(xSimd::PXOR, xmm(i), xmm(i));
        } else {
            if (m >= 0) {
                // The low half is newer in the MMX register, the high half lives in memory.
                setMMXused();
                // With M in the MMX register and memory holding L and H, the register goes from
                // (M, 0) to (M, M) and then to (M, H), low half first.
                xMovq2dq(xmm(i), xHostRegMMX(m));
                xSimdRegReg(xSimd::PUNPCKLQDQ, xmm(i), xmm(i));
                xSimdRegMem(xSimd::PUNPCKHQDQ, xmm(i), memAt(gprHome(reg)));
                // A slot that is only read is clean and would never store the newer low half, so
                // memory gets it now. If the grab also writes, the slot's own 16-byte store covers
                // it.
                if ((mmxSlots[m].mode & regModeWrite) && !(mode & regModeWrite))
                    xMovqMemMmx(memAt(gprHome(reg)), xHostRegMMX(m));
                mmxSlots[m].inuse = 0;
            } else {
                xMovPackedLoad(xSimd::MOVAPS, xmm(i), memAt(gprHome(reg)));
            }
        }
    } else if (m >= 0) {
        releaseMMXslot(m);
    }
    return i;
}

// slotIndex counts only if the register is not cached yet; a cached one is returned where it is. A
// new slot starts with mode 0, so the check below emits the load for a read.
int grabXMMregFPU(int slotIndex, int reg, int mode)
{
    int i = findSlot(xmmTypeFpr, reg);
    if (i < 0) {
        i = slotIndex >= 0 ? slotIndex : getFreeXMMreg();
        if (i < 0) return -1;
        xmmSlots[i] = XmmSlot{1, static_cast<u8>(reg), xmmTypeFpr, 0, 0, 0, 0};
    }
    XmmSlot& slot = xmmSlots[i];
    if (!(slot.mode & regModeRead) && (mode & regModeRead)) {
        xMovssRegMem(xmm(i), memAt(&eeFloatRegs.fpr[reg]));
        slot.mode |= regModeRead;
    }
    xXmmDataType[i] = xXmmFloat;
    slot.mode |= mode & ~regModeHalf;
    markNeeded(i);
    return i;
}

int grabXMMregFPUacc(int mode)
{
    int i = findSlot(xmmTypeFprAcc, 0);
    if (i < 0) {
        i = getFreeXMMreg();
        if (i < 0) return -1;
        xmmSlots[i] = XmmSlot{1, 0, xmmTypeFprAcc, 0, 0, 0, 0};
    }
    XmmSlot& slot = xmmSlots[i];
    if (!(slot.mode & regModeRead) && (mode & regModeRead)) {
        xMovssRegMem(xmm(i), memAt(&eeFloatRegs.acc));
        slot.mode |= regModeRead;
    }
    xXmmDataType[i] = xXmmFloat;
    slot.mode |= mode & ~regModeHalf;
    markNeeded(i);
    return i;
}

namespace
{

// Reuses the slot if the value is cached and the caller accepts that register. Otherwise it sets
// up a new slot and, for a read, fills it from the old register or from memory.
int grabVu(int slotIndex, int type, int reg, int mode)
{
    const int vu = currentUnit();
    int found = -1;
    for (int i = 0; i < 8; ++i) {
        const XmmSlot& s = xmmSlots[i];
        // Both units number their VF registers alike, so the unit has to match too.
        if (s.inuse && s.type == type && s.reg == reg && s.vu == vu) {
            found = i;
            break;
        }
    }
    VuCoreState& unit = unitOf(vu);
    void* home = type == xmmTypeVF ? static_cast<void*>(&unit.VF[reg]) : static_cast<void*>(&unit.ACC);
    if (found >= 0 && (slotIndex < 0 || slotIndex == found)) {
        XmmSlot& slot = xmmSlots[found];
        slot.needed = 1;
        if (!(slot.mode & regModeRead) && (mode & regModeRead)) {
            xMovPackedLoad(xSimd::MOVAPS, xmm(found), memAt(home));
            slot.mode |= regModeRead;
        }
        stamp(slot);
        slot.mode |= mode & ~regModeHalf;
        xXmmDataType[found] = xXmmFloat;
        return found;
    }

    int source = -1;
    if (found >= 0) {
        if (xmmSlots[found].mode & regModeRead) source = found;
        // The old slot is freed without a store, so its pending write passes to the new slot.
        mode |= xmmSlots[found].mode & regModeWrite;
        xmmSlots[found].inuse = 0;
    }
    int i = slotIndex;
    if (i < 0) {
        i = getFreeXMMreg();
        if (i < 0) return -1;
    } else {
        releaseXMMslot(i);
    }
    xmmSlots[i] = XmmSlot{1,
                          static_cast<u8>(reg),
                          static_cast<u8>(type),
                          static_cast<u8>(mode & ~regModeHalf),
                          1,
                          static_cast<u8>(vu),
                          0};
    stamp(xmmSlots[i]);
    xXmmDataType[i] = xXmmFloat;
    if (mode & regModeRead) {
        if (source < 0)
            xMovPackedLoad(xSimd::MOVAPS, xmm(i), memAt(home));
        else
            xMovapsRegReg(xSimd::MOVAPS, xmm(i), xmm(source));
    }
    return i;
}

} // namespace

int grabXMMregVF(int slotIndex, int reg, int mode)
{
    return grabVu(slotIndex, xmmTypeVF, reg, mode);
}

int grabXMMregACC(int slotIndex, int mode)
{
    return grabVu(slotIndex, xmmTypeVuAcc, 0, mode);
}

// Mode 0 means that releasing the slot emits no store. The needed mark protects it until
// unmarkNeededXMMregs; after that getFreeXMMreg may take it ahead of older guest values.
int grabScratchXMMreg(int slotIndex, int kind)
{
    int i = slotIndex;
    if (i >= 0)
        releaseXMMslot(i);
    else
        i = getFreeXMMreg();
    if (i < 0) return -1;
    xmmSlots[i] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
    stamp(xmmSlots[i]);
    xXmmDataType[i] = kind;
    return i;
}

// Claims a register only if the instruction info flags the value to stay in XMM. Otherwise it
// settles for an existing slot, so -1 is an ordinary result.
int xmmSlotForFPUwrite(int reg)
{
    if (eeCurInstInfo && (eeCurInstInfo->fpr[reg] & instInfoKeepXmm))
        return grabXMMregFPU(-1, reg, regModeWrite);
    return findXMMreg(reg, xmmTypeFpr, regModeWrite);
}

int xmmSlotForGPRwrite(int reg, int mode)
{
    if (eeCurInstInfo && gprFlag(reg, instInfoKeepXmm)) return grabXMMregGPR(reg, mode);
    return findXMMreg(reg, xmmTypeGpr, mode);
}

// Every flush kind stores a dirty value first. Release and Free then give up the slot, while
// WriteBack keeps it as a clean copy.
void retireXMMregGPR(int reg, XmmRetire flush)
{
    const int i = findSlot(xmmTypeGpr, reg);
    if (i < 0) return;
    if (flush == XmmRetire::Release) {
        releaseXMMslot(i);
        return;
    }
    writeBack(i);
    xmmSlots[i].mode = regModeRead;
    if (flush == XmmRetire::Free) xmmSlots[i].inuse = 0;
}

void retireXMMregFPU(int reg, XmmRetire flush)
{
    const int i = findSlot(xmmTypeFpr, reg);
    if (i < 0) return;
    if (flush == XmmRetire::Release) {
        releaseXMMslot(i);
    } else if (flush == XmmRetire::WriteBack) {
        writeBack(i);
        xmmSlots[i].mode = regModeRead;
    } else {
        // Here a dirty value is discarded, whereas retireXMMregGPR stores it before freeing the
        // slot.
        xmmSlots[i].inuse = 0;
    }
}

// Acts on VU0's registers only; slots of VU1 are passed over.
void retireXMMregVF(int reg, XmmRetire flush)
{
    for (int i = 0; i < 8; ++i) {
        XmmSlot& slot = xmmSlots[i];
        if (!slot.inuse || slot.type != xmmTypeVF || slot.reg != reg || slot.vu != 0) continue;
        if (flush == XmmRetire::Release) {
            releaseXMMslot(i);
        } else if (flush == XmmRetire::WriteBack) {
            writeBack(i);
            slot.mode = regModeRead;
        } else {
            slot.inuse = 0;
        }
        return;
    }
}

// Stores the low 32 bits at address and their sign extension in the next word: 0x80000001 is
// followed by 0xFFFFFFFF. The value may move to another register, so i must not be taken as its
// slot afterwards.
void storeXMMtoGPRsignExt(void* address, int i)
{
    xXmmDataType[i] = xXmmInteger;
    if (anyFreeXMMslot()) {
        // Keeps getFreeXMMreg from choosing the register that is being stored.
        xmmSlots[i].needed = 1;
        const int t = getFreeXMMreg();
        if (t >= 0) {
            xmmSlots[t] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
            stamp(xmmSlots[t]);
            xXmmDataType[t] = xXmmInteger;
            xMovapsRegReg(xSimd::MOVAPS, xmm(t), xmm(i));
            // Shifting by 31 fills each lane with its sign bit and destroys the value in i, hence
            // the copy in t.
            xSimdShiftImmXMM(xSimd::PSRA.D, xmm(i), 31);
            xMovdMemXmm(memAt(address), xmm(t));
            xMovdMemXmm(memAt(address, 4), xmm(i));
            // The unchanged value goes on in t.
            xmmSlots[t] = xmmSlots[i];
            xmmSlots[i].inuse = 0;
            return;
        }
    }
    // Both words get the value, then the upper one is shifted in memory: 0x7FFFFFFF becomes 0 and
    // 0x80000000 becomes 0xFFFFFFFF. The register keeps its value.
    xMovdMemXmm(memAt(address, 4), xmm(i));
    xMovdMemXmm(memAt(address), xmm(i));
    xShiftMemImm(xSAR, xMemSized(memAt(address, 4), 4), 31);
}

// Claims a slot if anyFreeXMMslot finds one, else borrows xmm0 after emitting a save of it. Slot
// 0's entry does not change in that case, so generated code must not use its cached value until
// the destructor has emitted the restore.
ScopedXmmTemp::ScopedXmmTemp() : xHostRegXMM(0), m_allocated(false)
{
    if (anyFreeXMMslot()) {
        const int i = getFreeXMMreg();
        if (i >= 0) {
            xmmSlots[i] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
            stamp(xmmSlots[i]);
            xXmmDataType[i] = xXmmInteger;
            Id = i;
            m_allocated = true;
            return;
        }
    }
    xMovPackedStore(xSimd::MOVAPS, memAt(&xmmSaveAreas[0]), xmm0);
}

ScopedXmmTemp::~ScopedXmmTemp()
{
    if (m_allocated)
        releaseXMMslot(Id);
    else
        xMovPackedLoad(xSimd::MOVAPS, xmm0, memAt(&xmmSaveAreas[0]));
}
