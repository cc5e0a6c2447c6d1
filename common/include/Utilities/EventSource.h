// Listener lists that survive their listeners: listeners come and go on any thread, also from
// inside a dispatch, and one that throws cannot keep the others from being called.
#pragma once

#include <list>
#include <memory>

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

// One interface per event type; the broadcaster does not own its listeners, which remove
// themselves before they are destroyed.
template <typename EvtType> class EventListenerBase
{
public:
    typedef EvtType EvtParams;

    virtual ~EventListenerBase() = default;
    virtual void DispatchEvent(const EvtType& evt) = 0;
};

// Writes the error line for a listener that threw; the text is written as it is, not as a format.
void logEventListenerFailure(const Exception::BaseException& ex);

template <typename ListenerType, typename EvtType = typename ListenerType::EvtParams> class EventBroadcaster
{
public:
    typedef std::list<ListenerType*> ListenerList;
    typedef typename ListenerList::iterator ListenerIterator;
    typedef typename ListenerList::const_iterator ConstIterator;
    // What a dispatch walks: never changed once published, so that a listener that changes the
    // list, or a dispatch nested in a listener or running on another thread, leaves every walk
    // in progress as it was.
    typedef std::shared_ptr<const ListenerList> Snapshot;

    EventBroadcaster() = default;
    virtual ~EventBroadcaster() = default;
    DeclareNoncopyableObject(EventBroadcaster);

    // The newest listener is called first. The position stays valid until its entry is removed.
    virtual ListenerIterator Add(ListenerType& listener)
    {
        Threading::ScopedMutexLock lock(m_lock);
        return AddUnlocked(listener);
    }

    virtual void RemoveAt(const ListenerIterator& pos)
    {
        Threading::ScopedMutexLock lock(m_lock);
        if (pos == m_listeners.end()) return;
        m_copyValid = false;
        m_listeners.erase(pos);
    }

    // Every entry of the listener goes, also when it was added more than once.
    virtual void Remove(ListenerType& listener)
    {
        Threading::ScopedMutexLock lock(m_lock);
        m_copyValid = false;
        m_listeners.remove(&listener);
    }

    // For callers that hold the lock, or that run before another thread can see the broadcaster.
    virtual ListenerIterator AddUnlocked(ListenerType& listener)
    {
        m_copyValid = false;
        m_listeners.push_front(&listener);
        return m_listeners.begin();
    }

    virtual void DispatchToAll(ConstIterator first, ConstIterator last, const EvtType& evt)
    {
        for (; first != last; ++first) {
            try {
                (*first)->DispatchEvent(evt);
            } catch (const Exception::BaseException& ex) {
                logEventListenerFailure(ex);
            }
        }
    }

    // Listeners are called without the lock held, so they may take other locks and change the list;
    // a change takes effect at the next dispatch.
    void Dispatch(const EvtType& evt)
    {
        const Snapshot snapshot = GetSnapshot();
        if (snapshot->empty()) return;
        DispatchToAll(snapshot->begin(), snapshot->end(), evt);
    }

    bool IsEmpty()
    {
        Threading::ScopedMutexLock lock(m_lock);
        return m_listeners.empty();
    }

protected:
    // The listeners as of now; a new snapshot is made only after the list has changed.
    Snapshot GetSnapshot()
    {
        Threading::ScopedMutexLock lock(m_lock);
        if (!m_copyValid || !m_dispatchCopy) {
            m_dispatchCopy = std::make_shared<const ListenerList>(m_listeners);
            m_copyValid = true;
        }
        return m_dispatchCopy;
    }

    ListenerList m_listeners;
    Snapshot m_dispatchCopy;
    bool m_copyValid = false;
    Threading::Mutex m_lock;
};
