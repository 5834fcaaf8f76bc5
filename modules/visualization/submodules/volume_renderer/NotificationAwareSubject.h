#pragma once

#include "shell/core/ModelSubject.h"

/// A ModelSubject that knows whether one of its notifications is being
/// delivered, so that setters called from inside an observer can say so.
template <typename M, typename E>
class NotificationAwareSubject : public ModelSubject<M, E>
{
public:
    using Observer = typename ModelSubject<M, E>::Observer;

    void notify(E event, Observer* except) override
    {
        const Depth depth(m_Depth);
        ModelSubject<M, E>::notify(event, except);
    }

    void notify(Observer* except) override
    {
        const Depth depth(m_Depth);
        ModelSubject<M, E>::notify(except);
    }

    bool isNotifying() const { return m_Depth > 0; }

private:
    struct Depth
    {
        explicit Depth(int& depth) : m_Value(depth) { ++m_Value; }
        ~Depth() { --m_Value; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        int& m_Value;
    };

    int m_Depth = 0;
};
