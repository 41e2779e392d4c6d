// Guard for modules that call OpenGL: GLEW's entry points are null until a context was initialised.
#pragma once
#include <GL/glew.h>

namespace vorn {

// True when GL entry points are loaded; otherwise raises RuntimeError and returns false.
bool require_gl();
// True when GL entry points are loaded and a context is current; never raises. Destructors use it
// before deleting GL names.
bool gl_available();

}  // namespace vorn
