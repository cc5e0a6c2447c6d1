#include "x86emitter/Operands.h"

thread_local u8* xEmitCursor = nullptr;

xAddrExpr& xAddrExpr::AddReg(xHostReg32 reg)
{
    if (reg == Index) {
        ++Factor;
    } else if (reg == Base) {
        // The same register twice. An unscaled index already there becomes the base so that
        // it stays in the address; a scaled one cannot stay (two scaled registers).
        Base = Index.IsEmpty() || Factor != 1 ? xHostReg32::Empty() : Index;
        Index = reg;
        Factor = 2;
    } else if (Base.IsEmpty()) {
        Base = reg;
    } else {
        Index = reg;
    }
    return *this;
}

xMemOperand::xMemOperand(const xAddrExpr& expr)
    : Base(expr.Base), Index(expr.Index), Scale(expr.Factor), Displacement(expr.Displacement)
{
    Normalize();
}

xMemOperand::xMemOperand(const void* address)
    : Displacement(static_cast<s32>(reinterpret_cast<uptr>(address)))
{
}

xMemOperand::xMemOperand(uptr address) : Displacement(static_cast<s32>(address)) {}

xMemOperand::xMemOperand(xHostReg32 reg) : Base(reg)
{
    Normalize();
}

xMemOperand::xMemOperand(xHostReg32 base, xHostReg32 index, int factor, s32 displacement)
    : Base(base), Index(index), Scale(factor), Displacement(displacement)
{
    Normalize();
}

void xMemOperand::Normalize()
{
    // esp cannot be an index: an index field of esp in the SIB byte means "no index", which
    // is what the encoder then writes, with esp as the base.
    if (Index == esp) {
        Base = esp;
        Scale = 0;
        return;
    }
    if (Index.IsEmpty()) {
        // A single register lives in Index; [esp] keeps esp as its base as well.
        Index = Base;
        Scale = 0;
        if (Base != esp) Base = xHostReg32::Empty();
        return;
    }
    switch (Scale) {
    case 1:
        Scale = 0;
        break;
    case 2:
        Scale = 1;
        break;
    case 4:
        Scale = 2;
        break;
    case 8:
        Scale = 3;
        break;
    // x3, x5, x9: the register once as base plus itself scaled by 2, 4 or 8.
    case 3:
        Base = Index;
        Scale = 1;
        break;
    case 5:
        Base = Index;
        Scale = 2;
        break;
    case 9:
        Base = Index;
        Scale = 3;
        break;
    default:
        break; // outside the invariants the callers keep
    }
}

namespace
{
enum DispMode { DispNone = 0, Disp8 = 1, Disp32 = 2 };

DispMode displacementMode(s32 displacement)
{
    if (displacement == 0) return DispNone;
    return xFitsInt8(displacement) ? Disp8 : Disp32;
}

void emitDisplacement(DispMode mode, s32 displacement)
{
    if (mode == Disp8)
        xEmitByte(static_cast<u8>(displacement));
    else if (mode == Disp32)
        xEmitDword(static_cast<u32>(displacement));
}
} // namespace

void xEmitModRmMem(const xMemOperand& mem, int regField)
{
    DispMode mode = displacementMode(mem.Displacement);
    if (mem.Index.IsEmpty()) {
        xEmitModRmAbs(regField, static_cast<uptr>(mem.Displacement));
        return;
    }
    if (!mem.NeedsSib()) {
        // ebp with mode 0 would mean "absolute": an explicit zero byte instead.
        if (mem.Index == ebp && mode == DispNone) mode = Disp8;
        xEmitByte(static_cast<u8>(mode << 6 | regField << 3 | mem.Index.Id));
        emitDisplacement(mode, mem.Displacement);
        return;
    }
    if (mem.Base.IsEmpty()) {
        // A scaled index without base always carries a 32-bit displacement.
        xEmitByte(static_cast<u8>(regField << 3 | 4));
        xEmitSib(mem.Scale, mem.Index.Id, 5);
        xEmitDword(static_cast<u32>(mem.Displacement));
        return;
    }
    if (mem.Base == ebp && mode == DispNone) mode = Disp8;
    xEmitByte(static_cast<u8>(mode << 6 | regField << 3 | 4));
    xEmitSib(mem.Scale, mem.Index.Id, mem.Base.Id);
    emitDisplacement(mode, mem.Displacement);
}

void xEmitImmOfWidth(int width, s32 value)
{
    switch (width) {
    case 1:
        xEmitByte(static_cast<u8>(value));
        break;
    case 2:
        xEmitWord(static_cast<u16>(value));
        break;
    case 4:
        xEmitDword(static_cast<u32>(value));
        break;
    case 8:
        xEmitDword(static_cast<u32>(value));
        xEmitDword(value < 0 ? 0xFFFFFFFFu : 0u);
        break;
    default:
        break; // never asked for
    }
}
