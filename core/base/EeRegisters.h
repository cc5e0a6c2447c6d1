// The EE's architectural state. Generated code addresses these records by offset and
// savestates store them as raw images, so every layout here is fixed.
#pragma once

#include "Utilities/Dependencies.h"

// Indices of the general registers by their conventional names.
enum EeGprIndex : int {
    eeGpr_zero = 0,
    eeGpr_at,
    eeGpr_v0,
    eeGpr_v1,
    eeGpr_a0,
    eeGpr_a1,
    eeGpr_a2,
    eeGpr_a3,
    eeGpr_t0,
    eeGpr_t1,
    eeGpr_t2,
    eeGpr_t3,
    eeGpr_t4,
    eeGpr_t5,
    eeGpr_t6,
    eeGpr_t7,
    eeGpr_s0,
    eeGpr_s1,
    eeGpr_s2,
    eeGpr_s3,
    eeGpr_s4,
    eeGpr_s5,
    eeGpr_s6,
    eeGpr_s7,
    eeGpr_t8,
    eeGpr_t9,
    eeGpr_k0,
    eeGpr_k1,
    eeGpr_gp,
    eeGpr_sp,
    eeGpr_s8,
    eeGpr_ra,
};

struct EeCop0Named {
    u32 Index;
    u32 Random;
    u32 EntryLo0;
    u32 EntryLo1;
    u32 Context;
    u32 PageMask;
    u32 Wired;
    u32 reserved7;
    u32 BadVAddr;
    u32 Count;
    u32 EntryHi;
    u32 Compare;
    u32 Status;
    u32 Cause;
    u32 EPC;
    u32 PRid;
    u32 Config;
    u32 reserved17[6];
    u32 BadPAddr;
    u32 Debug;
    // The performance counters live in pccr, pcr0 and pcr1; this word is never used.
    u32 Perf;
    u32 reserved26[2];
    u32 TagLo;
    u32 TagHi;
    u32 ErrorEPC;
    u32 reserved31;
};

// Status bits that the exception entry and the interrupt lines test.
static const u32 eeStatusIe = 1u << 0;
static const u32 eeStatusExl = 1u << 1;
static const u32 eeStatusErl = 1u << 2;
static const u32 eeStatusIm7 = 1u << 15;
static const u32 eeStatusEie = 1u << 16;
static const u32 eeStatusBev = 1u << 22;

union EeCop0Regs {
    u32 r[32];
    EeCop0Named n;
};

struct EeCpuRegisters {
    u128 gpr[32];
    // Low doublewords belong to MULT/DIV, high doublewords to the pipeline-1 MMI forms.
    u128 hi;
    u128 lo;
    EeCop0Regs cop0;
    u32 sa; // a byte count, 0..15
    u32 reserved2a4;
    // Already past the instruction that executes.
    u32 pc;
    u32 code;
    u32 pccr;
    u32 pcr0;
    u32 pcr1;
    u32 reserved2bc;
    // Event n is due when (s32)(cycle - eventStart[n]) >= eventDelay[n], which survives the
    // wrap of cycle.
    s32 eventDelay[32];
    u32 eventStart[32];
    u32 cycle;
    u32 eventPending;
    u32 inDelaySlot;
    u32 reserved3cc[3];
};

static_assert(sizeof(EeCpuRegisters) == 984, "EeCpuRegisters is the 984-byte savestate image");
static_assert(offsetof(EeCpuRegisters, gpr) == 0x000);
static_assert(offsetof(EeCpuRegisters, hi) == 0x200);
static_assert(offsetof(EeCpuRegisters, lo) == 0x210);
static_assert(offsetof(EeCpuRegisters, cop0) == 0x220);
static_assert(offsetof(EeCpuRegisters, sa) == 0x2a0);
static_assert(offsetof(EeCpuRegisters, reserved2a4) == 0x2a4);
static_assert(offsetof(EeCpuRegisters, pc) == 0x2a8);
static_assert(offsetof(EeCpuRegisters, code) == 0x2ac);
static_assert(offsetof(EeCpuRegisters, pccr) == 0x2b0);
static_assert(offsetof(EeCpuRegisters, pcr0) == 0x2b4);
static_assert(offsetof(EeCpuRegisters, pcr1) == 0x2b8);
static_assert(offsetof(EeCpuRegisters, reserved2bc) == 0x2bc);
static_assert(offsetof(EeCpuRegisters, eventDelay) == 0x2c0);
static_assert(offsetof(EeCpuRegisters, eventStart) == 0x340);
static_assert(offsetof(EeCpuRegisters, cycle) == 0x3c0);
static_assert(offsetof(EeCpuRegisters, eventPending) == 0x3c4);
static_assert(offsetof(EeCpuRegisters, inDelaySlot) == 0x3c8);
static_assert(offsetof(EeCpuRegisters, reserved3cc) == 0x3cc);

static_assert(sizeof(EeCop0Regs) == 32 * 4);
static_assert(offsetof(EeCop0Named, Index) == 0 * 4);
static_assert(offsetof(EeCop0Named, Random) == 1 * 4);
static_assert(offsetof(EeCop0Named, EntryLo0) == 2 * 4);
static_assert(offsetof(EeCop0Named, EntryLo1) == 3 * 4);
static_assert(offsetof(EeCop0Named, Context) == 4 * 4);
static_assert(offsetof(EeCop0Named, PageMask) == 5 * 4);
static_assert(offsetof(EeCop0Named, Wired) == 6 * 4);
static_assert(offsetof(EeCop0Named, BadVAddr) == 8 * 4);
static_assert(offsetof(EeCop0Named, Count) == 9 * 4);
static_assert(offsetof(EeCop0Named, EntryHi) == 10 * 4);
static_assert(offsetof(EeCop0Named, Compare) == 11 * 4);
static_assert(offsetof(EeCop0Named, Status) == 12 * 4);
static_assert(offsetof(EeCop0Named, Cause) == 13 * 4);
static_assert(offsetof(EeCop0Named, EPC) == 14 * 4);
static_assert(offsetof(EeCop0Named, PRid) == 15 * 4);
static_assert(offsetof(EeCop0Named, Config) == 16 * 4);
static_assert(offsetof(EeCop0Named, BadPAddr) == 23 * 4);
static_assert(offsetof(EeCop0Named, Debug) == 24 * 4);
static_assert(offsetof(EeCop0Named, Perf) == 25 * 4);
static_assert(offsetof(EeCop0Named, TagLo) == 28 * 4);
static_assert(offsetof(EeCop0Named, TagHi) == 29 * 4);
static_assert(offsetof(EeCop0Named, ErrorEPC) == 30 * 4);

struct EeFloatRegisters {
    u32 fpr[32]; // single-precision bit patterns
    // Only FCR0 (implementation) and FCR31 (condition and flags) are used.
    u32 fprc[32];
    u32 acc;
    u32 accFlag;
};

static_assert(sizeof(EeFloatRegisters) == 264, "EeFloatRegisters is the 264-byte savestate image");
static_assert(offsetof(EeFloatRegisters, fpr) == 0);
static_assert(offsetof(EeFloatRegisters, fprc) == 128);
static_assert(offsetof(EeFloatRegisters, acc) == 256);
static_assert(offsetof(EeFloatRegisters, accFlag) == 260);

// The first four words are what the TLB write instructions store; the rest is derived from
// them when an entry is written, so that lookups need no decoding.
struct EeTlbEntry {
    u32 PageMask;
    u32 EntryHi;
    u32 EntryLo0;
    u32 EntryLo1;
    u32 Mask;
    u32 nMask;
    u32 G;
    u32 ASID;
    u32 VPN2;
    u32 PFN0;
    u32 PFN1;
    u32 isScratchpad;
};

static_assert(sizeof(EeTlbEntry) == 48, "EeTlbEntry is twelve words");
static_assert(offsetof(EeTlbEntry, PageMask) == 0 * 4);
static_assert(offsetof(EeTlbEntry, EntryHi) == 1 * 4);
static_assert(offsetof(EeTlbEntry, EntryLo0) == 2 * 4);
static_assert(offsetof(EeTlbEntry, EntryLo1) == 3 * 4);
static_assert(offsetof(EeTlbEntry, Mask) == 4 * 4);
static_assert(offsetof(EeTlbEntry, nMask) == 5 * 4);
static_assert(offsetof(EeTlbEntry, G) == 6 * 4);
static_assert(offsetof(EeTlbEntry, ASID) == 7 * 4);
static_assert(offsetof(EeTlbEntry, VPN2) == 8 * 4);
static_assert(offsetof(EeTlbEntry, PFN0) == 9 * 4);
static_assert(offsetof(EeTlbEntry, PFN1) == 10 * 4);
static_assert(offsetof(EeTlbEntry, isScratchpad) == 11 * 4);

static const int eeTlbEntryCount = 48;
static_assert(sizeof(EeTlbEntry) * eeTlbEntryCount == 2304, "eeTlb is the 2304-byte savestate image");

// Values of the EE core reset; every other field of the three records, cycle included, is 0.
static const u32 eeResetPc = 0xbfc00000;
static const u32 eeResetStatus = 0x70400004; // CU0-CU2, BEV and ERL
static const u32 eeResetConfig = 0x440;
static const u32 eeResetPrid = 0x2e20;
static const u32 eeResetFcr0 = 0x2e00;
static const u32 eeResetFcr31 = 0x01000001;

// Aligned for the quadword moves of generated code.
alignas(16) extern EeCpuRegisters cpuRegs;
alignas(16) extern EeFloatRegisters eeFloatRegs;
alignas(16) extern EeTlbEntry eeTlb[eeTlbEntryCount];
// Where 64- and 128-bit loads aimed at r0 deliver their data, so r0 stays zero; not saved.
alignas(16) extern u128 eeDiscardReg;

// Count and the performance counters advance lazily: by the cycles elapsed since these marks
// whenever they are brought up to date.
extern u32 lastCountCycle;
extern u32 lastPerfCycle[2];

// PCCR bits: counter 0 counts while any of bits 0-3 is set, counter 1 while bit 14 is.
static const u32 eePccrCounter0Enable = 0xf;
static const u32 eePccrCounter1Enable = 0x4000;

// Brings pcr0 and pcr1 up to date; needed before the performance registers are read or
// written.
void eeUpdatePerfCounters();

// Clears cpuRegs, eeFloatRegs and eeTlb and sets the reset values above.
void eeResetRegisterFile();
