#pragma once

#include "Game/PGameObject.h"

#include <cstdint>
#include <memory>
#include <vector>

// Placeholder until the track splines land: only what the race car reads.
class CPLine {
public:
    virtual ~CPLine() = default;
    Vec3 m_pointA;
    Vec3 m_pointB;
    Vec3 m_centre;
    float m_heading = 0;
    CPLine* m_previous = nullptr;
    CPLine* m_next = nullptr;
};

class CPFileReader;

class CPSpline : public CPGameObject {
public:
    CPSpline() : CPGameObject("CPSpline") {}
    bool Load(CPFileReader& reader);
    CPLine* GetFirstNode() const { return m_firstNode; }
    CPLine* GetCurrentNode() const { return m_currentNode; }
    float FindNearestNode(const Vec3& point, float& radius, std::int32_t steps, CPLine*& start,
                          std::int32_t unused = 0);

    std::vector<std::unique_ptr<CPLine>> m_nodes;
    CPLine* m_firstNode = nullptr;
    CPLine* m_currentNode = nullptr;
};
