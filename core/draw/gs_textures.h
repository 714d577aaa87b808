// GS texture records and texture words. A texture word (the TEX0 register of a display
// packet) names a texture by a 14-bit block address of a virtual 16384-block texture memory
// plus a variant index (bits 37-50); a GsTexture record holds the upload packet that makes a
// registered texture appear under its block address at the point of a display list where the
// packet stands. Display lists point into records, so records live in the game address space
// (the main heap, a screen's work area); appending one outside it stops the process.
#pragma once
#include <cstddef>
#include <cstdint>

struct PacketList;

// Bits 0-13 of a texture word's low half: the texture id.
inline constexpr std::uint32_t kTextureIdMask = 0x3FFF;
// Bit 34 of a texture word (bit 2 of its high half): colour with alpha.
inline constexpr std::uint32_t kTex0HighAlphaBit = 1u << 2;

inline std::uint64_t MakeTextureWord(std::uint32_t low, std::uint32_t high) {
  return std::uint64_t{high} << 32 | low;
}
inline std::uint32_t GetTextureWordLow(std::uint64_t word) {
  return static_cast<std::uint32_t>(word);
}
inline std::uint32_t GetTextureWordHigh(std::uint64_t word) {
  return static_cast<std::uint32_t>(word >> 32);
}
// The variant index: bits 37-50 of the word, bits 5-18 of its high half.
inline std::uint32_t TextureWordVariant(std::uint32_t high) { return high >> 5 & 0x3FFF; }

// Replaces bits 37-50 (the variant index) with the low 14 bits of `variant`.
std::uint64_t SetTex0ClutBase(std::uint64_t word, std::uint32_t variant);

// The 16-byte IMAGE data of an upload packet, written by the registry at registration.
struct UploadMarker {
  std::uint32_t magic;     // kUploadMarkerMagic when registered, kUploadMarkerUnregistered not
  std::uint32_t id;        // texture id (block address)
  std::uint32_t hashSlot;  // hash slot index in the registry
  std::uint32_t entry;     // upload entry index in the registry
};
static_assert(sizeof(UploadMarker) == 16);
inline constexpr std::uint32_t kUploadMarkerMagic = 0x53544558;
inline constexpr std::uint32_t kUploadMarkerUnregistered = 255;

struct GsTexture {
  std::uint8_t uploadPacket[112];    // image upload, 32-bit format, 1 x 1 (no image data)
  UploadMarker marker;               // follows the packet as its IMAGE data
  std::uint8_t furtherUploads[256];  // room for two more upload records of 128 bytes
  std::uint8_t flushPacket[48];      // texture flush
  std::uint32_t tex0Low;
  std::uint32_t tex0High;
  std::uint32_t reserved440;
  std::uint32_t furtherUploadCount;
  std::uint32_t reserved448;
  std::uint32_t imageQuadwords;  // of the upload packet
  std::uint32_t baseBlock;
  std::uint32_t sizeBlocks;
  std::uint32_t reserved464;
  std::uint32_t imageWidth;  // pixels, set by the loaders
  std::uint32_t reserved472;
  std::uint32_t one476;
};
static_assert(sizeof(GsTexture) == 480);
static_assert(offsetof(GsTexture, marker) == 112);
static_assert(offsetof(GsTexture, furtherUploads) == 128);
static_assert(offsetof(GsTexture, flushPacket) == 384);
static_assert(offsetof(GsTexture, tex0Low) == 432);
static_assert(offsetof(GsTexture, furtherUploadCount) == 444);
static_assert(offsetof(GsTexture, imageQuadwords) == 452);
static_assert(offsetof(GsTexture, baseBlock) == 456);
static_assert(offsetof(GsTexture, sizeBlocks) == 460);
static_assert(offsetof(GsTexture, imageWidth) == 468);
static_assert(offsetof(GsTexture, one476) == 476);

inline constexpr std::uint32_t kUploadRecordBytes = 128;
inline constexpr std::uint32_t kMaxFurtherUploads = 2;

// Zero-fills the record and builds it for a texture at `block`: upload packet, flush packet,
// base block, size 1. `image` is not read. Returns the texture word (block | 1 << 34).
std::uint64_t InitGsTexture(GsTexture* record, const void* image, std::uint32_t block);
// The record's texture word, its variant replaced when `variant` is not 0.
std::uint64_t GetGsTextureTex0(const GsTexture* record, std::uint32_t variant);
// Base + size in blocks, rounded up to a whole page (32 blocks) when `round` is set.
std::uint32_t GetGsTextureEndBlock(const GsTexture* record, bool round);
// Appends the upload packet and each further upload record as ref packets of 8 quadwords.
void AppendGsTextureUpload(PacketList* list, const GsTexture* record);
// Releases the registry's upload entry that the record's marker names; a record that is not
// registered (or was released already) is left alone. The marker then reads unregistered.
void ReleaseGsTexture(GsTexture* record);
