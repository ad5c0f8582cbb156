#pragma once

#include "Game/AI_Task.h"
#include "Game/PVehicleObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <string>

class TrackLine;
struct TrackLineSegment;

// Shared by every controller of a side: seconds of play since the side last
// woke its character ("talbon" for the first side, "morvane" for the second).
extern float g_firstCharacterTimer;
extern float g_secondCharacterTimer;

// Steers one computer car along the level's track lines: heading and lateral
// error against the main line, turn look-ahead, brake, steering, righting,
// pacing against the player and a stuck check; and, by car model, tells the
// scripts when a car of the other side is close.
//
// Nothing in the game gives a controller its car or feeds its inputs: whoever
// runs the AI sets the car and, before each update, the speed, position and
// forward direction (and optionally the gain, paces and flags).
class AI_Vehicle : public AIController {
public:
    AI_Vehicle();
    ~AI_Vehicle() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "AI_Vehicle"; }

    // Slot 0 the main segment, 1 the forward segment, 2 the reverse segment;
    // any other slot stores nothing. Then takes the current level's three
    // lines, which the level keeps alive while it runs.
    void SetLine(std::int32_t slot, TrackLineSegment* segment);
    void Update() override;

    void SetCar(const CPRefPtr<CPVehicleObject>& car);
    CPVehicleObject* GetCar() const { return m_car.Get(); }

    // --- Inputs, fed from outside ---
    float m_speed = 0;
    Vec3 m_position;
    Vec3 m_forward;
    float m_sideLineGain = 0;
    bool m_reversed = false;
    // Only drives: no side checks, character timers, righting or pacing;
    // softer steering threshold and reduced full throttle.
    bool m_passive = false;
    // Segment counts that pace the car against the player.
    std::int32_t m_nearPace = 0;
    std::int32_t m_farPace = 0;

    // --- What the controller keeps ---
    float m_steering = 0;
    float m_throttle = 1.0f;
    Vec3 m_stuckCheckPosition;
    float m_stuckTimer = 0;
    bool m_reversing = false;
    // Segments of the level's lines; the level owns them.
    TrackLineSegment* m_mainSegment = nullptr;
    TrackLineSegment* m_forwardSegment = nullptr;
    TrackLineSegment* m_reverseSegment = nullptr;
    TrackLine* m_mainLine = nullptr;
    TrackLine* m_reverseLine = nullptr;
    TrackLine* m_forwardLine = nullptr;
    float m_lastUpdateTime = 0;
    float m_warmUpTime = 0;

private:
    // The heading error of the forward direction against a track heading.
    float HeadingError(float heading) const;
    enum class TurnCheck { Straight, Turn, Stopped };
    // Whether a segment 7 to 10 ahead turns away from the heading error.
    TurnCheck CheckTurnAhead(float headingError) const;
    void SideChecks();
    void Pace();

    CPRefPtr<CPVehicleObject> m_car;
};
