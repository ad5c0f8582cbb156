#include "Render/PPartAnimation.h"

#include "Core/PGlobalTimer.h"

#include <algorithm>

void CPPartAnimation::SetKeys(const std::vector<Matrix4>& matrices, const std::vector<float>& durations)
{
    m_keys = matrices;
    m_durations = durations;
}

void CPPartAnimation::CopyFrom(const CPPartAnimation& source)
{
    m_keys = source.m_keys;
    m_durations = source.m_durations;
    m_loop = source.m_loop;
}

void CPPartAnimation::Update()
{
    const std::int32_t n = static_cast<std::int32_t>(std::min(m_keys.size(), m_durations.size()));
    // A cycle ends on reaching the second-last key, so fewer than three keys
    // never end one: such an animation only holds its first key.
    if (n < 3) {
        if (n > 0) {
            m_interpolated = m_keys[0];
            if (m_target)
                m_target->ApplyAnimationTransform(m_interpolated);
        }
        return;
    }
    // Only the end of a non-looping cycle (or keys replaced by fewer) leaves
    // the current key this far on; going on from there would read past the
    // keys, so the animation starts a new cycle.
    if (m_current > n - 3) {
        m_current = 0;
        m_elapsed = 0;
    }
    float cycle = 0;
    for (std::int32_t i = 0; i < n - 2; ++i)
        cycle += m_durations[i];
    m_elapsed += g_frameDelta;
    float cycleStart = m_elapsed;
    // A looping cycle of no length would never use the time up.
    while (m_elapsed > m_durations[m_current] && (cycle > 0 || !m_loop)) {
        m_elapsed -= m_durations[m_current];
        ++m_current;
        if (m_current == n - 2) {
            if (m_loop) {
                m_current = 0;
                if (m_target)
                    m_target->OnAnimationEnd();
                // Nor would one too short to show against the time left (a
                // corrupt file): the cycle starts again from its first key.
                if (!(m_elapsed < cycleStart)) {
                    m_elapsed = 0;
                    break;
                }
                cycleStart = m_elapsed;
                continue;
            }
            if (m_target)
                m_target->OnAnimationEnd();
            Stop();
            break;
        }
    }
    const float length = m_durations[m_current];
    const float t = length > 0 ? m_elapsed / length : 0.0f;
    const Matrix4& a = m_keys[m_current];
    const Matrix4& b = m_keys[m_current + 1];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_interpolated.m[i][j] = a.m[i][j] + t * (b.m[i][j] - a.m[i][j]);
    if (m_target)
        m_target->ApplyAnimationTransform(m_interpolated);
}
