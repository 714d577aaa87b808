/*
 * Keeps shader programs by name and converts between names and the small DWORD blobs the game
 * passes as byte code. A device parses a blob into a name and version, then looks the name up
 * here. One mutex guards the map and the retired list, while the two byte code functions touch no
 * shared state.
 */
#include "platform/d3d9/shader_registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform::d3d9 {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<ShaderProgram>, std::less<>> programs;
  // Replaced programs stay alive so pointers handed out earlier remain valid.
  std::vector<std::unique_ptr<ShaderProgram>> retired;
};

Registry& GetRegistry() {
  static auto* registry = new Registry;  // outlives every thread
  return *registry;
}

}  // namespace

void RegisterShaderProgram(ShaderProgram program) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.programs[program.name];
  if (slot) r.retired.push_back(std::move(slot));
  slot = std::make_unique<ShaderProgram>(std::move(program));
}

const ShaderProgram* FindShaderProgram(std::string_view name) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.programs.find(name);
  return it == r.programs.end() ? nullptr : it->second.get();
}

void ClearShaderPrograms() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  // Moving the pointers out leaves null entries in the map, so the clear below has to happen under
  // the same lock.
  for (auto& [name, program] : r.programs) r.retired.push_back(std::move(program));
  r.programs.clear();
}

std::vector<DWORD> MakeShaderByteCode(DWORD version, std::string_view name) {
  std::vector<DWORD> code{kShaderMagic, version, static_cast<DWORD>(name.size())};
  // Rounds up to whole DWORDs: a 5-byte name takes (5 + 3) / 4 = 2, with three zero bytes of
  // padding.
  std::size_t words = (name.size() + 3) / 4;
  std::size_t at = code.size();
  code.resize(at + words, 0);
  if (!name.empty()) std::memcpy(code.data() + at, name.data(), name.size());
  code.push_back(kShaderEndToken);
  return code;
}

bool ParseShaderByteCode(const DWORD* code, std::size_t available, DWORD* version,
                         std::string* name) {
  // Four DWORDs cover the fixed header and the end token, so the header reads below stay in
  // bounds.
  if (!code || available < 4 || code[0] != kShaderMagic) return false;
  DWORD v = code[1];
  DWORD length = code[2];
  bool vertex = (v & 0xFFFF0000u) == 0xFFFE0000u, pixel = (v & 0xFFFF0000u) == 0xFFFF0000u;
  if (!vertex && !pixel) return false;
  if (length == 0 || length > kMaxShaderNameLength) return false;
  std::size_t words = (length + 3) / 4;
  // For a 5-byte name the end token sits at index 5 and six DWORDs are needed.
  if (available < 3 + words + 1 || code[3 + words] != kShaderEndToken) return false;
  std::string text(reinterpret_cast<const char*>(code + 3), length);
  // The outputs are written only after this last check, so a failed parse leaves them untouched.
  if (text.find('\0') != std::string::npos) return false;
  *version = v;
  *name = std::move(text);
  return true;
}

}  // namespace platform::d3d9
