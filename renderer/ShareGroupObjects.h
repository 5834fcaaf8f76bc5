#pragma once

#include <QOpenGLContext>

#include <map>
#include <memory>
#include <utility>

/// The share group of the current context (null without one). Every view of
/// the process shares one group: its programs, textures and buffers can be
/// used by every view.
inline const void* currentShareGroup()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr ? static_cast<const void*>(context->shareGroup()) : nullptr;
}

/// The object of `key` in the share group of the current context: made by
/// `make` when no holder keeps one. Only weak references are kept here, so an
/// object goes with its last holder (with a context of its group current),
/// never at the end of the process; a null result of `make` is returned as it
/// is and made again the next time.
template <class Value, class Key, class Make>
std::shared_ptr<Value> sharedInCurrentGroup(std::map<std::pair<const void*, Key>, std::weak_ptr<Value>>& objects,
                                            const Key& key, Make&& make)
{
    std::weak_ptr<Value>& entry = objects[std::make_pair(currentShareGroup(), key)];
    if (std::shared_ptr<Value> value = entry.lock())
        return value;
    std::shared_ptr<Value> value = make();
    entry = value;
    return value;
}
