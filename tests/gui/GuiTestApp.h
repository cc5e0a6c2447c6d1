// The one application object of the GUI tests: a LudraApp started once per test program on the
// display (Xvfb under ./build.sh test). A test that finds no display fails.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/LudraApp.h"

// Records the errors that reach the application's event handling instead of letting them end
// the event processing.
class TestLudraApp : public LudraApp
{
public:
    // Only the GUI thread's services: the program's start-up and exit are tested on their own,
    // one start per test process.
    bool OnInit() override;
    int OnExit() override;
    void CleanUp() override;
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;

    struct HandledError {
        std::string type;
        std::wstring diagnostic;
    };
    std::vector<HandledError> TakeHandledErrors();

    // Members for the method calls of the application object.
    void Probe();
    void ProbeThrows();
    std::atomic<int> probeCalls{0};
    std::atomic<bool> probeOnGui{false};

private:
    mutable std::mutex m_lock;
    mutable std::vector<HandledError> m_handled;
};

TestLudraApp& testApp();
bool guiStarted();

class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// Lets the GUI thread process its events, idle events included, until the condition holds; the
// test program's watchdog bounds the wait.
void pumpEventsUntil(const std::function<bool()>& done);
