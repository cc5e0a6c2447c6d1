#include "core/ee/EeOpcodes.h"

#include <cstring>

#include "Utilities/Assertions.h"
#include "core/debug/R5900TextDisasm.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/vu/Cop2.h"
#include "x86/ee/RecRoutines.h"
#include "x86/microVU/MicroVuMacro.h"

EeOpcodeInfo eeOpTable_Main[64];
EeOpcodeInfo eeOpTable_SPECIAL[64];
EeOpcodeInfo eeOpTable_REGIMM[32];
EeOpcodeInfo eeOpTable_MMI[64];
EeOpcodeInfo eeOpTable_MMI0[32];
EeOpcodeInfo eeOpTable_MMI1[32];
EeOpcodeInfo eeOpTable_MMI2[32];
EeOpcodeInfo eeOpTable_MMI3[32];
EeOpcodeInfo eeOpTable_COP0[32];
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
    return &Table[(cpuRegs.code >> Shift) & Mask];
}

struct Subtable {
    EeSelectSubclassFn* select;
    EeOpcodeInfo* table;
    u32 shift;
    u32 mask;
};

template <EeOpcodeInfo* Table, u32 Shift, u32 Mask> constexpr Subtable subtable()
{
    return {selectIn<Table, Shift, Mask>, Table, Shift, Mask};
}

// clang-format off
constexpr Subtable subSPECIAL = subtable<eeOpTable_SPECIAL, 0, 0x3f>();
constexpr Subtable subREGIMM = subtable<eeOpTable_REGIMM, 16, 0x1f>();
constexpr Subtable subMMI = subtable<eeOpTable_MMI, 0, 0x3f>();
constexpr Subtable subMMI0 = subtable<eeOpTable_MMI0, 6, 0x1f>();
constexpr Subtable subMMI1 = subtable<eeOpTable_MMI1, 6, 0x1f>();
constexpr Subtable subMMI2 = subtable<eeOpTable_MMI2, 6, 0x1f>();
constexpr Subtable subMMI3 = subtable<eeOpTable_MMI3, 6, 0x1f>();
constexpr Subtable subCOP0 = subtable<eeOpTable_COP0, 21, 0x1f>();
constexpr Subtable subCOP0BC0 = subtable<eeOpTable_COP0_BC0, 16, 0x03>(); // rt & 3
constexpr Subtable subCOP0C0 = subtable<eeOpTable_COP0_C0, 0, 0x3f>();
constexpr Subtable subCOP1 = subtable<eeOpTable_COP1, 21, 0x1f>();
constexpr Subtable subCOP1BC1 = subtable<eeOpTable_COP1_BC1, 16, 0x1f>();
constexpr Subtable subCOP1S = subtable<eeOpTable_COP1_S, 0, 0x3f>();
constexpr Subtable subCOP1W = subtable<eeOpTable_COP1_W, 0, 0x3f>();
// clang-format on

// For the decode that does not go through cpuRegs.
constexpr Subtable subtables[] = {
    subSPECIAL, subREGIMM,  subMMI,    subMMI0, subMMI1,    subMMI2,  subMMI3,
    subCOP0,    subCOP0BC0, subCOP0C0, subCOP1, subCOP1BC1, subCOP1S, subCOP1W,
};

template <size_t N> constexpr EeOpcodeInfo named(const char (&name)[N])
{
    static_assert(N <= sizeof(EeOpcodeInfo::name), "mnemonics fit the name field");
    EeOpcodeInfo row{};
    for (size_t i = 0; i < N; ++i)
        row.name[i] = name[i];
    return row;
}

template <size_t N>
constexpr EeOpcodeInfo instr(const char (&name)[N], u32 cycles, EeInterpretFn* interpret,
                             EeDisassembleFn* disassemble, EeRecompileFn* recompile)
{
    EeOpcodeInfo row = named(name);
    row.cycles = cycles;
    row.interpret = interpret;
    row.disassemble = disassemble;
    row.recompile = recompile;
    return row;
}

template <size_t N>
constexpr EeOpcodeInfo unknownRow(const char (&name)[N], EeInterpretFn* interpret,
                                  EeDisassembleFn* disassemble, EeRecompileFn* recompile)
{
    return instr(name, 9, interpret, disassemble, recompile);
}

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
    instr("ADD", 9, EeInterp::ADD, Text::rdRsRt, recADD),
    instr("ADDU", 9, EeInterp::ADDU, Text::rdRsRt, recADDU),
    instr("SUB", 9, EeInterp::SUB, Text::rdRsRt, recSUB),
    instr("SUBU", 9, EeInterp::SUBU, Text::rdRsRt, recSUBU),
    instr("DADD", 9, EeInterp::DADD, Text::rdRsRt, recDADD),
    instr("DADDU", 9, EeInterp::DADDU, Text::rdRsRt, recDADDU),
    instr("DSUB", 9, EeInterp::DSUB, Text::rdRsRt, recDSUB),
    instr("DSUBU", 9, EeInterp::DSUBU, Text::rdRsRt, recDSUBU),
    instr("AND", 9, EeInterp::AND, Text::rdRsRt, recAND),
    instr("OR", 9, EeInterp::OR, Text::rdRsRt, recOR),
    instr("XOR", 9, EeInterp::XOR, Text::rdRsRt, recXOR),
    instr("NOR", 9, EeInterp::NOR, Text::rdRsRt, recNOR),
    instr("SLT", 9, EeInterp::SLT, Text::rdRsRt, recSLT),
    instr("SLTU", 9, EeInterp::SLTU, Text::rdRsRt, recSLTU),
    instr("ADDI", 9, EeInterp::ADDI, Text::rtRsImm, recADDI),
    instr("ADDIU", 9, EeInterp::ADDIU, Text::rtRsImm, recADDIU),
    instr("DADDI", 9, EeInterp::DADDI, Text::rtRsImm, recDADDI),
    instr("DADDIU", 9, EeInterp::DADDIU, Text::rtRsImm, recDADDIU),
    instr("SLTI", 9, EeInterp::SLTI, Text::rtRsImm, recSLTI),
    instr("SLTIU", 9, EeInterp::SLTIU, Text::rtRsImm, recSLTIU),
    instr("ANDI", 9, EeInterp::ANDI, Text::rtRsImm, recANDI),
    instr("ORI", 9, EeInterp::ORI, Text::rtRsImm, recORI),
    instr("XORI", 9, EeInterp::XORI, Text::rtRsImm, recXORI),
    instr("LUI", 9, EeInterp::LUI, Text::rtImm, recLUI),
    instr("SLL", 9, EeInterp::SLL, Text::SLL, recSLL),
    instr("SRL", 9, EeInterp::SRL, Text::rdRtSa, recSRL),
    instr("SRA", 9, EeInterp::SRA, Text::rdRtSa, recSRA),
    instr("SLLV", 9, EeInterp::SLLV, Text::rdRtRs, recSLLV),
    instr("SRLV", 9, EeInterp::SRLV, Text::rdRtRs, recSRLV),
    instr("SRAV", 9, EeInterp::SRAV, Text::rdRtRs, recSRAV),
    instr("DSLL", 9, EeInterp::DSLL, Text::rdRtSa, recDSLL),
    instr("DSRL", 9, EeInterp::DSRL, Text::rdRtSa, recDSRL),
    instr("DSRA", 9, EeInterp::DSRA, Text::rdRtSa, recDSRA),
    instr("DSLL32", 9, EeInterp::DSLL32, Text::rdRtSa, recDSLL32),
    instr("DSRL32", 9, EeInterp::DSRL32, Text::rdRtSa, recDSRL32),
    instr("DSRA32", 9, EeInterp::DSRA32, Text::rdRtSa, recDSRA32),
    instr("DSLLV", 9, EeInterp::DSLLV, Text::rdRtRs, recDSLLV),
    instr("DSRLV", 9, EeInterp::DSRLV, Text::rdRtRs, recDSRLV),
    instr("DSRAV", 9, EeInterp::DSRAV, Text::rdRtRs, recDSRAV),
    instr("MOVZ", 9, EeInterp::MOVZ, Text::rdRsRt, recMOVZ),
    instr("MOVN", 9, EeInterp::MOVN, Text::rdRsRt, recMOVN),
    instr("MFSA", 9, EeInterp::MFSA, Text::rdOnly, recMFSA),
    instr("MTSA", 9, EeInterp::MTSA, Text::rsOnly, recMTSA),
    instr("MTSAB", 9, EeInterp::MTSAB, Text::rsImm, recMTSAB),
    instr("MTSAH", 9, EeInterp::MTSAH, Text::rsImm, recMTSAH),
    // MultDiv
    instr("MFHI", 9, EeInterp::MFHI, Text::rdOnly, recMFHI),
    instr("MTHI", 9, EeInterp::MTHI, Text::rsOnly, recMTHI),
    instr("MFLO", 9, EeInterp::MFLO, Text::rdOnly, recMFLO),
    instr("MTLO", 9, EeInterp::MTLO, Text::rsOnly, recMTLO),
    instr("MULT", 16, EeInterp::MULT, Text::rdRsRt, recMULT),
    instr("MULTU", 16, EeInterp::MULTU, Text::rdRsRt, recMULTU),
    instr("DIV", 112, EeInterp::DIV, Text::rsRt, recDIV),
    instr("DIVU", 112, EeInterp::DIVU, Text::rsRt, recDIVU),
    instr("MFHI1", 9, EeInterp::MFHI1, Text::rdOnly, recMFHI1),
    instr("MTHI1", 9, EeInterp::MTHI1, Text::rsOnly, recMTHI1),
    instr("MFLO1", 9, EeInterp::MFLO1, Text::rdOnly, recMFLO1),
    instr("MTLO1", 9, EeInterp::MTLO1, Text::rsOnly, recMTLO1),
    instr("MULT1", 16, EeInterp::MULT1, Text::rdRsRt, recMULT1),
    instr("MULTU1", 16, EeInterp::MULTU1, Text::rdRsRt, recMULTU1),
    instr("DIV1", 112, EeInterp::DIV1, Text::rsRt, recDIV1),
    instr("DIVU1", 112, EeInterp::DIVU1, Text::rsRt, recDIVU1),
    instr("MADD", 16, EeInterp::MADD, Text::rdRsSpaceRt, recMADD),
    instr("MADDU", 16, EeInterp::MADDU, Text::rdRsSpaceRt, recMADDU),
    instr("MADD1", 16, EeInterp::MADD1, Text::rdRsSpaceRt, recMADD1),
    instr("MADDU1", 16, EeInterp::MADDU1, Text::rdRsSpaceRt, recMADDU1),
    // LoadStore
    instr("LB", 14, EeInterp::LB, Text::rtOffset, recLB),
    instr("LBU", 14, EeInterp::LBU, Text::rtOffset, recLBU),
    instr("LH", 14, EeInterp::LH, Text::rtOffset, recLH),
    instr("LHU", 14, EeInterp::LHU, Text::rtOffset, recLHU),
    instr("LW", 14, EeInterp::LW, Text::rtOffset, recLW),
    instr("LWU", 14, EeInterp::LWU, Text::rtOffset, recLWU),
    instr("LWL", 14, EeInterp::LWL, Text::rtOffset, recLWL),
    instr("LWR", 14, EeInterp::LWR, Text::rtOffset, recLWR),
    instr("LD", 14, EeInterp::LD, Text::rtOffset, recLD),
    instr("LDL", 14, EeInterp::LDL, Text::rtOffset, recLDL),
    instr("LDR", 14, EeInterp::LDR, Text::rtOffset, recLDR),
    instr("LQ", 14, EeInterp::LQ, Text::rtOffset, recLQ),
    instr("SB", 14, EeInterp::SB, Text::rtOffset, recSB),
    instr("SH", 14, EeInterp::SH, Text::rtOffset, recSH),
    instr("SW", 14, EeInterp::SW, Text::rtOffset, recSW),
    instr("SWL", 14, EeInterp::SWL, Text::rtOffset, recSWL),
    instr("SWR", 14, EeInterp::SWR, Text::rtOffset, recSWR),
    instr("SD", 14, EeInterp::SD, Text::rtOffset, recSD),
    instr("SDL", 14, EeInterp::SDL, Text::rtOffset, recSDL),
    instr("SDR", 14, EeInterp::SDR, Text::rtOffset, recSDR),
    instr("SQ", 14, EeInterp::SQ, Text::rtOffset, recSQ),
    // Traps
    instr("TGE", 11, EeInterp::TGE, Text::rsRt, recTGE),
    instr("TGEU", 11, EeInterp::TGEU, Text::rsRt, recTGEU),
    instr("TLT", 11, EeInterp::TLT, Text::rsRt, recTLT),
    instr("TLTU", 11, EeInterp::TLTU, Text::rsRt, recTLTU),
    instr("TEQ", 11, EeInterp::TEQ, Text::rsRt, recTEQ),
    instr("TNE", 11, EeInterp::TNE, Text::rsRt, recTNE),
    instr("TGEI", 11, EeInterp::TGEI, Text::rsImm, recTGEI),
    instr("TGEIU", 11, EeInterp::TGEIU, Text::rsImmTight, recTGEIU),
    instr("TLTI", 11, EeInterp::TLTI, Text::rsImm, recTLTI),
    instr("TLTIU", 11, EeInterp::TLTIU, Text::rsImmTight, recTLTIU),
    instr("TEQI", 11, EeInterp::TEQI, Text::rsImm, recTEQI),
    instr("TNEI", 11, EeInterp::TNEI, Text::rsImm, recTNEI),
    instr("SYSCALL", 9, EeInterp::SYSCALL, Text::SYSCALL, recSYSCALL),
    instr("BREAK", 9, EeInterp::BREAK, Text::BREAK, recBREAK),
    // Cache
    instr("SYNC", 9, EeInterp::SYNC, Text::SYNC, recSYNC),
    instr("PREF", 9, EeInterp::PREF, Text::PREF, recPREF),
    instr("CACHE", 9, EeInterp::CACHE, Text::CACHE, recCACHE),
    // Branches
    instr("J", 9, EeInterp::J, Text::jumpOnly, recJ),
    instr("JAL", 9, EeInterp::JAL, Text::jumpOnly, recJAL),
    instr("JR", 9, EeInterp::JR, Text::rsOnly, recJR),
    instr("JALR", 9, EeInterp::JALR, Text::JALR, recJALR),
    instr("BEQ", 11, EeInterp::BEQ, Text::rsRtBranch, recBEQ),
    instr("BNE", 11, EeInterp::BNE, Text::rsRtBranch, recBNE),
    instr("BLEZ", 11, EeInterp::BLEZ, Text::rsBranch, recBLEZ),
    instr("BGTZ", 11, EeInterp::BGTZ, Text::rsBranch, recBGTZ),
    instr("BEQL", 11, EeInterp::BEQL, Text::rsRtBranch, recBEQL),
    instr("BNEL", 11, EeInterp::BNEL, Text::rsRtBranch, recBNEL),
    instr("BLEZL", 11, EeInterp::BLEZL, Text::rsBranch, recBLEZL),
    instr("BGTZL", 11, EeInterp::BGTZL, Text::rsBranch, recBGTZL),
    instr("BLTZ", 11, EeInterp::BLTZ, Text::rsBranch, recBLTZ),
    instr("BGEZ", 11, EeInterp::BGEZ, Text::rsBranch, recBGEZ),
    instr("BLTZL", 11, EeInterp::BLTZL, Text::rsBranch, recBLTZL),
    instr("BGEZL", 11, EeInterp::BGEZL, Text::rsBranch, recBGEZL),
    instr("BLTZAL", 11, EeInterp::BLTZAL, Text::rsBranch, recBLTZAL),
    instr("BGEZAL", 11, EeInterp::BGEZAL, Text::rsBranch, recBGEZAL),
    instr("BLTZALL", 11, EeInterp::BLTZALL, Text::rsBranch, recBLTZALL),
    instr("BGEZALL", 11, EeInterp::BGEZALL, Text::rsBranch, recBGEZALL),
    // Mmi
    instr("PLZCW", 14, EeInterp::PLZCW, Text::rdRs, recPLZCW),
    instr("PMFHL", 14, EeInterp::PMFHL, Text::pmfhl, recPMFHL),
    instr("PMTHL", 14, EeInterp::PMTHL, Text::pmthl, recPMTHL),
    instr("PSLLH", 14, EeInterp::PSLLH, Text::mmiShift, recPSLLH),
    instr("PSRLH", 14, EeInterp::PSRLH, Text::mmiShift, recPSRLH),
    instr("PSRAH", 14, EeInterp::PSRAH, Text::mmiShift, recPSRAH),
    instr("PSLLW", 14, EeInterp::PSLLW, Text::mmiShift, recPSLLW),
    instr("PSRLW", 14, EeInterp::PSRLW, Text::mmiShift, recPSRLW),
    instr("PSRAW", 14, EeInterp::PSRAW, Text::mmiShift, recPSRAW),
    instr("PADDW", 14, EeInterp::PADDW, Text::rdRsRt, recPADDW),
    instr("PSUBW", 14, EeInterp::PSUBW, Text::rdRsRt, recPSUBW),
    instr("PCGTW", 14, EeInterp::PCGTW, Text::rdRsRt, recPCGTW),
    instr("PMAXW", 14, EeInterp::PMAXW, Text::rdRsRt, recPMAXW),
    instr("PADDH", 14, EeInterp::PADDH, Text::rdRsRt, recPADDH),
    instr("PSUBH", 14, EeInterp::PSUBH, Text::rdRsRt, recPSUBH),
    instr("PCGTH", 14, EeInterp::PCGTH, Text::rdRsRt, recPCGTH),
    instr("PMAXH", 14, EeInterp::PMAXH, Text::rdRsRt, recPMAXH),
    instr("PADDB", 14, EeInterp::PADDB, Text::rdRsRt, recPADDB),
    instr("PSUBB", 14, EeInterp::PSUBB, Text::rdRsRt, recPSUBB),
    instr("PCGTB", 14, EeInterp::PCGTB, Text::rdRsRt, recPCGTB),
    instr("PADDSW", 14, EeInterp::PADDSW, Text::rdRsRt, recPADDSW),
    instr("PSUBSW", 14, EeInterp::PSUBSW, Text::rdRsRt, recPSUBSW),
    instr("PEXTLW", 14, EeInterp::PEXTLW, Text::rdRsRt, recPEXTLW),
    instr("PPACW", 14, EeInterp::PPACW, Text::rdRsRt, recPPACW),
    instr("PADDSH", 14, EeInterp::PADDSH, Text::rdRsRt, recPADDSH),
    instr("PSUBSH", 14, EeInterp::PSUBSH, Text::rdRsRt, recPSUBSH),
    instr("PEXTLH", 14, EeInterp::PEXTLH, Text::rdRsRt, recPEXTLH),
    instr("PPACH", 14, EeInterp::PPACH, Text::rdRsRt, recPPACH),
    instr("PADDSB", 14, EeInterp::PADDSB, Text::rdRsRt, recPADDSB),
    instr("PSUBSB", 14, EeInterp::PSUBSB, Text::rdRsRt, recPSUBSB),
    instr("PEXTLB", 14, EeInterp::PEXTLB, Text::rdRsRt, recPEXTLB),
    instr("PPACB", 14, EeInterp::PPACB, Text::rdRsRt, recPPACB),
    instr("PEXT5", 14, EeInterp::PEXT5, Text::rdRt, recPEXT5),
    instr("PPAC5", 14, EeInterp::PPAC5, Text::rdRt, recPPAC5),
    instr("PABSW", 14, EeInterp::PABSW, Text::rdRtUntabbed, recPABSW),
    instr("PCEQW", 14, EeInterp::PCEQW, Text::rdRsRt, recPCEQW),
    instr("PMINW", 14, EeInterp::PMINW, Text::rdRsRt, recPMINW),
    instr("PADSBH", 14, EeInterp::PADSBH, Text::rdRsRt, recPADSBH),
    instr("PABSH", 14, EeInterp::PABSH, Text::rdRtUntabbed, recPABSH),
    instr("PCEQH", 14, EeInterp::PCEQH, Text::rdRsRt, recPCEQH),
    instr("PMINH", 14, EeInterp::PMINH, Text::rdRsRt, recPMINH),
    instr("PCEQB", 14, EeInterp::PCEQB, Text::rdRsRt, recPCEQB),
    instr("PADDUW", 14, EeInterp::PADDUW, Text::rdRsRt, recPADDUW),
    instr("PSUBUW", 14, EeInterp::PSUBUW, Text::rdRsRt, recPSUBUW),
    instr("PEXTUW", 14, EeInterp::PEXTUW, Text::rdRsRt, recPEXTUW),
    instr("PADDUH", 14, EeInterp::PADDUH, Text::rdRsRt, recPADDUH),
    instr("PSUBUH", 14, EeInterp::PSUBUH, Text::rdRsRt, recPSUBUH),
    instr("PEXTUH", 14, EeInterp::PEXTUH, Text::rdRsRt, recPEXTUH),
    instr("PADDUB", 14, EeInterp::PADDUB, Text::rdRsRt, recPADDUB),
    instr("PSUBUB", 14, EeInterp::PSUBUB, Text::rdRsRt, recPSUBUB),
    instr("PEXTUB", 14, EeInterp::PEXTUB, Text::rdRsRt, recPEXTUB),
    instr("QFSRV", 14, EeInterp::QFSRV, Text::rdRsRt, recQFSRV),
    instr("PMADDW", 24, EeInterp::PMADDW, Text::rdRsRt, recPMADDW),
    instr("PSLLVW", 14, EeInterp::PSLLVW, Text::rdRtRs, recPSLLVW),
    instr("PSRLVW", 14, EeInterp::PSRLVW, Text::rdRtRs, recPSRLVW),
    instr("PMSUBW", 24, EeInterp::PMSUBW, Text::rdRsRt, recPMSUBW),
    instr("PMFHI", 24, EeInterp::PMFHI, Text::rdOnly, recPMFHI),
    instr("PMFLO", 24, EeInterp::PMFLO, Text::rdOnly, recPMFLO),
    instr("PINTH", 14, EeInterp::PINTH, Text::rdRsRt, recPINTH),
    instr("PMULTW", 24, EeInterp::PMULTW, Text::rdRsRt, recPMULTW),
    instr("PDIVW", 176, EeInterp::PDIVW, Text::rsRt, recPDIVW),
    instr("PCPYLD", 14, EeInterp::PCPYLD, Text::rdRsRt, recPCPYLD),
    instr("PMADDH", 24, EeInterp::PMADDH, Text::rdRsRt, recPMADDH),
    instr("PHMADH", 24, EeInterp::PHMADH, Text::rdRsRt, recPHMADH),
    instr("PAND", 14, EeInterp::PAND, Text::rdRsRt, recPAND),
    instr("PXOR", 14, EeInterp::PXOR, Text::rdRsRt, recPXOR),
    instr("PMSUBH", 24, EeInterp::PMSUBH, Text::rdRsRt, recPMSUBH),
    instr("PHMSBH", 24, EeInterp::PHMSBH, Text::rdRsRt, recPHMSBH),
    instr("PEXEH", 14, EeInterp::PEXEH, Text::rdRt, recPEXEH),
    instr("PREVH", 14, EeInterp::PREVH, Text::rdRt, recPREVH),
    instr("PMULTH", 24, EeInterp::PMULTH, Text::rdRsRt, recPMULTH),
    instr("PDIVBW", 176, EeInterp::PDIVBW, Text::rsRt, recPDIVBW),
    instr("PEXEW", 14, EeInterp::PEXEW, Text::rdRt, recPEXEW),
    instr("PROT3W", 14, EeInterp::PROT3W, Text::rdRt, recPROT3W),
    instr("PMADDUW", 24, EeInterp::PMADDUW, Text::rdRsRt, recPMADDUW),
    instr("PSRAVW", 14, EeInterp::PSRAVW, Text::rdRtRs, recPSRAVW),
    instr("PMTHI", 14, EeInterp::PMTHI, Text::rsOnly, recPMTHI),
    instr("PMTLO", 14, EeInterp::PMTLO, Text::rsOnly, recPMTLO),
    instr("PINTEH", 14, EeInterp::PINTEH, Text::rdRsRt, recPINTEH),
    instr("PMULTUW", 24, EeInterp::PMULTUW, Text::rdRsRt, recPMULTUW),
    instr("PDIVUW", 176, EeInterp::PDIVUW, Text::rsRt, recPDIVUW),
    instr("PCPYUD", 14, EeInterp::PCPYUD, Text::rdRsRt, recPCPYUD),
    instr("POR", 14, EeInterp::POR, Text::rdRsRt, recPOR),
    instr("PNOR", 14, EeInterp::PNOR, Text::rdRsRt, recPNOR),
    instr("PEXCH", 14, EeInterp::PEXCH, Text::rdRt, recPEXCH),
    instr("PCPYH", 14, EeInterp::PCPYH, Text::rdRt, recPCPYH),
    instr("PEXCW", 14, EeInterp::PEXCW, Text::rdRt, recPEXCW),
    // Cop0
    instr("MFC0", 7, EeInterp::MFC0, Text::rtCop0, recMFC0),
    instr("MTC0", 7, EeInterp::MTC0, Text::rtCop0, recMTC0),
    instr("BC0F", 11, EeInterp::BC0F, Text::branchOnly, recBC0F),
    instr("BC0T", 11, EeInterp::BC0T, Text::branchOnly, recBC0T),
    instr("BC0FL", 11, EeInterp::BC0FL, Text::branchOnly, recBC0FL),
    instr("BC0TL", 11, EeInterp::BC0TL, Text::branchOnly, recBC0TL),
    instr("TLBR", 7, EeInterp::TLBR, Text::mnemonicOnly, recTLBR),
    instr("TLBWI", 7, EeInterp::TLBWI, Text::mnemonicOnly, recTLBWI),
    instr("TLBWR", 7, EeInterp::TLBWR, Text::mnemonicOnly, recTLBWR),
    instr("TLBP", 7, EeInterp::TLBP, Text::mnemonicOnly, recTLBP),
    instr("ERET", 7, EeInterp::ERET, Text::mnemonicOnly, recERET),
    instr("EI", 7, EeInterp::EI, Text::mnemonicOnly, recEI),
    instr("DI", 7, EeInterp::DI, Text::mnemonicOnly, recDI),
    // Fpu
    instr("LWC1", 14, EeInterp::LWC1, Text::fprOffset, recLWC1),
    instr("SWC1", 14, EeInterp::SWC1, Text::fprOffset, recSWC1),
    instr("MFC1", 7, EeInterp::MFC1, Text::rtFpr, recMFC1),
    instr("CFC1", 7, EeInterp::CFC1, Text::rtFcr, recCFC1),
    instr("MTC1", 7, EeInterp::MTC1, Text::rtFpr, recMTC1),
    instr("CTC1", 7, EeInterp::CTC1, Text::rtFcr, recCTC1),
    instr("BC1F", 11, EeInterp::BC1F, Text::branchOnly, recBC1F),
    instr("BC1T", 11, EeInterp::BC1T, Text::branchOnly, recBC1T),
    instr("BC1FL", 11, EeInterp::BC1FL, Text::branchOnly, recBC1FL),
    instr("BC1TL", 11, EeInterp::BC1TL, Text::branchOnly, recBC1TL),
    instr("ADD_S", 7, EeInterp::ADD_S, Text::fdFsFt, recADD_S),
    instr("SUB_S", 7, EeInterp::SUB_S, Text::fdFsFt, recSUB_S),
    instr("MUL_S", 32, EeInterp::MUL_S, Text::fdFsFt, recMUL_S),
    instr("DIV_S", 48, EeInterp::DIV_S, Text::fdFsFt, recDIV_S),
    instr("SQRT_S", 48, EeInterp::SQRT_S, Text::fdFt, recSQRT_S),
    instr("ABS_S", 7, EeInterp::ABS_S, Text::fdFs, recABS_S),
    instr("MOV_S", 7, EeInterp::MOV_S, Text::fdFs, recMOV_S),
    instr("NEG_S", 7, EeInterp::NEG_S, Text::fdFs, recNEG_S),
    instr("RSQRT_S", 64, EeInterp::RSQRT_S, Text::fdFsFt, recRSQRT_S),
    instr("ADDA_S", 7, EeInterp::ADDA_S, Text::fsFt, recADDA_S),
    instr("SUBA_S", 7, EeInterp::SUBA_S, Text::fsFt, recSUBA_S),
    instr("MULA_S", 32, EeInterp::MULA_S, Text::fsFt, recMULA_S),
    instr("MADD_S", 32, EeInterp::MADD_S, Text::fdFsFt, recMADD_S),
    instr("MSUB_S", 32, EeInterp::MSUB_S, Text::fdFsFt, recMSUB_S),
    instr("MADDA_S", 32, EeInterp::MADDA_S, Text::fsFt, recMADDA_S),
    instr("MSUBA_S", 32, EeInterp::MSUBA_S, Text::fsFt, recMSUBA_S),
    instr("CVT_W", 7, EeInterp::CVT_W, Text::fdFs, recCVT_W),
    instr("MAX_S", 7, EeInterp::MAX_S, Text::fdFsFt, recMAX_S),
    instr("MIN_S", 7, EeInterp::MIN_S, Text::fdFsFt, recMIN_S),
    instr("C_F", 7, EeInterp::C_F, Text::fsFt, recC_F),
    instr("C_EQ", 7, EeInterp::C_EQ, Text::fsFt, recC_EQ),
    instr("C_LT", 7, EeInterp::C_LT, Text::fsFt, recC_LT),
    instr("C_LE", 7, EeInterp::C_LE, Text::fsFt, recC_LE),
    instr("CVT_S", 7, EeInterp::CVT_S, Text::fdFs, recCVT_S),
    // Cop2
    instr("COP2", 9, EeInterp::COP2, Text::COP2, cop2RecDispatch),
    instr("LQC2", 14, LQC2, Text::vfOffset, recLQC2),
    instr("SQC2", 14, SQC2, Text::vfOffset, recSQC2),
    // Unknown
    unknownRow("Unknown", EeInterp::Unknown, Text::Unknown, recUnknown),
    unknownRow("MMI_Unknown", EeInterp::MMI_Unknown, Text::MMI_Unknown, recMMI_Unknown),
    unknownRow("COP0_Unknown", EeInterp::COP0_Unknown, Text::COP0_Unknown, recCOP0_Unknown),
    unknownRow("COP1_Unknown", EeInterp::COP1_Unknown, Text::COP1_Unknown, recCOP1_Unknown),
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

const char* const regimmLayout[32] = {
    "BLTZ",    "BGEZ",    "BLTZL",  "BGEZL",  nullptr,  nullptr,  nullptr,  nullptr,
    "TGEI",    "TGEIU",   "TLTI",   "TLTIU",  "TEQI",   nullptr,  "TNEI",   nullptr,
    "BLTZAL",  "BGEZAL",  "BLTZALL","BGEZALL",nullptr,  nullptr,  nullptr,  nullptr,
    "MTSAB",   "MTSAH",   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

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

const char* const mmi0Layout[32] = {
    "PADDW",   "PSUBW",   "PCGTW",  "PMAXW",  "PADDH",  "PSUBH",  "PCGTH",  "PMAXH",
    "PADDB",   "PSUBB",   "PCGTB",  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "PADDSW",  "PSUBSW",  "PEXTLW", "PPACW",  "PADDSH", "PSUBSH", "PEXTLH", "PPACH",
    "PADDSB",  "PSUBSB",  "PEXTLB", "PPACB",  nullptr,  nullptr,  "PEXT5",  "PPAC5",
};

const char* const mmi1Layout[32] = {
    nullptr,   "PABSW",   "PCEQW",  "PMINW",  "PADSBH", "PABSH",  "PCEQH",  "PMINH",
    nullptr,   nullptr,   "PCEQB",  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "PADDUW",  "PSUBUW",  "PEXTUW", nullptr,  "PADDUH", "PSUBUH", "PEXTUH", nullptr,
    "PADDUB",  "PSUBUB",  "PEXTUB", "QFSRV",  nullptr,  nullptr,  nullptr,  nullptr,
};

const char* const mmi2Layout[32] = {
    "PMADDW",  nullptr,   "PSLLVW", "PSRLVW", "PMSUBW", nullptr,  nullptr,  nullptr,
    "PMFHI",   "PMFLO",   "PINTH",  nullptr,  "PMULTW", "PDIVW",  "PCPYLD", nullptr,
    "PMADDH",  "PHMADH",  "PAND",   "PXOR",   "PMSUBH", "PHMSBH", nullptr,  nullptr,
    nullptr,   nullptr,   "PEXEH",  "PREVH",  "PMULTH", "PDIVBW", "PEXEW",  "PROT3W",
};

const char* const mmi3Layout[32] = {
    "PMADDUW", nullptr,   nullptr,  "PSRAVW", nullptr,  nullptr,  nullptr,  nullptr,
    "PMTHI",   "PMTLO",   "PINTEH", nullptr,  "PMULTUW","PDIVUW", "PCPYUD", nullptr,
    nullptr,   nullptr,   "POR",    "PNOR",   nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   "PEXCH",  "PCPYH",  nullptr,  nullptr,  "PEXCW",  nullptr,
};

const char* const cop0Layout[32] = {
    "MFC0",    nullptr,   nullptr,  nullptr,  "MTC0",   nullptr,  nullptr,  nullptr,
    "COP0_BC0",nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "COP0_C0", nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

const char* const cop0Bc0Layout[32] = {
    "BC0F",    "BC0T",    "BC0FL",  "BC0TL",
};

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

const char* const cop1Layout[32] = {
    "MFC1",    nullptr,   "CFC1",   nullptr,  "MTC1",   nullptr,  "CTC1",   nullptr,
    "COP1_BC1",nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "COP1_S",  nullptr,   nullptr,  nullptr,  "COP1_W", nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
};

const char* const cop1Bc1Layout[32] = {
    "BC1F",    "BC1T",    "BC1FL",  "BC1TL",
};

const char* const cop1SLayout[64] = {
    "ADD_S",   "SUB_S",   "MUL_S",  "DIV_S",  "SQRT_S", "ABS_S",  "MOV_S",  "NEG_S",
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    nullptr,   nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  "RSQRT_S",nullptr,
    "ADDA_S",  "SUBA_S",  "MULA_S", nullptr,  "MADD_S", "MSUB_S", "MADDA_S","MSUBA_S",
    nullptr,   nullptr,   nullptr,  nullptr,  "CVT_W",  nullptr,  nullptr,  nullptr,
    "MAX_S",   "MIN_S",   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
    "C_F",     nullptr,   "C_EQ",   nullptr,  "C_LT",   nullptr,  "C_LE",   nullptr,
};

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
    for (const EeOpcodeInfo& row : eeOpcodeInfos)
        if (std::strcmp(row.name, name) == 0) return row;
    pxFail("EE table layout names a row that does not exist");
    return eeOpcodeInfos[0];
}

// Runs during static initialisation, before any code can decode a word.
struct TableFill {
    template <size_t Slots, size_t Listed>
    TableFill(EeOpcodeInfo (&table)[Slots], const char* const (&layout)[Listed], const char* unknown)
    {
        static_assert(Listed <= Slots, "a layout lists at most its table's slots");
        const EeOpcodeInfo& unknownRow = rowNamed(unknown);
        for (size_t slot = 0; slot < Slots; ++slot) {
            const char* name = slot < Listed ? layout[slot] : nullptr;
            table[slot] = name ? rowNamed(name) : unknownRow;
        }
    }
};

const TableFill fillMain(eeOpTable_Main, mainLayout, "Unknown");
const TableFill fillSpecial(eeOpTable_SPECIAL, specialLayout, "Unknown");
const TableFill fillRegimm(eeOpTable_REGIMM, regimmLayout, "Unknown");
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

const EeOpcodeInfo* eeDecodeWord(u32 code)
{
    const EeOpcodeInfo* row = &eeOpTable_Main[code >> 26];
    while (row->selectSubclass) {
        const Subtable* next = nullptr;
        for (const Subtable& candidate : subtables)
            if (candidate.select == row->selectSubclass) next = &candidate;
        row = &next->table[(code >> next->shift) & next->mask];
    }
    return row;
}

bool eeIsUnknownRow(const EeOpcodeInfo& row)
{
    return row.interpret == EeInterp::Unknown || row.interpret == EeInterp::MMI_Unknown ||
           row.interpret == EeInterp::COP0_Unknown || row.interpret == EeInterp::COP1_Unknown;
}
