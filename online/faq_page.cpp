// Apart from the dialog: the shell's header and the window's both name the show commands.
#include "online/faq_page.h"

#include "platform/shell/shell.h"

void OpenFaqPage(const char* address) {
  ShellExecute(nullptr, "open", address, nullptr, nullptr, SW_RESTORE);
}
