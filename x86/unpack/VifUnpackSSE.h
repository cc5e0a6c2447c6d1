// The SSE unpack generator: loads one element of a format from the source (edx), widens it into
// a 128-bit register and stores it at the destination (ecx). The vector form builds the
// start-up per-vector functions; the block form serves the unpack recompiler, which compiles a
// whole unpack into one program.
//
// Registers: ecx destination, edx source, xmm0 data, xmm1 work, xmm2-xmm5 the column of cycle
// rows 0-3 and xmm6 the row (block form only), xmm7 old memory contents or the masked row.
#pragma once

#include "core/vif/VifUnpackCache.h"
#include "x86emitter/x86emitter.h"

class VifUnpackSSE_Base
{
public:
    bool unsignedFlag = false;
    bool doMask = false;
    xMemOperand dstIndirect{ecx};
    xMemOperand srcIndirect{edx};
    xHostRegXMM workReg = xmm1;
    xHostRegXMM dataReg = xmm0;

    VifUnpackSSE_Base() = default;
    virtual ~VifUnpackSSE_Base() = default;

    // Load and widen of vn/vl 0-15 into the data register; 3, 7 and 11 report an assertion and
    // emit nothing.
    virtual void xUnpack(int upknum) const;
    virtual bool writesPlain() const = 0;
    virtual void emitStore() const;
    virtual void emitMaskedWrite() const = 0;
    virtual void emitShiftRight(const xHostRegXMM& reg, int bits) const;
    virtual void emitWidenBytes(const xHostRegXMM& reg) const;
    virtual void emitWidenHalves(const xHostRegXMM& reg) const;

    virtual void emitS32() const;
    virtual void emitS16() const;
    virtual void emitS8() const;
    virtual void emitV2_32() const;
    virtual void emitV2_16() const;
    virtual void emitV2_8() const;
    virtual void emitV3_32() const;
    virtual void emitV3_16() const;
    virtual void emitV3_8() const;
    virtual void emitV4_32() const;
    virtual void emitV4_16() const;
    virtual void emitV4_8() const;
    virtual void emitV4_5() const;

protected:
    // The SSE2 forms: PUNPCKL with itself, then a shift that keeps the value's width.
    void emitSpreadHalves(const xHostRegXMM& reg) const;
    void emitSpreadBytes(const xHostRegXMM& reg) const;
};

// The start-up functions: the mask comes from the constant tables of one cycle row.
class VifUnpackSSE_Vector : public VifUnpackSSE_Base
{
public:
    int cycleRow = 0;

    bool writesPlain() const override { return !doMask; }
    void emitMaskedWrite() const override;
};

// The recompiler's form: the mask and the mode are folded into lane merges chosen while the
// code is generated, from the key's MASK and the running cycle count.
class VifUnpackSSE_Block : public VifUnpackSSE_Base
{
public:
    VifUnpackSSE_Block(VifUnpackCache& cache, const VifBlockKey& key) : cache(cache), key(key) {}

    int doMode = 0; // 0 none, 2 difference, any other value offset
    bool isFill = false;
    VifUnpackCache& cache;
    const VifBlockKey& key;
    int cycleCount = 0;

    bool writesPlain() const override { return !doMask && !doMode; }
    void emitMaskedWrite() const override;

    // Copies the lanes of src selected by the xyzw mask into dest; keeps src intact.
    void emitMergeLanes(const xHostRegXMM& dest, const xHostRegXMM& src, int xyzw) const;
};

// Fills the 16 entries of one (USN, masked, cycle row) set at the emit position.
void vifUnpackSseGenerateSet(bool usn, bool masked, int row);
// Generates all 256 entries into a reserve of their own, once per run.
void vifUnpackSseGenerateAll();
// The reserve of the start-up functions; null until vifUnpackSseGenerateAll ran.
const class CodeCacheReserve* vifUnpackSseReserve();
