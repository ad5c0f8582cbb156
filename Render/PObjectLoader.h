#pragma once

// The loader of mesh descriptions. Start-up creates it and shutdown deletes
// it; until the descriptions are read here it holds nothing.
class CPObjectLoader {
public:
    CPObjectLoader();
    virtual ~CPObjectLoader();

    CPObjectLoader(const CPObjectLoader&) = delete;
    CPObjectLoader& operator=(const CPObjectLoader&) = delete;

    static CPObjectLoader* GetInstance();
};
