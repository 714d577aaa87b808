// Fixture files of the scene tests: the scene resource file with tiny scripts, written with
// the script assembler, and the overlays' picture files as group files of one-colour images.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/draw/swizzled_images.h"
#include "scene/scene_script_assembler.h"

namespace scene_testing {

using Bytes = std::vector<std::uint8_t>;
using A = ScriptAssembler;

// Slots the scripts write their results to, far above anything they push.
inline constexpr std::int32_t kResultSlot = 4000;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A resource file: header, one entry per id up to the highest (size 0 where none), then each
// resource at the next multiple of the unit.
inline Bytes MakeResourceFile(const std::map<std::uint32_t, Bytes>& resources,
                              std::uint32_t unit = 16, const char* magic = "LINK") {
  const std::uint32_t count = resources.empty() ? 0 : resources.rbegin()->first + 1;
  Bytes file(16 + 8 * std::size_t{count}, 0);
  std::memcpy(file.data(), magic, 4);
  Put32(file, 4, count);
  Put32(file, 8, unit);
  for (const auto& [id, bytes] : resources) {
    file.resize((file.size() + unit - 1) / unit * unit, 0);
    Put32(file, 16 + 8 * std::size_t{id}, static_cast<std::uint32_t>(file.size() / unit));
    Put32(file, 20 + 8 * std::size_t{id}, static_cast<std::uint32_t>(bytes.size()));
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Script building: natives take their arguments pushed first to last (the last is args[0]).
class Script {
 public:
  Script& Native(int group, int index, std::initializer_list<std::int32_t> args) {
    return Native(group, index, std::vector<std::int32_t>(args));
  }
  Script& Native(int group, int index, const std::vector<std::int32_t>& args) {
    for (std::int32_t v : args) a_.Op(29, {static_cast<std::uint32_t>(v)});
    a_.Op(34, {static_cast<std::uint32_t>(group), static_cast<std::uint32_t>(index)});
    a_.Op(35, {static_cast<std::uint32_t>(-static_cast<std::int32_t>(args.size()))});
    return *this;
  }
  // The return register into result slot k.
  Script& Keep(int k) {
    a_.Op(49, {A::Abs(kResultSlot + k)});
    return *this;
  }
  Script& Set(int k, std::int32_t v) {
    a_.Op(1, {A::Abs(kResultSlot + k), static_cast<std::uint32_t>(v)});
    return *this;
  }
  // Opcode 54: the word at the game address in absolute slot `slot` into result slot k.
  Script& Peek(int k, std::int32_t slot) {
    a_.Op(54, {A::Abs(kResultSlot + k), A::Abs(static_cast<std::uint32_t>(slot))});
    return *this;
  }
  // Opcode 55: the value of result slot k to the game address in absolute slot `slot`.
  Script& Poke(std::int32_t slot, int k) {
    a_.Op(55, {A::Abs(static_cast<std::uint32_t>(slot)), A::Abs(kResultSlot + k)});
    return *this;
  }
  // Object command `command` of object `id` with its arguments first to last.
  Script& Command(std::int32_t id, std::int32_t command, std::vector<std::int32_t> args = {}) {
    std::vector<std::int32_t> pushed(args.rbegin(), args.rend());
    pushed.push_back(command);
    pushed.push_back(id);
    return Native(1, 0, pushed);
  }
  Script& Wait(float seconds) {
    a_.Op(48, {A::F(seconds)});
    return *this;
  }
  Script& Spin() {  // a loop that never waits
    a_.Op(27, {a_.Here()});
    return *this;
  }
  Script& End() {
    a_.Op(52, {A::Abs(kResultSlot + 99)});
    return *this;
  }
  // Starts the main part here.
  Script& Main() {
    End();
    main_ = a_.Here();
    return *this;
  }
  Bytes Blob() const { return a_.Blob(0, main_); }

 private:
  A a_;
  std::uint32_t main_ = 0;
};

// A group file of true-colour images, each of one colour.
struct Picture {
  std::uint16_t width, height;
  std::uint32_t argb;
};
inline Bytes MakePictureFile(const std::vector<Picture>& pictures) {
  Bytes f(16 + 4 * pictures.size(), 0);
  Put32(f, 12, static_cast<std::uint32_t>(pictures.size()));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    const std::size_t header = f.size();
    Put32(f, 16 + 4 * i, static_cast<std::uint32_t>(header));
    f.resize(header + 16, 0);
    f[header] = static_cast<std::uint8_t>(p.width);
    f[header + 1] = static_cast<std::uint8_t>(p.width >> 8);
    f[header + 2] = static_cast<std::uint8_t>(p.height);
    f[header + 3] = static_cast<std::uint8_t>(p.height >> 8);
    f[header + 9] = 32;
    Put32(f, header + 12, static_cast<std::uint32_t>(f.size()));
    const std::size_t texels = SwizzledTexelCount(p.width, p.height);
    const std::size_t at = f.size();
    f.resize(at + texels * 4);
    for (std::size_t t = 0; t < texels; ++t) Put32(f, at + t * 4, p.argb);
  }
  return f;
}

}  // namespace scene_testing
