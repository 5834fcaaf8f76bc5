#pragma once

#include <cstdint>
#include <memory>

/// The watching side of a model M with event type E. A class that watches
/// several models derives from one ModelObserver per (model, event) pair and
/// so holds one id per pair.
///
/// Ids come from a counter of the instantiation (one counter per pair M, E)
/// that starts at 0 with the program and wraps from 65535 to 0. A subject
/// unsubscribes by id and skips by address.
///
/// The destructor does not unsubscribe: an observer holds its subscriptions in
/// ModelWatch members (shell/core/ModelWatch.h), which end them when they go,
/// before this base is destroyed. A subject never calls an observer that has
/// been destroyed: each observer carries a liveness token that it drops on
/// destruction, and subjects check it before every call.
template <typename M, typename E>
class ModelObserver
{
public:
    ModelObserver()
        : id(mIDCounter++)
    {
    }

    /// A copy is a new observer: it takes a new id and is subscribed nowhere.
    ModelObserver(const ModelObserver&)
        : id(mIDCounter++)
    {
    }

    /// Assignment keeps the id and the subscriptions of the target.
    ModelObserver& operator=(const ModelObserver&) { return *this; }

    virtual ~ModelObserver() = default;

    /// Called by the subject for every event the observer subscribed to;
    /// `model` is the subject's model.
    virtual void update(M* model, E event) = 0;

    std::uint16_t getID() const { return id; }

    /// Expires when this observer is destroyed.
    std::weak_ptr<const void> getLivenessToken() const { return m_Alive; }

    /// Number the next observer of this instantiation will get.
    inline static std::uint16_t mIDCounter = 0;

protected:
    std::uint16_t id;

private:
    std::shared_ptr<const void> m_Alive = std::make_shared<char>(0);
};
