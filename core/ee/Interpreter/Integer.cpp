// Arithmetic, logic, shifts, conditional moves and the SA moves.
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"

namespace EeInterp
{

namespace
{

// The destination is not written; the guest handler sees EPC at the instruction.
void raiseOverflow()
{
    // The run loop moves pc past the word before interpreting it, so stepping back 4 gives the
    // trapping instruction: one at 0x1000 runs with pc at 0x1004. The delay-slot mark goes along
    // because eeExecuteDelaySlot sets it while a slot runs.
    cpuRegs.pc -= 4;
    cpuException(eeExcOverflow, cpuRegs.inDelaySlot);
}

// The trapping forms compute exactly and trap when the result does not fit the signed width.
template <typename T, bool Subtract> void arithmeticTrapping(u32 dest, T a, T b)
{
    T result;
    // The builtins report overflow against the width of T without the undefined behaviour of a
    // plain signed add: for s32, 0x7fffffff + 1 traps.
    const bool overflow =
        Subtract ? __builtin_sub_overflow(a, b, &result) : __builtin_add_overflow(a, b, &result);
    if (overflow) {
        raiseOverflow();
        return;
    }
    if constexpr (sizeof(T) == 4)
        setGpr32(dest, static_cast<u32>(result));
    else
        setGpr64(dest, static_cast<u64>(result));
}

} // namespace

void ADD()
{
    arithmeticTrapping<s32, false>(opRd(), gprS32(opRs()), gprS32(opRt()));
}
void ADDU()
{
    // Unsigned addition wraps instead of trapping, and the wrapped word is sign-extended:
    // 0x7fffffff + 1 stores 0xffffffff80000000.
    setGpr32(opRd(), gprU32(opRs()) + gprU32(opRt()));
}
void SUB()
{
    arithmeticTrapping<s32, true>(opRd(), gprS32(opRs()), gprS32(opRt()));
}
void SUBU()
{
    setGpr32(opRd(), gprU32(opRs()) - gprU32(opRt()));
}
void DADD()
{
    arithmeticTrapping<s64, false>(opRd(), gprS64(opRs()), gprS64(opRt()));
}
void DADDU()
{
    setGpr64(opRd(), gprU64(opRs()) + gprU64(opRt()));
}
void DSUB()
{
    arithmeticTrapping<s64, true>(opRd(), gprS64(opRs()), gprS64(opRt()));
}
void DSUBU()
{
    setGpr64(opRd(), gprU64(opRs()) - gprU64(opRt()));
}

void AND()
{
    setGpr64(opRd(), gprU64(opRs()) & gprU64(opRt()));
}
void OR()
{
    setGpr64(opRd(), gprU64(opRs()) | gprU64(opRt()));
}
void XOR()
{
    setGpr64(opRd(), gprU64(opRs()) ^ gprU64(opRt()));
}
void NOR()
{
    setGpr64(opRd(), ~(gprU64(opRs()) | gprU64(opRt())));
}
void SLT()
{
    setGpr64(opRd(), gprS64(opRs()) < gprS64(opRt()) ? 1 : 0);
}
void SLTU()
{
    setGpr64(opRd(), gprU64(opRs()) < gprU64(opRt()) ? 1 : 0);
}

void ADDI()
{
    // The immediate forms write rt, since the rd field is part of the immediate here.
    arithmeticTrapping<s32, false>(opRt(), gprS32(opRs()), opSimm());
}
void ADDIU()
{
    setGpr32(opRt(), gprU32(opRs()) + static_cast<u32>(opSimm()));
}
void DADDI()
{
    arithmeticTrapping<s64, false>(opRt(), gprS64(opRs()), static_cast<s64>(opSimm()));
}
void DADDIU()
{
    setGpr64(opRt(), gprU64(opRs()) + static_cast<u64>(static_cast<s64>(opSimm())));
}
// Both compare against the immediate sign-extended to 64 bits; SLTIU then compares unsigned.
void SLTI()
{
    setGpr64(opRt(), gprS64(opRs()) < static_cast<s64>(opSimm()) ? 1 : 0);
}
void SLTIU()
{
    setGpr64(opRt(), gprU64(opRs()) < static_cast<u64>(static_cast<s64>(opSimm())) ? 1 : 0);
}
void ANDI()
{
    // The logical immediates are zero-extended, so ANDI clears bits 16 to 63 while ORI and XORI
    // leave them as in rs.
    setGpr64(opRt(), gprU64(opRs()) & opImm());
}
void ORI()
{
    setGpr64(opRt(), gprU64(opRs()) | opImm());
}
void XORI()
{
    setGpr64(opRt(), gprU64(opRs()) ^ opImm());
}
void LUI()
{
    // Bit 15 of the immediate becomes the sign: 0x8000 stores 0xffffffff80000000.
    setGpr32(opRt(), opImm() << 16);
}

// The 32-bit shifts work on the low word and sign-extend the result, SRL's included.
void SLL()
{
    setGpr32(opRd(), gprU32(opRt()) << opSa());
}
void SRL()
{
    setGpr32(opRd(), gprU32(opRt()) >> opSa());
}
void SRA()
{
    setGpr32(opRd(), static_cast<u32>(gprS32(opRt()) >> opSa()));
}
void SLLV()
{
    // The mask keeps the count within 0 to 31, as a C++ shift by 32 or more is undefined; a count
    // of 33 shifts by 1.
    setGpr32(opRd(), gprU32(opRt()) << (gprU32(opRs()) & 0x1f));
}
void SRLV()
{
    setGpr32(opRd(), gprU32(opRt()) >> (gprU32(opRs()) & 0x1f));
}
void SRAV()
{
    setGpr32(opRd(), static_cast<u32>(gprS32(opRt()) >> (gprU32(opRs()) & 0x1f)));
}
void DSLL()
{
    setGpr64(opRd(), gprU64(opRt()) << opSa());
}
void DSRL()
{
    setGpr64(opRd(), gprU64(opRt()) >> opSa());
}
void DSRA()
{
    setGpr64(opRd(), static_cast<u64>(gprS64(opRt()) >> opSa()));
}
void DSLL32()
{
    // The 5-bit field plus 32 covers counts 32 to 63, which DSLL cannot encode.
    setGpr64(opRd(), gprU64(opRt()) << (opSa() + 32));
}
void DSRL32()
{
    setGpr64(opRd(), gprU64(opRt()) >> (opSa() + 32));
}
void DSRA32()
{
    setGpr64(opRd(), static_cast<u64>(gprS64(opRt()) >> (opSa() + 32)));
}
void DSLLV()
{
    setGpr64(opRd(), gprU64(opRt()) << (gprU32(opRs()) & 0x3f));
}
void DSRLV()
{
    setGpr64(opRd(), gprU64(opRt()) >> (gprU32(opRs()) & 0x3f));
}
void DSRAV()
{
    setGpr64(opRd(), static_cast<u64>(gprS64(opRt()) >> (gprU32(opRs()) & 0x3f)));
}

void MOVZ()
{
    // The test covers the whole low doubleword, so an rt with only upper-word bits set is not
    // zero. Without a move, rd keeps its old value.
    if (gprU64(opRt()) == 0) setGpr64(opRd(), gprU64(opRs()));
}
void MOVN()
{
    if (gprU64(opRt()) != 0) setGpr64(opRd(), gprU64(opRs()));
}

void MFSA()
{
    setGpr64(opRd(), cpuRegs.sa);
}
void MTSA()
{
    cpuRegs.sa = gprU32(opRs()) & 0xf;
}
// The byte and halfword forms take the shift amount from rs combined with the immediate.
void MTSAB()
{
    // With rs = 5 and an immediate of 3, sa becomes 6.
    cpuRegs.sa = (gprU32(opRs()) ^ opImm()) & 0xf;
}
void MTSAH()
{
    // Three bits select a halfword, doubled because sa counts bytes: 5 and 3 give 6, stored as 12.
    cpuRegs.sa = ((gprU32(opRs()) ^ opImm()) & 0x7) * 2;
}

} // namespace EeInterp
