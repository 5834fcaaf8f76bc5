#pragma once

#include "shell/core/ModelObserver.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

/// The observable side of a model M with event type E. The model's setters
/// return the event they caused; the caller then delivers it with
/// `notify(event, this)` (skipping itself), or queues several with `addEvent`
/// and delivers them grouped per observer with `notify(this)`.
///
/// While a delivery runs, `subscribe` and `unsubscribe` are refused with a line
/// on standard error; a nested `notify` is warned about and delivered. The
/// subject keeps raw observer pointers and never owns its observers. GUI
/// thread only.
template <typename M, typename E>
class ModelSubject
{
public:
    using Observer = ModelObserver<M, E>;

    /// The model handed to observers defaults to the derived object itself;
    /// a derived model may name it explicitly with setModel().
    ModelSubject() = default;

    /// A copy delivers to the same observers; its model is the copy itself.
    ModelSubject(const ModelSubject& other)
        : m_Observers(other.m_Observers)
        , m_Pending(other.m_Pending)
    {
    }

    ModelSubject& operator=(const ModelSubject& other)
    {
        if (this != &other)
        {
            m_Observers = other.m_Observers;
            m_Pending = other.m_Pending;
        }
        return *this;
    }

    virtual ~ModelSubject() = default;

    /// Appends `observer` to the event's list (twice if called twice); a null
    /// observer is ignored. Refused while a notification is in progress.
    virtual void subscribe(Observer* observer, E event)
    {
        if (m_Notifying)
        {
            warn(") ModelSubject::subscribe -->> Unable to subscribe. A notification is in progress!");
            return;
        }
        if (observer == nullptr)
            return;
        std::vector<Entry>& list = m_Observers[event];
        pruneDestroyed(list);
        list.push_back(Entry{observer, observer->getLivenessToken()});
    }

    /// Removes every entry of the event whose observer has the id of
    /// `observer`. Refused while a notification is in progress.
    virtual void unsubscribe(Observer* observer, E event)
    {
        if (m_Notifying)
        {
            warn(") ModelSubject::unsubscribe -->> Unable to unsubscribe. A notification is in progress!");
            return;
        }
        const auto it = m_Observers.find(event);
        if (it == m_Observers.end() || observer == nullptr)
            return;
        std::vector<Entry>& list = it->second;
        pruneDestroyed(list);
        const std::uint16_t id = observer->getID();
        list.erase(std::remove_if(list.begin(), list.end(), [id](const Entry& e) { return e.observer->getID() == id; }),
                   list.end());
    }

    /// Delivers `event` at once to its observers in subscription order,
    /// skipping every entry that is `except` (compared by address).
    virtual void notify(E event, Observer* except)
    {
        if (m_Notifying)
            warn(") ModelSubject::notify -->> A previous notification is in progress!");
        const Guard guard(m_Notifying);

        const auto it = m_Observers.find(event);
        if (it == m_Observers.end())
            return;
        // The list cannot change during the walk: subscribe and unsubscribe
        // are refused while the guard is set.
        const std::vector<Entry>& list = it->second;
        M* model = deliveredModel();
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const Entry& entry = list[i];
            if (entry.observer == except || entry.alive.expired())
                continue;
            entry.observer->update(model, event);
        }
    }

    /// Delivers every queued event and empties the queue. Each observer gets
    /// all its queued events together, in queue order; observers are served
    /// in ascending order of their addresses.
    virtual void notify(Observer* except)
    {
        if (m_Notifying)
            warn(") ModelSubject::notify -->> A previous notification is in progress!");
        if (m_Pending.empty())
            return;
        const Guard guard(m_Notifying);

        struct Batch
        {
            std::weak_ptr<const void> alive;
            std::vector<E> events;
        };
        std::map<Observer*, Batch, std::less<Observer*>> batches;
        for (const E& event : m_Pending)
        {
            const auto it = m_Observers.find(event);
            if (it == m_Observers.end())
                continue;
            for (const Entry& entry : it->second)
            {
                if (entry.observer == except || entry.alive.expired())
                    continue;
                Batch& batch = batches[entry.observer];
                batch.alive = entry.alive;
                batch.events.push_back(event);
            }
        }

        M* model = deliveredModel();
        for (auto& [observer, batch] : batches)
        {
            for (const E& event : batch.events)
            {
                // An earlier update may have destroyed this observer.
                if (batch.alive.expired())
                    break;
                observer->update(model, event);
            }
        }
        // Events queued during the delivery are dropped with the rest.
        m_Pending.clear();
    }

    /// Queues `event` for the next grouped delivery unless it is queued already.
    virtual void addEvent(E event)
    {
        if (std::find(m_Pending.begin(), m_Pending.end(), event) == m_Pending.end())
            m_Pending.push_back(event);
    }

protected:
    void setModel(M* model) { m_Model = model; }

private:
    struct Entry
    {
        Observer* observer;
        std::weak_ptr<const void> alive;
    };

    /// Sets the guard for the outermost delivery only: a nested delivery
    /// leaves it to the outer one to release.
    class Guard
    {
    public:
        explicit Guard(bool& flag)
            : m_Flag(flag)
            , m_Outermost(!flag)
        {
            m_Flag = true;
        }
        ~Guard()
        {
            if (m_Outermost)
                m_Flag = false;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        bool& m_Flag;
        bool m_Outermost;
    };

    M* deliveredModel()
    {
        if (m_Model != nullptr)
            return m_Model;
        if constexpr (std::is_base_of_v<ModelSubject, M>)
            return static_cast<M*>(this);
        else
            return nullptr;
    }

    static void pruneDestroyed(std::vector<Entry>& list)
    {
        list.erase(std::remove_if(list.begin(), list.end(), [](const Entry& e) { return e.alive.expired(); }),
                   list.end());
    }

    static void warn(const char* text) { std::cerr << "(" << typeid(M*).name() << text << std::endl; }

    std::map<E, std::vector<Entry>> m_Observers;
    M* m_Model = nullptr;
    bool m_Notifying = false;
    std::vector<E> m_Pending;
};
