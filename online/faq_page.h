// Opens the online service's FAQ page with the desktop's handler.
#pragma once

// The shell's "open" verb on the address, no parameters or folder, shown restored; its result
// is not looked at (a page that cannot be opened is not reported).
void OpenFaqPage(const char* address);
