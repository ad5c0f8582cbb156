#pragma once

#include "Core/IPTask.h"

#include <functional>

// A task that calls a member function of an object it does not hold
// (the level's per-frame update). The owner keeps the updater and stops it
// before the bound object goes.
class CPObjUpdater : public IPTask {
public:
    // The level's update: after physics, before particles and drawing.
    static constexpr std::int32_t kPriority = 500;

    template <typename Object>
    CPObjUpdater(Object* object, void (Object::*member)(), std::int32_t type, std::int32_t priority)
        : m_type(type), m_object(object), m_call([object, member] { (object->*member)(); })
    {
        m_priority = priority;
    }

    void Update() override
    {
        if (m_object)
            m_call();
    }
    std::int32_t GetType() const override { return m_type; }
    int GetSize() const override { return 48; }
    std::string GetClassName() const override { return "CPObjUpdater"; }

    // Cuts the link to the bound object, so a late pass calls nothing.
    void Unbind() { m_object = nullptr; }

private:
    std::int32_t m_type;
    void* m_object;
    std::function<void()> m_call;
};
