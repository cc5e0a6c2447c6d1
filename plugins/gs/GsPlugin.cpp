// LUDRA's GS plugin: it draws nowhere. It takes every transfer, counts it and folds its bytes
// into a running checksum, so that a machine runs with a GS attached and a test can see what
// reached it, in order.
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
// What a savestate keeps of the GS: the counts, the game CRC and the checksums.
struct GsState {
    uint32_t transferQuadwords[3]; // by entry: GSgifTransfer, GSgifTransfer2, GSgifTransfer3
    uint32_t vsyncs;
    uint32_t gameCrc;
    uint32_t transferChecksums[3]; // 32-bit FNV-1a over every byte given, by entry
};
GsState state;

const uint32_t fnvOffsetBasis = 0x811c9dc5u;
const uint32_t fnvPrime = 0x01000193u;

void take(int entry, const uint8_t* bytes, uint32_t quadwords)
{
    state.transferQuadwords[entry] += quadwords;
    if (!bytes) return;
    uint32_t h = state.transferChecksums[entry];
    for (uint32_t i = 0; i < quadwords * 16; ++i)
        h = (h ^ bytes[i]) * fnvPrime;
    state.transferChecksums[entry] = h;
}
} // namespace

LUDRA_EXPORT int32_t GSinit()
{
    std::memset(&state, 0, sizeof(state));
    for (uint32_t& h : state.transferChecksums)
        h = fnvOffsetBasis;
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
