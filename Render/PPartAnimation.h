#pragma once

#include "Core/IPTask.h"
#include "Platform/Math.h"

#include <vector>

// What a part animation moves. The scene object implements it; an animation
// holds its target without a reference, and the target stops its animations
// and clears itself from them before it goes.
class PartAnimationTarget {
public:
    // The pose between the current key and the next becomes the target's
    // local transform, and its transforms are brought up to date.
    virtual void ApplyAnimationTransform(const Matrix4& local) = 0;
    // Called at the end of every cycle.
    virtual void OnAnimationEnd() = 0;

protected:
    ~PartAnimationTarget() = default;
};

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

    void SetTarget(PartAnimationTarget* target) { m_target = target; }
    PartAnimationTarget* GetTarget() const { return m_target; }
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
    PartAnimationTarget* m_target = nullptr;
    float m_elapsed = 0;
    std::int32_t m_current = 0;
    bool m_loop = false;
    Matrix4 m_interpolated;
};
