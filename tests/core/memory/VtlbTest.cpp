/*
 * Tests the VTLB, which turns a guest address into either a host pointer or a call to a registered
 * handler. A typical test fills the physical map with vtlbMapBlock or vtlbMapHandler, copies
 * entries of it into the virtual map with vtlbMapVirtual, and then goes through the eeRead and
 * eeWrite functions. Results are judged by raw map entries, host bytes, recorded handler calls,
 * console lines and assertion messages. The maps, the CPU registers and the recorders are globals,
 * so the fixture resets them before each test. Physical mapping has to come before virtual
 * mapping, and handler ids hold only until the next vtlbInit.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Assertions.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeExceptions.h"
#include "core/memory/Vtlb.h"
#include "core/memory/VtlbMissHandlers.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Guest memory for the tests: static storage, so the host addresses lie below 0x80000000
// as the VTLB requires, and page-aligned so that page boundaries match.
alignas(4096) u8 ram[0x10000];
// A second block, so a test can tell by content or address which of two mappings was used. Its
// four pages are also exactly what the scratchpad test maps.
alignas(4096) u8 otherPage[0x4000];

// Map entries are 32 bits wide, so expected values are computed in 32 bits too. The cast loses
// nothing as long as the arrays stay below 0x80000000.
u32 hostOf(const void* p)
{
    return static_cast<u32>(reinterpret_cast<uptr>(p));
}

struct ColoredLine {
    std::wstring text;
    int color;
};

// Lines with the colour set when each was written.
std::vector<ColoredLine> takeLines()
{
    // Colour changes and lines arrive as separate records, so the records are replayed in order
    // and each line gets the last colour seen. The replay starts from the default colour on each
    // call. Tests rely on a call consuming the records: an empty result means that nothing was
    // written since the previous call.
    std::vector<ColoredLine> lines;
    int color = Color_Default;
    for (const ConsoleRecord& record : ConsoleRecorder::Get().Take()) {
        if (record.kind == ConsoleRecord::Color) color = record.color;
        if (record.kind == ConsoleRecord::Line) lines.push_back({record.text, color});
    }
    return lines;
}

// Filled by recordAssertion. Tests compare the number of entries, so those that run several
// mappings clear it in between.
std::vector<std::wstring> assertionMessages;

// Takes the place of the normal assertion handler during a test. A null message is stored as an
// empty string, so the entry count still equals the number of assertions raised.
bool recordAssertion(const AssertionSite&, const wchar_t* message)
{
    assertionMessages.push_back(message ? message : L"");
    return false;
}

// One access as a handler saw it.
struct HandlerCall {
    int width; // 8 .. 128
    bool write;
    u32 address;
    u64 value; // the written value, or the first doubleword of a 64/128-bit source
    u64 high;  // second doubleword of a 128-bit source
};
// In call order, across all widths and both directions, so a test can compare the whole sequence
// and notice an extra or missing call.
std::vector<HandlerCall> handlerCalls;

u32 VTLB_CALL recRead8(u32 a)
{
    handlerCalls.push_back({8, false, a, 0, 0});
    return 0xfedcba98; // a sloppy handler: the access keeps only the low byte
}
// Returns the same oversized value as the 8-bit reader; a 16-bit access must cut it down to
// 0xba98.
u32 VTLB_CALL recRead16(u32 a)
{
    handlerCalls.push_back({16, false, a, 0, 0});
    return 0xfedcba98;
}
u32 VTLB_CALL recRead32(u32 a)
{
    handlerCalls.push_back({32, false, a, 0, 0});
    return 0xfedcba98;
}
// The wide readers deliver their result through the destination pointer, not a return value.
void VTLB_CALL recRead64(u32 a, u64* dest)
{
    handlerCalls.push_back({64, false, a, 0, 0});
    *dest = 0x0123456789abcdefull;
}
void VTLB_CALL recRead128(u32 a, u128* dest)
{
    handlerCalls.push_back({128, false, a, 0, 0});
    // The two halves differ, so swapped or duplicated doublewords would show in the comparison.
    dest->_u64[0] = 0x1111222233334444ull;
    dest->_u64[1] = 0x5555666677778888ull;
}
// The narrow writers record the full 32-bit argument without masking it, so stray upper bits
// passed by the access function would make the comparison fail.
void VTLB_CALL recWrite8(u32 a, u32 v)
{
    handlerCalls.push_back({8, true, a, v, 0});
}
void VTLB_CALL recWrite16(u32 a, u32 v)
{
    handlerCalls.push_back({16, true, a, v, 0});
}
void VTLB_CALL recWrite32(u32 a, u32 v)
{
    handlerCalls.push_back({32, true, a, v, 0});
}
void VTLB_CALL recWrite64(u32 a, const u64* src)
{
    // The source is read during the call, since the pointer belongs to the caller and may not
    // outlive the access.
    handlerCalls.push_back({64, true, a, *src, 0});
}
void VTLB_CALL recWrite128(u32 a, const u128* src)
{
    handlerCalls.push_back({128, true, a, src->_u64[0], src->_u64[1]});
}

// Slots go by direction first, then by rising width. Each call registers the same functions again
// under a new id, which lets tests observe how ids are counted.
int registerRecorder()
{
    return vtlbRegisterHandler(recRead8, recRead16, recRead32, recRead64, recRead128, recWrite8, recWrite16,
                               recWrite32, recWrite64, recWrite128);
}

// Known non-zero contents for destinations that a read must leave alone. Zeroing the destination
// or writing only one half of it would break the comparison.
const u128 pattern128 = {{0xa5a5a5a5a5a5a5a5ull, 0x5a5a5a5a5a5a5a5aull}};
const u64 pattern64 = 0x5a5a5a5a5a5a5a5aull;

// One access through the access function of the width; a read of 8 to 32 bits returns what it
// gave, the wide ones read into or write from d and q.
u32 access(int width, bool write, u32 address, u64& d, u128& q)
{
    switch (width) {
    case 8:
        if (!write) return eeRead8(address);
        eeWrite8(address, 0xff);
        break;
    case 16:
        if (!write) return eeRead16(address);
        eeWrite16(address, 0xffff);
        break;
    case 32:
        if (!write) return eeRead32(address);
        eeWrite32(address, 0xffffffff);
        break;
    case 64:
        if (write)
            eeWrite64(address, &d);
        else
            eeRead64(address, &d);
        break;
    case 128:
        if (write)
            eeWrite128(address, &q);
        else
            eeRead128(address, &q);
        break;
    default:
        ADD_FAILURE() << "no access of " << width << " bits";
    }
    // Reached by stores, by wide accesses and by an unsupported width. Tests whose narrow reads
    // should give 0 can therefore expect 0 from each row of their table, whatever its width or
    // direction.
    return 0;
}

// Gives each test freshly initialised maps, zeroed guest memory and empty recorders. The register
// file and the assertion handler are put back afterwards; the maps are left as they are, because
// the next SetUp builds them anew.
class Vtlb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRegs = cpuRegs;
        std::memset(&cpuRegs, 0, sizeof(cpuRegs));
        // This value appears in the expected log text as "pc:00200010", so changing it means
        // changing those strings as well.
        cpuRegs.pc = 0x00200010;
        ConsoleRecorder::Get().Install();
        savedAssertionHandler = assertionHandler;
        assertionHandler = recordAssertion;
        assertionMessages.clear();
        handlerCalls.clear();
        // A global that changes load misses into store misses; a value left over from another test
        // would alter the reported exception code.
        eeTlbMissReadForStore = false;
        std::memset(ram, 0, sizeof(ram));
        std::memset(otherPage, 0, sizeof(otherPage));

        // The table has to exist before vtlbInit fills it with the unmapped entries. When an
        // earlier test has already allocated it, this call keeps the existing table.
        vtlbAllocLookupTable();
        vtlbInit();
        // The counter is global and logging stops at 50, so each test starts with the full
        // allowance.
        vtlbUnmappedVirtualLogCount = 0;
    }
    void TearDown() override
    {
        assertionHandler = savedAssertionHandler;
        cpuRegs = savedRegs;
    }

    // 64 KB of RAM at physical 0, seen through the user segment and both kernel segments.
    static void mapRam()
    {
        // The physical block comes first, because vtlbMapVirtual copies what the physical map
        // holds at that moment. In the other order the three segments would end up on the default
        // handler set.
        vtlbMapBlock(0, sizeof(ram), ram);
        vtlbMapVirtual(0, 0x00000000, sizeof(ram));
        vtlbMapVirtual(0, 0x80000000, sizeof(ram));
        vtlbMapVirtual(0, 0xa0000000, sizeof(ram));
    }

    EeCpuRegisters savedRegs;
    AssertionHandlerFn* savedAssertionHandler = nullptr;
};

TEST_F(Vtlb, InitRegistersTheFiveBaseSetsFirstAndHandsOutIdsInOrder)
{
    // The other tests depend on these numbers: 0x80000004, for instance, is the handler mark in
    // bit 31 plus the default set's id 4.
    EXPECT_EQ(0, vtlbUnmappedVirtualLowerId);
    EXPECT_EQ(1, vtlbUnmappedVirtualUpperId);
    EXPECT_EQ(2, vtlbUnmappedPhysicalLowerId);
    EXPECT_EQ(3, vtlbUnmappedPhysicalUpperId);
    EXPECT_EQ(4, vtlbDefaultPhysicalId);
    EXPECT_EQ(5, registerRecorder());
    EXPECT_EQ(6, vtlbNewHandler());
    EXPECT_EQ(7, registerRecorder());

    // A new init starts counting again.
    vtlbInit();
    // Ids from before the init are no longer registered, so a test that calls vtlbInit again must
    // register its handlers again before mapping them.
    EXPECT_EQ(5, registerRecorder());
}

TEST_F(Vtlb, InitLeavesEveryPhysicalPageOnTheDefaultSetAndEveryVirtualPageUnmapped)
{
    struct Case {
        const char* why;
        u32 page;
    };
    const Case physical[] = {{"first page", 0}, {"middle", 0x10000}, {"last page", 0x1ffff}};
    for (const Case& c : physical) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(0x80000004u, vtlbPhysicalMap[c.page]);
    }

    // Unmapped pages: (V | id | 0x80000000) - V.
    struct VirtualCase {
        const char* why;
        u32 address;
        u32 entry;
    };
    // For 0x80000000 the sum is (0x80000000 | 1) - 0x80000000 = 1. Bit 31 of the entry alone
    // therefore doesn't mark a handler page; it is the entry plus the address that has it set.
    // That sum reads the same for 0x40000000 and 0xc0000000 apart from the id, which is why the
    // two halves have separate sets.
    const VirtualCase virtuals[] = {
        {"page 0, lower set", 0x00000000, 0x80000000},
        {"last lower page", 0x7ffff000, 0x80000000},
        {"first upper page", 0x80000000, 0x00000001},
        {"last page of the 4 GB", 0xfffff000, 0x00000001},
    };
    for (const VirtualCase& c : virtuals) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.entry, vtlbVirtualMap[c.address >> 12]);
    }
}

TEST_F(Vtlb, LookupTableIsAllocatedOnceAlignedAndFreedToNull)
{
    u32* table = vtlbVirtualMap;
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(0u, reinterpret_cast<uptr>(table) % 16);
    // With a table already present, a second allocation must neither replace it nor leak it, so
    // the pointer stays the same.
    vtlbAllocLookupTable();
    EXPECT_EQ(table, vtlbVirtualMap);
    vtlbFreeLookupTable();
    EXPECT_EQ(nullptr, vtlbVirtualMap);
    // Also leaves a table in place for the next test. Its contents are not checked here, since
    // only vtlbInit fills in the entries.
    vtlbAllocLookupTable();
    EXPECT_NE(nullptr, vtlbVirtualMap);
}

TEST_F(Vtlb, DirectEntriesAreHostMinusVirtual)
{
    mapRam();
    const u32 host = hostOf(ram);
    // Physical entries hold the plain host address of the page. Its bit 31 is clear, which is what
    // separates it from a handler entry.
    EXPECT_EQ(host, vtlbPhysicalMap[0]);
    EXPECT_EQ(host + 0x1000, vtlbPhysicalMap[1]);
    // The subtraction wraps modulo 2^32, and adding the guest address undoes it. With a host block
    // at 0x00500000 the entry is 0x80500000, and adding 0x80000010 wraps to 0x00500010. Pages of
    // one linear mapping therefore share the same value.
    EXPECT_EQ(host - 0x80000000u, vtlbVirtualMap[0x80000]);
    EXPECT_EQ(host + 0x1000 - 0xa0001000u, vtlbVirtualMap[0xa0001]);
    EXPECT_EQ(host + 0x2000 - 0x00002000u, vtlbVirtualMap[0x00002]);
}

TEST_F(Vtlb, DirectPagesOfAllThreeSegmentsReachTheSameHostBytes)
{
    mapRam();
    // Written once through the cached segment and read back through all three, so a segment with
    // its own copy or a wrong offset would return 0.
    eeWrite32(0x80000010, 0x11223344);
    struct Case {
        const char* why;
        u32 address;
        u32 value;
    };
    const Case reads[] = {
        {"kernel cached segment", 0x80000010, 0x11223344},
        {"kernel uncached segment", 0xa0000010, 0x11223344},
        {"user segment", 0x00000010, 0x11223344},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.value, eeRead32(c.address));
    }
    // Little-endian in host memory.
    const u8 expected[] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(expected, ram + 0x10, 4));
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(Vtlb, DirectAccessesOfEveryWidthTouchExactlyTheirBytes)
{
    mapRam();
    // Each byte names its own position, so the value read shows which bytes were fetched and in
    // what order.
    for (int i = 0; i < 32; ++i)
        ram[0x100 + i] = static_cast<u8>(0x10 + i); // 10 11 12 ... 2f

    EXPECT_EQ(0x10u, eeRead8(0x80000100));
    EXPECT_EQ(0x1110u, eeRead16(0x80000100));
    EXPECT_EQ(0x13121110u, eeRead32(0x80000100));
    u64 d = 0;
    eeRead64(0x80000100, &d);
    EXPECT_EQ(0x1716151413121110ull, d);
    u128 q = {};
    eeRead128(0x80000100, &q);
    EXPECT_EQ(0x1716151413121110ull, q._u64[0]);
    EXPECT_EQ(0x1f1e1d1c1b1a1918ull, q._u64[1]);
    // No alignment requirement on the host side.
    EXPECT_EQ(0x14131211u, eeRead32(0x80000101));
    // Starts at offset 3 and crosses an 8-byte boundary; the bytes 13 to 1a must come back as one
    // little-endian value.
    eeRead64(0x80000103, &d);
    EXPECT_EQ(0x1a19181716151413ull, d);

    struct WriteCase {
        const char* why;
        u32 offset;
        int bytes;
    };
    // The offsets are odd, so each write wider than a byte is unaligned.
    const WriteCase writes[] = {{"8 bits", 0x201, 1},
                                {"16 bits", 0x211, 2},
                                {"32 bits", 0x221, 4},
                                {"64 bits", 0x231, 8},
                                {"128 bits", 0x241, 16}};
    // In memory these bytes run 11 22 33 44 and so on. The narrower constants below are the same
    // leading bytes, such as 0x2211 for 16 bits, so a single memcmp against this source serves
    // each width.
    const u128 source = {{0x8877665544332211ull, 0xffeeddccbbaa9900ull}};
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.why);
        const u32 address = 0x80000000 + c.offset;
        // 18 bytes are one guard byte, the widest write of 16 bytes and one more guard. For a
        // narrower write the rest of the fill acts as the guard behind it.
        std::memset(ram + c.offset - 1, 0xcc, 18);
        switch (c.bytes) {
        case 1:
            eeWrite8(address, 0x11);
            break;
        case 2:
            eeWrite16(address, 0x2211);
            break;
        case 4:
            eeWrite32(address, 0x44332211);
            break;
        case 8:
            eeWrite64(address, &source._u64[0]);
            break;
        case 16:
            eeWrite128(address, &source);
            break;
        }
        EXPECT_EQ(0xcc, ram[c.offset - 1]) << "byte before";
        EXPECT_EQ(0, std::memcmp(&source, ram + c.offset, c.bytes));
        EXPECT_EQ(0xcc, ram[c.offset + c.bytes]) << "byte after";
    }
}

TEST_F(Vtlb, AnAccessIsTranslatedByThePageOfItsAddressOnly)
{
    // Virtual page 0 on the last RAM page, virtual page 1 elsewhere: a word at 0xffe still
    // takes its last two bytes from the host bytes behind the first page, never from page 1.
    vtlbMapBlock(0, 0x1000, ram);
    vtlbMapBlock(0x1000, 0x1000, otherPage);
    vtlbMapVirtual(0, 0x00000000, 0x2000);
    ram[0xffe] = 0x01;
    ram[0xfff] = 0x02;
    ram[0x1000] = 0x03;
    ram[0x1001] = 0x04;
    otherPage[0] = 0xee;
    otherPage[1] = 0xee;
    // Looking up the second page for the upper half would give 0xeeee0201 instead.
    EXPECT_EQ(0x04030201u, eeRead32(0xffe));
}

TEST_F(Vtlb, HandlerEntriesCarryTheMarkTheIdAndThePhysicalPage)
{
    const int id = registerRecorder();
    vtlbMapHandler(0x10000000, id, 0x2000);
    // A physical handler entry holds only the mark and the id, without its page address. The page
    // is added when the entry is copied into the virtual map.
    EXPECT_EQ(0x80000000u | id, vtlbPhysicalMap[0x10000]);
    EXPECT_EQ(0x80000000u | id, vtlbPhysicalMap[0x10001]);
    EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x10002]) << "the page after the range";
    EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x0ffff]) << "the page before the range";

    vtlbMapVirtual(0x10000000, 0xb0000000, 0x2000);
    // (0x80000000 | id | P) - V
    EXPECT_EQ((0x80000000u | id | 0x10000000u) - 0xb0000000u, vtlbVirtualMap[0xb0000]);
    EXPECT_EQ((0x80000000u | id | 0x10001000u) - 0xb0001000u, vtlbVirtualMap[0xb0001]);
    EXPECT_EQ(id, vtlbPeekHandlerId(0xb0001234));
    EXPECT_EQ(nullptr, vtlbPeekHost(0xb0001234));
}

TEST_F(Vtlb, HandlersReceiveThePhysicalAddressAndTheValueForEveryWidth)
{
    const int id = registerRecorder();
    vtlbMapHandler(0x10000000, id, 0x1000);
    vtlbMapVirtual(0x10000000, 0xb0000000, 0x1000);

    // Each access uses its own offset, so the recorded address identifies it. The readers return
    // 0xfedcba98 for the three narrow widths, and the result must keep only the low 8, 16 or 32
    // bits.
    EXPECT_EQ(0x98u, eeRead8(0xb0000121));
    EXPECT_EQ(0xba98u, eeRead16(0xb0000122));
    EXPECT_EQ(0xfedcba98u, eeRead32(0xb0000124));
    u64 d = 0;
    eeRead64(0xb0000128, &d);
    EXPECT_EQ(0x0123456789abcdefull, d);
    u128 q = {};
    eeRead128(0xb0000130, &q);
    EXPECT_EQ(0x1111222233334444ull, q._u64[0]);
    EXPECT_EQ(0x5555666677778888ull, q._u64[1]);

    eeWrite8(0xb0000141, 0xab);
    eeWrite16(0xb0000142, 0xabcd);
    eeWrite32(0xb0000144, 0xdeadbeef);
    const u64 src64 = 0x0102030405060708ull;
    eeWrite64(0xb0000148, &src64);
    const u128 src128 = {{0x1112131415161718ull, 0x2122232425262728ull}};
    eeWrite128(0xb0000150, &src128);

    const HandlerCall expected[] = {
        {8, false, 0x10000121, 0, 0},
        {16, false, 0x10000122, 0, 0},
        {32, false, 0x10000124, 0, 0},
        {64, false, 0x10000128, 0, 0},
        {128, false, 0x10000130, 0, 0},
        {8, true, 0x10000141, 0xab, 0},
        {16, true, 0x10000142, 0xabcd, 0},
        {32, true, 0x10000144, 0xdeadbeef, 0},
        {64, true, 0x10000148, 0x0102030405060708ull, 0},
        {128, true, 0x10000150, 0x1112131415161718ull, 0x2122232425262728ull},
    };
    // Fatal on a mismatch, because the loop below indexes handlerCalls by the length of the
    // expected list.
    ASSERT_EQ(arraysize(expected), handlerCalls.size());
    for (size_t i = 0; i < arraysize(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].width, handlerCalls[i].width);
        EXPECT_EQ(expected[i].write, handlerCalls[i].write);
        EXPECT_EQ(expected[i].address, handlerCalls[i].address);
        EXPECT_EQ(expected[i].value, handlerCalls[i].value);
        EXPECT_EQ(expected[i].high, handlerCalls[i].high);
    }
}

TEST_F(Vtlb, WideReadsHandTheCallersOwnDestinationToTheHandler)
{
    // Static because member functions of a local struct cannot use the automatic variables of the
    // enclosing function.
    static u64* seen64;
    static u128* seen128;
    struct Capture {
        static void VTLB_CALL read64(u32, u64* dest) { seen64 = dest; }
        static void VTLB_CALL read128(u32, u128* dest) { seen128 = dest; }
    };
    // Statics survive a repeated run of the test, and a stale pointer would let the comparison
    // pass without a handler call.
    seen64 = nullptr;
    seen128 = nullptr;
    const int id = vtlbRegisterHandler(nullptr, nullptr, nullptr, Capture::read64, Capture::read128, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    vtlbMapHandler(0x10000000, id, 0x1000);
    vtlbMapVirtual(0x10000000, 0x10000000, 0x1000);
    eeRead64(0x10000000, &cpuRegs.gpr[5]._u64[0]);
    eeRead128(0x10000000, &eeDiscardReg);
    // Comparing addresses, not contents, rules out a temporary buffer between the handler and the
    // guest register.
    EXPECT_EQ(&cpuRegs.gpr[5]._u64[0], seen64);
    EXPECT_EQ(&eeDiscardReg, seen128);
}

TEST_F(Vtlb, NullSlotsOfARegisteredSetReadZeroAndIgnoreWrites)
{
    // Only the 32-bit slots are given; every other width falls back to the defaults.
    const int id = vtlbRegisterHandler(nullptr, nullptr, recRead32, nullptr, nullptr, nullptr, nullptr,
                                       recWrite32, nullptr, nullptr);
    vtlbMapHandler(0x10000000, id, 0x1000);
    vtlbMapVirtual(0x10000000, 0x10000000, 0x1000);

    EXPECT_EQ(0u, eeRead8(0x10000001));
    EXPECT_EQ(0u, eeRead16(0x10000002));
    // A non-zero start value makes "left alone" distinguishable from "read as zero". The narrow
    // default reads return 0, while the wide ones don't touch the destination.
    u64 d = 0x5a5a5a5a5a5a5a5aull;
    eeRead64(0x10000008, &d);
    EXPECT_EQ(0x5a5a5a5a5a5a5a5aull, d) << "64-bit default read leaves the destination";
    u128 q = pattern128;
    eeRead128(0x10000010, &q);
    EXPECT_EQ(0, std::memcmp(&pattern128, &q, 16)) << "128-bit default read leaves the destination";
    eeWrite8(0x10000001, 1);
    eeWrite16(0x10000002, 2);
    eeWrite64(0x10000008, &d);
    eeWrite128(0x10000010, &q);
    EXPECT_TRUE(handlerCalls.empty());

    // The slots that were given must still reach their own functions: one read and one write make
    // the two recorded calls.
    EXPECT_EQ(0xfedcba98u, eeRead32(0x10000004));
    eeWrite32(0x10000004, 7);
    EXPECT_EQ(2u, handlerCalls.size());
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(Vtlb, DefaultPhysicalPagesReadZeroWriteNothingAndLogNothing)
{
    // Physical 0x10000000 is still on the default set after init.
    vtlbMapVirtual(0x10000000, 0x50000000, 0x1000);
    // The page is mapped, but to a physical page without a device or memory, so it carries id 4
    // and not an id of the unmapped virtual sets. That difference is what keeps these accesses
    // silent.
    EXPECT_EQ(vtlbDefaultPhysicalId, vtlbPeekHandlerId(0x50000000));
    EXPECT_EQ(0u, eeRead32(0x50000004));
    EXPECT_EQ(0u, eeRead8(0x50000fff));
    u64 d = 0x5a5a5a5a5a5a5a5aull;
    eeRead64(0x50000008, &d);
    EXPECT_EQ(0x5a5a5a5a5a5a5a5aull, d);
    eeWrite32(0x50000004, 0x12345678);
    EXPECT_EQ(0u, eeRead32(0x50000004));
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(Vtlb, UnmappedAccessesLogATlbMissLineInTheErrorColourAndNeverThrow)
{
    struct Case {
        const char* why;
        u32 address;
        bool write;
        int width;
        const wchar_t* line;
    };
    // For 0xffffffff the entry 1 plus the address wraps to 0, whose bit 31 is clear just like that
    // of a direct host address. Those rows demand a logged miss all the same, with the full
    // address intact. The nine rows stay below the limit of 50 lines; a table longer than that
    // would need the counter reset.
    const Case cases[] = {
        {"lower virtual load", 0x20000000, false, 32, L"(EE pc:00200010) TLB Miss, addr=0x20000000 [load]"},
        {"lower virtual store", 0x7ffffffc, true, 32, L"(EE pc:00200010) TLB Miss, addr=0x7ffffffc [store]"},
        {"upper half reports bit 31", 0xc0001234, false, 16,
         L"(EE pc:00200010) TLB Miss, addr=0xc0001234 [load]"},
        {"last page of the 4 GB", 0xfffffff8, true, 64,
         L"(EE pc:00200010) TLB Miss, addr=0xfffffff8 [store]"},
        {"lower virtual 128-bit load", 0x30000010, false, 128,
         L"(EE pc:00200010) TLB Miss, addr=0x30000010 [load]"},
        {"upper 8-bit store", 0xe0000001, true, 8, L"(EE pc:00200010) TLB Miss, addr=0xe0000001 [store]"},
        // The page's value plus the address carries out of 32 bits here.
        {"the last byte of the 4 GB", 0xffffffff, false, 8, L"(EE pc:00200010) TLB Miss, addr=0xffffffff [load]"},
        {"a store to the last byte", 0xffffffff, true, 8, L"(EE pc:00200010) TLB Miss, addr=0xffffffff [store]"},
        {"an unaligned word from the last byte", 0xffffffff, false, 32,
         L"(EE pc:00200010) TLB Miss, addr=0xffffffff [load]"},
    };
    const u32 entriesBefore = eeExceptionEntries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        u64 d = pattern64;
        u128 q = pattern128;
        EXPECT_EQ(0u, access(c.width, c.write, c.address, d, q));
        EXPECT_EQ(pattern64, d) << "destination unchanged";
        EXPECT_EQ(0, std::memcmp(&pattern128, &q, 16)) << "destination unchanged";
        const std::vector<ColoredLine> lines = takeLines();
        // Must be fatal, since lines[0] is read next.
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.line, lines[0].text);
        EXPECT_EQ(Color_StrongRed, lines[0].color);
    }
    EXPECT_EQ(entriesBefore, eeExceptionEntries) << "unmapped space raises no guest exception";
}

TEST_F(Vtlb, UnmappedVirtualSetsShareOneCounterAndStopLoggingAfterFifty)
{
    // Mixed directions, widths and both halves all count against the same 50.
    for (int i = 0; i < 50; ++i) {
        // Odd steps go to the lower half and even ones to the upper. Every third step is a store,
        // so loads and stores occur in both halves.
        const u32 address = (i % 2 ? 0x20000000u : 0xc0000000u) + i * 4;
        if (i % 3 == 0)
            eeWrite16(address, 1);
        else
            eeRead32(address);
    }
    EXPECT_EQ(50u, takeLines().size());
    // Only the message is dropped after the limit; the access itself behaves as before.
    EXPECT_EQ(0u, eeRead32(0x20000100)) << "the 51st access still reads 0";
    u64 d = 0;
    eeWrite64(0xc0000100, &d);
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(Vtlb, UnmappedPhysicalPagesReportThePhysicalAddressEveryTime)
{
    // The physical map covers 512 MB, so 0x20000000 is the first address beyond it. Such pages get
    // an entry of an unmapped physical set without a lookup in the map.
    vtlbMapVirtual(0x20000000, 0x30000000, 0x1000); // lower physical set
    vtlbMapVirtual(0x90000000, 0x40000000, 0x1000); // upper physical set
    EXPECT_EQ(vtlbUnmappedPhysicalLowerId, vtlbPeekHandlerId(0x30000000));
    EXPECT_EQ(vtlbUnmappedPhysicalUpperId, vtlbPeekHandlerId(0x40000000));
    EXPECT_EQ((0x80000000u | 2 | 0x20000000u) - 0x30000000u, vtlbVirtualMap[0x30000]);
    // Bit 31 of this physical address coincides with the handler mark: the entry is 0x90000003 -
    // 0x40000000 = 0x50000003. Only the id, 3 instead of 2, tells that the reported address must
    // keep its bit 31, as in 0x90000abc below.
    EXPECT_EQ((0x80000000u | 3 | 0x90000000u) - 0x40000000u, vtlbVirtualMap[0x40000]);

    vtlbUnmappedVirtualLogCount = vtlbUnmappedVirtualLogLimit; // the virtual sets are silenced
    // 60 is more than the limit of 50, so a limit shared with the virtual sets, or a separate one
    // of the same size, would show.
    for (int i = 0; i < 60; ++i)
        eeRead32(0x30000010);
    EXPECT_EQ(60u, takeLines().size());

    eeRead32(0x30000010);
    eeWrite8(0x40000abc, 1);
    const std::vector<ColoredLine> lines = takeLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"(EE pc:00200010) TLB Miss, addr=0x20000010 [load]", lines[0].text);
    EXPECT_EQ(L"(EE pc:00200010) TLB Miss, addr=0x90000abc [store]", lines[1].text);
}

TEST_F(Vtlb, VirtualEntriesAreCopiesOfThePhysicalMapAtMappingTime)
{
    vtlbMapBlock(0, 0x1000, ram);
    vtlbMapVirtual(0, 0x00000000, 0x1000);
    // Changes the physical map only. Virtual page 0 keeps the entry it copied earlier and still
    // leads to ram.
    vtlbMapBlock(0, 0x1000, otherPage);
    ram[5] = 0x55;
    otherPage[5] = 0x66;
    EXPECT_EQ(0x55u, eeRead8(5)) << "not remapped until vtlbMapVirtual runs again";
    vtlbMapVirtual(0, 0x00000000, 0x1000);
    EXPECT_EQ(0x66u, eeRead8(5));
}

TEST_F(Vtlb, VirtualMappersRoundSizesUpToWholePagesAndSizeZeroMeansAll)
{
    vtlbMapBlock(0, 0x4000, ram);
    // One byte more than a page takes in the whole second page, up to 0x00401fff, but not the
    // third.
    vtlbMapVirtual(0, 0x00400000, 0x1001); // two pages
    EXPECT_NE(nullptr, vtlbPeekHost(0x00401000));
    EXPECT_EQ(nullptr, vtlbPeekHost(0x00402000));

    vtlbMapVirtual(0, 0x00000000, 0x4000);
    // Here 0 stands for the full address space, unlike at the physical mappers, where it maps
    // nothing. The pages mapped directly above must lose their entries.
    vtlbMapToUnmapped(0, 0); // the whole 4 GB, the last page included
    EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(0x00000000));
    EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(0x00401000));
    EXPECT_EQ(vtlbUnmappedVirtualUpperId, vtlbPeekHandlerId(0xfffff000));
}

TEST_F(Vtlb, MirrorsRepeatTheHostBlockAndTheLastCopyStopsAtTheRangeEnd)
{
    const u32 host = hostOf(ram);
    struct Case {
        const char* why;
        u32 size;
        u32 mirror;
        u32 hostOffset[5]; // per page from 0x11004000; ~0 = untouched (still the default set)
    };
    const u32 none = ~0u;
    const Case cases[] = {
        {"4 KB repeated four times", 0x4000, 0x1000, {0, 0, 0, 0, none}},
        {"mirror 0 means the size", 0x3000, 0, {0, 0x1000, 0x2000, none, none}},
        {"8 KB copies over 12 KB: the second is cut", 0x3000, 0x2000, {0, 0x1000, 0, none, none}},
        {"mirror larger than the range", 0x2000, 0x4000, {0, 0x1000, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Puts the pages back on the default set, so entries from the previous row cannot pass for
        // untouched or mapped pages.
        vtlbInit();
        vtlbMapBlock(0x11004000, c.size, ram, c.mirror);
        for (u32 page = 0; page < 5; ++page) {
            const u32 entry = vtlbPhysicalMap[0x11004 + page];
            if (c.hostOffset[page] == none)
                EXPECT_EQ(0x80000004u, entry) << "page " << page;
            else
                EXPECT_EQ(host + c.hostOffset[page], entry) << "page " << page;
        }
        EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x11003]) << "page before";
        EXPECT_TRUE(assertionMessages.empty());
    }

    // All four mirrored pages reach the same host byte.
    vtlbInit();
    vtlbMapBlock(0x11004000, 0x4000, ram, 0x1000);
    vtlbMapVirtual(0x11004000, 0x11004000, 0x4000);
    // Stored through the host array and read through the guest, so the mirrors are shown to share
    // memory and not to hold copies.
    ram[0x123] = 0x77;
    EXPECT_EQ(0x77u, eeRead8(0x11004123));
    EXPECT_EQ(0x77u, eeRead8(0x11005123));
    EXPECT_EQ(0x77u, eeRead8(0x11007123));
}

TEST_F(Vtlb, PhysicalMappersAssertOnPartialPagesAndStayInsideTheRangeAndTheTable)
{
    const int id = registerRecorder();
    const u32 host = hostOf(ram);
    struct Case {
        const char* why;
        bool block; // vtlbMapBlock, else vtlbMapHandler
        u32 start;
        u32 size;
        u32 mirror;
        u32 pages[4];     // physical pages that must change
        u32 untouched[2]; // neighbours that must keep the default set
    };
    // A partial page raises an assertion, yet the whole page is mapped. Shorter page lists are
    // padded by repeating entries. With the 0x1800 mirror only pages 8 and 9 may change, whatever
    // the mirror does inside the range.
    const Case cases[] = {
        {"handler range below a page", false, 0x1000, 0x800, 0, {0x1, 0x1, 0x1, 0x1}, {0x0, 0x2}},
        {"block below a page", true, 0x5000, 0x10, 0, {0x5, 0x5, 0x5, 0x5}, {0x4, 0x6}},
        {"block with a partial mirror", true, 0x8000, 0x2000, 0x1800, {0x8, 0x9, 0x8, 0x9}, {0x7, 0xa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        vtlbInit();
        // The init has just dropped the recorder, so it is registered again; ids restart at the
        // same number, which keeps the id taken before the loop valid.
        ASSERT_EQ(id, registerRecorder());
        assertionMessages.clear();
        if (c.block)
            vtlbMapBlock(c.start, c.size, ram, c.mirror);
        else
            vtlbMapHandler(c.start, id, c.size);
        EXPECT_EQ(1u, assertionMessages.size());
        for (u32 page : c.pages)
            EXPECT_NE(0x80000004u, vtlbPhysicalMap[page]) << "page " << page;
        for (u32 page : c.untouched)
            EXPECT_EQ(0x80000004u, vtlbPhysicalMap[page]) << "page " << page;
    }

    // A range past the end of the 512 MB wraps to its start instead of writing past the map.
    vtlbInit();
    assertionMessages.clear();
    // Only two pages fit before the end at 0x20000000. The other two go to physical pages 0 and 1,
    // while the host side carries on linearly.
    vtlbMapBlock(0x1fffe000, 0x4000, ram);
    EXPECT_EQ(host, vtlbPhysicalMap[0x1fffe]);
    EXPECT_EQ(host + 0x1000, vtlbPhysicalMap[0x1ffff]);
    EXPECT_EQ(host + 0x2000, vtlbPhysicalMap[0x00000]);
    EXPECT_EQ(host + 0x3000, vtlbPhysicalMap[0x00001]);
    EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x00002]);
    EXPECT_TRUE(assertionMessages.empty());

    // Size 0 maps nothing at the physical mappers.
    vtlbMapHandler(0x3000, vtlbDefaultPhysicalId, 0);
    // Each of the two empty calls raises its own assertion, which gives the count of 2.
    vtlbMapBlock(0x3000, 0, ram);
    EXPECT_EQ(2u, assertionMessages.size());
    EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x3]);
}

TEST_F(Vtlb, MappingAnIdThatWasNeverRegisteredIsRefused)
{
    // After init only ids 0 to 4 exist. The mapper must assert and leave the page on its previous
    // entry, not store an id without functions behind it.
    vtlbMapHandler(0x2000, 40, 0x1000);
    EXPECT_EQ(1u, assertionMessages.size());
    EXPECT_EQ(0x80000004u, vtlbPhysicalMap[0x2]);
}

TEST_F(Vtlb, ScratchpadMapsExactlyFourPagesDirectly)
{
    vtlbMapScratchpad(0x70000000, otherPage);
    for (u32 page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(otherPage + page * 0x1000, vtlbPeekHost(0x70000000 + page * 0x1000));
    }
    EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(0x70004000));
    EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(0x6ffff000));
    // The last word of the fourth page, so the mapping is shown to work right up to its end.
    eeWrite32(0x70003ffc, 0xcafef00d);
    u32 stored;
    std::memcpy(&stored, otherPage + 0x3ffc, 4);
    EXPECT_EQ(0xcafef00du, stored);
}

TEST_F(Vtlb, PeekHasNoSideEffects)
{
    mapRam();
    const int id = registerRecorder();
    vtlbMapHandler(0x10000000, id, 0x1000);
    vtlbMapVirtual(0x10000000, 0xb0000000, 0x1000);
    EXPECT_EQ(ram + 0x1234, vtlbPeekHost(0x80001234));
    // -1 means a page that leads directly to host memory. Id 0 is a real handler set, so 0 could
    // not serve for this.
    EXPECT_EQ(-1, vtlbPeekHandlerId(0x80001234));
    EXPECT_EQ(nullptr, vtlbPeekHost(0xb0000000));
    EXPECT_EQ(nullptr, vtlbPeekHost(0x20000000));
    EXPECT_EQ(vtlbUnmappedVirtualLowerId, vtlbPeekHandlerId(0x20000000));
    EXPECT_TRUE(handlerCalls.empty());
    EXPECT_TRUE(takeLines().empty());
    // A peek at an unmapped page must not use up any of the 50 log lines either.
    EXPECT_EQ(0u, vtlbUnmappedVirtualLogCount);
}

TEST_F(Vtlb, MissHandlersRaiseTheGuestTlbMissWithTheReceivedAddress)
{
    const int id = vtlbRegisterMissHandler();
    vtlbMapHandler(0x18000000, id, 0x10000);
    // Virtual and physical differ by 0xa0000000, which lets the test tell which of the two
    // addresses ends up in BadVAddr.
    vtlbMapVirtual(0x18000000, 0xb8000000, 0x10000);

    struct Case {
        const char* why;
        u32 address;
        int width;
        bool write;
        bool readForStore;
        u32 inDelaySlot;
        u32 code;
    };
    // The codes are the MIPS exception codes shifted to bit 2 of Cause: 2 for a load miss gives 8,
    // and 3 for a store miss gives 0xc. The last two rows are reads that belong to a store
    // instruction, so they must be reported as stores.
    const Case cases[] = {
        {"32-bit load", 0xb8000000, 32, false, false, 0, 8},
        {"8-bit load", 0xb8000003, 8, false, false, 0, 8},
        {"16-bit load in a delay slot", 0xb8000006, 16, false, false, 1, 8},
        {"64-bit load", 0xb8000008, 64, false, false, 0, 8},
        {"128-bit load", 0xb8000010, 128, false, false, 0, 8},
        {"8-bit store", 0xb8000021, 8, true, false, 0, 0xc},
        {"16-bit store", 0xb8000022, 16, true, false, 0, 0xc},
        {"32-bit store in a delay slot", 0xb8000024, 32, true, false, 1, 0xc},
        {"64-bit store", 0xb8000028, 64, true, false, 0, 0xc},
        {"128-bit store", 0xb8000030, 128, true, false, 0, 0xc},
        {"the read of a read-modify-write store", 0xb8000040, 32, false, true, 0, 0xc},
        {"the 64-bit read of SDL/SDR", 0xb8000048, 64, false, true, 0, 0xc},
    };
    // The guest's TLB refill entry, taken with EXL clear from an access at pc - 4.
    const u32 accessPc = 0x00200010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The previous case left EXL set in the status register. Without clearing it, the next
        // miss would count as nested: EPC would stay as it was and the refill vector would not be
        // used.
        std::memset(&cpuRegs.cop0, 0, sizeof(cpuRegs.cop0));
        cpuRegs.pc = accessPc + 4;
        cpuRegs.inDelaySlot = c.inDelaySlot;
        const u32 entriesBefore = eeExceptionEntries;
        u64 d = pattern64;
        u128 q = pattern128;
        // Set just for this one access and cleared straight after, because later loads would
        // otherwise be reported as store misses.
        eeTlbMissReadForStore = c.readForStore;
        EXPECT_EQ(0u, access(c.width, c.write, c.address, d, q));
        eeTlbMissReadForStore = false;
        EXPECT_EQ(pattern64, d);
        EXPECT_EQ(0, std::memcmp(&pattern128, &q, 16));
        EXPECT_EQ(entriesBefore + 1, eeExceptionEntries) << "one guest exception";
        EXPECT_EQ(c.address - 0xa0000000u, cpuRegs.cop0.n.BadVAddr) << "the physical address";
        EXPECT_EQ(c.code, cpuRegs.cop0.n.Cause & 0x7fffffffu);
        EXPECT_EQ(c.inDelaySlot ? 0x80000000u : 0u, cpuRegs.cop0.n.Cause & 0x80000000u) << "BD";
        // In a delay slot EPC points at the branch, one instruction earlier, so that returning
        // from the exception runs the branch again: 0x0020000c instead of 0x00200010.
        EXPECT_EQ(c.inDelaySlot ? accessPc - 4 : accessPc, cpuRegs.cop0.n.EPC);
        EXPECT_EQ(0x80000000u, cpuRegs.pc) << "the refill vector";
        // The EE reports the miss; the region handlers write nothing of their own.
        const std::vector<ColoredLine> lines = takeLines();
        // An exception taken in a delay slot writes one additional line, so the expected count
        // depends on the case.
        EXPECT_EQ(c.inDelaySlot ? 2u : 1u, lines.size());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines[0].text.find(L"cpuTlbMiss pc:"));
    }
}

} // namespace
