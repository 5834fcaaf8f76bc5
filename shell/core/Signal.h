#pragma once

#include <functional>
#include <map>

/// The handlers of one key of an EventNotifier, ordered by subscription id.
/// `lastId` is the id of the most recent subscription under the key; ids are
/// never handed out twice while the entry exists.
template <typename... Args>
class Signal
{
public:
    using Handler = std::function<void(Args...)>;

    std::map<int, Handler> handlers;
    int lastId = 0;
};
