#pragma once

#include <memory>
#include <string>

namespace Service {

// An OpenGL ES 3 context without any window or display server: EGL's Mesa surfaceless platform
// (llvmpipe on a machine without GPU, the GPU's driver where there is one). Each render thread
// makes its own and keeps it current for its life.
class GlContext {
 public:
  // Null with a readable reason in error. The context is not current anywhere until MakeCurrent,
  // so that the thread that renders may be another than the one that creates.
  static std::unique_ptr<GlContext> Create(std::string& error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Current on the calling thread from now on.
  bool MakeCurrent();
  // What renders: GL_RENDERER and GL_VERSION, e.g. "llvmpipe (LLVM 15.0.6, 256 bits), OpenGL ES
  // 3.2 Mesa 22.3.6". Valid once current.
  std::string Describe() const;

 private:
  GlContext() = default;
  struct Egl;
  std::unique_ptr<Egl> egl_;
};

}  // namespace Service
