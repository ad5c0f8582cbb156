#include "Game/PVehicleObject.h"

#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRenderObject.h"

namespace {
constexpr std::int32_t kShadowLayer = 120;
} // namespace

bool CPVehicleObject::SetupShadow()
{
    m_dead = false;
    m_deadReported = false;
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    m_shadowObject = loader ? loader->LoadObject("shadow.rdf", kShadowLayer) : CPRefPtr<CPGameObject>();
    if (!m_shadowObject)
        return true;
    auto* mesh = dynamic_cast<CPRenderObject*>(m_shadowObject->GetRenderObjectReference().Get());
    if (mesh) {
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance()) {
            std::vector<std::string> textures;
            if (!m_shadowTexture.empty())
                textures.push_back(m_shadowTexture);
            mesh->SetMaterial(library->GetMaterial(kShadowLayer, "shadow.fx", textures));
        }
    }
    m_shadowObject->SetVisible(true);
    m_shadowObject->SetStatic(true);
    // The decal is rebuilt every frame.
    if (mesh)
        mesh->SetStatic(false);
    return true;
}
