// The core thread as a user's pause makes it, for tests that run the machine on their own thread:
// the link installed before (the machine's) answers the EE's stop tests, until a number of them
// have passed; from then on the thread wants the EE back, as when a pause or suspend arrives
// while the EE waits. Installed for its lifetime, on top of the machine's link.
#pragma once

#include "core/ee/CoreThreadLink.h"

class TestCoreThreadLink final : public EeCoreThreadLink
{
public:
    // stopAfter < 0: no stop of its own.
    explicit TestCoreThreadLink(int stopAfter) : m_machine(eeCoreThreadLink()), m_stopAfter(stopAfter)
    {
        eeSetCoreThreadLink(this);
    }
    ~TestCoreThreadLink() override { eeSetCoreThreadLink(&m_machine); }
    TestCoreThreadLink(const TestCoreThreadLink&) = delete;
    TestCoreThreadLink& operator=(const TestCoreThreadLink&) = delete;

    bool HasPendingStateChange() const override
    {
        ++m_stopTests;
        const bool stop = m_stopAfter >= 0 && m_stopTests > m_stopAfter;
        m_stopped = m_stopped || stop;
        return stop || m_machine.HasPendingStateChange();
    }
    wxString GetBootElfPath() const override { return m_machine.GetBootElfPath(); }
    void GameStarted() override { m_machine.GameStarted(); }
    void ApplyVsyncPatches() override { m_machine.ApplyVsyncPatches(); }

    // The resume: no stop of its own any more.
    void Resume() { m_stopAfter = -1; }
    int StopTests() const { return m_stopTests; }
    // Whether a stop test has answered with this link's own stop request.
    bool StopWasRequested() const { return m_stopped; }

private:
    EeCoreThreadLink& m_machine;
    int m_stopAfter;
    mutable int m_stopTests = 0;
    mutable bool m_stopped = false;
};
