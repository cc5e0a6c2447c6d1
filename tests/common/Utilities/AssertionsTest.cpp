/*
 * Checks how assertion reports are worded, how a failed check reaches the installed handler, and
 * how far reports may nest. The text tests call AssertionSite directly and need no handler. The
 * fixture tests put recordingHandler into the global assertionHandler, so that a failing pxAssert,
 * pxAssertMsg or pxFail lands in the shared reports vector, where the test reads it back. Through
 * insideHandler a test can run code, further failing checks included, while a report is still
 * being handled; its result becomes the handler's answer.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"
#include "Utilities/Assertions.h"

namespace
{

// An owned copy of one handler call. Null pointers and empty strings both end up as empty text
// here, so the has flags keep the two apart.
struct Report {
    std::wstring file;
    std::string function;
    bool hasFunction;
    std::wstring condition;
    bool hasCondition;
    int line;
    std::wstring message;
    bool hasMessage;
    std::wstring thread;
};

// Has no lock: the test that reports from a second thread joins it before it touches the vector
// again.
std::vector<Report> reports;
// When empty, the handler answers false and execution goes on after the check.
std::function<bool()> insideHandler;

bool recordingHandler(const AssertionSite& site, const wchar_t* message)
{
    // Stored before insideHandler runs, so a nested report comes after the one that caused it. The
    // thread name is read here, on the thread that called the handler.
    reports.push_back({site.file, site.function ? site.function : "", site.function != nullptr,
                       site.condition ? site.condition : L"", site.condition != nullptr, site.line,
                       message ? message : L"", message != nullptr,
                       Threading::CurrentThreadName().ToStdWstring()});
    return insideHandler ? insideHandler() : false;
}

class AssertionReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reports.clear();
        insideHandler = nullptr;
        assertionHandler = recordingHandler;
    }
    void TearDown() override
    {
        // The default handler comes back first; the lambda dropped after it may refer to locals of
        // a test body that has already ended.
        assertionHandler = defaultAssertHandler;
        insideHandler = nullptr;
    }
};

TEST(AssertionReportText, LinesAppearOnlyForWhatTheSiteKnows)
{
    const AssertionSite full{L"common/src/Utilities/PageFaultSource.cpp",
                             "IEventListener_PageFault::DispatchEvent", L"source != nullptr", 57};
    EXPECT_EQ(AssertionSite::BuildReport(full, L"Don't call me, damnit.  Use DispatchException instead."),
              L"common/src/Utilities/PageFaultSource.cpp(57) : assertion failed:\n"
              L"    Function:  IEventListener_PageFault::DispatchEvent\n"
              L"    Thread:    Main/UI\n"
              L"    Condition: source != nullptr\n"
              L"    Message:   Don't call me, damnit.  Use DispatchException instead.\n");

    // Each null pointer drops its whole line, while the thread line stays, so this site gives two
    // lines in all.
    const AssertionSite bare{L"x.cpp", nullptr, nullptr, 3};
    EXPECT_EQ(AssertionSite::BuildReport(bare, nullptr), L"x.cpp(3) : assertion failed:\n"
                                                         L"    Thread:    Main/UI\n");

    // A UTF-8 function name and a message with format characters come out as they are.
    const AssertionSite named{L"y.cpp", "Gr\xc3\xbc\xc3\x9f::e", nullptr, 9};
    EXPECT_EQ(AssertionSite::BuildReport(named, L"100% %s"), L"y.cpp(9) : assertion failed:\n"
                                                             L"    Function:  Gr\u00fc\u00df::e\n"
                                                             L"    Thread:    Main/UI\n"
                                                             L"    Message:   100% %s\n");
}

TEST(AssertionReportText, TheThreadLineNamesTheAssertingThread)
{
    const AssertionSite site{L"z.cpp", nullptr, nullptr, 1};
    wxString fromOther, fromThread;
    // The lambdas write to locals by reference, so the comparisons below rely on join and Block
    // returning after those writes are done.
    std::thread other([&] { fromOther = AssertionSite::BuildReport(site, nullptr); });
    other.join();
    ScriptedThread thread(L"EE Core",
                          [&](ScriptedThread&) { fromThread = AssertionSite::BuildReport(site, nullptr); });
    thread.Start();
    thread.Block();
    EXPECT_EQ(fromOther, L"z.cpp(1) : assertion failed:\n    Thread:    Unknown\n");
    EXPECT_EQ(fromThread, L"z.cpp(1) : assertion failed:\n    Thread:    EE Core\n");
}

TEST(AssertionReportText, TheQualifiedNameIsTakenOutOfTheFullSignature)
{
    struct NameCase {
        const char* signature;
        const char* name;
    };
    // The rows hold what makes the name hard to cut out: return types with spaces and commas
    // inside angle brackets, parameters with parentheses of their own, a trailing const or with
    // clause, and operator(), whose first parentheses belong to the name.
    const NameCase cases[] = {
        {"IEventListener_PageFault::DispatchEvent", "IEventListener_PageFault::DispatchEvent"},
        {"void vtlbMapHandler(int, u32, u32)", "vtlbMapHandler"},
        {"static wxString AssertionSite::BuildReport(const AssertionSite&, const wchar_t*)",
         "AssertionSite::BuildReport"},
        {"bool Threading::koThread::Block(const wxTimeSpan&) const", "Threading::koThread::Block"},
        {"const char* Names::Get(int)", "Names::Get"},
        {"std::map<int, std::vector<char> > Tables::Build(std::function<void(int)>)", "Tables::Build"},
        {"T Box<T>::Get() const [with T = int]", "Box<T>::Get"},
        {"void {anonymous}::helper()", "{anonymous}::helper"},
        {"int main()", "main"},
        {"void Functor::operator()(int)", "Functor::operator()"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(AssertionSite::QualifiedName(c.signature), c.name) << c.signature;
    EXPECT_EQ(AssertionSite::QualifiedName(nullptr), "");
}

// The assertion stands three lines below this one. A line added between them, even a comment,
// breaks the line number check in the next test.
const int checkedValueAssertLine = __LINE__ + 3;
int checkedValue(int value)
{
    if (!pxAssertMsg(value >= 0, "negative values are clamped")) return 0;
    return value;
}

TEST_F(AssertionReports, AFailedCheckReachesTheHandlerAndExecutionGoesOn)
{
    EXPECT_EQ(checkedValue(5), 5);
    EXPECT_TRUE(reports.empty());

    // -1 fails value >= 0; the handler returns false, the check itself yields false, and the early
    // return gives 0.
    EXPECT_EQ(checkedValue(-1), 0);
    ASSERT_EQ(reports.size(), 1u);
    const Report& report = reports[0];
    EXPECT_NE(report.file.find(L"AssertionsTest.cpp"), std::wstring::npos);
    // The name arrives already cut to its qualified form, without return type and parameters. The
    // braces around anonymous are GCC's spelling of an unnamed namespace.
    EXPECT_EQ(report.function, "{anonymous}::checkedValue");
    EXPECT_EQ(report.condition, L"value >= 0");
    EXPECT_EQ(report.line, checkedValueAssertLine);
    EXPECT_EQ(report.message, L"negative values are clamped");
    EXPECT_EQ(report.thread, L"Main/UI");

    pxAssert(1 + 1 == 3);
    pxFail("unreachable branch");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].condition, L"1 + 1 == 3");
    EXPECT_FALSE(reports[1].hasMessage);
    EXPECT_FALSE(reports[2].hasCondition);
    EXPECT_EQ(reports[2].message, L"unreachable branch");
}

TEST_F(AssertionReports, TheDefaultHandlerReportsAndCarriesOn)
{
    const AssertionSite site{L"d.cpp", "f", L"x", 1};
    EXPECT_FALSE(defaultAssertHandler(site, L"message"));
    // A null handler has to leave checks usable: the expression still yields false and the test
    // goes on.
    assertionHandler = nullptr;
    EXPECT_FALSE(pxAssert(false));
    assertionHandler = defaultAssertHandler;
    EXPECT_FALSE(pxAssertMsg(false, "with a message"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AssertionReports, TwoNestedReportsAreMadeAndAThirdIsDropped)
{
    int depth = 0;
    // The first report raises the second and the second raises the third, which is dropped before
    // the handler is called. Without that limit each call would raise another one without end.
    insideHandler = [&] {
        ++depth;
        pxAssertMsg(false, depth == 1 ? "second" : "third");
        return false;
    };
    pxAssertMsg(false, "first");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, L"first");
    EXPECT_EQ(reports[1].message, L"second");

    // The depth is back to nothing afterwards.
    insideHandler = nullptr;
    pxAssertMsg(false, "later");
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(AssertionReports, TheDepthIsCountedPerThread)
{
    int calls = 0;
    // Starts at -1, so that a branch that was not reached differs from a count of zero.
    int otherReported = -1;
    // The outer report is call 1 and raises the nested one, call 2, which starts a thread whose
    // report is call 3 and ends the chain. If the depth were shared between threads, that third
    // report would be dropped and otherReported would be 0.
    insideHandler = [&] {
        ++calls;
        if (calls == 1) {
            pxAssertMsg(false, "nested");
        } else if (calls == 2) {
            // Two deep here; another thread's report is not held back by that.
            const size_t before = reports.size();
            std::thread other([] { pxAssertMsg(false, "other"); });
            other.join();
            otherReported = static_cast<int>(reports.size() - before);
        }
        return false;
    };
    pxAssertMsg(false, "outer");
    EXPECT_EQ(otherReported, 1);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].thread, L"Unknown");
}

TEST_F(AssertionReports, AHandlerThatAsksForTheDebuggerStopsAtTheCheck)
{
    // This style runs the statement in a newly started copy of the test program, where a plain
    // fork could inherit locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler's true makes the check raise SIGTRAP in the child process. The exit call is
    // reached just when no trap came, and then the expected signal is missing and the test fails.
    EXPECT_EXIT(
        {
            insideHandler = [] { return true; };
            pxAssertMsg(false, "break here");
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTRAP), "");
}

} // namespace
