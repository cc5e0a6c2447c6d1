/*
 * Checks the GUI translation functions against wxWidgets with message catalogues made up in
 * memory. A test describes its messages as a map; buildCatalogue turns that into a binary image,
 * MemoryLoader serves the image, and installLocale makes a wxLocale active and adds the catalogue
 * through the loader. The locale is process-wide state, so one has to be dropped before the next
 * is set up, both between tests and between the cases of one test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "Utilities/Translation.h"

namespace
{
// Ordered by key, as the catalogue format wants its table of original strings sorted for lookup.
typedef std::map<std::string, std::string> Messages;

void putWord(std::string& image, size_t offset, u32 word)
{
    std::memcpy(&image[offset], &word, sizeof(word));
}

// A little-endian message catalogue image: header, the two string tables, then the strings.
// The entry for the empty string is the catalogue header, which names the encoding.
std::string buildCatalogue(Messages messages)
{
    messages[""] = "Content-Type: text/plain; charset=UTF-8\n";
    const u32 count = messages.size();
    // Each table entry is 8 bytes, a length and an offset. With three entries the originals start
    // at 28, the translations at 52 and the strings at 76.
    const u32 originals = 28, translations = originals + 8 * count;
    std::string image(translations + 8 * count, '\0');
    putWord(image, 0, 0x950412de);
    putWord(image, 8, count);
    putWord(image, 12, originals);
    putWord(image, 16, translations);
    putWord(image, 20, 0);
    putWord(image, 24, image.size());

    u32 index = 0;
    for (const auto& [original, translated] : messages) {
        putWord(image, originals + 8 * index, original.size());
        // The image's size before the append is the offset at which the string will start. Lengths
        // leave out the terminator: "Cancel" is entered as 6 and takes up 7 bytes.
        putWord(image, originals + 8 * index + 4, image.size());
        image += original;
        image += '\0';
        putWord(image, translations + 8 * index, translated.size());
        putWord(image, translations + 8 * index + 4, image.size());
        image += translated;
        image += '\0';
        ++index;
    }
    return image;
}

// Serves one in-memory catalogue for whatever language is asked, so no installed system
// locale or catalogue file is needed.
class MemoryLoader : public wxTranslationsLoader
{
public:
    MemoryLoader(const wxString& language, const Messages& messages)
        : m_language(language), m_image(buildCatalogue(messages))
    {
    }

    // The buffer is non-owned: the catalogue's bytes stay in m_image, which mustn't change or go
    // away while the catalogue is in use.
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
    {
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_image.data(), m_image.size()), domain);
    }

    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString languages;
        languages.push_back(m_language);
        return languages;
    }

private:
    wxString m_language;
    std::string m_image;
};

const wchar_t* const noticeId = L"!Notice:PsxDisc";
const wchar_t* const noticeEnglish = L"This is a disc of the earlier console.";
// Split after each \xA9 because a hex escape takes in every hex digit that follows, and the next
// letters, c and d, are such digits.
const char* const noticeFrench = "C'est un disque de la console pr\xC3\xA9"
                                 "c\xC3\xA9"
                                 "dente.";

class TranslationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(wxGetLocale(), nullptr) << "a locale leaked from another test"; }

    // The C library locale for the language is usually not installed; the toolkit then warns
    // but keeps the locale object, which is all the lookups need.
    void installLocale(int language, const Messages& messages)
    {
        wxLogNull quiet;
        m_locale.reset(new wxLocale(language, wxLOCALE_DONT_LOAD_DEFAULT));
        ASSERT_EQ(wxGetLocale(), m_locale.get());
        ASSERT_EQ(m_locale->GetLanguage(), language);
        wxTranslations* translations = wxTranslations::Get();
        ASSERT_NE(translations, nullptr);
        // The loader has to be set first, since AddCatalog asks it for the data. wxTranslations
        // takes over the loader passed to SetLoader, so nobody deletes it here.
        translations->SetLoader(new MemoryLoader(m_locale->GetCanonicalName(), messages));
        ASSERT_TRUE(translations->AddCatalog(L"ludra"));
    }

    void TearDown() override { m_locale.reset(); }

    // Declared before the locale, so it is built first and destroyed last; the locale needs a
    // started toolkit.
    wxInitializer m_toolkit;
    std::unique_ptr<wxLocale> m_locale;
};

TEST_F(TranslationTest, WithoutLocaleInputsComeBack)
{
    EXPECT_EQ(guiTranslate(L"Cancel"), L"Cancel");
    EXPECT_EQ(guiTranslateLongText(noticeId, noticeEnglish), noticeEnglish);
}

struct LongTextCase {
    int language;
    bool catalogueHasId;
    bool expectTranslation;
    const char* why;
};

TEST_F(TranslationTest, LongTextChoosesTranslationOrEnglish)
{
    const LongTextCase cases[] = {
        {wxLANGUAGE_ENGLISH_US, true, false, "U.S. English never consults the catalogue"},
        {wxLANGUAGE_ENGLISH, true, false, "plain English never consults the catalogue"},
        {wxLANGUAGE_ENGLISH_UK, true, true, "other English variants do"},
        {wxLANGUAGE_FRENCH, false, false, "missing entry gives the English, not the identifier"},
        {wxLANGUAGE_FRENCH, true, true, "entry present"},
    };
    for (const LongTextCase& c : cases) {
        Messages messages = {{"Cancel", "Annuler"}};
        if (c.catalogueHasId) messages[wxString(noticeId).ToStdString()] = noticeFrench;
        ASSERT_NO_FATAL_FAILURE(installLocale(c.language, messages));
        // The catalogue is in effect in every case; only the long-text rules differ.
        EXPECT_EQ(guiTranslate(L"Cancel"), L"Annuler") << c.why;
        const wxString expected =
            c.expectTranslation ? wxString::FromUTF8(noticeFrench) : wxString(noticeEnglish);
        EXPECT_EQ(guiTranslateLongText(noticeId, noticeEnglish), expected) << c.why;
        // Drops this case's locale before the next is made. Otherwise installLocale would
        // construct the new one while the old was still active and destroy the old one afterwards.
        m_locale.reset();
    }
}

TEST_F(TranslationTest, ShortTextIsItsOwnKey)
{
    ASSERT_NO_FATAL_FAILURE(
        installLocale(wxLANGUAGE_FRENCH, {{"Cancel", "Annuler"}, {"Delete", "Supprimer"}}));
    EXPECT_EQ(guiTranslate(L"Cancel"), L"Annuler");
    EXPECT_EQ(guiTranslate(L"Delete"), L"Supprimer");
    EXPECT_EQ(guiTranslate(L"Apply"), L"Apply");
}
} // namespace
