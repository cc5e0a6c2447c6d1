// A table-driven encoder of VU micro instructions for the tests, the tools' fixtures and the
// benchmark: mnemonic and operands to the instruction word, and two words to a pair with the
// upper word's I, E, M, D and T bits. Operands go in the fields the instruction formats name:
// ft/it bits 16-20, fs/is 11-15, fd/id 6-10, dest 21-24 (where fsf sits in 21-22 and ftf in
// 23-24), and the immediate in the place its kind gives.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "Utilities/Dependencies.h"

namespace VuAsm
{
// dest as the mnemonic suffix spells it: x is bit 24.
constexpr u32 X = 8, Y = 4, Z = 2, W = 1, XY = 12, XYZ = 14, XYZW = 15;
// Field selectors of DIV, SQRT, MTIR, the E instructions: 0 x, 1 y, 2 z, 3 w.
constexpr u32 fx = 0, fy = 1, fz = 2, fw = 3;

constexpr u32 iBit = 1u << 31, eBit = 1u << 30, mBit = 1u << 29, dBit = 1u << 28, tBit = 1u << 27;

enum class Imm : u8 {
    None,
    Imm5,  // bits 6-10, signed
    Imm11, // bits 0-10, signed
    Imm12, // bits 0-10, bit 11 in bit 21
    Imm15, // bits 0-10, bits 11-14 in bits 21-24
    Imm24, // bits 0-23
};

struct Row {
    const char* name;
    u32 base;
    Imm imm;
};

constexpr u32 lowerMain(u32 op)
{
    return op << 25;
}
// Lower operations under main op 0x40: op in bits 0-5, or the 11-bit code of the sub-tables.
constexpr u32 lowerOp(u32 code)
{
    return 0x40u << 25 | code;
}

// clang-format off
inline constexpr Row upperRows[] = {
    {"ADDx", 0x00, Imm::None}, {"ADDy", 0x01, Imm::None}, {"ADDz", 0x02, Imm::None}, {"ADDw", 0x03, Imm::None},
    {"SUBx", 0x04, Imm::None}, {"SUBy", 0x05, Imm::None}, {"SUBz", 0x06, Imm::None}, {"SUBw", 0x07, Imm::None},
    {"MADDx", 0x08, Imm::None}, {"MADDy", 0x09, Imm::None}, {"MADDz", 0x0a, Imm::None}, {"MADDw", 0x0b, Imm::None},
    {"MSUBx", 0x0c, Imm::None}, {"MSUBy", 0x0d, Imm::None}, {"MSUBz", 0x0e, Imm::None}, {"MSUBw", 0x0f, Imm::None},
    {"MAXx", 0x10, Imm::None}, {"MAXy", 0x11, Imm::None}, {"MAXz", 0x12, Imm::None}, {"MAXw", 0x13, Imm::None},
    {"MINIx", 0x14, Imm::None}, {"MINIy", 0x15, Imm::None}, {"MINIz", 0x16, Imm::None}, {"MINIw", 0x17, Imm::None},
    {"MULx", 0x18, Imm::None}, {"MULy", 0x19, Imm::None}, {"MULz", 0x1a, Imm::None}, {"MULw", 0x1b, Imm::None},
    {"MULq", 0x1c, Imm::None}, {"MAXi", 0x1d, Imm::None}, {"MULi", 0x1e, Imm::None}, {"MINIi", 0x1f, Imm::None},
    {"ADDq", 0x20, Imm::None}, {"MADDq", 0x21, Imm::None}, {"ADDi", 0x22, Imm::None}, {"MADDi", 0x23, Imm::None},
    {"SUBq", 0x24, Imm::None}, {"MSUBq", 0x25, Imm::None}, {"SUBi", 0x26, Imm::None}, {"MSUBi", 0x27, Imm::None},
    {"ADD", 0x28, Imm::None}, {"MADD", 0x29, Imm::None}, {"MUL", 0x2a, Imm::None}, {"MAX", 0x2b, Imm::None},
    {"SUB", 0x2c, Imm::None}, {"MSUB", 0x2d, Imm::None}, {"OPMSUB", 0x2e, Imm::None}, {"MINI", 0x2f, Imm::None},
    // The extended tables: bits 6-10 the row, bits 0-1 the table (bits 2-5 all ones).
    {"ADDAx", 0x03c, Imm::None}, {"ADDAy", 0x03d, Imm::None}, {"ADDAz", 0x03e, Imm::None}, {"ADDAw", 0x03f, Imm::None},
    {"SUBAx", 0x07c, Imm::None}, {"SUBAy", 0x07d, Imm::None}, {"SUBAz", 0x07e, Imm::None}, {"SUBAw", 0x07f, Imm::None},
    {"MADDAx", 0x0bc, Imm::None}, {"MADDAy", 0x0bd, Imm::None}, {"MADDAz", 0x0be, Imm::None}, {"MADDAw", 0x0bf, Imm::None},
    {"MSUBAx", 0x0fc, Imm::None}, {"MSUBAy", 0x0fd, Imm::None}, {"MSUBAz", 0x0fe, Imm::None}, {"MSUBAw", 0x0ff, Imm::None},
    {"ITOF0", 0x13c, Imm::None}, {"ITOF4", 0x13d, Imm::None}, {"ITOF12", 0x13e, Imm::None}, {"ITOF15", 0x13f, Imm::None},
    {"FTOI0", 0x17c, Imm::None}, {"FTOI4", 0x17d, Imm::None}, {"FTOI12", 0x17e, Imm::None}, {"FTOI15", 0x17f, Imm::None},
    {"MULAx", 0x1bc, Imm::None}, {"MULAy", 0x1bd, Imm::None}, {"MULAz", 0x1be, Imm::None}, {"MULAw", 0x1bf, Imm::None},
    {"MULAq", 0x1fc, Imm::None}, {"ABS", 0x1fd, Imm::None}, {"MULAi", 0x1fe, Imm::None}, {"CLIP", 0x1ff, Imm::None},
    {"ADDAq", 0x23c, Imm::None}, {"MADDAq", 0x23d, Imm::None}, {"ADDAi", 0x23e, Imm::None}, {"MADDAi", 0x23f, Imm::None},
    {"SUBAq", 0x27c, Imm::None}, {"MSUBAq", 0x27d, Imm::None}, {"SUBAi", 0x27e, Imm::None}, {"MSUBAi", 0x27f, Imm::None},
    {"ADDA", 0x2bc, Imm::None}, {"MADDA", 0x2bd, Imm::None}, {"MULA", 0x2be, Imm::None},
    {"SUBA", 0x2fc, Imm::None}, {"MSUBA", 0x2fd, Imm::None}, {"OPMULA", 0x2fe, Imm::None}, {"NOP", 0x2ff, Imm::None},
};

inline constexpr Row lowerRows[] = {
    {"LQ", lowerMain(0x00), Imm::Imm11}, {"SQ", lowerMain(0x01), Imm::Imm11},
    {"ILW", lowerMain(0x04), Imm::Imm11}, {"ISW", lowerMain(0x05), Imm::Imm11},
    {"IADDIU", lowerMain(0x08), Imm::Imm15}, {"ISUBIU", lowerMain(0x09), Imm::Imm15},
    {"FCEQ", lowerMain(0x10), Imm::Imm24}, {"FCSET", lowerMain(0x11), Imm::Imm24},
    {"FCAND", lowerMain(0x12), Imm::Imm24}, {"FCOR", lowerMain(0x13), Imm::Imm24},
    {"FSEQ", lowerMain(0x14), Imm::Imm12}, {"FSSET", lowerMain(0x15), Imm::Imm12},
    {"FSAND", lowerMain(0x16), Imm::Imm12}, {"FSOR", lowerMain(0x17), Imm::Imm12},
    {"FMEQ", lowerMain(0x18), Imm::None}, {"FMAND", lowerMain(0x1a), Imm::None},
    {"FMOR", lowerMain(0x1b), Imm::None}, {"FCGET", lowerMain(0x1c), Imm::None},
    {"B", lowerMain(0x20), Imm::Imm11}, {"BAL", lowerMain(0x21), Imm::Imm11},
    {"JR", lowerMain(0x24), Imm::None}, {"JALR", lowerMain(0x25), Imm::None},
    {"IBEQ", lowerMain(0x28), Imm::Imm11}, {"IBNE", lowerMain(0x29), Imm::Imm11},
    {"IBLTZ", lowerMain(0x2c), Imm::Imm11}, {"IBGTZ", lowerMain(0x2d), Imm::Imm11},
    {"IBLEZ", lowerMain(0x2e), Imm::Imm11}, {"IBGEZ", lowerMain(0x2f), Imm::Imm11},
    {"IADD", lowerOp(0x30), Imm::None}, {"ISUB", lowerOp(0x31), Imm::None},
    {"IADDI", lowerOp(0x32), Imm::Imm5}, {"IAND", lowerOp(0x34), Imm::None}, {"IOR", lowerOp(0x35), Imm::None},
    {"MOVE", lowerOp(0x33c), Imm::None}, {"MR32", lowerOp(0x33d), Imm::None},
    {"LQI", lowerOp(0x37c), Imm::None}, {"SQI", lowerOp(0x37d), Imm::None},
    {"LQD", lowerOp(0x37e), Imm::None}, {"SQD", lowerOp(0x37f), Imm::None},
    {"DIV", lowerOp(0x3bc), Imm::None}, {"SQRT", lowerOp(0x3bd), Imm::None},
    {"RSQRT", lowerOp(0x3be), Imm::None}, {"WAITQ", lowerOp(0x3bf), Imm::None},
    {"MTIR", lowerOp(0x3fc), Imm::None}, {"MFIR", lowerOp(0x3fd), Imm::None},
    {"ILWR", lowerOp(0x3fe), Imm::None}, {"ISWR", lowerOp(0x3ff), Imm::None},
    {"RNEXT", lowerOp(0x43c), Imm::None}, {"RGET", lowerOp(0x43d), Imm::None},
    {"RINIT", lowerOp(0x43e), Imm::None}, {"RXOR", lowerOp(0x43f), Imm::None},
    {"MFP", lowerOp(0x67c), Imm::None},
    {"XTOP", lowerOp(0x6bc), Imm::None}, {"XITOP", lowerOp(0x6bd), Imm::None}, {"XGKICK", lowerOp(0x6fc), Imm::None},
    {"ESADD", lowerOp(0x73c), Imm::None}, {"ERSADD", lowerOp(0x73d), Imm::None},
    {"ELENG", lowerOp(0x73e), Imm::None}, {"ERLENG", lowerOp(0x73f), Imm::None},
    {"EATANxy", lowerOp(0x77c), Imm::None}, {"EATANxz", lowerOp(0x77d), Imm::None}, {"ESUM", lowerOp(0x77e), Imm::None},
    {"ESQRT", lowerOp(0x7bc), Imm::None}, {"ERSQRT", lowerOp(0x7bd), Imm::None},
    {"ERCPR", lowerOp(0x7be), Imm::None}, {"WAITP", lowerOp(0x7bf), Imm::None},
    {"ESIN", lowerOp(0x7fc), Imm::None}, {"EATAN", lowerOp(0x7fd), Imm::None}, {"EEXP", lowerOp(0x7fe), Imm::None},
};
// clang-format on

struct Operands {
    u32 dest = 0;
    u32 ft = 0; // also it
    u32 fs = 0; // also is
    u32 fd = 0; // also id
    s32 imm = 0;
};

// dest for the single-field selectors: fsf (the fs field) and ftf (the ft field).
constexpr u32 select(u32 fsf, u32 ftf = 0)
{
    return (ftf & 3) << 2 | (fsf & 3);
}

inline u32 placeImmediate(Imm kind, s32 value)
{
    const u32 v = static_cast<u32>(value);
    switch (kind) {
    case Imm::Imm5:
        return (v & 0x1f) << 6;
    case Imm::Imm11:
        return v & 0x7ff;
    case Imm::Imm12:
        return (v & 0x7ff) | (v & 0x800) << 10;
    case Imm::Imm15:
        return (v & 0x7ff) | (v & 0x7800) << 10;
    case Imm::Imm24:
        return v & 0xffffff;
    case Imm::None:
        break;
    }
    return 0;
}

template <size_t n> const Row& find(const Row (&rows)[n], const char* name)
{
    for (const Row& r : rows)
        if (!std::strcmp(r.name, name)) return r;
    throw std::invalid_argument(std::string("no VU instruction ") + name);
}

inline u32 encode(const Row& r, const Operands& o)
{
    return r.base | (o.dest & 15) << 21 | (o.ft & 31) << 16 | (o.fs & 31) << 11 | (o.fd & 31) << 6 |
           placeImmediate(r.imm, o.imm);
}

// One upper or lower instruction word.
inline u32 upper(const char* name, const Operands& o = {})
{
    return encode(find(upperRows, name), o);
}
inline u32 lower(const char* name, const Operands& o = {})
{
    return encode(find(lowerRows, name), o);
}
// A lower op whose register fields are it and is, with an immediate (the integer immediates,
// branches, the flag ops).
inline u32 lowerImmediate(const char* name, u32 it, u32 is, s32 imm)
{
    Operands o;
    o.ft = it;
    o.fs = is;
    o.imm = imm;
    return lower(name, o);
}

// The lower NOP: a MOVE with no fields.
inline u32 lowerNop()
{
    return lower("MOVE");
}

struct Pair {
    u32 lower, upper;
};

// flags: iBit, eBit, mBit, dBit, tBit. With the I bit the lower word is the value for I.
inline Pair pair(u32 lowerWord, u32 upperWord, u32 flags = 0)
{
    return {lowerWord, upperWord | flags};
}
} // namespace VuAsm
