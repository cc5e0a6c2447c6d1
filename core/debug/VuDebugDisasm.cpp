/*
 * Renders one VU instruction word as a text line, for either unit, through function tables built
 * at compile time. The first lookup lands either on a function that builds the line or on a
 * dispatcher, which picks another function from a further table by other bits and returns its
 * result. Rows of operand kinds drive the line, so one builder serves the instructions, while a
 * unit's traits decide which registers it reads and whether values appear. Each unit keeps one
 * working string and one result buffer, so a returned pointer holds its text until that unit's
 * next line.
 */
#include "core/debug/VuDebugDisasm.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "Utilities/FormattedText.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuFields.h"
#include "core/vu/VuProvider.h"

// clang-format off
const char* const vuVfNames[32] = {
    "VF00", "VF01", "VF02", "VF03", "VF04", "VF05", "VF06", "VF07",
    "VF08", "VF09", "VF10", "VF11", "VF12", "VF13", "VF14", "VF15",
    "VF16", "VF17", "VF18", "VF19", "VF20", "VF21", "VF22", "VF23",
    "VF24", "VF25", "VF26", "VF27", "VF28", "VF29", "VF30", "VF31",
};
// Indices 0-15 are the integer registers and 16-31 continue with the control registers: index 16 +
// n takes vuControlRegisterNames[n], so that array must hold at least sixteen names.
const char* const vuViNames[32] = {
    "VI00", "VI01", "VI02", "VI03", "VI04", "VI05", "VI06", "VI07",
    "VI08", "VI09", "VI10", "VI11", "VI12", "VI13", "VI14", "VI15",
    vuControlRegisterNames[0],  vuControlRegisterNames[1],  vuControlRegisterNames[2],  vuControlRegisterNames[3],
    vuControlRegisterNames[4],  vuControlRegisterNames[5],  vuControlRegisterNames[6],  vuControlRegisterNames[7],
    vuControlRegisterNames[8],  vuControlRegisterNames[9],  vuControlRegisterNames[10], vuControlRegisterNames[11],
    vuControlRegisterNames[12], vuControlRegisterNames[13], vuControlRegisterNames[14], vuControlRegisterNames[15],
};
// clang-format on
const char* const vuFieldNames[4] = {"x", "y", "z", "w"};

// The finished lines, at most 1023 characters and a NUL. Build overwrites its unit's buffer on
// each call, so a caller that wants to keep a line must copy it first.
char vu0DisasmText[1024];
char vu1DisasmText[1024];

namespace
{

// What a descriptor can show after the mnemonic. None has to stay the zero value: a row may list
// fewer than four operands, and the zero-filled slots that remain are the ones Build skips. A new
// kind also needs its case in AppendOperand, or it prints nothing.
enum class Op : u8 {
    None,
    VfFd,
    VfFs,
    VfFt,   // full vectors
    VfFtBc, // ft's component named by bits 0-1
    VfFtW,  // ft's w (CLIP)
    VfFsFsf,
    VfFtFtf, // the component a field chooses
    Acc,
    I,
    Q,
    ViId,
    ViIs,
    ViIt,
    Status,
    Mac,
    Clip,
    R,
    Res,
    // Implied by the instruction, not encoded in a field: the flag tests on Clip write VI01.
    Vi01,
    Imm5,
    Imm11,
    Imm15,
    Imm12,
    Imm24Set,
    Imm24And,
};

// Bad prints no operands, and Move adds the NOP test in Build. The last three never reach Build,
// because text turns them into lookups in a further table.
enum class Kind : u8 { Instr, Move, Bad, UpperSub, LowerOp, LowerSub };

// One instruction or dispatcher. Its position in descs is also its position in the array of text
// functions. Rows may be reordered as long as row 0 stays the bad opcode, which descOf returns for
// a null name and the table makers use as filler. The bracketed mnemonics are names for the
// layouts to refer to and are not printed.
struct Desc {
    const char* mnemonic;
    bool dest;
    Op ops[4];
    Kind kind = Kind::Instr;
};

constexpr Op FD = Op::VfFd, FS = Op::VfFs, FT = Op::VfFt, BC = Op::VfFtBc, FSF = Op::VfFsFsf,
             FTF = Op::VfFtFtf;
constexpr Op ACC = Op::Acc, II = Op::I, QQ = Op::Q, ID = Op::ViId, IS = Op::ViIs, IT = Op::ViIt;
constexpr Op IMM11 = Op::Imm11;

// clang-format off
constexpr Desc descs[] = {
    {"*** Bad OP ***", false, {}, Kind::Bad},
    {"<upper sub-table>", false, {}, Kind::UpperSub},
    {"<lower-op table>", false, {}, Kind::LowerOp},
    {"<lower-op sub-table>", false, {}, Kind::LowerSub},
    // Upper, main table
    {"ADDx", true, {FD, FS, BC}}, {"ADDy", true, {FD, FS, BC}}, {"ADDz", true, {FD, FS, BC}}, {"ADDw", true, {FD, FS, BC}},
    {"SUBx", true, {FD, FS, BC}}, {"SUBy", true, {FD, FS, BC}}, {"SUBz", true, {FD, FS, BC}}, {"SUBw", true, {FD, FS, BC}},
    {"MADDx", true, {FD, ACC, FS, BC}}, {"MADDy", true, {FD, ACC, FS, BC}}, {"MADDz", true, {FD, ACC, FS, BC}}, {"MADDw", true, {FD, ACC, FS, BC}},
    {"MSUBx", true, {FD, ACC, FS, BC}}, {"MSUBy", true, {FD, ACC, FS, BC}}, {"MSUBz", true, {FD, ACC, FS, BC}}, {"MSUBw", true, {FD, ACC, FS, BC}},
    {"MAXx", true, {FD, FS, BC}}, {"MAXy", true, {FD, FS, BC}}, {"MAXz", true, {FD, FS, BC}}, {"MAXw", true, {FD, FS, BC}},
    {"MINIx", true, {FD, FS, BC}}, {"MINIy", true, {FD, FS, BC}}, {"MINIz", true, {FD, FS, BC}}, {"MINIw", true, {FD, FS, BC}},
    {"MULx", true, {FD, FS, BC}}, {"MULy", true, {FD, FS, BC}}, {"MULz", true, {FD, FS, BC}}, {"MULw", true, {FD, FS, BC}},
    {"MULq", true, {FD, FS, QQ}}, {"MAXi", true, {FD, FS, II}}, {"MULi", true, {FD, FS, II}}, {"MINIi", true, {FD, FS, II}},
    {"ADDq", true, {FD, FS, QQ}}, {"MADDq", true, {FD, ACC, FS, QQ}}, {"ADDi", true, {FD, FS, II}}, {"MADDi", true, {FD, ACC, FS, II}},
    {"SUBq", true, {FD, FS, QQ}}, {"MSUBq", true, {FD, ACC, FS, QQ}}, {"SUBi", true, {FD, FS, II}}, {"MSUBi", true, {FD, ACC, FS, II}},
    {"ADD", true, {FD, FS, FT}}, {"MADD", true, {FD, ACC, FS, FT}}, {"MUL", true, {FD, FS, FT}}, {"MAX", true, {FD, FS, FT}},
    {"SUB", true, {FD, FS, FT}}, {"MSUB", true, {FD, ACC, FS, FT}}, {"OPMSUB", true, {FD, FS, FT}}, {"MINI", true, {FD, FS, FT}},
    // Upper sub-tables
    {"ADDAx", true, {ACC, FS, BC}}, {"ADDAy", true, {ACC, FS, BC}}, {"ADDAz", true, {ACC, FS, BC}}, {"ADDAw", true, {ACC, FS, BC}},
    {"SUBAx", true, {ACC, FS, BC}}, {"SUBAy", true, {ACC, FS, BC}}, {"SUBAz", true, {ACC, FS, BC}}, {"SUBAw", true, {ACC, FS, BC}},
    {"MADDAx", true, {ACC, FS, BC}}, {"MADDAy", true, {ACC, FS, BC}}, {"MADDAz", true, {ACC, FS, BC}}, {"MADDAw", true, {ACC, FS, BC}},
    {"MSUBAx", true, {ACC, FS, BC}}, {"MSUBAy", true, {ACC, FS, BC}}, {"MSUBAz", true, {ACC, FS, BC}}, {"MSUBAw", true, {ACC, FS, BC}},
    {"ITOF0", true, {FT, FS}}, {"ITOF4", true, {FT, FS}}, {"ITOF12", true, {FT, FS}}, {"ITOF15", true, {FT, FS}},
    {"FTOI0", true, {FT, FS}}, {"FTOI4", true, {FT, FS}}, {"FTOI12", true, {FT, FS}}, {"FTOI15", true, {FT, FS}},
    {"MULAx", true, {ACC, FS, BC}}, {"MULAy", true, {ACC, FS, BC}}, {"MULAz", true, {ACC, FS, BC}}, {"MULAw", true, {ACC, FS, BC}},
    {"MULAq", true, {ACC, FS, QQ}}, {"ABS", true, {FT, FS}}, {"MULAi", true, {ACC, FS, II}}, {"CLIP", true, {FS, Op::VfFtW}},
    {"ADDAq", true, {ACC, FS, QQ}}, {"MADDAq", true, {ACC, FS, QQ}}, {"ADDAi", true, {ACC, FS, II}}, {"MADDAi", true, {ACC, FS, II}},
    {"SUBAq", true, {ACC, FS, QQ}}, {"MSUBAq", true, {ACC, FS, QQ}}, {"SUBAi", true, {ACC, FS, II}}, {"MSUBAi", true, {ACC, FS, II}},
    {"ADDA", true, {ACC, FS, FT}}, {"MADDA", true, {ACC, FS, FT}}, {"MULA", true, {ACC, FS, FT}},
    {"SUBA", true, {ACC, FS, FT}}, {"MSUBA", true, {ACC, FS, FT}}, {"OPMULA", true, {ACC, FS, FT}}, {"NOP", false, {}},
    // Lower table
    {"LQ", true, {FT, IS, IMM11}}, {"SQ", true, {FS, IT, IMM11}},
    {"ILW", true, {IT, IMM11, IS}}, {"ISW", true, {IT, IMM11, IS}},
    {"IADDIU", false, {IT, IS, Op::Imm15}}, {"ISUBIU", false, {IT, IS, Op::Imm15}},
    {"FCEQ", false, {Op::Vi01, Op::Clip}}, {"FCSET", false, {Op::Clip, Op::Imm24Set}},
    {"FCAND", false, {Op::Vi01, Op::Imm24And}}, {"FCOR", false, {Op::Vi01, Op::Clip}},
    {"FSEQ", false, {IT, Op::Status, Op::Imm12}}, {"FSSET", false, {Op::Status}},
    {"FSAND", false, {IT, Op::Status, Op::Imm12}}, {"FSOR", false, {IT, Op::Status, Op::Imm12}},
    {"FMEQ", false, {IT, Op::Mac, IS}}, {"FMAND", false, {IT, Op::Mac, IS}}, {"FMOR", false, {IT, Op::Mac, IS}},
    {"FCGET", false, {IT, Op::Clip}},
    {"B", false, {IMM11}}, {"BAL", false, {IMM11, IT}}, {"JR", false, {IS}}, {"JALR", false, {IT, IS}},
    {"IBEQ", false, {IMM11, IT, IS}}, {"IBNE", false, {IMM11, IT, IS}}, {"IBLTZ", false, {IMM11, IT, IS}},
    {"IBGTZ", false, {IMM11, IT, IS}}, {"IBLEZ", false, {IMM11, IT, IS}}, {"IBGEZ", false, {IMM11, IT, IS}},
    // Lower-op table
    {"IADD", false, {ID, IS, IT}}, {"ISUB", false, {ID, IS, IT}}, {"IADDI", false, {IT, IS, Op::Imm5}},
    {"IAND", false, {ID, IS, IT}}, {"IOR", false, {ID, IS, IT}},
    // Lower-op sub-tables
    {"MOVE", true, {FT, FS}, Kind::Move}, {"MR32", true, {FT, FS}},
    {"LQI", true, {FT, IS}}, {"SQI", true, {FS, IT}}, {"LQD", true, {FT, IS}}, {"SQD", true, {FS, IT}},
    {"DIV", false, {FSF, FTF}}, {"SQRT", false, {FTF}}, {"RSQRT", false, {FSF, FTF}}, {"WAITQ", false, {}},
    {"MTIR", true, {IT, FSF}}, {"MFIR", true, {FT, IS}}, {"ILWR", true, {IT, IS}}, {"ISWR", true, {IT, IS}},
    {"RNEXT", true, {Op::R, FT}}, {"RGET", true, {Op::R, FT}}, {"RINIT", true, {Op::R, FSF}}, {"RXOR", true, {Op::R, FSF}},
    {"MFP", true, {FT, Op::Res}},
    {"XTOP", false, {IT}}, {"XITOP", false, {IT}}, {"XGKICK", false, {IS}},
    {"ESADD", false, {FS}}, {"ERSADD", false, {FS}}, {"ELENG", false, {FS}}, {"ERLENG", false, {FS}},
    {"EATANxy", false, {FS}}, {"EATANxz", false, {FS}}, {"ESUM", false, {FS}},
    {"ESQRT", false, {FSF}}, {"ERSQRT", false, {FSF}}, {"ERCPR", false, {FSF}}, {"WAITP", false, {}},
    {"ESIN", false, {FSF}}, {"EATAN", false, {FSF}}, {"EEXP", false, {FSF}},
};

// The tables as the encoding lays them out, by mnemonic; null is the bad opcode.
constexpr const char* upperLayout[64] = {
    "ADDx", "ADDy", "ADDz", "ADDw", "SUBx", "SUBy", "SUBz", "SUBw",
    "MADDx", "MADDy", "MADDz", "MADDw", "MSUBx", "MSUBy", "MSUBz", "MSUBw",
    "MAXx", "MAXy", "MAXz", "MAXw", "MINIx", "MINIy", "MINIz", "MINIw",
    "MULx", "MULy", "MULz", "MULw", "MULq", "MAXi", "MULi", "MINIi",
    "ADDq", "MADDq", "ADDi", "MADDi", "SUBq", "MSUBq", "SUBi", "MSUBi",
    "ADD", "MADD", "MUL", "MAX", "SUB", "MSUB", "OPMSUB", "MINI",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    "<upper sub-table>", "<upper sub-table>", "<upper sub-table>", "<upper sub-table>",
};

// [entry by bits 6-10][b = bits 0-1]; entries 12-31 are all bad.
constexpr const char* upperSubLayout[12][4] = {
    {"ADDAx", "ADDAy", "ADDAz", "ADDAw"},
    {"SUBAx", "SUBAy", "SUBAz", "SUBAw"},
    {"MADDAx", "MADDAy", "MADDAz", "MADDAw"},
    {"MSUBAx", "MSUBAy", "MSUBAz", "MSUBAw"},
    {"ITOF0", "ITOF4", "ITOF12", "ITOF15"},
    {"FTOI0", "FTOI4", "FTOI12", "FTOI15"},
    {"MULAx", "MULAy", "MULAz", "MULAw"},
    {"MULAq", "ABS", "MULAi", "CLIP"},
    {"ADDAq", "MADDAq", "ADDAi", "MADDAi"},
    {"SUBAq", "MSUBAq", "SUBAi", "MSUBAi"},
    {"ADDA", "MADDA", "MULA", nullptr},
    {"SUBA", "MSUBA", "OPMULA", "NOP"},
};

// A filled position of a sparse table; positions not listed become the bad opcode. An index beyond
// the table's size stops compilation, since makeSparse runs in constant evaluation.
struct Slot {
    int index;
    const char* name;
};

// Positions in a 128-entry table, the range of the seven-bit opcode in bits 25-31. Position 64 has
// just bit 31 set and leads on to the lower-op table: 0x8000033C >> 25 is 64.
constexpr Slot lowerLayout[] = {
    {0, "LQ"}, {1, "SQ"}, {4, "ILW"}, {5, "ISW"}, {8, "IADDIU"}, {9, "ISUBIU"},
    {16, "FCEQ"}, {17, "FCSET"}, {18, "FCAND"}, {19, "FCOR"},
    {20, "FSEQ"}, {21, "FSSET"}, {22, "FSAND"}, {23, "FSOR"},
    {24, "FMEQ"}, {26, "FMAND"}, {27, "FMOR"}, {28, "FCGET"},
    {32, "B"}, {33, "BAL"}, {36, "JR"}, {37, "JALR"}, {40, "IBEQ"}, {41, "IBNE"},
    {44, "IBLTZ"}, {45, "IBGTZ"}, {46, "IBLEZ"}, {47, "IBGEZ"},
    {64, "<lower-op table>"},
};

constexpr Slot lowerOpLayout[] = {
    {48, "IADD"}, {49, "ISUB"}, {50, "IADDI"}, {52, "IAND"}, {53, "IOR"},
    {60, "<lower-op sub-table>"}, {61, "<lower-op sub-table>"}, {62, "<lower-op sub-table>"},
    {63, "<lower-op sub-table>"},
};

// [entry by bits 6-10, from 12][b = bits 0-1]
constexpr const char* lowerSubLayout[20][4] = {
    {"MOVE", "MR32", nullptr, nullptr},
    {"LQI", "SQI", "LQD", "SQD"},
    {"DIV", "SQRT", "RSQRT", "WAITQ"},
    {"MTIR", "MFIR", "ILWR", "ISWR"},
    {"RNEXT", "RGET", "RINIT", "RXOR"},
    {}, {}, {}, {}, {}, {}, {}, {},
    {"MFP", nullptr, nullptr, nullptr},
    {"XTOP", "XITOP", nullptr, nullptr},
    {"XGKICK", nullptr, nullptr, nullptr},
    {"ESADD", "ERSADD", "ELENG", "ERLENG"},
    {"EATANxy", "EATANxz", "ESUM", nullptr},
    {"ESQRT", "ERSQRT", "ERCPR", "WAITP"},
    {"ESIN", "EATAN", "EEXP", nullptr},
};
// clang-format on

constexpr size_t descCount = sizeof(descs) / sizeof(descs[0]);

// The descriptor of a layout name; a name without one fails to compile.
constexpr size_t descOf(const char* name)
{
    // Row 0 is the bad opcode, so a null in a layout, including the rows written as {}, needs no
    // entry of its own.
    if (!name) return 0;
    for (size_t i = 0; i < descCount; ++i)
        if (std::string_view(descs[i].mnemonic) == name) return i;
    throw "a VU layout names no instruction";
}

// What one unit's lines differ in.
template <int Unit> struct Flavour;

template <> struct Flavour<0> {
    static VuCoreState& regs() { return VU0; }
    // VU0 lines show register values in every case, so AppendVector and AppendFieldComponent test
    // the unit alone and have no VU0 form without values.
    static bool values() { return true; }
    static char* text() { return vu0DisasmText; }
};

template <> struct Flavour<1> {
    static VuCoreState& regs() { return VU1; }
    // VU1 values are shown only while its provider is the interpreter. The answer is read anew at
    // each test, and vu1Provider must point at a provider before a VU1 line is built.
    static bool values() { return vu1Provider->isInterpreter != 0; }
    static char* text() { return vu1DisasmText; }
};

// Composes a line in a string that is kept between calls, then copies it out. Calls for the same
// unit must not overlap, since they share the string and the buffer.
template <int Unit> class LineBuilder
{
public:
    LineBuilder() { line.reserve(1024); }

    // Every entry starts its line with it, the dispatching ones too.
    void Prefix(u32 code, u32 pc)
    {
        if (F::values())
            strFormat(line, "%8.8x %8.8x:", pc, code);
        else
            line.clear();
    }

    const char* Build(const Desc& desc, u32 code, u32 pc)
    {
        Prefix(code, pc);

        // MOVE with both fields zero copies VF00 onto itself, which changes nothing, so it is
        // named NOP and its operands are dropped. 0x8000033C gets here: position 64 of the lower
        // table, then 0x3C = 60 in the lower-op table, then column 0 with bits 6-10 = 12, the
        // first row of lowerSubLayout, and fs and ft are both 0.
        const bool nop = desc.kind == Kind::Move && vuFs(code) == 0 && vuFt(code) == 0;
        AppendMnemonic(nop ? "NOP" : desc.mnemonic, desc.dest, code);
        if (!nop && desc.kind != Kind::Bad)
            for (Op op : desc.ops)
                if (op != Op::None) AppendOperand(op, code);

        // The string can outgrow the buffer; the cut at 1023 leaves room for the NUL.
        const size_t n = line.size() < 1023 ? line.size() : 1023;
        std::memcpy(F::text(), line.data(), n);
        F::text()[n] = 0;
        return F::text();
    }

private:
    using F = Flavour<Unit>;

    // Joins the mnemonic and its suffix before formatting, so that the padding covers both: ADD
    // with bits 24 and 23 set becomes ADD.xy, which a VU0 line pads with one space to seven
    // columns. Longer text is not cut to the column.
    void AppendMnemonic(const char* mnemonic, bool dest, u32 code)
    {
        char text[32];
        size_t n = 0;
        for (const char* p = mnemonic; *p && n < 24; ++p)
            text[n++] = *p;
        if (dest) {
            text[n++] = '.';
            if (code & (1u << 24)) text[n++] = 'x';
            if (code & (1u << 23)) text[n++] = 'y';
            if (code & (1u << 22)) text[n++] = 'z';
            if (code & (1u << 21)) text[n++] = 'w';
        }
        text[n] = 0;
        strAppendFormat(line, Unit == 0 ? " %-7s," : " %-12s", text);
    }

    // Components run from w down to x, the reverse of their order in F. VU0 shows floats, VU1 with
    // values adds the raw bits of each component, and VU1 without values gives the name alone.
    void AppendVector(u32 reg)
    {
        const VuVector& v = F::regs().VF[reg];
        if (Unit == 0) {
            strAppendFormat(line, " w=%f z=%f y=%f x=%f (%s),", v.F[3], v.F[2], v.F[1], v.F[0],
                            vuVfNames[reg]);
        } else if (F::values()) {
            for (int c = 3; c >= 0; --c)
                strAppendFormat(line, " %s=%f (%8.8x)", vuFieldNames[c], v.F[c], v.UL[c]);
            strAppendFormat(line, " (%s),", vuVfNames[reg]);
        } else {
            strAppendFormat(line, " %s,", vuVfNames[reg]);
        }
    }

    // Without values the component is left out, since the broadcast mnemonics already end in its
    // letter: ADDy has bits 0-1 = 1, which selects y.
    void AppendComponent(u32 reg, u32 c)
    {
        if (F::values())
            strAppendFormat(line, " %s=%f (%s),", vuFieldNames[c], F::regs().VF[reg].F[c], vuVfNames[reg]);
        else
            strAppendFormat(line, " %s,", vuVfNames[reg]);
    }

    // For a component chosen by a field of its own, which the mnemonic does not show, so even the
    // line without values has to name it, as in VF05x.
    void AppendFieldComponent(u32 reg, u32 c)
    {
        const float value = F::regs().VF[reg].F[c];
        if (Unit == 0)
            strAppendFormat(line, " Q %s=%f (%s),", vuFieldNames[c], value, vuVfNames[reg]);
        else if (F::values())
            strAppendFormat(line, " %s=%f (%s),", vuFieldNames[c], value, vuVfNames[reg]);
        else
            strAppendFormat(line, " %s%s,", vuVfNames[reg], vuFieldNames[c]);
    }

    void AppendFloatRegister(int index, const char* name)
    {
        float value;
        std::memcpy(&value, &F::regs().VI[index].UL, sizeof value);
        if (F::values())
            strAppendFormat(line, " %f (%s),", value, name);
        else
            strAppendFormat(line, " %s,", name);
    }

    void AppendInteger(int index, const char* name)
    {
        if (F::values())
            strAppendFormat(line, " %8.8x (%s),", F::regs().VI[index].UL, name);
        else
            strAppendFormat(line, " %s,", name);
    }

    void AppendOperand(Op op, u32 code)
    {
        const u32 fd = vuFd(code), fs = vuFs(code), ft = vuFt(code);
        const u32 id = vuId(code), is = vuIs(code), it = vuIt(code);
        switch (op) {
        case Op::None:
            break;
        case Op::VfFd:
            AppendVector(fd);
            break;
        case Op::VfFs:
            AppendVector(fs);
            break;
        case Op::VfFt:
            AppendVector(ft);
            break;
        case Op::VfFtBc:
            AppendComponent(ft, code & 3);
            break;
        case Op::VfFtW:
            AppendComponent(ft, 3);
            break;
        case Op::VfFsFsf:
            AppendFieldComponent(fs, vuFsf(code));
            break;
        case Op::VfFtFtf:
            AppendFieldComponent(ft, vuFtf(code));
            break;
        case Op::Acc: {
            const VuVector& a = F::regs().ACC;
            if (F::values())
                strAppendFormat(line, " w=%f z=%f y=%f x=%f (ACC),", a.F[3], a.F[2], a.F[1], a.F[0]);
            else
                line += " ACC,";
            break;
        }
        case Op::I:
            AppendFloatRegister(REG_I, "I");
            break;
        case Op::Q:
            AppendFloatRegister(REG_Q, "Q");
            break;
        case Op::ViId:
            AppendInteger(id, vuViNames[id]);
            break;
        case Op::ViIs:
            AppendInteger(is, vuViNames[is]);
            break;
        case Op::ViIt:
            AppendInteger(it, vuViNames[it]);
            break;
        case Op::Status:
            AppendInteger(REG_STATUS, "Status");
            break;
        case Op::Mac:
            AppendInteger(REG_MAC, "MAC");
            break;
        case Op::Clip:
            AppendInteger(REG_CLIP, "Clip");
            break;
        case Op::R:
            AppendInteger(REG_R, "R");
            break;
        case Op::Res:
            AppendInteger(REG_P, "*RES*");
            break;
        case Op::Vi01:
            AppendInteger(1, "VI01");
            break;
        case Op::Imm5:
            // VU0 shows the raw field, so five set bits print as 31; VU1 shows the value vuImm5
            // extracts.
            strAppendFormat(line, " %d,", Unit == 0 ? static_cast<s32>(fd) : vuImm5(code));
            break;
        case Op::Imm11:
            // VU0 again prints the raw field, so 0x7FF shows as 2047, while VU1 goes through
            // vuImm11. For the branches this is the number itself, not a target address.
            strAppendFormat(line, " %d,", Unit == 0 ? static_cast<s32>(code & 0x7FF) : vuImm11(code));
            break;
        case Op::Imm15:
            strAppendFormat(line, " %d,", static_cast<s32>(vuImm15(code)));
            break;
        case Op::Imm12:
            strAppendFormat(line, " %.3x,", code & 0xFFF);
            break;
        case Op::Imm24Set:
            // The same 24 bits as in the next case, but in six digits rather than eight: 1 shows
            // as 000001 here and as 00000001 there.
            strAppendFormat(line, " %.6x,", code & 0xFFFFFF);
            break;
        case Op::Imm24And:
            strAppendFormat(line, " %8.8x,", code & 0xFFFFFF);
            break;
        }
    }

    std::string line;
};

template <int Unit> LineBuilder<Unit>& builder()
{
    static LineBuilder<Unit> instance;
    return instance;
}

// Declared ahead because text and Tables need each other: the tables hold the addresses of text
// functions, and the dispatching ones read the tables. Both being templates, the lookups are
// resolved once Tables is defined.
template <int Unit> struct Tables;

// One text function per descriptor and unit.
template <int Unit, size_t Index> const char* text(u32 code, u32 pc)
{
    constexpr const Desc& desc = descs[Index];
    if constexpr (desc.kind == Kind::UpperSub) {
        builder<Unit>().Prefix(code, pc);
        // 0x2FF has 63 in bits 0-5 and so arrives here from the upper table; column 3 and bits
        // 6-10 = 11 then select NOP. The masks keep both indices inside the 4 by 32 table and no
        // slot is null, so the call needs no test.
        return Tables<Unit>::upperSub[code & 3][(code >> 6) & 31](code, pc);
    } else if constexpr (desc.kind == Kind::LowerOp) {
        builder<Unit>().Prefix(code, pc);
        return Tables<Unit>::lowerOp[code & 63](code, pc);
    } else if constexpr (desc.kind == Kind::LowerSub) {
        builder<Unit>().Prefix(code, pc);
        return Tables<Unit>::lowerSub[code & 3][(code >> 6) & 31](code, pc);
    } else {
        return builder<Unit>().Build(desc, code, pc);
    }
}

// Element i is the function for descs[i]; this shared numbering is what lets descOf's result index
// the array.
template <int Unit, size_t... I>
constexpr std::array<VuTextFn*, descCount> allTexts(std::index_sequence<I...>)
{
    return {{&text<Unit, I>...}};
}

using Texts = std::array<VuTextFn*, descCount>;
using SubTable = std::array<std::array<VuTextFn*, 32>, 4>;

constexpr std::array<VuTextFn*, 64> makeUpper(const Texts& texts)
{
    std::array<VuTextFn*, 64> t{};
    for (size_t i = 0; i < 64; ++i)
        t[i] = texts[descOf(upperLayout[i])];
    return t;
}

// The layout has bits 6-10 as its row, but the result puts bits 0-1 first, the order in which text
// indexes it. Entries from 12 up have no layout row, so the test on e also keeps the read within
// the array.
constexpr SubTable makeUpperSub(const Texts& texts)
{
    SubTable t{};
    for (size_t b = 0; b < 4; ++b)
        for (size_t e = 0; e < 32; ++e)
            t[b][e] = texts[e < 12 ? descOf(upperSubLayout[e][b]) : 0];
    return t;
}

// Fills the whole table with the bad opcode before placing the slots; in the other order the fill
// would erase them. If two slots had one index, the later would win without a compile error.
template <size_t Size, size_t N>
constexpr std::array<VuTextFn*, Size> makeSparse(const Texts& texts, const Slot (&slots)[N])
{
    std::array<VuTextFn*, Size> t{};
    for (size_t i = 0; i < Size; ++i)
        t[i] = texts[0];
    for (const Slot& s : slots)
        t[s.index] = texts[descOf(s.name)];
    return t;
}

// The counterpart of makeUpperSub with the used rows at the top: entry 12 is layout row 0 and
// entry 31 is row 19, while entries 0-11 are bad.
constexpr SubTable makeLowerSub(const Texts& texts)
{
    SubTable t{};
    for (size_t b = 0; b < 4; ++b)
        for (size_t e = 0; e < 32; ++e)
            t[b][e] = texts[e >= 12 ? descOf(lowerSubLayout[e - 12][b]) : 0];
    return t;
}

// Each unit gets its own set, since the text functions differ by unit while the layouts are
// shared. The other tables pick their pointers out of texts.
template <int Unit> struct Tables {
    static constexpr Texts texts = allTexts<Unit>(std::make_index_sequence<descCount>());
    static constexpr std::array<VuTextFn*, 64> upper = makeUpper(texts);
    static constexpr SubTable upperSub = makeUpperSub(texts);
    static constexpr std::array<VuTextFn*, 128> lower = makeSparse<128>(texts, lowerLayout);
    static constexpr std::array<VuTextFn*, 64> lowerOp = makeSparse<64>(texts, lowerOpLayout);
    static constexpr SubTable lowerSub = makeLowerSub(texts);
};

} // namespace

// Of each unit's tables just these two are published; the dispatchers stored in them reach the
// rest. They are copied from constants, so they are filled before any dynamic initialiser runs.
const std::array<VuTextFn*, 64> VU1DebugDisasm::UpperTable = Tables<1>::upper;
const std::array<VuTextFn*, 128> VU1DebugDisasm::LowerTable = Tables<1>::lower;
const std::array<VuTextFn*, 64> VU0DebugDisasm::UpperTable = Tables<0>::upper;
const std::array<VuTextFn*, 128> VU0DebugDisasm::LowerTable = Tables<0>::lower;
