// The program's entry. The application object takes over once it exists.
#include "core/app_texts.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
