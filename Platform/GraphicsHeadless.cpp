/*
 * Implements the graphics interfaces entirely in memory for tests. Every call is logged as a text
 * line, and every draw is recorded as a snapshot of the bound state. Colour surfaces keep real
 * texels, so Clear, StretchRect and ReadPixel can be checked. Tests can inject failures into
 * locks, resets, creations and shader programs, and can lose the device. Resources share a
 * HeadlessDeviceLink with the device, which holds the naming counter, live counts per type and
 * pool, and a device pointer that the destructor clears. A lost device must go through AllowReset,
 * which moves it to not-reset, and then Reset before it returns to Ok.
 */
#include "Platform/GraphicsHeadless.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Platform {

namespace {

// What a discarding lock hands out: stale bytes a caller must not rely on.
constexpr std::uint8_t kDiscardFill = 0xCD;

// The largest back buffer edge a driver draws into; a larger one is refused
// rather than allocated.
constexpr int kMaxBackBufferEdge = 16384;

// Both edges must lie in 1..16384. A zero, negative or 20000-pixel edge makes CreateDevice and
// Reset return an invalid call.
bool BackBufferSizeValid(const PresentParameters& parameters)
{
    return parameters.backBufferWidth > 0 && parameters.backBufferHeight > 0 &&
           parameters.backBufferWidth <= kMaxBackBufferEdge && parameters.backBufferHeight <= kMaxBackBufferEdge;
}

// Halves per level but never below 1; for example, 256 at level 3 is 32, and 5 at level 4 is 1.
int LevelSize(int size, int level)
{
    return std::max(1, size >> level);
}

// Writes the 16 entries row by row with %g, spaces between columns, "|" between rows and a closing
// "]"; identity reads "[1 0 0 0|0 1 0 0|0 0 1 0|0 0 0 1]".
std::string MatrixText(const Matrix4& m)
{
    std::string text = "[";
    char number[24];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            std::snprintf(number, sizeof number, "%g", static_cast<double>(m.m[r][c]));
            text += number;
            text += c < 3 ? " " : (r < 3 ? "|" : "]");
        }
    }
    return text;
}

// Writes a colour as "(r g b a)" with %g, for example "(1 0.5 0 1)".
std::string ColorText(const ColorValue& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g %g %g %g)", static_cast<double>(c.r), static_cast<double>(c.g),
                  static_cast<double>(c.b), static_cast<double>(c.a));
    return text;
}

// --- Buffers -------------------------------------------------------------------

// Buffer memory that logs its locks and can be told to fail them.
class BufferMemory : public BufferBytes {
public:
    using BufferBytes::BufferBytes;

    // Logs before checking, so refused locks still show in the call log. An injected failure is
    // consumed only by a lock that LockAllowed accepts. Discard fills the whole buffer, not just
    // the locked range, with kDiscardFill.
    HRESULT Lock(HeadlessDevice* device, const std::string& name, int offset, int size, void*& data,
                 std::uint32_t flags)
    {
        // A failed lock hands back null.
        data = nullptr;
        if (device)
            device->Log("Lock %s %d %d 0x%X", name.c_str(), offset, size, flags);
        if (!LockAllowed(offset, size, flags))
            return GFXERR_INVALIDCALL;
        if (device && device->TakeLockFailure())
            return GFXERR_INVALIDCALL;
        if (flags & LockFlags::Discard)
            std::fill(m_bytes.begin(), m_bytes.end(), kDiscardFill);
        m_locked = true;
        data = m_bytes.data() + offset;
        return S_OK;
    }
    // Logs first; EndLock's result alone decides between S_OK and an invalid call.
    HRESULT Unlock(HeadlessDevice* device, const std::string& name)
    {
        if (device)
            device->Log("Unlock %s", name.c_str());
        return EndLock() ? S_OK : GFXERR_INVALIDCALL;
    }
};

// Named "vb" plus the link's next number and counted in the live totals under its pool.
class HeadlessVertexBuffer : public IVertexBuffer, public HeadlessResource {
public:
    HeadlessVertexBuffer(std::shared_ptr<HeadlessDeviceLink> link, int length, std::uint32_t usage,
                         std::uint32_t format, ResourcePool pool)
        : HeadlessResource(std::move(link), "vb", ResourceType::VertexBuffer, pool), m_memory(length, usage),
          m_format(format), m_pool(pool)
    {
    }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLength() const override { return m_memory.Length(); }
    std::uint32_t GetUsage() const override { return m_memory.UsageFlags(); }
    std::uint32_t GetVertexFormat() const override { return m_format; }
    HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) override
    {
        return m_memory.Lock(Device(), Name(), offset, size, data, flags);
    }
    HRESULT Unlock() override { return m_memory.Unlock(Device(), Name()); }
    // Public so that the device's draw checks can read the bytes and length directly.
    BufferMemory m_memory;

private:
    std::uint32_t m_format;
    ResourcePool m_pool;
};

// GetFormat always reports Index16, whatever format CreateIndexBuffer was given.
class HeadlessIndexBuffer : public IIndexBuffer, public HeadlessResource {
public:
    HeadlessIndexBuffer(std::shared_ptr<HeadlessDeviceLink> link, int length, std::uint32_t usage, ResourcePool pool)
        : HeadlessResource(std::move(link), "ib", ResourceType::IndexBuffer, pool), m_memory(length, usage),
          m_pool(pool)
    {
    }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLength() const override { return m_memory.Length(); }
    std::uint32_t GetUsage() const override { return m_memory.UsageFlags(); }
    PixelFormat GetFormat() const override { return PixelFormat::Index16; }
    HRESULT Lock(int offset, int size, void*& data, std::uint32_t flags) override
    {
        return m_memory.Lock(Device(), Name(), offset, size, data, flags);
    }
    HRESULT Unlock() override { return m_memory.Unlock(Device(), Name()); }
    BufferMemory m_memory;

private:
    ResourcePool m_pool;
};

// --- Images: textures and surfaces --------------------------------------------

struct Level {
    int width = 0, height = 0;
    std::vector<std::uint8_t> texels;
    // Set by LockLevel and cleared by UnlockLevel, so a level cannot be locked twice.
    bool locked = false;
};

} // namespace

// m_level always points either at the surface's own m_own or into a texture's level vector.
class HeadlessSurface : public ISurface, public HeadlessResource {
public:
    // A surface of its own (back buffer, depth) ...
    HeadlessSurface(std::shared_ptr<HeadlessDeviceLink> link, const char* prefix, int width, int height,
                    PixelFormat format, std::uint32_t usage)
        : HeadlessResource(std::move(link), prefix, ResourceType::Surface, ResourcePool::Default, false, false)
    {
        m_own.width = width;
        m_own.height = height;
        // Only colour formats get texels. A depth surface keeps an empty vector, which Clear,
        // ReadPixel and StretchRect treat as nothing to touch.
        if (IsColorFormat(format))
            m_own.texels.assign(static_cast<std::size_t>(width) * height * PixelFormatBytes(format), 0);
        m_level = &m_own;
        m_desc = {format, ResourceType::Surface, usage, ResourcePool::Default, width, height};
    }
    // ... or a level of a texture, which it keeps alive.
    HeadlessSurface(std::shared_ptr<HeadlessDeviceLink> link, IGraphicsObject* container, Level* level,
                    const SurfaceDesc& desc)
        : HeadlessResource(std::move(link), "surf", ResourceType::Surface, desc.pool, false), m_container(container),
          m_level(level), m_desc(desc)
    {
        // The description comes from GetLevelDesc, which reports the texture's type, so it is set
        // back to Surface here.
        m_desc.type = ResourceType::Surface;
    }
    ResourcePool GetPool() const override { return m_desc.pool; }
    HRESULT GetDesc(SurfaceDesc& desc) const override
    {
        desc = m_desc;
        return S_OK;
    }
    Level& Texels() { return *m_level; }
    const SurfaceDesc& Desc() const { return m_desc; }

private:
    // Holds a reference to the texture so that m_level, which points into its level vector, stays
    // valid while this surface lives.
    GraphicsPtr<IGraphicsObject> m_container;
    Level m_own;
    Level* m_level = nullptr;
    SurfaceDesc m_desc;
};

namespace {

// Levels of one image (a 2D texture or one cube face).
std::vector<Level> MakeLevels(int width, int height, int levels, PixelFormat format)
{
    // For example, 256x64 with 3 levels gives 256x64, 128x32 and 64x16, each zero-filled. A level
    // count of 0 must already be resolved by the caller.
    std::vector<Level> result(static_cast<std::size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        Level& level = result[static_cast<std::size_t>(i)];
        level.width = LevelSize(width, i);
        level.height = LevelSize(height, i);
        level.texels.assign(static_cast<std::size_t>(level.width) * level.height * PixelFormatBytes(format), 0);
    }
    return result;
}

// Refuses a null level (an index out of range), a level already locked, render targets and the
// default pool. The lock flags are ignored: the whole level is handed out with its contents kept.
HRESULT LockLevel(HeadlessDevice* device, const std::string& what, Level* level, PixelFormat format,
                  std::uint32_t usage, ResourcePool pool, LockedRect& locked)
{
    locked = {};
    if (device)
        device->Log("LockRect %s", what.c_str());
    // Render targets live on the card and cannot be locked.
    if (!level || level->locked || (usage & Usage::RenderTarget) || pool == ResourcePool::Default)
        return GFXERR_INVALIDCALL;
    if (device && device->TakeLockFailure())
        return GFXERR_INVALIDCALL;
    level->locked = true;
    // For example, a 64-wide A8R8G8B8 level has a pitch of 256 bytes.
    locked.pitch = level->width * PixelFormatBytes(format);
    locked.bits = level->texels.data();
    return S_OK;
}

HRESULT UnlockLevel(HeadlessDevice* device, const std::string& what, Level* level)
{
    if (device)
        device->Log("UnlockRect %s", what.c_str());
    if (!level || !level->locked)
        return GFXERR_INVALIDCALL;
    level->locked = false;
    return S_OK;
}

class HeadlessTexture : public ITexture, public HeadlessResource {
public:
    // Base classes are built before members, so the base's copy of link is taken before m_link
    // moves from it; m_link lets GetSurfaceLevel give surfaces the same link.
    HeadlessTexture(std::shared_ptr<HeadlessDeviceLink> link, int width, int height, int levels, std::uint32_t usage,
                    PixelFormat format, ResourcePool pool)
        : HeadlessResource(link, "tex", ResourceType::Texture, pool), m_link(std::move(link)),
          m_levels(MakeLevels(width, height, levels, format)), m_usage(usage), m_format(format), m_pool(pool)
    {
    }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLevelCount() const override { return static_cast<int>(m_levels.size()); }
    // Logs and then returns whatever ChangeLOD returns; the cube texture's SetLOD writes no log
    // line.
    int SetLOD(int level) override
    {
        if (Device())
            Device()->Log("SetLOD %s %d", Name().c_str(), level);
        return ChangeLOD(m_lod, level, m_pool, GetLevelCount());
    }
    int GetLOD() const override { return m_lod; }
    HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const override
    {
        if (level < 0 || level >= GetLevelCount())
            return GFXERR_INVALIDCALL;
        const Level& l = m_levels[static_cast<std::size_t>(level)];
        desc = {m_format, ResourceType::Texture, m_usage, m_pool, l.width, l.height};
        return S_OK;
    }
    HRESULT LockRect(int level, LockedRect& locked, std::uint32_t) override
    {
        return LockLevel(Device(), Name(), At(level), m_format, m_usage, m_pool, locked);
    }
    HRESULT UnlockRect(int level) override { return UnlockLevel(Device(), Name(), At(level)); }
    // Makes a new surface object, with a new "surf" name, on every call, each keeping this texture
    // alive.
    HRESULT GetSurfaceLevel(int level, GraphicsPtr<ISurface>& surface) override
    {
        surface.Reset();
        SurfaceDesc desc;
        if (FAILED(GetLevelDesc(level, desc)))
            return GFXERR_INVALIDCALL;
        surface = GraphicsPtr<ISurface>::Adopt(new HeadlessSurface(m_link, this, At(level), desc));
        return S_OK;
    }

private:
    // Returns null for an out-of-range level, which LockLevel and UnlockLevel turn into an invalid
    // call.
    Level* At(int level)
    {
        return level >= 0 && level < GetLevelCount() ? &m_levels[static_cast<std::size_t>(level)] : nullptr;
    }
    std::shared_ptr<HeadlessDeviceLink> m_link;
    std::vector<Level> m_levels;
    std::uint32_t m_usage;
    PixelFormat m_format;
    ResourcePool m_pool;
    int m_lod = 0;
};

class HeadlessCubeTexture : public ICubeTexture, public HeadlessResource {
public:
    HeadlessCubeTexture(std::shared_ptr<HeadlessDeviceLink> link, int edge, int levels, std::uint32_t usage,
                        PixelFormat format, ResourcePool pool)
        : HeadlessResource(std::move(link), "cube", ResourceType::CubeTexture, pool), m_usage(usage), m_format(format),
          m_pool(pool)
    {
        // Every face gets the same level chain, so GetLevelCount and GetLevelDesc read face 0 for
        // all six.
        for (auto& face : m_faces)
            face = MakeLevels(edge, edge, levels, format);
    }
    ResourcePool GetPool() const override { return m_pool; }
    int GetLevelCount() const override { return static_cast<int>(m_faces[0].size()); }
    int SetLOD(int level) override { return ChangeLOD(m_lod, level, m_pool, GetLevelCount()); }
    int GetLOD() const override { return m_lod; }
    HRESULT GetLevelDesc(int level, SurfaceDesc& desc) const override
    {
        if (level < 0 || level >= GetLevelCount())
            return GFXERR_INVALIDCALL;
        const Level& l = m_faces[0][static_cast<std::size_t>(level)];
        desc = {m_format, ResourceType::CubeTexture, m_usage, m_pool, l.width, l.height};
        return S_OK;
    }
    HRESULT LockRect(CubeFace face, int level, LockedRect& locked, std::uint32_t) override
    {
        return LockLevel(Device(), Name(), At(face, level), m_format, m_usage, m_pool, locked);
    }
    HRESULT UnlockRect(CubeFace face, int level) override { return UnlockLevel(Device(), Name(), At(face, level)); }

private:
    Level* At(CubeFace face, int level)
    {
        const auto f = static_cast<std::size_t>(face);
        // A CubeFace whose value is 6 or more gets no level.
        if (f >= 6 || level < 0 || level >= GetLevelCount())
            return nullptr;
        return &m_faces[f][static_cast<std::size_t>(level)];
    }
    std::vector<Level> m_faces[6];
    std::uint32_t m_usage;
    PixelFormat m_format;
    ResourcePool m_pool;
    int m_lod = 0;
};

HeadlessDraw DrawOf(const char* call, PrimitiveType type, int primitiveCount, int stride)
{
    HeadlessDraw draw;
    draw.call = call;
    draw.type = type;
    draw.primitiveCount = primitiveCount;
    draw.stride = stride;
    return draw;
}

// A colour as 0xAARRGGBB from the texel bytes of a format.
std::uint32_t ReadTexel(const std::uint8_t* p, PixelFormat format)
{
    switch (format) {
    case PixelFormat::A8R8G8B8:
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    case PixelFormat::X8R8G8B8:
        return p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
    default:
        return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    }
}

// Writes the colour's low bytes first, as many as the format holds, so it round-trips with
// ReadTexel. A two-byte format keeps only the low 16 bits.
void WriteTexel(std::uint8_t* p, PixelFormat format, std::uint32_t color)
{
    const int bytes = PixelFormatBytes(format);
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(color >> (8 * i));
}

} // namespace

// --- Resource bookkeeping -----------------------------------------------------------

HeadlessResource::HeadlessResource(std::shared_ptr<HeadlessDeviceLink> link, const char* prefix, ResourceType type,
                                   ResourcePool pool, bool counted, bool numbered)
    : m_link(std::move(link)), m_name(prefix), m_type(type), m_pool(pool), m_counted(counted)
{
    // One counter serves every numbered resource of the device, so names run across types, such as
    // vb0, tex1 and ib2.
    if (numbered)
        m_name += std::to_string(m_link->nextId++);
    // The destructor decrements the same (type, pool) key, so a count returns to its earlier value
    // once the resource is gone.
    if (m_counted)
        ++m_link->live[{m_type, m_pool}];
}

HeadlessResource::~HeadlessResource()
{
    if (m_counted)
        --m_link->live[{m_type, m_pool}];
}

// Gives "null" for no object and "foreign" for objects of another backend, so logs and draw
// records always have a name.
std::string HeadlessName(const IGraphicsObject* resource)
{
    if (!resource)
        return "null";
    const auto* headless = dynamic_cast<const HeadlessResource*>(resource);
    return headless ? headless->Name() : "foreign";
}

// Named "prog" plus a number and not counted, so its type and pool never enter the live totals.
HeadlessShaderProgram::HeadlessShaderProgram(std::shared_ptr<HeadlessDeviceLink> link, std::string vertexCode,
                                             std::string fragmentCode)
    : HeadlessResource(std::move(link), "prog", ResourceType::Surface, ResourcePool::Managed, false),
      m_vertexCode(std::move(vertexCode)), m_fragmentCode(std::move(fragmentCode))
{
}

// --- The adapter ---------------------------------------------------------------------

HRESULT HeadlessGraphicsSystem::GetDeviceCaps(DeviceCaps& caps)
{
    // These adapter calls go into the system's own call list, not any device's.
    m_calls.push_back("GetDeviceCaps");
    caps = m_settings.caps;
    return S_OK;
}

HRESULT HeadlessGraphicsSystem::CheckDeviceType(PixelFormat displayFormat, PixelFormat backBufferFormat, bool windowed)
{
    m_calls.push_back(std::string("CheckDeviceType ") + PixelFormatName(displayFormat) + " " +
                      PixelFormatName(backBufferFormat) + (windowed ? " windowed" : " fullscreen"));
    // Windowed requests always pass. Fullscreen passes only when the back buffer format is listed
    // in fullScreenFormats, and the display format is not checked.
    if (windowed)
        return S_OK;
    const auto& formats = m_settings.fullScreenFormats;
    return std::find(formats.begin(), formats.end(), backBufferFormat) != formats.end() ? S_OK : GFXERR_NOTAVAILABLE;
}

HRESULT HeadlessGraphicsSystem::CheckDeviceMultiSampleType(PixelFormat format, bool windowed, int multiSampleType)
{
    m_calls.push_back(std::string("CheckDeviceMultiSampleType ") + PixelFormatName(format) +
                      (windowed ? " windowed " : " fullscreen ") + std::to_string(multiSampleType));
    return m_settings.multiSample ? S_OK : GFXERR_NOTAVAILABLE;
}

int HeadlessGraphicsSystem::GetAdapterModeCount(PixelFormat format)
{
    m_calls.push_back(std::string("GetAdapterModeCount ") + PixelFormatName(format));
    return static_cast<int>(std::count_if(m_settings.modes.begin(), m_settings.modes.end(),
                                          [format](const DisplayMode& m) { return m.format == format; }));
}

// The index counts only modes of the given format; with modes X, Y, X, index 1 of format X is the
// third mode.
HRESULT HeadlessGraphicsSystem::EnumAdapterModes(PixelFormat format, int index, DisplayMode& mode)
{
    m_calls.push_back(std::string("EnumAdapterModes ") + PixelFormatName(format) + " " + std::to_string(index));
    int seen = 0;
    for (const DisplayMode& candidate : m_settings.modes) {
        if (candidate.format != format)
            continue;
        if (seen++ == index) {
            mode = candidate;
            return S_OK;
        }
    }
    return GFXERR_INVALIDCALL;
}

// The window is ignored. A configured createDeviceResult failure wins over every check. Back
// buffer counts of 0 and 1 are accepted. A fullscreen request also logs the CheckDeviceType line
// it runs.
HRESULT HeadlessGraphicsSystem::CreateDevice(void*, std::uint32_t behaviorFlags, PresentParameters& parameters,
                                             GraphicsPtr<IGraphicsDevice>& device)
{
    char line[160];
    std::snprintf(line, sizeof line, "CreateDevice %dx%d %s %s flags 0x%X", parameters.backBufferWidth,
                  parameters.backBufferHeight, PixelFormatName(parameters.backBufferFormat),
                  parameters.windowed ? "windowed" : "fullscreen", behaviorFlags);
    m_calls.push_back(line);
    device.Reset();
    if (FAILED(m_settings.createDeviceResult))
        return m_settings.createDeviceResult;
    if (!BackBufferSizeValid(parameters) || parameters.backBufferCount > 1 ||
        !IsColorFormat(parameters.backBufferFormat))
        return GFXERR_INVALIDCALL;
    if (!parameters.windowed &&
        FAILED(CheckDeviceType(parameters.backBufferFormat, parameters.backBufferFormat, false)))
        return GFXERR_NOTAVAILABLE;
    device = GraphicsPtr<IGraphicsDevice>::Adopt(new HeadlessDevice(m_settings.caps, behaviorFlags, parameters));
    return S_OK;
}

// --- The device -----------------------------------------------------------------------

HeadlessDevice::HeadlessDevice(const DeviceCaps& caps, std::uint32_t behaviorFlags, const PresentParameters& parameters)
    : GraphicsDeviceBase(caps, parameters), m_link(std::make_shared<HeadlessDeviceLink>()),
      m_behaviorFlags(behaviorFlags)
{
    // Resources reach the device through this pointer, which the destructor clears.
    m_link->device = this;
    CreateSwapChain();
    ResetDeviceState();
}

HeadlessDevice::~HeadlessDevice()
{
    // Drops the bindings and both surfaces before clearing the link's pointer. Resources that
    // callers still hold then find no device.
    ReleaseBindings();
    m_backBuffer.Reset();
    m_depthSurface.Reset();
    m_link->device = nullptr;
}

void HeadlessDevice::CreateSwapChain()
{
    // The back buffer has render-target usage, so it can be set as a render target again and be a
    // StretchRect destination.
    m_backBuffer = GraphicsPtr<ISurface>::Adopt(
        new HeadlessSurface(m_link, "backbuffer", m_parameters.backBufferWidth, m_parameters.backBufferHeight,
                            m_parameters.backBufferFormat, Usage::RenderTarget));
    // Without enableAutoDepthStencil there is no depth target, and Clear with the Z-buffer flag
    // fails.
    m_depthSurface.Reset();
    if (m_parameters.enableAutoDepthStencil)
        m_depthSurface = GraphicsPtr<ISurface>::Adopt(
            new HeadlessSurface(m_link, "depth", m_parameters.backBufferWidth, m_parameters.backBufferHeight,
                                m_parameters.autoDepthStencilFormat, Usage::DepthStencil));
    m_renderTarget = m_backBuffer;
    m_depthTarget = m_depthSurface;
}

// Lines longer than 511 characters are cut off by vsnprintf.
void HeadlessDevice::Log(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_calls.emplace_back(line);
}

// Matches by prefix: "Lock" also finds "LockRect" lines, while "Lock " finds only buffer locks.
std::vector<std::string> HeadlessDevice::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : m_calls) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    }
    return found;
}

// Clears the logged calls and recorded draws, not the present count.
void HeadlessDevice::ClearCalls()
{
    m_calls.clear();
    m_draws.clear();
}

int HeadlessDevice::LiveResources(ResourceType type, ResourcePool pool) const
{
    auto found = m_link->live.find({type, pool});
    return found == m_link->live.end() ? 0 : found->second;
}

// Sums every resource type in the default pool, the total that Reset passes to CheckResettable.
int HeadlessDevice::LiveDefaultPoolResources() const
{
    int count = 0;
    for (const auto& [key, live] : m_link->live) {
        if (key.second == ResourcePool::Default)
            count += live;
    }
    return count;
}

// Returns 0 for a surface of another backend, a coordinate outside the surface, or a surface
// without texels, so 0 is also transparent black.
std::uint32_t HeadlessDevice::ReadPixel(ISurface* surface, int x, int y)
{
    auto* headless = dynamic_cast<HeadlessSurface*>(surface);
    if (!headless)
        return 0;
    Level& level = headless->Texels();
    const int bytes = PixelFormatBytes(headless->Desc().format);
    if (x < 0 || y < 0 || x >= level.width || y >= level.height || level.texels.empty())
        return 0;
    return ReadTexel(&level.texels[(static_cast<std::size_t>(y) * level.width + x) * bytes], headless->Desc().format);
}

void HeadlessDevice::LoseDevice()
{
    Log("(device lost)");
    m_cooperation = Cooperation::Lost;
}

void HeadlessDevice::AllowReset()
{
    if (m_cooperation == Cooperation::Lost)
        m_cooperation = Cooperation::NotReset;
}

// The next count Resets return result, before any parameter check, and leave the device as it was.
void HeadlessDevice::FailNextResets(int count, HRESULT result)
{
    m_failResets = count;
    m_resetFailure = result;
}

void HeadlessDevice::FailNextCreations(int count, HRESULT result)
{
    m_failCreations = count;
    m_creationFailure = result;
}

void HeadlessDevice::FailNextLocks(int count)
{
    m_failLocks = count;
}

void HeadlessDevice::FailShaderPrograms(bool fail, const std::string& errors)
{
    m_failShaders = fail;
    m_shaderErrors = errors;
}

// Consumes one injected failure per call until the count reaches 0.
bool HeadlessDevice::TakeLockFailure()
{
    if (m_failLocks <= 0)
        return false;
    --m_failLocks;
    return true;
}

// An invalid request fails as an invalid call without using up an injected failure.
HRESULT HeadlessDevice::CreationResult(bool requestValid)
{
    if (!requestValid)
        return GFXERR_INVALIDCALL;
    if (m_failCreations <= 0)
        return S_OK;
    --m_failCreations;
    return m_creationFailure;
}

HRESULT HeadlessDevice::TestCooperativeLevel()
{
    switch (m_cooperation) {
    case Cooperation::Ok:
        return S_OK;
    case Cooperation::Lost:
        return GFXERR_DEVICELOST;
    case Cooperation::NotReset:
        return GFXERR_DEVICENOTRESET;
    }
    return E_FAIL;
}

// A lost device is refused until AllowReset. If CheckResettable fails, the bindings stay released
// and the old swap chain stays.
HRESULT HeadlessDevice::Reset(PresentParameters& parameters)
{
    Log("Reset %dx%d %s", parameters.backBufferWidth, parameters.backBufferHeight,
        PixelFormatName(parameters.backBufferFormat));
    if (m_cooperation == Cooperation::Lost)
        return GFXERR_DEVICELOST;
    if (m_failResets > 0) {
        --m_failResets;
        return m_resetFailure;
    }
    // These checks come after the injected failure, so a queued failure is spent even on bad
    // parameters.
    if (!BackBufferSizeValid(parameters) || !IsColorFormat(parameters.backBufferFormat))
        return GFXERR_INVALIDCALL;
    ReleaseBindings();
    if (HRESULT hr = CheckResettable(LiveDefaultPoolResources()); FAILED(hr))
        return hr;
    m_parameters = parameters;
    m_renderTarget.Reset();
    m_depthTarget.Reset();
    CreateSwapChain();
    ResetDeviceState();
    m_inScene = false;
    m_cooperation = Cooperation::Ok;
    return S_OK;
}

HRESULT HeadlessDevice::EvictManagedResources()
{
    Log("EvictManagedResources");
    return S_OK;
}

HRESULT HeadlessDevice::Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil)
{
    Log("Clear 0x%X 0x%08X %g %u", flags, color, static_cast<double>(z), stencil);
    // Asking to clear depth with no depth target fails, but the depth and stencil values are never
    // stored.
    if ((flags & ClearFlags::ZBuffer) && !m_depthTarget)
        return GFXERR_INVALIDCALL;
    // Fills every texel of the whole target in its own format, ignoring any viewport or scissor.
    if (flags & ClearFlags::Target) {
        auto* target = dynamic_cast<HeadlessSurface*>(m_renderTarget.Get());
        if (target && !target->Texels().texels.empty()) {
            const PixelFormat format = target->Desc().format;
            const int bytes = PixelFormatBytes(format);
            auto& texels = target->Texels().texels;
            for (std::size_t i = 0; i + bytes <= texels.size(); i += bytes)
                WriteTexel(&texels[i], format, color);
        }
    }
    return S_OK;
}

HRESULT HeadlessDevice::BeginScene()
{
    Log("BeginScene");
    return GraphicsDeviceBase::BeginScene();
}

HRESULT HeadlessDevice::EndScene()
{
    Log("EndScene");
    return GraphicsDeviceBase::EndScene();
}

HRESULT HeadlessDevice::Present()
{
    Log("Present");
    // Both lost and not-reset devices refuse to present, and only a successful present is counted.
    if (m_cooperation != Cooperation::Ok)
        return GFXERR_DEVICELOST;
    if (m_inScene)
        return GFXERR_INVALIDCALL;
    ++m_presents;
    return S_OK;
}

HRESULT HeadlessDevice::SetTransform(TransformState state, const Matrix4& matrix)
{
    Log("SetTransform %s %s", TransformStateName(state), MatrixText(matrix).c_str());
    return GraphicsDeviceBase::SetTransform(state, matrix);
}

HRESULT HeadlessDevice::SetRenderState(RenderState state, std::uint32_t value)
{
    Log("SetRenderState %s %s", RenderStateName(state), StateValueText(RenderStateKind(state), value).c_str());
    return GraphicsDeviceBase::SetRenderState(state, value);
}

HRESULT HeadlessDevice::SetTextureStageState(int stage, StageState state, std::uint32_t value)
{
    Log("SetTextureStageState %d %s %s", stage, StageStateName(state),
        StateValueText(StageStateKind(state), value).c_str());
    return GraphicsDeviceBase::SetTextureStageState(stage, state, value);
}

HRESULT HeadlessDevice::SetSamplerState(int sampler, SamplerState state, std::uint32_t value)
{
    Log("SetSamplerState %d %s %s", sampler, SamplerStateName(state),
        StateValueText(SamplerStateKind(state), value).c_str());
    return GraphicsDeviceBase::SetSamplerState(sampler, state, value);
}

HRESULT HeadlessDevice::SetMaterial(const Material& material)
{
    Log("SetMaterial diffuse %s ambient %s specular %s emissive %s power %g", ColorText(material.diffuse).c_str(),
        ColorText(material.ambient).c_str(), ColorText(material.specular).c_str(), ColorText(material.emissive).c_str(),
        static_cast<double>(material.power));
    return GraphicsDeviceBase::SetMaterial(material);
}

HRESULT HeadlessDevice::SetLight(int index, const Light& light)
{
    Log("SetLight %d type %u diffuse %s", index, static_cast<unsigned>(light.type), ColorText(light.diffuse).c_str());
    return GraphicsDeviceBase::SetLight(index, light);
}

HRESULT HeadlessDevice::LightEnable(int index, bool enable)
{
    Log("LightEnable %d %d", index, enable ? 1 : 0);
    return GraphicsDeviceBase::LightEnable(index, enable);
}

HRESULT HeadlessDevice::SetTexture(int stage, IBaseTexture* texture)
{
    Log("SetTexture %d %s", stage, HeadlessName(texture).c_str());
    return GraphicsDeviceBase::SetTexture(stage, texture);
}

HRESULT HeadlessDevice::SetVertexFormat(std::uint32_t format)
{
    Log("SetVertexFormat 0x%X", format);
    // A format whose stride is 0 is refused and the previous format stays.
    if (VertexFormatStride(format) == 0)
        return GFXERR_INVALIDCALL;
    m_vertexFormat = format;
    return S_OK;
}

HRESULT HeadlessDevice::SetStreamSource(int stream, IVertexBuffer* buffer, int offset, int stride)
{
    Log("SetStreamSource %d %s %d %d", stream, HeadlessName(buffer).c_str(), offset, stride);
    // Only stream 0 exists. A null buffer with stride 0 unbinds the stream, but a buffer with
    // stride 0 is refused.
    if (stream != 0 || offset < 0 || stride < 0 || (buffer && stride == 0))
        return GFXERR_INVALIDCALL;
    m_stream = GraphicsPtr<IVertexBuffer>(buffer);
    m_streamOffset = offset;
    m_streamStride = stride;
    return S_OK;
}

HRESULT HeadlessDevice::SetIndices(IIndexBuffer* buffer)
{
    Log("SetIndices %s", HeadlessName(buffer).c_str());
    m_indices = GraphicsPtr<IIndexBuffer>(buffer);
    return S_OK;
}

HRESULT HeadlessDevice::SetShaderProgram(IShaderProgram* program)
{
    Log("SetShaderProgram %s", HeadlessName(program).c_str());
    m_program = GraphicsPtr<IShaderProgram>(program);
    return S_OK;
}

// Snapshots only texture stages 0 and 1, plus every render state, the three transforms and the
// scissor.
void HeadlessDevice::RecordDraw(HeadlessDraw& draw)
{
    draw.vertexFormat = m_vertexFormat;
    draw.renderTarget = HeadlessName(m_renderTarget.Get());
    draw.program = HeadlessName(m_program.Get());
    draw.textures[0] = HeadlessName(m_textures[0].Get());
    draw.textures[1] = HeadlessName(m_textures[1].Get());
    std::copy(std::begin(m_renderStates), std::end(m_renderStates), draw.renderStates);
    draw.world = m_transforms[static_cast<int>(TransformState::World)];
    draw.view = m_transforms[static_cast<int>(TransformState::View)];
    draw.projection = m_transforms[static_cast<int>(TransformState::Projection)];
    draw.scissored = GetScissorRect(draw.scissor);
    m_draws.push_back(std::move(draw));
}

HRESULT HeadlessDevice::DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices,
                                             int startIndex, int primitiveCount)
{
    Log("DrawIndexedPrimitive %s %d %d %d %d %d", PrimitiveTypeName(type), baseVertex, minIndex, numVertices,
        startIndex, primitiveCount);
    auto* vertices = dynamic_cast<HeadlessVertexBuffer*>(m_stream.Get());
    auto* indices = dynamic_cast<HeadlessIndexBuffer*>(m_indices.Get());
    const int indexCount = PrimitiveVertexCount(type, primitiveCount);
    if (!IndexedDrawValid(vertices ? &vertices->m_memory : nullptr, indices ? &indices->m_memory : nullptr, indexCount,
                          baseVertex, minIndex, numVertices, startIndex))
        return GFXERR_INVALIDCALL;
    HeadlessDraw draw = DrawOf("DrawIndexedPrimitive", type, primitiveCount, m_streamStride);
    draw.baseVertex = baseVertex;
    draw.minIndex = minIndex;
    draw.numVertices = numVertices;
    draw.startIndex = startIndex;
    draw.vertexBuffer = vertices->Name();
    draw.indexBuffer = indices->Name();
    RecordDraw(draw);
    return S_OK;
}

HRESULT HeadlessDevice::DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount)
{
    Log("DrawPrimitive %s %d %d", PrimitiveTypeName(type), startVertex, primitiveCount);
    auto* vertices = dynamic_cast<HeadlessVertexBuffer*>(m_stream.Get());
    const int count = PrimitiveVertexCount(type, primitiveCount);
    if (!DrawValid(vertices ? &vertices->m_memory : nullptr, startVertex, count))
        return GFXERR_INVALIDCALL;
    HeadlessDraw draw = DrawOf("DrawPrimitive", type, primitiveCount, m_streamStride);
    // A non-indexed draw records its first vertex in minIndex and its vertex count in numVertices.
    draw.minIndex = startVertex;
    draw.numVertices = count;
    draw.vertexBuffer = vertices->Name();
    RecordDraw(draw);
    return S_OK;
}

HRESULT HeadlessDevice::DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, int stride)
{
    Log("DrawPrimitiveUP %s %d %d", PrimitiveTypeName(type), primitiveCount, stride);
    const int count = PrimitiveVertexCount(type, primitiveCount);
    // Unlike the buffer draws here, this one requires an open scene. Its stride must equal the
    // stride of the current vertex format.
    if (!m_inScene || !vertices || count == 0 || stride != VertexFormatStride(m_vertexFormat))
        return GFXERR_INVALIDCALL;
    HeadlessDraw draw = DrawOf("DrawPrimitiveUP", type, primitiveCount, stride);
    draw.numVertices = count;
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    // The vertex bytes are copied, so the record stays readable after the caller frees its memory.
    draw.userVertices.assign(bytes, bytes + static_cast<std::size_t>(count) * stride);
    // Drawing from user memory leaves no stream bound, as the renderer expects.
    m_stream.Reset();
    m_streamOffset = m_streamStride = 0;
    draw.vertexBuffer = "user";
    RecordDraw(draw);
    return S_OK;
}

HRESULT HeadlessDevice::CreateVertexBuffer(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool,
                                           GraphicsPtr<IVertexBuffer>& buffer)
{
    buffer.Reset();
    if (HRESULT failure = CreationResult(VertexBufferRequestValid(length, usage, format, pool)); FAILED(failure)) {
        Log("CreateVertexBuffer %d 0x%X 0x%X %d failed", length, usage, format, static_cast<int>(pool));
        return failure;
    }
    auto* created = new HeadlessVertexBuffer(m_link, length, usage, format, pool);
    buffer = GraphicsPtr<IVertexBuffer>::Adopt(created);
    Log("CreateVertexBuffer %d 0x%X 0x%X %d %s", length, usage, format, static_cast<int>(pool),
        created->Name().c_str());
    return S_OK;
}

HRESULT HeadlessDevice::CreateIndexBuffer(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                                          GraphicsPtr<IIndexBuffer>& buffer)
{
    buffer.Reset();
    if (HRESULT failure = CreationResult(IndexBufferRequestValid(length, usage, format, pool)); FAILED(failure)) {
        Log("CreateIndexBuffer %d 0x%X %s %d failed", length, usage, PixelFormatName(format), static_cast<int>(pool));
        return failure;
    }
    auto* created = new HeadlessIndexBuffer(m_link, length, usage, pool);
    buffer = GraphicsPtr<IIndexBuffer>::Adopt(created);
    Log("CreateIndexBuffer %d 0x%X %s %d %s", length, usage, PixelFormatName(format), static_cast<int>(pool),
        created->Name().c_str());
    return S_OK;
}

HRESULT HeadlessDevice::CreateTexture(int width, int height, int levels, std::uint32_t usage, PixelFormat format,
                                      ResourcePool pool, GraphicsPtr<ITexture>& texture)
{
    texture.Reset();
    int fullChain = 0;
    if (HRESULT failure =
            CreationResult(TextureRequestValid(m_caps, width, height, levels, usage, format, pool, fullChain));
        FAILED(failure)) {
        Log("CreateTexture %dx%d %d 0x%X %s %d failed", width, height, levels, usage, PixelFormatName(format),
            static_cast<int>(pool));
        return failure;
    }
    // A level count of 0 is replaced by the full chain length that TextureRequestValid reported.
    auto* created = new HeadlessTexture(m_link, width, height, levels == 0 ? fullChain : levels, usage, format, pool);
    texture = GraphicsPtr<ITexture>::Adopt(created);
    Log("CreateTexture %dx%d %d 0x%X %s %d %s", width, height, levels, usage, PixelFormatName(format),
        static_cast<int>(pool), created->Name().c_str());
    return S_OK;
}

HRESULT HeadlessDevice::CreateCubeTexture(int edge, int levels, std::uint32_t usage, PixelFormat format,
                                          ResourcePool pool, GraphicsPtr<ICubeTexture>& texture)
{
    texture.Reset();
    int fullChain = 0;
    if (HRESULT failure = CreationResult(CubeTextureRequestValid(m_caps, edge, levels, usage, format, fullChain));
        FAILED(failure)) {
        Log("CreateCubeTexture %d %d 0x%X %s %d failed", edge, levels, usage, PixelFormatName(format),
            static_cast<int>(pool));
        return failure;
    }
    auto* created = new HeadlessCubeTexture(m_link, edge, levels == 0 ? fullChain : levels, usage, format, pool);
    texture = GraphicsPtr<ICubeTexture>::Adopt(created);
    Log("CreateCubeTexture %d %d 0x%X %s %d %s", edge, levels, usage, PixelFormatName(format), static_cast<int>(pool),
        created->Name().c_str());
    return S_OK;
}

HRESULT HeadlessDevice::CreateShaderProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                            GraphicsPtr<IShaderProgram>& program, std::string& errors)
{
    program.Reset();
    errors.clear();
    // Fails when told to or when either code is empty, with the configured error text in the first
    // case.
    if (m_failShaders || vertexCode.empty() || fragmentCode.empty()) {
        errors = m_failShaders ? m_shaderErrors : "a program needs vertex and fragment code";
        Log("CreateShaderProgram failed");
        return E_FAIL;
    }
    auto* created = new HeadlessShaderProgram(m_link, vertexCode, fragmentCode);
    program = GraphicsPtr<IShaderProgram>::Adopt(created);
    Log("CreateShaderProgram %s", created->Name().c_str());
    return S_OK;
}

HRESULT HeadlessDevice::GetRenderTarget(int index, GraphicsPtr<ISurface>& surface)
{
    Log("GetRenderTarget %d", index);
    surface.Reset();
    if (index != 0 || !m_renderTarget)
        return GFXERR_INVALIDCALL;
    surface = m_renderTarget;
    return S_OK;
}

HRESULT HeadlessDevice::SetRenderTarget(int index, ISurface* surface)
{
    Log("SetRenderTarget %d %s", index, HeadlessName(surface).c_str());
    SurfaceDesc desc;
    // Only index 0 and surfaces with render-target usage are accepted, and a null surface is
    // refused.
    if (index != 0 || !surface || FAILED(surface->GetDesc(desc)) || !(desc.usage & Usage::RenderTarget))
        return GFXERR_INVALIDCALL;
    m_renderTarget = GraphicsPtr<ISurface>(surface);
    return S_OK;
}

HRESULT HeadlessDevice::GetDepthStencilSurface(GraphicsPtr<ISurface>& surface)
{
    Log("GetDepthStencilSurface");
    surface = m_depthTarget;
    return surface ? S_OK : GFXERR_NOTAVAILABLE;
}

HRESULT HeadlessDevice::SetDepthStencilSurface(ISurface* surface)
{
    Log("SetDepthStencilSurface %s", HeadlessName(surface).c_str());
    SurfaceDesc desc;
    // A null surface is accepted here and unbinds the depth target.
    if (surface && (FAILED(surface->GetDesc(desc)) || !(desc.usage & Usage::DepthStencil)))
        return GFXERR_INVALIDCALL;
    m_depthTarget = GraphicsPtr<ISurface>(surface);
    return S_OK;
}

HRESULT HeadlessDevice::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination,
                                    const Rect* destinationRect, std::uint32_t filter)
{
    Log("StretchRect %s %s %s", HeadlessName(source).c_str(), HeadlessName(destination).c_str(),
        StateValueText(StateValueKind::TextureFilter, filter).c_str());
    auto* from = dynamic_cast<HeadlessSurface*>(source);
    auto* to = dynamic_cast<HeadlessSurface*>(destination);
    // Copying a surface onto itself is refused, as is any destination without render-target usage.
    if (!from || !to || from == to || !(to->Desc().usage & Usage::RenderTarget))
        return GFXERR_INVALIDCALL;
    Rect a, b;
    if (!CopyRects(from->Desc(), to->Desc(), sourceRect, destinationRect, a, b))
        return GFXERR_INVALIDCALL;
    Level& src = from->Texels();
    Level& dst = to->Texels();
    const PixelFormat sf = from->Desc().format;
    const PixelFormat df = to->Desc().format;
    // When either surface has no texels, as depth surfaces do, the call succeeds and copies
    // nothing.
    if (src.texels.empty() || dst.texels.empty())
        return S_OK;
    // Point sampling at texel centres; the backend that draws does better.
    const int sw = a.right - a.left, sh = a.bottom - a.top, dw = b.right - b.left, dh = b.bottom - b.top;
    for (int y = 0; y < dh; ++y) {
        // Maps each destination row's centre into the source. Halving 4 rows into 2 reads source
        // rows 1 and 3, and doubling 2 into 4 reads 0, 0, 1, 1. The long long arithmetic keeps
        // edges near 16384 from overflowing.
        const int sy = a.top + static_cast<int>((static_cast<long long>(2 * y + 1) * sh) / (2LL * dh));
        for (int x = 0; x < dw; ++x) {
            const int sx = a.left + static_cast<int>((static_cast<long long>(2 * x + 1) * sw) / (2LL * dw));
            // Colours pass through 0xAARRGGBB, so the copy converts between the two surfaces'
            // formats.
            const std::uint32_t c =
                ReadTexel(&src.texels[(static_cast<std::size_t>(sy) * src.width + sx) * PixelFormatBytes(sf)], sf);
            WriteTexel(
                &dst.texels[(static_cast<std::size_t>(b.top + y) * dst.width + b.left + x) * PixelFormatBytes(df)], df,
                c);
        }
    }
    return S_OK;
}

} // namespace Platform
