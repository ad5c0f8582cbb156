/*
 * Holds one device light record and, each time the record is fetched, copies the owner's world
 * translation into its position.
 */
#include "Render/PLight.h"

#include "Render/RenderNode.h"

CPLight::CPLight()
{
    // Zero until its creator fills it.
    m_light.type = static_cast<Platform::LightType>(0);
    m_light.direction = Vec3(0, 0, 0);
}

const Platform::Light* CPLight::GetLightRecord()
{
    if (m_owner) {
        const Matrix4& world = m_owner->GetWorldMatrix();
        m_light.position = Vec3(world.m[3][0], world.m[3][1], world.m[3][2]);
    }
    return &m_light;
}
