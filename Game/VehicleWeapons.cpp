/*
 * Runs a vehicle's weapon. SelectWeapon reads the weapon name for the selected slot from the
 * committed setup, finds the weapon's model child and up to four muzzle flares, and maps the name
 * to a kind. UpdateFire runs each frame: it turns the weapon toward the aim point, counts down the
 * reload, pays ammunition and hands each shot to FireShot, which spawns projectiles through the
 * weapons system or emits particles. Each flame particle carries a FlameOwner holding the
 * vehicle's serial. Its callback finds the vehicle again and records what the flame touches in
 * m_flameHits, which UpdateFire damages once per 0.2-second tick and then empties. Nitro and
 * NitroUp push the car with impulses.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
// Random divides Platform::Rand by this value.
constexpr float kRandMax = 32767.0f;
// Used for names missing from kWeaponKinds and for weapons without a record; UpdateFire neither
// fires nor pays for a shot of this kind.
constexpr std::int32_t kNoWeaponKind = 9;
constexpr std::int32_t kRotaryKind = 2;
constexpr std::int32_t kRocketKind = 4;
constexpr std::int32_t kFlameKind = 8;
constexpr float kFlameTickInterval = 0.2f;
constexpr float kBarrelSpin = 10.5f;
constexpr float kGravity = 9.8f;
// Launch speed squared for the ballistic elevation in UpdateFire, where sin(2·elevation) = g·range
// / speed².
constexpr float kRocketSpeedSquared = 289.0f;
constexpr float kRotarySpread = 0.1f;
constexpr float kShotgunSpread = 0.4f;
constexpr float kShotgunDrop = -0.2f;
constexpr float kFlameSpeed = 14.0f;
constexpr float kFlameLifetime = 0.8f;
constexpr float kFlameLifetimeSpread = 0.3f;
constexpr float kFlameWobble = 0.2f;
// A particle at this age ends at its next update.
constexpr float kSpentParticleAge = 1000.0f;
// Below this squared speed Nitro has no direction to push along and does nothing.
constexpr float kNitroMinimumSpeedSquared = 0.000001f;

// The particle record starts with its position, which is what the callback
// is handed.
static_assert(std::is_standard_layout_v<Particle>);

float Random()
{
    return static_cast<float>(Platform::Rand()) / kRandMax;
}

// Keeps acos and asin arguments within their domain when rounding pushes a dot product just past
// ±1.
float Clamped(float x)
{
    return std::min(1.0f, std::max(-1.0f, x));
}

struct WeaponKind {
    std::string_view name;
    std::int32_t kind;
};

// The first matching name wins, and several names share a kind. FireShot fires kinds 0 and 1 the
// same way, and kind 6 fires ShotCount pellets.
constexpr WeaponKind kWeaponKinds[] = {
    {"lgun", 0}, {"ssrlauncher", 3}, {"plasma", 5}, {"lgun2x", 1},    {"hmgun", 2},       {"shotgun", 6},
    {"mgun", 0}, {"mgun2x", 0},      {"gauss", 7},  {"rlauncher", 4}, {"autoshotgun", 6}, {"firethrower", 8},
};

std::int32_t KindOfWeapon(std::string_view name)
{
    for (const WeaponKind& entry : kWeaponKinds)
        if (entry.name == name)
            return entry.kind;
    return kNoWeaponKind;
}

// The translation, held in the fourth row of the world matrix.
Vec3 WorldPosition(const CPGameObject& object)
{
    const Matrix4& world = object.GetWorldMatrix();
    return Vec3(world.m[3][0], world.m[3][1], world.m[3][2]);
}

// The turn that brings (0, 1, 0) onto `d`. Along -y any axis in the xz plane
// serves; z is taken.
Matrix4 TurnFromAhead(const Vec3& d)
{
    // The angle is right only for a unit `d`. The axis is zero when `d` lies along ±y, which is
    // handled by the fallback below.
    const Vec3 axis = Vec3Cross(Vec3(0, 1, 0), d);
    const float angle = std::acos(Clamped(d.y));
    if (Vec3LengthSq(axis) > 0)
        return MatrixRotationAxis(axis, angle);
    return d.y < 0 ? MatrixRotationZ(kPi) : MatrixIdentity();
}

// (0, 1, 0) turned by a random cone of half angle `spread` about the
// direction `turn` brings it onto.
Vec3 Spread(const Matrix4& turn, float spread)
{
    const float r1 = Random();
    const float r2 = Random();
    // The roll tilts (0, 1, 0) away from y by up to `spread` radians, and the yaw spins that tilt
    // by up to a full turn about y. This gives the cone, which `turn` then carries onto the aim
    // direction.
    const Matrix4 random = MatrixRotationYawPitchRoll(2 * kPi * r2, 0, spread * r1);
    return Vec3TransformNormal(Vec3(0, 1, 0), random * turn);
}

// What one shot of the weapon takes from its slot. A divisor of 0 would make
// an endless cost: such a weapon cannot fire.
float ShotCost(const ItemRecord& record)
{
    // For example, ShotCount 8 with divisor 4 costs 2.0 per shot.
    const std::int32_t divisor = record.AmmunitionDivisor();
    return divisor != 0 ? static_cast<float>(record.ShotCount()) / static_cast<float>(divisor)
                        : std::numeric_limits<float>::infinity();
}

bool CanPayForShot(const ItemRecord& record, float ammunition)
{
    // A negative slot never pays, not even a cost of 0.
    return ammunition >= 0 && ammunition >= ShotCost(record);
}

// What a flame particle holds of its vehicle.
class FlameOwner final : public IPMMObject {
public:
    explicit FlameOwner(std::int32_t serial) : serial(serial) {}
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "FlameOwner"; }

    const std::int32_t serial;
};

} // namespace

void CPVehicleObject::SelectWeapon()
{
    if (m_dead)
        return;
    if (m_weaponObject)
        m_weaponObject->SetVisible(false);
    // Only slots 0 to 2 index the setup's weapons and m_ammunition; any other value just refreshes
    // the aim.
    if (m_selectedWeapon >= 0 && m_selectedWeapon < 3) {
        const CPGameData* data = CPGameData::GetInstance();
        m_weaponName = data ? data->m_committedSetup.weapons[m_selectedWeapon] : std::string();
        m_weaponObject = FindChild(m_weaponName);
        if (m_weaponObject)
            m_weaponObject->SetVisible(true);
        const ItemRecord* record = data ? data->FindItem(ItemKind::Weapon, m_weaponName) : nullptr;
        // Without a record the default record is kept, and m_hasWeaponRecord makes UpdateFire stop
        // before paying or firing.
        m_weaponRecord = record ? *record : ItemRecord();
        m_hasWeaponRecord = record != nullptr;
        char flareName[128];
        // Flares are the children "flare_<name>", "flare_<name>_01", "_02" and "_03". The name is
        // cut at 127 characters.
        std::snprintf(flareName, sizeof(flareName), "flare_%s", m_weaponName.c_str());
        const std::string base = flareName;
        const char* suffixes[] = {"", "_01", "_02", "_03"};
        for (int i = 0; i < 4; ++i) {
            m_muzzleFlares[i] = FindChild(base + suffixes[i]);
            if (m_muzzleFlares[i])
                m_muzzleFlares[i]->SetVisible(false);
        }
        // Starting at 3 makes the first shot advance to flare 0, since (3 + 1) % 4 = 0.
        m_flareIndex = 3;
        m_weaponKind = KindOfWeapon(m_weaponName);
        // Without its record a weapon has no cost, damage or rate to fire by.
        if (!record) {
            m_weaponKind = kNoWeaponKind;
            if (m_reportedWeapon != m_weaponName) {
                CPLog::GetInstance()->Write(0, "Vehicle: the weapon \"%s\" has no record and fires nothing\n",
                                            m_weaponName.c_str());
                m_reportedWeapon = m_weaponName;
            }
        }
        // The flag speaks of the selected weapon: one that can pay for a shot
        // fires, whichever weapon ran dry before it.
        if (record && CanPayForShot(*record, m_ammunition[m_selectedWeapon]))
            m_outOfAmmunition = false;
        // A negative slot with a visible weapon is always flagged empty, after the clearing above.
        if (m_weaponObject && m_ammunition[m_selectedWeapon] < 0)
            m_outOfAmmunition = true;
    }
    // Applies the new weapon's aim at once. With the trigger held it may fire in the same call.
    UpdateFire(m_aimPoint, CPRefPtr<CPGameObject>());
}

void CPVehicleObject::UpdateFire(const Vec3& aimPoint, const CPRefPtr<CPGameObject>& target)
{
    if (m_dead)
        return;
    m_aimPoint = aimPoint;
    if (!m_weaponObject)
        return;
    const float dt = g_frameDelta;
    // Counted down here, once it has run out it stays just below 0.
    if (m_reloadTime >= 0)
        m_reloadTime -= dt;
    // The flame ticks below damage with the weapon record's damage.
    const float damage = m_weaponRecord.Damage();

    if (m_weaponKind == kFlameKind) {
        m_flameTick -= dt;
        // A long frame runs several ticks. For example, 0.1 left and dt 0.5 gives -0.4, then -0.2,
        // then 0.0, then 0.2: three damage rounds on the same hits.
        while (m_flameTick <= 0) {
            for (auto& [raw, object] : m_flameHits) {
                const Vec3 at = object->GetPosition();
                object->Damage(at, at - GetPosition(), damage, false, false);
                object->AttachFlame(1.0f);
            }
            m_flameTick += kFlameTickInterval;
        }
        // Emptied every frame, tick or not, so only objects reached since the previous frame are
        // damaged.
        m_flameHits.clear();
    }

    if (m_weaponKind == kRotaryKind && m_triggerHeld) {
        // The barrel child "stvol" spins only while the trigger is held.
        m_barrelAngle += dt * kBarrelSpin;
        if (const CPRefPtr<CPGameObject> barrel = m_weaponObject->FindChild("stvol"))
            barrel->SetRotation(QuaternionRotationAxis(Vec3(0, 1, 0), m_barrelAngle));
    }

    const Matrix4& world = GetWorldMatrix();
    const Vec3 pivot = Vec3TransformCoord(m_weaponObject->GetPosition(), world);
    // The vehicle's forward is its local -y axis.
    const Vec3 forward = Vec3TransformNormal(Vec3(0, -1, 0), world);
    bool hasTarget = false;
    if (target) {
        LevelPhysics* physics = GetLevelPhysics();
        const Platform::PhysicsBody* body = physics ? physics->GetBody(*target) : nullptr;
        // A target counts only when it has a rigid physics body. Only then does the aim take the
        // height of its box centre.
        hasTarget = body && body->GetType() == Platform::PhysicsBodyType::Rigid;
    }
    Vec3 aim = aimPoint - pivot;
    if (hasTarget)
        aim.z = target->GetOverallBox().centre.z - pivot.z;
    // Horizontal lengths: yaw is measured in the xy plane only.
    const float across = std::sqrt(aim.x * aim.x + aim.y * aim.y);
    const float ahead = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    // An aim straight up or down, or a vehicle on its nose, keeps yaw 0.
    float yaw = 0;
    if (across > 0 && ahead > 0) {
        const float hx = aim.x / across, hy = aim.y / across;
        const float fx = forward.x / ahead, fy = forward.y / ahead;
        yaw = std::acos(Clamped(fx * hx + fy * hy));
        // A positive z of the 2D cross product flips the yaw's sign, so acos alone does not fix
        // the turn direction.
        if (hx * fy - hy * fx > 0)
            yaw = -yaw;
    }
    float elevation = 0;
    if (m_weaponKind == kRocketKind) {
        const float k = std::min(kGravity * across / kRocketSpeedSquared, 1.0f);
        // This is the high-angle solution. For example, k = 0.5 gives π/2 − (π/6)/2 = 5π/12, or
        // 75°. Ranges beyond speed²/g clamp k to 1, which gives 45°.
        elevation = kPi / 2 - std::asin(Clamped(k)) / 2;
        m_weaponObject->SetRotation(QuaternionRotationMatrix(MatrixRotationX(-elevation) * MatrixRotationZ(yaw)));
    } else {
        m_weaponObject->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(yaw)));
    }
    // Zeroed after the rotation, which used no z. Without a target the shot direction lies in the
    // xy plane.
    if (!hasTarget)
        aim.z = 0;
    m_weaponObject->UpdateTransforms();

    // Without a record there is no cost to pay: nothing is fired, paid or
    // flagged.
    if (!m_hasWeaponRecord || m_selectedWeapon < 0 || m_selectedWeapon > 2)
        return;
    float& ammunition = m_ammunition[m_selectedWeapon];
    // New ammunition in the slot lets the weapon fire again.
    if (m_outOfAmmunition && CanPayForShot(m_weaponRecord, ammunition))
        m_outOfAmmunition = false;
    if (m_outOfAmmunition || !m_triggerHeld || m_reloadTime >= 0)
        return;
    const float cost = ShotCost(m_weaponRecord);
    // Computed even when no shot is paid, because the empty check below uses it.
    const float rest = ammunition - cost;
    if (ammunition >= cost) {
        if (m_muzzleFlares[m_flareIndex])
            m_muzzleFlares[m_flareIndex]->SetVisible(false);
        // The flare cycle advances on every paid-for trigger pull, whatever the kind.
        m_flareIndex = (m_flareIndex + 1) % 4;
        Vec3 muzzle = pivot;
        if (const CPRefPtr<CPGameObject>& flare = m_muzzleFlares[m_flareIndex]) {
            flare->SetVisible(true);
            // Shots leave from the shown flare, or from the weapon's pivot when that flare is
            // missing.
            muzzle = WorldPosition(*flare);
        }
        if (m_weaponKind != kNoWeaponKind) {
            FireShot(muzzle, Vec3Normalize(aim), elevation);
            const float rate = m_weaponRecord.FireRate();
            // A rate of 0 would block the weapon for ever after one shot.
            m_reloadTime = rate != 0 ? 1.0f / rate : 0.0f;
            ammunition = rest;
        }
    }
    // Flags the slot once the next shot cannot be paid. For example, ammunition 3 at cost 2 fires
    // once, leaves 1 and is flagged.
    if (rest < cost)
        m_outOfAmmunition = true;
    // Sent on every frame that reaches this point, whether or not a shot was fired.
    SendGameCommand("gamemenu", "update_game_interface", "");
}

void CPVehicleObject::FireShot(const Vec3& muzzle, Vec3 direction, float elevation)
{
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    const float damage = m_weaponRecord.Damage();
    // Each projectile starts at the muzzle, owned by the weapon object, with the record's damage.
    // Without a weapons system nothing spawns.
    const auto spawn = [&](const char* name, const Vec3& d) {
        if (weapons)
            weapons->Spawn(name, muzzle, d, damage, m_weaponObject, 0);
    };
    switch (m_weaponKind) {
    case 0:
    case 1:
        spawn("trasser11", direction);
        EjectCasing(*m_weaponObject);
        break;
    case kRotaryKind:
        spawn("trasser12", Spread(TurnFromAhead(direction), kRotarySpread));
        EjectCasing(*m_weaponObject);
        break;
    case 6: {
        // Pellets are tipped downward by replacing the direction's z before the cone is built.
        direction.z = kShotgunDrop;
        const Matrix4 turn = TurnFromAhead(direction);
        // One pellet and one casing per ShotCount.
        for (std::int32_t i = 0; i < m_weaponRecord.ShotCount(); ++i) {
            spawn("trasser13", Spread(turn, kShotgunSpread));
            EjectCasing(*m_weaponObject);
        }
        break;
    }
    case 3:
        spawn("srocket1", direction);
        break;
    case kRocketKind:
        // The rocket's z component carries the elevation computed by UpdateFire.
        spawn("rocket1", Vec3(direction.x, direction.y, elevation));
        break;
    case 5:
        // The plasma ball places itself by the flare that owns it.
        if (weapons)
            weapons->Spawn("plazma", Vec3(), Vec3(0, -1, 0), damage, m_muzzleFlares[m_flareIndex], 0);
        break;
    case 7:
        spawn("gauss1", direction);
        break;
    case kFlameKind:
        EmitFlame(muzzle, direction);
        break;
    default:
        break;
    }
}

void CPVehicleObject::EmitFlame(const Vec3& muzzle, const Vec3& direction)
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles)
        return;
    // Made once and shared by every flame this vehicle emits.
    if (!m_flameOwner)
        m_flameOwner = new FlameOwner(GetSerial());
    CPParticleDesc flame;
    flame.templateName = "firethrower";
    flame.position = muzzle;
    // Lifetimes range from 0.8 to 1.1 seconds.
    flame.lifetime = kFlameLifetime + kFlameLifetimeSpread * Random();
    const float r1 = Random();
    const float r2 = Random();
    const float r3 = Random();
    const float half = kFlameWobble / 2;
    // Each angle varies within ±0.1 radians around the aim.
    const Matrix4 wobble =
        MatrixRotationYawPitchRoll(kFlameWobble * r3 - half, kFlameWobble * r2 - half, kFlameWobble * r1 - half);
    flame.velocity = Vec3TransformNormal(direction, wobble) * kFlameSpeed;
    flame.callback = &CPVehicleObject::OnFlameParticle;
    flame.user = m_flameOwner;
    particles->Emit(std::move(flame));
}

void CPVehicleObject::EjectCasing(const CPGameObject& object)
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles)
        return;
    CPParticleDesc casing;
    casing.templateName = "gilze";
    casing.position = WorldPosition(object);
    casing.lifetime = 1 + Random();
    // The local direction (-1, 0, 2) is turned into the world and scaled by 4 to 5. Lifetimes
    // range from 1 to 2 seconds.
    casing.velocity = Vec3TransformNormal(Vec3(-1, 0, 2), object.GetWorldMatrix()) * (4 + Random());
    casing.acceleration = Vec3(0, 0, -24.8f);
    casing.baseSize = 0.2f;
    particles->Emit(std::move(casing));
}

void CPVehicleObject::AddFlameHit(CPGameObject* object)
{
    if (object)
        m_flameHits.try_emplace(object, CPRefPtr<CPGameObject>(object));
}

void CPVehicleObject::OnFlameParticle(IPMMObject* user, Vec3* position)
{
    // User objects other than a FlameOwner are ignored.
    const auto* owner = dynamic_cast<const FlameOwner*>(user);
    CPVehicleObject* vehicle = owner ? FindObjectOfClass<CPVehicleObject>(owner->serial) : nullptr;
    CPLevel* level = CPLevel::GetInstance();
    if (!vehicle || !level || !position)
        return;
    Particle& particle = *reinterpret_cast<Particle*>(position);
    // Reused between calls: every live flame particle calls in every frame.
    static std::vector<CPRefPtr<CPGameObject>> reached;
    reached.clear();
    // Objects within the particle's base size of its position.
    level->CollectInRadius(particle.position, particle.baseSize, reached);

    const Vec3 step = particle.position - particle.previousPosition;
    const float length = Vec3Length(step);
    // A particle that has not moved yet has no ray to cast.
    if (length > 0) {
        RayQuery query;
        query.ignore = vehicle;
        query.start = particle.previousPosition;
        query.direction = step / length;
        query.distance = length;
        // Casts from the previous position to the current one, past the owning vehicle. A hit ends
        // the particle, and its owner is recorded.
        if (level->HitTestInterfaceRay(query)) {
            vehicle->AddFlameHit(query.hitOwner);
            particle.age = kSpentParticleAge;
        }
    }
    bool any = false;
    for (const CPRefPtr<CPGameObject>& object : reached) {
        // The owning vehicle is never its own flame hit.
        if (object && object.Get() != vehicle) {
            vehicle->AddFlameHit(object.Get());
            any = true;
        }
    }
    if (any)
        particle.age = kSpentParticleAge;
    // Cleared again so the static vector keeps no references between calls.
    reached.clear();
}

void CPVehicleObject::ApplyImpulse(const Vec3& position, const Vec3& impulse)
{
    // The car model takes the impulse when there is one, otherwise the generic physics data. With
    // neither, nothing happens.
    if (VehicleModel* car = GetCar())
        car->ApplyImpulseAt(position, impulse);
    else if (ObjectPhysics* data = GetPhysicData())
        data->ApplyImpulse(position, impulse);
}

void CPVehicleObject::Nitro(float strength)
{
    const VehicleModel* car = GetCar();
    if (!car)
        return;
    const Vec4 velocity = car->GetVelocity();
    const Vec3 v(velocity.x, velocity.y, velocity.z);
    const float lengthSq = Vec3LengthSq(v);
    if (lengthSq < kNitroMinimumSpeedSquared)
        return;
    // The impulse has magnitude `strength` along the velocity. For example, velocity (3, 4, 0)
    // with strength 10 gives (6, 8, 0).
    ApplyImpulse(GetPosition(), v * (strength / std::sqrt(lengthSq)));
}

void CPVehicleObject::NitroUp(float strength, float duration)
{
    m_noThrottle = true;
    // The throttle is zeroed only when the vehicle is not locked, although m_noThrottle is always
    // set.
    if (!m_locked)
        m_throttle = 0;
    VehicleModel* car = GetCar();
    if (!car)
        return;
    car->SetPushStrength(strength);
    car->PushTime() = duration;
    Vec3 forward = Vec3Normalize(Vec3Rotate(Vec3(0, -1, 0), GetRotation()));
    // Flattened after normalising, so a tilted vehicle gets less than `strength` horizontally.
    forward.z = 0;
    ApplyImpulse(GetPosition(), forward * strength);
}
