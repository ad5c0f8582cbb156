/*
 * Keeps one process-wide physics factory. Until one is set, MakeObjectPhysics returns an empty
 * reference for every owner.
 */
#include "Game/IPObjectPhysics.h"

namespace {
ObjectPhysicsFactory g_objectPhysicsFactory = nullptr;
} // namespace

void SetObjectPhysicsFactory(ObjectPhysicsFactory factory)
{
    g_objectPhysicsFactory = factory;
}

ObjectPhysicsFactory GetObjectPhysicsFactory()
{
    return g_objectPhysicsFactory;
}

CPRefPtr<IPObjectPhysics> MakeObjectPhysics(CPGameObject* owner)
{
    return g_objectPhysicsFactory ? g_objectPhysicsFactory(owner) : CPRefPtr<IPObjectPhysics>();
}
