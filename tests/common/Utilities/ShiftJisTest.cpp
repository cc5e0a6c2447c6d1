/*
 * Checks the Shift-JIS decoder against hand-written cases, against the rules for its byte classes,
 * and against the C library's iconv. The hand-written cases cover what the decoder decides for
 * itself: undefined pairs, cut-off lead bytes, and a few mappings that the iconv comparison skips.
 * Iconv is then used in both directions: it decodes each pair to check the tables, and it encodes
 * whole sentences that the decoder must turn back into the original text.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "Utilities/ShiftJis.h"

namespace
{

// Turns text into code point numbers, so that expectations can name unprintable characters and a
// mismatch prints as numbers.
std::vector<u32> codes(const wxString& text)
{
    std::vector<u32> result;
    for (wxUniChar c : text)
        result.push_back(c.GetValue());
    return result;
}

struct ConversionCase {
    // A std::string, because some cases contain zero bytes. Those pass an explicit length, as a
    // plain literal would end at the first zero.
    std::string bytes;
    int count; // -1: the terminated form
    std::vector<u32> expected;
    const char* why;
};

TEST(ShiftJis, EdgeCases)
{
    const u32 undef = shiftJisUndefined;
    // An undefined pair uses up both its bytes and gives one mark: 81 FD 81 FF yields two marks,
    // not four. A byte that is no lead byte stands alone, so F0 40 yields two characters.
    const ConversionCase cases[] = {
        {"\x83\x5B", -1, {0x30BC}, "katakana ZE"},
        {"\x81\x5B", -1, {0x30FC}, "prolonged sound mark"},
        {"\x82\xA0", -1, {0x3042}, "hiragana A"},
        {"\x5C\x7E", -1, {0x00A5, 0x203E}, "JIS X 0201 yen sign and overline"},
        {"AZ az 09", -1, {'A', 'Z', ' ', 'a', 'z', ' ', '0', '9'}, "ASCII letters stay"},
        {"\xA1\xB1\xDF", -1, {0xFF61, 0xFF71, 0xFF9F}, "half-width katakana"},
        {"\x80\xA0\xFF", -1, {0x0080, 0x00A0, 0x00FF}, "bytes without a table stand for themselves"},
        {"\xF0\x40", -1, {0x00F0, 0x0040}, "0xF0 is no lead byte"},
        {"\x85\x40\x87\x40", -1, {0x0085, 0x0040, 0x0087, 0x0040}, "rows 9 to 15 are not lead bytes"},
        {"\x81\x5C\x81\x5F\x81\xAD", -1, {0x2014, 0x005C, 0xFF07}, "the three fixed choices"},
        {"\x81\x20", -1, {undef}, "trail byte below 0x40"},
        {"\x81\x7F", -1, {undef}, "trail byte 0x7F"},
        {"\x81\xFD\x81\xFF", -1, {undef, undef}, "trail bytes above 0xFC"},
        {"\x81\xAE\x84\xBF", -1, {undef, undef}, "gaps inside rows"},
        {"A\x83", -1, {'A', undef}, "a lead byte before the terminator"},
        {std::string("\x41\x42\x83\x5B", 4), 3, {'A', 'B', undef}, "a lead byte cut off by the count"},
        {std::string("\x83\x5B", 2), 2, {0x30BC}, "the count covers the pair"},
        {std::string("AB\0CD", 5), 5, {'A', 'B'}, "a zero byte ends the counted form too"},
        {std::string("\x83\0A", 3), 3, {undef}, "a zero trail byte within the count"},
        {"ABC", 0, {}, "nothing counted"},
    };
    for (const ConversionCase& c : cases) {
        const wxString text =
            c.count < 0 ? shiftJisToWide(c.bytes.c_str()) : shiftJisToWideN(c.count, c.bytes.data());
        EXPECT_EQ(codes(text), c.expected) << c.why;
    }
}

TEST(ShiftJis, CountedFormReadsNoBytePastTheCount)
{
    // The byte after the count would make a valid pair; a guard after it proves it is not used.
    const char bytes[] = {'x', '\x83', '\x5B', 0};
    // The count covers 'x' and the lead byte 0x83. Reading on to 0x5B would give 0x30BC in place
    // of the undefined mark.
    EXPECT_EQ(codes(shiftJisToWideN(2, bytes)), (std::vector<u32>{'x', shiftJisUndefined}));
    // Counts from guest programs may be huge; only the text's own end matters then.
    EXPECT_EQ(codes(shiftJisToWideN(0x7FFFFFFF, "ok")), (std::vector<u32>{'o', 'k'}));
    EXPECT_TRUE(shiftJisToWide(nullptr).empty());
}

TEST(ShiftJis, ByteClassesFollowTheEncoding)
{
    for (unsigned b = 0; b < 256; ++b) {
        const bool single = b <= 0x7F || (b >= 0xA1 && b <= 0xDF);
        const bool lead = (b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA);
        // What is neither single nor lead stands for itself, for example 0x80, 0x85 or 0xA0.
        const unsigned expected = single ? ShiftJis_SingleByte : lead ? ShiftJis_LeadByte : ShiftJis_AsIs;
        EXPECT_EQ(shiftJisByteClass[b], expected) << std::hex << b;
        // The class table and the pointer table must agree: a lead byte without a table would
        // leave the decoder a null pointer, and a table elsewhere would have no use.
        EXPECT_EQ(shiftJisDoubleByte[b] != nullptr, lead) << std::hex << b;
    }
}

class Iconv
{
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid()) iconv_close(m_cd);
    }
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // False when the converter rejects the input or leaves part of it.
    bool convert(const std::string& in, std::string& out)
    {
        // Null arguments put the converter back into its initial state, so a rejected input cannot
        // affect the next one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a pointer to non-const input and advances it, so it works on a copy.
        std::string input = in;
        // Output that does not fit makes iconv fail, and convert then returns false, so this
        // bounds the length of the texts that can be tested.
        char buffer[1024];
        char* inPtr = &input[0];
        size_t inLeft = input.size();
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        // The length is what was used of the buffer. UTF-32 text contains zero bytes, so it cannot
        // be found by looking for a terminator.
        out.assign(buffer, sizeof(buffer) - outLeft);
        return true;
    }

private:
    iconv_t m_cd;
};

TEST(ShiftJis, DoubleByteTablesAgreeWithIconv)
{
    // Naming the byte order keeps iconv from writing a byte order mark, so one character is
    // exactly four bytes.
    Iconv decoder("UTF-32LE", "SHIFT_JIS");
    ASSERT_TRUE(decoder.valid());
    for (unsigned lead = 0x81; lead <= 0xEA; ++lead) {
        const u16* table = shiftJisDoubleByte[lead];
        if (!table) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            if (lead == 0x81 && (trail == 0x5C || trail == 0x5F || trail == 0xAD))
                continue; // the fixed choices, tested above
            u32 expected = shiftJisUndefined;
            std::string decoded;
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            // Expected stays undefined unless iconv yields exactly one character. Trail bytes
            // below 0x40 are not put to iconv at all, since they cannot complete a pair.
            if (trail >= 0x40 && decoder.convert(pair, decoded) && decoded.size() == 4)
                memcpy(&expected, decoded.data(), 4);
            EXPECT_EQ(table[trail], expected) << std::hex << lead << " " << trail;
        }
    }
}

TEST(ShiftJis, SentencesAgreeWithIconv)
{
    // Encoded by the C library's converter; each must come back as the text it was made from.
    const wchar_t* sentences[] = {
        L"こんにちは、世界！",       L"メモリーカードが挿入されていません。",
        L"表示ソフト能力予定",  // trail bytes equal to the backslash code
        L"ﾃﾞｰﾀをﾛｰﾄﾞ中... 50%", // half-width katakana among ASCII
        L"第１章「始まり」　ＰＳ２",
        L"価格は\u00A5１０００です", // the single-byte yen sign
        L"漢字の変換：熙凜",         // the last row
    };
    Iconv encoder("SHIFT_JIS", "UTF-32LE");
    ASSERT_TRUE(encoder.valid());
    for (const wchar_t* sentence : sentences) {
        const std::wstring wide(sentence);
        std::string utf32;
        // wchar_t has four bytes on Linux, so its bytes are the UTF-32LE input on a little-endian
        // machine.
        for (wchar_t c : wide)
            utf32.append(reinterpret_cast<const char*>(&c), 4);
        std::string bytes;
        ASSERT_TRUE(encoder.convert(utf32, bytes)) << wxString(sentence).utf8_str();
        EXPECT_EQ(shiftJisToWide(bytes.c_str()).ToStdWstring(), wide) << wxString(sentence).utf8_str();
        EXPECT_EQ(shiftJisToWideN(bytes.size(), bytes.data()).ToStdWstring(), wide);
    }
}

} // namespace
