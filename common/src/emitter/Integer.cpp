/*
 * Encodes the general-purpose x86 instructions for 32-bit mode by appending bytes through the
 * shared emit cursor. Functions in xImpl take plain register numbers and a width in bytes; the
 * outer ones take typed registers or sized memory operands. Both write prefix, opcode, ModRM and
 * immediate strictly in that order, since the processor decodes them so. Several functions choose
 * a shorter equivalent encoding, and for a zero move or a rewritten LEA that choice also changes
 * which flags survive.
 */
#include "x86emitter/Integer.h"

namespace
{
// The integer families' width bit: the byte form has it clear.
constexpr u8 widthBit(int width)
{
    return width == 1 ? 0 : 1;
}

// The size prefix must come before the opcode. Base 0x80 gives 0x80 for width 1 and 0x81 for
// widths 2 and 4.
void emitOpcodeWithWidth(u8 baseOpcode, int width)
{
    xEmitSizePrefix(width);
    xEmitByte(static_cast<u8>(baseOpcode + widthBit(width)));
}

constexpr int accumulator = 0;
} // namespace

namespace xImpl
{

// The ALU digit times eight is the opcode of the "r/m, reg" form, so the source goes in the reg
// field. Digit 6 (XOR) at width 4 gives 0x31.
void aluRegReg(int digit, int width, int dst, int src)
{
    emitOpcodeWithWidth(static_cast<u8>(digit * 8), width);
    xEmitModRmRegReg(src, dst);
}

// Tries three encodings in order of length. For a 32-bit operand, an immediate of 5 takes three
// bytes with 0x83, while 0x1234 takes five on the accumulator and six on another register.
void aluRegImm(int digit, int width, int reg, s32 imm)
{
    // The sign-extended byte form is the shortest and wins even over the accumulator form.
    if (width != 1 && xFitsInt8(imm)) {
        xEmitSizePrefix(width);
        xEmitByte(0x83);
        xEmitModRmDigitReg(digit, reg);
        xEmitByte(static_cast<u8>(imm));
        return;
    }
    if (reg == accumulator) {
        emitOpcodeWithWidth(static_cast<u8>(digit * 8 + 4), width);
    } else {
        emitOpcodeWithWidth(0x80, width);
        xEmitModRmDigitReg(digit, reg);
    }
    xEmitImmOfWidth(width, imm);
}

// Adding 2 to the opcode sets the direction bit, which makes the reg field the destination;
// aluMemReg leaves it clear.
void aluRegMem(int digit, int width, int reg, const xMemOperand& mem)
{
    emitOpcodeWithWidth(static_cast<u8>(digit * 8 + 2), width);
    xEmitModRmMem(mem, reg);
}

void aluMemReg(int digit, int width, const xMemOperand& mem, int reg)
{
    emitOpcodeWithWidth(static_cast<u8>(digit * 8), width);
    xEmitModRmMem(mem, reg);
}

// A zero count emits nothing, which matches the processor: such a shift changes neither operand
// nor flags. A count of one has its own opcode without an immediate byte.
void shiftRegImm(int digit, int width, int reg, u8 count)
{
    if (count == 0) return;
    emitOpcodeWithWidth(count == 1 ? 0xD0 : 0xC0, width);
    xEmitModRmDigitReg(digit, reg);
    if (count != 1) xEmitByte(count);
}

void shiftRegCL(int digit, int width, int reg)
{
    emitOpcodeWithWidth(0xD2, width);
    xEmitModRmDigitReg(digit, reg);
}

void unaryReg(int digit, int width, int reg)
{
    emitOpcodeWithWidth(0xF6, width);
    xEmitModRmDigitReg(digit, reg);
}

// The one-byte forms 0x40+reg and 0x48+reg exist only for word and dword registers, and only in
// 32-bit mode, because 64-bit mode reads these bytes as REX prefixes. Decrementing register 3
// gives 0x4B.
void incDecReg(bool isDec, int width, int reg)
{
    if (width == 1) {
        xEmitByte(0xFE);
        xEmitModRmDigitReg(isDec ? 1 : 0, reg);
        return;
    }
    xEmitSizePrefix(width);
    xEmitByte(static_cast<u8>((isDec ? 0x48 : 0x40) + reg));
}

// TEST has no sign-extended byte form, so the immediate is written at full width even when it is
// small.
void testRegImm(int width, int reg, s32 imm)
{
    if (reg == accumulator) {
        emitOpcodeWithWidth(0xA8, width);
    } else {
        emitOpcodeWithWidth(0xF6, width);
        xEmitModRmDigitReg(0, reg);
    }
    xEmitImmOfWidth(width, imm);
}

void testRegReg(int width, int reg1, int reg2)
{
    emitOpcodeWithWidth(0x84, width);
    xEmitModRmRegReg(reg2, reg1);
}

// A zero is loaded with XOR, two bytes instead of five at width 4. XOR overwrites the flags and
// MOV does not, so a caller must not rely on flags surviving this call.
void movRegImm(int width, int reg, s32 imm)
{
    if (imm == 0) {
        aluRegReg(xXOR.AluIndex, width, reg, reg);
        return;
    }
    xEmitSizePrefix(width);
    // The register number is part of the opcode, and the width bit counts as 8 here: register 3 at
    // width 4 gives 0xB0 + 8 + 3 = 0xBB.
    xEmitByte(static_cast<u8>(0xB0 + widthBit(width) * 8 + reg));
    xEmitImmOfWidth(width, imm);
}

void movRegReg(int width, int dst, int src)
{
    emitOpcodeWithWidth(0x88, width);
    xEmitModRmRegReg(src, dst);
}

// The accumulator has a form that takes a bare 32-bit address and no ModRM byte, one byte shorter
// for absolute operands.
void movMemReg(int width, const xMemOperand& mem, int reg)
{
    if (reg == accumulator && mem.IsAbsolute()) {
        emitOpcodeWithWidth(0xA2, width);
        xEmitDword(static_cast<u32>(mem.Displacement));
        return;
    }
    emitOpcodeWithWidth(0x88, width);
    xEmitModRmMem(mem, reg);
}

void movRegMem(int width, int reg, const xMemOperand& mem)
{
    if (reg == accumulator && mem.IsAbsolute()) {
        emitOpcodeWithWidth(0xA0, width);
        xEmitDword(static_cast<u32>(mem.Displacement));
        return;
    }
    emitOpcodeWithWidth(0x8A, width);
    xEmitModRmMem(mem, reg);
}

namespace
{
// 0F B6/B7 zero-extend from a byte/word, 0F BE/BF sign-extend.
void emitExtendOpcode(bool isSigned, int srcWidth, int dstWidth)
{
    // The prefix follows the destination width; the source width is encoded in the opcode. A
    // signed word source gives 0xB6 + 1 + 8 = 0xBF.
    xEmitSizePrefix(dstWidth);
    xEmitByte(0x0F);
    xEmitByte(static_cast<u8>(0xB6 + (srcWidth == 2 ? 1 : 0) + (isSigned ? 8 : 0)));
}
} // namespace

void extendReg(bool isSigned, int srcWidth, int dstWidth, int dst, int src)
{
    emitExtendOpcode(isSigned, srcWidth, dstWidth);
    xEmitModRmRegReg(dst, src);
}

void extendMem(bool isSigned, int srcWidth, int dstWidth, int dst, const xMemOperand& mem)
{
    emitExtendOpcode(isSigned, srcWidth, dstWidth);
    xEmitModRmMem(mem, dst);
}

// SHLD by one: the memory operand shifts left and its bit 0 is filled from the top bit of reg,
// which itself stays unchanged.
void shldMemReg1(int width, const xMemOperand& mem, int reg)
{
    xEmitSizePrefix(width);
    xEmitByte(0x0F);
    xEmitByte(0xA4);
    xEmitModRmMem(mem, reg);
    xEmitByte(1);
}

} // namespace xImpl

// The width comes from the operand itself. Byte operands go first because 0x80 already has a
// one-byte immediate; wider ones use 0x83 when the value survives sign extension, otherwise 0x81
// with a full immediate.
void xAluMemImm(xAluGroupIndex op, const xMemSized& mem, s32 imm)
{
    const int width = mem.OperandSize();
    if (width == 1) {
        xEmitByte(0x80);
        xEmitModRmMem(mem, op.AluIndex);
        xEmitByte(static_cast<u8>(imm));
        return;
    }
    xEmitSizePrefix(width);
    if (xFitsInt8(imm)) {
        xEmitByte(0x83);
        xEmitModRmMem(mem, op.AluIndex);
        xEmitByte(static_cast<u8>(imm));
    } else {
        xEmitByte(0x81);
        xEmitModRmMem(mem, op.AluIndex);
        xEmitImmOfWidth(width, imm);
    }
}

void xShiftMemImm(xAluGroupIndex op, const xMemSized& mem, u8 count)
{
    if (count == 0) return;
    emitOpcodeWithWidth(count == 1 ? 0xD0 : 0xC0, mem.OperandSize());
    xEmitModRmMem(mem, op.AluIndex);
    if (count != 1) xEmitByte(count);
}

void xUnaryMem(xAluGroupIndex op, const xMemSized& mem)
{
    emitOpcodeWithWidth(0xF6, mem.OperandSize());
    xEmitModRmMem(mem, op.AluIndex);
}

void xTestMemImm(const xMemSized& mem, s32 imm)
{
    emitOpcodeWithWidth(0xF6, mem.OperandSize());
    xEmitModRmMem(mem, 0);
    xEmitImmOfWidth(mem.OperandSize(), imm);
}

void xMovReg32(const xHostReg32& dst, const xHostReg32& src)
{
    if (dst == src) return;
    xEmitByte(0x89);
    xEmitModRmRegReg(src.Id, dst.Id);
}

// Zero is stored as an ordinary immediate here, so this move leaves the flags alone, unlike the
// register version.
void xMovMemImm(const xMemSized& mem, s32 imm)
{
    emitOpcodeWithWidth(0xC6, mem.OperandSize());
    xEmitModRmMem(mem, 0);
    xEmitImmOfWidth(mem.OperandSize(), imm);
}

void xExtendReg16(xExtendOp op, const xHostReg32& dst, const xHostReg16& src)
{
    xImpl::extendReg(op.IsSigned != 0, 2, 4, dst.Id, src.Id);
}

void xExtendMem16(xExtendOp op, const xHostReg32& dst, const xMemOperand& mem)
{
    xImpl::extendMem(op.IsSigned != 0, 2, 4, dst.Id, mem);
}

// Writes only the 8-bit register; the upper 24 bits of the full register keep their old value.
void xSetccReg(xCondition cc, const xHostReg8& reg)
{
    xEmitByte(0x0F);
    xEmitByte(static_cast<u8>(0x90 + cc));
    xEmitModRmDigitReg(0, reg.Id);
}

void xCmoveRegReg(const xHostReg32& dst, const xHostReg32& src)
{
    xEmitByte(0x0F);
    xEmitByte(0x44);
    xEmitModRmRegReg(dst.Id, src.Id);
}

// The processor reads the memory operand even when the condition is false, so the address must be
// readable either way.
void xCmovccEaxMem(xCondition cc, const xMemOperand& mem)
{
    xEmitByte(0x0F);
    xEmitByte(static_cast<u8>(0x40 + cc));
    xEmitModRmMem(mem, eax.Id);
}

// For a zero source BSR sets ZF and gives no dependable result in dst, so the generated code has
// to test for that case.
void xBsrRegReg(const xHostReg32& dst, const xHostReg32& src)
{
    xEmitByte(0x0F);
    xEmitByte(0xBD);
    xEmitModRmRegReg(dst.Id, src.Id);
}

namespace
{
void emitRealLea(const xHostReg32& dst, const xMemOperand& mem)
{
    xEmitByte(0x8D);
    xEmitModRmMem(mem, dst.Id);
}

// dst = reg + displacement by MOV and ADD.
void leaByMoveAndAdd(const xHostReg32& dst, const xHostReg32& reg, s32 displacement)
{
    xMovRegReg(dst, reg);
    if (displacement != 0) xAluRegImm(xADD, dst, displacement);
}
} // namespace

// Replaces LEA by simpler instructions where the address shape allows it. These may alter the
// flags, which a real LEA never does, so flags must not be expected to survive. The shapes rely on
// xMemOperand::Normalize, which keeps a lone register in Index with Scale 0.
void xLeaReg(const xHostReg32& dst, const xMemOperand& mem)
{
    if (mem.IsAbsolute()) {
        xMovRegImm(dst, mem.Displacement);
        return;
    }
    if (mem.Base.IsEmpty() && mem.Scale == 0) {
        leaByMoveAndAdd(dst, mem.Index, mem.Displacement);
        return;
    }
    if (mem.Base.IsEmpty()) {
        // Without a base, LEA must carry a 32-bit displacement and takes seven bytes. For [ecx*4],
        // Scale is 2, and MOV plus SHL by 2 takes five.
        if (mem.Displacement == 0) {
            xMovRegReg(dst, mem.Index);
            xShiftRegImm(xSHL, dst, static_cast<u8>(mem.Scale));
        } else {
            emitRealLea(dst, mem); // the no-base SIB form with its 32-bit displacement
        }
        return;
    }
    if (mem.Scale == 0) {
        // Normalize puts esp in Base as well when it is the Index, so adding both would count it
        // twice.
        if (mem.Index == esp) {
            leaByMoveAndAdd(dst, esp, mem.Displacement);
            return;
        }
        if (mem.Displacement == 0) {
            // When dst is the index, copying the base first would destroy it, so the base is added
            // directly.
            if (dst == mem.Index) {
                xAluRegReg(xADD, dst, mem.Base);
            } else {
                xMovRegReg(dst, mem.Base);
                xAluRegReg(xADD, dst, mem.Index);
            }
            return;
        }
    }
    // ModRM/SIB rules give [ebp+...] its zero byte.
    emitRealLea(dst, mem);
}

void xPushReg(const xHostReg32& reg)
{
    xEmitByte(static_cast<u8>(0x50 + reg.Id));
}

void xPopReg(const xHostReg32& reg)
{
    xEmitByte(static_cast<u8>(0x58 + reg.Id));
}

// With esp as base, the address is computed before PUSH lowers esp.
void xPushMem(const xMemOperand& mem)
{
    xEmitByte(0xFF);
    xEmitModRmMem(mem, 6);
}

// With esp as base, the address is computed after POP has raised esp, so displacements count from
// the new top.
void xPopMem(const xMemOperand& mem)
{
    xEmitByte(0x8F);
    xEmitModRmMem(mem, 0);
}

// The processor sign-extends the byte form, so both forms push four bytes: -1 becomes 6A FF.
void xPushImm(s32 imm)
{
    if (xFitsInt8(imm)) {
        xEmitByte(0x6A);
        xEmitByte(static_cast<u8>(imm));
    } else {
        xEmitByte(0x68);
        xEmitDword(static_cast<u32>(imm));
    }
}

void xRet()
{
    xEmitByte(0xC3);
}
