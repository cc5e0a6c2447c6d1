/*
 * Turns one EE instruction word into a trace line: the word in hexadecimal, the mnemonic and its
 * operands with the values the registers hold at the moment of the call. Tables of rows, built at
 * compile time, describe each instruction, and every slot becomes a plain function pointer. A
 * dispatcher picks a slot by one field of the word and calls it, through further dispatchers where
 * needed, until a row is rendered or BadOp is reached. The dispatchers write nothing themselves.
 * Values come straight from cpuRegs, eeFloatRegs and VU0, and branch and jump targets are right
 * only while cpuRegs.pc is the address of the word.
 */
#include "core/debug/R5900TraceDisasm.h"

#include <cstring>

#include "Utilities/FormattedText.h"
#include "core/base/EeRegisters.h"
#include "core/debug/SymbolMap.h"
#include "core/debug/TraceRows.h"
#include "core/debug/VuDebugDisasm.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/vu/VuCore.h"

namespace R5900TraceDisasm
{

// clang-format off
const char* const gprRegNames[32] = {
    "r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};
// Indexed by COP0 register number, so the "*RES*" entries must stay to keep the later names in
// place: Status has to be entry 12, for example.
const char* const cop0RegNames[32] = {
    "Index",  "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",    "*RES*",
    "BadVAddr", "Count", "EntryHi", "Compare",  "Status",  "Cause",    "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo",  "WatchHi",  "*RES*",   "*RES*",    "*RES*",    "Debug",
    "DEPC",   "PerfCnt", "ErrCtl",  "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "DESAVE",
};
const char* const fprRegNames[32] = {
    "FPR0",  "FPR1",  "FPR2",  "FPR3",  "FPR4",  "FPR5",  "FPR6",  "FPR7",
    "FPR8",  "FPR9",  "FPR10", "FPR11", "FPR12", "FPR13", "FPR14", "FPR15",
    "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21", "FPR22", "FPR23",
    "FPR24", "FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31",
};
// Only control registers 0 and 31 have names; the fillers between them let fcrRegNames take the rd
// field directly as its index.
const char* const fcrRegNames[32] = {
    "FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus",
};
// clang-format on

namespace
{

u32 rs(u32 code)
{
    return EeInterp::opRs(code);
}
u32 rt(u32 code)
{
    return EeInterp::opRt(code);
}
u32 rd(u32 code)
{
    return EeInterp::opRd(code);
}
u32 sa(u32 code)
{
    return EeInterp::opSa(code);
}
// The immediate as an unsigned number. Only branchTarget needs the signed reading, and it takes
// that from opSimm instead.
u32 imm16(u32 code)
{
    return EeInterp::opImm(code);
}
// The FPU and VU forms name the same fields after the registers they select.
u32 fs(u32 code)
{
    return rd(code);
}
u32 ft(u32 code)
{
    return rt(code);
}
u32 fd(u32 code)
{
    return sa(code);
}
// Both in 32-bit wrap-around arithmetic; J and JAL stay in the 256 MB region of pc.
u32 branchTarget(u32 pc, u32 code)
{
    // The offset counts instructions from the one after the branch, so it is shifted by two and
    // added to pc + 4. With pc 0x00100000 and an offset field of 0xFFFF, the shifted offset is
    // 0xFFFFFFFC and the sum wraps to 0x00100000, a branch to itself.
    return pc + 4 + (static_cast<u32>(EeInterp::opSimm(code)) << 2);
}
u32 jumpTarget(u32 pc, u32 code)
{
    // The 26-bit field gives 28 bits of address and pc supplies the top four. With pc 0x80001000
    // and the word 0x0C000400, 0x400 << 2 is 0x1000 and the target is 0x80001000.
    return (pc & 0xF0000000) | ((code & 0x03FFFFFF) << 2);
}

// The operand pieces; the register comes from the field the name ends with.
enum class Opd : u8 {
    // Has to stay the zero value: a row that lists fewer than four operands has the rest of its
    // array zero-filled, and those entries must print nothing.
    None,
    G64Rs,
    G64Rt,
    G64Rd, // "%8.8x_%8.8x (%s),", words 1 and 0
    G32Rs,
    G32Rt,
    G32Rd, // "%8.8x (%s),", word 0
    G128Rs,
    G128Rt,
    G128Rd, // words 3 to 0
    G64URs,
    G64URt, // words 3 and 2, the upper doubleword
    Hi,
    Lo,
    Ra,
    Imm, // zero-extended, so never negative
    Shamt,
    // For the shifts by 32 to 63, whose field holds the amount less 32.
    Shamt32,
    BTarget,
    JTarget,
    Mem, // offset and base only: the address is not computed
    SysCode,
    SaReg,
    C0,
    FFd,
    FFs,
    FFt,
    FAcc,
    FC,
    VFd,
    VFs,
    VFt,
    VAcc,
    VFtX,
    VFtY,
    VFtZ,
    VFtW, // one field of VF[ft]
    VI,
    VQ,
    VII,
    VSQ,
};

// What a routine does besides its mnemonic and operands.
enum class Kind : u8 {
    Plain,
    Dispatch,   // the slot runs a sub-table's dispatcher
    NopForZero, // SLL: the word 0 is "NOP"
    Cache,      // the operation field follows the mnemonic
    JumpName,   // the symbol of the JTARGET follows the operands
    RsName,     // the symbol of word 0 of rs follows them
};

// One instruction's description, or a link to a sub-table. A default-constructed Row, with no
// mnemonic and no dispatcher, marks a slot without an instruction.
struct Row {
    const char* mnemonic = nullptr; // none: the slot is a dispatcher or BadOp
    std::array<Opd, 4> ops{};
    Kind kind = Kind::Plain;
    // Set only by sub(), together with Kind::Dispatch; op() and withRun() leave it null.
    R5900TraceFn* dispatch = nullptr;

    constexpr bool isDispatch() const { return kind == Kind::Dispatch; }
};

using Slot = TraceRows::Slot<Row>;
using TraceRows::rowsOf;
using TraceRows::withSlots;

// Makes the slot of an instruction. The operands are printed in the order given here, so that
// order is part of the output format.
constexpr Slot op(u32 index, const char* mnemonic, std::array<Opd, 4> ops = {}, Kind kind = Kind::Plain)
{
    return {index, {mnemonic, ops, kind, nullptr}};
}
// Makes the slot that hands the word on to another table's dispatcher. It has neither mnemonic nor
// operands, because the row finally reached supplies them.
constexpr Slot sub(u32 index, R5900TraceFn* dispatch)
{
    return {index, {nullptr, {}, Kind::Dispatch, dispatch}};
}

// Several consecutive slots with operands in common and a mnemonic each.
template <size_t N, size_t M>
constexpr std::array<Row, N> withRun(std::array<Row, N> rows, u32 first, const char* const (&mnemonics)[M],
                                     std::array<Opd, 4> ops = {})
{
    // Replaces slots first to first + M - 1, whatever they held, so runs must not overlap rows
    // that are to be kept. The array is passed and returned by value, which lets calls nest inside
    // a constant initialiser; there, an index of N or more stops the build.
    for (size_t i = 0; i < M; ++i)
        rows[first + i] = Row{mnemonics[i], ops, Kind::Plain, nullptr};
    return rows;
}

using O = Opd;

// Refers to the live register, not a copy, so each append function shows the value at the time it
// runs.
const u128& gpr(u32 n)
{
    return cpuRegs.gpr[n];
}

// Fields go from w down to x, the highest element first, matching the word 3 to word 0 order of
// the 128-bit general registers.
void appendVector(std::string& out, const VuVector& v, const char* name)
{
    strAppendFormat(out, "w=%f z=%f y=%f x=%f (%s),", static_cast<double>(v.F[3]),
                    static_cast<double>(v.F[2]), static_cast<double>(v.F[1]), static_cast<double>(v.F[0]),
                    name);
}

// Shows a single field for the broadcast forms; c counts from x, so 0 is x and 3 is w.
void appendField(std::string& out, u32 reg, u32 c)
{
    strAppendFormat(out, "%s=%f (%s),", vuFieldNames[c], static_cast<double>(VU0.VF[reg].F[c]),
                    vuVfNames[reg]);
}

double floatOf(u32 bits)
{
    float f;
    // Copies the bit pattern rather than converting the number: 0x3F800000 becomes 1.0, not
    // 1065353216. Copying the bytes also avoids reading a u32 through a float pointer, which the
    // language does not allow.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void appendFpr(std::string& out, u32 n)
{
    strAppendFormat(out, "%f (%s),", floatOf(eeFloatRegs.fpr[n]), fprRegNames[n]);
}

// Prints the lower doubleword as two zero-padded words, high word first, so the value 1 in v0
// gives "00000000_00000001 (v0),".
void appendG64(std::string& out, u32 n)
{
    strAppendFormat(out, "%8.8x_%8.8x (%s),", gpr(n)._u32[1], gpr(n)._u32[0], gprRegNames[n]);
}
void appendG32(std::string& out, u32 n)
{
    strAppendFormat(out, "%8.8x (%s),", gpr(n)._u32[0], gprRegNames[n]);
}
void appendG128(std::string& out, u32 n)
{
    const u128& r = gpr(n);
    strAppendFormat(out, "%8.8x_%8.8x_%8.8x_%8.8x (%s),", r._u32[3], r._u32[2], r._u32[1], r._u32[0],
                    gprRegNames[n]);
}

// Appends one operand, ending in a comma, or nothing for None. Each case reads its own register
// field from the word, so a new Opd value needs a case here before a row can use it.
void appendOperand(std::string& out, Opd o, u32 code)
{
    switch (o) {
    case O::None:
        break;
    case O::G64Rs:
        appendG64(out, rs(code));
        break;
    case O::G64Rt:
        appendG64(out, rt(code));
        break;
    case O::G64Rd:
        appendG64(out, rd(code));
        break;
    case O::G32Rs:
        appendG32(out, rs(code));
        break;
    case O::G32Rt:
        appendG32(out, rt(code));
        break;
    case O::G32Rd:
        appendG32(out, rd(code));
        break;
    case O::G128Rs:
        appendG128(out, rs(code));
        break;
    case O::G128Rt:
        appendG128(out, rt(code));
        break;
    case O::G128Rd:
        appendG128(out, rd(code));
        break;
    case O::G64URs:
    case O::G64URt: {
        // The two cases differ only in the field that names the register.
        const u32 n = o == O::G64URs ? rs(code) : rt(code);
        strAppendFormat(out, "%8.8x_%8.8x (%s),", gpr(n)._u32[3], gpr(n)._u32[2], gprRegNames[n]);
        break;
    }
    case O::Hi:
        strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.hi._u32[1], cpuRegs.hi._u32[0], "hi");
        break;
    case O::Lo:
        strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.lo._u32[1], cpuRegs.lo._u32[0], "lo");
        break;
    case O::Ra:
        // JAL names no link register in its word, so register 31 is fixed here; JALR shows its rd
        // field instead.
        strAppendFormat(out, "%8.8x (%s),", gpr(31)._u32[0], "ra");
        break;
    case O::Imm:
        // The field appears in hexadecimal and then in decimal, both unsigned: an ADDIU of -16
        // holds 0xFFF0 and prints "fff0 (65520),".
        strAppendFormat(out, "%4.4x (%d),", imm16(code), imm16(code));
        break;
    case O::Shamt:
        strAppendFormat(out, "%2.2x (%d),", sa(code), sa(code));
        break;
    case O::Shamt32:
        // A field of 4 stands for a shift by 36 and prints "24 (36),".
        strAppendFormat(out, "%2.2x (%d),", sa(code) + 32, sa(code) + 32);
        break;
    case O::BTarget:
        // Depends on cpuRegs.pc still being the address of this word; if pc had already moved on
        // by 4, the printed target would be 4 too high.
        strAppendFormat(out, "%8.8x,", branchTarget(cpuRegs.pc, code));
        break;
    case O::JTarget:
        strAppendFormat(out, "%8.8x,", jumpTarget(cpuRegs.pc, code));
        break;
    case O::Mem:
        // The offset comes first, then the base register's low word: offset 0x10 from a0 holding
        // 0x00200000 prints "0010 (00200000 (a0)),".
        strAppendFormat(out, "%4.4x (%8.8x (%s)),", imm16(code), gpr(rs(code))._u32[0],
                        gprRegNames[rs(code)]);
        break;
    case O::SysCode:
        // The mask is wider than the 20-bit code field and also covers four bits of the primary
        // opcode. Those are zero for SYSCALL, which sits under SPECIAL, so the result is the code
        // alone.
        strAppendFormat(out, "%8.8x,", (code >> 6) & 0xFFFFFF);
        break;
    case O::SaReg:
        strAppendFormat(out, "%8.8x,", cpuRegs.sa);
        break;
    case O::C0:
        strAppendFormat(out, "%8.8x (%s),", cpuRegs.cop0.r[rd(code)], cop0RegNames[rd(code)]);
        break;
    case O::FFd:
        appendFpr(out, fd(code));
        break;
    case O::FFs:
        appendFpr(out, fs(code));
        break;
    case O::FFt:
        appendFpr(out, ft(code));
        break;
    case O::FAcc:
        strAppendFormat(out, "%f (ACC),", floatOf(eeFloatRegs.acc));
        break;
    case O::FC:
        strAppendFormat(out, "%8.8x (%s),", eeFloatRegs.fprc[rd(code)], fcrRegNames[rd(code)]);
        break;
    case O::VFd:
        appendVector(out, VU0.VF[fd(code)], vuVfNames[fd(code)]);
        break;
    case O::VFs:
        appendVector(out, VU0.VF[fs(code)], vuVfNames[fs(code)]);
        break;
    case O::VFt:
        appendVector(out, VU0.VF[ft(code)], vuVfNames[ft(code)]);
        break;
    case O::VAcc:
        appendVector(out, VU0.ACC, "ACC");
        break;
    case O::VFtX:
        appendField(out, ft(code), 0);
        break;
    case O::VFtY:
        appendField(out, ft(code), 1);
        break;
    case O::VFtZ:
        appendField(out, ft(code), 2);
        break;
    case O::VFtW:
        appendField(out, ft(code), 3);
        break;
    case O::VI:
        strAppendFormat(out, "%8.8x (%s),", VU0.VI[rd(code)].UL, vuViNames[rd(code)]);
        break;
    case O::VQ:
        strAppendFormat(out, "%f (%s),", floatOf(VU0.VI[REG_Q].UL), "Q");
        break;
    case O::VII:
        strAppendFormat(out, "%f (%s),", floatOf(VU0.VI[REG_I].UL), "I");
        break;
    case O::VSQ: {
        // Bits 23 and 24 select the field of VF[ft] that is the source: the value 2 picks z.
        const u32 ftf = (code >> 23) & 3;
        strAppendFormat(out, "Q %s=%f (%s),", vuFieldNames[ftf], static_cast<double>(VU0.VF[ft(code)].F[ftf]),
                        vuVfNames[ft(code)]);
        break;
    }
    }
}

// Writes the whole line for one row. With a0 = 1, a1 = 2 and v0 = 0, the word 0x00851021 gives
// "(00851021) ADDU", padding and a tab, then "00000000_00000000 (v0),00000001 (a0),00000002
// (a1),".
void render(const Row& row, std::string& out, u32 code)
{
    // The line is begun with strFormat and everything after it appends, so this call must stay
    // first.
    strFormat(out, "(%8.8x) ", code);
    // Only the all-zero word becomes NOP; any other SLL, even one that writes r0, is shown as SLL
    // with its operands.
    if (row.kind == Kind::NopForZero && code == 0) {
        strAppendFormat(out, "%-7s\t", "NOP");
        return;
    }
    // CACHE uses its rt field as an operation number, not a register, so the field is printed as
    // bare hexadecimal in the place where other rows have a tab.
    if (row.kind == Kind::Cache)
        strAppendFormat(out, "%-7s, %x,", row.mnemonic, rt(code));
    else
        strAppendFormat(out, "%-7s\t", row.mnemonic);
    for (Opd o : row.ops)
        appendOperand(out, o, code);
    // The symbol looked up is that of the address JTarget prints, so both must use the same pc.
    if (row.kind == Kind::JumpName) symbolMapAppendName(out, jumpTarget(cpuRegs.pc, code));
    // JR and JALR take their destination from a register, so the name can only be found from the
    // value rs holds when the line is rendered.
    if (row.kind == Kind::RsName) symbolMapAppendName(out, gpr(rs(code))._u32[0]);
}

// A table slot is a function pointer that receives only the string and the word. One instance of
// run per table and index is what ties each pointer to its row, with no lookup at run time.
template <const auto& Rows, size_t I> struct Own {
    static void run(std::string& out, u32 code) { render(Rows[I], out, code); }
};

// Turns a table of rows into the table of pointers used for dispatch, with BadOp as the routine
// for slots that have no row.
template <const auto& Rows> constexpr auto routinesOf()
{
    return TraceRows::routinesOf<R5900TraceFn, Rows, Own, &BadOp>();
}

// clang-format off
constexpr Slot mainSlots[] = {
    sub(0, SPECIAL), sub(1, REGIMM),
    op(2, "J", {O::JTarget}, Kind::JumpName), op(3, "JAL", {O::JTarget, O::Ra}, Kind::JumpName),
    op(4, "BEQ", {O::G64Rs, O::G64Rt, O::BTarget}), op(5, "BNE", {O::G64Rs, O::G64Rt, O::BTarget}),
    op(6, "BLEZ", {O::G64Rs, O::BTarget}), op(7, "BGTZ", {O::G64Rs, O::BTarget}),
    op(8, "ADDI", {O::G64Rt, O::G32Rs, O::Imm}), op(9, "ADDIU", {O::G64Rt, O::G32Rs, O::Imm}),
    op(10, "SLTI", {O::G64Rt, O::G64Rs, O::Imm}), op(11, "SLTIU", {O::G64Rt, O::G64Rs, O::Imm}),
    op(12, "ANDI", {O::G64Rt, O::G64Rs, O::Imm}), op(13, "ORI", {O::G64Rt, O::G64Rs, O::Imm}),
    op(14, "XORI", {O::G64Rt, O::G64Rs, O::Imm}), op(15, "LUI", {O::G64Rt, O::Imm}),
    sub(16, COP0), sub(17, COP1), sub(18, COP2),
    op(20, "BEQL", {O::G64Rs, O::G64Rt, O::BTarget}), op(21, "BNEL", {O::G64Rs, O::G64Rt, O::BTarget}),
    op(22, "BLEZL", {O::G64Rs, O::BTarget}), op(23, "BGTZL", {O::G64Rs, O::BTarget}),
    op(24, "DADDI", {O::G64Rt, O::G64Rs, O::Imm}), op(25, "DADDIU", {O::G64Rt, O::G64Rs, O::Imm}),
    op(26, "LDL", {O::G64Rt, O::Mem}), op(27, "LDR", {O::G64Rt, O::Mem}),
    sub(28, MMI),
    op(30, "LQ", {O::G128Rt, O::Mem}), op(31, "SQ", {O::G128Rt, O::Mem}),
    op(47, "CACHE", {O::Mem}, Kind::Cache),
    op(49, "LWC1", {O::FFt, O::Mem}), op(51, "PREF"), op(54, "LQC2", {O::VFt, O::Mem}),
    op(55, "LD", {O::G64Rt, O::Mem}),
    op(57, "SWC1", {O::FFt, O::Mem}), op(62, "SQC2", {O::VFt, O::Mem}), op(63, "SD", {O::G64Rt, O::Mem}),
};
// Position gives the opcode: LB is 32, SB is 40 and SWR is 46. Inserting or dropping a name would
// shift all those after it.
constexpr const char* loadsAndStores[] = {"LB", "LH", "LWL", "LW", "LBU", "LHU", "LWR", "LWU",
                                          "SB", "SH", "SWL", "SW", "SDL", "SDR", "SWR"};
// The fifteen names fill slots 32 to 46 and stop just short of CACHE at 47, which mainSlots has
// already placed.
constexpr auto mainRows = withRun(rowsOf<64>(mainSlots), 32, loadsAndStores, {O::G64Rt, O::Mem});

// Indexed by the low six bits of the word. Word operations such as ADDU list their sources as
// 32-bit values, and doubleword ones such as DSLLV show the shifted register in 64 bits but the
// register holding the shift amount in 32.
constexpr Slot specialSlots[] = {
    op(0, "SLL", {O::G64Rd, O::G32Rt, O::Shamt}, Kind::NopForZero),
    op(2, "SRL", {O::G64Rd, O::G32Rt, O::Shamt}), op(3, "SRA", {O::G64Rd, O::G32Rt, O::Shamt}),
    op(4, "SLLV", {O::G64Rd, O::G32Rt, O::G32Rs}), op(6, "SRLV", {O::G64Rd, O::G32Rt, O::G32Rs}),
    op(7, "SRAV", {O::G64Rd, O::G32Rt, O::G32Rs}),
    op(8, "JR", {O::G32Rs}, Kind::RsName), op(9, "JALR", {O::G32Rs, O::G32Rd}, Kind::RsName),
    op(10, "MOVZ", {O::G64Rd, O::G64Rs, O::G64Rt}), op(11, "MOVN", {O::G64Rd, O::G64Rs, O::G64Rt}),
    op(12, "SYSCALL", {O::SysCode}), op(13, "BREAK"), op(15, "SYNC"),
    op(16, "MFHI", {O::G64Rd, O::Hi}), op(17, "MTHI", {O::Hi, O::G64Rs}),
    op(18, "MFLO", {O::G64Rd, O::Lo}), op(19, "MTLO", {O::Lo, O::G64Rs}),
    op(20, "DSLLV", {O::G64Rd, O::G64Rt, O::G32Rs}), op(22, "DSRLV", {O::G64Rd, O::G64Rt, O::G32Rs}),
    op(23, "DSRAV", {O::G64Rd, O::G64Rt, O::G32Rs}),
    op(24, "MULT", {O::G32Rs, O::G32Rt, O::G32Rd}), op(25, "MULTU", {O::G32Rs, O::G32Rt, O::G32Rd}),
    op(26, "DIV", {O::G32Rs, O::G32Rt}), op(27, "DIVU", {O::G32Rs, O::G32Rt}),
    op(32, "ADD", {O::G64Rd, O::G32Rs, O::G32Rt}), op(33, "ADDU", {O::G64Rd, O::G32Rs, O::G32Rt}),
    op(34, "SUB", {O::G64Rd, O::G32Rs, O::G32Rt}), op(35, "SUBU", {O::G64Rd, O::G32Rs, O::G32Rt}),
    op(40, "MFSA", {O::G64Rd, O::SaReg}), op(41, "MTSA", {O::G64Rs, O::SaReg}),
};
constexpr const char* logic[] = {"AND", "OR", "XOR", "NOR"};
constexpr const char* compareAndDouble[] = {"SLT", "SLTU", "DADD", "DADDU", "DSUB", "DSUBU"};
constexpr const char* traps[] = {"TGE", "TGEU", "TLT", "TLTU", "TEQ"};
// The runs cover 36 to 39, 42 to 47 and 48 to 52. Slots 40 and 41 between them keep MFSA and MTSA
// from specialSlots.
constexpr auto specialRowsBase = withRun(
    withRun(withRun(rowsOf<64>(specialSlots), 36, logic, {O::G64Rd, O::G64Rs, O::G64Rt}), 42, compareAndDouble,
            {O::G64Rd, O::G64Rs, O::G64Rt}),
    48, traps, {O::G64Rs, O::G64Rt});
// The rows above the last run. Slots 53, 55, 57 and 61 get no row and so end in BadOp.
constexpr Slot specialLateSlots[] = {
    op(54, "TNE", {O::G64Rs, O::G64Rt}),
    op(56, "DSLL", {O::G64Rd, O::G64Rt, O::Shamt}), op(58, "DSRL", {O::G64Rd, O::G64Rt, O::Shamt}),
    op(59, "DSRA", {O::G64Rd, O::G64Rt, O::Shamt}),
    op(60, "DSLL32", {O::G64Rd, O::G64Rt, O::Shamt32}), op(62, "DSRL32", {O::G64Rd, O::G64Rt, O::Shamt32}),
    op(63, "DSRA32", {O::G64Rd, O::G64Rt, O::Shamt32}),
};
// clang-format on

constexpr auto specialRows = withSlots(specialRowsBase, specialLateSlots);

// clang-format off
constexpr Slot regimmSlots[] = {
    op(0, "BLTZ", {O::G64Rs, O::BTarget}), op(1, "BGEZ", {O::G64Rs, O::BTarget}),
    op(2, "BLTZL", {O::G64Rs, O::BTarget}), op(3, "BGEZL", {O::G64Rs, O::BTarget}),
    op(8, "TGEI", {O::G64Rs, O::Imm}), op(9, "TGEIU", {O::G64Rs, O::Imm}), op(10, "TLTI", {O::G64Rs, O::Imm}),
    op(11, "TLTIU", {O::G64Rs, O::Imm}), op(12, "TEQI", {O::G64Rs, O::Imm}), op(14, "TNEI", {O::G64Rs, O::Imm}),
    op(16, "BLTZAL", {O::G64Rs, O::BTarget}), op(17, "BGEZAL", {O::G64Rs, O::BTarget}),
    op(18, "BLTZALL", {O::G64Rs, O::BTarget}), op(19, "BGEZALL", {O::G64Rs, O::BTarget}),
    op(24, "MTSAB", {O::G64Rs, O::Imm}), op(25, "MTSAH", {O::G64Rs, O::Imm}),
};
// Indexed by the rt field, since rs holds the register being tested. Slot 13, between TEQI and
// TNEI, has no row.
constexpr auto regimmRows = rowsOf<32>(regimmSlots);

// Indexed by the rs field. Operands are listed destination first, so MFC0 and MTC0 have the same
// two in opposite order.
constexpr Slot cop0Slots[] = {
    op(0, "MFC0", {O::G32Rt, O::C0}), op(4, "MTC0", {O::C0, O::G32Rt}), sub(8, COP0_BC0), sub(16, COP0_C0),
};
constexpr auto cop0Rows = rowsOf<32>(cop0Slots);
constexpr Slot cop0Bc0Slots[] = {
    op(0, "BC0F", {O::BTarget}), op(1, "BC0T", {O::BTarget}), op(2, "BC0FL", {O::BTarget}),
    op(3, "BC0TL", {O::BTarget}),
};
constexpr auto cop0Bc0Rows = rowsOf<32>(cop0Bc0Slots);
// Indexed by the low six bits once rs has selected this table; none of these instructions has an
// operand to show.
constexpr Slot cop0C0Slots[] = {
    op(1, "TLBR"), op(2, "TLBWI"), op(6, "TLBWR"), op(8, "TLBP"), op(24, "ERET"), op(56, "EI"), op(57, "DI"),
};
constexpr auto cop0C0Rows = rowsOf<64>(cop0C0Slots);

constexpr Slot cop1Slots[] = {
    op(0, "MFC1", {O::G64Rt, O::FFs}), op(2, "CFC1", {O::G64Rt, O::FC}), op(4, "MTC1", {O::FFs, O::G64Rt}),
    op(6, "CTC1", {O::FC, O::G64Rt}), sub(8, COP1_BC1), sub(16, COP1_S), sub(20, COP1_W),
};
constexpr auto cop1Rows = rowsOf<32>(cop1Slots);
constexpr Slot cop1Bc1Slots[] = {op(0, "BC1F"), op(1, "BC1T"), op(2, "BC1FL"), op(3, "BC1TL")};
constexpr auto cop1Bc1Rows = rowsOf<32>(cop1Bc1Slots);
// Indexed by the low six bits. SQRTs reads its source from ft, while ABSs, MOVs and NEGs read
// theirs from fs. MADDs and MSUBs show the accumulator as a source, and the forms ending in "As"
// show it as the destination.
constexpr Slot cop1SSlots[] = {
    op(0, "ADDs", {O::FFd, O::FFs, O::FFt}), op(1, "SUBs", {O::FFd, O::FFs, O::FFt}),
    op(2, "MULs", {O::FFd, O::FFs, O::FFt}), op(3, "DIVs", {O::FFd, O::FFs, O::FFt}),
    op(4, "SQRTs", {O::FFd, O::FFt}), op(5, "ABSs", {O::FFd, O::FFs}), op(6, "MOVs", {O::FFd, O::FFs}),
    op(7, "NEGs", {O::FFd, O::FFs}), op(22, "RSQRTs", {O::FFd, O::FFs, O::FFt}),
    op(24, "ADDAs", {O::FAcc, O::FFs, O::FFt}), op(25, "SUBAs", {O::FAcc, O::FFs, O::FFt}),
    op(26, "MULAs", {O::FAcc, O::FFs, O::FFt}), op(28, "MADDs", {O::FFd, O::FAcc, O::FFs, O::FFt}),
    op(29, "MSUBs", {O::FFd, O::FAcc, O::FFs, O::FFt}), op(30, "MADDAs", {O::FAcc, O::FFs, O::FFt}),
    op(31, "MSUBAs", {O::FAcc, O::FFs, O::FFt}), op(36, "CVTWs", {O::FFd, O::FFs}),
    // The R5900 has MAX.S at 40 and MIN.S at 41, as its interpreter does.
    op(40, "MAXs", {O::FFd, O::FFs, O::FFt}), op(41, "MINs", {O::FFd, O::FFs, O::FFt}),
    op(48, "CFs", {O::FFs, O::FFt}), op(50, "CEQs", {O::FFs, O::FFt}), op(52, "CLTs", {O::FFs, O::FFt}),
    op(54, "CLEs", {O::FFs, O::FFt}),
};
constexpr auto cop1SRows = rowsOf<64>(cop1SSlots);
constexpr Slot cop1WSlots[] = {op(32, "CVTSw", {O::FFd, O::FFs})};
constexpr auto cop1WRows = rowsOf<64>(cop1WSlots);

// Indexed by the rs field. Values 16 to 31 all have the top bit of the field set, and the four
// bits below it are the dest mask, so every one of the sixteen must lead to COP2_SPECIAL1.
constexpr Slot cop2Slots[] = {
    op(1, "QMFC2"), op(2, "CFC2", {O::G32Rt, O::VI}), op(5, "QMTC2"), op(6, "CTC2", {O::VI, O::G32Rt}),
    sub(8, COP2_BC2),
    sub(16, COP2_SPECIAL1), sub(17, COP2_SPECIAL1), sub(18, COP2_SPECIAL1), sub(19, COP2_SPECIAL1),
    sub(20, COP2_SPECIAL1), sub(21, COP2_SPECIAL1), sub(22, COP2_SPECIAL1), sub(23, COP2_SPECIAL1),
    sub(24, COP2_SPECIAL1), sub(25, COP2_SPECIAL1), sub(26, COP2_SPECIAL1), sub(27, COP2_SPECIAL1),
    sub(28, COP2_SPECIAL1), sub(29, COP2_SPECIAL1), sub(30, COP2_SPECIAL1), sub(31, COP2_SPECIAL1),
};
constexpr auto cop2Rows = rowsOf<32>(cop2Slots);
constexpr Slot cop2Bc2Slots[] = {op(0, "BC2F"), op(1, "BC2T"), op(2, "BC2FL"), op(3, "BC2TL")};
constexpr auto cop2Bc2Rows = rowsOf<32>(cop2Bc2Slots);

// Indexed by the low six bits. The last four slots are an escape to COP2_SPECIAL2, which finds its
// instruction with the help of another field.
constexpr Slot cop2Special1Slots[] = {
    op(0, "VADDx", {O::VFd, O::VFs, O::VFt}), op(1, "VADDy", {O::VFd, O::VFs, O::VFt}),
    op(2, "VADDz", {O::VFd, O::VFs, O::VFt}), op(3, "VADDw", {O::VFd, O::VFs, O::VFt}),
    op(4, "VSUBx", {O::VFd, O::VFs, O::VFt}), op(5, "VSUBy", {O::VFd, O::VFs, O::VFt}),
    op(6, "VSUBz", {O::VFd, O::VFs, O::VFt}), op(7, "VSUBw", {O::VFd, O::VFs, O::VFt}),
    op(8, "VMADDx", {O::VFd, O::VAcc, O::VFs, O::VFtX}), op(9, "VMADDy", {O::VFd, O::VAcc, O::VFs, O::VFtY}),
    op(10, "VMADDz", {O::VFd, O::VAcc, O::VFs, O::VFtZ}), op(11, "VMADDw", {O::VFd, O::VAcc, O::VFs, O::VFtW}),
    op(32, "VADDq", {O::VFd, O::VFs, O::VQ}), op(34, "VADDi", {O::VFd, O::VFs, O::VII}),
    sub(60, COP2_SPECIAL2), sub(61, COP2_SPECIAL2), sub(62, COP2_SPECIAL2), sub(63, COP2_SPECIAL2),
};
// Fills slots 12 to 31, so VMULq lands on 28 and VMINIi on 31.
constexpr const char* special1From12[] = {
    "VMSUBx", "VMSUBy", "VMSUBz", "VMSUBw", "VMAXx", "VMAXy", "VMAXz", "VMAXw", "VMINIx", "VMINIy",
    "VMINIz", "VMINIw", "VMULx", "VMULy", "VMULz", "VMULw", "VMULq", "VMAXi", "VMULi", "VMINIi"};
// Fills slots 35 to 50, from VMADDi to VIADDI, with VADD on 40.
constexpr const char* special1From35[] = {
    "VMADDi", "VSUBq", "VMSUBq", "VSUBi", "VMSUBi", "VADD", "VMADD", "VMUL", "VMAX", "VSUB", "VMSUB",
    "VOPMSUB", "VMINI", "VIADD", "VISUB", "VIADDI"};
constexpr Slot special1Others[] = {
    op(33, "VMADDq"), op(52, "VIAND"), op(53, "VIOR"), op(56, "VCALLMS"), op(57, "VCALLMSR"),
};
// special1Others goes in last and takes slots outside both runs, such as 33 between VADDq and
// VADDi, so nothing is overwritten.
constexpr auto cop2Special1Rows = withSlots(
    withRun(withRun(rowsOf<64>(cop2Special1Slots), 12, special1From12), 35, special1From35), special1Others);

// Indexed by the seven-bit number that COP2_SPECIAL2 builds. VMOVE writes ft, not fd, because the
// fd field is part of that number. Slots above 67 have no rows.
constexpr Slot cop2Special2Slots[] = {
    op(8, "VMADDAx", {O::VAcc, O::VFs, O::VFtX}), op(9, "VMADDAy", {O::VAcc, O::VFs, O::VFtY}),
    op(10, "VMADDAz", {O::VAcc, O::VFs, O::VFtZ}), op(11, "VMADDAw", {O::VAcc, O::VFs, O::VFtW}),
    op(24, "VMULAx", {O::VAcc, O::VFs, O::VFtX}),
    op(48, "VMOVE", {O::VFt, O::VFs}), op(57, "VSQRT", {O::VSQ}),
    op(12, "VMSUBAx"), op(13, "VMSUBAy"), op(14, "VMSUBAz"), op(15, "VMSUBAw"),
    op(25, "VMULAy"), op(26, "VMULAz"), op(27, "VMULAw"),
    op(32, "VADDAq"), op(33, "VMADDAq"), op(34, "VADDAi"), op(35, "VMADDAi"),
    op(40, "VADDA"), op(41, "VMADDA"), op(42, "VMULA"), op(49, "VMR32"),
    op(56, "VDIV"), op(58, "VRSQRT"), op(59, "VWAITQ"),
    op(64, "VRNEXT"), op(65, "VRGET"), op(66, "VRINIT"), op(67, "VRXOR"),
};
constexpr const char* special2From0[] = {
    "VADDAx", "VADDAy", "VADDAz", "VADDAw", "VSUBAx", "VSUBAy", "VSUBAz", "VSUBAw"};
constexpr const char* special2From16[] = {
    "VITOF0", "VITOF4", "VITOF12", "VITOF15", "VFTOI0", "VFTOI4", "VFTOI12", "VFTOI15"};
// The runs take 0 to 7 and 16 to 23, leaving 8 to 15 and everything from 24 on to
// cop2Special2Slots.
constexpr auto cop2Special2Rows =
    withRun(withRun(rowsOf<128>(cop2Special2Slots), 0, special2From0), 16, special2From16);

// The sub-tables do not follow slot order: 8 and 9 lead to MMI0 and MMI2, 40 and 41 to MMI1 and
// MMI3.
constexpr Slot mmiSlots[] = {
    sub(8, MMI0), sub(9, MMI2), op(24, "MULT1"), op(25, "MULTU1"), sub(40, MMI1), sub(41, MMI3),
};
constexpr auto mmiRows = rowsOf<64>(mmiSlots);
// Indexed by the sa field, like the other three MMI sub-tables. PEXTLW and PEXTLH take their input
// from the lower doublewords, so their sources are shown in 64 bits and only the result in 128.
constexpr Slot mmi0Slots[] = {
    op(0, "PADDW"), op(1, "PSUBW"), op(2, "PCGTW"), op(3, "PMAXW"), op(4, "PADDH"), op(5, "PSUBH"),
    op(6, "PCGTH"), op(7, "PMAXH"), op(8, "PADDB"), op(9, "PSUBB"), op(10, "PCGTB"), op(16, "PADDSW"),
    op(17, "PSUBSW"), op(18, "PEXTLW", {O::G128Rd, O::G64Rs, O::G64Rt}), op(19, "PPACW"), op(20, "PADDSH"),
    op(21, "PSUBSH"), op(22, "PEXTLH", {O::G128Rd, O::G64Rs, O::G64Rt}), op(23, "PPACH"), op(24, "PADDSB"),
    op(25, "PSUBSB"), op(26, "PEXTLB"), op(27, "PPACB"), op(30, "PEXT5"), op(31, "PPAC5"),
};
constexpr auto mmi0Rows = rowsOf<32>(mmi0Slots);
// PEXTUW and PEXTUH are the upper-half counterparts of the MMI0 forms, so they use the operands
// that print words 3 and 2.
constexpr Slot mmi1Slots[] = {
    op(1, "PABSW"), op(2, "PCEQW"), op(3, "PMINW"), op(4, "PADSBH"), op(5, "PABSH"), op(6, "PCEQH"),
    op(7, "PMINH"), op(10, "PCEQB"), op(16, "PADDUW"), op(17, "PSUBUW"),
    op(18, "PEXTUW", {O::G128Rd, O::G64URs, O::G64URt}), op(20, "PADDUH"), op(21, "PSUBUH"),
    op(22, "PEXTUH", {O::G128Rd, O::G64URs, O::G64URt}), op(24, "PADDUB"), op(25, "PSUBUB"), op(26, "PEXTUB"),
    op(27, "QFSRV"),
};
constexpr auto mmi1Rows = rowsOf<32>(mmi1Slots);
constexpr Slot mmi2Slots[] = {
    op(0, "PMADDW"), op(2, "PSLLVW"), op(3, "PSRLVW"), op(4, "PMSUBW"), op(8, "PMFHI"), op(9, "PMFLO"),
    op(10, "PINTH"), op(12, "PMULTW"), op(13, "PDIVW"), op(14, "PCPYLD", {O::G128Rd, O::G128Rs, O::G128Rt}),
    op(16, "PMADDH"), op(17, "PHMADH"), op(18, "PAND", {O::G128Rd, O::G128Rs, O::G128Rt}),
    op(19, "PXOR", {O::G128Rd, O::G128Rs, O::G128Rt}), op(20, "PMSUBH"), op(21, "PHMSBH"), op(26, "PEXEH"),
    op(27, "PREVH"), op(28, "PMULTH"), op(29, "PDIVBW"), op(30, "PEXEW"), op(31, "PROT3W"),
};
constexpr auto mmi2Rows = rowsOf<32>(mmi2Slots);
// PCPYUD lists rt before rs, the reverse of PCPYLD in mmi2Slots; in both, the register listed
// first supplies the upper half of rd.
constexpr Slot mmi3Slots[] = {
    op(0, "PMADDUW"), op(3, "PSRAVW"), op(8, "PMTHI"), op(9, "PMTLO"), op(10, "PINTEH"), op(12, "PMULTUW"),
    op(13, "PDIVUW"), op(14, "PCPYUD", {O::G128Rd, O::G128Rt, O::G128Rs}),
    op(18, "POR", {O::G128Rd, O::G128Rs, O::G128Rt}), op(19, "PNOR", {O::G128Rd, O::G128Rs, O::G128Rt}),
    op(26, "PEXCH"), op(27, "PCPYH", {O::G128Rd, O::G128Rt}), op(30, "PEXCW"),
};
constexpr auto mmi3Rows = rowsOf<32>(mmi3Slots);
// clang-format on

} // namespace

// The outermost table, indexed by the primary opcode in the top six bits of the word.
constexpr std::array<R5900TraceFn*, 64> OpcodeTable = routinesOf<mainRows>();

namespace Table
{
// The arrays share their names with the dispatcher functions, and this namespace keeps the two
// apart. Each size matches the range of its index: 64 for six bits, 32 for a five-bit field. The
// dispatchers make no bounds check, so a size and its index must change together.
constexpr std::array<R5900TraceFn*, 64> SPECIAL = routinesOf<specialRows>();
constexpr std::array<R5900TraceFn*, 32> REGIMM = routinesOf<regimmRows>();
constexpr std::array<R5900TraceFn*, 32> COP0 = routinesOf<cop0Rows>();
constexpr std::array<R5900TraceFn*, 32> COP0_BC0 = routinesOf<cop0Bc0Rows>();
constexpr std::array<R5900TraceFn*, 64> COP0_C0 = routinesOf<cop0C0Rows>();
constexpr std::array<R5900TraceFn*, 32> COP1 = routinesOf<cop1Rows>();
constexpr std::array<R5900TraceFn*, 32> COP1_BC1 = routinesOf<cop1Bc1Rows>();
constexpr std::array<R5900TraceFn*, 64> COP1_S = routinesOf<cop1SRows>();
constexpr std::array<R5900TraceFn*, 64> COP1_W = routinesOf<cop1WRows>();
constexpr std::array<R5900TraceFn*, 32> COP2 = routinesOf<cop2Rows>();
constexpr std::array<R5900TraceFn*, 32> COP2_BC2 = routinesOf<cop2Bc2Rows>();
constexpr std::array<R5900TraceFn*, 64> COP2_SPECIAL1 = routinesOf<cop2Special1Rows>();
constexpr std::array<R5900TraceFn*, 128> COP2_SPECIAL2 = routinesOf<cop2Special2Rows>();
constexpr std::array<R5900TraceFn*, 64> MMI = routinesOf<mmiRows>();
constexpr std::array<R5900TraceFn*, 32> MMI0 = routinesOf<mmi0Rows>();
constexpr std::array<R5900TraceFn*, 32> MMI1 = routinesOf<mmi1Rows>();
constexpr std::array<R5900TraceFn*, 32> MMI2 = routinesOf<mmi2Rows>();
constexpr std::array<R5900TraceFn*, 32> MMI3 = routinesOf<mmi3Rows>();
} // namespace Table

// Ends the chain for a slot without a row. It begins the line with the word just as render does,
// so an unknown instruction can still be identified from the trace.
void BadOp(std::string& out, u32 code)
{
    strFormat(out, "(%8.8x) ", code);
    strAppendFormat(out, "%-7s\t", "*** Bad OP ***");
}

// For the word 0x00851021 the low six bits are 33, which selects ADDU.
void SPECIAL(std::string& out, u32 code)
{
    Table::SPECIAL[code & 63](out, code);
}
void REGIMM(std::string& out, u32 code)
{
    Table::REGIMM[rt(code)](out, code);
}
void COP0(std::string& out, u32 code)
{
    Table::COP0[rs(code)](out, code);
}
// Reached when rs is 8; rt then tells the four branch conditions apart.
void COP0_BC0(std::string& out, u32 code)
{
    Table::COP0_BC0[rt(code)](out, code);
}
// Reached when rs is 16. ERET, 0x42000018, has 24 in its low six bits.
void COP0_C0(std::string& out, u32 code)
{
    Table::COP0_C0[code & 63](out, code);
}
void COP1(std::string& out, u32 code)
{
    Table::COP1[rs(code)](out, code);
}
void COP1_BC1(std::string& out, u32 code)
{
    Table::COP1_BC1[rt(code)](out, code);
}
// Reached when rs is 16, the single-precision format; rs 20 leads to COP1_W instead, where the
// same low bits have other meanings.
void COP1_S(std::string& out, u32 code)
{
    Table::COP1_S[code & 63](out, code);
}
void COP1_W(std::string& out, u32 code)
{
    Table::COP1_W[code & 63](out, code);
}
void COP2(std::string& out, u32 code)
{
    Table::COP2[rs(code)](out, code);
}
void COP2_BC2(std::string& out, u32 code)
{
    Table::COP2_BC2[rt(code)](out, code);
}
void COP2_SPECIAL1(std::string& out, u32 code)
{
    Table::COP2_SPECIAL1[code & 63](out, code);
}
void COP2_SPECIAL2(std::string& out, u32 code)
{
    // The low six bits are 60 to 63 here, so only the lowest two still distinguish anything, and
    // sa supplies the rest. VSQRT has sa 14 and low bits 1, giving 14 * 4 + 1 = 57; the largest
    // result, 31 * 4 + 3 = 127, is the last slot.
    Table::COP2_SPECIAL2[sa(code) * 4 + (code & 3)](out, code);
}
void MMI(std::string& out, u32 code)
{
    Table::MMI[code & 63](out, code);
}
// The low six bits were used up in selecting this table from MMI, so the choice here falls to sa;
// MMI1, MMI2 and MMI3 work the same way.
void MMI0(std::string& out, u32 code)
{
    Table::MMI0[sa(code)](out, code);
}
void MMI1(std::string& out, u32 code)
{
    Table::MMI1[sa(code)](out, code);
}
void MMI2(std::string& out, u32 code)
{
    Table::MMI2[sa(code)](out, code);
}
void MMI3(std::string& out, u32 code)
{
    Table::MMI3[sa(code)](out, code);
}

} // namespace R5900TraceDisasm
