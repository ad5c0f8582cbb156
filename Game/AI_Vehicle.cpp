/*
 * Drives one computer car per update. It finds the nearest segments on the main line and on the
 * forward or reverse line, and turns the heading and lateral offsets into one error. From that
 * error it sets throttle, brake and steering. After a warm-up, non-passive controllers also scan
 * the AI task's first list and the player for opponents, message scripts by car model, and pace
 * against the player's segment.
 */
#include "Game/AI_Vehicle.h"

#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Game/PLevel.h"
#include "Game/TrackLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Each non-passive controller's update adds the frame delta to both, so two such controllers
// advance them twice per frame.
float g_firstCharacterTimer = 0;
float g_secondCharacterTimer = 0;

namespace {

// Counts only updates that pass the car and line checks. Until it passes, Update re-sends the
// stored throttle and steering, which start at 1 and 0.
constexpr float kWarmUp = 5.0f;
constexpr float kSearchRadius = 100.0f;
constexpr float kPi = 3.1415927f;
constexpr float kTurnCheckSpeed = 10.0f;
constexpr int kTurnCheckSteps = 10;
constexpr int kTurnCheckFirst = 6;
constexpr float kTurnLimit = 0.7f;
constexpr float kReverseHeading = 1.5f;
constexpr float kBrakeSpeed = 5.0f;
constexpr float kSteeringLimit = 0.7f;
constexpr float kBrakeHeading = 0.59999996f;
constexpr float kSteeringThreshold = 0.2f;
constexpr float kPassiveSteeringThreshold = 0.1f;
constexpr int kPaceStepsBack = 100;
constexpr int kPaceStepsAhead = 50;
constexpr float kPaceFactor = 0.4f;
constexpr float kStuckInterval = 1.5f;
constexpr float kStuckDistance = 1.0f;
constexpr float kPassiveThrottle = 0.2f;
constexpr float kCharacterRange = 100.0f;
constexpr const char* kActionListener = "action_listener";

enum class Trigger { None, ProbeAhead, ProbeBehind, Distance };

// A car model's side, what it says when it finds a car of the other side and
// how it finds one.
struct CarModel {
    const char* name;
    int side;
    const char* action;
    Trigger trigger;
    float reach; // probe length or distance
};

// Distance compares reach with the straight-line distance to the other car. A probe casts a ray of
// that length along or against this car's forward direction. None never sends its action, but the
// character check still runs.
constexpr CarModel kCarModels[] = {
    {"zil_130_", 1, "zil_action", Trigger::None, 0},
    {"uaz", 1, "uaz_action", Trigger::ProbeAhead, 20},
    {"gaz_3110_main", 1, "gaz_action", Trigger::ProbeBehind, 30},
    {"audi_tt", 2, "audi_action", Trigger::Distance, 20},
    {"bmw", 2, "bmw_action", Trigger::Distance, 15},
    {"volswagen_toureg", 2, "volk_action", Trigger::Distance, 10},
};

// Exact name match. A model outside the table gives null, which makes IsOpponent false and
// SideChecks return at once.
const CarModel* FindCarModel(const std::string& name)
{
    for (const CarModel& model : kCarModels)
        if (name == model.name)
            return &model;
    return nullptr;
}

// The cars of the other side of `side`.
bool IsOpponent(int side, const std::string& name)
{
    const CarModel* model = FindCarModel(name);
    return model && model->side != side;
}

struct Side {
    const char* character;
    float* timer;
    float threshold;
};

Side SideOf(int side)
{
    if (side == 1)
        return {"talbon", &g_firstCharacterTimer, 40.0f};
    return {"morvane", &g_secondCharacterTimer, 80.0f};
}

float Sign(float x)
{
    return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
}

TrackLine* LevelLine(CPLevel* level, int slot)
{
    return level ? level->m_trackLines[slot].Get() : nullptr;
}

void SendToCategory(const char* category, const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory(category, command, params);
}

void SendToScript(const char* script, const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName(script, command, params);
}

} // namespace

// Starting here makes the first update's dt the time since construction.
AI_Vehicle::AI_Vehicle() : m_lastUpdateTime(static_cast<float>(g_runningTime))
{
}

AI_Vehicle::~AI_Vehicle() = default;

void AI_Vehicle::SetCar(const CPRefPtr<CPVehicleObject>& car)
{
    m_car = car;
}

void AI_Vehicle::SetLine(std::int32_t slot, TrackLineSegment* segment)
{
    if (slot == 0)
        m_mainSegment = segment;
    else if (slot == 1)
        m_forwardSegment = segment;
    else if (slot == 2)
        m_reverseSegment = segment;
    // The lines are re-read on every call, whatever the slot, and are null when no level exists.
    CPLevel* level = CPLevel::GetInstance();
    m_mainLine = LevelLine(level, 0);
    m_reverseLine = LevelLine(level, 1);
    m_forwardLine = LevelLine(level, 2);
}

// The dot product is clamped to keep acos defined, and it gives the angle only for a unit
// m_forward. The sign is the z of track × forward. Example: heading 0 with forward (0,1,0) gives
// π/2, positive.
float AI_Vehicle::HeadingError(float heading) const
{
    const Vec3 track(std::cos(heading), std::sin(heading), 0);
    float error = std::acos(std::clamp(Vec3Dot(track, m_forward), -1.0f, 1.0f));
    if (track.x * m_forward.y - track.y * m_forward.x < 0)
        error = -error;
    return error;
}

// Needs a non-null main segment, which Update checks first. Example: with a current error of 0.1,
// a segment eight ahead whose error is 0.9 differs by 0.8, above 0.7, so the result is Turn.
AI_Vehicle::TurnCheck AI_Vehicle::CheckTurnAhead(float headingError) const
{
    const TrackLineSegment* segment = m_mainSegment;
    for (int k = 0; k < kTurnCheckSteps; ++k) {
        segment = segment->next;
        // An open line ends the look-ahead without a verdict.
        if (!segment)
            return TurnCheck::Stopped;
        if (k >= kTurnCheckFirst && std::fabs(HeadingError(segment->heading) - headingError) > kTurnLimit)
            return TurnCheck::Turn;
    }
    return TurnCheck::Straight;
}

void AI_Vehicle::Update()
{
    const double now = g_runningTime;
    const float dt = static_cast<float>(now - m_lastUpdateTime);
    m_lastUpdateTime = static_cast<float>(now);
    CPVehicleObject* car = m_car.Get();
    // The clock has already advanced, so time skipped here never reaches the warm-up or stuck
    // timers.
    if (!car || car->m_locked)
        return;
    TrackLine* secondLine = m_reversed ? m_reverseLine : m_forwardLine;
    TrackLineSegment*& secondSegment = m_reversed ? m_reverseSegment : m_forwardSegment;
    // Without the level's lines there is nothing to follow.
    if (!m_mainLine || !m_mainSegment || !secondLine || !secondSegment)
        return;
    if (!m_passive) {
        g_firstCharacterTimer += g_frameDelta;
        g_secondCharacterTimer += g_frameDelta;
    }

    m_warmUpTime += dt;
    if (m_warmUpTime > kWarmUp) {
        // Twice the throttle, truncated, and at least 1. Throttle 1 gives 2, while 1/3 or -1 gives
        // 1. Reversed driving searches backwards.
        int lookAhead = std::max(1, static_cast<int>(m_throttle * 2));
        if (m_reversed)
            lookAhead = -lookAhead;
        float mainOffset = kSearchRadius;
        float heading = m_mainLine->FindNearestSegment(m_position, mainOffset, lookAhead, m_mainSegment);
        float sideOffset = kSearchRadius;
        secondLine->FindNearestSegment(m_position, sideOffset, lookAhead, secondSegment);
        // Reversed driving follows the main line backwards, so the heading turns by π and the main
        // offset changes sign.
        if (m_reversed) {
            mainOffset = -mainOffset;
            heading -= kPi;
        }
        if (sideOffset > 0)
            sideOffset = -sideOffset;

        float error = HeadingError(heading);
        if (m_speed > kTurnCheckSpeed) {
            const TurnCheck turn = CheckTurnAhead(error);
            if (turn == TurnCheck::Turn) {
                // The brake is set again below in this update.
                car->SetBrake(true);
            } else if (turn == TurnCheck::Straight && car->m_modelName == "zil_130_") {
                SendToCategory(kActionListener, "zil_action", "");
            }
        }

        // Example: main offset 2, side offset -6 and gain 0 give spread 4 and pull 0.5. An error
        // of 0.05, below 0.1, grows by 0.05·dt; a larger one grows by 0.1·dt. A zero spread gives
        // no pull rather than a division by zero.
        const float spread = -mainOffset - sideOffset;
        const float pull = spread == 0 ? 0.0f : (mainOffset + 0.5f * m_sideLineGain * spread) / spread;
        if (std::fabs(0.2f * pull) > std::fabs(error))
            error += std::fabs(error) * Sign(pull) * dt;
        else
            error += 0.2f * pull * dt;

        // Throttle is set afresh each update: full reverse when more than 1.5 rad off above speed
        // 5, otherwise full forward.
        m_throttle = std::fabs(error) > kReverseHeading && m_speed > kBrakeSpeed ? -1.0f : 1.0f;
        if (!m_passive)
            SideChecks();

        // kBrakeHeading is below kSteeringLimit, so an error clamped at the limit always brakes
        // above speed 5.
        error = std::clamp(error, -kSteeringLimit, kSteeringLimit);
        if (std::fabs(error) >= kBrakeHeading && m_speed > kBrakeSpeed) {
            car->SetBrake(true);
            m_throttle = -1.0f;
        } else {
            car->SetBrake(false);
        }
        if (std::fabs(error) > (m_passive ? kPassiveSteeringThreshold : kSteeringThreshold)) {
            // Squared steering that keeps the sign: an error of 0.35 gives 0.175, and the limit
            // 0.7 gives 0.7.
            m_steering = error * std::fabs(error) / kSteeringLimit;
            m_throttle /= 3;
        } else {
            m_steering = 0;
        }

        if (!m_passive) {
            car->Respawn(false);
            // Pace runs after the brake was set above, so a brake from Pace holds for this update.
            Pace();
        }
        m_stuckTimer += dt;
        // Every 1.5 s, a car that moved less than 1 and is not already reversing reverses for the
        // next interval. The following check always clears the flag.
        if (m_stuckTimer > kStuckInterval) {
            if (!car->m_locked && Vec3Length(m_position - m_stuckCheckPosition) < kStuckDistance && !m_reversing) {
                m_throttle = -1.0f;
                m_reversing = true;
            } else {
                m_reversing = false;
            }
            m_stuckTimer = 0;
            m_stuckCheckPosition = m_position;
        }
        if (m_reversing) {
            if (m_throttle > 0)
                m_throttle = -m_throttle;
            m_steering = -m_steering;
        }
        // Only exactly ±1 is cut to ±0.2; a throttle already divided or paced stays as it is.
        if (m_passive && std::fabs(m_throttle) == 1.0f)
            m_throttle *= kPassiveThrottle;
    }
    car->SetDriveInput(m_throttle, m_steering);
}

void AI_Vehicle::SideChecks()
{
    const CarModel* model = FindCarModel(m_car->m_modelName);
    if (!model)
        return;
    const Side side = SideOf(model->side);
    // The car's serial, as decimal text, is the character script's parameter.
    char serial[16];
    std::snprintf(serial, sizeof(serial), "%d", m_car->GetSerial());

    auto check = [&](CPVehicleObject& other) {
        bool triggered = false;
        if (model->trigger == Trigger::Distance) {
            triggered = Vec3Length(other.GetPosition() - m_position) < model->reach;
        } else if (model->trigger != Trigger::None) {
            RayQuery probe;
            probe.start = m_position;
            probe.direction = model->trigger == Trigger::ProbeAhead ? m_forward : -m_forward;
            probe.distance = model->reach;
            triggered = other.TestRay(probe);
        }
        if (triggered)
            SendToCategory(kActionListener, model->action, "");
        // The side's timer is shared, so after one start no controller of that side starts the
        // character again until the timer passes 40 or 80 once more.
        if (*side.timer > side.threshold && Vec3Length(other.GetPosition() - m_position) < kCharacterRange) {
            SendToScript(side.character, "start", serial);
            *side.timer = 0;
        }
    };

    if (AI_Task* task = AI_Task::GetInstance()) {
        const std::vector<CPRefPtr<AIController>>& controllers = task->GetFirstList();
        // Only the first list is scanned, at most five controllers. This controller and any
        // without a car are skipped.
        const std::size_t count = std::min<std::size_t>(controllers.size(), AI_Task::kFirstListCount);
        for (std::size_t i = 0; i < count; ++i) {
            auto* other = dynamic_cast<AI_Vehicle*>(controllers[i].Get());
            if (!other || other == this || !other->m_car)
                continue;
            if (IsOpponent(model->side, other->m_car->GetName()))
                check(*other->m_car);
        }
    }
    CPLevel* level = CPLevel::GetInstance();
    CPVehicleObject* player = level ? level->m_playerVehicle.Get() : nullptr;
    if (player && IsOpponent(model->side, player->m_modelName))
        check(*player);
}

void AI_Vehicle::Pace()
{
    CPLevel* level = CPLevel::GetInstance();
    const TrackLineSegment* player = level ? level->m_playerLineHint : nullptr;
    if (!player)
        return;
    const TrackLineSegment* segment = m_mainSegment;
    // k counts segments back from this car's segment. The player on the same segment, at k = 0,
    // counts as behind and skips the ahead loop. Example: with paces 10 and 30, a player 20 back
    // cuts the throttle to 0.4 times, and one 40 back brakes.
    for (int k = 0; k <= kPaceStepsBack && segment; ++k, segment = segment->previous) {
        if (segment != player)
            continue;
        // The player is behind.
        if (k > m_farPace)
            m_car->SetBrake(true);
        else if (k > m_nearPace)
            m_throttle *= kPaceFactor;
        return;
    }
    segment = m_mainSegment;
    // Up to 50 segments ahead. A player closer than the near pace slows the car.
    for (int k = 0; k <= kPaceStepsAhead && segment; ++k, segment = segment->next) {
        if (segment != player)
            continue;
        // The player is ahead.
        if (k < m_nearPace)
            m_throttle *= kPaceFactor;
        return;
    }
}
