#include "core/ee/CoreThreadLink.h"

namespace
{
// Without a core thread there is no machine to keep running.
class NoCoreThread : public EeCoreThreadLink
{
public:
    bool HasPendingStateChange() const override { return true; }
    wxString GetBootElfPath() const override { return wxString(); }
    void GameStarted() override {}
    void ApplyVsyncPatches() override {}
};

NoCoreThread noCoreThread;
EeCoreThreadLink* coreThreadLink = &noCoreThread;
} // namespace

void eeSetCoreThreadLink(EeCoreThreadLink* link)
{
    coreThreadLink = link ? link : &noCoreThread;
}

EeCoreThreadLink& eeCoreThreadLink()
{
    return *coreThreadLink;
}
