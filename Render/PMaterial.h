#pragma once

#include "Core/IPMMObject.h"
#include "Render/PEffect.h"
#include "Render/PTexture.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPIVBlock;
class CPAnimation;

// What everything is drawn with: an effect, an ordered texture block and a
// render layer. During a frame it collects the batches drawn with it.
class CPMaterial : public IPMMObject {
public:
    CPMaterial(std::int32_t layer, const CPRefPtr<CPEffect>& effect, const CPRefPtr<CPTextureBlock>& block);
    ~CPMaterial() override;

    int GetSize() const override { return 52; }
    std::string GetClassName() const override;

    void QueueBlock(CPIVBlock* block);
    void ClearQueue() { m_queue.clear(); }

    const CPRefPtr<CPEffect>& GetEffect() const { return m_effect; }
    const CPRefPtr<CPTextureBlock>& GetTextureBlock() const { return m_textureBlock; }
    // The batches queued since the material was last drawn; not counted.
    const std::vector<CPIVBlock*>& GetQueue() const { return m_queue; }
    std::int32_t GetLayer() const { return m_layer; }
    bool IsRegistered() const { return m_registered; }
    // The renderer clears it when it drops the material from its layers.
    void SetRegistered(bool registered) { m_registered = registered; }

private:
    CPRefPtr<CPEffect> m_effect;
    CPRefPtr<CPTextureBlock> m_textureBlock;
    std::vector<CPIVBlock*> m_queue;
    std::int32_t m_layer;
    bool m_registered = false;
};

// Hands out one material per (layer, effect, texture block) and owns the
// texture and effect managers.
class CPMaterialLibrary {
public:
    CPMaterialLibrary();
    virtual ~CPMaterialLibrary();

    CPMaterialLibrary(const CPMaterialLibrary&) = delete;
    CPMaterialLibrary& operator=(const CPMaterialLibrary&) = delete;

    static CPMaterialLibrary* GetInstance();

    CPRefPtr<CPMaterial> GetMaterial(std::int32_t layer, const std::string& effect,
                                     const std::vector<std::string>& textures);
    void ClearAllQueues();

    CPTextureManager* GetTextureManager() const { return m_textureManager.get(); }
    CPEffectManager* GetEffectManager() const { return m_effectManager.get(); }
    std::size_t MaterialCount() const { return m_materials.size(); }

private:
    friend class CPMaterial;

    std::list<CPMaterial*> m_materials;
    std::unique_ptr<CPTextureManager> m_textureManager;
    std::unique_ptr<CPEffectManager> m_effectManager;
    // The kernel's loop end empties the queues while the library lives.
    int m_afterLoopHook = 0;
};

// Shares animated meshes by name. An animation enters itself when it is
// made and leaves when it is destroyed; the registry holds no reference.
class CPResourceRegistry {
public:
    CPResourceRegistry();
    virtual ~CPResourceRegistry();

    CPResourceRegistry(const CPResourceRegistry&) = delete;
    CPResourceRegistry& operator=(const CPResourceRegistry&) = delete;

    static CPResourceRegistry* GetInstance();

    CPAnimation* FindAnimation(const std::string& name) const;
    void RegisterAnimation(const std::string& name, CPAnimation* animation);
    // Only removes the entry when it still names this animation.
    void UnregisterAnimation(const std::string& name, const CPAnimation* animation);

private:
    std::unordered_map<std::string, CPAnimation*> m_animations;
};
