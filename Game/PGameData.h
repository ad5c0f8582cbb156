#pragma once

#include "Platform/Result.h"

// The store of what outlives a level. Start-up creates it and asks it to
// load; until the strings, levels and player files are read here it holds
// nothing.
class CPGameData {
public:
    CPGameData();
    virtual ~CPGameData();

    CPGameData(const CPGameData&) = delete;
    CPGameData& operator=(const CPGameData&) = delete;

    static CPGameData* GetInstance();

    HRESULT Load() { return S_OK; }
};
