#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <string>
#include <vector>

// The physical side of a scene object. The vehicle physics implements it; the
// scene object only moves and turns the body it describes.
class IPObjectPhysics : public IPMMObject {
public:
    virtual void SetBodyPosition(const Vec3& position) = 0;
    virtual void SetBodyRotation(const Quaternion& rotation) = 0;
};

// The scene object: a named transform with optional physics data and
// level-of-detail companions that mirror its transform.
class CPGameObject : public IPMMObject {
public:
    explicit CPGameObject(const std::string& name);
    ~CPGameObject() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPGameObject - " + m_name; }

    const char* GetName() const { return m_name.c_str(); }

    // Store the value, mark the transform dirty, move the body, and do the
    // same for the level-of-detail entries after the first.
    void SetPosition(const Vec3& position);
    void SetRotation(const Quaternion& rotation);
    const Vec3& GetPosition() const { return m_position; }
    const Quaternion& GetRotation() const { return m_rotation; }

    // When dirty: local = rotation x translation, world = local x parent transformation.
    void UpdateTransforms();
    const Matrix4& GetLocalMatrix() const { return m_local; }
    const Matrix4& GetWorldMatrix() const { return m_world; }

    IPObjectPhysics* GetPhysicData() const { return m_physicData.Get(); }
    void SetPhysicData(const CPRefPtr<IPObjectPhysics>& data) { m_physicData = data; }

    // Entries after the first (the object itself) of the level-of-detail list.
    const std::vector<CPRefPtr<CPGameObject>>& GetLodEntries() const { return m_lods; }
    void AddLodEntry(const CPRefPtr<CPGameObject>& entry) { m_lods.push_back(entry); }

    std::string m_name;
    Vec3 m_position;
    Quaternion m_rotation;
    Matrix4 m_parentTransform;
    bool m_transformDirty = true;
    bool m_worldValid = false;
    bool m_visible = true;
    // Set once a vehicle has struck the object (its explosion was spawned).
    bool m_struck = false;

private:
    Matrix4 m_local;
    Matrix4 m_world;
    std::vector<CPRefPtr<CPGameObject>> m_lods;
    CPRefPtr<IPObjectPhysics> m_physicData;
};
