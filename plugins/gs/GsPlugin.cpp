// LUDRA's GS plugin: it draws nowhere. It takes every transfer, counts it and folds its bytes
// into a running checksum, so that a machine runs with a GS attached and a test can see what
// reached it, in order.
#include <emmintrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugins/FreezeState.h"
#include "plugins/PluginExport.h"
#include "plugins/PluginInterface.h"

static const uint32_t pluginType = PluginType_GS;
static const char* const pluginName = "LUDRA null GS";
static const uint32_t pluginVersion = LUDRA_PLUGIN_VERSION(PluginVersion_GS, 0, 1, 0);
#include "plugins/ProbeEntries.inc"

namespace
{
// A checksum of every byte given to one entry, in four lanes: lane j takes word j (little-endian)
// of every quadword and keeps the sum of those words and the sum of its running sums, both
// modulo 2^32. The second sum makes the order of the quadwords count. Two vector additions a
// quadword keep it a small part of what the GS thread spends on a transfer.
struct GsLaneSums {
    uint32_t words[4];
    uint32_t runs[4];
};

// What a savestate keeps of the GS: the counts, the game CRC and the checksums.
struct GsState {
    uint32_t transferQuadwords[3]; // by entry: GSgifTransfer, GSgifTransfer2, GSgifTransfer3
    uint32_t vsyncs;
    uint32_t gameCrc;
    GsLaneSums transferSums[3]; // by entry
};
static_assert(sizeof(GsState) == 116, "the saved state's layout");
GsState state;

void take(int entry, const uint8_t* bytes, uint32_t quadwords)
{
    state.transferQuadwords[entry] += quadwords;
    if (!bytes) return;
    GsLaneSums& sums = state.transferSums[entry];
    __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.words));
    __m128i runs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.runs));
    for (uint32_t q = 0; q < quadwords; ++q) {
        words = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * q)));
        runs = _mm_add_epi32(runs, words);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.words), words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.runs), runs);
}
} // namespace

LUDRA_EXPORT int32_t GSinit()
{
    std::memset(&state, 0, sizeof(state));
    return 0;
}
LUDRA_EXPORT void GSshutdown() {}
LUDRA_EXPORT void GSclose() {}
LUDRA_EXPORT int32_t GSfreeze(int mode, PluginFreezeData* data)
{
    return freezePlainState(state, mode, data);
}

LUDRA_EXPORT int32_t GSopen(void*, const char*, int)
{
    return 0;
}
LUDRA_EXPORT void GSvsync(int)
{
    ++state.vsyncs;
}
LUDRA_EXPORT void GSgifTransfer(const uint8_t* bytes, uint32_t quadwords)
{
    take(0, bytes, quadwords);
}
LUDRA_EXPORT void GSgifTransfer2(const uint8_t* bytes, uint32_t quadwords)
{
    take(1, bytes, quadwords);
}
LUDRA_EXPORT void GSgifTransfer3(const uint8_t* bytes, uint32_t quadwords)
{
    take(2, bytes, quadwords);
}
// Nothing is ever drawn, so a download reads zeros.
LUDRA_EXPORT void GSreadFIFO2(uint64_t* destination, int quadwords)
{
    if (destination && quadwords > 0) std::memset(destination, 0, static_cast<size_t>(quadwords) * 16);
}
LUDRA_EXPORT void GSmakeSnapshot(const char*) {}
LUDRA_EXPORT void GSirqCallback(PluginIrqRoutine) {}
LUDRA_EXPORT void GSprintf(int, const char*, ...) {}
LUDRA_EXPORT void GSsetBaseMem(void*) {}
LUDRA_EXPORT void GSwriteCSR(uint32_t) {}
LUDRA_EXPORT void GSsetGameCRC(int crc, int)
{
    state.gameCrc = static_cast<uint32_t>(crc);
}
LUDRA_EXPORT void GSsetFrameSkip(int) {}
LUDRA_EXPORT void GSsetVsync(int) {}
LUDRA_EXPORT void GSsetExclusive(int) {}
LUDRA_EXPORT void GSchangeSaveState(int, const char*) {}
LUDRA_EXPORT void GSgetTitleInfo2(char* destination, size_t length)
{
    if (destination && length) std::snprintf(destination, length, "GS");
}
