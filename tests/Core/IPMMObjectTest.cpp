/*
 * Tests the reference-counted object collector. Release moves an object whose count drops to the
 * pending queue, and CollectGarbage deletes whatever is still pending, logging each deletion with
 * its class name and size. Each Probe writes its name into the vector g_deleted points at when it
 * is destroyed, so a test compares that vector with the objects it expects to lose. The fixture
 * collects before and after every test and points g_deleted at its own vector only in between.
 * Other tests cover serial lookup, class lookup and the dump of queued objects.
 */
#include "Core/IPMMObject.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PLuaScript.h"
#include "Core/PObjUpdater.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Left null between tests, so the collection in SetUp, which runs before this is set, records no
// deletions.
std::vector<std::string>* g_deleted = nullptr;

class Probe : public IPMMObject {
public:
    explicit Probe(std::string name) : m_name(std::move(name)) {}
    ~Probe() override
    {
        if (g_deleted)
            g_deleted->push_back(m_name);
    }
    // The 8 reappears in the report checked below as "8 bytes".
    int GetSize() const override { return 8; }
    // The class name includes the probe's name, so two probes named "kind" count as one class in
    // ClassStatistic.
    std::string GetClassName() const override { return "Probe " + m_name; }

    // A reference held by the object itself: deleting the parent releases it, which queues the
    // child during the same collection.
    CPRefPtr<Probe> child;

private:
    std::string m_name;
};

class DerivedProbe : public Probe {
public:
    DerivedProbe() : Probe("derived") {}
};

class ObjectCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deletes objects left over from earlier tests before g_deleted is pointed at this test's
        // vector.
        CollectGarbage();
        g_deleted = &deleted;
    }
    void TearDown() override
    {
        CollectGarbage();
        g_deleted = nullptr;
    }
    std::vector<std::string> deleted;
};

struct CollectionCase {
    const char* name;
    // Runs the scenario; objects it wants to keep are kept in `kept`.
    std::function<void(std::vector<CPRefPtr<Probe>>& kept)> run;
    // Names in the order their destructors ran during the first CollectGarbage after run.
    std::vector<std::string> deletedAfterCollection;
};

} // namespace

TEST_F(ObjectCollection, ScenariosDeleteExactlyWhatLostItsLastReference)
{
    const CollectionCase cases[] = {
        {"revived in the same pass",
         [](std::vector<CPRefPtr<Probe>>& kept) {
             CPRefPtr<Probe> held(new Probe("a"));
             Probe* raw = held.Get();
             // Dropping the only reference puts the object on the pending queue without deleting
             // it.
             held.Reset();
             EXPECT_TRUE(raw->IsPending());
             // Taking a new reference before any collection takes it off the queue again.
             kept.emplace_back(raw);
             EXPECT_FALSE(raw->IsPending());
             EXPECT_EQ(LiveObjects().back(), raw);
         },
         {}},
        {"parent holding a child goes first, child in the same collection",
         [](std::vector<CPRefPtr<Probe>>&) {
             CPRefPtr<Probe> parent(new Probe("parent"));
             // The parent is deleted first; its destructor releases the child, which is deleted
             // within the same collection, giving the order parent, child.
             parent->child = new Probe("child");
         },
         {"parent", "child"}},
        {"double release queues once and lowers the count below zero",
         [](std::vector<CPRefPtr<Probe>>&) {
             Probe* raw = new Probe("twice");
             // The count goes 0 to 1, the first Release takes it to 0 and queues it, and the
             // second takes it to -1 without queueing it again.
             raw->AddRef();
             raw->Release();
             raw->Release();
             EXPECT_EQ(raw->GetRefCount(), -1);
             EXPECT_EQ(PendingObjectCount(), 1u);
         },
         {"twice"}},
        {"released without a reference is deleted",
         [](std::vector<CPRefPtr<Probe>>&) { (new Probe("bare"))->Release(); },
         {"bare"}},
        {"self-assignment of the only reference keeps the object",
         [](std::vector<CPRefPtr<Probe>>& kept) {
             CPRefPtr<Probe> held(new Probe("self"));
             // The object passes through the queue during the assignment (WasQueued), yet the
             // count ends at 1, so the collection deletes nothing.
             held = held.Get();
             EXPECT_EQ(held->GetRefCount(), 1);
             EXPECT_TRUE(held->WasQueued());
             kept.push_back(held);
         },
         {}},
        {"null pointer does nothing",
         [](std::vector<CPRefPtr<Probe>>&) {
             CPRefPtr<Probe> empty;
             // Assigning and resetting a null pointer must change neither counts nor the queue.
             empty = static_cast<Probe*>(nullptr);
             empty.Reset();
         },
         {}},
    };

    for (const CollectionCase& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        std::vector<CPRefPtr<Probe>> kept;
        // Only the deletions caused by this scenario are compared.
        deleted.clear();
        scenario.run(kept);
        CollectGarbage();
        EXPECT_EQ(deleted, scenario.deletedAfterCollection);
        // Releases what the scenario kept, and the second collection deletes it, so the next
        // scenario starts with an empty queue.
        kept.clear();
        CollectGarbage();
    }
}

TEST_F(ObjectCollection, NeverReferencedIsNeverDeleted)
{
    Probe* orphan = new Probe("orphan");
    // An object created but never released is not pending, so collections leave it alive.
    EXPECT_EQ(PendingObjectCount(), 0u);
    CollectGarbage();
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(LiveObjects().back(), orphan);
    // A release without a reference queues it, as for any other object.
    orphan->Release();
    CollectGarbage();
    EXPECT_EQ(deleted, (std::vector<std::string>{"orphan"}));
}

TEST_F(ObjectCollection, ReportsEveryDeletedObjectWithClassAndSize)
{
    LogCapture log;
    (new Probe("x"))->Release();
    CollectGarbage();
    ASSERT_EQ(log.Reports().size(), 1u);
    // The report is built from GetClassName and GetSize.
    EXPECT_EQ(log.Reports()[0], "неудаленный объект: класс - Probe x, размер - 8 bytes");
}

TEST_F(ObjectCollection, CoreTasksReportTheirOwnSizes)
{
    struct Bound {
        void Tick() {}
    } bound;
    LogCapture log;
    (new CPObjUpdater(&bound, &Bound::Tick, 0, 500))->Release();
    (new CPGlobalTimer)->Release();
    (new CPLuaScript)->Release();
    CollectGarbage();
    // The script's class name carries a name suffix; an unnamed script leaves only the trailing
    // dash.
    for (const char* line : {"класс - CPObjUpdater, размер - 48 bytes", "класс - CPGlobalTimer, размер - 56 bytes",
                             "класс - CPLuaScript-, размер - 152 bytes"})
        EXPECT_TRUE(log.Contains(line)) << line;
}

TEST_F(ObjectCollection, ObjectRevivedByADestructorDuringCollectionSurvives)
{
    // The second object's only reference is dropped first, then a destructor
    // running in the same collection takes a new one.
    Probe* survivor = new Probe("survivor");
    CPRefPtr<Probe> rescuer;
    struct Reviver : Probe {
        Reviver(Probe* target, CPRefPtr<Probe>* slot) : Probe("reviver"), m_target(target), m_slot(slot) {}
        // Runs during the collection and takes a new reference to an object that is already
        // queued.
        ~Reviver() override { *m_slot = m_target; }
        Probe* m_target;
        CPRefPtr<Probe>* m_slot;
    };
    (new Reviver(survivor, &rescuer))->Release();
    // The count goes up to 1 and back down to 0, which queues survivor behind reviver.
    survivor->AddRef();
    survivor->Release();
    CollectGarbage();
    // Survivor was revived before the collection reached it, so only reviver is deleted.
    EXPECT_EQ(deleted, std::vector<std::string>{"reviver"});
    ASSERT_EQ(rescuer.Get(), survivor);
    EXPECT_FALSE(survivor->IsPending());
}

TEST_F(ObjectCollection, SerialsResolveUntilDestructionAndAreNeverReused)
{
    Probe* first = new Probe("first");
    std::int32_t serial = first->GetSerial();
    // Serials start above zero, so 0 and negative values never resolve.
    EXPECT_GT(serial, 0);
    first->Release();
    // Deletion, not release, is what ends a serial's lookup.
    EXPECT_EQ(FindObjectBySerial(serial), first) << "a pending object still resolves";
    CollectGarbage();
    EXPECT_EQ(FindObjectBySerial(serial), nullptr);

    CPRefPtr<Probe> second(new Probe("second"));
    // A later object gets a larger serial, so a freed serial is not handed out again.
    EXPECT_GT(second->GetSerial(), serial);
    EXPECT_EQ(FindObjectOfClass<Probe>(second->GetSerial()), second.Get());
    EXPECT_EQ(FindObjectBySerial(0), nullptr);
    EXPECT_EQ(FindObjectBySerial(-5), nullptr);
}

TEST_F(ObjectCollection, ClassLookupAcceptsTheClassAndItsSubclassesOnly)
{
    CPRefPtr<Probe> base(new Probe("base"));
    CPRefPtr<DerivedProbe> derived(new DerivedProbe());
    EXPECT_EQ(FindObjectOfClass<Probe>(base->GetSerial()), base.Get());
    EXPECT_EQ(FindObjectOfClass<Probe>(derived->GetSerial()), derived.Get());
    EXPECT_EQ(FindObjectOfClass<DerivedProbe>(derived->GetSerial()), derived.Get());
    // A base-class object is refused when a subclass is asked for.
    EXPECT_EQ(FindObjectOfClass<DerivedProbe>(base->GetSerial()), nullptr);
    EXPECT_EQ(FindObjectOfClass<IPMMObject>(base->GetSerial()), base.Get());
}

TEST_F(ObjectCollection, DumpReportsQueuedObjectsAndKeepsStatisticsOfAbsentClasses)
{
    CPRefPtr<Probe> a(new Probe("kind"));
    CPRefPtr<Probe> b(new Probe("kind"));
    Probe* queued = new Probe("queued");
    // Released without a reference, so its count becomes -1, which the dump reports.
    queued->Release();

    LogCapture log;
    IPMMObject::DumpObjects();
    ASSERT_EQ(log.Reports().size(), 1u);
    // Only the queued object is reported, with its count of -1; the two referenced probes are not
    // reported.
    EXPECT_EQ(log.Reports()[0], "Удаленный объект: ссылок - -1, класс - Probe queued, размер - 8 bytes");
    // Both probes named "kind" share the class name "Probe kind", so the class counts 2.
    EXPECT_EQ(ClassStatistic("Probe kind"), 2);

    a.Reset();
    b.Reset();
    CollectGarbage();
    IPMMObject::DumpObjects();
    // Once both are deleted, the dump keeps the class's earlier count instead of dropping or
    // zeroing it.
    EXPECT_EQ(ClassStatistic("Probe kind"), 2) << "a class with no live object keeps its count";
}
