// The start-up unpack functions: generated once, from the first EE hardware reset, into a
// reserve of their own that is read-and-execute only afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "EmitterTestSupport.h"
#include "ProcMaps.h"
#include "SystemBase/CodeCacheReserve.h"
#include "UnpackOracle.h"
#include "Utilities/Profiler.h"
#include "core/memory/EeHwRegs.h"
#include "core/vif/VifUnpackTables.h"
#include "x86/unpack/VifUnpackRecompiler.h"
#include "x86/unpack/VifUnpackSSE.h"

namespace
{
// Drives the hardware reset and checks what it leaves behind: console lines, the table of function
// pointers, the reserve and its page protection. The first test depends on running before anything
// else generates the functions and asserts that there is no reserve yet. The other two prepare the
// engine and reset it themselves, so they do not depend on it. Console output is captured by
// recorders and searched by substring.
bool contains(const std::vector<RecordedLine>& lines, const std::wstring& text)
{
    for (const RecordedLine& line : lines)
        if (line.text.find(text) != std::wstring::npos) return true;
    return false;
}

struct alignas(16) Quad {
    u32 w[4];
};
} // namespace

// First in this program: nothing has generated the functions before it.
TEST(UnpackStartup, FirstHardwareResetGeneratesOnceSecondDoesNothing)
{
    x86Host.Identify();
    ASSERT_EQ(nullptr, vifUnpackSseReserve());
    vifUnpackEnsureEngine();
    // The progress lines are expected on the console, so it is switched on for both resets and off
    // again afterwards.
    diagConsoleEnabled = true;
    std::vector<RecordedLine> first, second;
    // A snapshot between the resets; equal pointers together with the absent console lines show
    // that the second reset generated nothing.
    VifUnpackFn afterFirst[256];
    {
        ConsoleLineRecorder recorder;
        eeHwReset();
        first = recorder.Lines();
    }
    std::memcpy(afterFirst, vifSseUnpackFns, sizeof(afterFirst));
    {
        ConsoleLineRecorder recorder;
        eeHwReset();
        second = recorder.Lines();
    }
    diagConsoleEnabled = false;

    EXPECT_TRUE(contains(first, L"Generating SSE-optimized unpacking functions for VIF interpreters..."));
    EXPECT_TRUE(contains(first, L"Unpack function generation complete.  Generated function statistics:"));
    const CodeCacheReserve* reserve = vifUnpackSseReserve();
    ASSERT_NE(nullptr, reserve);
    // The expected text ends before the size of the generated code, which depends on the host.
    wchar_t stats[128];
    std::swprintf(stats, 128, L"Reserved buffer    : 65536 bytes @ 0x%08X\nx86 code generated : ",
                  static_cast<u32>(reinterpret_cast<uptr>(reserve->GetPtr())));
    EXPECT_TRUE(contains(first, stats));
    EXPECT_FALSE(contains(second, L"Generating SSE-optimized"));
    EXPECT_FALSE(contains(second, L"Unpack function generation complete"));
    EXPECT_EQ(0, std::memcmp(afterFirst, vifSseUnpackFns, sizeof(afterFirst))) << "not regenerated";

    EXPECT_EQ(L"VIF SSE-optimized Unpacking Functions", reserve->GetName());
    EXPECT_EQ(0x10000u, reserve->GetReservedBytes());
    EXPECT_TRUE(profilerHasRange(L"iVIF-SSE"));

    // 13 formats x 16 sets, all different and inside the reserve; the non-formats stay empty.
    std::set<VifUnpackFn> distinct;
    for (int i = 0; i < 256; ++i) {
        // Bits 2 to 5 of the index hold the vn/vl code, so index 62 belongs to code 15.
        const int vnvl = (i >> 2) & 15;
        if (vnvl == 3 || vnvl == 7 || vnvl == 11) {
            EXPECT_EQ(nullptr, vifSseUnpackFns[i]) << i;
            continue;
        }
        const u8* at = reinterpret_cast<const u8*>(vifSseUnpackFns[i]);
        EXPECT_TRUE(at >= reserve->GetPtr() && at < reserve->GetPtrEnd()) << i;
        distinct.insert(vifSseUnpackFns[i]);
    }
    // 13 x 16 = 208. The set drops duplicates, so two entries sharing one function would lower the
    // count.
    EXPECT_EQ(208u, distinct.size());
}

TEST(UnpackStartup, TheCodeIsReadAndExecuteOnly)
{
    vifUnpackEnsureEngine();
    eeHwReset();
    const u8* code = reinterpret_cast<const u8*>(vifSseUnpackFns[vifSseUnpackIndex(false, false, 12, 0)]);
    ASSERT_NE(nullptr, code);
    // The permissions in the form of the process map: readable and executable, not writable,
    // private.
    EXPECT_EQ("r-xp", protectionAt(code));
    // The write is tried in a child process, so this one survives the fault. The volatile access
    // keeps the store from being optimised away.
    EXPECT_DEATH({ *const_cast<volatile u8*>(code) = 0xC3; }, "");
}

TEST(UnpackStartup, TheTableEntriesUnpackLikeTheModel)
{
    vifUnpackEnsureEngine();
    eeHwReset();
    // V4-8 sign-extended, S-32 and V2-16 zero-extended, plain mode-0 sets of row 0.
    alignas(16) const u8 src[32] = {0x80, 0x7f, 0xff, 0x01, 0x34, 0x12, 0x78, 0x56, 9, 9, 9, 9, 9, 9, 9, 9};
    // With V4-8 the byte 0x80 becomes 0xffffff80 when USN is clear and 0x80 when it is set. The
    // halfwords of V2-16, 0x7f80 and 0x01ff, have their top bit clear and come out the same both
    // ways.
    for (int vnvl : {14, 0, 5}) {
        for (bool usn : {false, true}) {
            Quad dest{}, expect{};
            u32 value[4], row[4] = {}, col[4] = {};
            UnpackOracle::lanes(vnvl, usn, src, value);
            UnpackOracle::writeQuad(vnvl, 0, false, 0, 0, value, row, col, expect.w);
            vifSseUnpackFns[vifSseUnpackIndex(usn, false, vnvl, 0)](dest.w, src);
            EXPECT_EQ(0, std::memcmp(expect.w, dest.w, 16)) << vnvl << " usn " << usn;
        }
    }
}
