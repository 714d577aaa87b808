// The program's entry: chooses the graphics device, then the application object takes over.
#include "core/app/game_app.h"
#include "platform/d3d9_gl/gl_device.h"

int main() {
  // On a display the OpenGL device draws; without one the state device keeps the same path.
  platform::UseOpenGLDevice();
  static int instanceTag;
  return WinMain(reinterpret_cast<HINSTANCE>(&instanceTag));
}
