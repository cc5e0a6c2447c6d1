// SSE (up to SSE4.1) and MMX instruction forms. Each instruction is a constant descriptor
// (its mandatory prefix and opcode) in namespace xSimd, named by its mnemonic; a few generic
// encoders turn a descriptor and operands into bytes. An SSE2 integer descriptor written
// without its 0x66 prefix is the MMX form of the same instruction.
#pragma once

#include "x86emitter/Operands.h"

struct xSimdOp {
    u8 Prefix;  // 0, 0x66, 0xF3 or 0xF2
    u16 Opcode; // the byte after 0x0F, or a three-byte opcode (low byte 0x38 or 0x3A)
};

// A shift by register (the xSimdOp part) and by immediate (opcode 0x71-0x73 with a digit).
struct xSimdShiftOp : xSimdOp {
    u16 OpcodeImm;
    u8 ModDigit;
};

struct xSimdShiftGroupWD {
    xSimdShiftOp W, D;
};
struct xSimdShiftGroupWDQ {
    xSimdShiftOp W, D, Q;
};

// AluIndex is the integer group-1 digit of the same operation.
struct xSimdLogicGroup {
    u8 AluIndex;
    xSimdOp PS, PD;
};
struct xSimdArithGroup {
    u8 AluIndex;
    xSimdOp PS, PD, SS, SD;
};
struct xSimdFloatGroup {
    xSimdOp PS, PD, SS, SD;
};

// The 128-bit moves; integer data moves with the same (shorter) encodings as float data.
struct xMovPackedOp {
    u8 Prefix;
    u8 IsAligned;
};

// A bare opcode for the forms whose prefix the encoder fixes.
using xSimdOpcode = u16;

// The predicates of CMPPS/CMPSS (the immediate byte).
enum xCmpPredicate : u8 {
    xCmpEQ = 0,
    xCmpLT,
    xCmpLE,
    xCmpUNORD,
    xCmpNEQ,
    xCmpNLT,
    xCmpNLE,
    xCmpORD,
};

// What each XMM register of this thread holds, so that an operation can pick its integer or
// float form (a 64-bit load is MOVQ for integer data, MOVLPS for float data).
enum xXmmKind : int { xXmmInteger = 0, xXmmFloat = 1 };
extern thread_local int xXmmDataType[8];

namespace xSimd
{
constexpr xSimdOp op66(u16 opcode)
{
    return xSimdOp{0x66, opcode};
}
constexpr xSimdFloatGroup floatForms(u16 opcode)
{
    return xSimdFloatGroup{{0x00, opcode}, {0x66, opcode}, {0xF3, opcode}, {0xF2, opcode}};
}
constexpr xSimdArithGroup arithForms(u8 aluIndex, u16 opcode)
{
    return xSimdArithGroup{aluIndex, {0x00, opcode}, {0x66, opcode}, {0xF3, opcode}, {0xF2, opcode}};
}
constexpr xSimdShiftOp shiftForms(u16 opcode, u16 opcodeImm, u8 digit)
{
    return xSimdShiftOp{{0x66, opcode}, opcodeImm, digit};
}

// Integer add and subtract
inline constexpr xSimdOp PADDB = op66(0xFC), PADDW = op66(0xFD), PADDD = op66(0xFE), PADDQ = op66(0xD4);
inline constexpr xSimdOp PADDSB = op66(0xEC), PADDSW = op66(0xED), PADDUSB = op66(0xDC), PADDUSW = op66(0xDD);
inline constexpr xSimdOp PSUBB = op66(0xF8), PSUBW = op66(0xF9), PSUBD = op66(0xFA), PSUBQ = op66(0xFB);
inline constexpr xSimdOp PSUBSB = op66(0xE8), PSUBSW = op66(0xE9), PSUBUSB = op66(0xD8), PSUBUSW = op66(0xD9);

// Integer multiply
inline constexpr xSimdOp PMULLW = op66(0xD5), PMULHW = op66(0xE5), PMULHUW = op66(0xE4), PMULUDQ = op66(0xF4);
inline constexpr xSimdOp PMADDWD = op66(0xF5), PMULHRSW = op66(0x0B38), PMULLD = op66(0x4038),
                         PMULDQ = op66(0x2838);

// Absolute value and sign
inline constexpr xSimdOp PABSB = op66(0x1C38), PABSW = op66(0x1D38), PABSD = op66(0x1E38);
inline constexpr xSimdOp PSIGNB = op66(0x0838), PSIGNW = op66(0x0938), PSIGND = op66(0x0A38);

// Compare
inline constexpr xSimdOp PCMPEQB = op66(0x74), PCMPEQW = op66(0x75), PCMPEQD = op66(0x76);
inline constexpr xSimdOp PCMPGTB = op66(0x64), PCMPGTW = op66(0x65), PCMPGTD = op66(0x66);

// Minimum and maximum
inline constexpr xSimdOp PMINUB = op66(0xDA), PMINSW = op66(0xEA), PMINSB = op66(0x3838),
                         PMINSD = op66(0x3938), PMINUW = op66(0x3A38), PMINUD = op66(0x3B38);
inline constexpr xSimdOp PMAXUB = op66(0xDE), PMAXSW = op66(0xEE), PMAXSB = op66(0x3C38),
                         PMAXSD = op66(0x3D38), PMAXUW = op66(0x3E38), PMAXUD = op66(0x3F38);

// Shuffle (PSHUFW is the MMX form; the others take an immediate except PSHUFB)
inline constexpr xSimdOp PSHUFW{0x00, 0x70}, PSHUFD{0x66, 0x70}, PSHUFLW{0xF2, 0x70}, PSHUFHW{0xF3, 0x70};
inline constexpr xSimdOp PSHUFB = op66(0x0038);

// Unpack and pack
inline constexpr xSimdOp PUNPCKLBW = op66(0x60), PUNPCKLWD = op66(0x61), PUNPCKLDQ = op66(0x62),
                         PUNPCKLQDQ = op66(0x6C);
inline constexpr xSimdOp PUNPCKHBW = op66(0x68), PUNPCKHWD = op66(0x69), PUNPCKHDQ = op66(0x6A),
                         PUNPCKHQDQ = op66(0x6D);
inline constexpr xSimdOp PACKSSWB = op66(0x63), PACKSSDW = op66(0x6B), PACKUSWB = op66(0x67),
                         PACKUSDW = op66(0x2B38);

// Logic
inline constexpr xSimdOp PAND = op66(0xDB), PANDN = op66(0xDF), POR = op66(0xEB), PXOR = op66(0xEF);
inline constexpr xSimdOp PTEST = op66(0x1738);

// Shifts, by register or immediate; PSRLDQ/PSLLDQ are the byte shifts of the PSRL/PSLL groups
inline constexpr xSimdShiftGroupWD PSRA{shiftForms(0xE1, 0x71, 4), shiftForms(0xE2, 0x72, 4)};
inline constexpr xSimdShiftGroupWDQ PSRL{shiftForms(0xD1, 0x71, 2), shiftForms(0xD2, 0x72, 2),
                                         shiftForms(0xD3, 0x73, 2)};
inline constexpr xSimdShiftGroupWDQ PSLL{shiftForms(0xF1, 0x71, 6), shiftForms(0xF2, 0x72, 6),
                                         shiftForms(0xF3, 0x73, 6)};

// Sign and zero extension (SSE4.1); the bases are for xPmovxBdRegMem/xPmovxWdRegMem
inline constexpr xSimdOpcode PMOVSX = 0x20, PMOVZX = 0x30;
inline constexpr xSimdOp PMOVSXBW = op66(0x2038), PMOVSXBD = op66(0x2138), PMOVSXBQ = op66(0x2238),
                         PMOVSXWD = op66(0x2338), PMOVSXWQ = op66(0x2438), PMOVSXDQ = op66(0x2538);
inline constexpr xSimdOp PMOVZXBW = op66(0x3038), PMOVZXBD = op66(0x3138), PMOVZXBQ = op66(0x3238),
                         PMOVZXWD = op66(0x3338), PMOVZXWQ = op66(0x3438), PMOVZXDQ = op66(0x3538);

// Insert and extract (the SSE4.1 ones go through xSimd66RegRegImm0)
inline constexpr xSimdOp PEXTRW = op66(0xC5), PINSRW = op66(0xC4);
inline constexpr xSimdOpcode PEXTRB = 0x143A, PEXTRD = 0x163A, PINSRB = 0x203A, PINSRD = 0x223A;

// Floating point arithmetic
inline constexpr xSimdArithGroup ADD = arithForms(0, 0x58), SUB = arithForms(5, 0x5C);
inline constexpr xSimdFloatGroup MUL = floatForms(0x59), DIV = floatForms(0x5E);
inline constexpr xSimdFloatGroup MIN = floatForms(0x5D), MAX = floatForms(0x5F);
inline constexpr xSimdOp SQRTPS{0x00, 0x51}, SQRTSS{0xF3, 0x51}, SQRTSD{0xF2, 0x51};
inline constexpr xSimdOp RSQRTPS{0x00, 0x52}, RSQRTSS{0xF3, 0x52}, RCPPS{0x00, 0x53}, RCPSS{0xF3, 0x53};
inline constexpr xSimdOp HADDPS{0xF2, 0x7C}, HADDPD{0x66, 0x7C};
inline constexpr xSimdOp ROUNDPS = op66(0x083A), ROUNDPD = op66(0x093A), ROUNDSS = op66(0x0A3A),
                         ROUNDSD = op66(0x0B3A);
inline constexpr xSimdOp DPPS = op66(0x403A), DPPD = op66(0x413A);

// Floating point logic and compare (CMP takes a predicate immediate)
inline constexpr xSimdLogicGroup AND{4, {0x00, 0x54}, {0x66, 0x54}};
inline constexpr xSimdLogicGroup OR{1, {0x00, 0x56}, {0x66, 0x56}};
inline constexpr xSimdLogicGroup XOR{6, {0x00, 0x57}, {0x66, 0x57}};
inline constexpr xSimdOp ANDNPS{0x00, 0x55}, ANDNPD{0x66, 0x55};
inline constexpr xSimdFloatGroup CMP = floatForms(0xC2);
inline constexpr xSimdOp COMISS{0x00, 0x2F}, COMISD{0x66, 0x2F}, UCOMISS{0x00, 0x2E}, UCOMISD{0x66, 0x2E};

// Blend and shuffle (BLENDVPS/BLENDVPD take their mask from xmm0)
inline constexpr xSimdOp BLENDPS = op66(0x0C3A), BLENDPD = op66(0x0D3A), BLENDVPS = op66(0x1438),
                         BLENDVPD = op66(0x1538);
inline constexpr xSimdOp SHUFPS{0x00, 0xC6};
inline constexpr xSimdOp UNPCKLPS{0x00, 0x14}, UNPCKLPD{0x66, 0x14}, UNPCKHPS{0x00, 0x15},
    UNPCKHPD{0x66, 0x15};
inline constexpr xSimdOp MOVSLDUP{0xF3, 0x12}, MOVSHDUP{0xF3, 0x16};
// INSERTPS takes an immediate (source lane, destination lane, zero mask); EXTRACTPS writes a
// 32-bit register or memory operand from the ModRM r/m field, the XMM register in its reg field.
inline constexpr xSimdOp INSERTPS = op66(0x213A), EXTRACTPS = op66(0x173A);
// The sign bits of the four lanes into a 32-bit register (reg field), from the XMM register.
inline constexpr xSimdOp MOVMSKPS{0x00, 0x50};

// Moves
inline constexpr xMovPackedOp MOVAPS{0x00, 1}, MOVUPS{0x00, 0};
inline constexpr xMovPackedOp MOVDQA{0x00, 1}, MOVDQU{0x00, 0}; // encoded as MOVAPS/MOVUPS
// Opcode-only: MOVHLPS and MOVLHPS are their register forms.
inline constexpr xSimdOpcode MOVLPS = 0x12, MOVHPS = 0x16;
} // namespace xSimd

// ---------------------------------------------------------------------------------------
// Generic encoders. Register operands are XMM or MMX registers (or a 32-bit register where
// the instruction takes one).

void xSimdRegReg(const xSimdOp& op, const xHostReg& dst, const xHostReg& src);
void xSimdRegRegNoPrefix(const xSimdOp& op, const xHostReg& dst, const xHostReg& src);
void xSimdRegRegOpcodeOnly(xSimdOpcode opcode, const xHostReg& dst, const xHostReg& src);
void xSimdRegMem(const xSimdOp& op, const xHostReg& reg, const xMemOperand& mem);
void xSimdRegRegImm(const xSimdOp& op, const xHostReg& dst, const xHostReg& src, u8 imm);
void xSimdRegMemImm(const xSimdOp& op, const xHostReg& reg, const xMemOperand& mem, u8 imm);

void xSimdShiftImmXMM(const xSimdShiftOp& shift, const xHostRegXMM& reg, u8 imm);
void xSimdShiftImmMMX(const xSimdShiftOp& shift, const xHostRegMMX& reg, u8 imm);
// PSRLDQ (group PSRL) and PSLLDQ (group PSLL): shifts by whole bytes.
void xSimdByteShiftImm(const xSimdShiftGroupWDQ& group, const xHostRegXMM& reg, u8 imm);

// Nothing at all for the same register.
void xMovapsRegReg(const xMovPackedOp& movOp, const xHostRegXMM& dst, const xHostRegXMM& src);
// The aligned form also for an unaligned move when the address is absolute and 16-byte
// aligned: it is known to be safe, and the aligned form can be faster.
void xMovPackedLoad(const xMovPackedOp& movOp, const xHostRegXMM& reg, const xMemOperand& mem);
void xMovPackedStore(const xMovPackedOp& movOp, const xMemOperand& mem, const xHostRegXMM& reg);

// MOVLPS/MOVHPS: 0F opcode to load, 0F opcode+1 to store.
void xSimdRegMemLoad(xSimdOpcode opcode, const xHostRegXMM& reg, const xMemOperand& mem);
void xSimdMemRegStore(xSimdOpcode opcode, const xMemOperand& mem, const xHostRegXMM& reg);

void xPextrwRegXmm(const xHostReg32& dst, const xHostRegXMM& xmm, u8 imm);
void xPinsrwXmmReg(const xHostRegXMM& xmm, const xHostReg32& src, u8 imm);
// 66, the opcode, ModRM reg/rm, immediate 0: lane 0 of PEXTRD, PINSRD and the like.
void xSimd66RegRegImm0(xSimdOpcode opcode, const xHostReg& reg, const xHostReg& rm);

void xCmpeqssRegReg(const xHostRegXMM& dst, const xHostRegXMM& src);
void xCmppsRegRegPred(xCmpPredicate pred, const xHostRegXMM& dst, const xHostRegXMM& src);
void xCmppsRegMemPred(xCmpPredicate pred, const xHostRegXMM& reg, const xMemOperand& mem);

// PSHUFW dst, src, 0x4E: exchanges the two 32-bit halves of an MMX register.
void xPshufwSwapHalves(const xHostRegMMX& dst, const xHostRegMMX& src);

void xShufpsRegReg(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm);
void xShufpsRegMem(const xHostRegXMM& reg, const xMemOperand& mem, u8 imm);

// Plain functions of register numbers, so that the FPU recompiler can pick one of a pair
// from a small table of function pointers.
void xOpADDSD(int dst, int src);
void xOpSUBSD(int dst, int src);
void xOpMINSS(int dst, int src);
void xOpMAXSS(int dst, int src);

// group is xSimd::PMOVSX or xSimd::PMOVZX.
void xPmovxBdRegMem(xSimdOpcode group, const xHostRegXMM& xmm, const xMemOperand& mem);
void xPmovxWdRegMem(xSimdOpcode group, const xHostRegXMM& xmm, const xMemOperand& mem);
void xPmovsxdqRegReg(const xHostRegXMM& dst, const xHostRegXMM& src);

// ---------------------------------------------------------------------------------------
// The fixed move forms that the register allocator writes directly

void xMovssRegReg(const xHostRegXMM& dst, const xHostRegXMM& src); // F3 0F 10
void xMovssRegMem(const xHostRegXMM& reg, const xMemOperand& mem); // F3 0F 10
void xMovssMemReg(const xMemOperand& mem, const xHostRegXMM& reg); // F3 0F 11
void xMovsdRegReg(const xHostRegXMM& dst, const xHostRegXMM& src); // F2 0F 10
void xMovdXmmMem(const xHostRegXMM& reg, const xMemOperand& mem);  // 66 0F 6E
void xMovdXmmReg(const xHostRegXMM& dst, const xHostReg32& src);   // 66 0F 6E
void xMovdMemXmm(const xMemOperand& mem, const xHostRegXMM& reg);  // 66 0F 7E
void xMovdRegXmm(const xHostReg32& dst, const xHostRegXMM& src);   // 66 0F 7E
void xMovdMmxMem(const xHostRegMMX& reg, const xMemOperand& mem);  // 0F 6E
void xMovdMemMmx(const xMemOperand& mem, const xHostRegMMX& reg);  // 0F 7E
void xMovqXmmMem(const xHostRegXMM& reg, const xMemOperand& mem);  // F3 0F 7E
void xMovqMemXmm(const xMemOperand& mem, const xHostRegXMM& reg);  // 66 0F D6
void xMovqMmxMem(const xHostRegMMX& reg, const xMemOperand& mem);  // 0F 6F
void xMovqMemMmx(const xMemOperand& mem, const xHostRegMMX& reg);  // 0F 7F
void xMovqMmxMmx(const xHostRegMMX& dst, const xHostRegMMX& src);  // 0F 6F
void xMovq2dq(const xHostRegXMM& dst, const xHostRegMMX& src);     // F3 0F D6
void xMovdq2q(const xHostRegMMX& dst, const xHostRegXMM& src);     // F2 0F D6
// Ends MMX use before x87 code runs again.
void xEmms();
