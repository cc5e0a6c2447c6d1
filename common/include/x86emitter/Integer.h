// Integer instruction forms: the ALU group, shifts and rotates, the one-operand group,
// INC/DEC, TEST, MOV with its short forms, zero and sign extension, SETcc/CMOVcc, BSR, SHLD,
// LEA with its reductions, PUSH/POP/RET, and the logic and sign-mask sequences that the
// recompilers share. Register encoders take the width from the register's type, memory
// encoders from the sized operand (xMem8 ... xMem32, xMemSized); width 2 always gets 0x66.
#pragma once

#include "x86emitter/Operands.h"

// The width-generic encoders behind the typed forms below.
namespace xImpl
{
void aluRegReg(int digit, int width, int dst, int src);
void aluRegImm(int digit, int width, int reg, s32 imm);
void aluRegMem(int digit, int width, int reg, const xMemOperand& mem);
void aluMemReg(int digit, int width, const xMemOperand& mem, int reg);
void shiftRegImm(int digit, int width, int reg, u8 count);
void shiftRegCL(int digit, int width, int reg);
void unaryReg(int digit, int width, int reg);
void incDecReg(bool isDec, int width, int reg);
void testRegImm(int width, int reg, s32 imm);
void testRegReg(int width, int reg1, int reg2);
void movRegImm(int width, int reg, s32 imm);
void movRegReg(int width, int dst, int src);
void movMemReg(int width, const xMemOperand& mem, int reg);
void movRegMem(int width, int reg, const xMemOperand& mem);
void extendReg(bool isSigned, int srcWidth, int dstWidth, int dst, int src);
void extendMem(bool isSigned, int srcWidth, int dstWidth, int dst, const xMemOperand& mem);
void shldMemReg1(int width, const xMemOperand& mem, int reg);

template <int Width> constexpr void checkIntegerWidth()
{
    static_assert(Width == 1 || Width == 2 || Width == 4, "integer forms take 8-, 16- or 32-bit registers");
}
} // namespace xImpl

template <int Width> using xIntReg = xHostRegOf<Width>;

// The opcode-extension digit of a mnemonic of groups 1 (ALU), 2 (shifts) and 3 (one operand).
struct xAluGroupIndex {
    u8 AluIndex;
};

// ---------------------------------------------------------------------------------------
// Group 1: ADD OR ADC SBB AND SUB XOR CMP

template <int W> void xAluRegReg(xAluGroupIndex op, const xIntReg<W>& dst, const xIntReg<W>& src)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::aluRegReg(op.AluIndex, W, dst.Id, src.Id);
}
template <int W> void xAluRegImm(xAluGroupIndex op, const xIntReg<W>& reg, s32 imm)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::aluRegImm(op.AluIndex, W, reg.Id, imm);
}
void xAluMemImm(xAluGroupIndex op, const xMemSized& mem, s32 imm);
template <int W> void xAluRegMem(xAluGroupIndex op, const xIntReg<W>& reg, const xMemOperand& mem)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::aluRegMem(op.AluIndex, W, reg.Id, mem);
}
template <int W> void xAluMemReg(xAluGroupIndex op, const xMemOperand& mem, const xIntReg<W>& reg)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::aluMemReg(op.AluIndex, W, mem, reg.Id);
}

// A group-1 mnemonic; calling it picks the form from the operands.
struct xAluOp : xAluGroupIndex {
    template <int W> void operator()(const xIntReg<W>& dst, const xIntReg<W>& src) const
    {
        xAluRegReg(*this, dst, src);
    }
    template <int W> void operator()(const xIntReg<W>& reg, s32 imm) const { xAluRegImm(*this, reg, imm); }
    void operator()(const xMemSized& mem, s32 imm) const { xAluMemImm(*this, mem, imm); }
    template <int W> void operator()(const xIntReg<W>& reg, const xMemOperand& mem) const
    {
        xAluRegMem(*this, reg, mem);
    }
    template <int W> void operator()(const xMemOperand& mem, const xIntReg<W>& reg) const
    {
        xAluMemReg(*this, mem, reg);
    }
};

inline constexpr xAluOp xADD{{0}}, xOR{{1}}, xADC{{2}}, xSBB{{3}}, xAND{{4}}, xSUB{{5}}, xXOR{{6}}, xCMP{{7}};

// ---------------------------------------------------------------------------------------
// Group 2: ROL ROR RCL RCR SHL SHR SAR (the count is an unsigned byte)

template <int W> void xShiftRegImm(xAluGroupIndex op, const xIntReg<W>& reg, u8 count)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::shiftRegImm(op.AluIndex, W, reg.Id, count);
}
template <int W> void xShiftRegCL(xAluGroupIndex op, const xIntReg<W>& reg)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::shiftRegCL(op.AluIndex, W, reg.Id);
}
void xShiftMemImm(xAluGroupIndex op, const xMemSized& mem, u8 count);

struct xShiftOp : xAluGroupIndex {
    template <int W> void operator()(const xIntReg<W>& reg, u8 count) const
    {
        xShiftRegImm(*this, reg, count);
    }
    template <int W> void operator()(const xIntReg<W>& reg, const xHostRegCL&) const
    {
        xShiftRegCL(*this, reg);
    }
    void operator()(const xMemSized& mem, u8 count) const { xShiftMemImm(*this, mem, count); }
};

inline constexpr xShiftOp xROL{{0}}, xROR{{1}}, xRCL{{2}}, xRCR{{3}}, xSHL{{4}}, xSHR{{5}}, xSAR{{7}};

// ---------------------------------------------------------------------------------------
// Group 3: NOT NEG MUL IMUL DIV IDIV

template <int W> void xUnaryReg(xAluGroupIndex op, const xIntReg<W>& reg)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::unaryReg(op.AluIndex, W, reg.Id);
}
void xUnaryMem(xAluGroupIndex op, const xMemSized& mem);

struct xUnaryOp : xAluGroupIndex {
    template <int W> void operator()(const xIntReg<W>& reg) const { xUnaryReg(*this, reg); }
    void operator()(const xMemSized& mem) const { xUnaryMem(*this, mem); }
};

inline constexpr xUnaryOp xNOT{{2}}, xNEG{{3}}, xMUL{{4}}, xIMUL{{5}}, xDIV{{6}}, xIDIV{{7}};

// ---------------------------------------------------------------------------------------
// INC and DEC

struct xIncDecOp {
    u8 IsDec;

    template <int W> void operator()(const xIntReg<W>& reg) const;
};

template <int W> void xIncDecReg(xIncDecOp op, const xIntReg<W>& reg)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::incDecReg(op.IsDec != 0, W, reg.Id);
}
template <int W> void xIncDecOp::operator()(const xIntReg<W>& reg) const
{
    xIncDecReg(*this, reg);
}

inline constexpr xIncDecOp xINC{0}, xDEC{1};

// ---------------------------------------------------------------------------------------
// TEST (the immediate is never shortened: TEST has no sign-extended byte form)

template <int W> void xTestRegImm(const xIntReg<W>& reg, s32 imm)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::testRegImm(W, reg.Id, imm);
}
template <int W> void xTestRegReg(const xIntReg<W>& reg1, const xIntReg<W>& reg2)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::testRegReg(W, reg1.Id, reg2.Id);
}
void xTestMemImm(const xMemSized& mem, s32 imm);

// ---------------------------------------------------------------------------------------
// MOV

// An immediate 0 becomes XOR reg, reg, which changes the flags where MOV would not.
template <int W> void xMovRegImm(const xIntReg<W>& reg, s32 imm)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::movRegImm(W, reg.Id, imm);
}
// Written with the width of src; nothing at all for the same register of the same width.
template <int WD, int WS> void xMovRegReg(const xIntReg<WD>& dst, const xIntReg<WS>& src)
{
    xImpl::checkIntegerWidth<WD>();
    xImpl::checkIntegerWidth<WS>();
    if (WD == WS && dst.Id == src.Id) return;
    xImpl::movRegReg(WS, dst.Id, src.Id);
}
void xMovReg32(const xHostReg32& dst, const xHostReg32& src);
void xMovMemImm(const xMemSized& mem, s32 imm);
// The accumulator with an absolute address takes the short moffs forms.
template <int W> void xMovMemReg(const xMemOperand& mem, const xIntReg<W>& reg)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::movMemReg(W, mem, reg.Id);
}
template <int W> void xMovRegMem(const xIntReg<W>& reg, const xMemOperand& mem)
{
    xImpl::checkIntegerWidth<W>();
    xImpl::movRegMem(W, reg.Id, mem);
}

// ---------------------------------------------------------------------------------------
// MOVZX and MOVSX

struct xExtendOp {
    u8 IsSigned;

    template <int W> void operator()(const xIntReg<W>& dst, const xHostReg8& src) const;
    void operator()(const xHostReg32& dst, const xHostReg16& src) const;
    template <int W> void operator()(const xIntReg<W>& dst, const xMem8& src) const;
    void operator()(const xHostReg32& dst, const xMem16& src) const;
};

inline constexpr xExtendOp xMOVZX{0}, xMOVSX{1};

void xExtendReg16(xExtendOp op, const xHostReg32& dst, const xHostReg16& src);
void xExtendMem16(xExtendOp op, const xHostReg32& dst, const xMemOperand& mem);
// dst is a 16- or 32-bit register.
template <int W> void xExtendReg8(xExtendOp op, const xIntReg<W>& dst, const xHostReg8& src)
{
    static_assert(W == 2 || W == 4, "byte extension goes into a 16- or 32-bit register");
    xImpl::extendReg(op.IsSigned != 0, 1, W, dst.Id, src.Id);
}
template <int W> void xExtendMem8(xExtendOp op, const xIntReg<W>& dst, const xMemOperand& mem)
{
    static_assert(W == 2 || W == 4, "byte extension goes into a 16- or 32-bit register");
    xImpl::extendMem(op.IsSigned != 0, 1, W, dst.Id, mem);
}

template <int W> void xExtendOp::operator()(const xIntReg<W>& dst, const xHostReg8& src) const
{
    xExtendReg8(*this, dst, src);
}
inline void xExtendOp::operator()(const xHostReg32& dst, const xHostReg16& src) const
{
    xExtendReg16(*this, dst, src);
}
template <int W> void xExtendOp::operator()(const xIntReg<W>& dst, const xMem8& src) const
{
    xExtendMem8(*this, dst, src);
}
inline void xExtendOp::operator()(const xHostReg32& dst, const xMem16& src) const
{
    xExtendMem16(*this, dst, src);
}

// ---------------------------------------------------------------------------------------
// Conditions and the rest

void xSetccReg(xCondition cc, const xHostReg8& reg);
void xCmoveRegReg(const xHostReg32& dst, const xHostReg32& src);
// The destination is fixed to eax.
void xCmovccEaxMem(xCondition cc, const xMemOperand& mem);
void xBsrRegReg(const xHostReg32& dst, const xHostReg32& src);
// The shift count is fixed at 1; reg is a 16- or 32-bit register.
template <int W> void xShldMemReg1(const xMemOperand& mem, const xIntReg<W>& reg)
{
    static_assert(W == 2 || W == 4, "SHLD takes a 16- or 32-bit register");
    xImpl::shldMemReg1(W, mem, reg.Id);
}
// Reduced to MOV/ADD/SHL where that is shorter, so it may change the flags.
void xLeaReg(const xHostReg32& dst, const xMemOperand& mem);

void xPushReg(const xHostReg32& reg);
void xPopReg(const xHostReg32& reg);
// PUSH and POP of a 32-bit word in memory: a memory-to-memory copy that needs no register.
void xPushMem(const xMemOperand& mem);
void xPopMem(const xMemOperand& mem);
void xPushImm(s32 imm);
void xRet();
