/*
 * Works out, for one VU instruction word, the VF registers and fields it reads and writes, the
 * integer and special registers it uses, the execution unit it belongs to and any extra latency.
 * Each analyser takes only the record to fill and reads the word from currentWord of the unit it
 * is bound to, so that word must be in place before the call. An entry either describes an
 * instruction or leads to a further table, picked by other bits of the same word. The analysers
 * mostly name a family helper, which decodes the operands and fills the record through set. Both
 * units get the same tables, built at compile time with an analyser in every slot.
 */
#include "core/vu/VuRegUsage.h"

#include "core/vu/VuCore.h"
#include "core/vu/VuFields.h"

// The helpers are forced inline: each analyser is then one straight run with its operand kinds
// folded, which matters because the step analyses both halves of every pair.
namespace
{
// The viDest and viSrc sets are masks with one bit per register. Flags, ACC, R, I, Q and P take
// the USAGE_BIT positions, so one AND of a write set and a read set finds a clash among integer
// and special registers alike.
const u32 STATUS = 1u << USAGE_BIT_STATUS;
const u32 MAC = 1u << USAGE_BIT_MAC;
const u32 CLIP = 1u << USAGE_BIT_CLIP;
const u32 ACC = 1u << USAGE_BIT_ACC;
const u32 R = 1u << USAGE_BIT_R;
const u32 I = 1u << USAGE_BIT_I;
const u32 Q = 1u << USAGE_BIT_Q;
const u32 P = 1u << USAGE_BIT_P;
// This is a mark and no register: it goes only into viSrc, through vf00(), to record that an
// operand is the constant register VF00.
const u32 VF00 = 1u << USAGE_BIT_VF00;
// Integer registers use their own number as the bit number, so VI01 is bit 1. It has a name
// because FCEQ, FCAND and FCOR write it whatever their operand fields hold.
const u32 VI01 = 1u << 1;

// A field mask has x as its highest bit, the layout vuDest returns, so 15 means all four fields
// and 9 means x and w.
const u8 bcX = 8, bcY = 4, bcZ = 2, bcW = 1;
const u8 xyz = bcX | bcY | bcZ;

// In VU cycles, as the pipelines count them.
const u32 ilwLatency = 3;
// The divide latencies travel in the record beside the write of Q. The latencies of the EFU
// instructions stand in their own rows further down.
const u32 divLatency = 6;
const u32 sqrtLatency = 6;
const u32 rsqrtLatency = 12;

// A field selector as the bit of the field mask it names.
[[gnu::always_inline]] inline u8 fsfBit(u32 w)
{
    // Selector 0 is x and 3 is w, while the mask runs the other way, hence the shift down from 8:
    // selector 2 gives 8 >> 2 = 2, which is bcZ.
    return 8 >> vuFsf(w);
}
[[gnu::always_inline]] inline u8 ftfBit(u32 w)
{
    // This is the same conversion for the field of ft. The selector must stay within 0 to 3, or
    // the shift would leave an empty mask.
    return 8 >> vuFtf(w);
}
// Markers the family helpers resolve from the word: a read in the fields of dest (for MR32
// rotated one place towards w: x takes y, y takes z, z takes w, w takes x), and ACC read only
// by a partial write (which keeps the ACC fields it does not write).
const u8 byDest = 0xff;
// Real field masks end at 15, so 0xfe and 0xff cannot be mistaken for one. They have to pass
// through fieldsOf before they reach a record.
const u8 byDestRotated = 0xfe;
// Only sourcesOf understands this bit, and only acc3 and acc2 call it. Given to fmac3 or fmac2, it
// would stay in viSrc as a register that does not exist.
const u32 ACC_PARTIAL = 1u << 31;

[[gnu::always_inline]] inline u8 fieldsOf(u32 w, u8 fields)
{
    // Shifting dest right by one moves each field to its neighbour, and the w bit that falls out
    // comes back as x. For dest 9 (x and w) this is 8 | 4 = 12: x is taken from y and w from x, so
    // y and x are read.
    if (fields == byDestRotated) return static_cast<u8>(((vuDest(w) & 1) << 3) | (vuDest(w) >> 1));
    return fields == byDest ? vuDest(w) : fields;
}

[[gnu::always_inline]] inline u32 sourcesOf(u32 w, u32 viSrc)
{
    // Sets without the marker pass unchanged, so MADDA and MSUBA, which give plain ACC, read the
    // accumulator even when they write all of it.
    if (!(viSrc & ACC_PARTIAL)) return viSrc;
    // With dest 14 an ADDA leaves ACC.w as it was and so depends on the earlier writer of ACC.
    // With dest 15 nothing of the old value survives and the dependency is dropped.
    return (viSrc & ~ACC_PARTIAL) | (vuDest(w) == 15 ? 0 : ACC);
}

// When an instruction records that a VF operand is VF00.
enum class Vf00 { None, Any, Fs, Ft, Move, One };

// The rule belongs to the instruction, not to its family: fmac3 serves rows with four different
// rules. With fs and ft both VF00, Any, Fs and Ft record the mark, while Move and One do not.
[[gnu::always_inline]] inline u32 vf00(Vf00 rule, u32 w)
{
    // Both fields are decoded whatever the rule, even for instructions where ft is the destination
    // or is not a VF operand at all. The rule has to leave out a field that means something else.
    const bool s = vuFs(w) == 0;
    const bool t = vuFt(w) == 0;
    bool hit = false;
    switch (rule) {
    case Vf00::None:
        break;
    case Vf00::Any:
        hit = s || t;
        break;
    case Vf00::Fs:
        hit = s;
        break;
    case Vf00::Ft:
        hit = t;
        break;
    case Vf00::Move:
        // In moveForm ft is the destination, so this asks for VF00 copied into a real register. A
        // move from VF00 to VF00 leaves no mark.
        hit = s && !t;
        break;
    case Vf00::One:
        // Exactly one of the two operands is VF00. The broadcast MAX rows use this, so a MAX of
        // VF00 with itself is not marked.
        hit = s != t;
        break;
    }
    // The result is a bit to be ORed into viSrc, never a replacement for it: the instruction's
    // other sources have to stay beside it.
    return hit ? VF00 : 0;
}

// A VF register and the fields used of it; register 0 is none.
struct VfUse {
    // An empty VfUse{} is register 0 with no fields. The fields can be set while reg is 0, as when
    // an instruction names VF00, so the test for "no register" is reg and not the mask.
    u8 reg;
    u8 fields;
};

// The one place where the helpers fill the record. It assigns all ten members below, so a record
// can be used again without clearing. viDest and viSrc must arrive resolved, with no marker bits
// left in them.
[[gnu::always_inline]] inline void set(VuRegUsage& r, VuUnit unit, VfUse write, VfUse read0, VfUse read1,
                                       u32 viDest, u32 viSrc, u32 latency = 0)
{
    r.unit = unit;
    r.vfDest = write.reg;
    r.vfDestFields = write.fields;
    r.vfSrcFields0 = read0.fields;
    r.vfSrcFields1 = read1.fields;
    r.vfSrc0 = read0.reg;
    r.vfSrc1 = read1.reg;
    r.viDest = viDest;
    r.viSrc = viSrc;
    // Stays 0 unless the caller names a latency, which integer loads, divides and EFU operations
    // do.
    r.latency = latency;
}

// fd = fs op ft (ft by src1Fields).
[[gnu::always_inline]] inline void fmac3(VuRegUsage& r, const VuCoreState& vu, u8 src1Fields, u32 viSrc,
                                         Vf00 rule)
{
    // fs is read in the fields of dest, but ft in its broadcast field alone: ADDx with dest 6 (y
    // and z) reads fs.yz and ft.x. The written set is 0, so these rows report no flag register as
    // written.
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {vuFd(w), vuDest(w)}, {vuFs(w), vuDest(w)}, {vuFt(w), fieldsOf(w, src1Fields)}, 0,
        viSrc | vf00(rule, w));
}

// fd = fs op Q or I.
[[gnu::always_inline]] inline void fmac2(VuRegUsage& r, const VuCoreState& vu, u32 viSrc)
{
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {vuFd(w), vuDest(w)}, {vuFs(w), vuDest(w)}, {}, 0, viSrc | vf00(Vf00::Fs, w));
}

// ACC = fs op ft (ft by src1Fields).
[[gnu::always_inline]] inline void acc3(VuRegUsage& r, const VuCoreState& vu, u8 src1Fields, u32 viSrc,
                                        Vf00 rule)
{
    // The result goes to ACC, a bit of viDest, so the VF destination is empty and the fd field is
    // ignored; in these codes those bits are part of the opcode.
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {}, {vuFs(w), vuDest(w)}, {vuFt(w), fieldsOf(w, src1Fields)}, ACC,
        sourcesOf(w, viSrc) | vf00(rule, w));
}

// ACC = fs op Q or I.
[[gnu::always_inline]] inline void acc2(VuRegUsage& r, const VuCoreState& vu, u32 viSrc)
{
    // Partial writes are resolved here too: MULAq with dest 8 reads Q and ACC, with dest 15 only
    // Q.
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {}, {vuFs(w), vuDest(w)}, {}, ACC, sourcesOf(w, viSrc) | vf00(Vf00::Fs, w));
}

// A full MULx/y/z or MULAx/y/z by VF00 gives zero whatever fs holds, so fs is no dependency.
[[gnu::always_inline]] inline void zeroingIdiom(VuRegUsage& r, u32 w)
{
    // Both conditions are needed. ft must be VF00, whose x, y and z are zero, and every field must
    // be written: a partial MULA still has to wait for the ACC fields it keeps.
    if (vuFt(w) != 0 || vuDest(w) != 15) return;
    r.vfSrc0 = 0;
    r.vfSrcFields0 = 0;
    // Clearing the whole set loses no real source. With dest 15 it can hold at most the VF00 mark,
    // because the multiply itself reads no special register and sourcesOf has already dropped ACC.
    r.viSrc = 0;
}

// The record is built in full first and then cut down, so the order of the two calls matters. MULx
// of VF03 by VF00 into all of VF05 keeps VF05 as destination but loses VF03 as a source. MULw does
// not come here because VF00.w is 1, which makes it a copy of fs.
[[gnu::always_inline]] inline void mulBroadcast(VuRegUsage& r, const VuCoreState& vu, u8 bc)
{
    fmac3(r, vu, bc, 0, Vf00::Fs);
    zeroingIdiom(r, vu.currentWord);
}

[[gnu::always_inline]] inline void mulaBroadcast(VuRegUsage& r, const VuCoreState& vu, u8 bc)
{
    // ACC stays in viDest after the idiom is applied: the accumulator is still written, only
    // without waiting for fs.
    acc3(r, vu, bc, ACC_PARTIAL, Vf00::Fs);
    zeroingIdiom(r, vu.currentWord);
}

// OPMSUB writes fd, OPMULA the accumulator.
[[gnu::always_inline]] inline void outerProduct(VuRegUsage& r, const VuCoreState& vu, bool toAcc)
{
    // The dest field is not consulted; the fields are xyz in any case. ACC is a source in both
    // forms: OPMSUB subtracts from it, and OPMULA leaves its w field standing, which counts as a
    // partial write.
    const u32 w = vu.currentWord;
    const VfUse write = toAcc ? VfUse{} : VfUse{vuFd(w), xyz};
    set(r, UnitFmac, write, {vuFs(w), xyz}, {vuFt(w), xyz}, toAcc ? ACC : 0, ACC | vf00(Vf00::Any, w));
}

// ft = f(fs), fs by readFields: MOVE, MR32, ITOF, FTOI, ABS.
[[gnu::always_inline]] inline void moveForm(VuRegUsage& r, const VuCoreState& vu, u8 readFields)
{
    // The destination is ft and not fd, unlike the arithmetic forms. The read mask matters for
    // MR32, which reads other fields than it writes; the rest pass byDest.
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {vuFt(w), vuDest(w)}, {vuFs(w), fieldsOf(w, readFields)}, {}, 0, vf00(Vf00::Move, w));
}

[[gnu::always_inline]] inline void clip(VuRegUsage& r, const VuCoreState& vu)
{
    // CLIP is both read and written because each new judgement is shifted in beside the older
    // ones, so two CLIPs in a row depend on each other. The comparison is always fs.xyz against
    // ft.w, whatever dest holds.
    const u32 w = vu.currentWord;
    set(r, UnitFmac, {}, {vuFs(w), xyz}, {vuFt(w), bcW}, CLIP, CLIP | vf00(Vf00::Any, w));
}

// Integer registers by the low four bits of fields is, it and id, resolved from the word.
const u32 IS = 1u << 28, IT = 1u << 29, ID = 1u << 30;

// Turns the placeholders into register bits, while fixed bits such as MAC or CLIP pass through.
// For IS | IT with is = 3 and it = 5 the result is 0x08 | 0x20 = 0x28; if both name the same
// register, one bit remains.
[[gnu::always_inline]] inline u32 resolveSet(u32 w, u32 set)
{
    const u32 named =
        (set & IS ? 1u << vuIs(w) : 0) | (set & IT ? 1u << vuIt(w) : 0) | (set & ID ? 1u << vuId(w) : 0);
    // The placeholders must go, as they share the mask with real registers. Bits 28 to 30
    // therefore have to stay clear of the USAGE_BIT positions.
    return (set & ~(IS | IT | ID)) | named;
}

// The VF operands of the lower instructions.
enum VfOperand { None, FtDest, FsDest, FsFsf, FtFtf };

// Decodes one VF operand of a lower instruction, as a whole register by dest or as a single field
// by its selector. None gives the empty operand, register 0.
[[gnu::always_inline]] inline VfUse vfOperand(u32 w, VfOperand operand)
{
    switch (operand) {
    case FtDest:
        return {vuFt(w), vuDest(w)};
    case FsDest:
        return {vuFs(w), vuDest(w)};
    case FsFsf:
        return {vuFs(w), fsfBit(w)};
    case FtFtf:
        return {vuFt(w), ftfBit(w)};
    case None:
        break;
    }
    return {};
}

// The general form for lower instructions: at most one VF register written and one read. Those
// that read two, the divides, go to set directly. viDest and viSrc may hold the IS, IT and ID
// placeholders.
[[gnu::always_inline]] inline void lowerOp(VuRegUsage& r, const VuCoreState& vu, VuUnit unit, VfOperand write,
                                           VfOperand read, u32 viDest, u32 viSrc, Vf00 rule = Vf00::None,
                                           u32 latency = 0)
{
    const u32 w = vu.currentWord;
    set(r, unit, vfOperand(w, write), vfOperand(w, read), {}, resolveSet(w, viDest),
        resolveSet(w, viSrc) | vf00(rule, w), latency);
}

// Instructions that touch no VF register.
[[gnu::always_inline]] inline void viOnly(VuRegUsage& r, const VuCoreState& vu, VuUnit unit, u32 viDest,
                                          u32 viSrc)
{
    // No VF00 rule is given, so the default records no mark. That matters here, because the same
    // bits of the word name integer registers and a 0 in them says nothing about VF00.
    lowerOp(r, vu, unit, None, None, viDest, viSrc);
}

// MTIR, RINIT, RXOR: one field of fs.
[[gnu::always_inline]] inline void fsField(VuRegUsage& r, const VuCoreState& vu, u32 viDest, u32 viSrc)
{
    // The field comes from the fsf selector, so the bits of dest play no part in what is read.
    lowerOp(r, vu, UnitFmac, None, FsFsf, viDest, viSrc, Vf00::Fs);
}

// ILW and ILWR: the loaded register comes late.
[[gnu::always_inline]] inline void integerLoad(VuRegUsage& r, const VuCoreState& vu)
{
    // it is the destination and is the base address. The latency lets a user of the loaded
    // register, such as a branch on it, be held until the value is there.
    lowerOp(r, vu, UnitIalu, None, None, IT, IS, Vf00::None, ilwLatency);
}

// DIV and RSQRT read fs and ft, SQRT only ft.
[[gnu::always_inline]] inline void fdiv(VuRegUsage& r, const VuCoreState& vu, VfOperand read0, Vf00 rule,
                                        u32 latency)
{
    // ft always goes into the second source. SQRT passes None for the first, which leaves that one
    // empty instead of moving ft forward.
    const u32 w = vu.currentWord;
    set(r, UnitFdiv, {}, vfOperand(w, read0), vfOperand(w, FtFtf), Q, vf00(rule, w), latency);
}

[[gnu::always_inline]] inline void efu(VuRegUsage& r, const VuCoreState& vu, VfOperand read, u32 latency)
{
    // P is the only result, so no integer or VF register is listed as written. fs is the only
    // operand, hence the fixed Fs rule.
    lowerOp(r, vu, UnitEfu, None, read, P, 0, Vf00::Fs, latency);
}

// One analyser per code, bound to its unit by the template argument.
// clang-format off
template <VuCoreState& vu> void vuUsageUndefined(VuRegUsage& r) { r = VuRegUsage{}; }
// This gives the same empty record as an undefined code: nothing read, nothing written, no
// latency. Assigning a fresh VuRegUsage also resets anything an earlier instruction left in r.
template <VuCoreState& vu> void vuUsageNOP(VuRegUsage& r) { r = VuRegUsage{}; }

// Upper, main table
template <VuCoreState& vu> void vuUsageADDx(VuRegUsage& r) { fmac3(r, vu, bcX, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDy(VuRegUsage& r) { fmac3(r, vu, bcY, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDz(VuRegUsage& r) { fmac3(r, vu, bcZ, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDw(VuRegUsage& r) { fmac3(r, vu, bcW, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBx(VuRegUsage& r) { fmac3(r, vu, bcX, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBy(VuRegUsage& r) { fmac3(r, vu, bcY, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBz(VuRegUsage& r) { fmac3(r, vu, bcZ, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBw(VuRegUsage& r) { fmac3(r, vu, bcW, 0, Vf00::Any); }
// Multiply-adds name ACC as a plain source, since they add to it whatever dest is. The same holds
// for the q, i and non-broadcast forms.
template <VuCoreState& vu> void vuUsageMADDx(VuRegUsage& r) { fmac3(r, vu, bcX, ACC, Vf00::Move); }
template <VuCoreState& vu> void vuUsageMADDy(VuRegUsage& r) { fmac3(r, vu, bcY, ACC, Vf00::Move); }
template <VuCoreState& vu> void vuUsageMADDz(VuRegUsage& r) { fmac3(r, vu, bcZ, ACC, Vf00::Move); }
template <VuCoreState& vu> void vuUsageMADDw(VuRegUsage& r) { fmac3(r, vu, bcW, ACC, Vf00::Fs); }
template <VuCoreState& vu> void vuUsageMSUBx(VuRegUsage& r) { fmac3(r, vu, bcX, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBy(VuRegUsage& r) { fmac3(r, vu, bcY, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBz(VuRegUsage& r) { fmac3(r, vu, bcZ, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBw(VuRegUsage& r) { fmac3(r, vu, bcW, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMAXx(VuRegUsage& r) { fmac3(r, vu, bcX, 0, Vf00::One); }
template <VuCoreState& vu> void vuUsageMAXy(VuRegUsage& r) { fmac3(r, vu, bcY, 0, Vf00::One); }
template <VuCoreState& vu> void vuUsageMAXz(VuRegUsage& r) { fmac3(r, vu, bcZ, 0, Vf00::One); }
template <VuCoreState& vu> void vuUsageMAXw(VuRegUsage& r) { fmac3(r, vu, bcW, 0, Vf00::One); }
template <VuCoreState& vu> void vuUsageMINIx(VuRegUsage& r) { fmac3(r, vu, bcX, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMINIy(VuRegUsage& r) { fmac3(r, vu, bcY, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMINIz(VuRegUsage& r) { fmac3(r, vu, bcZ, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMINIw(VuRegUsage& r) { fmac3(r, vu, bcW, 0, Vf00::Any); }
// MULx, MULy and MULz go through the zeroing idiom, MULw straight to fmac3.
template <VuCoreState& vu> void vuUsageMULx(VuRegUsage& r) { mulBroadcast(r, vu, bcX); }
template <VuCoreState& vu> void vuUsageMULy(VuRegUsage& r) { mulBroadcast(r, vu, bcY); }
template <VuCoreState& vu> void vuUsageMULz(VuRegUsage& r) { mulBroadcast(r, vu, bcZ); }
template <VuCoreState& vu> void vuUsageMULw(VuRegUsage& r) { fmac3(r, vu, bcW, 0, Vf00::Fs); }
template <VuCoreState& vu> void vuUsageMULq(VuRegUsage& r) { fmac2(r, vu, Q); }
template <VuCoreState& vu> void vuUsageMAXi(VuRegUsage& r) { fmac2(r, vu, I); }
template <VuCoreState& vu> void vuUsageMULi(VuRegUsage& r) { fmac2(r, vu, I); }
template <VuCoreState& vu> void vuUsageMINIi(VuRegUsage& r) { fmac2(r, vu, I); }
template <VuCoreState& vu> void vuUsageADDq(VuRegUsage& r) { fmac2(r, vu, Q); }
template <VuCoreState& vu> void vuUsageMADDq(VuRegUsage& r) { fmac2(r, vu, Q | ACC); }
template <VuCoreState& vu> void vuUsageADDi(VuRegUsage& r) { fmac2(r, vu, I); }
template <VuCoreState& vu> void vuUsageMADDi(VuRegUsage& r) { fmac2(r, vu, I | ACC); }
template <VuCoreState& vu> void vuUsageSUBq(VuRegUsage& r) { fmac2(r, vu, Q); }
template <VuCoreState& vu> void vuUsageMSUBq(VuRegUsage& r) { fmac2(r, vu, Q | ACC); }
template <VuCoreState& vu> void vuUsageSUBi(VuRegUsage& r) { fmac2(r, vu, I); }
template <VuCoreState& vu> void vuUsageMSUBi(VuRegUsage& r) { fmac2(r, vu, I | ACC); }
// The forms without broadcast read ft in the same fields as fs, so byDest stands where the
// broadcast rows name one field.
template <VuCoreState& vu> void vuUsageADD(VuRegUsage& r) { fmac3(r, vu, byDest, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMADD(VuRegUsage& r) { fmac3(r, vu, byDest, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMUL(VuRegUsage& r) { fmac3(r, vu, byDest, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMAX(VuRegUsage& r) { fmac3(r, vu, byDest, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUB(VuRegUsage& r) { fmac3(r, vu, byDest, 0, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUB(VuRegUsage& r) { fmac3(r, vu, byDest, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageOPMSUB(VuRegUsage& r) { outerProduct(r, vu, false); }
template <VuCoreState& vu> void vuUsageMINI(VuRegUsage& r) { fmac3(r, vu, byDest, 0, Vf00::Any); }

// Upper, extended tables
template <VuCoreState& vu> void vuUsageADDAx(VuRegUsage& r) { acc3(r, vu, bcX, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDAy(VuRegUsage& r) { acc3(r, vu, bcY, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDAz(VuRegUsage& r) { acc3(r, vu, bcZ, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageADDAw(VuRegUsage& r) { acc3(r, vu, bcW, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBAx(VuRegUsage& r) { acc3(r, vu, bcX, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBAy(VuRegUsage& r) { acc3(r, vu, bcY, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBAz(VuRegUsage& r) { acc3(r, vu, bcZ, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBAw(VuRegUsage& r) { acc3(r, vu, bcW, ACC_PARTIAL, Vf00::Any); }
// Unlike ADDA and SUBA, these take plain ACC: the old accumulator is an operand of the sum, so
// even a full write depends on it.
template <VuCoreState& vu> void vuUsageMADDAx(VuRegUsage& r) { acc3(r, vu, bcX, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMADDAy(VuRegUsage& r) { acc3(r, vu, bcY, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMADDAz(VuRegUsage& r) { acc3(r, vu, bcZ, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMADDAw(VuRegUsage& r) { acc3(r, vu, bcW, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBAx(VuRegUsage& r) { acc3(r, vu, bcX, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBAy(VuRegUsage& r) { acc3(r, vu, bcY, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBAz(VuRegUsage& r) { acc3(r, vu, bcZ, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBAw(VuRegUsage& r) { acc3(r, vu, bcW, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageITOF0(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageITOF4(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageITOF12(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageITOF15(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageFTOI0(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageFTOI4(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageFTOI12(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageFTOI15(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageMULAx(VuRegUsage& r) { mulaBroadcast(r, vu, bcX); }
template <VuCoreState& vu> void vuUsageMULAy(VuRegUsage& r) { mulaBroadcast(r, vu, bcY); }
template <VuCoreState& vu> void vuUsageMULAz(VuRegUsage& r) { mulaBroadcast(r, vu, bcZ); }
template <VuCoreState& vu> void vuUsageMULAw(VuRegUsage& r) { acc3(r, vu, bcW, ACC_PARTIAL, Vf00::Fs); }
template <VuCoreState& vu> void vuUsageMULAq(VuRegUsage& r) { acc2(r, vu, Q | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageMULAi(VuRegUsage& r) { acc2(r, vu, I | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageADDAq(VuRegUsage& r) { acc2(r, vu, Q | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageMADDAq(VuRegUsage& r) { acc2(r, vu, Q | ACC); }
template <VuCoreState& vu> void vuUsageADDAi(VuRegUsage& r) { acc2(r, vu, I | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageMADDAi(VuRegUsage& r) { acc2(r, vu, I | ACC); }
template <VuCoreState& vu> void vuUsageSUBAq(VuRegUsage& r) { acc2(r, vu, Q | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageMSUBAq(VuRegUsage& r) { acc2(r, vu, Q | ACC); }
template <VuCoreState& vu> void vuUsageSUBAi(VuRegUsage& r) { acc2(r, vu, I | ACC_PARTIAL); }
template <VuCoreState& vu> void vuUsageMSUBAi(VuRegUsage& r) { acc2(r, vu, I | ACC); }
template <VuCoreState& vu> void vuUsageABS(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageCLIP(VuRegUsage& r) { clip(r, vu); }
template <VuCoreState& vu> void vuUsageADDA(VuRegUsage& r) { acc3(r, vu, byDest, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMADDA(VuRegUsage& r) { acc3(r, vu, byDest, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMULA(VuRegUsage& r) { acc3(r, vu, byDest, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageSUBA(VuRegUsage& r) { acc3(r, vu, byDest, ACC_PARTIAL, Vf00::Any); }
template <VuCoreState& vu> void vuUsageMSUBA(VuRegUsage& r) { acc3(r, vu, byDest, ACC, Vf00::Any); }
template <VuCoreState& vu> void vuUsageOPMULA(VuRegUsage& r) { outerProduct(r, vu, true); }

// Lower, main table
template <VuCoreState& vu> void vuUsageLQ(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, 0, IS); }
// Loads take the address from is and write ft; stores take it from it and read fs. The roles of
// the two fields are swapped, which is easy to get wrong when adding a row.
template <VuCoreState& vu> void vuUsageSQ(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, None, FsDest, 0, IT); }
template <VuCoreState& vu> void vuUsageILW(VuRegUsage& r) { integerLoad(r, vu); }
template <VuCoreState& vu> void vuUsageISW(VuRegUsage& r) { viOnly(r, vu, UnitIalu, 0, IS | IT); }
template <VuCoreState& vu> void vuUsageIADDIU(VuRegUsage& r) { viOnly(r, vu, UnitIalu, IT, IS); }
template <VuCoreState& vu> void vuUsageISUBIU(VuRegUsage& r) { viOnly(r, vu, UnitIalu, IT, IS); }
template <VuCoreState& vu> void vuUsageFCEQ(VuRegUsage& r) { viOnly(r, vu, UnitFmac, VI01, CLIP); }
// FCSET and FSSET replace their flag register with an immediate, so they list it as written and
// not as read.
template <VuCoreState& vu> void vuUsageFCSET(VuRegUsage& r) { viOnly(r, vu, UnitFmac, CLIP, 0); }
template <VuCoreState& vu> void vuUsageFCAND(VuRegUsage& r) { viOnly(r, vu, UnitFmac, VI01, CLIP); }
template <VuCoreState& vu> void vuUsageFCOR(VuRegUsage& r) { viOnly(r, vu, UnitFmac, VI01, CLIP); }
template <VuCoreState& vu> void vuUsageFSEQ(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, STATUS); }
template <VuCoreState& vu> void vuUsageFSSET(VuRegUsage& r) { viOnly(r, vu, UnitFmac, STATUS, 0); }
template <VuCoreState& vu> void vuUsageFSAND(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, STATUS); }
template <VuCoreState& vu> void vuUsageFSOR(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, STATUS); }
// The MAC tests compare with an integer register and so read is as well; the status tests use an
// immediate and read only STATUS.
template <VuCoreState& vu> void vuUsageFMEQ(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, IS | MAC); }
template <VuCoreState& vu> void vuUsageFMAND(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, IS | MAC); }
template <VuCoreState& vu> void vuUsageFMOR(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, IS | MAC); }
template <VuCoreState& vu> void vuUsageFCGET(VuRegUsage& r) { viOnly(r, vu, UnitFmac, IT, CLIP); }
template <VuCoreState& vu> void vuUsageB(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, 0); }
// BAL and JALR write the return address to it, so a later reader of that register depends on the
// branch.
template <VuCoreState& vu> void vuUsageBAL(VuRegUsage& r) { viOnly(r, vu, UnitBranch, IT, 0); }
template <VuCoreState& vu> void vuUsageJR(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS); }
template <VuCoreState& vu> void vuUsageJALR(VuRegUsage& r) { viOnly(r, vu, UnitBranch, IT, IS); }
template <VuCoreState& vu> void vuUsageIBEQ(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS | IT); }
template <VuCoreState& vu> void vuUsageIBNE(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS | IT); }
template <VuCoreState& vu> void vuUsageIBLTZ(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS); }
template <VuCoreState& vu> void vuUsageIBGTZ(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS); }
template <VuCoreState& vu> void vuUsageIBLEZ(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS); }
template <VuCoreState& vu> void vuUsageIBGEZ(VuRegUsage& r) { viOnly(r, vu, UnitBranch, 0, IS); }

// Lower-op table
template <VuCoreState& vu> void vuUsageIADD(VuRegUsage& r) { viOnly(r, vu, UnitIalu, ID, IS | IT); }
template <VuCoreState& vu> void vuUsageISUB(VuRegUsage& r) { viOnly(r, vu, UnitIalu, ID, IS | IT); }
template <VuCoreState& vu> void vuUsageIADDI(VuRegUsage& r) { viOnly(r, vu, UnitIalu, IT, IS); }
template <VuCoreState& vu> void vuUsageIAND(VuRegUsage& r) { viOnly(r, vu, UnitIalu, ID, IS | IT); }
template <VuCoreState& vu> void vuUsageIOR(VuRegUsage& r) { viOnly(r, vu, UnitIalu, ID, IS | IT); }

// Lower sub-tables
template <VuCoreState& vu> void vuUsageMOVE(VuRegUsage& r) { moveForm(r, vu, byDest); }
template <VuCoreState& vu> void vuUsageMR32(VuRegUsage& r) { moveForm(r, vu, byDestRotated); }
// The address register is read and also written back, incremented here and decremented in LQD, so
// it stands in both sets. For SQI and SQD that register is it.
template <VuCoreState& vu> void vuUsageLQI(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, IS, IS); }
template <VuCoreState& vu> void vuUsageSQI(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, None, FsDest, IT, IT); }
template <VuCoreState& vu> void vuUsageLQD(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, IS, IS); }
template <VuCoreState& vu> void vuUsageSQD(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, None, FsDest, IT, IT); }
template <VuCoreState& vu> void vuUsageDIV(VuRegUsage& r) { fdiv(r, vu, FsFsf, Vf00::Any, divLatency); }
template <VuCoreState& vu> void vuUsageSQRT(VuRegUsage& r) { fdiv(r, vu, None, Vf00::Ft, sqrtLatency); }
template <VuCoreState& vu> void vuUsageRSQRT(VuRegUsage& r) { fdiv(r, vu, FsFsf, Vf00::Any, rsqrtLatency); }
// WAITQ names the divide unit but writes no Q and has latency 0, which sets it apart from a real
// divide in the record. WAITP does the same for the EFU.
template <VuCoreState& vu> void vuUsageWAITQ(VuRegUsage& r) { viOnly(r, vu, UnitFdiv, 0, 0); }
template <VuCoreState& vu> void vuUsageMTIR(VuRegUsage& r) { fsField(r, vu, IT, 0); }
template <VuCoreState& vu> void vuUsageMFIR(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, 0, IS); }
template <VuCoreState& vu> void vuUsageILWR(VuRegUsage& r) { integerLoad(r, vu); }
template <VuCoreState& vu> void vuUsageISWR(VuRegUsage& r) { viOnly(r, vu, UnitIalu, 0, IS | IT); }
// RNEXT advances the random register and so both reads and writes R; RGET only copies it out.
template <VuCoreState& vu> void vuUsageRNEXT(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, R, R); }
template <VuCoreState& vu> void vuUsageRGET(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, 0, R); }
template <VuCoreState& vu> void vuUsageRINIT(VuRegUsage& r) { fsField(r, vu, R, 0); }
template <VuCoreState& vu> void vuUsageRXOR(VuRegUsage& r) { fsField(r, vu, R, R); }
template <VuCoreState& vu> void vuUsageMFP(VuRegUsage& r) { lowerOp(r, vu, UnitFmac, FtDest, None, 0, P); }
template <VuCoreState& vu> void vuUsageXTOP(VuRegUsage& r) { viOnly(r, vu, UnitIalu, IT, 0); }
template <VuCoreState& vu> void vuUsageXITOP(VuRegUsage& r) { viOnly(r, vu, UnitIalu, IT, 0); }
// XGKICK has a unit of its own. Its one source is is, which holds the address of the packet.
template <VuCoreState& vu> void vuUsageXGKICK(VuRegUsage& r) { viOnly(r, vu, UnitXgkick, 0, IS); }
// The EFU rows differ in operand and latency only. Those working on a vector read fs by dest,
// those working on a scalar read the one field that fsf selects.
template <VuCoreState& vu> void vuUsageESADD(VuRegUsage& r) { efu(r, vu, FsDest, 10); }
template <VuCoreState& vu> void vuUsageERSADD(VuRegUsage& r) { efu(r, vu, FsDest, 17); }
template <VuCoreState& vu> void vuUsageELENG(VuRegUsage& r) { efu(r, vu, FsDest, 17); }
template <VuCoreState& vu> void vuUsageERLENG(VuRegUsage& r) { efu(r, vu, FsDest, 23); }
template <VuCoreState& vu> void vuUsageEATANxy(VuRegUsage& r) { efu(r, vu, FsDest, 53); }
template <VuCoreState& vu> void vuUsageEATANxz(VuRegUsage& r) { efu(r, vu, FsDest, 53); }
template <VuCoreState& vu> void vuUsageESUM(VuRegUsage& r) { efu(r, vu, FsDest, 11); }
template <VuCoreState& vu> void vuUsageESQRT(VuRegUsage& r) { efu(r, vu, FsFsf, 11); }
template <VuCoreState& vu> void vuUsageERSQRT(VuRegUsage& r) { efu(r, vu, FsFsf, 17); }
template <VuCoreState& vu> void vuUsageERCPR(VuRegUsage& r) { efu(r, vu, FsFsf, 11); }
template <VuCoreState& vu> void vuUsageWAITP(VuRegUsage& r) { viOnly(r, vu, UnitEfu, 0, 0); }
template <VuCoreState& vu> void vuUsageESIN(VuRegUsage& r) { efu(r, vu, FsFsf, 28); }
template <VuCoreState& vu> void vuUsageEATAN(VuRegUsage& r) { efu(r, vu, FsFsf, 53); }
template <VuCoreState& vu> void vuUsageEEXP(VuRegUsage& r) { efu(r, vu, FsFsf, 43); }
// clang-format on

// The leading entries: they read the word again and go on to the next table.
template <VuCoreState& vu> const VuUsageTables& usageTablesOf()
{
    // The entries below need the finished tables, yet the tables hold the addresses of those
    // entries. Looking the table up only when an entry runs breaks the circle: building the tables
    // needs function addresses and never reads a table.
    return &vu == &VU0 ? vu0UsageTables : vu1UsageTables;
}

template <VuCoreState& vu, int sub> void vuUsageUpperSub(VuRegUsage& r)
{
    // The mask keeps the index within 0 to 31. currentWord is left as it is, since the analyser
    // reached decodes its operands from the same word.
    usageTablesOf<vu>().upperSub[sub][(vu.currentWord >> 6) & 31](r);
}

template <VuCoreState& vu> void vuUsageLowerOp(VuRegUsage& r)
{
    // The second step for lower instructions, by bits 0 to 5. Codes 0x3c to 0x3f go one step
    // further, into lowerSub.
    usageTablesOf<vu>().lowerOp[vu.currentWord & 63](r);
}

template <VuCoreState& vu, int sub> void vuUsageLowerSub(VuRegUsage& r)
{
    // For a word whose low eleven bits are 0x33c, bits 0 to 5 are 0x3c, which picks sub-table 0,
    // and bits 6 to 10 are 12, which is MOVE.
    usageTablesOf<vu>().lowerSub[sub][(vu.currentWord >> 6) & 31](r);
}

template <VuCoreState& vu> constexpr VuUsageTables makeUsageTables()
{
    // Every slot is first given the undefined analyser and the known codes are then written over
    // it. The dispatch calls entries without a null check, so a slot left empty would crash on a
    // word that happens to name it.
    VuUsageTables t{};
    for (VuUsageFn& e : t.upper)
        e = vuUsageUndefined<vu>;
    for (auto& sub : t.upperSub)
        for (VuUsageFn& e : sub)
            e = vuUsageUndefined<vu>;
    for (VuUsageFn& e : t.lower)
        e = vuUsageUndefined<vu>;
    for (VuUsageFn& e : t.lowerOp)
        e = vuUsageUndefined<vu>;
    for (auto& sub : t.lowerSub)
        for (VuUsageFn& e : sub)
            e = vuUsageUndefined<vu>;

    // clang-format off
    const VuUsageFn upper[48] = {
        vuUsageADDx<vu>,  vuUsageADDy<vu>,  vuUsageADDz<vu>,  vuUsageADDw<vu>,   // 0x00
        vuUsageSUBx<vu>,  vuUsageSUBy<vu>,  vuUsageSUBz<vu>,  vuUsageSUBw<vu>,
        vuUsageMADDx<vu>, vuUsageMADDy<vu>, vuUsageMADDz<vu>, vuUsageMADDw<vu>,  // 0x08
        vuUsageMSUBx<vu>, vuUsageMSUBy<vu>, vuUsageMSUBz<vu>, vuUsageMSUBw<vu>,
        vuUsageMAXx<vu>,  vuUsageMAXy<vu>,  vuUsageMAXz<vu>,  vuUsageMAXw<vu>,   // 0x10
        vuUsageMINIx<vu>, vuUsageMINIy<vu>, vuUsageMINIz<vu>, vuUsageMINIw<vu>,
        vuUsageMULx<vu>,  vuUsageMULy<vu>,  vuUsageMULz<vu>,  vuUsageMULw<vu>,   // 0x18
        vuUsageMULq<vu>,  vuUsageMAXi<vu>,  vuUsageMULi<vu>,  vuUsageMINIi<vu>,
        vuUsageADDq<vu>,  vuUsageMADDq<vu>, vuUsageADDi<vu>,  vuUsageMADDi<vu>,  // 0x20
        vuUsageSUBq<vu>,  vuUsageMSUBq<vu>, vuUsageSUBi<vu>,  vuUsageMSUBi<vu>,
        vuUsageADD<vu>,   vuUsageMADD<vu>,  vuUsageMUL<vu>,   vuUsageMAX<vu>,    // 0x28
        vuUsageSUB<vu>,   vuUsageMSUB<vu>,  vuUsageOPMSUB<vu>, vuUsageMINI<vu>,
    };
    // Indexed by bits 6-10; the sub-table is bits 0-5 minus 0x3c.
    const VuUsageFn upperSub[4][12] = {
        {vuUsageADDAx<vu>, vuUsageSUBAx<vu>, vuUsageMADDAx<vu>, vuUsageMSUBAx<vu>, vuUsageITOF0<vu>,
         vuUsageFTOI0<vu>, vuUsageMULAx<vu>, vuUsageMULAq<vu>, vuUsageADDAq<vu>, vuUsageSUBAq<vu>,
         vuUsageADDA<vu>, vuUsageSUBA<vu>},
        {vuUsageADDAy<vu>, vuUsageSUBAy<vu>, vuUsageMADDAy<vu>, vuUsageMSUBAy<vu>, vuUsageITOF4<vu>,
         vuUsageFTOI4<vu>, vuUsageMULAy<vu>, vuUsageABS<vu>, vuUsageMADDAq<vu>, vuUsageMSUBAq<vu>,
         vuUsageMADDA<vu>, vuUsageMSUBA<vu>},
        {vuUsageADDAz<vu>, vuUsageSUBAz<vu>, vuUsageMADDAz<vu>, vuUsageMSUBAz<vu>, vuUsageITOF12<vu>,
         vuUsageFTOI12<vu>, vuUsageMULAz<vu>, vuUsageMULAi<vu>, vuUsageADDAi<vu>, vuUsageSUBAi<vu>,
         vuUsageMULA<vu>, vuUsageOPMULA<vu>},
        {vuUsageADDAw<vu>, vuUsageSUBAw<vu>, vuUsageMADDAw<vu>, vuUsageMSUBAw<vu>, vuUsageITOF15<vu>,
         vuUsageFTOI15<vu>, vuUsageMULAw<vu>, vuUsageCLIP<vu>, vuUsageMADDAi<vu>, vuUsageMSUBAi<vu>,
         vuUsageUndefined<vu>, vuUsageNOP<vu>},
    };
    // clang-format on
    for (int i = 0; i < 48; ++i)
        t.upper[i] = upper[i];
    // Indices from 12 up stay undefined. CLIP, in sub-table 3 at index 7, answers to low bits (7
    // << 6) | 0x3f = 0x1ff, and NOP at index 11 to 0x2ff.
    for (int sub = 0; sub < 4; ++sub) {
        for (int i = 0; i < 12; ++i)
            t.upperSub[sub][i] = upperSub[sub][i];
    }
    // Codes 0x30 to 0x3b lie between the plain rows and these four leading entries and keep the
    // undefined analyser.
    t.upper[0x3c] = vuUsageUpperSub<vu, 0>;
    t.upper[0x3d] = vuUsageUpperSub<vu, 1>;
    t.upper[0x3e] = vuUsageUpperSub<vu, 2>;
    t.upper[0x3f] = vuUsageUpperSub<vu, 3>;

    // The lower codes are sparse, so each is set by its number. Gaps such as 0x02, 0x19 or 0x22
    // keep the undefined analyser.
    t.lower[0x00] = vuUsageLQ<vu>;
    t.lower[0x01] = vuUsageSQ<vu>;
    t.lower[0x04] = vuUsageILW<vu>;
    t.lower[0x05] = vuUsageISW<vu>;
    t.lower[0x08] = vuUsageIADDIU<vu>;
    t.lower[0x09] = vuUsageISUBIU<vu>;
    t.lower[0x10] = vuUsageFCEQ<vu>;
    t.lower[0x11] = vuUsageFCSET<vu>;
    t.lower[0x12] = vuUsageFCAND<vu>;
    t.lower[0x13] = vuUsageFCOR<vu>;
    t.lower[0x14] = vuUsageFSEQ<vu>;
    t.lower[0x15] = vuUsageFSSET<vu>;
    t.lower[0x16] = vuUsageFSAND<vu>;
    t.lower[0x17] = vuUsageFSOR<vu>;
    t.lower[0x18] = vuUsageFMEQ<vu>;
    t.lower[0x1a] = vuUsageFMAND<vu>;
    t.lower[0x1b] = vuUsageFMOR<vu>;
    t.lower[0x1c] = vuUsageFCGET<vu>;
    t.lower[0x20] = vuUsageB<vu>;
    t.lower[0x21] = vuUsageBAL<vu>;
    t.lower[0x24] = vuUsageJR<vu>;
    t.lower[0x25] = vuUsageJALR<vu>;
    t.lower[0x28] = vuUsageIBEQ<vu>;
    t.lower[0x29] = vuUsageIBNE<vu>;
    t.lower[0x2c] = vuUsageIBLTZ<vu>;
    t.lower[0x2d] = vuUsageIBGTZ<vu>;
    t.lower[0x2e] = vuUsageIBLEZ<vu>;
    t.lower[0x2f] = vuUsageIBGEZ<vu>;
    // The one leading entry of this table. All the register-form lower instructions, from IADD to
    // the EFU operations, are reached through it.
    t.lower[0x40] = vuUsageLowerOp<vu>;

    t.lowerOp[0x30] = vuUsageIADD<vu>;
    t.lowerOp[0x31] = vuUsageISUB<vu>;
    t.lowerOp[0x32] = vuUsageIADDI<vu>;
    t.lowerOp[0x34] = vuUsageIAND<vu>;
    t.lowerOp[0x35] = vuUsageIOR<vu>;
    // The last two bits of the code choose the sub-table, so the template argument must match:
    // 0x3c goes with 0 and 0x3f with 3.
    t.lowerOp[0x3c] = vuUsageLowerSub<vu, 0>;
    t.lowerOp[0x3d] = vuUsageLowerSub<vu, 1>;
    t.lowerOp[0x3e] = vuUsageLowerSub<vu, 2>;
    t.lowerOp[0x3f] = vuUsageLowerSub<vu, 3>;

    // Indexed by bits 6-10: 12-16 and 25-31 are in use.
    // clang-format off
    const VuUsageFn low[4][5] = {
        {vuUsageMOVE<vu>,      vuUsageLQI<vu>, vuUsageDIV<vu>,   vuUsageMTIR<vu>, vuUsageRNEXT<vu>},
        {vuUsageMR32<vu>,      vuUsageSQI<vu>, vuUsageSQRT<vu>,  vuUsageMFIR<vu>, vuUsageRGET<vu>},
        {vuUsageUndefined<vu>, vuUsageLQD<vu>, vuUsageRSQRT<vu>, vuUsageILWR<vu>, vuUsageRINIT<vu>},
        {vuUsageUndefined<vu>, vuUsageSQD<vu>, vuUsageWAITQ<vu>, vuUsageISWR<vu>, vuUsageRXOR<vu>},
    };
    // Column i stands for index 25 + i. XGKICK, in row 0 and column 2, is index 27, so its low
    // eleven bits are (27 << 6) | 0x3c = 0x6fc.
    const VuUsageFn high[4][7] = {
        {vuUsageMFP<vu>,       vuUsageXTOP<vu>,      vuUsageXGKICK<vu>,    vuUsageESADD<vu>,
         vuUsageEATANxy<vu>,   vuUsageESQRT<vu>,     vuUsageESIN<vu>},
        {vuUsageUndefined<vu>, vuUsageXITOP<vu>,     vuUsageUndefined<vu>, vuUsageERSADD<vu>,
         vuUsageEATANxz<vu>,   vuUsageERSQRT<vu>,    vuUsageEATAN<vu>},
        {vuUsageUndefined<vu>, vuUsageUndefined<vu>, vuUsageUndefined<vu>, vuUsageELENG<vu>,
         vuUsageESUM<vu>,      vuUsageERCPR<vu>,     vuUsageEEXP<vu>},
        {vuUsageUndefined<vu>, vuUsageUndefined<vu>, vuUsageUndefined<vu>, vuUsageERLENG<vu>,
         vuUsageUndefined<vu>, vuUsageWAITP<vu>,     vuUsageUndefined<vu>},
    };
    // clang-format on
    for (int sub = 0; sub < 4; ++sub) {
        // The columns land on 12 to 16. Indices 0 to 11 and 17 to 24 are not written here and stay
        // undefined.
        for (int i = 0; i < 5; ++i)
            t.lowerSub[sub][12 + i] = low[sub][i];
        // The last column lands on 25 + 6 = 31, the highest index the five-bit mask can give.
        for (int i = 0; i < 7; ++i)
            t.lowerSub[sub][25 + i] = high[sub][i];
    }
    return t;
}
} // namespace

// Being constant-initialised, the tables are ready before any constructor of a static object runs,
// so no start-up order has to be kept.
constexpr VuUsageTables vu0UsageTables = makeUsageTables<VU0>();
// The second set of instantiations is needed because an analyser has its unit fixed in its type:
// the VU0 table used for VU1 would describe whatever word VU0 holds.
constexpr VuUsageTables vu1UsageTables = makeUsageTables<VU1>();
