#pragma once

#include "shell/core/Signal.h"

#include <climits>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Key, typename... Args>
class NotifierSubscription;

/// Keyed notifier of handler functions. Every key has its own list of
/// handlers, each stored under an integer subscription id (1, 2, 3, ... per
/// key). `notifyAll` calls every handler of a key in increasing id order;
/// `notify` skips the caller's own subscription.
///
/// Changes made while a notification runs are warned about on standard error
/// and take effect at once on the live handler list: a handler subscribed
/// under the key being delivered is called later in the same pass, and one
/// removed before its turn is not called. GUI thread only; the notification
/// flag detects re-entry, it is not a lock.
///
/// A handler that calls into an object is subscribed through a Subscription
/// held by that object, which unsubscribes it when the object goes.
template <typename Key, typename... Args>
class EventNotifier
{
public:
    using Handler = std::function<void(Args...)>;
    using Subscription = NotifierSubscription<Key, Args...>;

    EventNotifier() = default;
    /// A copy has the same handlers; subscriptions stay with the original,
    /// since the copy has a liveness token of its own.
    EventNotifier(const EventNotifier& other)
        : m_Signals(other.m_Signals)
        , m_Notifying(other.m_Notifying)
    {
    }
    EventNotifier& operator=(const EventNotifier& other)
    {
        m_Signals = other.m_Signals;
        m_Notifying = other.m_Notifying;
        return *this;
    }
    virtual ~EventNotifier() = default;

    /// Expires when this notifier is destroyed.
    std::weak_ptr<const void> getLivenessToken() const { return m_Alive; }

    /// Stores a copy of the handler under the next id of the key and returns it.
    virtual int subscribe(Key key, Handler handler)
    {
        if (m_Notifying)
            warn("EventNotifier::subscribe -->> A notification is in progress!");
        Signal<Args...>& signal = m_Signals[key];
        ++signal.lastId;
        signal.handlers[signal.lastId] = std::move(handler);
        return signal.lastId;
    }

    /// Removes the handler stored under `id`; unknown keys and ids are ignored.
    virtual void unsubscribe(Key key, int id)
    {
        if (m_Notifying)
            warn("EventNotifier::unsubscribe -->> A notification is in progress!");
        const auto it = m_Signals.find(key);
        if (it != m_Signals.end())
            it->second.handlers.erase(id);
    }

    virtual void notifyAll(Key key, Args... args)
    {
        if (m_Notifying)
            warn("EventNotifier::notifyAll -->> A previous notification is in progress!");
        deliver(key, nullptr, args...);
    }

    /// Calls every handler of the key except the one stored under `exceptId`.
    virtual void notify(Key key, int exceptId, Args... args)
    {
        if (m_Notifying)
            warn("EventNotifier::notify -->> A previous notification is in progress!");
        deliver(key, &exceptId, args...);
    }

protected:
    /// The handler table; derived classes create and erase entries of their own keys.
    std::map<Key, Signal<Args...>> m_Signals;
    /// True while a notification runs. A single flag: the innermost pass clears it.
    bool m_Notifying = false;

private:
    void deliver(const Key& key, const int* exceptId, Args&... args)
    {
        // Cleared when this pass ends, nested or not, also when a handler throws.
        struct FlagReset
        {
            bool& flag;
            ~FlagReset() { flag = false; }
        } reset{m_Notifying};
        m_Notifying = true;

        // Walk the live table: look the key and the next id up afresh after each
        // call, since a handler may subscribe, unsubscribe (itself included) or
        // have the key erased.
        int lastCalled = INT_MIN;
        for (;;)
        {
            const auto signal = m_Signals.find(key);
            if (signal == m_Signals.end())
                return;
            const auto next = signal->second.handlers.upper_bound(lastCalled);
            if (next == signal->second.handlers.end())
                return;
            lastCalled = next->first;
            if (exceptId != nullptr && next->first == *exceptId)
                continue;
            // A copy, so that the handler survives its own unsubscription; the
            // arguments are passed as lvalues, so each handler gets its own copy
            // of by-value arguments.
            const Handler handler = next->second;
            if (handler)
                handler(args...);
        }
    }

    static void warn(const char* text) { std::cerr << text << std::endl; }

    std::shared_ptr<const void> m_Alive = std::make_shared<char>(0);
};

/// One handler's subscription to one key of an EventNotifier, held by the
/// object the handler calls: it unsubscribes the handler when it is reset,
/// moved over or destroyed, and touches the notifier only while that lives
/// (a notifier that went first is left alone). Move-only. `id()` is the
/// notifier's subscription id, for `notify(key, exceptId, ...)` and the
/// feature switches; -1 when there is none.
template <typename Key, typename... Args>
class NotifierSubscription
{
public:
    using Notifier = EventNotifier<Key, Args...>;

    NotifierSubscription() = default;
    NotifierSubscription(Notifier& notifier, Key key, typename Notifier::Handler handler)
        : m_Notifier(&notifier)
        , m_Alive(notifier.getLivenessToken())
        , m_Key(std::move(key))
    {
        m_Id = notifier.subscribe(m_Key, std::move(handler));
    }
    ~NotifierSubscription() { reset(); }

    NotifierSubscription(NotifierSubscription&& other) noexcept { takeFrom(other); }
    NotifierSubscription& operator=(NotifierSubscription&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    NotifierSubscription(const NotifierSubscription&) = delete;
    NotifierSubscription& operator=(const NotifierSubscription&) = delete;

    int id() const { return m_Id; }

    /// Unsubscribes the handler from a notifier that is still alive.
    void reset()
    {
        if (m_Notifier != nullptr && m_Id != -1 && !m_Alive.expired())
            m_Notifier->unsubscribe(m_Key, m_Id);
        m_Notifier = nullptr;
        m_Alive.reset();
        m_Id = -1;
    }

private:
    void takeFrom(NotifierSubscription& other)
    {
        m_Notifier = other.m_Notifier;
        m_Alive = std::move(other.m_Alive);
        m_Key = std::move(other.m_Key);
        m_Id = other.m_Id;
        other.m_Notifier = nullptr;
        other.m_Alive.reset();
        other.m_Id = -1;
    }

    Notifier* m_Notifier = nullptr;
    std::weak_ptr<const void> m_Alive;
    Key m_Key{};
    int m_Id = -1;
};

/// Makes a handler that calls `method` on `object` with the delivered
/// arguments (virtual methods dispatch as usual). The handler holds a plain
/// pointer: the object holds the handler's Subscription, which unsubscribes it
/// when the object is destroyed.
template <typename T, typename C, typename... Args>
std::function<void(Args...)> CREATE_SLOT(T* object, void (C::*method)(Args...))
{
    static_assert(std::is_base_of_v<C, T>, "CREATE_SLOT: the method must belong to the object's class");
    return [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
}

template <typename T, typename C, typename... Args>
std::function<void(Args...)> CREATE_SLOT(const T* object, void (C::*method)(Args...) const)
{
    static_assert(std::is_base_of_v<C, T>, "CREATE_SLOT: the method must belong to the object's class");
    return [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
}
