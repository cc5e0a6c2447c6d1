// The multiplies and divides, and the moves between the general registers and HI or LO. The moves never
// allocate a register: they look at where the source and the destination live now (an XMM register, an MMX
// register or only cpuRegs) and emit one SIMD move where both are cached, so that what the multimedia and
// multiply instructions leave in registers moves on without a store and a reload.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include <vector>

#include "Utilities/Assertions.h"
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
    return findXMMreg(code, xmmTypeGpr, mode);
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
    } else if (const int mS = findMMXreg(rs, regModeRead); mS >= 0) {
        setMMXused();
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
    unmarkNeededXMMregs();
    unmarkNeededMMXregs();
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
            const int mD = findMMXreg(rd, regModeWrite);
            if (mD >= 0)
                xMovdq2q(mr(mD), xr(xX));
            else
                xMovqMemXmm(at(rd, 0), xr(xX));
        }
    } else if (const int mX = findMMXreg(x, regModeRead); mX >= 0) {
        if (xD >= 0) {
            xSimdMemRegStore(xSimd::MOVHPS, at(rd, 8), xr(xD));
            xmmSlots[xD].inuse = 0;
            xMovqMemMmx(at(rd, 0), mr(mX));
        } else {
            setMMXused();
            const int mD = findMMXreg(rd, regModeWrite);
            if (mD >= 0) {
                if (mD != mX) xMovqMmxMmx(mr(mD), mr(mX));
            } else {
                xMovqMemMmx(at(rd, 0), mr(mX));
            }
        }
    } else if (xD >= 0) {
        xSimdRegMemLoad(xSimd::MOVLPS, xr(xD), at(x, 0));
    } else if (const int mD = findMMXreg(rd, regModeWrite); mD >= 0) {
        setMMXused();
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
            retireXMMregGPR(rs, XmmRetire::Release);
            xSimdRegReg(xSimd::PUNPCKHQDQ, xr(xX), xr(xX));
            xSimdRegReg(xSimd::PUNPCKLQDQ, xr(xS), xr(xX));
            xmmSlots[xS] = xmmSlots[xX];
            xmmSlots[xX].inuse = 0;
            xmmSlots[xS].mode |= regModeWrite;
        } else if (const int mS = findMMXreg(rs, regModeRead); mS >= 0) {
            xSimdMemRegStore(xSimd::MOVHPS, at(x, 8), xr(xX));
            xmmSlots[xX].inuse = 0;
            xMovqMemMmx(at(x, 0), mr(mS));
        } else {
            storeConstGPR(rs);
            xSimdRegMemLoad(xSimd::MOVLPS, xr(xX), at(rs, 0));
            xmmSlots[xX].mode |= regModeWrite;
        }
    } else if (const int mX = findMMXreg(x, regModeWrite); mX >= 0) {
        if (xS >= 0) {
            xMovdq2q(mr(mX), xr(xS));
        } else if (const int mS = findMMXreg(rs, regModeRead); mS >= 0) {
            setMMXused();
            if (mX != mS) xMovqMmxMmx(mr(mX), mr(mS));
        } else {
            storeConstGPR(rs);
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
    } else if (const int mD = findMMXreg(rd, regModeWrite); mD >= 0) {
        setMMXused();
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

// --- multiply and divide -----------------------------------------------------------------
//
// Pipeline 0 writes the low 64 bits of HI and LO, pipeline 1 (the forms ending in 1) the upper
// 64 bits; every result is a 32-bit value sign-extended. The divides give the R5900's results
// for a zero divisor and for 0x80000000 / -1 without a host trap.

namespace
{
u64 sext(u32 v)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}

int pipeline()
{
    // MULT1 .. DIVU1 and MADD1, MADDU1 are MMI functions 0x18-0x1B and 0x20-0x21.
    return (cpuRegs.code >> 26) == 0x1c && (cpuRegs.code & 0x3f) >= 0x18 ? 1 : 0;
}

bool isLive(int code, int p)
{
    return !eeCurInstInfo || (eeCurInstInfo->gpr[code] & (p ? instInfoLiveLater : instInfoLiveNow));
}

// Before a half of HI or LO is written in memory: an XMM copy whose value changed first stores
// its other half, then goes; an MMX copy (the low half) goes, written back when the upper half
// is the one written.
void prepareHalf(int code, int p)
{
    if (const int x = findXMMreg(code, xmmTypeGpr, 0); x >= 0) {
        if (xmmSlots[x].mode & regModeWrite) {
            if (p == 0)
                xSimdMemRegStore(xSimd::MOVHPS, at(code, 8), xr(x));
            else
                xMovqMemXmm(at(code, 0), xr(x));
        }
        xmmSlots[x].inuse = 0;
    }
    if (p == 1) {
        // Nothing caches the low half of HI or LO in an MMX register; were it done, a dirty
        // low half must not be lost.
        pxAssertMsg(findMMXreg(code, 0) < 0, "an MMX copy of HI or LO before a pipeline-1 write");
        retireMMXreg(code, 0);
    } else {
        retireMMXreg(code, 2);
    }
}

// eax and edx: the low and high words of a product, or the quotient and the remainder.
void writebackHiLo(bool writesRd, int p)
{
    const int rd = recRd();
    const bool hiLive = isLive(codeHi, p), loLive = isLive(codeLo, p);
    if (hiLive) xMovRegReg(ecx, edx);
    bool extended = false;
    if (loLive) {
        prepareHalf(codeLo, p);
        xEmitByte(0x99); // CDQ
        xMovMemReg(at(codeLo, 8 * p), eax);
        xMovMemReg(at(codeLo, 8 * p + 4), edx);
        extended = true;
    }
    if (writesRd && rd != 0) {
        forgetConst(rd);
        recDropGprCopies(rd);
        if (!extended) xEmitByte(0x99);
        xMovMemReg(at(rd, 0), eax);
        xMovMemReg(at(rd, 4), edx);
    }
    if (hiLive) {
        prepareHalf(codeHi, p);
        xMovMemReg(at(codeHi, 8 * p), ecx);
        xShiftRegImm(xSAR, ecx, 31);
        xMovMemReg(at(codeHi, 8 * p + 4), ecx);
    }
}

void writeConstHiLo(u32 lo, u32 hi, bool writesRd, int p)
{
    for (const int code : {codeLo, codeHi}) {
        if (!isLive(code, p)) continue;
        const u32 v = code == codeLo ? lo : hi;
        const u32 sign = static_cast<u32>(static_cast<s32>(v) >> 31);
        int m = -1, x = -1;
        if (p == 0 && (m = findMMXreg(code, regModeWrite)) >= 0) {
            setMMXused();
            xMovqMmxMem(mr(m), xMemOperand(recConstPoolGet64(v, sign)));
        } else if ((x = findXMMreg(code, xmmTypeGpr, regModeRead | regModeWrite)) >= 0) {
            xSimdRegMemLoad(p == 0 ? xSimd::MOVLPS : xSimd::MOVHPS, xr(x),
                            xMemOperand(recConstPoolGet64(v, sign)));
        } else {
            prepareHalf(code, p);
            xMovMemImm(xMem32(at(code, 8 * p)), static_cast<s32>(v));
            xMovMemImm(xMem32(at(code, 8 * p + 4)), static_cast<s32>(sign));
        }
    }
    clearNeededMarks();
    if (writesRd && recRd() != 0) eeConstValues[recRd()]._u64[0] = sext(lo);
}

bool multSigned()
{
    // MULT 0x18, MULTU 0x19 and their pipeline-1 twins; MADD 0x00, MADDU 0x01 and theirs.
    return (cpuRegs.code & 1) == 0;
}

u64 product(bool isSigned, u32 a, u32 b)
{
    return isSigned ? static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b))
                    : static_cast<u64>(a) * b;
}

// MOV eax, one operand; MUL or IMUL dword [the other's low word]: a known one as the immediate.
void emitProduct(bool isSigned)
{
    const int rs = recRs(), rt = recRt();
    const bool rsKnown = recGprKnown(rs), rtKnown = recGprKnown(rt);
    const int first = rsKnown ? rs : rtKnown ? rt : rs, other = first == rs ? rt : rs;
    if (rsKnown || rtKnown)
        xMovRegImm(eax, static_cast<s32>(eeConstValues[first]._u32[0]));
    else
        xMovRegMem(eax, at(rs, 0));
    xUnaryMem(isSigned ? xIMUL : xMUL, xMem32(at(other, 0)));
}

void foldMult()
{
    const u64 v = product(multSigned(), eeConstValues[recRs()]._u32[0], eeConstValues[recRt()]._u32[0]);
    writeConstHiLo(static_cast<u32>(v), static_cast<u32>(v >> 32), true, pipeline());
}

void emitMult(int)
{
    emitProduct(multSigned());
    writebackHiLo(true, pipeline());
}

void multiply()
{
    const int flags = recUsesReadRs | recUsesReadRt | (recRd() ? recUsesWriteRd : 0);
    recTemplateRdRsRt(foldMult, emitMult, emitMult, emitMult, flags);
}

// DIV 0x1A and DIVU 0x1B, and their pipeline-1 twins.
bool divSigned()
{
    return (cpuRegs.code & 1) == 0;
}

void foldDiv()
{
    const u32 n = eeConstValues[recRs()]._u32[0], d = eeConstValues[recRt()]._u32[0];
    u32 q, r;
    if (divSigned()) {
        if (n == 0x80000000 && d == 0xffffffff) {
            q = 0x80000000;
            r = 0;
        } else if (d == 0) {
            q = static_cast<s32>(n) < 0 ? 1 : 0xffffffff;
            r = n;
        } else {
            q = static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(d));
            r = static_cast<u32>(static_cast<s32>(n) % static_cast<s32>(d));
        }
    } else if (d == 0) {
        q = 0xffffffff;
        r = n;
    } else {
        q = n / d;
        r = n % d;
    }
    writeConstHiLo(q, r, false, pipeline());
}

void emitDiv(int)
{
    const bool isSigned = divSigned();
    recLoadGprToX86(recRt(), ecx);
    recLoadGprToX86(recRs(), eax);
    std::vector<xPendingJump> toEnd;
    if (isSigned) {
        xAluRegImm(xCMP, eax, static_cast<s32>(0x80000000));
        xPendingJump8 notMin(xCondNE);
        xAluRegImm(xCMP, ecx, -1);
        xPendingJump8 notMinusOne(xCondNE);
        xAluRegReg(xXOR, edx, edx);
        toEnd.emplace_back(1, xCondAlways);
        notMin.SetTarget();
        notMinusOne.SetTarget();
    }
    xAluRegImm(xCMP, ecx, 0);
    xPendingJump8 divides(xCondNE);
    xMovRegReg(edx, eax);
    if (isSigned) {
        // 1 for a negative dividend, -1 otherwise.
        xShiftRegImm(xSAR, eax, 31);
        xShiftRegImm(xSHL, eax, 1);
        xUnaryReg(xNOT, eax);
    } else {
        xMovRegImm(eax, -1);
    }
    toEnd.emplace_back(1, xCondAlways);
    divides.SetTarget();
    if (isSigned) {
        xEmitByte(0x99); // CDQ
        xUnaryReg(xIDIV, ecx);
    } else {
        xAluRegReg(xXOR, edx, edx);
        xUnaryReg(xDIV, ecx);
    }
    for (const xPendingJump& j : toEnd)
        j.SetTarget();
    writebackHiLo(false, pipeline());
}

void divide()
{
    const int flags = pipeline() ? recUsesReadRs | recUsesReadRt
                                 : recUsesReadRs | recUsesReadRt | recUsesWriteHi | recUsesWriteLo;
    recTemplateRdRsRt(foldDiv, emitDiv, emitDiv, emitDiv, flags);
}

// MADD and its forms: HI:LO of the pipeline plus the product.
void multiplyAdd()
{
    const int rd = recRd(), rs = recRs(), rt = recRt(), p = pipeline();
    const bool isSigned = multSigned();
    for (const int code : {codeHi, codeLo}) {
        retireXMMregGPR(code, XmmRetire::Release);
        retireMMXreg(code, 0);
    }
    const xMemOperand loWord = at(codeLo, 8 * p), hiWord = at(codeHi, 8 * p);
    if (recGprKnown(rs) && recGprKnown(rt)) {
        const u64 v = product(isSigned, eeConstValues[rs]._u32[0], eeConstValues[rt]._u32[0]);
        xMovRegMem(eax, loWord);
        xMovRegMem(ecx, hiWord);
        xAluRegImm(xADD, eax, static_cast<s32>(v));
        xAluRegImm(xADC, ecx, static_cast<s32>(v >> 32));
    } else {
        for (const int r : {rs, rt}) {
            if (recGprKnown(r)) continue;
            retireXMMregGPR(r, XmmRetire::WriteBack);
            retireMMXreg(r, 1);
        }
        emitProduct(isSigned);
        xMovRegReg(ecx, edx);
        xAluRegMem(xADD, eax, loWord);
        xAluRegMem(xADC, ecx, hiWord);
    }
    xEmitByte(0x99); // CDQ
    if (rd != 0) {
        forgetConst(rd);
        recDropGprCopies(rd);
        xMovMemReg(at(rd, 0), eax);
        xMovMemReg(at(rd, 4), edx);
    }
    xMovMemReg(loWord, eax);
    xMovMemReg(at(codeLo, 8 * p + 4), edx);
    xMovMemReg(hiWord, ecx);
    xMovRegReg(eax, ecx);
    xEmitByte(0x99);
    xMovMemReg(at(codeHi, 8 * p + 4), edx);
}
} // namespace

void recMULT()
{
    multiply();
}
void recMULTU()
{
    multiply();
}
void recMULT1()
{
    multiply();
}
void recMULTU1()
{
    multiply();
}
void recDIV()
{
    divide();
}
void recDIVU()
{
    divide();
}
void recDIV1()
{
    divide();
}
void recDIVU1()
{
    divide();
}
void recMADD()
{
    multiplyAdd();
}
void recMADDU()
{
    multiplyAdd();
}
void recMADD1()
{
    multiplyAdd();
}
void recMADDU1()
{
    multiplyAdd();
}
