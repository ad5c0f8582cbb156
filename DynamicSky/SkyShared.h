#pragma once

#include "Platform/Graphics.h"
#include "Platform/Math.h"

// The dynamic sky's module-wide values: what the renderer hands the sky at
// the start of each sky frame, and what the sky publishes for its clouds,
// its dome and the level.
struct SkyShared {
    Platform::IGraphicsDevice* device = nullptr; // the renderer's; not owned
    Matrix4 view;
    Matrix4 inverseView;
    Vec3 sunPosition;
    Vec3 cloudShade;
    Vec3 cloudSunlit;
    Vec3 windVelocity;
    float timeScale = 1.0f;
    float cloudTimeScale = 1.0f;
    // The launcher's engine build, read from the build profile once per sky.
    bool launcherBuild = false;
};

extern SkyShared g_skyShared;

// Copies the renderer's device and sky matrices into g_skyShared.
void TakeSkyMatricesFromRenderer();

// The sky's colours to the renderer and the level; components in 0..255.
void SetSkyAmbient(float r, float g, float b);
void SetSkyFogColour(float r, float g, float b);
// Writes the level's sun light and applies the frame's lights. Without a
// current level there is no light to write, and nothing happens.
void SetSkySun(const Vec3& direction, const ColorValue& colour);
void ClearSkyDepth();

// The grey of an r g b triple on channel 0..2 (another channel reads blue).
Vec3 SkyGrey(const Vec3& colour, int channel);
// Limited to 0..255; NaN is 0.
float ClampSkyChannel(float value);
// Each component limited to 0..255; NaN is 0.
Vec3 ClampSkyColour(const Vec3& colour);
// The byte a 0..1 light component is quantised to.
int QuantiseSkyLight(float c);
