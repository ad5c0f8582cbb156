/*
 * Builds one fixed benchmark scene and the files it loads. DataFolder writes the effect and
 * texture files into a fresh temporary folder and makes it the current directory. RendererScene
 * then starts the renderer and a camera for layer 20, and builds one mesh part per grid cell with
 * a shared material. Its Frame() files the whole tree into the render block and runs the
 * renderer's frame. Create the DataFolder first and let it outlive the RendererScene.
 */
#pragma once

// The scene both frame benchmarks draw: 2,000 small boxes (24 vertices, 36
// indices each) on 20 materials (4 effects x 5 textures) in layer 20, seen by
// one camera, handed to the render block as one tree per frame.
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PSettingsManager.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeRenderNode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace frame_bench {

constexpr int kParts = 2000;
constexpr int kEffects = 4;
constexpr int kTextures = 5;
constexpr int kMaterials = kEffects * kTextures;
// With 2,000 parts this gives 40 rows, so the grid step is 8/50 = 0.16 across and 8/40 = 0.2 deep.
constexpr int kColumns = 50;
// Boxes are 0.16 wide, the same as the column step, so neighbours in a row touch.
constexpr float kHalf = 0.08f;

inline std::string Tga(std::uint32_t color)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 0x28;
    // Sixteen pixels of the one colour follow the header, each written low byte first.
    for (int i = 0; i < 16; ++i)
        for (int shift : {0, 8, 16, 24})
            bytes += static_cast<char>((color >> shift) & 0xFF);
    return bytes;
}

inline std::string EffectText(int index)
{
    // The effects differ in a state each, as a game's would.
    char text[512];
    std::snprintf(text, sizeof text,
                  "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n        Lighting = true;\n"
                  "        TextureFactor = 0xFF0000%02X;\n        Texture[0] = <tex0>;\n"
                  "        ColorOp[0] = Modulate;\n        ColorArg1[0] = Texture;\n"
                  "        ColorArg2[0] = Diffuse;\n    }\n}\n",
                  index);
    // The index lands in the low byte of TextureFactor, so effects 0 to 3 differ only there.
    return text;
}

// The box of part `i` in world space: its centre on a grid facing the camera.
inline Vec3 PartCentre(int i)
{
    // Part 51 is column 1, row 1, so its centre is (-3.84, 0, -3.8); the last part, 1999, is at
    // (3.84, 0, 3.8).
    return Vec3(-4.0f + 8.0f * static_cast<float>(i % kColumns) / kColumns, 0.0f,
                -4.0f + 8.0f * static_cast<float>(i / kColumns) / (kParts / kColumns));
}

// 24 vertices (four per face, with the face's normal) and 36 indices of a
// box of half size `h` around `centre`.
inline void Box(const Vec3& centre, float h, std::vector<Platform::SceneVertex>& vertices,
                std::vector<std::uint16_t>& indices)
{
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // The helper axis must not be parallel to the normal, so x faces take y and all others
        // take x; v completes the face's frame.
        const Vec3 u = n.x != 0 ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
        const Vec3 v = Vec3Cross(n, u);
        // Indices are 16-bit, so a vector shared by many boxes must stay under 65,536 vertices
        // (2,730 boxes).
        const auto base = static_cast<std::uint16_t>(vertices.size());
        const float su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, 1, -1};
        for (int k = 0; k < 4; ++k) {
            Platform::SceneVertex vertex;
            vertex.position = centre + (n + u * su[k] + v * sv[k]) * h;
            vertex.normal = n;
            vertex.diffuse = 0xFFFFFFFFu;
            vertex.uv0 = Vec2(su[k] * 0.5f + 0.5f, sv[k] * 0.5f + 0.5f);
            vertices.push_back(vertex);
        }
        // The face's two triangles share the diagonal between its corners 0 and 2.
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<std::uint16_t>(base + k));
    }
}

// A working folder with the scene's effects and textures, removed at exit.
class DataFolder {
public:
    DataFolder()
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "korvanta-frame-XXXXXX").string();
        // mkdtemp fills in the X's of the pattern in place, so the string names the created folder
        // afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        fs::create_directories(m_root / "Data" / "Effects");
        fs::create_directories(m_root / "Data" / "Textures");
        for (int e = 0; e < kEffects; ++e)
            std::ofstream(m_root / "Data" / "Effects" / ("e" + std::to_string(e) + ".fx")) << EffectText(e);
        std::ofstream(m_root / "Data" / "Effects" / "simple.fx") << EffectText(0);
        for (int t = 0; t < kTextures; ++t)
            std::ofstream(m_root / "Data" / "Textures" / ("t" + std::to_string(t) + ".tga"), std::ios::binary)
                << Tga(0xFF204080u + 0x101010u * static_cast<std::uint32_t>(t));
        m_previous = fs::current_path();
        fs::current_path(m_root);
    }
    ~DataFolder()
    {
        // The old directory is restored before the removal, so the folder is not in use when it is
        // deleted.
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_previous;
};

// The renderer with the scene: Frame() is one pass of a level that hands its
// tree to the block, then the renderer's frame.
class RendererScene {
public:
    explicit RendererScene(void* window)
    {
        m_kernel.m_hMainWindow = window;
        m_library = std::make_unique<CPMaterialLibrary>();
        m_render = new CPRender;
        // On failure nothing else is built, so Frame() must not be called; callers check
        // Started().
        m_started = m_render->Start();
        if (!m_started)
            return;
        m_camera = new CPPerspectiveCamera;
        m_camera->eye = Vec3(0, 10, 0);
        m_camera->target = Vec3(0, 0, 0);
        m_camera->up = Vec3(0, 0, 1);
        m_camera->fieldOfView = 1.0f;
        m_camera->nearDistance = 1;
        m_camera->farDistance = 100;
        m_camera->viewDirty = m_camera->projectionDirty = true;
        m_camera->Update(g_screenWidth, g_screenHeight);
        g_currentCamera = m_camera.Get();
        m_render->SetLayerCamera(20, m_camera);

        std::vector<CPRefPtr<CPMaterial>> materials;
        for (int m = 0; m < kMaterials; ++m)
            materials.push_back(m_library->GetMaterial(20, "e" + std::to_string(m % kEffects) + ".fx",
                                                       {"t" + std::to_string(m / kEffects) + ".tga"}));
        // The nodes are sized once before any part takes a node's address, so m_nodes must never
        // grow or shrink afterwards.
        m_nodes.resize(kParts);
        for (int i = 0; i < kParts; ++i) {
            FakeRenderNode& node = m_nodes[static_cast<std::size_t>(i)];
            node.kind = RENDER_KIND_MESH;
            CPRefPtr<CPRenderObject> part = new CPRenderObject(&node);
            // The box is built around the origin and copied to the world vertices; MoveTo then
            // places the node at its grid cell.
            Box(Vec3(0, 0, 0), kHalf, part->GetVertices(), part->GetIndices());
            part->GetWorldVertices() = part->GetVertices();
            part->SetMaterial(materials[static_cast<std::size_t>(i % kMaterials)]);
            node.renderObject = part;
            node.MoveTo(PartCentre(i));
            m_root.Attach(node);
        }
    }
    ~RendererScene()
    {
        g_currentCamera = nullptr;
        m_nodes.clear();
        m_camera.Reset();
        // The renderer stops before the materials' library goes, and the library is released only
        // after a collection has run.
        if (m_render)
            m_render->Stop();
        m_render.Reset();
        CollectGarbage();
        m_library.reset();
        CollectGarbage();
    }

    bool Started() const { return m_started; }
    void Frame()
    {
        ++g_frameCounter;
        // The tree is filed again every frame, since each frame's filing starts from the block's
        // new frame.
        m_render->GetRenderBlock()->AddObjectTree(&m_root);
        m_render->Update();
    }
    CPRender* Render() const { return m_render.Get(); }

private:
    CPKernel m_kernel;
    std::unique_ptr<CPMaterialLibrary> m_library;
    CPRefPtr<CPRender> m_render;
    CPRefPtr<CPPerspectiveCamera> m_camera;
    FakeRenderNode m_root;
    std::vector<FakeRenderNode> m_nodes;
    bool m_started = false;
};

} // namespace frame_bench
