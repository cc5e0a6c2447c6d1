// The per-vector functions of every (USN, masked, cycle row) set and the block generator's
// register-driven store, executed against the scalar model, on a host with SSE4.1 and on one
// presented without it.
#include <gtest/gtest.h>

#include <random>

#include "EmitterTestSupport.h"
#include "UnpackOracle.h"
#include "core/vif/VifUnpackTables.h"
#include "x86/unpack/VifUnpackSSE.h"

namespace
{
// Generates the unpack functions into executable buffers, runs them on random and hand-picked
// input, and compares the destination bit for bit with a scalar oracle. A GeneratedSet keeps the
// sixteen table entries of one (usn, masked, row) choice together with the buffer they point into,
// while the block tests build a small function per trial. Generation publishes through a global
// table and masked functions read global mask tables, so the set tests work under an
// UnpackTablesGuard. The host level must be chosen before generation, since it decides the code
// emitted. The codes 3, 7 and 11 are left out because they have no function.
const int formats[13] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15};

bool hostHas(u32 bit)
{
    // Callers ask before they put a ScopedHostWithout in place, so the answer concerns the host
    // itself and not the narrowed one.
    x86Host.Identify();
    return (x86Host.FeatureBits & bit) != 0;
}

// Keeps the start-up table and the mask tables as they were around a test that generates
// sets of its own.
class UnpackTablesGuard
{
public:
    UnpackTablesGuard()
    {
        std::memcpy(m_fns, vifSseUnpackFns, sizeof(m_fns));
        std::memcpy(m_masks, vifMaskTables, sizeof(m_masks));
    }
    // Runs on a failed ASSERT too, since that returns from the function. The guard is declared
    // before any GeneratedSet, so it is destroyed last and the table does not keep pointers into a
    // buffer that is gone.
    ~UnpackTablesGuard()
    {
        std::memcpy(vifSseUnpackFns, m_fns, sizeof(m_fns));
        std::memcpy(vifMaskTables, m_masks, sizeof(m_masks));
    }

private:
    // The copy lengths come from these two members, so their shapes must stay equal to those of
    // the global tables.
    VifUnpackFn m_fns[256];
    u32 m_masks[3][4][4];
};

// The expanded mask as the masked functions read it: value 0 passes the data, 1 the row
// element of the lane, 2 the column of the cycle row, 3 the old contents.
void expandMaskForTest(u32 mask, const u32 row[4], const u32 col[4])
{
    for (int r = 0; r < 4; ++r)
        for (int l = 0; l < 4; ++l) {
            // Two bits per lane and eight per cycle row: row 2, lane 1 sits at shift 18.
            const u32 m = (mask >> (8 * r + 2 * l)) & 3;
            // Each lane gets a single source. Value 0 sets the data mask, 3 sets the protect mask,
            // and 1 or 2 leave both clear and put the element into the fill, which is zero in the
            // other cases. With value 2 in row 1 the fill is col[1] whatever the lane.
            vifMaskTables[vifMaskData][r][l] = m == 0 ? 0xffffffff : 0;
            vifMaskTables[vifMaskProtect][r][l] = m == 3 ? 0xffffffff : 0;
            vifMaskTables[vifMaskFill][r][l] = m == 1 ? row[l] : m == 2 ? col[r] : 0;
        }
}

// The destination is 16-byte aligned even on the stack, unlike the source, which the tests move in
// steps of four bytes.
struct alignas(16) Quad {
    u32 w[4];
};

// One set generated into a buffer of the test, with the host as presented.
struct GeneratedSet {
    // Owns the code that fns points into, so the functions can be called only while this object
    // lives.
    ExecBuffer buffer{16384};
    VifUnpackFn fns[16];

    GeneratedSet(bool usn, bool masked, int row)
    {
        // Points the emitter at this buffer; the generator then writes wherever the emit cursor
        // stands.
        u8* start = buffer.BeginWrite();
        vifUnpackSseGenerateSet(usn, masked, row);
        buffer.Seal();
        // The generator reports its entry points through the global table, so they are copied out
        // here before another set with the same key replaces them.
        for (int v = 0; v < 16; ++v)
            fns[v] = vifSseUnpackFns[vifSseUnpackIndex(usn, masked, v, row)];
        first = start;
    }
    // Start of the buffer, kept so that a test can tell whether padding was put before the first
    // entry.
    u8* first;
};

std::string hostName(bool sse41)
{
    return sse41 ? "SSE4.1" : "SSE2";
}

// Random elements, masks, rows and columns through every entry of every set.
void checkAllSets(bool sse41)
{
    UnpackTablesGuard guard;
    // The seed is fixed per level, 1234 or 1235, so a failing trial comes back on the next run.
    std::mt19937 rng(1234 + sse41);
    for (int usn = 0; usn < 2; ++usn)
        for (int masked = 0; masked < 2; ++masked)
            for (int row = 0; row < 4; ++row) {
                // One generated set serves 13 formats with 48 trials each, which makes 9984 calls
                // over the sixteen sets.
                GeneratedSet set(usn, masked, row);
                for (int vnvl : formats) {
                    // Stops here rather than calling through a null entry.
                    ASSERT_NE(nullptr, set.fns[vnvl]);
                    for (int trial = 0; trial < 48; ++trial) {
                        // The largest offset used below is 12 and a vector of four words takes 16
                        // bytes, so reads end by byte 28.
                        alignas(16) u8 src[48];
                        for (u8& b : src)
                            b = static_cast<u8>(rng());
                        // Sign bits set often, so that the widening is seen.
                        if (trial & 1)
                            for (int i = 0; i < 16; ++i)
                                src[i] |= 0x80;
                        // The same mask goes to the oracle in packed form and to the generated
                        // code in expanded form, so both must describe the same lanes.
                        const u32 mask = rng();
                        u32 rowv[4], colv[4];
                        for (int i = 0; i < 4; ++i)
                            rowv[i] = rng(), colv[i] = rng();
                        // The tables are filled after the set was generated: the masked functions
                        // read them when they run, so the set need not be generated again for a
                        // new mask.
                        expandMaskForTest(mask, rowv, colv);
                        Quad dest, expect;
                        // Both start from the same random contents, so a lane that should be kept
                        // but is written, or the reverse, shows in the comparison.
                        for (int i = 0; i < 4; ++i)
                            dest.w[i] = expect.w[i] = rng();
                        // The source is only 4-byte aligned.
                        const u8* at = src + 4 * (trial % 4);
                        u32 value[4];
                        UnpackOracle::lanes(vnvl, usn, at, value);
                        // The mode is 0 because the table key has no mode; adding the row to the
                        // data is tested on the block generator.
                        UnpackOracle::writeQuad(vnvl, 0, masked, mask, row, value, rowv, colv, expect.w);
                        set.fns[vnvl](dest.w, at);
                        ASSERT_EQ(0, std::memcmp(expect.w, dest.w, 16))
                            << hostName(sse41) << " usn " << usn << " masked " << masked << " row " << row
                            << " vn/vl " << vnvl << " trial " << trial << ": got " << std::hex << dest.w[0]
                            << " " << dest.w[1] << " " << dest.w[2] << " " << dest.w[3] << " expected "
                            << expect.w[0] << " " << expect.w[1] << " " << expect.w[2] << " " << expect.w[3];
                    }
                }
            }
}

// Every 16-bit input of V4-5, in both USN sets, plain and masked.
void checkV4_5Exhaustive(bool sse41)
{
    UnpackTablesGuard guard;
    const u32 rowv[4] = {0x11, 0x22, 0x33, 0x44}, colv[4] = {0xc0, 0xc1, 0xc2, 0xc3};
    // 0xE4 is 11 10 01 00 in binary, so lanes 0 to 3 take the values 0 to 3, and the byte is the
    // same for all four cycle rows. With cycle row 1 a masked result is the data, 0x22, 0xc1 and
    // 0xdddddddd.
    const u32 mask = 0xE4E4E4E4; // x data, y row, z column, w kept
    expandMaskForTest(mask, rowv, colv);
    for (int usn = 0; usn < 2; ++usn)
        for (int masked = 0; masked < 2; ++masked) {
            GeneratedSet set(usn, masked, 1);
            for (u32 v = 0; v < 0x10000; ++v) {
                alignas(16) u8 src[16] = {};
                // Little-endian, so v = 0x1234 is stored as 0x34, 0x12.
                src[0] = static_cast<u8>(v);
                src[1] = static_cast<u8>(v >> 8);
                src[2] = 0xff; // the next element must not leak in
                src[3] = 0xff;
                Quad dest{{0xdddddddd, 0xdddddddd, 0xdddddddd, 0xdddddddd}}, expect = dest;
                u32 value[4];
                UnpackOracle::lanes(15, usn, src, value);
                // The oracle takes the row as a writable array, as the block test expects the
                // modes to update it. The mode is 0 here, so the constant row can be passed.
                UnpackOracle::writeQuad(15, 0, masked, mask, 1, value, const_cast<u32*>(rowv), colv,
                                        expect.w);
                set.fns[15](dest.w, src);
                ASSERT_EQ(0, std::memcmp(expect.w, dest.w, 16))
                    << hostName(sse41) << " usn " << usn << " masked " << masked << " v " << std::hex << v;
            }
        }
}
} // namespace

TEST(UnpackSseSets, EveryEntryMatchesTheModelWithSse41)
{
    if (!hostHas(x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    checkAllSets(true);
}

TEST(UnpackSseSets, EveryEntryMatchesTheModelWithSse2Only)
{
    // Must be in place before checkAllSets generates anything. It needs no skip, since hiding a
    // feature works on a host that has it and on one that does not.
    ScopedHostWithout host(x86Feature_SSE41);
    checkAllSets(false);
}

TEST(UnpackSseSets, V4_5EveryValueWithSse41)
{
    if (!hostHas(x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    checkV4_5Exhaustive(true);
}

TEST(UnpackSseSets, V4_5EveryValueWithSse2Only)
{
    ScopedHostWithout host(x86Feature_SSE41);
    checkV4_5Exhaustive(false);
}

TEST(UnpackSseSets, EdgeCasesOfTheFormats)
{
    UnpackTablesGuard guard;
    // One expectation per line; bytes that are not listed are zero.
    struct Row {
        const char* why;
        int vnvl;
        bool usn;
        u8 bytes[4];
        u32 expect[4];
    };
    // The V4-5 rows trace as follows: 0xffff holds three 5-bit fields of 31, each shifted left by
    // 3 to 0xf8, and a top bit that becomes 0x80. No sign is involved, so both USN values expect
    // the same. V2-8 repeats its two elements in the upper two lanes.
    const Row rows[] = {
        {"S-16 0x8000 sign-extends",
         1,
         false,
         {0x00, 0x80},
         {0xffff8000, 0xffff8000, 0xffff8000, 0xffff8000}},
        {"S-16 0x8000 zero-extends", 1, true, {0x00, 0x80}, {0x8000, 0x8000, 0x8000, 0x8000}},
        {"S-8 0x80 sign-extends", 2, false, {0x80}, {0xffffff80, 0xffffff80, 0xffffff80, 0xffffff80}},
        {"S-8 0x80 zero-extends", 2, true, {0x80}, {0x80, 0x80, 0x80, 0x80}},
        {"V4-5 0xffff, USN clear", 15, false, {0xff, 0xff}, {0xf8, 0xf8, 0xf8, 0x80}},
        {"V4-5 0xffff, USN set", 15, true, {0xff, 0xff}, {0xf8, 0xf8, 0xf8, 0x80}},
        {"V2-8 sign-extends both", 6, false, {0x7f, 0x81}, {0x7f, 0xffffff81, 0x7f, 0xffffff81}},
    };
    for (bool sse41 : {true, false}) {
        if (sse41 && !hostHas(x86Feature_SSE41)) continue;
        // With 0 nothing is hidden, so both levels go through the same statement. The scope ends
        // with each pass of the loop.
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        for (const Row& row : rows) {
            GeneratedSet set(row.usn, false, 0);
            alignas(16) u8 src[16] = {};
            std::memcpy(src, row.bytes, 4);
            Quad dest{};
            set.fns[row.vnvl](dest.w, src);
            // A non-fatal check, so one wrong format does not hide the results of the others.
            EXPECT_EQ(0, std::memcmp(row.expect, dest.w, 16)) << row.why << " on " << hostName(sse41);
        }
    }
}

TEST(UnpackSseSets, MaskRowE4WritesDataRowColumnAndKeepsW)
{
    UnpackTablesGuard guard;
    const u32 rowv[4] = {0x100, 0x101, 0x102, 0x103}, colv[4] = {0x200, 0x201, 0x202, 0x203};
    for (int r = 0; r < 4; ++r) {
        // Only the byte of cycle row r holds 0xE4 and the other rows pass the data. For r = 2 the
        // mask is 0x00E40000, and a function that read another row would write 8, 9 and 10 into
        // the last three lanes.
        expandMaskForTest(0xE4u << (8 * r), rowv, colv);
        GeneratedSet set(false, true, r);
        alignas(16) const u32 src[4] = {7, 8, 9, 10};
        Quad dest{{0xa, 0xb, 0xc, 0xd}};
        set.fns[12](dest.w, src);
        // Data 7, the row element of lane 1, the column of the cycle row, and the old 0xd.
        const u32 expect[4] = {7, 0x101, colv[r], 0xd};
        EXPECT_EQ(0, std::memcmp(expect, dest.w, 16)) << "cycle row " << r;
    }
}

TEST(UnpackSseSets, EmptyEntriesAndAlignmentFollowTheHost)
{
    UnpackTablesGuard guard;
    for (bool ssse3 : {true, false}) {
        if (ssse3 && !hostHas(x86Feature_SSSE3)) continue;
        ScopedHostWithout host(ssse3 ? 0 : x86Feature_SSSE3);
        // A dummy value goes into all sixteen entries first, so a null found afterwards proves
        // that the generator cleared the entry and did not merely leave it alone.
        for (int v = 0; v < 16; ++v)
            vifSseUnpackFns[vifSseUnpackIndex(true, true, v, 2)] = reinterpret_cast<VifUnpackFn>(0x1234);
        GeneratedSet set(true, true, 2);
        int unaligned = 0;
        for (int v = 0; v < 16; ++v) {
            if (v == 3 || v == 7 || v == 11) {
                EXPECT_EQ(nullptr, set.fns[v]) << "vn/vl " << v << " is cleared";
                continue;
            }
            ASSERT_NE(nullptr, set.fns[v]);
            // Counts the entries off a 16-byte boundary. With SSSE3 a count above zero is enough,
            // as some entries may land on a boundary by chance.
            unaligned += (reinterpret_cast<uptr>(set.fns[v]) & 15) != 0;
        }
        if (ssse3) {
            EXPECT_EQ(reinterpret_cast<VifUnpackFn>(set.first), set.fns[0]) << "no padding before the first";
            EXPECT_GT(unaligned, 0) << "entries follow each other unpadded";
        } else {
            EXPECT_EQ(0, unaligned) << "every entry on a 16-byte boundary";
        }
    }
}

// The start-up generation writes the sixteen sets into a reserve of 64 KB: on every host level
// they take a fraction of it (into a buffer twice as large here, so that a change that made them
// outgrow it shows as a figure, not as a write past the end).
TEST(UnpackSseSets, TheSixteenSetsFitTheStartUpReserveOnEveryHostLevel)
{
    UnpackTablesGuard guard;
    // Each level changes the size: without SSSE3 entries are padded to 16 bytes, and without
    // SSE4.1 other instruction sequences are used.
    for (const u32 without : {0u, x86Feature_SSSE3, x86Feature_SSE41 | x86Feature_SSSE3}) {
        SCOPED_TRACE(testing::Message() << "without feature bits 0x" << std::hex << without);
        ScopedHostWithout host(without);
        ExecBuffer buffer(0x20000);
        u8* const start = buffer.BeginWrite();
        for (int usn = 0; usn < 2; ++usn)
            for (int masked = 0; masked < 2; ++masked)
                for (int row = 0; row < 4; ++row)
                    vifUnpackSseGenerateSet(usn, masked, row);
        // The cursor is read while it still stands behind the last emitted byte.
        const size_t bytes = static_cast<size_t>(xEmitCursor - start);
        buffer.Seal();
        // The limit is 0x8000 bytes, half of the 64 KB reserve, so growth is noticed long before
        // the reserve is full.
        EXPECT_LT(bytes, 0x10000u / 2) << bytes << " bytes";
    }
}

TEST(UnpackSseSets, InvalidFormatReportsTheAssertionAndEmitsNothing)
{
    AssertionRecorder asserts;
    VifUnpackCache cache{};
    VifBlockKey key{};
    VifUnpackSSE_Block block(cache, key);
    VifUnpackSSE_Vector vector;
    for (int v : {3, 7, 11}) {
        EXPECT_TRUE(emitBytes([&] { block.xUnpack(v); }).empty());
        EXPECT_TRUE(emitBytes([&] { vector.xUnpack(v); }).empty());
        // This sees the message of the vector generator, the later of the two. That the block
        // generator reported as well follows from the count of 6 below, two for each of three
        // formats.
        EXPECT_EQ(L"Vpu/Vif - Invalid Unpack! [" + std::to_wstring(v) + L"]", asserts.LastMessage());
    }
    EXPECT_EQ(6, asserts.Count());
}

// ---------------------------------------------------------------------------------------
// Block generator: the mask and the mode as lane merges

namespace
{
// Globals because their addresses are built into the generated code, and aligned because MOVAPS
// faults on an address that is not a multiple of 16.
alignas(16) u32 blockRow[4];
alignas(16) u32 blockCol[4];

using BlockFn = void(__attribute__((fastcall)) *)(u32* dest, const void* src);

// Loads the row into xmm6 and the column of each cycle row into xmm2-xmm5 as the recompiler
// does, then one vector, then the row back.
void emitBlockVector(VifUnpackSSE_Block& gen, int vnvl)
{
    xMovPackedLoad(xSimd::MOVAPS, xmm6, xMemOperand(blockRow));
    xMovPackedLoad(xSimd::MOVAPS, xmm2, xMemOperand(blockCol));
    // The immediates 0x55, 0xAA and 0xFF spread lanes 1, 2 and 3 over a whole register. Lane 0
    // comes last because it overwrites xmm2, the source of the other three.
    xSimdRegRegImm(xSimd::PSHUFD, xmm3, xmm2, 0x55);
    xSimdRegRegImm(xSimd::PSHUFD, xmm4, xmm2, 0xAA);
    xSimdRegRegImm(xSimd::PSHUFD, xmm5, xmm2, 0xFF);
    xSimdRegRegImm(xSimd::PSHUFD, xmm2, xmm2, 0x00);
    gen.xUnpack(vnvl);
    gen.emitStore();
    // Writes the row back so that the test can compare what the mode made of it.
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(blockRow), xmm6);
    // Both arguments arrive in registers, so a plain return leaves the stack balanced.
    xRet();
}

void checkBlockStores(bool sse41)
{
    std::mt19937 rng(99 + sse41);
    // The cycle count runs to 4, one beyond the four rows of the mask, so the choice of the row is
    // compared there too.
    for (int vnvl : formats)
        for (int usn = 0; usn < 2; ++usn)
            for (int masked = 0; masked < 2; ++masked)
                for (int mode = 0; mode < 4; ++mode)
                    for (int cycle = 0; cycle < 5; ++cycle)
                        for (int trial = 0; trial < 6; ++trial) {
                            VifUnpackCache cache{};
                            VifBlockKey key{};
                            // The mask is part of the block key and goes into the code itself, so
                            // each trial generates a new function.
                            key.mask = rng();
                            VifUnpackSSE_Block gen(cache, key);
                            gen.unsignedFlag = usn;
                            gen.doMask = masked;
                            // The recompiler drops the mode for V4-5.
                            gen.doMode = vnvl == 15 ? 0 : mode;
                            gen.cycleCount = cycle;
                            ExecBuffer buffer(4096);
                            u8* start = buffer.BeginWrite();
                            emitBlockVector(gen, vnvl);
                            buffer.Seal();

                            alignas(16) u8 src[32];
                            for (u8& b : src)
                                b = static_cast<u8>(rng());
                            u32 rowv[4], colv[4];
                            for (int i = 0; i < 4; ++i)
                                rowv[i] = rng(), colv[i] = rng();
                            // Copied before the oracle runs, because the oracle updates rowv in
                            // place.
                            std::memcpy(blockRow, rowv, 16);
                            std::memcpy(blockCol, colv, 16);
                            Quad dest, expect;
                            for (int i = 0; i < 4; ++i)
                                dest.w[i] = expect.w[i] = rng();
                            u32 value[4];
                            UnpackOracle::lanes(vnvl, usn, src, value);
                            // The oracle gets the mode unchanged even for V4-5, where the
                            // generator was given 0, so it has to disregard the mode for that
                            // format by itself.
                            UnpackOracle::writeQuad(vnvl, mode, masked, key.mask, cycle, value, rowv, colv,
                                                    expect.w);
                            buffer.At<BlockFn>(start)(dest.w, src);
                            ASSERT_EQ(0, std::memcmp(expect.w, dest.w, 16))
                                << hostName(sse41) << " vn/vl " << vnvl << " usn " << usn << " masked "
                                << masked << " mode " << mode << " cycle " << cycle << " mask " << std::hex
                                << key.mask;
                            // By now rowv holds the row as the oracle left it and blockRow the one
                            // stored from xmm6.
                            ASSERT_EQ(0, std::memcmp(rowv, blockRow, 16))
                                << "row after: " << hostName(sse41) << " vn/vl " << vnvl << " mode " << mode
                                << " masked " << masked << " mask " << std::hex << key.mask;
                        }
}
} // namespace

TEST(UnpackSseBlock, MaskAndModeMergesMatchTheModelWithSse41)
{
    if (!hostHas(x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    checkBlockStores(true);
}

TEST(UnpackSseBlock, MaskAndModeMergesMatchTheModelWithSse2Only)
{
    ScopedHostWithout host(x86Feature_SSE41);
    checkBlockStores(false);
}

TEST(UnpackSseBlock, PlainOnlyWithoutMaskAndMode)
{
    VifUnpackCache cache{};
    VifBlockKey key{};
    VifUnpackSSE_Block gen(cache, key);
    EXPECT_TRUE(gen.writesPlain());
    gen.doMode = 1;
    EXPECT_FALSE(gen.writesPlain());
    // The mode is cleared again so that the next answer depends on the mask alone.
    gen.doMode = 0;
    gen.doMask = true;
    EXPECT_FALSE(gen.writesPlain());
    VifUnpackSSE_Vector vector;
    EXPECT_TRUE(vector.writesPlain());
    vector.doMask = true;
    EXPECT_FALSE(vector.writesPlain());
}

// ---------------------------------------------------------------------------------------
// Register contract: a generated function changes only ecx, edx and xmm0-xmm7

namespace
{
u32 registersAfter[6]; // eax, ebx, esi, edi, ebp, esp
// Taken inside the probe right before the call, after its own pushes.
u32 espBefore;

// Loads known values into the registers a fastcall callee must keep (and eax), calls fn
// with the destination and source, and stores what the registers hold afterwards.
void emitRegisterProbe(VifUnpackFn fn, u32* dest, const void* src)
{
    // The probe overwrites these four with its patterns, but its C++ caller relies on them.
    xPushReg(ebx);
    xPushReg(esi);
    xPushReg(edi);
    xPushReg(ebp);
    // The calling convention lets a callee change eax; the contract tested here is stricter. Each
    // register has its own pattern, so an exchange of two would show.
    xMovRegImm(eax, static_cast<s32>(0xA0A0A0A0));
    xMovRegImm(ebx, static_cast<s32>(0xB0B0B0B0));
    xMovRegImm(esi, static_cast<s32>(0xC0C0C0C0));
    xMovRegImm(edi, static_cast<s32>(0xD0D0D0D0));
    xMovRegImm(ebp, static_cast<s32>(0xE0E0E0E0));
    xMovMemReg(xMemOperand(&espBefore), esp);
    xMovRegImm(ecx, static_cast<s32>(reinterpret_cast<uptr>(dest)));
    xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(src)));
    xCallTo(reinterpret_cast<const void*>(fn));
    // The order must match registersAfter, whose first five elements are compared with the
    // patterns as one block.
    const xHostReg32 kept[6] = {eax, ebx, esi, edi, ebp, esp};
    for (int i = 0; i < 6; ++i)
        xMovMemReg(xMemOperand(&registersAfter[i]), kept[i]);
    xPopReg(ebp);
    xPopReg(edi);
    xPopReg(esi);
    xPopReg(ebx);
    xRet();
}

void checkRegisterContract()
{
    UnpackTablesGuard guard;
    alignas(16) static u8 src[32];
    alignas(16) static u32 dest[4];
    for (int usn = 0; usn < 2; ++usn)
        for (int masked = 0; masked < 2; ++masked)
            for (int row = 0; row < 4; ++row) {
                // The mask tables are used as they happen to be, since the written vector is not
                // compared here.
                GeneratedSet set(usn, masked, row);
                for (int vnvl : formats) {
                    ExecBuffer probe(4096);
                    u8* start = probe.BeginWrite();
                    emitRegisterProbe(set.fns[vnvl], dest, src);
                    probe.Seal();
                    probe.At<void (*)()>(start)();
                    const u32 expect[5] = {0xA0A0A0A0, 0xB0B0B0B0, 0xC0C0C0C0, 0xD0D0D0D0, 0xE0E0E0E0};
                    EXPECT_EQ(0, std::memcmp(expect, registersAfter, sizeof(expect)))
                        << "usn " << usn << " masked " << masked << " row " << row << " vn/vl " << vnvl;
                    // The stack pointer has no value known in advance, so it is checked against
                    // espBefore and left out of the comparison above.
                    EXPECT_EQ(espBefore, registersAfter[5]) << "the stack is balanced";
                }
            }
}
} // namespace

TEST(UnpackSseSets, GeneratedFunctionsChangeOnlyEcxEdxAndXmm)
{
    if (hostHas(x86Feature_SSE41)) checkRegisterContract();
    // Declared after the first run, which therefore sees the full feature set of the host.
    ScopedHostWithout host(x86Feature_SSE41);
    checkRegisterContract();
}
