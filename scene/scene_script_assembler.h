// A small assembler for scene scripts, used by the machine's tests, fuzz seeds and benchmark.
// Operands are written as words: Abs(i) and Rel(i) name slots, plain numbers and F(x) are
// immediates, and code offsets come from Here() or are patched in once known.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "scene/scene_script_vm.h"

class ScriptAssembler {
 public:
  static std::uint32_t Abs(std::int32_t index) {
    return 0x80000000u | (static_cast<std::uint32_t>(index) & 0x7FFFFFFFu);
  }
  static std::uint32_t Rel(std::int32_t index) {
    return static_cast<std::uint32_t>(index) & 0x7FFFFFFFu;
  }
  static std::uint32_t F(float f) { return static_cast<std::uint32_t>(ScriptFloatBits(f)); }

  // Code offset of the next instruction.
  std::uint32_t Here() const { return static_cast<std::uint32_t>(words_.size() * 4); }

  // Appends an instruction; returns its word index for Patch.
  std::size_t Op(std::uint32_t opcode, std::initializer_list<std::uint32_t> operands) {
    std::size_t at = words_.size();
    words_.push_back(opcode);
    words_.insert(words_.end(), operands.begin(), operands.end());
    return at;
  }
  // Sets operand `operand` (0 = A) of the instruction at word index `at`.
  void Patch(std::size_t at, int operand, std::uint32_t value) { words_[at + 1 + operand] = value; }
  void Word(std::uint32_t w) { words_.push_back(w); }

  // The blob: header, then the code.
  std::vector<std::uint8_t> Blob(std::uint32_t initEntry, std::uint32_t mainEntry,
                                 const char* magic = "VEVS", const char* version = "0004") const {
    ScriptBlobHeader header{};
    std::memcpy(header.magic, magic, 4);
    std::memcpy(header.version, version, 4);
    header.initEntry = initEntry;
    header.mainEntry = mainEntry;
    const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
    const auto* code = reinterpret_cast<const std::uint8_t*>(words_.data());
    std::vector<std::uint8_t> blob(h, h + sizeof header);
    blob.insert(blob.end(), code, code + words_.size() * 4);
    return blob;
  }

 private:
  std::vector<std::uint32_t> words_;
};
