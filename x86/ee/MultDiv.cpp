// The moves between the general registers and HI or LO. They never allocate a register: they
// look at where the source and the destination live now (an XMM register, an MMX register or
// only cpuRegs) and emit one SIMD move where both are cached, so that what the multimedia and
// multiply instructions leave in registers moves on without a store and a reload.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "x86emitter/x86emitter.h"

namespace
{
// HI and LO as register codes of the XMM and MMX slots.
const int codeHi = 32, codeLo = 33;

u8* home(int code)
{
    if (code == codeHi) return reinterpret_cast<u8*>(&cpuRegs.hi);
    if (code == codeLo) return reinterpret_cast<u8*>(&cpuRegs.lo);
    return reinterpret_cast<u8*>(&cpuRegs.gpr[code]);
}
xMemOperand at(int code, int offset)
{
    return xMemOperand(home(code) + offset);
}
xHostRegXMM xr(int i)
{
    return xHostRegXMM(i);
}
xHostRegMMX mr(int i)
{
    return xHostRegMMX(i);
}
int findXmm(int code, int mode)
{
    return _findXMMreg(code, xmmTypeGpr, mode);
}
void forgetConst(int r)
{
    eeConstMask &= ~(1u << r);
    eeConstStoredMask &= ~(1u << r);
}
// A 64-bit copy between homes through eax and edx.
void copy64(int toCode, int toOffset, int fromCode, int fromOffset)
{
    xMovRegMem(eax, at(fromCode, fromOffset));
    xMovRegMem(edx, at(fromCode, fromOffset + 4));
    xMovMemReg(at(toCode, toOffset), eax);
    xMovMemReg(at(toCode, toOffset + 4), edx);
}
void storeConst64(int code, int offset, int r)
{
    xMovMemImm(xMem32(at(code, offset)), static_cast<s32>(eeConstValues[r]._u32[0]));
    xMovMemImm(xMem32(at(code, offset + 4)), static_cast<s32>(eeConstValues[r]._u32[1]));
}
// rs's low 64 bits into X's home at offset, X not cached in an XMM register.
void storeRsTo(int x, int offset, int rs, int xS)
{
    if (xS >= 0) {
        xMovqMemXmm(at(x, offset), xr(xS));
    } else if (const int mS = _findMMXreg(rs, regModeRead); mS >= 0) {
        _setMMXused();
        xMovqMemMmx(at(x, offset), mr(mS));
    } else if (recGprKnown(rs)) {
        storeConst64(x, offset, rs);
    } else {
        recFlushGpr(rs);
        copy64(x, offset, rs, 0);
    }
}

void clearNeededMarks()
{
    _unmarkNeededXMMregs();
    _unmarkNeededMMXregs();
}

// MFHI, MFLO: X's low half to rd's low half.
void moveFrom(int x)
{
    const int rd = recRd();
    if (rd == 0) return;
    const int xX = findXmm(x, regModeRead);
    forgetConst(rd);
    const int xD = findXmm(rd, regModeRead | regModeWrite);
    if (xX >= 0) {
        if (xD >= 0) {
            xmmSlots[xD].inuse = 0;
            xMovqMemXmm(at(rd, 0), xr(xX));
            xSimdMemRegStore(xSimd::MOVHPS, at(rd, 8), xr(xD));
        } else {
            const int mD = _findMMXreg(rd, regModeWrite);
            if (mD >= 0)
                xMovdq2q(mr(mD), xr(xX));
            else
                xMovqMemXmm(at(rd, 0), xr(xX));
        }
    } else if (const int mX = _findMMXreg(x, regModeRead); mX >= 0) {
        if (xD >= 0) {
            xSimdMemRegStore(xSimd::MOVHPS, at(rd, 8), xr(xD));
            xmmSlots[xD].inuse = 0;
            xMovqMemMmx(at(rd, 0), mr(mX));
        } else {
            _setMMXused();
            const int mD = _findMMXreg(rd, regModeWrite);
            if (mD >= 0) {
                if (mD != mX) xMovqMmxMmx(mr(mD), mr(mX));
            } else {
                xMovqMemMmx(at(rd, 0), mr(mX));
            }
        }
    } else if (xD >= 0) {
        xSimdRegMemLoad(xSimd::MOVLPS, xr(xD), at(x, 0));
    } else if (const int mD = _findMMXreg(rd, regModeWrite); mD >= 0) {
        _setMMXused();
        xMovqMmxMem(mr(mD), at(x, 0));
    } else {
        recDropGprCopies(rd);
        copy64(rd, 0, x, 0);
    }
    clearNeededMarks();
}

// MTHI, MTLO: rs's low half to X's low half.
void moveTo(int x)
{
    const int rs = recRs();
    const int xS = findXmm(rs, regModeRead);
    const int xX = findXmm(x, regModeRead | regModeWrite);
    if (xX >= 0) {
        if (xS >= 0) {
            // X moves into rs's former register: rs's value below, X's old upper half above.
            _retireXMMregGPR(rs, XmmRetire::Release);
            xSimdRegReg(xSimd::PUNPCKHQDQ, xr(xX), xr(xX));
            xSimdRegReg(xSimd::PUNPCKLQDQ, xr(xS), xr(xX));
            xmmSlots[xS] = xmmSlots[xX];
            xmmSlots[xX].inuse = 0;
            xmmSlots[xS].mode |= regModeWrite;
        } else if (const int mS = _findMMXreg(rs, regModeRead); mS >= 0) {
            xSimdMemRegStore(xSimd::MOVHPS, at(x, 8), xr(xX));
            xmmSlots[xX].inuse = 0;
            xMovqMemMmx(at(x, 0), mr(mS));
        } else {
            _storeConstGPR(rs);
            xSimdRegMemLoad(xSimd::MOVLPS, xr(xX), at(rs, 0));
            xmmSlots[xX].mode |= regModeWrite;
        }
    } else if (const int mX = _findMMXreg(x, regModeWrite); mX >= 0) {
        if (xS >= 0) {
            xMovdq2q(mr(mX), xr(xS));
        } else if (const int mS = _findMMXreg(rs, regModeRead); mS >= 0) {
            _setMMXused();
            if (mX != mS) xMovqMmxMmx(mr(mX), mr(mS));
        } else {
            _storeConstGPR(rs);
            xMovqMmxMem(mr(mX), at(rs, 0));
        }
    } else {
        storeRsTo(x, 0, rs, xS);
    }
    clearNeededMarks();
}

// MFHI1, MFLO1: X's upper half to rd's low half (an MMX copy of X holds only its low half).
void moveFromUpper(int x)
{
    const int rd = recRd();
    if (rd == 0) return;
    const int xX = findXmm(x, regModeRead);
    forgetConst(rd);
    const int xD = findXmm(rd, regModeRead | regModeWrite);
    if (xX >= 0) {
        if (xD >= 0) {
            xSimdRegRegOpcodeOnly(xSimd::MOVLPS, xr(xD), xr(xX)); // MOVHLPS
        } else {
            recDropGprCopies(rd);
            xSimdMemRegStore(xSimd::MOVHPS, at(rd, 0), xr(xX));
        }
    } else if (xD >= 0) {
        // rd's upper half stays above, X's upper half comes below.
        xSimdRegMem(xSimd::PUNPCKHQDQ, xr(xD), at(x, 0));
        xSimdRegRegImm(xSimd::PSHUFD, xr(xD), xr(xD), 0x4e);
    } else if (const int mD = _findMMXreg(rd, regModeWrite); mD >= 0) {
        _setMMXused();
        xMovqMmxMem(mr(mD), at(x, 8));
    } else {
        recDropGprCopies(rd);
        copy64(rd, 0, x, 8);
    }
    clearNeededMarks();
}

// MTHI1, MTLO1: rs's low half to X's upper half.
void moveToUpper(int x)
{
    const int rs = recRs();
    const int xS = findXmm(rs, regModeRead);
    const int xX = findXmm(x, regModeRead | regModeWrite);
    if (xX >= 0) {
        if (xS >= 0) {
            xSimdRegReg(xSimd::PUNPCKLQDQ, xr(xX), xr(xS));
        } else {
            recFlushGpr(rs);
            xSimdRegMem(xSimd::PUNPCKLQDQ, xr(xX), at(rs, 0));
        }
    } else {
        storeRsTo(x, 8, rs, xS);
    }
    clearNeededMarks();
}
} // namespace

void recMFHI()
{
    moveFrom(codeHi);
}
void recMFLO()
{
    moveFrom(codeLo);
}
void recMTHI()
{
    moveTo(codeHi);
}
void recMTLO()
{
    moveTo(codeLo);
}
void recMFHI1()
{
    moveFromUpper(codeHi);
}
void recMFLO1()
{
    moveFromUpper(codeLo);
}
void recMTHI1()
{
    moveToUpper(codeHi);
}
void recMTLO1()
{
    moveToUpper(codeLo);
}
