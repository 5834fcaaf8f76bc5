#pragma once

#include "shell/core/ModelObserver.h"

#include <initializer_list>

namespace model_watch_detail
{
/// Keeps the model argument out of deduction, so that nullptr may be passed.
template <typename T>
struct Same
{
    using type = T;
};
} // namespace model_watch_detail

/// Moves `observer` from the model it watches, `watched`, to `model` for each
/// of `events`: nothing when they are the same model; otherwise the events are
/// left on the old model when there is one, `watched` becomes `model`, and the
/// events are taken on it when there is one. True when the watched model
/// changed. (An observer with several ModelObserver bases passes the one that
/// watches M.)
template <typename M, typename E, typename Events>
bool watchModel(ModelObserver<M, E>* observer, M*& watched, typename model_watch_detail::Same<M>::type* model,
                const Events& events)
{
    if (watched == model)
        return false;
    if (watched != nullptr)
        for (E event : events)
            watched->unsubscribe(observer, event);
    watched = model;
    if (watched != nullptr)
        for (E event : events)
            watched->subscribe(observer, event);
    return true;
}

template <typename M, typename E>
bool watchModel(ModelObserver<M, E>* observer, M*& watched, typename model_watch_detail::Same<M>::type* model,
                std::initializer_list<E> events)
{
    return watchModel<M, E, std::initializer_list<E>>(observer, watched, model, events);
}
