/*
 * Turns a 32-bit EE instruction word into the row that describes it: mnemonic, cycle cost,
 * interpreter routine, text routine and, once filled in, recompiler routine. One constant list
 * holds each row once, and name layouts say which row sits in which slot of the decode tables.
 * During static initialisation the rows are copied into those tables, so decoding is plain
 * indexing: the top six bits pick a main slot, and a class row there leads on to a subtable until
 * an instruction row is reached. A recompiler adds its routines afterwards by name, and it changes
 * the table copies, not the constant list.
 */
#include "core/ee/EeOpcodes.h"

#include <cstring>

#include "Utilities/Assertions.h"
#include "core/debug/R5900TextDisasm.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/vu/Cop2.h"

// The tables are writable because they are filled twice: the TableFill objects below copy whole
// rows in, and eeFillRecompileColumn later sets the recompile member of the instruction slots.
// Their sizes follow the field that indexes them, 64 slots for six bits and 32 for five, so a
// masked field cannot run past the end.
EeOpcodeInfo eeOpTable_Main[64];
EeOpcodeInfo eeOpTable_SPECIAL[64];
EeOpcodeInfo eeOpTable_REGIMM[32];
EeOpcodeInfo eeOpTable_MMI[64];
EeOpcodeInfo eeOpTable_MMI0[32];
EeOpcodeInfo eeOpTable_MMI1[32];
EeOpcodeInfo eeOpTable_MMI2[32];
EeOpcodeInfo eeOpTable_MMI3[32];
EeOpcodeInfo eeOpTable_COP0[32];
// Has 32 slots like the other tables indexed by rt, but the decode masks rt with 3, so it reaches
// just the first four.
EeOpcodeInfo eeOpTable_COP0_BC0[32];
EeOpcodeInfo eeOpTable_COP0_C0[64];
EeOpcodeInfo eeOpTable_COP1[32];
EeOpcodeInfo eeOpTable_COP1_BC1[32];
EeOpcodeInfo eeOpTable_COP1_S[64];
EeOpcodeInfo eeOpTable_COP1_W[64];

namespace
{

// How a class row picks its slot: the field of the word that indexes its table.
template <EeOpcodeInfo* Table, u32 Shift, u32 Mask> const EeOpcodeInfo* selectIn()
{
    // Reads the word from cpuRegs.code, so the caller must have stored the current instruction
    // there first. For 0x00851021 the SPECIAL instance takes shift 0 and mask 0x3f, gets 0x21 and
    // returns slot 33, which is ADDU.
    return &Table[(cpuRegs.code >> Shift) & Mask];
}

// Holds the same step twice: as a function for callers that work on cpuRegs.code, and as table,
// shift and mask for eeDecodeWord, which gets its word as an argument. The function pointer
// doubles as the key by which eeDecodeWord finds the entry that belongs to a class row.
struct Subtable {
    EeSelectSubclassFn* select;
    EeOpcodeInfo* table;
    u32 shift;
    u32 mask;
};

// Takes the table, shift and mask once as template arguments and uses them for both the function
// and the data, so the two ways of decoding cannot drift apart.
template <EeOpcodeInfo* Table, u32 Shift, u32 Mask> constexpr Subtable subtable()
{
    // Each instance of selectIn returns a slot of a different table, so its address identifies one
    // class.
    return {selectIn<Table, Shift, Mask>, Table, Shift, Mask};
}

// clang-format off
constexpr Subtable subSPECIAL = subtable<eeOpTable_SPECIAL, 0, 0x3f>();
// REGIMM instructions are told apart by the rt field, bits 16 to 20, since they have no second
// source register. An rt of 17 picks BGEZAL.
constexpr Subtable subREGIMM = subtable<eeOpTable_REGIMM, 16, 0x1f>();
// Bits 0 to 5 of an MMI word name either an instruction or one of the four further classes MMI0 to
// MMI3, which makes this a step that can be followed by another.
constexpr Subtable subMMI = subtable<eeOpTable_MMI, 0, 0x3f>();
// The four MMI subclasses have already used up bits 0 to 5, so they are told apart by the next
// five bits, 6 to 10, where shift instructions keep their shift amount.
constexpr Subtable subMMI0 = subtable<eeOpTable_MMI0, 6, 0x1f>();
constexpr Subtable subMMI1 = subtable<eeOpTable_MMI1, 6, 0x1f>();
constexpr Subtable subMMI2 = subtable<eeOpTable_MMI2, 6, 0x1f>();
constexpr Subtable subMMI3 = subtable<eeOpTable_MMI3, 6, 0x1f>();
// Coprocessor words carry their operation in bits 21 to 25, the place of rs in integer
// instructions. Value 8 leads on to the branches and value 16 to the TLB, ERET, EI and DI group.
constexpr Subtable subCOP0 = subtable<eeOpTable_COP0, 21, 0x1f>();
// With this mask the upper three bits of rt have no effect: an rt of 5 gives 5 & 3 = 1 and decodes
// as BC0T. The COP1 branches below keep all five bits, so there the same rt lands on the unknown
// row.
constexpr Subtable subCOP0BC0 = subtable<eeOpTable_COP0_BC0, 16, 0x03>(); // rt & 3
// ERET is 0x42000018: the top six bits give 16 (COP0), bits 21 to 25 give 16 (COP0_C0), and bits 0
// to 5 give 24, the slot of ERET.
constexpr Subtable subCOP0C0 = subtable<eeOpTable_COP0_C0, 0, 0x3f>();
constexpr Subtable subCOP1 = subtable<eeOpTable_COP1, 21, 0x1f>();
// The full five-bit mask lets rt values from 4 up reach slots that hold COP1_Unknown.
constexpr Subtable subCOP1BC1 = subtable<eeOpTable_COP1_BC1, 16, 0x1f>();
// The single and the word format each have a table of their own, because the same function number
// can mean different things in them: 32 is CVT_S in the word table and unknown in the single one.
constexpr Subtable subCOP1S = subtable<eeOpTable_COP1_S, 0, 0x3f>();
constexpr Subtable subCOP1W = subtable<eeOpTable_COP1_W, 0, 0x3f>();
// clang-format on

// For the decode that does not go through cpuRegs.
constexpr Subtable subtables[] = {
    subSPECIAL, subREGIMM,  subMMI,    subMMI0, subMMI1,    subMMI2,  subMMI3,
    subCOP0,    subCOP0BC0, subCOP0C0, subCOP1, subCOP1BC1, subCOP1S, subCOP1W,
};

// Builds a row with nothing but its name set, at compile time. The empty braces matter: members
// that the callers below do not assign keep their empty value, and a null selectSubclass is what
// marks a row as an instruction.
template <size_t N> constexpr EeOpcodeInfo named(const char (&name)[N])
{
    // N counts the terminating zero of the literal, so a name that passes this check is still
    // terminated inside the field. The strcmp calls on row names depend on that.
    static_assert(N <= sizeof(EeOpcodeInfo::name), "mnemonics fit the name field");
    EeOpcodeInfo row{};
    // Copied character by character because arrays cannot be assigned and strcpy cannot run in a
    // constant expression.
    for (size_t i = 0; i < N; ++i)
        row.name[i] = name[i];
    return row;
}

// Makes an instruction row, the end point of a decode. It leaves recompile unset, since that
// routine comes later from eeFillRecompileColumn, and it leaves selectSubclass null so that
// eeDecodeWord stops here.
template <size_t N>
constexpr EeOpcodeInfo instr(const char (&name)[N], u32 cycles, EeInterpretFn* interpret,
                             EeDisassembleFn* disassemble)
{
    EeOpcodeInfo row = named(name);
    row.cycles = cycles;
    row.interpret = interpret;
    row.disassemble = disassemble;
    return row;
}

// An unknown row is an ordinary instruction row with the cost of a simple integer instruction such
// as ADD. It therefore executes and disassembles through its own routines, and callers of the
// decode need no null check for an unassigned slot. It also means that eeFillRecompileColumn
// expects a translation for it.
template <size_t N>
constexpr EeOpcodeInfo unknownRow(const char (&name)[N], EeInterpretFn* interpret,
                                  EeDisassembleFn* disassemble)
{
    return instr(name, 9, interpret, disassemble);
}

// Makes a row that leads to another table. It has no cycle cost and no routines of its own, so it
// must not be executed or disassembled directly; the decode has to follow selectSubclass first.
template <size_t N> constexpr EeOpcodeInfo classRow(const char (&name)[N], const Subtable& next)
{
    EeOpcodeInfo row = named(name);
    row.selectSubclass = next.select;
    return row;
}

namespace Text = R5900TextDisasm;

} // namespace

// Each row names its text routine; routines shared by several rows take the mnemonic from the row.
constexpr EeOpcodeInfo eeOpcodeInfos[eeOpcodeInfoCount] = {
    // Classes
    classRow("SPECIAL", subSPECIAL),
    classRow("REGIMM", subREGIMM),
    classRow("MMI", subMMI),
    classRow("MMI0", subMMI0),
    classRow("MMI1", subMMI1),
    classRow("MMI2", subMMI2),
    classRow("MMI3", subMMI3),
    classRow("COP0", subCOP0),
    classRow("COP0_BC0", subCOP0BC0),
    classRow("COP0_C0", subCOP0C0),
    classRow("COP1", subCOP1),
    classRow("COP1_BC1", subCOP1BC1),
    classRow("COP1_S", subCOP1S),
    classRow("COP1_W", subCOP1W),
    // Integer
    instr("ADD", 9, EeInterp::ADD, Text::rdRsRt),
    instr("ADDU", 9, EeInterp::ADDU, Text::rdRsRt),
    instr("SUB", 9, EeInterp::SUB, Text::rdRsRt),
    instr("SUBU", 9, EeInterp::SUBU, Text::rdRsRt),
    instr("DADD", 9, EeInterp::DADD, Text::rdRsRt),
    instr("DADDU", 9, EeInterp::DADDU, Text::rdRsRt),
    instr("DSUB", 9, EeInterp::DSUB, Text::rdRsRt),
    instr("DSUBU", 9, EeInterp::DSUBU, Text::rdRsRt),
    instr("AND", 9, EeInterp::AND, Text::rdRsRt),
    instr("OR", 9, EeInterp::OR, Text::rdRsRt),
    instr("XOR", 9, EeInterp::XOR, Text::rdRsRt),
    instr("NOR", 9, EeInterp::NOR, Text::rdRsRt),
    instr("SLT", 9, EeInterp::SLT, Text::rdRsRt),
    instr("SLTU", 9, EeInterp::SLTU, Text::rdRsRt),
    instr("ADDI", 9, EeInterp::ADDI, Text::rtRsImm),
    instr("ADDIU", 9, EeInterp::ADDIU, Text::rtRsImm),
    instr("DADDI", 9, EeInterp::DADDI, Text::rtRsImm),
    instr("DADDIU", 9, EeInterp::DADDIU, Text::rtRsImm),
    instr("SLTI", 9, EeInterp::SLTI, Text::rtRsImm),
    instr("SLTIU", 9, EeInterp::SLTIU, Text::rtRsImm),
    instr("ANDI", 9, EeInterp::ANDI, Text::rtRsImm),
    instr("ORI", 9, EeInterp::ORI, Text::rtRsImm),
    instr("XORI", 9, EeInterp::XORI, Text::rtRsImm),
    instr("LUI", 9, EeInterp::LUI, Text::rtImm),
    instr("SLL", 9, EeInterp::SLL, Text::SLL),
    instr("SRL", 9, EeInterp::SRL, Text::rdRtSa),
    instr("SRA", 9, EeInterp::SRA, Text::rdRtSa),
    instr("SLLV", 9, EeInterp::SLLV, Text::rdRtRs),
    instr("SRLV", 9, EeInterp::SRLV, Text::rdRtRs),
    instr("SRAV", 9, EeInterp::SRAV, Text::rdRtRs),
    instr("DSLL", 9, EeInterp::DSLL, Text::rdRtSa),
    instr("DSRL", 9, EeInterp::DSRL, Text::rdRtSa),
    instr("DSRA", 9, EeInterp::DSRA, Text::rdRtSa),
    instr("DSLL32", 9, EeInterp::DSLL32, Text::rdRtSa),
    instr("DSRL32", 9, EeInterp::DSRL32, Text::rdRtSa),
    instr("DSRA32", 9, EeInterp::DSRA32, Text::rdRtSa),
    instr("DSLLV", 9, EeInterp::DSLLV, Text::rdRtRs),
    instr("DSRLV", 9, EeInterp::DSRLV, Text::rdRtRs),
    instr("DSRAV", 9, EeInterp::DSRAV, Text::rdRtRs),
    instr("MOVZ", 9, EeInterp::MOVZ, Text::rdRsRt),
    instr("MOVN", 9, EeInterp::MOVN, Text::rdRsRt),
    instr("MFSA", 9, EeInterp::MFSA, Text::rdOnly),
    instr("MTSA", 9, EeInterp::MTSA, Text::rsOnly),
    instr("MTSAB", 9, EeInterp::MTSAB, Text::rsImm),
    instr("MTSAH", 9, EeInterp::MTSAH, Text::rsImm),
    // MultDiv
    instr("MFHI", 9, EeInterp::MFHI, Text::rdOnly),
    instr("MTHI", 9, EeInterp::MTHI, Text::rsOnly),
    instr("MFLO", 9, EeInterp::MFLO, Text::rdOnly),
    instr("MTLO", 9, EeInterp::MTLO, Text::rsOnly),
    instr("MULT", 16, EeInterp::MULT, Text::rdRsRt),
    instr("MULTU", 16, EeInterp::MULTU, Text::rdRsRt),
    instr("DIV", 112, EeInterp::DIV, Text::rsRt),
    instr("DIVU", 112, EeInterp::DIVU, Text::rsRt),
    instr("MFHI1", 9, EeInterp::MFHI1, Text::rdOnly),
    instr("MTHI1", 9, EeInterp::MTHI1, Text::rsOnly),
    instr("MFLO1", 9, EeInterp::MFLO1, Text::rdOnly),
    instr("MTLO1", 9, EeInterp::MTLO1, Text::rsOnly),
    instr("MULT1", 16, EeInterp::MULT1, Text::rdRsRt),
    instr("MULTU1", 16, EeInterp::MULTU1, Text::rdRsRt),
    instr("DIV1", 112, EeInterp::DIV1, Text::rsRt),
    instr("DIVU1", 112, EeInterp::DIVU1, Text::rsRt),
    instr("MADD", 16, EeInterp::MADD, Text::rdRsSpaceRt),
    instr("MADDU", 16, EeInterp::MADDU, Text::rdRsSpaceRt),
    instr("MADD1", 16, EeInterp::MADD1, Text::rdRsSpaceRt),
    instr("MADDU1", 16, EeInterp::MADDU1, Text::rdRsSpaceRt),
    // LoadStore
    instr("LB", 14, EeInterp::LB, Text::rtOffset),
    instr("LBU", 14, EeInterp::LBU, Text::rtOffset),
    instr("LH", 14, EeInterp::LH, Text::rtOffset),
    instr("LHU", 14, EeInterp::LHU, Text::rtOffset),
    instr("LW", 14, EeInterp::LW, Text::rtOffset),
    instr("LWU", 14, EeInterp::LWU, Text::rtOffset),
    instr("LWL", 14, EeInterp::LWL, Text::rtOffset),
    instr("LWR", 14, EeInterp::LWR, Text::rtOffset),
    instr("LD", 14, EeInterp::LD, Text::rtOffset),
    instr("LDL", 14, EeInterp::LDL, Text::rtOffset),
    instr("LDR", 14, EeInterp::LDR, Text::rtOffset),
    instr("LQ", 14, EeInterp::LQ, Text::rtOffset),
    instr("SB", 14, EeInterp::SB, Text::rtOffset),
    instr("SH", 14, EeInterp::SH, Text::rtOffset),
    instr("SW", 14, EeInterp::SW, Text::rtOffset),
    instr("SWL", 14, EeInterp::SWL, Text::rtOffset),
    instr("SWR", 14, EeInterp::SWR, Text::rtOffset),
    instr("SD", 14, EeInterp::SD, Text::rtOffset),
    instr("SDL", 14, EeInterp::SDL, Text::rtOffset),
    instr("SDR", 14, EeInterp::SDR, Text::rtOffset),
    instr("SQ", 14, EeInterp::SQ, Text::rtOffset),
    // Traps
    instr("TGE", 11, EeInterp::TGE, Text::rsRt),
    instr("TGEU", 11, EeInterp::TGEU, Text::rsRt),
    instr("TLT", 11, EeInterp::TLT, Text::rsRt),
    instr("TLTU", 11, EeInterp::TLTU, Text::rsRt),
    instr("TEQ", 11, EeInterp::TEQ, Text::rsRt),
    instr("TNE", 11, EeInterp::TNE, Text::rsRt),
    instr("TGEI", 11, EeInterp::TGEI, Text::rsImm),
    instr("TGEIU", 11, EeInterp::TGEIU, Text::rsImmTight),
    instr("TLTI", 11, EeInterp::TLTI, Text::rsImm),
    instr("TLTIU", 11, EeInterp::TLTIU, Text::rsImmTight),
    instr("TEQI", 11, EeInterp::TEQI, Text::rsImm),
    instr("TNEI", 11, EeInterp::TNEI, Text::rsImm),
    instr("SYSCALL", 9, EeInterp::SYSCALL, Text::SYSCALL),
    instr("BREAK", 9, EeInterp::BREAK, Text::BREAK),
    // Cache
    instr("SYNC", 9, EeInterp::SYNC, Text::SYNC),
    instr("PREF", 9, EeInterp::PREF, Text::PREF),
    instr("CACHE", 9, EeInterp::CACHE, Text::CACHE),
    // Branches
    instr("J", 9, EeInterp::J, Text::jumpOnly),
    instr("JAL", 9, EeInterp::JAL, Text::jumpOnly),
    instr("JR", 9, EeInterp::JR, Text::rsOnly),
    instr("JALR", 9, EeInterp::JALR, Text::JALR),
    instr("BEQ", 11, EeInterp::BEQ, Text::rsRtBranch),
    instr("BNE", 11, EeInterp::BNE, Text::rsRtBranch),
    instr("BLEZ", 11, EeInterp::BLEZ, Text::rsBranch),
    instr("BGTZ", 11, EeInterp::BGTZ, Text::rsBranch),
    instr("BEQL", 11, EeInterp::BEQL, Text::rsRtBranch),
    instr("BNEL", 11, EeInterp::BNEL, Text::rsRtBranch),
    instr("BLEZL", 11, EeInterp::BLEZL, Text::rsBranch),
    instr("BGTZL", 11, EeInterp::BGTZL, Text::rsBranch),
    instr("BLTZ", 11, EeInterp::BLTZ, Text::rsBranch),
    instr("BGEZ", 11, EeInterp::BGEZ, Text::rsBranch),
    instr("BLTZL", 11, EeInterp::BLTZL, Text::rsBranch),
    instr("BGEZL", 11, EeInterp::BGEZL, Text::rsBranch),
    instr("BLTZAL", 11, EeInterp::BLTZAL, Text::rsBranch),
    instr("BGEZAL", 11, EeInterp::BGEZAL, Text::rsBranch),
    instr("BLTZALL", 11, EeInterp::BLTZALL, Text::rsBranch),
    instr("BGEZALL", 11, EeInterp::BGEZALL, Text::rsBranch),
    // Mmi
    instr("PLZCW", 14, EeInterp::PLZCW, Text::rdRs),
    instr("PMFHL", 14, EeInterp::PMFHL, Text::pmfhl),
    instr("PMTHL", 14, EeInterp::PMTHL, Text::pmthl),
    instr("PSLLH", 14, EeInterp::PSLLH, Text::mmiShift),
    instr("PSRLH", 14, EeInterp::PSRLH, Text::mmiShift),
    instr("PSRAH", 14, EeInterp::PSRAH, Text::mmiShift),
    instr("PSLLW", 14, EeInterp::PSLLW, Text::mmiShift),
    instr("PSRLW", 14, EeInterp::PSRLW, Text::mmiShift),
    instr("PSRAW", 14, EeInterp::PSRAW, Text::mmiShift),
    instr("PADDW", 14, EeInterp::PADDW, Text::rdRsRt),
    instr("PSUBW", 14, EeInterp::PSUBW, Text::rdRsRt),
    instr("PCGTW", 14, EeInterp::PCGTW, Text::rdRsRt),
    instr("PMAXW", 14, EeInterp::PMAXW, Text::rdRsRt),
    instr("PADDH", 14, EeInterp::PADDH, Text::rdRsRt),
    instr("PSUBH", 14, EeInterp::PSUBH, Text::rdRsRt),
    instr("PCGTH", 14, EeInterp::PCGTH, Text::rdRsRt),
    instr("PMAXH", 14, EeInterp::PMAXH, Text::rdRsRt),
    instr("PADDB", 14, EeInterp::PADDB, Text::rdRsRt),
    instr("PSUBB", 14, EeInterp::PSUBB, Text::rdRsRt),
    instr("PCGTB", 14, EeInterp::PCGTB, Text::rdRsRt),
    instr("PADDSW", 14, EeInterp::PADDSW, Text::rdRsRt),
    instr("PSUBSW", 14, EeInterp::PSUBSW, Text::rdRsRt),
    instr("PEXTLW", 14, EeInterp::PEXTLW, Text::rdRsRt),
    instr("PPACW", 14, EeInterp::PPACW, Text::rdRsRt),
    instr("PADDSH", 14, EeInterp::PADDSH, Text::rdRsRt),
    instr("PSUBSH", 14, EeInterp::PSUBSH, Text::rdRsRt),
    instr("PEXTLH", 14, EeInterp::PEXTLH, Text::rdRsRt),
    instr("PPACH", 14, EeInterp::PPACH, Text::rdRsRt),
    instr("PADDSB", 14, EeInterp::PADDSB, Text::rdRsRt),
    instr("PSUBSB", 14, EeInterp::PSUBSB, Text::rdRsRt),
    instr("PEXTLB", 14, EeInterp::PEXTLB, Text::rdRsRt),
    instr("PPACB", 14, EeInterp::PPACB, Text::rdRsRt),
    instr("PEXT5", 14, EeInterp::PEXT5, Text::rdRt),
    instr("PPAC5", 14, EeInterp::PPAC5, Text::rdRt),
    instr("PABSW", 14, EeInterp::PABSW, Text::rdRtUntabbed),
    instr("PCEQW", 14, EeInterp::PCEQW, Text::rdRsRt),
    instr("PMINW", 14, EeInterp::PMINW, Text::rdRsRt),
    instr("PADSBH", 14, EeInterp::PADSBH, Text::rdRsRt),
    instr("PABSH", 14, EeInterp::PABSH, Text::rdRtUntabbed),
    instr("PCEQH", 14, EeInterp::PCEQH, Text::rdRsRt),
    instr("PMINH", 14, EeInterp::PMINH, Text::rdRsRt),
    instr("PCEQB", 14, EeInterp::PCEQB, Text::rdRsRt),
    instr("PADDUW", 14, EeInterp::PADDUW, Text::rdRsRt),
    instr("PSUBUW", 14, EeInterp::PSUBUW, Text::rdRsRt),
    instr("PEXTUW", 14, EeInterp::PEXTUW, Text::rdRsRt),
    instr("PADDUH", 14, EeInterp::PADDUH, Text::rdRsRt),
    instr("PSUBUH", 14, EeInterp::PSUBUH, Text::rdRsRt),
    instr("PEXTUH", 14, EeInterp::PEXTUH, Text::rdRsRt),
    instr("PADDUB", 14, EeInterp::PADDUB, Text::rdRsRt),
    instr("PSUBUB", 14, EeInterp::PSUBUB, Text::rdRsRt),
    instr("PEXTUB", 14, EeInterp::PEXTUB, Text::rdRsRt),
    instr("QFSRV", 14, EeInterp::QFSRV, Text::rdRsRt),
    instr("PMADDW", 24, EeInterp::PMADDW, Text::rdRsRt),
    instr("PSLLVW", 14, EeInterp::PSLLVW, Text::rdRtRs),
    instr("PSRLVW", 14, EeInterp::PSRLVW, Text::rdRtRs),
    instr("PMSUBW", 24, EeInterp::PMSUBW, Text::rdRsRt),
    instr("PMFHI", 24, EeInterp::PMFHI, Text::rdOnly),
    instr("PMFLO", 24, EeInterp::PMFLO, Text::rdOnly),
    instr("PINTH", 14, EeInterp::PINTH, Text::rdRsRt),
    instr("PMULTW", 24, EeInterp::PMULTW, Text::rdRsRt),
    instr("PDIVW", 176, EeInterp::PDIVW, Text::rsRt),
    instr("PCPYLD", 14, EeInterp::PCPYLD, Text::rdRsRt),
    instr("PMADDH", 24, EeInterp::PMADDH, Text::rdRsRt),
    instr("PHMADH", 24, EeInterp::PHMADH, Text::rdRsRt),
    instr("PAND", 14, EeInterp::PAND, Text::rdRsRt),
    instr("PXOR", 14, EeInterp::PXOR, Text::rdRsRt),
    instr("PMSUBH", 24, EeInterp::PMSUBH, Text::rdRsRt),
    instr("PHMSBH", 24, EeInterp::PHMSBH, Text::rdRsRt),
    instr("PEXEH", 14, EeInterp::PEXEH, Text::rdRt),
    instr("PREVH", 14, EeInterp::PREVH, Text::rdRt),
    instr("PMULTH", 24, EeInterp::PMULTH, Text::rdRsRt),
    instr("PDIVBW", 176, EeInterp::PDIVBW, Text::rsRt),
    instr("PEXEW", 14, EeInterp::PEXEW, Text::rdRt),
    instr("PROT3W", 14, EeInterp::PROT3W, Text::rdRt),
    instr("PMADDUW", 24, EeInterp::PMADDUW, Text::rdRsRt),
    instr("PSRAVW", 14, EeInterp::PSRAVW, Text::rdRtRs),
    instr("PMTHI", 14, EeInterp::PMTHI, Text::rsOnly),
    instr("PMTLO", 14, EeInterp::PMTLO, Text::rsOnly),
    instr("PINTEH", 14, EeInterp::PINTEH, Text::rdRsRt),
    instr("PMULTUW", 24, EeInterp::PMULTUW, Text::rdRsRt),
    instr("PDIVUW", 176, EeInterp::PDIVUW, Text::rsRt),
    instr("PCPYUD", 14, EeInterp::PCPYUD, Text::rdRsRt),
    instr("POR", 14, EeInterp::POR, Text::rdRsRt),
    instr("PNOR", 14, EeInterp::PNOR, Text::rdRsRt),
    instr("PEXCH", 14, EeInterp::PEXCH, Text::rdRt),
    instr("PCPYH", 14, EeInterp::PCPYH, Text::rdRt),
    instr("PEXCW", 14, EeInterp::PEXCW, Text::rdRt),
    // Cop0
    instr("MFC0", 7, EeInterp::MFC0, Text::rtCop0),
    instr("MTC0", 7, EeInterp::MTC0, Text::rtCop0),
    instr("BC0F", 11, EeInterp::BC0F, Text::branchOnly),
    instr("BC0T", 11, EeInterp::BC0T, Text::branchOnly),
    instr("BC0FL", 11, EeInterp::BC0FL, Text::branchOnly),
    instr("BC0TL", 11, EeInterp::BC0TL, Text::branchOnly),
    instr("TLBR", 7, EeInterp::TLBR, Text::mnemonicOnly),
    instr("TLBWI", 7, EeInterp::TLBWI, Text::mnemonicOnly),
    instr("TLBWR", 7, EeInterp::TLBWR, Text::mnemonicOnly),
    instr("TLBP", 7, EeInterp::TLBP, Text::mnemonicOnly),
    instr("ERET", 7, EeInterp::ERET, Text::mnemonicOnly),
    instr("EI", 7, EeInterp::EI, Text::mnemonicOnly),
    instr("DI", 7, EeInterp::DI, Text::mnemonicOnly),
    // Fpu
    instr("LWC1", 14, EeInterp::LWC1, Text::fprOffset),
    instr("SWC1", 14, EeInterp::SWC1, Text::fprOffset),
    instr("MFC1", 7, EeInterp::MFC1, Text::rtFpr),
    instr("CFC1", 7, EeInterp::CFC1, Text::rtFcr),
    instr("MTC1", 7, EeInterp::MTC1, Text::rtFpr),
    instr("CTC1", 7, EeInterp::CTC1, Text::rtFcr),
    instr("BC1F", 11, EeInterp::BC1F, Text::branchOnly),
    instr("BC1T", 11, EeInterp::BC1T, Text::branchOnly),
    instr("BC1FL", 11, EeInterp::BC1FL, Text::branchOnly),
    instr("BC1TL", 11, EeInterp::BC1TL, Text::branchOnly),
    instr("ADD_S", 7, EeInterp::ADD_S, Text::fdFsFt),
    instr("SUB_S", 7, EeInterp::SUB_S, Text::fdFsFt),
    instr("MUL_S", 32, EeInterp::MUL_S, Text::fdFsFt),
    instr("DIV_S", 48, EeInterp::DIV_S, Text::fdFsFt),
    instr("SQRT_S", 48, EeInterp::SQRT_S, Text::fdFt),
    instr("ABS_S", 7, EeInterp::ABS_S, Text::fdFs),
    instr("MOV_S", 7, EeInterp::MOV_S, Text::fdFs),
    instr("NEG_S", 7, EeInterp::NEG_S, Text::fdFs),
    instr("RSQRT_S", 64, EeInterp::RSQRT_S, Text::fdFsFt),
    instr("ADDA_S", 7, EeInterp::ADDA_S, Text::fsFt),
    instr("SUBA_S", 7, EeInterp::SUBA_S, Text::fsFt),
    instr("MULA_S", 32, EeInterp::MULA_S, Text::fsFt),
    instr("MADD_S", 32, EeInterp::MADD_S, Text::fdFsFt),
    instr("MSUB_S", 32, EeInterp::MSUB_S, Text::fdFsFt),
    instr("MADDA_S", 32, EeInterp::MADDA_S, Text::fsFt),
    instr("MSUBA_S", 32, EeInterp::MSUBA_S, Text::fsFt),
    instr("CVT_W", 7, EeInterp::CVT_W, Text::fdFs),
    instr("MAX_S", 7, EeInterp::MAX_S, Text::fdFsFt),
    instr("MIN_S", 7, EeInterp::MIN_S, Text::fdFsFt),
    instr("C_F", 7, EeInterp::C_F, Text::fsFt),
    instr("C_EQ", 7, EeInterp::C_EQ, Text::fsFt),
    instr("C_LT", 7, EeInterp::C_LT, Text::fsFt),
    instr("C_LE", 7, EeInterp::C_LE, Text::fsFt),
    instr("CVT_S", 7, EeInterp::CVT_S, Text::fdFs),
    // Cop2
    instr("COP2", 9, EeInterp::COP2, Text::COP2),
    instr("LQC2", 14, LQC2, Text::vfOffset),
    instr("SQC2", 14, SQC2, Text::vfOffset),
    // Unknown
    unknownRow("Unknown", EeInterp::Unknown, Text::Unknown),
    unknownRow("MMI_Unknown", EeInterp::MMI_Unknown, Text::MMI_Unknown),
    unknownRow("COP0_Unknown", EeInterp::COP0_Unknown, Text::COP0_Unknown),
    unknownRow("COP1_Unknown", EeInterp::COP1_Unknown, Text::COP1_Unknown),
};

namespace
{

// The tables as the R5900 manuals draw them: eight slots per line, empty slots (null) hold the
// table's unknown row.
// clang-format off
const char* const mainLayout[64] = {
    "SPECIAL", "REGIMM",  "J",      "JAL",    "BEQ",    "BNE",    "BLEZ",   "BGTZ",
    "ADDI",    "ADDIU",   "SLTI",   "SLTIU",  "ANDI",   "ORI",    "XORI",   "LUI",
    "COP0",    "COP1",    "COP2",   nullptr,  "BEQL",   "BNEL",   "BLEZL",  "BGTZL",
    "DADDI",   "DADDIU",  "LDL",    "LDR",    "MMI",    nullptr,  "LQ",     "SQ",
    "LB",      "LH",      "LWL",    "LW",     "LBU",    "LHU",    "LWR",    "LWU",
    "SB",      "SH",      "SWL",    "SW",     "SDL",    "SDR",    "SWR",    "CACHE",
    nullptr,   "LWC1",    nullptr,  "PREF",   nullptr,  nullptr,  "LQC2",   "LD",
    nullptr,   "SWC1",    nullptr,  nullptr,  nullptr,  nullptr,  "SQC2",   "SD",
};

// Indexed by bits 0 to 5. Slot 0 is SLL, so a word of all zeros, the usual MIPS no-operation,
// decodes to SLL through SPECIAL.
const char* const specialLayout[64] = {
    "SLL",     nullptr,   "SRL",    "SRA",    "SLLV",   nullptr,  "SRLV",   "SRAV",
    "JR",      "JALR",    "MOVZ",   "MOVN",   "SYSCALL","BREAK",  nullptr,  "SYNC",
    "MFHI",    "MTHI",    "MFLO",   "MTLO",   "DSLLV",  nullptr,  "DSRLV",  "DSRAV",
    "MULT",    "MULTU",   "DIV",    "DIVU",   nullptr,  nullptr,  nullptr,  nullptr,
    "ADD",     "ADDU",    "SUB",    "SUBU",   "AND",    "OR",     "XOR",    "NOR",
    "MFSA",    "MTSA",    "SLT",    "SLTU",   "DADD",   "DADDU",  "DSUB",   "DSUBU",
    "TGE",     "TGEU",    "TLT",    "TLTU",   "TEQ",    nullptr,  "TNE",    nullptr,
    "DSLL",    nullptr,   "DSRL",   "DSRA",   "DSLL32", nullptr,  "DSRL32", "DSRA32",
};

// Indexed by rt. Among the branches, adding 2 gives the likely form and adding 16 the linking
// form: BLTZ is 0, BLTZL 2, BLTZAL 16 and BLTZALL 18.
const char* const regimmLayout[32] = {
    "BLTZ",    "BGEZ",    "BLTZL",  "BGEZL",  nullptr,  nullptr,  nullptr,  nullptr,
    "TGEI",    "TGEIU",   "TLTI",   "TLTIU",  "TEQI",   nullptr,  "TNEI",   nullptr,
    "BLTZAL",  "BGEZAL",  "BLTZALL","BGEZALL",nullptr,  nullptr,  nullptr,  nullptr,
    "MTSAB",   "MTSAH",   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

// The subclasses are not in numeric order: MMI0 is slot 8, MMI2 slot 9, MMI1 slot 40 and MMI3 slot
// 41. The instructions for the second HI/LO pair use the numbers of their SPECIAL counterparts,
// for example MULT1 at 24 like MULT, and MFHI1 at 16 like MFHI.
const char* const mmiLayout[64] = {
    "MADD",    "MADDU",   nullptr,  nullptr,  "PLZCW",  nullptr,  nullptr,  nullptr,
    "MMI0",    "MMI2",    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "MFHI1",   "MTHI1",   "MFLO1",  "MTLO1",  nullptr,  nullptr,  nullptr,  nullptr,
    "MULT1",   "MULTU1",  "DIV1",   "DIVU1",  nullptr,  nullptr,  nullptr,  nullptr,
    "MADD1",   "MADDU1",  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "MMI1",    "MMI3",    nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "PMFHL",   "PMTHL",   nullptr,  nullptr,  "PSLLH",  nullptr,  "PSRLH",  "PSRAH",
    nullptr,   nullptr,   nullptr,  nullptr,  "PSLLW",  nullptr,  "PSRLW",  "PSRAW",
};

// The element width advances in steps of four slots: PADDW is 0, PADDH 4 and PADDB 8. The
// saturating forms repeat this 16 slots further on, at 16, 20 and 24.
const char* const mmi0Layout[32] = {
    "PADDW",   "PSUBW",   "PCGTW",  "PMAXW",  "PADDH",  "PSUBH",  "PCGTH",  "PMAXH",
    "PADDB",   "PSUBB",   "PCGTB",  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "PADDSW",  "PSUBSW",  "PEXTLW", "PPACW",  "PADDSH", "PSUBSH", "PEXTLH", "PPACH",
    "PADDSB",  "PSUBSB",  "PEXTLB", "PPACB",  nullptr,  nullptr,  "PEXT5",  "PPAC5",
};

// Slots 16 to 26 mirror those of MMI0, with unsigned saturation in place of signed and the upper
// halves in place of the lower: PADDUW stands where PADDSW does, PEXTUW where PEXTLW does.
const char* const mmi1Layout[32] = {
    nullptr,   "PABSW",   "PCEQW",  "PMINW",  "PADSBH", "PABSH",  "PCEQH",  "PMINH",
    nullptr,   nullptr,   "PCEQB",  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "PADDUW",  "PSUBUW",  "PEXTUW", nullptr,  "PADDUH", "PSUBUH", "PEXTUH", nullptr,
    "PADDUB",  "PSUBUB",  "PEXTUB", "QFSRV",  nullptr,  nullptr,  nullptr,  nullptr,
};

// Slot 18 here is PAND. The word 0x70851489 reaches it: its top six bits are 28 (MMI), bits 0 to 5
// are 9 (MMI2), and bits 6 to 10 are 18.
const char* const mmi2Layout[32] = {
    "PMADDW",  nullptr,   "PSLLVW", "PSRLVW", "PMSUBW", nullptr,  nullptr,  nullptr,
    "PMFHI",   "PMFLO",   "PINTH",  nullptr,  "PMULTW", "PDIVW",  "PCPYLD", nullptr,
    "PMADDH",  "PHMADH",  "PAND",   "PXOR",   "PMSUBH", "PHMSBH", nullptr,  nullptr,
    nullptr,   nullptr,   "PEXEH",  "PREVH",  "PMULTH", "PDIVBW", "PEXEW",  "PROT3W",
};

// Many slots pair with MMI2: PMADDUW with PMADDW at 0, PMTHI with PMFHI at 8, PDIVUW with PDIVW at
// 13, POR with PAND at 18. A row moved between the two layouts would still look plausible, so
// check the class as well as the slot.
const char* const mmi3Layout[32] = {
    "PMADDUW", nullptr,   nullptr,  "PSRAVW", nullptr,  nullptr,  nullptr,  nullptr,
    "PMTHI",   "PMTLO",   "PINTEH", nullptr,  "PMULTUW","PDIVUW", "PCPYUD", nullptr,
    nullptr,   nullptr,   "POR",    "PNOR",   nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   "PEXCH",  "PCPYH",  nullptr,  nullptr,  "PEXCW",  nullptr,
};

// Just slot 16 leads to COP0_C0. Values 17 to 31 of the field are not folded onto it and give
// COP0_Unknown.
const char* const cop0Layout[32] = {
    "MFC0",    nullptr,   nullptr,  nullptr,  "MTC0",   nullptr,  nullptr,  nullptr,
    "COP0_BC0",nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "COP0_C0", nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

// The array is declared with 32 entries, so the 28 that are not written out are null pointers and
// become the unknown row like explicit nullptr entries.
const char* const cop0Bc0Layout[32] = {
    "BC0F",    "BC0T",    "BC0FL",  "BC0TL",
};

// Indexed by bits 0 to 5. The slots are sparse, so keep the empty lines: each stands for eight
// numbers, and dropping one would move ERET from 24 and EI and DI from 56 and 57.
const char* const cop0C0Layout[64] = {
    nullptr,   "TLBR",    "TLBWI",  nullptr,  nullptr,  nullptr,  "TLBWR",  nullptr,
    "TLBP",    nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "ERET",    nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "EI",      "DI",      nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

// Slots 0, 2, 4 and 6 move data between the register files, 8 holds the branches, and 16 and 20
// select the operand format, single or word.
const char* const cop1Layout[32] = {
    "MFC1",    nullptr,   "CFC1",   nullptr,  "MTC1",   nullptr,  "CTC1",   nullptr,
    "COP1_BC1",nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "COP1_S",  nullptr,   nullptr,  nullptr,  "COP1_W", nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

// The order is the same as for COP0: bit 0 of rt selects branch on true, bit 1 the likely form.
const char* const cop1Bc1Layout[32] = {
    "BC1F",    "BC1T",    "BC1FL",  "BC1TL",
};

// Seven lines cover slots 0 to 55; the last eight are null through the array's declared size. The
// comparisons take even slots from 48 on: C_F 48, C_EQ 50, C_LT 52 and C_LE 54.
const char* const cop1SLayout[64] = {
    "ADD_S",   "SUB_S",   "MUL_S",  "DIV_S",  "SQRT_S", "ABS_S",  "MOV_S",  "NEG_S",
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  "RSQRT_S",nullptr,
    "ADDA_S",  "SUBA_S",  "MULA_S", nullptr,  "MADD_S", "MSUB_S", "MADDA_S","MSUBA_S",
    nullptr,   nullptr,   nullptr,  nullptr,  "CVT_W",  nullptr,  nullptr,  nullptr,
    "MAX_S",   "MIN_S",   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "C_F",     nullptr,   "C_EQ",   nullptr,  "C_LT",   nullptr,  "C_LE",   nullptr,
};

// CVT_S is the one instruction in this format. The four empty lines before it put it at slot 32.
const char* const cop1WLayout[64] = {
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "CVT_S",
};
// clang-format on

const EeOpcodeInfo& rowNamed(const char* name)
{
    // A linear search that returns the first match, so row names must be unique: a second row with
    // the same name could never be placed in a table. The list is constexpr and thus complete
    // before any dynamic initialiser runs, which lets the TableFill objects use it. The cost is
    // paid at start-up, not while decoding.
    for (const EeOpcodeInfo& row : eeOpcodeInfos)
        if (std::strcmp(row.name, name) == 0) return row;
    // The comparison is exact, including case and underscores, so a layout that says ADD.S does
    // not find the row ADD_S.
    pxFail("EE table layout names a row that does not exist");
    return eeOpcodeInfos[0];
}

// Runs during static initialisation, before any code can decode a word.
struct TableFill {
    // Both array sizes are deduced from the arguments, so a table and its layout cannot be passed
    // with a wrong length. The object itself stores nothing; its constructor exists for its effect
    // on the table.
    template <size_t Slots, size_t Listed>
    TableFill(EeOpcodeInfo (&table)[Slots], const char* const (&layout)[Listed], const char* unknown)
    {
        // A longer layout would have names that the loop below never places, so it is rejected at
        // compile time.
        static_assert(Listed <= Slots, "a layout lists at most its table's slots");
        // Looked up once per table, before the loop, since many slots may need it.
        const EeOpcodeInfo& unknownRow = rowNamed(unknown);
        for (size_t slot = 0; slot < Slots; ++slot) {
            // Two cases end as null here: a slot the layout marks as empty, and a slot beyond the
            // end of a layout shorter than its table.
            const char* name = slot < Listed ? layout[slot] : nullptr;
            // Copies the whole row. Class rows bring their selectSubclass with them, which links
            // the tables to each other, and an unknown row ends up in many slots as separate
            // copies. Rows must therefore be compared by content, not by address.
            table[slot] = name ? rowNamed(name) : unknownRow;
        }
    }
};

// Objects in one source file are initialised from top to bottom, so these must stay below the
// tables they fill. The order against static objects in other files is not fixed by the language,
// so an initialiser elsewhere must not count on filled tables.
const TableFill fillMain(eeOpTable_Main, mainLayout, "Unknown");
const TableFill fillSpecial(eeOpTable_SPECIAL, specialLayout, "Unknown");
const TableFill fillRegimm(eeOpTable_REGIMM, regimmLayout, "Unknown");
// MMI and its four subclasses share one unknown row, so an unassigned number is reported by the
// MMI routines whichever of the five tables it was found in. The COP0 and COP1 groups below follow
// the same pattern.
const TableFill fillMmi(eeOpTable_MMI, mmiLayout, "MMI_Unknown");
const TableFill fillMmi0(eeOpTable_MMI0, mmi0Layout, "MMI_Unknown");
const TableFill fillMmi1(eeOpTable_MMI1, mmi1Layout, "MMI_Unknown");
const TableFill fillMmi2(eeOpTable_MMI2, mmi2Layout, "MMI_Unknown");
const TableFill fillMmi3(eeOpTable_MMI3, mmi3Layout, "MMI_Unknown");
const TableFill fillCop0(eeOpTable_COP0, cop0Layout, "COP0_Unknown");
const TableFill fillCop0Bc0(eeOpTable_COP0_BC0, cop0Bc0Layout, "COP0_Unknown");
const TableFill fillCop0C0(eeOpTable_COP0_C0, cop0C0Layout, "COP0_Unknown");
const TableFill fillCop1(eeOpTable_COP1, cop1Layout, "COP1_Unknown");
const TableFill fillCop1Bc1(eeOpTable_COP1_BC1, cop1Bc1Layout, "COP1_Unknown");
const TableFill fillCop1S(eeOpTable_COP1_S, cop1SLayout, "COP1_Unknown");
const TableFill fillCop1W(eeOpTable_COP1_W, cop1WLayout, "COP1_Unknown");

} // namespace

// Decodes any word without touching cpuRegs, so it can be used on code that is not being executed.
// The result is never a class row, and it points into the static tables, so the caller does not
// own it and may keep it.
const EeOpcodeInfo* eeDecodeWord(u32 code)
{
    // The word is unsigned, so the shift brings in zeros and the index stays within 0 to 63.
    const EeOpcodeInfo* row = &eeOpTable_Main[code >> 26];
    // The class rows form a tree without loops, so this ends. It takes no pass for ADDI, one for
    // ADDU and two for an MMI0 instruction or ERET.
    while (row->selectSubclass) {
        // Stays null if no entry of subtables has the row's function. Every class added to
        // eeOpcodeInfos must therefore also be added to subtables, because the result is used
        // below without a check.
        const Subtable* next = nullptr;
        // The class function cannot simply be called here, as it would index with cpuRegs.code
        // instead of the word passed in. Its address is used to look up the same table, shift and
        // mask as data.
        for (const Subtable& candidate : subtables)
            if (candidate.select == row->selectSubclass) next = &candidate;
        // For 0x00851021 the main slot is 0, SPECIAL. Its shift 0 and mask 0x3f then give slot
        // 0x21, whose row is ADDU and ends the loop.
        row = &next->table[(code >> next->shift) & next->mask];
    }
    // This is the table's copy of the row, so its recompile member is usable only after
    // eeFillRecompileColumn has run.
    return row;
}

// Joins a recompiler's list of routines to the tables by mnemonic, so the list may be in any
// order. It first checks the list against eeOpcodeInfos and then writes the slots. The pointers
// are copied, so rows need not outlive the call, and a second call replaces the routines of the
// first.
void eeFillRecompileColumn(const EeRecompileRow* rows, size_t count)
{
    // Returns null both for a name that is not listed and for one listed without a routine, so the
    // assertion below catches either.
    const auto routineOf = [rows, count](const char* name) -> EeRecompileFn* {
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0) return rows[i].recompile;
        return nullptr;
    };
    size_t instructions = 0;
    for (const EeOpcodeInfo& row : eeOpcodeInfos) {
        // Class rows are never the result of a decode, so they need no translation and do not
        // count towards the expected total.
        if (row.selectSubclass) continue;
        ++instructions;
        // Covers the unknown rows too: the list must contain Unknown, MMI_Unknown, COP0_Unknown
        // and COP1_Unknown, or their slots would get a null routine.
        pxAssertMsg(routineOf(row.name), "every instruction row has a translation");
    }
    // Complements the check in the loop. Every instruction was found by its own name, so an equal
    // count leaves no room for duplicates or for misspelt extra entries in the list.
    pxAssertMsg(count == instructions, "one translation a row");
    // The parameter is a reference to the array itself, not a pointer, so the range loop knows
    // whether it has 32 or 64 slots.
    const auto fill = [&routineOf](auto& table) {
        // Works on the slots rather than on eeOpcodeInfos because decoding returns slots. Each
        // copy of an unknown row is found by its name and gets the same routine.
        for (EeOpcodeInfo& slot : table)
            if (!slot.selectSubclass) slot.recompile = routineOf(slot.name);
    };
    // A new table needs its own line here; otherwise its instructions would decode normally but
    // keep an unset recompile member.
    fill(eeOpTable_Main);
    fill(eeOpTable_SPECIAL);
    fill(eeOpTable_REGIMM);
    fill(eeOpTable_MMI);
    fill(eeOpTable_MMI0);
    fill(eeOpTable_MMI1);
    fill(eeOpTable_MMI2);
    fill(eeOpTable_MMI3);
    fill(eeOpTable_COP0);
    fill(eeOpTable_COP0_BC0);
    fill(eeOpTable_COP0_C0);
    fill(eeOpTable_COP1);
    fill(eeOpTable_COP1_BC1);
    fill(eeOpTable_COP1_S);
    fill(eeOpTable_COP1_W);
}

// Tells whether a decoded word has no assigned instruction. The word 0x4c000000 has 19 in its top
// six bits, an empty slot of the main layout, so its row gives true.
bool eeIsUnknownRow(const EeOpcodeInfo& row)
{
    // Compares the interpreter routine because it survives the copying into the tables, whereas
    // the row's address differs from slot to slot. A class row has none of these routines and
    // gives false, so pass a fully decoded row. Another unknown row with a routine of its own
    // would have to be added here.
    return row.interpret == EeInterp::Unknown || row.interpret == EeInterp::MMI_Unknown ||
           row.interpret == EeInterp::COP0_Unknown || row.interpret == EeInterp::COP1_Unknown;
}
