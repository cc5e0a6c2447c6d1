#include "core/vu/VuFdivEfu.h"

#include <cmath>

#include "core/vu/VuFields.h"
#include "core/vu/VuFloat.h"

namespace
{
using VuFloat::floatMax;
using VuFloat::magnitudeBits;
using VuFloat::signBit;

// Status bits of the divide unit.
const u32 statusInvalid = 0x010;
const u32 statusDivide = 0x020;

// fs with its field in bits 21-22, ft with its field in bits 23-24.
u32 fsOperand(const VuCoreState& vu)
{
    const u32 w = vu.currentWord;
    return vuFloatClampBits(vu.VF[vuFs(w)].UL[vuFsf(w)]);
}
u32 ftOperand(const VuCoreState& vu)
{
    const u32 w = vu.currentWord;
    return vuFloatClampBits(vu.VF[vuFt(w)].UL[vuFtf(w)]);
}
// One field of fs, clamped, for the vector forms.
double fsField(const VuCoreState& vu, u32 field)
{
    return vuFloatClamp(vu.VF[vuFs(vu.currentWord)].UL[field]);
}

double value(u32 bits)
{
    return bitCast<float>(bits);
}
bool isZero(u32 bits)
{
    return (bits & magnitudeBits) == 0;
}
// Below zero; -0 is not.
bool isNegative(u32 bits)
{
    return (bits & signBit) && !isZero(bits);
}
u32 signOf(u32 a, u32 b)
{
    return (a ^ b) & signBit;
}

// I and D of the instruction before move into IS and DS (OR-ed, unlike the FMAC rebuild), and
// I and D themselves start clear.
void fdivStatusStep(VuCoreState& vu)
{
    const u32 status = vu.nextStatusFlags;
    vu.nextStatusFlags = (status | ((status & ~0xFu) << 6)) & 0xFCF;
}

// Of a value that is not below zero; the root of -0 is -0.
u32 rootOf(u32 bits)
{
    return vuRoundToSingle(std::sqrt(value(bits)));
}
// Zero stays as it is, keeping its sign; anything else becomes 1 / value, rounded.
u32 reciprocalOrZero(u32 bits)
{
    return isZero(bits) ? bits : vuRoundToSingle(1.0 / value(bits));
}

// x*x + y*y + z*z of fs, in the order the unit adds them, rounded once.
u32 squareSum(const VuCoreState& vu)
{
    const double x = fsField(vu, 0), y = fsField(vu, 1), z = fsField(vu, 2);
    return vuRoundToSingle((y * y + x * x) + z * z);
}

// The angle of (x, other); +0 for x = 0 whatever the other holds.
u32 angle(const VuCoreState& vu, u32 other)
{
    const u32 x = vuFloatClampBits(vu.VF[vuFs(vu.currentWord)].UL[0]);
    if (isZero(x)) return 0;
    return vuRoundToSingle(std::atan2(fsField(vu, other), value(x)));
}

void setEfu(VuCoreState& vu, u32 bits)
{
    vu.efuResult.UL[0] = bits;
}
} // namespace

// A zero or denormal divisor gives the largest value of the quotient's sign without dividing:
// I when the dividend is zero too, else D. Quotients are clamped into the finite range.
template <VuCoreState& vu> void vuOpDIV()
{
    const u32 n = fsOperand(vu);
    const u32 d = ftOperand(vu);
    fdivStatusStep(vu);
    if (isZero(d)) {
        vu.nextStatusFlags |= isZero(n) ? statusInvalid : statusDivide;
        vu.divResult.UL[0] = signOf(n, d) | floatMax;
        return;
    }
    vu.divResult.UL[0] = vuFloatClampBits(vuRoundToSingle(value(n) / value(d)));
}

// The root of the magnitude; a negative operand sets I.
template <VuCoreState& vu> void vuOpSQRT()
{
    const u32 v = ftOperand(vu);
    fdivStatusStep(vu);
    if (isNegative(v)) vu.nextStatusFlags |= statusInvalid;
    vu.divResult.UL[0] = vuFloatClampBits(rootOf(v & magnitudeBits));
}

template <VuCoreState& vu> void vuOpRSQRT()
{
    const u32 n = fsOperand(vu);
    const u32 d = ftOperand(vu);
    fdivStatusStep(vu);
    if (isZero(d)) {
        vu.nextStatusFlags |= statusDivide;
        if (isZero(n)) {
            vu.nextStatusFlags |= statusInvalid;
            vu.divResult.UL[0] = signOf(n, d);
        } else {
            vu.divResult.UL[0] = signOf(n, d) | floatMax;
        }
        return;
    }
    if (isNegative(d)) vu.nextStatusFlags |= statusInvalid;
    vu.divResult.UL[0] = vuFloatClampBits(vuRoundToSingle(value(n) / value(rootOf(d & magnitudeBits))));
}

template <VuCoreState& vu> void vuOpWAITQ() {}
template <VuCoreState& vu> void vuOpWAITP() {}

// EFU results are not clamped: an overflow leaves an infinity in P, an underflow a denormal.
template <VuCoreState& vu> void vuOpESADD()
{
    setEfu(vu, squareSum(vu));
}
template <VuCoreState& vu> void vuOpERSADD()
{
    setEfu(vu, reciprocalOrZero(squareSum(vu)));
}
template <VuCoreState& vu> void vuOpELENG()
{
    setEfu(vu, rootOf(squareSum(vu)));
}
template <VuCoreState& vu> void vuOpERLENG()
{
    setEfu(vu, reciprocalOrZero(rootOf(squareSum(vu))));
}
template <VuCoreState& vu> void vuOpEATANxy()
{
    setEfu(vu, angle(vu, 1));
}
template <VuCoreState& vu> void vuOpEATANxz()
{
    setEfu(vu, angle(vu, 2));
}
template <VuCoreState& vu> void vuOpESUM()
{
    const double x = fsField(vu, 0), y = fsField(vu, 1), z = fsField(vu, 2), w = fsField(vu, 3);
    setEfu(vu, vuRoundToSingle(((y + x) + z) + w));
}
template <VuCoreState& vu> void vuOpERCPR()
{
    setEfu(vu, reciprocalOrZero(fsOperand(vu)));
}
// Negative operands come back as they are.
template <VuCoreState& vu> void vuOpESQRT()
{
    const u32 v = fsOperand(vu);
    setEfu(vu, isNegative(v) ? v : rootOf(v));
}
template <VuCoreState& vu> void vuOpERSQRT()
{
    const u32 v = fsOperand(vu);
    setEfu(vu, isNegative(v) ? v : reciprocalOrZero(rootOf(v)));
}
template <VuCoreState& vu> void vuOpESIN()
{
    setEfu(vu, vuRoundToSingle(std::sin(value(fsOperand(vu)))));
}
template <VuCoreState& vu> void vuOpEATAN()
{
    setEfu(vu, vuRoundToSingle(std::atan(value(fsOperand(vu)))));
}
// e to the power of minus the operand.
template <VuCoreState& vu> void vuOpEEXP()
{
    setEfu(vu, vuRoundToSingle(std::exp(-value(fsOperand(vu)))));
}

// P as it stands: MFP does not wait for an EFU result still in flight.
template <VuCoreState& vu> void vuOpMFP()
{
    const u32 w = vu.currentWord;
    const u32 ft = vuFt(w);
    if (ft == 0) return;
    for (u32 f = 0; f < 4; ++f) {
        if (vuDestHas(w, f)) vu.VF[ft].UL[f] = vu.VI[REG_P].UL;
    }
}

// The step tables of both units and the COP2 routines name these.
template void vuOpDIV<VU0>();
template void vuOpSQRT<VU0>();
template void vuOpRSQRT<VU0>();
template void vuOpWAITQ<VU0>();
template void vuOpESADD<VU0>();
template void vuOpERSADD<VU0>();
template void vuOpELENG<VU0>();
template void vuOpERLENG<VU0>();
template void vuOpEATANxy<VU0>();
template void vuOpEATANxz<VU0>();
template void vuOpESUM<VU0>();
template void vuOpERCPR<VU0>();
template void vuOpESQRT<VU0>();
template void vuOpERSQRT<VU0>();
template void vuOpESIN<VU0>();
template void vuOpEATAN<VU0>();
template void vuOpEEXP<VU0>();
template void vuOpWAITP<VU0>();
template void vuOpMFP<VU0>();
template void vuOpDIV<VU1>();
template void vuOpSQRT<VU1>();
template void vuOpRSQRT<VU1>();
template void vuOpWAITQ<VU1>();
template void vuOpESADD<VU1>();
template void vuOpERSADD<VU1>();
template void vuOpELENG<VU1>();
template void vuOpERLENG<VU1>();
template void vuOpEATANxy<VU1>();
template void vuOpEATANxz<VU1>();
template void vuOpESUM<VU1>();
template void vuOpERCPR<VU1>();
template void vuOpESQRT<VU1>();
template void vuOpERSQRT<VU1>();
template void vuOpESIN<VU1>();
template void vuOpEATAN<VU1>();
template void vuOpEEXP<VU1>();
template void vuOpWAITP<VU1>();
template void vuOpMFP<VU1>();
