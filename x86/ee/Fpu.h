// What the FPU (COP1) translations share: the constant vectors and scratch words that
// translated code reads, the clamps that make host singles fit the console's float format, the
// aligned add and subtract, the multiply with its game fix, and the scratch registers an
// emitter takes for the length of one instruction.
#pragma once

#include <functional>
#include <initializer_list>

#include "EeRecompiler.h"
#include "Utilities/Assertions.h"

alignas(16) extern const u32 fpuSignOnlyMask[4];
alignas(16) extern const u32 fpuMagnitudeMask[4];
alignas(16) extern const u32 fpuMaxFloat[4];
alignas(16) extern const u32 fpuMinFloat[4];
alignas(16) extern u128 fpuClampSaveArea;
// Written at translation time, loaded by the translated DIV_S and SQRT_S.
extern u32 fpuRoundNearestMxcsr;
extern u32 fpuRoundDownMxcsr;

// FCR31 bits and the read-modify-write masks the translations apply to it.
enum : u32 {
    fcrCondition = 0x00800000,
    fcrClearCondition = 0xFF7FFFFF,
    fcrClearInvalidDivide = 0xFFFCFFFF,
    fcrSetInvalid = 0x00020040,
    fcrSetDivide = 0x00010020,
};

// Called from translated code: s in ecx, t in edx; the replaced product or 0.
u32 EEREC_FASTCALL fpuMulHackCheck(u32 s, u32 t);

// The info word of recTemplateCop1.
struct FpuOperands {
    int s, t, d, acc; // XMM registers; -1 where the info word marks the operand absent
    bool sWritten;
    explicit FpuOperands(int info)
        : s((info & 0x04) ? (info >> 8) & 15 : -1), t((info & 0x08) ? (info >> 12) & 15 : -1),
          d((info >> 16) & 15), acc((info & 0x40) ? (info >> 20) & 15 : -1), sWritten(info & 0x10)
    {
    }
    // ACC's register as the destination of the forms that write it (always present then).
    int accDest() const
    {
        pxAssert(acc >= 0);
        return acc;
    }
};

inline int fpuFt()
{
    return (cpuRegs.code >> 16) & 31;
}
inline int fpuFs()
{
    return (cpuRegs.code >> 11) & 31;
}
inline int fpuFd()
{
    return (cpuRegs.code >> 6) & 31;
}

// A scratch XMM register for one emitter: a temporary slot marked needed. When the allocator
// has none (it reports that itself; failure, when given, is written too), a register distinct
// from every one in avoid is borrowed, its contents saved before
// and restored after at run time, so that no operand is overwritten in silence.
class FpuScratchXmm
{
public:
    FpuScratchXmm(const char* failure, std::initializer_list<int> avoid);
    ~FpuScratchXmm();
    DeclareNoncopyableObject(FpuScratchXmm);

    int reg;

private:
    int m_saveDepth; // -1 when the register is an allocated slot
};

// An x86 temporary of the allocator, eax when none can be had.
class FpuScratchX86
{
public:
    explicit FpuScratchX86(const char* failure, int wanted = -1);
    ~FpuScratchX86();
    DeclareNoncopyableObject(FpuScratchX86);

    xHostReg32 reg;

private:
    bool m_allocated;
};

// Each emits code for XMM register numbers known now.
void fpuClamp(int reg);
void fpuFloat2(int reg);
// fpuFloat2's sequence whatever the options say (the compares clamp always).
void fpuSignKeepingClamp(int reg);
void fpuEmitAddSub(int regd, int regt, bool subtract);
void fpuEmitAdd(int regd, int regt);
void fpuEmitSub(int regd, int regt);
void fpuEmitMul(int regd, int regt, bool swapped);
// With the multiply game fix: fpuMulHackCheck of the patterns in sReg (fs) and tReg (ft); its
// answer goes to dest, or multiply's code runs when it has none. eax, ecx and edx are clobbered.
void fpuEmitMulHack(int sReg, int tReg, int dest, const std::function<void()>& multiply);
// Switches the rounding to Nearest (or toward negative infinity) when the setting in force
// rounds otherwise; true when it emitted the switch, which fpuRestoreRounding then undoes.
bool fpuSwitchRounding(bool down);
void fpuRestoreRounding(bool switched);
// The Z flag set when lane 0 of reg is not 0.0 (either signed zero); z is overwritten.
void fpuTestZero(int z, int reg, const xHostReg32& r);
// A set sign bit of lane 0 (-0 too): I and SI, and the magnitude taken in place.
void fpuEmitInvalidIfNegative(int reg, const xHostReg32& k);
// After a zero divisor: I and SI for 0/0, D and SD otherwise.
void fpuFlagZeroDivisor(int z, int dividend, const xHostReg32& r);

void fpuLoadFpr(int xmm, int fpr);
// CVT_W on the full-precision path: the same conversion without the operand clamp.
void fpuEmitFullCvtW();
void fpuFcrAnd(u32 mask);
void fpuFcrOr(u32 bits);
void xLdmxcsr(const void* word);

// The full-precision emitters (FpuFull.cpp) that the entry routines hand to recTemplateCop1
// when that option is on; CVT_S has one emitter for both paths.
struct FpuFullEmitters {
    RecEmitFn add, sub, adda, suba, mul, mula, madd, msub, madda, msuba;
    RecEmitFn div, sqrt, rsqrt, cLt, cLe, cEq, max, min, mov, neg, abs;
};
extern const FpuFullEmitters fpuFullEmitters;
void fpuEmitToDouble(int r);
void fpuEmitToConsoleFloat(int r, bool setFlags, int scratch, bool accForm, bool keepTinyFraction);
void fpuEmitSaturate(int r);
void fpuEmitAddSubAlign(int a, int b);
