// The register record of the two vector units. Every VU engine, the COP2 instructions, the
// VIFs, GIF path 1 and savestates work on VU0 and VU1 directly; the recompilers address the
// fields by their offsets, so the order and the offsets are fixed.
#pragma once

#include <cstddef>
#include <type_traits>

#include "Utilities/Dependencies.h"

class StateBuffer;

// Lanes x, y, z, w from the lowest address up.
union VuVector {
    u32 UL[4];
    float F[4];
    u128 UQ;
};
static_assert(sizeof(VuVector) == 16);

// A VI slot: the value is the first word. VI 0-15 are 16 bits wide: their writers store US[0]
// and leave the upper half of UL as it was.
union VuIntSlot {
    u32 UL;
    u16 US[2];
    u128 UQ;
};
static_assert(sizeof(VuIntSlot) == 16);

// Control registers, by their VI index.
enum VuControlRegister : int {
    REG_STATUS = 16,
    REG_MAC = 17,
    REG_CLIP = 18,
    REG_R = 20,
    REG_I = 21,
    REG_Q = 22,
    REG_P = 23,
    REG_TPC = 26,
    REG_CMSAR0 = 27,
    // FBRST and VPU_STAT exist once for both units, in VU0's slots: byte 0 is VU0's, byte 1
    // VU1's.
    REG_FBRST = 28,
    REG_VPU_STAT = 29,
    REG_CMSAR1 = 31,
};

// Names the register views show for VI 16-31.
// clang-format off
constexpr const char* vuControlRegisterNames[16] = {
    "Status", "MAC",   "Clip",   "*RES*",  "R",     "I",        "Q",     "*RES*",
    "*RES*",  "*RES*", "TPC",    "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1",
};
// clang-format on

// modeFlags: VU0 has executed a pair with the M bit since the flag was last cleared.
static const u32 VU_MBIT_SEEN = 2;

// vfReg of an FMAC entry that wrote no VF register but produced clip flags (CLIP, FCSET).
static const s32 vuFmacClipOnly = -18;

// Flags of an FMAC instruction in flight; they are published when latency has passed.
struct VuFmacSlot {
    u32 busy;
    s32 vfReg; // 0: no VF write; vuFmacClipOnly: no VF write but clip flags
    u32 vfFields;
    u32 issueCycle;
    u32 latency;
    u32 macFlags;
    u32 statusFlags;
    u32 clipFlags;
};
static_assert(sizeof(VuFmacSlot) == 32);

// The result lanes travel as bit patterns: a float copy through the x87 return register would
// quieten signalling NaNs.
struct VuFdivSlot {
    u32 busy;
    u32 result; // Q, as a float bit pattern
    u32 issueCycle;
    u32 latency;
    u32 statusFlags;
};
static_assert(sizeof(VuFdivSlot) == 20);

struct VuEfuSlot {
    u32 busy;
    u32 result; // P, as a float bit pattern
    u32 issueCycle;
    u32 latency;
};
static_assert(sizeof(VuEfuSlot) == 16);

// Only the superVU recompiler's block analysis uses these; the interpreter never does.
struct VuIaluSlot {
    u32 busy;
    u32 viReg;
    u32 issueCycle;
    u32 latency;
};
static_assert(sizeof(VuIaluSlot) == 16);

// No constructors and no virtuals, so that the two globals are zero at program start and
// offsetof is defined.
struct alignas(16) VuCoreState {
    VuVector VF[32];
    VuIntSlot VI[32];
    VuVector ACC;
    VuVector divResult; // x: what the last DIV, SQRT or RSQRT computed; Q gets it late
    VuVector efuResult; // x: what the last EFU instruction computed; P gets it late
    u32 cycleCount;     // wraps: compare only differences
    u32 modeFlags;
    u32 currentWord; // the word being analysed or executed; operands come from here
    u32 branchDelay;
    u32 branchTarget;
    u32 chainedBranchTarget;
    u8 chainedBranchPending;
    u32 nextMacFlags;
    u32 nextStatusFlags;
    u32 nextClipFlags;
    // VU0 4 KB each, VU1 16 KB each; set while the on-chip memory is committed, else null.
    u8* dataMem;
    u8* microMem;
    u32 endCountdown;
    VuFmacSlot fmacPipe[8];
    VuFdivSlot fdivPipe;
    VuEfuSlot efuPipe;
    VuIaluSlot ialuPipe[8];
};
static_assert(std::is_standard_layout_v<VuCoreState> && std::is_trivial_v<VuCoreState>);
static_assert(offsetof(VuCoreState, VF) == 0x000);
static_assert(offsetof(VuCoreState, VI) == 0x200);
static_assert(offsetof(VuCoreState, ACC) == 0x400);
static_assert(offsetof(VuCoreState, divResult) == 0x410);
static_assert(offsetof(VuCoreState, efuResult) == 0x420);
static_assert(offsetof(VuCoreState, cycleCount) == 0x430);
static_assert(offsetof(VuCoreState, modeFlags) == 0x434);
static_assert(offsetof(VuCoreState, currentWord) == 0x438);
static_assert(offsetof(VuCoreState, branchDelay) == 0x43c);
static_assert(offsetof(VuCoreState, branchTarget) == 0x440);
static_assert(offsetof(VuCoreState, chainedBranchTarget) == 0x444);
static_assert(offsetof(VuCoreState, chainedBranchPending) == 0x448);
static_assert(offsetof(VuCoreState, nextMacFlags) == 0x44c);
static_assert(offsetof(VuCoreState, nextStatusFlags) == 0x450);
static_assert(offsetof(VuCoreState, nextClipFlags) == 0x454);
static_assert(offsetof(VuCoreState, dataMem) == 0x458);
static_assert(offsetof(VuCoreState, microMem) == 0x45c);
static_assert(offsetof(VuCoreState, endCountdown) == 0x460);
static_assert(offsetof(VuCoreState, fmacPipe) == 0x464);
static_assert(offsetof(VuCoreState, fdivPipe) == 0x564);
static_assert(offsetof(VuCoreState, efuPipe) == 0x578);
static_assert(offsetof(VuCoreState, ialuPipe) == 0x588);
static_assert(sizeof(VuCoreState) == 0x610);

inline VuCoreState VU0;
inline VuCoreState VU1;

// ACC, every VF and every VI of both units to zero, then VF00 = (0, 0, 0, 1.0). Nothing else of
// the records changes.
void vuResetRegisterFiles();

// The section "vuMicroRegs": per unit ACC, currentWord, VF and VI. After a load the working
// flag words restart from the loaded flag registers and nothing stays in flight.
void vuMicroRegsSectionFreeze(StateBuffer& state);
