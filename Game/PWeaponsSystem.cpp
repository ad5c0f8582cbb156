/*
 * Runs the shot pool behind every weapon. Start loads "Data\weapons.dat" through ReadTable, which
 * splits each line and hands it to CreatePrototype; the type-word table there picks the shot
 * class. Each prototype heads a pool keyed by its name. Spawn clones the prototype when the pool
 * holds only that, and otherwise reuses the most recently finished instance, putting the shot on
 * the live list. Update advances the live shots, sends the ones still running to the render block
 * and splices finished ones back onto the end of their pool. ClearShots drops the live list, and
 * waits for the end of the walk when Update is running.
 */
#include "Game/PWeaponsSystem.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Game/PBonusShot.h"
#include "Game/PExplosionShot.h"
#include "Game/PGibShot.h"
#include "Game/PMineShot.h"
#include "Game/PPlazmaShot.h"
#include "Game/PRocketShot.h"
#include "Game/PShot.h"
#include "Game/PSimpleShot.h"
#include "Game/PSplatterShot.h"
#include "Game/PTrasserShot.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

#include <iterator>

namespace {

// Set by the last constructor. The destructor clears it only while it still points at that
// instance, so destroying an older system does not unregister a newer one.
CPWeaponsSystem* g_weaponsSystem = nullptr;

using ShotMaker = CPShot* (*)(const std::string& name);

template <typename Kind> CPShot* Make(const std::string& name)
{
    return new Kind(name);
}

CPShot* MakeExplosion(const std::string& name)
{
    return new CPSExplosionShot(name, false);
}

// The bool handed to CPSExplosionShot is the only thing that tells s_explosion from s_explosion1.
CPShot* MakeSilentExplosion(const std::string& name)
{
    return new CPSExplosionShot(name, true);
}

// The type words in the order the factory compares them.
struct TypeWord {
    const char* word;
    ShotMaker make;
};
// Matched by whole-string equality, so s_explosion1 never matches s_explosion. Blood, oil and
// alien all build a CPSplatterShot from the prototype name, and the type word itself is not passed
// on.
const TypeWord kTypeWords[] = {
    {"simple", Make<CPSimpleShot>},
    {"s_explosion", MakeExplosion},
    {"s_explosion1", MakeSilentExplosion},
    {"g_explosion", Make<CPGExplosionShot>},
    {"rocket", Make<CPRocketShot>},
    {"s_rocket", Make<CPSRocketShot>},
    {"trasser", Make<CPTrasserShot>},
    {"gauss", Make<CPGaussShot>},
    {"gib", Make<CPGibShot>},
    {"gib1", Make<CPGib1Shot>},
    {"plazma", Make<CPPlazmaShot>},
    {"s_plazma", Make<CPSPlazmaShot>},
    {"sparks", Make<CPSparksShot>},
    {"blood", Make<CPSplatterShot>},
    {"oil", Make<CPSplatterShot>},
    {"alien", Make<CPSplatterShot>},
    {"mine", Make<CPMineShot>},
    {"emp", Make<CPEmpShot>},
    {"bonus", Make<CPBonusShot>},
    {"super", Make<CPSuperShot>},
};

} // namespace

// Example: "gun simple 1; 2;3" gives name "gun", type "simple" and field "1;2;3". Clearing first
// means a part the line lacks comes back empty and does not keep the caller's old text.
void SplitWeaponsLine(const std::string& line, std::string& name, std::string& type, std::string& field)
{
    CPTokenizer tokenizer(line, " ", true);
    std::string token;
    name.clear();
    type.clear();
    field.clear();
    tokenizer.NextToken(name);
    tokenizer.NextToken(type);
    while (tokenizer.NextToken(token))
        field += token;
}

std::vector<std::string> SplitWeaponsParameters(const std::string& field)
{
    std::vector<std::string> list;
    CPTokenizer tokenizer(field, ";", true);
    std::string token;
    while (tokenizer.NextToken(token))
        list.push_back(token);
    return list;
}

CPWeaponsSystem* GetWeaponsSystem()
{
    return g_weaponsSystem;
}

CPWeaponsSystem::CPWeaponsSystem()
{
    m_priority = kPriority;
    // At least 100 buckets up front.
    m_pools.rehash(100);
    g_weaponsSystem = this;
}

CPWeaponsSystem::~CPWeaponsSystem()
{
    m_pools.clear();
    m_live.clear();
    if (g_weaponsSystem == this)
        g_weaponsSystem = nullptr;
}

CPWeaponsSystem* CPWeaponsSystem::GetInstance()
{
    return g_weaponsSystem;
}

bool CPWeaponsSystem::Start()
{
    CPFileReader file("Data\\weapons.dat", false);
    // A missing or unreadable file ends Start before IPTask::Start is called, so it returns false
    // and every pool stays empty.
    if (file.Load() != S_OK) {
        CPLog::GetInstance()->Write(0, "Cannot read \"Data\\weapons.dat\": no shot can be fired\n");
        return false;
    }
    ReadTable(file.GetData(), file.GetSize());
    return IPTask::Start();
}

void CPWeaponsSystem::ReadTable(const std::uint8_t* data, std::int32_t size)
{
    CPLineReader reader(data, size);
    while (reader.ReadNextLine()) {
        std::string name;
        std::string type;
        std::string parameters;
        SplitWeaponsLine(reader.GetLine(), name, type, parameters);
        // Lines that make no prototype are skipped: an unknown type is logged, a failing Init is
        // not. A name repeated in the table appends another prototype to the same pool.
        if (CPRefPtr<CPShot> prototype = CreatePrototype(name, type, parameters))
            m_pools[name].push_back(prototype);
    }
}

CPRefPtr<CPShot> CPWeaponsSystem::CreatePrototype(const std::string& name, const std::string& type,
                                                  const std::string& parameters)
{
    const std::vector<std::string> list = SplitWeaponsParameters(parameters);
    for (const TypeWord& entry : kTypeWords) {
        if (type != entry.word)
            continue;
        CPRefPtr<CPShot> shot(entry.make(name));
        // Init gets the parameters split at ";". A shot that rejects them is discarded and no pool
        // is made for its name.
        if (!shot->Init(list))
            return {};
        return shot;
    }
    CPLog::GetInstance()->Write(0, "weapons.dat: \"%s\" has the unknown type \"%s\"\n", name.c_str(), type.c_str());
    return {};
}

void CPWeaponsSystem::Spawn(const std::string& name, const Vec3& position, const Vec3& direction, float value,
                            CPRefPtr<CPGameObject> owner, std::int32_t extra)
{
    // An unknown name adds no pool: scripts may spawn any text.
    auto found = m_pools.find(name);
    if (found == m_pools.end() || found->second.empty())
        return;
    ShotList& pool = found->second;
    // With only the prototype in the pool, every instance is out in flight, so a fresh clone is
    // made. It joins the pool only when it finishes. The back that is taken when the pool holds
    // two or more entries is never the front prototype.
    if (pool.size() == 1) {
        CPRefPtr<CPShot> clone = pool.front()->Clone();
        if (!clone)
            return;
        m_live.push_back(clone);
    } else {
        // The instance that finished last goes first; moving the node
        // allocates nothing.
        m_live.splice(m_live.end(), pool, std::prev(pool.end()));
    }
    // Both branches leave the new shot at the back of m_live, which is where Launch reaches it.
    // The owner reference is moved in.
    m_live.back()->Launch(position, direction, value, std::move(owner), extra);
}

void CPWeaponsSystem::Update()
{
    CPRender* render = CPRender::GetInstance();
    // Without a renderer, shots still update but are not drawn.
    CPRefPtr<CPRenderBlock> block = render ? render->GetRenderBlock() : CPRefPtr<CPRenderBlock>();
    m_walking = true;
    // Shots spawned by an update join the end of the list and are updated
    // and drawn in this pass.
    for (auto it = m_live.begin(); it != m_live.end() && !m_clearRequested;) {
        // Held by value so the shot outlives its splice out of m_live in this iteration.
        CPRefPtr<CPShot> shot = *it;
        if (shot->Update()) {
            if (block)
                block->AddObjectTree(shot.Get());
            ++it;
            continue;
        }
        // next is taken first because splicing moves the node into the pool, iterator and all;
        // ++it would then walk the pool.
        const auto next = std::next(it);
        // operator[] makes a pool for a prototype name that has none yet.
        ShotList& pool = m_pools[shot->GetPrototypeName()];
        pool.splice(pool.end(), m_live, it);
        it = next;
    }
    m_walking = false;
    // A ClearShots call made from a shot's update stops the walk, and the clear is carried out
    // here, after it.
    if (m_clearRequested) {
        m_clearRequested = false;
        ClearShots();
    }
}

void CPWeaponsSystem::ClearShots()
{
    if (m_walking) {
        m_clearRequested = true;
        return;
    }
    // Swapping first empties m_live before any OnDropped runs, so anything those calls spawn lands
    // in the new list. The dropped shots do not go back to their pools, which keep what they
    // already hold.
    ShotList dropped;
    dropped.swap(m_live);
    for (const CPRefPtr<CPShot>& shot : dropped)
        shot->OnDropped();
}

const CPWeaponsSystem::ShotList* CPWeaponsSystem::FindPool(const std::string& name) const
{
    auto found = m_pools.find(name);
    // References into an unordered_map survive rehashing, so the pointer stays valid while the
    // name is in the map.
    return found == m_pools.end() ? nullptr : &found->second;
}
