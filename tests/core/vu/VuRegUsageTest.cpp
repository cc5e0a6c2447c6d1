/*
 * Checks the register-usage analysers of VU0 and VU1 against one fixed table of instruction words
 * and the records they must give: execution unit, VF fields and integer or special registers read
 * and written, and latency. In most tests a word goes into a unit's currentWord, a usage table
 * entry fills a VuRegUsage from it, and expectRecord compares the result with an Expected.
 * tableKey reduces a word to the decode slot it lands in, which splits the code space: slots with
 * a row are defined, and the other swept slots must give zeros. The tests share the global VU0 and
 * VU1, which the fixture clears before each one.
 */
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/vu/VuCore.h"
#include "core/vu/VuRegUsage.h"
#include "tests/core/vu/VuWords.h"

namespace
{
using namespace VuWords;

// Usage-set bits.
constexpr u32 vi(int n)
{
    // VI0 to VI15 take bits 0 to 15, so n must stay below 16: vi(16) would be the same bit as
    // STATUS. The row with id 19, is 17 and it 16 expects vi(3), vi(1) and vi(0), so register
    // fields wrap modulo 16 before they reach the set.
    return 1u << n;
}
// The special registers sit above the sixteen VI bits, so a single u32 describes all the non-VF
// operands of an instruction. VF00 appears in source sets only, and is not simply "VF0 is an
// operand": MAXx VF5, VF0, VF3 carries it, while MAXx VF5, VF0, VF0 does not, nor does FTOI4 with
// VF0 as its destination. The rows under "The VF00 rules" pin down these cases one by one.
constexpr u32 STATUS = 1u << 16, MAC = 1u << 17, CLIP = 1u << 18, ACC = 1u << 19, R = 1u << 20, I = 1u << 21,
              Q = 1u << 22, P = 1u << 23, VF00 = 1u << 24;

// Short names keep the table rows on one line. They are u8 like Expected::unit, so they can stand
// in a braced row without a narrowing conversion.
const u8 None = UnitNone, Fmac = UnitFmac, Fdiv = UnitFdiv, Efu = UnitEfu, Ialu = UnitIalu,
         Branch = UnitBranch, Xgkick = UnitXgkick;

// The rows fill this aggregate by position, and seven neighbouring members are u8, so reordering
// members would still compile while changing what the rows mean. Any change of order has to be
// made here and in the whole table together. A value-initialised Expected, all zeros, also serves
// as the record of an undefined word.
struct Expected {
    u8 unit;
    // Register number 0 alone does not say that nothing is written; the field mask does. ADDAx has
    // 0 and 0 because its result goes to ACC, while FTOI4 VF0, VF0 has 0 and XYZW because it names
    // VF0 as its destination.
    u8 vfDest, vfDestFields;
    // The fs operand. The mask holds the fields actually read, which need not match the dest:
    // MR32.x writes x but reads y, and MR32.xz reads y and w. SQRT takes its operand from ft, so
    // this pair stays 0 for it whatever the fs bits hold.
    u8 vfSrc0, vfSrcFields0;
    // The ft operand. A broadcast form reads one field whatever the dest, so ADDx.xyzw has X here,
    // and CLIP has W beside an fs mask of XYZ. The q and i forms keep 0 and 0 although their word
    // has VF3 in the ft bits. The zeroing idiom drops fs but still records the broadcast field.
    u8 vfSrc1, vfSrcFields1;
    // A write to ACC that leaves some fields alone also counts as a read of it, since the old
    // fields survive: ADDA.xyzw has ACC in viDest only, ADDA.xy has it in both sets, and so does
    // OPMULA, which covers just xyz. Latency is 0 in the table except for the integer loads (3),
    // the divider operations (6 or 12) and the EFU operations (10 to 53); WAITQ and WAITP stay at
    // 0.
    u32 viDest, viSrc, latency;
};

// One word and the record both units must give for it. Several rows may share an opcode to cover
// different operands or dests, so the number of rows says nothing about coverage; the coverage
// test counts distinct tableKey values instead.
struct Row {
    const char* what;
    // Selects the table family as well as the index: an upper word is looked up by its low six
    // bits, a lower word by its top seven. The same u32 would mean something else in the other
    // half.
    bool upperHalf;
    u32 word;
    Expected e;
};

// The usual operands: fd VF4, fs VF2, ft VF3 (as integer registers: is VI2, it VI3).
constexpr u32 up(u32 op, u32 dest = XYZW)
{
    // The builder takes ft before fs before fd, the reverse of the order in which the mnemonics in
    // the rows list them. The three numbers differ, so an analyser that mixes up two register
    // fields gives a wrong record instead of passing by chance.
    return upper(op, dest, 3, 2, 4);
}
constexpr u32 upx(u32 code, u32 dest = XYZW)
{
    // There is no fd argument because bits 6-10 are part of the code here: 0x1bc is 6 << 6 | 0x3c.
    // Instructions of this group that write a VF register therefore name it in ft, which is why
    // the ITOF, FTOI and ABS rows expect VF3 and not VF4.
    return upperExt(code, dest, 3, 2);
}
constexpr u32 lo(u32 op, u32 dest = XYZW)
{
    // The non-zero immediate fills low bits that play no part in choosing a main-table entry. No
    // expected record depends on it, so an analyser that took an operand from those bits would
    // show up.
    return lower(op, dest, 3, 2, 0x5a5);
}
constexpr u32 lox(u32 code, u32 dest = XYZW)
{
    // As with upx, the code occupies the low eleven bits and leaves room for ft and fs only. These
    // words carry main op 0x40, so the lookup starts at that entry of the lower table and goes on
    // to a sub-table.
    return lowerExt(code, dest, 3, 2);
}

// clang-format off
const Row rows[] = {
    // what                          upper  word                       unit  vfDest/f  src0/f   src1/f   viDest viSrc lat
    // Main upper table.
    {"ADDx",                         true,  up(0x00),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, 0, 0}},
    {"ADDy",                         true,  up(0x01),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, 0, 0}},
    {"ADDz",                         true,  up(0x02),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, 0, 0}},
    {"ADDw.xz",                      true,  up(0x03, X | Z),           {Fmac, 4, X | Z, 2, X | Z, 3, W, 0, 0, 0}},
    {"SUBx",                         true,  up(0x04),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, 0, 0}},
    {"SUBy",                         true,  up(0x05),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, 0, 0}},
    {"SUBz",                         true,  up(0x06),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, 0, 0}},
    {"SUBw",                         true,  up(0x07),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, 0, 0}},
    {"MADDx",                        true,  up(0x08),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, ACC, 0}},
    {"MADDy",                        true,  up(0x09),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, ACC, 0}},
    {"MADDz",                        true,  up(0x0a),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, ACC, 0}},
    {"MADDw",                        true,  up(0x0b),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, ACC, 0}},
    {"MSUBx",                        true,  up(0x0c),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, ACC, 0}},
    {"MSUBy",                        true,  up(0x0d),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, ACC, 0}},
    {"MSUBz",                        true,  up(0x0e),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, ACC, 0}},
    {"MSUBw",                        true,  up(0x0f),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, ACC, 0}},
    {"MAXx",                         true,  up(0x10),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, 0, 0}},
    {"MAXy",                         true,  up(0x11),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, 0, 0}},
    {"MAXz",                         true,  up(0x12),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, 0, 0}},
    {"MAXw",                         true,  up(0x13),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, 0, 0}},
    {"MINIx",                        true,  up(0x14),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, 0, 0}},
    {"MINIy",                        true,  up(0x15),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, 0, 0}},
    {"MINIz",                        true,  up(0x16),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, 0, 0}},
    {"MINIw",                        true,  up(0x17),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, 0, 0}},
    {"MULx",                         true,  up(0x18),                  {Fmac, 4, XYZW, 2, XYZW, 3, X, 0, 0, 0}},
    {"MULy",                         true,  up(0x19),                  {Fmac, 4, XYZW, 2, XYZW, 3, Y, 0, 0, 0}},
    {"MULz",                         true,  up(0x1a),                  {Fmac, 4, XYZW, 2, XYZW, 3, Z, 0, 0, 0}},
    {"MULw",                         true,  up(0x1b),                  {Fmac, 4, XYZW, 2, XYZW, 3, W, 0, 0, 0}},
    {"MULq",                         true,  up(0x1c),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, Q, 0}},
    {"MAXi",                         true,  up(0x1d),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"MULi",                         true,  up(0x1e),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"MINIi",                        true,  up(0x1f),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"ADDq",                         true,  up(0x20),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, Q, 0}},
    {"MADDq",                        true,  up(0x21),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, Q | ACC, 0}},
    {"ADDi",                         true,  up(0x22),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"MADDi",                        true,  up(0x23),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I | ACC, 0}},
    {"SUBq",                         true,  up(0x24),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, Q, 0}},
    {"MSUBq",                        true,  up(0x25),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, Q | ACC, 0}},
    {"SUBi",                         true,  up(0x26),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"MSUBi",                        true,  up(0x27),                  {Fmac, 4, XYZW, 2, XYZW, 0, 0, 0, I | ACC, 0}},
    {"ADD.y",                        true,  up(0x28, Y),               {Fmac, 4, Y, 2, Y, 3, Y, 0, 0, 0}},
    {"MADD",                         true,  up(0x29),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, ACC, 0}},
    {"MUL",                          true,  up(0x2a),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, 0, 0}},
    {"MAX",                          true,  up(0x2b),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, 0, 0}},
    {"SUB",                          true,  up(0x2c),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, 0, 0}},
    {"MSUB",                         true,  up(0x2d),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, ACC, 0}},
    {"OPMSUB.xyzw: fields are xyz",  true,  up(0x2e),                  {Fmac, 4, XYZ, 2, XYZ, 3, XYZ, 0, ACC, 0}},
    {"MINI",                         true,  up(0x2f),                  {Fmac, 4, XYZW, 2, XYZW, 3, XYZW, 0, 0, 0}},

    // Extended upper tables, by the 11-bit code.
    {"ADDAx",                        true,  upx(0x03c),                {Fmac, 0, 0, 2, XYZW, 3, X, ACC, 0, 0}},
    {"ADDAy.xy: partial reads ACC",  true,  upx(0x03d, X | Y),         {Fmac, 0, 0, 2, X | Y, 3, Y, ACC, ACC, 0}},
    {"ADDAz",                        true,  upx(0x03e),                {Fmac, 0, 0, 2, XYZW, 3, Z, ACC, 0, 0}},
    {"ADDAw",                        true,  upx(0x03f),                {Fmac, 0, 0, 2, XYZW, 3, W, ACC, 0, 0}},
    {"SUBAx",                        true,  upx(0x07c),                {Fmac, 0, 0, 2, XYZW, 3, X, ACC, 0, 0}},
    {"SUBAy",                        true,  upx(0x07d),                {Fmac, 0, 0, 2, XYZW, 3, Y, ACC, 0, 0}},
    {"SUBAz",                        true,  upx(0x07e),                {Fmac, 0, 0, 2, XYZW, 3, Z, ACC, 0, 0}},
    {"SUBAw.w",                      true,  upx(0x07f, W),             {Fmac, 0, 0, 2, W, 3, W, ACC, ACC, 0}},
    {"MADDAx",                       true,  upx(0x0bc),                {Fmac, 0, 0, 2, XYZW, 3, X, ACC, ACC, 0}},
    {"MADDAy",                       true,  upx(0x0bd),                {Fmac, 0, 0, 2, XYZW, 3, Y, ACC, ACC, 0}},
    {"MADDAz",                       true,  upx(0x0be),                {Fmac, 0, 0, 2, XYZW, 3, Z, ACC, ACC, 0}},
    {"MADDAw",                       true,  upx(0x0bf),                {Fmac, 0, 0, 2, XYZW, 3, W, ACC, ACC, 0}},
    {"MSUBAx",                       true,  upx(0x0fc),                {Fmac, 0, 0, 2, XYZW, 3, X, ACC, ACC, 0}},
    {"MSUBAy",                       true,  upx(0x0fd),                {Fmac, 0, 0, 2, XYZW, 3, Y, ACC, ACC, 0}},
    {"MSUBAz",                       true,  upx(0x0fe),                {Fmac, 0, 0, 2, XYZW, 3, Z, ACC, ACC, 0}},
    {"MSUBAw",                       true,  upx(0x0ff),                {Fmac, 0, 0, 2, XYZW, 3, W, ACC, ACC, 0}},
    {"ITOF0: ft written",            true,  upx(0x13c),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"ITOF4",                        true,  upx(0x13d),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"ITOF12",                       true,  upx(0x13e),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"ITOF15.x",                     true,  upx(0x13f, X),             {Fmac, 3, X, 2, X, 0, 0, 0, 0, 0}},
    {"FTOI0",                        true,  upx(0x17c),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"FTOI4",                        true,  upx(0x17d),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"FTOI12",                       true,  upx(0x17e),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"FTOI15",                       true,  upx(0x17f),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"MULAx (upper 0x3c, sub 6)",    true,  upx(0x1bc),                {Fmac, 0, 0, 2, XYZW, 3, X, ACC, 0, 0}},
    {"MULAy",                        true,  upx(0x1bd),                {Fmac, 0, 0, 2, XYZW, 3, Y, ACC, 0, 0}},
    {"MULAz",                        true,  upx(0x1be),                {Fmac, 0, 0, 2, XYZW, 3, Z, ACC, 0, 0}},
    {"MULAw",                        true,  upx(0x1bf),                {Fmac, 0, 0, 2, XYZW, 3, W, ACC, 0, 0}},
    {"MULAq",                        true,  upx(0x1fc),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, Q, 0}},
    {"ABS",                          true,  upx(0x1fd),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"MULAi.z",                      true,  upx(0x1fe, Z),             {Fmac, 0, 0, 2, Z, 0, 0, ACC, I | ACC, 0}},
    {"CLIP.xyz VF2xyz, VF3w",        true,  upx(0x1ff, XYZ),           {Fmac, 0, 0, 2, XYZ, 3, W, CLIP, CLIP, 0}},
    {"ADDAq.xy",                     true,  upx(0x23c, X | Y),         {Fmac, 0, 0, 2, X | Y, 0, 0, ACC, Q | ACC, 0}},
    {"MADDAq",                       true,  upx(0x23d),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, Q | ACC, 0}},
    {"ADDAi",                        true,  upx(0x23e),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, I, 0}},
    {"MADDAi",                       true,  upx(0x23f),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, I | ACC, 0}},
    {"SUBAq",                        true,  upx(0x27c),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, Q, 0}},
    {"MSUBAq",                       true,  upx(0x27d),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, Q | ACC, 0}},
    {"SUBAi.w",                      true,  upx(0x27e, W),             {Fmac, 0, 0, 2, W, 0, 0, ACC, I | ACC, 0}},
    {"MSUBAi",                       true,  upx(0x27f),                {Fmac, 0, 0, 2, XYZW, 0, 0, ACC, I | ACC, 0}},
    {"ADDA",                         true,  upx(0x2bc),                {Fmac, 0, 0, 2, XYZW, 3, XYZW, ACC, 0, 0}},
    {"MADDA",                        true,  upx(0x2bd),                {Fmac, 0, 0, 2, XYZW, 3, XYZW, ACC, ACC, 0}},
    {"MULA.xw",                      true,  upx(0x2be, X | W),         {Fmac, 0, 0, 2, X | W, 3, X | W, ACC, ACC, 0}},
    {"SUBA",                         true,  upx(0x2fc),                {Fmac, 0, 0, 2, XYZW, 3, XYZW, ACC, 0, 0}},
    {"MSUBA",                        true,  upx(0x2fd),                {Fmac, 0, 0, 2, XYZW, 3, XYZW, ACC, ACC, 0}},
    {"OPMULA",                       true,  upx(0x2fe),                {Fmac, 0, 0, 2, XYZ, 3, XYZ, ACC, ACC, 0}},
    {"NOP",                          true,  upx(0x2ff),                {None, 0, 0, 0, 0, 0, 0, 0, 0, 0}},

    // The VF00 rules.
    {"ADDx VF5, VF0, VF0: any",      true,  upper(0x00, XYZW, 0, 0, 5), {Fmac, 5, XYZW, 0, XYZW, 0, X, 0, VF00, 0}},
    {"SUB VF5, VF6, VF0: any",       true,  upper(0x2c, XYZW, 0, 6, 5), {Fmac, 5, XYZW, 6, XYZW, 0, XYZW, 0, VF00, 0}},
    {"MAXx VF5, VF0, VF0: one",      true,  upper(0x10, XYZW, 0, 0, 5), {Fmac, 5, XYZW, 0, XYZW, 0, X, 0, 0, 0}},
    {"MAXx VF5, VF0, VF3: one",      true,  upper(0x10, XYZW, 3, 0, 5), {Fmac, 5, XYZW, 0, XYZW, 3, X, 0, VF00, 0}},
    {"MAXy VF5, VF3, VF0: one",      true,  upper(0x11, XYZW, 0, 3, 5), {Fmac, 5, XYZW, 3, XYZW, 0, Y, 0, VF00, 0}},
    {"MAX VF5, VF0, VF0: any",       true,  upper(0x2b, XYZW, 0, 0, 5), {Fmac, 5, XYZW, 0, XYZW, 0, XYZW, 0, VF00, 0}},
    {"MADDx VF1, VF0, VF0x: move",   true,  upper(0x08, XYZW, 0, 0, 1), {Fmac, 1, XYZW, 0, XYZW, 0, X, 0, ACC, 0}},
    {"MADDx VF1, VF0, VF2x: move",   true,  upper(0x08, XYZW, 2, 0, 1), {Fmac, 1, XYZW, 0, XYZW, 2, X, 0, ACC | VF00, 0}},
    {"MADDx VF1, VF2, VF0x: move",   true,  upper(0x08, XYZW, 0, 2, 1), {Fmac, 1, XYZW, 2, XYZW, 0, X, 0, ACC, 0}},
    {"MADDw VF1, VF0, VF0w: fs",     true,  upper(0x0b, XYZW, 0, 0, 1), {Fmac, 1, XYZW, 0, XYZW, 0, W, 0, ACC | VF00, 0}},
    {"MADDw VF1, VF2, VF0w: fs",     true,  upper(0x0b, XYZW, 0, 2, 1), {Fmac, 1, XYZW, 2, XYZW, 0, W, 0, ACC, 0}},
    {"MSUBz VF1, VF2, VF0z: any",    true,  upper(0x0e, XYZW, 0, 2, 1), {Fmac, 1, XYZW, 2, XYZW, 0, Z, 0, ACC | VF00, 0}},
    {"MULq VF1, VF0: fs",            true,  upper(0x1c, XYZW, 0, 0, 1), {Fmac, 1, XYZW, 0, XYZW, 0, 0, 0, Q | VF00, 0}},
    {"ADDi VF1, VF2, ft 0: fs",      true,  upper(0x22, XYZW, 0, 2, 1), {Fmac, 1, XYZW, 2, XYZW, 0, 0, 0, I, 0}},
    {"OPMSUB VF1, VF0, VF2: any",    true,  upper(0x2e, XYZW, 2, 0, 1), {Fmac, 1, XYZ, 0, XYZ, 2, XYZ, 0, ACC | VF00, 0}},
    {"ADDAx.xyzw VF0, VF0x: any",    true,  upperExt(0x03c, XYZW, 0, 0), {Fmac, 0, 0, 0, XYZW, 0, X, ACC, VF00, 0}},
    {"MADDAy VF2, VF0y: any",        true,  upperExt(0x0bd, XYZW, 0, 2), {Fmac, 0, 0, 2, XYZW, 0, Y, ACC, ACC | VF00, 0}},
    {"MULAq.xy VF0: fs",             true,  upperExt(0x1fc, X | Y, 3, 0), {Fmac, 0, 0, 0, X | Y, 0, 0, ACC, Q | ACC | VF00, 0}},
    {"OPMULA VF0, VF3: any",         true,  upperExt(0x2fe, XYZW, 3, 0), {Fmac, 0, 0, 0, XYZ, 3, XYZ, ACC, ACC | VF00, 0}},
    {"ITOF0 VF3, VF0: move",         true,  upperExt(0x13c, XYZW, 3, 0), {Fmac, 3, XYZW, 0, XYZW, 0, 0, 0, VF00, 0}},
    {"FTOI4 VF0, VF0: no VF00",      true,  upperExt(0x17d, XYZW, 0, 0), {Fmac, 0, XYZW, 0, XYZW, 0, 0, 0, 0, 0}},
    {"ABS VF0, VF2: no VF00",        true,  upperExt(0x1fd, XYZW, 0, 2), {Fmac, 0, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"CLIP VF0xyz, VF4w: any",       true,  upperExt(0x1ff, XYZ, 4, 0), {Fmac, 0, 0, 0, XYZ, 4, W, CLIP, CLIP | VF00, 0}},

    // The zeroing idiom: full MULx/y/z and MULAx/y/z by VF00 read nothing.
    {"MULx.xyzw VF5, VF7, VF0x",     true,  upper(0x18, XYZW, 0, 7, 5), {Fmac, 5, XYZW, 0, 0, 0, X, 0, 0, 0}},
    {"MULz.xyzw VF5, VF0, VF0z",     true,  upper(0x1a, XYZW, 0, 0, 5), {Fmac, 5, XYZW, 0, 0, 0, Z, 0, 0, 0}},
    {"MULx.xyz VF5, VF7, VF0x",      true,  upper(0x18, XYZ, 0, 7, 5),  {Fmac, 5, XYZ, 7, XYZ, 0, X, 0, 0, 0}},
    {"MULy.xyz VF5, VF0, VF0y",      true,  upper(0x19, XYZ, 0, 0, 5),  {Fmac, 5, XYZ, 0, XYZ, 0, Y, 0, VF00, 0}},
    {"MULw.xyzw VF5, VF7, VF0w",     true,  upper(0x1b, XYZW, 0, 7, 5), {Fmac, 5, XYZW, 7, XYZW, 0, W, 0, 0, 0}},
    {"MULw.xyzw VF5, VF0, VF0w",     true,  upper(0x1b, XYZW, 0, 0, 5), {Fmac, 5, XYZW, 0, XYZW, 0, W, 0, VF00, 0}},
    {"MULAx.xyzw VF7, VF0x",         true,  upperExt(0x1bc, XYZW, 0, 7), {Fmac, 0, 0, 0, 0, 0, X, ACC, 0, 0}},
    {"MULAy.xyzw VF0, VF0y",         true,  upperExt(0x1bd, XYZW, 0, 0), {Fmac, 0, 0, 0, 0, 0, Y, ACC, 0, 0}},
    {"MULAx.xy VF7, VF0x",           true,  upperExt(0x1bc, X | Y, 0, 7), {Fmac, 0, 0, 7, X | Y, 0, X, ACC, ACC, 0}},
    {"MULAz.xy VF0, VF3z: fs",       true,  upperExt(0x1be, X | Y, 3, 0), {Fmac, 0, 0, 0, X | Y, 3, Z, ACC, ACC | VF00, 0}},
    {"MULAw.xyzw VF7, VF0w",         true,  upperExt(0x1bf, XYZW, 0, 7), {Fmac, 0, 0, 7, XYZW, 0, W, ACC, 0, 0}},
    {"ADDA.xyzw VF1, VF2",           true,  upperExt(0x2bc, XYZW, 2, 1), {Fmac, 0, 0, 1, XYZW, 2, XYZW, ACC, 0, 0}},
    {"ADDA.xy VF1, VF2",             true,  upperExt(0x2bc, X | Y, 2, 1), {Fmac, 0, 0, 1, X | Y, 2, X | Y, ACC, ACC, 0}},
    {"MADDA.xyzw VF1, VF2",          true,  upperExt(0x2bd, XYZW, 2, 1), {Fmac, 0, 0, 1, XYZW, 2, XYZW, ACC, ACC, 0}},

    // Main lower table (is VI2, it VI3).
    {"LQ",                           false, lo(0x00),                  {Fmac, 3, XYZW, 0, 0, 0, 0, 0, vi(2), 0}},
    {"SQ.yz",                        false, lo(0x01, Y | Z),           {Fmac, 0, 0, 2, Y | Z, 0, 0, 0, vi(3), 0}},
    {"ILW",                          false, lo(0x04),                  {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 3}},
    {"ISW",                          false, lo(0x05),                  {Ialu, 0, 0, 0, 0, 0, 0, 0, vi(2) | vi(3), 0}},
    {"IADDIU",                       false, lo(0x08),                  {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 0}},
    {"ISUBIU",                       false, lo(0x09),                  {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 0}},
    {"FCEQ",                         false, lo(0x10),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(1), CLIP, 0}},
    {"FCSET",                        false, lo(0x11),                  {Fmac, 0, 0, 0, 0, 0, 0, CLIP, 0, 0}},
    {"FCAND",                        false, lo(0x12),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(1), CLIP, 0}},
    {"FCOR",                         false, lo(0x13),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(1), CLIP, 0}},
    {"FSEQ",                         false, lo(0x14),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), STATUS, 0}},
    {"FSSET",                        false, lo(0x15),                  {Fmac, 0, 0, 0, 0, 0, 0, STATUS, 0, 0}},
    {"FSAND",                        false, lo(0x16),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), STATUS, 0}},
    {"FSOR",                         false, lo(0x17),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), STATUS, 0}},
    {"FMEQ",                         false, lo(0x18),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), vi(2) | MAC, 0}},
    {"FMAND",                        false, lo(0x1a),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), vi(2) | MAC, 0}},
    {"FMOR",                         false, lo(0x1b),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), vi(2) | MAC, 0}},
    {"FCGET",                        false, lo(0x1c),                  {Fmac, 0, 0, 0, 0, 0, 0, vi(3), CLIP, 0}},
    {"B",                            false, lo(0x20),                  {Branch, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"BAL",                          false, lo(0x21),                  {Branch, 0, 0, 0, 0, 0, 0, vi(3), 0, 0}},
    {"JR",                           false, lo(0x24),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},
    {"JALR",                         false, lo(0x25),                  {Branch, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 0}},
    {"IBEQ",                         false, lo(0x28),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2) | vi(3), 0}},
    {"IBNE",                         false, lo(0x29),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2) | vi(3), 0}},
    {"IBLTZ",                        false, lo(0x2c),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},
    {"IBGTZ",                        false, lo(0x2d),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},
    {"IBLEZ",                        false, lo(0x2e),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},
    {"IBGEZ",                        false, lo(0x2f),                  {Branch, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},

    // Lower-op table (id VI1).
    {"IADD VI1, VI2, VI3",           false, lowerOp(0x30, 0, 3, 2, 1), {Ialu, 0, 0, 0, 0, 0, 0, vi(1), vi(2) | vi(3), 0}},
    {"ISUB",                         false, lowerOp(0x31, 0, 3, 2, 1), {Ialu, 0, 0, 0, 0, 0, 0, vi(1), vi(2) | vi(3), 0}},
    {"IADDI VI3, VI2, 1",            false, lowerOp(0x32, 0, 3, 2, 1), {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 0}},
    {"IAND",                         false, lowerOp(0x34, 0, 3, 2, 1), {Ialu, 0, 0, 0, 0, 0, 0, vi(1), vi(2) | vi(3), 0}},
    {"IOR",                          false, lowerOp(0x35, 0, 3, 2, 1), {Ialu, 0, 0, 0, 0, 0, 0, vi(1), vi(2) | vi(3), 0}},
    {"IADD VI3, VI1, VI2",           false, lowerOp(0x30, 0, 2, 1, 3), {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(1) | vi(2), 0}},
    {"IADD id 19, is 17, it 16",     false, lowerOp(0x30, 0, 16, 17, 19), {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(1) | vi(0), 0}},
    {"ISUB VI0, VI0, VI0",           false, lowerOp(0x31, 0, 0, 0, 0), {Ialu, 0, 0, 0, 0, 0, 0, vi(0), vi(0), 0}},

    // Lower sub-tables, by the 11-bit code.
    {"MOVE",                         false, lox(0x33c),                {Fmac, 3, XYZW, 2, XYZW, 0, 0, 0, 0, 0}},
    {"MOVE.xyzw VF0, VF0",           false, lowerExt(0x33c, XYZW, 0, 0), {Fmac, 0, XYZW, 0, XYZW, 0, 0, 0, 0, 0}},
    {"MOVE VF3, VF0: move",          false, lowerExt(0x33c, XYZW, 3, 0), {Fmac, 3, XYZW, 0, XYZW, 0, 0, 0, VF00, 0}},
    {"MR32.x reads y",               false, lox(0x33d, X),             {Fmac, 3, X, 2, Y, 0, 0, 0, 0, 0}},
    {"MR32.w reads x",               false, lox(0x33d, W),             {Fmac, 3, W, 2, X, 0, 0, 0, 0, 0}},
    {"MR32.xz reads yw",             false, lox(0x33d, X | Z),         {Fmac, 3, X | Z, 2, Y | W, 0, 0, 0, 0, 0}},
    {"MR32.yw reads zx",             false, lox(0x33d, Y | W),         {Fmac, 3, Y | W, 2, Z | X, 0, 0, 0, 0, 0}},
    {"MR32 VF3, VF0: move",          false, lowerExt(0x33d, XYZW, 3, 0), {Fmac, 3, XYZW, 0, XYZW, 0, 0, 0, VF00, 0}},
    {"LQI",                          false, lox(0x37c),                {Fmac, 3, XYZW, 0, 0, 0, 0, vi(2), vi(2), 0}},
    {"SQI",                          false, lox(0x37d),                {Fmac, 0, 0, 2, XYZW, 0, 0, vi(3), vi(3), 0}},
    {"LQD.x",                        false, lox(0x37e, X),             {Fmac, 3, X, 0, 0, 0, 0, vi(2), vi(2), 0}},
    {"SQD",                          false, lox(0x37f),                {Fmac, 0, 0, 2, XYZW, 0, 0, vi(3), vi(3), 0}},
    {"DIV Q, VF1x, VF2y",            false, lowerExt(0x3bc, select(0, 1), 2, 1), {Fdiv, 0, 0, 1, X, 2, Y, Q, 0, 6}},
    {"DIV Q, VF0w, VF2z: any",       false, lowerExt(0x3bc, select(3, 2), 2, 0), {Fdiv, 0, 0, 0, W, 2, Z, Q, VF00, 6}},
    {"SQRT Q, VF2z",                 false, lowerExt(0x3bd, select(1, 2), 2, 5), {Fdiv, 0, 0, 0, 0, 2, Z, Q, 0, 6}},
    {"SQRT Q, VF0x: ft",             false, lowerExt(0x3bd, select(0, 0), 0, 5), {Fdiv, 0, 0, 0, 0, 0, X, Q, VF00, 6}},
    {"SQRT fs 0, VF2x: ft",          false, lowerExt(0x3bd, select(0, 0), 2, 0), {Fdiv, 0, 0, 0, 0, 2, X, Q, 0, 6}},
    {"RSQRT Q, VF1w, VF2x",          false, lowerExt(0x3be, select(3, 0), 2, 1), {Fdiv, 0, 0, 1, W, 2, X, Q, 0, 12}},
    {"WAITQ",                        false, lox(0x3bf),                {Fdiv, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"MTIR VI3, VF2y",               false, lowerExt(0x3fc, select(1, 0), 3, 2), {Fmac, 0, 0, 2, Y, 0, 0, vi(3), 0, 0}},
    {"MTIR VI3, VF0x: fs",           false, lowerExt(0x3fc, select(0, 0), 3, 0), {Fmac, 0, 0, 0, X, 0, 0, vi(3), VF00, 0}},
    {"MFIR",                         false, lox(0x3fd),                {Fmac, 3, XYZW, 0, 0, 0, 0, 0, vi(2), 0}},
    {"ILWR",                         false, lox(0x3fe),                {Ialu, 0, 0, 0, 0, 0, 0, vi(3), vi(2), 3}},
    {"ISWR",                         false, lox(0x3ff),                {Ialu, 0, 0, 0, 0, 0, 0, 0, vi(2) | vi(3), 0}},
    {"RNEXT",                        false, lox(0x43c),                {Fmac, 3, XYZW, 0, 0, 0, 0, R, R, 0}},
    {"RGET",                         false, lox(0x43d),                {Fmac, 3, XYZW, 0, 0, 0, 0, 0, R, 0}},
    {"RINIT R, VF2w",                false, lowerExt(0x43e, select(3, 0), 3, 2), {Fmac, 0, 0, 2, W, 0, 0, R, 0, 0}},
    {"RINIT R, VF0z: fs",            false, lowerExt(0x43e, select(2, 0), 3, 0), {Fmac, 0, 0, 0, Z, 0, 0, R, VF00, 0}},
    {"RXOR R, VF2x",                 false, lowerExt(0x43f, select(0, 0), 3, 2), {Fmac, 0, 0, 2, X, 0, 0, R, R, 0}},
    {"MFP",                          false, lox(0x67c),                {Fmac, 3, XYZW, 0, 0, 0, 0, 0, P, 0}},
    {"XTOP",                         false, lox(0x6bc),                {Ialu, 0, 0, 0, 0, 0, 0, vi(3), 0, 0}},
    {"XITOP",                        false, lox(0x6bd),                {Ialu, 0, 0, 0, 0, 0, 0, vi(3), 0, 0}},
    {"XGKICK",                       false, lox(0x6fc),                {Xgkick, 0, 0, 0, 0, 0, 0, 0, vi(2), 0}},
    {"ESADD",                        false, lox(0x73c),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 10}},
    {"ERSADD",                       false, lox(0x73d),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 17}},
    {"ELENG",                        false, lox(0x73e),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 17}},
    {"ERLENG",                       false, lox(0x73f),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 23}},
    {"EATANxy",                      false, lox(0x77c),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 53}},
    {"EATANxz",                      false, lox(0x77d),                {Efu, 0, 0, 2, XYZW, 0, 0, P, 0, 53}},
    {"ESUM VF0: fs",                 false, lowerExt(0x77e, XYZW, 3, 0), {Efu, 0, 0, 0, XYZW, 0, 0, P, VF00, 11}},
    {"ESQRT P, VF2z",                false, lowerExt(0x7bc, select(2, 0), 3, 2), {Efu, 0, 0, 2, Z, 0, 0, P, 0, 11}},
    {"ERSQRT P, VF2y",               false, lowerExt(0x7bd, select(1, 0), 3, 2), {Efu, 0, 0, 2, Y, 0, 0, P, 0, 17}},
    {"ERCPR P, VF2w",                false, lowerExt(0x7be, select(3, 0), 3, 2), {Efu, 0, 0, 2, W, 0, 0, P, 0, 11}},
    {"WAITP",                        false, lox(0x7bf),                {Efu, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"ESIN P, VF2x",                 false, lowerExt(0x7fc, select(0, 0), 3, 2), {Efu, 0, 0, 2, X, 0, 0, P, 0, 28}},
    {"EATAN P, VF0x: fs",            false, lowerExt(0x7fd, select(0, 0), 3, 0), {Efu, 0, 0, 0, X, 0, 0, P, VF00, 53}},
    {"EEXP P, VF2y",                 false, lowerExt(0x7fe, select(1, 0), 3, 2), {Efu, 0, 0, 2, Y, 0, 0, P, 0, 43}},
};
// clang-format on

// A record filled with a pattern first, so that a field the analyser leaves alone shows.
VuRegUsage analyse(const VuUsageTables& tables, VuCoreState& vu, bool upperHalf, u32 word)
{
    VuRegUsage r;
    // As a byte 0xcd is no register number, field mask, unit or latency used by the rows, and
    // 0xcdcdcdcd matches none of their sets. Starting from zeros would hide an analyser that
    // forgets to clear a field, above all for undefined words, whose whole record must be zero.
    std::memset(&r, 0xcd, sizeof(r));
    // The analysers receive only the record and take the operand fields from the unit's
    // currentWord, so the word has to be stored before the call. The vu passed in must be the unit
    // the tables belong to; with the other one, the analyser would decode whatever word its own
    // unit still held.
    vu.currentWord = word;
    // Only the first table is indexed here. For MULAx, code 0x1bc, the low six bits give 0x3c, and
    // that entry has to carry on to the sub-table by itself; a lower sub-table word likewise
    // enters at 0x40. Going in this way tests the leading entries along with the analysers.
    if (upperHalf)
        tables.upper[word & 0x3f](r);
    else
        tables.lower[word >> 25](r);
    return r;
}

// Uses EXPECT rather than ASSERT, so one run reports all the fields that differ and the caller's
// loop goes on to the next word. The unit name joins the caller's trace, which tells a fault in
// one unit's tables from one common to both.
void expectRecord(const Expected& e, const VuRegUsage& r, const char* unitName)
{
    SCOPED_TRACE(unitName);
    EXPECT_EQ(e.unit, r.unit);
    EXPECT_EQ(e.vfDest, r.vfDest);
    EXPECT_EQ(e.vfDestFields, r.vfDestFields);
    EXPECT_EQ(e.vfSrc0, r.vfSrc0);
    EXPECT_EQ(e.vfSrcFields0, r.vfSrcFields0);
    EXPECT_EQ(e.vfSrc1, r.vfSrc1);
    EXPECT_EQ(e.vfSrcFields1, r.vfSrcFields1);
    // The sets are compared whole, so a surplus bit fails just as a missing one does: reporting
    // ACC as read by a full ADDA is an error, though it would only make a user of the record more
    // cautious.
    EXPECT_EQ(e.viDest, r.viDest);
    EXPECT_EQ(e.viSrc, r.viSrc);
    EXPECT_EQ(e.latency, r.latency);
}

// Which table entry a word reaches: the leading entries are followed down to the last table.
u32 tableKey(bool upperHalf, u32 word)
{
    if (upperHalf) {
        // The thousands digit of the key, in hex, names the table and the rest names the slot, so
        // slots of different tables never collide. Operand fields are left out: ADDx with any
        // registers gives 0.
        const u32 op = word & 0x3f;
        // Ops 0x3c to 0x3f are leading entries and no instructions of their own, so the key takes
        // all eleven code bits. ADDAx, code 0x03c, becomes 0x103c. The largest code is 0x7ff, so
        // the digit above stays 1.
        return op >= 0x3c ? 0x1000 | (word & 0x7ff) : op;
    }
    const u32 op = word >> 25;
    // Main op 0x40 holds the lower-op table and its sub-tables; the other ops are complete in
    // themselves. LQ gives 0x2000 and IBGEZ gives 0x202f.
    if (op != 0x40) return 0x2000 | op;
    const u32 sub = word & 0x3f;
    // Below 0x3c the six low bits are the whole operation and bits 6-10 are the id register, so
    // they must not enter the key: IADD gives 0x3030 for any id. From 0x3c on those bits select
    // the instruction, and MOVE, code 0x33c, gives 0x433c.
    return sub >= 0x3c ? 0x4000 | (word & 0x7ff) : 0x3000 | sub;
}

// The analysers work on the global units, so tests could otherwise see words and state left by an
// earlier one.
class VuRegUsageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the state byte by byte, which also wipes the pattern that
        // AnalysisChangesNoUnitState leaves in VU0, memory pointers included.
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
    }
};

// Runs the whole table through both units' tables. The same record is expected from each, even for
// the EFU, XGKICK and XTOP words, so the usage tables make no difference between the units.
TEST_F(VuRegUsageTest, EveryDefinedWordGivesItsRecordOnBothUnits)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each unit's analysers read only that unit's word.
        VU1.currentWord = 0xffffffff;
        // analyse stores the row's word in VU0 alone. A VU0 analyser that read VU1 by mistake
        // would decode its operands from all ones, and the rows that name registers or fields
        // would fail.
        expectRecord(row.e, analyse(vu0UsageTables, VU0, row.upperHalf, row.word), "VU0");
        // Needed because the call above left this very word in VU0. Without overwriting it, a VU1
        // analyser that read VU0's word would still produce the right record and go unnoticed.
        VU0.currentWord = 0xffffffff;
        expectRecord(row.e, analyse(vu1UsageTables, VU1, row.upperHalf, row.word), "VU1");
    }
}

// Guards the table itself: removing the last row of an opcode, or mistyping a code into another
// slot, changes one of the counts. A newly defined instruction needs a row here and a new count,
// and the sum in EveryOtherWordGivesAnEmptyRecord then drops by one.
TEST_F(VuRegUsageTest, TheRowsCoverEveryDefinedCode)
{
    // Sets, because many opcodes have more than one row; the seven MULx, MULy, MULz and MULw rows
    // of the zeroing idiom, for example, add nothing new. Within this test upperExt and lowerExt
    // name these sets and hide the word builders of the same names.
    std::set<u32> upperMain, upperExt, lowerMain, lowerOps, lowerExt;
    for (const Row& row : rows) {
        const u32 key = tableKey(row.upperHalf, row.word);
        // The digit tableKey puts above bit 11 is 0 to 4, so the default case takes just the lower
        // sub-table keys, 0x4000 and up.
        switch (key >> 12) {
        case 0:
            upperMain.insert(key);
            break;
        case 1:
            upperExt.insert(key);
            break;
        case 2:
            lowerMain.insert(key);
            break;
        case 3:
            lowerOps.insert(key);
            break;
        default:
            lowerExt.insert(key);
        }
    }
    // The sets hold distinct slots and the main upper table has 0x30 defined ops, so 48 means no
    // gap as long as no row lies in 0x30-0x3b.
    EXPECT_EQ(48u, upperMain.size()) << "0x00-0x2f";
    // Twelve sub-indices, 0 to 11, times four leading entries make 48 codes; one of them is
    // undefined, which leaves 47.
    EXPECT_EQ(47u, upperExt.size()) << "0x03c-0x2ff but 0x2bf, NOP included";
    EXPECT_EQ(28u, lowerMain.size());
    // IADD, ISUB, IADDI, IAND and IOR, at 0x30, 0x31, 0x32, 0x34 and 0x35. The extra IADD and ISUB
    // rows fall on the same keys.
    EXPECT_EQ(5u, lowerOps.size());
    EXPECT_EQ(36u, lowerExt.size()) << "the codes 0x33c-0x7ff in use";
}

// Undefined words analyse as all-zero records whatever their other bits hold.
TEST_F(VuRegUsageTest, EveryOtherWordGivesAnEmptyRecord)
{
    // Whatever has a row counts as defined, so this test needs no second list of valid opcodes and
    // cannot drift from the table.
    std::set<u32> defined;
    for (const Row& row : rows)
        defined.insert(tableKey(row.upperHalf, row.word));
    std::vector<std::pair<bool, u32>> words;
    // Shifts bind tighter than |, so this puts 4 in bits 6-10 beside the dest, ft and fs fields.
    // With non-zero operands, an entry that wrongly copies a register or dest into the record of
    // an undefined word is caught; with zero operands it could pass.
    const u32 noise = fields(XYZW, 3, 2) | 4 << 6;
    // Stops at 0x3b because 0x3c to 0x3f are leading entries; the next loop reaches them with full
    // eleven-bit codes.
    for (u32 op = 0; op < 0x3c; ++op)
        words.push_back({true, noise | op});
    // Keeps the codes whose low six bits are 0x3c to 0x3f: 32 sub-indices times 4, so 128 words.
    // Other values of those bits would only repeat main-table ops.
    for (u32 code = 0; code < 0x800; ++code)
        if ((code & 0x3f) >= 0x3c) words.push_back({true, fields(XYZW, 3, 2) | code});
    // Covers the seven-bit op space except 0x40, whose contents depend on the low bits and are
    // swept below: 127 words, 28 of them defined. The key uses the op alone, so the low bits only
    // serve as noise.
    for (u32 op = 0; op < 0x80; ++op)
        if (op != 0x40) words.push_back({false, op << 25 | noise | 0x15});
    // The sixty ops under main op 0x40 that have their own entry. The last argument gives a
    // non-zero id, so a copied destination would be seen.
    for (u32 op = 0; op < 0x3c; ++op)
        words.push_back({false, lowerOp(op, XYZW, 3, 2, 4)});
    // The same 128 codes as in the upper half, this time reached through main op 0x40; 36 have
    // rows and 92 remain.
    for (u32 code = 0; code < 0x800; ++code)
        if ((code & 0x3f) >= 0x3c) words.push_back({false, lowerExt(code, XYZW, 3, 2)});

    // Counted so that the test cannot pass by skipping too much: a tableKey that folded several
    // slots into one would make more words look defined and lower the total.
    int undefined = 0;
    for (const auto& [upperHalf, word] : words) {
        // Defined words are left to EveryDefinedWordGivesItsRecordOnBothUnits, which knows what
        // they should give.
        if (defined.count(tableKey(upperHalf, word))) continue;
        ++undefined;
        // These words have no row and hence no name, so the trace shows the half and the word in
        // hex, from which the table slot can be worked out.
        SCOPED_TRACE(testing::Message() << (upperHalf ? "upper " : "lower ") << std::hex << word);
        // Value-initialisation sets all ten members to zero. As analyse fills the record with a
        // pattern beforehand, an undefined slot has to clear the record actively; an entry that
        // simply returns fails.
        const Expected empty{};
        expectRecord(empty, analyse(vu0UsageTables, VU0, upperHalf, word), "VU0");
        expectRecord(empty, analyse(vu1UsageTables, VU1, upperHalf, word), "VU1");
    }
    // Upper 0x30-0x3b, 81 extended upper codes with 0x2bf, 99 lower codes with 0x02, 55
    // lower-op entries and 92 lower sub-table entries.
    EXPECT_EQ(12 + 81 + 99 + 55 + 92, undefined);
}

// An 11-bit code is (bits 6-10) << 6 | bits 0-5: the sub-table is bits 0-5 minus 0x3c.
TEST_F(VuRegUsageTest, TheExtendedCodesSplitIntoSubTableAndIndex)
{
    // Calls the sub-table entry directly instead of through analyse, so the layout of the
    // sub-tables is tested apart from the leading entries that normally index them.
    VuRegUsage r{};
    VU0.currentWord = upperExt(0x1bc, XYZW, 3, 2);
    // 0x1bc splits into 0x1bc >> 6 = 6 and 0x1bc & 0x3f = 0x3c, and 0x3c - 0x3c = 0, hence [0][6].
    // The first index is the leading entry, the second the sub-index.
    vu0UsageTables.upperSub[0][6](r);
    expectRecord({Fmac, 0, 0, 2, XYZW, 3, X, ACC, 0, 0}, r, "MULAx: upper 0x3c, sub-index 6");
    VU1.currentWord = lowerExt(0x3be, select(3, 0), 2, 1);
    // The lower half splits the same way: 0x3be >> 6 = 14 and 0x3be & 0x3f = 0x3e, which is 2
    // above 0x3c, hence [2][14]. The select(3, 0) in the word picks field w of fs and x of ft, as
    // the expected record shows.
    vu1UsageTables.lowerSub[2][14](r);
    expectRecord({Fdiv, 0, 0, 1, W, 2, X, Q, 0, 12}, r, "RSQRT: lower-op 0x3e, sub-index 14");
}

TEST_F(VuRegUsageTest, AnalysisChangesNoUnitState)
{
    // Gives neighbouring bytes different values, wrapping at 256: 1, 8, 15, up to 253 and then 4.
    // In a cleared unit, a stray write of zero would leave no trace. The pattern also overwrites
    // the unit's memory pointers, so nothing in this test may follow them.
    for (u32 i = 0; i < sizeof(VU0); ++i)
        reinterpret_cast<u8*>(&VU0)[i] = static_cast<u8>(i * 7 + 1);
    for (const Row& row : rows) {
        VuCoreState before;
        // This first call is made for its side effect: analyse itself stores the word in
        // currentWord. A snapshot taken before it would differ from the unit afterwards for that
        // reason alone.
        analyse(vu0UsageTables, VU0, row.upperHalf, row.word);
        // Copies raw bytes, padding included, because memcmp below compares raw bytes too; a
        // member-wise copy need not preserve the padding.
        std::memcpy(&before, &VU0, sizeof(VU0));
        analyse(vu0UsageTables, VU0, row.upperHalf, row.word);
        // The second analyse stored the same word again, so a difference here comes from the
        // analyser. The row name is streamed into the message because this loop sets no trace.
        EXPECT_EQ(0, std::memcmp(&before, &VU0, sizeof(VU0))) << row.what;
    }
}

} // namespace
