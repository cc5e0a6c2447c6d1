// Operands, their normalisation and the shared ModRM/SIB/displacement rules.
#include <thread>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

namespace
{

// Follows operands from construction to encoding: register numbers and widths, address
// expressions, their canonical form as memory operands, and the ModRM, SIB, displacement and
// immediate bytes written for them. The first tests only read fields of the operand objects. Later
// ones pass small lambdas to helpers that compare what they emit with GNU as or with bytes worked
// out by hand. Emission goes through xEmitCursor, and the last test shows that two threads can
// emit at once because each has its own.
TEST(EmitterOperands, WidthsFollowTheOperandClass)
{
    EXPECT_EQ(1, xHostReg8::OperandSize());
    EXPECT_EQ(2, xHostReg16::OperandSize());
    EXPECT_EQ(4, xHostReg32::OperandSize());
    EXPECT_EQ(8, xHostRegMMX::OperandSize());
    EXPECT_EQ(16, xHostRegXMM::OperandSize());
    // An address alone has no width, shown as 0; xMemSized below gets one at run time, from a
    // typed operand or from an explicit number.
    EXPECT_EQ(0, xMemOperand::OperandSize());
    EXPECT_EQ(1, xMem8::OperandSize());
    EXPECT_EQ(2, xMem16::OperandSize());
    EXPECT_EQ(4, xMem32::OperandSize());
    EXPECT_EQ(8, xMem64::OperandSize());
    EXPECT_EQ(16, xMem128::OperandSize());
    EXPECT_EQ(2, xMemSized(xMem16(eax)).OperandSize());
    EXPECT_EQ(4, xMemSized(xMemOperand(eax), 4).OperandSize());
}

TEST(EmitterOperands, RegistersCarryTheHardwareNumbers)
{
    const xHostReg regs32[] = {eax, ecx, edx, ebx, esp, ebp, esi, edi};
    const xHostReg regs16[] = {ax, cx, dx, bx, sp, bp, si, di};
    // Numbers 4 to 7 are ah, ch, dh and bh here but esp to edi in the 32-bit row, so an Id
    // identifies a register only together with its width.
    const xHostReg regs8[] = {al, cl, dl, bl, ah, ch, dh, bh};
    const xHostReg mmx[] = {mm0, mm1, mm2, mm3, mm4, mm5, mm6, mm7};
    const xHostReg xmm[] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(i, regs32[i].Id);
        EXPECT_EQ(i, regs16[i].Id);
        EXPECT_EQ(i, regs8[i].Id);
        EXPECT_EQ(i, mmx[i].Id);
        EXPECT_EQ(i, xmm[i].Id);
    }
    // Two different negative numbers: -2 for a register never assigned, -1 for one that is absent,
    // which is what the base and index columns of the tables below use.
    EXPECT_EQ(-2, xHostReg32().Id) << "a register no constructor assigned";
    EXPECT_EQ(-1, xHostReg32::Empty().Id);
    EXPECT_TRUE(xHostReg32::Empty().IsEmpty());
}

TEST(EmitterOperands, AddressExpressionsAddRegisters)
{
    // Factor is still a plain multiplier here, so 3 is allowed. Only an index can be scaled, hence
    // a register repeated as base moves to the index: (8 + edx) + edx ends with no base and edx at
    // factor 2. A new register goes to the free base, so (ecx + 4) + edx keeps ecx as index.
    struct Row {
        const char* why;
        xAddrExpr expr;
        int base, index, factor;
        s32 displacement;
    } rows[] = {
        {"a displacement alone", xAddrExpr(0x40), -1, -1, 1, 0x40},
        {"one register is held as the index", ecx + 8, -1, 1, 1, 8},
        {"a scaled register", ecx * 4, -1, 1, 4, 0},
        {"two registers: base and index", ebx + esi, 3, 6, 1, 0},
        {"the index again raises the factor", (ecx * 2) + ecx, -1, 1, 3, 0},
        {"the same register held as index twice", (ecx + 4) + ecx, -1, 1, 2, 4},
        {"a register after a displacement becomes the base", xAddrExpr(8) + edx, 2, -1, 1, 8},
        {"the same register held as base twice", (xAddrExpr(8) + edx) + edx, -1, 2, 2, 8},
        // base ebx, index esi; ebx again must keep esi in the address: esi + ebx*2.
        {"the base again next to an index", (ebx + esi) + ebx, 6, 3, 2, 0},
        {"a second register next to one index", (ecx + 4) + edx, 2, 1, 1, 4},
        {"displacements add up", (ecx + 4) + 12 - 2, -1, 1, 1, 14},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.base, row.expr.Base.Id) << row.why;
        EXPECT_EQ(row.index, row.expr.Index.Id) << row.why;
        EXPECT_EQ(row.factor, row.expr.Factor) << row.why;
        EXPECT_EQ(row.displacement, row.expr.Displacement) << row.why;
    }
}

TEST(EmitterOperands, NormaliseBringsOperandsIntoCanonicalForm)
{
    // The scale is a shift count from 0 to 3, not a factor. The hardware has no factor 5, so ecx *
    // 5 is split into ecx + (ecx << 2), with ecx in both fields. For esp, index number 4 means no
    // index in a SIB byte, so base and index 4 address plain [esp]. The fields are read right
    // after construction, so the canonical form must exist before anything is emitted.
    struct Row {
        const char* why;
        xMemOperand mem;
        int base, index, scale;
        bool needsSib;
    } rows[] = {
        {"absolute", xMemOperand(uptr(0x1000)), -1, -1, 0, false},
        {"one register lives in the index", xMemOperand(ecx), -1, 1, 0, false},
        {"register plus displacement", xMemOperand(ecx + 8), -1, 1, 0, false},
        {"[esp] keeps esp as base and index", xMemOperand(esp), 4, 4, 0, true},
        {"[esp+8] likewise", xMemOperand(esp + 8), 4, 4, 0, true},
        {"factor 2 becomes shift 1", xMemOperand(eax * 2), -1, 0, 1, true},
        {"factor 4 becomes shift 2", xMemOperand(eax * 4), -1, 0, 2, true},
        {"factor 8 becomes shift 3", xMemOperand(eax * 8), -1, 0, 3, true},
        {"factor 1 alone is a plain register", xMemOperand(eax * 1), -1, 0, 0, false},
        {"factor 3 is base plus index*2", xMemOperand(ecx * 3), 1, 1, 1, true},
        {"factor 5 is base plus index*4", xMemOperand(ecx * 5), 1, 1, 2, true},
        {"factor 9 is base plus index*8", xMemOperand(edx * 9 + 8), 2, 2, 3, true},
        {"base and index", xMemOperand(ebx + esi), 3, 6, 0, true},
        {"all four fields", xMemOperand(ebx, esi, 4, 16), 3, 6, 2, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.base, row.mem.Base.Id) << row.why;
        EXPECT_EQ(row.index, row.mem.Index.Id) << row.why;
        EXPECT_EQ(row.scale, row.mem.Scale) << row.why;
        EXPECT_EQ(row.needsSib, row.mem.NeedsSib()) << row.why;
    }
}

// AddDisp4 changes the operand in place: 8 + 4 gives 12, and ebx stays in the index field.
TEST(EmitterOperands, AddDisp4AddressesTheNextWord)
{
    xMem32 mem(ebx + 8);
    mem.AddDisp4();
    EXPECT_EQ(12, mem.Displacement);
    xMemOperand plain = mem; // back into an address record without a width
    EXPECT_EQ(3, plain.Index.Id);
    EXPECT_EQ(12, plain.Displacement);
}

// Every addressing shape through one instruction (MOV ecx, r/m32: 8B /r), against GNU as.
TEST(EmitterOperands, AddressingShapesMatchTheAssembler)
{
    // Only the address value is used, as the displacement 0x2000; nothing is read through the
    // pointer.
    const u8* table = reinterpret_cast<const u8*>(0x2000);
    // Many rows sit on the borders between encodings. Displacements from -128 to 127 take one
    // byte, others four, and zero is left out where possible. It must be written for ebp as base,
    // since mode 0 with that number means an absolute address. A scaled index without a base, such
    // as eax*4, takes a four-byte displacement even for zero. esp as base requires a SIB byte.
    expectMatchesGnuAs({
        {"mov ecx, dword ptr [0x1000]", [] { xMovRegMem(ecx, xMemOperand(uptr(0x1000))); }},
        {"mov ecx, dword ptr [0]", [] { xMovRegMem(ecx, xMemOperand(uptr(0))); }},
        {"mov ecx, dword ptr [0x80000000]", [] { xMovRegMem(ecx, xMemOperand(uptr(0x80000000))); }},
        {"mov ecx, [eax]", [] { xMovRegMem(ecx, xMemOperand(eax)); }},
        {"mov ecx, [edi+0]", [] { xMovRegMem(ecx, edi + 0); }},
        {"mov ecx, [eax+8]", [] { xMovRegMem(ecx, eax + 8); }},
        {"mov ecx, [eax+127]", [] { xMovRegMem(ecx, eax + 127); }},
        {"mov ecx, [eax+128]", [] { xMovRegMem(ecx, eax + 128); }},
        {"mov ecx, [eax-128]", [] { xMovRegMem(ecx, eax - 128); }},
        {"mov ecx, [eax-129]", [] { xMovRegMem(ecx, eax - 129); }},
        {"mov ecx, [esi+0x12345678]", [] { xMovRegMem(ecx, esi + 0x12345678); }},
        {"mov ecx, [esp]", [] { xMovRegMem(ecx, xMemOperand(esp)); }},
        {"mov ecx, [esp+8]", [] { xMovRegMem(ecx, esp + 8); }},
        {"mov ecx, [esp+0x100]", [] { xMovRegMem(ecx, esp + 0x100); }},
        {"mov ecx, [esp-4]", [] { xMovRegMem(ecx, esp - 4); }},
        {"mov ecx, [ebp]", [] { xMovRegMem(ecx, xMemOperand(ebp)); }},
        {"mov ecx, [ebp+8]", [] { xMovRegMem(ecx, ebp + 8); }},
        {"mov ecx, [ebp+0x100]", [] { xMovRegMem(ecx, ebp + 0x100); }},
        {"mov ecx, [eax*4]", [] { xMovRegMem(ecx, eax * 4); }},
        {"mov ecx, [eax*4+16]", [] { xMovRegMem(ecx, eax * 4 + 16); }},
        {"mov ecx, [ebp*2]", [] { xMovRegMem(ecx, ebp * 2); }},
        {"mov ecx, [edi*8-0x1000]", [] { xMovRegMem(ecx, edi * 8 - 0x1000); }},
        {"mov ecx, [eax*4+0x2000]", [table] { xMovRegMem(ecx, eax * 4 + table); }},
        {"mov ecx, [eax+ebx]", [] { xMovRegMem(ecx, eax + ebx); }},
        {"mov ecx, [eax+ebx*2+8]", [] { xMovRegMem(ecx, xMemOperand(eax, ebx, 2, 8)); }},
        {"mov ecx, [eax+ebx*8+0x400]", [] { xMovRegMem(ecx, xMemOperand(eax, ebx, 8, 0x400)); }},
        {"mov ecx, [esp+eax*4]", [] { xMovRegMem(ecx, xMemOperand(esp, eax, 4, 0)); }},
        {"mov ecx, [ebp+esi*2]", [] { xMovRegMem(ecx, xMemOperand(ebp, esi, 2, 0)); }},
        {"mov ecx, [ebp+esi]", [] { xMovRegMem(ecx, ebp + esi); }},
        {"mov ecx, [ebp+esi*2+0x200]", [] { xMovRegMem(ecx, xMemOperand(ebp, esi, 2, 0x200)); }},
        {"mov ecx, [ecx+ecx*2]", [] { xMovRegMem(ecx, ecx * 3); }},
        {"mov ecx, [eax+eax*4+0x100]", [] { xMovRegMem(ecx, eax * 5 + 0x100); }},
        {"mov ecx, [edx+edx*8+8]", [] { xMovRegMem(ecx, edx * 9 + 8); }},
        {"mov ecx, [ebp+ebp*2]", [] { xMovRegMem(ecx, ebp * 3); }},
        {"mov ecx, [esi+ebx*2]", [] { xMovRegMem(ecx, (ebx + esi) + ebx); }},
        // The field is the reg operand of the instruction, here for every register.
        {"mov esp, [eax]\nmov edi, [edx+4]\nmov ebp, [esp]",
         [] {
             // Three instructions form one case, so their bytes are compared as one run; the reg
             // field takes 4, 7 and 5.
             xMovRegMem(esp, xMemOperand(eax));
             xMovRegMem(edi, edx + 4);
             xMovRegMem(ebp, xMemOperand(esp));
         }},
    });
}

// The encoding rules' own bytes for the addressing edge cases, worked out by hand.
TEST(EmitterOperands, AddressingEdgeCasesGiveThePartsBytes)
{
    // ModRM is mode << 6 | reg << 3 | rm, and SIB is scale << 6 | index << 3 | base. So [ebp]
    // gives 1 << 6 | 5 = 0x45, and edx*9 gives the SIB 3 << 6 | 2 << 3 | 2 = 0xD2. xEmitModRmMem
    // takes the operand first and the reg field second, while xEmitModRmRegReg(2, 5) puts 2 in reg
    // and 5 in rm, giving 0xD5.
    expectHandBytes({
        {"[ebp]: mode 1 and a zero byte", [] { xEmitModRmMem(xMemOperand(ebp), 0); }, {0x45, 0x00}},
        {"[ebp+0x100]: mode 2 and four bytes",
         [] { xEmitModRmMem(ebp + 0x100, 0); },
         {0x85, 0x00, 0x01, 0x00, 0x00}},
        {"[esp]: SIB 0x24", [] { xEmitModRmMem(xMemOperand(esp), 0); }, {0x04, 0x24}},
        {"[esp+8]: SIB 0x24 and a byte", [] { xEmitModRmMem(esp + 8, 0); }, {0x44, 0x24, 0x08}},
        {"[eax*4]: ModRM 04, SIB 85, 32-bit zero",
         [] { xEmitModRmMem(eax * 4, 0); },
         {0x04, 0x85, 0x00, 0x00, 0x00, 0x00}},
        {"[ecx*3]: base and index ecx, scale 1", [] { xEmitModRmMem(ecx * 3, 0); }, {0x04, 0x49}},
        {"[edx*9+8]: base and index edx, scale 3, one byte",
         [] { xEmitModRmMem(edx * 9 + 8, 0); },
         {0x44, 0xD2, 0x08}},
        {"-128 takes one byte", [] { xEmitModRmMem(eax - 128, 0); }, {0x40, 0x80}},
        {"-129 takes four", [] { xEmitModRmMem(eax - 129, 0); }, {0x80, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"absolute 0 still writes four zero bytes",
         [] { xEmitModRmMem(xMemOperand(uptr(0)), 2); },
         {0x15, 0x00, 0x00, 0x00, 0x00}},
        {"the reg field", [] { xEmitModRmMemReg(xMemOperand(ebx), edi); }, {0x3B}},
        {"register-direct", [] { xEmitModRmRegReg(2, 5); }, {0xD5}},
        {"digit and register", [] { xEmitModRmDigitReg(7, 1); }, {0xF9}},
        {"absolute with a digit", [] { xEmitModRmAbs(3, 0x12345678); }, {0x1D, 0x78, 0x56, 0x34, 0x12}},
        {"SIB", [] { xEmitSib(2, 1, 3); }, {0x8B}},
    });
}

TEST(EmitterOperands, ImmediatesAndRawWriters)
{
    // The first operand of xEmitImm supplies the width; higher bits are cut, as 0x1FF becomes FF.
    // For the opcode 0x2538 the low byte is the escape and goes out first, then 0x25; 0x58 has no
    // escape and stays one byte after 0F.
    expectHandBytes({
        {"byte", [] { xEmitImm(al, 0x1FF); }, {0xFF}},
        {"word", [] { xEmitImm(ax, 0x12345678); }, {0x78, 0x56}},
        {"dword", [] { xEmitImm(eax, 0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"64-bit: -1 sign-extended to eight bytes",
         [] { xEmitImm(xMem64(eax), -1); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"64-bit: a positive value gets zero upper bytes",
         [] { xEmitImm(xMem64(eax), 0x7FFFFFFF); },
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}},
        {"run-time width", [] { xEmitImm(xMemSized(xMem16(eax)), -2); }, {0xFE, 0xFF}},
        {"xEmitByte", [] { xEmitByte(0xAB); }, {0xAB}},
        {"xEmitWord is little-endian", [] { xEmitWord(0x1234); }, {0x34, 0x12}},
        {"two-byte opcode", [] { xEmitOpcode0F(0x58); }, {0x0F, 0x58}},
        {"three-byte opcode 0F 38", [] { xEmitOpcode0F(0x2538); }, {0x0F, 0x38, 0x25}},
        {"three-byte opcode 0F 3A", [] { xEmitOpcode0F(0x163A); }, {0x0F, 0x3A, 0x16}},
        {"16-bit prefix",
         [] {
             // Widths 4 and 1 write nothing, so the three calls together leave a single 0x66.
             xEmitSizePrefix(2);
             xEmitSizePrefix(4);
             xEmitSizePrefix(1);
         },
         {0x66}},
        {"SIMD prefix, none for 0",
         [] {
             xEmitSimdPrefix(0xF3);
             xEmitSimdPrefix(0);
         },
         {0xF3}},
    });
}

TEST(EmitterOperands, FitsInt8)
{
    // 0xFF is 255 here, outside the signed range, although its low byte equals that of -1.
    const struct {
        s32 value;
        bool fits;
    } rows[] = {{0, true}, {127, true}, {-128, true}, {128, false}, {-129, false}, {0xFF, false}, {-1, true}};
    for (const auto& row : rows)
        EXPECT_EQ(row.fits, xFitsInt8(row.value)) << row.value;
}

// Two threads generate into their own buffers at the same time, each through its own cursor.
TEST(EmitterOperands, TheCursorIsPerThread)
{
    // Gives this thread a known cursor, which must be unchanged after the other two have emitted.
    u8 mainBuffer[4];
    xEmitCursor = mainBuffer;
    u8 buffers[2][4096];
    auto generate = [&](int thread) {
        EXPECT_EQ(nullptr, xEmitCursor) << "a new thread starts without a cursor";
        // Each thread fills its own row exactly, 4096 bytes with the value 1 or 2; a shared cursor
        // would mix the values.
        xEmitCursor = buffers[thread];
        for (int i = 0; i < 4096; ++i)
            xEmitByte(static_cast<u8>(thread + 1));
    };
    std::thread first(generate, 0), second(generate, 1);
    // Both must finish before the buffers are read and before these locals go away.
    first.join();
    second.join();
    EXPECT_EQ(mainBuffer, xEmitCursor);
    for (int thread = 0; thread < 2; ++thread) {
        for (u8 byte : buffers[thread])
            ASSERT_EQ(thread + 1, byte);
    }
}

} // namespace
