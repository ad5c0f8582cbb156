// Description blocks: what a section of an .rdf file gives the object of its
// name (material, shadow and fire looks, flags, script, vertex effects or
// static buffers, part animations).
#include "Render/PPartDescription.h"

#include "Core/BuildProfile.h"
#include "Core/PFileFinder.h"
#include "Core/PScriptManager.h"
#include "Core/PTokenizer.h"
#include "Platform/Numbers.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Render/PVertexEffects.h"

#include <cstdlib>

namespace {

// The value's pointer, or null when the key is absent, so callers can tell an absent key from an
// empty value.
const std::string* Value(const SPDescriptionBlock& block, const char* key)
{
    return block.Find(key);
}

// A copy of the value; an absent key gives an empty string.
std::string ValueOr(const SPDescriptionBlock& block, const char* key)
{
    const std::string* value = block.Find(key);
    return value ? *value : std::string();
}

// Collects every token that the tokenizer yields from the text, in order.
std::vector<std::string> Split(const std::string& text, const char* separator)
{
    std::vector<std::string> fields;
    CPTokenizer tokenizer(text, separator, true);
    std::string field;
    while (tokenizer.NextToken(field))
        fields.push_back(field);
    return fields;
}

} // namespace

// True when the finder reports a first match for the path.
bool ExistsOnDisk(const std::string& path)
{
    CPFileFinder finder(path);
    return SUCCEEDED(finder.FindFirst());
}

// Each ";" entry gives one effect: its first space-separated word is the name, and its second
// word, split on ",", gives the parameters; further words are dropped. For example, "wave 1,2;spin
// 3" gives wave with [1, 2] and spin with [3].
std::vector<VertexEffectSpec> ParseVertexEffects(const std::string& value)
{
    std::vector<VertexEffectSpec> effects;
    for (const std::string& entry : Split(value, ";")) {
        CPTokenizer words(entry, " ", true);
        VertexEffectSpec effectLine;
        std::string parameters;
        words.NextToken(effectLine.name);
        words.NextToken(parameters);
        effectLine.params = Split(parameters, ",");
        effects.push_back(effectLine);
    }
    return effects;
}

// Each ";" entry gives a pair of its first two "," fields, taken as the animation name and then
// the file; for example, "open,door.anm" gives the pair ("open", "door.anm").
std::vector<std::pair<std::string, std::string>> ParseAnimationEntries(const std::string& value)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& entry : Split(value, ";")) {
        CPTokenizer fields(entry, ",", true);
        std::string name, file;
        fields.NextToken(name);
        fields.NextToken(file);
        entries.emplace_back(name, file);
    }
    return entries;
}

// Builds the object's material, then its shadow and fire looks, flags, script, vertex effects or
// static buffers, and finally its part animations, in that order.
void CPObjectLoader::ReadDescription(const DescriptionRequest& request)
{
    CPGameObject* object = request.object.Get();
    if (!object || !request.block)
        return;
    const SPDescriptionBlock& block = *request.block;

    // This may be swapped below for the shadow variant, and the shadow material check then sees
    // the swapped name.
    std::string effect = ValueOr(block, "effectfile");
    // The first slot is always present, empty when "texturefile1" is absent, so the later textures
    // keep their positions; the other three are added only when given.
    std::vector<std::string> textures{ValueOr(block, "texturefile1")};
    for (const char* key : {"texturefile2", "texturefile3", "texturefile4"})
        if (const std::string* texture = Value(block, key))
            textures.push_back(*texture);

    // A shadow texture is used only when both it and the matching effect variant exist; otherwise
    // the textures and effect stay as written.
    if (m_shadowTextures) {
        const std::string texture = m_shadowFolder + "\\" + object->GetName() + m_shadowTextureSuffix;
        // An effect name too short to lose its extension has no variant.
        if (effect.size() >= 3 && ExistsOnDisk("Data\\Textures\\" + texture)) {
            // Drops the last three characters: "holey.fx" (8 characters) keeps "holey", and the
            // shadow effect suffix is appended to it.
            const std::string variant = effect.substr(0, effect.size() - 3) + m_shadowEffectSuffix;
            if (ExistsOnDisk("Data\\Effects\\" + variant)) {
                textures.push_back(texture);
                effect = variant;
            }
        }
    }

    CPMaterialLibrary* library = CPMaterialLibrary::GetInstance();
    // The block's "type" value is offset by the request's layer base, and the sum is clamped
    // rather than allowed to overflow.
    const std::int32_t layer =
        Platform::ClampedSum(Platform::ClampedIntFromText(ValueOr(block, "type").c_str()), request.layerBase);
    CPRefPtr<CPMaterial> material;
    if (library)
        material = library->GetMaterial(layer, effect, textures);

    // A "holey.fx" part gets a shadow material on the shadow layer made from its own textures; any
    // other effect, including a swapped shadow variant, takes the renderer's shared shadow
    // material.
    if (object->CastsShadow()) {
        if (effect == "holey.fx") {
            if (library)
                object->SetShadowMaterial(library->GetMaterial(CPRender::kShadowLayer, "holey_shadow.fx", textures));
        } else if (CPRender* render = CPRender::GetInstance()) {
            object->SetShadowMaterial(render->GetShadowMaterial());
        }
    }

    IPMMObject* renderObject = object->GetRenderObjectReference().Get();
    // The render kind is checked before each cast, so at most one of these three pointers is
    // non-null.
    auto* mesh = object->GetRenderKind() == RENDER_KIND_MESH ? dynamic_cast<CPRenderObject*>(renderObject) : nullptr;
    auto* sprite = object->GetRenderKind() == RENDER_KIND_SPRITE ? dynamic_cast<CPSprite*>(renderObject) : nullptr;
    auto* animated =
        object->GetRenderKind() == RENDER_KIND_ANIMATED ? dynamic_cast<CPAnimatedObject*>(renderObject) : nullptr;
    if (mesh)
        mesh->SetMaterial(material);
    else if (sprite)
        sprite->SetMaterial(material);
    else if (animated)
        animated->SetMaterial(material);

    // Each of these fields changes only when its key is present; otherwise the object keeps its
    // value.
    if (const std::string* value = Value(block, "visible"))
        object->SetVisible(Platform::ClampedIntFromText(value->c_str()) != 0);
    if (const std::string* value = Value(block, "shadow"))
        object->SetCastsShadow(Platform::ClampedIntFromText(value->c_str()) != 0);
    if (const std::string* value = Value(block, "param"))
        object->m_param = *value;
    if (const std::string* value = Value(block, "collision"))
        object->m_collision = Platform::ClampedIntFromText(value->c_str()) != 0;
    if (const std::string* value = Value(block, "flametype"))
        object->m_flameType = Platform::ClampedIntFromText(value->c_str());

    // The burnt look: the first texture's name with "_fire.tga", when such a
    // file lies loose on disk.
    textures.clear();
    const std::string first = ValueOr(block, "texturefile1");
    // "wall.tga" gives "wall_fire.tga"; a name without a dot keeps all of it, and an absent first
    // texture gives "_fire.tga".
    const std::string fire = first.substr(0, first.find('.')) + "_fire.tga";
    if (library && ExistsOnDisk("Data\\Textures\\" + fire))
        object->SetFireMaterial(library->GetMaterial(20, "holey.fx", {fire}));

    if (const std::string* value = Value(block, "script"))
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            object->SetScript(scripts->GetScript(*value));

    // Without vertex effects, a dynamic mesh part is made static with device buffers named by the
    // current mesh name followed by the part name.
    const std::string* effects = Value(block, "vertexeffect");
    if (!effects) {
        // Outside the launcher build, a part named "road" stays dynamic.
        const bool road = object->GetName() == std::string("road") && !IsLauncherBuild();
        CPRender* render = CPRender::GetInstance();
        if (mesh && !mesh->IsStatic() && !road && render) {
            const std::string meshName = m_currentMeshName + object->GetName();
            const MeshBuffers* buffers =
                render->GetMeshBuffers(meshName, mesh->GetVertices().data(), mesh->GetIndices().data(),
                                       mesh->GetVertexCount(), mesh->GetIndexCount());
            // A part the device could not make buffers for (one without
            // vertices, say) stays dynamic: static drawing needs them.
            if (buffers) {
                mesh->SetMeshBuffers(meshName, buffers);
                mesh->SetStatic(true);
            }
        }
    } else {
        // Effect names that CreateVertexEffect does not make are skipped.
        for (const VertexEffectSpec& effectLine : ParseVertexEffects(*effects)) {
            std::unique_ptr<IPVertexEffect> made = CreateVertexEffect(effectLine.name, effectLine.params);
            if (!made)
                continue;
            if (mesh) {
                mesh->AddVertexEffect(std::move(made));
                // Mesh and animated parts stop being static once they have an effect; the static
                // flag of sprites is left as it is.
                object->SetStaticFlag(false);
            } else if (sprite) {
                sprite->AddVertexEffect(std::move(made));
            } else if (animated) {
                animated->AddVertexEffect(std::move(made));
                object->SetStaticFlag(false);
            }
        }
    }

    if (const std::string* value = Value(block, "animation")) {
        // The subtree is gathered once; each entry's file is then loaded anew, so two entries
        // naming one file give separate animation objects.
        std::vector<CPRefPtr<CPGameObject>> subtree;
        object->GatherObjects(subtree);
        for (const auto& [name, file] : ParseAnimationEntries(*value)) {
            HashTable<CPRefPtr<CPPartAnimation>> table = LoadPartAnimations(file);
            for (const CPRefPtr<CPGameObject>& member : subtree) {
                // An animation attaches only to the subtree member whose name matches its part
                // name.
                const CPRefPtr<CPPartAnimation>* animation = table.Find(member->GetName());
                if (!animation)
                    continue;
                (*animation)->SetTarget(member.Get());
                member->AddAnimation(name, *animation);
            }
        }
    }
}
