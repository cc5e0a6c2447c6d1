/*
 * Checks a block copy, a compare, a clear and a hash at the sizes where their handling changes. A
 * computed pattern supplies the bytes for the copy and the compare, and guard bytes next to a
 * destination show a write outside it. The compare looks at whole 8-byte units, so its cases also
 * fix that a difference behind the last unit goes unnoticed. The hash is held against stored
 * results.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/MemcpyFast.h"

namespace
{

// Bytes around every destination that must come out untouched.
constexpr size_t guardBytes = 64;
constexpr u8 guardValue = 0xCC;

// Multiplying by the odd 7 gives 256 neighbouring bytes different values before they repeat, and i
// >> 8 moves each further run of 256 on by one: byte 0 is 1, byte 1 is 8, byte 256 is 2. A block
// copied from a slightly wrong place therefore does not match.
std::vector<u8> patternOf(size_t size)
{
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 7 + 1 + (i >> 8));
    return bytes;
}

TEST(FastMemCopy, CopiesExactlyTheBytesAtEveryDestinationAlignment)
{
    // Below 64 (words and bytes only), the first block, a block plus a tail, the last cached
    // size and the first non-temporal one (2048 after alignment needs 32 blocks), and a large
    // copy.
    const size_t sizes[] = {0, 1, 63, 64, 65, 2047, 2048, 2048 + 7, 100000};
    for (size_t size : sizes) {
        // The 8 extra bytes make room for the source offset of 3, so the copy stays inside the
        // vector.
        const std::vector<u8> source = patternOf(size + 8);
        for (size_t destAlign = 0; destAlign < 8; ++destAlign) {
            for (size_t srcAlign : {0u, 3u}) {
                SCOPED_TRACE(testing::Message() << "size " << size << ", destination alignment " << destAlign
                                                << ", source offset " << srcAlign);
                // Static storage keeps these 100000 and more bytes off the stack, but also keeps
                // the last round's content, hence the fill before each copy. The 16 bytes beyond
                // the two guards absorb the shift of up to 7. As the array is aligned to 16 and
                // the guard is 64 long, destAlign is the true misalignment.
                alignas(16) static u8 dest[100000 + 2 * guardBytes + 16];
                std::memset(dest, guardValue, sizeof(dest));
                u8* to = dest + guardBytes + destAlign;
                fastMemCopy(to, source.data() + srcAlign, size);

                EXPECT_EQ(0, std::memcmp(to, source.data() + srcAlign, size));
                for (u8* p = dest; p < to; ++p)
                    ASSERT_EQ(guardValue, *p) << "byte before the copy at " << (to - p);
                for (u8* p = to + size; p < to + size + guardBytes; ++p)
                    ASSERT_EQ(guardValue, *p) << "byte after the copy at " << (p - to - size);
            }
        }
    }
}

struct CompareCase {
    const char* why;
    size_t size;
    // An index into the block that may lie at or past size, as in the case of size 4 with byte 4
    // changed.
    int differingByte; // -1: identical blocks
    u8 flip;
    // True stands for different blocks, in the sense of a non-zero memcmp.
    bool differ;
};

TEST(FastMemCompare, AnswersWhetherTheWholeUnitsDiffer)
{
    const CompareCase cases[] = {
        {"equal 40-byte blocks", 40, -1, 0, false},
        {"the last byte of a 40-byte block (the 8-byte remainder)", 40, 39, 0x01, true},
        {"size below 8 looks at nothing", 4, 4, 0x01, false},
        {"a byte past the last whole unit is not looked at", 36, 35, 0x01, false},
        {"the last byte of the first 32", 32, 31, 0x80, true},
        {"inside a 64-byte step", 160, 100, 0x40, true},
        {"the 32-byte step after the 64-byte ones", 128, 120, 0x02, true},
        {"a 24-byte remainder", 56, 50, 0x10, true},
        {"a 16-byte remainder", 16, 8, 0x01, true},
        {"the very first byte of a large block", 4096, 0, 0x01, true},
        {"the top bit of a lane", 8, 3, 0x80, true},
        {"equal large blocks", 4096, -1, 0, false},
        {"nothing at all", 0, -1, 0, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Eight bytes more than the size, so that a byte past the compared part can be changed and
        // the empty case still has memory behind its pointers.
        std::vector<u8> a = patternOf(c.size + 8);
        std::vector<u8> b = a;
        if (c.differingByte >= 0) b[c.differingByte] ^= c.flip;
        EXPECT_EQ(c.differ, fastMemCompare(a.data(), b.data(), c.size));
    }
}

TEST(FastMemCompare, EveryDifferingPositionInsideTheUnitsIsFound)
{
    for (size_t size : {8u, 32u, 40u, 96u, 200u, 232u}) {
        const std::vector<u8> a = patternOf(size + 8);
        // The positions run 8 bytes past the size. For 40, a change at 0 to 39 must be found and
        // one at 40 to 47 must not. The sizes are multiples of 8, so the mask below leaves them as
        // they are.
        for (size_t at = 0; at < size + 8; ++at) {
            std::vector<u8> b = a;
            b[at] ^= 0x20;
            EXPECT_EQ(at < (size & ~size_t(7)), fastMemCompare(a.data(), b.data(), size))
                << "size " << size << ", differing byte " << at;
        }
    }
}

TEST(ZeroMemorySse, ClearsExactlyTheGivenBytes)
{
    // Units below one round of eight, exactly one round, and a round plus one unit.
    for (size_t size : {16u, 112u, 128u, 144u, 272u, 1024u}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        // Holds the largest size in the list plus a full guard; a larger size needs a larger
        // block.
        alignas(16) u8 block[1024 + guardBytes];
        std::memset(block, 0xAA, sizeof(block));
        zeroMemorySse(size, block);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(0, block[i]) << "byte " << i;
        for (size_t i = size; i < size + guardBytes && i < sizeof(block); ++i)
            ASSERT_EQ(0xAA, block[i]) << "byte " << i << " past the end";
    }
}

struct HashCase {
    std::vector<u8> data;
    u32 hash; // from an independent implementation of the published algorithm
};

TEST(ComputeSuperFastHash, MatchesThePublishedAlgorithm)
{
    std::vector<u8> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<u8>(i);
    // Leaves out the terminating zero: "abc" becomes three bytes.
    auto text = [](const char* s) { return std::vector<u8>(s, s + std::strlen(s)); };

    const HashCase cases[] = {
        {text("a"), 0x115EA782},           // 1-byte tail
        {text("ab"), 0x516B8B44},          // 2-byte tail
        {text("abc"), 0xD2BE198A},         // 3-byte tail
        {text("abcd"), 0xDAD8B8DB},        // one whole step
        {text("hello world"), 0xA68C6882}, // steps and a 3-byte tail
        {{0x80}, 0xF30533C4},              // the single tail byte is signed
        {{0xFF, 0xFE, 0xFD}, 0x547A507E},  // the third tail byte is signed
        {{0x01, 0x02, 0xF0}, 0x29941A65},
        {text("The quick brown fox jumps over the lazy dog"), 0x05BF7CE3},
        {all, 0xE4EEF917},
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(c.hash, computeSuperFastHash(c.data.data(), static_cast<int>(c.data.size())))
            << "length " << c.data.size();
}

TEST(ComputeSuperFastHash, NothingToHashGivesZero)
{
    const u8 byte = 'a';
    // A null pointer gives 0 even with a length of 4, and a valid pointer gives 0 for a length of
    // zero or less.
    EXPECT_EQ(0u, computeSuperFastHash(nullptr, 4));
    EXPECT_EQ(0u, computeSuperFastHash(&byte, 0));
    EXPECT_EQ(0u, computeSuperFastHash(&byte, -1));
}

} // namespace
