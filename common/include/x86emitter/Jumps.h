// Jumps and labels. A label is the value of xEmitCursor at the target; a forward branch is
// an object that remembers where its displacement goes once the target is known.
#pragma once

#include "Utilities/Exceptions.h"
#include "x86emitter/Operands.h"

namespace Exception
{
// A short branch cannot reach its target. The bytes already written would jump to the
// wrong place, so the code generator must drop them (or regenerate with a long branch).
class ShortJumpOutOfRange : public ConcreteException<ShortJumpOutOfRange, RuntimeError>
{
public:
    explicit ShortJumpOutOfRange(u32 distance);

    u32 Distance() const { return m_distance; }

protected:
    u32 m_distance;
};
} // namespace Exception

// A forward branch whose target is set later. Its opcode is written when it is created;
// the displacement bytes keep whatever the buffer held until SetTarget.
class xPendingJump
{
public:
    xPendingJump(int width, xCondition cond);

    // Lands the branch at the current cursor. A 1-byte branch that cannot reach reports and
    // throws Exception::ShortJumpOutOfRange, like xSetJump8.
    void SetTarget() const;

    u8* JumpEnd; // just past the displacement: the end of the instruction
    int Width;   // 1 or 4 displacement bytes
};

class xPendingJump8 : public xPendingJump
{
public:
    explicit xPendingJump8(xCondition cond) : xPendingJump(1, cond) {}
};

// Lands the short branch whose displacement byte is at p at the current cursor. A distance
// above 0x7F (taken unsigned, so a backward one too) writes "j8 greater than 0x7f!!",
// reports an assertion failure and throws Exception::ShortJumpOutOfRange.
void xSetJump8(u8* p);

// JE/JNE rel32 with the given displacement; the result addresses those four bytes for a
// later patch. Same signature, so that callers can pick the sense through a pointer.
s32* xJeRel32(s32 displacement);
s32* xJneRel32(s32 displacement);

void xJmpReg(const xHostReg32& reg);
// JMP or CALL through a pointer in memory.
void xCallJmpMem(bool isJmp, const xMemOperand& mem);

// A jump or call to a known address (a label behind the cursor, a dispatcher, a routine).
// xJumpTo picks the 2-byte form when the displacement fits a signed byte.
void xJumpTo(xCondition cond, const void* target);
void xCallTo(const void* target);

// A forward branch that picks its width when it is closed: the code it skips is emitted
// after it, and Finish (or the destructor) shortens it to the 2-byte form when that code is
// short, moving the code down. The skipped code must not depend on its own position.
class xAutoJump
{
public:
    explicit xAutoJump(xCondition cond);
    virtual ~xAutoJump();
    DeclareNoncopyableObject(xAutoJump);

    void Finish();

    u8* JumpStart; // null once closed
    xCondition Cond;
};
