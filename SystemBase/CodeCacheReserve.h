// The executable address range in which one recompiler places its generated code: reserved
// first, committed read-write-execute on first touch, a block at a time.
#pragma once

#include "Utilities/VirtualMemory.h"

class CodeCacheReserve : public BaseVmReserveListener
{
public:
    // The default commit is what the first touch commits (rounded up to whole blocks).
    CodeCacheReserve(const wxString& name, u32 defaultCommitBytes = 0);
    ~CodeCacheReserve() override;

    // The base, or null when nothing could be reserved.
    virtual void* Reserve(u32 size = 0, void* base = nullptr, void* upperBound = nullptr);
    virtual void SetProfilerName(const char* utf8Name);
    virtual void SetProfilerName(const wxString& name);

    // Throws Exception::OutOfMemory when the range could not be reserved.
    void ThrowIfNotMapped() const;

    u32 GetDefaultCommitPages() const { return m_defaultCommitPages; }

protected:
    bool CommitOnFault(u32 page) override;
    void AfterBlockCommit(u8* blockAddress) override;

private:
    void RegisterProfilerRange();

    wxString m_profilerName;
    bool m_profilerRegistered;
    u32 m_defaultCommitPages;
};
