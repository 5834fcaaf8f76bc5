#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "shell/framework/ControllerTool.h"
#include "shell/framework/ToolBase.h"
#include "shell/framework/ToolFunctions.h"

namespace tool_aux {

/// Calls functor.template apply<I>(element) for every element of a tuple, in index order.
template <class Tuple, class Functor, std::size_t... Is>
void forEachIndexed(Tuple& tuple, Functor& functor, std::index_sequence<Is...>)
{
    (functor.template apply<Is>(std::get<Is>(tuple)), ...);
}

template <class... Ts, class Functor>
void for_each(std::tuple<Ts...>& tuple, Functor& functor)
{
    forEachIndexed(tuple, functor, std::index_sequence_for<Ts...>{});
}

} // namespace tool_aux

/// One shared panel, many visualization tabs: the tool keeps, per tab, one
/// controller of each of its controller types and, when the current tab
/// changes, hands that tab's controllers to the panel (updateController) and
/// tells them that this tool shows them (ControllerTool::setTool). A fixed
/// controller of a slot is shown whatever tab is current.
///
/// The tool never owns its controllers. Entries are keyed by tab identity and
/// erased when the main window reports the tab removed, so a later tab at the
/// same address never inherits a closed tab's bindings.
template <class... Controllers>
class Tool : public ToolBase, public ToolFunctions<Tool<Controllers...>, 0, Controllers...>
{
    static_assert(sizeof...(Controllers) > 0, "a tool has at least one controller type");

public:
    using ControllerTuple = std::tuple<Controllers*...>;
    using Functions = ToolFunctions<Tool<Controllers...>, 0, Controllers...>;

    using Functions::removeController;
    using Functions::setController;
    using Functions::setFixedController;
    using Functions::updateController;

    explicit Tool(std::string toolClassName) : ToolBase(std::move(toolClassName)), Functions(this) {}

    /// The controllers bound to `tab`; an all-null entry is made for a tab seen first here.
    ControllerTuple& getControllers(VisualizationTab* tab) { return m_controllersByTab[tab]; }

    VisualizationTab* getCurrentVisualizationTab() const { return m_currentTab; }

    void currentVisualizationTabChanged(VisualizationTab* tab) override
    {
        auto previous = m_controllersByTab.find(m_currentTab);
        if (previous != m_controllersByTab.end()) {
            DetachFunctor detach{this};
            tool_aux::for_each(previous->second, detach);
        }
        m_currentTab = tab;
        auto next = m_controllersByTab.find(tab);
        ControllerTuple shown = next != m_controllersByTab.end() ? next->second : ControllerTuple{};
        UpdateCurrentToolControllerFunctor update{this};
        tool_aux::for_each(shown, update);
        updateComponents();
    }

    void visualizationTabRemoved(VisualizationTab* tab) override
    {
        auto entry = m_controllersByTab.find(tab);
        if (tab == m_currentTab && tab != nullptr) {
            if (entry != m_controllersByTab.end()) {
                DetachFunctor detach{this};
                tool_aux::for_each(entry->second, detach);
            }
            m_currentTab = nullptr;
            ControllerTuple none{};
            UpdateCurrentToolControllerFunctor update{this};
            tool_aux::for_each(none, update);
            updateComponents();
        }
        if (entry != m_controllersByTab.end())
            m_controllersByTab.erase(entry);
    }

    /// Per-slot step of a tab change: the fixed controller when the slot has
    /// one (it keeps its tool and is not told again), else the tab's
    /// controller, attached to this tool, else null.
    struct UpdateCurrentToolControllerFunctor
    {
        Tool* tool;

        template <std::size_t I, class C>
        void apply(C* controller)
        {
            C* fixed = std::get<I>(tool->m_fixedControllers);
            if (fixed != nullptr) {
                tool->updateController(fixed);
            } else if (controller != nullptr) {
                tool->updateController(controller);
                controller->setTool(tool);
            } else {
                tool->updateController(static_cast<C*>(nullptr));
            }
        }
    };

private:
    template <class, std::size_t, class...>
    friend class ToolFunctions;

    struct DetachFunctor
    {
        Tool* tool;

        template <std::size_t I, class C>
        void apply(C* controller)
        {
            if (std::get<I>(tool->m_fixedControllers) == nullptr && controller != nullptr)
                controller->setTool(nullptr);
        }
    };

    ControllerTuple* findControllers(VisualizationTab* tab)
    {
        auto entry = m_controllersByTab.find(tab);
        return entry != m_controllersByTab.end() ? &entry->second : nullptr;
    }

    std::map<VisualizationTab*, ControllerTuple> m_controllersByTab;
    ControllerTuple m_fixedControllers{};
    VisualizationTab* m_currentTab = nullptr; // compared only, never dereferenced
};

template <class T, std::size_t I, class C>
void ToolFunctions<T, I, C>::setController(VisualizationTab* tab, C* controller)
{
    T* tool = m_toolFunctionsOwner;
    std::get<I>(tool->getControllers(tab)) = controller;
    if (tab == tool->m_currentTab && std::get<I>(tool->m_fixedControllers) == nullptr) {
        if (controller != nullptr)
            controller->setTool(tool);
        updateController(controller);
        tool->updateComponents();
    }
}

template <class T, std::size_t I, class C>
void ToolFunctions<T, I, C>::removeController(VisualizationTab* tab, C* controller)
{
    T* tool = m_toolFunctionsOwner;
    // Looked up without creating an entry: a sub-module that unbinds while its
    // tab is going away must not leave an entry for the dead tab behind.
    auto* controllers = tool->findControllers(tab);
    if (controllers == nullptr || std::get<I>(*controllers) != controller || controller == nullptr)
        return;
    std::get<I>(*controllers) = nullptr;
    if (tab == tool->m_currentTab && std::get<I>(tool->m_fixedControllers) == nullptr) {
        controller->setTool(nullptr);
        updateController(nullptr);
        tool->updateComponents();
    }
}

template <class T, std::size_t I, class C>
void ToolFunctions<T, I, C>::setFixedController(C* controller)
{
    T* tool = m_toolFunctionsOwner;
    C*& fixed = std::get<I>(tool->m_fixedControllers);
    if (fixed != nullptr) {
        fixed->setIsFixed(false);
        // No longer shown by this tool, unless it is re-attached below as the
        // current tab's own controller.
        if (fixed != controller)
            fixed->setTool(nullptr);
    }
    fixed = controller;
    if (controller != nullptr) {
        controller->setIsFixed(true);
        controller->setTool(tool);
        updateController(controller);
    } else {
        auto* controllers = tool->findControllers(tool->m_currentTab);
        C* bound = controllers != nullptr ? std::get<I>(*controllers) : nullptr;
        if (bound != nullptr)
            bound->setTool(tool);
        updateController(bound);
    }
    tool->updateComponents();
}
