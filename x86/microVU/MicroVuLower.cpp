/*
 * Decodes the lower word of a VU pair through three levels of function tables and translates the
 * integer arithmetic among its operations. The analysis pass gathers stalls, sources and
 * destinations in the pair's record and in compile.cycleTemp; the code pass emits x86 code that
 * works in eax and ecx and ends in mvuStoreVi. Both passes find the record through compile.wordPc,
 * which therefore has to name the pair being translated before a translator is called.
 */
#include "x86/microVU/MicroVuLower.h"

#include <algorithm>
#include <array>

#include "Utilities/Console.h"
#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuFdivEfu.h"
#include "x86/microVU/MicroVuLoadStore.h"
#include "x86/microVU/MicroVuMoves.h"
#include "x86/microVU/MicroVuPipeline.h"

MvuInstInfo& mvuCurrentInfo(MicroVuUnit& unit)
{
    // wordPc counts 32-bit words, so both words of a pair share a record: 6 and 7 give 3. The mask
    // wraps the index at the end of the program memory and needs progWords to be a power of two.
    return unit.compile.info[(unit.compile.wordPc / 2) & (unit.progWords / 2 - 1)];
}

namespace
{

xMemOperand viSlot(const MicroVuUnit& unit, u32 n)
{
    return xMemOperand(&mvuState(unit).VI[n & 15].UL);
}
} // namespace

// The XOR changes the host flags while MOVZX does not, so emitted code must not rely on flags set
// before a load.
void mvuLoadVi(const MicroVuUnit& unit, const xHostReg32& r, u32 n)
{
    if ((n & 15) == 0)
        xXOR(r, r);
    else
        xExtendMem16(xMOVZX, r, viSlot(unit, n));
}

void mvuStoreVi(MicroVuUnit& unit, const xHostReg32& r, u32 n)
{
    // The copy must come before the store, or the old value would be lost. It overwrites edx, so r
    // must not be edx when the flag is set.
    if (mvuCurrentInfo(unit).lower.saveViForBranch) {
        xExtendMem16(xMOVZX, edx, viSlot(unit, n));
        xMovMemReg(xMemOperand(&unit.viBackup), edx);
    }
    if ((n & 15) == 0) return;
    xMovMemReg(viSlot(unit, n), xHostReg16(r.Id));
}

void mvuAnalyzeViSource(MicroVuUnit& unit, u32 n, int slot)
{
    n &= 15;
    if (n == 0) return;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    // The pair waits for its slowest source, not for the sum: stalls of 2 and 3 give 3.
    info.stallCycles = std::max(info.stallCycles, unit.compile.block.pState.viStall[n]);
    info.lower.viIn[slot] = {static_cast<u8>(n), 1};
}

void mvuAnalyzeViDest(MicroVuUnit& unit, u32 n, u8 latency)
{
    n &= 15;
    if (n == 0) return;
    // There is room for one VI destination per pair; a second call would replace the first.
    unit.compile.cycleTemp.viReg = static_cast<u8>(n);
    unit.compile.cycleTemp.viLat = latency;
    mvuCurrentInfo(unit).lower.viOut = {static_cast<u8>(n), latency};
}

namespace
{
// Mask bit 8 is x and bit 1 is w: mask 10 with value 4 gives x = 4, y = 0, z = 4, w = 0.
MvuVfUse vfLanes(u32 r, int mask, u8 value)
{
    return {static_cast<u8>(r), static_cast<u8>(mask & 8 ? value : 0), static_cast<u8>(mask & 4 ? value : 0),
            static_cast<u8>(mask & 2 ? value : 0), static_cast<u8>(mask & 1 ? value : 0)};
}
} // namespace

void mvuAnalyzeVfSource(MicroVuUnit& unit, u32 r, int mask, int slot, int op)
{
    r &= 31;
    if (r == 0) return;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    MvuVfUse& use = (op == 0 ? info.upper.vfIn : info.lower.vfIn)[slot];
    use = vfLanes(r, mask, 1);
    info.stallCycles = std::max(info.stallCycles, mvuVfReadStall(unit.compile.block.pState, use));
}

void mvuAnalyzeVfDest(MicroVuUnit& unit, u32 r, int mask, int op)
{
    r &= 31;
    if (r == 0) return;
    MvuCycleTemp& t = unit.compile.cycleTemp;
    const MvuVfUse use = vfLanes(r, mask, 4);
    MvuInstInfo& info = mvuCurrentInfo(unit);
    (op == 0 ? info.upper.vfOut : info.lower.vfOut) = use;
    // Kept separately for each op, because the upper and the lower op of one pair can both have a
    // VF destination.
    t.vfReg[op] = use.reg;
    t.vfLat[op][0] = use.x;
    t.vfLat[op][1] = use.y;
    t.vfLat[op][2] = use.z;
    t.vfLat[op][3] = use.w;
}

void mVU_UNKNOWN(MicroVuUnit& unit, int pass)
{
    if (pass == mvuAnalysisPass) {
        mvuCurrentInfo(unit).badOpcode = true;
    } else if (pass == mvuCodePass) {
        // The last argument is the pair's byte address, wrapped to the memory size: wordPc 0x403
        // with microSize 0x1000 gives 0x201 * 8 = 0x1008, printed as 0008.
        MainConsole.WriteError("microVU%d: Unknown Micro VU opcode called (%x) [%04x]\n", unit.index,
                               unit.code, ((unit.compile.wordPc / 2) * 8) & (unit.microSize - 8));
    }
}

namespace
{
// The analysis of the seven: the sources, then the destination with latency 1; a VI0
// destination leaves nothing to do.
void analyzeViOp(MicroVuUnit& unit, u32 dest, u32 source0, int sources, u32 source1 = 0)
{
    // The sources are recorded even for a VI0 destination, so they raise the pair's stall all the
    // same.
    mvuAnalyzeViSource(unit, source0, 0);
    if (sources == 2) mvuAnalyzeViSource(unit, source1, 1);
    mvuAnalyzeViDest(unit, dest, 1);
    if ((dest & 15) == 0) mvuCurrentInfo(unit).lower.nop = true;
}

enum class ViOp { Add, Sub, And, Or };

void threeOperand(MicroVuUnit& unit, int pass, ViOp op)
{
    const u32 code = unit.code, it = vuIt(code), is = vuIs(code), id = vuId(code);
    if (pass == mvuAnalysisPass) analyzeViOp(unit, id, is, 2, it);
    // A VI0 destination leaves the op nothing to do.
    if (pass != mvuCodePass || id == 0) return;
    // Equal sources save the second load: a difference is 0, a sum is the value doubled, and AND
    // and OR return the value itself, so they need no further instruction.
    if (op == ViOp::Sub && it == is) {
        xXOR(eax, eax);
    } else {
        mvuLoadVi(unit, eax, is);
        if (it == is) {
            if (op == ViOp::Add) xADD(ax, ax);
        } else {
            mvuLoadVi(unit, ecx, it);
            switch (op) {
            case ViOp::Add:
                xADD(ax, cx);
                break;
            case ViOp::Sub:
                xSUB(ax, cx);
                break;
            case ViOp::And:
                xAND(eax, ecx);
                break;
            case ViOp::Or:
                xOR(eax, ecx);
                break;
            }
        }
    }
    mvuStoreVi(unit, eax, id);
}

void immediateForm(MicroVuUnit& unit, int pass, bool subtract, s32 imm)
{
    const u32 code = unit.code, it = vuIt(code), is = vuIs(code);
    if (pass == mvuAnalysisPass) analyzeViOp(unit, it, is, 1);
    if (pass != mvuCodePass || it == 0) return;
    mvuLoadVi(unit, eax, is);
    // Arithmetic on ax wraps at 16 bits as the VI registers do: 3 - 5 gives 0xFFFE.
    if (subtract)
        xSUB(ax, imm);
    else
        xADD(ax, imm);
    mvuStoreVi(unit, eax, it);
}

void lowerDispatch(MicroVuUnit& unit, int pass)
{
    // The COP2 macro path enters mvuLowerOpTable directly, because bits 31-25 of an EE instruction
    // do not hold the VU's lower opcode.
    mvuLowerOpTable[unit.code & 0x3F](unit, pass);
}

// The row is a template argument because a table entry receives only the unit and the pass.
// Function 0x3C with 0x0D in bits 10-6 reaches row 0, entry 0x0D, which is mVU_LQI.
template <int Row> void t3Dispatch(MicroVuUnit& unit, int pass)
{
    mvuLowerT3Table[Row][(unit.code >> 6) & 31](unit, pass);
}
} // namespace

void mVU_IADD(MicroVuUnit& unit, int pass)
{
    threeOperand(unit, pass, ViOp::Add);
}
void mVU_ISUB(MicroVuUnit& unit, int pass)
{
    threeOperand(unit, pass, ViOp::Sub);
}
void mVU_IAND(MicroVuUnit& unit, int pass)
{
    threeOperand(unit, pass, ViOp::And);
}
void mVU_IOR(MicroVuUnit& unit, int pass)
{
    threeOperand(unit, pass, ViOp::Or);
}
void mVU_IADDI(MicroVuUnit& unit, int pass)
{
    immediateForm(unit, pass, false, vuImm5(unit.code));
}
void mVU_IADDIU(MicroVuUnit& unit, int pass)
{
    immediateForm(unit, pass, false, static_cast<s32>(vuImm15(unit.code)));
}
void mVU_ISUBIU(MicroVuUnit& unit, int pass)
{
    immediateForm(unit, pass, true, static_cast<s32>(vuImm15(unit.code)));
}

// Unlisted entries are unknown; the other instruction classes fill theirs as they are translated.
namespace
{
constexpr std::array<MvuTranslator, 128> buildMain()
{
    // The 7-bit index covers exactly these 128 entries, so an unassigned opcode calls mVU_UNKNOWN
    // and never a null pointer.
    std::array<MvuTranslator, 128> t = mvuUnknownTable<128>();
    t[0x00] = mVU_LQ;
    t[0x01] = mVU_SQ;
    t[0x04] = mVU_ILW;
    t[0x05] = mVU_ISW;
    t[0x08] = mVU_IADDIU;
    t[0x10] = mVU_FCEQ;
    t[0x11] = mVU_FCSET;
    t[0x12] = mVU_FCAND;
    t[0x13] = mVU_FCOR;
    t[0x14] = mVU_FSEQ;
    t[0x15] = mVU_FSSET;
    t[0x16] = mVU_FSAND;
    t[0x17] = mVU_FSOR;
    t[0x18] = mVU_FMEQ;
    t[0x1A] = mVU_FMAND;
    t[0x1B] = mVU_FMOR;
    t[0x1C] = mVU_FCGET;
    t[0x09] = mVU_ISUBIU;
    t[0x20] = mVU_B;
    t[0x21] = mVU_BAL;
    t[0x24] = mVU_JR;
    t[0x25] = mVU_JALR;
    t[0x28] = mVU_IBEQ;
    t[0x29] = mVU_IBNE;
    t[0x2C] = mVU_IBLTZ;
    t[0x2D] = mVU_IBGTZ;
    t[0x2E] = mVU_IBLEZ;
    t[0x2F] = mVU_IBGEZ;
    t[0x40] = lowerDispatch;
    return t;
}

constexpr std::array<MvuTranslator, 64> buildOp()
{
    std::array<MvuTranslator, 64> t = mvuUnknownTable<64>();
    t[0x30] = mVU_IADD;
    t[0x31] = mVU_ISUB;
    t[0x32] = mVU_IADDI;
    t[0x34] = mVU_IAND;
    t[0x35] = mVU_IOR;
    t[0x3C] = t3Dispatch<0>;
    t[0x3D] = t3Dispatch<1>;
    t[0x3E] = t3Dispatch<2>;
    t[0x3F] = t3Dispatch<3>;
    return t;
}

// Rows by bits 1-0 of the function, entries by bits 10-6.
constexpr std::array<std::array<MvuTranslator, 32>, 4> buildT3()
{
    std::array<std::array<MvuTranslator, 32>, 4> t = mvuUnknownRows<4, 32>();
    t[0][0x0C] = mVU_MOVE;
    t[1][0x0C] = mVU_MR32;
    t[0][0x0F] = mVU_MTIR;
    t[1][0x0F] = mVU_MFIR;
    t[0][0x10] = mVU_RNEXT;
    t[1][0x10] = mVU_RGET;
    t[2][0x10] = mVU_RINIT;
    t[3][0x10] = mVU_RXOR;
    // The COP2 macro path does not get to the entries from 0x19 up, since cop2RecSpecial2Table has
    // only bad ops above entry 0x10.
    t[0][0x1A] = mVU_XTOP;
    t[1][0x1A] = mVU_XITOP;
    t[0][0x1B] = mVU_XGKICK;
    t[0][0x0D] = mVU_LQI;
    t[1][0x0D] = mVU_SQI;
    t[2][0x0D] = mVU_LQD;
    t[3][0x0D] = mVU_SQD;
    t[2][0x0F] = mVU_ILWR;
    t[3][0x0F] = mVU_ISWR;
    t[0][0x0E] = mVU_DIV;
    t[1][0x0E] = mVU_SQRT;
    t[2][0x0E] = mVU_RSQRT;
    t[3][0x0E] = mVU_WAITQ;
    t[0][0x19] = mVU_MFP;
    t[0][0x1C] = mVU_ESADD;
    t[1][0x1C] = mVU_ERSADD;
    t[2][0x1C] = mVU_ELENG;
    t[3][0x1C] = mVU_ERLENG;
    t[0][0x1D] = mVU_EATANxy;
    t[1][0x1D] = mVU_EATANxz;
    t[2][0x1D] = mVU_ESUM;
    t[0][0x1E] = mVU_ESQRT;
    t[1][0x1E] = mVU_ERSQRT;
    t[2][0x1E] = mVU_ERCPR;
    t[3][0x1E] = mVU_WAITP;
    t[0][0x1F] = mVU_ESIN;
    t[1][0x1F] = mVU_EATAN;
    t[2][0x1F] = mVU_EEXP;
    return t;
}
} // namespace

// The builders are constexpr, so the tables are filled before any run-time initialisation could
// use them.
const std::array<MvuTranslator, 128> mvuLowerTable = buildMain();
const std::array<MvuTranslator, 64> mvuLowerOpTable = buildOp();
const std::array<std::array<MvuTranslator, 32>, 4> mvuLowerT3Table = buildT3();
