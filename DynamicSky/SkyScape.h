#pragma once

#include "DynamicSky/SkyObjects.h"
#include "DynamicSky/VertexObject.h"
#include "DynamicSky/VolumeCloud.h"
#include "Render/PRender.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One keyframe of the day cycle; the sky also keeps its rate, working and
// overcast records in this layout.
struct SkyKeyframe {
    std::vector<Vec3> gradient;
    float duration = 0;
    float domeAngle = 0;
    float domeAlpha = 0;
    std::vector<float> billboardAngles;
    std::vector<float> billboardScales;
    std::vector<std::int32_t> billboardEffects;
    std::vector<std::int32_t> billboardNextTexture;
    Vec3 ambient;
    Vec3 sun;
    Vec3 cloudShade;
    Vec3 cloudSunlit;
    Vec3 fog;
    float spare[3] = {};
    std::int32_t doubling = 0;
    std::int32_t greyChannel = 0;
};

// The level's dynamic sky: a dome coloured from keyframes that cycle, the
// billboards that orbit it (the first is the sun), clouds, and weather that
// changes at random. It writes the renderer's fog and ambient colours and
// the level's sun light every frame.
class SkyScape : public VertexObject, public LevelSky {
public:
    static constexpr int kMaxDomeSegments = 200;
    // The weather pick gives up after this many draws.
    static constexpr int kMaxWeatherDraws = 100000;

    SkyScape();
    ~SkyScape() override;

    // Reads "Data\Clouds\<fileName>". False when the file cannot be read or
    // a count in it is negative or beyond the lines left; the sky then keeps
    // what it had read and draws only what that allows.
    bool Load(const std::string& fileName) override;
    void Render(float frameTime) override;
    Vec3 GetSunPosition() const override;
    void Update();
    void BeginWeather();
    void BuildDome(float radius, int segments, const Vec3& centre, float heightScale);
    // Recolours the dome from the display gradient, turns and uploads it.
    void ColourDome(const std::vector<Vec3>& gradient, float alpha, float angle);

    // --- State, read by tests and the benchmark ---
    const std::vector<SkyKeyframe>& GetKeyframes() const { return m_keyframes; }
    const SkyKeyframe& GetRates() const { return m_rates; }
    const SkyKeyframe& GetWorking() const { return m_working; }
    int GetCurrentKeyframe() const { return m_currentKeyframe; }
    float GetTimeScale() const { return m_timeScale; }
    int GetColoursPerGradient() const { return m_coloursPerGradient; }
    int GetRingsPerSegment() const { return m_ringsPerSegment; }
    int GetDomeSegments() const { return m_domeSegments; }
    const std::vector<std::unique_ptr<SkyBillboard>>& GetBillboards() const { return m_billboards; }
    const std::map<std::string, std::unique_ptr<CloudSet>>& GetCloudSets() const { return m_cloudSets; }
    const std::vector<CloudSet*>& GetActiveCloudSets() const { return m_activeSets; }
    const SkyObjectList& GetWeatherList() const { return m_weatherList; }
    int GetWeatherIndex() const { return m_weatherIndex; }
    float GetWeatherDuration() const { return m_weatherDuration; }
    float GetWeatherClock() const { return m_weatherClock; }
    float GetOvercastFade() const { return m_overcastFade; }
    bool IsFadingIn() const { return m_fadeIn; }
    VolumeCloud& GetCloudBatch() { return m_cloudBatch; }
    // Picks the next weather record and starts it (the switch at the end of
    // a weather).
    void SwitchWeather();

private:
    bool ReadFile(const std::string& fileName);
    float OvercastWeight() const;
    bool Overcast() const { return m_weatherRecord.overcast != 0; }
    void DrawWeatherDuration();

    float m_domeRadius = 0;
    int m_domeSegments = 0;
    float m_domeHeightScale = 0;
    Vec3 m_domeCentre;
    std::vector<SkyKeyframe> m_keyframes;
    int m_coloursPerGradient = 0;
    int m_ringsPerSegment = 0;
    SkyKeyframe m_rates;
    SkyKeyframe m_working;
    SkyKeyframe m_overcast;
    int m_currentKeyframe = 0;
    float m_keyframeClock = 0;
    float m_timeScale = 4.0f;
    std::vector<std::unique_ptr<SkyBillboard>> m_billboards;
    std::map<std::string, std::unique_ptr<CloudSet>> m_cloudSets;
    SkyObjectList m_weatherList;
    WeatherRecord m_weatherRecord;
    float m_weatherClock = 0;
    float m_weatherDuration = 0;
    int m_weatherIndex = 0;
    float m_overcastFade = 0;
    bool m_fadeIn = false;
    Vec3 m_windDirection{1, 1, 0};
    float m_windSpeed = 5.0f;
    std::vector<CloudSet*> m_activeSets;
    VolumeCloud m_cloudBatch;
    bool m_launcherBuild = false;
    // Scratch of the frame's display gradient and step colours.
    std::vector<Vec3> m_display;
    std::vector<Vec3> m_steps;
};
