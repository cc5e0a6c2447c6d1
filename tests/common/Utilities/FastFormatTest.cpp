/*
 * Checks the text builders, whose buffers come from a per-thread pool until five are taken and
 * from the heap after that. Most tests write through a builder, then read back its text, length or
 * buffer size, so that formatting, growth and release are seen from outside. Because a pooled
 * buffer stays as large as it once became, tests that expect exact sizes run on a thread of their
 * own, while the others only look at the text or at counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Utilities/FastFormat.h"

namespace
{
// Pooled buffers keep the size they grew to, so growth is measured on a fresh thread's pool.
template <typename Fn> void onFreshThread(Fn fn)
{
    // The join keeps the captures of fn alive until it ends and puts its failures inside the
    // running test. An ASSERT that fails in fn only leaves fn; the test body goes on after the
    // join.
    std::thread fresh(fn);
    fresh.join();
}

TEST(FastFormat, FivePooledBuffersThenHeap)
{
    onFreshThread([] {
        ASSERT_TRUE(fastFormatPoolReady);
        ASSERT_EQ(fastFormatBuffersInUse(), 0);
        {
            // Held by pointer so that the loop below can end each builder one by one, while the
            // counts are read in between.
            std::unique_ptr<FastFormatNarrow> builders[6];
            for (int i = 0; i < 6; ++i)
                builders[i].reset(new FastFormatNarrow);
            for (int i = 0; i < 5; ++i) {
                EXPECT_FALSE(builders[i]->IsHeapOwned()) << i;
                EXPECT_EQ(builders[i]->BufferBytes(), 512u) << i;
            }
            EXPECT_TRUE(builders[5]->IsHeapOwned());
            EXPECT_EQ(builders[5]->BufferBytes(), 2048u);
            EXPECT_EQ(fastFormatBuffersInUse(), 5);
            // The heap builder goes first, then the pooled ones in reverse order of creation. The
            // count can only return to 0 if all five pooled buffers are given back.
            for (int i = 5; i >= 0; --i)
                builders[i].reset();
        }
        EXPECT_EQ(fastFormatBuffersInUse(), 0);
    });
}

TEST(FastFormat, NarrowGrowthUsesTheLengthTheFormatterReports)
{
    // A fresh 512-byte buffer; the formatter reports the 700 bytes it needs: 700 + 128.
    onFreshThread([] {
        FastFormatNarrow text;
        const std::string big(700, 'n');
        text.Write("%s", big.c_str());
        EXPECT_EQ(text.BufferBytes(), 828u);
        EXPECT_EQ(std::string(text.c_str()), big);
    });
}

TEST(FastFormat, WideGrowthWhenTheFormatterOnlyReportsFailure)
{
    // The wide formatter reports only failure: capacity in characters grows by a quarter and
    // 128 more each round: 128 -> 288 -> 488 -> 738, where 600 characters fit.
    onFreshThread([] {
        FastFormatWide text;
        ASSERT_EQ(text.BufferChars(), 128u);
        const std::wstring big(600, L'w');
        text.Write(L"%s", big.c_str());
        EXPECT_EQ(text.Length(), 600);
        // Each step is old + old / 4 + 128, so 128 + 32 + 128 = 288, then 288 + 72 + 128 = 488,
        // then 488 + 122 + 128 = 738.
        EXPECT_EQ(text.BufferChars(), 738u);
        EXPECT_EQ(text.ToString().ToStdWstring(), big);
    });
}

TEST(FastFormat, ArgumentsSurviveRepeatedAttempts)
{
    // Each growth round formats again from the same argument list.
    FastFormatWide wide;
    // The result has 315 characters, so a buffer of 128 grows to 288 and then 488, which makes
    // three attempts. An argument list used up by the first attempt would give wrong text in the
    // later ones.
    const std::wstring pad(300, L'.');
    wide.Write(L"%s|%d|%s|%hs", pad.c_str(), 42, L"tail", "narrow");
    EXPECT_EQ(wide.ToString().ToStdWstring(), pad + L"|42|tail|narrow");

    FastFormatNarrow narrow;
    const std::string npad(600, '.');
    narrow.Write("%s|%d|%s", npad.c_str(), -5, "end");
    EXPECT_EQ(std::string(narrow.c_str()), npad + "|-5|end");
}

TEST(FastFormat, WideFormatSpelling)
{
    // The lambdas capture nothing and so convert to plain function pointers; each case formats
    // only when the loop calls it. The temporary builder lives until the end of the return
    // expression, by which time the text has been copied into the std::wstring.
    struct Case {
        const wchar_t* expected;
        std::wstring (*make)();
    } cases[] = {
        {L"[wide]", [] { return FastFormatWide().Write(L"[%s]", L"wide").ToString().ToStdWstring(); }},
        {L"[narrow]", [] { return FastFormatWide().Write(L"[%hs]", "narrow").ToString().ToStdWstring(); }},
        {L"[long]", [] { return FastFormatWide().Write(L"[%ls]", L"long").ToString().ToStdWstring(); }},
        {L"[  abc]", [] { return FastFormatWide().Write(L"[%5s]", L"abc").ToString().ToStdWstring(); }},
        {L"[x]", [] { return FastFormatWide().Write(L"[%c]", L'x').ToString().ToStdWstring(); }},
        {L"100% [7]", [] { return FastFormatWide().Write(L"100%% [%d]", 7).ToString().ToStdWstring(); }},
        {L"ab cd",
         [] { return FastFormatWide().Write(L"%2$s %1$s", L"cd", L"ab").ToString().ToStdWstring(); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.make(), c.expected);
}

TEST(FastFormat, NarrowFormatIntoWideBuilderIsUtf8)
{
    FastFormatWide text;
    text.Write(L"%d:", 1);
    text.Write("caf\xc3\xa9 %s", "\xe2\x82\xac");
    EXPECT_EQ(text.ToString(), wxString(L"1:caf\u00e9 \u20ac"));
    // The length counts characters, not UTF-8 bytes: 2 for the prefix and 6 for the rest, although
    // those 6 take 9 bytes in UTF-8.
    EXPECT_EQ(text.Length(), 8);
}

TEST(FastFormat, NarrowFormatIntoWideBuilderHasNoSizeLimitOfItsOwn)
{
    FastFormatWide text;
    const std::string big(5000, 'z');
    text.Write("%s", big.c_str());
    EXPECT_EQ(text.Length(), 5000);
    EXPECT_EQ(text.ToString().length(), 5000u);
}

TEST(FastFormat, SmallMembers)
{
    FastFormatWide wide;
    EXPECT_TRUE(wide.ToString().empty());
    // ToUpper changes the builder's own text, so all checks up to Clear expect upper case.
    wide.Write(L"MiXed %d", 1).ToUpper();
    EXPECT_EQ(wide.ToString(), L"MIXED 1");
    EXPECT_EQ(wxString(L"<") + wide, L"<MIXED 1");
    EXPECT_EQ(wide + L">", L"MIXED 1>");
    EXPECT_EQ(wide + wxString(L"!"), L"MIXED 1!");
    wxString appended(L"=");
    wide.AppendTo(appended);
    EXPECT_EQ(appended, L"=MIXED 1");
    wide.Clear();
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_TRUE(wide.ToString().empty());

    FastFormatNarrow narrow;
    EXPECT_TRUE(narrow.IsEmpty());
    // Write adds behind the existing text and returns the builder, which is what lets calls be
    // chained.
    narrow.Write("a").Write("%d", 2);
    EXPECT_STREQ(narrow.c_str(), "a2");
    narrow.Clear();
    EXPECT_TRUE(narrow.IsEmpty());
}

TEST(FastFormat, U128HexLowestWordFirst)
{
    u128 value;
    value._u32[0] = 0x1;
    value._u32[1] = 0xabcdef12;
    value._u32[2] = 0;
    value._u32[3] = 0xFFFFFFFF;
    FastFormatNarrow text;
    formatU128Hex(text, value);
    EXPECT_STREQ(text.c_str(), "0x00000001.ABCDEF12.00000000.FFFFFFFF");
}

TEST(FastFormat, EachThreadHasItsOwnPool)
{
    FastFormatNarrow held;
    // Starting values that the checks below reject, so a thread that never stored its results
    // cannot pass. They are read only after the join, which orders them after the writes.
    int otherInUse = -1;
    bool otherPooled = false;
    std::thread other([&] {
        FastFormatNarrow text;
        otherPooled = !text.IsHeapOwned();
        otherInUse = fastFormatBuffersInUse();
    });
    other.join();
    EXPECT_TRUE(otherPooled);
    // With one pool shared by both threads this would be 2, since held still has its buffer.
    EXPECT_EQ(otherInUse, 1);
    EXPECT_EQ(fastFormatBuffersInUse(), 1);
}
} // namespace
