#pragma once

#include "Core/IPTask.h"

#include <cstdint>
#include <vector>

class AI_Vehicle;
struct TrackLineSegment;

// What the AI task runs in turn. The game's controller is AI_Vehicle; the
// launcher's build installs a factory for its own.
class AIController : public IPMMObject {
public:
    virtual void Update() = 0;
};

using AIControllerFactory = CPRefPtr<AIController> (*)();

// The factory every later AI task makes its controllers with; null restores
// the game's.
void SetAIControllerFactory(AIControllerFactory factory);

// The task of computer-driven cars: two lists of controllers, one of each
// updated per frame. Start-up creates and holds it but never adds it to the
// kernel.
class AI_Task : public IPTask {
public:
    static constexpr std::int32_t kFirstListCount = 5;
    static constexpr std::int32_t kPriorityAtPlay = 100;

    AI_Task();
    ~AI_Task() override;

    static AI_Task* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "AI_Task"; }
    // The controller of the first list at its index, then, when the second
    // list is enabled, the one of the second list at its index.
    void Update() override;
    std::int32_t GetType() const override { return TASK_TYPE_LEVEL; }

    // Slot 0, 1 or 2 of controller n: n below 5 in the first list, else
    // n - 5 in the second. A number beyond the lists does nothing.
    void SetVehicleLine(std::int32_t number, std::int32_t slot, TrackLineSegment* segment);
    // Controller n numbered as SetVehicleLine numbers it; null beyond the
    // lists or for a controller of another kind.
    AI_Vehicle* GetVehicle(std::int32_t number) const;

    // The level's vehicle restore.
    void EnableSecondList() { m_secondListEnabled = m_secondListCount != 0; }
    bool IsSecondListEnabled() const { return m_secondListEnabled; }
    // A new level's controllers: both lists emptied and made anew, five in
    // the first and `secondCount` in the second, which is switched off when
    // that is 0.
    void Renew(std::int32_t secondCount);
    // The level stop: both lists are emptied for good (releasing their
    // cars), then the task stops.
    void Stop() override;
    const std::vector<CPRefPtr<AIController>>& GetFirstList() const { return m_firstList; }
    const std::vector<CPRefPtr<AIController>>& GetSecondList() const { return m_secondList; }

private:
    AIController* Find(std::int32_t number) const;

    std::vector<CPRefPtr<AIController>> m_firstList;
    std::vector<CPRefPtr<AIController>> m_secondList;
    std::int32_t m_firstIndex = 0;
    std::int32_t m_secondIndex = 0;
    bool m_secondListEnabled = false;
    std::int32_t m_secondListCount = 5;
};
