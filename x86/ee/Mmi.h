// What the MMI recompilers share: guest registers, HI and LO held whole in XMM registers by the
// MMI template, the operand patterns that place one SSE instruction for every aliasing of rs, rt
// and rd, the logic forms chosen by the data kind of a register, scratch registers, and the call
// of an interpreter routine after which the block goes on.
#pragma once

#include "EeRecompiler.h"
#include "core/ee/EeOpcodes.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "x86emitter/HostCpu.h"
#include "x86emitter/x86emitter.h"

// Test seam: runs right after the MMI template with its info word, so that a test can change
// the data kind of an operand or take every free register away.
inline void (*recMmiOperandsWatch)(int info);

namespace recMmi
{

// The host XMM registers of an instruction's operands (valid where the use flags asked).
struct Regs {
    int s, t, d, lo, hi;
};

// recTemplateMmi, then the seam.
Regs operands(int flags);
// The use flags 0x10 with rs and rt added where they are not r0.
int flagsRsRt();

inline bool hasSsse3()
{
    return x86Host.FeatureBits & x86Feature_SSSE3;
}
inline bool hasSse41()
{
    return x86Host.FeatureBits & x86Feature_SSE41;
}

inline xHostRegXMM x(int i)
{
    return xHostRegXMM(i);
}
inline void op(const xSimdOp& o, int dst, int src)
{
    xSimdRegReg(o, x(dst), x(src));
}
inline void opImm(const xSimdOp& o, int dst, int src, u8 imm)
{
    xSimdRegRegImm(o, x(dst), x(src), imm);
}
// MOVAPS; nothing for one register.
inline void copy(int dst, int src)
{
    xMovapsRegReg(xSimd::MOVAPS, x(dst), x(src));
}
inline void shift(const xSimdShiftOp& o, int reg, u8 count)
{
    xSimdShiftImmXMM(o, x(reg), count);
}
inline void bytesRight(int reg, u8 count)
{
    xSimdByteShiftImm(xSimd::PSRL, x(reg), count);
}
inline void bytesLeft(int reg, u8 count)
{
    xSimdByteShiftImm(xSimd::PSLL, x(reg), count);
}
inline void movhlps(int dst, int src)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVLPS, x(dst), x(src));
}
inline void movlhps(int dst, int src)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVHPS, x(dst), x(src));
}
// MOVQ xmm, xmm: the low doubleword, the upper one cleared.
inline void movq(int dst, int src)
{
    xSimdRegReg(xSimdOp{0xF3, 0x7E}, x(dst), x(src));
}
inline void shufps(int dst, int src, u8 imm)
{
    xShufpsRegReg(x(dst), x(src), imm);
}

// The logic steps of the 128-bit logic instructions, the clearing of a destination and the
// AND-NOT of the word minimum and maximum: the packed-single form when kindOf holds floats.
enum Logic { LogicAnd, LogicAndNot, LogicOr, LogicXor };
void logic(Logic which, int dst, int src, int kindOf);
// XOR of the register with itself, by its own kind.
void clear(int reg);

// dst = s OP t whatever the aliasing.
void commutative(const xSimdOp& o, int d, int s, int t);
// Whether the ordered pattern needs a scratch register; the compare-greater instructions test
// d = t before d = s.
bool orderedNeedsScratch(int d, int s, int t, bool greaterFirst);
// d = s OP t with scratch (-1 when orderedNeedsScratch said no).
void ordered(const xSimdOp& o, int d, int s, int t, int scratch);
// Words 0 and 1 of reg widened with sign into its two doublewords; scratch is used without
// SSE4.1 only.
void signExtendPairs(int reg, int scratch);

// Up to three scratch registers taken together, integer kind. When one cannot be had, what the
// instruction holds is stored and its interpreter routine runs in its place (reported once);
// the routine then emits nothing more.
class Scratch
{
public:
    Scratch(int count, EeInterpretFn* fallback);
    ~Scratch();
    bool Ok() const { return m_ok; }
    int operator[](int i) const { return m_regs[i]; }
    // Keeps register i out of the release: PPACW hands it to rd.
    void Keep(int i) { m_regs[i] = -1; }
    // Releases the scratch registers, then clears the needed marks.
    void Done();

private:
    int m_regs[3];
    int m_count;
    bool m_ok;
};

// The instruction runs on its interpreter routine: every register written back and released,
// the constants stored, pc and the word stored, then a CALL; the block goes on. rewritesRd: rd
// (when not r0) first loses its constant mark and its cached copies.
void interpret(EeInterpretFn* routine, bool rewritesRd);

} // namespace recMmi
