#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ViewCamera.h"
#include "scene/Scene.h"

namespace Service {

// What a frame shows besides the camera. Flags are per node and apply to that node's own
// meshes (the caller spreads a flag over a subtree); empty vectors mean none set.
struct DrawState {
  std::vector<std::uint8_t> hidden;                         // not drawn, not pickable
  std::vector<std::uint8_t> highlighted;                    // drawn in the highlight colour
  std::vector<std::uint8_t> prehighlighted;                 // drawn lighter, as under the cursor
  std::vector<Vec3> offsets;                                // moves, world units (animations)
  std::array<float, 3> backgroundTop{0.32f, 0.36f, 0.42f};  // vertical gradient, RGB 0..1
  std::array<float, 3> backgroundBottom{0.12f, 0.13f, 0.15f};
  enum class Mode { Shaded, Flat, XRay };
  Mode mode = Mode::Shaded;
};

// Draws a scene into a framebuffer object of its own: a colour target (RGBA8), an id target
// (RG32UI: node index + 1, 0 for the background; and the window depth's float bits, since
// OpenGL ES cannot read a depth buffer back) and a depth buffer. Every call needs the render
// thread's GlContext current. One renderer per session.
class Renderer {
 public:
  static constexpr int kMaxSide = 8192;

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Uploads the scene's meshes. False with a readable reason in error.
  bool Initialize(const Scene& scene, std::string& error);
  // The size of the targets; 1..kMaxSide each. False with a reason in error. Nothing is drawn
  // or read before both Initialize and Resize have succeeded; the size is 0 × 0 until then.
  bool Resize(int width, int height, std::string& error);
  int GetWidth() const;
  int GetHeight() const;

  // projection's size must be the renderer's.
  void Draw(const Projection& projection, const DrawState& state);
  // Waits until the last Draw is done, so that drawing is timed apart from reading back.
  void Finish();
  // The picture last drawn, width × height × 4 bytes RGBA, rows bottom-up as OpenGL reads them.
  void ReadColor(unsigned char* rgba);
  // For each pixel of the rectangle (x, y from the bottom-left, clipped to the targets, row by
  // row from the bottom): the node index + 1 drawn there (0: background) and the window depth
  // (1 for the background).
  void ReadIds(int x, int y, int width, int height, std::vector<std::uint32_t>& nodes,
               std::vector<float>& depths);
  // Draws the same picture again, writing for each pixel the sub-element (triangle, numbered as
  // in SceneNode) that is visible there, and reads the rectangle: node index + 1 and triangle.
  // Leaves the id target holding sub-elements until the next Draw. The background, and every pixel
  // where the context is older than OpenGL ES 3.2 (no primitive ids), give triangle 0xFFFFFFFF.
  void ReadSubElements(const Projection& projection, const DrawState& state, int x, int y,
                       int width, int height, std::vector<std::uint32_t>& nodes,
                       std::vector<std::uint32_t>& triangles);

 private:
  struct Gl;
  std::unique_ptr<Gl> gl_;
};

}  // namespace Service
