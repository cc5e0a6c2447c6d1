// Integer instruction forms against GNU as, family by family and at each width, and the
// edge-case bytes of the encoding rules, worked out by hand.
#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

namespace
{

// Both arguments always reach snprintf, so a format with a single %s just ignores the second one;
// rows that hold two instructions pass the mnemonic twice. The returned string copies the text, so
// the local buffer may go out of scope.
std::string format(const char* fmt, const char* a, const char* b = "")
{
    // Holds 159 characters and the terminator. snprintf cuts longer text off without an error, so
    // a row with several long lines would need a bigger buffer.
    char text[160];
    std::snprintf(text, sizeof(text), fmt, a, b);
    return text;
}

// Pairs the operation given to the emitter with the mnemonic written into the assembler text, so
// one loop body yields both sides of a row. A wrong pairing would make each row of that operation
// compare two different instructions.
struct NamedAlu {
    xAluOp op;
    const char* name;
};
// In the order of the x86 opcode extension digits, 0 for ADD to 7 for CMP. The digit sits in the
// middle three bits of ModRM: SUB is 5, so SUB dx, -2 has the ModRM byte 0xEA, binary 11 101 010.
// The tests don't depend on the order, since each entry carries its own name.
const NamedAlu aluOps[] = {{xADD, "add"}, {xOR, "or"},   {xADC, "adc"}, {xSBB, "sbb"},
                           {xAND, "and"}, {xSUB, "sub"}, {xXOR, "xor"}, {xCMP, "cmp"}};

struct NamedShift {
    xShiftOp op;
    const char* name;
};
// Also in digit order, but SAR is 7 and not 6, so a position in this table is not the digit. SHL
// is 4, which gives the 0xE0 (11 100 000) in the bytes of SHL eax, 4.
const NamedShift shiftOps[] = {{xROL, "rol"}, {xROR, "ror"}, {xRCL, "rcl"}, {xRCR, "rcr"},
                               {xSHL, "shl"}, {xSHR, "shr"}, {xSAR, "sar"}};

struct NamedUnary {
    xUnaryOp op;
    const char* name;
};
// These share the opcodes F6 (byte) and F7 (word and dword), with the digits 2 for NOT to 7 for
// IDIV. IMUL here is the form with one operand, which multiplies the accumulator.
const NamedUnary unaryOps[] = {{xNOT, "not"},   {xNEG, "neg"}, {xMUL, "mul"},
                               {xIMUL, "imul"}, {xDIV, "div"}, {xIDIV, "idiv"}};

// The index is the x86 condition code, so the order must not change: the loop over SETcc and
// CMOVcc casts the index straight to xCondition. Each even entry is followed by its negation, such
// as 4 "e" and 5 "ne".
const char* const conditionNames[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                        "s", "ns", "p", "np", "l", "ge", "le", "g"};

// The other tests write "" for a call that must emit nothing and join sequences with newlines.
// Both rest on what is checked here: an empty snippet keeps its place as an empty entry, and a
// snippet of two lines comes back as one run of bytes.
TEST(EmitterTestSupport, GnuAsCutsItsImageIntoTheSnippets)
{
    const std::vector<Bytes> bytes = assembleWithGnuAs({"nop", "", "ret\nint3", "mov eax, 1"});
    // An ASSERT, because the lines below index up to bytes[3] and must not run on a shorter
    // result.
    ASSERT_EQ(4u, bytes.size());
    EXPECT_EQ(Bytes({0x90}), bytes[0]);
    EXPECT_EQ(Bytes(), bytes[1]);
    EXPECT_EQ(Bytes({0xC3, 0xCC}), bytes[2]);
    EXPECT_EQ(Bytes({0xB8, 0x01, 0x00, 0x00, 0x00}), bytes[3]);
}

TEST(EmitterInteger, AluGroupMatchesTheAssembler)
{
    // Rows pile up over the whole loop and are compared in one call after it, so the lambdas run
    // when the loop variables are gone.
    std::vector<GasCase> rows;
    for (const NamedAlu& alu : aluOps) {
        // A local copy for the lambdas to capture by value. Capturing it by reference would leave
        // them with a dangling reference once this iteration ends.
        const xAluOp op = alu.op;
        const char* n = alu.name;
        // register, register
        rows.push_back({format("%s al, cl", n), [op] { xAluRegReg(op, al, cl); }});
        rows.push_back({format("%s bh, dl", n), [op] { xAluRegReg(op, bh, dl); }});
        rows.push_back({format("%s ax, dx", n), [op] { xAluRegReg(op, ax, dx); }});
        rows.push_back({format("%s esi, edi", n), [op] { xAluRegReg(op, esi, edi); }});
        // register, immediate: the byte form, the accumulator form, the full form
        rows.push_back({format("%s eax, 1", n), [op] { xAluRegImm(op, eax, 1); }});
        // 0x1000 does not fit a signed byte, so all four immediate bytes are needed. For eax the
        // accumulator opcode then saves the ModRM byte: ADD takes 5 bytes here, against 6 for the
        // same immediate with ecx in the next row.
        rows.push_back({format("%s eax, 0x1000", n), [op] { xAluRegImm(op, eax, 0x1000); }});
        rows.push_back({format("%s ecx, 0x1000", n), [op] { xAluRegImm(op, ecx, 0x1000); }});
        // The lowest value the sign-extended byte form can hold, stored as 0x80. The next row is
        // its counterpart: 128 would also be stored as 0x80 and come back as -128, so it must take
        // the full immediate.
        rows.push_back({format("%s edi, -128", n), [op] { xAluRegImm(op, edi, -128); }});
        rows.push_back({format("%s edi, 128", n), [op] { xAluRegImm(op, edi, 128); }});
        rows.push_back({format("%s al, 5", n), [op] { xAluRegImm(op, al, 5); }});
        // 0xF0 is above 127 yet needs one byte only, as a byte operand takes its immediate without
        // sign extension. The range rule for wider registers must not be applied at this width.
        rows.push_back({format("%s cl, 0xF0", n), [op] { xAluRegImm(op, cl, 0xF0); }});
        rows.push_back({format("%s ax, 0x1234", n), [op] { xAluRegImm(op, ax, 0x1234); }});
        // The 0x66 prefix makes the operand 16 bits wide, and -2 still fits the sign-extended
        // byte, stored as 0xFE. In the row above, 0x1234 doesn't fit and takes a two-byte
        // immediate, not four.
        rows.push_back({format("%s dx, -2", n), [op] { xAluRegImm(op, dx, -2); }});
        // A tie: for ADD, the byte form 66 83 C0 03 and the accumulator form 66 05 03 00 are both
        // four bytes long. Length can't decide, so the row holds the emitter to the assembler's
        // choice.
        rows.push_back({format("%s ax, 3", n), [op] { xAluRegImm(op, ax, 3); }});
        // memory, immediate
        rows.push_back({format("%s byte ptr [eax], 5", n), [op] { xAluMemImm(op, xMem8(eax), 5); }});
        rows.push_back({format("%s byte ptr [eax], 0x90", n), [op] { xAluMemImm(op, xMem8(eax), 0x90); }});
        rows.push_back(
            {format("%s word ptr [ebx+8], 0x1234", n), [op] { xAluMemImm(op, xMem16(ebx + 8), 0x1234); }});
        rows.push_back({format("%s word ptr [ebx], 3", n), [op] { xAluMemImm(op, xMem16(ebx), 3); }});
        // An esp base can't be named in ModRM alone, since its code 100 there announces a SIB
        // byte; every [esp] operand therefore has one more byte.
        rows.push_back(
            {format("%s dword ptr [esp+4], -1", n), [op] { xAluMemImm(op, xMem32(esp + 4), -1); }});
        rows.push_back({format("%s dword ptr [0x1000], 0x12345678", n),
                        [op] { xAluMemImm(op, xMem32(uptr(0x1000)), 0x12345678); }});
        // ModRM with mod 00 and the code of ebp means a bare 32-bit address, so a plain [ebp] has
        // to be written with a zero displacement byte. The operand size is passed as a number
        // here, 4 for dword.
        rows.push_back({format("%s dword ptr [ebp], 0", n),
                        [op] { xAluMemImm(op, xMemSized(xMemOperand(ebp), 4), 0); }});
        // register, memory and memory, register
        rows.push_back({format("%s cl, byte ptr [eax+ecx]", n), [op] { xAluRegMem(op, cl, eax + ecx); }});
        // xMemOperand carries no width; the register beside it decides, so dx brings the 0x66
        // prefix and cl above selects the byte opcode.
        rows.push_back({format("%s dx, word ptr [esi]", n), [op] { xAluRegMem(op, dx, xMemOperand(esi)); }});
        rows.push_back({format("%s eax, dword ptr [0x1000]", n),
                        [op] { xAluRegMem(op, eax, xMemOperand(uptr(0x1000))); }});
        rows.push_back({format("%s byte ptr [esp], bl", n), [op] { xAluMemReg(op, xMemOperand(esp), bl); }});
        // An index without a base uses the SIB code for "no base", which demands a 32-bit
        // displacement even for a value as small as 6.
        rows.push_back({format("%s word ptr [ecx*2+6], si", n), [op] { xAluMemReg(op, ecx * 2 + 6, si); }});
        rows.push_back({format("%s dword ptr [ebp-8], edi", n), [op] { xAluMemReg(op, ebp - 8, edi); }});
        // through the mnemonic object
        rows.push_back({format("%s edx, ebx\n%s edx, 7", n, n), [op] {
                            op(edx, ebx);
                            op(edx, 7);
                        }});
        // With an immediate there is no register to give the width, so the first call needs
        // xMem32; the second takes its width from ecx.
        rows.push_back({format("%s dword ptr [eax], 9\n%s ecx, [eax]", n, n), [op] {
                            op(xMem32(eax), 9);
                            op(ecx, xMemOperand(eax));
                        }});
        rows.push_back({format("%s [eax], ecx", n), [op] { op(xMemOperand(eax), ecx); }});
    }
    expectMatchesGnuAs(rows);
}

TEST(EmitterInteger, ShiftGroupMatchesTheAssembler)
{
    std::vector<GasCase> rows;
    for (const NamedShift& shift : shiftOps) {
        const xShiftOp op = shift.op;
        const char* n = shift.name;
        rows.push_back({"", [op] { xShiftRegImm(op, eax, 0); }}); // count 0 writes nothing
        rows.push_back({"", [op] { xShiftRegImm(op, ax, 0); }});  // not even the prefix
        // A count of 1 has an opcode of its own without an immediate: SHL eax, 1 is D1 E0, while a
        // count of 4 gives C1 E0 04. The rows for dl and si check the same split at the other
        // widths.
        rows.push_back({format("%s eax, 1", n), [op] { xShiftRegImm(op, eax, 1); }});
        rows.push_back({format("%s eax, 4", n), [op] { xShiftRegImm(op, eax, 4); }});
        rows.push_back({format("%s dl, 1", n), [op] { xShiftRegImm(op, dl, 1); }});
        rows.push_back({format("%s bh, 7", n), [op] { xShiftRegImm(op, bh, 7); }});
        rows.push_back({format("%s si, 1", n), [op] { xShiftRegImm(op, si, 1); }});
        rows.push_back({format("%s di, 15", n), [op] { xShiftRegImm(op, di, 15); }});
        // The highest count that keeps its value for a dword, as the processor masks counts to
        // five bits.
        rows.push_back({format("%s ebx, 31", n), [op] { xShiftRegImm(op, ebx, 31); }});
        // The count is read from CL at run time, so this form has no immediate and, unlike the
        // constant count 0, the instruction must be written.
        rows.push_back({format("%s edi, cl", n), [op] { xShiftRegCL(op, edi); }});
        rows.push_back({format("%s al, cl", n), [op] { xShiftRegCL(op, al); }});
        rows.push_back({format("%s dx, cl", n), [op] { xShiftRegCL(op, dx); }});
        // A zero count drops the whole instruction for memory too, address bytes included.
        rows.push_back({"", [op] { xShiftMemImm(op, xMem32(eax), 0); }});
        rows.push_back(
            {format("%s dword ptr [eax+8], 1", n), [op] { xShiftMemImm(op, xMem32(eax + 8), 1); }});
        rows.push_back(
            {format("%s dword ptr [eax+8], 3", n), [op] { xShiftMemImm(op, xMem32(eax + 8), 3); }});
        rows.push_back(
            {format("%s byte ptr [0x1000], 2", n), [op] { xShiftMemImm(op, xMem8(uptr(0x1000)), 2); }});
        rows.push_back({format("%s word ptr [esp+2], 5", n), [op] { xShiftMemImm(op, xMem16(esp + 2), 5); }});
        // The type of the second argument picks the form: a number gives the immediate shift, cl
        // the shift by register.
        rows.push_back({format("%s ecx, 2\n%s ecx, cl", n, n), [op] {
                            op(ecx, 2);
                            op(ecx, cl);
                        }});
        rows.push_back({format("%s dword ptr [ebx], 6", n), [op] { op(xMem32(ebx), 6); }});
    }
    expectMatchesGnuAs(rows);
}

TEST(EmitterInteger, UnaryGroupMatchesTheAssembler)
{
    std::vector<GasCase> rows;
    for (const NamedUnary& unary : unaryOps) {
        const xUnaryOp op = unary.op;
        const char* n = unary.name;
        rows.push_back({format("%s al", n), [op] { xUnaryReg(op, al); }});
        rows.push_back({format("%s dh", n), [op] { xUnaryReg(op, dh); }});
        rows.push_back({format("%s cx", n), [op] { xUnaryReg(op, cx); }});
        rows.push_back({format("%s ecx", n), [op] { xUnaryReg(op, ecx); }});
        rows.push_back({format("%s byte ptr [eax]", n), [op] { xUnaryMem(op, xMem8(eax)); }});
        // Base, index and scale given separately, without a displacement. The scale goes into the
        // SIB byte as a power of two, 4 being stored as 2.
        rows.push_back({format("%s word ptr [ebx+ecx*4]", n),
                        [op] { xUnaryMem(op, xMem16(xMemOperand(ebx, ecx, 4))); }});
        rows.push_back({format("%s dword ptr [esp+4]", n), [op] { xUnaryMem(op, xMem32(esp + 4)); }});
        rows.push_back({format("%s dword ptr [0x1000]", n), [op] { xUnaryMem(op, xMem32(uptr(0x1000))); }});
        rows.push_back({format("%s esi\n%s dword ptr [edi]", n, n), [op] {
                            op(esi);
                            op(xMem32(edi));
                        }});
    }
    expectMatchesGnuAs(rows);
}

// INC and DEC of a 16- or 32-bit register have one-byte opcodes in 32-bit code, 40 or 48 plus the
// register number, so DEC ecx is 49. Byte registers lack them and take FE with a ModRM byte. TEST
// has no sign-extended byte immediate, so even TEST eax, 1 carries four immediate bytes.
TEST(EmitterInteger, IncDecTestMatchTheAssembler)
{
    expectMatchesGnuAs({
        {"inc eax", [] { xIncDecReg(xINC, eax); }},
        {"dec ecx", [] { xIncDecReg(xDEC, ecx); }},
        {"inc edi", [] { xIncDecReg(xINC, edi); }},
        {"dec si", [] { xIncDecReg(xDEC, si); }},
        {"inc ax", [] { xIncDecReg(xINC, ax); }},
        {"dec cl", [] { xIncDecReg(xDEC, cl); }},
        {"inc bh", [] { xIncDecReg(xINC, bh); }},
        {"inc edx\ndec dl",
         [] {
             xINC(edx);
             xDEC(dl);
         }},
        {"test eax, 1", [] { xTestRegImm(eax, 1); }},
        {"test eax, 0x12345678", [] { xTestRegImm(eax, 0x12345678); }},
        {"test al, 5", [] { xTestRegImm(al, 5); }},
        {"test cl, 3", [] { xTestRegImm(cl, 3); }},
        {"test ax, 0x100", [] { xTestRegImm(ax, 0x100); }},
        {"test si, 1", [] { xTestRegImm(si, 1); }},
        {"test edx, 0x80", [] { xTestRegImm(edx, 0x80); }},
        {"test al, cl", [] { xTestRegReg(al, cl); }},
        {"test ax, cx", [] { xTestRegReg(ax, cx); }},
        {"test esi, edi", [] { xTestRegReg(esi, edi); }},
        {"test byte ptr [eax], 1", [] { xTestMemImm(xMem8(eax), 1); }},
        {"test word ptr [eax+2], 0x8000", [] { xTestMemImm(xMem16(eax + 2), 0x8000); }},
        {"test dword ptr [0x1000], 4", [] { xTestMemImm(xMem32(uptr(0x1000)), 4); }},
        {"test dword ptr [esp], -1", [] { xTestMemImm(xMem32(esp), -1); }},
    });
}

// Loading 0 into a register becomes XOR, which writes the flags where MOV leaves them alone, so
// code that needs the flags kept can't load a zero through xMovRegImm. A zero stored to memory
// stays a MOV. The moffs forms drop ModRM and apply just when the register is the accumulator and
// the address is absolute: eax from [0x1000] takes 5 bytes, ecx takes 6.
TEST(EmitterInteger, MovFamilyMatchesTheAssembler)
{
    expectMatchesGnuAs({
        // register, immediate; 0 becomes XOR (the ALU's r/m, reg form), which the emitter's rules ask for
        {"mov al, 5", [] { xMovRegImm(al, 5); }},
        {"mov bh, 0xFF", [] { xMovRegImm(bh, 0xFF); }},
        {"mov ax, 0x1234", [] { xMovRegImm(ax, 0x1234); }},
        {"mov edi, 0x12345678", [] { xMovRegImm(edi, 0x12345678); }},
        {"mov ecx, -1", [] { xMovRegImm(ecx, -1); }},
        {"xor ecx, ecx", [] { xMovRegImm(ecx, 0); }},
        {"xor al, al", [] { xMovRegImm(al, 0); }},
        {"xor dx, dx", [] { xMovRegImm(dx, 0); }},
        // register, register: nothing for the same register of the same width
        {"mov eax, ecx", [] { xMovRegReg(eax, ecx); }},
        {"mov al, dl", [] { xMovRegReg(al, dl); }},
        {"mov ax, bx", [] { xMovRegReg(ax, bx); }},
        {"", [] { xMovRegReg(eax, eax); }},
        {"", [] { xMovRegReg(ch, ch); }},
        {"mov ax, ax", [] { xMovRegReg(eax, ax); }}, // the width of src
        {"mov eax, eax", [] { xMovRegReg(ax, eax); }},
        {"mov esi, edi", [] { xMovReg32(esi, edi); }},
        {"", [] { xMovReg32(edx, edx); }},
        // memory, immediate
        {"mov byte ptr [eax], 5", [] { xMovMemImm(xMem8(eax), 5); }},
        {"mov word ptr [ecx+2], 0x1234", [] { xMovMemImm(xMem16(ecx + 2), 0x1234); }},
        {"mov dword ptr [esp], 7", [] { xMovMemImm(xMem32(esp), 7); }},
        {"mov dword ptr [0x1000], 0", [] { xMovMemImm(xMem32(uptr(0x1000)), 0); }},
        // memory, register: the moffs forms for the accumulator and an absolute address
        {"mov dword ptr [0x1000], eax", [] { xMovMemReg(xMemOperand(uptr(0x1000)), eax); }},
        {"mov byte ptr [0x1000], al", [] { xMovMemReg(xMemOperand(uptr(0x1000)), al); }},
        {"mov word ptr [0x1000], ax", [] { xMovMemReg(xMemOperand(uptr(0x1000)), ax); }},
        {"mov [ebx], al", [] { xMovMemReg(xMemOperand(ebx), al); }},
        {"mov [eax+8], eax", [] { xMovMemReg(eax + 8, eax); }},
        {"mov dword ptr [0x1000], ecx", [] { xMovMemReg(xMemOperand(uptr(0x1000)), ecx); }},
        {"mov word ptr [esp+4], si", [] { xMovMemReg(esp + 4, si); }},
        {"mov byte ptr [ebp], dh", [] { xMovMemReg(xMemOperand(ebp), dh); }},
        // register, memory
        {"mov eax, dword ptr [0x1000]", [] { xMovRegMem(eax, xMemOperand(uptr(0x1000))); }},
        {"mov al, byte ptr [0x2000]", [] { xMovRegMem(al, xMemOperand(uptr(0x2000))); }},
        {"mov ax, word ptr [0x2000]", [] { xMovRegMem(ax, xMemOperand(uptr(0x2000))); }},
        {"mov ax, word ptr [esi]", [] { xMovRegMem(ax, xMemOperand(esi)); }},
        {"mov dl, byte ptr [ebp]", [] { xMovRegMem(dl, xMemOperand(ebp)); }},
        {"mov eax, dword ptr [ecx*4+0x100]", [] { xMovRegMem(eax, ecx * 4 + 0x100); }},
    });
}

TEST(EmitterInteger, ExtensionsConditionsAndOthersMatchTheAssembler)
{
    // Extensions are checked per source width, because byte and word sources have different
    // opcodes, while a 16-bit destination adds the 0x66 prefix. The PUSH rows sit on both sides of
    // the signed byte limit: 5 and -128 take a one-byte immediate, 0x1000 takes four bytes.
    std::vector<GasCase> rows = {
        {"movzx ecx, al", [] { xExtendReg8(xMOVZX, ecx, al); }},
        {"movsx ecx, al", [] { xExtendReg8(xMOVSX, ecx, al); }},
        {"movzx cx, al", [] { xExtendReg8(xMOVZX, cx, al); }},
        {"movsx dx, bh", [] { xExtendReg8(xMOVSX, dx, bh); }},
        {"movzx eax, cx", [] { xExtendReg16(xMOVZX, eax, cx); }},
        {"movsx edi, si", [] { xExtendReg16(xMOVSX, edi, si); }},
        {"movzx eax, byte ptr [ecx]", [] { xExtendMem8(xMOVZX, eax, xMemOperand(ecx)); }},
        {"movsx ax, byte ptr [ecx+4]", [] { xExtendMem8(xMOVSX, ax, ecx + 4); }},
        {"movzx edx, word ptr [esp+2]", [] { xExtendMem16(xMOVZX, edx, esp + 2); }},
        {"movsx edx, word ptr [0x1000]", [] { xExtendMem16(xMOVSX, edx, xMemOperand(uptr(0x1000))); }},
        {"movzx esi, bl\nmovsx eax, dx\nmovzx ecx, byte ptr [eax]\nmovsx ebx, word ptr [eax]",
         [] {
             // The mnemonic objects get the source width from the argument, so memory must be
             // passed as xMem8 or xMem16; the destination alone would not tell which extension is
             // meant.
             xMOVZX(esi, bl);
             xMOVSX(eax, dx);
             xMOVZX(ecx, xMem8(eax));
             xMOVSX(ebx, xMem16(eax));
         }},
        {"cmove eax, ecx", [] { xCmoveRegReg(eax, ecx); }},
        {"cmove edi, esi", [] { xCmoveRegReg(edi, esi); }},
        {"bsr eax, ecx", [] { xBsrRegReg(eax, ecx); }},
        {"bsr esi, ebp", [] { xBsrRegReg(esi, ebp); }},
        {"shld dword ptr [eax], ecx, 1", [] { xShldMemReg1(xMemOperand(eax), ecx); }},
        {"shld word ptr [ebx+4], dx, 1", [] { xShldMemReg1(ebx + 4, dx); }},
        {"push ebx\npush ebp\npop edi\npop eax",
         [] {
             xPushReg(ebx);
             xPushReg(ebp);
             xPopReg(edi);
             xPopReg(eax);
         }},
        {"push 5", [] { xPushImm(5); }},
        {"push -128", [] { xPushImm(-128); }},
        {"push 0x1000", [] { xPushImm(0x1000); }},
        {"ret", [] { xRet(); }},
    };
    // Runs through all 16 codes, as the code is added to the base opcode. For 4, "e", SETcc bl is
    // 0F 94 C3 and CMOVcc eax, [ecx+8] is 0F 44 41 08.
    for (int cc = 0; cc < 16; ++cc) {
        const xCondition cond = static_cast<xCondition>(cc);
        rows.push_back({format("set%s bl", conditionNames[cc]), [cond] { xSetccReg(cond, bl); }});
        rows.push_back({format("cmov%s eax, dword ptr [ecx+8]", conditionNames[cc]),
                        [cond] { xCmovccEaxMem(cond, ecx + 8); }});
    }
    expectMatchesGnuAs(rows);
}

// The emitter reduces LEA to MOV, ADD or SHL where it can; the text is the reduced sequence.
TEST(EmitterInteger, LeaReductionsMatchTheAssembler)
{
    // ADD, SHL and XOR write the flags and LEA does not, so the flags can't be relied on across
    // xLeaReg. When the destination is also a source, the order matters: for ebx + ecx into ecx, a
    // MOV from ebx would destroy the index, so ebx is added directly. A scale alone becomes a
    // shift, 4 giving a count of 2. Scale with displacement, scale with base, and base, index and
    // displacement together stay a real LEA; ecx * 3 is split into ecx + ecx*2 to fit one.
    expectMatchesGnuAs({
        {"mov eax, 0x1000", [] { xLeaReg(eax, xMemOperand(uptr(0x1000))); }},
        {"xor eax, eax", [] { xLeaReg(eax, xMemOperand(uptr(0))); }},
        {"mov ecx, esi\nadd ecx, 8", [] { xLeaReg(ecx, esi + 8); }},
        {"add esi, 0x1000", [] { xLeaReg(esi, esi + 0x1000); }},
        {"", [] { xLeaReg(esi, xMemOperand(esi)); }},
        {"mov edx, ebp", [] { xLeaReg(edx, xMemOperand(ebp)); }},
        {"mov ecx, eax\nshl ecx, 2", [] { xLeaReg(ecx, eax * 4); }},
        {"shl ecx, 1", [] { xLeaReg(ecx, ecx * 2); }},
        {"lea eax, [eax*4+16]", [] { xLeaReg(eax, eax * 4 + 16); }},
        {"mov eax, esp\nadd eax, 8", [] { xLeaReg(eax, esp + 8); }},
        {"mov eax, esp", [] { xLeaReg(eax, xMemOperand(esp)); }},
        {"add ecx, ebx", [] { xLeaReg(ecx, ebx + ecx); }},
        {"mov edx, ebx\nadd edx, ecx", [] { xLeaReg(edx, ebx + ecx); }},
        {"add ebx, ecx", [] { xLeaReg(ebx, ebx + ecx); }},
        {"lea eax, [ebx+ecx+8]", [] { xLeaReg(eax, ebx + ecx + 8); }},
        {"lea eax, [ebp+esi*2]", [] { xLeaReg(eax, xMemOperand(ebp, esi, 2)); }},
        {"lea eax, [ecx+ecx*2]", [] { xLeaReg(eax, ecx * 3); }},
        {"lea edi, [ebx+ecx*4]", [] { xLeaReg(edi, xMemOperand(ebx, ecx, 4)); }},
        {"lea esi, [ebp+eax-4]", [] { xLeaReg(esi, ebp + eax - 4); }},
    });
}

// The bytes the encoding rules give for their edge cases, worked out by hand.
TEST(EmitterInteger, EdgeCasesGiveThePartsBytes)
{
    // Each row has a title, the call and the expected bytes; {} means that nothing may be written.
    // In [eax*4+16], ModRM 04 announces a SIB byte, and SIB 85 (10 000 101) is scale 4, index eax
    // and no base, which forces the four displacement bytes. In [ebp+esi*2], SIB 75 (01 110 101)
    // has the same base code 101, so ModRM 44 selects a one-byte displacement, here 00, to make it
    // mean ebp. Register forms of ADD, XOR and MOV put the source in the middle bits: 01 D9 is ADD
    // ecx, ebx, D9 being 11 011 001.
    expectHandBytes({
        {"ADD eax, 1: the byte form wins over the accumulator form",
         [] { xAluRegImm(xADD, eax, 1); },
         {0x83, 0xC0, 0x01}},
        {"ADD eax, 0x1000: accumulator form",
         [] { xAluRegImm(xADD, eax, 0x1000); },
         {0x05, 0x00, 0x10, 0x00, 0x00}},
        {"CMP al, 5", [] { xAluRegImm(xCMP, al, 5); }, {0x3C, 0x05}},
        {"AND cl, 0xF0", [] { xAluRegImm(xAND, cl, 0xF0); }, {0x80, 0xE1, 0xF0}},
        {"ADD ax, 0x1234", [] { xAluRegImm(xADD, ax, 0x1234); }, {0x66, 0x05, 0x34, 0x12}},
        {"SUB dx, -2", [] { xAluRegImm(xSUB, dx, -2); }, {0x66, 0x83, 0xEA, 0xFE}},
        {"SHL eax, 0 writes nothing", [] { xShiftRegImm(xSHL, eax, 0); }, {}},
        {"SHL eax, 1", [] { xShiftRegImm(xSHL, eax, 1); }, {0xD1, 0xE0}},
        {"SHL eax, 4", [] { xShiftRegImm(xSHL, eax, 4); }, {0xC1, 0xE0, 0x04}},
        {"TEST eax, 1 has no short immediate", [] { xTestRegImm(eax, 1); }, {0xA9, 0x01, 0x00, 0x00, 0x00}},
        {"TEST al, cl", [] { xTestRegReg(al, cl); }, {0x84, 0xC8}},
        {"TEST ax, cx", [] { xTestRegReg(ax, cx); }, {0x66, 0x85, 0xC8}},
        {"DEC ecx", [] { xIncDecReg(xDEC, ecx); }, {0x49}},
        {"DEC cl", [] { xIncDecReg(xDEC, cl); }, {0xFE, 0xC9}},
        {"MOV ecx, 0 is XOR ecx, ecx", [] { xMovRegImm(ecx, 0); }, {0x31, 0xC9}},
        {"MOV al, 5", [] { xMovRegImm(al, 5); }, {0xB0, 0x05}},
        {"MOV eax, [0x1000]: moffs",
         [] { xMovRegMem(eax, xMemOperand(uptr(0x1000))); },
         {0xA1, 0x00, 0x10, 0x00, 0x00}},
        {"MOV ecx, [0x1000]",
         [] { xMovRegMem(ecx, xMemOperand(uptr(0x1000))); },
         {0x8B, 0x0D, 0x00, 0x10, 0x00, 0x00}},
        {"MOV [ebx], al: no moffs with a register", [] { xMovMemReg(xMemOperand(ebx), al); }, {0x88, 0x03}},
        {"MOV eax, eax writes nothing", [] { xMovRegReg(eax, eax); }, {}},
        {"MOV between eax and ax is written", [] { xMovRegReg(eax, ax); }, {0x66, 0x89, 0xC0}},
        {"LEA [esi+8] into ecx", [] { xLeaReg(ecx, esi + 8); }, {0x89, 0xF1, 0x83, 0xC1, 0x08}},
        {"LEA [eax*4] into ecx", [] { xLeaReg(ecx, eax * 4); }, {0x89, 0xC1, 0xC1, 0xE1, 0x02}},
        {"LEA [eax*4+16] into eax",
         [] { xLeaReg(eax, eax * 4 + 16); },
         {0x8D, 0x04, 0x85, 0x10, 0x00, 0x00, 0x00}},
        {"LEA [ebx+ecx] into ecx", [] { xLeaReg(ecx, ebx + ecx); }, {0x01, 0xD9}},
        {"LEA [ebp+esi*2]: zero byte",
         [] { xLeaReg(eax, xMemOperand(ebp, esi, 2)); },
         {0x8D, 0x44, 0x75, 0x00}},
    });
}

} // namespace
