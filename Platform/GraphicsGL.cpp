/*
 * Implements the graphics interface on OpenGL 4.5 through an SDL window. An adapter object checks
 * the context and creates a device, which hands out buffers, textures, surfaces and effect
 * programs. Every resource shares a GLLink with its device, so one released after the device is
 * gone makes no GL calls, and default-pool buffers and textures are counted so Reset can judge
 * whether it may run. Buffers and managed textures keep memory copies: locks hand these out and
 * unlocks upload them. State setters only record values and mark dirty flags, and each draw runs
 * PrepareDraw, which brings targets, raster state, samplers, the program with its uniforms, and
 * vertex attributes up to date in that order.
 */
#include "Platform/GraphicsGL.h"
#include "Platform/System.h"

#include "Platform/GraphicsShared.h"
#include "Platform/WindowSdl.h"

// Makes glext.h declare the GL 4.5 entry points (direct state access, clip control, sampler
// objects) as plain prototypes, which the code calls by name.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Platform {

// CreateDevice uses these two to reach, from the window module's window object, the SDL window it
// presents to and the GL context made with it; if either comes back null, CreateDevice refuses.
void* GLWindowNativeHandle(void* window);
void* GLWindowContext(void* window);
// The general fixed-function program's source. Start links it unchanged, and ChooseFixedProgram
// links it again with a specialising prefix before the fragment half.
extern const char* const kGLFixedVertexShader;
extern const char* const kGLFixedFragmentShader;

namespace {

// Set by SetGLCallTiming; each CallTimer reads it once, when it is constructed.
bool g_callTiming = false;
// Records collected while timing is on. TakeGLCallTimes empties the list, and so does turning
// timing off.
std::vector<GLTimedCall> g_timedCalls;
// When off, ChooseFixedProgram returns the general program at index 0 for every state; it is on by
// default.
bool g_fixedSpecialised = true;

// Times one call while the call timing is on.
class CallTimer {
public:
    // m_on is captured here, so a timer that starts with timing off records nothing even if timing
    // is turned on before it ends, and the other way round.
    explicit CallTimer(const char* kind) : m_on(g_callTiming)
    {
        if (!m_on)
            return;
        // Finishing the GL work already queued keeps earlier calls out of this call's time.
        glFinish();
        m_call.kind = kind;
        m_start = std::chrono::steady_clock::now();
    }
    ~CallTimer()
    {
        if (!m_on)
            return;
        // Waits for this call's own GL work, so the seconds cover its execution and not just its
        // submission; with timing on, every timed call stalls the pipeline twice.
        glFinish();
        m_call.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        g_timedCalls.push_back(m_call);
    }
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

    // Lets the caller add primitives, target size and state text before the destructor stores the
    // record.
    GLTimedCall& Call() { return m_call; }

private:
    bool m_on;
    GLTimedCall m_call;
    std::chrono::steady_clock::time_point m_start;
};

// GLSL needs the version line before anything else, so CompileShader places it ahead of any prefix
// and the code.
constexpr const char* kVersionLine = "#version 330 core\n";

// Input locations that LinkProgram binds to kAttributeNames in every program, effect programs
// included. SetAttributes feeds the inputs by these numbers, so the enum and the name list must
// stay in the same order.
enum Attribute : GLuint {
    AttrPosition,
    AttrNormal,
    AttrDiffuse,
    AttrSpecular,
    AttrTexCoord0,
    AttrTexCoord1,
    AttrCount
};
const char* const kAttributeNames[AttrCount] = {"in_position", "in_normal",    "in_diffuse",
                                                "in_specular", "in_texcoord0", "in_texcoord1"};

// How a pixel format lies in GL: the storage, and how its memory (the
// interface's byte order) is handed over.
struct GLFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};

// Unknown, A8R8G8B8, Index16 and any other format not listed fall to RGBA8, read as B, G, R, A
// bytes. The BGRA uploads take the interface's byte order as it lies in memory. For the
// 1_5_5_5_REV types GL takes blue from bits 0-4, green from 5-9, red from 10-14 and the top bit as
// alpha, which matches how the 16-bit value holds them. X8R8G8B8 is stored as RGB8, so its fourth
// byte is dropped.
GLFormat FormatFor(PixelFormat format)
{
    switch (format) {
    case PixelFormat::X8R8G8B8:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case PixelFormat::R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case PixelFormat::X1R5G5B5:
        return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case PixelFormat::A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case PixelFormat::D16:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    default:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
}

// Each interface primitive type maps to one GL mode; a value outside the enum draws triangles.
GLenum PrimitiveMode(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::PointList:
        return GL_POINTS;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Compare::Always and any value outside the enum, 0 included, give GL_ALWAYS, so an unset
// comparison passes every fragment.
GLenum CompareFunction(std::uint32_t compare)
{
    switch (compare) {
    case Compare::Never:
        return GL_NEVER;
    case Compare::Less:
        return GL_LESS;
    case Compare::Equal:
        return GL_EQUAL;
    case Compare::LessEqual:
        return GL_LEQUAL;
    case Compare::Greater:
        return GL_GREATER;
    case Compare::NotEqual:
        return GL_NOTEQUAL;
    case Compare::GreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// Blend::One and any unknown value become GL_ONE. Example: SrcBlend SrcAlpha with DestBlend
// InvSrcAlpha becomes GL_SRC_ALPHA with GL_ONE_MINUS_SRC_ALPHA.
GLenum BlendFactor(std::uint32_t blend)
{
    switch (blend) {
    case Blend::Zero:
        return GL_ZERO;
    case Blend::SrcColor:
        return GL_SRC_COLOR;
    case Blend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha:
        return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha:
        return GL_DST_ALPHA;
    case Blend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor:
        return GL_DST_COLOR;
    case Blend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Add and any unknown operation give GL_FUNC_ADD.
GLenum BlendEquation(std::uint32_t operation)
{
    switch (operation) {
    case BlendOperation::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOperation::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min:
        return GL_MIN;
    case BlendOperation::Max:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// Wrap and any unknown mode repeat.
GLenum AddressMode(std::uint32_t address)
{
    switch (address) {
    case TextureAddress::Mirror:
        return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// Folds the minification filter and the mip filter into GL's single minification setting. Linear
// and Anisotropic both count as linear, and no anisotropy is set. Example: min Linear with mip
// Point gives GL_LINEAR_MIPMAP_NEAREST. A mip filter of None gives plain GL_LINEAR or GL_NEAREST,
// which samples only the base level.
GLenum MinFilter(std::uint32_t minFilter, std::uint32_t mipFilter)
{
    const bool linear = minFilter == TextureFilter::Linear || minFilter == TextureFilter::Anisotropic;
    switch (mipFilter) {
    case TextureFilter::Point:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter::Linear:
    case TextureFilter::Anisotropic:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default:
        return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Splits 0xAARRGGBB into 0..1 floats in R, G, B, A order. Example: 0x80FF0000 gives 1, 0, 0 and
// 128/255, about 0.502.
void ColorToFloats(std::uint32_t argb, float* rgba)
{
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Returns the shader's name, or 0 after appending the log, tagged with the stage, to `errors`. A
// shader that fails is deleted.
GLuint CompileShader(GLenum type, const char* prefix, const char* code, std::string& errors)
{
    const GLuint shader = glCreateShader(type);
    // The three sources are concatenated in order: version line, prefix (empty for the vertex
    // program), code.
    const char* parts[] = {kVersionLine, prefix, code};
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() is writable even when the driver reports no log. The resize
    // then trims the terminating zero and anything after it.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    errors += (type == GL_VERTEX_SHADER ? "vertex program: " : "fragment program: ") + log;
    glDeleteShader(shader);
    return 0;
}

// Compiles and links a pair, the fragment program after `fragmentPrefix`,
// the inputs at the backend's fixed locations; 0 with the reasons in
// `errors` on failure.
GLuint LinkProgram(const char* vertexCode, const char* fragmentCode, std::string& errors,
                   const char* fragmentPrefix = "")
{
    // The second stage compiles even when the first fails, so `errors` collects the reasons of
    // both.
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, "", vertexCode, errors);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentPrefix, fragmentCode, errors);
    if (!vertex || !fragment) {
        // One of the two names may be 0, and GL ignores a delete of name 0.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute bindings take effect at the next link, which is why they come before it.
    for (GLuint i = 0; i < AttrCount; ++i)
        glBindAttribLocation(program, i, kAttributeNames[i]);
    glLinkProgram(program);
    // Attached shaders live as long as the program does; deleting them now lets GL free them
    // together with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE)
        return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    errors += "link: " + log;
    glDeleteProgram(program);
    return 0;
}

class GLDevice;

// Shared by a device and its resources: a resource released after its
// device is gone finds no device and leaves GL alone.
struct GLLink {
    GLDevice* device = nullptr;
    // Live default-pool buffers and textures; Reset hands this count to CheckResettable. Surfaces
    // and programs are constructed uncounted and never add to it.
    int liveDefaultPool = 0;
};

// Mixed into every GL resource class alongside its interface. It holds the link and does the
// default-pool counting.
class GLResource {
protected:
    // Adds to the count only when the caller asks and the pool is Default. The destructor undoes
    // exactly what the constructor did, going by the stored m_counted.
    GLResource(std::shared_ptr<GLLink> link, ResourcePool pool, bool counted)
        : m_link(std::move(link)), m_counted(counted && pool == ResourcePool::Default)
    {
        if (m_counted)
            ++m_link->liveDefaultPool;
    }
    GLResource(const GLResource&) = delete;
    GLResource& operator=(const GLResource&) = delete;
    ~GLResource()
    {
        if (m_counted)
            --m_link->liveDefaultPool;
    }
    // False once the device has been destroyed. Every GL call in a resource is guarded by it,
    // because no context is meant to be used after that.
    bool DeviceAlive() const { return m_link->device != nullptr; }

    std::shared_ptr<GLLink> m_link;

private:
    bool m_counted;
};

// --- Buffers -------------------------------------------------------------------

// Memory kept beside the GL buffer: locks hand it out, unlocks copy the
// locked range over, and indexed draws check their indices in it.
class GLBufferMemory : public BufferBytes {
public:
    // If the device is already gone at creation, no GL buffer is made and m_name stays 0, so later
    // unlocks only fill the memory copy. Dynamic usage picks the dynamic GL hint; every other
    // usage gets the static one.
    GLBufferMemory(int length, std::uint32_t usage, bool alive) : BufferBytes(length, usage)
    {
        if (!alive)
            return;
        glCreateBuffers(1, &m_name);
        glNamedBufferData(m_name, length, nullptr, (usage & Usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    // The owning buffer's destructor calls this with the device's state. The name is zeroed either
    // way.
    void Destroy(bool alive)
    {
        if (alive && m_name)
            glDeleteBuffers(1, &m_name);
        m_name = 0;
    }
    // LockAllowed, from BufferBytes, judges the range, the flags and any earlier lock; if it
    // refuses, `data` is null. Size 0 means up to the end: a 100-byte buffer locked at 40 with
    // size 0 records 60 bytes from 40.
    HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags)
    {
        data = nullptr;
        if (!LockAllowed(offset, size, flags))
            return GFXERR_INVALIDCALL;
        m_locked = true;
        m_lockOffset = offset;
        m_lockSize = size == 0 ? Length() - offset : size;
        m_readOnly = (flags & LockFlags::ReadOnly) != 0;
        // Hands out the memory copy itself; the GL buffer changes only at Unlock.
        data = m_bytes.data() + offset;
        return S_OK;
    }
    HRESULT Unlock(bool alive)
    {
        // EndLock fails when nothing is locked.
        if (!EndLock())
            return GFXERR_INVALIDCALL;
        // Read-only locks and empty ranges upload nothing. Otherwise exactly the locked range is
        // copied, so bytes outside it keep the value of their last upload in the GL buffer.
        if (alive && m_name && !m_readOnly && m_lockSize > 0)
            glNamedBufferSubData(m_name, m_lockOffset, m_lockSize, m_bytes.data() + m_lockOffset);
        return S_OK;
    }
    GLuint Name() const { return m_name; }

private:
    GLuint m_name = 0;
    bool m_readOnly = false;
    int m_lockOffset = 0;
    int m_lockSize = 0;
};

// A vertex buffer counted against Reset when it is in the default pool. m_memory is public so the
// device can check draws against the memory copy and bind the GL name.
class GLVertexBuffer : public IVertexBuffer, public GLResource {
public:
    GLVertexBuffer(std::shared_ptr<GLLink> link, int length, std::uint32_t usage, std::uint32_t format,
                   ResourcePool pool)
        : GLResource(std::move(link), pool, true), m_memory(length, usage, DeviceAlive()), m_format(format),
          m_pool(pool)
    {
    }
    // Destroy needs to know whether the device is alive, because it deletes the GL buffer only
    // then.
    ~GLVertexBuffer() override { m_memory.Destroy(DeviceAlive()); }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLength() const override { return m_memory.Length(); }
    std::uint32_t GetUsage() const override { return m_memory.UsageFlags(); }
    std::uint32_t GetVertexFormat() const override { return m_format; }
    HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) override
    {
        return m_memory.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return m_memory.Unlock(DeviceAlive()); }

    GLBufferMemory m_memory;

private:
    std::uint32_t m_format;
    ResourcePool m_pool;
};

// Indices are always 16-bit, whatever format CreateIndexBuffer was given: GetFormat answers
// Index16, and indexed draws read unsigned shorts.
class GLIndexBuffer : public IIndexBuffer, public GLResource {
public:
    GLIndexBuffer(std::shared_ptr<GLLink> link, int length, std::uint32_t usage, ResourcePool pool)
        : GLResource(std::move(link), pool, true), m_memory(length, usage, DeviceAlive()), m_pool(pool)
    {
    }
    ~GLIndexBuffer() override { m_memory.Destroy(DeviceAlive()); }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLength() const override { return m_memory.Length(); }
    std::uint32_t GetUsage() const override { return m_memory.UsageFlags(); }
    PixelFormat GetFormat() const override { return PixelFormat::Index16; }
    HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) override
    {
        return m_memory.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return m_memory.Unlock(DeviceAlive()); }

    GLBufferMemory m_memory;

private:
    ResourcePool m_pool;
};

// --- Textures and surfaces ---------------------------------------------------------

class GLTexture;

// A level of a texture, or a surface of its own (back buffer, depth).
class GLSurface : public ISurface, public GLResource {
public:
    // A stand-alone surface: a renderbuffer of the given size and format in the default pool,
    // never counted against Reset. ApplyPresentation makes the back buffer and the automatic depth
    // surface this way.
    GLSurface(std::shared_ptr<GLLink> link, int width, int height, PixelFormat format, std::uint32_t usage)
        : GLResource(std::move(link), ResourcePool::Default, false)
    {
        m_desc = {format, ResourceType::Surface, usage, ResourcePool::Default, width, height};
        if (!DeviceAlive())
            return;
        glCreateRenderbuffers(1, &m_renderbuffer);
        glNamedRenderbufferStorage(m_renderbuffer, FormatFor(format).internal, width, height);
    }
    GLSurface(std::shared_ptr<GLLink> link, GLTexture* texture, int level, const SurfaceDesc& desc);
    ~GLSurface() override;

    ResourcePool GetPool() const override { return m_desc.pool; }
    HRESULT GetDesc(SurfaceDesc& desc) const override
    {
        desc = m_desc;
        return S_OK;
    }
    const SurfaceDesc& Desc() const { return m_desc; }
    // Decided by usage, not by format; Read, StretchRect and SetDepthStencilSurface rely on it.
    bool IsDepth() const { return (m_desc.usage & Usage::DepthStencil) != 0; }
    void Attach(GLuint framebuffer, GLenum attachment) const;

private:
    SurfaceDesc m_desc;
    GLuint m_renderbuffer = 0;
    GLTexture* m_texture = nullptr; // counted: a level keeps its texture alive
    // The level of m_texture this surface shows; it has no meaning for renderbuffer surfaces.
    int m_level = 0;
};

// Base of 2D and cube textures: the GL texture, the memory of managed
// levels (faces one after another), level sizes and locks.
class GLTextureStorage {
public:
    // Memory copies are kept only for textures that are neither render targets nor in the default
    // pool; without a copy, Lock refuses. Entries are face-major at face * levels + level, so face
    // 2, level 1 of a 3-level cube is entry 7. Level sizes halve and stop at 1: for a 256x64
    // texture, level 3 is 32x8 and level 7 is 2x1.
    GLTextureStorage(GLenum target, int width, int height, int levels, int faces, std::uint32_t usage,
                     PixelFormat format, ResourcePool pool, bool alive)
        : m_target(target), m_width(width), m_height(height), m_levels(levels), m_faces(faces), m_usage(usage),
          m_format(format), m_pool(pool)
    {
        const bool keepsMemory = !(usage & Usage::RenderTarget) && pool != ResourcePool::Default;
        for (int face = 0; face < faces; ++face) {
            for (int level = 0; level < levels; ++level) {
                Level entry;
                entry.width = std::max(1, width >> level);
                entry.height = std::max(1, height >> level);
                if (keepsMemory)
                    entry.texels.resize(static_cast<std::size_t>(entry.width) * entry.height *
                                        PixelFormatBytes(format));
                m_memory.push_back(std::move(entry));
            }
        }
        if (!alive)
            return;
        // glTextureStorage2D on a cube target allocates all six faces at once. The storage is
        // immutable, so sizes and level count are fixed here. Setting the base level to 0 matches
        // the initial m_appliedBase.
        glCreateTextures(target, 1, &m_name);
        glTextureStorage2D(m_name, levels, FormatFor(format).internal, width, height);
        glTextureParameteri(m_name, GL_TEXTURE_BASE_LEVEL, 0);
        glTextureParameteri(m_name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    }
    void Destroy(bool alive)
    {
        if (alive && m_name)
            glDeleteTextures(1, &m_name);
        m_name = 0;
    }

    // Works the level size out from the shifts again; a level outside 0..levels-1 fails.
    HRESULT Desc(int level, ResourceType type, SurfaceDesc& desc) const
    {
        if (level < 0 || level >= m_levels)
            return GFXERR_INVALIDCALL;
        desc = {m_format, type, m_usage, m_pool, std::max(1, m_width >> level), std::max(1, m_height >> level)};
        return S_OK;
    }
    // The lock flags are never read: every lock exposes the whole level, with rows packed tightly.
    // Locking a level again before it is unlocked fails.
    HRESULT Lock(int face, int level, LockedRect& locked)
    {
        Level* entry = At(face, level);
        if (!entry || entry->locked || entry->texels.empty())
            return GFXERR_INVALIDCALL;
        entry->locked = true;
        // Tight rows depend on GL_UNPACK_ALIGNMENT being 1, which Start sets: a 3-texel R5G6B5 row
        // is 6 bytes, not a multiple of 4.
        locked.pitch = entry->width * PixelFormatBytes(m_format);
        locked.bits = entry->texels.data();
        return S_OK;
    }
    // An unlock uploads the whole level, not only the rows that changed. Cube faces go through the
    // 3D call with the face as the layer, which is how direct state access addresses cube faces.
    HRESULT Unlock(int face, int level, bool alive)
    {
        Level* entry = At(face, level);
        if (!entry || !entry->locked)
            return GFXERR_INVALIDCALL;
        entry->locked = false;
        // With no device or no GL texture the unlock still succeeds, but only the memory copy
        // holds the texels.
        if (!alive || !m_name)
            return S_OK;
        const GLFormat gl = FormatFor(m_format);
        if (m_target == GL_TEXTURE_CUBE_MAP)
            glTextureSubImage3D(m_name, level, 0, 0, face, entry->width, entry->height, 1, gl.format, gl.type,
                                entry->texels.data());
        else
            glTextureSubImage2D(m_name, level, 0, 0, entry->width, entry->height, gl.format, gl.type,
                                entry->texels.data());
        return S_OK;
    }
    // ChangeLOD judges the request against the pool and level count. The new level reaches GL only
    // through ApplyBaseLevel at the next draw.
    int SetLOD(int level) { return ChangeLOD(m_lod, level, m_pool, m_levels); }
    // The most detailed level drawn: the texture's own, or a sampler's
    // larger one.
    void ApplyBaseLevel(int samplerLevel)
    {
        // Example: a 3-level texture with LOD 1, drawn by a sampler whose MaxMipLevel is 3: the
        // max gives 3 and the clamp gives 2. GL is called only when the result differs from the
        // last one sent.
        const int base = std::clamp(std::max(m_lod, samplerLevel), 0, m_levels - 1);
        if (base != m_appliedBase && m_name) {
            glTextureParameteri(m_name, GL_TEXTURE_BASE_LEVEL, base);
            m_appliedBase = base;
        }
    }
    // Levels from the one drawn down to the smallest.
    int LevelsInReach() const { return m_levels - m_appliedBase; }

    // Public so that the device can read names and targets when binding, and so the wrapper
    // classes can answer queries from these fields.
    GLenum m_target;
    GLuint m_name = 0;
    int m_width, m_height, m_levels, m_faces;
    std::uint32_t m_usage;
    PixelFormat m_format;
    ResourcePool m_pool;
    // The level the texture asks to draw from; only SetLOD changes it.
    int m_lod = 0;

private:
    // One face-level: its size, its texel copy (empty when no memory is kept) and whether it is
    // locked.
    struct Level {
        int width = 0, height = 0;
        std::vector<std::uint8_t> texels;
        bool locked = false;
    };
    // Returns null for a face or level out of range, which Lock and Unlock turn into
    // GFXERR_INVALIDCALL.
    Level* At(int face, int level)
    {
        if (face < 0 || face >= m_faces || level < 0 || level >= m_levels)
            return nullptr;
        return &m_memory[static_cast<std::size_t>(face * m_levels + level)];
    }
    std::vector<Level> m_memory;
    // The base level last given to GL, cached so ApplyBaseLevel calls GL only on a change.
    int m_appliedBase = 0;
};

class GLTexture : public ITexture, public GLResource {
public:
    // A single face, with one empty surface slot per level.
    GLTexture(std::shared_ptr<GLLink> link, int width, int height, int levels, std::uint32_t usage, PixelFormat format,
              ResourcePool pool)
        : GLResource(std::move(link), pool, true),
          m_storage(GL_TEXTURE_2D, width, height, levels, 1, usage, format, pool, DeviceAlive()),
          m_surfaces(static_cast<std::size_t>(levels), nullptr)
    {
    }
    ~GLTexture() override { m_storage.Destroy(DeviceAlive()); }
    ResourcePool GetPool() const override { return m_storage.m_pool; }
    int GetLevelCount() const override { return m_storage.m_levels; }
    int SetLOD(int level) override { return m_storage.SetLOD(level); }
    int GetLOD() const override { return m_storage.m_lod; }
    HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const override
    {
        return m_storage.Desc(level, ResourceType::Texture, desc);
    }
    // Texture levels live at face 0 of the storage; the flags are not used.
    HRESULT LockRect(int level, LockedRect& locked, std::uint32_t) override { return m_storage.Lock(0, level, locked); }
    HRESULT UnlockRect(int level) override { return m_storage.Unlock(0, level, DeviceAlive()); }
    // The first request for a level creates its surface and adopts it, since a new object's count
    // is already 1. Later requests, while that surface lives, take a new reference to the same
    // object.
    HRESULT GetSurfaceLevel(int level, GraphicsPtr<ISurface>& surface) override
    {
        surface.Reset();
        SurfaceDesc desc;
        if (FAILED(GetLevelDesc(level, desc)))
            return GFXERR_INVALIDCALL;
        // One surface per level while it lives, so comparing surfaces works.
        GLSurface*& cached = m_surfaces[static_cast<std::size_t>(level)];
        if (cached)
            surface = GraphicsPtr<ISurface>(cached);
        else
            surface = GraphicsPtr<ISurface>::Adopt(new GLSurface(m_link, this, level, desc));
        return S_OK;
    }
    // Called by a dying level surface. The slot is cleared only if it still holds that surface.
    void Forget(int level, GLSurface* surface)
    {
        if (m_surfaces[static_cast<std::size_t>(level)] == surface)
            m_surfaces[static_cast<std::size_t>(level)] = nullptr;
    }
    // Called from the level surface's constructor. The slots hold no reference; the surface keeps
    // the texture alive instead, so there is no reference cycle.
    void Remember(int level, GLSurface* surface) { m_surfaces[static_cast<std::size_t>(level)] = surface; }

    GLTextureStorage m_storage;

private:
    // The level surfaces alive right now, uncounted; each one clears its own slot when it dies.
    std::vector<GLSurface*> m_surfaces;
};

// Six faces in CubeFace order share one storage. The interface gives cube faces no surfaces, so a
// cube level is never a render target or a copy source here.
class GLCubeTexture : public ICubeTexture, public GLResource {
public:
    GLCubeTexture(std::shared_ptr<GLLink> link, int edge, int levels, std::uint32_t usage, PixelFormat format,
                  ResourcePool pool)
        : GLResource(std::move(link), pool, true),
          m_storage(GL_TEXTURE_CUBE_MAP, edge, edge, levels, 6, usage, format, pool, DeviceAlive())
    {
    }
    ~GLCubeTexture() override { m_storage.Destroy(DeviceAlive()); }
    ResourcePool GetPool() const override { return m_storage.m_pool; }
    int GetLevelCount() const override { return m_storage.m_levels; }
    int SetLOD(int level) override { return m_storage.SetLOD(level); }
    int GetLOD() const override { return m_storage.m_lod; }
    HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const override
    {
        return m_storage.Desc(level, ResourceType::CubeTexture, desc);
    }
    HRESULT LockRect(CubeFace face, int level, LockedRect& locked, std::uint32_t) override
    {
        // A CubeFace value doubles as the face index, 0 to 5.
        return m_storage.Lock(static_cast<int>(face), level, locked);
    }
    HRESULT UnlockRect(CubeFace face, int level) override
    {
        return m_storage.Unlock(static_cast<int>(face), level, DeviceAlive());
    }

    GLTextureStorage m_storage;
};

// A level surface takes the texture's description but reports itself as a surface. It is never
// counted, because the texture already is. It keeps a reference to its texture and registers in
// the texture's slot for its level.
GLSurface::GLSurface(std::shared_ptr<GLLink> link, GLTexture* texture, int level, const SurfaceDesc& desc)
    : GLResource(std::move(link), desc.pool, false), m_desc(desc), m_texture(texture), m_level(level)
{
    m_desc.type = ResourceType::Surface;
    m_texture->AddRef();
    m_texture->Remember(level, this);
}

// Forget has to run before Release, because Release may delete the texture. Level surfaces own no
// renderbuffer, so only stand-alone surfaces reach the delete.
GLSurface::~GLSurface()
{
    if (m_texture) {
        m_texture->Forget(m_level, this);
        m_texture->Release();
    }
    if (m_renderbuffer && DeviceAlive())
        glDeleteRenderbuffers(1, &m_renderbuffer);
}

// A level surface attaches its texture level and any other surface its renderbuffer, both to the
// framebuffer named, so the caller picks draw, read or copy.
void GLSurface::Attach(GLuint framebuffer, GLenum attachment) const
{
    if (m_texture)
        glNamedFramebufferTexture(framebuffer, attachment, m_texture->m_storage.m_name, m_level);
    else
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, m_renderbuffer);
}

// --- Programs ----------------------------------------------------------------------

class GLShaderProgram : public IShaderProgram, public GLResource {
public:
    // Programs never count against Reset: the pool given is Managed and counting is off.
    GLShaderProgram(std::shared_ptr<GLLink> link, GLuint program)
        : GLResource(std::move(link), ResourcePool::Managed, false), m_program(program)
    {
        // When the program has TargetSize, PrepareDraw fills it at each draw with the target's
        // width, height and their reciprocals.
        m_targetSize = glGetUniformLocation(program, "TargetSize");
    }
    ~GLShaderProgram() override
    {
        if (DeviceAlive())
            glDeleteProgram(m_program);
    }
    // The uniform setters skip GL for an unknown name (location -1) or a dead device. Values go
    // straight to the program without binding it. Matrices are sent as stored, not transposed.
    void SetUniformMatrix(const std::string& name, const Matrix4& value) override
    {
        if (GLint at = Location(name); at >= 0 && DeviceAlive())
            glProgramUniformMatrix4fv(m_program, at, 1, GL_FALSE, &value.m[0][0]);
    }
    void SetUniformVector(const std::string& name, const Vec4& value) override
    {
        if (GLint at = Location(name); at >= 0 && DeviceAlive())
            glProgramUniform4f(m_program, at, value.x, value.y, value.z, value.w);
    }
    void SetUniformFloat(const std::string& name, float value) override
    {
        if (GLint at = Location(name); at >= 0 && DeviceAlive())
            glProgramUniform1f(m_program, at, value);
    }
    void SetUniformSampler(const std::string& name, int stage) override
    {
        if (GLint at = Location(name); at >= 0 && DeviceAlive())
            glProgramUniform1i(m_program, at, stage);
    }
    GLuint Program() const { return m_program; }
    GLint TargetSizeLocation() const { return m_targetSize; }

private:
    // Every lookup is cached, misses included, so a name the program lacks is queried only once.
    // Once the device is gone no lookup is made, and -1 is cached.
    GLint Location(const std::string& name)
    {
        auto found = m_locations.find(name);
        if (found != m_locations.end())
            return found->second;
        const GLint at = DeviceAlive() ? glGetUniformLocation(m_program, name.c_str()) : -1;
        m_locations.emplace(name, at);
        return at;
    }

    GLuint m_program;
    GLint m_targetSize = -1;
    std::unordered_map<std::string, GLint> m_locations;
};

// Uniform locations of the fixed-function program.
struct FixedUniforms {
    GLint screenSpace, targetSize, worldView, projection, normalMatrix;
    GLint lighting, normalize, specularEnable, colorVertex, vertexColors, ambient;
    GLint materialDiffuse, materialAmbient, materialSpecular, materialEmissive, materialPower, materialSources;
    GLint lightCount, lightPosition, lightDirection, lightDiffuse, lightSpecular, lightAmbient, lightAttenuation,
        lightSpot;
    GLint fogMode, fogParameters, fogColor;
    GLint textures, stageCount, colorStage, alphaStage, textureFactor, addSpecular, alphaFunc, alphaRef;

    // Looks each location up once per program. A name the program does not use gets -1, and GL
    // ignores uploads to -1, so UploadFixedUniforms can send every value to every variant.
    void Find(GLuint p)
    {
        auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
        screenSpace = at("uScreenSpace");
        targetSize = at("uTargetSize");
        worldView = at("uWorldView");
        projection = at("uProjection");
        normalMatrix = at("uNormalMatrix");
        lighting = at("uLighting");
        normalize = at("uNormalize");
        specularEnable = at("uSpecularEnable");
        colorVertex = at("uColorVertex");
        vertexColors = at("uVertexColors");
        ambient = at("uAmbient");
        materialDiffuse = at("uMaterialDiffuse");
        materialAmbient = at("uMaterialAmbient");
        materialSpecular = at("uMaterialSpecular");
        materialEmissive = at("uMaterialEmissive");
        materialPower = at("uMaterialPower");
        materialSources = at("uMaterialSources");
        lightCount = at("uLightCount");
        lightPosition = at("uLightPosition");
        lightDirection = at("uLightDirection");
        lightDiffuse = at("uLightDiffuse");
        lightSpecular = at("uLightSpecular");
        lightAmbient = at("uLightAmbient");
        lightAttenuation = at("uLightAttenuation");
        lightSpot = at("uLightSpot");
        fogMode = at("uFogMode");
        fogParameters = at("uFogParameters");
        fogColor = at("uFogColor");
        textures = at("uTexture");
        stageCount = at("uStageCount");
        colorStage = at("uColorStage");
        alphaStage = at("uAlphaStage");
        textureFactor = at("uTextureFactor");
        addSpecular = at("uAddSpecular");
        alphaFunc = at("uAlphaFunc");
        alphaRef = at("uAlphaRef");
    }
};

// What shapes the fixed-function fragment program's code for a state:
// everything else it reads is a value. The vertex program stays the general
// one: built for each state, the compiler may order its arithmetic
// otherwise, and a vertex a rounding away moves an edge by a pixel.
struct FixedKey {
    // fog holds only 0 or 1, so states that differ only in fog mode share one program and the mode
    // goes as a uniform. alphaFunc is 0 when the alpha test is off.
    std::int32_t addSpecular = 0, fog = 0, alphaFunc = 0, stageCount = 0;
    // Per stage: colour operation, arguments, texture coordinate set; alpha
    // operation, arguments, whether a 2D texture is bound.
    std::int32_t stages[kTextureStageCount][8] = {};

    // Byte equality is sound only because the assert below proves there is no padding, and because
    // CurrentFixedKey leaves the rows past stageCount at zero, so equal states give equal bytes.
    bool operator==(const FixedKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
// Padding bytes would hold indeterminate values that memcmp and the byte hash would read; this
// stops the build if a field change ever brings padding in.
static_assert(std::has_unique_object_representations_v<FixedKey>);

struct FixedKeyHash {
    std::size_t operator()(const FixedKey& key) const
    {
        // FNV-1a over the fields.
        std::uint64_t hash = 1469598103934665603ull;
        // Runs over every byte of the key, including the unused stage rows, which are zero.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
        for (std::size_t i = 0; i < sizeof key; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return static_cast<std::size_t>(hash);
    }
};

// The constants a specialised fixed-function fragment program is compiled with.
std::string SpecialisedPrefix(const FixedKey& k)
{
    // The prefix goes only before the fragment code, so the vertex program keeps reading its
    // uniforms. Specular adding, fog and the alpha function become constants, and the stages
    // become one macro of unrolled calls.
    std::string text = "#define SPECIALISED 1\n";
    char line[256];
    std::snprintf(line, sizeof line,
                  "const bool uAddSpecular = %s;\nconst int uFogMode = %d;\nconst int uAlphaFunc = %d;\n",
                  k.addSpecular ? "true" : "false", k.fog, k.alphaFunc);
    text += line;
    // Example: one stage with colour Modulate (4) of Texture (2) and Diffuse (0) on coordinate set
    // 0, and alpha SelectArg1 (2) of Texture and Current (1) with a 2D texture, gives " current =
    // Stage(0, ivec4(4, 2, 0, 0), ivec4(2, 2, 1, 1), current);". With no stages the macro is
    // empty.
    text += "#define RUN_STAGES";
    for (int i = 0; i < k.stageCount; ++i) {
        const std::int32_t* st = k.stages[i];
        std::snprintf(line, sizeof line, " current = Stage(%d, ivec4(%d, %d, %d, %d), ivec4(%d, %d, %d, %d), current);",
                      i, st[0], st[1], st[2], st[3], st[4], st[5], st[6], st[7]);
        text += line;
    }
    text += "\n";
    return text;
}

// A linked fixed-function program and where its uniforms are.
struct FixedProgram {
    // A program is added only after it has linked, so this is never 0 in m_fixedPrograms.
    GLuint program = 0;
    FixedUniforms uniforms{};
};

// --- The device ----------------------------------------------------------------------

class GLDevice : public GraphicsDeviceBase {
public:
    // Registering in the link now lets resources created from here on make their GL calls. The
    // device's own GL objects are made in Start, not here.
    GLDevice(SDL_Window* native, const DeviceCaps& caps, const PresentParameters& parameters)
        : GraphicsDeviceBase(caps, parameters), m_link(std::make_shared<GLLink>()), m_native(native)
    {
        m_link->device = this;
    }

    ~GLDevice() override
    {
        // Bindings and the device's own surfaces are released first, while the link still names
        // the device, so anything they free still deletes its GL objects. Clearing the link last
        // makes resources released afterwards leave GL alone.
        UnbindAll();
        m_backBuffer.Reset();
        m_depthSurface.Reset();
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteBuffers(1, &m_userBuffer);
        glDeleteFramebuffers(1, &m_drawFramebuffer);
        glDeleteFramebuffers(1, &m_readFramebuffer);
        glDeleteFramebuffers(1, &m_copyFramebuffer);
        glDeleteSamplers(kTextureStageCount, m_samplers);
        glUseProgram(0);
        for (const FixedProgram& fixed : m_fixedPrograms)
            glDeleteProgram(fixed.program);
        m_link->device = nullptr;
    }

    // Has to run once, right after construction, with the context current. On failure it fills
    // `why`, and CreateDevice then discards the device.
    HRESULT Start(std::string& why)
    {
        glCreateVertexArrays(1, &m_vao);
        // Core GL draws nothing without a vertex array. This one stays bound for the device's
        // whole life, and SetAttributes rewrites its contents at each draw.
        glBindVertexArray(m_vao);
        glCreateBuffers(1, &m_userBuffer);
        glCreateFramebuffers(1, &m_drawFramebuffer);
        glCreateFramebuffers(1, &m_readFramebuffer);
        glCreateFramebuffers(1, &m_copyFramebuffer);
        glCreateSamplers(kTextureStageCount, m_samplers);
        // The sampler objects stay bound to units 0..7 for good; ApplySamplers only changes their
        // parameters.
        for (int i = 0; i < kTextureStageCount; ++i)
            glBindSampler(static_cast<GLuint>(i), m_samplers[i]);
        // The interface's conventions: depth 0..1, and row 0 of every
        // target at the top (y up in clip space still points up the image).
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::string errors;
        // The general program becomes entry 0 of m_fixedPrograms, the fallback for every state.
        const GLuint general = LinkProgram(kGLFixedVertexShader, kGLFixedFragmentShader, errors);
        if (!general) {
            why = "the fixed-function program does not compile: " + errors;
            return E_FAIL;
        }
        AddFixedProgram(general);
        // Presentation is set up before the initial state so that BindTargets has a back buffer to
        // attach.
        if (HRESULT hr = ApplyPresentation(); FAILED(hr)) {
            why = "the presentation parameters are not usable";
            return hr;
        }
        ApplyInitialState();
        // CreateDevice drained older errors, so any error found here came from starting.
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            char text[64];
            std::snprintf(text, sizeof text, "GL error 0x%X while starting", error);
            why = text;
            return E_FAIL;
        }
        return S_OK;
    }

    // Reads colour surfaces of this device only. With BGRA and 8_8_8_8_REV, each 32-bit word comes
    // out as 0xAARRGGBB on either byte order. Rows come up from GL's y 0, which under upper-left
    // clip control is the target's row 0.
    HRESULT Read(ISurface* surface, SurfacePixels& pixels)
    {
        auto* glSurface = dynamic_cast<GLSurface*>(surface);
        if (!glSurface || glSurface->IsDepth())
            return GFXERR_INVALIDCALL;
        const SurfaceDesc& desc = glSurface->Desc();
        glSurface->Attach(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        pixels.width = desc.width;
        pixels.height = desc.height;
        pixels.argb.assign(static_cast<std::size_t>(desc.width) * desc.height, 0);
        glReadPixels(0, 0, desc.width, desc.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.argb.data());
        // Puts back the default read binding. Present and StretchRect read through the named
        // framebuffer without binding it.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
    }

    // --- IGraphicsDevice ---

    HRESULT TestCooperativeLevel() override
    {
        // A minimised window counts as lost. After it is restored the device answers not-reset
        // until Reset sets m_cooperation back to Ok.
        if (SDL_GetWindowFlags(m_native) & SDL_WINDOW_MINIMIZED) {
            m_cooperation = Cooperation::Lost;
            return GFXERR_DEVICELOST;
        }
        if (m_cooperation != Cooperation::Ok) {
            m_cooperation = Cooperation::NotReset;
            return GFXERR_DEVICENOTRESET;
        }
        return S_OK;
    }

    HRESULT Reset(PresentParameters& parameters) override
    {
        // Refused while the device is still lost. A zero size or an Unknown format passes this
        // check, and ApplyPresentation fills them in.
        if (TestCooperativeLevel() == GFXERR_DEVICELOST)
            return GFXERR_DEVICELOST;
        if (parameters.backBufferWidth < 0 || parameters.backBufferHeight < 0 ||
            (parameters.backBufferFormat != PixelFormat::Unknown && !IsColorFormat(parameters.backBufferFormat)))
            return GFXERR_INVALIDCALL;
        // Bindings are dropped before CheckResettable looks at the count of live default-pool
        // resources.
        UnbindAll();
        if (HRESULT hr = CheckResettable(m_link->liveDefaultPool); FAILED(hr))
            return hr;
        // If presentation fails, the previous parameters are applied again so the device keeps
        // working surfaces, and it stays not-reset.
        const PresentParameters previous = m_parameters;
        m_parameters = parameters;
        m_renderTarget.Reset();
        m_depthTarget.Reset();
        if (HRESULT hr = ApplyPresentation(); FAILED(hr)) {
            m_parameters = previous;
            ApplyPresentation();
            m_cooperation = Cooperation::NotReset;
            return hr;
        }
        // The caller gets the parameters as applied: the size taken from the window, the default
        // format, D16 depth.
        parameters = m_parameters;
        ApplyInitialState();
        m_inScene = false;
        m_cooperation = Cooperation::Ok;
        return S_OK;
    }

    // Nothing is evicted: managed textures keep both their memory copies and their GL storage.
    HRESULT EvictManagedResources() override { return S_OK; }

    HRESULT Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) override
    {
        // A depth clear without a depth target fails before anything in GL is touched.
        if ((flags & ClearFlags::ZBuffer) && !m_depthTarget)
            return GFXERR_INVALIDCALL;
        CallTimer timer("clear");
        BindTargets();
        timer.Call().targetWidth = m_targetWidth;
        timer.Call().targetHeight = m_targetHeight;
        GLbitfield mask = 0;
        // The scissor never limits a clear.
        glDisable(GL_SCISSOR_TEST);
        if (flags & ClearFlags::Target) {
            float rgba[4];
            ColorToFloats(color, rgba);
            // ColorWriteEnable must not stop a colour clear, so all four channels are opened.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & ClearFlags::ZBuffer) {
            // The depth write state must not stop a depth clear.
            glDepthMask(GL_TRUE);
            // Depth is clamped to 0..1, so 1.5 clears to 1.
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & ClearFlags::Stencil) {
            glClearStencil(static_cast<GLint>(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask)
            glClear(mask);
        // The clear changed the scissor, colour mask and depth mask behind the recorded render
        // states, so the next draw applies them all again.
        m_rasterDirty = true;
        return S_OK;
    }

    HRESULT Present() override
    {
        // A lost device presents nothing, and a present inside a scene is refused.
        if (m_cooperation != Cooperation::Ok)
            return GFXERR_DEVICELOST;
        if (m_inScene)
            return GFXERR_INVALIDCALL;
        CallTimer timer("present");
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(m_native, &width, &height);
        const SurfaceDesc& desc = BackBuffer()->Desc();
        BackBuffer()->Attach(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The window's row 0 is at the bottom.
        const bool scaled = width != desc.width || height != desc.height;
        // Source rows 0..height land from `height` down to 0, which flips the image. Example: a
        // 640x480 back buffer on a 1280x960 drawable is stretched with linear filtering; equal
        // sizes copy with nearest.
        glBlitNamedFramebuffer(m_readFramebuffer, 0, 0, 0, desc.width, desc.height, 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
        SDL_GL_SwapWindow(m_native);
        // The blit changed scissor and colour mask state, so the next draw applies the raster
        // state again.
        m_rasterDirty = true;
        return S_OK;
    }

    HRESULT SetTransform(TransformState state, const Matrix4& matrix) override
    {
        // GraphicsDeviceBase validates and records the value. On success, this override only marks
        // which cached GL state the next draw must rebuild.
        return Dirtying(GraphicsDeviceBase::SetTransform(state, matrix), m_fixedDirty);
    }
    HRESULT SetRenderState(RenderState state, std::uint32_t value) override
    {
        // Render states feed both the raster state and the fixed-function key and uniforms, so
        // both are marked.
        const HRESULT hr = GraphicsDeviceBase::SetRenderState(state, value);
        Dirtying(hr, m_rasterDirty);
        return Dirtying(hr, m_fixedDirty);
    }
    HRESULT SetScissorRect(const Rect* rect) override
    {
        return Dirtying(GraphicsDeviceBase::SetScissorRect(rect), m_rasterDirty);
    }
    HRESULT SetTextureStageState(int stage, StageState state, std::uint32_t value) override
    {
        return Dirtying(GraphicsDeviceBase::SetTextureStageState(stage, state, value), m_fixedDirty);
    }
    HRESULT SetSamplerState(int sampler, SamplerState state, std::uint32_t value) override
    {
        const HRESULT hr = GraphicsDeviceBase::SetSamplerState(sampler, state, value);
        // At the next draw, only this sampler's parameters are rewritten.
        if (SUCCEEDED(hr))
            m_samplerDirty[sampler] = true;
        return hr;
    }
    HRESULT SetMaterial(const Material& material) override
    {
        return Dirtying(GraphicsDeviceBase::SetMaterial(material), m_fixedDirty);
    }
    HRESULT SetLight(int index, const Light& light) override
    {
        return Dirtying(GraphicsDeviceBase::SetLight(index, light), m_fixedDirty);
    }
    HRESULT LightEnable(int index, bool enable) override
    {
        return Dirtying(GraphicsDeviceBase::LightEnable(index, enable), m_fixedDirty);
    }

    HRESULT SetTexture(int stage, IBaseTexture* texture) override
    {
        // Only this backend's textures may be bound, because drawing casts to them; null unbinds.
        if (texture && !dynamic_cast<GLTexture*>(texture) && !dynamic_cast<GLCubeTexture*>(texture))
            return GFXERR_INVALIDCALL;
        return Dirtying(GraphicsDeviceBase::SetTexture(stage, texture), m_fixedDirty);
    }
    HRESULT SetVertexFormat(std::uint32_t format) override
    {
        // Format 0 is accepted; any other format must have a known stride.
        if (format != 0 && VertexFormatStride(format) == 0)
            return GFXERR_INVALIDCALL;
        m_vertexFormat = format;
        m_fixedDirty = true;
        return S_OK;
    }
    HRESULT SetStreamSource(int stream, IVertexBuffer* buffer, int offset, int stride) override
    {
        // Only stream 0 exists. A bound buffer needs a nonzero stride; null unbinds.
        if (stream != 0 || offset < 0 || stride < 0 || (buffer && stride == 0))
            return GFXERR_INVALIDCALL;
        if (buffer && !dynamic_cast<GLVertexBuffer*>(buffer))
            return GFXERR_INVALIDCALL;
        // The device holds its own reference for as long as the buffer is bound.
        m_stream = GraphicsPtr<IVertexBuffer>(buffer);
        m_streamOffset = offset;
        m_streamStride = stride;
        return S_OK;
    }
    HRESULT SetIndices(IIndexBuffer* buffer) override
    {
        if (buffer && !dynamic_cast<GLIndexBuffer*>(buffer))
            return GFXERR_INVALIDCALL;
        m_indices = GraphicsPtr<IIndexBuffer>(buffer);
        return S_OK;
    }
    HRESULT SetShaderProgram(IShaderProgram* program) override
    {
        if (program && !dynamic_cast<GLShaderProgram*>(program))
            return GFXERR_INVALIDCALL;
        m_program = GraphicsPtr<IShaderProgram>(program);
        return S_OK;
    }

    HRESULT DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices, int startIndex,
                                 int primitiveCount) override
    {
        // The static casts depend on the setters having accepted only this backend's buffers.
        auto* vertices = static_cast<GLVertexBuffer*>(m_stream.Get());
        auto* indices = static_cast<GLIndexBuffer*>(m_indices.Get());
        const int indexCount = PrimitiveVertexCount(type, primitiveCount);
        // GL would read outside the buffer where the original API is only
        // undefined, hence the index checks.
        if (!IndexedDrawValid(vertices ? &vertices->m_memory : nullptr, indices ? &indices->m_memory : nullptr,
                              indexCount, baseVertex, minIndex, numVertices, startIndex))
            return GFXERR_INVALIDCALL;
        // On a lost device a valid draw reports success but draws nothing.
        if (m_cooperation != Cooperation::Ok)
            return S_OK;
        CallTimer timer("draw");
        PrepareDraw(vertices->m_memory.Name(), static_cast<std::size_t>(m_streamOffset));
        Note(timer, primitiveCount);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_memory.Name());
        // Indices are 16-bit, so the byte offset is twice startIndex: startIndex 30 starts 60
        // bytes in. GL adds baseVertex to each index it reads.
        glDrawElementsBaseVertex(PrimitiveMode(type), indexCount, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * 2),
                                 baseVertex);
        return S_OK;
    }

    HRESULT DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) override
    {
        auto* vertices = static_cast<GLVertexBuffer*>(m_stream.Get());
        const int count = PrimitiveVertexCount(type, primitiveCount);
        if (!DrawValid(vertices ? &vertices->m_memory : nullptr, startVertex, count))
            return GFXERR_INVALIDCALL;
        if (m_cooperation != Cooperation::Ok)
            return S_OK;
        CallTimer timer("draw");
        PrepareDraw(vertices->m_memory.Name(), static_cast<std::size_t>(m_streamOffset));
        Note(timer, primitiveCount);
        // startVertex counts from the stream offset, which PrepareDraw passed as the attribute
        // base.
        glDrawArrays(PrimitiveMode(type), startVertex, count);
        return S_OK;
    }

    HRESULT DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, int stride) override
    {
        const int count = PrimitiveVertexCount(type, primitiveCount);
        // Needs an open scene, and the stride must equal that of the current vertex format, for
        // example 28 for ScreenVertex::Format.
        if (!m_inScene || !vertices || count == 0 || stride != VertexFormatStride(m_vertexFormat))
            return GFXERR_INVALIDCALL;
        // Drawing from user memory leaves no stream bound.
        m_stream.Reset();
        m_streamOffset = 0;
        // This stride exists only for SetAttributes during this call; it goes back to 0 on both
        // exits.
        m_streamStride = stride;
        if (m_cooperation != Cooperation::Ok) {
            m_streamStride = 0;
            return S_OK;
        }
        // Example: a list of 2 triangles of screen vertices is 6 x 28 = 168 bytes.
        const auto bytes = static_cast<GLsizeiptr>(count) * stride;
        CallTimer timer("draw");
        const GLintptr at = StreamUserVertices(vertices, bytes);
        PrepareDraw(m_userBuffer, static_cast<std::size_t>(at));
        Note(timer, primitiveCount);
        glDrawArrays(PrimitiveMode(type), 0, count);
        m_streamStride = 0;
        return S_OK;
    }

    HRESULT CreateVertexBuffer(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool,
                               GraphicsPtr<IVertexBuffer>& buffer) override
    {
        buffer.Reset();
        if (!VertexBufferRequestValid(length, usage, format, pool))
            return GFXERR_INVALIDCALL;
        // Adopted, because a new object's count already starts at 1.
        buffer = GraphicsPtr<IVertexBuffer>::Adopt(new GLVertexBuffer(m_link, length, usage, format, pool));
        return S_OK;
    }
    HRESULT CreateIndexBuffer(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              GraphicsPtr<IIndexBuffer>& buffer) override
    {
        buffer.Reset();
        if (!IndexBufferRequestValid(length, usage, format, pool))
            return GFXERR_INVALIDCALL;
        buffer = GraphicsPtr<IIndexBuffer>::Adopt(new GLIndexBuffer(m_link, length, usage, pool));
        return S_OK;
    }
    HRESULT CreateTexture(int width, int height, int levels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                          GraphicsPtr<ITexture>& texture) override
    {
        texture.Reset();
        int fullChain = 0;
        // With levels 0, the validator gives the length of the full chain, which becomes the level
        // count.
        if (!TextureRequestValid(m_caps, width, height, levels, usage, format, pool, fullChain))
            return GFXERR_INVALIDCALL;
        texture = GraphicsPtr<ITexture>::Adopt(
            new GLTexture(m_link, width, height, levels == 0 ? fullChain : levels, usage, format, pool));
        return S_OK;
    }
    HRESULT CreateCubeTexture(int edge, int levels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              GraphicsPtr<ICubeTexture>& texture) override
    {
        texture.Reset();
        int fullChain = 0;
        if (!CubeTextureRequestValid(m_caps, edge, levels, usage, format, fullChain))
            return GFXERR_INVALIDCALL;
        texture = GraphicsPtr<ICubeTexture>::Adopt(
            new GLCubeTexture(m_link, edge, levels == 0 ? fullChain : levels, usage, format, pool));
        return S_OK;
    }
    HRESULT CreateShaderProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                GraphicsPtr<IShaderProgram>& program, std::string& errors) override
    {
        program.Reset();
        // On failure no program object exists, and `errors` holds the compile or link reasons.
        const GLuint name = LinkProgram(vertexCode.c_str(), fragmentCode.c_str(), errors);
        if (!name)
            return E_FAIL;
        program = GraphicsPtr<IShaderProgram>::Adopt(new GLShaderProgram(m_link, name));
        return S_OK;
    }

    HRESULT GetRenderTarget(int index, GraphicsPtr<ISurface>& surface) override
    {
        surface.Reset();
        // Only target 0 exists; when none is set the call fails and `surface` stays null.
        if (index != 0)
            return GFXERR_INVALIDCALL;
        surface = m_renderTarget;
        return surface ? S_OK : GFXERR_NOTAVAILABLE;
    }
    HRESULT SetRenderTarget(int index, ISurface* surface) override
    {
        auto* target = dynamic_cast<GLSurface*>(surface);
        // Accepts only this backend's render-target surfaces; null is refused.
        if (index != 0 || !target || !(target->Desc().usage & Usage::RenderTarget))
            return GFXERR_INVALIDCALL;
        m_renderTarget = GraphicsPtr<ISurface>(surface);
        m_targetsDirty = true;
        return S_OK;
    }
    HRESULT GetDepthStencilSurface(GraphicsPtr<ISurface>& surface) override
    {
        surface = m_depthTarget;
        return surface ? S_OK : GFXERR_NOTAVAILABLE;
    }
    HRESULT SetDepthStencilSurface(ISurface* surface) override
    {
        auto* depth = dynamic_cast<GLSurface*>(surface);
        // Null is accepted and detaches depth; BindTargets then attaches renderbuffer 0 at the
        // depth point.
        if (surface && (!depth || !depth->IsDepth()))
            return GFXERR_INVALIDCALL;
        m_depthTarget = GraphicsPtr<ISurface>(surface);
        m_targetsDirty = true;
        return S_OK;
    }

    HRESULT StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination, const Rect* destinationRect,
                        std::uint32_t filter) override
    {
        auto* from = dynamic_cast<GLSurface*>(source);
        auto* to = dynamic_cast<GLSurface*>(destination);
        if (!from || !to || from == to || !(to->Desc().usage & Usage::RenderTarget) || from->IsDepth())
            return GFXERR_INVALIDCALL;
        Rect a, b;
        // CopyRects resolves null rectangles to whole surfaces and checks them against both sizes.
        if (!CopyRects(from->Desc(), to->Desc(), sourceRect, destinationRect, a, b))
            return GFXERR_INVALIDCALL;
        if (m_cooperation != Cooperation::Ok)
            return S_OK;
        CallTimer timer("copy");
        timer.Call().targetWidth = to->Desc().width;
        timer.Call().targetHeight = to->Desc().height;
        // Both surfaces keep row 0 at the top, so rectangles carry over as they are.
        from->Attach(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(m_readFramebuffer, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The current render target is already attached to the draw framebuffer, so a copy into it
        // goes there. Any other destination goes to the copy framebuffer instead, because
        // BindTargets assumes the draw framebuffer's attachments still stand while m_targetsDirty
        // is clear. Point and None copy with nearest, any other filter with linear.
        if (to == m_renderTarget.Get()) {
            BindTargets();
            glBlitNamedFramebuffer(m_readFramebuffer, m_drawFramebuffer, a.left, a.top, a.right, a.bottom, b.left,
                                   b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                                   filter == TextureFilter::Point || filter == TextureFilter::None ? GL_NEAREST
                                                                                                   : GL_LINEAR);
        } else {
            to->Attach(m_copyFramebuffer, GL_COLOR_ATTACHMENT0);
            glBlitNamedFramebuffer(m_readFramebuffer, m_copyFramebuffer, a.left, a.top, a.right, a.bottom, b.left,
                                   b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                                   filter == TextureFilter::Point || filter == TextureFilter::None ? GL_NEAREST
                                                                                                   : GL_LINEAR);
        }
        // Scissor and colour mask were changed here, so the next draw reapplies the raster state.
        m_rasterDirty = true;
        return S_OK;
    }

private:
    // Passes `hr` on, marking `dirty` when the call took.
    static HRESULT Dirtying(HRESULT hr, bool& dirty)
    {
        if (SUCCEEDED(hr))
            dirty = true;
        return hr;
    }
    // Only while timing is on. For fixed-function draws each stage appears as one group, for
    // example "4(2,0)/2(2,1)t " for Modulate of Texture and Diffuse with a 2D texture bound,
    // followed by "fog1 specular alpha0".
    void Note(CallTimer& timer, int primitives) const
    {
        if (!g_callTiming)
            return;
        GLTimedCall& call = timer.Call();
        if (!m_program) {
            const FixedKey k = CurrentFixedKey();
            char part[64];
            for (int i = 0; i < k.stageCount; ++i) {
                const std::int32_t* st = k.stages[i];
                std::snprintf(part, sizeof part, "%d(%d,%d)/%d(%d,%d)%s ", st[0], st[1], st[2], st[4], st[5], st[6],
                              st[7] ? "t" : "");
                call.fixedState += part;
            }
            std::snprintf(part, sizeof part, "fog%d%s alpha%d", k.fog, k.addSpecular ? " specular" : "", k.alphaFunc);
            call.fixedState += part;
        }
        call.primitives = primitives;
        call.targetWidth = m_targetWidth;
        call.targetHeight = m_targetHeight;
        call.effectProgram = m_program.Get() != nullptr;
        call.screenSpace = (m_vertexFormat & VertexFormat::PositionRhw) != 0;
    }
    // The back buffer is always a GLSurface made by ApplyPresentation.
    GLSurface* BackBuffer() const { return static_cast<GLSurface*>(m_backBuffer.Get()); }

    // Makes the swap chain's surfaces for the parameters and puts the window
    // in the asked mode.
    HRESULT ApplyPresentation()
    {
        PresentParameters& p = m_parameters;
        // Unknown becomes X8R8G8B8. Every choice is written back into m_parameters, which Reset
        // returns to its caller.
        if (p.backBufferFormat == PixelFormat::Unknown)
            p.backBufferFormat = PixelFormat::X8R8G8B8;
        if (!IsColorFormat(p.backBufferFormat))
            return GFXERR_INVALIDCALL;
        // GL would make an empty surface of a size it cannot hold, and every
        // frame after would be lost without a word.
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
        if (p.backBufferWidth > maxSize || p.backBufferHeight > maxSize)
            return GFXERR_INVALIDCALL;
        if (p.windowed) {
            SDL_SetWindowFullscreen(m_native, 0);
        } else {
            // Full screen is entered before the size is read, so a zero size takes the drawable
            // size of the new mode.
            EnterFullScreen(m_native, p.backBufferWidth, p.backBufferHeight, p.refreshRate);
        }
        if (p.backBufferWidth == 0 || p.backBufferHeight == 0) {
            int width = 0, height = 0;
            SDL_GL_GetDrawableSize(m_native, &width, &height);
            // At least 1x1: a 0x0 drawable gives a 1x1 back buffer.
            p.backBufferWidth = std::max(1, width);
            p.backBufferHeight = std::max(1, height);
        }
        // Frames go out as soon as they are drawn unless a wait is asked for.
        SDL_GL_SetSwapInterval(p.presentationInterval == PresentInterval::Immediate ? 0 : 1);
        // Replacing the pointer releases the previous back buffer. Nothing draws to the window
        // directly; Present copies this surface into it.
        m_backBuffer = GraphicsPtr<ISurface>::Adopt(
            new GLSurface(m_link, p.backBufferWidth, p.backBufferHeight, p.backBufferFormat, Usage::RenderTarget));
        m_depthSurface.Reset();
        if (p.enableAutoDepthStencil) {
            // Every depth format the renderer asks for is served as 16 bits.
            p.autoDepthStencilFormat = PixelFormat::D16;
            m_depthSurface = GraphicsPtr<ISurface>::Adopt(
                new GLSurface(m_link, p.backBufferWidth, p.backBufferHeight, PixelFormat::D16, Usage::DepthStencil));
        }
        // Both targets go back to the swap chain's own surfaces.
        m_renderTarget = m_backBuffer;
        m_depthTarget = m_depthSurface;
        m_targetsDirty = true;
        return S_OK;
    }

    void ApplyInitialState()
    {
        // ResetDeviceState, from GraphicsDeviceBase, restores the recorded states, and every piece
        // of cached GL state is marked for rebuilding.
        ResetDeviceState();
        for (bool& dirty : m_samplerDirty)
            dirty = true;
        m_rasterDirty = true;
        m_fixedDirty = true;
    }

    void UnbindAll()
    {
        // ReleaseBindings comes from GraphicsDeviceBase. Marking the targets dirty makes the next
        // bind attach them again.
        ReleaseBindings();
        m_targetsDirty = true;
    }

    void BindTargets()
    {
        // When nothing has changed, only the framebuffer binding is renewed.
        if (!m_targetsDirty) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
            return;
        }
        m_targetsDirty = false;
        auto* color = static_cast<GLSurface*>(m_renderTarget.Get());
        auto* depth = static_cast<GLSurface*>(m_depthTarget.Get());
        color->Attach(m_drawFramebuffer, GL_COLOR_ATTACHMENT0);
        if (depth)
            depth->Attach(m_drawFramebuffer, GL_DEPTH_ATTACHMENT);
        else
            glNamedFramebufferRenderbuffer(m_drawFramebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glNamedFramebufferDrawBuffer(m_drawFramebuffer, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
        m_targetWidth = color->Desc().width;
        m_targetHeight = color->Desc().height;
        // A depth surface larger than the target is allowed; GL draws into
        // the overlap, which is the whole target.
        glViewport(0, 0, m_targetWidth, m_targetHeight);
        // The target size feeds uTargetSize, so the fixed-function uniforms must be sent again.
        m_fixedDirty = true;
    }

    // Rebuilt in full from the recorded render states each time m_rasterDirty is set.
    void ApplyRasterState()
    {
        const auto rs = [this](RenderState state) { return m_renderStates[static_cast<int>(state)]; };
        if (rs(RenderState::ZEnable))
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(rs(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        glDepthFunc(CompareFunction(rs(RenderState::ZFunc)));
        if (rs(RenderState::AlphaBlendEnable))
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFunc(BlendFactor(rs(RenderState::SrcBlend)), BlendFactor(rs(RenderState::DestBlend)));
        glBlendEquation(BlendEquation(rs(RenderState::BlendOp)));
        // The interface's front faces are clockwise on screen; clip control
        // keeps GL's facing in the same (y up) sense.
        glFrontFace(GL_CW);
        // Example: Cull::CCW culls GL back faces, which with clockwise fronts are the
        // counter-clockwise ones. Cull::None and any other value turn culling off.
        switch (rs(RenderState::CullMode)) {
        case Cull::CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case Cull::CCW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
        }
        const std::uint32_t write = rs(RenderState::ColorWriteEnable);
        // Bits 1, 2, 4 and 8 enable red, green, blue and alpha: 0xF writes all four, 0x7 leaves
        // alpha untouched.
        glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
        // Window rows run as the target's do here: row 0 at the top.
        if (m_scissored) {
            glEnable(GL_SCISSOR_TEST);
            // glScissor takes a corner and a size: the rect left 10, top 20, right 110, bottom 70
            // becomes (10, 20, 100, 50).
            glScissor(m_scissor.left, m_scissor.top, m_scissor.right - m_scissor.left,
                      m_scissor.bottom - m_scissor.top);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }

    void ApplySamplers()
    {
        // Runs for all eight stages at every draw, because the base level and the one-level check
        // depend on the bound texture, which can change without any sampler state changing.
        for (int i = 0; i < kTextureStageCount; ++i) {
            const std::uint32_t* s = m_samplerStates[i];
            IBaseTexture* texture = m_textures[i].Get();
            // MaxMipLevel is the most detailed level the sampler allows; ApplyBaseLevel uses
            // whichever is larger, this or the texture's LOD.
            const int maxMip = static_cast<int>(s[static_cast<int>(SamplerState::MaxMipLevel)]);
            GLTextureStorage* storage = nullptr;
            if (auto* flat = dynamic_cast<GLTexture*>(texture))
                storage = &flat->m_storage;
            else if (auto* cube = dynamic_cast<GLCubeTexture*>(texture))
                storage = &cube->m_storage;
            if (storage)
                storage->ApplyBaseLevel(maxMip);
            // With one level in reach the mip filter has nothing to choose
            // between: the plain filter gives the same texels, and software
            // GL then skips the level of detail each pixel would compute.
            const bool oneLevel = storage && storage->LevelsInReach() <= 1;
            if (oneLevel != m_samplerOneLevel[i]) {
                m_samplerOneLevel[i] = oneLevel;
                m_samplerDirty[i] = true;
            }
            if (m_samplerDirty[i]) {
                m_samplerDirty[i] = false;
                const GLuint sampler = m_samplers[i];
                // Indices 0, 1 and 2 are AddressU, V and W, in the enum's order.
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[0])));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[1])));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(s[2])));
                const std::uint32_t mag = s[static_cast<int>(SamplerState::MagFilter)];
                // Linear and Anisotropic magnify linearly; Point, None and any other value take
                // the nearest texel.
                glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                    mag == TextureFilter::Linear || mag == TextureFilter::Anisotropic ? GL_LINEAR
                                                                                                      : GL_NEAREST);
                const std::uint32_t mipFilter =
                    oneLevel ? TextureFilter::None : s[static_cast<int>(SamplerState::MipFilter)];
                glSamplerParameteri(
                    sampler, GL_TEXTURE_MIN_FILTER,
                    static_cast<GLint>(MinFilter(s[static_cast<int>(SamplerState::MinFilter)], mipFilter)));
            }
            // Both targets are set on every unit, so no texture of the other kind is left bound
            // from an earlier draw.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            if (storage && storage->m_target == GL_TEXTURE_2D) {
                glBindTexture(GL_TEXTURE_2D, storage->m_name);
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            } else if (storage) {
                glBindTexture(GL_TEXTURE_CUBE_MAP, storage->m_name);
                // The fixed program samples every unit as 2D; a cube there
                // reads as no texture.
                glBindTexture(GL_TEXTURE_2D, 0);
            } else {
                glBindTexture(GL_TEXTURE_2D, 0);
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            }
        }
        // Leaves unit 0 active.
        glActiveTexture(GL_TEXTURE0);
    }

    // Attributes follow the vertex format's order from `base`: position 12 bytes (16 with rhw),
    // normal 12, diffuse 4, specular 4, then coordinate pairs of 8. SceneVertex::Format gives
    // 12+12+4+4+8+8 = 48 bytes, and ScreenVertex::Format gives 16+4+8 = 28. Attributes the format
    // lacks become constant values.
    void SetAttributes(GLuint buffer, std::size_t base)
    {
        const std::uint32_t format = m_vertexFormat;
        // Comes from SetStreamSource, or from DrawPrimitiveUP during its call.
        const auto stride = static_cast<GLsizei>(m_streamStride);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        std::size_t offset = base;
        auto array = [&](GLuint location, GLint size, GLenum type, GLboolean normalized, std::size_t bytes) {
            glEnableVertexAttribArray(location);
            // The pointer is a byte offset into the buffer bound as GL_ARRAY_BUFFER; the vertex
            // array records both.
            glVertexAttribPointer(location, size, type, normalized, stride,
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
            offset += bytes;
        };
        auto constant = [](GLuint location, float x, float y, float z, float w) {
            glDisableVertexAttribArray(location);
            glVertexAttrib4f(location, x, y, z, w);
        };
        if (format & VertexFormat::PositionRhw)
            array(AttrPosition, 4, GL_FLOAT, GL_FALSE, 16);
        else
            array(AttrPosition, 3, GL_FLOAT, GL_FALSE, 12);
        if (format & VertexFormat::Normal)
            array(AttrNormal, 3, GL_FLOAT, GL_FALSE, 12);
        else
            constant(AttrNormal, 0, 0, 0, 1);
        // Vertex colours lie as B, G, R, A bytes; GL reorders them itself.
        if (format & VertexFormat::Diffuse)
            array(AttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        else
            constant(AttrDiffuse, 1, 1, 1, 1);
        if (format & VertexFormat::Specular)
            array(AttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        else
            constant(AttrSpecular, 0, 0, 0, 0);
        // Either coordinate flag supplies the first pair; only Tex2 adds the second.
        if (format & (VertexFormat::Tex1 | VertexFormat::Tex2))
            array(AttrTexCoord0, 2, GL_FLOAT, GL_FALSE, 8);
        else
            constant(AttrTexCoord0, 0, 0, 0, 1);
        if (format & VertexFormat::Tex2)
            array(AttrTexCoord1, 2, GL_FLOAT, GL_FALSE, 8);
        else
            constant(AttrTexCoord1, 0, 0, 0, 1);
    }

    // The fixed-function state that shapes the program's code.
    FixedKey CurrentFixedKey() const
    {
        const auto rs = [this](RenderState state) { return m_renderStates[static_cast<int>(state)]; };
        FixedKey k;
        const bool screen = (m_vertexFormat & VertexFormat::PositionRhw) != 0;
        // Screen-space vertices are never lit.
        const bool lighting = rs(RenderState::Lighting) != 0 && !screen;
        // Without lighting the specular colour is the vertex's, or zero when
        // it has none, and adding zero changes nothing.
        k.addSpecular =
            rs(RenderState::SpecularEnable) != 0 && (lighting || (m_vertexFormat & VertexFormat::Specular) != 0);
        k.fog = FixedFogMode() != 0;
        k.alphaFunc = rs(RenderState::AlphaTestEnable) ? static_cast<std::int32_t>(rs(RenderState::AlphaFunc)) : 0;
        // Stages are counted up to the first whose colour operation is Disable. Rows after it stay
        // zero, so a stage disabled in the middle also keeps every later stage out of the key.
        for (; k.stageCount < kTextureStageCount; ++k.stageCount) {
            const std::uint32_t* s = m_stageStates[k.stageCount];
            if (s[static_cast<int>(StageState::ColorOp)] == TextureOp::Disable)
                break;
            std::int32_t* st = k.stages[k.stageCount];
            FixedStage(k.stageCount, st, st + 4);
        }
        return k;
    }

    // Fog mode the program computes: 0 off, else the vertex (or table) mode.
    std::uint32_t FixedFogMode() const
    {
        // Example: fog on, vertex mode None and table mode Linear give Linear. Screen-space
        // vertices always get 0.
        const auto rs = [this](RenderState state) { return m_renderStates[static_cast<int>(state)]; };
        std::uint32_t fogMode = 0;
        if (rs(RenderState::FogEnable) && !(m_vertexFormat & VertexFormat::PositionRhw)) {
            fogMode = rs(RenderState::FogVertexMode);
            if (fogMode == FogMode::None)
                fogMode = rs(RenderState::FogTableMode);
        }
        return fogMode;
    }

    // One stage's colour and alpha rows as the program reads them.
    void FixedStage(int stage, GLint* c, GLint* a) const
    {
        // Fills four colour values and four alpha values, the row layout used by FixedKey and by
        // the stage uniform arrays.
        const std::uint32_t* s = m_stageStates[stage];
        c[0] = static_cast<GLint>(s[static_cast<int>(StageState::ColorOp)]);
        c[1] = static_cast<GLint>(s[static_cast<int>(StageState::ColorArg1)]);
        c[2] = static_cast<GLint>(s[static_cast<int>(StageState::ColorArg2)]);
        // Only coordinate set 1 is told apart: low 16 bits equal to 1 select the second pair, and
        // every other value selects the first.
        c[3] = (s[static_cast<int>(StageState::TexCoordIndex)] & 0xFFFF) == 1 ? 1 : 0;
        a[0] = static_cast<GLint>(s[static_cast<int>(StageState::AlphaOp)]);
        a[1] = static_cast<GLint>(s[static_cast<int>(StageState::AlphaArg1)]);
        a[2] = static_cast<GLint>(s[static_cast<int>(StageState::AlphaArg2)]);
        // 1 only for a 2D texture; a cube texture or none gives 0. This agrees with ApplySamplers,
        // which leaves the 2D target empty when a cube is bound.
        a[3] = dynamic_cast<GLTexture*>(m_textures[stage].Get()) != nullptr;
    }

    // Sets the uTexture sampler array to units 0..7 once, because each stage's texture is always
    // bound on its own unit. Returns the program's index.
    std::size_t AddFixedProgram(GLuint program)
    {
        FixedProgram fixed;
        fixed.program = program;
        fixed.uniforms.Find(program);
        const GLint units[kTextureStageCount] = {0, 1, 2, 3, 4, 5, 6, 7};
        if (fixed.uniforms.textures >= 0)
            glProgramUniform1iv(program, fixed.uniforms.textures, kTextureStageCount, units);
        m_fixedPrograms.push_back(fixed);
        return m_fixedPrograms.size() - 1;
    }

    // The program for the current fixed-function state: built on first use;
    // one that does not build is reported once and drawn by the general one.
    std::size_t ChooseFixedProgram()
    {
        if (!g_fixedSpecialised)
            return 0;
        const FixedKey key = CurrentFixedKey();
        // A key seen before, including one whose build failed, is answered from the map with no
        // new compile.
        if (const auto found = m_fixedIndex.find(key); found != m_fixedIndex.end())
            return found->second;
        std::string errors;
        const GLuint program =
            LinkProgram(kGLFixedVertexShader, kGLFixedFragmentShader, errors, SpecialisedPrefix(key).c_str());
        std::size_t index = 0;
        if (program)
            index = AddFixedProgram(program);
        else
            Report("A fixed-function program did not build; the general one draws its state: %s\n", errors.c_str());
        // A failed build maps to 0, which is why its failure is reported only once.
        m_fixedIndex.emplace(key, index);
        return index;
    }

    // Sends every value the fixed-function programs read. In a specialised program, the names
    // turned into constants have no location, and GL drops those uploads.
    void UploadFixedUniforms(const FixedProgram& fixed)
    {
        const GLuint p = fixed.program;
        const FixedUniforms& u = fixed.uniforms;
        const auto rs = [this](RenderState state) { return m_renderStates[static_cast<int>(state)]; };
        const bool screen = (m_vertexFormat & VertexFormat::PositionRhw) != 0;
        glProgramUniform1i(p, u.screenSpace, screen);
        // x and y are the target size, z and w their reciprocals: an 800x600 target gives (800,
        // 600, 0.00125, about 0.001667).
        glProgramUniform4f(p, u.targetSize, static_cast<float>(m_targetWidth), static_cast<float>(m_targetHeight),
                           1.0f / static_cast<float>(m_targetWidth), 1.0f / static_cast<float>(m_targetHeight));

        // With row vectors, world is applied before view, so the product is World * View;
        // m_transforms is indexed in TransformState order.
        const Matrix4 worldView = m_transforms[0] * m_transforms[1];
        glProgramUniformMatrix4fv(p, u.worldView, 1, GL_FALSE, &worldView.m[0][0]);
        glProgramUniformMatrix4fv(p, u.projection, 1, GL_FALSE, &m_transforms[2].m[0][0]);
        // Normals go through the inverse transpose, which GL reads
        // transposed: the inverse's rows are what the shader needs.
        Matrix4 inverse;
        // A singular matrix has no inverse, so its transpose stands in; for a pure rotation the
        // transpose is exactly the inverse.
        if (!MatrixInverse(inverse, worldView))
            inverse = MatrixTranspose(worldView);
        float normal[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                normal[r * 3 + c] = inverse.m[c][r];
        glProgramUniformMatrix3fv(p, u.normalMatrix, 1, GL_FALSE, normal);

        const bool lighting = rs(RenderState::Lighting) != 0 && !screen;
        glProgramUniform1i(p, u.lighting, lighting);
        glProgramUniform1i(p, u.normalize, rs(RenderState::NormalizeNormals) != 0);
        glProgramUniform1i(p, u.specularEnable, rs(RenderState::SpecularEnable) != 0);
        glProgramUniform1i(p, u.colorVertex, rs(RenderState::ColorVertex) != 0);
        glProgramUniform2i(p, u.vertexColors, (m_vertexFormat & VertexFormat::Diffuse) != 0,
                           (m_vertexFormat & VertexFormat::Specular) != 0);
        float color[4];
        ColorToFloats(rs(RenderState::Ambient), color);
        glProgramUniform4fv(p, u.ambient, 1, color);
        glProgramUniform4fv(p, u.materialDiffuse, 1, &m_material.diffuse.r);
        glProgramUniform4fv(p, u.materialAmbient, 1, &m_material.ambient.r);
        glProgramUniform4fv(p, u.materialSpecular, 1, &m_material.specular.r);
        glProgramUniform4fv(p, u.materialEmissive, 1, &m_material.emissive.r);
        glProgramUniform1f(p, u.materialPower, m_material.power);
        // The order is diffuse, ambient, specular, emissive.
        glProgramUniform4i(p, u.materialSources, static_cast<GLint>(rs(RenderState::DiffuseMaterialSource)),
                           static_cast<GLint>(rs(RenderState::AmbientMaterialSource)),
                           static_cast<GLint>(rs(RenderState::SpecularMaterialSource)),
                           static_cast<GLint>(rs(RenderState::EmissiveMaterialSource)));

        // With lighting off, no light values are sent at all.
        if (lighting) {
            // Enabled slots packed in order, moved into view space.
            const Matrix4& view = m_transforms[1];
            int count = 0;
            for (int i = 0; i < kLightSlotCount; ++i) {
                if (!m_lightEnabled[i])
                    continue;
                const Light& light = m_lights[i];
                // Positions move as points and directions as vectors into view space, where the
                // lighting is computed.
                const Vec3 position = Vec3TransformCoord(light.position, view);
                const Vec3 direction = Vec3TransformNormal(light.direction, view);
                float* pos = m_lightData.position[count];
                pos[0] = position.x, pos[1] = position.y, pos[2] = position.z;
                // The fourth position value carries the light type: 1 point, 2 spot, 3
                // directional.
                pos[3] = static_cast<float>(light.type);
                float* dir = m_lightData.direction[count];
                dir[0] = direction.x, dir[1] = direction.y, dir[2] = direction.z, dir[3] = 0;
                std::memcpy(m_lightData.diffuse[count], &light.diffuse.r, sizeof(float) * 4);
                std::memcpy(m_lightData.specular[count], &light.specular.r, sizeof(float) * 4);
                std::memcpy(m_lightData.ambient[count], &light.ambient.r, sizeof(float) * 4);
                float* att = m_lightData.attenuation[count];
                att[0] = light.attenuation0, att[1] = light.attenuation1, att[2] = light.attenuation2;
                // The fourth attenuation value carries the range.
                att[3] = light.range;
                float* spot = m_lightData.spot[count];
                // Cone angles are sent as cosines of half angles: theta of pi/2 gives cos(pi/4),
                // about 0.707.
                spot[0] = std::cos(light.theta * 0.5f), spot[1] = std::cos(light.phi * 0.5f);
                spot[2] = light.falloff, spot[3] = 0;
                ++count;
            }
            // Enabled slots are packed from 0: with only slots 3 and 7 enabled, count is 2 and
            // slot 7 lands in entry 1.
            glProgramUniform1i(p, u.lightCount, count);
            if (count > 0) {
                glProgramUniform4fv(p, u.lightPosition, count, &m_lightData.position[0][0]);
                glProgramUniform4fv(p, u.lightDirection, count, &m_lightData.direction[0][0]);
                glProgramUniform4fv(p, u.lightDiffuse, count, &m_lightData.diffuse[0][0]);
                glProgramUniform4fv(p, u.lightSpecular, count, &m_lightData.specular[0][0]);
                glProgramUniform4fv(p, u.lightAmbient, count, &m_lightData.ambient[0][0]);
                glProgramUniform4fv(p, u.lightAttenuation, count, &m_lightData.attenuation[0][0]);
                glProgramUniform4fv(p, u.lightSpot, count, &m_lightData.spot[0][0]);
            }
        }

        glProgramUniform1i(p, u.fogMode, static_cast<GLint>(FixedFogMode()));
        // The fog states hold float bits, which are turned back into floats here.
        glProgramUniform3f(p, u.fogParameters, BitsFloat(rs(RenderState::FogStart)), BitsFloat(rs(RenderState::FogEnd)),
                           BitsFloat(rs(RenderState::FogDensity)));
        ColorToFloats(rs(RenderState::FogColor), color);
        glProgramUniform3fv(p, u.fogColor, 1, color);

        int stages = 0;
        // The arrays stay zero past the last active stage, and all eight entries are sent every
        // time.
        GLint colorStage[kTextureStageCount * 4] = {};
        GLint alphaStage[kTextureStageCount * 4] = {};
        for (; stages < kTextureStageCount; ++stages) {
            const std::uint32_t* s = m_stageStates[stages];
            if (s[static_cast<int>(StageState::ColorOp)] == TextureOp::Disable)
                break;
            FixedStage(stages, colorStage + stages * 4, alphaStage + stages * 4);
        }
        glProgramUniform1i(p, u.stageCount, stages);
        glProgramUniform4iv(p, u.colorStage, kTextureStageCount, colorStage);
        glProgramUniform4iv(p, u.alphaStage, kTextureStageCount, alphaStage);
        ColorToFloats(rs(RenderState::TextureFactor), color);
        glProgramUniform4fv(p, u.textureFactor, 1, color);
        glProgramUniform1i(p, u.addSpecular, rs(RenderState::SpecularEnable) != 0);
        glProgramUniform1i(p, u.alphaFunc,
                           rs(RenderState::AlphaTestEnable) ? static_cast<GLint>(rs(RenderState::AlphaFunc)) : 0);
        // Only the low byte of AlphaRef counts, sent as 0..255: 0x180 gives 128.
        glProgramUniform1f(p, u.alphaRef, static_cast<float>(rs(RenderState::AlphaRef) & 0xFF));
    }

    // Copies vertices from user memory after those of the frame's earlier
    // draws and returns where they start: overwriting vertices that a queued
    // draw still reads would make the driver finish every draw so far first.
    // The buffer gets new storage only when it is full.
    GLintptr StreamUserVertices(const void* vertices, GLsizeiptr bytes)
    {
        // Each start is rounded up to 64 bytes. Example: with 100 bytes used the next start is
        // 128; if 128 plus the size exceeds the capacity, storage of at least 1 MiB is allocated
        // and writing restarts at 0.
        constexpr GLsizeiptr kAlignment = 64;
        GLintptr at = (m_userUsed + kAlignment - 1) / kAlignment * kAlignment;
        if (at + bytes > m_userCapacity) {
            m_userCapacity = std::max<GLsizeiptr>({m_userCapacity, bytes, 1024 * 1024});
            // Gives the same buffer name fresh storage. GL keeps the old storage for draws still
            // queued, so none of them has to finish first.
            glNamedBufferData(m_userBuffer, m_userCapacity, nullptr, GL_STREAM_DRAW);
            at = 0;
        }
        // The mapping skips synchronisation because the ranges handed out since the last renewal
        // never overlap, so no queued draw reads this range.
        void* data = glMapNamedBufferRange(m_userBuffer, at, bytes,
                                           GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (data) {
            std::memcpy(data, vertices, static_cast<std::size_t>(bytes));
            glUnmapNamedBuffer(m_userBuffer);
        } else {
            // If mapping fails, the bytes go through a plain sub-data upload instead.
            glNamedBufferSubData(m_userBuffer, at, bytes, vertices);
        }
        // m_userUsed keeps growing across frames until the buffer fills and gets new storage.
        m_userUsed = at + bytes;
        return at;
    }

    void PrepareDraw(GLuint buffer, std::size_t base)
    {
        // Targets come first: binding a new target changes the size and marks the fixed uniforms
        // dirty, and the steps below depend on that.
        BindTargets();
        if (m_rasterDirty) {
            m_rasterDirty = false;
            ApplyRasterState();
        }
        auto* program = static_cast<GLShaderProgram*>(m_program.Get());
        // Samplers are applied for effect programs too, since those read the same texture units.
        ApplySamplers();
        if (program) {
            glUseProgram(program->Program());
            if (program->TargetSizeLocation() >= 0)
                glProgramUniform4f(program->Program(), program->TargetSizeLocation(), static_cast<float>(m_targetWidth),
                                   static_cast<float>(m_targetHeight), 1.0f / static_cast<float>(m_targetWidth),
                                   1.0f / static_cast<float>(m_targetHeight));
            // The fixed program's uniforms must be brought up to date later.
            m_fixedDirty = true;
        } else {
            // Each program keeps its own uniforms: a change of program
            // brings the new one up to date too.
            std::size_t chosen = m_fixedCurrent;
            // m_fixedCurrent starts out of range, so the first fixed-function draw always chooses
            // a program.
            if (m_fixedDirty || chosen >= m_fixedPrograms.size())
                chosen = ChooseFixedProgram();
            glUseProgram(m_fixedPrograms[chosen].program);
            if (m_fixedDirty || chosen != m_fixedCurrent) {
                m_fixedDirty = false;
                m_fixedCurrent = chosen;
                UploadFixedUniforms(m_fixedPrograms[chosen]);
            }
        }
        // Attributes are set at every draw, because the buffer, offset, stride or format may
        // differ from the last draw.
        SetAttributes(buffer, base);
    }

    struct LightData {
        // Staging for lights in view space: one four-float row per packed light, so each array
        // reaches GL in a single call.
        float position[kLightSlotCount][4];
        float direction[kLightSlotCount][4];
        float diffuse[kLightSlotCount][4];
        float specular[kLightSlotCount][4];
        float ambient[kLightSlotCount][4];
        float attenuation[kLightSlotCount][4];
        float spot[kLightSlotCount][4];
    };

    // Shared with every resource this device creates.
    std::shared_ptr<GLLink> m_link;
    // The window that frames are presented to and that is queried for size and minimisation; the
    // destructor does not destroy it.
    SDL_Window* m_native;

    GLuint m_vao = 0;
    // Receives DrawPrimitiveUP vertices. m_userCapacity is its storage size, 0 until the first
    // such draw.
    GLuint m_userBuffer = 0;
    GLsizeiptr m_userCapacity = 0;
    // Bytes of the user-vertex buffer taken since it last got new storage.
    GLsizeiptr m_userUsed = 0;
    // The framebuffer that draws and clears go to, holding the render target and the depth target.
    GLuint m_drawFramebuffer = 0;
    // The framebuffer through which Present, Read and StretchRect read a surface.
    GLuint m_readFramebuffer = 0;
    // The destination of copies to a surface that is not the render target.
    GLuint m_copyFramebuffer = 0;
    GLuint m_samplers[kTextureStageCount] = {};
    // The general program first, then those built for states in use.
    std::vector<FixedProgram> m_fixedPrograms;
    // Maps each key to the index of its built program, or to 0 where the build failed.
    std::unordered_map<FixedKey, std::size_t, FixedKeyHash> m_fixedIndex;
    // The program whose uniforms match the device state, when not dirty.
    std::size_t m_fixedCurrent = static_cast<std::size_t>(-1);
    LightData m_lightData{};
    // Start at 1 so the reciprocals in uTargetSize are finite even before the first bind.
    int m_targetWidth = 1;
    int m_targetHeight = 1;
    // Set when the targets change or the bindings are dropped; BindTargets clears it.
    bool m_targetsDirty = true;
    bool m_rasterDirty = true;
    bool m_fixedDirty = true;
    // ApplyInitialState, called from Start, sets every entry before the first draw.
    bool m_samplerDirty[kTextureStageCount] = {};
    // Whether the texture each stage last drew with had one level in reach.
    bool m_samplerOneLevel[kTextureStageCount] = {};
};

// --- The adapter -------------------------------------------------------------------

int BitsOf(PixelFormat format)
{
    // Unknown gives 0, which Modes treats as offering no modes.
    return PixelFormatBytes(format) * 8;
}

// The adapter. Start brings up SDL video, and the destructor shuts it down only if Start
// succeeded.
class GLGraphicsSystem : public IGraphicsSystem {
public:
    GLGraphicsSystem() = default;
    ~GLGraphicsSystem() override
    {
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool Start()
    {
        m_started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!m_started)
            Report("SDL video cannot start: %s\n", SDL_GetError());
        return m_started;
    }

    HRESULT GetDeviceCaps(DeviceCaps& caps) override
    {
        // Answers with default caps; the driver's texture size limit is read only in CreateDevice,
        // once a context is current.
        caps = DeviceCaps();
        return S_OK;
    }
    HRESULT CheckDeviceType(PixelFormat, PixelFormat backBufferFormat, bool) override
    {
        // Only the back-buffer format is checked; the display format and the windowed flag are
        // ignored.
        return IsColorFormat(backBufferFormat) ? S_OK : GFXERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(PixelFormat, bool, int multiSampleType) override
    {
        // Multisampling is never offered.
        return multiSampleType == 0 ? S_OK : GFXERR_NOTAVAILABLE;
    }
    // Every call rebuilds the list from SDL's first display.
    int GetAdapterModeCount(PixelFormat format) override { return static_cast<int>(Modes(format).size()); }
    HRESULT EnumAdapterModes(PixelFormat format, int index, DisplayMode& mode) override
    {
        const std::vector<DisplayMode> modes = Modes(format);
        if (index < 0 || index >= static_cast<int>(modes.size()))
            return GFXERR_INVALIDCALL;
        mode = modes[static_cast<std::size_t>(index)];
        return S_OK;
    }

    HRESULT CreateDevice(void* focusWindow, std::uint32_t, PresentParameters& parameters,
                         GraphicsPtr<IGraphicsDevice>& device) override
    {
        // The device window named in the parameters wins over the focus window. The behaviour
        // flags are not used.
        device.Reset();
        void* window = parameters.deviceWindow ? parameters.deviceWindow : focusWindow;
        auto* native = static_cast<SDL_Window*>(GLWindowNativeHandle(window));
        void* context = GLWindowContext(window);
        if (!native || !context) {
            Report("The graphics device needs a window made for OpenGL\n");
            return GFXERR_INVALIDCALL;
        }
        // The GL calls below go to whatever context is current, so this one must be made current
        // first.
        if (SDL_GL_MakeCurrent(native, context) != 0) {
            Report("The OpenGL context cannot be made current: %s\n", SDL_GetError());
            return GFXERR_NOTAVAILABLE;
        }
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Example: 4.6 gives 46 and passes, 3.3 gives 33 and fails. Direct state access and clip
        // control, used throughout the device, need 4.5.
        if (major * 10 + minor < 45) {
            Report("OpenGL 4.5 is needed, the driver offers %d.%d\n", major, minor);
            return GFXERR_NOTAVAILABLE;
        }
        // Drains errors left from earlier GL use, so Start's check sees only its own.
        while (glGetError() != GL_NO_ERROR) {
        }
        DeviceCaps caps;
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        // A driver limit of 16384 is capped to 4096; a smaller limit is kept as it is.
        caps.maxTextureWidth = caps.maxTextureHeight = std::min<int>(size, 4096);
        auto* created = new GLDevice(native, caps, parameters);
        // Owned before Start, so a failed start destroys the device when `owned` goes out of
        // scope, and `device` stays null.
        GraphicsPtr<IGraphicsDevice> owned = GraphicsPtr<IGraphicsDevice>::Adopt(created);
        std::string why;
        if (HRESULT hr = created->Start(why); FAILED(hr)) {
            Report("The graphics device cannot start: %s\n", why.c_str());
            return hr;
        }
        device = owned;
        return S_OK;
    }

private:
    // Lists only display 0. Each distinct width, height and refresh rate appears once, labelled
    // with the format asked for; failed or empty SDL modes are skipped.
    std::vector<DisplayMode> Modes(PixelFormat format) const
    {
        std::vector<DisplayMode> modes;
        const int bits = BitsOf(format);
        if (!m_started || bits == 0)
            return modes;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode sdl{};
            if (SDL_GetDisplayMode(0, i, &sdl) != 0 || sdl.w <= 0 || sdl.h <= 0)
                continue;
            // The back buffer has its own depth, so a display of either depth
            // offers each of its sizes at both.
            const bool seen = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
                return m.width == sdl.w && m.height == sdl.h && m.refreshRate == sdl.refresh_rate;
            });
            if (!seen)
                modes.push_back({sdl.w, sdl.h, sdl.refresh_rate, format});
        }
        return modes;
    }

    bool m_started = false;
};

} // namespace

GraphicsPtr<IGraphicsSystem> CreateGLGraphicsSystem()
{
    // Held before Start, so a failed start releases it, and its destructor then skips the SDL
    // shutdown because video never started.
    auto* system = new GLGraphicsSystem();
    GraphicsPtr<IGraphicsSystem> owned = GraphicsPtr<IGraphicsSystem>::Adopt(system);
    if (!system->Start())
        return nullptr;
    return owned;
}

void SetGLCallTiming(bool on)
{
    // Turning timing off discards any records not yet taken.
    g_callTiming = on;
    if (!on)
        g_timedCalls.clear();
}

std::vector<GLTimedCall> TakeGLCallTimes()
{
    // Hands over the records and leaves the list empty.
    return std::exchange(g_timedCalls, {});
}

void SetGLFixedProgramsSpecialised(bool on)
{
    // Affects the later draws of every device; programs already built stay cached.
    g_fixedSpecialised = on;
}

HRESULT ReadGLSurface(IGraphicsDevice* device, ISurface* surface, SurfacePixels& pixels)
{
    // Only a GL device can read surfaces back; anything else is refused.
    auto* gl = dynamic_cast<GLDevice*>(device);
    return gl ? gl->Read(surface, pixels) : GFXERR_INVALIDCALL;
}

} // namespace Platform
