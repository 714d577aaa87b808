// The memory map of this process, for comparing records between two processes: the same place
// in a program file (code, tables, globals) has the same stable form in every process running
// it, whatever address it was loaded at; any other mapped memory (heaps, stacks, anonymous
// blocks) has only the form "some mapped address".
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

class AddressMap {
 public:
  // Read once; maps made later are unknown to it.
  static AddressMap Current();

  // Tags of the stable form: its top byte.
  static constexpr std::uint64_t kFileTag = 0xF1ull << 56;
  static constexpr std::uint64_t kAnonymousTag = 0xA7ull << 56;

  // Where programs, heaps, libraries and stacks are placed. A word in this band counts as an
  // address whether or not something is mapped there now: the maps differ from process to
  // process, and a value made of small fields (a byte 0x7F five bytes up) would otherwise be
  // an address in one process and a number in another.
  static constexpr std::uint64_t kAddressBandStart = 0x5000ull << 32;
  static constexpr std::uint64_t kAddressBandEnd = 0x8000ull << 32;

  // True when `word` is an address: inside a mapping or in the address band. `stable` then
  // receives its stable form: kFileTag with a hash of the file's name and the offset into the
  // file, or kAnonymousTag alone.
  bool Stabilize(std::uint64_t word, std::uint64_t* stable) const;

 private:
  struct Range {
    std::uint64_t start, end, fileOffset;
    int file;  // the file name's hash; -1: anonymous
  };
  std::vector<Range> ranges_;  // by start
};

}  // namespace platform
