#pragma once

#include "Core/IPTask.h"
#include "Game/PGameObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CPShot;

// The task that owns every shot: it reads the prototypes of "Data\weapons.dat",
// launches shots by prototype name from per-name pools, updates and draws the
// live ones, and files finished ones back into their pool.
class CPWeaponsSystem : public IPTask {
public:
    static constexpr std::int32_t kPriority = 390;
    using ShotList = std::list<CPRefPtr<CPShot>>;

    CPWeaponsSystem();
    ~CPWeaponsSystem() override;

    static CPWeaponsSystem* GetInstance();

    int GetSize() const override { return 52; }
    std::string GetClassName() const override { return "CPWeaponsSystem"; }
    // Reads the table; false when it cannot be read.
    bool Start() override;
    void Update() override;
    std::int32_t GetType() const override { return TASK_TYPE_LEVEL; }

    // The factory: a new initialised shot of the kind the type word names,
    // or empty for an unknown word or a line that makes no working shot.
    CPRefPtr<CPShot> CreatePrototype(const std::string& name, const std::string& type, const std::string& parameters);
    // Reads the table's text into the pools (Start does this with the file).
    void ReadTable(const std::uint8_t* data, std::int32_t size);
    // Launches one shot of that name; nothing for a name without prototype.
    void Spawn(const std::string& name, const Vec3& position, const Vec3& direction, float value,
               CPRefPtr<CPGameObject> owner, std::int32_t extra);
    // Drops every live shot (a level stop); the pools stay.
    void ClearShots();

    const ShotList& GetLiveShots() const { return m_live; }
    // The pool of a name (the prototype first); null for an unknown name.
    const ShotList* FindPool(const std::string& name) const;

private:
    ShotList m_live;
    std::unordered_map<std::string, ShotList> m_pools;
    bool m_walking = false;
    bool m_clearRequested = false;
};

CPWeaponsSystem* GetWeaponsSystem();

// A table line cut at single spaces: the name, the type word, and every
// further word joined without the spaces into the parameter field.
void SplitWeaponsLine(const std::string& line, std::string& name, std::string& type, std::string& field);
// The parameter field cut at ";".
std::vector<std::string> SplitWeaponsParameters(const std::string& field);
