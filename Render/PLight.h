#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"

class RenderNode;

// One device light carried by a scene object; the render block queues it
// each frame at the owner's position.
class CPLight : public IPMMObject {
public:
    CPLight();

    int GetSize() const override { return 116; }
    std::string GetClassName() const override { return "CPLight"; }

    // The record with the owner's world position.
    virtual const Platform::Light* GetLightRecord();

    Platform::Light& Record() { return m_light; }
    RenderNode* GetOwner() const { return m_owner; }
    void SetOwner(RenderNode* owner) { m_owner = owner; }

private:
    Platform::Light m_light;
    RenderNode* m_owner = nullptr; // the scene object that owns this
};
