#pragma once

#include <list>

// Second base of every holder of default-pool device resources, which do
// not survive a device reset. Construction enters the object at the end of
// one global list; the renderer's reset walks it in that order.
class IPDeviceObject {
public:
    IPDeviceObject();
    virtual ~IPDeviceObject();

    IPDeviceObject(const IPDeviceObject&) = delete;
    IPDeviceObject& operator=(const IPDeviceObject&) = delete;

    // Drop the default-pool resources before the device is reset.
    virtual void OnLostDevice() = 0;
    // Build them again after a successful reset.
    virtual void OnResetDevice() = 0;

    // Tell every listed object, first to last.
    static void NotifyLost();
    static void NotifyReset();

    // The listed objects in list order (tests and diagnostics).
    static const std::list<IPDeviceObject*>& DeviceObjects();

private:
    std::list<IPDeviceObject*>::iterator m_position;
};
