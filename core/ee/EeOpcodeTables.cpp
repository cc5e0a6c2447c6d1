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
                             EeRecompileFn* recompile = recInterpretFallback)
{
    EeOpcodeInfo row = named(name);
    row.cycles = cycles;
    row.interpret = interpret;
    row.recompile = recompile;
    row.disassemble = R5900TextDisasm::routineOfRow(name);
    return row;
}

template <size_t N>
constexpr EeOpcodeInfo unknownRow(const char (&name)[N], EeInterpretFn* interpret, EeRecompileFn* recompile)
{
    EeOpcodeInfo row = named(name);
    row.cycles = 9;
    row.interpret = interpret;
    row.recompile = recompile;
    row.disassemble = R5900TextDisasm::routineOfRow(name);
    return row;
}

template <size_t N> constexpr EeOpcodeInfo classRow(const char (&name)[N], const Subtable& next)
{
    EeOpcodeInfo row = named(name);
    row.selectSubclass = next.select;
    return row;
}

} // namespace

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
    instr("ADD", 9, EeInterp::ADD, recADD),
    instr("ADDU", 9, EeInterp::ADDU, recADDU),
    instr("SUB", 9, EeInterp::SUB, recSUB),
    instr("SUBU", 9, EeInterp::SUBU, recSUBU),
    instr("DADD", 9, EeInterp::DADD, recDADD),
    instr("DADDU", 9, EeInterp::DADDU, recDADDU),
    instr("DSUB", 9, EeInterp::DSUB, recDSUB),
    instr("DSUBU", 9, EeInterp::DSUBU, recDSUBU),
    instr("AND", 9, EeInterp::AND, recAND),
    instr("OR", 9, EeInterp::OR, recOR),
    instr("XOR", 9, EeInterp::XOR, recXOR),
    instr("NOR", 9, EeInterp::NOR, recNOR),
    instr("SLT", 9, EeInterp::SLT, recSLT),
    instr("SLTU", 9, EeInterp::SLTU, recSLTU),
    instr("ADDI", 9, EeInterp::ADDI, recADDI),
    instr("ADDIU", 9, EeInterp::ADDIU, recADDIU),
    instr("DADDI", 9, EeInterp::DADDI, recDADDI),
    instr("DADDIU", 9, EeInterp::DADDIU, recDADDIU),
    instr("SLTI", 9, EeInterp::SLTI, recSLTI),
    instr("SLTIU", 9, EeInterp::SLTIU, recSLTIU),
    instr("ANDI", 9, EeInterp::ANDI, recANDI),
    instr("ORI", 9, EeInterp::ORI, recORI),
    instr("XORI", 9, EeInterp::XORI, recXORI),
    instr("LUI", 9, EeInterp::LUI, recLUI),
    instr("SLL", 9, EeInterp::SLL, recSLL),
    instr("SRL", 9, EeInterp::SRL, recSRL),
    instr("SRA", 9, EeInterp::SRA, recSRA),
    instr("SLLV", 9, EeInterp::SLLV, recSLLV),
    instr("SRLV", 9, EeInterp::SRLV, recSRLV),
    instr("SRAV", 9, EeInterp::SRAV, recSRAV),
    instr("DSLL", 9, EeInterp::DSLL, recDSLL),
    instr("DSRL", 9, EeInterp::DSRL, recDSRL),
    instr("DSRA", 9, EeInterp::DSRA, recDSRA),
    instr("DSLL32", 9, EeInterp::DSLL32, recDSLL32),
    instr("DSRL32", 9, EeInterp::DSRL32, recDSRL32),
    instr("DSRA32", 9, EeInterp::DSRA32, recDSRA32),
    instr("DSLLV", 9, EeInterp::DSLLV, recDSLLV),
    instr("DSRLV", 9, EeInterp::DSRLV, recDSRLV),
    instr("DSRAV", 9, EeInterp::DSRAV, recDSRAV),
    instr("MOVZ", 9, EeInterp::MOVZ, recMOVZ),
    instr("MOVN", 9, EeInterp::MOVN, recMOVN),
    instr("MFSA", 9, EeInterp::MFSA, recMFSA),
    instr("MTSA", 9, EeInterp::MTSA, recMTSA),
    instr("MTSAB", 9, EeInterp::MTSAB, recMTSAB),
    instr("MTSAH", 9, EeInterp::MTSAH, recMTSAH),
    // MultDiv
    instr("MFHI", 9, EeInterp::MFHI, recMFHI),
    instr("MTHI", 9, EeInterp::MTHI, recMTHI),
    instr("MFLO", 9, EeInterp::MFLO, recMFLO),
    instr("MTLO", 9, EeInterp::MTLO, recMTLO),
    instr("MULT", 16, EeInterp::MULT, recMULT),
    instr("MULTU", 16, EeInterp::MULTU, recMULTU),
    instr("DIV", 112, EeInterp::DIV, recDIV),
    instr("DIVU", 112, EeInterp::DIVU, recDIVU),
    instr("MFHI1", 9, EeInterp::MFHI1, recMFHI1),
    instr("MTHI1", 9, EeInterp::MTHI1, recMTHI1),
    instr("MFLO1", 9, EeInterp::MFLO1, recMFLO1),
    instr("MTLO1", 9, EeInterp::MTLO1, recMTLO1),
    instr("MULT1", 16, EeInterp::MULT1, recMULT1),
    instr("MULTU1", 16, EeInterp::MULTU1, recMULTU1),
    instr("DIV1", 112, EeInterp::DIV1, recDIV1),
    instr("DIVU1", 112, EeInterp::DIVU1, recDIVU1),
    instr("MADD", 16, EeInterp::MADD, recMADD),
    instr("MADDU", 16, EeInterp::MADDU, recMADDU),
    instr("MADD1", 16, EeInterp::MADD1, recMADD1),
    instr("MADDU1", 16, EeInterp::MADDU1, recMADDU1),
    // LoadStore
    instr("LB", 14, EeInterp::LB, recLB),
    instr("LBU", 14, EeInterp::LBU, recLBU),
    instr("LH", 14, EeInterp::LH, recLH),
    instr("LHU", 14, EeInterp::LHU, recLHU),
    instr("LW", 14, EeInterp::LW, recLW),
    instr("LWU", 14, EeInterp::LWU, recLWU),
    instr("LWL", 14, EeInterp::LWL, recLWL),
    instr("LWR", 14, EeInterp::LWR, recLWR),
    instr("LD", 14, EeInterp::LD, recLD),
    instr("LDL", 14, EeInterp::LDL, recLDL),
    instr("LDR", 14, EeInterp::LDR, recLDR),
    instr("LQ", 14, EeInterp::LQ, recLQ),
    instr("SB", 14, EeInterp::SB, recSB),
    instr("SH", 14, EeInterp::SH, recSH),
    instr("SW", 14, EeInterp::SW, recSW),
    instr("SWL", 14, EeInterp::SWL, recSWL),
    instr("SWR", 14, EeInterp::SWR, recSWR),
    instr("SD", 14, EeInterp::SD, recSD),
    instr("SDL", 14, EeInterp::SDL, recSDL),
    instr("SDR", 14, EeInterp::SDR, recSDR),
    instr("SQ", 14, EeInterp::SQ, recSQ),
    // Traps
    instr("TGE", 11, EeInterp::TGE, recTGE),
    instr("TGEU", 11, EeInterp::TGEU, recTGEU),
    instr("TLT", 11, EeInterp::TLT, recTLT),
    instr("TLTU", 11, EeInterp::TLTU, recTLTU),
    instr("TEQ", 11, EeInterp::TEQ, recTEQ),
    instr("TNE", 11, EeInterp::TNE, recTNE),
    instr("TGEI", 11, EeInterp::TGEI, recTGEI),
    instr("TGEIU", 11, EeInterp::TGEIU, recTGEIU),
    instr("TLTI", 11, EeInterp::TLTI, recTLTI),
    instr("TLTIU", 11, EeInterp::TLTIU, recTLTIU),
    instr("TEQI", 11, EeInterp::TEQI, recTEQI),
    instr("TNEI", 11, EeInterp::TNEI, recTNEI),
    instr("SYSCALL", 9, EeInterp::SYSCALL, recSYSCALL),
    instr("BREAK", 9, EeInterp::BREAK, recBREAK),
    // Cache
    instr("SYNC", 9, EeInterp::SYNC, recSYNC),
    instr("PREF", 9, EeInterp::PREF, recPREF),
    instr("CACHE", 9, EeInterp::CACHE, recCACHE),
    // Branches
    instr("J", 9, EeInterp::J, recJ),
    instr("JAL", 9, EeInterp::JAL, recJAL),
    instr("JR", 9, EeInterp::JR, recJR),
    instr("JALR", 9, EeInterp::JALR, recJALR),
    instr("BEQ", 11, EeInterp::BEQ, recBEQ),
    instr("BNE", 11, EeInterp::BNE, recBNE),
    instr("BLEZ", 11, EeInterp::BLEZ, recBLEZ),
    instr("BGTZ", 11, EeInterp::BGTZ, recBGTZ),
    instr("BEQL", 11, EeInterp::BEQL, recBEQL),
    instr("BNEL", 11, EeInterp::BNEL, recBNEL),
    instr("BLEZL", 11, EeInterp::BLEZL, recBLEZL),
    instr("BGTZL", 11, EeInterp::BGTZL, recBGTZL),
    instr("BLTZ", 11, EeInterp::BLTZ, recBLTZ),
    instr("BGEZ", 11, EeInterp::BGEZ, recBGEZ),
    instr("BLTZL", 11, EeInterp::BLTZL, recBLTZL),
    instr("BGEZL", 11, EeInterp::BGEZL, recBGEZL),
    instr("BLTZAL", 11, EeInterp::BLTZAL, recBLTZAL),
    instr("BGEZAL", 11, EeInterp::BGEZAL, recBGEZAL),
    instr("BLTZALL", 11, EeInterp::BLTZALL, recBLTZALL),
    instr("BGEZALL", 11, EeInterp::BGEZALL, recBGEZALL),
    // Mmi
    instr("PLZCW", 14, EeInterp::PLZCW, recPLZCW),
    instr("PMFHL", 14, EeInterp::PMFHL, recPMFHL),
    instr("PMTHL", 14, EeInterp::PMTHL, recPMTHL),
    instr("PSLLH", 14, EeInterp::PSLLH, recPSLLH),
    instr("PSRLH", 14, EeInterp::PSRLH, recPSRLH),
    instr("PSRAH", 14, EeInterp::PSRAH, recPSRAH),
    instr("PSLLW", 14, EeInterp::PSLLW, recPSLLW),
    instr("PSRLW", 14, EeInterp::PSRLW, recPSRLW),
    instr("PSRAW", 14, EeInterp::PSRAW, recPSRAW),
    instr("PADDW", 14, EeInterp::PADDW, recPADDW),
    instr("PSUBW", 14, EeInterp::PSUBW, recPSUBW),
    instr("PCGTW", 14, EeInterp::PCGTW, recPCGTW),
    instr("PMAXW", 14, EeInterp::PMAXW, recPMAXW),
    instr("PADDH", 14, EeInterp::PADDH, recPADDH),
    instr("PSUBH", 14, EeInterp::PSUBH, recPSUBH),
    instr("PCGTH", 14, EeInterp::PCGTH, recPCGTH),
    instr("PMAXH", 14, EeInterp::PMAXH, recPMAXH),
    instr("PADDB", 14, EeInterp::PADDB, recPADDB),
    instr("PSUBB", 14, EeInterp::PSUBB, recPSUBB),
    instr("PCGTB", 14, EeInterp::PCGTB, recPCGTB),
    instr("PADDSW", 14, EeInterp::PADDSW, recPADDSW),
    instr("PSUBSW", 14, EeInterp::PSUBSW, recPSUBSW),
    instr("PEXTLW", 14, EeInterp::PEXTLW, recPEXTLW),
    instr("PPACW", 14, EeInterp::PPACW, recPPACW),
    instr("PADDSH", 14, EeInterp::PADDSH, recPADDSH),
    instr("PSUBSH", 14, EeInterp::PSUBSH, recPSUBSH),
    instr("PEXTLH", 14, EeInterp::PEXTLH, recPEXTLH),
    instr("PPACH", 14, EeInterp::PPACH, recPPACH),
    instr("PADDSB", 14, EeInterp::PADDSB, recPADDSB),
    instr("PSUBSB", 14, EeInterp::PSUBSB, recPSUBSB),
    instr("PEXTLB", 14, EeInterp::PEXTLB, recPEXTLB),
    instr("PPACB", 14, EeInterp::PPACB, recPPACB),
    instr("PEXT5", 14, EeInterp::PEXT5, recPEXT5),
    instr("PPAC5", 14, EeInterp::PPAC5, recPPAC5),
    instr("PABSW", 14, EeInterp::PABSW, recPABSW),
    instr("PCEQW", 14, EeInterp::PCEQW, recPCEQW),
    instr("PMINW", 14, EeInterp::PMINW, recPMINW),
    instr("PADSBH", 14, EeInterp::PADSBH, recPADSBH),
    instr("PABSH", 14, EeInterp::PABSH, recPABSH),
    instr("PCEQH", 14, EeInterp::PCEQH, recPCEQH),
    instr("PMINH", 14, EeInterp::PMINH, recPMINH),
    instr("PCEQB", 14, EeInterp::PCEQB, recPCEQB),
    instr("PADDUW", 14, EeInterp::PADDUW, recPADDUW),
    instr("PSUBUW", 14, EeInterp::PSUBUW, recPSUBUW),
    instr("PEXTUW", 14, EeInterp::PEXTUW, recPEXTUW),
    instr("PADDUH", 14, EeInterp::PADDUH, recPADDUH),
    instr("PSUBUH", 14, EeInterp::PSUBUH, recPSUBUH),
    instr("PEXTUH", 14, EeInterp::PEXTUH, recPEXTUH),
    instr("PADDUB", 14, EeInterp::PADDUB, recPADDUB),
    instr("PSUBUB", 14, EeInterp::PSUBUB, recPSUBUB),
    instr("PEXTUB", 14, EeInterp::PEXTUB, recPEXTUB),
    instr("QFSRV", 14, EeInterp::QFSRV, recQFSRV),
    instr("PMADDW", 24, EeInterp::PMADDW, recPMADDW),
    instr("PSLLVW", 14, EeInterp::PSLLVW, recPSLLVW),
    instr("PSRLVW", 14, EeInterp::PSRLVW, recPSRLVW),
    instr("PMSUBW", 24, EeInterp::PMSUBW, recPMSUBW),
    instr("PMFHI", 24, EeInterp::PMFHI, recPMFHI),
    instr("PMFLO", 24, EeInterp::PMFLO, recPMFLO),
    instr("PINTH", 14, EeInterp::PINTH, recPINTH),
    instr("PMULTW", 24, EeInterp::PMULTW, recPMULTW),
    instr("PDIVW", 176, EeInterp::PDIVW, recPDIVW),
    instr("PCPYLD", 14, EeInterp::PCPYLD, recPCPYLD),
    instr("PMADDH", 24, EeInterp::PMADDH, recPMADDH),
    instr("PHMADH", 24, EeInterp::PHMADH, recPHMADH),
    instr("PAND", 14, EeInterp::PAND, recPAND),
    instr("PXOR", 14, EeInterp::PXOR, recPXOR),
    instr("PMSUBH", 24, EeInterp::PMSUBH, recPMSUBH),
    instr("PHMSBH", 24, EeInterp::PHMSBH, recPHMSBH),
    instr("PEXEH", 14, EeInterp::PEXEH, recPEXEH),
    instr("PREVH", 14, EeInterp::PREVH, recPREVH),
    instr("PMULTH", 24, EeInterp::PMULTH, recPMULTH),
    instr("PDIVBW", 176, EeInterp::PDIVBW, recPDIVBW),
    instr("PEXEW", 14, EeInterp::PEXEW, recPEXEW),
    instr("PROT3W", 14, EeInterp::PROT3W, recPROT3W),
    instr("PMADDUW", 24, EeInterp::PMADDUW, recPMADDUW),
    instr("PSRAVW", 14, EeInterp::PSRAVW, recPSRAVW),
    instr("PMTHI", 14, EeInterp::PMTHI, recPMTHI),
    instr("PMTLO", 14, EeInterp::PMTLO, recPMTLO),
    instr("PINTEH", 14, EeInterp::PINTEH, recPINTEH),
    instr("PMULTUW", 24, EeInterp::PMULTUW, recPMULTUW),
    instr("PDIVUW", 176, EeInterp::PDIVUW, recPDIVUW),
    instr("PCPYUD", 14, EeInterp::PCPYUD, recPCPYUD),
    instr("POR", 14, EeInterp::POR, recPOR),
    instr("PNOR", 14, EeInterp::PNOR, recPNOR),
    instr("PEXCH", 14, EeInterp::PEXCH, recPEXCH),
    instr("PCPYH", 14, EeInterp::PCPYH, recPCPYH),
    instr("PEXCW", 14, EeInterp::PEXCW, recPEXCW),
    // Cop0
    instr("MFC0", 7, EeInterp::MFC0, recMFC0),
    instr("MTC0", 7, EeInterp::MTC0, recMTC0),
    instr("BC0F", 11, EeInterp::BC0F, recBC0F),
    instr("BC0T", 11, EeInterp::BC0T, recBC0T),
    instr("BC0FL", 11, EeInterp::BC0FL, recBC0FL),
    instr("BC0TL", 11, EeInterp::BC0TL, recBC0TL),
    instr("TLBR", 7, EeInterp::TLBR, recTLBR),
    instr("TLBWI", 7, EeInterp::TLBWI, recTLBWI),
    instr("TLBWR", 7, EeInterp::TLBWR, recTLBWR),
    instr("TLBP", 7, EeInterp::TLBP, recTLBP),
    instr("ERET", 7, EeInterp::ERET, recERET),
    instr("EI", 7, EeInterp::EI, recEI),
    instr("DI", 7, EeInterp::DI, recDI),
    // Fpu
    instr("LWC1", 14, EeInterp::LWC1, recLWC1),
    instr("SWC1", 14, EeInterp::SWC1, recSWC1),
    instr("MFC1", 7, EeInterp::MFC1, recMFC1),
    instr("CFC1", 7, EeInterp::CFC1, recCFC1),
    instr("MTC1", 7, EeInterp::MTC1, recMTC1),
    instr("CTC1", 7, EeInterp::CTC1, recCTC1),
    instr("BC1F", 11, EeInterp::BC1F, recBC1F),
    instr("BC1T", 11, EeInterp::BC1T, recBC1T),
    instr("BC1FL", 11, EeInterp::BC1FL, recBC1FL),
    instr("BC1TL", 11, EeInterp::BC1TL, recBC1TL),
    instr("ADD_S", 7, EeInterp::ADD_S, recADD_S),
    instr("SUB_S", 7, EeInterp::SUB_S, recSUB_S),
    instr("MUL_S", 32, EeInterp::MUL_S, recMUL_S),
    instr("DIV_S", 48, EeInterp::DIV_S, recDIV_S),
    instr("SQRT_S", 48, EeInterp::SQRT_S, recSQRT_S),
    instr("ABS_S", 7, EeInterp::ABS_S, recABS_S),
    instr("MOV_S", 7, EeInterp::MOV_S, recMOV_S),
    instr("NEG_S", 7, EeInterp::NEG_S, recNEG_S),
    instr("RSQRT_S", 64, EeInterp::RSQRT_S, recRSQRT_S),
    instr("ADDA_S", 7, EeInterp::ADDA_S, recADDA_S),
    instr("SUBA_S", 7, EeInterp::SUBA_S, recSUBA_S),
    instr("MULA_S", 32, EeInterp::MULA_S, recMULA_S),
    instr("MADD_S", 32, EeInterp::MADD_S, recMADD_S),
    instr("MSUB_S", 32, EeInterp::MSUB_S, recMSUB_S),
    instr("MADDA_S", 32, EeInterp::MADDA_S, recMADDA_S),
    instr("MSUBA_S", 32, EeInterp::MSUBA_S, recMSUBA_S),
    instr("CVT_W", 7, EeInterp::CVT_W, recCVT_W),
    instr("MAX_S", 7, EeInterp::MAX_S, recMAX_S),
    instr("MIN_S", 7, EeInterp::MIN_S, recMIN_S),
    instr("C_F", 7, EeInterp::C_F, recC_F),
    instr("C_EQ", 7, EeInterp::C_EQ, recC_EQ),
    instr("C_LT", 7, EeInterp::C_LT, recC_LT),
    instr("C_LE", 7, EeInterp::C_LE, recC_LE),
    instr("CVT_S", 7, EeInterp::CVT_S, recCVT_S),
    // Cop2
    instr("COP2", 9, EeInterp::COP2, cop2RecDispatch),
    instr("LQC2", 14, LQC2, recLQC2),
    instr("SQC2", 14, SQC2, recSQC2),
    // Unknown
    unknownRow("Unknown", EeInterp::Unknown, recUnknown),
    unknownRow("MMI_Unknown", EeInterp::MMI_Unknown, recMMI_Unknown),
    unknownRow("COP0_Unknown", EeInterp::COP0_Unknown, recCOP0_Unknown),
    unknownRow("COP1_Unknown", EeInterp::COP1_Unknown, recCOP1_Unknown),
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
