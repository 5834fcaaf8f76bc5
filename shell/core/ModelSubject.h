#pragma once

#include "shell/core/ModelObserver.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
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
///
/// A ModelWatch (shell/core/ModelWatch.h) is the owning way to subscribe: it
/// takes and leaves its events through attach/detach below, which also work
/// during a delivery. A watch left during a delivery hears nothing more at
/// once; one taken during a delivery joins the lists when the outermost
/// delivery ends, so it hears the next events, not the current one.
template <typename M, typename E>
class ModelWatch;

template <typename M, typename E>
class ModelSubject
{
public:
    using Observer = ModelObserver<M, E>;

    /// The model handed to observers defaults to the derived object itself;
    /// a derived model may name it explicitly with setModel().
    ModelSubject() = default;

    /// A copy delivers to the same observers; its model is the copy itself.
    /// Watches stay with the original: the copy has a liveness token of its own.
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

    /// Expires when this subject is destroyed.
    std::weak_ptr<const void> getLivenessToken() const { return m_Alive; }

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
        list.push_back(Entry{observer, observer->getLivenessToken(), {}});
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
        const Guard guard(*this);

        const auto it = m_Observers.find(event);
        if (it == m_Observers.end())
            return;
        // The list keeps its entries during the walk: subscribe and
        // unsubscribe are refused while the guard is set, a watch that leaves
        // only marks its entries and one that joins waits for the guard.
        const std::vector<Entry>& list = it->second;
        M* model = deliveredModel();
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const Entry& entry = list[i];
            if (entry.observer == except || entry.cancelled || entry.alive.expired())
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
        const Guard guard(*this);

        // The entries stay in place until the guard is released (see above),
        // so the batches may point at them.
        std::map<Observer*, std::vector<std::pair<E, const Entry*>>, std::less<Observer*>> batches;
        for (const E& event : m_Pending)
        {
            const auto it = m_Observers.find(event);
            if (it == m_Observers.end())
                continue;
            for (const Entry& entry : it->second)
            {
                if (entry.observer == except || entry.cancelled || entry.alive.expired())
                    continue;
                batches[entry.observer].emplace_back(event, &entry);
            }
        }

        M* model = deliveredModel();
        for (auto& [observer, batch] : batches)
        {
            for (const auto& [event, entry] : batch)
            {
                // An earlier update may have destroyed this observer or ended its watch.
                if (entry->cancelled || entry->alive.expired())
                    continue;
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
    friend class ModelWatch<M, E>;

    struct Entry
    {
        Observer* observer;
        std::weak_ptr<const void> alive;
        /// The watch that took the entry; empty for a plain subscription.
        std::weak_ptr<const void> watch;
        /// Left by its watch during a delivery; erased when the delivery ends.
        bool cancelled = false;
    };

    /// Sets the guard for the outermost delivery only: a nested delivery
    /// leaves it to the outer one to release, which then settles the watches
    /// left and taken during the delivery.
    class Guard
    {
    public:
        explicit Guard(ModelSubject& subject)
            : m_Subject(subject)
            , m_Outermost(!subject.m_Notifying)
        {
            m_Subject.m_Notifying = true;
        }
        ~Guard()
        {
            if (!m_Outermost)
                return;
            m_Subject.m_Notifying = false;
            m_Subject.settleWatches();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ModelSubject& m_Subject;
        bool m_Outermost;
    };

    static bool sameToken(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b)
    {
        return !a.owner_before(b) && !b.owner_before(a);
    }

    static bool isPlain(const std::weak_ptr<const void>& watch) { return sameToken(watch, {}); }

    /// Takes the watch whose token is `watch` on the event for `observer`:
    /// through subscribe(), so that a derived subject sees it, when idle;
    /// when the outermost delivery ends otherwise.
    void attach(Observer* observer, E event, std::weak_ptr<const void> watch)
    {
        if (m_Notifying)
        {
            m_Joining.push_back(Joining{event, observer, observer->getLivenessToken(), std::move(watch)});
            return;
        }
        subscribe(observer, event);
        // subscribe() appends the entry; it becomes this watch's.
        const auto it = m_Observers.find(event);
        if (it == m_Observers.end() || it->second.empty())
            return;
        Entry& last = it->second.back();
        if (last.observer == observer && isPlain(last.watch))
            last.watch = std::move(watch);
    }

    /// Ends the entries that the watch whose token is `watch` took on the
    /// event, also for an observer destroyed meanwhile. During a delivery
    /// they are skipped from now on and removed when the outermost one ends.
    void detach(const std::weak_ptr<const void>& watch, E event)
    {
        m_Joining.erase(std::remove_if(m_Joining.begin(), m_Joining.end(),
                                       [&](const Joining& joining) {
                                           return joining.event == event && sameToken(joining.watch, watch);
                                       }),
                        m_Joining.end());
        if (!m_Notifying)
        {
            leave(event, watch);
            return;
        }
        const auto it = m_Observers.find(event);
        if (it == m_Observers.end())
            return;
        bool marked = false;
        for (Entry& entry : it->second)
            if (sameToken(entry.watch, watch))
                entry.cancelled = marked = true;
        if (marked)
            m_Leaving.emplace_back(event, watch);
    }

    /// Removes the watch's entries of the event, through unsubscribe() (so
    /// that a derived subject sees it) while the observer lives. The entries
    /// of other watches and of plain subscriptions stay, in their order,
    /// although unsubscribe() matches by id.
    void leave(E event, const std::weak_ptr<const void>& watch)
    {
        const auto it = m_Observers.find(event);
        if (it == m_Observers.end())
            return;
        std::vector<Entry> kept;
        Observer* observer = nullptr;
        for (const Entry& entry : it->second)
        {
            if (entry.alive.expired())
                continue;
            if (sameToken(entry.watch, watch))
                observer = entry.observer;
            else
                kept.push_back(entry);
        }
        if (observer != nullptr)
            unsubscribe(observer, event);
        m_Observers[event] = std::move(kept);
    }

    /// Leaves and takes, in that order, what watches left and took during the
    /// delivery that just ended.
    void settleWatches()
    {
        std::vector<std::pair<E, std::weak_ptr<const void>>> leaving;
        leaving.swap(m_Leaving);
        for (const auto& [event, watch] : leaving)
            leave(event, watch);
        std::vector<Joining> joining;
        joining.swap(m_Joining);
        for (Joining& entry : joining)
            if (!entry.alive.expired())
                attach(entry.observer, entry.event, std::move(entry.watch));
    }

    M* deliveredModel()
    {
        if (m_Model != nullptr)
            return m_Model;
        if constexpr (std::is_base_of_v<ModelSubject, M>)
            return static_cast<M*>(this);
        else
            return nullptr;
    }

    /// Erases the entries of destroyed observers and of ended watches.
    static void pruneDestroyed(std::vector<Entry>& list)
    {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const Entry& e) { return e.cancelled || e.alive.expired(); }),
                   list.end());
    }

    static void warn(const char* text) { std::cerr << "(" << typeid(M*).name() << text << std::endl; }

    std::map<E, std::vector<Entry>> m_Observers;
    M* m_Model = nullptr;
    bool m_Notifying = false;
    std::vector<E> m_Pending;
    /// A watch taken during a delivery.
    struct Joining
    {
        E event;
        Observer* observer;
        std::weak_ptr<const void> alive;
        std::weak_ptr<const void> watch;
    };
    /// Watches taken and left during a delivery, in the order of the calls.
    std::vector<Joining> m_Joining;
    std::vector<std::pair<E, std::weak_ptr<const void>>> m_Leaving;
    std::shared_ptr<const void> m_Alive = std::make_shared<char>(0);
};
