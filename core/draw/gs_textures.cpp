/*
 * Builds the record through which a GS texture is uploaded, turns its fields into texture words
 * and ends its registration. InitGsTexture must run before the other record functions, since they
 * read the fields and the marker it leaves; the marker's magic then decides whether a release
 * reaches g_TextureRegistry.
 */
#include "core/draw/gs_textures.h"

#include <algorithm>
#include <cstring>

#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_registry.h"

namespace {
constexpr std::uint32_t kRegTexFlush = 0x3F;
}

std::uint64_t SetTex0ClutBase(std::uint64_t word, std::uint32_t variant) {
  constexpr std::uint64_t kField = std::uint64_t{0x3FFF} << 37;
  return (word & ~kField) | (std::uint64_t{variant & 0x3FFF} << 37);
}

std::uint64_t InitGsTexture(GsTexture* record, const void*, std::uint32_t block) {
  std::memset(record, 0, sizeof *record);
  record->tex0Low = block;
  record->tex0High = kTex0HighAlphaBit;
  record->imageQuadwords = BuildTextureUploadPacket(record->uploadPacket, block, 0, 0, 0, 0, 1, 1);
  std::uint8_t* flush = record->flushPacket;
  BuildVifDirectHeader(flush, 2, true);
  PackGsTextureRegister(flush + 16, 1, 1, 0, 0, 0, 1, 0xE, 0);
  WriteGsRegisterPair(flush + 32, kRegTexFlush, 0, 0, 0);
  record->baseBlock = block;
  record->sizeBlocks = 1;
  record->one476 = 1;
  return MakeTextureWord(record->tex0Low, record->tex0High);
}

std::uint64_t GetGsTextureTex0(const GsTexture* record, std::uint32_t variant) {
  const std::uint64_t word = MakeTextureWord(record->tex0Low, record->tex0High);
  return variant ? SetTex0ClutBase(word, variant) : word;
}

// An end already on a page boundary stays put: 0x2301 rounds to 0x2320, and 0x2320 remains 0x2320.
std::uint32_t GetGsTextureEndBlock(const GsTexture* record, bool round) {
  const std::uint32_t end = record->baseBlock + record->sizeBlocks;
  return round ? (end + 31) & ~31u : end;
}

void AppendGsTextureUpload(PacketList* list, const GsTexture* record) {
  AppendRefPacket(list, record, kUploadRecordBytes / 16);
  // furtherUploads has room for two 128-byte records, so a larger count, such as 5, must not run
  // on into flushPacket.
  const std::uint32_t further = std::min(record->furtherUploadCount, kMaxFurtherUploads);
  for (std::uint32_t i = 0; i < further; ++i)
    AppendRefPacket(list, record->furtherUploads + i * kUploadRecordBytes, kUploadRecordBytes / 16);
}

void ReleaseGsTexture(GsTexture* record) {
  if (record->marker.magic != kUploadMarkerMagic) return;
  g_TextureRegistry.ReleaseUploadMarker(record->marker);
  // Without this a second release would drop the entry after another record had taken it.
  record->marker.magic = kUploadMarkerUnregistered;
}
