// Helpers for the tests of threads, locks and waits. Their own synchronisation uses the standard
// library only, so that a fault in the code under test cannot hide itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleTestWriter.h"
#include "Utilities/LogSource.h"
#include "Utilities/Threading.h"

// A one-way signal between test threads.
class TestFlag
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set = true;
        m_changed.notify_all();
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_set;
    }
    // False when the flag stayed clear for the whole time (a generous bound, so that a fault
    // fails the test instead of hanging it).
    bool WaitFor(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Holds a mutex on a thread of its own until released.
class Holder
{
public:
    explicit Holder(Threading::Mutex& mutex)
        : m_thread([this, &mutex] {
              mutex.Acquire();
              m_holding.Set();
              m_release.WaitFor();
              mutex.Release();
          })
    {
        m_holding.WaitFor();
    }
    ~Holder() { Release(); }
    void Release()
    {
        m_release.Set();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    TestFlag m_holding;
    TestFlag m_release;
    std::thread m_thread;
};

// A thread whose body is given by the test. Its destructor ends the thread first, as every
// derived thread class must.
class ScriptedThread : public Threading::koThread
{
public:
    explicit ScriptedThread(const wxString& name, std::function<void(ScriptedThread&)> task = nullptr)
        : koThread(name), m_task(std::move(task))
    {
    }
    ~ScriptedThread() override
    {
        try {
            Cancel(true);
        } catch (...) {
        }
    }

    void SetTask(std::function<void(ScriptedThread&)> task) { m_task = std::move(task); }

    // Lets a test make the thread look torn down to its waiters.
    using koThread::m_running;

protected:
    void RunTask() override
    {
        if (m_task) m_task(*this);
    }

    std::function<void(ScriptedThread&)> m_task;
};

// The colour in force when a line was written: the last colour change recorded before it; -2 when
// the line is missing.
inline int colorOfLine(const std::vector<ConsoleRecord>& records, const std::wstring& line)
{
    int color = -1;
    for (const ConsoleRecord& record : records) {
        if (record.kind == ConsoleRecord::Color)
            color = record.color;
        else if (record.kind == ConsoleRecord::Line && record.text == line)
            return color;
    }
    return -2;
}

inline std::vector<std::wstring> linesOf(const std::vector<ConsoleRecord>& records)
{
    std::vector<std::wstring> lines;
    for (const ConsoleRecord& record : records)
        if (record.kind == ConsoleRecord::Line) lines.push_back(record.text);
    return lines;
}

// Records the console and switches the threading log on for the test's duration.
class ThreadLogCapture
{
public:
    explicit ThreadLogCapture(bool logThreads = true)
    {
        ConsoleRecorder::Get().Install();
        koThreadLogSource.SetEnabled(logThreads);
    }
    ~ThreadLogCapture() { koThreadLogSource.SetEnabled(false); }

    ConsoleRecorder& recorder = ConsoleRecorder::Get();
};
