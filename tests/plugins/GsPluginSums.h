// The project's GS plugin's saved state and its checksum, worked out here on their own: per
// entry four lanes, lane j taking word j (little-endian) of every quadword, each keeping the sum
// of those words and the sum of its running sums, modulo 2^32.
#pragma once

#include <cstddef>
#include <cstdint>

struct GsLaneSums {
    uint32_t words[4] = {};
    uint32_t runs[4] = {};
    bool operator==(const GsLaneSums& o) const
    {
        for (int j = 0; j < 4; ++j)
            if (words[j] != o.words[j] || runs[j] != o.runs[j]) return false;
        return true;
    }
};

inline GsLaneSums gsFold(GsLaneSums sums, const uint8_t* bytes, size_t size)
{
    for (size_t q = 0; q + 16 <= size; q += 16)
        for (int j = 0; j < 4; ++j) {
            const uint8_t* b = bytes + q + 4 * j;
            sums.words[j] +=
                uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            sums.runs[j] += sums.words[j];
        }
    return sums;
}

// What the plugin gives in a freeze.
struct GsPluginState {
    uint32_t transferQuadwords[3]; // GSgifTransfer, GSgifTransfer2, GSgifTransfer3
    uint32_t vsyncs;
    uint32_t gameCrc;
    GsLaneSums transferSums[3];
};
static_assert(sizeof(GsPluginState) == 116);
