// Small functions generated into an executable buffer and called from C++: the bytes must
// not only look right, they must do what the instructions mean. Generated functions follow
// the cdecl convention: arguments at [esp+4], [esp+8], ..., the result in eax, and ebx, esi,
// edi, ebp preserved.
#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

using namespace xSimd;

namespace
{

typedef u32 (*Fn1)(u32);
typedef u32 (*Fn2)(u32, u32);

// Counts from 1, because [esp] holds the return address: arg(2) is [esp+8]. It holds only while
// esp has its value from entry; after a push the offsets are off by four.
xMemOperand arg(int n)
{
    return esp + 4 * n;
}

// Needs a count from 1 to 31, since a count of 0 would shift a 32-bit value by 32, which is
// undefined.
u32 rotl(u32 value, int count)
{
    return value << count | value >> (32 - count);
}

TEST(EmitterExecution, Arithmetic)
{
    ExecBuffer buffer;
    // Computes -rotl((3(a+b) - 16b) ^ 0x5A5A, 3) + 1. For a = 1, b = 2: 9 - 32 = 0xFFFFFFE9, XOR
    // gives 0xFFFFA5B3, the rotation 0xFFFD2D9F, NEG 0x0002D261 and INC 0x0002D262.
    u8* const mix = buffer.BeginWrite();
    xMovRegMem(eax, arg(1));
    xMovRegMem(ecx, arg(2));
    xAluRegReg(xADD, eax, ecx);
    xLeaReg(eax, eax * 3);
    xMovRegReg(edx, ecx);
    xShiftRegImm(xSHL, edx, 4);
    xAluRegReg(xSUB, eax, edx);
    xAluRegImm(xXOR, eax, 0x5A5A);
    xShiftRegImm(xROL, eax, 3);
    xUnaryReg(xNEG, eax);
    xIncDecReg(xINC, eax);
    xRet();

    // Static, so that its address can be written into the code as an absolute operand.
    static u32 remainder;
    u8* const divide = xEmitCursor;
    xMovRegMem(eax, arg(1));
    // DIV divides the 64-bit value edx:eax, so edx must be zero for a 32-bit dividend; a leftover
    // value could overflow the quotient and fault.
    xMovRegImm(edx, 0);
    xUnaryMem(xDIV, xMem32(arg(2)));
    xMovMemReg(xMemOperand(&remainder), edx);
    xRet();

    u8* const signedDivide = xEmitCursor;
    xMovRegMem(eax, arg(1));
    xMovRegMem(ecx, arg(2));
    xMovRegReg(edx, eax);
    // Copies the sign into every bit of edx, as IDIV takes a signed edx:eax. For -7 edx becomes
    // 0xFFFFFFFF, and dividing by 2 gives -3.
    xShiftRegImm(xSAR, edx, 31);
    xUnaryReg(xIDIV, ecx);
    xRet();

    u8* const multiplyHigh = xEmitCursor;
    xMovRegMem(eax, arg(1));
    xUnaryMem(xMUL, xMem32(arg(2)));
    // MUL leaves the high half in edx, while cdecl returns eax. 0x80000000 * 3 is 0x180000000, so
    // the result is 1.
    xMovRegReg(eax, edx);
    xRet();

    // (a < b signed) | (a < b unsigned) << 1 | (a == b) << 2, with SETcc and MOVZX.
    u8* const compare = xEmitCursor;
    xMovRegMem(eax, arg(1));
    xAluRegMem(xCMP, eax, arg(2));
    // SETcc does not change the flags, so all three read the same CMP. For 0xFFFFFFFF and 1 only
    // the signed test holds, giving 1; for 1 and 2 both orderings hold, giving 3.
    xSetccReg(xCondL, al);
    xSetccReg(xCondB, cl);
    xSetccReg(xCondE, dl);
    // Saved because cdecl preserves ebx. The push moves esp, so it comes after the last use of
    // arg().
    xPushReg(ebx);
    // SETcc wrote only the low byte; the extension clears the stale upper 24 bits before the OR.
    xExtendReg8(xMOVZX, eax, al);
    xExtendReg8(xMOVZX, ebx, cl);
    xShiftRegImm(xSHL, ebx, 1);
    xAluRegReg(xOR, eax, ebx);
    xExtendReg8(xMOVZX, ebx, dl);
    xShiftRegImm(xSHL, ebx, 2);
    xAluRegReg(xOR, eax, ebx);
    xPopReg(ebx);
    xRet();

    // a == b ? c : a, by CMOVE; sign-extended bytes and words on the way.
    u8* const select = xEmitCursor;
    xMovRegMem(eax, arg(1));
    xMovRegMem(ecx, arg(2));
    xAluRegReg(xCMP, eax, ecx);
    // MOV leaves the flags alone, so the third argument can be loaded between CMP and CMOVE.
    xMovRegMem(edx, arg(3));
    xCmoveRegReg(eax, edx);
    xRet();

    u8* const extend = xEmitCursor;
    // Reads only the lowest byte of the first slot and the lowest word of the second. For
    // 0x12345678 and 0x9ABCDEF0 that is 120 + -8464 = -8344.
    xExtendMem8(xMOVSX, eax, arg(1));
    xExtendMem16(xMOVSX, ecx, arg(2));
    xAluRegReg(xADD, eax, ecx);
    xRet();
    buffer.Seal();

    // The pairs include equal values, a sum that wraps to zero, and operands whose signed and
    // unsigned order differ.
    const u32 inputs[][2] = {{0, 0},    {1, 2},         {0xFFFFFFFF, 1}, {0x12345678, 0x9ABCDEF0},
                             {1000, 7}, {0x80000000, 3}};
    for (const auto& in : inputs) {
        const u32 a = in[0], b = in[1];
        const u32 expected = -rotl((3 * (a + b) - 16 * b) ^ 0x5A5A, 3) + 1;
        EXPECT_EQ(expected, buffer.At<Fn2>(mix)(a, b)) << a << ", " << b;
        EXPECT_EQ(u32(u64(a) * b >> 32), buffer.At<Fn2>(multiplyHigh)(a, b)) << a << ", " << b;
        // DIV by zero faults, and the C++ expressions would be undefined too.
        if (b != 0) {
            EXPECT_EQ(a / b, buffer.At<Fn2>(divide)(a, b)) << a << ", " << b;
            // The call in the line before stored this value, so the order of the two checks
            // matters.
            EXPECT_EQ(a % b, remainder) << a << ", " << b;
        }
        const u32 lt = s32(a) < s32(b), below = a < b, equal = a == b;
        EXPECT_EQ(lt | below << 1 | equal << 2, buffer.At<Fn2>(compare)(a, b)) << a << ", " << b;
        EXPECT_EQ(a == b ? 77u : a, buffer.At<u32 (*)(u32, u32, u32)>(select)(a, b, 77)) << a << ", " << b;
        EXPECT_EQ(u32(s32(s8(a)) + s32(s16(b))), buffer.At<Fn2>(extend)(a, b)) << a << ", " << b;
    }
    // Both signs are tried, with quotients rounded toward zero: -7 / 2 is -3 and 100 / -3 is -33.
    EXPECT_EQ(u32(-7 / 2), buffer.At<Fn2>(signedDivide)(u32(-7), 2));
    EXPECT_EQ(u32(100 / -3), buffer.At<Fn2>(signedDivide)(100, u32(-3)));
}

// sum(n) = n + (n-1) + ... + 1: a forward skip for n <= 0 and a backward loop.
TEST(EmitterExecution, LoopWithForwardAndBackwardLabels)
{
    ExecBuffer buffer;
    u8* const sum = buffer.BeginWrite();
    xMovRegImm(eax, 0);
    xMovRegMem(ecx, arg(1));
    xTestRegReg(ecx, ecx);
    // The target is not known yet; SetTarget fills in the displacement once the loop has been
    // emitted. Without the skip, n = 0 would be decremented to -1 and the loop would run on
    // through 2^32 values.
    xPendingJump8 skip(xCondLE);
    u8* const loop = xEmitCursor;
    xAluRegReg(xADD, eax, ecx);
    xIncDecReg(xDEC, ecx);
    // Tests the zero flag that DEC has just set, so nothing that changes flags may come between
    // them. For n = 3 the loop adds 3, 2 and 1.
    xJumpTo(xCondNE, loop);
    skip.SetTarget();
    xRet();
    buffer.Seal();

    const struct {
        s32 n;
        // The last row, 65536 * 65537 / 2, no longer fits a signed 32-bit value but does fit u32.
        u32 sum;
    } rows[] = {{0, 0}, {-5, 0}, {1, 1}, {10, 55}, {1000, 500500}, {65536, 2147516416u}};
    for (const auto& row : rows)
        EXPECT_EQ(row.sum, buffer.At<Fn1>(sum)(row.n)) << row.n;
}

u32 timesSevenPlusOne(u32 x)
{
    return x * 7 + 1;
}

TEST(EmitterExecution, JumpTableAndCalls)
{
    static u32 table[4];
    static u32 (*helper)(u32) = timesSevenPlusOne;

    ExecBuffer buffer;
    u8* const dispatch = buffer.BeginWrite();
    xMovRegMem(eax, arg(1));
    // A jump, not a call: the return address of the C++ caller stays on top of the stack, so the
    // RET of the chosen case goes straight back to it. The index is not checked and must be 0 to
    // 3.
    xCallJmpMem(true, eax * 4 + table);
    for (int k = 0; k < 4; ++k) {
        // Each entry takes the cursor just before its case is emitted; k = 3 leads to the code
        // that returns 133.
        table[k] = static_cast<u32>(reinterpret_cast<uptr>(xEmitCursor));
        xMovRegImm(eax, 100 + 11 * k);
        xRet();
    }

    // helper(x) through the pointer, plus helper(x) called directly. The callee may change
    // its argument slot, so the argument is stored again before the second call.
    u8* const twice = xEmitCursor;
    xPushReg(esi);
    // The return address, the saved esi and these 8 bytes add up to 16, so a stack aligned to 16
    // at the caller's call is aligned again for the calls below. The argument x is now at esp +
    // 16, and [esp] is the outgoing slot.
    xAluRegImm(xSUB, esp, 8);
    xMovRegMem(eax, esp + 16);
    xMovMemReg(xMemOperand(esp), eax);
    xCallJmpMem(false, xMemOperand(&helper));
    // The second call may overwrite eax, ecx and edx, but must preserve esi.
    xMovRegReg(esi, eax);
    xMovRegMem(eax, esp + 16);
    xMovMemReg(xMemOperand(esp), eax);
    xCallTo(reinterpret_cast<const void*>(timesSevenPlusOne));
    xAluRegReg(xADD, eax, esi);
    xAluRegImm(xADD, esp, 8);
    xPopReg(esi);
    xRet();
    buffer.Seal();

    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(100 + 11 * k, buffer.At<Fn1>(dispatch)(k));
    for (u32 x : {0u, 1u, 12345u})
        EXPECT_EQ(2 * timesSevenPlusOne(x), buffer.At<Fn1>(twice)(x));
}

TEST(EmitterExecution, SseAndMmxComputations)
{
    // MOVAPS and the SSE arithmetic forms with a memory operand fault on addresses that are not
    // multiples of 16.
    alignas(16) static float a[4] = {1.5f, -2.0f, 3.0f, 4.0f};
    alignas(16) static float b[4] = {2.0f, 0.5f, -1.0f, 8.0f};
    alignas(16) static s32 ints[4] = {1, -2, 0x7FFFFFFF, 40};
    alignas(16) static s32 addend[4] = {10, 20, 1, -40};
    alignas(16) static s32 intsOut[4];
    alignas(8) static s16 words[4] = {1, 2, 0x7FFF, -5};
    alignas(8) static s16 wordsOut[4];

    ExecBuffer buffer;
    // dot(a, b, out): the products summed across the register.
    u8* const dot = buffer.BeginWrite();
    xMovRegMem(eax, arg(1));
    xMovRegMem(ecx, arg(2));
    xMovRegMem(edx, arg(3));
    xMovPackedLoad(MOVAPS, xmm0, xMemOperand(eax));
    // The lanes become 3, -1, -3 and 32.
    xSimdRegMem(MUL.PS, xmm0, xMemOperand(ecx));
    // The register form copies the upper half of xmm0 into the lower half of xmm1, giving -3 and
    // 32. The upper lanes of xmm1 keep old values, which do not reach the result.
    xSimdRegRegOpcodeOnly(MOVLPS, xmm1, xmm0); // MOVHLPS
    xSimdRegReg(ADD.PS, xmm0, xmm1);
    xMovapsRegReg(MOVAPS, xmm1, xmm0);
    // 0x55 selects lane 1 for every position. Lanes 0 and 1 of the sum are 0 and 31, so the scalar
    // add below yields 31.
    xShufpsRegReg(xmm1, xmm1, 0x55);
    xSimdRegReg(ADD.SS, xmm0, xmm1);
    xMovssMemReg(xMemOperand(edx), xmm0);
    xRet();

    // Integer lanes: (ints + addend) reversed by PSHUFD.
    u8* const reverseSum = xEmitCursor;
    xMovPackedLoad(MOVDQA, xmm2, xMemOperand(ints));
    xSimdRegMem(PADDD, xmm2, xMemOperand(addend));
    // 0x1B is 00 01 10 11 in binary, so lane i receives lane 3 - i. The sums 11, 18, 0x80000000
    // and 0 are stored in the opposite order.
    xSimdRegRegImm(PSHUFD, xmm3, xmm2, 0x1B);
    xMovPackedStore(MOVDQU, xMemOperand(intsOut), xmm3);
    xRet();

    // MMX: saturating word adds, then EMMS.
    u8* const saturate = xEmitCursor;
    xMovqMmxMem(mm0, xMemOperand(words));
    // Doubles each word with signed saturation: 0x7FFF stays 0x7FFF instead of wrapping to -2.
    xSimdRegRegNoPrefix(PADDSW, mm0, mm0);
    xMovqMemMmx(xMemOperand(wordsOut), mm0);
    // MMX registers share the x87 register stack; without EMMS, later x87 code would find its
    // stack marked full.
    xEmms();
    xRet();
    buffer.Seal();

    float out = 0;
    buffer.At<void (*)(const float*, const float*, float*)>(dot)(a, b, &out);
    EXPECT_EQ(1.5f * 2.0f + -2.0f * 0.5f + 3.0f * -1.0f + 4.0f * 8.0f, out);

    buffer.At<void (*)()>(reverseSum)();
    const s32 sums[4] = {11, 18, s32(0x80000000), 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sums[3 - i], intsOut[i]) << i;

    buffer.At<void (*)()>(saturate)();
    const s16 saturated[4] = {2, 4, 0x7FFF, -10};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saturated[i], wordsOut[i]) << i;
}

TEST(EmitterExecution, Sse41Forms)
{
    x86HostInfo host = {};
    host.QueryCpuid();
    // Executing these instructions on a host without SSE4.1 would raise an invalid-opcode fault.
    if (!(host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";

    alignas(16) static s32 a[4] = {3, -7, 100000, -2};
    alignas(16) static s32 b[4] = {5, 6, 100000, -9};
    alignas(16) static s32 out[4];
    alignas(4) static u8 bytes[4] = {0x80, 0x7F, 0xFF, 0x01};
    alignas(16) static s32 widened[4];

    ExecBuffer buffer;
    u8* const minProduct = buffer.BeginWrite();
    xMovPackedLoad(MOVAPS, xmm0, xMemOperand(a));
    // Copied before PMULLD overwrites xmm0, as the minimum needs the original lanes.
    xMovapsRegReg(MOVAPS, xmm1, xmm0);
    xSimdRegMem(PMULLD, xmm0, xMemOperand(b));
    xSimdRegMem(PMINSD, xmm1, xMemOperand(b));
    // The products are 15, -42, an overflowed value and 18, and the minima 3, -7, 100000 and -9.
    // Blending gives 3, -42, 100000 and 18.
    xSimdRegRegImm(BLENDPS, xmm0, xmm1, 0x5); // lanes 0 and 2 from the minimum
    xMovPackedStore(MOVAPS, xMemOperand(out), xmm0);
    // Returns lane 0 of the minima, which is 3, in eax.
    xSimd66RegRegImm0(PEXTRD, xmm1, eax);
    xRet();

    u8* const widen = xEmitCursor;
    xPmovxBdRegMem(PMOVSX, xmm2, xMemOperand(bytes));
    xMovPackedStore(MOVAPS, xMemOperand(widened), xmm2);
    xRet();
    buffer.Seal();

    EXPECT_EQ(3u, buffer.At<u32 (*)()>(minProduct)());
    const s32 expected[4] = {3, -42, 100000, 18};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], out[i]) << i;

    buffer.At<void (*)()>(widen)();
    const s32 signExtended[4] = {-128, 127, -1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(signExtended[i], widened[i]) << i;
}

// count(x) = x == 0 ? 0 : n, with the n increments skipped by a self-sizing jump.
TEST(EmitterExecution, SelfSizingJumpGrowsFromShortToLong)
{
    // A short jump reaches at most 127 bytes forward: 42 increments take 126 (0x7E) and still fit,
    // while 43 take 129 and need the long form.
    const struct {
        int increments; // three bytes each
        Bytes branch;   // the first bytes of the finished jump
    } rows[] = {{3, {0x74, 0x09}}, {42, {0x74, 0x7E}}, {43, {0x0F, 0x84}}, {60, {0x0F, 0x84}}};
    for (const auto& row : rows) {
        ExecBuffer buffer;
        u8* const count = buffer.BeginWrite();
        xMovRegImm(eax, 0);
        xAluMemImm(xCMP, xMem32(arg(1)), 0);
        u8* const jump = xEmitCursor;
        {
            // The jump is completed when skip goes out of scope, so the block must end exactly
            // where the jump should land.
            xAutoJump skip(xCondE);
            for (int i = 0; i < row.increments; ++i)
                xAluRegImm(xADD, eax, 1);
        }
        xRet();
        buffer.Seal();

        // Two bytes are the whole short jump but only the opcode of the long one, whose
        // displacement is checked by the calls below.
        EXPECT_EQ(hexBytes(row.branch), hexBytes(Bytes(jump, jump + 2))) << row.increments;
        EXPECT_EQ(0u, buffer.At<Fn1>(count)(0)) << row.increments;
        EXPECT_EQ(u32(row.increments), buffer.At<Fn1>(count)(1)) << row.increments;
    }
}

// Branches whose displacement is written after the target is known.
TEST(EmitterExecution, PatchedDisplacements)
{
    ExecBuffer buffer;
    // xJeRel32 patched by hand: x == 0 ? 2 : 1
    u8* const rel32 = buffer.BeginWrite();
    xAluMemImm(xCMP, xMem32(arg(1)), 0);
    // Returns the address of the 4-byte displacement, which holds 0 until it is patched.
    s32* const patch = xJeRel32(0);
    xMovRegImm(eax, 1);
    xRet();
    // A relative jump counts from the end of its displacement field, so the distance is measured
    // from patch + 1. It must be stored before Seal makes the page read-only.
    u8* const target = xEmitCursor;
    xMovRegImm(eax, 2);
    xRet();
    *patch = static_cast<s32>(target - reinterpret_cast<u8*>(patch + 1));

    // A 4-byte pending JNE and a raw short JNE closed by xSetJump8: x != 0 ? 3 : 4
    u8* const pending = xEmitCursor;
    xMovRegMem(ecx, arg(1));
    xTestRegReg(ecx, ecx);
    xPendingJump notZero(4, xCondNE);
    xMovRegImm(eax, 4);
    xRet();
    notZero.SetTarget();
    xMovRegImm(eax, 3);
    xRet();

    u8* const raw = xEmitCursor;
    xMovRegMem(ecx, arg(1));
    xTestRegReg(ecx, ecx);
    xEmitByte(0x75);
    // Remembers where the placeholder byte goes, since xSetJump8 needs that address later.
    u8* const displacement = xEmitCursor;
    xEmitByte(0);
    xMovRegImm(eax, 4);
    xRet();
    // Called while the cursor stands at the jump's target, before the code for the nonzero case is
    // emitted.
    xSetJump8(displacement);
    xMovRegImm(eax, 3);
    xRet();
    buffer.Seal();

    EXPECT_EQ(2u, buffer.At<Fn1>(rel32)(0));
    EXPECT_EQ(1u, buffer.At<Fn1>(rel32)(9));
    for (u8* fn : {pending, raw}) {
        EXPECT_EQ(4u, buffer.At<Fn1>(fn)(0));
        // 0x100 has a zero low byte, so a test of cl alone would wrongly return 4.
        EXPECT_EQ(3u, buffer.At<Fn1>(fn)(0x100));
    }
}

} // namespace
