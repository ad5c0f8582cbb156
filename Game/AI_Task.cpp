/*
 * Runs computer-car controllers in turn. The constructor and Renew fill a first list of five and a
 * second list of a set length from the current factory, and each Update steps one controller per
 * list. GetInstance returns the last constructed task.
 */
#include "Game/AI_Task.h"

#include "Game/AI_Vehicle.h"

namespace {

AI_Task* g_aiTask = nullptr;

CPRefPtr<AIController> MakeGameController()
{
    return CPRefPtr<AIController>(new AI_Vehicle());
}

// SetAIControllerFactory changes only lists built after it, by a constructor or by Renew.
AIControllerFactory g_controllerFactory = MakeGameController;

} // namespace

void SetAIControllerFactory(AIControllerFactory factory)
{
    g_controllerFactory = factory ? factory : MakeGameController;
}

AI_Task::AI_Task()
{
    for (std::int32_t i = 0; i < kFirstListCount; ++i)
        m_firstList.push_back(g_controllerFactory());
    for (std::int32_t i = 0; i < m_secondListCount; ++i)
        m_secondList.push_back(g_controllerFactory());
    g_aiTask = this;
}

AI_Task::~AI_Task()
{
    // If a later task has taken the pointer, it is left alone.
    if (g_aiTask == this)
        g_aiTask = nullptr;
}

AI_Task* AI_Task::GetInstance()
{
    return g_aiTask;
}

void AI_Task::Update()
{
    // The indices wrap at the counts the lists were made with; an emptied
    // list is stepped over.
    if (static_cast<std::size_t>(m_firstIndex) < m_firstList.size() && m_firstList[m_firstIndex])
        m_firstList[m_firstIndex]->Update();
    if (++m_firstIndex >= kFirstListCount)
        m_firstIndex = 0;
    if (!m_secondListEnabled)
        return;
    if (static_cast<std::size_t>(m_secondIndex) < m_secondList.size() && m_secondList[m_secondIndex])
        m_secondList[m_secondIndex]->Update();
    if (++m_secondIndex >= m_secondListCount)
        m_secondIndex = 0;
}

void AI_Task::Renew(std::int32_t secondCount)
{
    m_firstList.clear();
    m_secondList.clear();
    m_firstIndex = 0;
    m_secondIndex = 0;
    // A negative count becomes zero; a positive one leaves the enabled flag as it was.
    m_secondListCount = secondCount > 0 ? secondCount : 0;
    if (m_secondListCount == 0)
        m_secondListEnabled = false;
    for (std::int32_t i = 0; i < kFirstListCount; ++i)
        m_firstList.push_back(g_controllerFactory());
    for (std::int32_t i = 0; i < m_secondListCount; ++i)
        m_secondList.push_back(g_controllerFactory());
}

AIController* AI_Task::Find(std::int32_t number) const
{
    if (number < 0)
        return nullptr;
    // Example: number 7 selects index 2 of the second list. An index past the list's size, as
    // after Stop, gives null.
    const std::vector<CPRefPtr<AIController>>& list = number < kFirstListCount ? m_firstList : m_secondList;
    const std::size_t index = static_cast<std::size_t>(number < kFirstListCount ? number : number - kFirstListCount);
    return index < list.size() ? list[index].Get() : nullptr;
}

AI_Vehicle* AI_Task::GetVehicle(std::int32_t number) const
{
    return dynamic_cast<AI_Vehicle*>(Find(number));
}

void AI_Task::SetVehicleLine(std::int32_t number, std::int32_t slot, TrackLineSegment* segment)
{
    if (AI_Vehicle* vehicle = GetVehicle(number))
        vehicle->SetLine(slot, segment);
}

void AI_Task::Stop()
{
    // After this, Update finds both lists empty and only advances the indices.
    m_firstList.clear();
    m_secondList.clear();
    IPTask::Stop();
}
