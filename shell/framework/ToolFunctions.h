#pragma once

#include <cstddef>

class VisualizationTab;

/// The per-controller part of Tool<C1, ..., Cn>: the instance for slot I and
/// the types C, D, ... derives from the single-type instance for slot I with C
/// and from the instance for slot I + 1 with D, ..., so that every slot has
/// its own setController / removeController / setFixedController and its own
/// pure updateController(C*). T is the owning Tool instance.
template <class T, std::size_t I, class... Controllers>
class ToolFunctions;

template <class T, std::size_t I, class C>
class ToolFunctions<T, I, C>
{
public:
    explicit ToolFunctions(T* tool) : m_toolFunctionsOwner(tool) {}
    virtual ~ToolFunctions() = default;

    /// Implemented by the tool class: the controller its panel now works with, or null.
    virtual void updateController(C* controller) = 0;

    /// Binds `controller` to `tab` in this slot, replacing the one bound
    /// before (which is not told). Shown at once when `tab` is current and the
    /// slot has no fixed controller.
    void setController(VisualizationTab* tab, C* controller);

    /// Unbinds `controller` from `tab` when it is still the one bound there.
    void removeController(VisualizationTab* tab, C* controller);

    /// Shows `controller` for every tab; null returns the slot to the per-tab binding.
    void setFixedController(C* controller);

protected:
    T* m_toolFunctionsOwner; // the tool itself
};

template <class T, std::size_t I, class C, class D, class... Rest>
class ToolFunctions<T, I, C, D, Rest...> : public ToolFunctions<T, I, C>,
                                            public ToolFunctions<T, I + 1, D, Rest...>
{
public:
    explicit ToolFunctions(T* tool)
        : ToolFunctions<T, I, C>(tool), ToolFunctions<T, I + 1, D, Rest...>(tool)
    {
    }

    using ToolFunctions<T, I, C>::updateController;
    using ToolFunctions<T, I + 1, D, Rest...>::updateController;
    using ToolFunctions<T, I, C>::setController;
    using ToolFunctions<T, I + 1, D, Rest...>::setController;
    using ToolFunctions<T, I, C>::removeController;
    using ToolFunctions<T, I + 1, D, Rest...>::removeController;
    using ToolFunctions<T, I, C>::setFixedController;
    using ToolFunctions<T, I + 1, D, Rest...>::setFixedController;
};
