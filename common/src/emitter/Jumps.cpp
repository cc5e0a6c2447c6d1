/*
 * Emits jumps and calls and fills in forward branches once their target is known. Displacements
 * count from the end of the branch instruction, so its length enters each calculation. xJumpTo and
 * xCallTo serve known targets; xPendingJump reserves a fixed-size branch for SetTarget to patch,
 * and xAutoJump reserves the long form and may shrink it in Finish. Patching uses the current emit
 * cursor as the target, so it must happen exactly when the cursor stands there.
 */
#include "x86emitter/Jumps.h"

#include <cstring>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"

Exception::ShortJumpOutOfRange::ShortJumpOutOfRange(u32 distance) : m_distance(distance)
{
    FastFormatWide text;
    text.Write(L"x86 emitter: 8-bit jump cannot reach its target (distance 0x%x).", distance);
    m_diagMsg = text.ToString();
}

namespace
{
constexpr int shortJumpBytes = 2;
constexpr int longJmpBytes = 5; // E9 rel32
constexpr int longJccBytes = 6; // 0F 8x rel32

int longFormBytes(xCondition cond)
{
    return cond == xCondAlways ? longJmpBytes : longJccBytes;
}

void emitShortOpcode(xCondition cond)
{
    // The unconditional jump has no condition code to add, so it needs an opcode of its own.
    xEmitByte(cond == xCondAlways ? 0xEB : static_cast<u8>(0x70 + cond));
}

void emitLongOpcode(xCondition cond)
{
    if (cond == xCondAlways) {
        xEmitByte(0xE9);
    } else {
        xEmitByte(0x0F);
        xEmitByte(static_cast<u8>(0x80 + cond));
    }
}

void storeDisplacement32(u8* at, s32 displacement)
{
    // The displacement can fall on any byte address, so it is copied rather than stored through an
    // s32 pointer.
    std::memcpy(at, &displacement, sizeof(displacement));
}

// Whatever reaches here has already written a branch that lands in the wrong place; the
// line is kept for the log, and the failure makes sure that code never runs.
[[noreturn]] void failShortJump(u32 distance)
{
    MainConsole.WriteError("j8 greater than 0x7f!!");
    pxFail("8-bit jump displacement out of range");
    throw Exception::ShortJumpOutOfRange(distance);
}

// Returns the address of the displacement field so that the caller can overwrite it later.
s32* emitJccRel32(xCondition cond, s32 displacement)
{
    emitLongOpcode(cond);
    s32* patch = reinterpret_cast<s32*>(xEmitCursor);
    xEmitDword(static_cast<u32>(displacement));
    return patch;
}
} // namespace

// Skips over the displacement without writing it, so the branch is unusable until SetTarget runs.
// Any width other than 1 selects the 32-bit form.
xPendingJump::xPendingJump(int width, xCondition cond) : JumpEnd(nullptr), Width(width)
{
    if (width == 1) {
        emitShortOpcode(cond);
        xEmitCursor += 1;
    } else {
        emitLongOpcode(cond);
        xEmitCursor += 4;
    }
    JumpEnd = xEmitCursor;
}

void xPendingJump::SetTarget() const
{
    if (Width == 1) {
        xSetJump8(JumpEnd - 1);
        return;
    }
    storeDisplacement32(JumpEnd - 4, static_cast<s32>(xEmitCursor - JumpEnd));
}

// p points at the displacement byte itself, hence the extra 1: with p at 100 and the cursor at
// 111, the distance is 10. A cursor before the branch wraps to a huge unsigned value and fails
// like one beyond 127.
void xSetJump8(u8* p)
{
    const u32 distance = static_cast<u32>(xEmitCursor - p - 1);
    *p = static_cast<u8>(distance);
    if (distance > 0x7F) failShortJump(distance);
}

s32* xJeRel32(s32 displacement)
{
    return emitJccRel32(xCondE, displacement);
}

s32* xJneRel32(s32 displacement)
{
    return emitJccRel32(xCondNE, displacement);
}

void xJmpReg(const xHostReg32& reg)
{
    xEmitByte(0xFF);
    xEmitModRmDigitReg(4, reg.Id);
}

void xCallJmpMem(bool isJmp, const xMemOperand& mem)
{
    xEmitByte(0xFF);
    xEmitModRmMem(mem, isJmp ? 4 : 2);
}

void xJumpTo(xCondition cond, const void* target)
{
    const u8* to = static_cast<const u8*>(target);
    // For a target 100 bytes behind the cursor this gives -102, which fits. At 127 bytes behind it
    // gives -129, and the long form recomputes from its own length.
    const s32 shortDisplacement = static_cast<s32>(to - (xEmitCursor + shortJumpBytes));
    if (xFitsInt8(shortDisplacement)) {
        emitShortOpcode(cond);
        xEmitByte(static_cast<u8>(shortDisplacement));
        return;
    }
    const s32 longDisplacement = static_cast<s32>(to - (xEmitCursor + longFormBytes(cond)));
    emitJccRel32(cond, longDisplacement);
}

void xCallTo(const void* target)
{
    const u8* to = static_cast<const u8*>(target);
    xEmitByte(0xE8);
    xEmitDword(static_cast<u32>(to - (xEmitCursor + 4)));
}

xAutoJump::xAutoJump(xCondition cond) : JumpStart(xEmitCursor), Cond(cond)
{
    // The long form's room; Finish writes the real branch once the distance is known.
    emitLongOpcode(cond);
    xEmitDword(0);
}

xAutoJump::~xAutoJump()
{
    Finish();
}

// For a conditional jump over 20 bytes, the six reserved bytes become two, the body moves down by
// four and the cursor ends at JumpStart + 22. Code inside the body must therefore tolerate being
// moved: saved addresses into it, or relative branches out of it, no longer match.
void xAutoJump::Finish()
{
    // A null JumpStart marks a finished jump, so the destructor does nothing after an explicit
    // call.
    if (!JumpStart) return;
    const int longBytes = longFormBytes(Cond);
    u8* const end = JumpStart + longBytes;
    const s32 skipped = static_cast<s32>(xEmitCursor - end);
    u8* const resume = xEmitCursor;
    xEmitCursor = JumpStart;
    if (skipped >= 0 && xFitsInt8(skipped)) {
        emitShortOpcode(Cond);
        xEmitByte(static_cast<u8>(skipped));
        // Source and destination overlap, being only three or four bytes apart, so memcpy would
        // not do.
        std::memmove(xEmitCursor, end, static_cast<size_t>(skipped));
        xEmitCursor += skipped;
    } else {
        emitLongOpcode(Cond);
        xEmitDword(static_cast<u32>(skipped));
        xEmitCursor = resume;
    }
    JumpStart = nullptr;
}
