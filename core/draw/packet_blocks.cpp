/*
 * Walks a block of VIF codes and GIF tags by byte offset and turns it into a list of packets, plus
 * the first fault met. The VIF codes come first and yield the DIRECT count; a loop then steps from
 * tag to tag, checking a tag and its data against both the block's size and that count before
 * going on. A PACKED tag with a REGLIST tag right behind it becomes one packet. Reading stops at
 * the first fault, and packets found before it stay in the result.
 */
#include "core/draw/packet_blocks.h"

#include <cstdio>
#include <cstdlib>

#include "core/byte_fields.h"

namespace {

constexpr std::uint32_t kVifNop = 0x00, kVifFlush = 0x11, kVifFlushA = 0x13, kVifDirect = 0x50,
                        kVifDirectHl = 0x51;
constexpr std::uint32_t kFlgPacked = 0, kFlgReglist = 1, kFlgImage = 2;
constexpr std::uint32_t kDescPrim = 0x0, kDescTex0 = 0x6;

struct Tag {
  std::uint32_t nloop, flg, nreg;
  std::uint64_t regs;
  bool empty;
};

// Needs 16 readable bytes at p. Bit 15 of the first word, the end-of-packet flag, is masked off so
// that nloop is the count alone.
Tag ReadTag(const std::uint8_t* p) {
  const std::uint32_t w0 = ReadLe32(p), w1 = ReadLe32(p + 4);
  const std::uint64_t regs = ReadLe64(p + 8);
  return {w0 & 0x7FFF, w1 >> 26 & 3, w1 >> 28, regs, w0 == 0 && w1 == 0 && regs == 0};
}

// Quadwords of a tag's data, the executor's way: PACKED one per register, REGLIST two values
// to a quadword.
std::uint32_t DataQuadwords(const Tag& t) {
  if (t.flg == kFlgPacked) return t.nloop * t.nreg;
  // An nreg of 0 stands for 16 registers. An odd number of values is padded to a whole quadword:
  // one loop of 5 values takes (5 + 1) / 2 = 3.
  const std::uint32_t perLoop = t.nreg ? t.nreg : 16;
  return (t.nloop * perLoop + 1) / 2;
}

// The first PRIM and TEX0_1 values of a REGLIST tag's first loop.
void ReadPrimitive(const Tag& t, const std::uint8_t* values, std::uint32_t valueCount,
                   BlockPacket* out) {
  const std::uint32_t perLoop = t.nreg ? t.nreg : 16;
  bool prim = false, tex0 = false;
  // Value j belongs to the j-th descriptor nibble, counted from the low end. The valueCount bound
  // matters for a tag with nloop 0: it has no data, so nothing is read and prim and tex0 keep the
  // caller's zeros.
  for (std::uint32_t j = 0; j < perLoop && j < valueCount; ++j) {
    const std::uint32_t d = static_cast<std::uint32_t>(t.regs >> (4 * j) & 0xF);
    if (d == kDescPrim && !prim) {
      out->prim = ReadLe64(values + 8 * j);
      prim = true;
    } else if (d == kDescTex0 && !tex0) {
      out->tex0 = ReadLe64(values + 8 * j);
      tex0 = true;
    }
  }
}

}  // namespace

BlockReading ReadPacketBlock(const void* block, std::uint32_t bytes) {
  BlockReading r;
  const auto* p = static_cast<const std::uint8_t*>(block);
  if (!p || bytes < 16) {
    r.fault = "shorter than its header";
    return r;
  }
  std::uint32_t at = 0;
  for (;; at += 4) {
    if (at + 4 > bytes) {
      r.fault = "no DIRECT code";
      return r;
    }
    const std::uint32_t code = ReadLe32(p + at), command = code >> 24;
    if (command == kVifNop || command == kVifFlush || command == kVifFlushA) continue;
    if (command != kVifDirect && command != kVifDirectHl) {
      r.fault = "a VIF code that ends the block before its DIRECT code";
      return r;
    }
    r.announced = code & 0xFFFF;
    r.dataOffset = at + 4;
    break;
  }
  if (r.dataOffset % 16 != 0) {
    r.fault = "GIF data off a quadword boundary";
    return r;
  }
  const std::uint64_t end = r.dataOffset + std::uint64_t{16} * r.announced;
  // Sets faultOffset even when it finds no fault, so the later checks on the same tag need not set
  // it. The block's size is tested first: data past both limits are reported as passing the
  // block's end.
  const auto pass = [&](std::uint64_t to, std::uint32_t from) {
    r.faultOffset = from;
    if (to > bytes) {
      r.fault = "a count that passes the block's end";
      return true;
    }
    if (to > end) {
      r.fault = "a GIF tag whose data pass the announced count";
      return true;
    }
    return false;
  };
  std::uint32_t q = r.dataOffset;
  while (q < end) {
    if (pass(q + std::uint64_t{16}, q)) return r;
    const Tag tag = ReadTag(p + q);
    if (tag.empty) {
      r.fault = "an empty quadword where a GIF tag belongs";
      return r;
    }
    BlockPacket packet{q, 16, false, 0, 0, 0};
    if (tag.flg == kFlgImage || tag.flg == 3) {
      // The executor reads no further: the upload marker stands for the image.
      if (tag.flg == kFlgImage && q + 32 > bytes) {
        r.fault = "an image tag without its upload marker";
        return r;
      }
      r.packets.push_back(packet);
      return r;
    }
    const std::uint32_t data = DataQuadwords(tag);
    if (pass(q + 16 + std::uint64_t{16} * data, q)) return r;
    packet.bytes += 16 * data;
    const std::uint32_t next = q + packet.bytes;
    // The next tag is read only if it lies inside both limits. For a textured sprite at offset 16,
    // the state part takes 16 + 3 * 16 = 64 bytes, next is 80, and the REGLIST tag with its 4
    // quadwords adds 80, giving 144.
    if (tag.flg == kFlgPacked && next + 16 <= end && next + 16 <= bytes &&
        ReadTag(p + next).flg == kFlgReglist) {
      const Tag primitive = ReadTag(p + next);
      const std::uint32_t more = DataQuadwords(primitive);
      if (pass(next + 16 + std::uint64_t{16} * more, next)) return r;
      packet.state = true;
      packet.bytes += 16 + 16 * more;
      packet.nloop = primitive.nloop;
      ReadPrimitive(primitive, p + next + 16, 2 * more, &packet);
    } else if (tag.flg == kFlgReglist) {
      packet.nloop = tag.nloop;
      ReadPrimitive(tag, p + q + 16, 2 * data, &packet);
    }
    r.packets.push_back(packet);
    q += packet.bytes;
  }
  r.faultOffset = q;
  // Here q equals end, since pass lets no packet run beyond it; bytes left over were never
  // announced.
  if (q < bytes) r.fault = "a count that stops short of the bytes written";
  return r;
}

#ifndef NDEBUG
void CheckPacketBlock(const void* block, std::uint32_t bytes, const char* what) {
  const BlockReading r = ReadPacketBlock(block, bytes);
  if (!r.fault) return;
  std::fprintf(stderr, "packet block %s (%u bytes, %u quadwords announced): %s at byte %u\n", what,
               bytes, r.announced, r.fault, r.faultOffset);
  std::abort();
}
#endif
