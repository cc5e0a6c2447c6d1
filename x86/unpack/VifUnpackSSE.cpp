/*
 * Generates the SSE code that expands one packed VIF element into a quadword of four 32-bit lanes
 * and writes it out. The base class loads and widens the element into dataReg, and emitStore then
 * either stores it directly or calls the derived class's masked write. The Vector class serves the
 * interpreter's routines, whose masks are read from tables when they run; the Block class serves
 * compiled programs, whose mask and mode are fixed in the key. The last part generates the
 * interpreter's routines once and records their addresses in vifSseUnpackFns. All output goes
 * through the shared xEmitCursor, so it must point at writable code space before anything here is
 * called.
 */
#include "x86/unpack/VifUnpackSSE.h"

#include <cstdio>
#include <memory>

#include "SystemBase/CodeCacheReserve.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "core/vif/VifUnpackTables.h"
#include "x86/shared/VuRegMerge.h"
#include "x86emitter/HostCpu.h"

namespace
{
// Tested while emitting, so the generated code contains just the path for this host.
bool hostHasSse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

void pshufd(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, dst, src, imm);
}

void movups(const xHostRegXMM& reg, const xMemOperand& mem)
{
    xMovPackedLoad(xSimd::MOVUPS, reg, mem);
}

// The lane of each xyzw mask bit: x is lane 0 and the mask's high bit.
int laneBit(int lane)
{
    return 8 >> lane;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Base

void VifUnpackSSE_Base::xUnpack(int upknum) const
{
    // The format number is 4 * (components - 1) plus a size code: 0 for 32 bits, 1 for 16, 2 for 8
    // and 3 for the packed 5-bit form. V3_16 is 4 * 2 + 1 = 9. Numbers 3, 7 and 11 have no format
    // and end in the assertion.
    switch (upknum) {
    case 0:
        emitS32();
        break;
    case 1:
        emitS16();
        break;
    case 2:
        emitS8();
        break;
    case 4:
        emitV2_32();
        break;
    case 5:
        emitV2_16();
        break;
    case 6:
        emitV2_8();
        break;
    case 8:
        emitV3_32();
        break;
    case 9:
        emitV3_16();
        break;
    case 10:
        emitV3_8();
        break;
    case 12:
        emitV4_32();
        break;
    case 13:
        emitV4_16();
        break;
    case 14:
        emitV4_8();
        break;
    case 15:
        emitV4_5();
        break;
    default: {
        char message[48];
        std::snprintf(message, sizeof(message), "Vpu/Vif - Invalid Unpack! [%d]", upknum);
        pxFail(message);
        break;
    }
    }
}

// Must follow xUnpack, which leaves the expanded value in dataReg. Both ways of storing use
// MOVAPS, so the destination has to be 16-byte aligned.
void VifUnpackSSE_Base::emitStore() const
{
    if (writesPlain())
        xMovPackedStore(xSimd::MOVAPS, dstIndirect, dataReg);
    else
        emitMaskedWrite();
}

// The logical shift fills with zeros and the arithmetic one with the sign, which is how the spread
// sequences get zero or sign extension.
void VifUnpackSSE_Base::emitShiftRight(const xHostRegXMM& reg, int bits) const
{
    xSimdShiftImmXMM(unsignedFlag ? xSimd::PSRL.D : xSimd::PSRA.D, reg, static_cast<u8>(bits));
}

// Reads four bytes from the source whatever the format; S8 and V2_8 pick the lanes they need
// afterwards.
void VifUnpackSSE_Base::emitWidenBytes(const xHostRegXMM& reg) const
{
    xPmovxBdRegMem(unsignedFlag ? xSimd::PMOVZX : xSimd::PMOVSX, reg, srcIndirect);
}

// Reads eight bytes and widens four halfwords, even where the format uses only one or two of them.
void VifUnpackSSE_Base::emitWidenHalves(const xHostRegXMM& reg) const
{
    xPmovxWdRegMem(unsignedFlag ? xSimd::PMOVZX : xSimd::PMOVSX, reg, srcIndirect);
}

// SSE2 counterpart of emitWidenHalves for a value already in the register. Doubling puts each
// halfword in the upper half of its lane, and the shift brings it down extended: 0x8001 becomes
// 0x80018001, then 0xFFFF8001 signed or 0x00008001 unsigned.
void VifUnpackSSE_Base::emitSpreadHalves(const xHostRegXMM& reg) const
{
    xSimdRegReg(xSimd::PUNPCKLWD, reg, reg);
    emitShiftRight(reg, 16);
}

// Two doublings fill each lane with copies of one byte, so the shift by 24 leaves it extended:
// 0x80 becomes 0x80808080, then 0xFFFFFF80 signed or 0x00000080 unsigned.
void VifUnpackSSE_Base::emitSpreadBytes(const xHostRegXMM& reg) const
{
    xSimdRegReg(xSimd::PUNPCKLBW, reg, reg);
    xSimdRegReg(xSimd::PUNPCKLWD, reg, reg);
    emitShiftRight(reg, 24);
}

void VifUnpackSSE_Base::emitS32() const
{
    xMovssRegMem(workReg, srcIndirect);
    // Immediate 0x00 selects lane 0 four times, so the single value reaches x, y, z and w.
    pshufd(dataReg, workReg, 0x00);
}

void VifUnpackSSE_Base::emitS16() const
{
    if (hostHasSse41()) {
        emitWidenHalves(workReg);
    } else {
        xMovssRegMem(workReg, srcIndirect);
        emitSpreadHalves(workReg);
    }
    pshufd(dataReg, workReg, 0x00);
}

void VifUnpackSSE_Base::emitS8() const
{
    if (hostHasSse41()) {
        emitWidenBytes(workReg);
    } else {
        xMovssRegMem(workReg, srcIndirect);
        emitSpreadBytes(workReg);
    }
    pshufd(dataReg, workReg, 0x00);
}

void VifUnpackSSE_Base::emitV2_32() const
{
    // An unaligned load, since packed source data need not start on a 16-byte boundary. It reads
    // 16 bytes, of which the shuffle keeps the first 8.
    movups(dataReg, srcIndirect);
    // 0x44 selects lanes 0, 1, 0, 1: z and w repeat x and y.
    pshufd(dataReg, dataReg, 0x44);
}

void VifUnpackSSE_Base::emitV2_16() const
{
    if (hostHasSse41()) {
        emitWidenHalves(dataReg);
    } else {
        // Four bytes hold both halfwords; the spread also widens the zeros above them, which the
        // shuffle drops.
        xMovssRegMem(dataReg, srcIndirect);
        emitSpreadHalves(dataReg);
    }
    pshufd(dataReg, dataReg, 0x44);
}

void VifUnpackSSE_Base::emitV2_8() const
{
    if (hostHasSse41()) {
        emitWidenBytes(dataReg);
    } else {
        xMovssRegMem(dataReg, srcIndirect);
        emitSpreadBytes(dataReg);
    }
    pshufd(dataReg, dataReg, 0x44);
}

// The V3 formats load four values like V4: w is whatever follows the element.
void VifUnpackSSE_Base::emitV3_32() const
{
    emitV4_32();
}

void VifUnpackSSE_Base::emitV3_16() const
{
    emitV4_16();
}

void VifUnpackSSE_Base::emitV3_8() const
{
    emitV4_8();
}

void VifUnpackSSE_Base::emitV4_32() const
{
    movups(dataReg, srcIndirect);
}

void VifUnpackSSE_Base::emitV4_16() const
{
    if (hostHasSse41()) {
        emitWidenHalves(dataReg);
    } else {
        // Only the low eight bytes matter: the unpack in emitSpreadHalves discards the upper half.
        movups(dataReg, srcIndirect);
        emitSpreadHalves(dataReg);
    }
}

void VifUnpackSSE_Base::emitV4_8() const
{
    if (hostHasSse41()) {
        emitWidenBytes(dataReg);
    } else {
        xMovssRegMem(dataReg, srcIndirect);
        emitSpreadBytes(dataReg);
    }
}

// Each lane shifts its own 5-bit field into bits 3-7 (w: its 1-bit field into bit 7); the
// final shifts keep those 8 bits. The merges leave the work register's upper lanes intact for
// the steps after them.
void VifUnpackSSE_Base::emitV4_5() const
{
    const xHostRegXMM& work = workReg;
    const xHostRegXMM& data = dataReg;
    // For the halfword 0x8C41 the fields are x 1, y 2, z 3 and w 1, and the finished lanes are 8,
    // 16, 24 and 128.
    xMovssRegMem(work, srcIndirect);
    pshufd(work, work, 0x00);
    xSimdShiftImmXMM(xSimd::PSLL.D, work, 3);
    xMovapsRegReg(xSimd::MOVAPS, data, work);
    // After the shift left by 3, y starts at bit 8. Shifting right by 8 drops x and the next shift
    // left puts y at bits 3-7; the same pair then does this for z.
    xSimdShiftImmXMM(xSimd::PSRL.D, work, 8);
    xSimdShiftImmXMM(xSimd::PSLL.D, work, 3);
    mVUstoreRegMasked(data, work, vuMaskY);
    xSimdShiftImmXMM(xSimd::PSRL.D, work, 8);
    xSimdShiftImmXMM(xSimd::PSLL.D, work, 3);
    mVUstoreRegMasked(data, work, vuMaskZ);
    xSimdShiftImmXMM(xSimd::PSRL.D, work, 8);
    // w is now bit 0, and 7 places take it to bit 7.
    xSimdShiftImmXMM(xSimd::PSLL.D, work, 7);
    mVUstoreRegMasked(data, work, vuMaskW);
    // Clears the neighbouring fields still above bit 7. Both shifts are logical, so unsignedFlag
    // has no effect on this format.
    xSimdShiftImmXMM(xSimd::PSLL.D, data, 24);
    xSimdShiftImmXMM(xSimd::PSRL.D, data, 24);
}

// ---------------------------------------------------------------------------------------
// Vector: value AND data mask, OR fill, OR (old contents AND protect mask)

void VifUnpackSSE_Vector::emitMaskedWrite() const
{
    // The old quadword is read first because the protected lanes are written back with their
    // previous contents. The code embeds the table addresses for cycleRow, not the masks, so a
    // changed table takes effect without generating again.
    xMovPackedLoad(xSimd::MOVAPS, xmm7, dstIndirect);
    xSimdRegMem(xSimd::PAND, dataReg, xMemOperand(vifMaskTables[vifMaskData][cycleRow]));
    xSimdRegMem(xSimd::PAND, xmm7, xMemOperand(vifMaskTables[vifMaskProtect][cycleRow]));
    xSimdRegMem(xSimd::POR, dataReg, xMemOperand(vifMaskTables[vifMaskFill][cycleRow]));
    xSimdRegReg(xSimd::POR, dataReg, xmm7);
    xMovPackedStore(xSimd::MOVAPS, dstIndirect, dataReg);
}

// ---------------------------------------------------------------------------------------
// Block

void VifUnpackSSE_Block::emitMergeLanes(const xHostRegXMM& dest, const xHostRegXMM& src, int xyzw) const
{
    xyzw &= vuMaskXYZW;
    if (xyzw == 0) return;
    // These SSE2 merges leave their source intact; every other one may change it.
    const bool keepsSource = xyzw == 3 || xyzw == 8 || xyzw == 11 || xyzw == 12 || xyzw == 15;
    // The sources are the row, the columns or dataReg, and later steps still read them, so a
    // sequence that may alter its source works on a copy.
    if (!hostHasSse41() && !keepsSource) {
        // The scratch register must not be dataReg, which is an operand of most merges here.
        const xHostRegXMM copy = dataReg == xmm1 ? xmm0 : xmm1;
        xMovapsRegReg(xSimd::MOVAPS, copy, src);
        mVUstoreRegMasked(dest, copy, xyzw);
        return;
    }
    mVUstoreRegMasked(dest, src, xyzw);
}

void VifUnpackSSE_Block::emitMaskedWrite() const
{
    // MASK has four rows, and cycles past the fourth keep using the last one.
    const int row = cycleCount < 3 ? cycleCount : 3;
    // Each lane takes two bits, x lowest. A row of 0xE4 gives x 0 (data), y 1 (row), z 2 (column)
    // and w 3 (protected), so lanesOf becomes 8, 4, 2, 1.
    const u32 rowMask = (key.mask >> (8 * row)) & 0xff;
    int lanesOf[4] = {0, 0, 0, 0}; // xyzw masks of the lanes with mask value 0-3
    for (int lane = 0; lane < 4; ++lane)
        lanesOf[(rowMask >> (2 * lane)) & 3] |= laneBit(lane);
    const int dataLanes = doMask ? lanesOf[0] : vuMaskXYZW;

    if (doMask) {
        // Only protected lanes need the old contents, so other rows skip the load.
        if (lanesOf[3]) xMovPackedLoad(xSimd::MOVAPS, xmm7, dstIndirect);
        emitMergeLanes(dataReg, xmm6, lanesOf[1]);
        // emitProgram has broadcast the column value of each row that needs one to xmm2 + row.
        emitMergeLanes(dataReg, xHostRegXMM(2 + row), lanesOf[2]);
        emitMergeLanes(dataReg, xmm7, lanesOf[3]);
    }
    // Any nonzero mode adds the row in xmm6 to the data lanes; mode 2 also keeps the sum as the
    // new row for the next vector.
    if (doMode) {
        if (doMask && dataLanes != vuMaskXYZW) {
            // xmm7 is free again once the protected lanes are merged. It gets the row in the data
            // lanes and zero elsewhere, so the addition leaves filled and protected lanes
            // unchanged.
            xSimdRegReg(xSimd::PXOR, xmm7, xmm7);
            emitMergeLanes(xmm7, xmm6, dataLanes);
            xSimdRegReg(xSimd::PADDD, dataReg, xmm7);
            // Just the data lanes accumulate; the row keeps its other lanes.
            if (doMode == 2) emitMergeLanes(xmm6, dataReg, dataLanes);
        } else {
            xSimdRegReg(xSimd::PADDD, dataReg, xmm6);
            if (doMode == 2) xMovapsRegReg(xSimd::MOVAPS, xmm6, dataReg);
        }
    }
    xMovPackedStore(xSimd::MOVAPS, dstIndirect, dataReg);
}

// ---------------------------------------------------------------------------------------
// Start-up generation

namespace
{
// Null until generation has succeeded, which also makes it the run-once guard.
CodeCacheReserve* sseUnpackReserve;
} // namespace

const CodeCacheReserve* vifUnpackSseReserve()
{
    return sseUnpackReserve;
}

// Emits one routine per valid format at xEmitCursor for this combination of sign, masking and
// cycle row, and leaves the cursor after the last one.
void vifUnpackSseGenerateSet(bool usn, bool masked, int row)
{
    VifUnpackSSE_Vector gen;
    gen.unsignedFlag = usn;
    gen.doMask = masked;
    gen.cycleRow = row;
    const bool alignEntries = !(x86Host.FeatureBits & x86Feature_SSSE3);
    for (int vnvl = 0; vnvl < 16; ++vnvl) {
        VifUnpackFn& entry = vifSseUnpackFns[vifSseUnpackIndex(usn, masked, vnvl, row)];
        // Formats without an element size keep this null entry.
        entry = nullptr;
        if (!vifElementBytes[vnvl]) continue;
        // Call targets on a 16-byte boundary, except where the host fetches unaligned ones as
        // fast.
        if (alignEntries)
            while (reinterpret_cast<uptr>(xEmitCursor) & 15)
                xEmitByte(0xCC);
        // Taken after the padding, so the entry points at the routine's first instruction.
        entry = reinterpret_cast<VifUnpackFn>(xEmitCursor);
        gen.xUnpack(vnvl);
        gen.emitStore();
        xRet();
    }
}

void vifUnpackSseGenerateAll()
{
    if (sseUnpackReserve) return;
    if (diagConsoleEnabled)
        DiagConsole.WriteLine(L"Generating SSE-optimized unpacking functions for VIF interpreters...");

    // Committed on first touch: the fault source must exist before the reserve listens to it.
    pageFaultCreateSource();
    // Held by a local owner until the end: if reserving throws, the reserve is deleted, the static
    // pointer stays null and a later call can try again.
    auto reserve = std::make_unique<CodeCacheReserve>(L"VIF SSE-optimized Unpacking Functions");
    reserve->SetProfilerName("iVIF-SSE");
    reserve->SetBlockBytes(hostPageSize);
    // The 64 KB must hold 2 * 2 * 4 = 16 sets of up to 16 routines.
    reserve->Reserve(0x10000);
    reserve->ThrowIfNotMapped();

    xEmitCursor = reserve->GetPtr();
    for (int usn = 0; usn < 2; ++usn)
        for (int masked = 0; masked < 2; ++masked)
            for (int row = 0; row < 4; ++row)
                vifUnpackSseGenerateSet(usn, masked, row);
    // The sets follow one another without a cursor reset, so the distance covers all the code,
    // padding included.
    const u32 emitted = static_cast<u32>(xEmitCursor - reserve->GetPtr());
    // Comes after the last set, as each of them writes into the reserve.
    reserve->LockWrites();
    sseUnpackReserve = reserve.release();

    if (diagConsoleEnabled) {
        DiagConsole.WriteLine(L"Unpack function generation complete.  Generated function statistics:");
        const wxString start =
            wxString::Format(L"0x%08X", static_cast<u32>(reinterpret_cast<uptr>(sseUnpackReserve->GetPtr())));
        DiagConsole.WriteLine(L"Reserved buffer    : %u bytes @ %s\nx86 code generated : %u bytes\n",
                              sseUnpackReserve->GetReservedBytes(), start.wc_str(), emitted);
    }
}
