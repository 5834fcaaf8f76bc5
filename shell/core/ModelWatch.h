#pragma once

#include "shell/core/ModelSubject.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

/// One observer's subscription to some events of one model, owned by whoever
/// holds the watch (usually the observer itself, as a member). The watch
/// leaves its events when it is reset, moved over or destroyed, whichever of
/// the model and the observer goes first: a model that is gone is not
/// touched, and reads as null. Move-only.
///
/// It reads like a pointer to the watched model; only watchModel() (or
/// reset()) changes what it watches.
template <typename M, typename E>
class ModelWatch
{
public:
    using Observer = ModelObserver<M, E>;

    ModelWatch() = default;
    ~ModelWatch() { reset(); }

    ModelWatch(ModelWatch&& other) noexcept { takeFrom(other); }
    ModelWatch& operator=(ModelWatch&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    ModelWatch(const ModelWatch&) = delete;
    ModelWatch& operator=(const ModelWatch&) = delete;

    /// The watched model, or null when none is watched or it has been destroyed.
    M* get() const { return m_ModelAlive.expired() ? nullptr : m_Model; }
    operator M*() const { return get(); }
    M* operator->() const { return get(); }

    /// Leaves the events of the watched model, if it is still alive, and
    /// watches nothing.
    void reset()
    {
        if (M* model = get())
        {
            ModelSubject<M, E>& subject = *model;
            for (E event : m_Events)
                subject.detach(m_Token, event);
        }
        clear();
    }

    /// Watches `events` of `model` for `observer`, after leaving what was
    /// watched. `model` may be null.
    template <typename Events>
    void watch(Observer* observer, M* model, const Events& events)
    {
        reset();
        if (model == nullptr || observer == nullptr)
            return;
        ModelSubject<M, E>& subject = *model;
        m_Model = model;
        m_ModelAlive = subject.getLivenessToken();
        m_Token = std::make_shared<char>(0);
        m_Events.assign(std::begin(events), std::end(events));
        for (E event : m_Events)
            subject.attach(observer, event, m_Token);
    }

private:
    void clear()
    {
        m_Model = nullptr;
        m_ModelAlive.reset();
        m_Token.reset();
        m_Events.clear();
    }

    void takeFrom(ModelWatch& other)
    {
        m_Model = other.m_Model;
        m_ModelAlive = std::move(other.m_ModelAlive);
        m_Token = std::move(other.m_Token);
        m_Events = std::move(other.m_Events);
        other.clear();
    }

    M* m_Model = nullptr;
    std::weak_ptr<const void> m_ModelAlive;
    /// Names this watch's entries in the model's lists; moves with the watch.
    std::shared_ptr<const void> m_Token;
    std::vector<E> m_Events;
};

namespace model_watch_detail
{
/// Keeps the model argument out of deduction, so that nullptr may be passed.
template <typename T>
struct Same
{
    using type = T;
};
} // namespace model_watch_detail

/// Moves `observer` from the model its watch holds to `model` for each of
/// `events`: nothing when they are the same live model; otherwise the old
/// model's events are left when it is still alive, and the events are taken on
/// `model` when there is one. True when the watched model changed. The model
/// and event types come from the watch, so an observer with several
/// ModelObserver bases may pass itself.
template <typename M, typename E, typename Events>
bool watchModel(typename model_watch_detail::Same<ModelObserver<M, E>>::type* observer, ModelWatch<M, E>& watched,
                typename model_watch_detail::Same<M>::type* model, const Events& events)
{
    if (watched.get() == model)
        return false;
    watched.watch(observer, model, events);
    return true;
}

template <typename M, typename E>
bool watchModel(typename model_watch_detail::Same<ModelObserver<M, E>>::type* observer, ModelWatch<M, E>& watched,
                typename model_watch_detail::Same<M>::type* model, std::initializer_list<E> events)
{
    return watchModel<M, E, std::initializer_list<E>>(observer, watched, model, events);
}

