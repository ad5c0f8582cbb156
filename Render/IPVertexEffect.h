#pragma once

#include "Platform/Graphics.h"

#include <memory>

// Changes vertices on their way into the frame's buffer. Owned by one render
// object; not reference-counted.
class IPVertexEffect {
public:
    virtual void Update(float dt) = 0;
    virtual ~IPVertexEffect() = default;
    // Copies `count` vertices from `source` to `destination` (which may be the
    // same array) and changes the copies.
    virtual void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) = 0;
    // A new effect with the same parameters and the current state.
    virtual std::unique_ptr<IPVertexEffect> Clone() const = 0;
    virtual void Reset() {}
};
