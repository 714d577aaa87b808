/*
 * Checks whether the machine can run the game, then starts it from the folder recorded in the
 * registry. LauncherMain goes through the stages in order: DirectX version, system check, install
 * record, process start. RunSystemCheck combines figures from a library loaded at run time with
 * the video memory that GetAdapterVideoMemoryMb finds by matching the DirectDraw adapter name
 * against registry keys. Problems are reported in message boxes, and LauncherMain returns 0 on
 * every path, so its exit code does not tell whether the game started.
 */
#include "launcher/launcher.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_texts.h"
#include "libs/sysprobe/sysprobe.h"
#include "platform/base/win32.h"
#include "platform/ddraw/ddraw.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

std::string g_ProbeLibraryPath = platform::ExecutableFolder() + kProbeLibraryName;

namespace {

using GetSystemDataFn = decltype(&GetSystemData);

void Warn(const char* text) { MessageBox(nullptr, text, kLauncherCaption, MB_ICONWARNING | MB_OK); }

// The lead byte ranges of Shift-JIS two-byte characters.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::string Trim(const char* s) {
  std::string t(s);
  std::size_t a = t.find_first_not_of(" \t\r\n");
  std::size_t b = t.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// Shader version 1.1 is the minimum: 0.x and 1.0 fail, 1.1 and 2.0 pass.
bool ShaderBelow11(std::uint32_t major, std::uint32_t minor) {
  return major == 0 || (major == 1 && minor == 0);
}

// The adapter's memory from the first second-level key below `root` whose device
// description contains the adapter description; -1 when none matched.
long long SearchAdapterKeys(const char* root, const std::string& adapter) {
  HKEY top;
  // Read access is all the search needs.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &top) != ERROR_SUCCESS) return -1;
  // Both loops run while this is negative, so a size found at the inner level ends them after the
  // open keys are closed.
  long long result = -1;
  char name1[512];
  for (DWORD i = 0; result < 0; ++i) {
    // RegEnumKeyEx overwrites the size with the length of the name, so it is set afresh for each
    // key.
    DWORD n1 = sizeof(name1);
    if (RegEnumKeyEx(top, i, name1, &n1, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    HKEY level1;
    if (RegOpenKeyEx(top, name1, 0, KEY_READ, &level1) != ERROR_SUCCESS) continue;
    char name2[512];
    for (DWORD j = 0; result < 0; ++j) {
      DWORD n2 = sizeof(name2);
      if (RegEnumKeyEx(level1, j, name2, &n2, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      HKEY level2;
      if (RegOpenKeyEx(level1, name2, 0, KEY_READ, &level2) != ERROR_SUCCESS) continue;
      char adapterString[512], description[512];
      DWORD type = 0, size = sizeof(adapterString);
      // Only the presence of this value counts; its content is not read.
      bool candidate =
          RegQueryValueEx(level2, "HardwareInformation.AdapterString", nullptr, &type,
                          reinterpret_cast<BYTE*>(adapterString), &size) == ERROR_SUCCESS;
      // One byte is held back because registry strings may lack a terminator, and one is written
      // at description[size] below.
      size = sizeof(description) - 1;
      candidate = candidate &&
                  RegQueryValueEx(level2, "Device Description", nullptr, &type,
                                  reinterpret_cast<BYTE*>(description), &size) == ERROR_SUCCESS &&
                  type == REG_SZ;
      if (candidate) {
        description[size] = '\0';
        std::string desc = Trim(description);
        if (FindMultibyte(desc.c_str(), adapter.c_str())) {
          BYTE mem[4];
          size = sizeof(mem);
          if (RegQueryValueEx(level2, "HardwareInformation.MemorySize", nullptr, &type, mem,
                              &size) == ERROR_SUCCESS &&
              type == REG_BINARY && size == 4) {
            // The bytes are stored lowest first: 00 00 00 08 gives 0x08000000, which is 128 MB
            // after the shift by 20. The top byte is widened to unsigned first so that it cannot
            // land in an int's sign bit.
            std::uint32_t bytes = mem[0] | (mem[1] << 8) | (mem[2] << 16) |
                                  (static_cast<std::uint32_t>(mem[3]) << 24);
            result = bytes >> 20;
          } else {
            // The adapter was found but its size is unusable, which is kept apart from -1 for no
            // match.
            result = kVideoMemoryUnknown;
          }
        }
      }
      RegCloseKey(level2);
    }
    RegCloseKey(level1);
  }
  RegCloseKey(top);
  return result;
}

}  // namespace

// Steps by whole characters, so a match cannot begin on the second byte of a two-byte one. A lead
// byte directly before the terminator advances by one, which keeps the scan inside the string. An
// empty needle matches at the start.
const char* FindMultibyte(const char* haystack, const char* needle) {
  std::size_t n = std::strlen(needle);
  for (const char* p = haystack;;) {
    if (std::strncmp(p, needle, n) == 0) return p;
    if (!*p) return nullptr;
    p += (IsLeadByte(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
  }
}

int CheckDirectXVersion(int requiredMajor) {
  DWORD version = 0;
  char text[10] = {};
  HRESULT hr = GetDXVersion(&version, text, sizeof(text));
  // The major version sits in the high word: 0x00090000 gives 9.
  if (SUCCEEDED(hr) && static_cast<int>(version >> 16) >= requiredMajor) return 1;
  // The warnings are longer than the 127 characters a fixed buffer would keep.
  std::string message;
  if (FAILED(hr)) {
    message = kDirectXUnknownText;
  } else if (version == 0) {
    message = kDirectXAbsentText;
  } else {
    char buf[512];
    std::snprintf(buf, sizeof(buf), kDirectXTooOldFormat, text);
    message = buf;
  }
  Warn(message.c_str());
  return 0;
}

std::uint32_t GetAdapterVideoMemoryMb() {
  IDirectDraw7* dd = nullptr;
  if (FAILED(
          DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)) ||
      !dd)
    return kVideoMemoryUnknown;
  DDDEVICEIDENTIFIER2 id;
  if (FAILED(dd->GetDeviceIdentifier(&id, 0))) {
    dd->Release();
    return kVideoMemoryUnknown;
  }
  DDSCAPS2 caps{DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, 0, 0, 0};
  DWORD total = 0, free = 0;
  dd->GetAvailableVidMem(&caps, &total, &free);
  dd->Release();
  std::string adapter = Trim(id.szDescription);
  // The second root is searched only when the first has no matching adapter.
  for (const char* root :
       {"System\\CurrentControlSet\\Services", "System\\CurrentControlSet\\Control\\Video"}) {
    long long mb = SearchAdapterKeys(root, adapter);
    if (mb >= 0) return static_cast<std::uint32_t>(mb);
  }
  return kVideoMemoryUnknown;
}

// Returns 0 to go on, 1 when memory is short and the user should be asked, 2 when the shaders rule
// the game out. A library that cannot be loaded or gives no data also yields 0, with no warning.
int RunSystemCheck() {
  HMODULE lib = LoadLibrary(g_ProbeLibraryPath.c_str());
  if (!lib) return 0;
  auto getSystemData = reinterpret_cast<GetSystemDataFn>(GetProcAddress(lib, "GetSystemData"));
  SystemData data{};
  if (!getSystemData || !getSystemData(&data)) {
    FreeLibrary(lib);
    return 0;
  }
  int result = 0;
  if (data.physicalMemoryMb < 240) {
    Warn(kMemoryShortText);
    result = 1;
  }
  if (GetAdapterVideoMemoryMb() < 64) {
    Warn(kVideoMemoryShortText);
    result = 1;
  }
  // The shader tests come after the memory tests so that their 2 replaces a 1.
  if (ShaderBelow11(data.vertexShaderMajor, data.vertexShaderMinor)) {
    Warn(kShaderShortText);
    result = 2;
  }
  if (ShaderBelow11(data.pixelShaderMajor, data.pixelShaderMinor)) {
    Warn(kShaderShortText);
    result = 2;
  }
  FreeLibrary(lib);
  return result;
}

// Returns the IsInstalled value, or 0 when the record is unusable. The folder buffer must hold 512
// bytes and stays untouched when InstallInfo is missing, which is why LauncherMain zeroes it
// first.
DWORD ReadInstallRecord(char* folder) {
  HKEY key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kInstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD installed = 0, type = 0, size = sizeof(installed);
  if (RegQueryValueEx(key, "IsInstalled", nullptr, &type, reinterpret_cast<BYTE*>(&installed),
                      &size) != ERROR_SUCCESS ||
      size != sizeof(installed))
    installed = 0;
  char info[261] = {};
  size = 260;
  LSTATUS read =
      RegQueryValueEx(key, "InstallInfo", nullptr, &type, reinterpret_cast<BYTE*>(info), &size);
  RegCloseKey(key);
  if (read == ERROR_SUCCESS) {
    info[size < 260 ? size : 260] = '\0';
    // A folder cut short by a NUL inside it names some other folder: the record is broken.
    const std::size_t length = std::strlen(info);
    // The stored size may include the terminator: 7 characters with size 8 pass, but a NUL after 3
    // characters in 9 bytes gives 4 < 9 and is refused.
    if (length + 1 < size) return 0;
    std::snprintf(folder, 512, "%s\\", info);
  } else if (read == ERROR_MORE_DATA) {
    return 0;  // longer than a folder can be
  }
  return installed;
}

// The folder also becomes the game's working directory. Success means that the process was
// created; its end is not awaited.
bool StartGameProgram(const char* folder, const char* fileName) {
  char path[512];
  std::snprintf(path, sizeof(path), "%s\\%s", folder, fileName);
  STARTUPINFO si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) {
    std::fprintf(stderr, "vl3-launcher: cannot start %s (error %u)\n", path, GetLastError());
    return false;
  }
  // Closing the handles gives up only the launcher's references; the game keeps running.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

int LauncherMain() {
  if (!CheckDirectXVersion(9)) return 0;
  int r = RunSystemCheck();
  if (r == 2) return 0;
  if (r == 1 &&
      MessageBox(nullptr, kContinueQuestion, kLauncherCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return 0;
  char folder[512] = {};
  // A record that leads to no game program is a broken installation, told as one.
  if (!ReadInstallRecord(folder) || !StartGameProgram(folder, kGameProgramName))
    Warn(kNotInstalledText);
  return 0;
}
