/*
 * Runs a keyframed sky made of a coloured dome, orbiting billboards (the first one is the sun) and
 * weather that fades cloud sets and an overcast tint in and out. Load reads the sky file through
 * ReadFile. Update then turns the current and next keyframe into per-second rates, and Render adds
 * those rates each frame, scaled by frame time and time scale. Render also publishes sun, cloud,
 * wind and time values through g_skyShared. It moves to the next keyframe when the current one's
 * duration runs out, and calls SwitchWeather when the weather's drawn duration ends.
 */
#include "DynamicSky/SkyScape.h"

#include "Core/BuildProfile.h"
#include "Core/PLog.h"
#include "DynamicSky/SkyShared.h"
#include "DynamicSky/SkyTextFile.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Platform;

namespace {

constexpr float kDegrees = 0.0174533f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kInverse255 = 0.00392157f;
constexpr float kSunDistance = 100.0f;
constexpr float kGlow = 56.0f;

Vec3 Lerp(const Vec3& a, const Vec3& b, float k)
{
    return a + (b - a) * k;
}

// Reads one keyframe in file order: duration, dome alpha and angle, grey channel, the gradient,
// five named colours, the spare floats, the doubling flag and four values per billboard. The grey
// channel is stored one lower, so a file value of 1 becomes 0.
void ReadKeyframe(SkyTextFile& file, int gradientColours, int billboards, SkyKeyframe& keyframe)
{
    file.Next();
    keyframe.duration = file.Float();
    file.Next();
    keyframe.domeAlpha = file.Float();
    file.Next();
    keyframe.domeAngle = file.Float() * kDegrees;
    file.Next();
    keyframe.greyChannel = file.Int() - 1;
    keyframe.gradient.resize(static_cast<std::size_t>(gradientColours));
    for (Vec3& colour : keyframe.gradient) {
        file.Next();
        colour = file.Triple();
    }
    Vec3* const colours[] = {&keyframe.sun, &keyframe.ambient, &keyframe.cloudSunlit, &keyframe.cloudShade,
                             &keyframe.fog};
    for (Vec3* colour : colours) {
        file.Next();
        *colour = file.Triple();
    }
    for (float& spare : keyframe.spare) {
        file.Next();
        spare = file.Float();
    }
    file.Next();
    keyframe.doubling = file.Int();
    // A nonzero flag doubles sun and ambient once, at load, so the rates and Render both work on
    // the doubled values.
    if (keyframe.doubling != 0) {
        keyframe.sun *= 2.0f;
        keyframe.ambient *= 2.0f;
    }
    for (int i = 0; i < billboards; ++i) {
        file.Next();
        keyframe.billboardAngles.push_back(file.Float() * kDegrees);
        file.Next();
        keyframe.billboardEffects.push_back(file.Int());
        file.Next();
        keyframe.billboardScales.push_back(file.Float());
        file.Next();
        keyframe.billboardNextTexture.push_back(file.Int());
    }
}

} // namespace

SkyScape::SkyScape()
{
    m_launcherBuild = IsLauncherBuild();
    g_skyShared.launcherBuild = m_launcherBuild;
    // The sun of an earlier sky must not shine on one without a sun.
    g_skyShared.sunPosition = Vec3();
}

SkyScape::~SkyScape() = default;

Vec3 SkyScape::GetSunPosition() const
{
    return g_skyShared.sunPosition;
}

bool SkyScape::Load(const std::string& fileName)
{
    // A partly read file is logged but not fatal: the setup below still runs on whatever was read,
    // and the result only reports it.
    const bool read = ReadFile(fileName);
    if (!read)
        CPLog::GetInstance()->Write(0, "Sky: %s was not read whole\n", fileName.c_str());

    // Weather starts over at the first record, fading in with its cloud set as the only active
    // set, before Update computes the rates for the starting keyframe.
    m_weatherIndex = 0;
    m_weatherClock = 0;
    m_overcastFade = 0;
    m_fadeIn = true;
    m_activeSets.clear();
    if (!m_weatherList.m_records.empty()) {
        m_weatherRecord = m_weatherList.m_records[0];
        auto set = m_cloudSets.find(m_weatherRecord.cloudSetName);
        if (set != m_cloudSets.end()) {
            set->second->m_finished = false;
            m_activeSets.push_back(set->second.get());
        }
        DrawWeatherDuration();
    }
    Update();
    // Billboards start at their orbit points for angle 0, so the sun has a
    // place before its first frame.
    for (const auto& billboard : m_billboards)
        billboard->Place();
    if (!m_billboards.empty())
        g_skyShared.sunPosition = m_billboards[0]->GetPosition() * kSunDistance;
    LoadSecondEffect("data/effects/skyscape_light.fx");
    return read;
}

bool SkyScape::ReadFile(const std::string& fileName)
{
    SkyTextFile file;
    if (!file.Load(fileName))
        return false;
    file.Next();
    m_timeScale = file.Float();
    file.Next();
    const int startKeyframe = file.Int();
    file.Next();
    const float radius = file.Float();
    file.Next();
    const float heightScale = file.Float();
    file.Next();
    const int segments = file.Int();
    file.Next();
    // Order matters here. BuildDome sets m_domeSegments, which the ring count per gradient segment
    // below reads, and a dome refused for its size leaves that count at 0.
    BuildDome(radius, segments, file.Triple(), heightScale);
    file.Next();
    LoadTexture(file.Name());
    file.Next();
    LoadEffect(file.Name());

    int gradientColours = 0, keyframes = 0, billboards = 0, cloudSets = 0;
    if (!file.Count("gradient colours", gradientColours))
        return false;
    m_coloursPerGradient = gradientColours;
    // Fewer than two colours make no gradient segment to spread rings over.
    m_ringsPerSegment = gradientColours > 1 ? std::max(0, m_domeSegments / (4 * (gradientColours - 1))) : 0;
    if (!file.Count("keyframes", keyframes))
        return false;
    m_currentKeyframe = startKeyframe >= 0 && startKeyframe < keyframes ? startKeyframe : 0;
    if (!file.Count("billboards", billboards))
        return false;
    file.Next();
    const std::string effect0 = file.Name();
    file.Next();
    const std::string effect1 = file.Name();
    if (!file.Count("cloud sets", cloudSets))
        return false;
    file.Next();
    const std::string weatherList = file.Name();

    m_keyframes.resize(static_cast<std::size_t>(keyframes));
    for (SkyKeyframe& keyframe : m_keyframes)
        ReadKeyframe(file, gradientColours, billboards, keyframe);

    // Each billboard reads its axis, half size, orbit radius, phase in degrees and a counted
    // texture list. A bad texture count fails the whole read and keeps the billboards built so
    // far.
    for (int i = 0; i < billboards; ++i) {
        auto billboard = std::make_unique<SkyBillboard>();
        billboard->SetNames(effect0, effect1);
        file.Next();
        const Vec3 axis = file.Triple();
        file.Next();
        const float halfSize = file.Float();
        file.Next();
        const float orbitRadius = file.Float();
        file.Next();
        billboard->SetOrbit(axis, orbitRadius, file.Float() * kDegrees);
        int textures = 0;
        if (!file.Count("billboard textures", textures))
            return false;
        for (int t = 0; t < textures; ++t) {
            file.Next();
            billboard->AddTexture(file.Name());
        }
        billboard->Build(halfSize);
        m_billboards.push_back(std::move(billboard));
    }

    for (int i = 0; i < cloudSets; ++i) {
        file.Next();
        const std::string name = file.Name();
        auto set = std::make_unique<CloudSet>();
        set->Load(name);
        m_cloudSets[name] = std::move(set);
    }
    m_weatherList.Load(weatherList);
    return true;
}

void SkyScape::DrawWeatherDuration()
{
    const float duration = m_weatherRecord.duration;
    const float spread = m_weatherRecord.spread;
    // The duration varies by up to duration × spread either way, in steps of 0.1. For example,
    // duration 60 and spread 0.5 give range 600, so Rand() % 600 adds 0 to 59.9 and 30 is taken
    // off, giving 30 to 89.9.
    const double range = std::trunc(20.0 * static_cast<double>(duration) * static_cast<double>(spread));
    // No range to vary by: the duration stands as written.
    if (!(range >= 1.0)) {
        m_weatherDuration = duration;
        return;
    }
    // A range of INT_MAX or more is capped so the cast stays defined; range is at least 1 here, so
    // the modulus is never 0.
    const int modulus = range >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(range);
    m_weatherDuration = duration + 0.1f * static_cast<float>(Rand() % modulus) - duration * spread;
}

void SkyScape::Update()
{
    if (m_keyframes.empty())
        return;
    const int last = static_cast<int>(m_keyframes.size()) - 1;
    const int next = m_currentKeyframe + 1 <= last ? m_currentKeyframe + 1 : 0;
    const SkyKeyframe& from = m_keyframes[static_cast<std::size_t>(m_currentKeyframe)];
    const SkyKeyframe& to = m_keyframes[static_cast<std::size_t>(next)];
    // Copying from into all three gives their vectors the same sizes, and m_working restarts from
    // the keyframe's own values, so drift from adding rates frame by frame does not carry over.
    m_working = from;
    m_overcast = from;
    m_rates = from;
    const float t = from.duration;
    // A keyframe without length moves nothing: its rates stay zero.
    const float perSecond = t > 0 ? 1.0f / t : 0.0f;
    // For example, a channel going from 100 to 160 over a duration of 30 gets a rate of 2 per unit
    // of time.
    for (std::size_t m = 0; m < m_rates.gradient.size() && m < to.gradient.size(); ++m)
        m_rates.gradient[m] = (to.gradient[m] - from.gradient[m]) * perSecond;
    m_rates.sun = (to.sun - from.sun) * perSecond;
    m_rates.ambient = (to.ambient - from.ambient) * perSecond;
    m_rates.cloudSunlit = (to.cloudSunlit - from.cloudSunlit) * perSecond;
    m_rates.cloudShade = (to.cloudShade - from.cloudShade) * perSecond;
    m_rates.fog = (to.fog - from.fog) * perSecond;
    m_rates.domeAlpha = (to.domeAlpha - from.domeAlpha) * perSecond;
    m_rates.domeAngle = (to.domeAngle - from.domeAngle) * perSecond;
    for (int i = 0; i < 3; ++i)
        m_rates.spare[i] = (to.spare[i] - from.spare[i]) * perSecond;
    const std::size_t billboards =
        std::min({m_billboards.size(), from.billboardAngles.size(), to.billboardAngles.size()});
    for (std::size_t i = 0; i < billboards; ++i) {
        m_rates.billboardScales[i] = (to.billboardScales[i] - from.billboardScales[i]) * perSecond;
        // Leaving the last keyframe, the start angle is taken one full turn back so the billboard
        // keeps moving forward into the first: 350° to 10° becomes a 20° move instead of 340°
        // backwards.
        const float start = m_currentKeyframe == last ? from.billboardAngles[i] - kFullTurn : from.billboardAngles[i];
        m_rates.billboardAngles[i] = (to.billboardAngles[i] - start) * perSecond;
        // The effect choice and texture step happen once per keyframe change, taken from the
        // keyframe now starting; a flag of 1 steps to the next texture.
        m_billboards[i]->SelectEffect(m_working.billboardEffects[i]);
        if (m_working.billboardNextTexture[i] == 1)
            m_billboards[i]->NextTexture();
    }
}

float SkyScape::OvercastWeight() const
{
    const float fadeTime = m_weatherRecord.fadeTime;
    // Gives the share of the overcast look, from 0 to 1, since Render keeps m_overcastFade between
    // 0 and fadeTime; with no fade time the overcast applies in full at once.
    return fadeTime > 0 ? m_overcastFade / fadeTime : 1.0f;
}

void SkyScape::BeginWeather()
{
    m_overcastFade = 0;
    m_fadeIn = true;
    // With two sets active, the second is the one that was fading in, so it becomes the outgoing
    // set; a first set still fading out is dropped from the list and no longer updated.
    CloudSet* outgoing = m_activeSets.size() >= 2 ? m_activeSets[1] : m_activeSets.empty() ? nullptr : m_activeSets[0];
    auto found = m_cloudSets.find(m_weatherRecord.cloudSetName);
    CloudSet* incoming = found != m_cloudSets.end() ? found->second.get() : nullptr;
    // The set already leaving is chosen again: it stays as it is.
    if (incoming && incoming == outgoing)
        return;
    m_activeSets.clear();
    if (outgoing) {
        outgoing->StartFade(false, false);
        m_activeSets.push_back(outgoing);
    }
    if (incoming) {
        incoming->m_finished = false;
        // The incoming set restarts from its start positions and fades in, after the outgoing one
        // in the list.
        incoming->ResetPositions();
        incoming->StartFade(true, true);
        m_activeSets.push_back(incoming);
    }
}

void SkyScape::SwitchWeather()
{
    const std::vector<WeatherRecord>& records = m_weatherList.m_records;
    if (records.empty())
        return;
    const int count = static_cast<int>(records.size());
    int chosen = 0;
    if (count > 1) {
        chosen = -1;
        int lastDiffering = -1;
        // Up to kMaxWeatherDraws draws pick a record other than the current one and accept it with
        // that record's probability. x runs from 0 to 0.99, so a probability of 0.3 accepts 31 of
        // the 100 values. If none is accepted, the last differing draw is used; if every draw hit
        // the current record, the weather stays.
        for (int draw = 0; draw < kMaxWeatherDraws && chosen < 0; ++draw) {
            const int r = Rand() % count;
            if (r == m_weatherIndex)
                continue;
            lastDiffering = r;
            const float x = static_cast<float>(Rand() % 100) * 0.01f;
            if (x <= records[static_cast<std::size_t>(r)].probability)
                chosen = r;
        }
        if (chosen < 0)
            chosen = lastDiffering >= 0 ? lastDiffering : m_weatherIndex;
    }
    m_weatherIndex = chosen;
    // The record must be set before BeginWeather, which reads its cloud set name, and before the
    // new duration is drawn from it.
    m_weatherRecord = records[static_cast<std::size_t>(chosen)];
    BeginWeather();
    m_weatherClock = 0;
    DrawWeatherDuration();
}

void SkyScape::BuildDome(float radius, int segments, const Vec3& centre, float heightScale)
{
    m_domeRadius = radius;
    m_domeSegments = segments;
    m_domeCentre = centre;
    m_domeHeightScale = heightScale;
    if (segments <= 0)
        return;
    if (segments > kMaxDomeSegments) {
        CPLog::GetInstance()->Write(0, "Sky: a dome of %d segments is more than %d; not built\n", segments,
                                    kMaxDomeSegments);
        m_domeSegments = 0;
        return;
    }
    const int n = segments;
    // Rings run from the horizon (ring 0, phi a quarter turn) up to the top (ring n/4, phi 0),
    // each with n + 1 vertices so the seam has its own u. For example, 32 segments give 9 rings of
    // 33 vertices and 8 × 32 quads, which is 1536 indices.
    const int rings = n / 4 + 1;
    const float step = (360.0f / static_cast<float>(n)) * kDegrees;
    const float uSpan = m_launcherBuild ? 2.0f : 7.0f;
    std::vector<SkyVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(rings * (n + 1)));
    for (int i = 0; i < rings; ++i) {
        const float phi = kHalfPi - static_cast<float>(i) * step;
        const float s = std::sin(phi);
        const float c = std::cos(phi);
        for (int j = 0; j <= n; ++j) {
            const float theta = static_cast<float>(j) * step;
            SkyVertex vertex;
            // Z is the dome's height axis, scaled by heightScale; the normals point toward the
            // origin.
            vertex.position = Vec3(centre.x + radius * std::cos(theta) * s, centre.y + radius * std::sin(theta) * s,
                                   centre.z + radius * heightScale * c);
            vertex.normal = Vec3Normalize(-vertex.position);
            vertex.diffuse = ColorArgb(128, 255, 255, 255);
            vertex.uv0 = Vec2(uSpan * static_cast<float>(j) / static_cast<float>(n),
                              1.5f * static_cast<float>(i) / static_cast<float>(rings));
            vertices.push_back(vertex);
        }
    }
    std::vector<std::uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(6 * n * (n / 4)));
    for (int i = 0; i < n / 4; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j;
            for (int index : {a, a + n + 1, a + n + 2, a, a + n + 2, a + 1})
                indices.push_back(static_cast<std::uint16_t>(index));
        }
    CreateBuffers(vertices, indices, false);
}

void SkyScape::ColourDome(const std::vector<Vec3>& gradient, float alpha, float angle)
{
    if (m_domeSegments <= 0 || m_modelVertices.empty())
        return;
    const int n = m_domeSegments;
    const int ringVertices = n + 1;
    const int rings = n / 4 + 1;
    const int colours = static_cast<int>(gradient.size());
    const int perSegment = m_ringsPerSegment;
    m_steps.resize(gradient.size());
    for (int m = 0; m + 1 < colours; ++m)
        m_steps[static_cast<std::size_t>(m)] =
            perSegment > 0 ? (gradient[static_cast<std::size_t>(m + 1)] - gradient[static_cast<std::size_t>(m)]) /
                                 static_cast<float>(perSegment)
                           : Vec3();
    const Vec3 sun = Vec3Normalize(g_skyShared.sunPosition);
    const auto a = static_cast<std::uint32_t>(ClampedInt(alpha, 0, 255));
    int ring = 0;
    for (int m = 0; m + 1 < colours; ++m) {
        Vec3 c = gradient[static_cast<std::size_t>(m)];
        // Each ring first steps its colour and then writes it, so ring 0 gets gradient[0] plus one
        // step. The last segment takes one ring more so the rings add up to the dome's n/4 + 1,
        // for example 2 × 4 + 1 = 9.
        const int ringCount = perSegment + (m == colours - 2 ? 1 : 0);
        for (int r = 0; r < ringCount && ring < rings; ++r, ++ring) {
            c = ClampSkyColour(c + m_steps[static_cast<std::size_t>(m)]);
            SkyVertex* vertex = &m_modelVertices[static_cast<std::size_t>(ring * ringVertices)];
            for (int j = 0; j < ringVertices; ++j, ++vertex) {
                // Vertices whose inward normal points away from the sun, on the side facing it,
                // are brightened by up to kGlow. A normal exactly opposite the sun adds 56 to each
                // channel, capped at 255.
                const float h = std::min(255.0f, -kGlow * std::min(Vec3Dot(sun, vertex->normal), 0.0f));
                const auto channel = [h](float v) {
                    return static_cast<std::uint32_t>(ClampedInt(std::min(255.0f, v + h)));
                };
                vertex->diffuse = ColorArgb(a, channel(c.x), channel(c.y), channel(c.z));
            }
        }
    }
    const Matrix4 turn = m_launcherBuild ? MatrixRotationY(-angle) : MatrixRotationZ(-angle);
    // The turn is made about the dome centre by moving it to the origin, turning and moving back;
    // it turns about Y in the launcher build and about Z otherwise.
    const Matrix4 placement = MatrixTranslation(-m_domeCentre) * turn * MatrixTranslation(m_domeCentre);
    m_drawnVertices.assign(m_modelVertices.begin(), m_modelVertices.end());
    TransformVertices(placement);
    CreateBuffers(m_modelVertices, m_indices, true);
}

void SkyScape::Render(float frameTime)
{
    TakeSkyMatricesFromRenderer();
    // Without a keyframe there is nothing to colour the sky with.
    if (m_keyframes.empty())
        return;
    const float skyStep = frameTime * m_timeScale;
    const float dayStep = skyStep;
    const bool overcast = Overcast();
    const int channel = m_working.greyChannel;

    // The fade climbs toward fadeTime while fading in and falls toward 0 while fading out, moving
    // with sky time, which is frame time scaled by the file's time scale.
    if (m_fadeIn)
        m_overcastFade = std::min(m_overcastFade + dayStep, m_weatherRecord.fadeTime);
    else
        m_overcastFade = std::max(m_overcastFade - dayStep, 0.0f);
    const float k = OvercastWeight();

    for (std::size_t m = 0; m < m_working.gradient.size(); ++m) {
        m_working.gradient[m] += m_rates.gradient[m] * dayStep;
        if (overcast)
            m_overcast.gradient[m] = SkyGrey(m_working.gradient[m], channel);
    }
    Vec3 SkyKeyframe::*const colours[] = {&SkyKeyframe::sun, &SkyKeyframe::ambient, &SkyKeyframe::cloudSunlit,
                                          &SkyKeyframe::cloudShade, &SkyKeyframe::fog};
    for (Vec3 SkyKeyframe::*colour : colours) {
        m_working.*colour = ClampSkyColour(m_working.*colour + m_rates.*colour * dayStep);
        if (overcast)
            m_overcast.*colour = SkyGrey(m_working.*colour, channel);
    }
    // While overcast, each published colour blends from its worked value toward the SkyGrey value
    // by the fade weight k.
    if (overcast) {
        g_skyShared.cloudShade = Lerp(m_working.cloudShade, m_overcast.cloudShade, k);
        g_skyShared.cloudSunlit = Lerp(m_working.cloudSunlit, m_overcast.cloudSunlit, k);
    } else {
        g_skyShared.cloudShade = m_working.cloudShade;
        g_skyShared.cloudSunlit = m_working.cloudSunlit;
    }
    g_skyShared.windVelocity = m_windDirection * m_windSpeed;
    g_skyShared.timeScale = m_timeScale;
    g_skyShared.cloudTimeScale = m_timeScale;

    m_working.domeAlpha = ClampSkyChannel(m_working.domeAlpha + m_rates.domeAlpha * dayStep);
    m_working.domeAngle += m_rates.domeAngle * dayStep;
    for (int i = 0; i < 3; ++i)
        m_working.spare[i] += m_rates.spare[i] * dayStep;

    const Vec3 fog = overcast ? Lerp(m_working.fog, m_overcast.fog, k) : m_working.fog;
    SetSkyFogColour(fog.x, fog.y, fog.z);

    for (std::size_t i = 0; i < m_working.billboardAngles.size(); ++i) {
        m_working.billboardAngles[i] += m_rates.billboardAngles[i] * dayStep;
        m_working.billboardScales[i] += m_rates.billboardScales[i] * dayStep;
    }

    m_display.resize(m_working.gradient.size());
    for (std::size_t m = 0; m < m_display.size(); ++m)
        m_display[m] = overcast ? Lerp(m_working.gradient[m], m_overcast.gradient[m], k) : m_working.gradient[m];
    ColourDome(m_display, m_working.domeAlpha, m_working.domeAngle);

    m_keyframeClock += dayStep;
    m_weatherClock += skyStep;

    const Vec3 ambient = overcast ? Lerp(m_working.ambient, m_overcast.ambient, k) : m_working.ambient;
    SetSkyAmbient(ambient.x, ambient.y, ambient.z);

    SetUseSecondEffect(false);
    Draw(frameTime);

    // At full overcast the sun billboard keeps alpha 55 and the others go to 0; alpha is only set
    // while overcast.
    const float a0 = 255.0f - 200.0f * k;
    const float a1 = 255.0f - 255.0f * k;
    for (std::size_t i = 0; i < m_billboards.size(); ++i) {
        SkyBillboard& billboard = *m_billboards[i];
        if (i < m_working.billboardAngles.size()) {
            billboard.m_scale = m_working.billboardScales[i];
            billboard.m_orbitAngle = m_working.billboardAngles[i];
        }
        if (i == 0) {
            if (overcast)
                billboard.SetAlpha(ClampedInt(a0));
            // The sun's shared position and light use the position from the billboard's previous
            // Place, since its Render below places it with the new angle.
            g_skyShared.sunPosition = billboard.GetPosition() * kSunDistance;
            const Vec3 sun = (overcast ? Lerp(m_working.sun, m_overcast.sun, k) : m_working.sun) * kInverse255;
            // Sun light shines from the billboard toward the centre, with its colour scaled from
            // 0–255 to 0–1.
            SetSkySun(-billboard.GetPosition(), ColorValue(sun.x, sun.y, sun.z, 1.0f));
        } else if (overcast) {
            billboard.SetAlpha(ClampedInt(a1));
        }
        billboard.Render(frameTime);
    }

    ClearSkyDepth();

    // Clouds are skipped in the launcher build; a set that reports itself finished after its
    // update leaves the active list.
    if (!m_launcherBuild) {
        m_cloudBatch.ClearQueue();
        for (CloudSet* set : m_activeSets)
            set->Update(skyStep, m_cloudBatch);
        m_cloudBatch.Render(skyStep);
        m_activeSets.erase(std::remove_if(m_activeSets.begin(), m_activeSets.end(),
                                          [](const CloudSet* set) { return set->m_finished; }),
                           m_activeSets.end());
    }

    // A keyframe ends once its clock passes its duration; Update then reloads the working values
    // from the new keyframe.
    if (m_keyframeClock > m_keyframes[static_cast<std::size_t>(m_currentKeyframe)].duration) {
        m_keyframeClock = 0;
        if (++m_currentKeyframe > static_cast<int>(m_keyframes.size()) - 1)
            m_currentKeyframe = 0;
        Update();
    }

    if (m_weatherList.m_records.empty())
        return;
    // Fade-out starts when fadeTime or less is left, so with duration 60 and fade 10 it starts
    // after 50; SwitchWeather then fades the next weather in.
    if (m_weatherClock > m_weatherDuration)
        SwitchWeather();
    else if (m_weatherDuration - m_weatherClock <= m_weatherRecord.fadeTime)
        m_fadeIn = false;
}
