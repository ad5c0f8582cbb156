#pragma once

#include "Platform/Effect.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"
#include "Render/IPDeviceObject.h"

#include <cstdint>
#include <string>
#include <vector>

using SkyVertex = Platform::SceneVertex;

// Base of the sky's drawables: model and drawn vertices, indices, one
// texture, two effects and one fixed pair of managed buffers, drawn whole
// with one indexed call per effect pass.
class VertexObject : public IPDeviceObject {
public:
    static constexpr int kVertexBufferBytes = 960000;
    static constexpr int kIndexBufferBytes = 120000;
    static constexpr int kMaxVertices = kVertexBufferBytes / 48;
    static constexpr int kMaxIndices = kIndexBufferBytes / 2;
    // The source lines reported with a failed creation.
    static constexpr int kTextureLine = 50;
    static constexpr int kEffectLine = 114;
    static constexpr int kSecondEffectLine = 149;

    VertexObject();
    ~VertexObject() override;

    void OnLostDevice() override;
    void OnResetDevice() override;

    // A file that cannot be read leaves the texture as it was and gives
    // E_FAIL; a texture loaded again replaces the previous one.
    HRESULT LoadTexture(const std::string& fileName);
    HRESULT LoadEffect(const std::string& fileName);
    HRESULT LoadSecondEffect(const std::string& fileName);
    // Copies the lists and uploads them whole. Lists beyond the buffers'
    // limits, or indices that address vertices beyond the list, are refused
    // with a report and E_FAIL; the object then keeps what it had.
    HRESULT CreateBuffers(const std::vector<SkyVertex>& vertices, const std::vector<std::uint16_t>& indices,
                          bool keepDrawn);
    // Drawn positions := model positions transformed; nothing else changes.
    HRESULT TransformVertices(const Matrix4& matrix);
    HRESULT Draw(float frameTime);
    static HRESULT Render(Platform::IGraphicsDevice* device, VertexObject& object);

    const std::vector<SkyVertex>& GetModelVertices() const { return m_modelVertices; }
    const std::vector<SkyVertex>& GetDrawnVertices() const { return m_drawnVertices; }
    const std::vector<std::uint16_t>& GetIndices() const { return m_indices; }
    Platform::ITexture* GetTexture() const { return m_texture.Get(); }
    Platform::IEffect* GetEffect() const { return m_effect.Get(); }
    Platform::IEffect* GetSecondEffect() const { return m_secondEffect.Get(); }
    Platform::IVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer.Get(); }
    Platform::IIndexBuffer* GetIndexBuffer() const { return m_indexBuffer.Get(); }
    void SetUseSecondEffect(bool use) { m_useSecondEffect = use; }

protected:
    // Uploads the current lists without copying them again.
    HRESULT Upload();
    std::vector<SkyVertex> m_drawnVertices;
    std::vector<SkyVertex> m_modelVertices;
    std::vector<std::uint16_t> m_indices;
    Matrix4 m_world;

private:
    HRESULT LoadEffectInto(const std::string& fileName, Platform::GraphicsPtr<Platform::IEffect>& slot, int line);

    Platform::GraphicsPtr<Platform::ITexture> m_texture;
    Platform::GraphicsPtr<Platform::IEffect> m_effect;
    Platform::GraphicsPtr<Platform::IEffect> m_secondEffect;
    bool m_useSecondEffect = false;
    Platform::GraphicsPtr<Platform::IVertexBuffer> m_vertexBuffer;
    Platform::GraphicsPtr<Platform::IIndexBuffer> m_indexBuffer;
};
