/*
 * Runs IOP code one instruction at a time on the shared iopRegs. step fetches the word at pc,
 * moves pc on, charges the cycle and calls a handler from iopOpTable, which may decode further
 * through the special, regimm, COP0 and COP2 tables. Taken branches and jumps go through
 * iopExecBranch, which runs the delay slot by calling step again, then settles pc and tests for
 * events. interpRunCycles relies on the iopBranchTaken flag set there to end a slice.
 */
#include "core/iop/IopInterpreter.h"

#include <array>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/debug/TraceLines.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "core/iop/IopOperands.h"

namespace
{

// Set by SYSCALL and BREAK in a delay slot: the branch then keeps the exception vector.
bool slotRaisedException;

inline u32 rs()
{
    return iopRegs.gpr[iopRs()];
}
inline u32 rt()
{
    return iopRegs.gpr[iopRt()];
}
// r0 stays zero: results aimed at it are dropped.
inline void setGpr(u32 n, u32 value)
{
    if (n) iopRegs.gpr[n] = value;
}
inline void setRt(u32 value)
{
    setGpr(iopRt(), value);
}
inline void setRd(u32 value)
{
    setGpr(iopRd(), value);
}
inline u32 effectiveAddress()
{
    // The sum wraps at 32 bits, so a negative offset works: base 0x1000 with offset -4 gives
    // 0xffc.
    return rs() + iopSimm();
}

inline void step()
{
    iopRegs.code = iopRead32(iopRegs.pc);
    // Tracing comes before pc moves, so it still sees the instruction's own address. Handlers run
    // with pc 4 past their instruction; branch targets, links and raiseFromInstruction count on
    // that.
    if (__builtin_expect(coreConfig.Trace.Enabled, 0)) iopTraceInstruction();
    iopRegs.pc += 4;
    ++iopRegs.cycle;
    iopCycleBudget -= iopEeCyclesPerCycle;
    iopOpTable[iopOpcode()]();
}

// --- arithmetic and logic -----------------------------------------------------------------------

// Overflow never traps on the IOP: ADD and ADDI are ADDU and ADDIU.
void opAdd()
{
    setRd(rs() + rt());
}
void opSub()
{
    setRd(rs() - rt());
}
void opAnd()
{
    setRd(rs() & rt());
}
void opOr()
{
    setRd(rs() | rt());
}
void opXor()
{
    setRd(rs() ^ rt());
}
void opNor()
{
    setRd(~(rs() | rt()));
}
void opSlt()
{
    // Comparing instead of subtracting avoids overflow. With rs = 0xffffffff and rt = 1 this gives
    // 1, since -1 < 1, while opSltu gives 0.
    setRd(static_cast<s32>(rs()) < static_cast<s32>(rt()) ? 1 : 0);
}
void opSltu()
{
    setRd(rs() < rt() ? 1 : 0);
}
void opAddi()
{
    setRt(rs() + iopSimm());
}
void opSlti()
{
    setRt(static_cast<s32>(rs()) < static_cast<s32>(iopSimm()) ? 1 : 0);
}
// The immediate is sign-extended first, then compared unsigned.
void opSltiu()
{
    // An immediate of 0xffff thus becomes 0xffffffff, and every rs but that value itself compares
    // below it.
    setRt(rs() < iopSimm() ? 1 : 0);
}
void opAndi()
{
    setRt(rs() & iopImm());
}
void opOri()
{
    setRt(rs() | iopImm());
}
void opXori()
{
    setRt(rs() ^ iopImm());
}
void opLui()
{
    setRt(iopImm() << 16);
}

void opSll()
{
    // The all-zero word decodes to this handler with rd = 0, so setGpr drops the result and it
    // acts as a no-op.
    setRd(rt() << iopSa());
}
void opSrl()
{
    setRd(rt() >> iopSa());
}
void opSra()
{
    // The signed cast makes the shift copy the sign bit: 0x80000000 shifted by 4 gives 0xf8000000.
    setRd(static_cast<u32>(static_cast<s32>(rt()) >> iopSa()));
}
void opSllv()
{
    // Only the low five bits of rs count, so 33 shifts by 1; a C++ shift by 32 or more would be
    // undefined.
    setRd(rt() << (rs() & 31));
}
void opSrlv()
{
    setRd(rt() >> (rs() & 31));
}
void opSrav()
{
    setRd(static_cast<u32>(static_cast<s32>(rt()) >> (rs() & 31)));
}

// --- multiply and divide ------------------------------------------------------------------------

void setHiLo(u64 product)
{
    iopRegs.lo = static_cast<u32>(product);
    iopRegs.hi = static_cast<u32>(product >> 32);
}
void opMult()
{
    // Widening to 64 bits before the multiply keeps the upper half. -1 * 2 gives hi = 0xffffffff
    // and lo = 0xfffffffe; opMultu on the same registers gives hi = 1.
    setHiLo(static_cast<u64>(static_cast<s64>(static_cast<s32>(rs())) * static_cast<s32>(rt())));
}
void opMultu()
{
    setHiLo(static_cast<u64>(rs()) * rt());
}
// A zero divisor leaves hi and lo alone. The one quotient that overflows (0x80000000 / -1) is
// the dividend with remainder 0, as on the R3000; the host division would trap.
void opDiv()
{
    const s32 n = static_cast<s32>(rs());
    const s32 d = static_cast<s32>(rt());
    if (d == 0) return;
    if (n == static_cast<s32>(0x80000000) && d == -1) {
        iopRegs.lo = 0x80000000;
        iopRegs.hi = 0;
        return;
    }
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 leaves lo
    // = -3 and hi = -1.
    iopRegs.lo = static_cast<u32>(n / d);
    iopRegs.hi = static_cast<u32>(n % d);
}
void opDivu()
{
    const u32 n = rs();
    const u32 d = rt();
    if (d == 0) return;
    iopRegs.lo = n / d;
    iopRegs.hi = n % d;
}
void opMfhi()
{
    setRd(iopRegs.hi);
}
void opMthi()
{
    iopRegs.hi = rs();
}
void opMflo()
{
    setRd(iopRegs.lo);
}
void opMtlo()
{
    iopRegs.lo = rs();
}

// --- loads and stores: no alignment check, no address exception -------------------------------

void opLb()
{
    // The s8 cast sign-extends, so byte 0x80 loads as 0xffffff80. The read happens even when rt is
    // r0; only the result is dropped.
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s8>(iopRead8(effectiveAddress())))));
}
void opLbu()
{
    setRt(iopRead8(effectiveAddress()));
}
void opLh()
{
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRead16(effectiveAddress())))));
}
void opLhu()
{
    setRt(iopRead16(effectiveAddress()));
}
void opLw()
{
    setRt(iopRead32(effectiveAddress()));
}
void opLwl()
{
    const u32 address = effectiveAddress();
    const u32 s = (address & 3) * 8;
    const u32 w = iopRead32(address & ~3u);
    // Fills rt from the top with the bytes up to the address and keeps the rest. With address & 3
    // = 1, s is 8: rt = 0x11223344 and w = 0xaabbccdd give 0xccdd3344.
    setRt((rt() & (0x00ffffffu >> s)) | (w << (24 - s)));
}
void opLwr()
{
    const u32 address = effectiveAddress();
    const u32 s = (address & 3) * 8;
    const u32 w = iopRead32(address & ~3u);
    // The counterpart of opLwl fills rt from the bottom. With address & 3 = 2, s is 16, and the
    // same rt and w give 0x1122aabb. Loads reach rt at once, so the second of an LWL/LWR pair
    // merges into the first one's result.
    setRt((rt() & (0xffffff00u << (24 - s))) | (w >> s));
}
void opSb()
{
    iopWrite8(effectiveAddress(), static_cast<u8>(rt()));
}
void opSh()
{
    iopWrite16(effectiveAddress(), static_cast<u16>(rt()));
}
void opSw()
{
    iopWrite32(effectiveAddress(), rt());
}
void opSwl()
{
    const u32 address = effectiveAddress();
    const u32 s = (address & 3) * 8;
    const u32 w = iopRead32(address & ~3u);
    // Memory is changed by rewriting the whole aligned word, with the untouched bytes taken from
    // w. With address & 3 = 1, rt = 0x11223344 and w = 0xaabbccdd store 0xaabb1122.
    iopWrite32(address & ~3u, (rt() >> (24 - s)) | (w & (0xffffff00u << s)));
}
void opSwr()
{
    const u32 address = effectiveAddress();
    const u32 s = (address & 3) * 8;
    const u32 w = iopRead32(address & ~3u);
    // With address & 3 = 2, the same rt and w store 0x3344ccdd.
    iopWrite32(address & ~3u, (rt() << s) | (w & (0x00ffffffu >> (24 - s))));
}

// --- branches and jumps: pc already points at the delay slot ----------------------------------

inline void branchIf(bool taken)
{
    // The offset counts words from the delay slot: a branch at 0x1000 with offset -1 targets
    // 0x1004 - 4, itself. When not taken, the slot simply runs as the next instruction.
    if (taken) iopExecBranch(iopRegs.pc + (iopSimm() << 2));
}
// The link is written whether or not the branch is taken.
inline void branchAndLinkIf(bool taken)
{
    // The return address skips the delay slot: 0x1008 for a branch at 0x1000. The caller has
    // already evaluated the condition, so rs = 31 is tested with its old value.
    iopRegs.gpr[31] = iopRegs.pc + 4;
    branchIf(taken);
}

void opBeq()
{
    branchIf(rs() == rt());
}
void opBne()
{
    branchIf(rs() != rt());
}
void opBlez()
{
    branchIf(static_cast<s32>(rs()) <= 0);
}
void opBgtz()
{
    branchIf(static_cast<s32>(rs()) > 0);
}
void opBltz()
{
    branchIf(static_cast<s32>(rs()) < 0);
}
void opBgez()
{
    branchIf(static_cast<s32>(rs()) >= 0);
}
void opBltzal()
{
    branchAndLinkIf(static_cast<s32>(rs()) < 0);
}
void opBgezal()
{
    branchAndLinkIf(static_cast<s32>(rs()) >= 0);
}

// Import stubs of IOP modules end in a J whose delay slot is addiu $zero, $zero, index: the host
// may carry the call out instead, and then the jump and its slot do not run.
void opJ()
{
    const u32 slot = iopRead32(iopRegs.pc);
    // A slot word of 0x24000005 asks for import 5. On success opJ leaves pc alone, so execution
    // goes on from wherever irxImportExec left it.
    if ((slot & 0xffff0000) == 0x24000000 && irxImportExec(irxImportLibname(iopRegs.pc), slot & 0xffff))
        return;
    iopExecBranch(iopJumpTarget(iopRegs.pc));
}
void opJal()
{
    iopRegs.gpr[31] = iopRegs.pc + 4;
    iopExecBranch(iopJumpTarget(iopRegs.pc));
}
void opJr()
{
    // The target is read before the delay slot runs, so a slot that changes rs does not alter the
    // jump.
    iopExecBranch(rs());
}
// The link is written before rs is read, so rs = rd jumps to the link address.
void opJalr()
{
    setRd(iopRegs.pc + 4);
    iopExecBranch(rs());
}

// --- exceptions and COP0 ------------------------------------------------------------------------

void raiseFromInstruction(u32 code)
{
    // Undoes the advance made by step, so the exception is raised with pc at the SYSCALL or BREAK
    // itself.
    iopRegs.pc -= 4;
    if (iopInDelaySlot) slotRaisedException = true;
    iopRaiseException(code, iopInDelaySlot);
}
void opSyscall()
{
    raiseFromInstruction(iopExcSyscall);
}
void opBreak()
{
    raiseFromInstruction(iopExcBreak);
}

// No side effects: a write to Status does not by itself deliver a pending interrupt.
void opMfc0()
{
    setRt(iopRegs.cp0[iopRd()]);
}
void opMtc0()
{
    iopRegs.cp0[iopRd()] = rt();
}
void opRfe()
{
    u32& status = iopRegs.cp0[iopCop0Status];
    // Pops the interrupt-enable and mode stack by one level: bits 2-5 move to 0-3, and bits 4-5
    // also stay in place. A Status of 0x14 becomes 0x15.
    status = (status & ~0xfu) | ((status >> 2) & 0xf);
}

// --- decode -------------------------------------------------------------------------------------

void opSpecial()
{
    iopSpecialTable[iopFunct()]();
}
void opRegimm()
{
    iopRegimmTable[iopRt()]();
}
void opCop0()
{
    iopCop0Table[iopRs()]();
}
void opCop2()
{
    iopCop2Table[iopFunct()]();
}
void opCop2Basic()
{
    iopCop2BasicTable[iopRs()]();
}

template <size_t N> constexpr std::array<IopOpHandler, N> unimplementedTable()
{
    // step and the decoders call table entries without a null check, so each slot must hold a
    // handler. The sizes cover the full range of the index field: 64 entries for six bits, 32 for
    // five.
    std::array<IopOpHandler, N> t{};
    for (size_t i = 0; i < N; ++i)
        t[i] = iopUnimplementedOp;
    return t;
}

constexpr std::array<IopOpHandler, 64> buildOpTable()
{
    auto t = unimplementedTable<64>();
    t[0] = opSpecial;
    t[1] = opRegimm;
    t[2] = opJ;
    t[3] = opJal;
    t[4] = opBeq;
    t[5] = opBne;
    t[6] = opBlez;
    t[7] = opBgtz;
    t[8] = opAddi;
    t[9] = opAddi;
    t[10] = opSlti;
    t[11] = opSltiu;
    t[12] = opAndi;
    t[13] = opOri;
    t[14] = opXori;
    t[15] = opLui;
    t[16] = opCop0;
    t[18] = opCop2;
    t[32] = opLb;
    t[33] = opLh;
    t[34] = opLwl;
    t[35] = opLw;
    t[36] = opLbu;
    t[37] = opLhu;
    t[38] = opLwr;
    t[40] = opSb;
    t[41] = opSh;
    t[42] = opSwl;
    t[43] = opSw;
    t[46] = opSwr;
    return t;
}

constexpr std::array<IopOpHandler, 64> buildSpecialTable()
{
    auto t = unimplementedTable<64>();
    t[0] = opSll;
    t[2] = opSrl;
    t[3] = opSra;
    t[4] = opSllv;
    t[6] = opSrlv;
    t[7] = opSrav;
    t[8] = opJr;
    t[9] = opJalr;
    t[12] = opSyscall;
    t[13] = opBreak;
    t[16] = opMfhi;
    t[17] = opMthi;
    t[18] = opMflo;
    t[19] = opMtlo;
    t[24] = opMult;
    t[25] = opMultu;
    t[26] = opDiv;
    t[27] = opDivu;
    t[32] = opAdd;
    t[33] = opAdd;
    t[34] = opSub;
    t[35] = opSub;
    t[36] = opAnd;
    t[37] = opOr;
    t[38] = opXor;
    t[39] = opNor;
    t[42] = opSlt;
    t[43] = opSltu;
    return t;
}

constexpr std::array<IopOpHandler, 32> buildRegimmTable()
{
    auto t = unimplementedTable<32>();
    t[0] = opBltz;
    t[1] = opBgez;
    t[16] = opBltzal;
    t[17] = opBgezal;
    return t;
}

constexpr std::array<IopOpHandler, 32> buildCop0Table()
{
    auto t = unimplementedTable<32>();
    t[0] = opMfc0;
    t[2] = opMfc0; // CFC0
    t[4] = opMtc0;
    t[6] = opMtc0; // CTC0
    t[16] = opRfe;
    return t;
}

constexpr std::array<IopOpHandler, 64> buildCop2Table()
{
    auto t = unimplementedTable<64>();
    // This one entry leads to iopCop2BasicTable, which holds only iopUnimplementedOp, so every
    // COP2 instruction ends in the warning.
    t[0] = opCop2Basic;
    return t;
}

// --- the provider -------------------------------------------------------------------------------

void interpNothing() {}

void interpRunLoop()
{
    // Has no exit and ignores the cycle budget.
    for (;;)
        step();
}

s32 interpRunCycles(s32 eeCycles)
{
    // Cleared even when there is nothing to run, so no count from an earlier slice remains.
    iopReturnedCycles = 0;
    iopCycleBudget = eeCycles;
    if (eeCycles <= 0) return eeCycles;
    // A slice ends only at a taken branch, once the budget is used up.
    for (;;) {
        iopBranchTaken = false;
        do
            step();
        while (!iopBranchTaken);
        // The result is zero or negative unless iopReturnedCycles adds to it. If a step costs 8, a
        // slice of 20 whose first taken branch ends after five steps, slot included, leaves -20.
        if (iopCycleBudget <= 0) return iopCycleBudget + iopReturnedCycles;
    }
}

// Nothing to discard: step fetches each instruction from memory anew, so changed code is seen at
// its next fetch.
void interpClearRange(u32, u32) {}

u32 interpGetCacheSize()
{
    return 0;
}

void interpSetCacheSize(u32) {}

} // namespace

constexpr std::array<IopOpHandler, 64> iopOpTable = buildOpTable();
constexpr std::array<IopOpHandler, 64> iopSpecialTable = buildSpecialTable();
constexpr std::array<IopOpHandler, 32> iopRegimmTable = buildRegimmTable();
constexpr std::array<IopOpHandler, 32> iopCop0Table = buildCop0Table();
constexpr std::array<IopOpHandler, 64> iopCop2Table = buildCop2Table();
constexpr std::array<IopOpHandler, 32> iopCop2BasicTable = unimplementedTable<32>();

void iopInterpretOne()
{
    // A taken branch also runs its delay slot and the event test within this one call.
    step();
}

void iopUnimplementedOp()
{
    // No exception is raised; pc has already moved on, so the instruction is skipped.
    MainConsole.WriteWarning("psx: Unimplemented op %x", iopRegs.code);
}

void iopExecBranch(u32 target)
{
    // A branch in a delay slot re-enters this function through step. The limit bounds that host
    // recursion; a branch beyond it is dropped and pc stays at the following instruction.
    if (iopNestedBranches >= iopMaxNestedBranches) return;
    struct Nesting {
        Nesting() { ++iopNestedBranches; }
        ~Nesting() { --iopNestedBranches; }
    } nesting;
    // Set before step, because raiseFromInstruction reads it to mark an exception as coming from a
    // delay slot.
    iopInDelaySlot = true;
    iopBranchTaken = true;
    slotRaisedException = false;
    step();
    iopInDelaySlot = false;
    // Running the slot moved pc past it, so the target must be stored afterwards.
    if (!slotRaisedException) iopRegs.pc = target;
    slotRaisedException = false;
    // Comes last, so events are tested with pc settled and the delay-slot flag cleared.
    iopEventTest();
}

// The entries are positional and must follow the member order of IopCpuProvider. The interpreter
// keeps no translated code, so the memory and cache entries do nothing or return 0.
const IopCpuProvider iopInterpreterCpu = {
    interpNothing,      // ReserveMemory
    interpNothing,      // ResetState
    interpRunLoop,      // RunLoop
    interpRunCycles,    // RunCycles
    interpClearRange,   // ClearRange
    interpNothing,      // ReleaseMemory
    interpGetCacheSize, // GetCacheSize
    interpSetCacheSize, // SetCacheSize
};
