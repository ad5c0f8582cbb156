/*
 * Implements three shot kinds: a mine, a screen flash and a lightning bolt. Each is set up once by
 * Init from a line of parameters, copied for use by Clone, started by Launch and then ticked by
 * Update, which returns false once the shot is finished. The mine holds a physics body from Launch
 * until GoOff removes it. The flash recolours a screen-sized quad through a small state machine.
 * The bolt moves its head along a ray that only vehicles stop. All timing comes from g_frameDelta.
 */
#include "Game/PMineShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"

#include <algorithm>

namespace {
// Material number given to the mine's body when Launch creates it.
constexpr std::int32_t kMineMaterial = 1;
// Layer passed to the material library for the flash quad.
constexpr std::int32_t kScreenLayer = 197;
} // namespace

// --- Mine ---

bool CPMineShot::Init(const std::vector<std::string>& parameters)
{
    // Checked before any state is set. Only the first three are read here: [0] the explosion to
    // spawn, [1] the fuse in seconds, [2] the fuse mode; the whole vector still goes on to
    // CPShot::Init.
    if (parameters.size() < 4)
        return Refuse("a \"mine\" line needs 4 parameters");
    const CPGameData* data = CPGameData::GetInstance();
    // A missing game data instance is treated the same as a missing record.
    const ItemRecord* record = data ? data->FindItem(ItemKind::Mine, m_prototypeName) : nullptr;
    if (record) {
        m_record = *record;
    } else {
        // Its fuse still works; nothing can come near enough to trigger it.
        m_record = ItemRecord();
        CPLog::GetInstance()->Write(0, "weapons.dat: the mine \"%s\" is not in the mine table: it triggers at 0\n",
                                    m_prototypeName.c_str());
    }
    // The model is named after the prototype; a failed load ends Init before any parameter is
    // read.
    if (!LoadModel(m_prototypeName + ".rdf"))
        return false;
    m_explosionName = parameters[0];
    m_fuse = ShotFloat(parameters[1]);
    // Only the exact word "timer" sets this; any other word makes the fuse remove the mine without
    // an explosion.
    m_timer = parameters[2] == "timer";
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPMineShot::Clone()
{
    // Fields are copied one by one; m_age and m_found are not copied, because Launch resets the
    // age and Update clears the list.
    CPRefPtr<CPMineShot> clone(new CPMineShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_record = m_record;
    clone->m_explosionName = m_explosionName;
    clone->m_fuse = m_fuse;
    clone->m_timer = m_timer;
    return clone;
}

// Value, owner and extra are ignored. The pose is set and applied first, because CreateBody is
// given the object itself.
void CPMineShot::Launch(const Vec3& position, const Vec3& direction, float, CPRefPtr<CPGameObject>, std::int32_t)
{
    SetPosition(position);
    SetRotation(Quaternion());
    UpdateTransforms();
    // A reused clone gets its full fuse again.
    m_age = 0;
    LevelPhysics* physics = GetLevelPhysics();
    // Without level physics the mine has no body, but Update still counts its fuse down.
    if (!physics)
        return;
    physics->CreateBody(*this, kMineMaterial);
    physics->ActivateObject(*this);
    Platform::PhysicsBody* body = physics->GetBody(*this);
    // Only rigid bodies are pushed, and `direction` is used as the impulse itself, so its length
    // sets the strength of the throw.
    if (body && body->GetType() == Platform::PhysicsBodyType::Rigid)
        body->ApplyImpulse(position, direction);
}

void CPMineShot::GoOff(const Vec3& direction, bool explode)
{
    // With explode false (a fuse that is not a timer) no explosion is spawned, but the body is
    // still removed.
    if (explode)
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(m_explosionName, GetPosition(), direction, -1.0f, {}, 0);
    if (LevelPhysics* physics = GetLevelPhysics()) {
        // The body is destroyed first, then the object is deactivated.
        physics->DestroyBody(*this);
        physics->DeactivateObject(*this);
    }
}

bool CPMineShot::Update()
{
    // The fuse is checked before the search, so an expired mine goes off without searching.
    m_age += g_frameDelta;
    if (m_age >= m_fuse) {
        GoOff(Vec3(0, 0, 1), m_timer);
        return false;
    }
    CPLevel* level = CPLevel::GetInstance();
    // With no level, the mine only waits on its fuse.
    if (!level)
        return true;
    m_found.clear();
    level->CollectInRadius(GetPosition(), GetTriggerRadius(), m_found);
    bool triggered = false;
    // Any object with an enemy combat state triggers the mine; once one is found, || skips the
    // call for the rest.
    for (const CPRefPtr<CPGameObject>& object : m_found)
        triggered = triggered || object->GetEnemyCombat() != nullptr;
    // Holding them would keep objects of a stopped level alive.
    m_found.clear();
    if (!triggered)
        return true;
    // A triggered mine always explodes, whatever its fuse mode.
    GoOff(Vec3(0, 0, 5.0f), true);
    return false;
}

// --- Super weapon ---

CPSuperShot::CPSuperShot(const std::string& prototypeName) : CPShot(prototypeName)
{
}

CPSuperShot::~CPSuperShot() = default;

bool CPSuperShot::Init(const std::vector<std::string>& parameters)
{
    // Only [0], the sound name, is read here.
    if (parameters.size() < 2)
        return Refuse("a \"super\" line needs 2 parameters");
    m_soundName = parameters[0];
    // The quad is created by Init and drawn as a mesh.
    m_quad = new CPRenderObject(this);
    SetRenderObject(m_quad, RENDER_KIND_MESH);
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_quad->SetMaterial(library->GetMaterial(kScreenLayer, "super.fx", {}));
    // Two triangles that share the 0–2 diagonal cover the rectangle.
    m_quad->GetIndices() = {0, 1, 2, 0, 2, 3};
    // The corners take the screen size at the time Init runs.
    const float w = static_cast<float>(g_screenWidth);
    const float h = static_cast<float>(g_screenHeight);
    std::vector<Platform::SceneVertex>& vertices = m_quad->GetVertices();
    vertices.assign(4, Platform::SceneVertex());
    const Vec3 corners[4] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = corners[i];
        // A placeholder colour; Paint sets the real one on every frame.
        vertices[i].diffuse = 0xFFFFFFFFu;
    }
    // The corners are already screen positions, so the local vertices are copied straight into the
    // world vertices.
    m_quad->GetWorldVertices() = vertices;
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPSuperShot::Clone()
{
    CPRefPtr<CPSuperShot> clone(new CPSuperShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_soundName = m_soundName;
    // The clone's quad is the render object that CopyFrom gave the clone, not this shot's quad; if
    // it is not a CPRenderObject, m_quad is null and Paint does nothing.
    clone->m_quad = CPRefPtr<CPRenderObject>(dynamic_cast<CPRenderObject*>(clone->GetRenderObjectReference().Get()));
    return clone;
}

void CPSuperShot::Paint(std::uint32_t color)
{
    if (!m_quad)
        return;
    for (Platform::SceneVertex& vertex : m_quad->GetWorldVertices())
        vertex.diffuse = color;
    // The corners are screen pixels: nothing places them again.
    ClearWorldMatrixChanged();
}

void CPSuperShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject>, std::int32_t)
{
    // The value is passed on, but no owner.
    CPShot::Launch(position, direction, value, {}, 0);
    m_time = 0;
    m_state = 0;
    m_level = 0;
    Paint(0xFF000000u);
    if (CNAudio* audio = CNAudio::GetInstance())
        if (CPRefPtr<CNSound> sound = audio->GetSound(m_soundName)) {
            // A sound still playing from an earlier flash is restarted from its beginning.
            if (sound->IsPlaying()) {
                sound->Stop();
                sound->Rewind();
            }
            sound->Play(0, 0);
        }
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByCategory("main", "say_super", "");
}

bool CPSuperShot::Update()
{
    const float dt = g_frameDelta;
    m_time += dt;
    bool alive = true;
    switch (m_state) {
    case 0:
        // The level rises by 1000 per second and would reach 255 after 0.255 s, so at a normal
        // time scale the 0.2 s limit ends the rise first: the level is 200 at that point and jumps
        // to 255.
        m_level += 1000 * dt;
        if (m_level >= 255 || m_time >= 0.2f) {
            m_level = 255;
            m_state = 1;
        }
        break;
    case 1:
        // The hold ends on the total time since launch, not on time spent in this state.
        if (m_time >= 1.0f)
            m_state = 2;
        break;
    case 2:
        // The fade runs at 255 per second from 255, which takes about 1 s and so ends near 2 s;
        // the 2 s limit ends it if the level has not yet reached 0.
        m_level -= 255 * dt;
        if (m_level <= 0 || m_time >= 2.0f) {
            m_level = 0;
            m_state = 3;
            // State 3 falls to the default case afterwards and changes nothing more.
            alive = false;
        }
        break;
    default:
        break;
    }
    // A negative time scale runs the steps backwards, past black or white.
    m_level = std::clamp(m_level, 0.0f, 255.0f);
    // The level is truncated to an integer and packed as opaque grey with equal red, green and
    // blue.
    const auto grey = static_cast<std::uint32_t>(m_level);
    Paint(0xFF000000u | grey << 16 | grey << 8 | grey);
    return alive;
}

// --- Lightning ---

CPLightningShot::CPLightningShot(const std::string& name) : CPTrasserShot(name)
{
}

CPLightningShot::~CPLightningShot() = default;

std::int32_t CPLightningShot::Step(CPRefPtr<CPGameObject>& struck)
{
    // The distance the head moves this frame.
    const float step = g_frameDelta * m_speed;
    m_headDistance += step;
    // The reach is checked before the ray, so the step that takes the head past kReach tests
    // nothing.
    if (m_headDistance > kReach)
        return -1;
    CPLevel* level = CPLevel::GetInstance();
    RayQuery query;
    query.start = m_shotPosition;
    query.direction = Vec3Normalize(m_shotDirection);
    // The ray is only as long as this step, so nothing is hit beyond where the head moves.
    query.distance = step;
    if (level && level->TestVehicles(query)) {
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(m_impactName, m_shotPosition, Vec3Normalize(PlaneNormal(query.hitPlane)), -1.0f, {}, 0);
        // The owner of the part that was hit is preferred over the part itself.
        struck = CPRefPtr<CPGameObject>(query.hitOwner ? query.hitOwner : query.hitObject);
        return 0;
    }
    m_shotPosition += m_shotDirection * step;
    BuildStreak();
    return 1;
}

bool CPLightningShot::Update()
{
    CPRefPtr<CPGameObject> struck;
    // The struck object is dropped here; both a strike (0) and running out (-1) end the bolt.
    return Step(struck) == 1;
}
