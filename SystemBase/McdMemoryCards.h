// A memory-card component that keeps its cards in memory: two ports of eight slots, each a card
// of 0x4000 pages of 528 bytes, present or absent. Every offset and size is checked against the
// card: outside it reads give 0xff and saves change nothing.
#pragma once

#include <vector>

#include "SystemBase/McdComponent.h"

namespace McdMemoryCards
{
static const u32 pageBytes = 528;
static const u32 pages = 0x4000;
static const u32 cardBytes = pageBytes * pages;
static const u32 eraseBlockBytes = 16 * pageBytes;
static const u32 ports = 2;
static const u32 slots = 8;

// The instance behind the table: New(8) makes one.
struct Instance : McdComponentApi {
    bool opened;
    bool present[ports][slots];
    std::vector<u8> card[ports][slots]; // cardBytes each while present
};

extern const McdComponentLibrary library;
// Puts a blank (all 0xff) card in, or takes it out.
void Insert(McdComponentApi* instance, u32 port, u32 slot);
void Remove(McdComponentApi* instance, u32 port, u32 slot);
// The card's bytes, for tests and tools; null while absent.
u8* Bytes(McdComponentApi* instance, u32 port, u32 slot);
} // namespace McdMemoryCards
