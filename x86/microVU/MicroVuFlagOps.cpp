// The lower instructions that read or set the status, MAC and clip flags: each reads the flag
// instance its pair sees (chosen by the slot preparation) and writes a VI register.
#include "Utilities/Console.h"
#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuLower.h"

namespace
{
enum FlagKind : u8 { statusKind = 1, macKind = 2, clipKind = 4 };

u32 imm12(u32 code)
{
    return ((code >> 10) & 0x800) | (code & 0x7FF);
}
u32 imm24(u32 code)
{
    return code & 0xFFFFFF;
}

// The entry state of a block carries the flag kinds whose slots are exact; a reader within the
// first four pairs of a block entered without them may see another instance.
void warnInexactEntry(MicroVuUnit& unit, u8 kind, char name)
{
    const MvuCompileState& c = unit.compile;
    if (c.count >= 4 || !c.curBlock || (c.curBlock->pState.exactFlags & kind) || !diagConsoleEnabled) return;
    DiagConsole.WriteLineColored(Color_Green, "microVU%d: pState's %cFlag Info was expected to be set [%04x]",
                                 unit.index, name, ((c.wordPc / 2) * 8) & (unit.microSize - 8));
}

void analyzeTarget(MicroVuUnit& unit, u32 it)
{
    if ((it & 15) == 0) {
        mvuCurrentInfo(unit).lower.nop = true;
        return;
    }
    mvuAnalyzeViDest(unit, it, 1);
}

// Analysis shared by the status readers: their target, the status updates become observable, and
// the writer whose value they see keeps its non-sticky bits.
void analyzeStatusReader(MicroVuUnit& unit, u32 it)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    info.lower.readsFlags = true;
    if ((it & 15) == 0) {
        info.lower.nop = true;
        return;
    }
    mvuAnalyzeViDest(unit, it, 1);
    unit.compile.statusHack = 0;
    info.lowerFirst = true;
    mvuFlagHistorySearch(unit, true);
    warnInexactEntry(unit, statusKind, 's');
}

void analyzeMacReader(MicroVuUnit& unit, u32 is, u32 it)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    info.lower.readsFlags = true;
    mvuAnalyzeViSource(unit, is, 0);
    analyzeTarget(unit, it);
    info.lowerFirst = true;
    mvuFlagHistorySearch(unit, false);
    warnInexactEntry(unit, macKind, 'm');
}

void analyzeClipReader(MicroVuUnit& unit, u32 target)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    info.lowerFirst = true;
    info.lower.readsFlags = true;
    warnInexactEntry(unit, clipKind, 'c');
    analyzeTarget(unit, target);
}

void checkedFlagsMessages(u32 imm, const char* op)
{
    if (!diagConsoleEnabled) return;
    if (imm & 0xC30) DiagConsole.WriteLineColored(Color_Green, "%s: Checking I/D/IS/DS Flags", op);
    if (imm & 0x30C) DiagConsole.WriteLineColored(Color_Green, "%s: Checking U/O/US/OS Flags", op);
}

// The 12-bit status of the internal layout of the pair's read slot, in eax.
void emitStatus12(MicroVuUnit& unit)
{
    xXOR(eax, eax);
    xMovRegReg(ecx, mvuStatusRegister(mvuCurrentInfo(unit).sFlag.readSlot));
    static const u32 groups[4][2] = {{0x0F00, 0x001}, {0xF000, 0x002}, {0x000F, 0x040}, {0x00F0, 0x080}};
    for (const auto& g : groups) {
        xTestRegImm(ecx, static_cast<s32>(g[0]));
        xPendingJump8 clear(xCondE);
        xOR(eax, static_cast<s32>(g[1]));
        clear.SetTarget();
    }
    xAND(ecx, static_cast<s32>(0xFFFF0000u));
    xSHR(ecx, 14);
    xOR(eax, ecx);
}

// 1 in eax exactly when eax was 0.
void emitIsZero()
{
    xSUB(eax, 1);
    xSHR(eax, 31);
}

enum class StatusOp { Eq, And, Or };

void statusReader(MicroVuUnit& unit, int pass, StatusOp op, const char* name)
{
    const u32 code = unit.code, it = vuIt(code), imm = imm12(code);
    if (pass == mvuAnalysisPass) analyzeStatusReader(unit, it);
    if (pass == mvuFlagScanPass) unit.compile.block.pState.exactFlags |= statusKind;
    if (pass != mvuCodePass || it == 0) return;
    checkedFlagsMessages(imm, name);
    if (op == StatusOp::Eq) {
        // The 12-bit immediate in the internal layout: Z, S, U, O, I, D, ZS, SS, US, OS, IS, DS.
        static const u32 internal[12] = {0x0F00, 0xF000, 0x10000,  0x20000,  0x40000,   0x80000,
                                         0x000F, 0x00F0, 0x400000, 0x800000, 0x1000000, 0x2000000};
        u32 value = 0;
        for (int b = 0; b < 12; ++b)
            if (imm & (1u << b)) value |= internal[b];
        xMovRegReg(eax, mvuStatusRegister(mvuCurrentInfo(unit).sFlag.readSlot));
        // A lane group with any bit set counts as the whole flag.
        for (u32 mask : {0x0F00u, 0xF000u, 0x000Fu, 0x00F0u}) {
            xTestRegImm(eax, static_cast<s32>(mask));
            xPendingJump8 clear(xCondE);
            xOR(eax, static_cast<s32>(mask));
            clear.SetTarget();
        }
        xXOR(eax, static_cast<s32>(value));
        emitIsZero();
    } else {
        emitStatus12(unit);
        if (op == StatusOp::And)
            xAND(eax, static_cast<s32>(imm));
        else
            xOR(eax, static_cast<s32>(imm));
    }
    mvuStoreVi(unit, eax, it);
}

enum class MacOp { Eq, And, Or };

void macReader(MicroVuUnit& unit, int pass, MacOp op)
{
    const u32 code = unit.code, it = vuIt(code), is = vuIs(code);
    if (pass == mvuAnalysisPass) analyzeMacReader(unit, is, it);
    if (pass == mvuFlagScanPass) unit.compile.block.pState.exactFlags |= macKind;
    if (pass != mvuCodePass || it == 0) return;
    xExtendMem16(xMOVZX, eax, mvuMacSlot(unit, mvuCurrentInfo(unit).mFlag.readSlot));
    mvuLoadVi(unit, ecx, is);
    switch (op) {
    case MacOp::Eq:
        xXOR(eax, ecx);
        emitIsZero();
        break;
    case MacOp::And:
        xAND(eax, ecx);
        break;
    case MacOp::Or:
        xOR(eax, ecx);
        break;
    }
    mvuStoreVi(unit, eax, it);
}

enum class ClipOp { Eq, And, Or, Get };

void clipReader(MicroVuUnit& unit, int pass, ClipOp op)
{
    const u32 code = unit.code, target = op == ClipOp::Get ? vuIt(code) : 1, imm = imm24(code);
    if (pass == mvuAnalysisPass) analyzeClipReader(unit, target);
    if (pass == mvuFlagScanPass) unit.compile.block.pState.exactFlags |= clipKind;
    if (pass != mvuCodePass || target == 0) return;
    xMovRegMem(eax, mvuClipSlot(unit, mvuCurrentInfo(unit).cFlag.readSlot));
    switch (op) {
    case ClipOp::Eq:
        xXOR(eax, static_cast<s32>(imm));
        emitIsZero();
        break;
    case ClipOp::And:
        // Any selected bit carries into bit 24.
        xAND(eax, static_cast<s32>(imm));
        xADD(eax, 0xFFFFFF);
        xSHR(eax, 24);
        break;
    case ClipOp::Or:
        // All 24 bits set carry into bit 24.
        xOR(eax, static_cast<s32>(imm));
        xADD(eax, 1);
        xSHR(eax, 24);
        break;
    case ClipOp::Get:
        xAND(eax, 0xFFF);
        break;
    }
    mvuStoreVi(unit, eax, target);
}
} // namespace

void mVU_FSEQ(MicroVuUnit& unit, int pass)
{
    statusReader(unit, pass, StatusOp::Eq, "mVU_FSEQ");
}
void mVU_FSAND(MicroVuUnit& unit, int pass)
{
    statusReader(unit, pass, StatusOp::And, "mVU_FSAND");
}
void mVU_FSOR(MicroVuUnit& unit, int pass)
{
    statusReader(unit, pass, StatusOp::Or, "mVU_FSOR");
}

void mVU_FSSET(MicroVuUnit& unit, int pass)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    if (pass == mvuAnalysisPass) {
        info.lower.fsset = true;
        info.lower.readsFlags = true;
    }
    if (pass != mvuCodePass) return;
    const u32 imm = imm12(unit.code);
    // Only the sticky bits are set: ZS, SS, US, OS, IS, DS.
    static const u32 sticky[6] = {0x0F, 0xF0, 0x400000, 0x800000, 0x1000000, 0x2000000};
    u32 value = 0;
    for (int b = 0; b < 6; ++b)
        if (imm & (1u << (b + 6))) value |= sticky[b];
    const xHostReg32 w = mvuStatusRegister(info.sFlag.writeSlot);
    // Without a new instance from the upper op the pair's instance starts from the last one.
    if (!info.sFlag.update && !info.divFlagNow) {
        xMovRegReg(w, mvuStatusRegister(info.sFlag.lastSlot));
        xAND(w, 0xFFF00);
    }
    if (value) xOR(w, static_cast<s32>(value));
}

void mVU_FMEQ(MicroVuUnit& unit, int pass)
{
    macReader(unit, pass, MacOp::Eq);
}
void mVU_FMAND(MicroVuUnit& unit, int pass)
{
    macReader(unit, pass, MacOp::And);
}
void mVU_FMOR(MicroVuUnit& unit, int pass)
{
    macReader(unit, pass, MacOp::Or);
}
void mVU_FCEQ(MicroVuUnit& unit, int pass)
{
    clipReader(unit, pass, ClipOp::Eq);
}
void mVU_FCAND(MicroVuUnit& unit, int pass)
{
    clipReader(unit, pass, ClipOp::And);
}
void mVU_FCOR(MicroVuUnit& unit, int pass)
{
    clipReader(unit, pass, ClipOp::Or);
}
void mVU_FCGET(MicroVuUnit& unit, int pass)
{
    clipReader(unit, pass, ClipOp::Get);
}

void mVU_FCSET(MicroVuUnit& unit, int pass)
{
    if (pass == mvuAnalysisPass) mvuCurrentInfo(unit).cFlag.update = true;
    if (pass != mvuCodePass) return;
    xMovMemImm(xMem32(mvuClipSlot(unit, mvuCurrentInfo(unit).cFlag.writeSlot)),
               static_cast<s32>(imm24(unit.code)));
}
