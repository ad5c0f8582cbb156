#include "Core/IPMMObject.h"

#include "Core/BuildProfile.h"
#include "Core/PHashTable.h"
#include "Core/PLog.h"

#include <cstdlib>
#include <unordered_map>

namespace {

// The global containers are never destroyed: objects still live at exit stay
// reachable through them, and no static destructor can outlive them.
struct ObjectLists {
    std::list<IPMMObject*> live;
    std::list<IPMMObject*> pending;
    HashTable<int> classStatistics{100};
    std::unordered_map<std::int32_t, IPMMObject*> registry;
    std::int32_t lastSerial = 0;
    // The last serial looked up: a script's bindings name the same object
    // call after call. Forgotten when that object leaves the registry.
    std::int32_t foundSerial = 0;
    IPMMObject* foundObject = nullptr;
};

ObjectLists& Lists()
{
    static ObjectLists* lists = new ObjectLists();
    return *lists;
}

constexpr std::int32_t kLastSerial = 0x7FFFFFFF;

} // namespace

IPMMObject::IPMMObject()
{
    ObjectLists& lists = Lists();
    EngineProfileInternal::Freeze();
    if (lists.lastSerial == kLastSerial) {
        CPLog::GetInstance()->Write(0, "Engine object serials are exhausted.\n");
        std::abort();
    }
    m_serial = ++lists.lastSerial;
    lists.registry.emplace(m_serial, this);
    m_livePosition = lists.live.insert(lists.live.end(), this);
}

IPMMObject::~IPMMObject()
{
    // The lists are left alone: an object leaves the live list only when queued.
    ObjectLists& lists = Lists();
    lists.registry.erase(m_serial);
    if (lists.foundSerial == m_serial)
        lists.foundSerial = 0;
}

void IPMMObject::AddRef()
{
    ++m_count;
    if (!m_pending || m_dying)
        return;
    ObjectLists& lists = Lists();
    m_pending = false;
    m_livePosition = lists.live.insert(lists.live.end(), this);
    lists.pending.remove(this);
}

void IPMMObject::Release()
{
    if (IsLauncherBuild()) {
        // The launcher never deletes engine objects.
        m_count = 0;
        return;
    }
    --m_count;
    if (m_pending || m_count > 0)
        return;
    ObjectLists& lists = Lists();
    lists.pending.push_back(this);
    m_pending = true;
    lists.live.erase(m_livePosition);
    m_queuedOnce = true;
}

void CollectGarbage()
{
    ObjectLists& lists = Lists();
    // Objects released by the destructors below join the queue and are
    // deleted in this same walk; a revived one leaves it before its turn.
    while (!lists.pending.empty()) {
        IPMMObject* object = lists.pending.front();
        lists.pending.pop_front();
        object->m_dying = true;
        // The class name is built only for a log that shows the line.
        static const char kFreed[] = "неудаленный объект: класс - %s, размер - %d bytes";
        CPLog* log = CPLog::GetInstance();
        if (log->IsHeard(kFreed))
            log->Write(0, kFreed, object->GetClassName().c_str(), object->GetSize());
        delete object;
    }
}

void IPMMObject::DumpObjects()
{
    ObjectLists& lists = Lists();
    for (IPMMObject* object : lists.pending)
        CPLog::GetInstance()->Write(0, "Удаленный объект: ссылок - %d, класс - %s, размер - %d bytes", object->m_count,
                                    object->GetClassName().c_str(), object->GetSize());
    HashTable<int> counts(100);
    for (IPMMObject* object : lists.live)
        ++counts[object->GetClassName()];
    counts.ForEach([&](const std::string& name, int count) { lists.classStatistics[name] = count; });
}

IPMMObject* FindObjectBySerial(std::int32_t serial)
{
    if (serial <= 0)
        return nullptr;
    ObjectLists& lists = Lists();
    if (serial == lists.foundSerial)
        return lists.foundObject;
    auto found = lists.registry.find(serial);
    if (found == lists.registry.end())
        return nullptr;
    lists.foundSerial = serial;
    lists.foundObject = found->second;
    return found->second;
}

std::int64_t ObjectsMade()
{
    return Lists().lastSerial;
}

std::size_t LiveObjectCount()
{
    return Lists().live.size();
}
std::size_t PendingObjectCount()
{
    return Lists().pending.size();
}
std::list<IPMMObject*> LiveObjects()
{
    return Lists().live;
}

int ClassStatistic(const std::string& className)
{
    const int* count = Lists().classStatistics.Find(className);
    return count ? *count : -1;
}
