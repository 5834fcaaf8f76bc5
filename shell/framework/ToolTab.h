/*
 * Binds controllers to visualization tabs and decides, slot by slot, which one the panel works
 * with. Binding calls enter through the slot's ToolTabFunctions base, which writes into the map or
 * the fixed tuple held by ToolTab and then calls the slot's updateController. A tab change runs
 * the same choice over all slots. In both paths a fixed controller wins over the tab's own, and
 * updateComponents follows the slot updates, so widgets refresh from the new selection.
 */
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "shell/framework/BaseToolTab.h"
#include "shell/framework/ControllerToolTab.h"
#include "shell/framework/Tool.h"

/// The per-controller part of ToolTab<C1, ..., Cn>, built like ToolFunctions.
template <class T, std::size_t I, class... Controllers>
class ToolTabFunctions;

template <class T, std::size_t I, class C>
class ToolTabFunctions<T, I, C>
{
public:
    explicit ToolTabFunctions(T* toolTab) : m_toolTabFunctionsOwner(toolTab) {}
    virtual ~ToolTabFunctions() = default;

    virtual void updateController(C* controller) = 0;

    /// Binds `controller` to `tab`; the controller knows its tool tab from now
    /// on, whether or not `tab` is current.
    void setController(VisualizationTab* tab, C* controller);
    void removeController(VisualizationTab* tab, C* controller);
    void setFixedController(C* controller);

protected:
    T* m_toolTabFunctionsOwner;
};

// Peels off one type per level: for <A, B, C>, slot 0 takes A, slot 1 takes B and the single-type
// form ends the recursion with C in slot 2. Calls pick their slot by pointer type alone, so the
// types must differ.
template <class T, std::size_t I, class C, class D, class... Rest>
class ToolTabFunctions<T, I, C, D, Rest...> : public ToolTabFunctions<T, I, C>,
                                               public ToolTabFunctions<T, I + 1, D, Rest...>
{
public:
    explicit ToolTabFunctions(T* toolTab)
        : ToolTabFunctions<T, I, C>(toolTab), ToolTabFunctions<T, I + 1, D, Rest...>(toolTab)
    {
    }

    using ToolTabFunctions<T, I, C>::updateController;
    using ToolTabFunctions<T, I + 1, D, Rest...>::updateController;
    using ToolTabFunctions<T, I, C>::setController;
    using ToolTabFunctions<T, I + 1, D, Rest...>::setController;
    using ToolTabFunctions<T, I, C>::removeController;
    using ToolTabFunctions<T, I + 1, D, Rest...>::removeController;
    using ToolTabFunctions<T, I, C>::setFixedController;
    using ToolTabFunctions<T, I + 1, D, Rest...>::setFixedController;
};

/// The per-visualization-tab controller scheme of Tool applied to a whole
/// tool tab. Unlike Tool, controllers are never attached to or detached from
/// the tool tab on a tab change: they know their tool tab from the binding on.
template <class... Controllers>
class ToolTab : public feln::BaseToolTab, public ToolTabFunctions<ToolTab<Controllers...>, 0, Controllers...>
{
    static_assert(sizeof...(Controllers) > 0, "a tool tab has at least one controller type");

public:
    using ControllerTuple = std::tuple<Controllers*...>;
    using Functions = ToolTabFunctions<ToolTab<Controllers...>, 0, Controllers...>;

    using Functions::removeController;
    using Functions::setController;
    using Functions::setFixedController;
    using Functions::updateController;

    // Functions only stores the pointer here, which matters because the ToolTab members are not
    // constructed yet.
    ToolTab(std::string toolTabClassName, std::string title)
        : feln::BaseToolTab(std::move(toolTabClassName), std::move(title)), Functions(this)
    {
    }

    // Creates an all-null entry for an unseen tab; use findControllers where a mere lookup must
    // not leave one behind.
    ControllerTuple& getControllers(VisualizationTab* tab) { return m_controllersByTab[tab]; }

    VisualizationTab* getCurrentVisualizationTab() const { return m_currentTab; }

    void currentVisualizationTabChanged(VisualizationTab* tab) override
    {
        // Set before the slots are updated, so an updateController override that asks for the
        // current tab gets the new one.
        m_currentTab = tab;
        auto entry = m_controllersByTab.find(tab);
        // A copy, so an override that rebinds or removes controllers during the loop cannot
        // invalidate what is being walked. A tab without an entry gives all nulls, which clears
        // the slots that have no fixed controller.
        ControllerTuple shown = entry != m_controllersByTab.end() ? entry->second : ControllerTuple{};
        ShowFunctor show{this};
        tool_aux::for_each(shown, show);
        updateComponents();
    }

    void visualizationTabRemoved(VisualizationTab* tab) override
    {
        auto entry = m_controllersByTab.find(tab);
        if (entry != m_controllersByTab.end()) {
            // Runs before the erase because it reads the entry's pointers.
            ForgetFunctor forget{this};
            tool_aux::for_each(entry->second, forget);
            m_controllersByTab.erase(entry);
        }
        // Falls back to the null tab, where fixed controllers stay shown. The null check avoids a
        // needless refresh when null itself is passed.
        if (tab == m_currentTab && tab != nullptr)
            currentVisualizationTabChanged(nullptr);
    }

private:
    // The slot functions need the private lookup, the current tab and the fixed tuple.
    template <class, std::size_t, class...>
    friend class ToolTabFunctions;

    struct ShowFunctor
    {
        ToolTab* toolTab;

        template <std::size_t I, class C>
        void apply(C* controller)
        {
            C* fixed = std::get<I>(toolTab->m_fixedControllers);
            toolTab->updateController(fixed != nullptr ? fixed : controller);
        }
    };

    struct ForgetFunctor
    {
        ToolTab* toolTab;

        template <std::size_t I, class C>
        void apply(C* controller)
        {
            // A controller that is also fixed in this slot stays in use after the tab is gone, so
            // it keeps its tool tab.
            if (controller != nullptr && controller != std::get<I>(toolTab->m_fixedControllers))
                controller->setToolTab(nullptr);
        }
    };

    ControllerTuple* findControllers(VisualizationTab* tab)
    {
        auto entry = m_controllersByTab.find(tab);
        return entry != m_controllersByTab.end() ? &entry->second : nullptr;
    }

    std::map<VisualizationTab*, ControllerTuple> m_controllersByTab;
    // A non-null slot hides the per-tab bindings without erasing them, so they can return later.
    ControllerTuple m_fixedControllers{};
    VisualizationTab* m_currentTab = nullptr; // compared only, never dereferenced
};

template <class T, std::size_t I, class C>
void ToolTabFunctions<T, I, C>::setController(VisualizationTab* tab, C* controller)
{
    T* toolTab = m_toolTabFunctionsOwner;
    std::get<I>(toolTab->getControllers(tab)) = controller;
    if (controller != nullptr)
        controller->setToolTab(toolTab);
    // With another tab current or a fixed controller in the slot, the binding is only recorded and
    // the panel is left alone.
    if (tab == toolTab->m_currentTab && std::get<I>(toolTab->m_fixedControllers) == nullptr) {
        updateController(controller);
        toolTab->updateComponents();
    }
}

template <class T, std::size_t I, class C>
void ToolTabFunctions<T, I, C>::removeController(VisualizationTab* tab, C* controller)
{
    T* toolTab = m_toolTabFunctionsOwner;
    auto* controllers = toolTab->findControllers(tab);
    // A late unbind is ignored: if c1 was replaced by c2 on this tab, removing c1 leaves c2 bound.
    // The null test keeps an empty slot from matching a null argument and being dereferenced
    // below.
    if (controllers == nullptr || controller == nullptr || std::get<I>(*controllers) != controller)
        return;
    std::get<I>(*controllers) = nullptr;
    controller->setToolTab(nullptr);
    if (tab == toolTab->m_currentTab && std::get<I>(toolTab->m_fixedControllers) == nullptr) {
        updateController(nullptr);
        toolTab->updateComponents();
    }
}

template <class T, std::size_t I, class C>
void ToolTabFunctions<T, I, C>::setFixedController(C* controller)
{
    T* toolTab = m_toolTabFunctionsOwner;
    std::get<I>(toolTab->m_fixedControllers) = controller;
    if (controller != nullptr) {
        controller->setToolTab(toolTab);
        updateController(controller);
    } else {
        // Releasing the slot brings back the current tab's binding: with c1 bound and f fixed,
        // passing null shows c1 again, including a c1 that was bound while f was shown.
        auto* controllers = toolTab->findControllers(toolTab->m_currentTab);
        updateController(controllers != nullptr ? std::get<I>(*controllers) : nullptr);
    }
    toolTab->updateComponents();
}
