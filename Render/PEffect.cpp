/*
 * Loads effect files from "Data\Effects" by request text ("file" or "file,shared"), builds them on
 * the render device and keeps the handles a frame needs, and caches them by request in a manager.
 * A missing file is built from "simple.fx" outside the pool. A "shared" request builds into the
 * manager's pool, and the first such effect becomes the one whose seven shared parameter handles
 * the manager looks up. The manager must exist before effects load, since its constructor sets the
 * global that Load, GetEffect and the destructors read. The map holds raw pointers: each effect
 * unregisters itself on destruction, and the manager's destructor clears their registered flags
 * first.
 */
#include "Render/PEffect.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Render/PRender.h"
#include "Render/PTexture.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Platform;

namespace {

const char* const kSource = "Render\\PEffect";
const char* const kEffectFolder = "Data\\Effects";
const char* const kErrorEffect = "error.fx";

CPEffectManager* g_effectManager = nullptr;

// Order must match the SharedParameter enum, since AdoptSharedEffect stores each handle at the
// index of its name.
const char* const kSharedParameterNames[CPEffectManager::SHARED_PARAMETER_COUNT] = {
    "g_mViewInv", "g_vLight", "g_vLightColor", "g_mWorldViewProjection", "g_mWorldView", "g_vAmbient", "g_vCameraPos",
};

// Null when no renderer or device exists; Load then keeps hr at E_FAIL and fails.
IGraphicsDevice* Device()
{
    CPRender* render = CPRender::GetInstance();
    return render ? render->GetDevice() : nullptr;
}

} // namespace

CPEffect::~CPEffect()
{
    // An effect that outlives its manager skips Unregister, as the manager's destructor cleared
    // m_registered.
    if (m_registered && g_effectManager)
        g_effectManager->Unregister(this);
}

bool CPEffect::Load(const std::string& request)
{
    m_name = request;
    std::string fileName;
    bool shared = false;
    {
        // The first field is the file name, and any later field equal to "shared" marks the
        // request pooled; others are ignored. For "water.fx,shared" the file is "water.fx" and
        // shared is true.
        CPTokenizer tokenizer(request, ",", false);
        std::string field;
        bool first = true;
        while (tokenizer.NextToken(field)) {
            if (first)
                fileName = field;
            else if (field == "shared")
                shared = true;
            first = false;
        }
    }

    EffectPool* pool = nullptr;
    CPFileReader reader(std::string(kEffectFolder) + "\\" + fileName, false);
    std::unique_ptr<CPFileReader> substitute;
    const CPFileReader* source = &reader;
    // An empty name also takes the substitute, and the substitute path never uses the pool,
    // whatever "shared" said.
    if (fileName.empty() || FAILED(reader.Load())) {
        // A missing file draws with the plain effect, outside the pool.
        substitute = std::make_unique<CPFileReader>(std::string(kEffectFolder) + "\\simple.fx", false);
        substitute->Load();
        source = substitute.get();
        m_simpleSubstitute = true;
    } else if (shared && g_effectManager) {
        pool = g_effectManager->GetPool();
    }

    IGraphicsDevice* device = Device();
    HRESULT hr = E_FAIL;
    // A substitute that reads no bytes leaves hr at E_FAIL, so it is logged and the load fails.
    if (device && source->GetSize() > 0)
        hr = CreateEffect(device, source->GetData(), static_cast<std::size_t>(source->GetSize()), pool,
                          m_simpleSubstitute ? "simple.fx" : fileName, m_effect);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        m_effect.Reset();
        return false;
    }
    // Set only after the effect is built, so a failed build never counts as pooled.
    m_pooled = pool != nullptr;

    // An effect with no technique the device can run would fail every
    // frame; it counts as one that does not build.
    EffectHandle technique = nullptr;
    hr = m_effect->FindNextValidTechnique(nullptr, technique);
    if (FAILED(hr) || !technique) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, FAILED(hr) ? hr : GFXERR_NOTAVAILABLE);
        m_effect.Reset();
        return false;
    }
    m_effect->SetTechnique(technique);

    // Only the first pooled effect to load is adopted; later pooled effects leave the shared one
    // as it is.
    if (m_pooled && g_effectManager && !g_effectManager->GetSharedEffect())
        g_effectManager->AdoptSharedEffect(m_effect.Get());

    m_time = m_effect->GetParameterByName(nullptr, "time");
    m_textureHandles.clear();
    // Probes "tex0", "tex1"... and stops at the first missing name, so with tex0 and tex2 but no
    // tex1 only tex0 is kept; index i then matches block slot i in BindTextures.
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tex%d", i);
        EffectHandle handle = m_effect->GetParameterByName(nullptr, name);
        if (!handle)
            break;
        m_textureHandles.push_back(handle);
    }
    return true;
}

void CPEffect::BindTextures(const CPTextureBlock* block)
{
    if (!m_effect || !block)
        return;
    // Binds only as many slots as both sides have; a null texture in the block clears its slot.
    const int count = std::min(static_cast<int>(m_textureHandles.size()), block->GetCount());
    for (int i = 0; i < count; ++i) {
        const CPTexture* texture = block->GetTexture(i);
        m_effect->SetTexture(m_textureHandles[i], texture ? texture->GetBaseTexture() : nullptr);
    }
}

void CPEffect::OnLostDevice()
{
    if (m_effect)
        m_effect->OnLostDevice();
}

void CPEffect::OnResetDevice()
{
    if (m_effect)
        m_effect->OnResetDevice();
}

CPEffectManager::CPEffectManager()
{
    g_effectManager = this;
    // Created here so that effects loaded with "shared" afterwards find a pool through GetPool.
    CreateEffectPool(m_pool);
}

CPEffectManager::~CPEffectManager()
{
    for (auto& entry : m_effects)
        entry.second->m_registered = false;
    m_effects.clear();
    m_sharedEffect.Reset();
    m_pool.Reset();
    if (g_effectManager == this)
        g_effectManager = nullptr;
}

CPEffectManager* CPEffectManager::GetInstance()
{
    return g_effectManager;
}

CPRefPtr<CPEffect> CPEffectManager::GetEffect(const std::string& request)
{
    auto found = m_effects.find(request);
    if (found != m_effects.end())
        return found->second;

    CPRefPtr<CPEffect> effect = new CPEffect;
    // A failed effect is replaced by "error.fx", registered under the original text, so repeated
    // requests get it without trying the file again; the failed one, never registered, skips
    // Unregister when released.
    if (!effect->Load(request)) {
        effect = new CPEffect;
        effect->Load(kErrorEffect);
    }
    effect->m_registeredName = request;
    effect->m_registered = true;
    // Raw pointer: the entry lives until the effect's destructor calls Unregister.
    m_effects[request] = effect.Get();
    return effect;
}

void CPEffectManager::Unregister(CPEffect* effect)
{
    auto found = m_effects.find(effect->m_registeredName);
    // Erases only when the entry still names this effect, leaving a different effect under the
    // same text untouched.
    if (found != m_effects.end() && found->second == effect)
        m_effects.erase(found);
    effect->m_registered = false;
}

void CPEffectManager::AdoptSharedEffect(IEffect* effect)
{
    m_sharedEffect = GraphicsPtr<IEffect>(effect);
    for (int i = 0; i < SHARED_PARAMETER_COUNT; ++i)
        m_handles[i] = effect->GetParameterByName(nullptr, kSharedParameterNames[i]);
}
