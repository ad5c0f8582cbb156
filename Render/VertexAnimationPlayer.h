#pragma once

#include "Core/IPMMObject.h"
#include "Core/PLuaScript.h"

#include <cstdint>
#include <string>

// A request to play one of an animated object's vertex-frame animations.
struct AnimationPlayRequest {
    std::string name;
    float speed = 1.0f;
    // 0 or less plays endlessly.
    std::int32_t playLimit = 0;
    // Receives "animation_report" and "animation_stopped"; may be empty.
    CPRefPtr<CPLuaScript> reportTarget;
    // The frame whose first showing in a play is reported; negative for none.
    std::int32_t reportFrame = -1;
    // Seconds added to the running time at which the play starts.
    float timeOffset = 0;
};

// What plays vertex-frame animations: the render object of an animated part
// (render kind 1) implements it, and the scene object hands it play requests.
class VertexAnimationPlayer {
public:
    // Starts the named animation. A name the player does not have changes
    // nothing; without `restart`, neither does the name already playing.
    virtual void StartPlay(const AnimationPlayRequest& request, bool restart) = 0;

protected:
    ~VertexAnimationPlayer() = default;
};
