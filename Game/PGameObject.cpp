#include "Game/PGameObject.h"

#include <cmath>

namespace {

// Row-vector rotation matrix of a quaternion: row i is the turned axis i.
Matrix4 RotationMatrix(const Quaternion& rotation)
{
    Quaternion q = rotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0)
        q = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
    else
        q = Quaternion();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 m;
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    m.m[0][1] = 2 * (x * y + w * z);
    m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y);
    m.m[2][1] = 2 * (y * z - w * x);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

} // namespace

CPGameObject::CPGameObject(const std::string& name) : m_name(name)
{
}

CPGameObject::~CPGameObject() = default;

void CPGameObject::SetPosition(const Vec3& position)
{
    m_position = position;
    m_transformDirty = true;
    m_worldValid = false;
    if (m_physicData)
        m_physicData->SetBodyPosition(position);
    for (auto& lod : m_lods)
        lod->SetPosition(position);
}

void CPGameObject::SetRotation(const Quaternion& rotation)
{
    m_rotation = rotation;
    m_transformDirty = true;
    m_worldValid = false;
    if (m_physicData)
        m_physicData->SetBodyRotation(rotation);
    for (auto& lod : m_lods)
        lod->SetRotation(rotation);
}

void CPGameObject::UpdateTransforms()
{
    if (m_transformDirty) {
        m_local = RotationMatrix(m_rotation);
        m_local.m[3][0] = m_position.x;
        m_local.m[3][1] = m_position.y;
        m_local.m[3][2] = m_position.z;
        m_transformDirty = false;
    }
    if (!m_worldValid) {
        m_world = Multiply(m_local, m_parentTransform);
        m_worldValid = true;
    }
}
