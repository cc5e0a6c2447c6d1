// The EE text disassembler against GNU objdump's R5900 disassembler: every slot of every EE
// table and of the COP2 tables with seeded random fields, and random words, at two addresses.
// What the formats fix is compared: the mnemonic, the register numbers (objdump's numbers
// against the names of the formats' tables), the immediates as 16-bit fields and the targets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ObjdumpSupport.h"
#include "core/debug/R5900TextDisasm.h"
#include "core/ee/EeOpcodes.h"

namespace
{

// The register tables of the EE formats, written here from the formats rather than taken from
// the disassembler, so that a wrong name in it shows as a wrong number.
// clang-format off
const char* const gprTable[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};
const char* const cop0Table[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "C0r7",
    "BadVaddr", "Count", "EntryHi", "Compare", "Status", "Cause", "EPC", "PRId",
    "Config", "C0r17", "C0r18", "C0r19", "C0r20", "C0r21", "C0r22", "C0r23",
    "Debug", "Perf", "C0r26", "C0r27", "TagLo", "TagHi", "ErrorPC", "C0r31",
};
const char* const viControlTable[16] = {
    "Status", "MACflag", "ClipFlag", "c2c19", "R", "I", "Q", "c2c23",
    "c2c24", "c2c25", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1",
};
// clang-format on

// One operand atom: a register of a file, a number, or the accumulator.
struct Atom {
    char kind; // 'r' GPR, 'f' FPR, 'v' VF, 'i' VI or COP2 control, 'n' a number or a numbered register, 'a'
               // ACC
    long long value;
    bool operator==(const Atom& o) const
    {
        if (kind != o.kind) return false;
        if (kind != 'n') return value == o.value;
        // Immediates are compared as the 16-bit fields the word holds; targets are 32-bit.
        return value == o.value || ((value - o.value) & 0xFFFF) == 0;
    }
};

// The mnemonic without a dest suffix of x, y, z and w letters (which objdump puts on the
// mnemonic where the COP2 formats put it on the register).
std::string bareMnemonic(const std::string& m)
{
    const size_t dot = m.rfind('.');
    if (dot == std::string::npos) return m;
    for (size_t i = dot + 1; i < m.size(); ++i)
        if (!std::strchr("xyzw", m[i])) return m;
    return m.substr(0, dot);
}

int indexIn(const char* const* table, int n, const std::string& name)
{
    for (int i = 0; i < n; ++i)
        if (name == table[i]) return i;
    return -1;
}

std::vector<Atom> atoms(const std::string& operands, bool objdump, bool cop2)
{
    static const std::regex token(R"(\$?[A-Za-z_][A-Za-z0-9_\-]*|-?0x[0-9A-Fa-f]+|-?[0-9]+)");
    static const std::regex hex(R"(-?0x[0-9A-Fa-f]+)"), decimal(R"(-?[0-9]+)"), vf(R"(vf([0-9]+)[xyzw]*)"),
        vi(R"(vi([0-9]+))"), fcr(R"(fcr([0-9]+))"), fpr(R"(f([0-9]+))"), letters(R"([xyzw]+)");
    std::vector<Atom> out;
    for (auto it = std::sregex_iterator(operands.begin(), operands.end(), token);
         it != std::sregex_iterator(); ++it) {
        std::string t = it->str();
        const bool dollar = !t.empty() && t[0] == '$';
        if (dollar) t = t.substr(1);
        std::smatch m;
        if (!objdump && std::regex_match(t, letters)) continue; // the dest letters after an address
        if (std::regex_match(t, m, hex)) {
            out.push_back({'n', std::stoll(t, nullptr, 16)});
        } else if (std::regex_match(t, m, decimal)) {
            out.push_back({'n', std::stoll(t)});
        } else if (std::regex_match(t, m, vf)) {
            out.push_back({'v', std::stoll(m[1])});
        } else if (std::regex_match(t, m, vi)) {
            out.push_back({'i', std::stoll(m[1])});
        } else if (std::regex_match(t, m, fcr)) {
            out.push_back({'n', std::stoll(m[1])});
        } else if (std::regex_match(t, m, fpr)) {
            out.push_back({'f', std::stoll(m[1])});
        } else if (t == "ACC" || (t.size() > 3 && t.compare(0, 3, "ACC") == 0)) {
            out.push_back({'a', 0});
        } else if (objdump && t == "s8") {
            out.push_back({'r', 30}); // objdump's name for the register the formats call fp
        } else if (indexIn(gprTable, 32, t) >= 0) {
            out.push_back({'r', indexIn(gprTable, 32, t)});
        } else if (objdump && t == "c1_fir") {
            out.push_back({'n', 0});
        } else if (objdump && t == "c1_fcsr") {
            out.push_back({'n', 31});
        } else if (!objdump && !cop2 && indexIn(cop0Table, 32, t) >= 0) {
            out.push_back({'n', indexIn(cop0Table, 32, t)});
        } else if (indexIn(viControlTable, 16, t) >= 0) {
            out.push_back({'i', 16 + indexIn(viControlTable, 16, t)});
        } else {
            out.push_back({'?', static_cast<long long>(std::hash<std::string>()(t))});
        }
    }
    return out;
}

struct Text {
    std::string mnemonic;
    std::vector<Atom> operands;
};

Text split(const std::string& line, bool objdump, bool cop2 = false)
{
    const size_t end = line.find_first_of("\t ");
    Text t;
    std::string mnemonic = lower(line.substr(0, end));
    if (!mnemonic.empty() && mnemonic.back() == ',') mnemonic.pop_back(); // vmove's comma after the dest
    t.mnemonic = bareMnemonic(mnemonic);
    if (end != std::string::npos) t.operands = atoms(line.substr(end + 1), objdump, cop2);
    return t;
}

std::string ours(u32 word, u32 pc)
{
    disasmPc = pc;
    std::string out;
    eeDecodeWord(word)->disassemble(out, word);
    return out;
}

enum class How {
    Skip,
    ExtraCodeField,
    EitherSourceOrder,
    RdLeftOutWhenZero,
    ExtraZeroRd,
    ExtraAcc,
    NopForZero
};

struct Difference {
    const char* reason;
    How how = How::Skip;
};

// Rows whose text objdump writes otherwise, each with the reason, and how they are compared.
const std::map<std::string, Difference> differences = {
    {"CACHE", {"the format prints the literal \"cache   ---\"; objdump decodes the operation and address"}},
    {"PREF", {"the format prints the literal \"pref ---\""}},
    {"BREAK", {"the format prints the literal \"break   ---\"; objdump prints the code field"}},
    {"SYSCALL", {"the format prints the literal \"syscall ---\"; objdump prints the code field"}},
    {"SYNC", {"the format prints \"SYNC\" in upper case and no stype"}},
    {"PABSH", {"the format has no tab between the mnemonic and the operands"}},
    {"PABSW", {"the format has no tab between the mnemonic and the operands"}},
    {"MFC0",
     {"objdump names the R5900's debug and performance register moves (mfbpc, mfpc, ...) for registers 24 "
      "and 25"}},
    {"MTC0",
     {"objdump names the R5900's debug and performance register moves (mtbpc, mtpc, ...) for registers 24 "
      "and 25"}},
    {"viaddi", {"objdump prints the 5-bit immediate signed in decimal; the format prints the field in hex"}},
    {"vcallms", {"the format prints the mnemonic alone; objdump adds the start address"}},
    {"vcallmsr", {"the format prints the mnemonic alone; objdump adds the VI register"}},
    {"TGE", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"TGEU", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"TLT", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"TLTU", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"TEQ", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"TNE", {"objdump adds the trap's code field when it is set", How::ExtraCodeField}},
    {"vadda", {"objdump writes ft before fs in the ACC forms", How::EitherSourceOrder}},
    {"vmadda", {"objdump writes ft before fs in the ACC forms", How::EitherSourceOrder}},
    {"vmula", {"objdump writes ft before fs in the ACC forms", How::EitherSourceOrder}},
    {"vsuba", {"objdump writes ft before fs in the ACC forms", How::EitherSourceOrder}},
    {"vmsuba", {"objdump writes ft before fs in the ACC forms", How::EitherSourceOrder}},
    {"SLL", {"the all-zero word is \"nop\" in the format; objdump writes the sll", How::NopForZero}},
    {"MULT", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MULTU", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MULT1", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MULTU1", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MADD", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MADDU", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MADD1", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"MADDU1", {"objdump leaves out rd when it is zero", How::RdLeftOutWhenZero}},
    {"DIV", {"objdump writes the three-operand form with zero first", How::ExtraZeroRd}},
    {"DIVU", {"objdump writes the three-operand form with zero first", How::ExtraZeroRd}},
    {"DIV1", {"objdump writes the three-operand form with zero first", How::ExtraZeroRd}},
    {"DIVU1", {"objdump writes the three-operand form with zero first", How::ExtraZeroRd}},
    {"SQRT_S", {"objdump reads sqrt.s's source from the fs field; the R5900 and the format take ft"}},
    {"vopmula", {"objdump writes the accumulator as a first operand", How::ExtraAcc}},
};

// Words objdump decodes from the wider MIPS instruction set that the R5900's tables leave
// undefined: the MIPS16 jump, the 64-bit and rounding FPU conversions, COP0 control moves, WAIT.
const std::set<std::string> notR5900 = {
    "jalx",      "cvt.l.s",   "cvt.s.l",   "floor.l.s", "floor.w.s", "ceil.l.s", "ceil.w.s",
    "trunc.l.s", "round.l.s", "round.w.s", "cfc0",      "ctc0",      "wait",
};

// The name of the row a word renders as, for the difference list: the EE row, or the COP2
// mnemonic.
std::string rowName(u32 word, const std::string& text)
{
    const EeOpcodeInfo* row = eeDecodeWord(word);
    if (std::string(row->name) != "COP2") return row->name;
    return split(text, false).mnemonic;
}

struct Comparison {
    int compared = 0, refused = 0, listed = 0;
    std::map<std::string, int> comparedByRow;
};

void compare(const std::vector<u32>& words, u32 vma, Comparison& result)
{
    const std::vector<std::string> theirs =
        objdumpTexts(words, vma, "mips:5900", "no-aliases,cp0-names=numeric");
    for (size_t i = 0; i < words.size(); ++i) {
        const u32 pc = vma + static_cast<u32>(i) * 4;
        const std::string mine = ours(words[i], pc);
        Text o = split(theirs[i], true);
        for (const ObjdumpAlias& a : objdumpAliases)
            if (o.mnemonic == a.alias) {
                o.mnemonic = a.mnemonic;
                if (a.zeroAt <= o.operands.size())
                    o.operands.insert(o.operands.begin() + static_cast<long>(a.zeroAt), Atom{'r', 0});
            }
        // objdump refuses words with unused fields set, and COP2 dests other than the ones its
        // tables allow, by printing them as data.
        if (o.mnemonic == ".word" || o.mnemonic == "c0" || o.mnemonic == "c1" || o.mnemonic == "c2" ||
            theirs[i].empty()) {
            ++result.refused;
            continue;
        }
        const std::string name = rowName(words[i], mine);
        if (eeIsUnknownRow(*eeDecodeWord(words[i]))) {
            if (notR5900.count(o.mnemonic)) {
                ++result.listed;
                continue;
            }
            ADD_FAILURE() << std::hex << words[i] << ": objdump decodes \"" << theirs[i]
                          << "\", we have no row";
            continue;
        }
        const auto listed = differences.find(name);
        if (listed != differences.end() && listed->second.how == How::Skip) {
            ++result.listed;
            continue;
        }
        const bool cop2 = words[i] >> 26 == 0x12;
        Text u = split(mine, false, cop2);
        const How how = listed != differences.end() ? listed->second.how : How::Skip;
        if (how == How::NopForZero && words[i] == 0) {
            ++result.listed;
            continue;
        }
        if (how == How::RdLeftOutWhenZero && o.operands.size() + 1 == u.operands.size() &&
            u.operands[0] == Atom{'r', 0})
            u.operands.erase(u.operands.begin());
        if (how == How::ExtraZeroRd && o.operands.size() == u.operands.size() + 1 &&
            o.operands[0] == Atom{'r', 0})
            o.operands.erase(o.operands.begin());
        if (how == How::ExtraAcc && !o.operands.empty() && o.operands[0].kind == 'a')
            o.operands.erase(o.operands.begin());
        if (listed != differences.end() && listed->second.how == How::ExtraCodeField &&
            o.operands.size() == u.operands.size() + 1)
            o.operands.pop_back();
        if (listed != differences.end() && listed->second.how == How::EitherSourceOrder &&
            o.operands.size() == 3 && u.operands.size() == 3 && o.operands[1] == u.operands[2] &&
            o.operands[2] == u.operands[1])
            std::swap(o.operands[1], o.operands[2]);
        ++result.compared;
        ++result.comparedByRow[name];
        EXPECT_EQ(u.mnemonic, o.mnemonic)
            << std::hex << words[i] << " at " << pc << ": \"" << mine << "\" vs \"" << theirs[i] << "\"";
        EXPECT_TRUE(u.operands == o.operands)
            << std::hex << words[i] << " at " << pc << ": \"" << mine << "\" vs \"" << theirs[i] << "\"";
    }
}

// clang-format off
const std::vector<TableShape> shapes = {
    {"Main", 0x00000000, 0, 26, 64},
    {"SPECIAL", 0x00000000, opField, 0, 64},
    {"REGIMM", 0x04000000, opField, 16, 32},
    {"MMI", 0x70000000, opField, 0, 64},
    {"MMI0", 0x70000008, opField | functField, 6, 32},
    {"MMI1", 0x70000028, opField | functField, 6, 32},
    {"MMI2", 0x70000009, opField | functField, 6, 32},
    {"MMI3", 0x70000029, opField | functField, 6, 32},
    {"COP0", 0x40000000, opField, 21, 32},
    {"COP0_BC0", 0x41000000, opField | rsField, 16, 4},
    {"COP0_C0", 0x42000000, opField | rsField, 0, 64},
    {"COP1", 0x44000000, opField, 21, 32},
    {"COP1_BC1", 0x45000000, opField | rsField, 16, 32},
    {"COP1_S", 0x46000000, opField | rsField, 0, 64},
    {"COP1_W", 0x46800000, opField | rsField, 0, 64},
    {"COP2", 0x48000000, opField, 21, 32},
    {"COP2_BC2", 0x49000000, opField | rsField, 16, 4},
    {"COP2_SPECIAL1", 0x4A000000, opField | 0x02000000, 0, 60},
};
// clang-format on

std::vector<u32> allSlotWords(std::mt19937& rng)
{
    std::vector<u32> words = slotWords(rng, shapes);
    // COP2 SPECIAL2, indexed by bits 6-10 and 0-1.
    for (u32 index = 0; index < 128; ++index)
        for (int k = 0; k < 24; ++k)
            words.push_back(0x4A00003C | (index >> 2) << 6 | (index & 3) | (randomFields(rng) & 0x01FFF800));
    return words;
}

TEST(R5900Objdump, EverySlotOfEveryTableAgrees)
{
    std::mt19937 rng(1705);
    const std::vector<u32> words = allSlotWords(rng);
    Comparison result;
    for (u32 vma : {0x00100000u, 0x8FF00000u})
        compare(words, vma, result);
    EXPECT_GT(result.compared, 5000);

    // Every row that objdump knows is met by at least one word it decodes.
    for (const EeOpcodeInfo& row : eeOpcodeInfos) {
        const auto listed = differences.find(row.name);
        if (row.selectSubclass || eeIsUnknownRow(row) ||
            (listed != differences.end() && listed->second.how == How::Skip) ||
            std::string(row.name) == "COP2")
            continue;
        EXPECT_GT(result.comparedByRow[row.name], 0) << row.name << " was never compared";
    }
}

TEST(R5900Objdump, RandomWordsAgree)
{
    std::mt19937 rng(100000);
    std::vector<u32> words(100000);
    for (u32& w : words)
        w = rng();
    Comparison result;
    compare(words, 0x00200000, result);
    EXPECT_GT(result.compared, 10000);
}

} // namespace
