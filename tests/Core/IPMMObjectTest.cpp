#include "Core/IPMMObject.h"

#include <gtest/gtest.h>

namespace {
class Probe : public IPMMObject {
public:
    int GetSize() const override { return 8; }
    std::string GetClassName() const override { return "Probe"; }
};
}  // namespace

TEST(CPRefPtr, HoldsAReference)
{
    CPRefPtr<Probe> held(new Probe());
    EXPECT_EQ(held->GetRefCount(), 1);
}
