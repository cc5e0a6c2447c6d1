// EE instruction words as assembler text: the lower-case mnemonic, a tab and the operands, with
// register names, unsigned hexadecimal numbers and the symbol name of a known branch or jump
// target. The routines sit in the disassembly slots of the EE instruction tables; they render the
// word they are passed and append to the caller's string.
#pragma once

#include <string>
#include <string_view>

#include "Utilities/Dependencies.h"
#include "core/ee/EeOpcodes.h"

// The address of the word being rendered; branch and jump targets are relative to it.
extern u32 disasmPc;

namespace R5900TextDisasm
{

extern const char* const gprNames[32];
extern const char* const cop0Names[32];
extern const char* const fprNames[32];
extern const char* const fcrNames[32];
extern const char* const vfNames[32];
extern const char* const viNames[32];

// "0x%08X" of the target, with the symbol's name and a blank in front when the map knows it.
void appendTarget(u32 target, std::string& output);
// The target of the branch or jump word at disasmPc.
void appendBranchTarget(std::string& output, u32 code);
void appendJumpTarget(std::string& output, u32 code);

// The routines, one per form of operands; a routine shared by several rows takes the mnemonic
// from the row its word decodes to.
EeDisassembleFn mnemonicOnly, rdRsRt, rdRsSpaceRt, rdRtRs, rdRtSa, mmiShift, rsRt, rsOnly, rdOnly, rdRt,
    rdRtUntabbed, rdRs, pmthl, pmfhl, rsImm, rsImmTight, rtRsImm, rtImm, rtOffset, fprOffset, vfOffset,
    rtCop0, rtFpr, rtFcr, fdFsFt, fsFt, fdFs, fdFt, rsRtBranch, rsBranch, branchOnly, jumpOnly;
EeDisassembleFn SLL, JALR, CACHE, BREAK, SYSCALL, PREF, SYNC;
EeDisassembleFn Unknown, MMI_Unknown, COP0_Unknown, COP1_Unknown;

// The COP2 row: VU0 macro instructions in the vector units' syntax.
EeDisassembleFn COP2, COP2_BC2, COP2_SPECIAL1, COP2_SPECIAL2;
// The dest letters of the word in x, y, z, w order, in a buffer every call rewrites.
const char* destText(u32 code);
char fsfLetter(u32 code);
char ftfLetter(u32 code);

struct RoutineOfRow {
    const char* row;
    EeDisassembleFn* routine;
};

// clang-format off
inline constexpr RoutineOfRow routinesOfRows[] = {
    {"SLL", SLL}, {"JALR", JALR}, {"CACHE", CACHE}, {"BREAK", BREAK}, {"SYSCALL", SYSCALL},
    {"PREF", PREF}, {"SYNC", SYNC},
    {"Unknown", Unknown}, {"MMI_Unknown", MMI_Unknown}, {"COP0_Unknown", COP0_Unknown},
    {"COP1_Unknown", COP1_Unknown},
    {"COP2", COP2},
    {"TLBR", mnemonicOnly}, {"TLBWI", mnemonicOnly}, {"TLBWR", mnemonicOnly}, {"TLBP", mnemonicOnly},
    {"ERET", mnemonicOnly}, {"EI", mnemonicOnly}, {"DI", mnemonicOnly},
    {"ADD", rdRsRt}, {"ADDU", rdRsRt}, {"SUB", rdRsRt}, {"SUBU", rdRsRt}, {"AND", rdRsRt}, {"OR", rdRsRt},
    {"XOR", rdRsRt}, {"NOR", rdRsRt}, {"SLT", rdRsRt}, {"SLTU", rdRsRt}, {"DADD", rdRsRt}, {"DADDU", rdRsRt},
    {"DSUB", rdRsRt}, {"DSUBU", rdRsRt}, {"MOVZ", rdRsRt}, {"MOVN", rdRsRt}, {"MULT", rdRsRt},
    {"MULTU", rdRsRt}, {"MULT1", rdRsRt}, {"MULTU1", rdRsRt},
    {"PADDW", rdRsRt}, {"PADDH", rdRsRt}, {"PADDB", rdRsRt}, {"PADDSW", rdRsRt}, {"PADDSH", rdRsRt},
    {"PADDSB", rdRsRt}, {"PADDUW", rdRsRt}, {"PADDUH", rdRsRt}, {"PADDUB", rdRsRt}, {"PSUBW", rdRsRt},
    {"PSUBH", rdRsRt}, {"PSUBB", rdRsRt}, {"PSUBSW", rdRsRt}, {"PSUBSH", rdRsRt}, {"PSUBSB", rdRsRt},
    {"PSUBUW", rdRsRt}, {"PSUBUH", rdRsRt}, {"PSUBUB", rdRsRt}, {"PCGTW", rdRsRt}, {"PCGTH", rdRsRt},
    {"PCGTB", rdRsRt}, {"PCEQW", rdRsRt}, {"PCEQH", rdRsRt}, {"PCEQB", rdRsRt}, {"PMAXW", rdRsRt},
    {"PMAXH", rdRsRt}, {"PMINW", rdRsRt}, {"PMINH", rdRsRt}, {"PADSBH", rdRsRt}, {"PEXTLW", rdRsRt},
    {"PEXTLH", rdRsRt}, {"PEXTLB", rdRsRt}, {"PEXTUW", rdRsRt}, {"PEXTUH", rdRsRt}, {"PEXTUB", rdRsRt},
    {"PPACW", rdRsRt}, {"PPACH", rdRsRt}, {"PPACB", rdRsRt}, {"QFSRV", rdRsRt}, {"PMADDW", rdRsRt},
    {"PMADDUW", rdRsRt}, {"PMSUBW", rdRsRt}, {"PMADDH", rdRsRt}, {"PHMADH", rdRsRt}, {"PMSUBH", rdRsRt},
    {"PHMSBH", rdRsRt}, {"PMULTW", rdRsRt}, {"PMULTUW", rdRsRt}, {"PMULTH", rdRsRt}, {"PINTH", rdRsRt},
    {"PINTEH", rdRsRt}, {"PCPYLD", rdRsRt}, {"PCPYUD", rdRsRt}, {"PAND", rdRsRt}, {"POR", rdRsRt},
    {"PXOR", rdRsRt}, {"PNOR", rdRsRt},
    {"MADD", rdRsSpaceRt}, {"MADDU", rdRsSpaceRt}, {"MADD1", rdRsSpaceRt}, {"MADDU1", rdRsSpaceRt},
    {"SLLV", rdRtRs}, {"SRLV", rdRtRs}, {"SRAV", rdRtRs}, {"DSLLV", rdRtRs}, {"DSRLV", rdRtRs},
    {"DSRAV", rdRtRs}, {"PSLLVW", rdRtRs}, {"PSRLVW", rdRtRs}, {"PSRAVW", rdRtRs},
    {"SRL", rdRtSa}, {"SRA", rdRtSa}, {"DSLL", rdRtSa}, {"DSRL", rdRtSa}, {"DSRA", rdRtSa},
    {"DSLL32", rdRtSa}, {"DSRL32", rdRtSa}, {"DSRA32", rdRtSa},
    {"PSLLH", mmiShift}, {"PSRLH", mmiShift}, {"PSRAH", mmiShift}, {"PSLLW", mmiShift},
    {"PSRLW", mmiShift}, {"PSRAW", mmiShift},
    {"DIV", rsRt}, {"DIVU", rsRt}, {"DIV1", rsRt}, {"DIVU1", rsRt}, {"PDIVW", rsRt}, {"PDIVUW", rsRt},
    {"PDIVBW", rsRt}, {"TGE", rsRt}, {"TGEU", rsRt}, {"TLT", rsRt}, {"TLTU", rsRt}, {"TEQ", rsRt},
    {"TNE", rsRt},
    {"JR", rsOnly}, {"MTHI", rsOnly}, {"MTLO", rsOnly}, {"MTHI1", rsOnly}, {"MTLO1", rsOnly},
    {"PMTHI", rsOnly}, {"PMTLO", rsOnly}, {"MTSA", rsOnly},
    {"MFHI", rdOnly}, {"MFLO", rdOnly}, {"MFHI1", rdOnly}, {"MFLO1", rdOnly}, {"PMFHI", rdOnly},
    {"PMFLO", rdOnly}, {"MFSA", rdOnly},
    {"PEXCW", rdRt}, {"PCPYH", rdRt}, {"PEXCH", rdRt}, {"PROT3W", rdRt}, {"PEXEW", rdRt},
    {"PREVH", rdRt}, {"PEXEH", rdRt}, {"PPAC5", rdRt}, {"PEXT5", rdRt},
    {"PABSH", rdRtUntabbed}, {"PABSW", rdRtUntabbed},
    {"PLZCW", rdRs}, {"PMTHL", pmthl}, {"PMFHL", pmfhl},
    {"TGEI", rsImm}, {"TLTI", rsImm}, {"TEQI", rsImm}, {"TNEI", rsImm}, {"MTSAB", rsImm},
    {"MTSAH", rsImm},
    {"TGEIU", rsImmTight}, {"TLTIU", rsImmTight},
    {"ADDI", rtRsImm}, {"ADDIU", rtRsImm}, {"DADDI", rtRsImm}, {"DADDIU", rtRsImm}, {"SLTI", rtRsImm},
    {"SLTIU", rtRsImm}, {"ANDI", rtRsImm}, {"ORI", rtRsImm}, {"XORI", rtRsImm},
    {"LUI", rtImm},
    {"LB", rtOffset}, {"LBU", rtOffset}, {"LH", rtOffset}, {"LHU", rtOffset}, {"LW", rtOffset},
    {"LWU", rtOffset}, {"LWL", rtOffset}, {"LWR", rtOffset}, {"LD", rtOffset}, {"LDL", rtOffset},
    {"LDR", rtOffset}, {"LQ", rtOffset}, {"SB", rtOffset}, {"SH", rtOffset}, {"SW", rtOffset},
    {"SWL", rtOffset}, {"SWR", rtOffset}, {"SD", rtOffset}, {"SDL", rtOffset}, {"SDR", rtOffset},
    {"SQ", rtOffset},
    {"LWC1", fprOffset}, {"SWC1", fprOffset}, {"LQC2", vfOffset}, {"SQC2", vfOffset},
    {"MFC0", rtCop0}, {"MTC0", rtCop0}, {"MFC1", rtFpr}, {"MTC1", rtFpr}, {"CFC1", rtFcr},
    {"CTC1", rtFcr},
    {"ADD_S", fdFsFt}, {"SUB_S", fdFsFt}, {"MUL_S", fdFsFt}, {"DIV_S", fdFsFt}, {"MAX_S", fdFsFt},
    {"MIN_S", fdFsFt}, {"MADD_S", fdFsFt}, {"MSUB_S", fdFsFt}, {"RSQRT_S", fdFsFt},
    {"ADDA_S", fsFt}, {"SUBA_S", fsFt}, {"MULA_S", fsFt}, {"MADDA_S", fsFt}, {"MSUBA_S", fsFt},
    {"C_F", fsFt}, {"C_EQ", fsFt}, {"C_LT", fsFt}, {"C_LE", fsFt},
    {"MOV_S", fdFs}, {"NEG_S", fdFs}, {"ABS_S", fdFs}, {"CVT_S", fdFs}, {"CVT_W", fdFs},
    {"SQRT_S", fdFt},
    {"BEQ", rsRtBranch}, {"BNE", rsRtBranch}, {"BEQL", rsRtBranch}, {"BNEL", rsRtBranch},
    {"BLEZ", rsBranch}, {"BGTZ", rsBranch}, {"BLEZL", rsBranch}, {"BGTZL", rsBranch},
    {"BLTZ", rsBranch}, {"BGEZ", rsBranch}, {"BLTZL", rsBranch}, {"BGEZL", rsBranch},
    {"BLTZAL", rsBranch}, {"BGEZAL", rsBranch}, {"BLTZALL", rsBranch}, {"BGEZALL", rsBranch},
    {"BC0F", branchOnly}, {"BC0T", branchOnly}, {"BC0FL", branchOnly}, {"BC0TL", branchOnly},
    {"BC1F", branchOnly}, {"BC1T", branchOnly}, {"BC1FL", branchOnly}, {"BC1TL", branchOnly},
    {"J", jumpOnly}, {"JAL", jumpOnly},
};
// clang-format on

// The routine of the instruction-table row with this name. A row without one fails to compile:
// the throw cannot be evaluated while the constant tables are built.
constexpr EeDisassembleFn* routineOfRow(const char* row)
{
    for (const RoutineOfRow& entry : routinesOfRows)
        if (std::string_view(entry.row) == row) return entry.routine;
    throw "an EE table row has no text routine";
}

} // namespace R5900TextDisasm
