// COP2 words in the vector units' syntax: "v" before the VU mnemonic, the dest letters after a
// point, VU register names.
#include "Utilities/FormattedText.h"
#include "core/debug/R5900TextDisasm.h"
#include "core/vu/VuFields.h"

namespace R5900TextDisasm
{

namespace
{

// The index must be below 32, which the five-bit register fields guarantee.
const char* vf(u32 index)
{
    return vfNames[index];
}
// Indexes from 16 up name control registers, so cfc2 and ctc2 show "Status" for 16 and not a
// number.
const char* vi(u32 index)
{
    return viNames[index];
}

// A COP2 form: renders the word with the mnemonic of its table entry.
typedef void Cop2Form(std::string& out, u32 code, const char* m);

// A table slot: the text and the routine that lays out its operands. Undefined slots hold none, so
// form is never null and render calls it unchecked.
struct Cop2Entry {
    const char* mnemonic;
    Cop2Form* form;
};

// The broadcast letter of the bc forms is the mnemonic's last letter.
char lastLetter(const char* m)
{
    // The mnemonic must not be empty, or n - 1 would wrap. For "vaddx" n is 5 and m[4] gives 'x'.
    size_t n = std::char_traits<char>::length(m);
    return m[n - 1];
}

void invalid(std::string& out, u32, const char*)
{
    out += "COP2 ??";
}
// For rows that print no operands, among them vcallms, whose word does carry a field that is not
// shown.
void fixed(std::string& out, u32, const char* m)
{
    out += m;
}
// The general register number sits in the ft field. It is printed first for both directions, so
// qmfc2 and qmtc2 differ only in their mnemonic.
void gprVf(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s\t%s, %s", m, gprNames[vuFt(code)], vf(vuFs(code)));
}
void gprVi(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s\t%s, %s", m, gprNames[vuFt(code)], vi(vuFs(code)));
}

// The target is worked out from disasmPc, which must hold this word's address before the call.
void branch(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s\t", m);
    appendBranchTarget(out, code);
}

// The broadcast letter is glued to ft, as in "vaddx.xyz vf03, vf01, vf02x". The letters after the
// point come from the dest bits, a separate choice from the broadcast one.
void fdFsFtBc(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s, %s, %s%c", m, destText(code), vf(vuFd(code)), vf(vuFs(code)),
                    vf(vuFt(code)), lastLetter(m));
}
// The same operands as fdFsFtBc without blanks after the commas, used by the vmul broadcast rows.
void fdFsFtBcTight(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s,%s,%s%c", m, destText(code), vf(vuFd(code)), vf(vuFs(code)),
                    vf(vuFt(code)), lastLetter(m));
}
// The second source is the Q register, which has no field in the word, so ft is not printed.
void fdFsQ(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s,%s,Q", m, destText(code), vf(vuFd(code)), vf(vuFs(code)));
}
void fdFsI(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s,%s,I", m, destText(code), vf(vuFd(code)), vf(vuFs(code)));
}
void fdFsFt(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s, %s, %s", m, destText(code), vf(vuFd(code)), vf(vuFs(code)),
                    vf(vuFt(code)));
}
// The dest letters are fixed text here, so the word's dest bits have no effect on the line.
void opmsub(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vopmsub.xyz %s, %s, %s", vf(vuFd(code)), vf(vuFs(code)), vf(vuFt(code)));
}
// The accumulator is the implied destination. These words have no fd operand, because
// COP2_SPECIAL2 uses bits 6-10 to select the entry.
void accFsFtBc(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s ACC,%s,%s%c", m, destText(code), vf(vuFs(code)), vf(vuFt(code)),
                    lastLetter(m));
}
void accFsQ(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s ACC %s, Q", m, destText(code), vf(vuFs(code)));
}
void accFsI(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s ACC %s, I", m, destText(code), vf(vuFs(code)));
}
void accFsFt(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s ACC %s, %s", m, destText(code), vf(vuFs(code)), vf(vuFt(code)));
}
void opmula(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vopmula.xyz %sxyz, %sxyz", vf(vuFs(code)), vf(vuFt(code)));
}
// Here ft is the destination and fs the source, the reverse of their places in the three-operand
// forms.
void ftFs(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s %s, %s", m, destText(code), vf(vuFt(code)), vf(vuFs(code)));
}
// Compares x, y and z of fs with w of ft, so both suffixes are constant.
void clip(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vclip %sxyz, %sw", vf(vuFs(code)), vf(vuFt(code)));
}

// Integer registers use the same three fields as the vector forms, read through vi. There are no
// dest letters, since these registers are scalars.
void idIsIt(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s %s, %s, %s", m, vi(vuFd(code)), vi(vuFs(code)), vi(vuFt(code)));
}
// The fd field holds the immediate here. It is printed as the bare field in hex, so 31 reads 0x1f
// with no sign applied.
void iaddi(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "viaddi %s, %s, 0x%x", vi(vuFt(code)), vi(vuFs(code)), vuFd(code));
}
void move(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s.%s, %s, %s", m, destText(code), vf(vuFt(code)), vf(vuFs(code)));
}
// For loads ft is the vector register and fs the address register; "++" after the name marks an
// increment after the access, "--" before it a decrement ahead of it.
void lqi(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vlqi %s%s, (%s++)", vf(vuFt(code)), destText(code), vi(vuFs(code)));
}
void lqd(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vlqd %s%s, (--%s)", vf(vuFt(code)), destText(code), vi(vuFs(code)));
}
// Stores swap the roles: the vector data comes from fs and the address register from ft.
void sqi(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vsqi %s%s, (%s++)", vf(vuFs(code)), destText(code), vi(vuFt(code)));
}
void sqd(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vsqd %s%s, (--%s)", vf(vuFs(code)), destText(code), vi(vuFt(code)));
}
// Shared by vdiv and vrsqrt. Each source is one component, chosen by its own two-bit field and not
// by the dest bits.
void divide(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s Q, %s%c, %s%c", m, vf(vuFs(code)), fsfLetter(code), vf(vuFt(code)),
                    ftfLetter(code));
}
// Only ft is a source, so neither fs nor its selector is printed.
void squareRoot(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vsqrt Q, %s%c", vf(vuFt(code)), ftfLetter(code));
}
void mtir(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vmtir %s, %s%c", vi(vuFt(code)), vf(vuFs(code)), fsfLetter(code));
}
void mfir(std::string& out, u32 code, const char*)
{
    strAppendFormat(out, "vmfir %s%s, %s", vf(vuFt(code)), destText(code), vi(vuFs(code)));
}
void iRegister(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s %s, (%s)%s", m, vi(vuFt(code)), vi(vuFs(code)), destText(code));
}
void randomGet(std::string& out, u32 code, const char* m)
{
    strAppendFormat(out, "%s %s%s, R", m, vf(vuFt(code)), destText(code));
}
void randomSet(std::string& out, u32 code, const char* m)
{
    // Makes the single letter a terminated string so that it can go through %s.
    const char letter[2] = {fsfLetter(code), 0};
    strAppendFormat(out, "%s R, %s%s", m, vf(vuFs(code)), letter);
}

// The three adapters let a slot lead to a further table through the same Cop2Form signature. The
// empty mnemonic is dropped, as the next table supplies its own.
void toBc2(std::string& out, u32 code, const char*)
{
    COP2_BC2(out, code);
}
void toSpecial1(std::string& out, u32 code, const char*)
{
    COP2_SPECIAL1(out, code);
}
void toSpecial2(std::string& out, u32 code, const char*)
{
    COP2_SPECIAL2(out, code);
}

constexpr Cop2Entry none{"", invalid};

// clang-format off
constexpr Cop2Entry cop2Table[32] = {
    none, {"qmfc2", gprVf}, {"cfc2", gprVi}, none, none, {"qmtc2", gprVf}, {"ctc2", gprVi}, none,
    {"", toBc2}, none, none, none, none, none, none, none,
    {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1},
    {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1},
    {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1},
    {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1}, {"", toSpecial1},
};

// Indexed by bits 16-17: bit 16 selects branch on true, bit 17 the likely form.
constexpr Cop2Entry bc2Table[4] = {
    {"bc2f", branch}, {"bc2t", branch}, {"bc2fl", branch}, {"bc2tl", branch},
};

// Indexed by the low six bits. Slots 60-63 lead to the second table, which takes over the low two
// of those bits as part of its index.
constexpr Cop2Entry special1Table[64] = {
    {"vaddx", fdFsFtBc}, {"vaddy", fdFsFtBc}, {"vaddz", fdFsFtBc}, {"vaddw", fdFsFtBc},
    {"vsubx", fdFsFtBc}, {"vsuby", fdFsFtBc}, {"vsubz", fdFsFtBc}, {"vsubw", fdFsFtBc},
    {"vmaddx", fdFsFtBc}, {"vmaddy", fdFsFtBc}, {"vmaddz", fdFsFtBc}, {"vmaddw", fdFsFtBc},
    {"vmsubx", fdFsFtBc}, {"vmsuby", fdFsFtBc}, {"vmsubz", fdFsFtBc}, {"vmsubw", fdFsFtBc},
    {"vmaxx", fdFsFtBc}, {"vmaxy", fdFsFtBc}, {"vmaxz", fdFsFtBc}, {"vmaxw", fdFsFtBc},
    {"vminix", fdFsFtBc}, {"vminiy", fdFsFtBc}, {"vminiz", fdFsFtBc}, {"vminiw", fdFsFtBc},
    {"vmulx", fdFsFtBcTight}, {"vmuly", fdFsFtBcTight}, {"vmulz", fdFsFtBcTight}, {"vmulw", fdFsFtBcTight},
    {"vmulq", fdFsQ}, {"vmaxi", fdFsI}, {"vmuli", fdFsI}, {"vminii", fdFsI},
    {"vaddq", fdFsQ}, {"vmaddq", fdFsQ}, {"vaddi", fdFsI}, {"vmaddi", fdFsI},
    {"vsubq", fdFsQ}, {"vmsubq", fdFsQ}, {"vsubi", fdFsI}, {"vmsubi", fdFsI},
    {"vadd", fdFsFt}, {"vmadd", fdFsFt}, {"vmul", fdFsFt}, {"vmax", fdFsFt},
    {"vsub", fdFsFt}, {"vmsub", fdFsFt}, {"vopmsub", opmsub}, {"vmini", fdFsFt},
    {"viadd", idIsIt}, {"visub", idIsIt}, {"viaddi", iaddi}, none,
    {"viand", idIsIt}, {"vior", idIsIt}, none, none,
    {"vcallms", fixed}, {"vcallmsr", fixed}, none, none,
    {"", toSpecial2}, {"", toSpecial2}, {"", toSpecial2}, {"", toSpecial2},
};

// Ends at the last defined operation, so COP2_SPECIAL2 must check its index before reading it.
constexpr Cop2Entry special2Defined[68] = {
    {"vaddax", accFsFtBc}, {"vadday", accFsFtBc}, {"vaddaz", accFsFtBc}, {"vaddaw", accFsFtBc},
    {"vsubax", accFsFtBc}, {"vsubay", accFsFtBc}, {"vsubaz", accFsFtBc}, {"vsubaw", accFsFtBc},
    {"vmaddax", accFsFtBc}, {"vmadday", accFsFtBc}, {"vmaddaz", accFsFtBc}, {"vmaddaw", accFsFtBc},
    {"vmsubax", accFsFtBc}, {"vmsubay", accFsFtBc}, {"vmsubaz", accFsFtBc}, {"vmsubaw", accFsFtBc},
    {"vitof0", ftFs}, {"vitof4", ftFs}, {"vitof12", ftFs}, {"vitof15", ftFs},
    {"vftoi0", ftFs}, {"vftoi4", ftFs}, {"vftoi12", ftFs}, {"vftoi15", ftFs},
    {"vmulax", accFsFtBc}, {"vmulay", accFsFtBc}, {"vmulaz", accFsFtBc}, {"vmulaw", accFsFtBc},
    {"vmulaq", accFsQ}, {"vabs", ftFs}, {"vmulai", accFsI}, {"vclip", clip},
    {"vaddaq", accFsQ}, {"vmaddaq", accFsQ}, {"vaddai", accFsI}, {"vmaddai", accFsI},
    {"vsubaq", accFsQ}, {"vmsubaq", accFsQ}, {"vsubai", accFsI}, {"vmsubai", accFsI},
    {"vadda", accFsFt}, {"vmadda", accFsFt}, {"vmula", accFsFt}, none,
    {"vsuba", accFsFt}, {"vmsuba", accFsFt}, {"vopmula", opmula}, {"vnop", fixed},
    {"vmove", move}, {"vmr32", move}, none, none,
    {"vlqi", lqi}, {"vsqi", sqi}, {"vlqd", lqd}, {"vsqd", sqd},
    {"vdiv", divide}, {"vsqrt", squareRoot}, {"vrsqrt", divide}, {"vwaitq", fixed},
    {"vmtir", mtir}, {"vmfir", mfir}, {"vilwr", iRegister}, {"viswr", iRegister},
    {"vrnext", randomGet}, {"vrget", randomGet}, {"vrinit", randomSet}, {"vrxor", randomSet},
};
// clang-format on

void render(const Cop2Entry& entry, std::string& out, u32 code)
{
    entry.form(out, code, entry.mnemonic);
}

} // namespace

// The letters go to one static buffer that the next call rewrites, so a format may use the result
// only once. Bits 24 down to 21 stand for x, y, z and w: with 24 and 21 set the text is "xw", with
// none set it is empty.
const char* destText(u32 code)
{
    static char text[8];
    char* p = text;
    if (code & (1u << 24)) *p++ = 'x';
    if (code & (1u << 23)) *p++ = 'y';
    if (code & (1u << 22)) *p++ = 'z';
    if (code & (1u << 21)) *p++ = 'w';
    *p = 0;
    return text;
}

// A two-bit selector counts from x, so 2 gives 'z'.
char fsfLetter(u32 code)
{
    return "xyzw"[vuFsf(code)];
}
char ftfLetter(u32 code)
{
    return "xyzw"[vuFtf(code)];
}

// Bit 25 marks a vector operation and bits 21-24 are then its dest letters. That is why all
// sixteen slots from 16 up lead to the same table.
void COP2(std::string& out, u32 code)
{
    render(cop2Table[(code >> 21) & 31], out, code);
}
void COP2_BC2(std::string& out, u32 code)
{
    render(bc2Table[(code >> 16) & 3], out, code);
}
void COP2_SPECIAL1(std::string& out, u32 code)
{
    render(special1Table[code & 63], out, code);
}

void COP2_SPECIAL2(std::string& out, u32 code)
{
    // Bits 6-10 choose a group of four and bits 0-1 the member: 14 and 1 give 14 * 4 + 1 = 57,
    // vsqrt. The index can reach 127, so values from 68 up print as invalid.
    const u32 index = ((code >> 6) & 31) * 4 + (code & 3);
    render(index < 68 ? special2Defined[index] : none, out, code);
}

} // namespace R5900TextDisasm
