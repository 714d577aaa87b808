// The program's entry: runs in its installation folder, chooses the graphics device, then the
// application object takes over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/game_app.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

int main() {
  // The media are read from the installation folder, the folder of this program, wherever it
  // was started from (the launcher starts it there too).
  const std::string folder = platform::ExecutableFolder();
  if (!folder.empty() && !SetCurrentDirectory(folder.c_str())) {
    std::fprintf(stderr, "vl3-demo: cannot enter the installation folder %s\n", folder.c_str());
    return 1;
  }
  // On a display the OpenGL device draws. Without one the game would run unseen: it runs on
  // the headless device only when asked to (tests), and otherwise says why it stops.
  if (!platform::UseOpenGLDevice()) {
    const char* headless = std::getenv("VL3_HEADLESS");
    if (!headless || std::strcmp(headless, "1") != 0) {
      std::fprintf(stderr,
                   "vl3-demo: no display to open the game window on (DISPLAY or "
                   "WAYLAND_DISPLAY unset or unreachable); start it from a desktop session\n");
      return 2;
    }
  }
  static int instanceTag;
  return WinMain(reinterpret_cast<HINSTANCE>(&instanceTag));
}
