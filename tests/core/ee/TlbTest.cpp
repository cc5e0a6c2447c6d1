// The TLB instructions (tests/guest/cop0.S): the VTLB entries a TLB write leaves behind, the
// recompiled-code ranges it discards, TLBR, TLBP, the indices beyond the 48 entries and the
// remapping after a savestate load. Expected pages and frames are worked out from the entry
// layout by hand beside each case.
#include "EeTestSupport.h"

#include <cstring>

#include "tests/core/StateStreams.h"
#include "core/ee/EeCop0.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeSaveState.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/EeDataCache.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

namespace
{

// Steps single TLB instructions of a guest snippet on the interpreter and compares three results:
// the entry fields in eeTlb, the page words in vtlbVirtualMap and the ClearRange calls. SetUp
// points eeCpu at a copy of the interpreter's table whose ClearRange appends to a shared list. A
// test calls Fresh first, then Run or Write, then ExpectPages and TakeClears. TakeClears empties
// the list, so its result covers the calls since it was last emptied. The last test instead runs a
// whole guest routine on the plain interpreter.
const char* const program = "cop0";

// One discarded range: its start and its length in 32-bit words, so a 4 KB page is 0x400 words.
struct ClearCall {
    u32 address;
    u32 words;
    bool operator==(const ClearCall& o) const { return address == o.address && words == o.words; }
};
// GoogleTest finds this by argument-dependent lookup and prints a failed list in hex with it;
// without it the failure shows raw bytes.
std::ostream& operator<<(std::ostream& out, const ClearCall& c)
{
    return out << std::hex << "{0x" << c.address << ", 0x" << c.words << "}";
}

// At namespace scope because the recorder is a plain function with no fixture to write to.
std::vector<ClearCall> clearCalls;
void recordClearRange(u32 address, u32 words)
{
    clearCalls.push_back({address, words});
}

// The COP0 registers a TLB write reads.
struct TlbRegs {
    // Run puts this in both Index and Random, so one struct serves TLBWI and TLBWR.
    u32 index;
    u32 pageMask;
    u32 entryHi;
    u32 entryLo0;
    u32 entryLo1;
};

// Where a virtual page should lead: a RAM or scratchpad offset, or nowhere.
enum class Target { Ram, Scratchpad, Unmapped };
struct PageExpect {
    u32 virtualAddress;
    Target target;
    u32 offset = 0;
};

// Bit 1 of EntryLo; a half without it is not mapped.
const u32 lo0Valid = 2;

// EntryLo for a frame (physical address >> 12), valid.
constexpr u32 frame(u32 physical)
{
    // 0x00100000 >> 12 is 0x100, shifted left by 6 is 0x4000, and with the valid bit 0x4002. The
    // low 12 bits of the address are dropped.
    return ((physical >> 12) << 6) | lo0Valid;
}

class Tlb : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        // A copy, so that replacing ClearRange leaves the shared interpreter table as it was.
        recording = eeInterpreterCpu;
        recording.ClearRange = recordClearRange;
        eeCpu = &recording;
        clearCalls.clear();
    }

    EeCop0Named& cop0() { return cpuRegs.cop0.n; }

    // A fresh register file and TLB, and the space the TLB maps back as the reset leaves it.
    void Fresh(const char* label)
    {
        PrepareSnippet(program, label);
        // The second argument is a size: the range ends at 0x7fffffff and so takes in the
        // scratchpad's own address, 0x70000000. Pages mapped by an earlier step would otherwise
        // still be there.
        vtlbMapToUnmapped(0x20000000, 0x60000000);
        // Emptied last, so that nothing the preparation may have discarded is counted as the work
        // of the instruction under test.
        clearCalls.clear();
    }

    // Steps one TLB instruction with the COP0 registers set, keeping the TLB written so far.
    void Run(const char* label, const TlbRegs& r)
    {
        // PrepareSnippet starts with a fresh TLB, so the entries are put aside and copied back.
        // Without this a rewrite would find no old pages to unmap, and TLBP no entries to search.
        EeTlbEntry saved[eeTlbEntryCount];
        std::memcpy(saved, eeTlb, sizeof(saved));
        PrepareSnippet(program, label);
        std::memcpy(eeTlb, saved, sizeof(saved));
        // Set after PrepareSnippet, which also starts a fresh register file and would wipe them.
        cop0().Index = r.index;
        // Fixes the entry that TLBWR picks, which would otherwise depend on the state of Random.
        cop0().Random = r.index;
        cop0().PageMask = r.pageMask;
        cop0().EntryHi = r.entryHi;
        cop0().EntryLo0 = r.entryLo0;
        cop0().EntryLo1 = r.entryLo1;
        eeCpu->StepOne();
    }
    void Write(const TlbRegs& r) { Run("cop0_tlbwi", r); }

    // Checks a page in two ways: the raw map word, which is the host address minus the virtual
    // one, and the address or handler that the vtlb lookup functions resolve from it.
    void ExpectPages(const std::vector<PageExpect>& pages)
    {
        for (const PageExpect& p : pages) {
            SCOPED_TRACE(testing::Message() << "virtual 0x" << std::hex << p.virtualAddress);
            // The map has one word per 4 KB page.
            const u32 entry = vtlbVirtualMap[p.virtualAddress >> 12];
            if (p.target == Target::Unmapped) {
                const u32 id = static_cast<u32>(vtlbUnmappedVirtualLowerId);
                // For an unmapped page, map word plus virtual address must give the address with
                // the handler id in its low bits and bit 31 set. The listed pages are aligned and
                // below 0x80000000, so those bits are free and the word comes to id | 0x80000000.
                EXPECT_EQ(entry, (p.virtualAddress | id | 0x80000000) - p.virtualAddress);
                EXPECT_EQ(vtlbPeekHandlerId(p.virtualAddress), vtlbUnmappedVirtualLowerId);
                continue;
            }
            const u8* base =
                p.target == Target::Ram ? eeMemoryArea(eeAreaMainRam) : eeMemoryArea(eeAreaScratchpad);
            const u32 host = static_cast<u32>(reinterpret_cast<uptr>(base + p.offset));
            // The subtraction is modulo 2^32, so it may wrap when the host area lies below the
            // virtual address.
            EXPECT_EQ(entry, host - p.virtualAddress);
            EXPECT_EQ(vtlbPeekHost(p.virtualAddress), base + p.offset);
        }
    }

    std::vector<ClearCall> TakeClears()
    {
        std::vector<ClearCall> out;
        // The swap hands over the calls in the order they came and leaves the shared list empty
        // for the next step.
        out.swap(clearCalls);
        return out;
    }

    // A member, not a local of SetUp, because eeCpu keeps pointing at it while the test runs.
    EeCpuProvider recording;
};

TEST_F(Tlb, AFourKilobyteEntryMapsOnePagePerHalf)
{
    Fresh("cop0_tlbwi");
    // EntryHi 0x30000005 is the page pair at 0x30000000 with ASID 5. EntryLo0 leads the even page
    // and EntryLo1 the odd one.
    Write({2, 0, 0x30000005, frame(0x00100000), frame(0x00200000)});

    const EeTlbEntry& e = eeTlb[2];
    EXPECT_EQ(e.PageMask, 0u);
    EXPECT_EQ(e.EntryHi, 0x30000005u);
    EXPECT_EQ(e.EntryLo0, 0x4002u);
    EXPECT_EQ(e.EntryLo1, 0x8002u);
    EXPECT_EQ(e.Mask, 0u);
    // The complement of Mask within 12 bits: ~0 & 0xfff.
    EXPECT_EQ(e.nMask, 0xfffu);
    EXPECT_EQ(e.G, 0u);
    EXPECT_EQ(e.ASID, 5u);
    EXPECT_EQ(e.VPN2, 0x30000000u);
    EXPECT_EQ(e.PFN0, 0x00100000u);
    EXPECT_EQ(e.PFN1, 0x00200000u);
    EXPECT_EQ(e.isScratchpad, 0u);

    // The pages just before and just after the pair show that the mapping does not spill over.
    ExpectPages({{0x30000000, Target::Ram, 0x00100000},
                 {0x30001000, Target::Ram, 0x00200000},
                 {0x30002000, Target::Unmapped},
                 {0x2ffff000, Target::Unmapped}});
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x30000000, 0x400}, {0x30001000, 0x400}}));
}

TEST_F(Tlb, ASixteenKilobyteEntryMapsFourPagesPerHalfInOrder)
{
    Fresh("cop0_tlbwi");
    // PageMask 0x6000: Mask 3; EntryHi's bits 13-14 fall under the mask, so VPN2 is 0x30008000.
    // The frames' two low bits fall under the mask too: frame 0x401 gives PFN0 0x400000.
    Write({5, 0x6000, 0x3000e000, ((0x401u) << 6) | lo0Valid, frame(0x00404000)});

    const EeTlbEntry& e = eeTlb[5];
    // PageMask >> 13: 0x6000 gives 3, and the complement within 12 bits is 0xffc.
    EXPECT_EQ(e.Mask, 3u);
    EXPECT_EQ(e.nMask, 0xffcu);
    EXPECT_EQ(e.VPN2, 0x30008000u);
    EXPECT_EQ(e.ASID, 0u);
    EXPECT_EQ(e.PFN0, 0x00400000u);
    EXPECT_EQ(e.PFN1, 0x00404000u);

    // Mask 3 makes a half 3 + 1 = 4 pages, so the odd half starts at 0x30008000 + 0x4000 =
    // 0x3000c000.
    ExpectPages({{0x30007000, Target::Unmapped},
                 {0x30008000, Target::Ram, 0x400000},
                 {0x30009000, Target::Ram, 0x401000},
                 {0x3000a000, Target::Ram, 0x402000},
                 {0x3000b000, Target::Ram, 0x403000},
                 {0x3000c000, Target::Ram, 0x404000},
                 {0x3000d000, Target::Ram, 0x405000},
                 {0x3000e000, Target::Ram, 0x406000},
                 {0x3000f000, Target::Ram, 0x407000},
                 {0x30010000, Target::Unmapped}});
    // Code is discarded page by page in ascending order, eight calls in all, not one call per
    // half.
    std::vector<ClearCall> expected;
    for (u32 page = 0x30008000; page <= 0x3000f000; page += 0x1000)
        expected.push_back({page, 0x400});
    EXPECT_EQ(TakeClears(), expected);
}

TEST_F(Tlb, AnInvalidHalfStaysUnmappedAndClearsNoCode)
{
    Fresh("cop0_tlbwi");
    // The even half keeps its frame number but loses the valid bit, so the frame alone must not
    // map it.
    Write({1, 0, 0x30000000, frame(0x00100000) & ~lo0Valid, frame(0x00200000)});
    ExpectPages({{0x30000000, Target::Unmapped}, {0x30001000, Target::Ram, 0x00200000}});
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x30001000, 0x400}}));

    // Rewriting it unmaps only the half that was valid.
    Write({1, 0, 0x30004000, 0, 0});
    ExpectPages({{0x30001000, Target::Unmapped}, {0x30004000, Target::Unmapped}});
    // Both new halves are invalid, so this one call comes from unmapping the old odd page.
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x30001000, 0x400}}));
}

TEST_F(Tlb, RewritingAnEntryUnmapsTheOldPagesBeforeMappingTheNew)
{
    Fresh("cop0_tlbwi");
    Write({3, 0, 0x30000000, frame(0x00100000), frame(0x00200000)});
    // Drops the calls of the first write, so that the list below belongs to the rewrite alone.
    TakeClears();
    Write({3, 0, 0x30010000, frame(0x00300000), 0});
    ExpectPages({{0x30000000, Target::Unmapped},
                 {0x30001000, Target::Unmapped},
                 {0x30010000, Target::Ram, 0x00300000},
                 {0x30011000, Target::Unmapped}});
    // The old pair comes first, then the new page. In the opposite order, a rewrite onto the same
    // addresses would unmap what it had just mapped.
    EXPECT_EQ(TakeClears(),
              (std::vector<ClearCall>{{0x30000000, 0x400}, {0x30001000, 0x400}, {0x30010000, 0x400}}));
}

TEST_F(Tlb, AScratchpadEntryAtItsOwnAddressMapsExactlySixteenKilobytes)
{
    Fresh("cop0_tlbwi");
    // Valid halves and a 16 KB mask: at 0x70000000 only the scratchpad counts.
    Write({0, 0x6000, 0x70000000, 0x80000000 | frame(0x00100000), frame(0x00200000)});
    EXPECT_EQ(eeTlb[0].isScratchpad, 0x80000000u);
    ExpectPages({{0x6ffff000, Target::Unmapped},
                 {0x70000000, Target::Scratchpad, 0x0000},
                 {0x70001000, Target::Scratchpad, 0x1000},
                 {0x70002000, Target::Scratchpad, 0x2000},
                 {0x70003000, Target::Scratchpad, 0x3000},
                 {0x70004000, Target::Unmapped}});
    // Mapping the scratchpad discards no recompiled code, and neither does unmapping it below.
    EXPECT_TRUE(TakeClears().empty());

    // The new entry maps nothing, so the unmapping must follow from what the old entry held.
    Write({0, 0, 0x30000000, 0, 0});
    ExpectPages({{0x70000000, Target::Unmapped}, {0x70003000, Target::Unmapped}});
    EXPECT_TRUE(TakeClears().empty());
}

TEST_F(Tlb, AScratchpadEntryElsewhereAlsoMapsItsValidHalvesAndUnmapsBoth)
{
    Fresh("cop0_tlbwi");
    Write({4, 0, 0x40000000, 0x80000000 | frame(0x00100000), frame(0x00200000)});
    // The scratchpad takes 16 KB from 0x40000000 although PageMask is 0. The two valid halves win
    // where they overlap it, so RAM shows in the first two pages and scratchpad offsets 0x2000 and
    // 0x3000 in the rest.
    ExpectPages({{0x40000000, Target::Ram, 0x00100000},
                 {0x40001000, Target::Ram, 0x00200000},
                 {0x40002000, Target::Scratchpad, 0x2000},
                 {0x40003000, Target::Scratchpad, 0x3000},
                 {0x40004000, Target::Unmapped}});
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x40000000, 0x400}, {0x40001000, 0x400}}));

    // The rewrite takes away what the write made, the halves' code included.
    Write({4, 0, 0x30000000, 0, 0});
    ExpectPages({{0x40000000, Target::Unmapped},
                 {0x40001000, Target::Unmapped},
                 {0x40002000, Target::Unmapped},
                 {0x40003000, Target::Unmapped}});
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x40000000, 0x400}, {0x40001000, 0x400}}));
}

TEST_F(Tlb, TlbwrWritesTheEntryThatRandomNames)
{
    Fresh("cop0_tlbwr");
    Run("cop0_tlbwr", {5, 0, 0x30000000, frame(0x00100000), 0});
    EXPECT_EQ(eeTlb[5].VPN2, 0x30000000u);
    EXPECT_EQ(eeTlb[5].EntryLo0, 0x4002u);
    ExpectPages({{0x30000000, Target::Ram, 0x00100000}});
}

TEST_F(Tlb, TheDiagnosticLineOfTlbwrNamesTheRegisters)
{
    Fresh("cop0_tlbwr");
    // A global switch, turned off again right after the step so that later tests do not log.
    diagConsoleEnabled = true;
    Run("cop0_tlbwr", {6, 0x6000, 0x30008000, 0x4002, 0x8002});
    diagConsoleEnabled = false;
    // The index comes before the colon, then PageMask, EntryHi, EntryLo0 and EntryLo1 in hex
    // without a prefix.
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"COP0_TLBWR 6:6000,30008000,4002,8002\n"});
}

TEST_F(Tlb, IndicesBeyondTheTableWriteNothingAndReadZeros)
{
    // Six bits reach 63 while the table ends at 47, so 48 to 63 are encodable but name no entry.
    for (u32 index : {48u, 50u, 63u, 0x7fu /* only the low 6 bits count: 63 */}) {
        SCOPED_TRACE(index);
        Fresh("cop0_tlbwi");
        EeTlbEntry before[eeTlbEntryCount];
        std::memcpy(before, eeTlb, sizeof(before));
        Run("cop0_tlbwi", {index, 0, 0x30000000, frame(0x00100000), frame(0x00200000)});
        // Comparing the whole table also catches a write that wrapped round to another entry.
        EXPECT_EQ(std::memcmp(before, eeTlb, sizeof(before)), 0);
        ExpectPages({{0x30000000, Target::Unmapped}, {0x30001000, Target::Unmapped}});
        EXPECT_TRUE(TakeClears().empty());

        Run("cop0_tlbwr", {index, 0, 0x30000000, frame(0x00100000), frame(0x00200000)});
        EXPECT_EQ(std::memcmp(before, eeTlb, sizeof(before)), 0);

        // The registers start out nonzero, so the zeros below must have been written by TLBR.
        Run("cop0_tlbr", {index, 0x6000, 0x30000000, 0x4002, 0x8002});
        EXPECT_EQ(cop0().PageMask, 0u);
        EXPECT_EQ(cop0().EntryHi, 0u);
        EXPECT_EQ(cop0().EntryLo0, 0u);
        EXPECT_EQ(cop0().EntryLo1, 0u);
    }
    // 0x42: the low 6 bits name entry 2.
    Fresh("cop0_tlbwi");
    // 0x42 & 0x3f is 2: the range check applies after the upper bits are dropped.
    Run("cop0_tlbwi", {0x42, 0, 0x30000000, frame(0x00100000), 0});
    EXPECT_EQ(eeTlb[2].VPN2, 0x30000000u);
}

TEST_F(Tlb, TlbrReturnsTheEntrysRegistersWithTheGlobalBitFromEntryHi)
{
    struct Case {
        const char* why;
        TlbRegs stored; // the four words as a TLB write stores them
        TlbRegs expected;
    };
    // In the first case 0x30009fff & 0xffff80ff is 0x300080ff, and 0x4002 becomes 0x4003. In the
    // second, bit 0 is taken away from 0x4003 although the entry stores it.
    const Case cases[] = {
        // EntryHi & ~(0x6000 | 0x1f00) = 0x30009fff & 0xffff80ff; bit 12 is 1.
        {"bit 12 of EntryHi set: both EntryLo get bit 0",
         {40, 0x6000, 0x30009fff, 0x4002, 0x8002},
         {40, 0x6000, 0x300080ff, 0x4003, 0x8003}},
        {"bit 12 clear: bit 0 of both EntryLo is cleared",
         {40, 0, 0x30000005, 0x4003, 0x8003},
         {40, 0, 0x30000005, 0x4002, 0x8002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh("cop0_tlbr");
        // Written straight into the table, so the case depends on TLBR alone and no page is
        // mapped.
        eeTlb[40].PageMask = c.stored.pageMask;
        eeTlb[40].EntryHi = c.stored.entryHi;
        eeTlb[40].EntryLo0 = c.stored.entryLo0;
        eeTlb[40].EntryLo1 = c.stored.entryLo1;
        // Four distinct filler values, so a register that TLBR leaves alone or mixes up shows.
        Run("cop0_tlbr", {40, 0x1111, 0x2222, 0x3333, 0x4444});
        EXPECT_EQ(cop0().PageMask, c.expected.pageMask);
        EXPECT_EQ(cop0().EntryHi, c.expected.entryHi);
        EXPECT_EQ(cop0().EntryLo0, c.expected.entryLo0);
        EXPECT_EQ(cop0().EntryLo1, c.expected.entryLo1);
        EXPECT_EQ(cop0().Index, 40u);
    }
}

TEST_F(Tlb, TlbrOfAWrittenEntryReadsItBack)
{
    Fresh("cop0_tlbwi");
    Write({40, 0, 0x30000005, frame(0x00100000), frame(0x00200000)});
    // Zeroed registers, so the values can only come from the entry.
    Run("cop0_tlbr", {40, 0, 0, 0, 0});
    EXPECT_EQ(cop0().PageMask, 0u);
    EXPECT_EQ(cop0().EntryHi, 0x30000005u);
    EXPECT_EQ(cop0().EntryLo0, 0x4002u);
    EXPECT_EQ(cop0().EntryLo1, 0x8002u);
}

TEST_F(Tlb, TlbpFindsTheFirstMatchingEntry)
{
    Fresh("cop0_tlbp");
    // An empty entry matches virtual page 0 with ASID 0, so the probes stay away from it.
    Write({3, 0, 0x30000005, frame(0x00100000), frame(0x00200000)});
    // Bit 0 is set in both EntryLo words, which makes the entry match whatever the ASID.
    Write({7, 0, 0x50000009, frame(0x00100000) | 1, frame(0x00200000) | 1}); // G set
    Write({9, 0, 0x60000105, frame(0x00100000), 0});                         // ASID 0x105
    Write({11, 0x6000, 0x30008000, frame(0x00400000), 0});                   // 16 KB
    struct Case {
        const char* why;
        u32 entryHi;
        u32 index;
    };
    // Entry 3 covers 0x30000000 to 0x30001fff, so 0x30001005 still finds it. Entry 11 ignores bits
    // 13 and 14 as well, so 0x3000f000 reduces to 0x30008000. Entry 9 holds ASID 0x105, whose low
    // 8 bits are 5. A miss gives an Index with just bit 31 set.
    const Case cases[] = {
        {"VPN2 and ASID equal", 0x30000005, 3},
        {"the odd page of the same entry (bit 12 is under VPN2's mask)", 0x30001005, 3},
        {"another ASID", 0x30000006, 0x80000000},
        {"G: any ASID", 0x500000ff, 7},
        {"only the low 8 bits of the ASID are compared", 0x60000005, 9},
        {"a 16 KB entry matches every page of its 32 KB", 0x3000f000, 11},
        {"no entry for the page", 0x30020005, 0x80000000},
        {"the empty entry 0 matches page 0 with ASID 0", 0x00000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Index starts at 0x11, which no case expects, so a hit and a miss must both overwrite it.
        Run("cop0_tlbp", {0x11, 0, c.entryHi, 0, 0});
        EXPECT_EQ(cop0().Index, c.index);
    }
}

TEST_F(Tlb, ALoadedSavestateMapsEveryEntryAgain)
{
    Fresh("cop0_tlbwi");
    Write({6, 0, 0x30000000, frame(0x00100000), frame(0x00200000)});
    // The last entry of the table, so a remapping loop that stops early is noticed.
    Write({47, 0, 0x70000000, 0x80000000 | lo0Valid, 0});
    SavingStream saving;
    eeCpuRegsSectionFreeze(saving);

    // Clears both the TLB and the map, so what is found after the load comes from the savestate.
    Fresh("cop0_tlbwi");
    ExpectPages({{0x30000000, Target::Unmapped}, {0x70000000, Target::Unmapped}});
    // A stale tag, to show that the load empties the data cache.
    eeDataCache[3].tag[1] = 0x1234;
    LoadingStream loading(saving.Bytes());
    eeCpuRegsSectionFreeze(loading);
    // Loading consumed exactly the bytes that saving wrote.
    EXPECT_TRUE(loading.AtEnd());
    // Must follow the section, because it maps from the entries the section has just filled in.
    eeStateLoaded();
    EXPECT_EQ(eeDataCache[3].tag[1], 0u) << "the data cache starts empty";
    EXPECT_EQ(eeTlb[6].VPN2, 0x30000000u);
    ExpectPages({{0x30000000, Target::Ram, 0x00100000},
                 {0x30001000, Target::Ram, 0x00200000},
                 {0x70000000, Target::Scratchpad, 0},
                 {0x70003000, Target::Scratchpad, 0x3000}});
    EXPECT_EQ(TakeClears(), (std::vector<ClearCall>{{0x30000000, 0x400}, {0x30001000, 0x400}}))
        << "entries 0 to 47 in order; only entry 6 has valid halves outside the scratchpad";
}

TEST_F(Tlb, ALoadedEntryTakesItsLookupFieldsFromItsRegisters)
{
    Fresh("cop0_tlbwi");
    Write({6, 0, 0x30000000, frame(0x00100000), frame(0x00200000)});
    SavingStream saving;
    eeCpuRegsSectionFreeze(saving);

    Fresh("cop0_tlbwi");
    LoadingStream loading(saving.Bytes());
    eeCpuRegsSectionFreeze(loading);
    // A state whose fields disagree with the registers: an endless mask, unaligned frames.
    eeTlb[6].Mask = 0xffffffff;
    // Changed between the load and eeStateLoaded, which has to work these fields out again from
    // the register words before it maps with them.
    eeTlb[6].VPN2 = 0x30000123;
    eeTlb[6].PFN0 = 0x00100321;
    eeTlb[6].PFN1 = 0xfffff000;
    eeStateLoaded();
    EXPECT_EQ(eeTlb[6].Mask, 0u);
    EXPECT_EQ(eeTlb[6].VPN2, 0x30000000u);
    // From EntryLo0 0x4002: frame 0x100, shifted left by 12.
    EXPECT_EQ(eeTlb[6].PFN0, 0x00100000u);
    EXPECT_EQ(eeTlb[6].PFN1, 0x00200000u);
    ExpectPages({{0x30000000, Target::Ram, 0x00100000}, {0x30001000, Target::Ram, 0x00200000}});
}

TEST_F(Tlb, AGuestMapsAPageAndUsesIt)
{
    eeCpu = &eeInterpreterCpu;
    vtlbMapToUnmapped(0x20000000, 0x60000000);
    // EntryLo0 in register 9 is 0x8002, frame 0x200, so the page leads to 0x00200000. Register 11
    // reads it through 0x80200000, which bypasses the TLB. The store takes the low word of
    // register 4, 0x76543210, and its clear bit 31 makes the loaded upper half zero.
    RunCases(program,
             {{"tlb_map_and_use",
               "a word stored through virtual 0x30000000 is read back at physical 0x00200000",
               {{4, 0xfedcba9876543210}},
               {{2, 0x0000000076543210}, {8, 0x30000000}, {9, 0x8002}, {10, 2}, {11, 0xffffffff80200000}}}});
    ExpectPages({{0x30000000, Target::Ram, 0x00200000}, {0x30001000, Target::Unmapped}});
}

} // namespace
