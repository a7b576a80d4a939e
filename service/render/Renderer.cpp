/*
 * Draws a Scene offscreen with OpenGL ES 3 into a framebuffer with a colour target, an unsigned
 * integer id target and a depth buffer. From it, callers read back colours, node ids with depths,
 * or per-triangle ids. Initialize compiles the programs once and uploads each used mesh once,
 * turning every node with geometry into an item. Resize makes the targets, and Draw, ReadColor,
 * ReadIds and ReadSubElements do nothing until both have succeeded. Every pass of items goes
 * through DrawItems, which skips hidden and off-screen items and sorts the rest by view depth. Ids
 * are written as node index plus one, so 0 marks background.
 */
#include "Renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <bit>
#include <new>

namespace Service {

namespace {

// Cleared into the triangle channel where no triangle covers a pixel; also reported for every
// pixel when there is no sub-element program.
constexpr std::uint32_t kNoTriangle = 0xFFFFFFFF;
// Highlighted colours move 60% toward orange and prehighlighted ones 35% toward white: red (1, 0,
// 0) highlighted becomes (1, 0.33, 0).
constexpr std::array<float, 3> kHighlight{1.0f, 0.55f, 0.0f};
constexpr float kHighlightWeight = 0.6f;
constexpr float kPrehighlightWeight = 0.35f;
// X-ray lets the inside show through the surfaces, except through the highlighted ones.
constexpr float kXRayAlpha = 0.3f;
constexpr float kXRayHighlightAlpha = 0.7f;

// The shader bodies carry no #version line: CompileShader puts the one that LinkProgram is given
// in front of them.
constexpr char kSurfaceVertex[] = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelViewProjection;
uniform mat3 normalToView;
out vec3 viewNormal;
void main() {
  viewNormal = normalToView * normal;
  gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";

// Writes the colour and, into the RG32UI target, the node id with the raw bits of the window
// depth, which ReadIds turns back into a float.
constexpr char kSurfaceFragment[] = R"(
precision highp float;
precision highp int;
in vec3 viewNormal;
uniform vec4 color;
uniform vec2 lighting;  // ambient, and the head-light's weight
uniform uint node;
layout(location = 0) out vec4 fragmentColor;
layout(location = 1) out uvec2 fragmentId;
void main() {
  // Lit from the eye on both sides: models do not agree on which side of a face is outside.
  float facing = abs(normalize(viewNormal).z);
  fragmentColor = vec4(color.rgb * (lighting.x + lighting.y * facing), color.a);
  fragmentId = uvec2(node, floatBitsToUint(gl_FragCoord.z));
}
)";

constexpr char kSubElementVertex[] = R"(
layout(location = 0) in vec3 position;
uniform mat4 modelViewProjection;
void main() {
  gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";

// gl_PrimitiveID counts from 0 in each draw call, so firstTriangle shifts it into the node's own
// triangle numbering across its meshes. Needs ES 3.2.
constexpr char kSubElementFragment[] = R"(
precision highp float;
precision highp int;
uniform uint node;
uniform uint firstTriangle;
layout(location = 1) out uvec2 fragmentId;
void main() {
  fragmentId = uvec2(node, firstTriangle + uint(gl_PrimitiveID));
}
)";

// The corners (-1, -1), (3, -1) and (-1, 3) cover the square from -1 to 1; height runs from 0 at
// the bottom edge to 1 at the top.
constexpr char kBackgroundVertex[] = R"(
out float height;
void main() {
  // One triangle over the whole window: no vertex data needed.
  vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  height = corner.y * 0.5 + 0.5;
  gl_Position = vec4(corner, 1.0, 1.0);
}
)";

// Background pixels get node 0 and depth 1.0, the same values a cleared pixel stands for.
constexpr char kBackgroundFragment[] = R"(
precision highp float;
precision highp int;
in float height;
uniform vec3 bottom;
uniform vec3 top;
layout(location = 0) out vec4 fragmentColor;
layout(location = 1) out uvec2 fragmentId;
void main() {
  fragmentColor = vec4(mix(bottom, top, height), 1.0);
  fragmentId = uvec2(0u, floatBitsToUint(1.0));
}
)";

// Nodes past the end of the vector count as unflagged, so state vectors may be shorter than the
// node list.
bool Flag(const std::vector<std::uint8_t>& flags, size_t node) {
  return node < flags.size() && flags[node] != 0;
}

// Only the first three components of a are used; the alpha is dropped.
std::array<float, 3> Mix(const std::array<float, 4>& a, const std::array<float, 3>& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Returns 0 on failure, with the compiler's log in error and the shader deleted.
GLuint CompileShader(GLenum type, const char* version, const char* body, std::string& error) {
  const GLuint shader = glCreateShader(type);
  const char* sources[] = {version, body};
  glShaderSource(shader, 2, sources, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  char log[1024] = "";
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  error = std::string("shader does not compile: ") + log;
  glDeleteShader(shader);
  return 0;
}

// Returns 0 on any failure and deletes what it made; error holds the log of the step that failed.
GLuint LinkProgram(const char* version, const char* vertexBody, const char* fragmentBody,
                   std::string& error) {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, version, vertexBody, error);
  if (vertex == 0) return 0;
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, version, fragmentBody, error);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);  // freed with the program
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return program;
  char log[1024] = "";
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  error = std::string("shaders do not link: ") + log;
  glDeleteProgram(program);
  return 0;
}

// A part of the window in normalised device coordinates.
struct WindowPart {
  // The defaults cover the whole window.
  double left = -1, right = 1, bottom = -1, top = 1;
};

// False when box, in the coordinates that toClip maps to clip space, cannot show in the shown part
// of the window: all its corners lie beyond one same side of that part's frustum. The test is
// linear in clip space, so it holds for corners behind the eye too.
bool MayShow(const Mat4& toClip, const Box& box, const WindowPart& shown) {
  // beyond[k] counts the corners outside the k-th plane. A box is dropped only when all 8 corners
  // lie beyond one plane, so a box that straddles several planes is still drawn.
  int beyond[6] = {};
  for (int corner = 0; corner < 8; ++corner) {
    const std::array<double, 4> h = TransformHomogeneous(
        toClip, {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                 corner & 4 ? box.max.z : box.min.z});
    // With left = -1 this is x < -w, the usual clip test, written against w so that no division is
    // needed.
    beyond[0] += h[0] < shown.left * h[3];
    beyond[1] += h[0] > shown.right * h[3];
    beyond[2] += h[1] < shown.bottom * h[3];
    beyond[3] += h[1] > shown.top * h[3];
    beyond[4] += h[2] < -h[3];
    beyond[5] += h[2] > h[3];
  }
  return std::find(std::begin(beyond), std::end(beyond), 8) == std::end(beyond);
}

// The inverse transpose of the upper 3 × 3 of m, column-major: it carries normals as m carries
// points, also under non-uniform scaling.
std::array<double, 9> NormalMatrix(const Mat4& m) {
  // The rows of the upper 3 × 3, read from column-major storage: m[0], m[4], m[8] is the first
  // row.
  const double a = m[0], b = m[4], c = m[8];
  const double d = m[1], e = m[5], f = m[9];
  const double g = m[2], h = m[6], i = m[10];
  // Cofactors, which are the inverse transpose times the determinant.
  std::array<double, 9> cofactors{e * i - f * h, c * h - b * i, b * f - c * e,
                                  f * g - d * i, a * i - c * g, c * d - a * f,
                                  d * h - e * g, b * g - a * h, a * e - b * d};
  const double determinant = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  // A flat node has no inverse; its cofactors still point its normals the right way.
  if (determinant != 0) {
    for (double& x : cofactors) x /= determinant;
  }
  return cofactors;
}

}  // namespace

// Owns every GL object of the renderer; the deletes in ~Gl act on whichever context is current.
struct Renderer::Gl {
  struct GpuMesh {
    GLuint vertexArray = 0;
    GLuint buffers[2] = {0, 0};  // vertices (position, normal interleaved), indices
    GLsizei indexCount = 0;
    GLenum indexType = GL_UNSIGNED_INT;
    std::array<float, 4> color{};
    Box bounds;  // in the coordinates of the nodes that hold it
  };
  struct Part {
    // mesh indexes meshes. firstTriangle counts the triangles of the node's earlier meshes,
    // including those that were not uploaded.
    int mesh;
    std::uint32_t firstTriangle;
  };
  // A node with geometry, as drawn.
  struct Item {
    std::uint32_t node;
    Mat4 world;
    // Column-major, from NormalMatrix(world).
    std::array<double, 9> normalWorld;
    std::vector<Part> parts;
    Box bounds;   // of the parts, in the node's coordinates
    Vec3 center;  // of bounds, in world coordinates
  };
  struct SurfaceProgram {
    GLuint program = 0;
    GLint modelViewProjection = -1, normalToView = -1, color = -1, lighting = -1, node = -1;
  };
  struct SubElementProgram {
    GLuint program = 0;
    GLint modelViewProjection = -1, node = -1, firstTriangle = -1;
  };
  struct BackgroundProgram {
    GLuint program = 0;
    GLint bottom = -1, top = -1;
  };
  // Surfaces draws opaque with the surface program, Translucent draws back to front with X-ray
  // alpha, and SubElements writes triangle ids.
  enum class Pass { Surfaces, Translucent, SubElements };

  SurfaceProgram surface;
  SubElementProgram subElements;  // 0 without OpenGL ES 3.2
  BackgroundProgram background;
  GLuint emptyVertexArray = 0;  // the background has no vertex data, yet ES wants an array bound
  std::vector<GpuMesh> meshes;
  std::vector<Item> items;
  // What a pass draws, kept from one pass to the next: each item's matrix to clip space, and the
  // items that may show with their distance along the view.
  std::vector<Mat4> toClip;
  std::vector<std::pair<double, size_t>> drawOrder;

  GLuint framebuffer = 0;
  GLuint renderbuffers[3] = {0, 0, 0};  // colour, ids, depth
  // Mirrors the framebuffer's read buffer, so glReadBuffer is called only on a change; a new
  // framebuffer reads COLOR_ATTACHMENT0.
  GLenum readAttachment = GL_COLOR_ATTACHMENT0;
  int width = 0, height = 0;
  std::vector<std::uint32_t> readBack;  // RGBA_INTEGER pixels, kept from one read to the next

  // glDelete* ignores names of 0, so this works also when the programs or the framebuffer were
  // never made.
  ~Gl() {
    ReleaseMeshes();
    glDeleteProgram(surface.program);
    glDeleteProgram(subElements.program);
    glDeleteProgram(background.program);
    glDeleteVertexArrays(1, &emptyVertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(3, renderbuffers);
  }

  void ReleaseMeshes() {
    for (GpuMesh& mesh : meshes) {
      glDeleteVertexArrays(1, &mesh.vertexArray);
      glDeleteBuffers(2, mesh.buffers);
    }
    meshes.clear();
    // Items refer to meshes by index, so both go together.
    items.clear();
  }

  bool CreatePrograms(std::string& error) {
    // A nonzero surface program means the earlier call made every program.
    if (surface.program != 0) return true;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // gl_PrimitiveID in fragment shaders needs OpenGL ES 3.2.
    const bool primitiveIds = major > 3 || (major == 3 && minor >= 2);
    surface.program = LinkProgram("#version 300 es\n", kSurfaceVertex, kSurfaceFragment, error);
    // Each link runs only after the one before it succeeded, so error keeps the first failure's
    // log.
    background.program = surface.program == 0 ? 0
                                              : LinkProgram("#version 300 es\n", kBackgroundVertex,
                                                            kBackgroundFragment, error);
    subElements.program =
        background.program == 0 || !primitiveIds
            ? 0
            : LinkProgram("#version 320 es\n", kSubElementVertex, kSubElementFragment, error);
    if (background.program == 0 || (primitiveIds && subElements.program == 0)) {
      // All or none, so that the next Initialize tries again from the start.
      glDeleteProgram(surface.program);
      glDeleteProgram(background.program);
      surface.program = background.program = 0;
      return false;
    }
    surface.modelViewProjection = glGetUniformLocation(surface.program, "modelViewProjection");
    surface.normalToView = glGetUniformLocation(surface.program, "normalToView");
    surface.color = glGetUniformLocation(surface.program, "color");
    surface.lighting = glGetUniformLocation(surface.program, "lighting");
    surface.node = glGetUniformLocation(surface.program, "node");
    background.bottom = glGetUniformLocation(background.program, "bottom");
    background.top = glGetUniformLocation(background.program, "top");
    if (subElements.program != 0) {
      subElements.modelViewProjection =
          glGetUniformLocation(subElements.program, "modelViewProjection");
      subElements.node = glGetUniformLocation(subElements.program, "node");
      subElements.firstTriangle = glGetUniformLocation(subElements.program, "firstTriangle");
    }
    glGenVertexArrays(1, &emptyVertexArray);
    // Rows of any width read back without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
  }

  // Allocates what may fail first, so that a failure leaves no buffer behind.
  void Upload(const Mesh& mesh) {
    GpuMesh gpu;
    gpu.color = mesh.color;
    // Precondition: mesh.normals holds three values for each vertex that positions holds.
    const size_t vertexCount = mesh.positions.size() / 3;
    // Interleaved as position xyz then normal xyz: a 24-byte stride, matching the attribute
    // pointers below.
    std::vector<float> vertices(vertexCount * 6);
    for (size_t v = 0; v < vertexCount; ++v) {
      gpu.bounds.Add(
          Vec3{mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]});
      std::copy_n(&mesh.positions[v * 3], 3, &vertices[v * 6]);
      std::copy_n(&mesh.normals[v * 3], 3, &vertices[v * 6 + 3]);
    }
    // Half the index bytes to fetch for most meshes.
    std::vector<std::uint16_t> shortIndices;
    // Up to 65536 vertices the largest index is 65535, which fits 16 bits; 70000 vertices keep
    // 32-bit indices.
    if (vertexCount <= 65536) shortIndices.assign(mesh.indices.begin(), mesh.indices.end());
    // With room reserved, the push_back at the end cannot throw after GL names exist.
    meshes.reserve(meshes.size() + 1);

    glGenVertexArrays(1, &gpu.vertexArray);
    glGenBuffers(2, gpu.buffers);
    glBindVertexArray(gpu.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[1]);
    gpu.indexCount = static_cast<GLsizei>(mesh.indices.size());
    if (!shortIndices.empty()) {
      gpu.indexType = GL_UNSIGNED_SHORT;
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(shortIndices.size() * sizeof(std::uint16_t)),
                   shortIndices.data(), GL_STATIC_DRAW);
    } else {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                   mesh.indices.data(), GL_STATIC_DRAW);
    }
    // Unbound so that later element-buffer bindings do not change this mesh's vertex array.
    glBindVertexArray(0);
    meshes.push_back(gpu);
  }

  void UploadScene(const Scene& scene) {
    // Maps a scene mesh to its GPU mesh, -1 until uploaded or when empty. A mesh shared by several
    // nodes is uploaded once.
    std::vector<int> uploaded(scene.GetMeshes().size(), -1);
    const std::vector<SceneNode>& nodes = scene.GetNodes();
    for (size_t n = 0; n < nodes.size(); ++n) {
      const SceneNode& node = nodes[n];
      Item item{static_cast<std::uint32_t>(n), node.world, NormalMatrix(node.world), {}, {}, {}};
      std::uint32_t firstTriangle = 0;
      for (const int m : node.meshes) {
        const Mesh& mesh = scene.GetMeshes()[m];
        if (uploaded[m] < 0 && mesh.TriangleCount() > 0) {
          uploaded[m] = static_cast<int>(meshes.size());
          Upload(mesh);
        }
        if (uploaded[m] >= 0) {
          item.parts.push_back({uploaded[m], firstTriangle});
          item.bounds.Add(meshes[uploaded[m]].bounds);
        }
        // Advances also over empty meshes, keeping the node's triangle numbering: meshes of 10 and
        // 4 triangles start at 0 and 10.
        firstTriangle += static_cast<std::uint32_t>(mesh.TriangleCount());
      }
      // A node without triangles is never drawn or picked.
      if (item.parts.empty()) continue;
      item.center = TransformPoint(item.world, item.bounds.Center());
      items.push_back(std::move(item));
    }
  }

  bool Ready() const { return framebuffer != 0 && surface.program != 0; }

  void SelectReadAttachment(GLenum attachment) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // The read buffer belongs to the framebuffer: only this renderer changes it.
    if (readAttachment != attachment) {
      glReadBuffer(attachment);
      readAttachment = attachment;
    }
  }

  // The part of a rectangle inside the targets; false when nothing is left.
  bool Clip(int& x, int& y, int& w, int& h) const {
    // Widened so that x + w cannot overflow: x = -5, w = 20 with a width of 10 gives x = 0, w =
    // 10.
    const long long x0 = std::max<long long>(x, 0), y0 = std::max<long long>(y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + w, width);
    const long long y1 = std::min<long long>(static_cast<long long>(y) + h, height);
    if (x1 <= x0 || y1 <= y0) return false;
    x = static_cast<int>(x0);
    y = static_cast<int>(y0);
    w = static_cast<int>(x1 - x0);
    h = static_cast<int>(y1 - y0);
    return true;
  }

  // Reads the id target's rectangle (already clipped) into readBack, four words a pixel.
  void ReadIdTarget(int x, int y, int w, int h) {
    SelectReadAttachment(GL_COLOR_ATTACHMENT1);
    // Four words a pixel, of which the callers use the first two.
    readBack.resize(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA_INTEGER, GL_UNSIGNED_INT, readBack.data());
  }

  // Draws the visible items that may show in the window's part: llvmpipe shades every vertex
  // sent, even those clipped away.
  void DrawItems(const Projection& projection, const DrawState& state, Pass pass,
                 const WindowPart& shown = {}) {
    // Without a sub-element program this pass uses the surface program, which writes node and
    // depth bits; ReadSubElements then ignores the second word.
    const bool subElementPass = pass == Pass::SubElements && subElements.program != 0;
    const GLint modelViewProjection =
        subElementPass ? subElements.modelViewProjection : surface.modelViewProjection;
    const GLint nodeLocation = subElementPass ? subElements.node : surface.node;
    glUseProgram(subElementPass ? subElements.program : surface.program);
    if (!subElementPass) {
      // Flat gives the plain colour. Otherwise 30% ambient plus 70% by facing: face-on gets the
      // full colour, edge-on 30%.
      if (state.mode == DrawState::Mode::Flat) {
        glUniform2f(surface.lighting, 1.0f, 0.0f);
      } else {
        glUniform2f(surface.lighting, 0.3f, 0.7f);
      }
    }
    // Nearer items first, so that llvmpipe skips shading what they hide; translucent ones blend
    // from the back.
    drawOrder.clear();
    toClip.resize(items.size());
    const Mat4& view = projection.view;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      if (Flag(state.hidden, item.node)) continue;
      // Each node's optional offset moves the item; a missing entry means no move.
      const Vec3 offset = item.node < state.offsets.size() ? state.offsets[item.node] : Vec3{};
      toClip[i] = Multiply(projection.viewProjection, Translated(item.world, offset));
      if (!MayShow(toClip[i], item.bounds, shown)) continue;
      const Vec3 c = item.center + offset;
      // The view-space -z of the item's centre: larger is farther. Translucent negates it so the
      // farthest comes first.
      const double depth = -(view[2] * c.x + view[6] * c.y + view[10] * c.z + view[14]);
      drawOrder.emplace_back(pass == Pass::Translucent ? -depth : depth, i);
    }
    // Pairs sort by depth, then by item index for equal depths.
    std::sort(drawOrder.begin(), drawOrder.end());
    GLuint boundArray = 0;
    for (const std::pair<double, size_t>& next : drawOrder) {
      const Item& item = items[next.second];
      float matrix[16];
      std::copy(toClip[next.second].begin(), toClip[next.second].end(), matrix);
      glUniformMatrix4fv(modelViewProjection, 1, GL_FALSE, matrix);
      // Plus one, so that 0 stays for background and cleared pixels.
      glUniform1ui(nodeLocation, item.node + 1);
      const bool highlighted = Flag(state.highlighted, item.node);
      const bool prehighlighted = Flag(state.prehighlighted, item.node);
      if (!subElementPass) {
        float normalToView[9];  // the view is a rotation: its own inverse transpose
        // The view's upper 3 × 3 times normalWorld, both column-major.
        for (int column = 0; column < 3; ++column) {
          for (int row = 0; row < 3; ++row) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += view[k * 4 + row] * item.normalWorld[column * 3 + k];
            normalToView[column * 3 + row] = static_cast<float>(sum);
          }
        }
        glUniformMatrix3fv(surface.normalToView, 1, GL_FALSE, normalToView);
      }
      for (const Part& part : item.parts) {
        const GpuMesh& mesh = meshes[part.mesh];
        if (subElementPass) {
          glUniform1ui(subElements.firstTriangle, part.firstTriangle);
        } else {
          std::array<float, 3> rgb{mesh.color[0], mesh.color[1], mesh.color[2]};
          if (highlighted) {
            rgb = Mix(mesh.color, kHighlight, kHighlightWeight);
          } else if (prehighlighted) {
            rgb = Mix(mesh.color, {1.0f, 1.0f, 1.0f}, kPrehighlightWeight);
          }
          // Opaque passes write alpha 1; in X-ray, highlighted items cover more of what lies
          // behind them.
          const float alpha = pass != Pass::Translucent ? 1.0f
                              : highlighted             ? kXRayHighlightAlpha
                                                        : kXRayAlpha;
          glUniform4f(surface.color, rgb[0], rgb[1], rgb[2], alpha);
        }
        // Vertex arrays are rebound only when the mesh changes.
        if (boundArray != mesh.vertexArray) {
          glBindVertexArray(mesh.vertexArray);
          boundArray = mesh.vertexArray;
        }
        glDrawElements(GL_TRIANGLES, mesh.indexCount, mesh.indexType, nullptr);
      }
    }
  }

  void DrawBackground(const DrawState& state) {
    // With the depth test off, depth is not written either, so the cleared 1.0 stays behind the
    // background.
    glDisable(GL_DEPTH_TEST);
    glUseProgram(background.program);
    glUniform3fv(background.bottom, 1, state.backgroundBottom.data());
    glUniform3fv(background.top, 1, state.backgroundTop.data());
    glBindVertexArray(emptyVertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
};

Renderer::Renderer() : gl_(std::make_unique<Gl>()) {}

Renderer::~Renderer() = default;

bool Renderer::Initialize(const Scene& scene, std::string& error) {
  // The programs outlive Initialize calls; the meshes are replaced each time.
  if (!gl_->CreatePrograms(error)) return false;
  gl_->ReleaseMeshes();
  try {
    gl_->UploadScene(scene);
  } catch (const std::bad_alloc&) {
    error = "the model does not fit in memory";
    gl_->ReleaseMeshes();
    return false;
  }
  bool outOfMemory = false;
  // Drains every pending GL error, including ones left by earlier calls; any GL_OUT_OF_MEMORY
  // among them fails the call.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
  }
  if (outOfMemory) {
    error = "the model does not fit in the graphics memory";
    gl_->ReleaseMeshes();
    return false;
  }
  return true;
}

bool Renderer::Resize(int width, int height, std::string& error) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
            " is outside 1.." + std::to_string(kMaxSide);
    return false;
  }
  // The same size keeps the targets and their contents.
  if (gl_->framebuffer != 0 && width == gl_->width && height == gl_->height) return true;
  if (gl_->framebuffer == 0) {
    glGenFramebuffers(1, &gl_->framebuffer);
    glGenRenderbuffers(3, gl_->renderbuffers);
  }
  // Colour, ids (node with depth bits or triangle number), and depth.
  const GLenum formats[3] = {GL_RGBA8, GL_RG32UI, GL_DEPTH_COMPONENT24};
  glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
  for (int target = 0; target < 3; ++target) {
    glBindRenderbuffer(GL_RENDERBUFFER, gl_->renderbuffers[target]);
    glRenderbufferStorage(GL_RENDERBUFFER, formats[target], width, height);
    const GLenum attachment = target == 2 ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0 + target;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER,
                              gl_->renderbuffers[target]);
  }
  const GLenum drawBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, drawBuffers);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // On failure every target is deleted, so Ready stays false until a later Resize succeeds.
  if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() == GL_OUT_OF_MEMORY) {
    error = "cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
            " framebuffer (status " + std::to_string(status) + ")";
    glDeleteFramebuffers(1, &gl_->framebuffer);
    glDeleteRenderbuffers(3, gl_->renderbuffers);
    gl_->framebuffer = 0;
    // A remade framebuffer starts reading COLOR_ATTACHMENT0 again.
    gl_->readAttachment = GL_COLOR_ATTACHMENT0;
    gl_->width = gl_->height = 0;
    return false;
  }
  gl_->width = width;
  gl_->height = height;
  return true;
}

int Renderer::GetWidth() const {
  return gl_->width;
}

int Renderer::GetHeight() const {
  return gl_->height;
}

void Renderer::Draw(const Projection& projection, const DrawState& state) {
  if (!gl_->Ready()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
  glViewport(0, 0, gl_->width, gl_->height);
  glDepthMask(GL_TRUE);
  const float farthest = 1.0f;
  // Only depth is cleared: the background covers every colour and id pixel.
  glClearBufferfv(GL_DEPTH, 0, &farthest);
  gl_->DrawBackground(state);
  glEnable(GL_DEPTH_TEST);
  if (state.mode != DrawState::Mode::XRay) {
    gl_->DrawItems(projection, state, Gl::Pass::Surfaces);
  } else {
    // Ids and depth of the nearest surfaces first, then every surface blended over the colour.
    const GLenum idsOnly[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
    // The first pass fills ids and depth only. The second, without the depth test, blends every
    // surface in back-to-front order and leaves ids untouched.
    glDrawBuffers(2, idsOnly);
    gl_->DrawItems(projection, state, Gl::Pass::Surfaces);
    const GLenum colorOnly[2] = {GL_COLOR_ATTACHMENT0, GL_NONE};
    glDrawBuffers(2, colorOnly);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The picture stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl_->DrawItems(projection, state, Gl::Pass::Translucent);
    glDisable(GL_BLEND);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // Both targets are restored for the next caller.
    glDrawBuffers(2, both);
  }
  glDisable(GL_DEPTH_TEST);
}

void Renderer::Finish() {
  glFinish();
}

void Renderer::ReadColor(unsigned char* rgba) {
  if (!gl_->Ready()) return;
  gl_->SelectReadAttachment(GL_COLOR_ATTACHMENT0);
  // rgba must hold width × height × 4 bytes; rows come bottom-up as GL reads them.
  glReadPixels(0, 0, gl_->width, gl_->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void Renderer::ReadIds(int x, int y, int width, int height, std::vector<std::uint32_t>& nodes,
                       std::vector<float>& depths) {
  nodes.clear();
  depths.clear();
  // The outputs stay empty when not ready or when the rectangle, in GL coordinates from the
  // bottom-left, lies outside the targets.
  if (!gl_->Ready() || !gl_->Clip(x, y, width, height)) return;
  gl_->ReadIdTarget(x, y, width, height);
  const size_t count = static_cast<size_t>(width) * height;
  nodes.resize(count);
  depths.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // 0 is background, otherwise node index plus one; depth is 1.0 for background.
    nodes[i] = gl_->readBack[i * 4];
    depths[i] = std::bit_cast<float>(gl_->readBack[i * 4 + 1]);
  }
}

void Renderer::ReadSubElements(const Projection& projection, const DrawState& state, int x, int y,
                               int width, int height, std::vector<std::uint32_t>& nodes,
                               std::vector<std::uint32_t>& triangles) {
  nodes.clear();
  triangles.clear();
  if (!gl_->Ready() || !gl_->Clip(x, y, width, height)) return;
  glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
  glViewport(0, 0, gl_->width, gl_->height);
  // Only the rectangle is asked for, and the colour picture stays as drawn.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  const GLenum idsOnly[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, idsOnly);
  glDepthMask(GL_TRUE);
  const float farthest = 1.0f;
  glClearBufferfv(GL_DEPTH, 0, &farthest);
  // Pixels no triangle covers read node 0 and kNoTriangle.
  const GLuint nothing[4] = {0, kNoTriangle, 0, 0};
  glClearBufferuiv(GL_COLOR, 1, nothing);
  glEnable(GL_DEPTH_TEST);
  // In normalised coordinates: a 100-pixel width with x = 25 and width 50 gives -0.5 to 0.5.
  const WindowPart shown{2.0 * x / gl_->width - 1, 2.0 * (x + width) / gl_->width - 1,
                         2.0 * y / gl_->height - 1, 2.0 * (y + height) / gl_->height - 1};
  gl_->DrawItems(projection, state, Gl::Pass::SubElements, shown);
  glDisable(GL_DEPTH_TEST);
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  glDisable(GL_SCISSOR_TEST);

  gl_->ReadIdTarget(x, y, width, height);
  const size_t count = static_cast<size_t>(width) * height;
  const bool numbered = gl_->subElements.program != 0;
  nodes.resize(count);
  triangles.resize(count);
  for (size_t i = 0; i < count; ++i) {
    nodes[i] = gl_->readBack[i * 4];
    // Without ES 3.2 the second word holds depth bits, so kNoTriangle is reported instead.
    triangles[i] = numbered ? gl_->readBack[i * 4 + 1] : kNoTriangle;
  }
}

}  // namespace Service
