// Seeded random programs on superVU and the interpreter from the same machine, on both units:
// straight programs of every upper form with the VI arithmetic; branching programs with the loads
// and stores; and branching programs over every lower op superVU translates, with flag reads one to
// five pairs after their writers, divisions and EFU ops waited for, and an end that reads the flags.
// Operands come from the exact pool (products exact in single, sums in double), so both engines
// round once. VF, VI, ACC, I, Q, P, R, TPC, both memories, VU0's window onto VU1's registers and
// what path 1 received are compared, and the clip, MAC and status flags where the programs read
// them.
//
// What the programs leave out, because the engines' own rules part there:
// - a read of Q or P while a division or an EFU op is in flight: superVU times Q and P from its
//   static block cycles, which charge a loop that branches back into its own block one cycle a
//   round more than its pairs (the split block keeps the cycle between its first pair and the one
//   before it), so after such a loop it shows a quotient a pair earlier than the interpreter. Every
//   division and EFU op is waited for in the next pair.
// - flags nobody reads, and flags a read could take from another block: superVU computes no flag
//   that nothing reads (it skips a CLIP whose judgement nobody reads), and its liveness counts a
//   flag write that one parent hands on to a block as made on every path into it, so the last
//   write before the fall-through into that block is dropped. Each flag read takes its flags from
//   writers in its own block (a flag segment starts with a writer of the flags it reads, its clip
//   segment with FCSET), the program end writes the clip, MAC and status flags and reads them, and
//   only then are the three compared.
// - the sticky ZS, SS, US and OS status bits: the interpreter moves the previous FMAC op's Z, S, U
//   and O into them, superVU ORs the new ones in. Status reads and the status compared keep the
//   other bits, FSOR's result is masked to them, and FSEQ, which compares them all, is not drawn.
// - I and D at the start and divisions by zero: the interpreter raises IS and DS from I and D at
//   the next division, superVU together with I and D.
// - FSSET but in a flag segment, after a read of the status before it: the interpreter takes its
//   low bits from the status published, superVU from its last writer's, and FSSET's analysis does
//   not count that status as read, so superVU may drop it.
// - -0.0 among the results whose flags are read (the interpreter sets S for it, superVU only Z),
//   and OPMULA and OPMSUB as their writers (the interpreter keeps the w lane's MAC bits from the op
//   before, superVU clears them): those writers read VF13-15, which hold no zero, and not I or Q.
// - FMAC ops in flight when a flag writer issues: when a stall completes several at once, the
//   interpreter leaves the flags of its highest-numbered pipeline slot, superVU the newest op's.
//   Three quiet pairs come before each flag writer.
// - ADD, MUL and MADD (and their A forms) broadcasting x, y or z of VF0: superVU takes S, 0 or ACC
//   without the operation, so a -0.0 comes out where the interpreter's sum or product gives +0.0.
// - ABS and the broadcast MUL and MADD forms of VF1-11: the loads bring ISW's integers, denormals
//   as floats, into VF1-11; superVU's ABS keeps them by its mask and its broadcast forms clamp
//   VF[fs] in the register that holds it, while the interpreter makes them zeros in copies. These
//   read VF12-15.
// - a lower op writing the VF the pair's upper op writes (the interpreter drops the lower op,
//   superVU writes both in order), and FCSET beside CLIP (the interpreter drops FCSET).
// - a clip read fewer than four pairs after CLIP or FCSET: the interpreter shows the new clip flag
//   at once, superVU when the FMAC pipeline publishes it.
// - a conditional branch reading a VI written in the pair before (superVU reads the value from
//   before that writer), and loads and stores based on VI0 (superVU's constant address on VU0
//   never reaches the window onto VU1's registers): the shared program draw avoids both.
// - ESQRT and ERSQRT of negative operands (the interpreter gives the operand back, superVU the
//   root of its magnitude), and ESIN, EATAN and EEXP of operands other than 0 (x87 against the
//   host's library, each rounded its own way).
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "SuperVuTestSupport.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/gs/PathOneSpans.h"
#include "tests/core/vu/VuEngineSnapshot.h"
#include "tests/core/vu/VuRandomProgram.h"

namespace
{
using namespace SvuTest;
using Snapshot = VuEngineSnapshot;

// VF12-15 keep operands of their own (the loads and moves write VF1-11, the upper ops VF16-31):
// VF12 zeros for the transcendental EFU ops, VF13 small integers for the sums of squares, VF14
// positive exact floats to divide, VF15 powers of four to divide by and take roots of.
constexpr u32 zeros = 12, smallIntegers = 13, dividends = 14, powersOfFour = 15;
// VI14 points at a GIF packet for XGKICK.
constexpr u32 packetVi = 14;

// Every upper op in every form (drawUpper and the rounds' post-pass keep the broadcasts of VF0's x,
// y and z away from ADD, MUL and MADD, see above).
std::vector<const char*> upperMnemonics()
{
    return VuRandomProgram::allUpperMnemonics();
}

// ADD, MUL or MADD (or an A form) broadcasting x, y or z of VF0.
bool vf0Shortcut(u32 upper)
{
    const u32 op = upper & 0x3f;
    const bool fdTable = (op & 0x3c) == 0x3c;
    const u32 bc = upper & 3;
    if ((upper >> 16 & 31) != 0 || bc == 3) return false;
    if (!fdTable) return op <= 0x03 || (op >= 0x08 && op <= 0x0b) || (op >= 0x18 && op <= 0x1b);
    const u32 index = upper >> 6 & 31;
    return index == 0 || index == 2 || index == 6; // ADDA, MADDA, MULA broadcasts
}

// ABS or a broadcast form of MUL or MADD (or of their A forms): they read no VF the loads write.
bool keepsOffLoadedVfs(u32 upper)
{
    const u32 op = upper & 0x3f;
    if ((op & 0x3c) != 0x3c) return (op >= 0x08 && op <= 0x0b) || (op >= 0x18 && op <= 0x1b);
    const u32 index = upper >> 6 & 31, bc = op & 3;
    return index == 2 || index == 6 || (index == 7 && bc == 1);
}

// An upper op drawn over VF0-15 into VF16-31 and ACC, away from the VF0 shortcut.
u32 drawUpper(std::mt19937& rng, const std::vector<const char*>& names)
{
    for (;;) {
        const u32 w = VuRandomProgram::draw(rng, VuAsm::upperRows, names, VuRandomProgram::vfRegisters);
        if (!vf0Shortcut(w)) return w;
    }
}

const std::vector<const char*> viMnemonics = {"IADD", "ISUB", "IADDI", "IAND", "IOR", "IADDIU", "ISUBIU"};
const std::vector<const char*> memoryMnemonics = {"IADD",   "ISUB", "IADDI", "IAND", "IOR", "IADDIU",
                                                  "ISUBIU", "LQ",   "SQ",    "LQI",  "SQI", "LQD",
                                                  "SQD",    "ILW",  "ILWR",  "ISW",  "ISWR"};

// The machine: exact registers, data memory of exact floats with a GIF packet at VI14, the
// dedicated operands, and for VU0 random VU1 registers behind its window.
void prepareMachine(std::mt19937& rng, int unit)
{
    wipe(unit);
    svu(unit).Reset();
    VuCoreState& vu = VuTestProgram::unitState(unit);
    VuRandomProgram::exactRegisters(vu, rng);
    // No I or D: the interpreter's next division turns them into IS and DS, superVU's does not
    // (it raises IS and DS together with I and D).
    vu.VI[REG_STATUS].UL &= ~0x30u;
    vu.nextStatusFlags = vu.VI[REG_STATUS].UL;
    vu.VI[REG_P].UL = VuRandomProgram::exactFloat(rng);
    // R as RINIT and RNEXT leave it: a float in [1, 2).
    vu.VI[REG_R].UL = 0x3F800000 | (rng() & 0x7FFFFF);
    for (int i = 1; i < 12; ++i)
        vu.VI[i].UL &= 0xff;
    for (u32& w : vu.VF[zeros].UL)
        w = 0;
    for (u32& w : vu.VF[smallIntegers].UL) {
        const float f = float(1 + rng() % 4);
        std::memcpy(&w, &f, 4);
    }
    for (u32& w : vu.VF[dividends].UL)
        do
            w = VuRandomProgram::exactFloat(rng) & 0x7FFFFFFF;
        while (w == 0);
    for (u32& w : vu.VF[powersOfFour].UL)
        w = (127 - 6 + 2 * (rng() % 7)) << 23;
    const u32 size = VuTestProgram::microSize[unit];
    for (u32 at = 0; at < size; at += 4) {
        const u32 f = VuRandomProgram::exactFloat(rng);
        std::memcpy(VuTestProgram::data[unit] + at, &f, 4);
    }
    // A GIF tag of exact floats: EOP and no loops, PACKED with four registers.
    const u32 packet = rng() % (size / 16);
    const u32 tag[4] = {0x3F808000, 0x40000000, VuRandomProgram::exactFloat(rng),
                        VuRandomProgram::exactFloat(rng)};
    std::memcpy(VuTestProgram::data[unit] + packet * 16, tag, 16);
    vu.VI[packetVi].UL = packet;
    if (unit == 0) {
        std::memset(VU1.VI, 0, sizeof(VU1.VI));
        for (int i = 1; i < 32; ++i)
            for (u32& w : VU1.VF[i].UL)
                w = VuRandomProgram::exactFloat(rng);
        for (int i = 1; i < 16; ++i)
            VU1.VI[i].UL = rng() & 0xffff;
    }
}

// A lower op of every kind superVU translates but the branches, the flag reads and the waited-for
// divisions and EFU ops, each on operands where the engines agree: the VI ops and the loads and
// stores; moves into VF1-11 from VF0-15 or among VF16-31 (the latter read what the pair's upper op
// may write); MTIR of any VF; MFIR, RGET, RNEXT and MFP into VF16-31; the R writes; FCSET;
// VIF1's TOP and ITOP and XGKICK of the packet on VU1 (the interpreter's VU0 does neither).
u32 drawEveryLower(std::mt19937& rng, int unit)
{
    using VuAsm::lower;
    VuAsm::Operands o;
    o.dest = 1 + rng() % 15;
    const u32 vi = 1 + rng() % 11;
    const u32 field = rng() % 4;
    switch (rng() % 16) {
    case 8:
        if (rng() % 2) {
            o.ft = vi;
            o.fs = rng() % 16;
        } else {
            o.ft = 16 + rng() % 16;
            o.fs = 16 + rng() % 16;
        }
        return lower(rng() % 2 ? "MOVE" : "MR32", o);
    case 9:
        o.ft = vi;
        if (rng() % 2) {
            o.fs = rng() % 32;
            o.dest = VuAsm::select(field);
            return lower("MTIR", o);
        }
        o.fs = rng() % 12;
        o.ft = 16 + rng() % 16;
        return lower("MFIR", o);
    case 10:
        return VuRandomProgram::randomUnitLower(rng, o, field, true);
    case 13:
        return VuRandomProgram::fcsetLower(rng, o);
    case 14:
        o.ft = vi;
        return VuRandomProgram::vifTopLower(rng, unit, o);
    case 15:
        if (!unit) return lower("IADD");
        o.fs = packetVi;
        return lower("XGKICK", o);
    default:
        return VuRandomProgram::draw(rng, VuAsm::lowerRows, memoryMnemonics, VuRandomProgram::viBranchFree);
    }
}

// An FMAC op whose flags a read looks at: on VF13-15, which hold no zero, so that no result is
// -0.0 (the interpreter sets S for it, superVU only Z). Not OPMULA or OPMSUB (the interpreter keeps
// the w lane's MAC bits from the op before, superVU clears them), nor the I and Q forms (I or Q may
// be a zero).
u32 drawFlagWriter(std::mt19937& rng)
{
    static const std::vector<const char*> writers = {"ADD",  "SUB",   "MUL",   "MADD",  "MSUB",  "ADDA",
                                                     "SUBA", "MULA",  "MADDA", "MSUBA", "ADDx",  "SUBy",
                                                     "MULz", "MADDw", "MSUBx", "MULAy", "MADDAz"};
    const u32 w = drawUpper(rng, writers);
    const u32 fs = smallIntegers + rng() % 3, ft = smallIntegers + rng() % 3;
    return (w & ~(31u << 11 | 31u << 16)) | fs << 11 | ft << 16;
}

// SUB or SUBA of a VF13-15 from itself: +0.0 in the written fields, so its Z flags tell its flags
// from most writers'.
u32 zeroingWriter(std::mt19937& rng)
{
    const u32 r = smallIntegers + rng() % 3;
    VuAsm::Operands o;
    o.dest = 1 + rng() % 15;
    o.fs = o.ft = r;
    if (rng() % 2) return VuAsm::upper("SUBA", o);
    o.fd = 16 + rng() % 16;
    return VuAsm::upper("SUB", o);
}

// The status bits the engines agree on: Z, S, U, O, I, D and the sticky IS and DS. The sticky ZS,
// SS, US and OS follow rules of each engine's own: the interpreter moves the previous op's Z, S, U
// and O into them, superVU ORs the new ones into what they held.
constexpr u32 agreedStatus = 0xC3F;

// A pair that neither stalls nor writes a flag: NOP beside a VI op.
VuAsm::Pair quietPair(std::mt19937& rng)
{
    return VuAsm::pair(
        VuRandomProgram::draw(rng, VuAsm::lowerRows, viMnemonics, VuRandomProgram::viBranchFree),
        VuAsm::upper("NOP"));
}

// The flag reads by the flag they read: c clip, s status, m MAC.
u32 readFamily(const char* name)
{
    return name[1] == 'C' ? 'c' : name[1] == 'S' ? 's' : 'm';
}

// A read of a flag of the family into VI1-11, with a random immediate or VI source; FSOR's
// result holds the whole status, so two pairs more keep the bits the engines agree on.
void appendFlagRead(std::mt19937& rng, u32 family, std::vector<VuAsm::Pair>& program)
{
    static const char* const reads[] = {"FCAND", "FCOR",  "FCEQ", "FCGET", "FSAND",
                                        "FSOR",  "FMAND", "FMOR", "FMEQ"};
    const char* read;
    do
        read = reads[rng() % std::size(reads)];
    while (readFamily(read) != family);
    VuAsm::Operands o;
    o.ft = 1 + rng() % 11;
    o.fs = rng() % 12;
    o.imm = static_cast<s32>(rng() & (family == 's' ? agreedStatus : 0xFFFFFF));
    program.push_back(VuAsm::pair(VuAsm::lower(read, o), VuAsm::upper("NOP")));
    if (std::string(read) == "FSOR") {
        const u32 mask = o.ft == 11 ? 1 : o.ft + 1;
        program.push_back(
            VuAsm::pair(VuAsm::lowerImmediate("IADDIU", mask, 0, agreedStatus), VuAsm::upper("NOP")));
        program.push_back(VuAsm::pair(VuAsm::lower("IAND", {0, mask, o.ft, o.ft}), VuAsm::upper("NOP")));
    }
}

// A flag writer and, in the five pairs after it, reads of its flag among quiet pairs (reads of the
// clip flag and of FSSET's status four and five pairs after it only). Three quiet pairs before the
// writer let every FMAC op in flight publish its flags on its own, so the flags a read sees are
// one writer's on both engines. The upper ops read VF0-15, which the quiet pairs leave alone, so
// the writer does not stall either.
void flagReadSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    using VuAsm::lower;
    static const u32 families[] = {'c', 's', 'm'};
    const u32 family = families[rng() % 3];
    // What a read fewer than four pairs after the writer sees, and the judgements CLIP shifts up:
    // the flags of a writer before, in the same block (see the note on trimming above).
    if (family == 'c')
        program.push_back(VuAsm::pair(lower("FCSET", {0, 0, 0, 0, static_cast<s32>(rng() & 0xFFFFFF)}),
                                      VuAsm::upper("NOP")));
    else
        program.push_back(VuAsm::pair(lower("IADD"), rng() % 2 ? drawFlagWriter(rng) : zeroingWriter(rng)));
    for (int i = 0; i < 3; ++i)
        program.push_back(quietPair(rng));
    bool setStatus = false;
    if (family == 'c') {
        if (rng() % 3 == 0)
            program.push_back(VuAsm::pair(VuRandomProgram::fcsetLower(rng, {}), VuAsm::upper("NOP")));
        else
            program.push_back(VuAsm::pair(lower("IADD"), drawUpper(rng, {"CLIP"})));
    } else if ((setStatus = family == 's' && rng() % 4 == 0)) {
        // FSSET takes its low bits from the status before it, which its analysis does not count as
        // read: a read of the earlier writer's status keeps superVU computing it.
        VuAsm::Operands before;
        before.ft = 1 + rng() % 11;
        before.imm = agreedStatus;
        program.push_back(VuAsm::pair(lower("FSAND", before), VuAsm::upper("NOP")));
        program.push_back(
            VuAsm::pair(lower("FSSET", {0, 0, 0, 0, static_cast<s32>(rng() & 0xFFF)}), VuAsm::upper("NOP")));
    } else {
        program.push_back(VuAsm::pair(lower("IADD"), drawFlagWriter(rng)));
    }
    const size_t writer = program.size() - 1;
    const size_t first = writer + (family == 'c' || setStatus ? 4 : 1);
    bool read = false;
    while (program.size() <= writer + 5) {
        if (program.size() >= first && (rng() % 2 || (!read && program.size() == writer + 5))) {
            appendFlagRead(rng, family, program);
            read = true;
        } else {
            program.push_back(quietPair(rng));
        }
    }
}

// DIV, SQRT or RSQRT on VF14 and VF15, or an EFU op on VF12, VF13 or VF15, and the wait in the next
// pair; now and then MFP of the result after it.
void waitedSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    using VuAsm::lower;
    VuAsm::Operands o;
    const auto upper = [&] { return drawUpper(rng, upperMnemonics()); };
    if (rng() % 2) {
        static const char* const names[] = {"DIV", "SQRT", "RSQRT"};
        o.fs = dividends;
        o.ft = powersOfFour;
        o.dest = VuAsm::select(rng() % 4, rng() % 4);
        program.push_back(VuAsm::pair(lower(names[rng() % 3], o), upper()));
        program.push_back(VuAsm::pair(lower("WAITQ"), upper()));
        return;
    }
    struct Efu {
        const char* name;
        u32 fs;
    };
    static const Efu efus[] = {
        {"ESADD", smallIntegers},  {"ERSADD", smallIntegers}, {"ELENG", smallIntegers},
        {"ERLENG", smallIntegers}, {"ESUM", smallIntegers},   {"ERCPR", powersOfFour},
        {"ESQRT", powersOfFour},   {"ERSQRT", powersOfFour},  {"ESIN", zeros},
        {"EATAN", zeros},          {"EEXP", zeros},           {"EATANxy", smallIntegers},
        {"EATANxz", smallIntegers}};
    const Efu& e = efus[rng() % std::size(efus)];
    o.fs = e.fs;
    o.dest = VuAsm::select(rng() % 4);
    program.push_back(VuAsm::pair(lower(e.name, o), upper()));
    program.push_back(VuAsm::pair(lower("WAITP"), upper()));
    if (rng() % 2) {
        VuAsm::Operands m;
        m.ft = 16 + rng() % 16;
        m.dest = 1 + rng() % 15;
        program.push_back(VuAsm::pair(lower("MFP", m), upper()));
    }
}

// A JALR to the pair after its delay slot through VI15, linking into VI13 (the calls set VI13
// again before their JR): superVU looks its target up as a program start at run time. The program
// runs from 0, so the segment's place is its target's address.
void jalrSegment(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    const auto upper = [&] { return drawUpper(rng, upperMnemonics()); };
    const s32 target = static_cast<s32>(program.size()) + 4;
    program.push_back(VuAsm::pair(VuAsm::lowerImmediate("IADDIU", 15, 0, target), upper()));
    program.push_back(VuRandomProgram::drawFiller(rng, upperMnemonics()));
    program.push_back(VuAsm::pair(VuAsm::lower("JALR", {0, 13, 15}), upper()));
    program.push_back(VuAsm::pair(VuAsm::lower("IADD"), upper()));
}

// The end: FCSET beside an FMAC op that writes the MAC and status flags, after three quiet pairs,
// four more, then a read of each flag, with the E bit on the last read or on the one before (the
// last in its delay slot). The reads make superVU compute the last flags, so the end leaves them
// as the interpreter's does.
void endReadingTheFlags(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    for (int i = 0; i < 3; ++i)
        program.push_back(quietPair(rng));
    program.push_back(VuAsm::pair(VuAsm::lower("FCSET", {0, 0, 0, 0, static_cast<s32>(rng() & 0xFFFFFF)}),
                                  drawFlagWriter(rng)));
    for (int i = 0; i < 4; ++i)
        program.push_back(quietPair(rng));
    const bool eOnLast = rng() % 2;
    for (u32 family : {'c', 's', 'm'})
        appendFlagRead(rng, family, program);
    program[program.size() - (eOnLast ? 1 : 2)].upper |= VuAsm::eBit;
    if (eOnLast) program.push_back(VuAsm::pair(VuAsm::lowerNop(), VuAsm::upper("NOP")));
}

// The VF16-31 an upper op writes, or 0.
u32 upperVfWritten(u32 upper)
{
    const u32 op = upper & 0x3f;
    if (op < 0x3c) return upper >> 6 & 31;
    const u32 index = upper >> 6 & 31, bc = op & 3;
    if (index == 4 || index == 5 || (index == 7 && bc == 1)) return upper >> 16 & 31; // ITOF, FTOI, ABS
    return 0;
}

// The pairs' post-pass: a lower op writing a VF moves off the VF the pair's upper op writes, FCSET
// beside CLIP gives way to a NOP upper (see above), and half the moves and MTIRs of VF16-31 read
// the VF the pair's upper op writes, which they see as it was before the pair.
void pairHalves(std::mt19937& rng, std::vector<VuAsm::Pair>& program)
{
    for (VuAsm::Pair& p : program) {
        if (p.upper & VuAsm::iBit) continue;
        const u32 op = p.lower & 0xFE0007FF;
        const bool readsHigh =
            (op == 0x8000033C || op == 0x8000033D || op == 0x800003FC) && (p.lower >> 11 & 31) >= 16;
        const u32 written = upperVfWritten(p.upper);
        if (readsHigh && written >= 16 && rng() % 2) p.lower = (p.lower & ~(31u << 11)) | written << 11;
        const bool writesHigh = op == 0x800003FD || op == 0x8000043C || op == 0x8000043D ||
                                op == 0x8000067C ||
                                ((op == 0x8000033C || op == 0x8000033D) && (p.lower >> 16 & 31) >= 16);
        if (writesHigh) {
            u32 ft = p.lower >> 16 & 31;
            while (ft == (p.upper >> 6 & 31) || ft == (p.upper >> 16 & 31))
                ft = 16 + (ft + 1 + rng() % 3) % 16;
            p.lower = (p.lower & ~(31u << 16)) | ft << 16;
        }
        if (p.lower >> 25 == 0x11 && (p.upper & 0x7FF) == 0x1FF)
            p.upper = VuAsm::upper("NOP") | (p.upper & VuAsm::eBit);
    }
}

enum class Kind { Straight, Memory, Everything };

RandomGuestRound<Snapshot> round(int n, int unit, Kind kind, PathOneSpans& pathOne)
{
    static const char* const names[] = {" straight", " branching with memory", " branching over every op"};
    RandomGuestRound<Snapshot> r;
    r.processor = std::string("superVU") + std::to_string(unit) + names[int(kind)];
    r.seed = 0x5e000000u + u32(n) * 8 + u32(unit) * 4 + u32(kind);
    r.prepare = [unit, kind, &pathOne](std::mt19937& rng) {
        pathOne.All();
        pathOne.seen.clear();
        prepareMachine(rng, unit);
        const std::vector<const char*> uppers = upperMnemonics();
        std::vector<VuAsm::Pair> pairs;
        const auto upperDraw = [&](std::mt19937& g) { return drawUpper(g, uppers); };
        switch (kind) {
        case Kind::Straight:
            pairs = VuRandomProgram::straight(rng, uppers, viMnemonics, 8 + rng() % 57);
            break;
        case Kind::Memory:
            pairs = VuRandomProgram::branching(rng, uppers, VuRandomProgram::lowerOf(memoryMnemonics),
                                               2 + rng() % 10);
            break;
        case Kind::Everything:
            pairs = VuRandomProgram::branching(
                rng, uppers, [unit](std::mt19937& g) { return drawEveryLower(g, unit); }, 2 + rng() % 10,
                [](std::mt19937& g, std::vector<VuAsm::Pair>& to) {
                    switch (g() % 5) {
                    case 3:
                        waitedSegment(g, to);
                        break;
                    case 4:
                        jalrSegment(g, to);
                        break;
                    default:
                        flagReadSegment(g, to);
                    }
                },
                endReadingTheFlags);
            break;
        }
        for (VuAsm::Pair& p : pairs) {
            if (vf0Shortcut(p.upper)) p.upper = upperDraw(rng) | (p.upper & (VuAsm::iBit | VuAsm::eBit));
            const u32 fs = p.upper >> 11 & 31;
            if (keepsOffLoadedVfs(p.upper) && fs >= 1 && fs <= 11)
                p.upper = (p.upper & ~(31u << 11)) | (12 + rng() % 4) << 11;
        }
        pairHalves(rng, pairs);
        program(unit, 0, pairs);
        VuTestProgram::unitState(unit).VI[REG_TPC].UL = 0;
    };
    const auto runOn = [unit](VuCpuProvider& engine) {
        ScopedNearestMxcsr nearest;
        vpuStat() = engine.RunningBit();
        for (int slice = 0; slice < 50 && (vpuStat() & engine.RunningBit()); ++slice) {
            engine.Execute(100000);
            GsRingTap::consume();
        }
    };
    r.engines = {{"interpreter", [runOn, unit] { runOn(interpreter(unit)); }},
                 {"superVU", [runOn, unit] { runOn(svu(unit)); }}};
    r.capture = [unit, &pathOne] {
        Snapshot s = vuTakeSnapshot(unit);
        s.pathOne = pathOne.All();
        s.status &= agreedStatus;
        vpuStat() = 0;
        return s;
    };
    r.fields = vuSnapshotFields();
    r.fields.push_back(randomGuestField("MAC", &Snapshot::mac));
    r.fields.push_back(randomGuestField("status", &Snapshot::status));
    if (kind != Kind::Everything) {
        static const char* const unread =
            "superVU computes no flag that nothing reads (a CLIP whose judgement "
            "nothing reads is skipped), and these programs end reading none";
        r.differences = {{"clip", unread}, {"MAC", unread}, {"status", unread}};
    }
    r.fences = [unit] {
        return std::vector<RandomGuestFence>{{"the other unit's micro memory", VuTestProgram::micro[1 - unit],
                                              sizeof(VuTestProgram::micro[0])}};
    };
    return r;
}

class SvuDifferential : public SvuFixture
{
};

TEST_F(SvuDifferential, RandomProgramsEndAsOnTheInterpreter)
{
    ScopedNearestMxcsr nearest;
    PathOneSpans pathOne;
    const int rounds = randomGuestRounds(8);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        for (int unit = 0; unit < 2; ++unit)
            for (Kind kind : {Kind::Straight, Kind::Memory, Kind::Everything})
                runRandomGuestRound(round(n, unit, kind, pathOne));
    ConsoleRecorder::Get().Clear();
}
} // namespace
