/*
 * Hands control to LauncherMain and returns its result as the exit status.
 */
#include "launcher/launcher.h"

int main() { return LauncherMain(); }
