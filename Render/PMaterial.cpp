/*
 * Hands out shared materials, one per layer, effect and texture block, and collects in each
 * material the batches drawn with it during a frame. The library keeps only raw pointers: each
 * material removes itself from the list when it is destroyed. The library's after-loop hook
 * empties every queue once the kernel's loop ends. Queuing a material's first non-empty batch
 * registers it with the renderer, and it stays registered until the renderer clears the flag. A
 * resource registry beside them maps names to animations without holding references.
 */
#include "Render/PMaterial.h"

#include "Core/PKernel.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

namespace {

CPMaterialLibrary* g_materialLibrary = nullptr;
CPResourceRegistry* g_resourceRegistry = nullptr;

// Before the settings release their globals (order 20).
constexpr int kClearQueuesHookOrder = 10;

} // namespace

CPMaterial::CPMaterial(std::int32_t layer, const CPRefPtr<CPEffect>& effect, const CPRefPtr<CPTextureBlock>& block)
    : m_effect(effect), m_textureBlock(block), m_layer(layer)
{
}

CPMaterial::~CPMaterial()
{
    // The library clears this pointer when it goes, so a material that outlives it does not touch
    // a destroyed list.
    if (g_materialLibrary)
        g_materialLibrary->m_materials.remove(this);
}

std::string CPMaterial::GetClassName() const
{
    return "CPMaterial - " + (m_effect ? m_effect->GetName() : std::string());
}

void CPMaterial::QueueBlock(CPIVBlock* block)
{
    // Null batches, and batches with neither vertices nor child objects, are never queued and
    // never trigger registration.
    if (!block || (block->vertexCount == 0 && block->objects.empty()))
        return;
    m_queue.push_back(block);
    // This registers the material once per stretch of use; later batches only append until the
    // renderer calls SetRegistered(false).
    if (!m_registered) {
        if (CPRender* render = CPRender::GetInstance())
            render->QueueMaterial(this);
        m_registered = true;
    }
}

CPMaterialLibrary::CPMaterialLibrary()
{
    g_materialLibrary = this;
    m_textureManager = std::make_unique<CPTextureManager>();
    m_effectManager = std::make_unique<CPEffectManager>();
    // After the loop the batches the queues point at may go at any time.
    m_afterLoopHook = CPKernel::RegisterAfterLoopHook(kClearQueuesHookOrder, [this] { ClearAllQueues(); });
}

CPMaterialLibrary::~CPMaterialLibrary()
{
    // The hook goes first, so the kernel cannot call ClearAllQueues on a library that is being
    // torn down.
    CPKernel::RemoveAfterLoopHook(m_afterLoopHook);
    m_textureManager.reset();
    m_effectManager.reset();
    // This drops the pointers without destroying the materials; any still referenced live on,
    // unlisted.
    m_materials.clear();
    if (g_materialLibrary == this)
        g_materialLibrary = nullptr;
}

CPMaterialLibrary* CPMaterialLibrary::GetInstance()
{
    return g_materialLibrary;
}

CPRefPtr<CPMaterial> CPMaterialLibrary::GetMaterial(std::int32_t layer, const std::string& effect,
                                                    const std::vector<std::string>& textures)
{
    CPRefPtr<CPEffect> effectObject = m_effectManager->GetEffect(effect);
    CPRefPtr<CPTextureBlock> block = m_textureManager->CreateTextureBlock(textures);
    // Effect and block are compared as objects, so a material is reused only when both managers
    // hand back the same instances. A miss creates a new material and lists it.
    for (CPMaterial* material : m_materials)
        if (material->GetLayer() == layer && material->GetEffect() == effectObject &&
            material->GetTextureBlock() == block)
            return material;
    CPRefPtr<CPMaterial> material = new CPMaterial(layer, effectObject, block);
    m_materials.push_back(material.Get());
    return material;
}

void CPMaterialLibrary::ClearAllQueues()
{
    for (CPMaterial* material : m_materials)
        material->ClearQueue();
}

CPResourceRegistry::CPResourceRegistry()
{
    g_resourceRegistry = this;
}

CPResourceRegistry::~CPResourceRegistry()
{
    m_animations.clear();
    if (g_resourceRegistry == this)
        g_resourceRegistry = nullptr;
}

CPResourceRegistry* CPResourceRegistry::GetInstance()
{
    return g_resourceRegistry;
}

CPAnimation* CPResourceRegistry::FindAnimation(const std::string& name) const
{
    auto found = m_animations.find(name);
    return found == m_animations.end() ? nullptr : found->second;
}

void CPResourceRegistry::RegisterAnimation(const std::string& name, CPAnimation* animation)
{
    m_animations[name] = animation;
}

void CPResourceRegistry::UnregisterAnimation(const std::string& name, const CPAnimation* animation)
{
    auto found = m_animations.find(name);
    // The pointer is compared so that an older animation leaving does not remove a newer one
    // registered under the same name.
    if (found != m_animations.end() && found->second == animation)
        m_animations.erase(found);
}
