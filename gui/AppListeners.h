// The application's three notification channels (plugin status, virtual machine status,
// application notices) and their listeners. Listeners are called on the GUI thread only.
#pragma once

#include "Utilities/EventSource.h"

class IniSettings;

enum PluginStatus {
    PluginStatus_Loaded = 0,
    PluginStatus_Initialized,
    PluginStatus_Opening,
    PluginStatus_Opened,
    PluginStatus_Closing,
    PluginStatus_Closed,
    PluginStatus_Shutdown,
    PluginStatus_Unloaded,
};

enum VmStatus {
    VmStatus_None = 0,
    VmStatus_Started,
    VmStatus_Resumed,
    VmStatus_Suspended,
    VmStatus_Reset,
    VmStatus_Stopped,
};

enum AppNotice {
    AppNotice_UiIniLoaded = 0,
    AppNotice_UiIniSaved,
    AppNotice_VmIniLoaded,
    AppNotice_VmIniSaved,
    AppNotice_SettingsApplied,
    AppNotice_Exiting,
};

// An application notice with the ini object of the four settings notices (null for the others).
struct AppSettingsEventInfo {
    AppNotice id;
    IniSettings* ini;
};

class PluginStatusListener : public EventListenerBase<PluginStatus>
{
public:
    void DispatchEvent(const PluginStatus& status) override;

protected:
    virtual void CorePlugins_OnLoaded() {}
    virtual void CorePlugins_OnInit() {}
    virtual void CorePlugins_OnOpening() {}
    virtual void CorePlugins_OnOpened() {}
    virtual void CorePlugins_OnClosing() {}
    virtual void CorePlugins_OnClosed() {}
    virtual void CorePlugins_OnShutdown() {}
    virtual void CorePlugins_OnUnloaded() {}
};

class VmStatusListener : public EventListenerBase<VmStatus>
{
public:
    void DispatchEvent(const VmStatus& status) override;

protected:
    virtual void CoreThread_OnStarted() {}
    virtual void CoreThread_OnResumed() {}
    virtual void CoreThread_OnSuspended() {}
    virtual void CoreThread_OnReset() {}
    virtual void CoreThread_OnStopped() {}
};

class AppNoticeListener : public EventListenerBase<AppSettingsEventInfo>
{
public:
    void DispatchEvent(const AppSettingsEventInfo& info) override;

protected:
    virtual void AppNotice_OnUiSettingsLoadSave(IniSettings&) {}
    virtual void AppNotice_OnVmSettingsLoadSave(IniSettings&) {}
    virtual void AppNotice_OnSettingsApplied() {}
    virtual void AppNotice_OnExiting() {}
};

// The application's broadcasters. A listener removed during a dispatch (also one deleted by another
// listener) is not called by the rest of that dispatch: on the GUI thread, where these are
// dispatched, the walk would otherwise reach an object that is gone.
template <typename ListenerType> class AppEventBroadcaster : public EventBroadcaster<ListenerType>
{
    using Base = EventBroadcaster<ListenerType>;

public:
    void DispatchToAll(typename Base::ConstIterator first, typename Base::ConstIterator last,
                       const typename ListenerType::EvtParams& evt) override
    {
        for (; first != last; ++first) {
            if (!StillListening(*first)) continue;
            try {
                (*first)->DispatchEvent(evt);
            } catch (const Exception::BaseException& ex) {
                logEventListenerFailure(ex);
            }
        }
    }

private:
    bool StillListening(ListenerType* listener)
    {
        Threading::ScopedMutexLock lock(this->m_lock);
        for (ListenerType* l : this->m_listeners)
            if (l == listener) return true;
        return false;
    }
};

typedef AppEventBroadcaster<PluginStatusListener> PluginStatusBroadcaster;
typedef AppEventBroadcaster<VmStatusListener> VmStatusBroadcaster;
typedef AppEventBroadcaster<AppNoticeListener> AppNoticeBroadcaster;

// The application object's broadcasters; null while there is no application object.
PluginStatusBroadcaster* appPluginStatusBroadcaster();
VmStatusBroadcaster* appVmStatusBroadcaster();
AppNoticeBroadcaster* appNoticeBroadcaster();

// Self-registering forms: added to the application's broadcaster by the constructor, removed by
// the destructor while the application object still exists.
template <typename ListenerType, typename BroadcasterType, BroadcasterType* (*broadcaster)()>
class AutoListener : public ListenerType
{
public:
    AutoListener()
    {
        if (BroadcasterType* b = broadcaster()) b->Add(*this);
    }
    ~AutoListener() override
    {
        if (BroadcasterType* b = broadcaster()) b->Remove(*this);
    }
    AutoListener(const AutoListener&) = delete;
    AutoListener& operator=(const AutoListener&) = delete;
};

typedef AutoListener<PluginStatusListener, PluginStatusBroadcaster, appPluginStatusBroadcaster>
    PluginStatusListenerAuto;
typedef AutoListener<VmStatusListener, VmStatusBroadcaster, appVmStatusBroadcaster> VmStatusListenerAuto;
typedef AutoListener<AppNoticeListener, AppNoticeBroadcaster, appNoticeBroadcaster> AppNoticeListenerAuto;

// Owns another listener and forwards every event to it.
template <typename ListenerType> class EventListenerHelper : public ListenerType
{
public:
    explicit EventListenerHelper(ListenerType* owned) : m_owned(owned) {}
    ~EventListenerHelper() override { delete m_owned; }
    EventListenerHelper(const EventListenerHelper&) = delete;
    EventListenerHelper& operator=(const EventListenerHelper&) = delete;
    void DispatchEvent(const typename ListenerType::EvtParams& evt) override
    {
        if (m_owned) m_owned->DispatchEvent(evt);
    }

private:
    ListenerType* m_owned;
};
