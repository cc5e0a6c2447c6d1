// The divide and elementary-function instructions and MFP: the quotient, root and reciprocal
// rules with the status word before and after, the sticky divide bits over several
// instructions, the EFU functions at their exact and special cases and, against correctly
// rounded single constants within one unit in the last place, at ordinary arguments. Every row
// runs on both units and in both float environments; fs is VF1 and ft VF2.
#include "VuArithmeticSupport.h"
#include "VuWords.h"
#include "core/vu/VuFdivEfu.h"

namespace
{
using namespace VuArithmetic;

// One lower instruction with its handler for each unit. The handlers are templates over the unit,
// so each op needs two instances, and runLower picks the one that belongs to the state under test.
// They take no arguments and find their operands through currentWord, so one entry serves every
// choice of fields.
struct LowerOp {
    const char* name;
    // The two groups are joined into eleven bits: 0x3bc is 0x0e for bits 6-10 followed by 0x3c for
    // bits 0-5.
    u32 code; // bits 6-10 and 0-5 of the lower word
    VuOpFn vu0, vu1;
};

const LowerOp DIV = {"DIV", 0x3bc, vuOpDIV<VU0>, vuOpDIV<VU1>};
const LowerOp SQRT = {"SQRT", 0x3bd, vuOpSQRT<VU0>, vuOpSQRT<VU1>};
const LowerOp RSQRT = {"RSQRT", 0x3be, vuOpRSQRT<VU0>, vuOpRSQRT<VU1>};
const LowerOp WAITQ = {"WAITQ", 0x3bf, vuOpWAITQ<VU0>, vuOpWAITQ<VU1>};
const LowerOp ESADD = {"ESADD", 0x73c, vuOpESADD<VU0>, vuOpESADD<VU1>};
const LowerOp ERSADD = {"ERSADD", 0x73d, vuOpERSADD<VU0>, vuOpERSADD<VU1>};
const LowerOp ELENG = {"ELENG", 0x73e, vuOpELENG<VU0>, vuOpELENG<VU1>};
const LowerOp ERLENG = {"ERLENG", 0x73f, vuOpERLENG<VU0>, vuOpERLENG<VU1>};
const LowerOp EATANxy = {"EATANxy", 0x77c, vuOpEATANxy<VU0>, vuOpEATANxy<VU1>};
const LowerOp EATANxz = {"EATANxz", 0x77d, vuOpEATANxz<VU0>, vuOpEATANxz<VU1>};
const LowerOp ESUM = {"ESUM", 0x77e, vuOpESUM<VU0>, vuOpESUM<VU1>};
const LowerOp ESQRT = {"ESQRT", 0x7bc, vuOpESQRT<VU0>, vuOpESQRT<VU1>};
const LowerOp ERSQRT = {"ERSQRT", 0x7bd, vuOpERSQRT<VU0>, vuOpERSQRT<VU1>};
const LowerOp ERCPR = {"ERCPR", 0x7be, vuOpERCPR<VU0>, vuOpERCPR<VU1>};
const LowerOp WAITP = {"WAITP", 0x7bf, vuOpWAITP<VU0>, vuOpWAITP<VU1>};
const LowerOp ESIN = {"ESIN", 0x7fc, vuOpESIN<VU0>, vuOpESIN<VU1>};
const LowerOp EATAN = {"EATAN", 0x7fd, vuOpEATAN<VU0>, vuOpEATAN<VU1>};
const LowerOp EEXP = {"EEXP", 0x7fe, vuOpEEXP<VU0>, vuOpEEXP<VU1>};
const LowerOp MFP = {"MFP", 0x67c, vuOpMFP<VU0>, vuOpMFP<VU1>};

// fs = VF1 with its field fsf, ft = VF2 with ftf; the selectors sit where dest does.
u32 wordOf(const LowerOp& op, u32 fsf = 0, u32 ftf = 0)
{
    // The last two arguments are ft = 2 and fs = 1, so only the fields vary between rows. DIV with
    // fsf 2 and ftf 1 divides VF1.z by VF2.y.
    return VuWords::lowerExt(op.code, VuWords::select(fsf, ftf), 2, 1);
}

// Calls the handler directly, without the decode tables or the step around it. Nothing here
// advances a pipeline, so a quotient is looked for in divResult and an EFU value in efuResult.
void runLower(const Unit& unit, const LowerOp& op, u32 word)
{
    // The word must be in place before the call, since the handler decodes its registers and
    // fields from it. This is also why the rows list currentWord among the expected changes.
    unit.state.currentWord = word;
    (&unit.state == &VU0 ? op.vu0 : op.vu1)();
}

const u32 three = 0x40400000, four = 0x40800000, minusFour = 0xc0800000;
// The singles nearest 1e30, 1e-30 and 3e38. Both 3e38 / 1e-30 and 3e38 squared exceed the largest
// single, and 1e30 + 1 rounds back to 1e30.
const u32 e30 = 0x7149f2ca, eMinus30 = 0x0da24260, e38x3 = 0x7f61b1e6;
// The bits of the latest divide. Their sticky copies IS and DS lie six places higher, at 0x400 and
// 0x800.
const u32 statusI = 0x010, statusD = 0x020;

// One divide, root or reciprocal root with the status word on both sides. Overflow and division by
// zero can give the same +max, so the result alone cannot tell them apart: 1 / 0 must also set D,
// while 3e38 / 1e-30 must leave the status at 0.
struct FdivCase {
    const char* why;
    const LowerOp& op;
    u32 fsf, ftf;
    Vec fs, ft;
    u32 status, statusOut;
    u32 result; // divResult.x
};

// clang-format off
const FdivCase fdivCases[] = {
    {"1 / 0 sets D, not I, and gives +max", DIV, 0, 0, B(one, 0, 0, 0), B(0, 0, 0, 0), 0, statusD, fmax},
    {"-1 / 0 gives -max", DIV, 0, 0, B(minusOne, 0, 0, 0), B(0, 0, 0, 0), 0, statusD, minusFmax},
    {"0 / 0 sets I, not D, and gives +max", DIV, 0, 0, B(0, 0, 0, 0), B(0, 0, 0, 0), 0, statusI, fmax},
    {"0 / -0 sets I and gives -max", DIV, 0, 0, B(0, 0, 0, 0), B(minusZero, 0, 0, 0), 0, statusI, minusFmax},
    {"a denormal divisor is a division by zero", DIV, 0, 0, B(one, 0, 0, 0), B(denormal, 0, 0, 0), 0, statusD, fmax},
    {"a denormal dividend over 2 gives +0 without a flag", DIV, 0, 0, B(denormal, 0, 0, 0), B(two, 0, 0, 0), 0, 0, 0},
    {"a denormal dividend over zero is 0 / 0", DIV, 0, 0, B(denormal, 0, 0, 0), B(0, 0, 0, 0), 0, statusI, fmax},
    {"3e38 / 1e-30 is clamped to +max without a flag", DIV, 0, 0, B(e38x3, 0, 0, 0), B(eMinus30, 0, 0, 0), 0, 0, fmax},
    {"a quotient below the normal range is the zero of its sign", DIV, 0, 0, B(0x80800000, 0, 0, 0), B(two, 0, 0, 0), 0, 0, minusZero},
    {"1 / 3 of fs.z and ft.y rounds to nearest (chopping ends in ...aa)", DIV, 2, 1, B(0, 0, one, 0), B(0, three, 0, 0), 0, 0, 0x3eaaaaab},
    {"the previous I and D move into IS and DS and are cleared", DIV, 2, 1, B(0, 0, one, 0), B(0, three, 0, 0), 0x030, 0xc00, 0x3eaaaaab},
    {"from 0xFFF bits 0-3 and 6-11 stay", DIV, 2, 1, B(0, 0, one, 0), B(0, three, 0, 0), 0xfff, 0xfcf, 0x3eaaaaab},
    {"bits above 11 are cleared", DIV, 2, 1, B(0, 0, one, 0), B(0, three, 0, 0), 0xf001, 0x001, 0x3eaaaaab},
    {"SQRT of -4 sets I and gives 2", SQRT, 0, 0, B(one, one, one, one), B(minusFour, 0, 0, 0), 0, statusI, two},
    {"SQRT of -0 sets nothing and gives +0", SQRT, 0, 0, B(one, one, one, one), B(minusZero, 0, 0, 0), 0, 0, 0},
    {"SQRT of 2 in ft.w, the previous I into IS", SQRT, 0, 3, B(one, one, one, one), B(0, 0, 0, two), statusI, 0x400, 0x3fb504f3},
    {"SQRT of +inf is the root of max", SQRT, 0, 0, B(one, one, one, one), B(inf, 0, 0, 0), 0, 0, 0x5f7fffff},
    {"RSQRT 1 / 0 sets D only and gives +max", RSQRT, 0, 0, B(one, 0, 0, 0), B(0, 0, 0, 0), 0, statusD, fmax},
    {"RSQRT -1 / 0 gives -max", RSQRT, 0, 0, B(minusOne, 0, 0, 0), B(0, 0, 0, 0), 0, statusD, minusFmax},
    {"RSQRT 0 / 0 sets D and I and gives +0", RSQRT, 0, 0, B(0, 0, 0, 0), B(0, 0, 0, 0), 0, statusI | statusD, 0},
    {"RSQRT -0 / 0 gives -0", RSQRT, 0, 0, B(minusZero, 0, 0, 0), B(0, 0, 0, 0), 0, statusI | statusD, minusZero},
    {"RSQRT 2 / -4 sets I and gives 1", RSQRT, 0, 0, B(two, 0, 0, 0), B(minusFour, 0, 0, 0), 0, statusI, one},
    {"RSQRT 1 / 2 of fs.w and ft.z rounds the root, then the quotient", RSQRT, 3, 2, B(0, 0, 0, one), B(0, 0, two, 0), 0, 0, 0x3f3504f3},
};
// clang-format on

TEST(VuFdivInstructions, QuotientsRootsAndTheirFlags)
{
    for (const FdivCase& c : fdivCases) {
        SCOPED_TRACE(c.why);
        SCOPED_TRACE(c.op.name);
        const u32 word = wordOf(c.op, c.fsf, c.ftf);
        // The first lambda prepares the state, the second applies the changes the instruction
        // should make, and the third runs it. A field that the second lambda leaves out is
        // expected to keep its prepared value.
        runRow(
            [&](VuCoreState& vu) {
                fill(vu.VF[1], c.fs);
                fill(vu.VF[2], c.ft);
                // A divide has no business with the MAC flags. A nonzero pattern makes a handler
                // that clears or rebuilds them show up.
                vu.nextMacFlags = 0x1234;
                vu.nextStatusFlags = c.status;
            },
            [&](VuCoreState& vu) {
                vu.nextStatusFlags = c.statusOut;
                vu.divResult.UL[0] = c.result;
                vu.currentWord = word;
            },
            [&](const Unit& unit) { runLower(unit, c.op, word); });
    }
}

// A step of a sequence: the lower op (or an upper word when op is null) and the status after.
struct SequenceStep {
    // Null selects runUpper, which lets a sequence mix FMAC instructions with divides.
    const LowerOp* op;
    u32 word;
    u32 statusAfter;
};

// Runs all the steps on one state without resetting it, so each status word builds on the one
// before. The registers are filled once, and the steps choose their operands by field.
void runSequence(const char* why, const Vec& fs, const Vec& ft, const std::vector<SequenceStep>& steps)
{
    SCOPED_TRACE(why);
    runRow(
        [&](VuCoreState& vu) {
            fill(vu.VF[1], fs);
            fill(vu.VF[2], ft);
        },
        [&](const VuCoreState&) {},
        [&](const Unit& unit) {
            for (size_t n = 0; n < steps.size(); ++n) {
                if (steps[n].op)
                    runLower(unit, *steps[n].op, steps[n].word);
                else
                    runUpper(unit, steps[n].word);
                // The check stands inside the loop because the next step overwrites the status
                // word. Being an EXPECT, it lets the remaining steps run and report as well.
                EXPECT_EQ(unit.state.nextStatusFlags, steps[n].statusAfter)
                    << std::hex << "after step " << n + 1;
            }
        },
        // Only the status history is the point here; the results are the tables' business.
        [](const VuCoreState& actual, VuCoreState& expected) {
            // Copying the whole actual state over the expected one makes the comparison at the end
            // of the row agree by construction, which leaves the check after each step as the one
            // that decides.
            std::memcpy(&expected, &actual, sizeof(actual));
        });
}

TEST(VuFdivInstructions, StickyBitsAccumulateOverDivides)
{
    // fs (1, 0, 1, 0), ft (0, 1, ...): x / x is 1 / 0, x / y is 1 / 1, y / x is 0 / 0.
    const Vec fs = B(one, 0, one, 0), ft = B(0, one, 0, 0);
    // The selectors pick the operands named above: fields x and x give 1 / 0, x and y give 1 / 1,
    // y and x give 0 / 0.
    const u32 byZero = wordOf(DIV, 0, 0), plain = wordOf(DIV, 0, 1), zeroByZero = wordOf(DIV, 1, 0);
    // The second divide moves the first D into DS and sets D again, giving 0x820. The third moves
    // D once more, onto a DS that is already set, and leaves 0x800.
    runSequence("two divisions by zero, then one without error", fs, ft,
                {{&DIV, byZero, 0x020}, {&DIV, byZero, 0x820}, {&DIV, plain, 0x800}});
    runSequence("an invalid division, then one without error", fs, ft,
                {{&DIV, zeroByZero, 0x010}, {&DIV, plain, 0x400}});
    // FMAC instructions carry bits 4, 5, 10 and 11 unchanged and rebuild the rest.
    const u32 zero = VuWords::upper(0x2c, VuWords::X, 1, 1, 3);    // SUB.x VF3, VF1, VF1
    // 1 + 1 is not zero, so this word clears the zero bit that the subtraction before it sets.
    const u32 nonZero = VuWords::upper(0x28, VuWords::X, 1, 1, 3); // ADD.x VF3, VF1, VF1
    // The subtraction adds bit 0, giving 0x021. The first addition drops it and shows it six
    // places up, giving 0x060, and the second drops that too. D stays at 0x020 throughout, and
    // only the closing divide moves it to DS.
    runSequence("a division by zero survives FMAC instructions until the next divide", fs, ft,
                {{&DIV, byZero, 0x020},
                 {nullptr, zero, 0x021},
                 {nullptr, nonZero, 0x060},
                 {nullptr, nonZero, 0x020},
                 {&DIV, plain, 0x800}});
}

// One EFU function and its expected bits. There is no status column because these instructions
// must leave the flags alone, which runEfuCase checks for every row.
struct EfuCase {
    const char* why;
    const LowerOp& op;
    // Selects the field for functions of one value. Rows whose function reads several fields, such
    // as ESUM or EATANxy, leave it at 0.
    u32 fsf;
    Vec fs;
    // Unlike a quotient, this value is not clamped: infinities and denormals are expected as they
    // come out. Operands are still treated specially, as a denormal x counts as zero and a NaN as
    // the maximum of its sign.
    u32 result; // efuResult.x
};

// clang-format off
const EfuCase efuExactCases[] = {
    {"ESUM of 1, 2, 3, 4", ESUM, 0, V(1, 2, 3, 4), bitsOf(10)},
    {"ESUM adds y + x first: 1 + 1e30 loses the 1 before -1e30 comes", ESUM, 0, B(e30, one, e30 | 0x80000000, 0), 0},
    {"ESADD of 3, 4, 0 ignores w", ESADD, 0, B(three, four, 0, e30), bitsOf(25)},
    {"ESADD is not clamped: 3e38 squared leaves +inf", ESADD, 0, B(e38x3, 0, 0, 0), inf},
    {"ELENG of 3, 4, 0", ELENG, 0, B(three, four, 0, e30), bitsOf(5)},
    {"ERLENG of 3, 4, 0 is 0.2 rounded", ERLENG, 0, B(three, four, 0, e30), 0x3e4ccccd},
    {"ERSADD of 3, 4, 0 is 1/25 rounded", ERSADD, 0, B(three, four, 0, e30), 0x3d23d70a},
    {"ERSADD of zeros and a denormal is +0", ERSADD, 0, B(0, minusZero, denormal, one), 0},
    {"ERLENG of zeros is +0", ERLENG, 0, B(0, 0, 0, one), 0},
    {"ERCPR of 0 is 0", ERCPR, 0, B(0, one, one, one), 0},
    {"ERCPR of -0 is -0", ERCPR, 0, B(minusZero, one, one, one), minusZero},
    {"ERCPR of 3e38 is a denormal, not clamped (flushing to zero would lose it)", ERCPR, 0, B(e38x3, 0, 0, 0), 0x00244bfa},
    {"ERCPR of fs.z = 4", ERCPR, 2, B(one, one, four, one), 0x3e800000},
    {"ESQRT of -4 is -4", ESQRT, 0, B(minusFour, 0, 0, 0), minusFour},
    {"ESQRT of fs.y = 4", ESQRT, 1, B(0, four, 0, 0), two},
    {"ERSQRT of -4 is -4", ERSQRT, 0, B(minusFour, 0, 0, 0), minusFour},
    {"ERSQRT of fs.w = 4", ERSQRT, 3, B(0, 0, 0, four), 0x3f000000},
    {"ERSQRT of 0 is 0", ERSQRT, 0, B(0, 0, 0, 0), 0},
    {"ESQRT of -0 is -0", ESQRT, 0, B(minusZero, 0, 0, 0), minusZero},
    {"ERSQRT of a negative denormal is -0", ERSQRT, 0, B(minusDenormal, 0, 0, 0), minusZero},
    {"EATANxy with x = 0 is +0 whatever y holds", EATANxy, 0, B(0, bitsOf(5), 0, 0), 0},
    {"EATANxy with a denormal x is +0 as well", EATANxy, 0, B(denormal, minusOne, 0, 0), 0},
    {"EATANxy of (-1, 0) is pi rounded", EATANxy, 0, B(minusOne, 0, 0, 0), 0x40490fdb},
    {"EATANxz of (1, 1) is pi / 4 rounded and ignores y", EATANxz, 0, B(one, bitsOf(5), one, 0), 0x3f490fdb},
    {"EEXP of 0 is 1", EEXP, 0, B(0, 0, 0, 0), one},
    {"EEXP of -100 leaves +inf", EEXP, 0, B(bitsOf(-100), 0, 0, 0), inf},
};

// Correctly rounded singles of the exact functions; the host's double functions may differ
// from them in the last place.
const EfuCase efuNearCases[] = {
    {"ESIN of 1", ESIN, 0, V(1, 0, 0, 0), 0x3f576aa4},
    {"ESIN of fs.y = -2.5", ESIN, 1, V(0, -2.5f, 0, 0), 0xbf193578},
    {"ESIN of 100", ESIN, 0, V(100, 0, 0, 0), 0xbf01a12e},
    {"ESIN of a NaN is the sine of +max", ESIN, 0, B(nan, 0, 0, 0), 0xbf0599b3},
    {"ESIN of a negative NaN is the sine of -max", ESIN, 0, B(minusNan, 0, 0, 0), 0x3f0599b3},
    {"EATAN of 0.5", EATAN, 0, V(0.5f, 0, 0, 0), 0x3eed6338},
    {"EATAN of fs.w = -3", EATAN, 3, V(0, 0, 0, -3), 0xbf9fe0bb},
    {"EATAN of 1e10", EATAN, 0, B(0x501502f9, 0, 0, 0), 0x3fc90fdb},
    {"EEXP of 1 is e^-1", EEXP, 0, V(1, 0, 0, 0), 0x3ebc5ab2},
    {"EEXP of fs.z = 0.1", EEXP, 2, B(0, 0, 0x3dcccccd, 0), 0x3f67a36d},
    {"EEXP of -10", EEXP, 0, V(-10, 0, 0, 0), 0x46ac14ee},
    {"EEXP of 80 is small but normal", EEXP, 0, V(80, 0, 0, 0), 0x05bfecba},
    {"EATANxy of x = 2, y = 1", EATANxy, 0, V(2, 1, 0, 0), 0x3eed6338},
    {"EATANxy of x = -0.5, y = -3", EATANxy, 0, V(-0.5f, -3, 0, 0), 0xbfde3372},
    {"EATANxz of x = -4, z = 0.25", EATANxz, 0, V(-4, 100, 0.25f, 0), 0x4045112f},
};
// clang-format on

void runEfuCase(const EfuCase& c, const Tolerance& tolerate)
{
    SCOPED_TRACE(c.why);
    SCOPED_TRACE(c.op.name);
    const u32 word = wordOf(c.op, c.fsf);
    runRow(
        [&](VuCoreState& vu) {
            fill(vu.VF[1], c.fs);
            vu.nextMacFlags = 0x1234;
            // Bit 5 is set on purpose. A handler that treated the status as a divide does would
            // turn 0x567 into 0xd47.
            vu.nextStatusFlags = 0x567;
        },
        [&](VuCoreState& vu) {
            // The value is expected in efuResult only. VI[REG_P] is not listed, so a handler that
            // wrote P directly would fail the row.
            vu.efuResult.UL[0] = c.result;
            vu.currentWord = word;
        },
        [&](const Unit& unit) { runLower(unit, c.op, word); }, tolerate);
}

TEST(VuEfuInstructions, ExactAndSpecialCases)
{
    // Without a tolerance the result has to match bit for bit, including the sign of a zero.
    for (const EfuCase& c : efuExactCases)
        runEfuCase(c, nullptr);
}

TEST(VuEfuInstructions, FunctionsWithinOneUnitInTheLastPlace)
{
    for (const EfuCase& c : efuNearCases) {
        // The hook sees both states before they are compared and may adjust the expected one.
        runEfuCase(c, [&](const VuCoreState& actual, VuCoreState& expected) {
            const u32 got = actual.efuResult.UL[0];
            // The signs are compared first because the distance below only means something between
            // values of the same sign.
            const bool sameSign = ((got ^ c.result) & 0x80000000) == 0;
            // Singles of one sign are ordered like their bit patterns, so neighbours differ by 1:
            // for 0x3f576aa4 the patterns ending in a3, a4 and a5 pass. Subtracting the smaller
            // from the larger keeps the unsigned difference from wrapping.
            const u32 distance = got > c.result ? got - c.result : c.result - got;
            EXPECT_TRUE(sameSign && distance <= 1) << std::hex << "P 0x" << got << ", near 0x" << c.result;
            // Only the accepted result is taken over, so the rest of the state is still compared
            // exactly. A result out of range keeps the table's value and fails there too.
            if (sameSign && distance <= 1) expected.efuResult.UL[0] = got;
        });
    }
}

TEST(VuEfuInstructions, MfpCopiesPAsItStands)
{
    const u32 p = 0x12345678;
    // Only x and z are selected, so a handler that ignored the dest bits would also change y and
    // w.
    const u32 toVf3 = VuWords::lowerExt(MFP.code, VuWords::X | VuWords::Z, 3, 0);
    SCOPED_TRACE("MFP writes the dest fields of ft");
    runRow([&](VuCoreState& vu) { vu.VI[REG_P].UL = p; },
           [&](VuCoreState& vu) {
               vu.VF[3].UL[0] = p;
               vu.VF[3].UL[2] = p;
               vu.currentWord = toVf3;
           },
           [&](const Unit& unit) { runLower(unit, MFP, toVf3); });

    const u32 toVf0 = VuWords::lowerExt(MFP.code, VuWords::XYZW, 0, 0);
    SCOPED_TRACE("MFP to VF0 does nothing");
    runRow([&](VuCoreState& vu) { vu.VI[REG_P].UL = p; }, [&](VuCoreState& vu) { vu.currentWord = toVf0; },
           [&](const Unit& unit) { runLower(unit, MFP, toVf0); });

    // EEXP of 0 computes 1.0 into efuResult; P is published only by the pipeline, so an MFP
    // straight after it copies the P of before, even with the EFU slot busy.
    const u32 eexp = wordOf(EEXP);
    const u32 all = VuWords::lowerExt(MFP.code, VuWords::XYZW, 3, 0);
    SCOPED_TRACE("MFP straight after EEXP");
    runRow(
        [&](VuCoreState& vu) {
            fill(vu.VF[1], V(0, 0, 0, 0));
            vu.VI[REG_P].UL = p;
            // The slot is made to look occupied, with 1.0 waiting in it. An MFP that waited for
            // the slot or took its result would deliver 1.0 instead of the old P.
            vu.efuPipe.busy = 1;
            vu.efuPipe.result = one;
        },
        [&](VuCoreState& vu) {
            vu.efuResult.UL[0] = one;
            fill(vu.VF[3], B(p, p, p, p));
            vu.currentWord = all;
        },
        [&](const Unit& unit) {
            // Both handlers run on the same state with no step between them, so nothing has the
            // chance to publish efuResult to P.
            runLower(unit, EEXP, eexp);
            runLower(unit, MFP, all);
        });
}

// The waits belong to the step: the handlers leave busy pipelines and everything else alone.
TEST(VuFdivInstructions, WaitHandlersDoNothing)
{
    for (const LowerOp* op : {&WAITQ, &WAITP}) {
        SCOPED_TRACE(op->name);
        const u32 word = wordOf(*op);
        runRow(
            [&](VuCoreState& vu) {
                // Both pipelines are marked busy for both ops. A handler that drained either one
                // would change the state and fail the row.
                vu.fdivPipe.busy = 1;
                vu.efuPipe.busy = 1;
                vu.nextStatusFlags = 0x567;
            },
            [&](VuCoreState& vu) { vu.currentWord = word; },
            [&](const Unit& unit) { runLower(unit, *op, word); });
    }
}

} // namespace
