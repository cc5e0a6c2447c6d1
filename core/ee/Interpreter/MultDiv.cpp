// Multiply and divide on the two HI/LO pipelines, and the HI/LO moves. Pipeline 0 owns the low
// doublewords of HI and LO, pipeline 1 the high ones.
#include <climits>

#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"

namespace EeInterp
{

namespace
{

enum Pipeline : int { pipe0 = 0, pipe1 = 1 };

// Each half of the 64-bit result is sign-extended on its own, also for the unsigned forms.
void setHiLo(int pipe, u64 result)
{
    cpuRegs.lo._u64[pipe] = signExtend32(static_cast<u32>(result));
    cpuRegs.hi._u64[pipe] = signExtend32(static_cast<u32>(result >> 32));
}

template <bool Signed> u64 product()
{
    if (Signed) return static_cast<u64>(static_cast<s64>(gprS32(opRs())) * gprS32(opRt()));
    return static_cast<u64>(gprU32(opRs())) * gprU32(opRt());
}

// The pipeline's accumulator: HI's and LO's low words, LO's taken unsigned.
u64 accumulator(int pipe)
{
    return (static_cast<u64>(cpuRegs.hi._u32[pipe * 2]) << 32) | cpuRegs.lo._u32[pipe * 2];
}

// The multiplies also hand the new LO to rd.
template <bool Signed, int Pipe> void multiply()
{
    setHiLo(Pipe, product<Signed>());
    setGpr64(opRd(), cpuRegs.lo._u64[Pipe]);
}

template <bool Signed, int Pipe> void multiplyAdd()
{
    setHiLo(Pipe, accumulator(Pipe) + product<Signed>());
    setGpr64(opRd(), cpuRegs.lo._u64[Pipe]);
}

// Never faults: division by zero and INT_MIN / -1 have results of their own.
template <int Pipe> void divideSigned()
{
    const s32 dividend = gprS32(opRs());
    const s32 divisor = gprS32(opRt());
    u64& lo = cpuRegs.lo._u64[Pipe];
    u64& hi = cpuRegs.hi._u64[Pipe];
    if (dividend == INT32_MIN && divisor == -1) {
        lo = signExtend32(0x80000000);
        hi = 0;
    } else if (divisor == 0) {
        lo = dividend < 0 ? 1 : ~0ull;
        hi = signExtend32(static_cast<u32>(dividend));
    } else {
        lo = signExtend32(static_cast<u32>(dividend / divisor));
        hi = signExtend32(static_cast<u32>(dividend % divisor));
    }
}

template <int Pipe> void divideUnsigned()
{
    const u32 dividend = gprU32(opRs());
    const u32 divisor = gprU32(opRt());
    u64& lo = cpuRegs.lo._u64[Pipe];
    u64& hi = cpuRegs.hi._u64[Pipe];
    if (divisor == 0) {
        lo = ~0ull;
        hi = signExtend32(dividend);
    } else {
        lo = signExtend32(dividend / divisor);
        hi = signExtend32(dividend % divisor);
    }
}

} // namespace

void MFHI()
{
    setGpr64(opRd(), cpuRegs.hi._u64[pipe0]);
}
void MFLO()
{
    setGpr64(opRd(), cpuRegs.lo._u64[pipe0]);
}
// Written also from r0, which clears them.
void MTHI()
{
    cpuRegs.hi._u64[pipe0] = gprU64(opRs());
}
void MTLO()
{
    cpuRegs.lo._u64[pipe0] = gprU64(opRs());
}
void MFHI1()
{
    setGpr64(opRd(), cpuRegs.hi._u64[pipe1]);
}
void MFLO1()
{
    setGpr64(opRd(), cpuRegs.lo._u64[pipe1]);
}
void MTHI1()
{
    cpuRegs.hi._u64[pipe1] = gprU64(opRs());
}
void MTLO1()
{
    cpuRegs.lo._u64[pipe1] = gprU64(opRs());
}

void MULT()
{
    multiply<true, pipe0>();
}
void MULTU()
{
    multiply<false, pipe0>();
}
void MULT1()
{
    multiply<true, pipe1>();
}
void MULTU1()
{
    multiply<false, pipe1>();
}
void MADD()
{
    multiplyAdd<true, pipe0>();
}
void MADDU()
{
    multiplyAdd<false, pipe0>();
}
void MADD1()
{
    multiplyAdd<true, pipe1>();
}
void MADDU1()
{
    multiplyAdd<false, pipe1>();
}

void DIV()
{
    divideSigned<pipe0>();
}
void DIVU()
{
    divideUnsigned<pipe0>();
}
void DIV1()
{
    divideSigned<pipe1>();
}
void DIVU1()
{
    divideUnsigned<pipe1>();
}

} // namespace EeInterp
