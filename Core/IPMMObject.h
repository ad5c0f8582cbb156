#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <typeinfo>

// Base of every engine object that more than one part of the engine holds.
// A release to zero queues the object; CollectGarbage deletes the queue at
// the end of each pass, so an object stays valid until then and a new
// reference revives it.
class IPMMObject {
public:
    IPMMObject();
    virtual ~IPMMObject();

    IPMMObject(const IPMMObject&) = delete;
    IPMMObject& operator=(const IPMMObject&) = delete;

    virtual void AddRef();
    virtual void Release();
    virtual int GetSize() const = 0;
    virtual std::string GetClassName() const = 0;

    // Reports the queued objects and counts the live ones by class.
    static void DumpObjects();

    // The object's serial: 1 to 2^31-1, never reused in a run. Scripts and
    // command parameters name objects by it.
    std::int32_t GetSerial() const { return m_serial; }
    std::int32_t GetRefCount() const { return m_count; }
    bool IsPending() const { return m_pending; }
    bool WasQueued() const { return m_queuedOnce; }

private:
    friend void CollectGarbage();

    std::list<IPMMObject*>::iterator m_livePosition;
    bool m_pending = false;
    std::int32_t m_count = 0;
    bool m_queuedOnce = false;
    bool m_dying = false;
    std::int32_t m_serial = 0;
};

// Deletes every queued object, those queued meanwhile included.
void CollectGarbage();

// The object registered under `serial`, from construction to destruction
// (so an object awaiting deletion still resolves); null for 0 or a serial
// that is gone.
IPMMObject* FindObjectBySerial(std::int32_t serial);

// The object under `serial` if it is of class T, else null.
template <typename T> T* FindObjectOfClass(std::int32_t serial)
{
    IPMMObject* object = FindObjectBySerial(serial);
    if constexpr (std::is_base_of_v<IPMMObject, T> && !std::is_same_v<IPMMObject, T>) {
        // Script bindings ask this for every call, mostly naming an object of
        // exactly T: that answer needs no walk through the class hierarchy.
        if (object && typeid(*object) == typeid(T))
            return static_cast<T*>(object);
    }
    return dynamic_cast<T*>(object);
}

// Diagnostics and tests.
// The engine objects made so far in the run: the last serial given.
std::int64_t ObjectsMade();
std::size_t LiveObjectCount();
std::size_t PendingObjectCount();
// The live objects in list order (construction order, revived ones last).
std::list<IPMMObject*> LiveObjects();
// The count of a class as the last DumpObjects stored it; -1 if never seen.
int ClassStatistic(const std::string& className);

// Holds one reference to an IPMMObject. Assignment releases the old object
// first, then takes a reference to the new one (also when they are the same).
template <typename T> class CPRefPtr {
public:
    CPRefPtr() = default;
    CPRefPtr(T* object) { AssignRaw(object); } // NOLINT: implicit like a raw pointer
    CPRefPtr(const CPRefPtr& other) { AssignRaw(other.m_object); }
    CPRefPtr(CPRefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>> CPRefPtr(const CPRefPtr<U>& other)
    {
        AssignRaw(other.Get());
    }
    ~CPRefPtr()
    {
        if (m_object)
            m_object->Release();
    }

    CPRefPtr& operator=(const CPRefPtr& other)
    {
        Assign(other);
        return *this;
    }
    CPRefPtr& operator=(CPRefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    CPRefPtr& operator=(T* object)
    {
        AssignRaw(object);
        return *this;
    }

    void AssignRaw(T* object)
    {
        if (m_object)
            m_object->Release();
        m_object = object;
        if (m_object)
            m_object->AddRef();
    }
    void Assign(const CPRefPtr& other) { AssignRaw(other.m_object); }
    void Reset() { AssignRaw(nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const CPRefPtr& other) const { return m_object == other.m_object; }
    bool operator!=(const CPRefPtr& other) const { return m_object != other.m_object; }
    bool operator==(const T* other) const { return m_object == other; }
    bool operator!=(const T* other) const { return m_object != other; }

private:
    T* m_object = nullptr;
};
