/*
 * Turns a body's packet entries into vertex buffers, refreshes them from the simulated points and
 * draws them. CreateSoftBodyStrips links its strips into a global live list, WriteSoftBodyStrips
 * copies the points in, and DrawSoftBodyStrips issues the draws. The list is guarded by g_liveLock
 * and lets device loss and reset reach strips without going through their bodies. A strip without
 * a buffer is a normal state that writing and drawing skip.
 */
#include "scene/soft_body_drawing.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_memory.h"
#include "scene/soft_body_blobs.h"

namespace {

// Strips are made on the scene worker and lose their buffers on the main thread.
std::mutex g_liveLock;
SoftBodyStrip* g_live = nullptr;
std::uint32_t g_liveCount = 0;

void Link(SoftBodyStrip* strip) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  strip->previousLive = nullptr;
  strip->nextLive = g_live;
  if (g_live) g_live->previousLive = strip;
  g_live = strip;
  strip->live = true;
  ++g_liveCount;
}

// Does nothing for a strip that is not linked. No previous strip means this one is the head, so
// g_live itself moves on.
void Unlink(SoftBodyStrip* strip) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  if (!strip->live) return;
  if (strip->previousLive) strip->previousLive->nextLive = strip->nextLive;
  else g_live = strip->nextLive;
  if (strip->nextLive) strip->nextLive->previousLive = strip->previousLive;
  strip->previousLive = strip->nextLive = nullptr;
  strip->live = false;
  --g_liveCount;
}

std::uint32_t VertexCount(const SoftBodyStrip* strip) {
  return strip->entry ? StripVertexCount(StripBlock(strip->entry)) : 0;
}

// Makes the buffer and fills it: zero positions and normals, the block's colours and texture
// coordinates, then the owner's current points when it has them.
bool MakeBuffer(SoftBodyStrip* strip) {
  const std::uint32_t v = VertexCount(strip);
  strip->bytes = kSoftBodyVertexBytes * v;
  // Having nothing to build counts as success, so callers must still test strip->buffer.
  if (v < 3 || !g_Device) return true;
  IDirect3DVertexBuffer9* buffer = nullptr;
  if (FAILED(g_Device->CreateVertexBuffer(strip->bytes, D3DUSAGE_WRITEONLY, kSoftBodyVertexFormat,
                                          D3DPOOL_DEFAULT, &buffer, nullptr)) ||
      !buffer)
    return false;
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data) {
    buffer->Release();
    return false;
  }
  const std::uint8_t* block = StripBlock(strip->entry);
  auto* out = static_cast<std::uint8_t*>(data);
  for (std::uint32_t i = 0; i < v; ++i, out += kSoftBodyVertexBytes) {
    std::memset(out, 0, 24);
    // The block holds texture coordinates from byte 24, 8 bytes a vertex, and colours from byte 28
    // + 8v, 4 bytes a vertex: for v = 6, bytes 24 to 71 and 76 to 99. The vertex takes them in the
    // other order, colour at 24 and coordinates at 28.
    std::memcpy(out + 24, block + 28 + 8 * std::size_t{v} + 4 * std::size_t{i}, 4);
    std::memcpy(out + 28, block + 24 + 8 * std::size_t{i}, 8);
  }
  buffer->Unlock();
  strip->buffer = buffer;
  return true;
}

void FreeStripList(SoftBodyStripList* list) {
  for (std::uint32_t i = 0; i < list->count; ++i) {
    SoftBodyStrip* strip = list->items[i];
    if (!strip) continue;
    ReleaseSoftBodyStrip(strip);
    // The live list runs through the strip's own fields, so it must be unlinked before its memory
    // goes back.
    Unlink(strip);
    FreePoolBlock(strip->pool, strip);
    list->items[i] = nullptr;
  }
  list->count = 0;
}

}  // namespace

int CreateSoftBodyStrip(SoftBodyStrip* strip, const std::uint8_t* entry,
                        const SoftBodyHeader* owner) {
  strip->entry = entry;
  strip->owner = owner;
  strip->buffer = nullptr;
  return MakeBuffer(strip) ? 1 : 0;
}

void ReleaseSoftBodyStrip(SoftBodyStrip* strip) {
  if (strip->buffer) strip->buffer->Release();
  strip->buffer = nullptr;
}

void CreateSoftBodyStrips(SoftBodyHeader* body, Pool* pool) {
  for (int pass = 0; pass < 2; ++pass) {
    SoftBodyStripList& list = pass == 0 ? body->passA : body->passB;
    std::uint32_t count = 0;
    const std::uint8_t* entries = SoftBodyBlobPackets(body->blob, pass, &count);
    for (std::uint32_t i = 0; i < count && list.count < kSoftBodyMaxStrips; ++i) {
      void* memory = AllocPool(pool, sizeof(SoftBodyStrip));
      if (!memory) continue;  // a strip without memory is skipped
      auto* strip = new (memory) SoftBodyStrip;
      strip->pool = pool;
      // A strip whose buffer could not be made still joins both lists, so
      // RestoreSoftBodyStripBuffers can try again.
      CreateSoftBodyStrip(strip, entries + kPacketEntryBytes * i, body);
      Link(strip);
      list.items[list.count++] = strip;
    }
  }
}

void FreeSoftBodyStrips(SoftBodyHeader* body) {
  FreeStripList(&body->passA);
  FreeStripList(&body->passB);
}

// Overwrites the first 24 bytes of a vertex and leaves the colour and texture coordinates from
// MakeBuffer in place. An index out of range leaves its vertex as it was.
void WriteStripVertices(const SoftBodyHeader* body, SoftBodyStrip* strip) {
  if (!strip->buffer) return;
  const StripPoints& points = body->points;
  if (!points.positions || !points.normals) return;
  void* data = nullptr;
  if (FAILED(strip->buffer->Lock(0, 0, &data, 0)) || !data) return;
  const std::uint32_t v = VertexCount(strip);
  const std::uint8_t* indexes = StripIndexes(strip->entry);
  auto* out = static_cast<std::uint8_t*>(data);
  for (std::uint32_t i = 0; i < v; ++i, out += kSoftBodyVertexBytes) {
    const std::uint32_t k = ReadLeField<std::uint32_t>(indexes, 4 * std::size_t{i});
    if (k >= points.count) continue;  // the blob's check keeps indexes inside
    std::memcpy(out, points.positions + points.stride * k, 12);
    std::memcpy(out + 12, points.normals + points.stride * k, 12);
  }
  strip->buffer->Unlock();
}

void WriteSoftBodyStrips(const SoftBodyHeader* body) {
  for (std::uint32_t i = 0; i < body->passA.count; ++i) WriteStripVertices(body, body->passA.items[i]);
  for (std::uint32_t i = 0; i < body->passB.count; ++i) WriteStripVertices(body, body->passB.items[i]);
}

int DrawSoftBodyStrips(const SoftBodyHeader* body, const SoftBodyStripList& list,
                       TextureSet* set) {
  if (!g_Device) return 0;
  SetVertexShaderMatrix(0, body->source ? body->source->GetWorld(body->frameBone)
                                        : MatrixIdentity());
  DWORD cull = D3DCULL_NONE, blend = FALSE;
  g_Device->GetRenderState(D3DRS_CULLMODE, &cull);
  g_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Neither start value can come from an entry: a group is 0 to 65535 and masked cull bits are at
  // most 0xC0. The first strip therefore sets its cull mode and, given a set, binds its cell.
  int group = -1;
  std::uint32_t bits = 0xFFFF;
  int binds = 0;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const SoftBodyStrip* strip = list.items[i];
    const int g = ReadLeField<std::uint16_t>(strip->entry, 14);
    // Counts changes, not distinct groups: 2, 2, 3 binds twice, but 2, 3, 2 binds three times.
    if (set && g != group) {
      group = g;
      SelectTextureSetCell(set, g + body->textureBase, body->textureFrame);
      ++binds;
    }
    bits = SetStripCullMode(strip->entry, bits);
    DrawSoftBodyStrip(strip);
  }
  g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  g_Device->SetRenderState(D3DRS_CULLMODE, cull);
  return binds;
}

std::uint32_t SetStripCullMode(const std::uint8_t* entry, std::uint32_t last) {
  const std::uint32_t bits = entry[8] & 0xC0u;
  if (bits != last && g_Device)
    g_Device->SetRenderState(D3DRS_CULLMODE, bits == 0x40 ? D3DCULL_CW : D3DCULL_NONE);
  return bits;
}

void DrawSoftBodyStrip(const SoftBodyStrip* strip) {
  const std::uint32_t v = VertexCount(strip);
  if (v < 3 || !strip->buffer || !g_Device) return;
  SetStreamSourceCached(g_Device, strip->buffer, kSoftBodyVertexBytes);
  SetVertexDeclarationCached(g_Device, g_DeclWorldNormalColorUv);
  // Six vertices give 4 triangles; the test for v < 3 keeps this unsigned subtraction from
  // wrapping.
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, v - 2);
}

// Default-pool buffers must be released before a Direct3D 9 device can be reset. The strips stay
// linked, which is how the restore finds them.
void ReleaseSoftBodyStripBuffers() {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (SoftBodyStrip* s = g_live; s; s = s->nextLive) ReleaseSoftBodyStrip(s);
}

void RestoreSoftBodyStripBuffers() {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (SoftBodyStrip* s = g_live; s; s = s->nextLive) {
    if (s->buffer) continue;
    // MakeBuffer leaves positions and normals at zero, so the owner's points are copied in here
    // instead of at the next update.
    if (MakeBuffer(s) && s->owner) WriteStripVertices(s->owner, s);
  }
}

std::uint32_t LiveSoftBodyStripCount() {
  std::lock_guard<std::mutex> lock(g_liveLock);
  return g_liveCount;
}
