#pragma once

#include <QObject>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Long-lived services, registered once by type in a fixed order and never removed.
class ServiceLocator {
public:
    static ServiceLocator &instance();

    template<typename T> void put(T *service)
    {
        const std::type_index key(typeid(T));
        if (!m_services.count(key))
            m_order.push_back(key);
        m_services[key] = service;
    }
    template<typename T> T *find() const
    {
        auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T *>(it->second);
    }
    template<typename T> bool isRegistered() const { return m_services.count(std::type_index(typeid(T))) > 0; }

    // Names of the registered types in registration order (for tests and the log).
    std::vector<std::type_index> registrationOrder() const { return m_order; }
    // Tests only: forget everything (services are not deleted).
    void resetForTests()
    {
        m_services.clear();
        m_order.clear();
    }

private:
    std::unordered_map<std::type_index, void *> m_services;
    std::vector<std::type_index> m_order;
};
