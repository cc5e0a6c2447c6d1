/*
 * Executes the lower instruction of a VU pair, with the handlers instantiated separately for VU0
 * and VU1. A handler takes no arguments: it decodes its register fields and immediate from
 * currentWord, which must therefore hold the lower word before dispatch, and works directly on its
 * unit's state. Lookup starts in the main table and goes on through op and sub where an entry
 * there is itself a dispatcher. Integer, move and load results are written at once, whereas a
 * branch only records a target and a countdown, so the pair in the delay slot still runs first.
 */
#include "core/vu/VuLower.h"

#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuFdivEfu.h"
#include "core/vu/VuFields.h"
#include "core/vu/VuPipelines.h"

namespace
{

// The value comes back zero-extended, so address and flag arithmetic sees 0 to 0xffff; signed
// comparisons have to cast it to s16 themselves.
u16 vi(const VuCoreState& vu, u32 n)
{
    return vu.VI[n].US[0];
}
// Only the 16-bit value is stored: the upper half of the slot's word stays.
void setVi(VuCoreState& vu, u32 n, u32 value)
{
    // Writes to register 0 are dropped here, so the handlers need no test of their own. Wider
    // results are cut to 16 bits: 0xffff + 2 stores 1.
    if (n) vu.VI[n].US[0] = static_cast<u16>(value);
}

// The address q counts quadwords, not bytes. With ft 0 the function returns before it resolves the
// address, so for VU0 such a load never waits for the VU1 thread.
void loadQuad(VuCoreState& vu, u32 ft, u32 w, u32 q)
{
    if (!ft) return;
    u32 words[4];
    std::memcpy(words, vuDataQuad(vu, q), 16);
    for (u32 f = 0; f < 4; ++f) {
        if (vuDestHas(w, f)) vu.VF[ft].UL[f] = words[f];
    }
}
void storeQuad(VuCoreState& vu, u32 fs, u32 w, u32 q)
{
    u8* to = vuDataQuad(vu, q);
    const u32 value[4] = {vu.VF[fs].UL[0], vu.VF[fs].UL[1], vu.VF[fs].UL[2], vu.VF[fs].UL[3]};
    for (u32 f = 0; f < 4; ++f) {
        // Fields outside the destination mask keep what memory held, so this must stay a write per
        // field and not one 16-byte copy.
        if (vuDestHas(w, f)) std::memcpy(to + 4 * f, &value[f], 4);
    }
}
void loadVi(VuCoreState& vu, u32 it, u32 w, u32 q)
{
    if (!it) return;
    const u8* from = vuDataQuad(vu, q);
    for (u32 f = 0; f < 4; ++f) {
        if (!vuDestHas(w, f)) continue;
        u16 half;
        std::memcpy(&half, from + 4 * f, 2);
        // Each selected field overwrites the previous one, so with several mask bits set the
        // highest field decides the result: fields 0 and 2 selected leaves the low half of word 2.
        setVi(vu, it, half);
    }
}
void storeVi(VuCoreState& vu, u32 it, u32 w, u32 q)
{
    u8* to = vuDataQuad(vu, q);
    const u32 value = vi(vu, it);
    for (u32 f = 0; f < 4; ++f) {
        // Writes the whole 32-bit word with the upper half zero, so VI 0x8001 is stored as
        // 0x00008001, not sign-extended.
        if (vuDestHas(w, f)) std::memcpy(to + 4 * f, &value, 4);
    }
}
void writeFields(VuCoreState& vu, u32 ft, u32 w, u32 value)
{
    if (!ft) return;
    for (u32 f = 0; f < 4; ++f) {
        if (vuDestHas(w, f)) vu.VF[ft].UL[f] = value;
    }
}

// R is kept as a float from 1.0 up to just below 2.0: rHigh is the fixed sign and exponent, rState
// the 23 mantissa bits that change. Each write of R here must put rHigh back.
const u32 rHigh = 0x3f800000, rState = 0x7fffff;

template <VuCoreState& vu> constexpr u32 microMask()
{
    // Byte address masks for 4 KiB of VU0 and 16 KiB of VU1 micro memory.
    return &vu == &VU0 ? 0xfff : 0x3fff;
}

// A branch in the delay slot of a taken branch queues its target behind the first.
template <VuCoreState& vu> void takeBranch(u32 target)
{
    if (vu.branchDelay == 1) {
        vu.chainedBranchTarget = target;
        vu.chainedBranchPending = 1;
        return;
    }
    // The countdown starts at 2 so that it stands at 1 while the delay slot executes, which is the
    // value tested above.
    vu.branchDelay = 2;
    vu.branchTarget = target;
}
template <VuCoreState& vu> u32 relativeTarget()
{
    // The immediate counts 8-byte pairs. With TPC 0x100 and immediate 3 the target is 0x118; on
    // VU0, TPC 0xff8 and immediate 2 give 0x1008, which wraps to 0x008.
    return (vu.VI[REG_TPC].UL + vuImm11(vu.currentWord) * 8) & microMask<vu>();
}
template <VuCoreState& vu> void link()
{
    // The return address is stored in pairs, the unit JR and JALR multiply by 8 again: TPC 0x100
    // links 0x21, and a jump through it goes to 0x108.
    setVi(vu, vuIt(vu.currentWord), (vu.VI[REG_TPC].UL + 8) / 8);
}
template <VuCoreState& vu, bool (*taken)(s16, s16)> void conditional()
{
    const u32 w = vu.currentWord;
    // The casts make the comparison signed, so 0xffff counts as -1. The registers are read now;
    // the delay slot can no longer change the decision.
    if (taken(static_cast<s16>(vi(vu, vuIs(w))), static_cast<s16>(vi(vu, vuIt(w)))))
        takeBranch<vu>(relativeTarget<vu>());
}
bool eq(s16 s, s16 t)
{
    return s == t;
}
bool ne(s16 s, s16 t)
{
    return s != t;
}
// The tests against zero take an unused second operand so that they match the signature
// conditional expects.
bool ltz(s16 s, s16)
{
    return s < 0;
}
bool gtz(s16 s, s16)
{
    return s > 0;
}
bool lez(s16 s, s16)
{
    return s <= 0;
}
bool gez(s16 s, s16)
{
    return s >= 0;
}

} // namespace

u8* vuDataQuad(const VuCoreState& vu, u32 q)
{
    q &= 0xffff;
    // 0x3ff quadwords is the whole 16 KiB of VU1 data memory, so addresses past its end, including
    // those from a negative offset, wrap around.
    if (&vu != &VU0) return VU1.dataMem + (q & 0x3ff) * 16;
    if (q & 0x400) {
        // VU1's registers belong to the VU1 thread while it runs a program on them.
        if (coreConfig.MtvuMode()) mtvuWaitIdle();
        // Slots 0-31 are VF and 32-63 are VI: q 0x425 gives slot 37, which is VU1's VI[5]. The
        // pointer leads into the live registers, so a store through it changes them directly.
        const u32 slot = q & 63;
        return slot < 32 ? reinterpret_cast<u8*>(&VU1.VF[slot]) : reinterpret_cast<u8*>(&VU1.VI[slot - 32]);
    }
    // VU0's 4 KiB repeats through the addresses with bit 10 clear: q 0x100 is quadword 0 again.
    return VU0.dataMem + (q & 0xff) * 16;
}

namespace
{
// clang-format off
template <VuCoreState& vu> void vuOpUndefinedLower() {}

template <VuCoreState& vu> void vuOpLQ() { const u32 w = vu.currentWord; loadQuad(vu, vuFt(w), w, vi(vu, vuIs(w)) + vuImm11(w)); }
// A store takes its base from the it field, because the fs field names the vector to be stored; LQ
// takes its base from is.
template <VuCoreState& vu> void vuOpSQ() { const u32 w = vu.currentWord; storeQuad(vu, vuFs(w), w, vi(vu, vuIt(w)) + vuImm11(w)); }
template <VuCoreState& vu> void vuOpILW() { const u32 w = vu.currentWord; loadVi(vu, vuIt(w), w, vi(vu, vuIs(w)) + vuImm11(w)); }
template <VuCoreState& vu> void vuOpISW() { const u32 w = vu.currentWord; storeVi(vu, vuIt(w), w, vi(vu, vuIs(w)) + vuImm11(w)); }
template <VuCoreState& vu> void vuOpILWR() { const u32 w = vu.currentWord; loadVi(vu, vuIt(w), w, vi(vu, vuIs(w))); }
template <VuCoreState& vu> void vuOpISWR() { const u32 w = vu.currentWord; storeVi(vu, vuIt(w), w, vi(vu, vuIs(w))); }
// The increments of LQI, SQI and SQD test the whole five-bit field, so field 16 steps VI00; the
// decrement of LQD tests only the register number.
void stepIndex(VuCoreState& vu, u32 field, int by)
{
    // Only the low half is stepped, and it wraps: 0xffff plus 1 becomes 0, and 0 minus 1 becomes
    // 0xffff.
    if (field) vu.VI[field & 15].US[0] = static_cast<u16>(vu.VI[field & 15].US[0] + by);
}
template <VuCoreState& vu> void vuOpLQI()
{
    const u32 w = vu.currentWord, is = vuIs(w);
    // The load uses the address from before the increment, so the step has to come second.
    loadQuad(vu, vuFt(w), w, vi(vu, is));
    stepIndex(vu, vuFs(w), 1);
}
template <VuCoreState& vu> void vuOpLQD()
{
    const u32 w = vu.currentWord, is = vuIs(w);
    // The decrement comes first and the load reads the register again for its address. For
    // register 0 setVi drops the write, so the address is then not decremented.
    setVi(vu, is, vi(vu, is) - 1u);
    loadQuad(vu, vuFt(w), w, vi(vu, is));
}
template <VuCoreState& vu> void vuOpSQI()
{
    const u32 w = vu.currentWord, it = vuIt(w);
    // Stores at the old address, then steps; SQD below does the reverse.
    storeQuad(vu, vuFs(w), w, vi(vu, it));
    stepIndex(vu, vuFt(w), 1);
}
template <VuCoreState& vu> void vuOpSQD()
{
    const u32 w = vu.currentWord, it = vuIt(w);
    // it holds only the register number, so the store below reads the value already decremented.
    stepIndex(vu, vuFt(w), -1);
    storeQuad(vu, vuFs(w), w, vi(vu, it));
}

template <VuCoreState& vu> void vuOpIADDIU() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) + vuImm15(w)); }
// The subtraction wraps in 32 bits and setVi keeps the low 16, so 1 - 2 gives 0xffff.
template <VuCoreState& vu> void vuOpISUBIU() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) - vuImm15(w)); }
template <VuCoreState& vu> void vuOpIADD() { const u32 w = vu.currentWord; setVi(vu, vuId(w), vi(vu, vuIs(w)) + vi(vu, vuIt(w))); }
template <VuCoreState& vu> void vuOpISUB() { const u32 w = vu.currentWord; setVi(vu, vuId(w), vi(vu, vuIs(w)) - vi(vu, vuIt(w))); }
template <VuCoreState& vu> void vuOpIADDI() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) + vuImm5(w)); }
template <VuCoreState& vu> void vuOpIAND() { const u32 w = vu.currentWord; setVi(vu, vuId(w), vi(vu, vuIs(w)) & vi(vu, vuIt(w))); }
template <VuCoreState& vu> void vuOpIOR() { const u32 w = vu.currentWord; setVi(vu, vuId(w), vi(vu, vuIs(w)) | vi(vu, vuIt(w))); }

// The clip tests have no room for a destination beside their 24-bit immediate; the result, 0 or 1,
// goes to VI01.
template <VuCoreState& vu> void vuOpFCEQ() { setVi(vu, 1, ((vu.VI[REG_CLIP].UL ^ vuImm24(vu.currentWord)) & 0xffffff) == 0); }
// Both copies are set: the register so that the next clip test sees the value at once, the working
// word because each FMAC slot issued later carries it and writes it back to the register when
// published.
template <VuCoreState& vu> void vuOpFCSET() { vu.VI[REG_CLIP].UL = vu.nextClipFlags = vuImm24(vu.currentWord); }
template <VuCoreState& vu> void vuOpFCAND() { setVi(vu, 1, (vu.VI[REG_CLIP].UL & vuImm24(vu.currentWord)) != 0); }
template <VuCoreState& vu> void vuOpFCOR() { setVi(vu, 1, ((vu.VI[REG_CLIP].UL | vuImm24(vu.currentWord)) & 0xffffff) == 0xffffff); }
// Returns the low 12 of the 24 clip bits.
template <VuCoreState& vu> void vuOpFCGET() { setVi(vu, vuIt(vu.currentWord), vu.VI[REG_CLIP].UL & 0xfff); }
template <VuCoreState& vu> void vuOpFSEQ() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), (vu.VI[REG_STATUS].UL & 0xfff) == vuImm12(w)); }
// Only the working word changes, so the register shows the new bits once an FMAC or FDIV issued
// afterwards is published. Bits 6-11 come from the immediate and bits 0-5 from the published
// status: immediate 0xfff with status 0x041 gives 0xfc1.
template <VuCoreState& vu> void vuOpFSSET() { vu.nextStatusFlags = (vuImm12(vu.currentWord) & 0xfc0) | (vu.VI[REG_STATUS].UL & 0x3f); }
template <VuCoreState& vu> void vuOpFSAND() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vuImm12(w) & vu.VI[REG_STATUS].UL & 0xfff); }
template <VuCoreState& vu> void vuOpFSOR() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), (vuImm12(w) | vu.VI[REG_STATUS].UL) & 0xfff); }
// The register holds 16 bits, so MAC is cut to the same width before the comparison.
template <VuCoreState& vu> void vuOpFMEQ() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) == (vu.VI[REG_MAC].UL & 0xffff)); }
template <VuCoreState& vu> void vuOpFMAND() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) & vu.VI[REG_MAC].UL); }
template <VuCoreState& vu> void vuOpFMOR() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vi(vu, vuIs(w)) | vu.VI[REG_MAC].UL); }

template <VuCoreState& vu> void vuOpMOVE()
{
    const u32 w = vu.currentWord, ft = vuFt(w);
    if (!ft) return;
    const VuVector from = vu.VF[vuFs(w)];
    for (u32 f = 0; f < 4; ++f) {
        if (vuDestHas(w, f)) vu.VF[ft].UL[f] = from.UL[f];
    }
}
template <VuCoreState& vu> void vuOpMR32()
{
    const u32 w = vu.currentWord, ft = vuFt(w);
    if (!ft) return;
    // The copy is required when fs and ft are the same register: field 0 is overwritten first, and
    // field 3 still needs its old value.
    const VuVector from = vu.VF[vuFs(w)];
    for (u32 f = 0; f < 4; ++f) {
        // Rotates by one field: 0 takes 1, 1 takes 2, 2 takes 3, and 3 takes 0 through the mask.
        if (vuDestHas(w, f)) vu.VF[ft].UL[f] = from.UL[(f + 1) & 3];
    }
}
// Moves the low 16 raw bits of the chosen field; no float conversion takes place.
template <VuCoreState& vu> void vuOpMTIR() { const u32 w = vu.currentWord; setVi(vu, vuIt(w), vu.VF[vuFs(w)].UL[vuFsf(w)]); }
template <VuCoreState& vu> void vuOpMFIR()
{
    const u32 w = vu.currentWord;
    // Sign-extends to 32 bits, so 0x8000 becomes 0xffff8000. The fields receive an integer bit
    // pattern, not a float.
    writeFields(vu, vuFt(w), w, static_cast<u32>(static_cast<s32>(static_cast<s16>(vi(vu, vuIs(w))))));
}

template <VuCoreState& vu> void vuOpRINIT() { const u32 w = vu.currentWord; vu.VI[REG_R].UL = rHigh | (vu.VF[vuFs(w)].UL[vuFsf(w)] & rState); }
template <VuCoreState& vu> void vuOpRXOR()
{
    const u32 w = vu.currentWord;
    vu.VI[REG_R].UL = rHigh | ((vu.VF[vuFs(w)].UL[vuFsf(w)] ^ vu.VI[REG_R].UL) & rState);
}
template <VuCoreState& vu> void vuOpRGET() { const u32 w = vu.currentWord; writeFields(vu, vuFt(w), w, vu.VI[REG_R].UL); }
// A 23-bit shift register stepping left, fed back from bits 22 and 4.
template <VuCoreState& vu> void vuOpRNEXT()
{
    const u32 w = vu.currentWord;
    // With ft 0 the register does not step either, so the random sequence stays where it was.
    if (!vuFt(w)) return;
    const u32 s = vu.VI[REG_R].UL & rState;
    // For state 0x400000 bit 22 is 1 and bit 4 is 0, so a 1 is fed in; the shift pushes the old
    // top bit out of the mask and R becomes 0x3f800001.
    const u32 in = ((s >> 22) ^ (s >> 4)) & 1;
    vu.VI[REG_R].UL = rHigh | (((s << 1) | in) & rState);
    writeFields(vu, vuFt(w), w, vu.VI[REG_R].UL);
}

// On the VU1 thread TOP and ITOP are those its Execute was queued with.
inline const VifRegisterBlock& vu1VifRegs()
{
    return coreConfig.MtvuMode() ? vu1Worker.vifRegs : vif1Regs();
}
template <VuCoreState& vu> void vuOpXTOP()
{
    // On VU0 the destination register keeps its value.
    if (&vu == &VU1) setVi(vu, vuIt(vu.currentWord), vu1VifRegs().top);
}
template <VuCoreState& vu> void vuOpXITOP()
{
    setVi(vu, vuIt(vu.currentWord), &vu == &VU1 ? vu1VifRegs().itop : vif0Regs().itop);
}
template <VuCoreState& vu> void vuOpXGKICK()
{
    if (&vu != &VU1) return;
    // Emptying the pipelines first publishes all pending flags, Q and P and moves cycleCount on by
    // at least one cycle before the transfer starts.
    vuPipesDrain(vu);
    vu1Xgkick(vi(vu, vuIs(vu.currentWord)), vu.dataMem);
}

template <VuCoreState& vu> void vuOpB() { takeBranch<vu>(relativeTarget<vu>()); }
template <VuCoreState& vu> void vuOpBAL() { takeBranch<vu>(relativeTarget<vu>()); link<vu>(); }
// The register is read before the link overwrites it; the target is masked at the next fetch.
template <VuCoreState& vu> void vuOpJR() { takeBranch<vu>(vi(vu, vuIs(vu.currentWord)) * 8u); }
template <VuCoreState& vu> void vuOpJALR()
{
    // The target must be read before link, since is and it may name the same register.
    const u32 target = vi(vu, vuIs(vu.currentWord)) * 8u;
    takeBranch<vu>(target);
    link<vu>();
}
template <VuCoreState& vu> void vuOpIBEQ() { conditional<vu, eq>(); }
template <VuCoreState& vu> void vuOpIBNE() { conditional<vu, ne>(); }
template <VuCoreState& vu> void vuOpIBLTZ() { conditional<vu, ltz>(); }
template <VuCoreState& vu> void vuOpIBGTZ() { conditional<vu, gtz>(); }
template <VuCoreState& vu> void vuOpIBLEZ() { conditional<vu, lez>(); }
template <VuCoreState& vu> void vuOpIBGEZ() { conditional<vu, gez>(); }
// clang-format on

template <VuCoreState& vu> const VuLowerTables& lowerTablesOf()
{
    return &vu == &VU0 ? vu0LowerTables : vu1LowerTables;
}
template <VuCoreState& vu> void vuLowerOpDispatch()
{
    // Reached through main entry 0x40; entries 0x3c-0x3f of this table dispatch once more into
    // sub.
    lowerTablesOf<vu>().op[vu.currentWord & 63]();
}
template <VuCoreState& vu, int table> void vuLowerSubDispatch()
{
    lowerTablesOf<vu>().sub[table][(vu.currentWord >> 6) & 31]();
}

template <VuCoreState& vu> constexpr VuLowerTables makeLowerTables()
{
    VuLowerTables t{};
    // Every entry gets a function that does nothing before the rows are applied, so an unlisted
    // code is a no-op and dispatch needs no null test.
    const VuOpFn none = vuOpUndefinedLower<vu>;
    for (VuOpFn& e : t.main)
        e = none;
    for (VuOpFn& e : t.op)
        e = none;
    for (auto& table : t.sub) {
        for (VuOpFn& e : table)
            e = none;
    }
    // clang-format off
    struct Row { u32 index; VuOpFn fn; };
    const Row main[] = {
        {0x00, vuOpLQ<vu>},    {0x01, vuOpSQ<vu>},    {0x04, vuOpILW<vu>},   {0x05, vuOpISW<vu>},
        {0x08, vuOpIADDIU<vu>}, {0x09, vuOpISUBIU<vu>},
        {0x10, vuOpFCEQ<vu>},  {0x11, vuOpFCSET<vu>}, {0x12, vuOpFCAND<vu>}, {0x13, vuOpFCOR<vu>},
        {0x14, vuOpFSEQ<vu>},  {0x15, vuOpFSSET<vu>}, {0x16, vuOpFSAND<vu>}, {0x17, vuOpFSOR<vu>},
        {0x18, vuOpFMEQ<vu>},  {0x1a, vuOpFMAND<vu>}, {0x1b, vuOpFMOR<vu>},  {0x1c, vuOpFCGET<vu>},
        {0x20, vuOpB<vu>},     {0x21, vuOpBAL<vu>},   {0x24, vuOpJR<vu>},    {0x25, vuOpJALR<vu>},
        {0x28, vuOpIBEQ<vu>},  {0x29, vuOpIBNE<vu>},  {0x2c, vuOpIBLTZ<vu>}, {0x2d, vuOpIBGTZ<vu>},
        {0x2e, vuOpIBLEZ<vu>}, {0x2f, vuOpIBGEZ<vu>}, {0x40, vuLowerOpDispatch<vu>},
    };
    const Row op[] = {
        {0x30, vuOpIADD<vu>}, {0x31, vuOpISUB<vu>}, {0x32, vuOpIADDI<vu>}, {0x34, vuOpIAND<vu>},
        {0x35, vuOpIOR<vu>},
        {0x3c, vuLowerSubDispatch<vu, 0>}, {0x3d, vuLowerSubDispatch<vu, 1>},
        {0x3e, vuLowerSubDispatch<vu, 2>}, {0x3f, vuLowerSubDispatch<vu, 3>},
    };
    // The 11-bit code: bits 6-10 pick the row, bits 0-1 the table.
    const Row sub[] = {
        {0x33c, vuOpMOVE<vu>},  {0x33d, vuOpMR32<vu>},
        {0x37c, vuOpLQI<vu>},   {0x37d, vuOpSQI<vu>},   {0x37e, vuOpLQD<vu>},   {0x37f, vuOpSQD<vu>},
        {0x3bc, vuOpDIV<vu>},   {0x3bd, vuOpSQRT<vu>},  {0x3be, vuOpRSQRT<vu>}, {0x3bf, vuOpWAITQ<vu>},
        {0x3fc, vuOpMTIR<vu>},  {0x3fd, vuOpMFIR<vu>},  {0x3fe, vuOpILWR<vu>},  {0x3ff, vuOpISWR<vu>},
        {0x43c, vuOpRNEXT<vu>}, {0x43d, vuOpRGET<vu>},  {0x43e, vuOpRINIT<vu>}, {0x43f, vuOpRXOR<vu>},
        {0x67c, vuOpMFP<vu>},
        {0x6bc, vuOpXTOP<vu>},  {0x6bd, vuOpXITOP<vu>}, {0x6fc, vuOpXGKICK<vu>},
        {0x73c, vuOpESADD<vu>}, {0x73d, vuOpERSADD<vu>}, {0x73e, vuOpELENG<vu>}, {0x73f, vuOpERLENG<vu>},
        {0x77c, vuOpEATANxy<vu>}, {0x77d, vuOpEATANxz<vu>}, {0x77e, vuOpESUM<vu>},
        {0x7bc, vuOpESQRT<vu>}, {0x7bd, vuOpERSQRT<vu>}, {0x7be, vuOpERCPR<vu>}, {0x7bf, vuOpWAITP<vu>},
        {0x7fc, vuOpESIN<vu>},  {0x7fd, vuOpEATAN<vu>}, {0x7fe, vuOpEEXP<vu>},
    };
    // clang-format on
    for (const Row& r : main)
        t.main[r.index] = r.fn;
    for (const Row& r : op)
        t.op[r.index] = r.fn;
    // Code 0x37d (SQI) lands in sub[1][13]: its low two bits are 1 and 0x37d >> 6 is 13. That
    // matches the dispatch, where op entry 0x3d selects table 1 and bits 6-10 the row.
    for (const Row& r : sub)
        t.sub[r.index & 3][r.index >> 6] = r.fn;
    return t;
}

} // namespace

// Built at compile time, so the tables are complete before any static constructor runs. The
// dispatchers above reach them through the header's extern declarations.
constexpr VuLowerTables vu0LowerTables = makeLowerTables<VU0>();
constexpr VuLowerTables vu1LowerTables = makeLowerTables<VU1>();
