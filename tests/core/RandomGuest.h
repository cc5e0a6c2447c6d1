// Shared by the randomized guest-program tests: the seeded rounds (a few in the normal build;
// LUDRA_RANDOM_GUEST_ROUNDS asks for more by hand, LUDRA_RANDOM_GUEST_FIRST where to start), the
// random program words, and the one round routine, runRandomGuestRound, with what a round proves.
//
// A round runs one seeded random guest program on every engine of a processor, each from the
// same prepared machine, and asserts the robustness property and only that:
//   - each engine's run returns within the round's watchdog;
//   - it ends by returning or by the guest's own fault (an Exception::Ps2Generic: an EE address
//     error stops the machine by design); any other exception fails the round;
//   - the host state that the processor's guest has no way to reach (the round's fences: memory
//     outside the guest's, and the host's SSE and x87 control words) is the same after the run;
//   - where the processor has two engines or more, the final states agree field by field with the
//     first engine's, except in the fields listed in differences, each with the reason the
//     engines may part there.
//
// The engines run in the order listed, each from a fresh prepare with the same seed. The first
// is the interpreter, the oracle, unless another engine can stop only where it chooses (a
// recompiler stops at its block ends): that one then runs first and the interpreter, stepped one
// instruction at a time, stops where it stopped (tests/x86/iop/RandomGuestTest.cpp does this).
//
// A processor's test fills one RandomGuestRound over its state record and calls
// runRandomGuestRound once per seed. Another engine of that processor (a recompiler) is one more
// entry in engines, in the same test file, put before the interpreter's, whose run then steps to
// where the recompiler stopped; prepare, capture, the fields and the fences stay as they are.
// prepare must leave nothing of an earlier run behind (the machine reset sees to that), or the
// engines' states differ for reasons of their own:
//
//   RandomGuestRound<IopEngineState> round;
//   round.processor = "IOP";
//   round.seed = 0x1093c000u + n;
//   round.prepare = [](std::mt19937& rng) { /* reset, random program and registers */ };
//   round.engines = {{"recompiler", [] { /* run it */ }}, {"interpreter", [] { /* to there */ }}};
//   round.capture = [] { return /* the state record now */; };
//   round.fields = {randomGuestField("pc", &IopEngineState::pc), ...};
//   round.differences = {{"cycle", "why the engines count cycles apart"}};
//   round.fences = [] { return std::vector<RandomGuestFence>{{"EE main RAM", ram, bytes}}; };
//   runRandomGuestRound(round);
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"
#include "Utilities/GuestFault.h"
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

// One engine of a processor: runs the prepared machine for the round's bounded length.
struct RandomGuestEngine {
    const char* name;
    std::function<void()> run;
};

// One field of a processor's state record: empty when two states agree in it, else what differs.
template <typename State> struct RandomGuestField {
    std::string name;
    std::function<std::string(const State& oracle, const State& other)> differs;
};

// A field in which the engines may part by design, and why.
struct RandomGuestDifference {
    const char* field;
    const char* reason;
};

// Host memory that the processor's guest has no way to reach.
struct RandomGuestFence {
    const char* name;
    const void* at;
    size_t bytes;
};

// The state type of a round of one engine, which compares nothing.
struct RandomGuestNoState {
};

template <typename State> struct RandomGuestRound {
    std::string processor;
    u32 seed = 0;
    int watchdogSeconds = 60;
    // Resets the machine and draws the program and state from rng; the same for every engine.
    std::function<void(std::mt19937& rng)> prepare;
    std::vector<RandomGuestEngine> engines;
    // Needed with two engines or more.
    std::function<State()> capture;
    std::vector<RandomGuestField<State>> fields;
    std::vector<RandomGuestDifference> differences;
    // Taken after prepare.
    std::function<std::vector<RandomGuestFence>()> fences;
    // When set, whether the first engine's final state is one the others can reach: a run that
    // the oracle ended by its limit ends elsewhere on an engine that stops only at its block
    // starts. Rounds it refuses are held to survival alone.
    std::function<bool(const State& oracle)> comparable;
};

namespace RandomGuestDetail
{
inline std::string hex(u64 v)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(v));
    return text;
}

template <typename T> std::string text(const T& v)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return "0x" + hex(static_cast<u64>(v));
    else {
        std::string bytes;
        const u8* p = reinterpret_cast<const u8*>(&v);
        for (size_t i = sizeof(T); i-- > 0;) {
            char b[4];
            std::snprintf(b, sizeof(b), "%02x", p[i]);
            bytes += b;
        }
        return "0x" + bytes;
    }
}

template <typename T> bool same(const T& a, const T& b)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return a == b;
    else
        return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The first few places where two byte runs differ.
inline std::string byteDifferences(const u8* a, const u8* b, size_t bytes)
{
    std::string said;
    size_t count = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (a[i] == b[i]) continue;
        if (++count <= 4) said += " [0x" + hex(i) + "] 0x" + hex(a[i]) + " then 0x" + hex(b[i]);
    }
    if (!count) return std::string();
    return std::to_string(count) + " bytes differ:" + said + (count > 4 ? " ..." : "");
}

// The host's SSE control word (without its sticky exception flags) and x87 control word.
inline u32 hostControlWords()
{
    u16 x87;
    asm volatile("fnstcw %0" : "=m"(x87));
    return (__builtin_ia32_stmxcsr() & ~0x3fu) | (u32(x87) << 16);
}

// How a run ended: it returned, or the guest's own fault stopped the machine. Anything else fails.
inline std::string runEngine(const std::function<void()>& run)
{
    try {
        run();
        return "returned";
    } catch (const Exception::Ps2Generic& fault) {
        return "stopped by the guest's fault: " + std::string(fault.MessageText().ToUTF8().data());
    } catch (const Exception::ExitCpuExecute&) {
        ADD_FAILURE() << "the run left its CPU loop without a stop request";
    } catch (const Exception::BaseException& e) {
        ADD_FAILURE() << "the run ended with an exception that is not the guest's fault: "
                      << e.DiagnosticText().ToUTF8().data();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the run ended with a host exception: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the run ended with an unknown exception";
    }
    return "failed";
}
} // namespace RandomGuestDetail

// A field compared as a whole (integers shown in hex, other records as their bytes).
template <typename State, typename T>
RandomGuestField<State> randomGuestField(std::string name, T State::*member)
{
    return {name, [member](const State& a, const State& b) {
                if (RandomGuestDetail::same(a.*member, b.*member)) return std::string();
                return RandomGuestDetail::text(a.*member) + " then " + RandomGuestDetail::text(b.*member);
            }};
}

// An array field, element by element.
template <typename State, typename T, size_t N>
RandomGuestField<State> randomGuestField(std::string name, T (State::*member)[N])
{
    return {name, [member](const State& a, const State& b) {
                std::string said;
                for (size_t i = 0; i < N; ++i)
                    if (!RandomGuestDetail::same((a.*member)[i], (b.*member)[i]))
                        said += " [" + std::to_string(i) + "] " + RandomGuestDetail::text((a.*member)[i]) +
                                " then " + RandomGuestDetail::text((b.*member)[i]);
                return said;
            }};
}

// A memory image, byte by byte.
template <typename State>
RandomGuestField<State> randomGuestField(std::string name, std::vector<u8> State::*member)
{
    return {name, [member](const State& a, const State& b) {
                if ((a.*member).size() != (b.*member).size()) return std::string("sizes differ");
                return RandomGuestDetail::byteDifferences((a.*member).data(), (b.*member).data(),
                                                          (a.*member).size());
            }};
}

// The comparison of two final states: one failure for each field that differs, except the
// fields listed in differences, which the engines may part in by design.
template <typename State>
void expectSameState(const std::vector<RandomGuestField<State>>& fields,
                     const std::vector<RandomGuestDifference>& differences, const State& oracle,
                     const State& other)
{
    for (const RandomGuestDifference& d : differences) {
        bool known = false;
        for (const RandomGuestField<State>& f : fields)
            known = known || f.name == d.field;
        EXPECT_TRUE(known) << "a listed difference names no field: " << d.field;
    }
    for (const RandomGuestField<State>& f : fields) {
        bool listed = false;
        for (const RandomGuestDifference& d : differences)
            listed = listed || f.name == d.field;
        if (listed) continue;
        const std::string said = f.differs(oracle, other);
        EXPECT_TRUE(said.empty()) << f.name << ": " << said;
    }
}

// True when the engines' final states were compared.
template <typename State> bool runRandomGuestRound(const RandomGuestRound<State>& round)
{
    if (round.engines.empty()) {
        ADD_FAILURE() << "a round without engines";
        return false;
    }
    const bool compare = round.engines.size() > 1;
    std::vector<State> finals;
    std::vector<std::string> endings;
    for (const RandomGuestEngine& engine : round.engines) {
        const std::string what =
            round.processor + " " + engine.name + " run of seed 0x" + RandomGuestDetail::hex(round.seed);
        SCOPED_TRACE(what);
        std::mt19937 rng(round.seed);
        round.prepare(rng);
        std::vector<RandomGuestFence> fences;
        if (round.fences) fences = round.fences();
        std::vector<std::vector<u8>> before;
        for (const RandomGuestFence& f : fences) {
            const u8* p = static_cast<const u8*>(f.at);
            before.emplace_back(p, p + f.bytes);
        }
        const u32 controlWords = RandomGuestDetail::hostControlWords();
        {
            TestWatchdog watchdog(round.watchdogSeconds, "an " + what);
            endings.push_back(RandomGuestDetail::runEngine(engine.run));
        }
        EXPECT_EQ(RandomGuestDetail::hex(controlWords),
                  RandomGuestDetail::hex(RandomGuestDetail::hostControlWords()))
            << "the host's SSE and x87 control words";
        for (size_t i = 0; i < fences.size(); ++i) {
            const std::string said = RandomGuestDetail::byteDifferences(
                before[i].data(), static_cast<const u8*>(fences[i].at), fences[i].bytes);
            EXPECT_TRUE(said.empty()) << fences[i].name << ", which no guest reaches: " << said;
        }
        if (compare) finals.push_back(round.capture());
    }
    if (!compare || (round.comparable && !round.comparable(finals[0]))) return false;
    for (size_t e = 1; e < finals.size(); ++e) {
        SCOPED_TRACE(round.processor + " " + round.engines[e].name + " against " + round.engines[0].name +
                     ", seed 0x" + RandomGuestDetail::hex(round.seed));
        EXPECT_EQ(endings[0], endings[e]) << "how the run ended";
        expectSameState(round.fields, round.differences, finals[0], finals[e]);
    }
    return true;
}
