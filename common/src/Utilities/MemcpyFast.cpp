/*
 * Copies, compares, clears and hashes blocks of memory. The copy aligns its destination, runs one
 * of two 64-byte assembly loops chosen by size, and finishes the tail in small steps. Copy and
 * compare use MMX registers, which share their state with the x87 unit; the helpers leave that
 * state dirty, and the public functions reset it before they return. Clearing uses SSE2 and the
 * hash plain integers, so neither needs the reset.
 */
#include "Utilities/MemcpyFast.h"

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

namespace
{

// The source is read this far ahead of the block being copied: far enough for the line to
// arrive before it is needed, near enough not to be evicted again.
constexpr int copyPrefetchDistance = 568;
// From this many 64-byte blocks on, stores bypass the cache so that a large guest-memory copy
// does not evict the emulator's working set.
constexpr size_t nonTemporalBlocks = 32;

// Copies whole 64-byte blocks with eight MMX registers; dest is 8-byte aligned.
void copyBlocksCached(u8* dest, const u8* src, size_t blocks)
{
    // The count is tested at the bottom of the loop, so blocks must be at least 1: a zero would
    // wrap to 4294967295 and the copy would run on. The prefetch may point past the source's end,
    // which does not fault.
    asm volatile("1:\n\t"
                 "prefetchnta %c[ahead](%[s])\n\t"
                 "movq 0(%[s]), %%mm0\n\t"
                 "movq 8(%[s]), %%mm1\n\t"
                 "movq 16(%[s]), %%mm2\n\t"
                 "movq 24(%[s]), %%mm3\n\t"
                 "movq 32(%[s]), %%mm4\n\t"
                 "movq 40(%[s]), %%mm5\n\t"
                 "movq 48(%[s]), %%mm6\n\t"
                 "movq 56(%[s]), %%mm7\n\t"
                 "movq %%mm0, 0(%[d])\n\t"
                 "movq %%mm1, 8(%[d])\n\t"
                 "movq %%mm2, 16(%[d])\n\t"
                 "movq %%mm3, 24(%[d])\n\t"
                 "movq %%mm4, 32(%[d])\n\t"
                 "movq %%mm5, 40(%[d])\n\t"
                 "movq %%mm6, 48(%[d])\n\t"
                 "movq %%mm7, 56(%[d])\n\t"
                 "addl $64, %[s]\n\t"
                 "addl $64, %[d]\n\t"
                 "decl %[n]\n\t"
                 "jnz 1b\n\t"
                 : [s] "+r"(src), [d] "+r"(dest), [n] "+r"(blocks)
                 : [ahead] "i"(copyPrefetchDistance)
                 : "memory", "cc", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}

// Differs from the cached loop only in its movntq stores. These are weakly ordered, so the caller
// has to issue a store fence afterwards. Here too blocks must not be zero.
void copyBlocksNonTemporal(u8* dest, const u8* src, size_t blocks)
{
    asm volatile("1:\n\t"
                 "prefetchnta %c[ahead](%[s])\n\t"
                 "movq 0(%[s]), %%mm0\n\t"
                 "movq 8(%[s]), %%mm1\n\t"
                 "movq 16(%[s]), %%mm2\n\t"
                 "movq 24(%[s]), %%mm3\n\t"
                 "movq 32(%[s]), %%mm4\n\t"
                 "movq 40(%[s]), %%mm5\n\t"
                 "movq 48(%[s]), %%mm6\n\t"
                 "movq 56(%[s]), %%mm7\n\t"
                 "movntq %%mm0, 0(%[d])\n\t"
                 "movntq %%mm1, 8(%[d])\n\t"
                 "movntq %%mm2, 16(%[d])\n\t"
                 "movntq %%mm3, 24(%[d])\n\t"
                 "movntq %%mm4, 32(%[d])\n\t"
                 "movntq %%mm5, 40(%[d])\n\t"
                 "movntq %%mm6, 48(%[d])\n\t"
                 "movntq %%mm7, 56(%[d])\n\t"
                 "addl $64, %[s]\n\t"
                 "addl $64, %[d]\n\t"
                 "decl %[n]\n\t"
                 "jnz 1b\n\t"
                 : [s] "+r"(src), [d] "+r"(dest), [n] "+r"(blocks)
                 : [ahead] "i"(copyPrefetchDistance)
                 : "memory", "cc", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}

inline __m64 loadUnit(const u8* p)
{
    __m64 unit;
    // memcpy allows any alignment and breaks no aliasing rule.
    std::memcpy(&unit, p, sizeof(unit));
    return unit;
}

// True when the first `units` 8-byte units of a and b are equal (32-bit lanes compared).
inline bool unitsEqual(const u8* a, const u8* b, int units)
{
    __m64 same = _mm_cmpeq_pi32(loadUnit(a), loadUnit(b));
    for (int i = 1; i < units; ++i)
        same = _mm_and_si64(same, _mm_cmpeq_pi32(loadUnit(a + i * 8), loadUnit(b + i * 8)));
    // Equal lanes are all ones and the mask takes the top bit of each of the 8 bytes, so only full
    // equality gives 0xff. A difference in the low lane alone gives 0xf0.
    return _mm_movemask_pi8(same) == 0xff;
}

inline u32 get16bits(const u8* p)
{
    // Low byte first at any alignment: 0x34, 0x12 gives 0x1234.
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8);
}

// The published algorithm reads its single trailing byte through a signed char.
inline u32 signedByte(u8 byte)
{
    // Sign extension turns 0x80 into 0xffffff80; a plain widening would change the hash of such
    // data.
    return static_cast<u32>(static_cast<s32>(static_cast<s8>(byte)));
}

} // namespace

void fastMemCopy(void* dest, const void* src, size_t size)
{
    u8* d = static_cast<u8*>(dest);
    const u8* s = static_cast<const u8*>(src);

    if (size >= 64) {
        // Bytes to the next 8-byte boundary: an address ending in 5 needs 3, an aligned one 0.
        size_t lead = (8 - (reinterpret_cast<uptr>(d) & 7)) & 7;
        size -= lead;
        while (lead--)
            *d++ = *s++;

        // May be zero although size was at least 64: 64 bytes with a lead of 3 leave 61. The loops
        // cannot take a zero count, hence the check below.
        const size_t blocks = size / 64;
        if (blocks >= nonTemporalBlocks)
            copyBlocksNonTemporal(d, s, blocks);
        else if (blocks != 0)
            copyBlocksCached(d, s, blocks);
        // The assembly advanced only its own copies of the pointers.
        d += blocks * 64;
        s += blocks * 64;
        size &= 63;
    }

    for (; size >= 4; size -= 4, d += 4, s += 4)
        std::memcpy(d, s, 4);
    while (size--)
        *d++ = *s++;

    // Without this, later x87 floating-point code would find its registers marked as in use.
    _mm_empty();
    // Orders the non-temporal stores before later ones, so another thread told that the copy is
    // done sees the data.
    _mm_sfence();
}

// Returns true when the blocks differ, the opposite sense of unitsEqual.
bool fastMemCompare(const void* blockA, const void* blockB, size_t size)
{
    const u8* a = static_cast<const u8*>(blockA);
    const u8* b = static_cast<const u8*>(blockB);
    bool differ = false;

    if (size >= 32) {
        // The first 32 bytes are checked alone, so that an early difference ends the work quickly.
        // 104 bytes go as 32, then 64, then one unit of 8.
        differ = !unitsEqual(a, b, 4);
        a += 32, b += 32, size -= 32;
        for (; !differ && size >= 64; a += 64, b += 64, size -= 64)
            differ = !unitsEqual(a, b, 8);
        if (!differ && size >= 32) {
            differ = !unitsEqual(a, b, 4);
            a += 32, b += 32, size -= 32;
        }
    }
    if (!differ && size >= 8) differ = !unitsEqual(a, b, static_cast<int>(size / 8));

    _mm_empty();
    return differ;
}

// dest must be 16-byte aligned, because the aligned stores fault otherwise.
void zeroMemorySse(size_t size, void* dest)
{
    __m128i* d = static_cast<__m128i*>(dest);
    const __m128i zero = _mm_setzero_si128();

    // The odd units go first, so that the rest is full 128-byte rounds. For 176 bytes that is 11
    // units: 3 single stores, then one round.
    for (size_t units = (size / 16) % 8; units; --units)
        _mm_store_si128(d++, zero);
    for (size_t rounds = size / 128; rounds; --rounds, d += 8) {
        _mm_store_si128(d + 0, zero);
        _mm_store_si128(d + 1, zero);
        _mm_store_si128(d + 2, zero);
        _mm_store_si128(d + 3, zero);
        _mm_store_si128(d + 4, zero);
        _mm_store_si128(d + 5, zero);
        _mm_store_si128(d + 6, zero);
        _mm_store_si128(d + 7, zero);
    }
}

u32 computeSuperFastHash(const u8* data, int length)
{
    if (length <= 0 || data == nullptr) return 0;

    // The length seeds the hash, and all sums wrap at 32 bits by design.
    u32 hash = static_cast<u32>(length);
    const int rem = length & 3;
    // Each round mixes in two 16-bit halves. 7 bytes make one round and leave 3 for the switch,
    // with data already moved to the tail.
    for (int words = length >> 2; words > 0; --words, data += 4) {
        hash += get16bits(data);
        const u32 tmp = (get16bits(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }

    switch (rem) {
    case 3:
        hash += get16bits(data);
        hash ^= hash << 16;
        hash ^= signedByte(data[2]) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += get16bits(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += signedByte(data[0]);
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    }

    // These last shifts spread the final bytes over the whole result; their order and amounts
    // determine the hash value.
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash;
}
