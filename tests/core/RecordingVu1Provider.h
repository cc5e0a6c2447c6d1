// A VU1 provider for tests that runs VU1 on the interpreter and records the translation drops it
// is asked for, in order, from whichever thread asks. Installed as vu1Provider for its lifetime.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/vu/VuProvider.h"

class RecordingVu1Provider final : public VuCpuProvider
{
public:
    struct Clear_ {
        u32 offset, size;
        bool operator==(const Clear_& o) const { return offset == o.offset && size == o.size; }
    };

    RecordingVu1Provider() : m_saved(vu1Provider)
    {
        isInterpreter = 1;
        vuIndex = 1;
        vu1Provider = this;
    }
    ~RecordingVu1Provider() override { vu1Provider = m_saved; }

    const char* ShortName() const override { return "recVU1"; }
    wxString DisplayName() const override { return L"Recording VU1"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(s32 budget) override
    {
        if (onExecute) onExecute();
        m_interpreter.Execute(budget);
    }
    void Clear(u32 address, u32 size) override
    {
        if (onClear) onClear(address, size);
        std::lock_guard<std::mutex> lock(m_lock);
        m_clears.push_back({address, size});
    }
    u32 CacheReserveMb() const override { return 0; }
    void SetCacheReserveMb(u32) override {}

    // Called first by each Clear, on the thread that asks.
    std::function<void(u32 address, u32 size)> onClear;
    // Called first by each Execute, on the thread that runs it.
    std::function<void()> onExecute;

    std::vector<Clear_> Clears()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_clears;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clears.clear();
    }

private:
    VuCpuProvider* m_saved;
    IntVu1Provider m_interpreter;
    std::mutex m_lock;
    std::vector<Clear_> m_clears;
};
