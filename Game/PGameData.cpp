#include "Game/PGameData.h"

namespace {
CPGameData* g_gameData = nullptr;
} // namespace

CPGameData::CPGameData()
{
    g_gameData = this;
}

CPGameData::~CPGameData()
{
    if (g_gameData == this)
        g_gameData = nullptr;
}

CPGameData* CPGameData::GetInstance()
{
    return g_gameData;
}
