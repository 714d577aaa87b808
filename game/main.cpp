// The program's entry: the application object takes over.
#include "core/app/game_app.h"

int main() {
  ChooseGraphicsDevice();
  static int instanceTag;
  return WinMain(reinterpret_cast<HINSTANCE>(&instanceTag));
}
