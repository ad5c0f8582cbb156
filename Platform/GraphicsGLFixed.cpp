// The program that stands in for the fixed-function pipeline: per-vertex
// lighting, material sources, vertex fog, texture stages and alpha test,
// with the screen-vertex path beside it. Its uniforms are filled by the GL
// device from the device state before each draw.
//
// Compiled as it stands it is the general program, deciding per vertex and
// per pixel from uniforms what to do. With SPECIALISED defined, the device
// puts in front of the fragment program constants of the same names for what
// shapes its code (the stages' operations and arguments, whether they have a
// texture, specular, alpha test, fog), and RUN_STAGES, the stage calls one
// after another; the compiler then folds away every decision, and only
// values stay uniforms.
namespace Platform {

// A const at namespace scope has internal linkage in C++, so these extern declarations are what
// let the GL device's file link to the two program texts defined below.
extern const char* const kGLFixedVertexShader;
// The texts carry no #version line, so what compiles them must put one in front.
extern const char* const kGLFixedFragmentShader;

// For screen vertices, (x + 0.5) * 2 / width - 1 puts pixel x's centre in NDC; for example, x 0 at
// width 640 gives -0.9984, and y is flipped the same way. The position is multiplied by w so that
// after the divide it lands at these NDC values. Lit vertices sum each light: directional lights
// skip range and attenuation, and point and spot lights past range are skipped. Attenuation is 1 /
// (a0 + a1 d + a2 d²), and a spot's rho at or below cos(phi / 2) is dark. SourceColor falls back
// to the material when vertex colour is off or the vertex lacks that colour.
const char* const kGLFixedVertexShader = R"(
in vec4 in_position;
in vec3 in_normal;
in vec4 in_diffuse;
in vec4 in_specular;
in vec2 in_texcoord0;
in vec2 in_texcoord1;

uniform bool uScreenSpace;
uniform bool uLighting;
uniform bool uNormalize;
uniform bool uSpecularEnable;
uniform bool uColorVertex;
// Which colours the vertex carries: diffuse, specular.
uniform bvec2 uVertexColors;
// Sources of the diffuse, ambient, specular and emissive colours:
// 0 material, 1 vertex diffuse, 2 vertex specular.
uniform ivec4 uMaterialSources;
// 0 off, 1 exp, 2 exp2, 3 linear.
uniform int uFogMode;
uniform vec4 uTargetSize;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;

uniform vec4 uAmbient;
uniform vec4 uMaterialDiffuse;
uniform vec4 uMaterialAmbient;
uniform vec4 uMaterialSpecular;
uniform vec4 uMaterialEmissive;
uniform float uMaterialPower;

const int kMaxLights = 30;
uniform int uLightCount;
uniform vec4 uLightPosition[kMaxLights];     // view space; w: 1 point, 2 spot, 3 directional
uniform vec4 uLightDirection[kMaxLights];    // view space
uniform vec4 uLightDiffuse[kMaxLights];
uniform vec4 uLightSpecular[kMaxLights];
uniform vec4 uLightAmbient[kMaxLights];
uniform vec4 uLightAttenuation[kMaxLights];  // a0, a1, a2, range
uniform vec4 uLightSpot[kMaxLights];         // cos(theta / 2), cos(phi / 2), falloff

// Start, end, density.
uniform vec3 uFogParameters;

out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vTexCoord0;
out vec2 vTexCoord1;
out float vFog;
// Every fragment program links with this one vertex program; linked alone,
// each could compute the position its own way and move an edge by a pixel.
invariant gl_Position;

vec4 SourceColor(int source, vec4 material)
{
    if (!uColorVertex)
        return material;
    if (source == 1 && uVertexColors.x)
        return in_diffuse;
    if (source == 2 && uVertexColors.y)
        return in_specular;
    return material;
}

void main()
{
    vTexCoord0 = in_texcoord0;
    vTexCoord1 = in_texcoord1;
    if (uScreenSpace) {
        // Pixel centres sit on whole coordinates for these vertices.
        float w = in_position.w != 0.0 ? 1.0 / in_position.w : 1.0;
        vec2 ndc = vec2((in_position.x + 0.5) * 2.0 * uTargetSize.z - 1.0,
                        1.0 - (in_position.y + 0.5) * 2.0 * uTargetSize.w);
        gl_Position = vec4(ndc * w, in_position.z * w, w);
        vDiffuse = in_diffuse;
        vSpecular = in_specular;
        vFog = 1.0;
        return;
    }
    vec4 viewPosition = uWorldView * vec4(in_position.xyz, 1.0);
    gl_Position = uProjection * viewPosition;

    if (uLighting) {
        vec3 n = uNormalMatrix * in_normal;
        if (uNormalize)
            n = normalize(n);
        vec3 toEye = normalize(-viewPosition.xyz);
        vec3 ambient = vec3(0.0);
        vec3 diffuse = vec3(0.0);
        vec3 specular = vec3(0.0);
        for (int i = 0; i < uLightCount; ++i) {
            int type = int(uLightPosition[i].w);
            vec3 l;
            float attenuation = 1.0;
            if (type == 3) {
                l = -normalize(uLightDirection[i].xyz);
            } else {
                vec3 toLight = uLightPosition[i].xyz - viewPosition.xyz;
                float d = length(toLight);
                if (d > uLightAttenuation[i].w)
                    continue;
                l = d > 0.0 ? toLight / d : vec3(0.0, 0.0, -1.0);
                float denominator = uLightAttenuation[i].x + uLightAttenuation[i].y * d +
                                    uLightAttenuation[i].z * d * d;
                attenuation = denominator > 0.0 ? 1.0 / denominator : 1.0;
                if (type == 2) {
                    float rho = dot(normalize(uLightDirection[i].xyz), -l);
                    float inner = uLightSpot[i].x;
                    float outer = uLightSpot[i].y;
                    if (rho <= outer)
                        attenuation = 0.0;
                    else if (rho < inner)
                        attenuation *= pow((rho - outer) / max(inner - outer, 1e-6), uLightSpot[i].z);
                }
            }
            float nl = max(dot(n, l), 0.0);
            ambient += uLightAmbient[i].rgb * attenuation;
            diffuse += uLightDiffuse[i].rgb * nl * attenuation;
            if (uSpecularEnable && nl > 0.0) {
                float nh = max(dot(n, normalize(l + toEye)), 0.0);
                float shine = uMaterialPower > 0.0 ? pow(nh, uMaterialPower) : 1.0;
                specular += uLightSpecular[i].rgb * shine * attenuation;
            }
        }
        vec4 md = SourceColor(uMaterialSources.x, uMaterialDiffuse);
        vec4 ma = SourceColor(uMaterialSources.y, uMaterialAmbient);
        vec4 ms = SourceColor(uMaterialSources.z, uMaterialSpecular);
        vec4 me = SourceColor(uMaterialSources.w, uMaterialEmissive);
        vDiffuse = vec4(clamp(me.rgb + ma.rgb * (uAmbient.rgb + ambient) + md.rgb * diffuse, 0.0, 1.0),
                        clamp(md.a, 0.0, 1.0));
        vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), clamp(ms.a, 0.0, 1.0));
    } else {
        vDiffuse = in_diffuse;
        vSpecular = in_specular;
    }

    float distance = abs(viewPosition.z);
    if (uFogMode == 3) {
        // Linear in the depth and clamped only per pixel, so a triangle whose
        // corners all lie past the fog's end (a ground plane of four
        // vertices) still shows clear where it passes near the eye.
        float range = uFogParameters.y - uFogParameters.x;
        vFog = range != 0.0 ? (uFogParameters.y - viewPosition.z) / range
                            : (viewPosition.z < uFogParameters.y ? 1.0 : 0.0);
    } else if (uFogMode == 1) {
        vFog = exp(-uFogParameters.z * distance);
    } else if (uFogMode == 2) {
        float x = uFogParameters.z * distance;
        vFog = exp(-x * x);
    } else {
        vFog = 1.0;
    }
}
)";

// Stage argument codes are 0 diffuse, 1 current, 2 texel, 3 texture factor, and any other value is
// specular; an operation code the switch does not list passes current on. An alpha operation of 1
// also passes alpha on, and each stage clamps its result to 0..1. SampleStage switches on constant
// indices because GLSL 3.30 indexes sampler arrays only with constant expressions. The alpha test
// rounds alpha to 0..255 first; for example, 0.5 becomes 128 against uAlphaRef. The general
// program always mixes in fog, and vFog of 1.0 leaves the colour as it is.
const char* const kGLFixedFragmentShader = R"(
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vTexCoord0;
in vec2 vTexCoord1;
in float vFog;

const int kStages = 8;
uniform sampler2D uTexture[kStages];
#ifndef SPECIALISED
// Stages up to the first whose colour operation is Disable.
uniform int uStageCount;
// Colour operation, argument 1, argument 2, texture coordinate set.
uniform ivec4 uColorStage[kStages];
// Alpha operation, argument 1, argument 2, whether a 2D texture is bound.
uniform ivec4 uAlphaStage[kStages];
uniform bool uAddSpecular;
// Comparison of the alpha test (0: off).
uniform int uAlphaFunc;
#endif
uniform vec4 uTextureFactor;
// Reference of the alpha test, 0..255.
uniform float uAlphaRef;
uniform vec3 uFogColor;

out vec4 fragColor;

vec4 SampleStage(int stage, vec2 uv)
{
    switch (stage) {
    case 0: return texture(uTexture[0], uv);
    case 1: return texture(uTexture[1], uv);
    case 2: return texture(uTexture[2], uv);
    case 3: return texture(uTexture[3], uv);
    case 4: return texture(uTexture[4], uv);
    case 5: return texture(uTexture[5], uv);
    case 6: return texture(uTexture[6], uv);
    default: return texture(uTexture[7], uv);
    }
}

vec4 Argument(int argument, vec4 current, vec4 texel)
{
    switch (argument) {
    case 0: return vDiffuse;
    case 1: return current;
    case 2: return texel;
    case 3: return uTextureFactor;
    default: return vSpecular;
    }
}

vec4 Combine(int operation, vec4 a1, vec4 a2, vec4 current, vec4 texel)
{
    switch (operation) {
    case 2: return a1;
    case 3: return a2;
    case 4: return a1 * a2;
    case 5: return 2.0 * a1 * a2;
    case 6: return 4.0 * a1 * a2;
    case 7: return a1 + a2;
    case 8: return a1 + a2 - 0.5;
    case 9: return a1 - a2;
    case 10: return mix(a2, a1, vDiffuse.a);
    case 11: return mix(a2, a1, texel.a);
    case 12: return mix(a2, a1, current.a);
    default: return current;
    }
}

bool Passes(int func, float value, float reference)
{
    switch (func) {
    case 1: return false;
    case 2: return value < reference;
    case 3: return value == reference;
    case 4: return value <= reference;
    case 5: return value > reference;
    case 6: return value != reference;
    case 7: return value >= reference;
    default: return true;
    }
}

vec4 Stage(int i, ivec4 c, ivec4 a, vec4 current)
{
    vec4 texel = a.w != 0 ? SampleStage(i, c.w == 1 ? vTexCoord1 : vTexCoord0) : vec4(1.0);
    // A stage that reads a texture it does not have passes its input on.
    bool colorPasses = a.w == 0 && (c.y == 2 || c.z == 2);
    bool alphaPasses = a.x == 1 || (a.w == 0 && (a.y == 2 || a.z == 2));
    vec3 rgb = colorPasses ? current.rgb
                           : Combine(c.x, Argument(c.y, current, texel), Argument(c.z, current, texel),
                                     current, texel).rgb;
    float alpha = alphaPasses ? current.a
                              : Combine(a.x, Argument(a.y, current, texel), Argument(a.z, current, texel),
                                        current, texel).a;
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

void main()
{
    vec4 current = vDiffuse;
#ifdef SPECIALISED
    RUN_STAGES
#else
    for (int i = 0; i < uStageCount; ++i)
        current = Stage(i, uColorStage[i], uAlphaStage[i], current);
#endif
    if (uAddSpecular)
        current.rgb = min(current.rgb + vSpecular.rgb, 1.0);
    if (uAlphaFunc != 0 && !Passes(uAlphaFunc, floor(current.a * 255.0 + 0.5), uAlphaRef))
        discard;
#ifdef SPECIALISED
    if (uFogMode != 0)
#endif
        current.rgb = mix(uFogColor, current.rgb, clamp(vFog, 0.0, 1.0));
    fragColor = current;
}
)";

} // namespace Platform
