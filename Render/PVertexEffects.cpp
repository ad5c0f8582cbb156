/*
 * Vertex effects copy vertices from source to destination and change their texture coordinates or
 * colour. The timed effects advance their own clocks inside Apply by the global frame delta, so
 * applying one effect twice in a frame advances it twice. Clone copies the whole state, clock and
 * phase included. CreateVertexEffect builds an effect from a kind word and numeric parameters, and
 * returns null when a parameter is not a number, the count does not fit the kind, the kind is
 * unknown, or a value would make the effect unusable.
 */
#include "Render/PVertexEffects.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/StringHelpers.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// White RGB with zero alpha: an alpha byte is ORed in above it.
constexpr std::uint32_t kWhite = 0x00FFFFFFu;

std::uint8_t ClampToByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Brings an offset into 0..1 (1 included) in one step, so a huge or
// non-finite offset cannot hold the frame in a loop.
float WrapOffset(float offset)
{
    if (!std::isfinite(offset))
        return 0.0f;
    if (offset > 1.0f) {
        // 2.3 gives 0.3 and 3.0 gives 1.0, while negatives wrap upward (-0.25 gives 0.75, -3 gives
        // 0); for a huge offset the float difference can reach 0, which is taken as 1.
        float wrapped = offset - std::ceil(offset - 1.0f);
        return wrapped <= 0.0f ? 1.0f : wrapped;
    }
    if (offset < 0.0f)
        return offset - std::floor(offset);
    return offset;
}

} // namespace

CPAnimVertexEffect::CPAnimVertexEffect(int columns, int rows, float speed)
    : m_columns(columns), m_rows(rows), m_speed(speed), m_frameCount(columns * rows),
      m_cellWidth(1.0f / static_cast<float>(columns)), m_cellHeight(1.0f / static_cast<float>(rows))
{
    m_offsetU.resize(static_cast<std::size_t>(m_frameCount));
    m_offsetV.resize(static_cast<std::size_t>(m_frameCount));
    // Frames run row by row: in a 4 x 2 grid frame 5 is column 1, row 1, at offset (0.25, 0.5),
    // with cells 0.25 wide and 0.5 high.
    for (int j = 0; j < rows; ++j)
        for (int k = 0; k < columns; ++k) {
            const auto i = static_cast<std::size_t>(j * columns + k);
            m_offsetU[i] = static_cast<float>(k) / static_cast<float>(columns);
            m_offsetV[i] = static_cast<float>(j) / static_cast<float>(rows);
        }
}

void CPAnimVertexEffect::Update(float dt)
{
    m_clock += dt;
    // In double: the clock times the speed must not drop a whole frame at
    // the boundaries (0.3 x 8 is 2.4, not 2.399...).
    const double frames = static_cast<double>(m_clock) * static_cast<double>(m_speed);
    // The small nudge lets values just below a whole number count as it; the result wraps over the
    // frame count. In a 2 x 2 grid at speed 8, a clock of 0.3 gives 2.4 and so frame 2. A negative
    // or non-finite result falls back to frame 0.
    const double wrapped = std::fmod(std::floor(frames + 1e-6), static_cast<double>(m_frameCount));
    m_frame = std::isfinite(wrapped) && wrapped >= 0 ? static_cast<int>(wrapped) : 0;
}

void CPAnimVertexEffect::Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count)
{
    Update(g_frameDelta);
    const float u = m_offsetU[static_cast<std::size_t>(m_frame)];
    const float v = m_offsetV[static_cast<std::size_t>(m_frame)];
    for (int i = 0; i < count; ++i) {
        destination[i] = source[i];
        // Source coordinates from 0 to 1 are squeezed into the current cell: u 0.5 in frame 5 of a
        // 4 x 2 grid gives 0.25 + 0.125 = 0.375.
        destination[i].uv0.x = u + source[i].uv0.x * m_cellWidth;
        destination[i].uv0.y = v + source[i].uv0.y * m_cellHeight;
    }
}

std::unique_ptr<IPVertexEffect> CPAnimVertexEffect::Clone() const
{
    return std::make_unique<CPAnimVertexEffect>(*this);
}

CPFlickVertexEffect::CPFlickVertexEffect(float speed, std::uint8_t minimum, std::uint8_t maximum)
    : m_speed(speed), m_min(minimum), m_max(maximum), m_amplitude((static_cast<float>(maximum) - minimum) / 2.0f),
      m_middle(ClampToByte(minimum + static_cast<int>(m_amplitude))), m_phase(static_cast<float>(Platform::Rand()))
{
}

void CPFlickVertexEffect::Update(float dt)
{
    m_phase += dt;
    // A speed of no finite size makes the sine NaN.
    const int level = Platform::ClampedInt(std::sin(m_phase * m_speed) * m_amplitude + m_middle);
    // The truncation can step one below the smaller bound.
    m_level = std::clamp(level, static_cast<int>(std::min(m_min, m_max)), static_cast<int>(std::max(m_min, m_max)));
}

void CPFlickVertexEffect::Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count)
{
    Update(g_frameDelta);
    for (int i = 0; i < count; ++i) {
        // The source alpha is scaled by the level and the RGB forced to white: alpha 200 at level
        // 128 gives 100.
        const std::uint32_t alpha = source[i].diffuse >> 24;
        const std::uint32_t scaled = alpha * static_cast<std::uint32_t>(m_level) / 255u;
        destination[i] = source[i];
        destination[i].diffuse = (scaled << 24) | kWhite;
    }
}

std::unique_ptr<IPVertexEffect> CPFlickVertexEffect::Clone() const
{
    return std::make_unique<CPFlickVertexEffect>(*this);
}

CPMovingTexVertexEffect::CPMovingTexVertexEffect(float speedU, float speedV) : m_speedU(speedU), m_speedV(speedV)
{
    // One random factor for both axes, scaled by each speed, so the start offsets stay in the
    // ratio of the speeds.
    const auto r = static_cast<float>(Platform::Rand());
    m_offsetU = WrapOffset(r * speedU);
    m_offsetV = WrapOffset(r * speedV);
}

void CPMovingTexVertexEffect::Update(float dt)
{
    // The offsets stay within 0..1 and are added to the source coordinates, so the texture has to
    // repeat to stay continuous.
    m_offsetU = WrapOffset(m_offsetU + dt * m_speedU);
    m_offsetV = WrapOffset(m_offsetV + dt * m_speedV);
}

void CPMovingTexVertexEffect::Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count)
{
    Update(g_frameDelta);
    for (int i = 0; i < count; ++i) {
        destination[i] = source[i];
        destination[i].uv0.x += m_offsetU;
        destination[i].uv0.y += m_offsetV;
    }
}

std::unique_ptr<IPVertexEffect> CPMovingTexVertexEffect::Clone() const
{
    return std::make_unique<CPMovingTexVertexEffect>(*this);
}

void CPFadeVertexEffect::Update(float dt)
{
    // The alpha falls by the rate times the time step and stops at 0; there is no upper bound.
    m_alpha = std::max(0.0f, m_alpha - dt * m_rate);
}

void CPFadeVertexEffect::Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count)
{
    Update(g_frameDelta);
    // A negative rate raises the alpha without end.
    const std::uint32_t colour = (static_cast<std::uint32_t>(Platform::ClampedInt(m_alpha, 0, 255)) << 24) | kWhite;
    for (int i = 0; i < count; ++i) {
        destination[i] = source[i];
        destination[i].diffuse = colour;
    }
}

std::unique_ptr<IPVertexEffect> CPFadeVertexEffect::Clone() const
{
    return std::make_unique<CPFadeVertexEffect>(*this);
}

void CPEnvironmentVertexEffect::Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source,
                                      int count)
{
    for (int i = 0; i < count; ++i) {
        const Platform::SceneVertex& vertex = source[i];
        // Maps the position's x and y, divided by the scale, and shifts them by half the normal: a
        // scale of 10, an x of 25 and a normal x of 0.2 give 2.6.
        const Vec2 mapped(vertex.position.x / m_scale + vertex.normal.x * 0.5f,
                          vertex.position.y / m_scale + vertex.normal.y * 0.5f);
        destination[i] = vertex;
        destination[i].uv1 = mapped;
    }
}

std::unique_ptr<IPVertexEffect> CPEnvironmentVertexEffect::Clone() const
{
    return std::make_unique<CPEnvironmentVertexEffect>(*this);
}

std::unique_ptr<IPVertexEffect> CreateVertexEffect(const std::string& kind, const std::vector<std::string>& params)
{
    // One non-numeric parameter rejects the effect before its kind is read.
    for (const std::string& param : params)
        if (!IsNumber(param))
            return nullptr;
    std::string word = kind;
    // The kind is matched without regard to case.
    ToLower(word);
    auto real = [&](std::size_t i) { return static_cast<float>(std::atof(params[i].c_str())); };
    auto integer = [&](std::size_t i) { return Platform::ClampedIntFromText(params[i].c_str()); };

    if (word == "anim" && params.size() == 3) {
        const int columns = integer(0);
        const int rows = integer(1);
        const float speed = real(2);
        // No usable frame grid otherwise.
        if (columns < 1 || rows < 1 || !(speed >= 0.0f) || !std::isfinite(speed))
            return nullptr;
        if (columns > kLargestFrameGridSide || rows > kLargestFrameGridSide) {
            CPLog::GetInstance()->Write(0, "Vertex effect: the frame grid %d x %d is larger than %d x %d; left out\n",
                                        columns, rows, kLargestFrameGridSide, kLargestFrameGridSide);
            return nullptr;
        }
        return std::make_unique<CPAnimVertexEffect>(columns, rows, speed);
    }
    // The byte bounds are clamped to 0..255; the speed is taken unchecked.
    if (word == "flick" && params.size() == 3)
        return std::make_unique<CPFlickVertexEffect>(real(0), ClampToByte(integer(1)), ClampToByte(integer(2)));
    if (word == "movingtex" && params.size() == 2)
        return std::make_unique<CPMovingTexVertexEffect>(real(0), real(1));
    if (word == "fade" && params.size() == 1)
        return std::make_unique<CPFadeVertexEffect>(real(0));
    if (word == "environment" && params.size() == 1) {
        const float scale = real(0);
        // A zero scale would divide the positions by zero.
        if (scale == 0.0f || !std::isfinite(scale))
            return nullptr;
        return std::make_unique<CPEnvironmentVertexEffect>(scale);
    }
    return nullptr;
}
