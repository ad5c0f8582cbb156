#pragma once

#include "Platform/Graphics.h"

#include <cstddef>
#include <memory>
#include <string>

// Effects: parameters, techniques and passes read from the project's effect
// text format (Platform/EffectFormat.md), run through any device.
namespace Platform {

// Names a parameter, technique or pass of one effect; null names nothing.
struct EffectItem;
using EffectHandle = const EffectItem*;

enum class ParameterClass : std::uint32_t { Scalar, Vector, Matrix, Object };
enum class ParameterType : std::uint32_t { Float, Texture, Texture2D, TextureCube };

struct ParameterDesc {
    std::string name;
    std::string semantic;
    ParameterClass parameterClass = ParameterClass::Scalar;
    ParameterType type = ParameterType::Float;
    int rows = 0;
    int columns = 0;
    bool shared = false;
};

struct EffectDesc {
    int parameters = 0;
    int techniques = 0;
};

struct TechniqueDesc {
    std::string name;
    int passes = 0;
};

namespace EffectBeginFlags {
enum : std::uint32_t {
    DoNotSaveState = 0x1, // End leaves the passes' states as they are
};
}

struct SharedParameterTable;

// Shares the values of `shared` parameters among the effects made with it.
class EffectPool : public IGraphicsObject {
public:
    EffectPool();
    ~EffectPool() override;
    SharedParameterTable& Table() { return *m_table; }

private:
    std::unique_ptr<SharedParameterTable> m_table;
};

HRESULT CreateEffectPool(GraphicsPtr<EffectPool>& pool);

class IEffect : public IGraphicsObject {
public:
    virtual HRESULT GetDesc(EffectDesc& desc) const = 0;
    // `parent` must be null: parameters have no members.
    virtual EffectHandle GetParameter(EffectHandle parent, int index) const = 0;
    virtual EffectHandle GetParameterByName(EffectHandle parent, const std::string& name) const = 0;
    virtual EffectHandle GetParameterBySemantic(EffectHandle parent, const std::string& semantic) const = 0;
    virtual HRESULT GetParameterDesc(EffectHandle parameter, ParameterDesc& desc) const = 0;

    virtual EffectHandle GetTechnique(int index) const = 0;
    virtual EffectHandle GetTechniqueByName(const std::string& name) const = 0;
    virtual HRESULT GetTechniqueDesc(EffectHandle technique, TechniqueDesc& desc) const = 0;
    // The first technique after `previous` (null: from the start) valid on
    // the device; S_FALSE and a null `next` when there is none.
    virtual HRESULT FindNextValidTechnique(EffectHandle previous, EffectHandle& next) const = 0;
    virtual HRESULT ValidateTechnique(EffectHandle technique) const = 0;
    virtual HRESULT SetTechnique(EffectHandle technique) = 0;
    virtual EffectHandle GetCurrentTechnique() const = 0;

    virtual HRESULT SetMatrix(EffectHandle parameter, const Matrix4& value) = 0;
    virtual HRESULT SetVector(EffectHandle parameter, const Vec4& value) = 0;
    virtual HRESULT SetFloat(EffectHandle parameter, float value) = 0;
    virtual HRESULT SetTexture(EffectHandle parameter, IBaseTexture* texture) = 0;
    virtual HRESULT GetMatrix(EffectHandle parameter, Matrix4& value) const = 0;
    virtual HRESULT GetVector(EffectHandle parameter, Vec4& value) const = 0;
    virtual HRESULT GetFloat(EffectHandle parameter, float& value) const = 0;
    virtual HRESULT GetTexture(EffectHandle parameter, GraphicsPtr<IBaseTexture>& texture) const = 0;

    virtual HRESULT Begin(int& passes, std::uint32_t flags) = 0;
    virtual HRESULT BeginPass(int pass) = 0;
    // Hands parameter values changed inside a pass to the device.
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    // Between the two the effect cannot be begun.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    virtual bool IsLost() const = 0;
};

// Parses effect text and makes its programs. On failure the effect is null
// and `errors` holds "name(line): message" lines; a parse error returns
// GFXERR_INVALIDDATA, a program that fails to compile E_FAIL.
HRESULT CreateEffect(IGraphicsDevice* device, const void* data, std::size_t size, EffectPool* pool,
                     const std::string& name, GraphicsPtr<IEffect>& effect, std::string* errors = nullptr);

} // namespace Platform
