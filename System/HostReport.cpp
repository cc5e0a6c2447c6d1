/*
 * Gathers facts about the host machine and prints them to the main console as a start-up report.
 * Reading and printing are separate steps joined by one struct of facts: the call without
 * arguments reads the real host and passes the result on, while a caller with its own facts gets
 * the same layout without the host being read. Feature bits are turned into two joined lists of
 * names.
 */
#include "System/HostReport.h"

#include "Utilities/Console.h"
#include "Utilities/HostInfo.h"

namespace
{
const u32 savestateVersion = 0x9a080000;
const int versionMajor = 0, versionMinor = 1, versionPatch = 0, revision = 0;
#ifdef NDEBUG
const char buildVariant[] = "Release";
#else
const char buildVariant[] = "Debug";
#endif

// Joins the names whose flag is set, in array order: flags for MMX and SSE2 alone give "MMX..
// SSE2". The separator goes in before a name once the list has text, so none leads or trails. No
// set flag gives an empty string.
wxString joinFeatures(const wxString (&names)[9], const bool (&present)[9], int count)
{
    wxString list;
    for (int i = 0; i < count; ++i) {
        if (!present[i]) continue;
        if (!list.IsEmpty()) list += L".. ";
        list += names[i];
    }
    return list;
}
} // namespace

HostReportFacts sysReadHostReportFacts()
{
    // Identify must come first, since the next line copies x86Host into the facts.
    x86Host.Identify();
    return {hostGetOsDescription(), hostGetPhysicalMemoryBytes(), x86Host, x86Host.MeasureMHz()};
}

void sysLogHostReport()
{
    sysLogHostReport(sysReadHostReportFacts());
}

void sysLogHostReport(const HostReportFacts& facts)
{
    const x86HostInfo& cpu = facts.cpu;
    MainConsole.WriteLineColored(Color_StrongGreen, "LUDRA %d.%d.%d-%d %s build, compiled on %s",
                                 versionMajor, versionMinor, versionPatch, revision, buildVariant, __DATE__);
    MainConsole.WriteLine("Savestate version: 0x%x", savestateVersion);
    MainConsole.WriteLine(L"");

    MainConsole.WriteLineColored(Color_StrongBlack, "Host Machine Init:");
    {
        ScopedConsoleIndent indent;
        // Shifting right by 20 turns bytes into whole megabytes, rounded down: 8589934592 becomes
        // 8192.
        MainConsole.WriteLine(L"Operating System =  %s\nPhysical RAM     =  %u MB",
                              facts.osDescription.wc_str(),
                              static_cast<u32>(facts.physicalMemoryBytes >> 20));
        const wxString name = wxString::FromUTF8(cpu.FamilyName);
        const wxString vendor = wxString::FromUTF8(cpu.VendorName);
        // The speed is split into whole gigahertz and a three-digit remainder: 3050 MHz gives 3
        // and 050, printed as 3.050.
        MainConsole.WriteLine(
            L"CPU name         =  %s\nVendor/Model     =  %s (stepping %02X)\nCPU speed        "
            L"=  %u.%03u ghz (%u logical thread%s)\nx86PType         =  %s\nx86Flags         =  "
            L"%08x %08x\nx86EFlags        =  %08x",
            name.wc_str(), vendor.wc_str(), cpu.StepId, facts.cpuMHz / 1000, facts.cpuMHz % 1000,
            cpu.LogicalCores, cpu.LogicalCores == 1 ? L"" : L"s", cpu.PTypeName(), cpu.Flags, cpu.Flags2,
            cpu.EFlags);
    }
    MainConsole.WriteLine(L"");

    const wxString standard[9] = {L"MMX",    L"SSE",    L"SSE2", L"SSE3", L"SSSE3",
                                  L"SSE4.1", L"SSE4.2", L"AVX",  L"FMA"};
    const bool standardPresent[9] = {
        (cpu.FeatureBits & x86Feature_MMX) != 0,       (cpu.FeatureBits & x86Feature_SSE) != 0,
        (cpu.FeatureBits & x86Feature_SSE2) != 0,      (cpu.FeatureBits & x86Feature_SSE3) != 0,
        (cpu.FeatureBits & x86Feature_SSSE3) != 0,     (cpu.FeatureBits & x86Feature_SSE41) != 0,
        (cpu.FeatureBits & x86Feature_SSE42) != 0,     (cpu.FeatureBitsExt & x86FeatureExt_AVX) != 0,
        (cpu.FeatureBitsExt & x86FeatureExt_FMA) != 0,
    };
    // Four of the nine places are filled, the size being that of joinFeatures' array type; the
    // count of 4 passed below keeps the empty ones out.
    const wxString vendorExt[9] = {L"MMX2  ", L"3DNOW ", L"3DNOW2", L"SSE4a "};
    const bool vendorPresent[9] = {
        (cpu.FeatureBitsExt & x86FeatureExt_MMX2) != 0,
        (cpu.FeatureBitsExt & x86FeatureExt_3DNOW) != 0,
        (cpu.FeatureBitsExt & x86FeatureExt_3DNOW2) != 0,
        (cpu.FeatureBitsExt & x86FeatureExt_SSE4A) != 0,
    };
    const wxString first = joinFeatures(standard, standardPresent, 9);
    const wxString second = joinFeatures(vendorExt, vendorPresent, 4);

    MainConsole.WriteLineColored(Color_StrongBlack, "x86 Features Detected:");
    {
        ScopedConsoleIndent indent;
        const wxString lists = second.IsEmpty() ? first : first + L"\n" + second;
        MainConsole.WriteLine(L"%s", lists.wc_str());
    }
    MainConsole.WriteLine(L"");
}
