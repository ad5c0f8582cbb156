// A frame drawn by raw GL calls, the floor the benchmarks hold the GL device
// against: one program (a texture and linear fog), static buffers, and no
// state but what the frame needs.
#include "Platform/GraphicsGL.h"

// Makes the GL headers declare the entry points themselves, so calls such as glClipControl and
// glProgramUniform* link directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Each takes the window as an untyped IWindow pointer and returns its SDL window or GL context, or
// null for a null window.
void* GLWindowNativeHandle(void* window);
void* GLWindowContext(void* window);

namespace {

// vFog is 1 at fogStart and 0 at fogEnd along view-space z. For example, with start 10, end 50 and
// z 30, vFog = (50 - 30) / (50 - 10) = 0.5. Values outside 0..1 pass through here and are clamped
// per pixel.
const char* const kVertexCode = R"(#version 330 core
in vec3 in_position;
in vec2 in_texcoord;
uniform mat4 uViewProjection;
uniform mat4 uView;
out vec2 vTexCoord;
out float vFog;
uniform vec2 uFog;
void main()
{
    gl_Position = uViewProjection * vec4(in_position, 1.0);
    float z = (uView * vec4(in_position, 1.0)).z;
    vFog = (uFog.y - z) / (uFog.y - uFog.x);
    vTexCoord = in_texcoord;
}
)";

// The texel's alpha is passed through unchanged, which is what the full-screen quads blend by.
const char* const kFragmentCode = R"(#version 330 core
in vec2 vTexCoord;
in float vFog;
uniform sampler2D uTexture;
uniform vec3 uFogColor;
out vec4 fragColor;
void main()
{
    vec4 texel = texture(uTexture, vTexCoord);
    fragColor = vec4(mix(uFogColor, texel.rgb, clamp(vFog, 0.0, 1.0)), texel.a);
}
)";

// Returns 0 when compilation fails, after deleting the shader; no log is read, and Start treats 0
// as failure.
GLuint Compile(GLenum type, const char* code)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &code, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Owns every GL object it creates, all in the IWindow's context, which it only borrows.
class RawGLFrameImpl : public RawGLFrame {
public:
    RawGLFrameImpl(SDL_Window* window, void* context) : m_window(window), m_context(context) {}
    ~RawGLFrameImpl() override
    {
        // Makes its context current first, so the names are deleted in the context that made them.
        // GL ignores names of 0, so this also works when Start returned early.
        SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
        for (const Mesh& mesh : m_meshes) {
            glDeleteBuffers(1, &mesh.vertices);
            glDeleteBuffers(1, &mesh.indices);
            glDeleteVertexArrays(1, &mesh.array);
        }
        glDeleteBuffers(1, &m_quadBuffer);
        glDeleteVertexArrays(1, &m_quadArray);
        glDeleteTextures(1, &m_texture);
        glDeleteProgram(m_program);
    }

    // Steps: compile and link, fetch uniforms, upload the meshes, then the quad, then the texture,
    // then set clip control. It returns false at the first failure, and CreateRawGLFrame then
    // destroys the frame.
    bool Start(const std::vector<RawGLMesh>& meshes, const RawGLView& view)
    {
        SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
        // A swap interval of 0 keeps SDL_GL_SwapWindow from waiting for vertical sync, so the
        // frame time is GL's work.
        SDL_GL_SetSwapInterval(0);
        const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexCode);
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentCode);
        if (!vertex || !fragment)
            return false;
        m_program = glCreateProgram();
        glAttachShader(m_program, vertex);
        glAttachShader(m_program, fragment);
        // Locations 0 and 1 must be bound before linking to take effect. They match the attribute
        // indices that both the mesh arrays and the quad array use below.
        glBindAttribLocation(m_program, 0, "in_position");
        glBindAttribLocation(m_program, 1, "in_texcoord");
        glLinkProgram(m_program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = GL_FALSE;
        glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE)
            return false;
        m_viewProjection = glGetUniformLocation(m_program, "uViewProjection");
        m_view = glGetUniformLocation(m_program, "uView");
        m_fog = glGetUniformLocation(m_program, "uFog");
        // The sampler unit and the fog colour never change, so they are set once; glProgramUniform
        // needs no bound program.
        glProgramUniform1i(m_program, glGetUniformLocation(m_program, "uTexture"), 0);
        glProgramUniform3f(m_program, glGetUniformLocation(m_program, "uFogColor"), 0.5f, 0.6f, 0.7f);
        // Kept so that Draw can restore the scene matrices and fog each frame after the quads have
        // overwritten them.
        m_sceneView = view;

        for (const RawGLMesh& source : meshes) {
            Mesh mesh;
            // The vertex array is bound before the buffers so that it records the attribute
            // pointers and the element buffer binding; Draw then only binds the array.
            glGenVertexArrays(1, &mesh.array);
            glBindVertexArray(mesh.array);
            glGenBuffers(1, &mesh.vertices);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.vertices.size() * sizeof(SceneVertex)),
                         source.vertices.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SceneVertex),
                                  reinterpret_cast<const void*>(offsetof(SceneVertex, position)));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SceneVertex),
                                  reinterpret_cast<const void*>(offsetof(SceneVertex, uv0)));
            glGenBuffers(1, &mesh.indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
            // Two bytes per std::uint16_t index.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.indices.size() * 2),
                         source.indices.data(), GL_STATIC_DRAW);
            mesh.indexCount = static_cast<int>(source.indices.size());
            m_meshes.push_back(mesh);
        }

        // The full-screen quads, in clip space, at the depth the far plane leaves clear.
        const float quad[] = {-1, -1, 0.5f, 0, 1, 1, -1, 0.5f, 1, 1, -1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0};
        glGenVertexArrays(1, &m_quadArray);
        glBindVertexArray(m_quadArray);
        glGenBuffers(1, &m_quadBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_quadBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // Five floats per quad vertex: position xyz at offset 0, then uv at offset 12.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glBindVertexArray(0);

        // A mip-mapped 64 x 64 texture of two greys, filtered as the renderer does.
        std::vector<std::uint32_t> texels(64 * 64);
        // Bit 3 of x + y picks the colour (row bits from i / 64 add only above bit 5), giving
        // diagonal bands eight texels wide. For example, x 8, y 0 takes the first colour, and x 0,
        // y 0 the second.
        for (int i = 0; i < 64 * 64; ++i)
            texels[static_cast<std::size_t>(i)] = ((i / 64 + i) & 8) ? 0xFF607080u : 0xC0808890u;
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        // The full chain gives GL_LINEAR_MIPMAP_LINEAR levels to read; without them the texture
        // would be incomplete and sample as black.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Makes clip-space z of 0..1 map straight to depth, matching the interface's clip space
        // that the device keeps.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        // Any GL error left by the setup fails Start.
        return glGetError() == GL_NO_ERROR;
    }

    void Draw(int drawsPerMesh, int fullScreenQuads) override
    {
        int width = 0, height = 0;
        // The drawable size is in pixels, which can differ from the window size on high-DPI
        // displays.
        SDL_GL_GetDrawableSize(m_window, &width, &height);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClearDepth(1);
        // glClear honours the depth mask, and the quads leave it off, so it must be turned back on
        // or the next frame's depth would never clear.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(m_program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glProgramUniformMatrix4fv(m_program, m_viewProjection, 1, GL_FALSE, &m_sceneView.viewProjection.m[0][0]);
        glProgramUniformMatrix4fv(m_program, m_view, 1, GL_FALSE, &m_sceneView.view.m[0][0]);
        glProgramUniform2f(m_program, m_fog, m_sceneView.fogStart, m_sceneView.fogEnd);
        for (const Mesh& mesh : m_meshes) {
            glBindVertexArray(mesh.array);
            const int triangles = mesh.indexCount / 3;
            // For example, 1000 triangles with 4 draws gives per = 250. With 10 triangles and 3
            // draws, per = 3, so draws of 3, 3, 3 and 1 triangles make four calls. A drawsPerMesh
            // of 0 or less counts as 1.
            const int per = std::max(1, triangles / std::max(1, drawsPerMesh));
            // Each triangle is 3 indices of 2 bytes, so a draw starting at triangle start begins
            // start * 6 bytes into the element buffer.
            for (int start = 0; start < triangles; start += per)
                glDrawElements(GL_TRIANGLES, std::min(per, triangles - start) * 3, GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start) * 6));
        }
        if (fullScreenQuads > 0) {
            const Matrix4 identity;
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glProgramUniformMatrix4fv(m_program, m_viewProjection, 1, GL_FALSE, &identity.m[0][0]);
            glProgramUniformMatrix4fv(m_program, m_view, 1, GL_FALSE, &identity.m[0][0]);
            // Nothing fogged: the fog starts past the quads.
            glProgramUniform2f(m_program, m_fog, 1, 2);
            glBindVertexArray(m_quadArray);
            // All quads share one state and cover the whole drawable, so their count scales only
            // the fill and blend cost.
            for (int i = 0; i < fullScreenQuads; ++i)
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // Unbinding leaves no vertex array bound in the shared context.
        glBindVertexArray(0);
        SDL_GL_SwapWindow(m_window);
    }

private:
    // One uploaded mesh: its vertex array, its two buffers, and the index count that Draw splits
    // into draws.
    struct Mesh {
        GLuint array = 0, vertices = 0, indices = 0;
        int indexCount = 0;
    };
    SDL_Window* m_window;
    void* m_context;
    GLuint m_program = 0;
    // These stay -1 until Start finds them; GL ignores uniform calls at location -1.
    GLint m_viewProjection = -1, m_view = -1, m_fog = -1;
    RawGLView m_sceneView;
    std::vector<Mesh> m_meshes;
    GLuint m_quadArray = 0, m_quadBuffer = 0;
    GLuint m_texture = 0;
};

} // namespace

// Returns null when the window, its SDL window or its context is null, or when Start fails; in
// that last case the partly built frame is destroyed on return.
std::unique_ptr<RawGLFrame> CreateRawGLFrame(void* window, const std::vector<RawGLMesh>& meshes, const RawGLView& view)
{
    auto* native = static_cast<SDL_Window*>(GLWindowNativeHandle(window));
    void* context = GLWindowContext(window);
    if (!native || !context)
        return nullptr;
    auto frame = std::make_unique<RawGLFrameImpl>(native, context);
    if (!frame->Start(meshes, view))
        return nullptr;
    return frame;
}

} // namespace Platform
