// Shared by the randomized guest-program tests: the seeded rounds (a few in the normal build;
// LUDRA_RANDOM_GUEST_ROUNDS asks for more by hand, LUDRA_RANDOM_GUEST_FIRST where to start), and a watchdog
// that fails the program when one call keeps running past its time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

// Aborts the whole test program, naming what it watched, when it lives longer than seconds.
class GuestWatchdog
{
public:
    GuestWatchdog(int seconds, std::string what)
        : m_what(std::move(what)), m_thread([this, seconds] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
              while (!m_done.load()) {
                  if (std::chrono::steady_clock::now() > end) {
                      std::fprintf(stderr, "hang: %s did not return\n", m_what.c_str());
                      std::abort();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~GuestWatchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::string m_what;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
