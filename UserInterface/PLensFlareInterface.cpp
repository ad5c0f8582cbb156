/*
 * Turns a list of lens flares into the quads of an interface and moves them with the sun each
 * frame. Load reads one tab-separated flare per line from "Data\Interface\<name>.int" and makes
 * each flare a window element. All flares share the material of the first flare read. FollowSun,
 * or PlaceSun directly, sets the sun's screen position and whether it is seen. Draw then fades the
 * flares in or out by the time since the last draw, lines them up along the axis from the sun
 * through the screen centre, and rebuilds the quads.
 */
#include "UserInterface/PLensFlareInterface.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "UserInterface/PWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const char kInterfaceFolder[] = "Data\\Interface";
constexpr double kWidthScale = 0.00234375; // 2.4 / 1024
constexpr double kHeightScale = 0.003125;  // 2.4 / 768

// Sizes and offsets of a flare, in pixels, are kept within this: a larger
// one draws nothing useful, and one beyond int's range cannot be converted.
constexpr double kLargestExtent = 16384.0;

// The value is clamped before the cast, because converting a double outside int's range is
// undefined.
std::int32_t ToExtent(double value)
{
    return static_cast<std::int32_t>(std::clamp(value, -kLargestExtent, kLargestExtent));
}

// On a 1280-wide screen a field of 100 gives 1280 * 100 * 0.00234375 = 300 pixels.
std::int32_t Scaled(std::int32_t screen, std::int32_t field, double scale)
{
    return ToExtent(static_cast<double>(screen) * field * scale);
}

float ToPlace(double value)
{
    return static_cast<float>(std::clamp(value, -kLargestExtent, kLargestExtent));
}

} // namespace

CPLensFlareInterface::CPLensFlareInterface() = default;

CPLensFlareInterface::~CPLensFlareInterface() = default;

void CPLensFlareInterface::Load(const std::string& name, std::int32_t layer)
{
    // Unlike CPInterface::Load, no name is set and no script, light or texts are read.
    PrepareLoad();
    CPFileReader file(std::string(kInterfaceFolder) + "\\" + name + ".int", false);
    if (SUCCEEDED(file.Load())) {
        CPLineReader lines(file.GetData(), file.GetSize());
        std::string line;
        while (lines.ReadLine(line)) {
            CPTokenizer tokens(line, "\t", false);
            // Fields in order: texture, axis, scaleX, scaleY, colour, width, height, textureX,
            // textureY. Missing fields stay empty and read as 0, so a blank line becomes a flare
            // of scale 0 that the erase below removes.
            std::string field[9];
            for (std::string& value : field)
                tokens.NextToken(value);
            Flare flare;
            flare.texture = field[0];
            flare.axis = Platform::ClampedIntFromText(field[1].c_str());
            flare.scaleX = static_cast<float>(std::atof(field[2].c_str()));
            flare.scaleY = static_cast<float>(std::atof(field[3].c_str()));
            // Unsigned: the alpha byte may be set, and it is replaced anyway.
            flare.color = static_cast<std::uint32_t>(std::strtoul(field[4].c_str(), nullptr, 10));
            flare.width = Scaled(g_screenWidth, Platform::ClampedIntFromText(field[5].c_str()), kWidthScale);
            flare.height = Scaled(g_screenHeight, Platform::ClampedIntFromText(field[6].c_str()), kHeightScale);
            flare.textureX = Scaled(g_screenWidth, Platform::ClampedIntFromText(field[7].c_str()), kWidthScale);
            flare.textureY = Scaled(g_screenHeight, Platform::ClampedIntFromText(field[8].c_str()), kHeightScale);
            m_flares.push_back(flare);
        }
    }
    // The material comes from the first flare read, before any are removed.
    if (!m_flares.empty())
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
            GetInterfaceRenderObject()->SetMaterial(library->GetMaterial(Platform::ClampedSum(kBaseLayer, layer),
                                                                         "lensflare.fx", {m_flares.front().texture}));

    // A flare of scale 0 has no size and no texture span, and one whose scale
    // is not a number has no size at all: both are left out.
    m_flares.erase(std::remove_if(m_flares.begin(), m_flares.end(),
                                  [](const Flare& flare) {
                                      return flare.scaleX == 0 || flare.scaleY == 0 || !std::isfinite(flare.scaleX) ||
                                             !std::isfinite(flare.scaleY);
                                  }),
                   m_flares.end());
    for (std::size_t k = 0; k < m_flares.size(); ++k) {
        Flare& flare = m_flares[k];
        // A width of 300 at scaleX 0.5 gives w = 150 and halfWidth = 75.
        const std::int32_t w = ToExtent(static_cast<float>(flare.width) * flare.scaleX);
        const std::int32_t h = ToExtent(static_cast<float>(flare.height) * flare.scaleY);
        const std::int32_t u = ToExtent(static_cast<float>(flare.textureX) * flare.scaleX);
        const std::int32_t v = ToExtent(static_cast<float>(flare.textureY) * flare.scaleY);
        flare.halfWidth = w / 2;
        flare.halfHeight = h / 2;
        CPRefPtr<CPWindow> window = new CPWindow(this);
        // The element's name is its index, and elements keep the order of m_flares, which is how
        // Draw pairs the k-th element with the k-th flare.
        window->Init(std::to_string(k), ToPlace(static_cast<float>(g_screenWidth) * flare.scaleX * 1.2f),
                     ToPlace(static_cast<float>(g_screenHeight) * flare.scaleY * 1.6f), 0, 0, static_cast<float>(w),
                     static_cast<float>(h), static_cast<float>(u), static_cast<float>(v), static_cast<float>(w),
                     static_cast<float>(h));
        window->SetColor(flare.color);
        window->m_x = 0;
        window->m_y = 0;
        AddElement(window);
    }
    RebuildBuffers();
}

void CPLensFlareInterface::Draw()
{
    const std::uint32_t now = Platform::TimeGetTime();
    // The first draw fades nothing, and the cap keeps a long pause between draws from jumping the
    // fade.
    const std::uint32_t elapsed =
        m_drawn ? std::min(Platform::MillisecondsBetween(m_lastDrawTime, now), kMaxFadeStepMs) : 0;
    m_drawn = true;
    m_lastDrawTime = now;
    const float step = kFadePerMs * static_cast<float>(elapsed);
    m_fade = std::clamp(m_fade + (m_sunVisible ? step : -step), 0.0f, 255.0f);
    // The fade keeps moving even when there are no flares to show.
    if (m_flares.empty())
        return;

    const std::int32_t dx = g_screenWidth / 2 - m_sunX;
    const std::int32_t dy = g_screenHeight / 2 - m_sunY;
    // The fade, truncated to a whole number from 0 to 255, becomes the alpha byte that replaces
    // the flare's own.
    const std::uint32_t alpha = static_cast<std::uint32_t>(m_fade) << 24;
    const std::vector<CPRefPtr<CPWindow>>& elements = GetDrawList();
    // The smaller count keeps the loop inside both lists.
    const std::size_t count = std::min(m_flares.size(), elements.size());
    for (std::size_t k = 0; k < count; ++k) {
        const Flare& flare = m_flares[k];
        CPWindow& element = *elements[k];
        // Offset along the sun-to-centre line by axis / 50. With width 1024 and the sun at x 312,
        // dx = 200: axis 0 stays on the sun, axis 50 reaches the centre (512), and axis 100 the
        // mirror point (712), each less half the flare's width. The 64-bit product cannot
        // overflow.
        element.m_x = static_cast<float>(std::int64_t{flare.axis} * dx / 50 + m_sunX - flare.halfWidth);
        element.m_y = static_cast<float>(std::int64_t{flare.axis} * dy / 50 + m_sunY - flare.halfHeight);
        element.SetColor((flare.color & 0x00FFFFFFu) | alpha);
    }
    RebuildBuffers();
    CPInterface::Draw();
}

void CPLensFlareInterface::FollowSun()
{
    const CPRender* render = CPRender::GetInstance();
    const LevelSky* sky = render ? render->GetSky() : nullptr;
    const CPPerspectiveCamera* view = g_currentCamera;
    // Without a sky or a camera the flares fade out, and the last sun position is kept.
    if (!sky || !view) {
        m_sunVisible = false;
        return;
    }
    const Vec3 sun = sky->GetSunPosition();
    PlaceSun(sun, render->ProjectToScreen(sun), view->target - view->eye);
}

void CPLensFlareInterface::PlaceSun(const Vec3& sun, const Vec3& screen, const Vec3& viewDirection)
{
    // Seen only inside the screen and with a positive sun z; otherwise the flares fade out and the
    // old position stays.
    const bool onScreen = screen.x >= 0 && screen.x < static_cast<float>(g_screenWidth) && screen.y >= 0 &&
                          screen.y < static_cast<float>(g_screenHeight) && sun.z > 0;
    if (!onScreen) {
        m_sunVisible = false;
        return;
    }
    // Compares the normalised sun position with the view direction: a negative dot product hides
    // the flares, but the position is still updated.
    m_sunVisible = Vec3Dot(Vec3Normalize(sun), Vec3Normalize(viewDirection)) >= 0;
    m_sunX = static_cast<std::int32_t>(screen.x);
    m_sunY = static_cast<std::int32_t>(screen.y);
}
