// The host report from a fake host record: its exact lines, colours and indentation, the plural
// of the thread count, and both feature lists.
#include <cstring>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "System/HostReport.h"

namespace
{

// The parameters are the facts that vary between the cases. The rest is fixed here and appears
// word for word in the expected lines, so a change to either side needs the other.
HostReportFacts fakeHost(u32 logical, u32 mhz, u32 features, u32 featuresExt)
{
    HostReportFacts facts = {};
    facts.osDescription = L"Test Linux 1.0 i686";
    facts.physicalMemoryBytes = (8ull << 30) + (512ull << 10); // the half MB is cut off
    std::strcpy(facts.cpu.FamilyName, "Fake CPU @ 3GHz");
    std::strcpy(facts.cpu.VendorName, "GenuineIntel");
    // Printed as two upper-case hex digits, hence "stepping 0A" in the expected text.
    facts.cpu.StepId = 0xa;
    facts.cpu.LogicalCores = logical;
    facts.cpu.Flags = 0xbfebfbff;
    facts.cpu.Flags2 = 0x7ffafbbf;
    facts.cpu.EFlags = 0x2c100800;
    facts.cpu.FeatureBits = features;
    facts.cpu.FeatureBitsExt = featuresExt;
    facts.cpuMHz = mhz;
    return facts;
}

TEST(HostReport, LinesPluralAndFeatureLists)
{
    struct Case {
        u32 logical, mhz, features, featuresExt;
        const wchar_t* speedLine;
        const wchar_t* featureLines;
    };
    const u32 allStandard = x86Feature_MMX | x86Feature_SSE | x86Feature_SSE2 | x86Feature_SSE3 |
                            x86Feature_SSSE3 | x86Feature_SSE41 | x86Feature_SSE42;
    // The clock is given in MHz and printed in GHz with three decimals, padded with zeros: 2005
    // gives 2.005 and 999 gives 0.999. AVX and FMA come from the extended bits but are listed
    // after the standard features, so the second case has one feature line while the others have
    // two.
    const Case cases[] = {
        {1, 3400, x86Feature_MMX | x86Feature_SSE | x86Feature_SSE2, x86FeatureExt_MMX2 | x86FeatureExt_SSE4A,
         L"CPU speed        =  3.400 ghz (1 logical thread)", L"\tMMX.. SSE.. SSE2\n\tMMX2  .. SSE4a "},
        {8, 2005, allStandard, x86FeatureExt_AVX | x86FeatureExt_FMA,
         L"CPU speed        =  2.005 ghz (8 logical threads)",
         L"\tMMX.. SSE.. SSE2.. SSE3.. SSSE3.. SSE4.1.. SSE4.2.. AVX.. FMA"},
        {2, 999, x86Feature_SSE2, x86FeatureExt_3DNOW | x86FeatureExt_3DNOW2,
         L"CPU speed        =  0.999 ghz (2 logical threads)", L"\tSSE2\n\t3DNOW .. 3DNOW2"},
    };
    for (const Case& c : cases) {
        const HostReportFacts facts = fakeHost(c.logical, c.mhz, c.features, c.featuresExt);
        ConsoleRecorder::Get().Install();
        sysLogHostReport(facts);
        const std::vector<ConsoleRecord> records = ConsoleRecorder::Get().Take();
        std::vector<std::wstring> lines;
        std::vector<int> colours;
        for (const ConsoleRecord& r : records) {
            // Text and colour changes arrive as separate records in one stream; they are split
            // here so that each can be checked by position.
            if (r.kind == ConsoleRecord::Line) lines.push_back(r.text);
            if (r.kind == ConsoleRecord::Color) colours.push_back(r.color);
        }
        // A record may hold several lines of text: the system, processor and feature blocks are
        // one entry each, with line feeds inside. ASSERT stops the test before the fixed indexes
        // below can run past the end.
        ASSERT_EQ(10u, lines.size()) << ::testing::PrintToString(lines);
        EXPECT_EQ(0u, lines[0].find(L"LUDRA ")) << "the banner names the program";
        EXPECT_EQ(L"Savestate version: 0x9a080000", lines[1]);
        EXPECT_EQ(L"", lines[2]);
        EXPECT_EQ(L"Host Machine Init:", lines[3]);
        EXPECT_EQ(L"\tOperating System =  Test Linux 1.0 i686\n\tPhysical RAM     =  8192 MB", lines[4]);
        // The type name is taken from PTypeName, so this checks that the report prints that text,
        // not what the text is.
        const std::wstring cpu = std::wstring(L"\tCPU name         =  Fake CPU @ 3GHz\n"
                                              L"\tVendor/Model     =  GenuineIntel (stepping 0A)\n\t") +
                                 c.speedLine + L"\n\tx86PType         =  " + facts.cpu.PTypeName() +
                                 L"\n\tx86Flags         =  bfebfbff 7ffafbbf\n\tx86EFlags        =  2c100800";
        EXPECT_EQ(cpu, lines[5]);
        EXPECT_EQ(L"", lines[6]);
        EXPECT_EQ(L"x86 Features Detected:", lines[7]);
        EXPECT_EQ(c.featureLines, lines[8]);
        EXPECT_EQ(L"", lines[9]);
        // Banner in colour 12, the two section headers in colour 10.
        ASSERT_GE(colours.size(), 3u);
        EXPECT_EQ(12, colours[0]);
        int headers = 0;
        // The section colours are counted and not looked up by index, so other colour changes
        // between them do not matter.
        for (int colour : colours)
            headers += colour == 10;
        EXPECT_EQ(2, headers);
    }
}

} // namespace
