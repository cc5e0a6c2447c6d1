// For tests whose fault would be a hang.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

// Aborts the whole test program, naming what it watched, when it lives longer than seconds.
class TestWatchdog
{
public:
    TestWatchdog(int seconds, std::string what)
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
    ~TestWatchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::string m_what;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
