#pragma once

#include "Core/IPTask.h"

// The task of live shots. Until "Data\weapons.dat" is read here it knows no
// prototype and flies nothing.
class CPWeaponsSystem : public IPTask {
public:
    static constexpr std::int32_t kPriority = 390;

    CPWeaponsSystem();
    ~CPWeaponsSystem() override;

    static CPWeaponsSystem* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPWeaponsSystem"; }
    void Update() override {}
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    // Drops every live shot (a level stop).
    void ClearShots() {}
};
