/*
 * Keeps one process-wide queue of window messages, oldest first: posts append, PeekMessage lets
 * the installed pump add pending events before taking the front, and DispatchMessage passes a
 * message to the installed procedure.
 */
#include "Platform/Messages.h"

#include <chrono>
#include <deque>
#include <thread>

namespace Platform {

namespace {

std::deque<WindowMessage> g_queue;
WindowProcedure g_procedure;
EventPump g_pump;

} // namespace

void PostMessage(const WindowMessage& message)
{
    g_queue.push_back(message);
}

void PostQuitMessage(int exitCode)
{
    WindowMessage quit;
    quit.message = WM_QUIT;
    quit.wParam = exitCode;
    g_queue.push_back(quit);
}

bool PeekMessage(WindowMessage& message)
{
    // A zero wait only collects events already pending.
    if (g_pump)
        g_pump(0);
    if (g_queue.empty())
        return false;
    message = g_queue.front();
    g_queue.pop_front();
    return true;
}

void WaitMessage(int milliseconds)
{
    if (!g_queue.empty())
        return;
    // Without a pump, the whole wait is a plain sleep even if nothing arrives.
    if (g_pump)
        g_pump(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DispatchMessage(const WindowMessage& message)
{
    if (g_procedure)
        g_procedure(message);
}

void ClearMessages()
{
    g_queue.clear();
}

void SetWindowProcedure(WindowProcedure procedure)
{
    g_procedure = std::move(procedure);
}
void SetEventPump(EventPump pump)
{
    g_pump = std::move(pump);
}

} // namespace Platform
