// The game program: sets the engine's build profile and runs the kernel
// until no task is left.
#include "Core/BuildProfile.h"
#include "Core/IPMMObject.h"
#include "Core/PKernel.h"

int main()
{
    SetEngineProfile(EngineProfile::Game);
    CPKernel kernel;
    int result = kernel.Execute();
    CollectGarbage();
    return result;
}
