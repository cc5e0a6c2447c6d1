// Shared by the randomized guest-program tests: the seeded rounds (a few in the normal build;
// LUDRA_RANDOM_GUEST_ROUNDS asks for more by hand, LUDRA_RANDOM_GUEST_FIRST where to start), the
// random program words, and the watchdog that fails the program when one call keeps running past
// its time.
#pragma once

#include <cstdlib>
#include <cstring>
#include <random>

#include "Utilities/Dependencies.h"
#include "tests/core/TestWatchdog.h"

inline int randomGuestRounds(int normal)
{
    const char* text = std::getenv("LUDRA_RANDOM_GUEST_ROUNDS");
    const int asked = text ? std::atoi(text) : 0;
    return asked > 0 ? asked : normal;
}

// The first seeded round: LUDRA_RANDOM_GUEST_FIRST=<n> replays one failing round without the
// ones before it.
inline int randomGuestFirstRound()
{
    const char* text = std::getenv("LUDRA_RANDOM_GUEST_FIRST");
    return text ? std::atoi(text) : 0;
}

// A word of a random program: three in four wholly random, the rest one of the test's opcodes
// with random operand bits, so that the instructions it aims at come up often.
template <size_t N> u32 randomGuestWord(std::mt19937& rng, const u32 (&opcodes)[N])
{
    const u32 word = rng();
    if (rng() % 4) return word;
    return opcodes[rng() % N] | (word & 0x03ffffff);
}

// bytes of such words at dest.
template <size_t N> void randomGuestProgram(std::mt19937& rng, u8* dest, u32 bytes, const u32 (&opcodes)[N])
{
    for (u32 i = 0; i < bytes; i += 4) {
        const u32 w = randomGuestWord(rng, opcodes);
        std::memcpy(dest + i, &w, 4);
    }
}
