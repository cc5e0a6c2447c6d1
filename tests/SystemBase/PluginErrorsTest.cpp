/*
 * Checks the messages that plugin failures carry: a stored text may hold a %s, which is replaced
 * by the plugin's name when the text is read. The table from textCases is used twice, once on the
 * exceptions as built and once on copies that are rethrown, so a new row is covered by both.
 * Separate tests cover the replacement rule, access to the stored text, MakeStoredCopy and stream
 * names.
 */
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/Utilities/ExceptionTextCases.h"

#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginErrors.h"

namespace
{

using namespace Exception;

// Chained setters keep the constructed class as the static type.
static_assert(
    std::is_same_v<decltype(ThawPluginFailure(0).AssignStreamName(wxString())), ThawPluginFailure&>);
// If a setter returned a base reference, a chained throw or copy would slice the exception to that
// base, and handlers for the derived class would miss it.
static_assert(std::is_same_v<decltype(PluginLoadError(0).AssignStreamName("n")), PluginLoadError&>);
static_assert(std::is_same_v<decltype(PluginLoadError(0).SetUserText(L"u")), PluginLoadError&>);

using namespace ExceptionTextCases;

// No locale is installed in the test program, so every translated text is its English self.
std::vector<TextCase> textCases()
{
    // Each row gives a label, the exception, its diagnostic text and its user text. The freeze and
    // thaw failures ignore a stored diagnostic and leave %s in the user text as it is, while the
    // PluginError family puts the name into both. PluginLoadError also appends the file name, even
    // to an empty user text.
    return {
        {"ThawPluginFailure: empty user text stays empty", make(ThawPluginFailure(PluginId_SPU2)),
         L"SPU2 plugin returned an error while loading the state.\n\n", L""},
        {"ThawPluginFailure: fixed diagnostic, stored user text",
         make(ThawPluginFailure(PluginId_CDVD)
                  .SetDiagnosticText(L"ignored")
                  .SetUserText(L"bad %s")
                  .AssignStreamName("x.p2s")),
         L"CDVD plugin returned an error while loading the state.\n\n", L"bad %s"},

        {"PluginError: default diagnostic, empty user text", make(PluginError(PluginId_GS)),
         L"Generic plugin error!", L""},
        {"PluginError: both texts get the name",
         make(PluginError(PluginId_DEV9).SetDiagnosticText(L"%s died").SetUserText(L"The %s plugin died")),
         L"DEV9 died", L"The DEV9 plugin died"},
        {"PluginLoadError: empty user text still gets the file name",
         make(PluginLoadError(PluginId_PAD).AssignStreamName("libpad.so")),
         L"Generic plugin error!\n\nlibpad.so", L"\n\nlibpad.so"},
        {"PluginLoadError: name and file in both texts",
         make(PluginLoadError(PluginId_USB)
                  .SetDiagnosticText(L"%s: missing entry")
                  .SetUserText(L"%s plugin is broken")
                  .AssignStreamName(L"usb.so")),
         L"USB: missing entry\n\nusb.so", L"USB plugin is broken\n\nusb.so"},
        {"PluginInitError", make(PluginInitError(PluginId_GS)), L"GS plugin initialization failed!",
         L"GS plugin failed to initialize.  Your system may have insufficient memory or resources needed."},
        {"PluginOpenError for id 2", make(PluginOpenError(2)), L"SPU2 plugin failed to open!",
         L"SPU2 plugin failed to open.  Your computer may have insufficient resources, or incompatible "
         L"hardware/drivers."},
        {"FreezePluginFailure: empty user text stays empty", make(FreezePluginFailure(PluginId_FW)),
         L"FW plugin returned an error while saving the state.\n\n", L""},
        {"FreezePluginFailure: fixed diagnostic, stored user text",
         make(FreezePluginFailure(PluginId_FW).SetDiagnosticText(L"ignored").SetUserText(L"u")),
         L"FW plugin returned an error while saving the state.\n\n", L"u"},
    };
}

TEST(PluginErrorTexts, EveryClassNamesItsPlugin)
{
    expectComposedTexts(textCases());
}

TEST(PluginErrorTexts, CopiesRethrowAsTheirMostDerivedClassWithTheSameTexts)
{
    // Copying through a base class could lose the derived type or its texts; the same table guards
    // against both.
    expectCopiesRethrowTheSame(textCases());
}

TEST(PluginErrorTexts, NameReplacesOnlyTheFirstPercentSAndOtherPercentsStay)
{
    struct Case {
        const wchar_t* stored;
        const wchar_t* composed;
    };
    // The stored text is not treated as a printf format: %d and %% come through unchanged, and a
    // second %s stays. This keeps a stray percent sign in a message harmless.
    const Case cases[] = {
        {L"100% %s", L"100% GS"},
        {L"%s and %s", L"GS and %s"},
        {L"%d%% of %s", L"%d%% of GS"},
        {L"no placeholder", L"no placeholder"},
        {L"%s", L"GS"},
        {L"ends in %", L"ends in %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wxString(c.stored).ToStdString());
        // The setters return a reference to the temporary, so the result is copied into a value
        // here. A reference would dangle after this statement.
        const PluginError plugin = PluginError(PluginId_GS).SetDiagnosticText(c.stored).SetUserText(c.stored);
        EXPECT_EQ(plugin.DiagnosticText(), c.composed);
        EXPECT_EQ(plugin.UserText(), c.composed);
    }
}

TEST(PluginErrorTexts, ReadAccessGivesTheStoredTextsUncomposed)
{
    const PluginOpenError error(PluginId_PAD);
    // DiagMsg gives the text with its placeholder, and DiagnosticText composes the final one from
    // it.
    EXPECT_EQ(error.DiagMsg(), L"%s plugin failed to open!");
    EXPECT_EQ(error.DiagnosticText(), L"PAD plugin failed to open!");
}

TEST(MakeStoredCopy, CopiesTheFailureWhenItCan)
{
    // The copy comes back for the caller to own, so the unique_ptr deletes it through
    // BaseException.
    const std::unique_ptr<BaseException> stored(MakeStoredCopy(PluginOpenError(PluginId_CDVD)));
    ASSERT_NE(stored, nullptr);
    // Applied to a dereferenced pointer, typeid gives the dynamic type, which shows that the copy
    // was not sliced. It would throw on null, hence the assertion before it.
    EXPECT_EQ(typeid(*stored), typeid(PluginOpenError));
    EXPECT_EQ(stored->DiagnosticText(), L"CDVD plugin failed to open!");
}

TEST(PluginErrorTexts, StreamNamesFromUtf8AreConverted)
{
    // The bytes c3 a9 are one character in UTF-8, U+00E9. Converting byte by byte would give two
    // characters instead.
    EXPECT_EQ(PluginLoadError(PluginId_GS).AssignStreamName("gs\xc3\xa9.so").StreamName(), L"gs\u00e9.so");
}

} // namespace
