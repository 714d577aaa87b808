// Reading a prebuilt packet block back the way the executor reads it: the VIF codes up to the
// DIRECT code and the quadword count it announces, then the GIF tags that fill that count.
// Whoever builds a block and writes its count by hand checks here that the count is what the
// builders wrote (CheckPacketBlock, debug builds); tests read the packets' places and kinds.
#pragma once
#include <cstdint>
#include <vector>

// One packet of a block: a GIF packet, with the 2D builders' state packet (an A+D tag) joined
// to the primitive tag that follows it, as the builders write them.
struct BlockPacket {
  std::uint32_t offset;  // bytes from the block's start
  std::uint32_t bytes;
  bool state;           // begins with an A+D state packet
  std::uint32_t nloop;  // of the primitive tag (0: none)
  std::uint64_t prim;   // the first PRIM value of the primitive tag (0: none)
  std::uint64_t tex0;   // the first TEX0_1 value of the primitive tag (0: none)
};

struct BlockReading {
  const char* fault = nullptr;    // null when the block reads cleanly
  std::uint32_t faultOffset = 0;  // bytes from the block's start to where the fault lies
  std::uint32_t announced = 0;    // quadwords the DIRECT code announces
  std::uint32_t dataOffset = 0;   // bytes from the block's start to the GIF data
  std::vector<BlockPacket> packets;
};

// Reads a block of `bytes` bytes, header included. Faults: no DIRECT code before the data, a
// count that does not reach exactly to `bytes`, a tag whose data pass the count, an empty tag
// (a zero quadword: a hole no builder wrote). An IMAGE tag ends the reading, as it ends the
// executor's: its block's count is not checked against `bytes`.
BlockReading ReadPacketBlock(const void* block, std::uint32_t bytes);

// Debug builds: stops the program, naming the block and its fault, when ReadPacketBlock finds
// one. Release builds: nothing.
#ifdef NDEBUG
inline void CheckPacketBlock(const void*, std::uint32_t, const char*) {}
#else
void CheckPacketBlock(const void* block, std::uint32_t bytes, const char* what);
#endif
