#pragma once

#include "Platform/Math.h"
#include "Platform/Result.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

// The graphics device the renderer draws through. It keeps the conventions
// the renderer was written for: left-handed, row vectors (v * M), depth 0..1,
// clockwise front faces (Cull::CCW culls what looks counter-clockwise), vertex
// colours as 32-bit ARGB whose bytes lie in memory as B, G, R, A. A backend
// converts to its own API behind this interface.
namespace Platform {

// --- Reference counting ----------------------------------------------------

// Base of the device and every resource: counted, deleted at the last
// Release. A resource stays safe to release after its device is gone.
class IGraphicsObject {
public:
    virtual ~IGraphicsObject() = default;
    unsigned long AddRef() { return ++m_references; }
    unsigned long Release()
    {
        unsigned long left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    unsigned long GetReferenceCount() const { return m_references; }

protected:
    IGraphicsObject() = default;
    IGraphicsObject(const IGraphicsObject&) = delete;
    IGraphicsObject& operator=(const IGraphicsObject&) = delete;

private:
    unsigned long m_references = 1;
};

// Holds one reference. Creation functions hand their new object over with
// Attach semantics (the count of a new object starts at 1).
template <typename T> class GraphicsPtr {
public:
    GraphicsPtr() = default;
    GraphicsPtr(std::nullptr_t) {}
    // Takes a new reference to `object`.
    explicit GraphicsPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    GraphicsPtr(const GraphicsPtr& other) : GraphicsPtr(other.m_object) {}
    GraphicsPtr(GraphicsPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    GraphicsPtr(const GraphicsPtr<U>& other) : GraphicsPtr(static_cast<T*>(other.Get()))
    {
    }
    ~GraphicsPtr() { Reset(); }

    GraphicsPtr& operator=(GraphicsPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Adopts an object whose reference the caller already owns.
    static GraphicsPtr Adopt(T* object)
    {
        GraphicsPtr result;
        result.m_object = object;
        return result;
    }

    void Reset()
    {
        if (m_object)
            std::exchange(m_object, nullptr)->Release();
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const GraphicsPtr& other) const { return m_object == other.m_object; }
    bool operator!=(const GraphicsPtr& other) const { return m_object != other.m_object; }

private:
    T* m_object = nullptr;
};

// --- Formats, pools, usages ------------------------------------------------

enum class PixelFormat : std::uint32_t {
    Unknown,
    A8R8G8B8, // bytes B, G, R, A in memory
    X8R8G8B8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    D16,
    Index16,
};
const char* PixelFormatName(PixelFormat format);
// Bytes per texel or index; 0 for Unknown.
int PixelFormatBytes(PixelFormat format);

enum class ResourcePool : std::uint32_t { Default, Managed, SystemMemory };

namespace Usage {
enum : std::uint32_t {
    RenderTarget = 0x1,
    DepthStencil = 0x2,
    WriteOnly = 0x8,
    DoNotClip = 0x20,
    Dynamic = 0x200,
};
}

namespace LockFlags {
enum : std::uint32_t {
    ReadOnly = 0x10,
    NoSysLock = 0x800,
    NoOverwrite = 0x1000,
    Discard = 0x2000,
};
}

namespace ClearFlags {
enum : std::uint32_t { Target = 0x1, ZBuffer = 0x2, Stencil = 0x4 };
}

// --- Vertex formats ----------------------------------------------------------

// Bits of a vertex format; the two the renderer uses are SceneVertex::Format
// and ScreenVertex::Format.
namespace VertexFormat {
enum : std::uint32_t {
    Position = 0x002,
    PositionRhw = 0x004, // pre-transformed: screen pixels, no transform, light or fog
    Normal = 0x010,
    Diffuse = 0x040,
    Specular = 0x080,
    Tex1 = 0x100,
    Tex2 = 0x200,
};
}
// Bytes per vertex of a format; 0 for a format the device does not know.
int VertexFormatStride(std::uint32_t format);

// The shared 48-byte vertex of meshes, particles and debug lines.
struct SceneVertex {
    static constexpr std::uint32_t Format = VertexFormat::Position | VertexFormat::Normal | VertexFormat::Diffuse |
                                            VertexFormat::Specular | VertexFormat::Tex2;
    Vec3 position;
    Vec3 normal;
    std::uint32_t diffuse = 0;
    std::uint32_t specular = 0;
    Vec2 uv0;
    Vec2 uv1;
};
static_assert(sizeof(SceneVertex) == 48, "the scene vertex is 48 bytes");

// The pre-transformed 28-byte vertex of screen quads.
struct ScreenVertex {
    static constexpr std::uint32_t Format = VertexFormat::PositionRhw | VertexFormat::Diffuse | VertexFormat::Tex1;
    float x = 0, y = 0, z = 0, rhw = 1;
    std::uint32_t color = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(ScreenVertex) == 28, "the screen vertex is 28 bytes");

enum class PrimitiveType : std::uint32_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };
const char* PrimitiveTypeName(PrimitiveType type);
// Vertices (or indices) that `count` primitives of a type consume.
int PrimitiveVertexCount(PrimitiveType type, int count);

// --- States ------------------------------------------------------------------

enum class TransformState : std::uint32_t { World, View, Projection, Count };

// Render states. Float states (fog start, end, density) carry the bits of
// a float (FloatBits); colours are ARGB.
enum class RenderState : std::uint32_t {
    ZEnable,
    ZWriteEnable,
    ZFunc,
    AlphaTestEnable,
    AlphaRef,
    AlphaFunc,
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    BlendOp,
    CullMode,
    DitherEnable,
    FogEnable,
    FogColor,
    FogTableMode,
    FogVertexMode,
    FogStart,
    FogEnd,
    FogDensity,
    SpecularEnable,
    Lighting,
    Ambient,
    Clipping,
    ColorVertex,
    NormalizeNormals,
    DiffuseMaterialSource,
    SpecularMaterialSource,
    AmbientMaterialSource,
    EmissiveMaterialSource,
    MultiSampleAntialias,
    TextureFactor,
    ColorWriteEnable,
    Count
};

enum class StageState : std::uint32_t {
    ColorOp,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    TexCoordIndex,
    Count
};

enum class SamplerState : std::uint32_t {
    AddressU,
    AddressV,
    AddressW,
    MagFilter,
    MinFilter,
    MipFilter,
    MaxMipLevel,
    Count
};

// What each state's value means; names the effect format and the call log use.
enum class StateValueKind : std::uint32_t {
    Bool,
    Integer,
    Float,
    Color,
    Compare,
    Blend,
    BlendOperation,
    CullMode,
    FogMode,
    MaterialSource,
    TextureOp,
    TextureArg,
    TextureAddress,
    TextureFilter,
};

namespace Blend {
enum : std::uint32_t {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
};
}
namespace BlendOperation {
enum : std::uint32_t { Add = 1, Subtract, RevSubtract, Min, Max };
}
namespace Compare {
enum : std::uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
}
namespace Cull {
enum : std::uint32_t { None = 1, CW, CCW };
}
namespace FogMode {
enum : std::uint32_t { None = 0, Exp, Exp2, Linear };
}
namespace MaterialSource {
enum : std::uint32_t { Material = 0, Color1, Color2 };
}
namespace TextureOp {
enum : std::uint32_t {
    Disable = 1,
    SelectArg1,
    SelectArg2,
    Modulate,
    Modulate2x,
    Modulate4x,
    Add,
    AddSigned,
    Subtract,
    BlendDiffuseAlpha,
    BlendTextureAlpha,
    BlendCurrentAlpha,
};
}
namespace TextureArg {
enum : std::uint32_t { Diffuse = 0, Current, Texture, TFactor, Specular };
}
namespace TextureAddress {
enum : std::uint32_t { Wrap = 1, Mirror, Clamp, Border };
}
namespace TextureFilter {
enum : std::uint32_t { None = 0, Point, Linear, Anisotropic };
}

// A 32-bit ARGB colour from its four bytes.
constexpr std::uint32_t ColorArgb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

inline std::uint32_t FloatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float BitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A new device's state values, for every backend.
std::uint32_t InitialRenderState(RenderState state);
std::uint32_t InitialStageState(int stage, StageState state);
std::uint32_t InitialSamplerState(SamplerState state);

// Texture stages and samplers a device offers, and its light slots.
constexpr int kTextureStageCount = 8;
constexpr int kLightSlotCount = 30;

// Names of states and their values, compared without case by the lookups.
const char* RenderStateName(RenderState state);
const char* StageStateName(StageState state);
const char* SamplerStateName(SamplerState state);
const char* TransformStateName(TransformState state);
StateValueKind RenderStateKind(RenderState state);
StateValueKind StageStateKind(StageState state);
StateValueKind SamplerStateKind(SamplerState state);
bool FindRenderState(const std::string& name, RenderState& state);
bool FindStageState(const std::string& name, StageState& state);
bool FindSamplerState(const std::string& name, SamplerState& state);
// The value named `name` among the values of `kind` ("true", "SrcAlpha"...).
bool FindStateValue(StateValueKind kind, const std::string& name, std::uint32_t& value);
// A value as text: its name, a number, a float or 0xAARRGGBB.
std::string StateValueText(StateValueKind kind, std::uint32_t value);

// --- Lights and materials ----------------------------------------------------

enum class LightType : std::uint32_t { Point = 1, Spot, Directional };

struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    Vec3 position;
    Vec3 direction{0, 0, 1};
    float range = 0;
    float falloff = 0;
    // Point and spot lights: 1 / (a0 + a1 d + a2 d^2) within the range.
    float attenuation0 = 0;
    float attenuation1 = 0;
    float attenuation2 = 0;
    float theta = 0;
    float phi = 0;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0;
};

// --- Device creation -----------------------------------------------------------

enum class PresentInterval : std::uint32_t { Default, One, Immediate };

namespace PresentFlags {
enum : std::uint32_t { DiscardDepthStencil = 0x2 };
}

namespace BehaviorFlags {
enum : std::uint32_t { SoftwareVertexProcessing = 0x20, HardwareVertexProcessing = 0x40 };
}

struct PresentParameters {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    PixelFormat backBufferFormat = PixelFormat::Unknown;
    int backBufferCount = 1;
    int multiSampleType = 0; // 0: none
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    PixelFormat autoDepthStencilFormat = PixelFormat::Unknown;
    std::uint32_t flags = 0;
    int refreshRate = 0;
    PresentInterval presentationInterval = PresentInterval::Default;
    void* deviceWindow = nullptr; // the window module's window; not owned
};

struct DeviceCaps {
    bool hardwareTransformAndLight = true;
    int maxActiveLights = 30;
    int maxTextureBlendStages = 8;
    int maxSimultaneousTextures = 8;
    int maxTextureWidth = 4096;
    int maxTextureHeight = 4096;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    PixelFormat format = PixelFormat::Unknown;
};

// --- Resources -----------------------------------------------------------------

enum class ResourceType : std::uint32_t { Surface, Texture, CubeTexture, VertexBuffer, IndexBuffer };

struct SurfaceDesc {
    PixelFormat format = PixelFormat::Unknown;
    ResourceType type = ResourceType::Surface;
    std::uint32_t usage = 0;
    ResourcePool pool = ResourcePool::Default;
    int width = 0;
    int height = 0;
};

struct LockedRect {
    int pitch = 0; // bytes from one row to the next
    void* bits = nullptr;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class IGraphicsDevice;

class IResource : public IGraphicsObject {
public:
    virtual ResourceType GetType() const = 0;
    virtual ResourcePool GetPool() const = 0;
};

class ISurface : public IResource {
public:
    ResourceType GetType() const override { return ResourceType::Surface; }
    virtual HRESULT GetDesc(SurfaceDesc& desc) const = 0;
};

class IBaseTexture : public IResource {
public:
    virtual int GetLevelCount() const = 0;
    // The most detailed level used for drawing; returns the previous one.
    // Only managed textures take it.
    virtual int SetLOD(int level) = 0;
    virtual int GetLOD() const = 0;
};

class ITexture : public IBaseTexture {
public:
    ResourceType GetType() const override { return ResourceType::Texture; }
    virtual HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const = 0;
    virtual HRESULT LockRect(int level, LockedRect& locked, std::uint32_t flags) = 0;
    virtual HRESULT UnlockRect(int level) = 0;
    virtual HRESULT GetSurfaceLevel(int level, GraphicsPtr<ISurface>& surface) = 0;
};

enum class CubeFace : std::uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

class ICubeTexture : public IBaseTexture {
public:
    ResourceType GetType() const override { return ResourceType::CubeTexture; }
    virtual HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const = 0;
    virtual HRESULT LockRect(CubeFace face, int level, LockedRect& locked, std::uint32_t flags) = 0;
    virtual HRESULT UnlockRect(CubeFace face, int level) = 0;
};

class IVertexBuffer : public IResource {
public:
    ResourceType GetType() const override { return ResourceType::VertexBuffer; }
    virtual int GetLength() const = 0;
    virtual std::uint32_t GetUsage() const = 0;
    virtual std::uint32_t GetVertexFormat() const = 0;
    // Locks `size` bytes from `offset` (size 0: to the end).
    virtual HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IIndexBuffer : public IResource {
public:
    ResourceType GetType() const override { return ResourceType::IndexBuffer; }
    virtual int GetLength() const = 0;
    virtual std::uint32_t GetUsage() const = 0;
    virtual PixelFormat GetFormat() const = 0;
    virtual HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

// A vertex and fragment program pair of an effect pass. Uniform values are
// given by name before a draw; names a program does not use are ignored.
class IShaderProgram : public IGraphicsObject {
public:
    virtual void SetUniformMatrix(const std::string& name, const Matrix4& value) = 0;
    virtual void SetUniformVector(const std::string& name, const Vec4& value) = 0;
    virtual void SetUniformFloat(const std::string& name, float value) = 0;
    // A sampler uniform reading texture stage `stage`.
    virtual void SetUniformSampler(const std::string& name, int stage) = 0;
};

// --- The device ----------------------------------------------------------------

class IGraphicsDevice : public IGraphicsObject {
public:
    // Lost: GFXERR_DEVICELOST while it cannot be reset yet, then
    // GFXERR_DEVICENOTRESET until Reset succeeds.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Fails while default-pool resources (buffers, render targets, held
    // back-buffer or depth surfaces) are alive.
    virtual HRESULT Reset(PresentParameters& parameters) = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDeviceCaps(DeviceCaps& caps) const = 0;

    virtual HRESULT Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present() = 0;

    virtual HRESULT SetTransform(TransformState state, const Matrix4& matrix) = 0;
    virtual HRESULT GetTransform(TransformState state, Matrix4& matrix) const = 0;
    virtual HRESULT SetRenderState(RenderState state, std::uint32_t value) = 0;
    virtual std::uint32_t GetRenderState(RenderState state) const = 0;
    virtual HRESULT SetTextureStageState(int stage, StageState state, std::uint32_t value) = 0;
    virtual std::uint32_t GetTextureStageState(int stage, StageState state) const = 0;
    virtual HRESULT SetSamplerState(int sampler, SamplerState state, std::uint32_t value) = 0;
    virtual std::uint32_t GetSamplerState(int sampler, SamplerState state) const = 0;
    virtual HRESULT SetMaterial(const Material& material) = 0;
    virtual HRESULT GetMaterial(Material& material) const = 0;
    virtual HRESULT SetLight(int index, const Light& light) = 0;
    virtual HRESULT GetLight(int index, Light& light) const = 0;
    virtual HRESULT LightEnable(int index, bool enable) = 0;
    virtual bool IsLightEnabled(int index) const = 0;

    virtual HRESULT SetTexture(int stage, IBaseTexture* texture) = 0;
    virtual IBaseTexture* GetTexture(int stage) const = 0; // no new reference
    virtual HRESULT SetVertexFormat(std::uint32_t format) = 0;
    virtual std::uint32_t GetVertexFormat() const = 0;
    virtual HRESULT SetStreamSource(int stream, IVertexBuffer* buffer, int offset, int stride) = 0;
    virtual HRESULT SetIndices(IIndexBuffer* buffer) = 0;
    // The program effect passes draw with; null returns to fixed function.
    virtual HRESULT SetShaderProgram(IShaderProgram* program) = 0;
    virtual IShaderProgram* GetShaderProgram() const = 0; // no new reference

    virtual HRESULT DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices,
                                         int startIndex, int primitiveCount) = 0;
    virtual HRESULT DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, int stride) = 0;

    virtual HRESULT CreateVertexBuffer(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool,
                                       GraphicsPtr<IVertexBuffer>& buffer) = 0;
    virtual HRESULT CreateIndexBuffer(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                                      GraphicsPtr<IIndexBuffer>& buffer) = 0;
    // `levels` 0 makes the full chain down to 1x1.
    virtual HRESULT CreateTexture(int width, int height, int levels, std::uint32_t usage, PixelFormat format,
                                  ResourcePool pool, GraphicsPtr<ITexture>& texture) = 0;
    virtual HRESULT CreateCubeTexture(int edge, int levels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                                      GraphicsPtr<ICubeTexture>& texture) = 0;
    // Compiles a pass's code; a failure leaves its reasons in `errors`.
    virtual HRESULT CreateShaderProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                        GraphicsPtr<IShaderProgram>& program, std::string& errors) = 0;

    virtual HRESULT GetRenderTarget(int index, GraphicsPtr<ISurface>& surface) = 0;
    virtual HRESULT SetRenderTarget(int index, ISurface* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(GraphicsPtr<ISurface>& surface) = 0;
    virtual HRESULT SetDepthStencilSurface(ISurface* surface) = 0;
    // Draws reach only the pixels inside `rect` (right and bottom excluded,
    // row 0 at the top of the target) until it is set back to null. Clears
    // and copies are never limited.
    virtual HRESULT SetScissorRect(const Rect* rect) = 0;
    // False when draws are not limited.
    virtual bool GetScissorRect(Rect& rect) const = 0;
    // Rectangles null: whole surfaces.
    virtual HRESULT StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination,
                                const Rect* destinationRect, std::uint32_t filter) = 0;
};

// --- The adapter (creates devices) -------------------------------------------

class IGraphicsSystem : public IGraphicsObject {
public:
    virtual HRESULT GetDeviceCaps(DeviceCaps& caps) = 0;
    virtual HRESULT CheckDeviceType(PixelFormat displayFormat, PixelFormat backBufferFormat, bool windowed) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(PixelFormat format, bool windowed, int multiSampleType) = 0;
    virtual int GetAdapterModeCount(PixelFormat format) = 0;
    virtual HRESULT EnumAdapterModes(PixelFormat format, int index, DisplayMode& mode) = 0;
    virtual HRESULT CreateDevice(void* focusWindow, std::uint32_t behaviorFlags, PresentParameters& parameters,
                                 GraphicsPtr<IGraphicsDevice>& device) = 0;
};

// Makes the adapter object; null when graphics are unavailable. The
// programs install their backend's factory; until then (and in tests) the
// headless backend serves.
GraphicsPtr<IGraphicsSystem> CreateGraphicsSystem();
using GraphicsSystemFactory = std::function<GraphicsPtr<IGraphicsSystem>()>;
// An empty factory restores the headless default.
void SetGraphicsSystemFactory(GraphicsSystemFactory factory);

} // namespace Platform
