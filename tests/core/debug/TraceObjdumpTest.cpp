// The trace lines against GNU objdump: the mnemonic (case-folded, the FPU spellings mapped), the
// register numbers (through name tables written here from the register files' names, not taken
// from the disassemblers), the immediates as 16-bit fields and the targets. The values the
// lines show are not objdump's business and are left out. Every slot of every table with seeded
// random fields, and seeded random words at several addresses.
#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ObjdumpSupport.h"
#include "TraceTestSupport.h"
#include "core/debug/R3000ATraceDisasm.h"
#include "core/debug/R5900TraceDisasm.h"

namespace
{

// clang-format off
const char* const gprTable[32] = {
    "r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};
const char* const eeCop0Table[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*RES*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "*RES*", "*RES*", "*RES*", "Debug",
    "DEPC", "PerfCnt", "ErrCtl", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "DESAVE",
};
const char* const iopCop0Table[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*Check me*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "XContext", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES* ", "PErr", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "*RES*",
};
const char* const viControlTable[16] = {
    "Status", "MAC", "Clip", "*RES*", "R", "I", "Q", "*RES*",
    "*RES*", "*RES*", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1",
};
// clang-format on

// One operand: a register of a file ('r' general and COP0/FPU control, 'f' FPR, 'v' VF, 'i' VI),
// a number ('n'), or Q and I. A negative register number matches any register of its file:
// several reserved registers share one name.
struct Atom {
    char kind;
    long long value;
    bool operator==(const Atom& o) const
    {
        if (kind != o.kind) return false;
        if (kind == 'n') return ((value - o.value) & 0xFFFF) == 0;
        return value == o.value || value < 0 || o.value < 0;
    }
};

// The register of that name; -1 for a name several registers share (it matches any of them);
// -2 for none.
int indexIn(const char* const* table, int n, const std::string& name)
{
    int found = -2;
    for (int i = 0; i < n; ++i)
        if (name == table[i]) found = found == -2 ? i : -1;
    return found;
}

struct Text {
    std::string mnemonic;
    std::vector<Atom> operands;
};

// objdump's side: "mnemonic\toperands".
Text theirText(const std::string& line)
{
    static const std::regex token(R"(\$[A-Za-z0-9_.]+|[A-Za-z_][A-Za-z0-9_.]*|-?0x[0-9A-Fa-f]+|-?[0-9]+)");
    static const std::regex vf(R"(vf([0-9]+)[xyzw]*)"), vi(R"(vi([0-9]+))"), fpr(R"(f([0-9]+))"),
        number(R"([0-9]+)"), acc(R"(ACC[xyzw]*)");
    Text t;
    const size_t end = line.find_first_of("\t ");
    t.mnemonic = line.substr(0, end);
    const size_t dot = t.mnemonic.rfind('.');
    // A dest suffix of x, y, z and w letters, which the trace mnemonics do not carry.
    if (t.mnemonic[0] == 'v' && dot != std::string::npos &&
        t.mnemonic.find_first_not_of("xyzw", dot + 1) == std::string::npos)
        t.mnemonic.erase(dot);
    if (t.mnemonic == "sync.p" || t.mnemonic == "sync.l") t.mnemonic = "sync";
    // The interlock bit of the COP2 moves, which objdump marks on the mnemonic.
    for (const char* suffix : {".i", ".ni"})
        if (t.mnemonic.size() > 5 &&
            t.mnemonic.compare(t.mnemonic.size() - std::strlen(suffix), std::string::npos, suffix) == 0 &&
            t.mnemonic.find("c2") != std::string::npos)
            t.mnemonic.erase(t.mnemonic.size() - std::strlen(suffix));
    if (end == std::string::npos) return t;
    const std::string ops = line.substr(end + 1);
    for (auto it = std::sregex_iterator(ops.begin(), ops.end(), token); it != std::sregex_iterator(); ++it) {
        std::string s = it->str();
        std::smatch m;
        if (s[0] == '$') {
            s = s.substr(1);
            if (std::regex_match(s, m, number))
                t.operands.push_back({'r', std::stoll(s)});
            else if (std::regex_match(s, m, vf))
                t.operands.push_back({'v', std::stoll(m[1])});
            else if (std::regex_match(s, m, vi))
                t.operands.push_back({'i', std::stoll(m[1])});
            else if (std::regex_match(s, m, fpr))
                t.operands.push_back({'f', std::stoll(m[1])});
            else if (std::regex_match(s, m, acc))
                continue;
            else if (s == "Q" || s == "I")
                t.operands.push_back({s[0], 0});
            else
                t.operands.push_back({'?', 0});
        } else if (s == "c1_fir") {
            t.operands.push_back({'r', 0});
        } else if (s == "c1_fcsr") {
            t.operands.push_back({'r', 31});
        } else if (s.find("0x") != std::string::npos) {
            t.operands.push_back({'n', std::stoll(s, nullptr, 16)});
        } else if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') {
            t.operands.push_back({'n', std::stoll(s)});
        } else {
            t.operands.push_back({'?', 0});
        }
    }
    for (const ObjdumpAlias& a : objdumpAliases)
        if (t.mnemonic == a.alias) {
            t.mnemonic = a.mnemonic;
            if (a.zeroAt <= t.operands.size())
                t.operands.insert(t.operands.begin() + static_cast<long>(a.zeroAt), Atom{'r', 0});
        }
    return t;
}

// The trace line's side, after its header: the operand pieces, each ending with a comma. The
// accumulators and HI/LO are left out (objdump names neither); 'h' marks HI, LO and SA values.
std::vector<Atom> ourAtoms(const std::string& pieces, const char* const* cop0, bool cop2)
{
    static const std::regex mem(R"(\s*([0-9a-f]{4}) \([0-9a-f]{8} \((.+)\)\))"), named(R"(\s*(.*) \((.+)\))"),
        sqrt(R"(Q [xyzw]=.* \((VF[0-9]+)\))"), bare(R"(\s*([0-9a-f]+))");
    std::vector<Atom> out;
    auto reg = [&](const std::string& value, const std::string& name) {
        if (name == "ACC") return;
        if (name == "hi" || name == "lo") {
            out.push_back({'h', 0});
            return;
        }
        if ((name == "Q" || name == "I") && value.find('.') != std::string::npos) {
            out.push_back({name[0], 0});
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(name[0]))) {
            out.push_back({'n', std::stoll(value, nullptr, 16)});
            return;
        }
        if (int n = indexIn(gprTable, 32, name); n >= 0)
            out.push_back({'r', n});
        else if (name.compare(0, 3, "FPR") == 0)
            out.push_back({'f', std::stoll(name.substr(3))});
        else if (name.compare(0, 2, "VF") == 0)
            out.push_back({'v', std::stoll(name.substr(2))});
        else if (name.compare(0, 2, "VI") == 0)
            out.push_back({'i', std::stoll(name.substr(2))});
        else if (name == "FRevID")
            out.push_back({'r', 0});
        else if (name == "FStatus")
            out.push_back({'r', 31});
        else if (cop2 && indexIn(viControlTable, 16, name) >= -1)
            out.push_back({'i', std::max(-1, 16 + indexIn(viControlTable, 16, name))});
        else if (!cop2 && indexIn(cop0, 32, name) >= -1)
            out.push_back({'r', indexIn(cop0, 32, name)});
        else if (name == "*RES*")
            out.push_back({'r', -1}); // an FPU control register
        else
            out.push_back({'?', 0});
    };
    size_t at = 0, comma;
    while ((comma = pieces.find(',', at)) != std::string::npos) {
        const std::string piece = pieces.substr(at, comma - at);
        at = comma + 1;
        std::smatch m;
        if (std::regex_match(piece, m, mem)) {
            out.push_back({'n', std::stoll(m[1], nullptr, 16)});
            reg("", m[2]);
        } else if (std::regex_match(piece, m, sqrt)) {
            out.push_back({'Q', 0});
            reg("", m[1]);
        } else if (std::regex_match(piece, m, named)) {
            reg(m[1], m[2]);
        } else if (std::regex_match(piece, m, bare)) {
            out.push_back({'n', std::stoll(m[1], nullptr, 16)});
        } else {
            out.push_back({'?', 0});
        }
    }
    return out;
}

// The trace spellings of the FPU rows, as objdump writes them.
std::string eeMnemonic(const std::string& ours)
{
    static const std::map<std::string, std::string> fpu = {
        {"CVTSw", "cvt.s.w"}, {"CVTWs", "cvt.w.s"}, {"CFs", "c.f.s"},
        {"CEQs", "c.eq.s"},   {"CLTs", "c.lt.s"},   {"CLEs", "c.le.s"},
    };
    if (auto it = fpu.find(ours); it != fpu.end()) return it->second;
    if (ours.size() > 1 && ours.back() == 's' &&
        std::isupper(static_cast<unsigned char>(ours[ours.size() - 2])))
        return lower(ours.substr(0, ours.size() - 1)) + ".s";
    return lower(ours);
}

// How a documented difference is bridged before the comparison.
enum class How {
    MnemonicOnly,      // the operands are not compared
    DestinationFirst,  // the trace row shows the register written first; objdump the source
    LastToFront,       // the trace row puts rd last
    DropLast,          // the trace row shows one more value than objdump
    SwapSources,       // the row's order of rs and rt is the other way round
    DropObjdumpZeroRd, // objdump writes the three-operand form with r0 first
    DropObjdumpCode,   // objdump adds the code field when it is set
    JumpLink,          // rd last, and objdump leaves out rd when it is ra
    SaPlus32,          // the row shows sa + 32
    OmittedZero,       // objdump leaves out a zero operand
    FirstOperandOnly,  // the row shows the general register alone
};

struct Difference {
    How how;
    const char* reason;
};

// clang-format off
const std::map<std::string, Difference> eeDifferences = {
    {"JAL", {How::DropLast, "the row shows ra's value after the target"}},
    {"JALR", {How::JumpLink, "the row shows rs before rd; objdump writes rd first, or leaves it out when it is ra"}},
    {"MTC0", {How::DestinationFirst, "the row shows the COP0 register first"}},
    {"MTC1", {How::DestinationFirst, "the row shows the FPR first"}},
    {"CTC1", {How::DestinationFirst, "the row shows the control register first"}},
    {"CTC2", {How::DestinationFirst, "the row shows the VU register first"}},
    {"MULT", {How::LastToFront, "the row shows rs, rt, rd; objdump rd first and leaves out a zero rd"}},
    {"MULTU", {How::LastToFront, "the row shows rs, rt, rd; objdump rd first and leaves out a zero rd"}},
    {"DIV", {How::DropObjdumpZeroRd, "objdump writes the three-operand form with r0 first"}},
    {"DIVU", {How::DropObjdumpZeroRd, "objdump writes the three-operand form with r0 first"}},
    {"MFSA", {How::DropLast, "the row shows the SA register's value"}},
    {"MTSA", {How::DropLast, "the row shows the SA register's value"}},
    {"PCPYUD", {How::SwapSources, "the row shows rt before rs"}},
    {"DSLL32", {How::SaPlus32, "the row shows the shift amount, objdump the field"}},
    {"DSRL32", {How::SaPlus32, "the row shows the shift amount, objdump the field"}},
    {"DSRA32", {How::SaPlus32, "the row shows the shift amount, objdump the field"}},
    {"SYSCALL", {How::OmittedZero, "objdump leaves out a zero code"}},
    {"TGE", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"TGEU", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"TLT", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"TLTU", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"TEQ", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"TNE", {How::DropObjdumpCode, "objdump adds the trap's code field when it is set"}},
    {"SQRTs", {How::MnemonicOnly, "objdump reads sqrt.s's source from fs; the R5900 and the row take ft"}},
    {"MFC0", {How::MnemonicOnly, "objdump prints COP0 numbers in place of the names; registers 24 and 25 "
                                 "are the debug and performance moves objdump names otherwise"}},
};
// clang-format on

// Encodings objdump decodes that the trace tables leave undefined: the VU0 macro and MMI forms
// the rows list as bad, and the wider MIPS set's words the R5900 does not have.
const std::set<std::string> eeBadInTrace = {
    // COP2_SPECIAL2 slots the tables leave out.
    "vmulaq",
    "vabs",
    "vmulai",
    "vclipw",
    "vsubaq",
    "vmsubaq",
    "vsubai",
    "vmsubai",
    "vsuba",
    "vmsuba",
    "vopmula",
    "vnop",
    "vlqi",
    "vsqi",
    "vlqd",
    "vsqd",
    "vmtir",
    "vmfir",
    "vilwr",
    "viswr",
    // MMI slots the tables leave out.
    "madd",
    "maddu",
    "plzcw",
    "mfhi1",
    "mthi1",
    "mflo1",
    "mtlo1",
    "div1",
    "divu1",
    "madd1",
    "maddu1",
    "pmfhl.lw",
    "pmfhl.uw",
    "pmfhl.slw",
    "pmfhl.lh",
    "pmfhl.sh",
    "pmthl.lw",
    "psllh",
    "psrlh",
    "psrah",
    "psllw",
    "psrlw",
    "psraw",
    // Not R5900 instructions: the MIPS16 jump, 64-bit and rounding FPU conversions, COP0 control
    // moves, WAIT.
    "jalx",
    "cvt.l.s",
    "cvt.s.l",
    "floor.l.s",
    "floor.w.s",
    "ceil.l.s",
    "ceil.w.s",
    "trunc.l.s",
    "round.l.s",
    "round.w.s",
    "cvt.d.l",
    "cfc0",
    "ctc0",
    "wait",
};

struct Tally {
    int compared = 0, refused = 0, listed = 0;
    std::set<std::string> mnemonics;
};

void bridge(How how, Text& o, std::vector<Atom>& u)
{
    switch (how) {
    case How::MnemonicOnly:
        o.operands.clear();
        u.clear();
        break;
    case How::DestinationFirst:
        if (u.size() == 2) std::swap(u[0], u[1]);
        break;
    case How::LastToFront:
        if (!u.empty()) std::rotate(u.begin(), u.end() - 1, u.end());
        if (o.operands.size() + 1 == u.size() && u[0] == Atom{'r', 0}) u.erase(u.begin());
        break;
    case How::DropLast:
        if (!u.empty()) u.pop_back();
        break;
    case How::SwapSources:
        if (u.size() == 3) std::swap(u[1], u[2]);
        break;
    case How::DropObjdumpZeroRd:
        if (o.operands.size() == u.size() + 1 && o.operands[0] == Atom{'r', 0})
            o.operands.erase(o.operands.begin());
        break;
    case How::DropObjdumpCode:
        if (o.operands.size() == u.size() + 1) o.operands.pop_back();
        break;
    case How::JumpLink:
        if (u.size() == 2) std::swap(u[0], u[1]);
        if (o.operands.size() == 1 && u.size() == 2 && u[0] == Atom{'r', 31}) u.erase(u.begin());
        break;
    case How::SaPlus32:
        if (!u.empty()) u.back().value -= 32;
        break;
    case How::OmittedZero:
        if (o.operands.empty() && u.size() == 1 && u[0].value == 0) u.clear();
        break;
    case How::FirstOperandOnly:
        if (o.operands.size() > 1) o.operands.erase(o.operands.begin() + 1, o.operands.end());
        break;
    }
}

std::string eeLine(u32 code, u32 pc)
{
    cpuRegs.pc = pc;
    std::string out;
    R5900TraceDisasm::OpcodeTable[code >> 26](out, code);
    return out;
}

void compareEe(const std::vector<u32>& words, u32 vma, Tally& tally)
{
    const std::vector<std::string> theirs =
        objdumpTexts(words, vma, "mips:5900", "no-aliases,gpr-names=numeric,cp0-names=numeric");
    for (size_t i = 0; i < words.size(); ++i) {
        const u32 pc = vma + static_cast<u32>(i) * 4;
        const std::string mine = eeLine(words[i], pc);
        Text o = theirText(theirs[i]);
        // Words with unused fields set, and COP dests objdump's tables refuse, print as data.
        if (o.mnemonic == ".word" || o.mnemonic == "c0" || o.mnemonic == "c1" || o.mnemonic == "c2" ||
            theirs[i].empty()) {
            ++tally.refused;
            continue;
        }
        const size_t header = 11;
        if (mine.compare(header, std::string::npos, "*** Bad OP ***\t") == 0) {
            EXPECT_TRUE(eeBadInTrace.count(o.mnemonic))
                << std::hex << words[i] << ": objdump decodes \"" << theirs[i] << "\", the trace line is bad";
            ++tally.listed;
            continue;
        }
        if (words[i] == 0) {
            ++tally.listed; // NOP: objdump writes the sll
            continue;
        }
        const size_t cut = mine.find_first_of("\t,", header);
        std::string name = mine.substr(header, cut - header);
        name.erase(name.find_last_not_of(' ') + 1);
        std::vector<Atom> u = ourAtoms(mine.substr(cut + 1), eeCop0Table, words[i] >> 26 == 18);
        u.erase(std::remove(u.begin(), u.end(), Atom{'h', 0}), u.end()); // HI and LO values
        const auto listed = eeDifferences.find(name);
        if (listed != eeDifferences.end()) bridge(listed->second.how, o, u);
        if (u.empty()) o.operands.clear(); // a row without operands: the mnemonic alone is compared
        ++tally.compared;
        tally.mnemonics.insert(name);
        EXPECT_EQ(eeMnemonic(name), o.mnemonic)
            << std::hex << words[i] << ": \"" << mine << "\" vs \"" << theirs[i] << "\"";
        EXPECT_TRUE(u == o.operands) << std::hex << words[i] << " at " << pc << ": \"" << mine << "\" vs \""
                                     << theirs[i] << "\"";
    }
}

using TraceObjdump = TraceRegistersTest;

TEST_F(TraceObjdump, EveryEeRowAgrees)
{
    // clang-format off
    const std::vector<TableShape> shapes = {
        {"", 0x00000000, 0, 26, 64}, {"", 0x00000000, opField, 0, 64}, {"", 0x04000000, opField, 16, 32},
        {"", 0x70000000, opField, 0, 64}, {"", 0x70000008, opField | functField, 6, 32},
        {"", 0x70000028, opField | functField, 6, 32}, {"", 0x70000009, opField | functField, 6, 32},
        {"", 0x70000029, opField | functField, 6, 32}, {"", 0x40000000, opField, 21, 32},
        {"", 0x41000000, opField | rsField, 16, 4}, {"", 0x42000000, opField | rsField, 0, 64},
        {"", 0x44000000, opField, 21, 32}, {"", 0x45000000, opField | rsField, 16, 32},
        {"", 0x46000000, opField | rsField, 0, 64}, {"", 0x46800000, opField | rsField, 0, 64},
        {"", 0x48000000, opField, 21, 32}, {"", 0x49000000, opField | rsField, 16, 4},
        {"", 0x4A000000, opField | 0x02000000, 0, 60},
    };
    // clang-format on
    std::mt19937 rng(1710);
    std::vector<u32> words = slotWords(rng, shapes);
    for (u32 index = 0; index < 128; ++index) // COP2 SPECIAL2, by bits 6-10 and 0-1
        for (int k = 0; k < 24; ++k)
            words.push_back(0x4A00003C | (index >> 2) << 6 | (index & 3) | (randomFields(rng) & 0x01FFF800));
    Tally tally;
    for (u32 vma : {0x00100000u, 0x8FF00000u})
        compareEe(words, vma, tally);
    EXPECT_GT(tally.compared, 5000);
    // Every row that has operands in the trace tables was met.
    for (const char* row :
         {"J",     "JAL",    "BEQ",    "BLEZ",    "ADDI",  "SLTI",   "LUI",     "BEQL",   "DADDI",
          "LDL",   "LQ",     "LB",     "CACHE",   "LWC1",  "LQC2",   "LD",      "SLL",    "SLLV",
          "JR",    "JALR",   "MOVZ",   "SYSCALL", "MFHI",  "MTHI",   "DSLLV",   "MULT",   "DIV",
          "ADD",   "AND",    "MFSA",   "MTSA",    "SLT",   "TGE",    "DSLL",    "DSLL32", "BLTZ",
          "TGEI",  "BLTZAL", "MTSAB",  "MFC0",    "MTC0",  "BC0F",   "MFC1",    "CFC1",   "MTC1",
          "CTC1",  "CVTSw",  "ADDs",   "SQRTs",   "ABSs",  "ADDAs",  "MADDs",   "CFs",    "CFC2",
          "CTC2",  "VADDx",  "VSUBw",  "VMADDz",  "VADDq", "VADDi",  "VMADDAx", "VMULAx", "VMOVE",
          "VSQRT", "PEXTLW", "PEXTUW", "PCPYLD",  "PAND",  "PCPYUD", "POR",     "PCPYH"})
        EXPECT_TRUE(tally.mnemonics.count(row)) << row << " was never compared";
}

TEST_F(TraceObjdump, RandomEeWordsAgree)
{
    std::mt19937 rng(110);
    std::vector<u32> words(100000);
    for (u32& w : words)
        w = rng();
    Tally tally;
    compareEe(words, 0x00200000, tally);
    EXPECT_GT(tally.compared, 10000);
}

// clang-format off
const std::map<std::string, Difference> iopDifferences = {
    {"JAL", {How::DropLast, "the row shows ra's value after the target"}},
    {"JALR", {How::JumpLink, "the row shows rs before rd; objdump writes rd first, or leaves it out when it is ra"}},
    {"MTC0", {How::DestinationFirst, "the row shows the COP0 register first"}},
    {"CTC0", {How::DestinationFirst, "the row shows the COP0 register first"}},
    {"DIV", {How::DropObjdumpZeroRd, "objdump writes the three-operand form with r0 first"}},
    {"DIVU", {How::DropObjdumpZeroRd, "objdump writes the three-operand form with r0 first"}},
    {"MFC2", {How::FirstOperandOnly, "the row shows rt alone, not the GTE register"}},
    {"CFC2", {How::FirstOperandOnly, "the row shows rt alone, not the GTE register"}},
    {"MTC2", {How::MnemonicOnly, "the row has no operands"}},
    {"CTC2", {How::MnemonicOnly, "the row has no operands"}},
};
// clang-format on

// What objdump's R3000 tables decode where the IOP rows print the bad-op line.
const std::set<std::string> iopBadInTrace = {
    // COP0 branches and the TLB operations, which the IOP has not; COP2 branches.
    "bc0f", "bc0t", "tlbr", "tlbwi", "tlbwr", "tlbp", "bc2f", "bc2t",
};
// Whole primary opcodes objdump decodes: coprocessors 1 and 3, which the IOP has not, the
// COP0 loads and stores, and the MIPS16 jump.
const std::set<u32> iopBadPrimaries = {17, 19, 29, 48, 49, 51, 56, 57, 59};

void compareIop(const std::vector<u32>& words, u32 vma, Tally& tally)
{
    const std::vector<std::string> theirs =
        objdumpTexts(words, vma, "mips:3000", "no-aliases,gpr-names=numeric,cp0-names=numeric");
    for (size_t i = 0; i < words.size(); ++i) {
        const u32 pc = vma + static_cast<u32>(i) * 4;
        const std::string mine = R3000ATraceDisasm::OpcodeTable[words[i] >> 26](words[i], pc);
        Text o = theirText(theirs[i]);
        const size_t header = 19; // "pc word: "
        const size_t cut = mine.find(',', header);
        std::string name = mine.substr(header, cut - header);
        name.erase(name.find_last_not_of(' ') + 1);
        // GTE operations are "c2 0x..." to objdump; other words with unused fields set are data.
        if (o.mnemonic == ".word" || o.mnemonic == "c0" || o.mnemonic == "c2" || theirs[i].empty()) {
            ++tally.refused;
            continue;
        }
        if (name == "*** Bad OP ***") {
            EXPECT_TRUE(iopBadInTrace.count(o.mnemonic) || iopBadPrimaries.count(words[i] >> 26))
                << std::hex << words[i] << ": objdump decodes \"" << theirs[i] << "\", the trace line is bad";
            ++tally.listed;
            continue;
        }
        if (words[i] == 0 || name == "RFE") {
            ++tally.listed; // NOP: objdump writes the sll; RFE: the IOP ignores the low bits, objdump not
            continue;
        }
        std::vector<Atom> u = ourAtoms(mine.substr(cut + 1), iopCop0Table, false);
        u.erase(std::remove(u.begin(), u.end(), Atom{'h', 0}), u.end()); // HI and LO values
        const auto listed = iopDifferences.find(name);
        if (listed != iopDifferences.end()) bridge(listed->second.how, o, u);
        if (u.empty()) o.operands.clear();
        ++tally.compared;
        tally.mnemonics.insert(name);
        EXPECT_EQ(lower(name), o.mnemonic)
            << std::hex << words[i] << ": \"" << mine << "\" vs \"" << theirs[i] << "\"";
        EXPECT_TRUE(u == o.operands) << std::hex << words[i] << " at " << pc << ": \"" << mine << "\" vs \""
                                     << theirs[i] << "\"";
    }
}

TEST_F(TraceObjdump, EveryFilledIopSlotAndRandomIopWordsAgree)
{
    // clang-format off
    const std::vector<TableShape> shapes = {
        {"", 0x00000000, 0, 26, 64}, {"", 0x00000000, opField, 0, 64}, {"", 0x04000000, opField, 16, 32},
        {"", 0x40000000, opField, 21, 32}, {"", 0x4A000000, opField | 0x02000000, 0, 64},
        {"", 0x48000000, opField | functField | 0x02000000, 21, 16},
    };
    // clang-format on
    std::mt19937 rng(1706);
    std::vector<u32> words = slotWords(rng, shapes);
    Tally slots;
    compareIop(words, 0x00001000, slots);
    EXPECT_GT(slots.compared, 1000);
    for (const char* row :
         {"J",    "JAL",  "BEQ",  "BNE",   "BLEZ", "BGTZ", "ADDI",    "ADDIU", "SLTI",   "SLTIU",
          "ANDI", "ORI",  "XORI", "LUI",   "LB",   "LH",   "LWL",     "LW",    "LBU",    "LHU",
          "LWR",  "SB",   "SH",   "SWL",   "SW",   "SWR",  "LWC2",    "SWC2",  "SLL",    "SRL",
          "SRA",  "SLLV", "SRLV", "SRAV",  "JR",   "JALR", "SYSCALL", "BREAK", "MFHI",   "MTHI",
          "MFLO", "MTLO", "MULT", "MULTU", "DIV",  "DIVU", "ADD",     "ADDU",  "SUB",    "SUBU",
          "AND",  "OR",   "XOR",  "NOR",   "SLT",  "SLTU", "BLTZ",    "BGEZ",  "BLTZAL", "BGEZAL",
          "MFC0", "CFC0", "MTC0", "CTC0",  "MFC2", "CFC2", "MTC2",    "CTC2"})
        EXPECT_TRUE(slots.mnemonics.count(row)) << row << " was never compared";

    Tally random;
    for (u32 vma : {0x00000000u, 0x00100000u, 0xbfc00000u, 0x8ff00000u}) {
        std::vector<u32> batch(25000);
        for (u32& w : batch)
            w = rng();
        compareIop(batch, vma, random);
    }
    EXPECT_GT(random.compared, 20000);
}

} // namespace
