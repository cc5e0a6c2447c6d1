// The recompilers' register allocator: three tables of eight slots (XMM, MMX, x86), one per
// host register, that say which guest value each register holds, whether it is loaded and
// whether it is newer than its home in memory. Giving a slot up stores a newer value home.
// Every recompiler follows one protocol per guest instruction: mark what it needs, grab,
// emit, then the unmarkNeeded* calls; before a call out of generated code and at a block's
// end everything is written back or released.
//
// The tables, clocks, constant masks and eeCurInstInfo are plain globals: only the thread
// that runs a recompiler uses them, one block at a time.
#pragma once

#include <cstddef>

#include "x86emitter/x86emitter.h"

// Request and slot mode bits.
enum : int {
    regModeRead = 0x01,  // loaded: the register holds the current value
    regModeWrite = 0x02, // written: the register is newer than the home
    regModeHalf = 0x04,  // request only: load the low 64 bits (XMM) or 32 bits (MMX)
    regModeVuXY = 0x08,  // VU registers: write back only x and y
    regModeVuXYZ = 0x10, // VU registers: write back only x, y and z
    regModeByte = 0x80,  // x86 request only: the register needs an 8-bit form
};

// ---------------------------------------------------------------------------------------
// Per-instruction analysis records

enum : u8 {
    instInfoLiveNow = 0x01,
    instInfoLiveLater = 0x04,
    instInfoKeepXmm = 0x20,
    instInfoUsed = 0x40,
};

struct EeInstInfo {
    u8 gpr[34]; // GPR 0-31, HI (32), LO (33)
    u8 fpr[33]; // FPU registers 0-31, the FPU accumulator (32)
    u8 info;
    u8 writeKind[3];
    u8 writeReg[3];
    u8 readKind[4];
    u8 readReg[4];
    u8 vuFields[30]; // the vector-unit recompilers' own fields
};
static_assert(sizeof(EeInstInfo) == 112, "EeInstInfo is a 112-byte record");
static_assert(offsetof(EeInstInfo, fpr) == 34);
static_assert(offsetof(EeInstInfo, info) == 67);
static_assert(offsetof(EeInstInfo, writeKind) == 68);
static_assert(offsetof(EeInstInfo, writeReg) == 71);
static_assert(offsetof(EeInstInfo, readKind) == 74);
static_assert(offsetof(EeInstInfo, readReg) == 78);
static_assert(offsetof(EeInstInfo, vuFields) == 82);

// The record of the instruction being translated; null outside a translation, and then the
// rules that look at liveness are skipped.
extern EeInstInfo* eeCurInstInfo;

void instInfoClear(EeInstInfo& record);
// Every GPR live (0x05) and every FPU register live (0x01): what is safe to assume.
void instInfoInitDefault(EeInstInfo& record);
void instInfoFillGprLive(EeInstInfo& record);
void instInfoFillFprLive(EeInstInfo& record);
void instInfoAddGprAccess(EeInstInfo& record, int reg, bool isWrite);
// Distance (1 for the next) to the first of the count records after current whose write list
// holds (kind, reg); 0 when none does.
int instInfoNextWriteDistance(const EeInstInfo* current, int count, int kind, int reg);
bool gprLiveInCurInst(int reg);

// ---------------------------------------------------------------------------------------
// XMM registers

struct VuCoreState;
// The vector unit whose VF registers and accumulator the types xmmTypeVF and xmmTypeVuAcc name
// (VU0 or VU1); the VU recompiler sets it before it translates a program of that unit.
extern VuCoreState* vuRecCurrentUnit;

enum XmmSlotType : u8 {
    xmmTypeTemp = 0,
    xmmTypeVF = 1,
    xmmTypeVuAcc = 2,
    xmmTypeFpr = 3,
    xmmTypeFprAcc = 4,
    xmmTypeGpr = 5,
};

struct XmmSlot {
    u8 inuse;
    u8 reg;
    u8 type;
    u8 mode;
    u8 needed;
    u8 vu; // 1: VU1 (types 1 and 2)
    u16 counter;
};
static_assert(sizeof(XmmSlot) == 8);

extern XmmSlot xmmSlots[8];
extern u16 xmmLruClock;
extern int xmmRotationStart;

void resetXMMslots();
void clearXMMslots();
void unmarkNeededXMMregs();
void markNeededXMMgpr(int reg);
void markNeededXMMfpu(int reg);
void markNeededXMMfpuAcc();
void markNeededXMMacc();
void markNeededXMMvf(int reg);
int countDirtyXMMslots();
void releaseXMMslot(int i);
void releaseAllXMMslots();
void writeBackAllXMMslots();

int getFreeXMMreg();
bool anyFreeXMMslot();
int findXMMreg(int reg, int type, int mode);
int grabXMMregGPR(int reg, int mode);
int grabXMMregFPU(int slot, int reg, int mode);
int grabXMMregFPUacc(int mode);
int grabXMMregVF(int slot, int reg, int mode);
int grabXMMregACC(int slot, int mode);
int grabScratchXMMreg(int slot, int kind);
int xmmSlotForFPUwrite(int reg);
int xmmSlotForGPRwrite(int reg, int mode);

// How a guest register leaves its XMM slot. A type of its own, so that a call with the two
// arguments swapped does not compile.
enum class XmmRetire : int {
    Release = 0,   // write back, then release the slot
    WriteBack = 1, // write back and keep the slot, now merely loaded
    Free = 2,      // GPR: write back and free; FPU and VF: free without a store
};

void retireXMMregGPR(int reg, XmmRetire flush);
void retireXMMregFPU(int reg, XmmRetire flush);
void retireXMMregVF(int reg, XmmRetire flush);

// Stores the low word of register i sign-extended to the 64-bit value at address.
void storeXMMtoGPRsignExt(void* address, int i);

// A temporary XMM register for one scope: a free one when that costs no live value, else
// xmm0 with its contents saved and restored around the scope.
class ScopedXmmTemp : public xHostRegXMM
{
public:
    ScopedXmmTemp();
    ~ScopedXmmTemp();
    DeclareNoncopyableObject(ScopedXmmTemp);

    bool IsAllocated() const { return m_allocated; }

private:
    bool m_allocated;
};

// ---------------------------------------------------------------------------------------
// MMX registers

// Register codes: 0-31 GPR low 64 bits, 32 HI, 33 LO, 34 FPU accumulator, 64-95 FPU
// registers, 96-126 COP0 registers, 127 a scratch register with no home.
enum : int {
    mmxCodeHi = 32,
    mmxCodeLo = 33,
    mmxCodeFprAcc = 34,
    mmxCodeFpr = 64,
    mmxCodeCop0 = 96,
    mmxCodeScratch = 127,
};

struct MmxSlot {
    u8 inuse;
    u8 reg;
    u8 mode;
    u8 needed;
    u16 counter;
};
static_assert(sizeof(MmxSlot) == 6);

extern MmxSlot mmxSlots[8];
extern u16 mmxLruClock;
extern int mmxRotationStart;
// Set whenever the allocator emits MMX code: the block owes an EMMS before x87 code runs.
extern u16 mmxUsed;
void setMMXused();

bool mmxRegIsFloat(int code);
bool gprInRange(int code);
void resetMMXslots();
void clearMMXslots();
void unmarkNeededMMXregs();
void markNeededMMXreg(int code);
int countDirtyMMXslots();
int pickFreeMMXreg();
bool gprLiveLowInCurInst(int reg);
bool anyFreeMMXslot();
int findMMXreg(int code, int mode);
int findMMXregForWrite(int code);
int grabMMXreg(int code, int mode);
void releaseMMXslot(int i);
void retireMMXreg(int code, int flush);
void writeBackAllMMXslots();
void releaseAllMMXslots();
void storeMMXgprPair(int reg, int i);

// ---------------------------------------------------------------------------------------
// x86 registers (eax, esp and ebp are never handed out: eax is every code generator's
// scratch register)

// Slot types; bit 0x80 selects VU1 for the vector-unit types.
enum : int {
    x86TypeGpr = 1,
    x86TypeVI = 2,
    x86TypeTemp = 3,
    x86TypeNoHome = 4,
    x86TypeVuQ = 5,
    x86TypeVuP = 6,
    x86TypeVuAfterAcc0 = 7,
    x86TypeVuAfterAcc1 = 8,
    x86TypeIopGpr = 9,
    x86TypeIopScratch = 10,    // a 32-bit scratch word of the IOP recompiler
    x86TypeEePcWriteBack = 11, // the EE recompiler's jump target, stored into pc after a delay slot
    x86TypeSvuJump = 12,       // superVU's jump register: a block end's code address
    x86TypeSvuKick = 13,       // superVU's XGKICK address
    x86TypeVU1 = 0x80,
};

// The home of the scratch-word kind, a word of the IOP recompiler.
extern u32 iopRecScratchWord;
// The home of the EE program-counter write-back kind, a word of the EE recompiler.
extern u32 eeRecPcWriteBackWord;
// The homes of superVU's jump-register and XGKICK-address kinds.
extern u32 svuJumpRegWord;
extern u32 svuKickRegWord;

// What the allocator asks of the EE recompiler, which provides it: a GPR's value loaded into an
// x86 register from where its newest copy lives (a known constant, a written XMM register or its
// home), for a GPR slot that reads its value.
struct RegAllocEeLink {
    void (*loadGpr)(int gpr, const xHostReg32& reg);
};
extern const RegAllocEeLink regAllocEeLink;

struct X86Slot {
    u8 inuse;
    u8 reg;
    u8 mode;
    u8 needed;
    u8 type;
    u16 counter;
};
static_assert(sizeof(X86Slot) == 8);

extern X86Slot x86Slots[8];
extern u16 x86LruClock;
extern int x86RotationStart;

void resetX86slots();
void clearX86slots();
void unmarkNeededX86regs();
void markNeededX86reg(int reg, int type);
void* x86slotHomeAddress(int reg, int type);
bool x86slotIsVI(int type);
int pickFreeX86reg(int mode);
int grabX86reg(int slot, int type, int reg, int mode);
int findX86reg(int reg, int type, int mode);
void releaseX86slot(int i);
void retireX86reg(int type, int reg, int flush);
void writeBackAllX86slots();

// ---------------------------------------------------------------------------------------
// GPRs whose values are known at translation time

extern u32 eeConstMask;       // bit n: GPR n is known
extern u32 eeConstStoredMask; // bit n: and already stored to cpuRegs
alignas(16) extern u128 eeConstValues[32];

void storeConstGPR(int reg);
void storeAllConstGPRs();
