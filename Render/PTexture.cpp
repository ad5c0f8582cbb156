/*
 * Loads textures from the texture folder and shares them by name. Load splits the request into a
 * file name and options, tries the name and its .jpg and .png substitutes, then creates a 2D or
 * cube device texture. The manager caches textures by the exact request string and reuses texture
 * blocks with the same textures in the same order. It holds only raw pointers, so the destructors
 * of textures and blocks remove themselves through the global manager pointer, which the manager
 * sets on construction and clears on destruction. The two video placeholders are held by count and
 * stay for the manager's life.
 */
#include "Render/PTexture.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Platform/Image.h"
#include "Render/PRender.h"

#include <algorithm>
#include <memory>

using namespace Platform;

namespace {

const char* const kSource = "Render\\PTexture";
const char* const kTextureFolder = "Data\\Textures";
const char* const kErrorTexture = "error.tga";

// The single manager reached by textures and blocks as they are destroyed; null when none exists.
CPTextureManager* g_textureManager = nullptr;

// Without a manager (a texture loaded on its own) every failure is told.
void ReportUnreadableTexture(const std::string& path)
{
    // Only the manager remembers reported paths.
    if (g_textureManager)
        g_textureManager->ReportUnreadable(path);
    else
        CPLog::GetInstance()->Write(0, "Texture: \"%s\" cannot be read\n", path.c_str());
}

IGraphicsDevice* Device()
{
    CPRender* render = CPRender::GetInstance();
    return render ? render->GetDevice() : nullptr;
}

// The files a texture name may stand for, in the order they are tried: the
// name itself, then the same name as .jpg and as .png (the launcher's build
// has no .png candidate).
std::vector<std::string> Candidates(const std::string& fileName)
{
    std::vector<std::string> candidates;
    if (fileName.empty())
        return candidates;
    const std::string base = std::string(kTextureFolder) + "\\" + fileName;
    candidates.push_back(base);
    // Too short for "x" plus an extension: there is nothing to replace.
    if (fileName.size() > 3) {
        // Drops the last three characters and adds the new extension: "rock.tga" gives
        // "Data\Textures\rock.jpg".
        const std::string stem = base.substr(0, base.size() - 3);
        candidates.push_back(stem + "jpg");
        if (!IsLauncherBuild())
            candidates.push_back(stem + "png");
    }
    return candidates;
}

} // namespace

CPTexture::~CPTexture()
{
    if (m_registered && g_textureManager)
        g_textureManager->Unregister(this);
}

IBaseTexture* CPTexture::GetBaseTexture() const
{
    if (m_cube)
        return m_cubeTexture.Get();
    return m_texture.Get();
}

void CPTexture::SetMovieTexture(GraphicsPtr<ITexture> texture, const std::string& name, std::int32_t width,
                                std::int32_t height)
{
    m_texture = std::move(texture);
    m_cubeTexture.Reset();
    m_cube = false;
    m_name = name;
    m_width = width;
    m_height = height;
}

bool CPTexture::Load(const std::string& request)
{
    std::string fileName;
    bool noMip = false;
    bool cube = false;
    {
        // Fields are split at commas: the first is the file name, and later "nomip" and "cube" set
        // options; any other field is ignored. m_name keeps the whole request.
        CPTokenizer tokenizer(request, ",", false);
        std::string field;
        bool first = true;
        while (tokenizer.NextToken(field)) {
            if (first)
                fileName = field;
            else if (field == "nomip")
                noMip = true;
            else if (field == "cube")
                cube = true;
            first = false;
        }
    }
    m_name = request;

    // Every candidate is looked for on disk and in the archives alike, so a
    // texture that only an archive holds is found under any of its names.
    CPFileReader* found = nullptr;
    std::unique_ptr<CPFileReader> reader;
    // As named, for the report: the reader keeps the path in lower case.
    std::string foundName;
    for (const std::string& candidate : Candidates(fileName)) {
        // Each attempt replaces the reader; the one that loads stays alive until the end of the
        // function, since found points into it.
        reader = std::make_unique<CPFileReader>(candidate, false);
        if (SUCCEEDED(reader->Load())) {
            found = reader.get();
            foundName = candidate;
            break;
        }
    }
    if (!found) {
        // The report names the request's own path, not every candidate tried.
        if (!fileName.empty())
            ReportUnreadableTexture(std::string(kTextureFolder) + "\\" + fileName);
        return false;
    }
    m_sourcePath = found->GetPath();

    IGraphicsDevice* device = Device();
    // Without a device the texture fails without a report.
    if (!device)
        return false;
    // "nomip" gives a single level; otherwise the loader picks the level count.
    const int mipLevels = noMip ? 1 : kImageDefault;
    const std::uint32_t mipFilter =
        IsLauncherBuild() ? ImageFilter::Triangle | ImageFilter::Dither : std::uint32_t{ImageFilter::Default};
    ImageInfo info;
    HRESULT hr;
    if (cube) {
        m_cube = true;
        hr = LoadCubeTextureFromMemory(device, found->GetData(), static_cast<std::size_t>(found->GetSize()),
                                       kImageDefault, mipLevels, 0, PixelFormat::Unknown, ResourcePool::Managed,
                                       ImageFilter::Default, mipFilter, 0, &info, m_cubeTexture);
        if (SUCCEEDED(hr)) {
            SurfaceDesc desc;
            m_cubeTexture->GetLevelDesc(0, desc);
            m_width = desc.width;
            m_height = desc.height;
        }
    } else {
        hr = LoadTextureFromMemory(device, found->GetData(), static_cast<std::size_t>(found->GetSize()), kImageDefault,
                                   kImageDefault, mipLevels, 0, PixelFormat::Unknown, ResourcePool::Managed,
                                   ImageFilter::Default, mipFilter, 0, &info, m_texture);
        if (SUCCEEDED(hr)) {
            SurfaceDesc desc;
            m_texture->GetLevelDesc(0, desc);
            m_width = desc.width;
            m_height = desc.height;
            // The texture level setting applies only to mipmapped 2D textures; -1 leaves them as
            // loaded.
            if (!noMip && g_texlod != -1)
                m_texture->SetLOD(g_texlod);
        }
    }
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        ReportUnreadableTexture(foundName);
        return false;
    }
    return true;
}

CPTextureBlock::CPTextureBlock(std::vector<CPRefPtr<CPTexture>> textures) : m_textures(std::move(textures))
{
}

CPTextureBlock::~CPTextureBlock()
{
    if (g_textureManager)
        g_textureManager->Unregister(this);
}

CPTextureManager::CPTextureManager()
{
    // A later manager takes over the global pointer; each destructor clears it only while it still
    // points to that manager.
    g_textureManager = this;
    // Placeholders the movie player of the launcher's build draws into.
    m_video = new CPTexture;
    m_video->m_name = "video";
    m_video1 = new CPTexture;
    m_video1->m_name = "video1";
    for (CPTexture* texture : {m_video.Get(), m_video1.Get()}) {
        texture->m_registeredName = texture->m_name;
        texture->m_registered = true;
        m_textures[texture->m_name] = texture;
    }
}

CPTextureManager::~CPTextureManager()
{
    // The placeholders are released while the global pointer still points here, so if these were
    // the last references their destructors can still erase their entries.
    m_video.Reset();
    m_video1.Reset();
    // Textures and blocks that outlive the manager must not reach back into it.
    for (auto& entry : m_textures)
        entry.second->m_registered = false;
    m_textures.clear();
    m_blocks.clear();
    if (g_textureManager == this)
        g_textureManager = nullptr;
}

CPTextureManager* CPTextureManager::GetInstance()
{
    return g_textureManager;
}

CPRefPtr<CPTexture> CPTextureManager::GetTexture(const std::string& name)
{
    // The match is exact: "rock.tga" and "rock.tga,nomip" are separate textures.
    auto found = m_textures.find(name);
    if (found != m_textures.end())
        return found->second;

    CPRefPtr<CPTexture> texture = new CPTexture;
    // If the error texture fails too, the empty texture is still registered under the requested
    // name.
    if (!texture->Load(name)) {
        texture = new CPTexture;
        texture->Load(kErrorTexture);
    }
    texture->m_registeredName = name;
    texture->m_registered = true;
    m_textures[name] = texture.Get();
    return texture;
}

CPRefPtr<CPTextureBlock> CPTextureManager::CreateTextureBlock(const std::vector<std::string>& names)
{
    std::vector<CPRefPtr<CPTexture>> textures;
    textures.reserve(names.size());
    for (const std::string& name : names)
        textures.push_back(GetTexture(name));

    // Blocks match by texture identity in order; because each name maps to one texture, equal name
    // lists find the same block, while reordered lists do not.
    for (CPTextureBlock* block : m_blocks) {
        if (block->GetCount() != static_cast<int>(textures.size()))
            continue;
        bool same = true;
        for (int i = 0; same && i < block->GetCount(); ++i)
            same = block->GetTexture(i) == textures[i].Get();
        if (same)
            return block;
    }
    CPRefPtr<CPTextureBlock> block = new CPTextureBlock(std::move(textures));
    m_blocks.push_back(block.Get());
    return block;
}

void CPTextureManager::Unregister(CPTexture* texture)
{
    auto found = m_textures.find(texture->m_registeredName);
    // An entry is erased only if it still points to this texture, so a name now held by another
    // texture is kept.
    if (found != m_textures.end() && found->second == texture)
        m_textures.erase(found);
    texture->m_registered = false;
}

void CPTextureManager::ReportUnreadable(const std::string& path)
{
    // insert reports true only the first time the path is seen.
    if (m_unreadable.insert(path).second)
        CPLog::GetInstance()->Write(0, "Texture: \"%s\" cannot be read\n", path.c_str());
}

void CPTextureManager::Unregister(CPTextureBlock* block)
{
    m_blocks.remove(block);
}
