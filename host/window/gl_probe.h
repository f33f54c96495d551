// Whether OpenGL here is drawn by a GPU, found out by a child process of our
// own. OpenGL done in software (Mesa's llvmpipe, as in a VM, over a remote
// desktop or with LIBGL_ALWAYS_SOFTWARE=1) brings its compiler, some 60 MB,
// that stays mapped once loaded; the window draws through its own surface
// there, so this process never loads any of it.
#pragma once

#include <sys/types.h>

namespace host {

// Renderer names (GL_RENDERER) of OpenGL done on the CPU.
bool SoftwareGlRenderer(const char* name);

// Mesa told by its settings to draw in software (LIBGL_ALWAYS_SOFTWARE,
// GALLIUM_DRIVER=llvmpipe|softpipe): nothing to ask then.
bool MesaToldSoftware();

class GlProbe {
 public:
  enum class Answer { Gpu, Software, Unknown };

  GlProbe() = default;
  GlProbe(const GlProbe&) = delete;
  GlProbe& operator=(const GlProbe&) = delete;
  ~GlProbe() { Abandon(); }

  // Starts the child (this program again, which only opens an OpenGL
  // context on the same display, says its renderer and ends). False when
  // it cannot be started.
  bool Start();
  bool Started() const { return pid_ > 0; }
  // The child's answer, waiting at most `ms` for it; Unknown when it could
  // not tell (no context, no answer in time: the child is then ended).
  Answer Wait(int ms);

 private:
  void Abandon();
  void Reap();

  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace host
