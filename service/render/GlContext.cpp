#include "GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Service {

namespace {

bool HasExtension(const char* extensions, const char* name) {
  if (extensions == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(extensions, name); at != nullptr;
       at = std::strstr(at + length, name)) {
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::string EglError(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// The process's one display, initialised by the first context and never terminated: EGL
// initialises a display for the whole process, terminating it would pull it from under other
// threads' contexts, and a driver unloaded at run time hides its allocations from LeakSanitizer.
EGLDisplay TheDisplay(std::string& error) {
  static std::mutex mutex;
  static EGLDisplay display = EGL_NO_DISPLAY;
  std::lock_guard lock(mutex);
  if (display != EGL_NO_DISPLAY) return display;
  if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                    "EGL_MESA_platform_surfaceless")) {
    error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay candidate =
      eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (candidate == EGL_NO_DISPLAY) {
    // EGL 1.4 libraries have only the extension's entry point.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
      candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
  }
  if (candidate == EGL_NO_DISPLAY) {
    error = EglError("eglGetPlatformDisplay");
    return EGL_NO_DISPLAY;
  }
  if (!eglInitialize(candidate, nullptr, nullptr)) {
    error = EglError("eglInitialize");
    return EGL_NO_DISPLAY;
  }
  display = candidate;
  return display;
}

}  // namespace

struct GlContext::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

std::unique_ptr<GlContext> GlContext::Create(std::string& error) {
  const EGLDisplay display = TheDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  std::unique_ptr<GlContext> result(new GlContext);
  result->egl_ = std::make_unique<Egl>();
  result->egl_->display = display;

  if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    error = "EGL cannot make a context current without a surface (EGL_KHR_surfaceless_context)";
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    error = EglError("eglBindAPI(EGL_OPENGL_ES_API)");
    return nullptr;
  }
  // Pictures go to framebuffer objects: the configuration's own buffers stay unused.
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    error = "EGL offers no configuration for OpenGL ES 3";
    return nullptr;
  }
  // 3.2 for the fragment shaders' primitive ids; 3.0 is enough for everything else.
  for (const EGLint minor : {2, 0}) {
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION,
                                        minor, EGL_NONE};
    result->egl_->context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (result->egl_->context != EGL_NO_CONTEXT) return result;
  }
  error = EglError("eglCreateContext(OpenGL ES 3)");
  return nullptr;
}

GlContext::~GlContext() {
  if (!egl_ || egl_->context == EGL_NO_CONTEXT) return;
  if (eglGetCurrentContext() == egl_->context) {
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(egl_->display, egl_->context);
}

bool GlContext::MakeCurrent() {
  // The bound API is the thread's own, and this may be a thread other than the creator.
  return eglBindAPI(EGL_OPENGL_ES_API) &&
         eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context);
}

std::string GlContext::Describe() const {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer != nullptr ? renderer : "?") + ", " +
         (version != nullptr ? version : "?");
}

}  // namespace Service
