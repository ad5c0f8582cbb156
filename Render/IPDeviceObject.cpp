#include "Render/IPDeviceObject.h"

namespace {

// A function-local list, so objects built during static initialisation find
// it already made.
std::list<IPDeviceObject*>& List()
{
    static std::list<IPDeviceObject*> list;
    return list;
}

// Walks by position so an object may leave the list from inside its own
// notification without breaking the walk.
template <typename Call> void Walk(Call call)
{
    auto& list = List();
    for (auto it = list.begin(); it != list.end();) {
        IPDeviceObject* object = *it;
        ++it;
        call(object);
    }
}

} // namespace

IPDeviceObject::IPDeviceObject()
{
    auto& list = List();
    m_position = list.insert(list.end(), this);
}

IPDeviceObject::~IPDeviceObject()
{
    List().erase(m_position);
}

void IPDeviceObject::NotifyLost()
{
    Walk([](IPDeviceObject* object) { object->OnLostDevice(); });
}

void IPDeviceObject::NotifyReset()
{
    Walk([](IPDeviceObject* object) { object->OnResetDevice(); });
}

const std::list<IPDeviceObject*>& IPDeviceObject::DeviceObjects()
{
    return List();
}
