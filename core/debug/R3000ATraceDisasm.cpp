/*
 * Turns an IOP instruction word into a trace line by table lookup. Sparse slot lists say which
 * mnemonic and operands belong to which field value; at compile time they become arrays of
 * function pointers, one routine per row. A caller indexes OpcodeTable with the top six bits, and
 * a class handler such as SPECIAL picks again from its own table by another field. Row routines
 * end in render, which builds the text in the shared string line, and finish copies it to
 * lineText. Register values are read from iopRegs during the call, so the moment of the call
 * decides what is shown.
 */
#include "core/debug/R3000ATraceDisasm.h"

#include <cstring>
#include <string>

#include "Utilities/FormattedText.h"
#include "core/debug/R5900TraceDisasm.h"
#include "core/debug/TraceRows.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopOperands.h"

namespace R3000ATraceDisasm
{

// clang-format off
const char* const cop0RegNames[32] = {
    "Index",  "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",    "*Check me*",
    "BadVAddr", "Count", "EntryHi", "Compare",  "Status",  "Cause",    "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo",  "WatchHi",  "XContext", "*RES*",   "*RES*",    "*RES*",
    "*RES*",  "*RES* ", "PErr",     "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "*RES*",
};
// clang-format on

namespace
{

// The IOP's general registers carry the same conventional names as the EE's in trace lines.
const char* const* const gprNames = R5900TraceDisasm::gprRegNames;

// What an operand column shows. None has to stay first: ops{} zero-fills the unused places of a
// row, and appendOperand prints nothing for that value.
enum class Opd : u8 { None, Rs, Rt, Rd, Hi, Lo, Ra, Imm, Shamt, BTarget, JTarget, Mem, C0 };

// NopForZero marks a row whose all-zero word prints as NOP; Dispatch marks a row that leads to
// another table and has no text of its own.
enum class Kind : u8 { Plain, Dispatch, NopForZero };

struct Row {
    const char* mnemonic = nullptr;
    // Printed from first to last, so the order in a slot list is the order on the line.
    std::array<Opd, 3> ops{};
    Kind kind = Kind::Plain;
    R3000ATraceFn* dispatch = nullptr;

    // True for rows made by sub. Their mnemonic is null, so render must not be given one.
    constexpr bool isDispatch() const { return kind == Kind::Dispatch; }
};

using Slot = TraceRows::Slot<Row>;
using O = Opd;

// A row with its own text. The index is the value of the field that selects the table's entry, not
// the whole opcode.
constexpr Slot op(u32 index, const char* mnemonic, std::array<Opd, 3> ops = {}, Kind kind = Kind::Plain)
{
    return {index, {mnemonic, ops, kind, nullptr}};
}
// A row that passes the word on to a class handler, which selects by a further field.
constexpr Slot sub(u32 index, R3000ATraceFn* dispatch)
{
    return {index, {nullptr, {}, Kind::Dispatch, dispatch}};
}

// Both buffers are shared by all routines here, so two threads must not render at once, and a
// caller that keeps a line has to copy it.
char lineText[1024];
std::string line;

void appendRegister(u32 value, const char* name)
{
    strAppendFormat(line, " %8.8lx (%s),", value, name);
}

void appendOperand(Opd o, u32 code, u32 pc)
{
    switch (o) {
    case O::None:
        break;
    case O::Rs:
        appendRegister(iopRegs.gpr[iopRs(code)], gprNames[iopRs(code)]);
        break;
    case O::Rt:
        appendRegister(iopRegs.gpr[iopRt(code)], gprNames[iopRt(code)]);
        break;
    case O::Rd:
        appendRegister(iopRegs.gpr[iopRd(code)], gprNames[iopRd(code)]);
        break;
    case O::Hi:
        appendRegister(iopRegs.hi, "hi");
        break;
    case O::Lo:
        appendRegister(iopRegs.lo, "lo");
        break;
    case O::Ra:
        appendRegister(iopRegs.gpr[31], "ra");
        break;
    case O::Imm:
        strAppendFormat(line, " %4.4lx (%ld),", iopImm(code), iopImm(code));
        break;
    case O::Shamt:
        strAppendFormat(line, " %2.2lx (%ld),", iopSa(code), iopSa(code));
        break;
    case O::BTarget:
        // The offset counts words from the instruction after the branch: at pc 0x1000 an offset of
        // 3 gives 0x1000 + 4 + 12 = 0x1010.
        strAppendFormat(line, " %8.8lx,", pc + 4 + (iopSimm(code) << 2));
        break;
    case O::JTarget:
        strAppendFormat(line, " %8.8lx,", iopJumpTarget(pc, code));
        break;
    case O::Mem:
        // Shows the offset, then the base register's value and name. The two are not added, so the
        // effective address does not appear.
        strAppendFormat(line, " %4.4lx (%8.8lx (%s)),", iopImm(code), iopRegs.gpr[iopRs(code)],
                        gprNames[iopRs(code)]);
        break;
    case O::C0:
        appendRegister(iopRegs.cp0[iopRd(code)], cop0RegNames[iopRd(code)]);
        break;
    }
}

// The line ends at 1023 characters, which no form reaches.
const char* finish()
{
    // One byte is held back for the terminator, so at most 1023 characters are copied.
    const size_t n = line.size() < sizeof lineText - 1 ? line.size() : sizeof lineText - 1;
    std::memcpy(lineText, line.data(), n);
    lineText[n] = 0;
    return lineText;
}

const char* render(const Row& row, u32 code, u32 pc)
{
    strFormat(line, "%8.8lx %8.8lx:", pc, code);
    // The whole word must be zero. A shift that merely targets register 0 still prints as SLL with
    // its operands.
    if (row.kind == Kind::NopForZero && code == 0) {
        strAppendFormat(line, " %-7s,", "NOP");
        return finish();
    }
    strAppendFormat(line, " %-7s,", row.mnemonic);
    for (Opd o : row.ops)
        appendOperand(o, code, pc);
    return finish();
}

// Gives each row a plain function with the R3000ATraceFn signature. The row is fixed by the
// template arguments, so a table needs only a pointer and no extra context.
template <const auto& Rows, size_t I> struct Own {
    static const char* run(u32 code, u32 pc) { return render(Rows[I], code, pc); }
};

// BadOp is handed over as the routine for indexes that no slot defines.
template <const auto& Rows> constexpr auto routinesOf()
{
    return TraceRows::routinesOf<R3000ATraceFn, Rows, Own, &BadOp>();
}

// clang-format off
constexpr Slot mainSlots[] = {
    sub(0, SPECIAL), sub(1, REGIMM),
    op(2, "J", {O::JTarget}), op(3, "JAL", {O::JTarget, O::Ra}),
    op(4, "BEQ", {O::Rs, O::Rt, O::BTarget}), op(5, "BNE", {O::Rs, O::Rt, O::BTarget}),
    op(6, "BLEZ", {O::Rs, O::BTarget}), op(7, "BGTZ", {O::Rs, O::BTarget}),
    op(8, "ADDI", {O::Rt, O::Rs, O::Imm}), op(9, "ADDIU", {O::Rt, O::Rs, O::Imm}),
    op(10, "SLTI", {O::Rt, O::Rs, O::Imm}), op(11, "SLTIU", {O::Rt, O::Rs, O::Imm}),
    op(12, "ANDI", {O::Rt, O::Rs, O::Imm}), op(13, "ORI", {O::Rt, O::Rs, O::Imm}),
    op(14, "XORI", {O::Rt, O::Rs, O::Imm}), op(15, "LUI", {O::Rt, O::Imm}),
    sub(16, COP0), sub(18, COP2),
    op(32, "LB", {O::Rt, O::Mem}), op(33, "LH", {O::Rt, O::Mem}), op(34, "LWL", {O::Rt, O::Mem}),
    op(35, "LW", {O::Rt, O::Mem}), op(36, "LBU", {O::Rt, O::Mem}), op(37, "LHU", {O::Rt, O::Mem}),
    op(38, "LWR", {O::Rt, O::Mem}),
    op(40, "SB", {O::Rt, O::Mem}), op(41, "SH", {O::Rt, O::Mem}), op(42, "SWL", {O::Rt, O::Mem}),
    op(43, "SW", {O::Rt, O::Mem}), op(46, "SWR", {O::Rt, O::Mem}),
    // The GTE register these move is shown as the general register of that number.
    op(50, "LWC2", {O::Rt, O::Mem}), op(58, "SWC2", {O::Rt, O::Mem}),
};
constexpr auto mainRows = TraceRows::rowsOf<64>(mainSlots);

// Indexed by the funct field. SLL is the one row with NopForZero, because the zero word decodes to
// main slot 0 and then to slot 0 here.
constexpr Slot specialSlots[] = {
    op(0, "SLL", {O::Rd, O::Rt, O::Shamt}, Kind::NopForZero), op(2, "SRL", {O::Rd, O::Rt, O::Shamt}),
    op(3, "SRA", {O::Rd, O::Rt, O::Shamt}),
    op(4, "SLLV", {O::Rd, O::Rt, O::Rs}), op(6, "SRLV", {O::Rd, O::Rt, O::Rs}), op(7, "SRAV", {O::Rd, O::Rt, O::Rs}),
    op(8, "JR", {O::Rs}), op(9, "JALR", {O::Rs, O::Rd}), op(12, "SYSCALL"), op(13, "BREAK"),
    op(16, "MFHI", {O::Rd, O::Hi}), op(17, "MTHI", {O::Hi, O::Rs}), op(18, "MFLO", {O::Rd, O::Lo}),
    op(19, "MTLO", {O::Lo, O::Rs}),
    op(24, "MULT", {O::Rs, O::Rt}), op(25, "MULTU", {O::Rs, O::Rt}), op(26, "DIV", {O::Rs, O::Rt}),
    op(27, "DIVU", {O::Rs, O::Rt}),
    op(32, "ADD", {O::Rd, O::Rs, O::Rt}), op(33, "ADDU", {O::Rd, O::Rs, O::Rt}), op(34, "SUB", {O::Rd, O::Rs, O::Rt}),
    op(35, "SUBU", {O::Rd, O::Rs, O::Rt}), op(36, "AND", {O::Rd, O::Rs, O::Rt}), op(37, "OR", {O::Rd, O::Rs, O::Rt}),
    op(38, "XOR", {O::Rd, O::Rs, O::Rt}), op(39, "NOR", {O::Rd, O::Rs, O::Rt}), op(42, "SLT", {O::Rd, O::Rs, O::Rt}),
    op(43, "SLTU", {O::Rd, O::Rs, O::Rt}),
};
constexpr auto specialRows = TraceRows::rowsOf<64>(specialSlots);

constexpr Slot regimmSlots[] = {
    op(0, "BLTZ", {O::Rs, O::BTarget}), op(1, "BGEZ", {O::Rs, O::BTarget}),
    op(16, "BLTZAL", {O::Rs, O::BTarget}), op(17, "BGEZAL", {O::Rs, O::BTarget}),
};
constexpr auto regimmRows = TraceRows::rowsOf<32>(regimmSlots);

// Indexed by rs alone. RFE is therefore recognised by rs 16, whatever the low bits of the word
// hold.
constexpr Slot cop0Slots[] = {
    op(0, "MFC0", {O::Rt, O::C0}), op(2, "CFC0", {O::Rt, O::C0}), op(4, "MTC0", {O::C0, O::Rt}),
    op(6, "CTC0", {O::C0, O::Rt}), op(16, "RFE"),
};
constexpr auto cop0Rows = TraceRows::rowsOf<32>(cop0Slots);

// Slot 0 leads on to the register transfers, whose low six bits are zero. For example 0x48020000
// goes from main slot 18 to slot 0 here, then by rs 0 to MFC2.
constexpr Slot cop2Slots[] = {
    sub(0, COP2_BASIC), op(1, "RTPS"), op(6, "NCLIP"), op(12, "OP"), op(16, "DPCS"), op(17, "INTPL"),
    op(18, "MVMVA"), op(19, "NCDS"), op(20, "CDP"), op(22, "NCDT"), op(27, "NCCS"), op(28, "CC"), op(30, "NCS"),
    op(32, "NCT"), op(40, "SQR"), op(41, "DCPL"), op(42, "DPCT"), op(45, "AVSZ3"), op(46, "AVSZ4"),
    op(48, "RTPT"), op(61, "GPF"), op(62, "GPL"), op(63, "NCCT"),
};
constexpr auto cop2Rows = TraceRows::rowsOf<64>(cop2Slots);

constexpr Slot cop2BasicSlots[] = {
    op(0, "MFC2", {O::Rt}), op(2, "CFC2", {O::Rt}), op(4, "MTC2"), op(6, "CTC2"),
};
constexpr auto cop2BasicRows = TraceRows::rowsOf<32>(cop2BasicSlots);
// clang-format on

} // namespace

// The header's extern declaration comes first and gives this constant external linkage, while the
// row arrays it is built from stay private.
constexpr std::array<R3000ATraceFn*, 64> OpcodeTable = routinesOf<mainRows>();

namespace Table
{
// These arrays share their names with the class handlers, so the handlers must write Table:: to
// reach the array instead of themselves.
constexpr std::array<R3000ATraceFn*, 64> SPECIAL = routinesOf<specialRows>();
constexpr std::array<R3000ATraceFn*, 32> REGIMM = routinesOf<regimmRows>();
constexpr std::array<R3000ATraceFn*, 32> COP0 = routinesOf<cop0Rows>();
constexpr std::array<R3000ATraceFn*, 64> COP2 = routinesOf<cop2Rows>();
constexpr std::array<R3000ATraceFn*, 32> COP2_BASIC = routinesOf<cop2BasicRows>();
} // namespace Table

// Keeps the pc and the word on the line so that the encoding can still be looked up. The text is
// longer than the seven-column pad, which then adds nothing.
const char* BadOp(u32 code, u32 pc)
{
    strFormat(line, "%8.8lx %8.8lx:", pc, code);
    strAppendFormat(line, " %-7s,", "*** Bad OP ***");
    return finish();
}

// The six-bit funct field matches the 64 entries, so no range check is needed. The class handlers
// that select by a five-bit field have tables of 32.
const char* SPECIAL(u32 code, u32 pc)
{
    return Table::SPECIAL[iopFunct(code)](code, pc);
}
const char* REGIMM(u32 code, u32 pc)
{
    return Table::REGIMM[iopRt(code)](code, pc);
}
const char* COP0(u32 code, u32 pc)
{
    return Table::COP0[iopRs(code)](code, pc);
}
const char* COP2(u32 code, u32 pc)
{
    return Table::COP2[iopFunct(code)](code, pc);
}
const char* COP2_BASIC(u32 code, u32 pc)
{
    return Table::COP2_BASIC[iopRs(code)](code, pc);
}

} // namespace R3000ATraceDisasm
