#pragma once

#include "Core/IPTask.h"

// The task of computer-driven cars. Start-up creates and holds it but never
// adds it to the kernel.
class AI_Task : public IPTask {
public:
    AI_Task();
    ~AI_Task() override;

    static AI_Task* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "AI_Task"; }
    void Update() override {}
    std::int32_t GetType() const override { return TASK_TYPE_LEVEL; }
};
