// The emitter's output position, its operand types and the byte-level rules that every
// encoder shares (prefixes, opcodes, ModRM, SIB, displacements, immediates). 32-bit x86 only:
// no REX prefix, no register above 7.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"

// Where the next instruction goes. Per thread, so that two code generators can fill their
// own buffers at the same time without a lock. Encoders never check the room left: the
// owner of the buffer guarantees it.
extern thread_local u8* xEmitCursor;

inline void xEmitByte(u8 value)
{
    *xEmitCursor++ = value;
}
inline void xEmitWord(u16 value)
{
    std::memcpy(xEmitCursor, &value, sizeof(value));
    xEmitCursor += sizeof(value);
}
inline void xEmitDword(u32 value)
{
    std::memcpy(xEmitCursor, &value, sizeof(value));
    xEmitCursor += sizeof(value);
}

// ---------------------------------------------------------------------------------------
// Registers

class xHostReg
{
public:
    // 0-7: the register's number in the encoding; -1: no register; -2: never assigned.
    int Id = -2;

    constexpr xHostReg() = default;
    constexpr explicit xHostReg(int id) : Id(id) {}

    constexpr bool IsEmpty() const { return Id < 0; }
};

// The width is part of the type, so that the encoders pick prefixes and width bits at
// compile time and a register-register form cannot mix widths by accident.
template <int Width> class xHostRegOf : public xHostReg
{
public:
    constexpr xHostRegOf() = default;
    constexpr explicit xHostRegOf(int id) : xHostReg(id) {}

    static constexpr int OperandSize() { return Width; }
    static constexpr xHostRegOf Empty() { return xHostRegOf(-1); }

    constexpr bool operator==(const xHostRegOf& other) const { return Id == other.Id; }
    constexpr bool operator!=(const xHostRegOf& other) const { return Id != other.Id; }
};

using xHostReg8 = xHostRegOf<1>;
using xHostReg16 = xHostRegOf<2>;
using xHostReg32 = xHostRegOf<4>;
using xHostRegMMX = xHostRegOf<8>;
using xHostRegXMM = xHostRegOf<16>;

// The count register of the shift-by-register forms has a type of its own, so that only cl
// is accepted where the hardware takes the count from cl.
class xHostRegCL : public xHostReg8
{
public:
    constexpr xHostRegCL() : xHostReg8(1) {}
};

inline constexpr xHostReg32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr xHostReg16 ax{0}, cx{1}, dx{2}, bx{3}, sp{4}, bp{5}, si{6}, di{7};
inline constexpr xHostReg8 al{0}, dl{2}, bl{3}, ah{4}, ch{5}, dh{6}, bh{7};
inline constexpr xHostRegCL cl;
inline constexpr xHostRegMMX mm0{0}, mm1{1}, mm2{2}, mm3{3}, mm4{4}, mm5{5}, mm6{6}, mm7{7};
inline constexpr xHostRegXMM xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};

// ---------------------------------------------------------------------------------------
// Condition codes, shared by Jcc, SETcc and CMOVcc (the hardware's numbering).

enum xCondition : s8 {
    xCondAlways = -1, // an unconditional JMP
    xCondO = 0,
    xCondNO,
    xCondB,
    xCondAE,
    xCondE,
    xCondNE,
    xCondBE,
    xCondA,
    xCondS,
    xCondNS,
    xCondP,
    xCondNP,
    xCondL,
    xCondGE,
    xCondLE,
    xCondG,
};

// ---------------------------------------------------------------------------------------
// Address expressions: source-level address arithmetic before it becomes an operand.

struct xAddrExpr {
    xHostReg32 Base = xHostReg32::Empty();  // added unscaled
    xHostReg32 Index = xHostReg32::Empty(); // multiplied by Factor
    int Factor = 1;                         // 1, 2, 3, 4, 5, 8 or 9
    s32 Displacement = 0;

    constexpr explicit xAddrExpr(s32 displacement = 0) : Displacement(displacement) {}
    // A single register is held as the index, like the normalised operand holds it.
    constexpr xAddrExpr(xHostReg32 reg, s32 displacement) : Index(reg), Displacement(displacement) {}
    constexpr xAddrExpr(xHostReg32 base, xHostReg32 index, int factor = 1, s32 displacement = 0)
        : Base(base), Index(index), Factor(factor), Displacement(displacement)
    {
    }

    static constexpr xAddrExpr Scaled(xHostReg32 index, int factor)
    {
        return xAddrExpr(xHostReg32::Empty(), index, factor, 0);
    }

    xAddrExpr& AddReg(xHostReg32 reg);
    xAddrExpr& AddDisplacement(s32 displacement)
    {
        Displacement += displacement;
        return *this;
    }
};

inline xAddrExpr operator+(xHostReg32 base, xHostReg32 index)
{
    return xAddrExpr(base, index);
}
inline xAddrExpr operator+(xHostReg32 reg, s32 displacement)
{
    return xAddrExpr(reg, displacement);
}
inline xAddrExpr operator-(xHostReg32 reg, s32 displacement)
{
    return xAddrExpr(reg, -displacement);
}
inline xAddrExpr operator*(xHostReg32 index, int factor)
{
    return xAddrExpr::Scaled(index, factor);
}
inline xAddrExpr operator+(xAddrExpr expr, xHostReg32 reg)
{
    return expr.AddReg(reg);
}
inline xAddrExpr operator+(xHostReg32 reg, xAddrExpr expr)
{
    return expr.AddReg(reg);
}
inline xAddrExpr operator+(xAddrExpr expr, s32 displacement)
{
    return expr.AddDisplacement(displacement);
}
inline xAddrExpr operator-(xAddrExpr expr, s32 displacement)
{
    return expr.AddDisplacement(-displacement);
}
// Host pointers are 32 bits: a table address is an ordinary displacement.
inline xAddrExpr operator+(xAddrExpr expr, const void* address)
{
    return expr.AddDisplacement(static_cast<s32>(reinterpret_cast<uptr>(address)));
}
inline xAddrExpr operator+(xHostReg32 reg, const void* address)
{
    return xAddrExpr(reg, static_cast<s32>(reinterpret_cast<uptr>(address)));
}

// ---------------------------------------------------------------------------------------
// Memory operands: the encodable, normalised form.

class xMemOperand
{
public:
    xHostReg32 Base = xHostReg32::Empty();
    xHostReg32 Index = xHostReg32::Empty();
    int Scale = 0; // the factor until Normalize, the shift count 0-3 after it
    s32 Displacement = 0;

    xMemOperand(const xAddrExpr& expr);
    explicit xMemOperand(const void* address);
    explicit xMemOperand(uptr address);
    explicit xMemOperand(xHostReg32 reg);
    xMemOperand(xHostReg32 base, xHostReg32 index, int factor = 1, s32 displacement = 0);

    // Width 0: the instruction fixes the width.
    static constexpr int OperandSize() { return 0; }

    // Brings a freshly built operand into canonical form; the constructors call it, and it
    // must not run twice on the same operand (the factor has become a shift count).
    void Normalize();
    bool NeedsSib() const { return !Index.IsEmpty() && (Scale != 0 || !Base.IsEmpty()); }
    bool IsAbsolute() const { return Index.IsEmpty(); }

    // The next 32-bit word of the same location.
    xMemOperand& AddDisp4()
    {
        Displacement += 4;
        return *this;
    }

protected:
    xMemOperand() = default;
};

template <int Width> class xMemOf : public xMemOperand
{
public:
    using xMemOperand::xMemOperand;
    // Gives an existing (already normalised) operand a width.
    explicit xMemOf(const xMemOperand& mem) : xMemOperand(mem) {}

    static constexpr int OperandSize() { return Width; }
};

using xMem8 = xMemOf<1>;
using xMem16 = xMemOf<2>;
using xMem32 = xMemOf<4>;
using xMem64 = xMemOf<8>;
using xMem128 = xMemOf<16>;

// A memory operand whose width is chosen at run time.
class xMemSized : public xMemOperand
{
public:
    template <int Width> xMemSized(const xMemOf<Width>& mem) : xMemOperand(mem), Size(Width) {}
    xMemSized(const xMemOperand& mem, int size) : xMemOperand(mem), Size(size) {}

    int OperandSize() const { return Size; }

    int Size;
};

// ---------------------------------------------------------------------------------------
// Shared encoding rules

inline bool xFitsInt8(s32 value)
{
    return value == static_cast<s8>(value);
}

// ModRM, SIB and displacement of a normalised memory operand; regField is the register
// number or the opcode-extension digit.
void xEmitModRmMem(const xMemOperand& mem, int regField);
inline void xEmitModRmMemReg(const xMemOperand& mem, const xHostReg& reg)
{
    xEmitModRmMem(mem, reg.Id);
}
inline void xEmitModRmRegReg(int reg, int rm)
{
    xEmitByte(static_cast<u8>(0xC0 | reg << 3 | rm));
}
inline void xEmitModRmDigitReg(int digit, int rm)
{
    xEmitModRmRegReg(digit, rm);
}
inline void xEmitModRmAbs(int regField, uptr address)
{
    xEmitByte(static_cast<u8>(regField << 3 | 5));
    xEmitDword(static_cast<u32>(address));
}
inline void xEmitSib(int scale, int index, int base)
{
    xEmitByte(static_cast<u8>(scale << 6 | index << 3 | base));
}

// An immediate of 1, 2 or 4 bytes; width 8 writes the value sign-extended to 64 bits.
void xEmitImmOfWidth(int width, s32 value);
template <typename Operand> void xEmitImm(const Operand& operand, s32 value)
{
    xEmitImmOfWidth(operand.OperandSize(), value);
}

// The 0x66 operand-size prefix of 16-bit integer forms.
inline void xEmitSizePrefix(int width)
{
    if (width == 2) xEmitByte(0x66);
}
// A mandatory SIMD prefix (0x66, 0xF3, 0xF2), or nothing for 0.
inline void xEmitSimdPrefix(u8 prefix)
{
    if (prefix != 0) xEmitByte(prefix);
}
// 0x0F and the opcode; a low byte of 0x38 or 0x3A marks a three-byte opcode whose last
// byte is the high byte (0x2538 is 0F 38 25).
inline void xEmitOpcode0F(u16 opcode)
{
    const u8 low = static_cast<u8>(opcode);
    xEmitByte(0x0F);
    xEmitByte(low);
    if (low == 0x38 || low == 0x3A) xEmitByte(static_cast<u8>(opcode >> 8));
}
