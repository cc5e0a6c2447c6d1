// The lower word of a VU pair: its decode tables, the protocol of the lower translators, the VI
// register reads and writes they share, and the VI arithmetic.
#pragma once

#include <array>

#include "x86/microVU/MicroVuUnit.h"

// What a translator is called for.
enum MvuPass : int { mvuAnalysisPass = 0, mvuCodePass = 1, mvuFlagScanPass = 3 };

using MvuTranslator = void (*)(MicroVuUnit& unit, int pass);

// By bits 31-25; entry 0x40 leads into mvuLowerOpTable by bits 5-0, whose entries 0x3C-0x3F lead
// into the four mvuLowerT3Table rows by bits 10-6.
extern const std::array<MvuTranslator, 128> mvuLowerTable;
extern const std::array<MvuTranslator, 64> mvuLowerOpTable;
extern const std::array<std::array<MvuTranslator, 32>, 4> mvuLowerT3Table;

// The translator of the lower word in unit.code.
inline void mvuTranslateLower(MicroVuUnit& unit, int pass)
{
    mvuLowerTable[unit.code >> 25](unit, pass);
}

// The record of the pair at compile.wordPc.
MvuInstInfo& mvuCurrentInfo(MicroVuUnit& unit);

// VI[n] zero-extended into r (XOR for VI0).
void mvuLoadVi(const MicroVuUnit& unit, const xHostReg32& r, u32 n);
// The low 16 bits of r into VI[n] (nothing for VI0); with the pair's saveViForBranch the old value
// goes to viBackup first (edx changes).
void mvuStoreVi(MicroVuUnit& unit, const xHostReg32& r, u32 n);

// Analysis rules: a VI source stalls on its latency and takes the next viIn slot; a VI destination
// records its latency.
void mvuAnalyzeViSource(MicroVuUnit& unit, u32 n, int slot);
void mvuAnalyzeViDest(MicroVuUnit& unit, u32 n, u8 latency);
// A VF source under a lane mask (dest-field order) stalls on those lanes and takes the vfIn slot;
// a VF destination is written 4 cycles later in the lanes of its mask. op 0 is the pair's upper
// op, 1 its lower op. VF0 records nothing.
void mvuAnalyzeVfSource(MicroVuUnit& unit, u32 r, int mask, int slot, int op = 1);
void mvuAnalyzeVfDest(MicroVuUnit& unit, u32 r, int mask, int op = 1);

// An unassigned encoding: badOpcode in the analysis, one console line and no code in the code
// pass.
void mVU_UNKNOWN(MicroVuUnit& unit, int pass);

// Decode tables start with every entry unknown; the instruction classes fill theirs.
template <size_t N> constexpr std::array<MvuTranslator, N> mvuUnknownTable()
{
    std::array<MvuTranslator, N> t{};
    for (MvuTranslator& e : t)
        e = mVU_UNKNOWN;
    return t;
}
template <size_t Rows, size_t N> constexpr std::array<std::array<MvuTranslator, N>, Rows> mvuUnknownRows()
{
    std::array<std::array<MvuTranslator, N>, Rows> t{};
    for (auto& row : t)
        row = mvuUnknownTable<N>();
    return t;
}

void mVU_IADD(MicroVuUnit& unit, int pass);
void mVU_ISUB(MicroVuUnit& unit, int pass);
void mVU_IAND(MicroVuUnit& unit, int pass);
void mVU_IOR(MicroVuUnit& unit, int pass);
void mVU_IADDI(MicroVuUnit& unit, int pass);
void mVU_IADDIU(MicroVuUnit& unit, int pass);
void mVU_ISUBIU(MicroVuUnit& unit, int pass);

// Branches: the kind for the block end, the compare value or jump target in branchTarget.
void mVU_B(MicroVuUnit& unit, int pass);
void mVU_BAL(MicroVuUnit& unit, int pass);
void mVU_IBEQ(MicroVuUnit& unit, int pass);
void mVU_IBGEZ(MicroVuUnit& unit, int pass);
void mVU_IBGTZ(MicroVuUnit& unit, int pass);
void mVU_IBLEZ(MicroVuUnit& unit, int pass);
void mVU_IBLTZ(MicroVuUnit& unit, int pass);
void mVU_IBNE(MicroVuUnit& unit, int pass);
void mVU_JR(MicroVuUnit& unit, int pass);
void mVU_JALR(MicroVuUnit& unit, int pass);

// The flag instructions: status, MAC and clip readers into a VI register, FSSET and FCSET.
void mVU_FSEQ(MicroVuUnit& unit, int pass);
void mVU_FSAND(MicroVuUnit& unit, int pass);
void mVU_FSOR(MicroVuUnit& unit, int pass);
void mVU_FSSET(MicroVuUnit& unit, int pass);
void mVU_FMEQ(MicroVuUnit& unit, int pass);
void mVU_FMAND(MicroVuUnit& unit, int pass);
void mVU_FMOR(MicroVuUnit& unit, int pass);
void mVU_FCEQ(MicroVuUnit& unit, int pass);
void mVU_FCAND(MicroVuUnit& unit, int pass);
void mVU_FCOR(MicroVuUnit& unit, int pass);
void mVU_FCGET(MicroVuUnit& unit, int pass);
void mVU_FCSET(MicroVuUnit& unit, int pass);
