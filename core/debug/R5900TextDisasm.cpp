/*
 * Renders EE instruction words as assembler text, with one routine per operand layout, each
 * appending to the caller's string. Most go through form, which decodes the word again to find its
 * mnemonic, so one routine can serve many instructions. Branches and jumps add their target last,
 * by way of appendTarget, which puts a known symbol name before the address. Those targets depend
 * on the global disasmPc, which has to be set to the word's address first. A few routines write
 * fixed text and ignore the operand fields.
 */
#include "core/debug/R5900TextDisasm.h"

#include <string_view>

#include "Utilities/FormattedText.h"
#include "core/debug/SymbolMap.h"
#include "core/ee/Interpreter/EeOperands.h"

// The address of the word being rendered. Nothing here advances it, so the caller must set it
// before each branch or jump.
u32 disasmPc = 0;

namespace R5900TextDisasm
{

// clang-format off
const char* const gprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};
// Numbers without a name of their own still have text, so the five-bit rd field can index this
// unchecked.
const char* const cop0Names[32] = {
    "Index",  "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",  "C0r7",
    "BadVaddr", "Count", "EntryHi", "Compare",  "Status",  "Cause",    "EPC",    "PRId",
    "Config", "C0r17",  "C0r18",    "C0r19",    "C0r20",   "C0r21",    "C0r22",  "C0r23",
    "Debug",  "Perf",   "C0r26",    "C0r27",    "TagLo",   "TagHi",    "ErrorPC", "C0r31",
};
const char* const fprNames[32] = {
    "f00", "f01", "f02", "f03", "f04", "f05", "f06", "f07", "f08", "f09", "f10", "f11", "f12", "f13", "f14", "f15",
    "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31",
};
const char* const fcrNames[32] = {
    "fcr00", "fcr01", "fcr02", "fcr03", "fcr04", "fcr05", "fcr06", "fcr07",
    "fcr08", "fcr09", "fcr10", "fcr11", "fcr12", "fcr13", "fcr14", "fcr15",
    "fcr16", "fcr17", "fcr18", "fcr19", "fcr20", "fcr21", "fcr22", "fcr23",
    "fcr24", "fcr25", "fcr26", "fcr27", "fcr28", "fcr29", "fcr30", "fcr31",
};
const char* const vfNames[32] = {
    "vf00", "vf01", "vf02", "vf03", "vf04", "vf05", "vf06", "vf07",
    "vf08", "vf09", "vf10", "vf11", "vf12", "vf13", "vf14", "vf15",
    "vf16", "vf17", "vf18", "vf19", "vf20", "vf21", "vf22", "vf23",
    "vf24", "vf25", "vf26", "vf27", "vf28", "vf29", "vf30", "vf31",
};
// The first sixteen are the integer registers, the rest the control registers that cfc2 and ctc2
// reach by the same index.
const char* const viNames[32] = {
    "vi00", "vi01", "vi02", "vi03", "vi04", "vi05", "vi06", "vi07",
    "vi08", "vi09", "vi10", "vi11", "vi12", "vi13", "vi14", "vi15",
    "Status", "MACflag", "ClipFlag", "c2c19", "R", "I", "Q", "c2c23",
    "c2c24", "c2c25", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1",
};
// clang-format on

namespace
{

using EeInterp::opImm;
using EeInterp::opRd;
using EeInterp::opRs;
using EeInterp::opRt;
using EeInterp::opSa;
using EeInterp::opSimm;

const char* gpr(u32 index)
{
    return gprNames[index];
}

// The FPU rows whose text is not their name in lower case with "_" as ".".
struct Spelling {
    // The name as the instruction table spells it; it must match exactly.
    const char* row;
    const char* text;
};
constexpr Spelling fpuSpellings[] = {
    {"CVT_S", "cvt.s.w"}, {"CVT_W", "cvt.w.s"}, {"C_F", "c.f.s"},
    {"C_EQ", "c.eq.s"},   {"C_LT", "c.lt.s"},   {"C_LE", "c.le.s"},
};

// The name comes from the instruction table, not from the calling routine, so a layout routine
// prints whatever instruction the word really decodes to.
void appendMnemonic(std::string& out, u32 code)
{
    const char* name = eeDecodeWord(code)->name;
    // These names lack part of the printed form: by the general rule below "C_EQ" would become
    // "c.eq" and lose its ".s". Comparing through string_view compares the characters, not the
    // pointers.
    for (const Spelling& s : fpuSpellings)
        if (std::string_view(s.row) == name) {
            out += s.text;
            return;
        }
    for (const char* p = name; *p; ++p)
        out += *p == '_' ? '.' : (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
}

// The mnemonic, then the operands of one format.
template <typename... Args> void form(std::string& out, u32 code, const char* format, Args... args)
{
    // The format has to bring its own separator, usually a tab, because the mnemonic is appended
    // without one.
    appendMnemonic(out, code);
    strAppendFormat(out, format, args...);
}

u32 branchTarget(u32 code)
{
    // The offset counts words from the following instruction. Going unsigned before the shift lets
    // a backward branch wrap properly: at 0x00100000 an offset of -1 gives 0x00100004 + 0xFFFFFFFC
    // = 0x00100000.
    return disasmPc + 4 + (static_cast<u32>(EeInterp::opSimm(code)) << 2);
}

u32 jumpTarget(u32 code)
{
    // The 26-bit field counts words within the 256 MB region of disasmPc, whose top four bits are
    // kept: at 0x80001000 a field of 0x100 gives 0x80000400.
    return (disasmPc & 0xF0000000) | ((code & 0x03FFFFFF) << 2);
}

// PMFHL and PMTHL name their variant by sa; the encodings past the five defined ones print
// "??" rather than read past the table.
const char* hiLoSuffix(u32 code)
{
    static const char* const suffixes[5] = {"lw", "uw", "slw", "lh", "sh"};
    return opSa(code) < 5 ? suffixes[opSa(code)] : "??";
}

} // namespace

void appendTarget(u32 target, std::string& output)
{
    std::string hex;
    strFormat(hex, "0x%08X", target);
    // A null result means that no symbol is known at the address; the hex number then stands
    // alone.
    if (const char* name = symbolMapFind(target)) {
        output += name;
        output += ' ';
    }
    output += hex;
}

// Shared with the COP2 branches, so both kinds of branch show targets alike.
void appendBranchTarget(std::string& output, u32 code)
{
    appendTarget(branchTarget(code), output);
}

void appendJumpTarget(std::string& output, u32 code)
{
    appendTarget(jumpTarget(code), output);
}

void mnemonicOnly(std::string& out, u32 code)
{
    appendMnemonic(out, code);
}
void rdRsRt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s, %s", gpr(opRd(code)), gpr(opRs(code)), gpr(opRt(code)));
}
void rdRsSpaceRt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s %s", gpr(opRd(code)), gpr(opRs(code)), gpr(opRt(code)));
}
// The value rt comes before the amount rs, the usual order of a shift by register.
void rdRtRs(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s, %s", gpr(opRd(code)), gpr(opRt(code)), gpr(opRs(code)));
}
// The shift amount is printed as two hex digits, so a shift by 16 reads 0x10.
void rdRtSa(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s, 0x%02X", gpr(opRd(code)), gpr(opRt(code)), opSa(code));
}
void mmiShift(std::string& out, u32 code)
{
    form(out, code, "   \t%s, %s, 0x%02X", gpr(opRd(code)), gpr(opRt(code)), opSa(code));
}
void rsRt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRs(code)), gpr(opRt(code)));
}
void rsOnly(std::string& out, u32 code)
{
    form(out, code, "\t%s", gpr(opRs(code)));
}
void rdOnly(std::string& out, u32 code)
{
    form(out, code, "\t%s", gpr(opRd(code)));
}
void rdRt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRd(code)), gpr(opRt(code)));
}
void rdRtUntabbed(std::string& out, u32 code)
{
    form(out, code, "%s, %s", gpr(opRd(code)), gpr(opRt(code)));
}
void rdRs(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRd(code)), gpr(opRs(code)));
}
// The variant is part of the mnemonic and so goes directly after it, before the tab. This
// direction reads rs, whereas pmfhl writes rd.
void pmthl(std::string& out, u32 code)
{
    form(out, code, ".%s \t%s", hiLoSuffix(code), gpr(opRs(code)));
}
void pmfhl(std::string& out, u32 code)
{
    form(out, code, ".%s \t%s", hiLoSuffix(code), gpr(opRd(code)));
}
void rsImm(std::string& out, u32 code)
{
    form(out, code, "\t%s, 0x%04X", gpr(opRs(code)), opImm(code));
}
void rsImmTight(std::string& out, u32 code)
{
    form(out, code, "\t%s,0x%04X", gpr(opRs(code)), opImm(code));
}
void rtRsImm(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s, 0x%04X", gpr(opRt(code)), gpr(opRs(code)), opImm(code));
}
void rtImm(std::string& out, u32 code)
{
    form(out, code, "\t%s, 0x%04X", gpr(opRt(code)), opImm(code));
}
// The immediate appears as hex digits without a sign, followed by the base register in
// parentheses.
void rtOffset(std::string& out, u32 code)
{
    form(out, code, "\t%s, 0x%04X(%s)", gpr(opRt(code)), opImm(code), gpr(opRs(code)));
}
// The rt field numbers an FPU register here, but the base is still a general register.
void fprOffset(std::string& out, u32 code)
{
    form(out, code, "\t%s, 0x%04X(%s)", fprNames[opRt(code)], opImm(code), gpr(opRs(code)));
}
void vfOffset(std::string& out, u32 code)
{
    form(out, code, "\t%s, 0x%04X(%s)", vfNames[opRt(code)], opImm(code), gpr(opRs(code)));
}
// The rd field numbers the COP0 register. It is printed second whichever way the move goes.
void rtCop0(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRt(code)), cop0Names[opRd(code)]);
}
void rtFpr(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRt(code)), fprNames[opRd(code)]);
}
void rtFcr(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", gpr(opRt(code)), fcrNames[opRd(code)]);
}
// FPU fields: fs is the rd field, ft the rt field, fd the sa field.
void fdFsFt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s, %s", fprNames[opSa(code)], fprNames[opRd(code)], fprNames[opRt(code)]);
}
void fsFt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", fprNames[opRd(code)], fprNames[opRt(code)]);
}
void fdFs(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", fprNames[opSa(code)], fprNames[opRd(code)]);
}
// For operations whose single source is ft, where the rd field is left out of the text.
void fdFt(std::string& out, u32 code)
{
    form(out, code, "\t%s, %s", fprNames[opSa(code)], fprNames[opRt(code)]);
}

void rsRtBranch(std::string& out, u32 code)
{
    // The format ends with a comma and a blank because the target is appended in a separate step.
    form(out, code, "\t%s, %s, ", gpr(opRs(code)), gpr(opRt(code)));
    appendBranchTarget(out, code);
}

void rsBranch(std::string& out, u32 code)
{
    form(out, code, "\t%s, ", gpr(opRs(code)));
    appendBranchTarget(out, code);
}

void branchOnly(std::string& out, u32 code)
{
    form(out, code, "\t");
    appendBranchTarget(out, code);
}

void jumpOnly(std::string& out, u32 code)
{
    form(out, code, "\t");
    appendJumpTarget(out, code);
}

// Only the all-zero word becomes "nop"; other shifts to register zero keep their operands. The
// mnemonic is written out here, so the table is not consulted.
void SLL(std::string& out, u32 code)
{
    if (code == 0)
        out += "nop";
    else
        strAppendFormat(out, "sll\t%s, %s, 0x%02X", gpr(opRd(code)), gpr(opRt(code)), opSa(code));
}

// Register 31 is the usual link register and is left out: rd 31 with rs 2 prints "jalr" and "v0",
// while rd 2 with rs 4 prints "v0, a0".
void JALR(std::string& out, u32 code)
{
    if (opRd(code) == 31)
        strAppendFormat(out, "jalr\t%s", gpr(opRs(code)));
    else
        strAppendFormat(out, "jalr\t%s, %s", gpr(opRd(code)), gpr(opRs(code)));
}

// The dashes stand in place of operands, which are not decoded for this group of instructions.
void CACHE(std::string& out, u32)
{
    out += "cache   ---";
}
void BREAK(std::string& out, u32)
{
    out += "break   ---";
}
void SYSCALL(std::string& out, u32)
{
    out += "syscall ---";
}
void PREF(std::string& out, u32)
{
    out += "pref ---";
}
// Fixed text does not pass through appendMnemonic, so it keeps its capitals.
void SYNC(std::string& out, u32)
{
    out += "SYNC";
}
// The unknown routines differ in their text, so a listing shows which instruction class the
// undefined word belongs to.
void Unknown(std::string& out, u32)
{
    out += "?????";
}
void MMI_Unknown(std::string& out, u32)
{
    out += "MMI ??";
}
void COP0_Unknown(std::string& out, u32)
{
    out += "COP0 ??";
}
void COP1_Unknown(std::string& out, u32)
{
    out += "FPU ??";
}

} // namespace R5900TextDisasm
