// The program's entry: the application object takes over.
#include "core/game_app.h"

int main() {
  // The graphics device kind is chosen here, once: the state device until the OpenGL
  // device module is in the build, which then installs itself with platform::UseOpenGLDevice().
  static int instanceTag;
  return WinMain(reinterpret_cast<HINSTANCE>(&instanceTag));
}
