/*
 * Builds sprite and strip batches as ready-made register blocks in the battle arena and edits them
 * in place. A batch is a 16-byte header followed by two equally sized copies, one per frame
 * parity; setters patch one copy or both, and AppendBatchPacket puts a ref packet to the current
 * copy into the current list. The block is referenced, not copied, so it must stay alive and keep
 * its contents until the list has been executed. Setters recognise the kind of batch from its
 * first tag and ignore a null batch or the wrong kind.
 */
#include "core/draw/primitive_batches.h"

#include <cstring>

#include "core/app_view.h"
#include "core/battle_arena.h"
#include "core/byte_fields.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"

namespace {

constexpr std::uint32_t kFloatOne = 0x3F800000;
constexpr std::uint32_t kNeutralColour = 0x80808080;
constexpr std::uint32_t kPrimSprite = 0x156;
// Gouraud, textured, alpha blending: OR-ed with the strip's primitive type.
constexpr std::uint32_t kPrimStripBits = 0x158;
// Word 2 of each copy's first GIF tag tells the two kinds apart; no setter writes it.
constexpr std::uint32_t kSpriteRegs = 0x53531860, kStripHeadRegs = 0x06;
constexpr std::uint32_t kSpriteBytes = 64, kStripVertexBytes = 24;
// Offsets in a copy.
constexpr std::uint32_t kFirstSprite = 32;
constexpr std::uint32_t kStripTexture = 32, kStripPrim = 40, kStripTag = 48, kFirstVertex = 64;
// Offsets in a sprite and in a vertex.
constexpr std::uint32_t kSpriteTexture = 8, kSpriteColour = 24, kSpriteFirstXyz = 40,
                        kSpriteSecondXyz = 56;
constexpr std::uint32_t kVertexColour = 0, kVertexUv = 8, kVertexXyz = 16;

std::uint8_t* g_stateBlock = nullptr;

void Put64(std::uint8_t* p, std::uint32_t low, std::uint32_t high) {
  WriteLe32(p, low);
  WriteLe32(p + 4, high);
}
void PutFloats(std::uint8_t* p, float a, float b) {
  WriteLeF32(p, a);
  WriteLeF32(p + 4, b);
}
// Both coordinates are cut to 16 bits: the mask keeps a negative x out of y's half, and the shift
// pushes y's upper bits out. For example, x = -1 and y = 2 give 0x0002FFFF.
void PutXyz(std::uint8_t* p, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  Put64(p, (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16,
        depth & 0xFFFF);
}
std::uint32_t ColourWord(BatchColour c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 |
         std::uint32_t{c.a} << 24;
}

std::uint32_t CurrentParity() { return CurrentAppView().frameParity & 1; }

enum class Kind { None, Sprites, Strip };

struct Batch {
  Kind kind = Kind::None;
  std::uint32_t items = 0;  // sprites or vertices
  std::uint8_t* copies[2] = {};
};

Batch Inspect(PrimitiveBatch* batch) {
  Batch b;
  if (!batch) return b;
  auto* bytes = reinterpret_cast<std::uint8_t*>(batch);
  const std::uint32_t e = batch->quadwordsPerCopy;
  b.copies[0] = bytes + 16;
  b.copies[1] = bytes + 16 + std::size_t{e} * 16;
  const std::uint32_t regs = ReadLe32(b.copies[0] + 24);
  if (regs == kSpriteRegs && e >= 2) {
    b.kind = Kind::Sprites;
    // Taken from the size, not from the tag's loop count, so a count lowered by SetBatchItemCount
    // can be raised again: 42 quadwords still mean 10 sprites.
    b.items = (e - 2) / 4;
  } else if (regs == kStripHeadRegs && e >= 4) {
    b.kind = Kind::Strip;
    b.items = ReadLe32(b.copies[0] + kStripTag) & 0x7FFF;
  }
  return b;
}

// Sprite i of copy p, or null when there is no such sprite.
std::uint8_t* Sprite(const Batch& b, std::uint32_t p, std::uint32_t i) {
  if (b.kind != Kind::Sprites || i >= b.items) return nullptr;
  return b.copies[p] + kFirstSprite + std::size_t{i} * kSpriteBytes;
}
std::uint8_t* Vertex(const Batch& b, std::uint32_t p, std::uint32_t i) {
  if (b.kind != Kind::Strip || i >= b.items) return nullptr;
  return b.copies[p] + kFirstVertex + std::size_t{i} * kStripVertexBytes;
}

// Calls f on the other copy, then on the current one.
template <class F>
void BothCopies(F f) {
  const std::uint32_t current = CurrentParity();
  f(current ^ 1);
  f(current);
}

// The size is computed in 64 bits so that an oversized request is refused before it is narrowed.
// The zeroed memory matters, because the builders leave the positions unwritten.
PrimitiveBatch* AllocBatch(std::uint64_t quadwordsPerCopy) {
  const std::uint64_t bytes = 16 + 2 * 16 * quadwordsPerCopy;
  if (bytes > kBattleArenaBytes) return nullptr;
  auto* batch =
      static_cast<PrimitiveBatch*>(AllocZeroedFromBattleArena(static_cast<std::uint32_t>(bytes)));
  if (!batch) return nullptr;
  batch->quadwordsPerCopy = static_cast<std::uint32_t>(quadwordsPerCopy);
  batch->refQuadwords = batch->quadwordsPerCopy;
  return batch;
}

// Mode 0 gives two corners their coordinates, mode 1 four; other combinations leave the vertex's
// coordinates as they were.
bool StripUvWritten(std::uint32_t mode, std::uint32_t corner) {
  return (mode == 0 && corner <= 1) || (mode == 1 && corner <= 3);
}

void PutStripUv(std::uint8_t* vertex, float u, float v) { PutFloats(vertex + kVertexUv, u, v); }

}  // namespace

void InitBatchStatePacket() {
  if (!g_stateBlock)
    g_stateBlock = static_cast<std::uint8_t*>(AllocGameSpace(kBatchStateBlockBytes, 16));
  if (!g_stateBlock) return;
  std::uint8_t* p = g_stateBlock;
  // The five quadwords after the header are one tag and the four register pairs below. Another
  // register needs both counts raised, and room in the block.
  p = static_cast<std::uint8_t*>(BuildVifDirectHeader(p, 5, true));
  p = static_cast<std::uint8_t*>(PackGsTextureRegister(p, 4, 1, 0, 0, 0, 1, 0x0E, 0));
  p = static_cast<std::uint8_t*>(WriteGsRegisterPair(p, 0x42, 0, 0x44, 0x80));  // alpha blending
  p = static_cast<std::uint8_t*>(WriteGsRegisterPair(p, 0x47, 0, 0x5000D, 0));  // alpha > 0
  p = static_cast<std::uint8_t*>(WriteGsRegisterPair(p, 0x08, 0, 0, 0));        // clamp
  WriteGsRegisterPair(p, 0x14, 0, 0x61, 0);                                     // filter
}

void AppendBatchStatePacket() {
  if (!g_stateBlock) InitBatchStatePacket();
  if (g_stateBlock) AppendRefPacket(CurrentPacketList(), g_stateBlock, kBatchStateBlockBytes / 16);
}

std::uint32_t GetBatchStateBlockAddress() { return TryGameAddress(g_stateBlock); }

PrimitiveBatch* CreateSpriteBatch(std::uint32_t textureLow, std::uint32_t textureHigh,
                                  const BatchTexRect& texRect, std::uint32_t n,
                                  std::uint32_t textureWidth, std::uint32_t textureHeight) {
  // NLOOP holds 15 bits; the arena bounds n well below that.
  if (n > 0x7FFF) return nullptr;
  // One header quadword, one tag and four per sprite: n = 3 gives 14.
  const std::uint32_t e = 4 * n + 2;
  PrimitiveBatch* batch = AllocBatch(e);
  if (!batch) return nullptr;
  const float w = static_cast<float>(textureWidth), h = static_cast<float>(textureHeight);
  // Rectangle edges are in sixteenths of a texel and lose their fraction; the half texel then
  // moves each edge inward, to a texel centre. A leftU of 160 on a 256-wide texture gives 10.5 /
  // 256, and a rightU of 320 gives 19.5 / 256. Width and height are divisors and must not be zero.
  const float u0 = (static_cast<float>(texRect.leftU / 16) + 0.5f) / w;
  const float v0 = (static_cast<float>(texRect.topV / 16) + 0.5f) / h;
  const float u1 = (static_cast<float>(texRect.rightU / 16) - 0.5f) / w;
  const float v1 = (static_cast<float>(texRect.bottomV / 16) - 0.5f) / h;
  for (std::uint32_t p = 0; p < 2; ++p) {
    std::uint8_t* copy = reinterpret_cast<std::uint8_t*>(batch) + 16 + std::size_t{p} * e * 16;
    BuildVifDirectHeader(copy, e - 1, true);
    BuildSpriteGifTag(copy + 16, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t* s = copy + kFirstSprite + std::size_t{i} * kSpriteBytes;
      Put64(s, kPrimSprite, 0);
      Put64(s + kSpriteTexture, textureLow, textureHigh);
      Put64(s + kSpriteColour, kNeutralColour, kFloatOne);
      PutFloats(s + 32, u0, v0);
      PutFloats(s + 48, u1, v1);
    }
  }
  InitBatchStatePacket();
  return batch;
}

PrimitiveBatch* BuildStripBatch(std::uint32_t type, std::uint32_t primHigh,
                                std::uint32_t textureLow, std::uint32_t textureHigh,
                                std::uint32_t n) {
  if (n > 0x7FFF) return nullptr;
  // An odd count fills its last quadword.
  const std::uint32_t e = (kStripVertexBytes * n + 64 + 15) / 16;
  PrimitiveBatch* batch = AllocBatch(e);
  if (!batch) return nullptr;
  for (std::uint32_t p = 0; p < 2; ++p) {
    std::uint8_t* copy = reinterpret_cast<std::uint8_t*>(batch) + 16 + std::size_t{p} * e * 16;
    BuildVifDirectHeader(copy, e - 1, true);
    // Texture and primitive are set once, under a tag of their own; the second tag loops over the
    // vertices only.
    PackGsTextureRegister(copy + 16, 1, 1, 0, 0, 1, 2, kStripHeadRegs, 0);
    Put64(copy + kStripTexture, textureLow, textureHigh);
    Put64(copy + kStripPrim, (type & 7) | kPrimStripBits, primHigh);
    // The register list is read from the lowest digit up: 1 is colour, 3 texture coordinates, 5
    // position, matching the vertex offsets 0, 8 and 16.
    PackGsTextureRegister(copy + kStripTag, n, 1, 0, 0, 1, 3, 0x531, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t* v = copy + kFirstVertex + std::size_t{i} * kStripVertexBytes;
      Put64(v + kVertexColour, kNeutralColour, kFloatOne);
    }
  }
  return batch;
}

// Steps by the full copy size, since refQuadwords may have been lowered. Only the lowest bit of
// parity counts.
std::uint8_t* BatchCopy(PrimitiveBatch* batch, std::uint32_t parity) {
  if (!batch) return nullptr;
  return reinterpret_cast<std::uint8_t*>(batch) + 16 +
         std::size_t{parity & 1} * batch->quadwordsPerCopy * 16;
}

void AppendBatchPacket(PrimitiveBatch* batch) {
  if (!batch) return;
  AppendRefPacket(CurrentPacketList(), BatchCopy(batch, CurrentParity()), batch->refQuadwords);
}

// Changes how many sprites are drawn without moving any of them, and clamps n to the number built.
// Reference length, header and tag must agree: for n = 3 they become 14, 13 and 3.
// AppendBatchPacket reads the reference length when it is called, so set the count before
// appending.
void SetBatchItemCount(PrimitiveBatch* batch, std::uint32_t n) {
  const Batch b = Inspect(batch);
  if (b.kind != Kind::Sprites) return;
  if (n > b.items) n = b.items;
  std::uint8_t* copy = b.copies[CurrentParity()];
  batch->refQuadwords = 4 * n + 2;
  WriteLe32(copy + 12, 0x51000000 | (4 * n + 1));
  WriteLe32(copy + 16, n | 0x8000);
  // Restates eight registers per loop. The register list in the word after it is left alone,
  // because Inspect identifies the batch by it.
  WriteLe32(copy + 20, 0x84000000);
}

// The other parity's copy keeps its earlier rectangle, so this suits values that are set anew each
// frame. The second corner is x + width, y + height.
void SetBatchItemRectCurrent(PrimitiveBatch* batch, std::uint32_t i, const BatchRect& rect) {
  std::uint8_t* s = Sprite(Inspect(batch), CurrentParity(), i);
  if (!s) return;
  PutXyz(s + kSpriteFirstXyz, rect.x, rect.y, rect.depth);
  PutXyz(s + kSpriteSecondXyz, rect.x + rect.width, rect.y + rect.height, rect.depth);
}

void SetBatchItemRect(PrimitiveBatch* batch, std::uint32_t i, const BatchRect& rect) {
  const Batch b = Inspect(batch);
  BothCopies([&](std::uint32_t p) {
    if (std::uint8_t* s = Sprite(b, p, i)) {
      PutXyz(s + kSpriteFirstXyz, rect.x, rect.y, rect.depth);
      PutXyz(s + kSpriteSecondXyz, rect.x + rect.width, rect.y + rect.height, rect.depth);
    }
  });
}

void SetBatchItemColourCurrent(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour) {
  if (std::uint8_t* s = Sprite(Inspect(batch), CurrentParity(), i))
    Put64(s + kSpriteColour, ColourWord(colour), kFloatOne);
}

void SetBatchItemColour(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour) {
  const Batch b = Inspect(batch);
  BothCopies([&](std::uint32_t p) {
    if (std::uint8_t* s = Sprite(b, p, i)) Put64(s + kSpriteColour, ColourWord(colour), kFloatOne);
  });
}

void SetBatchItemAlpha(PrimitiveBatch* batch, std::uint32_t i, std::uint8_t alpha) {
  // Alpha is the top byte of the little-endian colour word, so a single byte store leaves red,
  // green and blue as they were.
  if (std::uint8_t* s = Sprite(Inspect(batch), CurrentParity(), i)) s[kSpriteColour + 3] = alpha;
}

void SetBatchItemTexture(PrimitiveBatch* batch, std::uint32_t i, std::uint32_t textureLow,
                         std::uint32_t textureHigh) {
  const Batch b = Inspect(batch);
  BothCopies([&](std::uint32_t p) {
    if (std::uint8_t* s = Sprite(b, p, i)) Put64(s + kSpriteTexture, textureLow, textureHigh);
  });
}

void SetStripVertexPositionCurrent(PrimitiveBatch* batch, std::uint32_t i, std::int32_t x,
                                   std::int32_t y, std::uint32_t depth) {
  if (std::uint8_t* v = Vertex(Inspect(batch), CurrentParity(), i))
    PutXyz(v + kVertexXyz, x, y, depth);
}

void SetStripVertexPosition(PrimitiveBatch* batch, std::uint32_t i, std::int32_t x, std::int32_t y,
                            std::uint32_t depth) {
  const Batch b = Inspect(batch);
  BothCopies([&](std::uint32_t p) {
    if (std::uint8_t* v = Vertex(b, p, i)) PutXyz(v + kVertexXyz, x, y, depth);
  });
}

void SetStripVertexColour(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour) {
  const Batch b = Inspect(batch);
  BothCopies([&](std::uint32_t p) {
    // Only the low word is written; the 1.0 set at build time stays in the high word.
    if (std::uint8_t* v = Vertex(b, p, i)) WriteLe32(v + kVertexColour, ColourWord(colour));
  });
}

void SetBatchVertexTexCoord(PrimitiveBatch* batch, std::uint32_t i, float u, float v,
                            float textureWidth, float textureHeight) {
  if (std::uint8_t* vertex = Vertex(Inspect(batch), CurrentParity(), i))
    PutStripUv(vertex, u / textureWidth, v / textureHeight);
}

// u and v are in sixteenths of a texel and lose their fraction: u = 168 on a 64-wide texture gives
// 10 / 64, with no half-texel shift.
void SetStripVertexUVCurrent(PrimitiveBatch* batch, std::uint32_t i, std::int32_t u, std::int32_t v,
                             float textureWidth, float textureHeight, std::uint32_t mode,
                             std::uint32_t corner) {
  if (!StripUvWritten(mode, corner)) return;
  if (std::uint8_t* vertex = Vertex(Inspect(batch), CurrentParity(), i))
    PutStripUv(vertex, static_cast<float>(u / 16) / textureWidth,
               static_cast<float>(v / 16) / textureHeight);
}

// The two copies get different values: the shifted pair goes to the other parity's copy, the plain
// pair to the current one through the call at the end. For mode 0, corner 1, u = 320 and width 64
// these are 19.5 / 64 and 20 / 64.
void SetStripVertexUVInset(PrimitiveBatch* batch, std::uint32_t i, std::int32_t u, std::int32_t v,
                           float textureWidth, float textureHeight, std::uint32_t mode,
                           std::uint32_t corner) {
  if (StripUvWritten(mode, corner)) {
    // Half a texel toward the inside: mode 0 corners are top left and bottom right.
    const bool right = mode == 0 ? corner == 1 : (corner & 1) != 0;
    const bool bottom = mode == 0 ? corner == 1 : corner >= 2;
    const float du = right ? -0.5f : 0.5f, dv = bottom ? -0.5f : 0.5f;
    if (std::uint8_t* vertex = Vertex(Inspect(batch), CurrentParity() ^ 1, i))
      PutStripUv(vertex, (static_cast<float>(u / 16) + du) / textureWidth,
                 (static_cast<float>(v / 16) + dv) / textureHeight);
  }
  SetStripVertexUVCurrent(batch, i, u, v, textureWidth, textureHeight, mode, corner);
}

void SetStripBatchTexture(PrimitiveBatch* batch, std::uint32_t textureLow,
                          std::uint32_t textureHigh) {
  const Batch b = Inspect(batch);
  // The write below does not go through Vertex and its checks, so a null batch or a sprite batch
  // must be turned away here.
  if (b.kind != Kind::Strip) return;
  BothCopies([&](std::uint32_t p) { Put64(b.copies[p] + kStripTexture, textureLow, textureHigh); });
}
