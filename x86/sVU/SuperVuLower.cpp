// The lower generators: loads and stores, VI arithmetic, flag tests and sets, register moves,
// the random unit, the VIF TOP registers and the waits. VI values are 16-bit numbers zero-extended
// in host registers from the allocator; eax is scratch throughout.
#include <cassert>
#include <cstring>
#include <functional>

#include "Utilities/Console.h"
#include "core/vif/VifState.h"
#include "core/vu/VuFields.h"
#include "x86/sVU/SuperVu.h"
#include "x86/sVU/SuperVuLanes.h"
#include "x86emitter/HostCpu.h"

namespace
{
struct alignas(16) Quad {
    u32 w[4];
};
const Quad fractionMask{{0x007fffff, 0x007fffff, 0x007fffff, 0x007fffff}};
// Just lane x matters: randomFromSource stores that lane alone, so the all-ones in the others
// never reach R.
const Quad oneExponent{{0x3f800000, 0xffffffff, 0xffffffff, 0xffffffff}};

xHostRegXMM xmm(int i)
{
    return xHostRegXMM(i);
}
xHostReg32 r32(int i)
{
    return xHostReg32(i);
}
xHostReg16 r16(int i)
{
    return xHostReg16(i);
}
xHostReg8 r8(int i)
{
    return xHostReg8(i);
}

// The VU1 bit keeps the two units' registers of the same number apart in the allocator.
int viType()
{
    return x86TypeVI | (svuCurrentUnit ? x86TypeVU1 : 0);
}

int readVi(u32 reg)
{
    return grabX86reg(-1, viType(), int(reg), regModeRead);
}
// extra adds mode bits; the generators that end in SETcc pass regModeByte because they write
// r8(r).
int writeVi(u32 reg, int extra = 0)
{
    return grabX86reg(-1, viType(), int(reg), regModeWrite | extra);
}

xMem32 m32(const void* p)
{
    return xMem32(p);
}

void movss(int d, int s)
{
    xSimdRegReg(xSimdOp{0xf3, 0x10}, xmm(d), xmm(s));
}
// Unlike the register form, a load clears lanes 1-3, so it must not target a register whose other
// lanes are still needed.
void movssLoad(int reg, const xMemOperand& mem)
{
    xSimdRegMem(xSimdOp{0xf3, 0x10}, xmm(reg), mem);
}
void movssStore(const xMemOperand& mem, int reg)
{
    xSimdRegMem(xSimdOp{0xf3, 0x11}, xmm(reg), mem);
}
void pshufd(int d, int s, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, xmm(d), xmm(s), imm);
}
void movhlps(int d, int s)
{
    xSimdRegRegOpcodeOnly(xSimd::MOVLPS, xmm(d), xmm(s));
}

// ---------------------------------------------------------------------------------------
// VU memory

// The address of qword VI[base] + k, byte c; eax is used for a register base.
xMemOperand vuAddress(VuCoreState& vu, u32 base, s32 k, u32 c)
{
    const u32 mask = svuCurrentUnit ? 0x3ff : 0xff;
    const uptr mem = reinterpret_cast<uptr>(vu.dataMem);
    // VI0 reads as zero, so the address is a constant and eax stays free. On unit 1, k = -1 wraps
    // to qword 0x3ff, byte offset 0x3ff0 + c.
    if (base == 0) return xMemOperand(mem + ((u32(k) & mask) * 16) + c);
    const int rb = readVi(base);
    // The sum is made in a copy, so the VI's own host register keeps its value.
    xMovReg32(eax, r32(rb));
    if (k) xAluRegImm(xADD, eax, k);
    if (svuCurrentUnit) {
        xAluRegImm(xAND, eax, 0x3ff);
    } else {
        // The qwords from 0x400 up are VU1's registers, VF0 first.
        assert((mem & 15) == 0 && (reinterpret_cast<uptr>(&VU1.VF[0]) & 15) == 0);
        xTestRegImm(eax, 0x400);
        // Both short jumps are emitted with a zero displacement and patched once the target is
        // known.
        xEmitByte(0x75); // JNZ high
        xEmitByte(0);
        u8* high = xEmitCursor;
        xAluRegImm(xAND, eax, 0xff);
        xEmitByte(0xeb); // JMP done
        xEmitByte(0);
        u8* done = xEmitCursor;
        high[-1] = u8(xEmitCursor - high);
        xAluRegImm(xAND, eax, 0x3f);
        // The distance from data memory to VU1's registers is added in qwords, because the shift
        // and the base below apply to both paths. VI = 0x401 gives 1 plus that distance and ends
        // at VU1.VF[1]. Both blocks must be 16-byte aligned or the division would lose bytes.
        xAluRegImm(xADD, eax, s32((reinterpret_cast<uptr>(&VU1.VF[0]) - mem) / 16));
        done[-1] = u8(xEmitCursor - done);
    }
    xShiftRegImm(xSHL, eax, 4);
    return xMemOperand(xAddrExpr(eax, s32(mem + c)));
}

// Writes just the masked lanes of t, and nothing for VF0. Masks 12 and 3 load half a register and
// keep the other half; other partial masks go through temp.
void loadMasked(u32 ft, int t, int temp, int mask, const xMemOperand& a)
{
    if (ft == 0 || mask == 0) return;
    const xMovPackedOp move = svuCurrentUnit ? xSimd::MOVAPS : xSimd::MOVUPS;
    xMemOperand hi = a;
    hi.Displacement += 8;
    switch (mask) {
    case 15:
        xMovPackedLoad(move, xmm(t), a);
        break;
    case 12:
        xSimdRegMemLoad(xSimd::MOVLPS, xmm(t), a);
        break;
    case 3:
        xSimdRegMemLoad(xSimd::MOVHPS, xmm(t), hi);
        break;
    case 8:
        // Loading straight into t would clear its y, z and w.
        movssLoad(temp, a);
        movss(t, temp);
        break;
    default:
        xMovPackedLoad(move, xmm(temp), a);
        svuMergeRegs(t, temp, mask);
        break;
    }
}

// Memory words outside the mask are never written, so partial masks are split into stores of 4 or
// 8 bytes instead of a read and rewrite of the qword. s has its original lane order again at the
// end.
void storeMasked(u32 fs, int s, int temp, int mask, const xMemOperand& a)
{
    auto at = [&a](s32 offset) {
        xMemOperand m = a;
        m.Displacement += offset;
        return m;
    };
    if (fs == 0) {
        // VF0 is the constant (0, 0, 0, 1.0), so immediates are stored and s is not read.
        for (int lane = 0; lane < 4; ++lane)
            if (mask & (8 >> lane)) xMovMemImm(xMem32(at(4 * lane)), lane == 3 ? 0x3f800000 : 0);
        return;
    }
    const xMovPackedOp move = svuCurrentUnit ? xSimd::MOVAPS : xSimd::MOVUPS;
    switch (mask) {
    case 1:
        pshufd(temp, s, 0x27);
        movssStore(at(12), temp);
        break;
    case 2:
        movhlps(temp, s);
        movssStore(at(8), temp);
        break;
    case 3:
        xSimdMemRegStore(xSimd::MOVHPS, at(8), xmm(s));
        break;
    case 4:
        xSimdRegRegImm(xSimd::PSHUFLW, xmm(temp), xmm(s), 0x4e);
        movssStore(at(4), temp);
        break;
    case 5:
        // 0xb1 exchanges x with y and z with w, which puts y in lane 0 and w in lane 2 for the two
        // stores. The same shuffle afterwards restores s.
        xShufpsRegReg(xmm(s), xmm(s), 0xb1);
        movhlps(temp, s);
        movssStore(at(4), s);
        movssStore(at(12), temp);
        xShufpsRegReg(xmm(s), xmm(s), 0xb1);
        break;
    case 6:
        // temp = {y, z, x, w}, so the low half written at byte 4 covers the y and z words.
        pshufd(temp, s, 0xc9);
        xSimdMemRegStore(xSimd::MOVLPS, at(4), xmm(temp));
        break;
    case 7:
        // temp = {w, x, y, z}: the upper half goes to bytes 4-11 and lane 0 to byte 12.
        pshufd(temp, s, 0x93);
        xSimdMemRegStore(xSimd::MOVHPS, at(4), xmm(temp));
        movssStore(at(12), temp);
        break;
    case 8:
        movssStore(at(0), s);
        break;
    case 9:
        movssStore(at(0), s);
        pshufd(temp, s, 0xff);
        movssStore(at(12), temp);
        break;
    case 10:
        movhlps(temp, s);
        movssStore(at(0), s);
        movssStore(at(8), temp);
        break;
    case 11:
        movssStore(at(0), s);
        xSimdMemRegStore(xSimd::MOVHPS, at(8), xmm(s));
        break;
    case 12:
        xSimdMemRegStore(xSimd::MOVLPS, at(0), xmm(s));
        break;
    case 13:
        // temp = {w, z, x, y}: the upper half goes to bytes 0-7 and lane 0 to byte 12.
        pshufd(temp, s, 0x4b);
        xSimdMemRegStore(xSimd::MOVHPS, at(0), xmm(temp));
        movssStore(at(12), temp);
        break;
    case 14:
        movhlps(temp, s);
        xSimdMemRegStore(xSimd::MOVLPS, at(0), xmm(s));
        movssStore(at(8), temp);
        break;
    case 15:
        xMovPackedStore(move, at(0), xmm(s));
        break;
    default:
        break;
    }
}

// VI[reg] += delta as a 16-bit number; VI0 never changes.
void stepVi(u32 reg, s32 delta)
{
    if (reg == 0) return;
    const int r = grabX86reg(-1, viType(), int(reg), regModeRead | regModeWrite);
    // The 16-bit add wraps without touching the upper half of the host register, which stays zero:
    // 0xffff + 1 gives 0 and 0 - 1 gives 0xffff.
    xAluRegImm(xADD, r16(r), delta);
}

void svuRec_LQ(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const xMemOperand a = vuAddress(vu, vuIs(code), vuImm11(code), 0);
    loadMasked(vuFt(code), svuInfoT(info), svuInfoTemp(info), vuDest(code), a);
}

// In the stores the base register is the it field and the data register fs, whereas the loads take
// their base from is.
void svuRec_SQ(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const xMemOperand a = vuAddress(vu, vuIt(code), vuImm11(code), 0);
    storeMasked(vuFs(code), svuInfoS(info), svuInfoTemp(info), vuDest(code), a);
}

// The address uses the VI as it was before the increment. With VF0 as the target the load is
// dropped, but the VI still steps.
void svuRec_LQI(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    if (vuFt(code)) {
        const xMemOperand a = vuAddress(vu, vuIs(code), 0, 0);
        loadMasked(vuFt(code), svuInfoT(info), svuInfoTemp(info), vuDest(code), a);
    }
    stepVi(vuIs(code), 1);
}

// The decrement comes first, so the address uses the new value; it takes place even when VF0 makes
// the load pointless.
void svuRec_LQD(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    stepVi(vuIs(code), -1);
    if (!vuFt(code)) return;
    const xMemOperand a = vuAddress(vu, vuIs(code), 0, 0);
    loadMasked(vuFt(code), svuInfoT(info), svuInfoTemp(info), vuDest(code), a);
}

void svuRec_SQI(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const xMemOperand a = vuAddress(vu, vuIt(code), 0, 0);
    storeMasked(vuFs(code), svuInfoS(info), svuInfoTemp(info), vuDest(code), a);
    // Stepping after the store is required: the address in eax was formed from the old value.
    stepVi(vuIt(code), 1);
}

void svuRec_SQD(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    // Here the step must come before vuAddress, which copies the VI into eax.
    stepVi(vuIt(code), -1);
    const xMemOperand a = vuAddress(vu, vuIt(code), 0, 0);
    storeMasked(vuFs(code), svuInfoS(info), svuInfoTemp(info), vuDest(code), a);
}

// The first component of the mask: x 0 ... w 3.
u32 firstComponent(int mask)
{
    for (u32 c = 0; c < 4; ++c)
        if (mask & (8 >> c)) return c;
    return 0;
}

void loadWord(VuCoreState& vu, s32 offset)
{
    const u32 code = vu.currentWord;
    const u32 it = vuIt(code);
    if (it == 0) return;
    // The address first: eax is its scratch, and the target may be the base.
    const xMemOperand a = vuAddress(vu, vuIs(code), offset, 4 * firstComponent(vuDest(code)));
    // Reads the low 16 bits of the word and clears the rest, as VI values require.
    xExtendMem16(xMOVZX, eax, a);
    const int rt = writeVi(it);
    xMovReg32(r32(rt), eax);
}

void storeWords(VuCoreState& vu, s32 offset)
{
    const u32 code = vu.currentWord;
    const int rt = readVi(vuIt(code));
    // Marks the data register as needed before vuAddress asks the allocator for the base, so that
    // the second request does not take it away.
    markNeededX86reg(int(vuIt(code)), viType());
    const xMemOperand a = vuAddress(vu, vuIs(code), offset, 0);
    for (int c = 0; c < 4; ++c) {
        if (!(vuDest(code) & (8 >> c))) continue;
        xMemOperand m = a;
        m.Displacement += 4 * c;
        // The full 32 bits are stored, so each selected word gets the value with a zero upper
        // half.
        xMovMemReg(m, r32(rt));
    }
}

void svuRec_ILW(VuCoreState& vu, u32)
{
    loadWord(vu, vuImm11(vu.currentWord));
}
void svuRec_ILWR(VuCoreState& vu, u32)
{
    loadWord(vu, 0);
}
void svuRec_ISW(VuCoreState& vu, u32)
{
    storeWords(vu, vuImm11(vu.currentWord));
}
void svuRec_ISWR(VuCoreState& vu, u32)
{
    storeWords(vu, 0);
}

// ---------------------------------------------------------------------------------------
// VI arithmetic: computed in eax, so that any of the operands may be the destination.

void viResult(u32 id)
{
    const int rd = writeVi(id);
    xExtendReg16(xMOVZX, r32(rd), ax);
}

void loadViEax(u32 reg)
{
    // VI0 is produced as a zero without asking the allocator for a register.
    if (reg == 0) {
        xAluRegReg(xXOR, eax, eax);
        return;
    }
    xMovReg32(eax, r32(readVi(reg)));
}

void svuRec_IADD(VuCoreState& vu, u32)
{
    const u32 code = vu.currentWord, id = vuId(code), is = vuIs(code), it = vuIt(code);
    if (id == 0) return;
    loadViEax(is);
    if (it) xAluRegReg(xADD, eax, r32(readVi(it)));
    viResult(id);
}

void svuRec_ISUB(VuCoreState& vu, u32)
{
    const u32 code = vu.currentWord, id = vuId(code), is = vuIs(code), it = vuIt(code);
    if (id == 0) return;
    loadViEax(is);
    // A borrow stays within ax, and whatever eax holds above bit 15 is dropped by viResult.
    if (it) xAluRegReg(xSUB, ax, r16(readVi(it)));
    viResult(id);
}

void svuRec_IAND(VuCoreState& vu, u32)
{
    const u32 code = vu.currentWord, id = vuId(code), is = vuIs(code), it = vuIt(code);
    if (id == 0) return;
    // AND with VI0 is zero whatever the other operand is, so neither is read.
    if (is == 0 || it == 0) {
        xAluRegReg(xXOR, eax, eax);
    } else {
        loadViEax(it);
        xAluRegReg(xAND, eax, r32(readVi(is)));
    }
    viResult(id);
}

void svuRec_IOR(VuCoreState& vu, u32)
{
    const u32 code = vu.currentWord, id = vuId(code), is = vuIs(code), it = vuIt(code);
    if (id == 0) return;
    loadViEax(is);
    if (it) xAluRegReg(xOR, eax, r32(readVi(it)));
    viResult(id);
}

// VI[it] = VI[is] + imm as a 16-bit number.
void viImmediate(u32 it, u32 is, s32 imm)
{
    if (it == 0) return;
    if (is == 0) {
        const int rt = writeVi(it);
        // The mask keeps negative immediates zero-extended: VI0 - 1 is stored as 0xffff.
        xMovRegImm(r32(rt), imm & 0xffff);
        return;
    }
    if (is == it) {
        const int rt = grabX86reg(-1, viType(), int(it), regModeRead | regModeWrite);
        // A 32-bit add could carry into the upper half, which has to remain zero.
        xAluRegImm(xADD, r16(rt), imm);
        return;
    }
    loadViEax(is);
    xAluRegImm(xADD, eax, imm);
    viResult(it);
}

void svuRec_IADDI(VuCoreState& vu, u32)
{
    viImmediate(vuIt(vu.currentWord), vuIs(vu.currentWord), vuImm5(vu.currentWord));
}
void svuRec_IADDIU(VuCoreState& vu, u32)
{
    viImmediate(vuIt(vu.currentWord), vuIs(vu.currentWord), s32(vuImm15(vu.currentWord)));
}
void svuRec_ISUBIU(VuCoreState& vu, u32)
{
    // Subtraction is the addition of the negated immediate modulo 0x10000: 5 - 7 gives 0xfffe.
    viImmediate(vuIt(vu.currentWord), vuIs(vu.currentWord), -s32(vuImm15(vu.currentWord)));
}

// ---------------------------------------------------------------------------------------
// Flags

xMem32 flagWord(int mode, int reg)
{
    return m32(reinterpret_cast<const void*>(uptr(svuFlagAddr(mode, reg))));
}

void svuRec_FCEQ(VuCoreState& vu, u32)
{
    const u32 imm = vuImm24(vu.currentWord);
    xMovRegMem(eax, flagWord(1, REG_CLIP));
    xAluRegImm(xAND, eax, 0xffffff);
    const int r = writeVi(1, regModeByte);
    // The register is cleared before the compare, because XOR changes the flags that SETcc reads,
    // and SETcc writes just the low byte.
    xAluRegReg(xXOR, r32(r), r32(r));
    xAluRegImm(xCMP, eax, s32(imm));
    xSetccReg(xCondE, r8(r));
}

void svuRec_FCAND(VuCoreState& vu, u32)
{
    const u32 imm = vuImm24(vu.currentWord);
    xMovRegMem(eax, flagWord(1, REG_CLIP));
    const int r = writeVi(1, regModeByte);
    xAluRegReg(xXOR, r32(r), r32(r));
    // The AND has to be the last instruction before SETNE, which tests its zero flag; the result
    // is 1 when any chosen clip bit is set.
    xAluRegImm(xAND, eax, s32(imm));
    xSetccReg(xCondNE, r8(r));
}

void svuRec_FCOR(VuCoreState& vu, u32)
{
    const u32 imm = vuImm24(vu.currentWord);
    const int r = writeVi(1);
    xMovRegMem(r32(r), flagWord(1, REG_CLIP));
    xAluRegImm(xOR, r32(r), s32(imm));
    xAluRegImm(xAND, r32(r), 0xffffff);
    // Adding 1 carries into bit 24 when all 24 bits are ones: 0xffffff becomes 0x1000000 and the
    // shift leaves 1, while 0xfffffe leaves 0.
    xAluRegImm(xADD, r32(r), 1);
    xShiftRegImm(xSHR, r32(r), 24);
}

void svuRec_FCGET(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord);
    if (it == 0) return;
    const int r = writeVi(it);
    xMovRegMem(r32(r), flagWord(1, REG_CLIP));
    // Just the low 12 of the 24 clip bits fit the result.
    xAluRegImm(xAND, r32(r), 0xfff);
}

void svuRec_FCSET(VuCoreState& vu, u32)
{
    // Nothing when no reader needs this clip value.
    if (!svuFlagAddr(0, REG_CLIP)) return;
    xMovMemImm(flagWord(0, REG_CLIP), s32(vuImm24(vu.currentWord)));
}

void svuRec_FSEQ(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord);
    if (it == 0) return;
    xExtendMem16(xMOVZX, eax, flagWord(1, REG_STATUS));
    const int r = writeVi(it, regModeByte);
    xAluRegReg(xXOR, r32(r), r32(r));
    // A 16-bit compare of the zero-extended status with the 12-bit immediate; a status with bits
    // above 11 set can never match.
    xAluRegImm(xCMP, ax, s32(vuImm12(vu.currentWord)));
    xSetccReg(xCondE, r8(r));
}

void svuRec_FSAND(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord);
    if (it == 0) return;
    const int r = writeVi(it);
    xMovRegMem(r32(r), flagWord(1, REG_STATUS));
    // The immediate has 12 bits, so the AND also clears the upper half and no zero extension is
    // needed.
    xAluRegImm(xAND, r32(r), s32(vuImm12(vu.currentWord)));
}

void svuRec_FSOR(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord);
    if (it == 0) return;
    const int r = writeVi(it);
    xExtendMem16(xMOVZX, r32(r), flagWord(1, REG_STATUS));
    xAluRegImm(xOR, r32(r), s32(vuImm12(vu.currentWord)));
}

void svuRec_FSSET(VuCoreState& vu, u32)
{
    // A zero address means that no later instruction reads this status value, so no code is
    // emitted.
    if (!svuFlagAddr(0, REG_STATUS)) return;
    xMovRegMem(eax, flagWord(2, REG_STATUS));
    // The low six bits come from the earlier status, and bits 6-11 from the immediate: 0x0c3 with
    // immediate 0x800 gives 0x803.
    xAluRegImm(xAND, eax, 0x3f);
    xAluRegImm(xOR, eax, s32(vuImm12(vu.currentWord) & 0xfc0));
    xMovMemReg(flagWord(0, REG_STATUS), eax);
}

void svuRec_FMEQ(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord), is = vuIs(vu.currentWord);
    if (it == 0) return;
    // The source is read before the target register is requested and cleared, since both may name
    // the same VI.
    loadViEax(is);
    const int r = writeVi(it, regModeByte);
    xAluRegReg(xXOR, r32(r), r32(r));
    // Compares the low 16 bits of the MAC word; the clearing XOR above must stay ahead of this
    // because it changes the flags.
    xAluRegMem(xCMP, ax, xMem16(flagWord(1, REG_MAC)));
    xSetccReg(xCondE, r8(r));
}

void svuRec_FMAND(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord), is = vuIs(vu.currentWord);
    if (it == 0) return;
    loadViEax(is);
    // Uses 16-bit operands, so the MAC word's upper half cannot enter the result.
    xAluRegMem(xAND, ax, xMem16(flagWord(1, REG_MAC)));
    viResult(it);
}

void svuRec_FMOR(VuCoreState& vu, u32)
{
    const u32 it = vuIt(vu.currentWord), is = vuIs(vu.currentWord);
    if (it == 0) return;
    xExtendMem16(xMOVZX, eax, flagWord(1, REG_MAC));
    if (is) xAluRegReg(xOR, eax, r32(readVi(is)));
    viResult(it);
}

// ---------------------------------------------------------------------------------------
// Moves

void svuRec_MOVE(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int mask = vuDest(code);
    // Nothing changes when the target is VF0, when source and target are the same register or when
    // no lane is selected.
    if (vuFt(code) == 0 || vuFs(code) == vuFt(code) || mask == 0) return;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    if (mask == 15) {
        xMovapsRegReg(xSimd::MOVAPS, xmm(t), xmm(s));
        return;
    }
    // The merge may alter its source, so it gets a copy and s keeps the value of VF[fs].
    xMovapsRegReg(xSimd::MOVAPS, xmm(temp), xmm(s));
    svuMergeRegs(t, temp, mask);
}

void svuRec_MR32(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int mask = vuDest(code);
    if (vuFt(code) == 0 || mask == 0) return;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    if (mask == 15) {
        xMovapsRegReg(xSimd::MOVAPS, xmm(t), xmm(s));
        // 0x39 rotates the lanes down by one: {x, y, z, w} becomes {y, z, w, x}. Equal source and
        // target is a real operation here, so it is not skipped as in MOVE.
        xShufpsRegReg(xmm(t), xmm(t), 0x39);
        return;
    }
    xMovapsRegReg(xSimd::MOVAPS, xmm(temp), xmm(s));
    xShufpsRegReg(xmm(temp), xmm(temp), 0x39);
    svuMergeRegs(t, temp, mask);
}

void svuRec_MTIR(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord, it = vuIt(code);
    if (it == 0) return;
    // The new value goes straight to memory, so a host register still holding the old VI must be
    // given up first or later reads would use it.
    retireX86reg(viType(), int(it), 2);
    int src = svuInfoS(info);
    if (vuFsf(code) != 0) {
        // The lane is extracted into TEMP, so the source register keeps its order.
        svuMoveLaneToX(svuInfoTemp(info), src, vuFsf(code));
        src = svuInfoTemp(info);
    }
    movssStore(xMemOperand(&vu.VI[it]), src);
    // The store wrote a full 32-bit lane; a VI keeps its low 16 bits, zero-extended.
    xAluMemImm(xAND, m32(&vu.VI[it]), 0xffff);
}

// VF[ft]'s selected lanes = value (a 32-bit source loaded into lane x of temp by load).
void broadcastInto(VuCoreState& vu, u32 info, const std::function<void(int)>& load)
{
    const u32 code = vu.currentWord;
    const int mask = vuDest(code);
    if (vuFt(code) == 0 || mask == 0) return;
    const int t = svuInfoT(info), temp = svuInfoTemp(info);
    if (mask == 15) {
        // With all lanes written, nothing of t has to survive and TEMP is not needed.
        load(t);
        xShufpsRegReg(xmm(t), xmm(t), 0);
        return;
    }
    load(temp);
    if (mask == 8 || mask == 4 || mask == 2 || mask == 1) {
        // For one lane, the written lane of t is swapped into x, replaced by MOVSS and swapped
        // back, which keeps the other three. For x the swaps emit nothing.
        svuExchangeXWrittenLane(vu, t);
        movss(t, temp);
        svuExchangeXWrittenLane(vu, t);
        return;
    }
    xShufpsRegReg(xmm(temp), xmm(temp), 0);
    svuMergeRegs(t, temp, mask);
}

void svuRec_MFIR(VuCoreState& vu, u32 info)
{
    const u32 is = vuIs(vu.currentWord);
    // The load below reads the VI from memory, so a value held in a host register has to be
    // written back first.
    retireX86reg(viType(), int(is), 1);
    broadcastInto(vu, info, [&vu, is](int reg) {
        // The VI's 16 bits land in the upper half, where PSRAD extends their sign.
        xSimdRegMem(xSimd::op66(0x6e), xmm(reg), xMemOperand(reinterpret_cast<const u8*>(&vu.VI[is]) - 2));
        xSimdShiftImmXMM(xSimd::PSRA.D, xmm(reg), 16);
    });
}

// Takes P from its VI slot in memory, not from the efuResult latch that the EFU generators below
// write.
void svuRec_MFP(VuCoreState& vu, u32 info)
{
    broadcastInto(vu, info, [&vu](int reg) { movssLoad(reg, xMemOperand(&vu.VI[REG_P])); });
}

void svuRec_RGET(VuCoreState& vu, u32 info)
{
    // R may live in a host register; it is brought to memory before the broadcast loads it from
    // there.
    retireX86reg(viType(), REG_R, 1);
    broadcastInto(vu, info, [&vu](int reg) { movssLoad(reg, xMemOperand(&vu.VI[REG_R])); });
}

// ---------------------------------------------------------------------------------------
// Random unit

bool isBackup(int reg)
{
    // The range test comes first, so a number outside 0-7 never indexes the slot table.
    return reg >= 0 && reg < 8 && (xmmSlots[reg].mode & 0x20) && (xmmSlots[reg].mode & regModeWrite);
}

// A modified VF register goes home first, so that memory holds its value.
void writeHomeIfModified(VuCoreState& vu, int reg, u32 fs)
{
    XmmSlot& slot = xmmSlots[reg];
    if (!slot.inuse || slot.type != xmmTypeVF || !(slot.mode & regModeWrite)) return;
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&vu.VF[fs]), xmm(reg));
    // With the write flag cleared the register stays usable, and the same value is not stored a
    // second time.
    slot.mode &= ~regModeWrite;
}

// Sets R to a float bit pattern in [1, 2): 23 fraction bits from the source lane, or from that
// lane XOR the old R, under exponent 0x3f800000. A lane of 0x40490fdb initializes R to 0x3fc90fdb.
void randomFromSource(VuCoreState& vu, u32 info, bool xorWithR)
{
    const u32 code = vu.currentWord, fs = vuFs(code);
    const int s = svuInfoS(info), temp = svuInfoTemp(info);
    // A backup copy differs from what memory holds for that VF, so the lane has to come from the
    // register and the work is done in SSE. The result is stored to R's memory, hence no host
    // register may keep an old R.
    if (isBackup(s)) {
        // The XOR form reads the old R from memory below, so it must be written back; the
        // initializing form has no use for the old value.
        retireX86reg(viType(), REG_R, xorWithR ? 0 : 2);
        svuMoveLaneToX(temp, s, vuFsf(code));
        if (xorWithR) xSimdRegMem(xSimd::XOR.PS, xmm(temp), xMemOperand(&vu.VI[REG_R]));
        xSimdRegMem(xSimd::AND.PS, xmm(temp), xMemOperand(&fractionMask));
        xSimdRegMem(xSimd::OR.PS, xmm(temp), xMemOperand(&oneExponent));
        movssStore(xMemOperand(&vu.VI[REG_R]), temp);
        return;
    }
    const int r = grabX86reg(-1, viType(), REG_R, xorWithR ? regModeRead | regModeWrite : regModeWrite);
    // The integer path reads the lane from memory, which must first hold the register's latest
    // value.
    writeHomeIfModified(vu, s, fs);
    const xMemOperand lane(reinterpret_cast<const u8*>(&vu.VF[fs]) + 4 * vuFsf(code));
    if (xorWithR)
        xAluRegMem(xXOR, r32(r), lane);
    else
        xMovRegMem(r32(r), lane);
    xAluRegImm(xAND, r32(r), 0x7fffff);
    xAluRegImm(xOR, r32(r), 0x3f800000);
    // Puts the new R in memory, where RGET and the SSE path read it.
    retireX86reg(viType(), REG_R, 1);
}

void svuRec_RINIT(VuCoreState& vu, u32 info)
{
    randomFromSource(vu, info, false);
}

void svuRec_RXOR(VuCoreState& vu, u32 info)
{
    randomFromSource(vu, info, true);
}

// Steps R as a 23-bit shift register: bit 4 XOR bit 22 enters at the bottom and the exponent is
// set again. For R = 0x3f800010 the new bit is 1, so the result is 0x3f800021.
void svuRec_RNEXT(VuCoreState& vu, u32 info)
{
    const int r = grabX86reg(-1, viType(), REG_R, regModeRead | regModeWrite);
    // The two temporaries carry different numbers, 0 and 1, so the allocator treats them as
    // separate registers. Both are released before the broadcast.
    const int a = grabX86reg(-1, x86TypeTemp, 0, regModeWrite);
    const int b = grabX86reg(-1, x86TypeTemp, 1, regModeWrite);
    xMovReg32(r32(a), r32(r));
    xShiftRegImm(xSHR, r32(a), 4);
    xAluRegImm(xAND, r32(a), 1);
    xMovReg32(r32(b), r32(r));
    xShiftRegImm(xSHR, r32(b), 22);
    xAluRegImm(xAND, r32(b), 1);
    // The shift comes after both feedback bits have been copied out, and leaves bit 0 free for
    // them.
    xShiftRegImm(xSHL, r32(r), 1);
    xAluRegReg(xXOR, r32(a), r32(b));
    xAluRegReg(xXOR, r32(r), r32(a));
    xAluRegImm(xAND, r32(r), 0x7fffff);
    xAluRegImm(xOR, r32(r), 0x3f800000);
    releaseX86slot(a);
    releaseX86slot(b);
    retireX86reg(viType(), REG_R, 1);
    // R advances even when nothing is written to a VF. The load reads memory, so it relies on the
    // write-back just above.
    if (vuFt(vu.currentWord) && vuDest(vu.currentWord))
        broadcastInto(vu, info, [&vu](int reg) { movssLoad(reg, xMemOperand(&vu.VI[REG_R])); });
}

// ---------------------------------------------------------------------------------------
// FDIV unit: the new Q goes to the driver's Q destination; the status word at the previous
// status write gets I/IS (0x410) or D/DS (0x820).

const Quad signMask{{0x80000000, 0x80000000, 0x80000000, 0x80000000}};
const Quad absMask{{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}};
const Quad plusMax{{0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff}};
const Quad minusMax{{0xff7fffff, 0xff7fffff, 0xff7fffff, 0xff7fffff}};
// Holds the root for the few instructions of one RSQRT; no value is carried from one to the next.
u32 rootScratch;

bool overflow()
{
    return svuGen.config.rec.vuOverflow;
}
// Operand clamps need both settings; result clamps need vuOverflow alone.
bool extraOverflow()
{
    return svuGen.config.rec.vuOverflow && svuGen.config.rec.vuExtraOverflow;
}

// The minimum must come first: MINSS returns the memory operand for a NaN, so a NaN leaves as
// +max, whatever its sign.
void clampScalar(int reg)
{
    xSimdRegMem(xSimd::MIN.SS, xmm(reg), xMemOperand(&plusMax));
    xSimdRegMem(xSimd::MAX.SS, xmm(reg), xMemOperand(&minusMax));
}

// The word is altered in place with AND and OR, so each generator first clears the bits it may
// set.
xMem32 statusWord()
{
    return m32(reinterpret_cast<const void*>(uptr(svuFlagAddr(2, REG_STATUS))));
}
xMemOperand qDestination()
{
    return xMemOperand(uptr(svuFlagAddr(0, REG_Q)));
}

// ZF clear when lane `lane` of reg equals 0.0 (temp is destroyed).
void testZeroLane(int temp, int reg, int lane)
{
    xSimdRegReg(xSimd::XOR.PS, xmm(temp), xmm(temp));
    // The compare gives all ones in lanes equal to zero. -0.0 counts as zero and a NaN does not.
    // As the AND leaves a nonzero value for a zero lane, jump(xCondE) is taken when the lane is
    // not zero.
    xCmppsRegRegPred(xCmpEQ, xmm(temp), xmm(reg));
    xSimdRegReg(xSimd::MOVMSKPS, eax, xmm(temp));
    xAluRegImm(xAND, eax, 1 << lane);
}

// A forward rel32 jump whose target is set by land().
u8* jump(xCondition cc)
{
    if (cc == xCondAlways) {
        xEmitByte(0xe9);
    } else {
        xEmitByte(0x0f);
        xEmitByte(u8(0x80 | cc));
    }
    xEmitDword(0);
    return xEmitCursor;
}
void land(u8* end)
{
    const s32 rel = s32(xEmitCursor - end);
    // Displacements count from the end of the jump; memcpy writes the four bytes without needing
    // an aligned address.
    std::memcpy(end - 4, &rel, 4);
}

// The divisor is tested at run time. Zero divisors give the largest float with the quotient's
// sign, and others a real DIVSS; both paths meet at the store with the quotient in TEMP's lane x
// and T in its original order.
void svuRec_DIV(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int s = svuInfoS(info), t = svuInfoT(info), temp = svuInfoTemp(info);
    const int fs = vuFsf(code), ft = vuFtf(code);
    // Clears bits 4 and 5, which describe the latest division, and keeps bits 10 and 11, which
    // accumulate.
    xAluMemImm(xAND, statusWord(), 0xfcf);
    testZeroLane(temp, t, ft);
    u8* nonZero = jump(xCondE);
    testZeroLane(temp, s, fs);
    u8* dividendNonZero = jump(xCondE);
    // 0/0 sets 0x410; any other dividend over zero sets 0x820.
    xAluMemImm(xOR, statusWord(), 0x410);
    u8* signs = jump(xCondAlways);
    land(dividendNonZero);
    xAluMemImm(xOR, statusWord(), 0x820);
    land(signs);
    // The largest magnitude, with the sign of the quotient.
    svuMoveLaneToX(temp, s, fs);
    svuExchangeXLane(t, ft);
    xSimdRegReg(xSimd::XOR.PS, xmm(temp), xmm(t));
    svuExchangeXLane(t, ft);
    xSimdRegMem(xSimd::AND.PS, xmm(temp), xMemOperand(&signMask));
    // The sign bit is joined to 0x7f7fffff: -3 / 0 gives 0xff7fffff, and -3 / -0.0 gives
    // 0x7f7fffff.
    xSimdRegMem(xSimd::OR.PS, xmm(temp), xMemOperand(&plusMax));
    u8* store = jump(xCondAlways);
    land(nonZero);
    // This path is reached by a run-time jump, so it cannot rely on the moves emitted for the zero
    // case and repeats them.
    svuMoveLaneToX(temp, s, fs);
    svuExchangeXLane(t, ft);
    if (extraOverflow()) {
        clampScalar(temp);
        clampScalar(t);
    }
    xSimdRegReg(xSimd::DIV.SS, xmm(temp), xmm(t));
    // Undone before the paths join, since code after the division expects T's lanes in order.
    svuExchangeXLane(t, ft);
    if (overflow()) clampScalar(temp);
    land(store);
    movssStore(qDestination(), temp);
}

// TEMP = |T.ftf| with the status for a negative root; returns nothing.
void rootOperand(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int t = svuInfoT(info), temp = svuInfoTemp(info);
    svuMoveLaneToX(temp, t, vuFtf(code));
    xAluMemImm(xAND, statusWord(), 0xfcf);
    // The sign comes from lane x's bit of the mask and has to be read before the AND below removes
    // it.
    xSimdRegReg(xSimd::MOVMSKPS, eax, xmm(temp));
    xTestRegImm(eax, 1);
    xEmitByte(0x74); // JZ positive
    xEmitByte(0);
    u8* positive = xEmitCursor;
    xAluMemImm(xOR, statusWord(), 0x410);
    positive[-1] = u8(xEmitCursor - positive);
    xSimdRegMem(xSimd::AND.PS, xmm(temp), xMemOperand(&absMask));
    // Also turns a NaN into the largest float, so the root is finite. No lower limit is needed
    // after the absolute value.
    if (overflow()) xSimdRegMem(xSimd::MIN.SS, xmm(temp), xMemOperand(&plusMax));
    xSimdRegReg(xSimd::SQRTSS, xmm(temp), xmm(temp));
}

void svuRec_SQRT(VuCoreState& vu, u32 info)
{
    rootOperand(vu, info);
    movssStore(qDestination(), svuInfoTemp(info));
}

// TEMP first holds the root, then serves the zero test and the dividend, so the root is spilled to
// rootScratch and the division takes it from there.
void svuRec_RSQRT(VuCoreState& vu, u32 info)
{
    const u32 code = vu.currentWord;
    const int s = svuInfoS(info), temp = svuInfoTemp(info);
    rootOperand(vu, info);
    // The root is kept in memory while its register takes the dividend.
    movssStore(xMemOperand(&rootScratch), temp);
    xMovRegMem(eax, xMem32(&rootScratch));
    // The sign bit is left out of the test, so a root of either zero takes the division-by-zero
    // path.
    xTestRegImm(eax, 0x7fffffff);
    u8* nonZero = jump(xCondNE);
    // Picks the status bits for a zero root as DIV does. They are ORed in, so a flag set by
    // rootOperand for a negative operand stays.
    testZeroLane(temp, s, vuFsf(code));
    u8* dividendNonZero = jump(xCondE);
    xAluMemImm(xOR, statusWord(), 0x410);
    u8* result = jump(xCondAlways);
    land(dividendNonZero);
    xAluMemImm(xOR, statusWord(), 0x820);
    land(result);
    // A zero root gives +max whatever the dividend's sign.
    xMovMemImm(xMem32(qDestination()), 0x7f7fffff);
    u8* done = jump(xCondAlways);
    land(nonZero);
    svuMoveLaneToX(temp, s, vuFsf(code));
    if (extraOverflow()) clampScalar(temp);
    // A scalar divide reads four bytes, so rootScratch needs no 16-byte alignment.
    xSimdRegMem(xSimd::DIV.SS, xmm(temp), xMemOperand(&rootScratch));
    if (overflow()) clampScalar(temp);
    movssStore(qDestination(), temp);
    land(done);
}

// ---------------------------------------------------------------------------------------
// EFU unit: the new P goes to the EFU result latch.

const Quad oneX{{0x3f800000, 0, 0, 0}};

xMemOperand pLatch(VuCoreState& vu)
{
    return xMemOperand(&vu.efuResult);
}

// For values that cannot be negative, such as sums of squares and roots: +Inf and NaN become +max.
// Results that can carry a sign use clampBoth.
void clampMax(int reg)
{
    if (overflow()) xSimdRegMem(xSimd::MIN.SS, xmm(reg), xMemOperand(&plusMax));
}
void clampBoth(int reg)
{
    if (overflow()) clampScalar(reg);
}

// dst lane x = x² + y² + z² of src.
void sumOfSquares(int dst, int src, int temp)
{
    const bool clampSource = extraOverflow();
    if (x86Host.FeatureBits & x86Feature_SSE41) {
        xMovapsRegReg(xSimd::MOVAPS, xmm(dst), xmm(src));
        if (clampSource) {
            xSimdRegMem(xSimd::MIN.PS, xmm(dst), xMemOperand(&plusMax));
            xSimdRegMem(xSimd::MAX.PS, xmm(dst), xMemOperand(&minusMax));
        }
        // 0x71 multiplies lanes x, y and z, leaves w out and puts the sum in lane x, clearing the
        // others.
        xSimdRegRegImm(xSimd::DPPS, xmm(dst), xmm(dst), 0x71);
        return;
    }
    xMovapsRegReg(xSimd::MOVAPS, xmm(temp), xmm(src));
    if (clampSource) {
        xSimdRegMem(xSimd::MIN.PS, xmm(temp), xMemOperand(&plusMax));
        xSimdRegMem(xSimd::MAX.PS, xmm(temp), xMemOperand(&minusMax));
    }
    xSimdRegReg(xSimd::MUL.PS, xmm(temp), xmm(temp));
    // The squares reach lane x in turn: x² is copied, PSHUFLW brings down y², and 0xd2 brings down
    // z². For (3, 4, 0) that is 9, then 25, then 25.
    movss(dst, temp);
    xSimdRegRegImm(xSimd::PSHUFLW, xmm(temp), xmm(temp), 0x4e);
    xSimdRegReg(xSimd::ADD.SS, xmm(dst), xmm(temp));
    xShufpsRegReg(xmm(temp), xmm(temp), 0xd2);
    xSimdRegReg(xSimd::ADD.SS, xmm(dst), xmm(temp));
}

// 1.0 / lane x of reg into into.
void reciprocal(int into, int reg)
{
    movssLoad(into, xMemOperand(&oneX));
    xSimdRegReg(xSimd::DIV.SS, xmm(into), xmm(reg));
}

void svuRec_ESADD(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), d = svuInfoD(info), temp = svuInfoTemp(info);
    // sumOfSquares needs D and TEMP apart. When they are the same register no sum is emitted and
    // the latch is set to 0; the warning is printed while translating, not when the block runs.
    if (d == temp) {
        MainConsole.WriteWarning("ESADD: Resetting P reg!!!\n");
        xMovMemImm(xMem32(pLatch(vu)), 0);
        return;
    }
    sumOfSquares(d, s, temp);
    clampMax(d);
    movssStore(pLatch(vu), d);
}

void svuRec_ERSADD(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), d = svuInfoD(info), temp = svuInfoTemp(info);
    sumOfSquares(d, s, temp);
    clampMax(d);
    reciprocal(temp, d);
    // A zero sum gives +Inf in the reciprocal and becomes +max here when clamping is on.
    clampMax(temp);
    movssStore(pLatch(vu), temp);
}

void svuRec_ELENG(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), d = svuInfoD(info), temp = svuInfoTemp(info);
    sumOfSquares(d, s, temp);
    // The sum is limited before the root, so an overflowed sum yields the root of the largest
    // float: (3, 4, 0) gives 25 and then 5.
    clampMax(d);
    xSimdRegReg(xSimd::SQRTSS, xmm(d), xmm(d));
    movssStore(pLatch(vu), d);
}

void svuRec_ERLENG(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), d = svuInfoD(info), temp = svuInfoTemp(info);
    sumOfSquares(d, s, temp);
    clampMax(d);
    xSimdRegReg(xSimd::SQRTSS, xmm(d), xmm(d));
    // The root stays in D as the divisor while TEMP takes the 1.0; (3, 4, 0) gives 1/5.
    reciprocal(temp, d);
    clampMax(temp);
    movssStore(pLatch(vu), temp);
}

void svuRec_ESUM(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), d = svuInfoD(info), temp = svuInfoTemp(info);
    // Adds z to x and w to y in one ADDPS, then spreads the two sums so that MOVHLPS can fetch y +
    // w. The total is (x + z) + (y + w), and S is not changed.
    movhlps(temp, s);
    xSimdRegReg(xSimd::ADD.PS, xmm(temp), xmm(s));
    xSimdRegReg(xSimd::UNPCKLPS, xmm(temp), xmm(temp));
    movhlps(d, temp);
    xSimdRegReg(xSimd::ADD.SS, xmm(temp), xmm(d));
    movssStore(pLatch(vu), temp);
}

void svuRec_ERCPR(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), temp = svuInfoTemp(info), f = vuFsf(vu.currentWord);
    // The chosen lane visits x for the division and goes back at once, since S still stands for
    // VF[fs].
    svuExchangeXLane(s, f);
    reciprocal(temp, s);
    svuExchangeXLane(s, f);
    // The operand keeps its sign, so a division by -0.0 gives -Inf and both limits are needed.
    clampBoth(temp);
    movssStore(pLatch(vu), temp);
}

// Leaves the root of the absolute value of the fsf lane in TEMP's lane x; a negative operand
// therefore does not produce a NaN.
void absRoot(VuCoreState& vu, u32 info)
{
    const int s = svuInfoS(info), temp = svuInfoTemp(info);
    svuMoveLaneToX(temp, s, vuFsf(vu.currentWord));
    xSimdRegMem(xSimd::AND.PS, xmm(temp), xMemOperand(&absMask));
    clampMax(temp);
    xSimdRegReg(xSimd::SQRTSS, xmm(temp), xmm(temp));
}

void svuRec_ESQRT(VuCoreState& vu, u32 info)
{
    absRoot(vu, info);
    movssStore(pLatch(vu), svuInfoTemp(info));
}

void svuRec_ERSQRT(VuCoreState& vu, u32 info)
{
    absRoot(vu, info);
    const int temp = svuInfoTemp(info);
    // TEMP holds the root, so the 1.0 needs another register. If none is free, the instruction's
    // own D is used.
    int u = svuAllocExtraTemp(info);
    const bool extra = u >= 0;
    if (!extra) u = svuInfoD(info);
    reciprocal(u, temp);
    clampBoth(u);
    movssStore(pLatch(vu), u);
    // An extra register is handed back here; D is not, because it was not claimed here.
    if (extra) xmmSlots[u].inuse = 0;
}

// x87 forms: the operands come from memory. A backup copy (the VF from before the upper half
// overwrote it) goes to a scratch area; a modified register goes home first.
alignas(16) u32 x87Scratch[4];

// Returns a base to which 4 * lane can be added. For a backup copy just the requested half is
// stored, so upperHalf has to match the lane read (2 and 3 are upper). In the other case the whole
// VF is valid in memory.
const void* x87Source(VuCoreState& vu, int reg, u32 fs, bool upperHalf)
{
    XmmSlot& slot = xmmSlots[reg];
    if (isBackup(reg)) {
        if (upperHalf)
            xSimdMemRegStore(xSimd::MOVHPS, xMemOperand(&x87Scratch[2]), xmm(reg));
        else
            xSimdMemRegStore(xSimd::MOVLPS, xMemOperand(&x87Scratch[0]), xmm(reg));
        return x87Scratch;
    }
    if (slot.inuse && slot.type == xmmTypeVF && (slot.mode & regModeWrite)) writeHomeIfModified(vu, reg, fs);
    return &vu.VF[fs];
}

// D9 /0 pushes a 32-bit float; D9 /3 in fstpLatch stores and pops one. Each x87 form here has to
// leave the stack as deep as it found it.
void fld(const void* base, int lane)
{
    xEmitByte(0xd9);
    xEmitModRmAbs(0, reinterpret_cast<uptr>(base) + 4 * lane);
}
void fstpLatch(VuCoreState& vu)
{
    xEmitByte(0xd9);
    xEmitModRmAbs(3, reinterpret_cast<uptr>(&vu.efuResult));
}
void x87(u8 a, u8 b)
{
    xEmitByte(a);
    xEmitByte(b);
}

void svuRec_ESIN(VuCoreState& vu, u32 info)
{
    const int f = vuFsf(vu.currentWord);
    fld(x87Source(vu, svuInfoS(info), vuFs(vu.currentWord), f >= 2), f);
    x87(0xd9, 0xfe); // FSIN
    fstpLatch(vu);
}

void svuRec_EATAN(VuCoreState& vu, u32 info)
{
    const int f = vuFsf(vu.currentWord);
    fld(x87Source(vu, svuInfoS(info), vuFs(vu.currentWord), f >= 2), f);
    x87(0xd9, 0xe8); // FLD1
    // FPATAN gives the arctangent of ST1 / ST0 and pops one entry; with 1.0 on top that is the
    // arctangent of the lane itself.
    x87(0xd9, 0xf3); // FPATAN
    fstpLatch(vu);
}

void atan2Of(VuCoreState& vu, u32 info, int lane)
{
    const u32 fs = vuFs(vu.currentWord);
    // Both halves are read when z is: the whole register goes to the scratch or home.
    const void* low = x87Source(vu, svuInfoS(info), fs, false);
    const void* high = lane >= 2 ? x87Source(vu, svuInfoS(info), fs, true) : low;
    // The y or z lane is pushed first and x second, so FPATAN divides by x and uses both signs to
    // choose the quadrant.
    fld(high, lane);
    fld(low, 0);
    x87(0xd9, 0xf3); // FPATAN
    fstpLatch(vu);
}

void svuRec_EATANxy(VuCoreState& vu, u32 info)
{
    atan2Of(vu, info, 1);
}
void svuRec_EATANxz(VuCoreState& vu, u32 info)
{
    atan2Of(vu, info, 2);
}

// Computes e to the power -v as 2 to the power y, with y = -v * log2(e) split into an integer n
// and a fraction f. For v = 1, y is about -1.443, n = -1 and f about -0.443; 2^f is about 0.736,
// and scaling by 2^-1 gives about 0.368.
void svuRec_EEXP(VuCoreState& vu, u32 info)
{
    const int f = vuFsf(vu.currentWord);
    const void* base = x87Source(vu, svuInfoS(info), vuFs(vu.currentWord), f >= 2);
    x87(0xd9, 0xea); // FLDL2E
    xEmitByte(0xd8); // FMUL f
    xEmitModRmAbs(1, reinterpret_cast<uptr>(base) + 4 * f);
    x87(0xd9, 0xe0); // FCHS
    x87(0xd9, 0xc0); // FLD ST0
    x87(0xd9, 0xfc); // FRNDINT
    x87(0xd9, 0xc9); // FXCH ST1
    // F2XM1 accepts values from -1 to 1, which the difference between y and its rounded value
    // satisfies.
    x87(0xd8, 0xe1); // FSUB ST0, ST1
    x87(0xd9, 0xf0); // F2XM1
    x87(0xd9, 0xe8); // FLD1
    // F2XM1 returned 2^f - 1, so the 1 is added back; n is then in ST1, where FSCALE expects it.
    x87(0xde, 0xc1); // FADDP ST1, ST0
    x87(0xd9, 0xfd); // FSCALE
    // FSCALE leaves n on the stack. This overwrites it with the result and pops, so the store
    // below empties the stack.
    x87(0xdd, 0xd9); // FSTP ST1
    fstpLatch(vu);
}

// ---------------------------------------------------------------------------------------
// VIF registers and waits

void topRegister(VuCoreState& vu, bool interrupt)
{
    const u32 it = vuIt(vu.currentWord);
    if (it == 0) return;
    // The unit is chosen while translating, but the 16-bit register is read when the block runs,
    // so the code sees its current value.
    VifRegisterBlock& regs = svuCurrentUnit ? vif1Regs() : vif0Regs();
    const int r = writeVi(it);
    xExtendMem16(xMOVZX, r32(r), xMemOperand(interrupt ? &regs.itop : &regs.top));
}

void svuRec_XTOP(VuCoreState& vu, u32)
{
    topRegister(vu, false);
}
void svuRec_XITOP(VuCoreState& vu, u32)
{
    topRegister(vu, true);
}

// The driver flushes Q and P for the waits; the analysis charged their cycles.
void svuRec_WAIT(VuCoreState&, u32) {}

// Registers each generator under its index in one of three tables. No index is assigned twice, so
// the order is free; entries not named here keep what they had. A new generator does nothing until
// it is added.
void fillLowerTables()
{
    svuLowerTable[0x00] = svuRec_LQ;
    svuLowerTable[0x01] = svuRec_SQ;
    // The waits, at [3][14] and [3][30] of the third table, share one empty generator, so looking
    // them up still finds a function to call.
    svuLowerTable[0x04] = svuRec_ILW;
    svuLowerTable[0x05] = svuRec_ISW;
    svuLowerTable[0x08] = svuRec_IADDIU;
    svuLowerTable[0x09] = svuRec_ISUBIU;
    svuLowerTable[0x10] = svuRec_FCEQ;
    svuLowerTable[0x11] = svuRec_FCSET;
    svuLowerTable[0x12] = svuRec_FCAND;
    svuLowerTable[0x13] = svuRec_FCOR;
    svuLowerTable[0x14] = svuRec_FSEQ;
    svuLowerTable[0x15] = svuRec_FSSET;
    svuLowerTable[0x16] = svuRec_FSAND;
    svuLowerTable[0x17] = svuRec_FSOR;
    svuLowerTable[0x18] = svuRec_FMEQ;
    svuLowerTable[0x1a] = svuRec_FMAND;
    svuLowerTable[0x1b] = svuRec_FMOR;
    svuLowerTable[0x1c] = svuRec_FCGET;
    svuLowerOpTable[0x30] = svuRec_IADD;
    svuLowerOpTable[0x31] = svuRec_ISUB;
    svuLowerOpTable[0x32] = svuRec_IADDI;
    svuLowerOpTable[0x34] = svuRec_IAND;
    svuLowerOpTable[0x35] = svuRec_IOR;
    svuLowerT3Table[0][12] = svuRec_MOVE;
    svuLowerT3Table[1][12] = svuRec_MR32;
    svuLowerT3Table[0][13] = svuRec_LQI;
    svuLowerT3Table[1][13] = svuRec_SQI;
    svuLowerT3Table[2][13] = svuRec_LQD;
    svuLowerT3Table[3][13] = svuRec_SQD;
    svuLowerT3Table[0][14] = svuRec_DIV;
    svuLowerT3Table[1][14] = svuRec_SQRT;
    svuLowerT3Table[2][14] = svuRec_RSQRT;
    svuLowerT3Table[3][14] = svuRec_WAIT;
    svuLowerT3Table[0][15] = svuRec_MTIR;
    svuLowerT3Table[1][15] = svuRec_MFIR;
    svuLowerT3Table[2][15] = svuRec_ILWR;
    svuLowerT3Table[3][15] = svuRec_ISWR;
    svuLowerT3Table[0][16] = svuRec_RNEXT;
    svuLowerT3Table[1][16] = svuRec_RGET;
    svuLowerT3Table[2][16] = svuRec_RINIT;
    svuLowerT3Table[3][16] = svuRec_RXOR;
    svuLowerT3Table[0][25] = svuRec_MFP;
    svuLowerT3Table[0][26] = svuRec_XTOP;
    svuLowerT3Table[1][26] = svuRec_XITOP;
    svuLowerT3Table[3][30] = svuRec_WAIT;
    svuLowerT3Table[0][28] = svuRec_ESADD;
    svuLowerT3Table[1][28] = svuRec_ERSADD;
    svuLowerT3Table[2][28] = svuRec_ELENG;
    svuLowerT3Table[3][28] = svuRec_ERLENG;
    svuLowerT3Table[0][29] = svuRec_EATANxy;
    svuLowerT3Table[1][29] = svuRec_EATANxz;
    svuLowerT3Table[2][29] = svuRec_ESUM;
    svuLowerT3Table[0][30] = svuRec_ESQRT;
    svuLowerT3Table[1][30] = svuRec_ERSQRT;
    svuLowerT3Table[2][30] = svuRec_ERCPR;
    svuLowerT3Table[0][31] = svuRec_ESIN;
    svuLowerT3Table[1][31] = svuRec_EATAN;
    svuLowerT3Table[2][31] = svuRec_EEXP;
}
} // namespace

// The generators have internal linkage and are reached through the tables, so this must run before
// the first lower instruction is translated.
void svuFillLowerTables()
{
    fillLowerTables();
}
