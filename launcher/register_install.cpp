// Writes the installation record the launcher reads, as an installer does:
//   vl3-register-install <installation folder>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <installation folder>\n", argv[0]);
    return 2;
  }
  char folder[PATH_MAX];
  // Makes the path absolute and resolves links, so the record does not depend on the current
  // directory. It fails for a folder that does not exist.
  if (!realpath(argv[1], folder)) {
    std::perror(argv[1]);
    return 1;
  }
  // With its closing NUL the path must fit in 260 bytes. PATH_MAX allows more, so a path that
  // resolved well can still be refused here.
  if (std::strlen(folder) >= 260) {
    std::fprintf(stderr, "%s: folder path longer than 259 bytes\n", argv[0]);
    return 1;
  }
  HKEY key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kInstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                     nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], platform::RegistryFilePath().c_str());
    return 1;
  }
  DWORD one = 1;
  // The folder is written only if the flag was; either failure leads to exit status 1.
  bool ok = RegSetValueEx(key, "IsInstalled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                          4) == ERROR_SUCCESS &&
            RegSetValueEx(key, "InstallInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                          static_cast<DWORD>(std::strlen(folder) + 1)) == ERROR_SUCCESS;
  // Closed before the result is looked at, so both outcomes release the key.
  RegCloseKey(key);
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], platform::RegistryFilePath().c_str());
    return 1;
  }
  return 0;
}
