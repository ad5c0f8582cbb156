/*
 * Provides the lookups that turn device states and their values into names, kinds and initial
 * values, plus size arithmetic for pixel formats, vertex layouts and primitive counts, and the
 * choice of graphics system to create. Three state tables, each indexed by its state enum, answer
 * name, kind and initial-value queries through Entry, and name-to-state queries through FindState.
 * kValueNames maps the symbolic value names of each kind in both directions, for FindStateValue
 * and StateValueText. CreateGraphicsSystem calls the factory installed by SetGraphicsSystemFactory
 * when there is one and otherwise builds a headless system.
 */
#include "Platform/Graphics.h"

#include "Platform/GraphicsHeadless.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <strings.h>

namespace Platform {

namespace {

// One row per state: the name matched case-insensitively when parsing, the kind that decides how
// its values are parsed and printed, and the raw initial value.
struct StateInfo {
    const char* name;
    StateValueKind kind;
    std::uint32_t initial;
};

// Indexed by RenderState; initial values are a freshly created device's.
const StateInfo kRenderStates[] = {
    {"ZEnable", StateValueKind::Bool, 1},
    {"ZWriteEnable", StateValueKind::Bool, 1},
    {"ZFunc", StateValueKind::Compare, Compare::LessEqual},
    {"AlphaTestEnable", StateValueKind::Bool, 0},
    {"AlphaRef", StateValueKind::Integer, 0},
    {"AlphaFunc", StateValueKind::Compare, Compare::Always},
    {"AlphaBlendEnable", StateValueKind::Bool, 0},
    {"SrcBlend", StateValueKind::Blend, Blend::One},
    {"DestBlend", StateValueKind::Blend, Blend::Zero},
    {"BlendOp", StateValueKind::BlendOperation, BlendOperation::Add},
    {"CullMode", StateValueKind::CullMode, Cull::CCW},
    {"DitherEnable", StateValueKind::Bool, 0},
    {"FogEnable", StateValueKind::Bool, 0},
    {"FogColor", StateValueKind::Color, 0},
    {"FogTableMode", StateValueKind::FogMode, FogMode::None},
    {"FogVertexMode", StateValueKind::FogMode, FogMode::None},
    {"FogStart", StateValueKind::Float, 0x00000000u},
    {"FogEnd", StateValueKind::Float, 0x3F800000u},
    {"FogDensity", StateValueKind::Float, 0x3F800000u},
    {"SpecularEnable", StateValueKind::Bool, 0},
    {"Lighting", StateValueKind::Bool, 1},
    {"Ambient", StateValueKind::Color, 0},
    {"Clipping", StateValueKind::Bool, 1},
    {"ColorVertex", StateValueKind::Bool, 1},
    {"NormalizeNormals", StateValueKind::Bool, 0},
    {"DiffuseMaterialSource", StateValueKind::MaterialSource, MaterialSource::Color1},
    {"SpecularMaterialSource", StateValueKind::MaterialSource, MaterialSource::Color2},
    {"AmbientMaterialSource", StateValueKind::MaterialSource, MaterialSource::Material},
    {"EmissiveMaterialSource", StateValueKind::MaterialSource, MaterialSource::Material},
    {"MultiSampleAntialias", StateValueKind::Bool, 1},
    {"TextureFactor", StateValueKind::Color, 0xFFFFFFFFu},
    {"ColorWriteEnable", StateValueKind::Integer, 0xFu},
};
// This checks only the count, so a new enumerator needs its row at the same position; a row out of
// order would give other states its name, kind and initial value.
static_assert(sizeof kRenderStates / sizeof kRenderStates[0] == static_cast<std::size_t>(RenderState::Count),
              "one entry per render state");

// Stage states are shared by every stage; InitialStageState replaces these initial values for
// stage 0's ColorOp and AlphaOp and for every stage's TexCoordIndex.
const StateInfo kStageStates[] = {
    {"ColorOp", StateValueKind::TextureOp, TextureOp::Disable},
    {"ColorArg1", StateValueKind::TextureArg, TextureArg::Texture},
    {"ColorArg2", StateValueKind::TextureArg, TextureArg::Current},
    {"AlphaOp", StateValueKind::TextureOp, TextureOp::Disable},
    {"AlphaArg1", StateValueKind::TextureArg, TextureArg::Texture},
    {"AlphaArg2", StateValueKind::TextureArg, TextureArg::Current},
    {"TexCoordIndex", StateValueKind::Integer, 0},
};
// As with render states, only the count is checked, not the order.
static_assert(sizeof kStageStates / sizeof kStageStates[0] == static_cast<std::size_t>(StageState::Count),
              "one entry per stage state");

// Sampler states have one initial value for every sampler, with no per-sampler override.
const StateInfo kSamplerStates[] = {
    {"AddressU", StateValueKind::TextureAddress, TextureAddress::Wrap},
    {"AddressV", StateValueKind::TextureAddress, TextureAddress::Wrap},
    {"AddressW", StateValueKind::TextureAddress, TextureAddress::Wrap},
    {"MagFilter", StateValueKind::TextureFilter, TextureFilter::Point},
    {"MinFilter", StateValueKind::TextureFilter, TextureFilter::Point},
    {"MipFilter", StateValueKind::TextureFilter, TextureFilter::None},
    {"MaxMipLevel", StateValueKind::Integer, 0},
};
// Only the count is checked, so rows must stay in SamplerState order.
static_assert(sizeof kSamplerStates / sizeof kSamplerStates[0] == static_cast<std::size_t>(SamplerState::Count),
              "one entry per sampler state");

// A name is unique only within its kind: "None" appears for CullMode, FogMode and TextureFilter,
// and "Add" for BlendOperation and TextureOp, so every lookup matches the kind before the name.
struct ValueName {
    StateValueKind kind;
    const char* name;
    std::uint32_t value;
};

// Integer, Float and Color have no rows here, so those kinds are never parsed from names and are
// always printed as numbers.
const ValueName kValueNames[] = {
    {StateValueKind::Bool, "false", 0},
    {StateValueKind::Bool, "true", 1},
    {StateValueKind::Compare, "Never", Compare::Never},
    {StateValueKind::Compare, "Less", Compare::Less},
    {StateValueKind::Compare, "Equal", Compare::Equal},
    {StateValueKind::Compare, "LessEqual", Compare::LessEqual},
    {StateValueKind::Compare, "Greater", Compare::Greater},
    {StateValueKind::Compare, "NotEqual", Compare::NotEqual},
    {StateValueKind::Compare, "GreaterEqual", Compare::GreaterEqual},
    {StateValueKind::Compare, "Always", Compare::Always},
    {StateValueKind::Blend, "Zero", Blend::Zero},
    {StateValueKind::Blend, "One", Blend::One},
    {StateValueKind::Blend, "SrcColor", Blend::SrcColor},
    {StateValueKind::Blend, "InvSrcColor", Blend::InvSrcColor},
    {StateValueKind::Blend, "SrcAlpha", Blend::SrcAlpha},
    {StateValueKind::Blend, "InvSrcAlpha", Blend::InvSrcAlpha},
    {StateValueKind::Blend, "DestAlpha", Blend::DestAlpha},
    {StateValueKind::Blend, "InvDestAlpha", Blend::InvDestAlpha},
    {StateValueKind::Blend, "DestColor", Blend::DestColor},
    {StateValueKind::Blend, "InvDestColor", Blend::InvDestColor},
    {StateValueKind::BlendOperation, "Add", BlendOperation::Add},
    {StateValueKind::BlendOperation, "Subtract", BlendOperation::Subtract},
    {StateValueKind::BlendOperation, "RevSubtract", BlendOperation::RevSubtract},
    {StateValueKind::BlendOperation, "Min", BlendOperation::Min},
    {StateValueKind::BlendOperation, "Max", BlendOperation::Max},
    {StateValueKind::CullMode, "None", Cull::None},
    {StateValueKind::CullMode, "CW", Cull::CW},
    {StateValueKind::CullMode, "CCW", Cull::CCW},
    {StateValueKind::FogMode, "None", FogMode::None},
    {StateValueKind::FogMode, "Exp", FogMode::Exp},
    {StateValueKind::FogMode, "Exp2", FogMode::Exp2},
    {StateValueKind::FogMode, "Linear", FogMode::Linear},
    {StateValueKind::MaterialSource, "Material", MaterialSource::Material},
    {StateValueKind::MaterialSource, "Color1", MaterialSource::Color1},
    {StateValueKind::MaterialSource, "Color2", MaterialSource::Color2},
    {StateValueKind::TextureOp, "Disable", TextureOp::Disable},
    {StateValueKind::TextureOp, "SelectArg1", TextureOp::SelectArg1},
    {StateValueKind::TextureOp, "SelectArg2", TextureOp::SelectArg2},
    {StateValueKind::TextureOp, "Modulate", TextureOp::Modulate},
    {StateValueKind::TextureOp, "Modulate2x", TextureOp::Modulate2x},
    {StateValueKind::TextureOp, "Modulate4x", TextureOp::Modulate4x},
    {StateValueKind::TextureOp, "Add", TextureOp::Add},
    {StateValueKind::TextureOp, "AddSigned", TextureOp::AddSigned},
    {StateValueKind::TextureOp, "Subtract", TextureOp::Subtract},
    {StateValueKind::TextureOp, "BlendDiffuseAlpha", TextureOp::BlendDiffuseAlpha},
    {StateValueKind::TextureOp, "BlendTextureAlpha", TextureOp::BlendTextureAlpha},
    {StateValueKind::TextureOp, "BlendCurrentAlpha", TextureOp::BlendCurrentAlpha},
    {StateValueKind::TextureArg, "Diffuse", TextureArg::Diffuse},
    {StateValueKind::TextureArg, "Current", TextureArg::Current},
    {StateValueKind::TextureArg, "Texture", TextureArg::Texture},
    {StateValueKind::TextureArg, "TFactor", TextureArg::TFactor},
    {StateValueKind::TextureArg, "Specular", TextureArg::Specular},
    {StateValueKind::TextureAddress, "Wrap", TextureAddress::Wrap},
    {StateValueKind::TextureAddress, "Mirror", TextureAddress::Mirror},
    {StateValueKind::TextureAddress, "Clamp", TextureAddress::Clamp},
    {StateValueKind::TextureAddress, "Border", TextureAddress::Border},
    {StateValueKind::TextureFilter, "None", TextureFilter::None},
    {StateValueKind::TextureFilter, "Point", TextureFilter::Point},
    {StateValueKind::TextureFilter, "Linear", TextureFilter::Linear},
    {StateValueKind::TextureFilter, "Anisotropic", TextureFilter::Anisotropic},
};

// Scans the table in order and turns the matching row's index into the enum, which works only
// because each table's rows follow its enum's order; for example "zfunc" matches row 2. With no
// match, `state` is left untouched and false is returned.
template <typename Enum, std::size_t N>
bool FindState(const StateInfo (&table)[N], const std::string& name, Enum& state)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (strcasecmp(table[i].name, name.c_str()) == 0) {
            state = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// Bounds-checks a raw enum value against the table, so Count or any out-of-range cast gets null
// instead of reading past the array.
template <std::size_t N> const StateInfo* Entry(const StateInfo (&table)[N], std::uint32_t index)
{
    return index < N ? &table[index] : nullptr;
}

// A function-local static is built on its first call, so the factory exists whenever it is first
// used, whatever the order of static initialisation across files.
GraphicsSystemFactory& Factory()
{
    static GraphicsSystemFactory factory;
    return factory;
}

} // namespace

// A value outside the listed enumerators, such as one made by a cast, falls out of the switch to
// "?".
const char* PixelFormatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Unknown:
        return "Unknown";
    case PixelFormat::A8R8G8B8:
        return "A8R8G8B8";
    case PixelFormat::X8R8G8B8:
        return "X8R8G8B8";
    case PixelFormat::R5G6B5:
        return "R5G6B5";
    case PixelFormat::X1R5G5B5:
        return "X1R5G5B5";
    case PixelFormat::A1R5G5B5:
        return "A1R5G5B5";
    case PixelFormat::D16:
        return "D16";
    case PixelFormat::Index16:
        return "Index16";
    }
    return "?";
}

// Bytes per pixel; 0 for Unknown and for any unlisted value, meaning no size.
int PixelFormatBytes(PixelFormat format)
{
    switch (format) {
    case PixelFormat::A8R8G8B8:
    case PixelFormat::X8R8G8B8:
        return 4;
    case PixelFormat::R5G6B5:
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
    case PixelFormat::D16:
    case PixelFormat::Index16:
        return 2;
    case PixelFormat::Unknown:
        return 0;
    }
    return 0;
}

// Returns 0 for every invalid layout: unknown bits, both or neither position kinds, or Tex1
// together with Tex2. Example: Position|Normal|Tex1 gives 12+12+8 = 32, and
// PositionRhw|Diffuse|Tex1 gives 16+4+8 = 28.
int VertexFormatStride(std::uint32_t format)
{
    constexpr std::uint32_t known = VertexFormat::Position | VertexFormat::PositionRhw | VertexFormat::Normal |
                                    VertexFormat::Diffuse | VertexFormat::Specular | VertexFormat::Tex1 |
                                    VertexFormat::Tex2;
    if ((format & ~known) != 0)
        return 0;
    const bool position = (format & VertexFormat::Position) != 0;
    const bool rhw = (format & VertexFormat::PositionRhw) != 0;
    // Equal flags mean both position bits are set or neither is.
    if (position == rhw)
        return 0; // exactly one kind of position
    if ((format & VertexFormat::Tex1) && (format & VertexFormat::Tex2))
        return 0;
    // The sum starts at the size of the single position kind, then adds a fixed size for each
    // optional component in turn.
    int stride = position ? 12 : 16;
    if (format & VertexFormat::Normal)
        stride += 12;
    if (format & VertexFormat::Diffuse)
        stride += 4;
    if (format & VertexFormat::Specular)
        stride += 4;
    if (format & VertexFormat::Tex1)
        stride += 8;
    if (format & VertexFormat::Tex2)
        stride += 16;
    return stride;
}

const char* PrimitiveTypeName(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::PointList:
        return "PointList";
    case PrimitiveType::LineList:
        return "LineList";
    case PrimitiveType::LineStrip:
        return "LineStrip";
    case PrimitiveType::TriangleList:
        return "TriangleList";
    case PrimitiveType::TriangleStrip:
        return "TriangleStrip";
    case PrimitiveType::TriangleFan:
        return "TriangleFan";
    }
    return "?";
}

// Counts are widened to 64 bits so that multiplying by 2 or 3 cannot overflow before the INT_MAX
// test. Example: 4 triangles as a TriangleList need 12 vertices, as a strip or fan 6, and 4 lines
// as a LineStrip need 5; a count of zero or less, or a type not listed, gives 0.
int PrimitiveVertexCount(PrimitiveType type, int count)
{
    if (count <= 0)
        return 0;
    const std::int64_t primitives = count;
    std::int64_t vertices = 0;
    switch (type) {
    case PrimitiveType::PointList:
        vertices = primitives;
        break;
    case PrimitiveType::LineList:
        vertices = primitives * 2;
        break;
    case PrimitiveType::LineStrip:
        vertices = primitives + 1;
        break;
    case PrimitiveType::TriangleList:
        vertices = primitives * 3;
        break;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        vertices = primitives + 2;
        break;
    }
    // A count past int is no draw at all, so callers refuse it.
    return vertices <= INT_MAX ? static_cast<int>(vertices) : 0;
}

// These name lookups go through Entry, so a value outside the table reads as "?".
const char* RenderStateName(RenderState state)
{
    const StateInfo* info = Entry(kRenderStates, static_cast<std::uint32_t>(state));
    return info ? info->name : "?";
}
const char* StageStateName(StageState state)
{
    const StateInfo* info = Entry(kStageStates, static_cast<std::uint32_t>(state));
    return info ? info->name : "?";
}
const char* SamplerStateName(SamplerState state)
{
    const StateInfo* info = Entry(kSamplerStates, static_cast<std::uint32_t>(state));
    return info ? info->name : "?";
}
// Count is a sentinel, not a transform; it is listed so that the switch names every enumerator,
// and it falls through to "?".
const char* TransformStateName(TransformState state)
{
    switch (state) {
    case TransformState::World:
        return "World";
    case TransformState::View:
        return "View";
    case TransformState::Projection:
        return "Projection";
    case TransformState::Count:
        break;
    }
    return "?";
}

// An out-of-range state reports Integer, so StateValueText prints its value as a plain decimal.
StateValueKind RenderStateKind(RenderState state)
{
    const StateInfo* info = Entry(kRenderStates, static_cast<std::uint32_t>(state));
    return info ? info->kind : StateValueKind::Integer;
}
StateValueKind StageStateKind(StageState state)
{
    const StateInfo* info = Entry(kStageStates, static_cast<std::uint32_t>(state));
    return info ? info->kind : StateValueKind::Integer;
}
StateValueKind SamplerStateKind(SamplerState state)
{
    const StateInfo* info = Entry(kSamplerStates, static_cast<std::uint32_t>(state));
    return info ? info->kind : StateValueKind::Integer;
}

// Out-of-range states start at 0.
std::uint32_t InitialRenderState(RenderState state)
{
    const StateInfo* info = Entry(kRenderStates, static_cast<std::uint32_t>(state));
    return info ? info->initial : 0;
}
// Per-stage overrides are tested before the shared table, so for these states the table's initial
// value is not returned.
std::uint32_t InitialStageState(int stage, StageState state)
{
    // Stage 0 starts modulating the texture with the diffuse colour.
    if (stage == 0 && state == StageState::ColorOp)
        return TextureOp::Modulate;
    // Stage 0's alpha takes its first argument, which the table starts at Texture.
    if (stage == 0 && state == StageState::AlphaOp)
        return TextureOp::SelectArg1;
    // Every stage starts with its own number, so stage 3 starts at 3.
    if (state == StageState::TexCoordIndex)
        return static_cast<std::uint32_t>(stage);
    const StateInfo* info = Entry(kStageStates, static_cast<std::uint32_t>(state));
    return info ? info->initial : 0;
}
std::uint32_t InitialSamplerState(SamplerState state)
{
    const StateInfo* info = Entry(kSamplerStates, static_cast<std::uint32_t>(state));
    return info ? info->initial : 0;
}

// Names match case-insensitively, and on failure the out parameter keeps its previous value.
bool FindRenderState(const std::string& name, RenderState& state)
{
    return FindState(kRenderStates, name, state);
}
bool FindStageState(const std::string& name, StageState& state)
{
    return FindState(kStageStates, name, state);
}
bool FindSamplerState(const std::string& name, SamplerState& state)
{
    return FindState(kSamplerStates, name, state);
}

// Only symbolic names are found, matched case-insensitively within `kind`; numeric text is not
// parsed here, so for the Integer, Float and Color kinds this always returns false and leaves
// `value` unchanged.
bool FindStateValue(StateValueKind kind, const std::string& name, std::uint32_t& value)
{
    for (const ValueName& entry : kValueNames) {
        if (entry.kind == kind && strcasecmp(entry.name, name.c_str()) == 0) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// Numeric kinds are printed directly: Integer as unsigned decimal, Float by reading the bits back
// as a float through BitsFloat and printing with %g, and Color as eight hex digits, so 0xFFFFFFFF
// prints "0xFFFFFFFF". The buffer is copied into the returned string.
std::string StateValueText(StateValueKind kind, std::uint32_t value)
{
    char text[32];
    switch (kind) {
    case StateValueKind::Integer:
        std::snprintf(text, sizeof text, "%u", value);
        return text;
    case StateValueKind::Float:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(BitsFloat(value)));
        return text;
    case StateValueKind::Color:
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    default:
        break;
    }
    // Symbolic kinds return the first row of that kind with a matching value, so Compare::Always
    // gives "Always".
    for (const ValueName& entry : kValueNames) {
        if (entry.kind == kind && entry.value == value)
            return entry.name;
    }
    // A value with no name for its kind, such as 5 for Bool, falls back to decimal "5".
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

// An installed factory always wins; only when none is set (or an empty one was installed) is the
// headless system created and handed to the pointer through Adopt.
GraphicsPtr<IGraphicsSystem> CreateGraphicsSystem()
{
    if (Factory())
        return Factory()();
    return GraphicsPtr<IGraphicsSystem>::Adopt(new HeadlessGraphicsSystem());
}

// Later CreateGraphicsSystem calls use the new factory; installing an empty factory brings back
// the headless default.
void SetGraphicsSystemFactory(GraphicsSystemFactory factory)
{
    Factory() = std::move(factory);
}

} // namespace Platform
