#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Effect.h"
#include "Render/IPDeviceObject.h"

#include <string>
#include <unordered_map>
#include <vector>

class CPTextureBlock;

// One effect file from "Data\Effects", shared by its exact request text
// ("water.fx,shared" and "water.fx" are two effects).
class CPEffect : public IPMMObject, public IPDeviceObject {
public:
    CPEffect() = default;
    ~CPEffect() override;

    int GetSize() const override { return 60; }
    std::string GetClassName() const override { return "CPEffect - " + m_name; }

    bool Load(const std::string& request);
    // Hands the block's textures to "tex0", "tex1"... in order.
    void BindTextures(const CPTextureBlock* block);

    void OnLostDevice() override;
    void OnResetDevice() override;

    Platform::IEffect* GetEffect() const { return m_effect.Get(); }
    const std::string& GetName() const { return m_name; }
    const std::vector<Platform::EffectHandle>& GetTextureHandles() const { return m_textureHandles; }
    Platform::EffectHandle GetTimeHandle() const { return m_time; }
    // The effect was made from "simple.fx" because its own file is missing.
    bool IsSimpleSubstitute() const { return m_simpleSubstitute; }
    bool IsPooled() const { return m_pooled; }

private:
    friend class CPEffectManager;

    std::vector<Platform::EffectHandle> m_textureHandles;
    Platform::GraphicsPtr<Platform::IEffect> m_effect;
    Platform::EffectHandle m_time = nullptr;
    std::string m_name;
    bool m_simpleSubstitute = false;
    bool m_pooled = false;
    std::string m_registeredName;
    bool m_registered = false;
};

// The effects by request text, the pool of "shared" effects and the
// handles of the parameters the frame sets once on the pool.
class CPEffectManager {
public:
    enum SharedParameter {
        VIEW_INVERSE,
        LIGHT,
        LIGHT_COLOR,
        WORLD_VIEW_PROJECTION,
        WORLD_VIEW,
        AMBIENT,
        CAMERA_POSITION,
        SHARED_PARAMETER_COUNT
    };

    CPEffectManager();
    virtual ~CPEffectManager();

    CPEffectManager(const CPEffectManager&) = delete;
    CPEffectManager& operator=(const CPEffectManager&) = delete;

    static CPEffectManager* GetInstance();

    // Never null: an effect that does not build is "error.fx" under the
    // request text.
    CPRefPtr<CPEffect> GetEffect(const std::string& request);

    Platform::EffectPool* GetPool() const { return m_pool.Get(); }
    // The first effect loaded with "shared"; the frame sets the shared
    // parameters through it. Held counted so it outlives its materials.
    Platform::IEffect* GetSharedEffect() const { return m_sharedEffect.Get(); }
    Platform::EffectHandle GetSharedHandle(SharedParameter parameter) const { return m_handles[parameter]; }
    std::size_t EffectCount() const { return m_effects.size(); }

private:
    friend class CPEffect;

    void Unregister(CPEffect* effect);
    void AdoptSharedEffect(Platform::IEffect* effect);

    std::unordered_map<std::string, CPEffect*> m_effects;
    Platform::GraphicsPtr<Platform::EffectPool> m_pool;
    Platform::GraphicsPtr<Platform::IEffect> m_sharedEffect;
    Platform::EffectHandle m_handles[SHARED_PARAMETER_COUNT] = {};
};
