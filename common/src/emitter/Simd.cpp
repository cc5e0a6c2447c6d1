/*
 * Encodes MMX and SSE instructions at the shared emit cursor. Nearly everything passes through
 * emitSimdRegReg or emitSimdRegMem, which write the prefix, the 0F opcode and the operand bytes;
 * an immediate, where there is one, follows last. The prefix is part of the instruction's
 * identity: the same opcode means a different operand type or register file under 66, F3, F2 or
 * none. The public functions mostly supply that pair and decide which operand takes the ModRM reg
 * field.
 */
#include "x86emitter/Simd.h"

// Each thread has its own eight entries, starting at zero.
thread_local int xXmmDataType[8] = {};

namespace
{
// A mandatory prefix has to stand before the 0F escape byte. Callers pass 0 for instructions that
// have none.
void emitSimdRegReg(u8 prefix, u16 opcode, int reg, int rm)
{
    xEmitSimdPrefix(prefix);
    xEmitOpcode0F(opcode);
    xEmitModRmRegReg(reg, rm);
}

void emitSimdRegMem(u8 prefix, u16 opcode, int reg, const xMemOperand& mem)
{
    xEmitSimdPrefix(prefix);
    xEmitOpcode0F(opcode);
    xEmitModRmMem(mem, reg);
}

// The digit in the reg field selects the shift, so the shifted register sits in r/m.
void emitShiftImm(u8 prefix, const xSimdShiftOp& shift, int digit, int reg, u8 imm)
{
    emitSimdRegReg(prefix, shift.OpcodeImm, digit, reg);
    xEmitByte(imm);
}

// An absolute address that is 16-byte aligned can take the aligned move.
bool isKnownAligned(const xMovPackedOp& movOp, const xMemOperand& mem)
{
    // Only an absolute address can be judged while emitting: 0x1230 passes, 0x1238 does not. An
    // address using registers counts as aligned only if movOp says so, because the aligned move
    // faults on a misaligned address.
    return movOp.IsAligned || (mem.IsAbsolute() && (mem.Displacement & 0xF) == 0);
}
} // namespace

void xSimdRegReg(const xSimdOp& op, const xHostReg& dst, const xHostReg& src)
{
    emitSimdRegReg(op.Prefix, op.Opcode, dst.Id, src.Id);
}

// Ignores the prefix stored in op, which selects the unprefixed form of the same opcode.
void xSimdRegRegNoPrefix(const xSimdOp& op, const xHostReg& dst, const xHostReg& src)
{
    emitSimdRegReg(0, op.Opcode, dst.Id, src.Id);
}

void xSimdRegRegOpcodeOnly(xSimdOpcode opcode, const xHostReg& dst, const xHostReg& src)
{
    emitSimdRegReg(0, opcode, dst.Id, src.Id);
}

void xSimdRegMem(const xSimdOp& op, const xHostReg& reg, const xMemOperand& mem)
{
    emitSimdRegMem(op.Prefix, op.Opcode, reg.Id, mem);
}

void xSimdRegRegImm(const xSimdOp& op, const xHostReg& dst, const xHostReg& src, u8 imm)
{
    emitSimdRegReg(op.Prefix, op.Opcode, dst.Id, src.Id);
    xEmitByte(imm);
}

void xSimdRegMemImm(const xSimdOp& op, const xHostReg& reg, const xMemOperand& mem, u8 imm)
{
    emitSimdRegMem(op.Prefix, op.Opcode, reg.Id, mem);
    xEmitByte(imm);
}

// The 66 prefix selects the XMM form; the MMX version below uses the same opcode and digit without
// it.
void xSimdShiftImmXMM(const xSimdShiftOp& shift, const xHostRegXMM& reg, u8 imm)
{
    emitShiftImm(0x66, shift, shift.ModDigit, reg.Id, imm);
}

void xSimdShiftImmMMX(const xSimdShiftOp& shift, const xHostRegMMX& reg, u8 imm)
{
    emitShiftImm(0, shift, shift.ModDigit, reg.Id, imm);
}

// Takes XMM registers only, as the byte shifts have no MMX form.
void xSimdByteShiftImm(const xSimdShiftGroupWDQ& group, const xHostRegXMM& reg, u8 imm)
{
    // The byte shifts sit next to the quadword shifts in the 0x73 group: /2 -> /3, /6 -> /7.
    emitShiftImm(0x66, group.Q, group.Q.ModDigit + 1, reg.Id, imm);
}

// A move onto itself is dropped. Alignment plays no part between registers, so the aligned opcode
// always serves.
void xMovapsRegReg(const xMovPackedOp& movOp, const xHostRegXMM& dst, const xHostRegXMM& src)
{
    if (dst == src) return;
    emitSimdRegReg(movOp.Prefix, 0x28, dst.Id, src.Id);
}

// 0x28 is the aligned load and 0x10 the unaligned one; the matching stores are each one higher.
void xMovPackedLoad(const xMovPackedOp& movOp, const xHostRegXMM& reg, const xMemOperand& mem)
{
    emitSimdRegMem(movOp.Prefix, isKnownAligned(movOp, mem) ? 0x28 : 0x10, reg.Id, mem);
}

void xMovPackedStore(const xMovPackedOp& movOp, const xMemOperand& mem, const xHostRegXMM& reg)
{
    emitSimdRegMem(movOp.Prefix, isKnownAligned(movOp, mem) ? 0x29 : 0x11, reg.Id, mem);
}

void xSimdRegMemLoad(xSimdOpcode opcode, const xHostRegXMM& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0, opcode, reg.Id, mem);
}

// Expects the load opcode and derives the store from it, for example 0x12 to 0x13, so it suits
// only instructions paired that way.
void xSimdMemRegStore(xSimdOpcode opcode, const xMemOperand& mem, const xHostRegXMM& reg)
{
    emitSimdRegMem(0, static_cast<u16>(opcode + 1), reg.Id, mem);
}

// The general register is the destination and takes the reg field; imm selects the word, which
// arrives zero-extended.
void xPextrwRegXmm(const xHostReg32& dst, const xHostRegXMM& xmm, u8 imm)
{
    xSimdRegRegImm(xSimd::PEXTRW, dst, xmm, imm);
}

// Replaces only the word chosen by imm and keeps the others.
void xPinsrwXmmReg(const xHostRegXMM& xmm, const xHostReg32& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PINSRW, xmm, src, imm);
}

void xSimd66RegRegImm0(xSimdOpcode opcode, const xHostReg& reg, const xHostReg& rm)
{
    emitSimdRegReg(0x66, opcode, reg.Id, rm.Id);
    xEmitByte(0);
}

// Turns the low lane of dst into all ones or all zeros; the upper three lanes stay.
void xCmpeqssRegReg(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xSimdRegRegImm(xSimd::CMP.SS, dst, src, xCmpEQ);
}

void xCmppsRegRegPred(xCmpPredicate pred, const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xSimdRegRegImm(xSimd::CMP.PS, dst, src, pred);
}

void xCmppsRegMemPred(xCmpPredicate pred, const xHostRegXMM& reg, const xMemOperand& mem)
{
    xSimdRegMemImm(xSimd::CMP.PS, reg, mem, pred);
}

// 0x4E selects words 2, 3, 0, 1 from the lowest up, which exchanges the two 32-bit halves.
void xPshufwSwapHalves(const xHostRegMMX& dst, const xHostRegMMX& src)
{
    xSimdRegRegImm(xSimd::PSHUFW, dst, src, 0x4E);
}

// The low two result lanes come from dst and the high two from src, two bits of imm for each lane.
void xShufpsRegReg(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::SHUFPS, dst, src, imm);
}

void xShufpsRegMem(const xHostRegXMM& reg, const xMemOperand& mem, u8 imm)
{
    xSimdRegMemImm(xSimd::SHUFPS, reg, mem, imm);
}

void xOpADDSD(int dst, int src)
{
    xSimdRegReg(xSimd::ADD.SD, xHostRegXMM(dst), xHostRegXMM(src));
}

void xOpSUBSD(int dst, int src)
{
    xSimdRegReg(xSimd::SUB.SD, xHostRegXMM(dst), xHostRegXMM(src));
}

// Operand order matters: if either value is a NaN, or both are zeros, the result is src. MAXSS
// behaves likewise.
void xOpMINSS(int dst, int src)
{
    xSimdRegReg(xSimd::MIN.SS, xHostRegXMM(dst), xHostRegXMM(src));
}

void xOpMAXSS(int dst, int src)
{
    xSimdRegReg(xSimd::MAX.SS, xHostRegXMM(dst), xHostRegXMM(src));
}

namespace
{
// PMOVSX/PMOVZX: 66 0F 38, then the group base plus the variant (BD 1, WD 3).
void emitPmovxMem(xSimdOpcode group, int variant, const xHostRegXMM& xmm, const xMemOperand& mem)
{
    // The low byte holds the 38 escape and the high byte the opcode: group 0x20 with variant 1
    // makes 0x2138.
    emitSimdRegMem(0x66, static_cast<u16>((group + variant) << 8 | 0x38), xmm.Id, mem);
}
} // namespace

// Widens four bytes to dwords, so only four bytes of memory are read.
void xPmovxBdRegMem(xSimdOpcode group, const xHostRegXMM& xmm, const xMemOperand& mem)
{
    emitPmovxMem(group, 1, xmm, mem);
}

// Widens four words to dwords and reads eight bytes.
void xPmovxWdRegMem(xSimdOpcode group, const xHostRegXMM& xmm, const xMemOperand& mem)
{
    emitPmovxMem(group, 3, xmm, mem);
}

void xPmovsxdqRegReg(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    xSimdRegReg(xSimd::PMOVSXDQ, dst, src);
}

// Between registers only the low lane is copied and the upper three lanes of dst remain, whereas
// the load from memory clears them.
void xMovssRegReg(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    emitSimdRegReg(0xF3, 0x10, dst.Id, src.Id);
}

void xMovssRegMem(const xHostRegXMM& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0xF3, 0x10, reg.Id, mem);
}

void xMovssMemReg(const xMemOperand& mem, const xHostRegXMM& reg)
{
    emitSimdRegMem(0xF3, 0x11, reg.Id, mem);
}

// Replaces the low double only; the high half of dst is kept.
void xMovsdRegReg(const xHostRegXMM& dst, const xHostRegXMM& src)
{
    emitSimdRegReg(0xF2, 0x10, dst.Id, src.Id);
}

// Loads 32 bits and clears the rest of the register.
void xMovdXmmMem(const xHostRegXMM& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0x66, 0x6E, reg.Id, mem);
}

void xMovdXmmReg(const xHostRegXMM& dst, const xHostReg32& src)
{
    emitSimdRegReg(0x66, 0x6E, dst.Id, src.Id);
}

void xMovdMemXmm(const xMemOperand& mem, const xHostRegXMM& reg)
{
    emitSimdRegMem(0x66, 0x7E, reg.Id, mem);
}

void xMovdRegXmm(const xHostReg32& dst, const xHostRegXMM& src)
{
    // The XMM register is the ModRM reg field; the 32-bit register is r/m.
    emitSimdRegReg(0x66, 0x7E, src.Id, dst.Id);
}

void xMovdMmxMem(const xHostRegMMX& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0, 0x6E, reg.Id, mem);
}

void xMovdMemMmx(const xMemOperand& mem, const xHostRegMMX& reg)
{
    emitSimdRegMem(0, 0x7E, reg.Id, mem);
}

// The load and the store of the XMM quadword differ in both prefix and opcode. The load clears the
// upper half.
void xMovqXmmMem(const xHostRegXMM& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0xF3, 0x7E, reg.Id, mem);
}

void xMovqMemXmm(const xMemOperand& mem, const xHostRegXMM& reg)
{
    emitSimdRegMem(0x66, 0xD6, reg.Id, mem);
}

void xMovqMmxMem(const xHostRegMMX& reg, const xMemOperand& mem)
{
    emitSimdRegMem(0, 0x6F, reg.Id, mem);
}

void xMovqMemMmx(const xMemOperand& mem, const xHostRegMMX& reg)
{
    emitSimdRegMem(0, 0x7F, reg.Id, mem);
}

void xMovqMmxMmx(const xHostRegMMX& dst, const xHostRegMMX& src)
{
    emitSimdRegReg(0, 0x6F, dst.Id, src.Id);
}

// Copies into the low half and clears the upper one. Like other MMX instructions, this and MOVDQ2Q
// claim the x87 registers.
void xMovq2dq(const xHostRegXMM& dst, const xHostRegMMX& src)
{
    emitSimdRegReg(0xF3, 0xD6, dst.Id, src.Id);
}

void xMovdq2q(const xHostRegMMX& dst, const xHostRegXMM& src)
{
    emitSimdRegReg(0xF2, 0xD6, dst.Id, src.Id);
}

// Must run after MMX code and before x87 code, because MMX leaves the x87 register stack marked as
// full.
void xEmms()
{
    xEmitByte(0x0F);
    xEmitByte(0x77);
}
