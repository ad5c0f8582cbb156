#include "LauncherExtras/PSpline.h"

#include "Core/PFileReader.h"

#include <cmath>

bool CPSpline::Load(CPFileReader& reader)
{
    reader.ReadString();
    reader.ReadInt();
    const std::int32_t count = reader.ReadInt();
    for (std::int32_t i = 0; i < count; ++i) {
        float f[12];
        for (float& v : f)
            v = reader.ReadFloat();
        auto node = std::make_unique<CPLine>();
        node->m_pointA = Vec3(f[0], f[1], f[2]);
        node->m_pointB = Vec3(f[3], f[4], f[5]);
        node->m_centre = (node->m_pointA + node->m_pointB) * 0.5f;
        node->m_heading = std::atan2(f[4] - f[1], f[3] - f[0]) + 3.14159265f;
        m_nodes.push_back(std::move(node));
    }
    const std::size_t n = m_nodes.size();
    for (std::size_t i = 0; i < n; ++i) {
        m_nodes[i]->m_next = m_nodes[(i + 1) % n].get();
        m_nodes[i]->m_previous = m_nodes[(i + n - 1) % n].get();
    }
    m_firstNode = m_currentNode = n ? m_nodes[0].get() : nullptr;
    return n > 0;
}

float CPSpline::FindNearestNode(const Vec3& point, float& radius, std::int32_t steps, CPLine*& start, std::int32_t)
{
    CPLine* best = start;
    float bestDistance = 1e30f;
    CPLine* node = start;
    do {
        if (!node)
            break;
        const float dx = node->m_centre.x - point.x, dy = node->m_centre.y - point.y;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = node;
        }
        node = node->m_next;
    } while (node != start);
    m_currentNode = best;
    start = best;
    for (std::int32_t i = 0; i < steps && best && best->m_previous; ++i)
        best = best->m_previous;
    radius = 0;
    return best ? best->m_heading : 0.0f;
}
