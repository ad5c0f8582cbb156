#pragma once

#include "Core/IPTask.h"
#include "Platform/Math.h"

#include <vector>

class CPGameObject;

// Moves one named part through its key matrices while the kernel runs it,
// telling its target at the end of every cycle.
class CPPartAnimation : public IPTask {
public:
    CPPartAnimation() = default;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPPartAnimation"; }

    void Update() override;
    std::int32_t GetType() const override { return TASK_TYPE_LEVEL; }

    void SetKeys(const std::vector<Matrix4>& matrices, const std::vector<float>& durations);
    // Keys and loop flag; the target and the play position stay.
    void CopyFrom(const CPPartAnimation& source);

    void SetTarget(CPGameObject* target) { m_target = target; }
    CPGameObject* GetTarget() const { return m_target; }
    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    const std::vector<Matrix4>& GetKeyMatrices() const { return m_keys; }
    const std::vector<float>& GetKeyDurations() const { return m_durations; }
    std::int32_t GetCurrentKey() const { return m_current; }
    // The matrix of the latest update, between the current key and the next.
    const Matrix4& GetInterpolated() const { return m_interpolated; }

private:
    std::vector<Matrix4> m_keys;
    std::vector<float> m_durations;
    CPGameObject* m_target = nullptr;
    float m_elapsed = 0;
    std::int32_t m_current = 0;
    bool m_loop = false;
    Matrix4 m_interpolated;
};
