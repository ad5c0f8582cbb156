#pragma once

class CPVehicleObject;
class IPLevel;

// What the bindings that act on "the level" reach: the current level of
// whatever kind the program's build makes, and the vehicle its player bindings
// and display work on. Both are null without a level.
namespace ScriptApi {

IPLevel* CurrentLevel();
CPVehicleObject* PlayerVehicle();

} // namespace ScriptApi
