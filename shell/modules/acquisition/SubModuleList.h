#pragma once

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

class VisualizationSubModule;

/// The fixed, ordered list of sub-module names of one kind of visualization
/// module, with the factory of each sub-module that exists. A module adds the
/// sub-modules in list order, skipping names without a factory, so a feature
/// joins a module with one `set` line and always lands at its place: a
/// sub-module finds by name only the siblings before it.
template <class Module>
class SubModuleList
{
public:
    using Factory = std::function<VisualizationSubModule*(Module*)>;

    explicit SubModuleList(std::vector<std::string> order) : m_order(std::move(order)) {}

    const std::vector<std::string>& getOrder() const { return m_order; }

    /// Registers (or replaces) the factory of a listed name; a name that is
    /// not in the list is refused, with a line on standard error.
    bool set(const std::string& name, Factory factory)
    {
        if (std::find(m_order.begin(), m_order.end(), name) == m_order.end()) {
            std::cerr << "SubModuleList::set -->> " << name << " is not a sub-module of this module!" << std::endl;
            return false;
        }
        if (factory)
            m_factories[name] = std::move(factory);
        else
            m_factories.erase(name);
        return true;
    }

    bool has(const std::string& name) const { return m_factories.count(name) != 0; }

    /// The factory registered for `name`, or an empty one.
    Factory get(const std::string& name) const
    {
        auto entry = m_factories.find(name);
        return entry != m_factories.end() ? entry->second : Factory();
    }

    /// Constructs and adds (Module::addVisSubModule) every registered sub-module in list order.
    void addTo(Module* module) const
    {
        for (const std::string& name : m_order) {
            auto entry = m_factories.find(name);
            if (entry == m_factories.end())
                continue;
            module->addVisSubModule(entry->second(module));
        }
    }

private:
    std::vector<std::string> m_order;
    std::map<std::string, Factory> m_factories;
};
