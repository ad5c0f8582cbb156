#pragma once

#include "Core/IPTask.h"

// The particle task, run just before the renderer. Until the particle tables
// are read here it has no template and nothing to draw.
class CPParticlesManager : public IPTask {
public:
    static constexpr std::int32_t kPriority = 9000;

    CPParticlesManager();
    ~CPParticlesManager() override;

    static CPParticlesManager* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPParticlesManager"; }
    void Update() override {}
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    // Drops every live particle (a level stop).
    void ClearParticles() {}
};
