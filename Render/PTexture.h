#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One texture, loaded once per name ("rock.tga,nomip" keeps its options) and
// shared. Textures live in the managed pool, so a device reset needs no work.
class CPTexture : public IPMMObject {
public:
    CPTexture() = default;
    ~CPTexture() override;

    int GetSize() const override { return 52; }
    std::string GetClassName() const override { return "CPTexture - " + m_name; }

    bool Load(const std::string& request);

    // What users bind: the cube texture for a cube, else the 2D texture.
    Platform::IBaseTexture* GetBaseTexture() const;
    Platform::ITexture* GetTexture() const { return m_texture.Get(); }
    Platform::ICubeTexture* GetCubeTexture() const { return m_cubeTexture.Get(); }
    const std::string& GetName() const { return m_name; }
    bool IsCube() const { return m_cube; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    // The path the texture was read from; empty when nothing was read.
    const std::string& GetSourcePath() const { return m_sourcePath; }

    // A movie player's record ("video", "video1") shows the player's
    // texture, held by count on both sides, under the name the player gives.
    void SetMovieTexture(Platform::GraphicsPtr<Platform::ITexture> texture, const std::string& name, std::int32_t width,
                         std::int32_t height);

private:
    friend class CPTextureManager;

    Platform::GraphicsPtr<Platform::ITexture> m_texture;
    Platform::GraphicsPtr<Platform::ICubeTexture> m_cubeTexture;
    std::string m_name;
    bool m_cube = false;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::string m_sourcePath;
    // The name the manager registered it under (a substitute's requested name).
    std::string m_registeredName;
    bool m_registered = false;
};

// An ordered texture list of a material; its order gives the effect's
// "tex0", "tex1"... Equal lists share one block.
class CPTextureBlock : public IPMMObject {
public:
    explicit CPTextureBlock(std::vector<CPRefPtr<CPTexture>> textures);
    ~CPTextureBlock() override;

    int GetSize() const override { return 28; }
    std::string GetClassName() const override { return "CPTextureBlock"; }

    int GetCount() const { return static_cast<int>(m_textures.size()); }
    CPTexture* GetTexture(int index) const { return m_textures[index].Get(); }

private:
    std::vector<CPRefPtr<CPTexture>> m_textures;
};

// The registry of textures by exact name and of the live texture blocks.
class CPTextureManager {
public:
    CPTextureManager();
    virtual ~CPTextureManager();

    CPTextureManager(const CPTextureManager&) = delete;
    CPTextureManager& operator=(const CPTextureManager&) = delete;

    static CPTextureManager* GetInstance();

    // Never null: a texture that cannot be loaded is "error.tga" under the
    // requested name.
    CPRefPtr<CPTexture> GetTexture(const std::string& name);
    CPRefPtr<CPTextureBlock> CreateTextureBlock(const std::vector<std::string>& names);
    // Reports a texture file that cannot be read, once per file for the
    // manager's life: a name released and asked for again is not news.
    void ReportUnreadable(const std::string& path);

    // Registered textures and live blocks (tests and diagnostics).
    std::size_t TextureCount() const { return m_textures.size(); }
    std::size_t BlockCount() const { return m_blocks.size(); }

private:
    friend class CPTexture;
    friend class CPTextureBlock;

    void Unregister(CPTexture* texture);
    void Unregister(CPTextureBlock* block);

    std::list<CPTextureBlock*> m_blocks;
    std::unordered_set<std::string> m_unreadable;
    std::unordered_map<std::string, CPTexture*> m_textures;
    CPRefPtr<CPTexture> m_video;
    CPRefPtr<CPTexture> m_video1;
};
