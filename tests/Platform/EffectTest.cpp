/*
 * Tests the effect loader and runtime against a headless device. CreateEffect parses effect text
 * into parameters, techniques and passes, or fails with messages that give the file name and line.
 * A loaded effect then sets parameters, picks a technique the device's caps allow, applies pass
 * states on BeginPass and restores the saved states on End. The fixture's device allows two
 * texture stages, which is what rules technique Rich out. Pools share only parameters marked
 * shared, and passes with program text get a shader program that receives parameter values.
 */
#include "Platform/Effect.h"
#include "Platform/GraphicsHeadless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform;

namespace {

// The graphics system is a local that ends with the constructor, while the device lives on in the
// fixture. The two-stage caps are what the technique tests rely on.
struct EffectFixture : ::testing::Test {
    EffectFixture()
    {
        PresentParameters p;
        p.backBufferWidth = 32;
        p.backBufferHeight = 32;
        p.backBufferFormat = PixelFormat::A8R8G8B8;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = PixelFormat::D16;
        HeadlessGraphicsSystem::Settings settings;
        settings.caps.maxTextureBlendStages = 2;
        settings.caps.maxSimultaneousTextures = 2;
        HeadlessGraphicsSystem system(settings);
        EXPECT_EQ(system.CreateDevice(nullptr, 0, p, device), S_OK);
        // A non-owning view of the same device, used to reach the headless call log and failure
        // switches; it is only valid while device holds the object.
        headless = dynamic_cast<HeadlessDevice*>(device.Get());
    }

    // Passes the text with an explicit size and the name "test.fx", which the expected error
    // messages quote. Parse and compile messages go to errors.
    HRESULT Load(const std::string& text, GraphicsPtr<IEffect>& effect, EffectPool* pool = nullptr)
    {
        return CreateEffect(device.Get(), text.data(), text.size(), pool, "test.fx", effect, &errors);
    }

    GraphicsPtr<IGraphicsDevice> device;
    HeadlessDevice* headless = nullptr;
    std::string errors;
};

// Five parameters: a matrix with semantic World, a vector with initial values, a float, a 2D
// texture and a cube texture. Rich uses stage 3, beyond the two-stage device, and Plain sets
// render, stage and sampler states in its first pass and only ZWriteEnable in its second.
const char* const kTwoTechniques = R"(
float4x4 g_mWorld : World;
float4 colour = {1, 0.5, 0.25, 1};
float time;
texture tex0;
textureCUBE tex1;

// Needs four stages: too many for a two-stage device.
technique Rich
{
    pass P0 { ColorOp[3] = Modulate; }
}
technique Plain
{
    pass P0
    {
        Lighting = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        FogStart = 2.5;
        Texture[0] = <tex0>;
        ColorOp[0] = SelectArg1;
        AddressU[1] = Clamp;
    }
    pass P1 { ZWriteEnable = false; }
}
)";

} // namespace

TEST_F(EffectFixture, FilesParseOrFailWithTheirLine)
{
    struct Case {
        const char* what;
        const char* text;
        HRESULT expected;
        const char* message; // part of the error, with its line
    };
    const Case cases[] = {
        {"minimal", "technique T { pass P { } }", S_OK, ""},
        {"comments and hex colours", "// c\n/* a\nb */ technique T { pass P { FogColor = 0xFF102030; } }", S_OK, ""},
        {"missing technique", "float x;\n", GFXERR_INVALIDDATA, "test.fx(2): the effect has no technique"},
        {"technique without passes", "technique T\n{\n}\n", GFXERR_INVALIDDATA,
         "test.fx(1): technique 'T' has no pass"},
        {"unknown state", "technique T {\n pass P {\n  Shininess = 1;\n } }", GFXERR_INVALIDDATA,
         "test.fx(3): unknown state 'Shininess'"},
        {"unknown parameter type", "float x;\nint count;\n", GFXERR_INVALIDDATA,
         "test.fx(2): unknown parameter type 'int'"},
        {"missing semicolon", "float x\ntechnique T { pass P { } }", GFXERR_INVALIDDATA,
         "test.fx(2): ';' expected before 'technique'"},
        {"bad value", "technique T { pass P {\nCullMode = Sideways; } }", GFXERR_INVALIDDATA,
         "test.fx(2): bad value 'Sideways' for state 'CullMode'"},
        {"stage without index", "technique T { pass P {\nColorOp = Modulate; } }", GFXERR_INVALIDDATA,
         "test.fx(2): state 'ColorOp' needs a stage index"},
        {"stage out of range", "technique T { pass P {\nColorOp[8] = Modulate; } }", GFXERR_INVALIDDATA,
         "test.fx(2): a stage index from 0 to 7 expected"},
        {"texture from an unknown parameter", "technique T { pass P {\nTexture[0] = <tex9>; } }", GFXERR_INVALIDDATA,
         "test.fx(2): unknown parameter 'tex9'"},
        {"texture from a float", "float f;\ntechnique T { pass P {\nTexture[0] = <f>; } }", GFXERR_INVALIDDATA,
         "test.fx(3): 'f' is not a texture"},
        {"wrong count of initial values", "float3 v = {1, 2};", GFXERR_INVALIDDATA, "test.fx(1): 'v' takes 3 values"},
        {"parameter declared twice", "float a;\n\nfloat a;", GFXERR_INVALIDDATA,
         "test.fx(3): parameter 'a' declared twice"},
        {"unterminated comment", "technique T { pass P { } }\n/* open", GFXERR_INVALIDDATA,
         "test.fx(2): comment without its closing */"},
        {"program text left open", "technique T { pass P {\nVertexProgram = %{ void main() {}", GFXERR_INVALIDDATA,
         "program text without its closing %}"},
        {"vertex program alone", "technique T {\npass P { VertexProgram = %{ void main() {} %}; } }",
         GFXERR_INVALIDDATA, "test.fx(2): pass 'P' needs both a vertex and a fragment program"},
        {"stray character", "technique T { pass P { } }\n\n@", GFXERR_INVALIDDATA,
         "test.fx(3): unexpected character '@'"},
        {"empty file", "", GFXERR_INVALIDDATA, "test.fx(1): the effect has no technique"},
        {"numbers beyond a float", "float f = 1e300;", GFXERR_INVALIDDATA, "test.fx(1): a number expected"},
        {"huge stage index", "technique T { pass P {\nColorOp[1e300] = Modulate; } }", GFXERR_INVALIDDATA,
         "test.fx(2): a stage index"},
    };
    for (const Case& c : cases) {
        GraphicsPtr<IEffect> effect;
        EXPECT_EQ(Load(c.text, effect), c.expected) << c.what;
        // A failed load must leave the pointer empty, and a successful one must fill it.
        EXPECT_EQ(static_cast<bool>(effect), SUCCEEDED(c.expected)) << c.what;
        // For the successful cases the expected text is empty, which find always locates.
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ": " << errors;
    }
}

// Semantics match regardless of case ("world" finds World) while names must match exactly, and
// index 5 is one past the last of the five parameters.
TEST_F(EffectFixture, ParametersAreFoundByNameSemanticAndIndex)
{
    GraphicsPtr<IEffect> effect;
    ASSERT_EQ(Load(kTwoTechniques, effect), S_OK) << errors;
    EffectDesc desc;
    effect->GetDesc(desc);
    EXPECT_EQ(desc.parameters, 5);
    EXPECT_EQ(desc.techniques, 2);

    EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "world"), effect->GetParameterByName(nullptr, "g_mWorld"));
    EXPECT_EQ(effect->GetParameterByName(nullptr, "G_MWORLD"), nullptr) << "names keep their case";
    EXPECT_EQ(effect->GetParameter(nullptr, 5), nullptr);

    // Texture parameters by type, as the bloom pass lists them.
    std::vector<std::string> textures;
    // The cube texture tex1 is not ParameterType::Texture, so only tex0 is listed.
    for (int i = 0; i < desc.parameters; ++i) {
        ParameterDesc parameter;
        ASSERT_EQ(effect->GetParameterDesc(effect->GetParameter(nullptr, i), parameter), S_OK);
        if (parameter.type == ParameterType::Texture)
            textures.push_back(parameter.name);
    }
    EXPECT_EQ(textures, std::vector<std::string>{"tex0"});

    EffectHandle colour = effect->GetParameterByName(nullptr, "colour");
    Vec4 v;
    ASSERT_EQ(effect->GetVector(colour, v), S_OK);
    EXPECT_EQ(v.y, 0.5f) << "initial value";
    Matrix4 m;
    m.m[3][2] = 7;
    // Setters check the parameter's type: a vector refuses both a matrix and a texture.
    EXPECT_EQ(effect->SetMatrix(colour, m), GFXERR_INVALIDCALL) << "a vector is no matrix";
    EXPECT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "g_mWorld"), m), S_OK);
    EXPECT_EQ(effect->SetFloat(effect->GetParameterByName(nullptr, "time"), 2.0f), S_OK);
    EXPECT_EQ(effect->SetTexture(colour, nullptr), GFXERR_INVALIDCALL);

    // A handle of another effect is refused, not misread.
    GraphicsPtr<IEffect> other;
    ASSERT_EQ(Load(kTwoTechniques, other), S_OK);
    // The handle comes from another effect loaded from the same text; it must be rejected and not
    // matched by position.
    EXPECT_EQ(effect->SetVector(other->GetParameterByName(nullptr, "colour"), v), GFXERR_INVALIDCALL);
}

TEST_F(EffectFixture, FirstValidTechniqueIsChosen)
{
    GraphicsPtr<IEffect> effect;
    ASSERT_EQ(Load(kTwoTechniques, effect), S_OK) << errors;
    EffectHandle technique = nullptr;
    // Starting from nullptr searches from the first technique; Rich is skipped because it needs
    // more stages than the device has, so Plain is found. Searching past Plain gives S_FALSE and
    // clears the handle.
    ASSERT_EQ(effect->FindNextValidTechnique(nullptr, technique), S_OK);
    TechniqueDesc desc;
    effect->GetTechniqueDesc(technique, desc);
    EXPECT_EQ(desc.name, "Plain");
    EXPECT_EQ(desc.passes, 2);
    EXPECT_EQ(effect->FindNextValidTechnique(technique, technique), S_FALSE);
    EXPECT_EQ(technique, nullptr);
    EXPECT_EQ(effect->SetTechnique(nullptr), GFXERR_INVALIDCALL);
}

// The device starts with texture before bound on stage 0 and FogStart at 50, so End can be checked
// for restoring both. Float states are stored as bits, hence FloatBits and BitsFloat.
TEST_F(EffectFixture, BeginPassAppliesStatesAndEndRestoresThem)
{
    GraphicsPtr<IEffect> effect;
    ASSERT_EQ(Load(kTwoTechniques, effect), S_OK) << errors;
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Plain")), S_OK);
    GraphicsPtr<ITexture> before, bound;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, before), S_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, bound), S_OK);
    device->SetTexture(0, before.Get());
    device->SetRenderState(RenderState::FogStart, FloatBits(50.0f));
    effect->SetTexture(effect->GetParameterByName(nullptr, "tex0"), bound.Get());

    int passes = 0;
    ASSERT_EQ(effect->Begin(passes, 0), S_OK);
    EXPECT_EQ(passes, 2);
    // Begin cannot nest, and a pass must be ended before the next begins.
    EXPECT_EQ(effect->Begin(passes, 0), GFXERR_INVALIDCALL) << "already begun";
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    EXPECT_EQ(device->GetRenderState(RenderState::Lighting), 0u);
    EXPECT_EQ(device->GetRenderState(RenderState::SrcBlend), Blend::SrcAlpha);
    EXPECT_EQ(BitsFloat(device->GetRenderState(RenderState::FogStart)), 2.5f);
    EXPECT_EQ(device->GetTextureStageState(0, StageState::ColorOp), TextureOp::SelectArg1);
    EXPECT_EQ(device->GetSamplerState(1, SamplerState::AddressU), TextureAddress::Clamp);
    // Texture[0] = <tex0> binds whatever texture the parameter holds when the pass begins.
    EXPECT_EQ(device->GetTexture(0), bound.Get());
    EXPECT_EQ(effect->BeginPass(1), GFXERR_INVALIDCALL) << "a pass is still open";
    effect->EndPass();
    ASSERT_EQ(effect->BeginPass(1), S_OK);
    EXPECT_EQ(device->GetRenderState(RenderState::ZWriteEnable), 0u);
    effect->EndPass();
    ASSERT_EQ(effect->End(), S_OK);

    // After End every state the passes touched is back to its value from before Begin, including
    // the device's starting values for states the test never set.
    EXPECT_EQ(device->GetRenderState(RenderState::Lighting), 1u);
    EXPECT_EQ(device->GetRenderState(RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(device->GetRenderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(BitsFloat(device->GetRenderState(RenderState::FogStart)), 50.0f);
    EXPECT_EQ(device->GetTextureStageState(0, StageState::ColorOp), TextureOp::Modulate);
    EXPECT_EQ(device->GetSamplerState(1, SamplerState::AddressU), TextureAddress::Wrap);
    EXPECT_EQ(device->GetTexture(0), before.Get());

    // Without saving, the last pass's states stay.
    ASSERT_EQ(effect->Begin(passes, EffectBeginFlags::DoNotSaveState), S_OK);
    effect->BeginPass(1);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(device->GetRenderState(RenderState::ZWriteEnable), 0u);
}

// Two effects share a pool, and a third loads from the same text without one.
TEST_F(EffectFixture, PoolSharesSharedParametersOnly)
{
    GraphicsPtr<EffectPool> pool;
    ASSERT_EQ(CreateEffectPool(pool), S_OK);
    const std::string text = "shared float4 g_vLight;\nfloat4 own;\ntechnique T { pass P { } }";
    GraphicsPtr<IEffect> first, second, alone;
    ASSERT_EQ(Load(text, first, pool.Get()), S_OK);
    ASSERT_EQ(Load(text, second, pool.Get()), S_OK);
    ASSERT_EQ(Load(text, alone), S_OK);

    const Vec4 light(1, 2, 3, 1);
    first->SetVector(first->GetParameterByName(nullptr, "g_vLight"), light);
    first->SetVector(first->GetParameterByName(nullptr, "own"), light);
    Vec4 seen;
    second->GetVector(second->GetParameterByName(nullptr, "g_vLight"), seen);
    EXPECT_EQ(seen.y, 2.0f) << "a shared value set on one pooled effect is seen by another";
    second->GetVector(second->GetParameterByName(nullptr, "own"), seen);
    // own is not shared, so the second effect still has its zero value.
    EXPECT_EQ(seen.y, 0.0f);
    alone->GetVector(alone->GetParameterByName(nullptr, "g_vLight"), seen);
    EXPECT_EQ(seen.y, 0.0f) << "an effect outside the pool";

    // The pool keeps the value for an effect that joins later.
    first.Reset();
    second.Reset();
    GraphicsPtr<IEffect> late;
    ASSERT_EQ(Load(text, late, pool.Get()), S_OK);
    late->GetVector(late->GetParameterByName(nullptr, "g_vLight"), seen);
    EXPECT_EQ(seen.z, 3.0f);

    GraphicsPtr<IEffect> clash;
    // The same shared name with a different type in the same pool is refused, and the error names
    // the parameter.
    EXPECT_EQ(Load("shared float4x4 g_vLight;\ntechnique T { pass P { } }", clash, pool.Get()), GFXERR_INVALIDDATA);
    EXPECT_NE(errors.find("g_vLight"), std::string::npos);
}

// The text holds one pass with both programs. The program is created once, at load time, and
// Texture[1] = <tex0> gives the tex0 sampler unit 1.
TEST_F(EffectFixture, ProgramsGetTheParametersAndCompileFailuresNameTheFile)
{
    const std::string text = "float4x4 g_mWorldViewProjection;\nfloat time = 0.5;\ntexture tex0;\n"
                             "technique T {\n pass P {\n  Texture[1] = <tex0>;\n"
                             "  VertexProgram = %{ void main() { gl_Position = vec4(0.0); } %};\n"
                             "  FragmentProgram = %{ void main() {} %};\n } }";
    GraphicsPtr<IEffect> effect;
    ASSERT_EQ(Load(text, effect), S_OK) << errors;
    ASSERT_EQ(headless->CallsStartingWith("CreateShaderProgram").size(), 1u);

    int passes = 0;
    effect->Begin(passes, 0);
    effect->BeginPass(0);
    auto* program = dynamic_cast<HeadlessShaderProgram*>(device->GetShaderProgram());
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->VertexCode().find("gl_Position"), std::string::npos);
    EXPECT_EQ(program->m_floats["time"], 0.5f);
    EXPECT_EQ(program->m_samplers["tex0"], 1);
    // A value set while the pass is open reaches the bound program only at CommitChanges.
    effect->SetFloat(effect->GetParameterByName(nullptr, "time"), 3.0f);
    effect->CommitChanges();
    EXPECT_EQ(program->m_floats["time"], 3.0f);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(device->GetShaderProgram(), nullptr) << "End returns to fixed function";

    headless->FailShaderPrograms(true, "0:1: syntax error");
    GraphicsPtr<IEffect> broken;
    EXPECT_EQ(Load(text, broken), E_FAIL);
    EXPECT_FALSE(broken);
    EXPECT_NE(errors.find("test.fx(7)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("syntax error"), std::string::npos) << errors;
}

// After OnLostDevice, Begin is refused until OnResetDevice is called.
TEST_F(EffectFixture, LostEffectCannotBeBegunUntilReset)
{
    GraphicsPtr<IEffect> effect;
    ASSERT_EQ(Load("technique T { pass P { } }", effect), S_OK);
    int passes = 0;
    effect->OnLostDevice();
    EXPECT_EQ(effect->Begin(passes, 0), GFXERR_INVALIDCALL);
    effect->OnResetDevice();
    EXPECT_EQ(effect->Begin(passes, 0), S_OK);
    EXPECT_EQ(effect->End(), S_OK);
}

// Loads every file in the sample game's effect folder. Each must parse and offer a technique the
// two-stage device can run, and the count guards against an empty folder passing without checking
// anything.
TEST_F(EffectFixture, SampleGameEffectsLoadWithAValidTechnique)
{
    const std::filesystem::path folder = std::filesystem::path(KORVANTA_SOURCE_DIR) / "SampleGame" / "Data" / "Effects";
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Binary mode keeps the file's bytes as they are, so line counts in errors match the file.
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        GraphicsPtr<IEffect> effect;
        ASSERT_EQ(Load(text.str(), effect), S_OK) << entry.path() << ": " << errors;
        EffectHandle technique = nullptr;
        EXPECT_EQ(effect->FindNextValidTechnique(nullptr, technique), S_OK) << entry.path();
        ++loaded;
    }
    EXPECT_GT(loaded, 0);
}
