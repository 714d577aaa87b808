/*
 * Keeps every effect of a battle in seven fixed blocks of records, each with a doubly linked list
 * in spawn order. A spawner takes a record as new, the update walk makes it live and calls its
 * callback, the draw walk draws live records only, and a killed record stays linked until an
 * update walk reaches it. The seven blocks are taken or given up together, so one missing block
 * means no effects at all. Vertex buffers belong to slots rather than to occupants: they are
 * created after the blocks and must be released before the blocks are cleared or freed. Anchors
 * are a separate table that frees itself by age.
 */
#include "effects/core/effect_pools.h"

#include <cstdio>
#include <cstring>

#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/screen_copy.h"
#include "render/views.h"

EffectPool g_EffectPools[kEffectPoolCount];
EffectAnchor g_EffectAnchors[kEffectAnchorCount];

namespace {

// Indexed by kind and used as the stride of RecordAt, so an entry must match the type that
// RunUpdate and SlotBuffers cast that kind to.
constexpr std::uint32_t kRecordBytes[kEffectPoolCount] = {
    sizeof(EffectObject),    sizeof(EffectObject), sizeof(EffectObject),
    sizeof(EffectEmitter),   sizeof(EffectRibbon), sizeof(EffectParticleSystem),
    sizeof(EffectRainSystem)};
// Both orders must name every kind once. A kind missing from the first would get no memory, and
// one missing from the second would neither be updated nor have its killed records released.
constexpr int kAllocationOrder[kEffectPoolCount] = {1, 2, 3, 5, 6, 4, 0};
constexpr int kUpdateOrder[kEffectPoolCount] = {3, 1, 5, 6, 4, 2, 0};

// Shared by all views and holding entries only during a draw walk. It has as many places as pool 1
// has slots, so the whole pool fits.
EffectObject* g_sortBuffer[kEffectSortBufferSize];

EffectRecordHeader* RecordAt(int kind, std::uint32_t i) {
  // Checks nothing: the pool must be allocated and i below its slot count. The cast relies on the
  // header being at the start of every record type.
  const EffectPool& p = g_EffectPools[kind];
  return reinterpret_cast<EffectRecordHeader*>(static_cast<std::uint8_t*>(p.base) +
                                               std::size_t{i} * p.recordBytes);
}

void EmptyLists() {
  // Forgets the links only. Without ClearBlocks beside it, slots in use would keep their state, be
  // on no list and so never be released.
  for (EffectPool& p : g_EffectPools) p.head = p.tail = nullptr;
}

void ClearBlocks() {
  for (int k = 0; k < kEffectPoolCount; ++k) {
    EffectPool& p = g_EffectPools[k];
    // All-zero records read as free. This also wipes the vertex buffer pointers held in pools 4-6.
    if (p.base) std::memset(p.base, 0, std::size_t{p.slots} * p.recordBytes);
  }
  std::memset(g_sortBuffer, 0, sizeof(g_sortBuffer));
}

// The update callback of a record, called when it has one.
bool RunUpdate(EffectRecordHeader* r) {
  switch (r->kind) {
    case kEffectPoolMasks:
    case kEffectPoolSorted:
    case kEffectPoolUnsorted: {
      auto* s = reinterpret_cast<EffectObject*>(r);
      if (!s->update) return false;
      // Set before the callback, so a callback that kills its own record is not overruled. A
      // record without an update callback stays new and is therefore never drawn.
      r->state = kEffectLive;
      s->update(s);
      return true;
    }
    case kEffectPoolEmitters: {
      auto* e = reinterpret_cast<EffectEmitter*>(r);
      if (!e->update) return false;
      r->state = kEffectLive;
      e->update(e);
      return true;
    }
    case kEffectPoolRibbons: {
      auto* x = reinterpret_cast<EffectRibbon*>(r);
      if (!x->update) return false;
      r->state = kEffectLive;
      x->update(x);
      return true;
    }
    case kEffectPoolParticles: {
      auto* x = reinterpret_cast<EffectParticleSystem*>(r);
      if (!x->update) return false;
      r->state = kEffectLive;
      x->update(x);
      return true;
    }
    case kEffectPoolRain: {
      auto* x = reinterpret_cast<EffectRainSystem*>(r);
      if (!x->update) return false;
      r->state = kEffectLive;
      x->update(x);
      return true;
    }
    default:
      return false;
  }
}

// The draw callbacks of every live record of kinds 4, 5, 6, in list order.
template <class Record>
void DrawLiveRecords(int kind, std::uint32_t parity) {
  for (EffectRecordHeader* r = g_EffectPools[kind].head; r; r = r->next) {
    // Skips new records, which have had no update yet, and finished ones still waiting for
    // release.
    if (r->state != kEffectLive) continue;
    auto* x = reinterpret_cast<Record*>(r);
    if (x->draw) x->draw(x, parity);
  }
}

// Screen sprites draw pre-transformed without a vertex shader; the others go back to 25.
void DrawSprite(EffectObject* s, std::uint32_t parity) {
  // Told apart by the callback's address, so a screen sprite drawn through another function would
  // be treated as a world sprite.
  if (s->draw == DrawEffectSpriteScreen) {
    SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
    ClearVertexShader();
    s->draw(s, parity);
    SetVertexShaderById(kEffectShaderPlain);
    return;
  }
  s->draw(s, parity);
}

// Vertex buffers of one slot of kinds 4-6.
IDirect3DVertexBuffer9** SlotBuffers(int kind, std::uint32_t i) {
  // Returns the slot's own array of two pointers. Any kind other than ribbons or particles is read
  // as rain, so callers must pass 4, 5 or 6.
  EffectRecordHeader* r = RecordAt(kind, i);
  switch (kind) {
    case kEffectPoolRibbons:
      return reinterpret_cast<EffectRibbon*>(r)->vertexBuffers;
    case kEffectPoolParticles:
      return reinterpret_cast<EffectParticleSystem*>(r)->vertexBuffers;
    default:
      return reinterpret_cast<EffectRainSystem*>(r)->vertexBuffers;
  }
}

}  // namespace

// Does not make the per-slot buffers of pools 4-6. CreateEffectPoolVertexBuffers does that and
// needs the pools allocated first.
void InitBattleEffects() {
  AllocateEffectPools();
  LoadEffectAtlas();
  ClearEffectAnchors();
  CreateEffectVertexBuffers();
}

void AllocateEffectPools() {
  if (AreEffectPoolsAllocated()) FreeEffectPools();
  for (int k : kAllocationOrder) {
    EffectPool& p = g_EffectPools[k];
    p.slots = kEffectPoolSlots[k];
    p.recordBytes = kRecordBytes[k];
    // The size is multiplied in 64 bits so that a large pool cannot wrap around.
    p.base = AllocGameMemory(16, std::uint64_t{p.slots} * p.recordBytes);
    if (p.base) continue;
    // The original took the blocks unchecked; here a battle without room runs without
    // effects rather than writing through null.
    DebugLog("effect pool %d: no room on the game heap (%u bytes)\n", k, p.slots * p.recordBytes);
    // Everything goes back, including blocks taken before this one, because a single null base
    // makes AreEffectPoolsAllocated false for all seven.
    for (int j : kAllocationOrder) {
      FreeGameMemory(g_EffectPools[j].base);
      g_EffectPools[j].base = nullptr;
    }
    break;
  }
  // Heap memory may hold anything. Slots must read as free, and buffer pointers as null, or
  // CreateEffectPoolVertexBuffers would take leftovers for existing buffers.
  ClearBlocks();
  EmptyLists();
  ResetEffectViewCounters();
}

void ClearEffectPools() {
  // Release the slots' vertex buffers first: after this their pointers are zero and can no longer
  // be released.
  ClearBlocks();
  EmptyLists();
}

void FreeEffectPools() {
  ClearEffectPools();
  for (int k : kAllocationOrder) {
    FreeGameMemory(g_EffectPools[k].base);
    // The null base is what makes later calls to AllocEffectRecord return null instead of using
    // freed memory.
    g_EffectPools[k].base = nullptr;
  }
}

bool AreEffectPoolsAllocated() {
  for (const EffectPool& p : g_EffectPools)
    if (!p.base) return false;
  return true;
}

void CreateEffectPoolVertexBuffers() {
  if (!g_Device || !AreEffectPoolsAllocated()) return;
  struct Spec {
    int kind;
    UINT bytes;
    DWORD fvf;
  };
  // A vertex is 12 bytes of position and 4 of colour, plus 8 of uv for particles. So 2624 / 16
  // gives 164 rain vertices and 6144 / 24 gives 256 particle vertices.
  static constexpr Spec kSpecs[] = {
      {kEffectPoolRain, kRainBufferBytes, D3DFVF_XYZ | D3DFVF_DIFFUSE},
      {kEffectPoolParticles, kParticleBufferBytes, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
      {kEffectPoolRibbons, kRibbonBufferBytes, D3DFVF_XYZ | D3DFVF_DIFFUSE}};
  for (const Spec& s : kSpecs) {
    for (std::uint32_t i = 0; i < g_EffectPools[s.kind].slots; ++i) {
      IDirect3DVertexBuffer9** buffers = SlotBuffers(s.kind, i);
      for (int b = 0; b < 2; ++b) {
        // Buffers already there are kept, so a repeated call only fills the gaps.
        if (buffers[b]) continue;
        g_Device->CreateVertexBuffer(s.bytes, D3DUSAGE_WRITEONLY, s.fvf, D3DPOOL_MANAGED,
                                     &buffers[b], nullptr);
      }
    }
  }
}

void ReleaseEffectPoolVertexBuffers() {
  if (!AreEffectPoolsAllocated()) return;
  for (int kind : {kEffectPoolRain, kEffectPoolParticles, kEffectPoolRibbons}) {
    // The test comes before the decrement, so the unsigned index runs from slots - 1 down to 0 and
    // the body does not see it wrap.
    for (std::uint32_t i = g_EffectPools[kind].slots; i-- > 0;) {
      IDirect3DVertexBuffer9** buffers = SlotBuffers(kind, i);
      for (int b = 1; b >= 0; --b) {
        if (buffers[b]) buffers[b]->Release();
        // Null marks the buffer as missing, so a second release skips it and a later create makes
        // it again.
        buffers[b] = nullptr;
      }
    }
  }
}

EffectRecordHeader* AllocEffectRecord(int kind) {
  if (kind < 0 || kind >= kEffectPoolCount) return nullptr;
  EffectPool& p = g_EffectPools[kind];
  if (!p.base) return nullptr;
  for (std::uint32_t i = 0; i < p.slots; ++i) {
    EffectRecordHeader* r = RecordAt(kind, i);
    // Finished records still occupy their slots, so a pool full of killed effects gives null until
    // the next update walk.
    if (r->state != kEffectFree) continue;
    // Only the header is set: spawners set every body field they rely on, as the game's do.
    r->state = kEffectNew;
    // Slot and kind let ReleaseEffectObject find the right pool from the record alone.
    r->slot = static_cast<std::uint16_t>(i);
    r->kind = static_cast<std::uint16_t>(kind);
    // Overwrites the old link that ReleaseEffectObject leaves in a freed record.
    r->next = nullptr;
    r->prev = p.tail;
    if (p.tail)
      p.tail->next = r;
    else
      p.head = r;
    p.tail = r;
    return r;
  }
  return nullptr;
}

EffectObject* AllocEffectObject(int kind) {
  // Only kinds 0 to 2 hold EffectObject records; for the others the cast below would give the
  // wrong type.
  if (kind < kEffectPoolMasks || kind > kEffectPoolUnsorted) return nullptr;
  return reinterpret_cast<EffectObject*>(AllocEffectRecord(kind));
}
EffectEmitter* AllocEffectEmitter() {
  return reinterpret_cast<EffectEmitter*>(AllocEffectRecord(kEffectPoolEmitters));
}
EffectRibbon* AllocEffectRibbon() {
  return reinterpret_cast<EffectRibbon*>(AllocEffectRecord(kEffectPoolRibbons));
}
EffectParticleSystem* AllocEffectParticleSystem() {
  return reinterpret_cast<EffectParticleSystem*>(AllocEffectRecord(kEffectPoolParticles));
}
EffectRainSystem* AllocEffectRainSystem() {
  return reinterpret_cast<EffectRainSystem*>(AllocEffectRecord(kEffectPoolRain));
}

EffectRecordHeader* KillEffectRecord(EffectRecordHeader* record) {
  // Only marks the record. Its links and body stay intact, so a callback may kill any record while
  // a walk is under way.
  if (record) record->state = kEffectFinished;
  return record;
}

void ReleaseEffectObject(EffectRecordHeader* r) {
  if (!r) return;
  // The body is not cleared, which is how the slot's vertex buffers pass to its next occupant.
  r->state = kEffectFree;
  r->slot = 0;
  if (r->kind >= kEffectPoolCount) return;
  // Closes the gap from both sides. With A, B, C linked, releasing B makes A.next C and C.prev A,
  // while B.next still points to C. B's own prev is needed for both steps and is cleared last.
  EffectPool& p = g_EffectPools[r->kind];
  if (r->prev)
    r->prev->next = r->next;
  else if (p.head == r)
    p.head = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else if (p.tail == r)
    p.tail = r->prev;
  // r->next stays: the walk standing on r goes on from it.
  r->prev = nullptr;
}

EffectRecordHeader* GetEffectListHead(int kind) {
  return kind >= 0 && kind < kEffectPoolCount ? g_EffectPools[kind].head : nullptr;
}

std::uint32_t CountEffectRecords(int kind) {
  std::uint32_t n = 0;
  // Counts every linked record, including new ones and finished ones not yet released.
  for (EffectRecordHeader* r = GetEffectListHead(kind); r; r = r->next) ++n;
  return n;
}

void UpdateEffectObjects() {
  for (int kind : kUpdateOrder) {
    EffectRecordHeader* r = g_EffectPools[kind].head;
    while (r) {
      // A finished record is released instead of updated, so its callback does not run again after
      // a kill.
      if (r->state == kEffectFinished)
        ReleaseEffectObject(r);
      else
        RunUpdate(r);
      // Read after the callback: records it appended to this list are walked this tick.
      r = r->next;
    }
  }
  // Aged after all the callbacks, so every effect in one walk sees the same age for an anchor that
  // is not refreshed meanwhile.
  AgeEffectAnchors();
}

void DrawEffectObjects(int view, std::uint32_t parity) {
  ResetBlendPresetCache();
  SetDefaultEffectRenderStates();
  // The axes belong to one view, so they must be ready before any callback builds camera-facing
  // quads.
  ComputeBillboardAxes(view);

  if (g_EffectPools[kEffectPoolRain].head) {
    SetVertexDeclarationCached(g_Device, g_DeclWorldColor);
    ClearVertexShader();
    ClearRainRetireFlags();
    DrawLiveRecords<EffectRainSystem>(kEffectPoolRain, parity);
  }
  if (g_EffectPools[kEffectPoolRibbons].head) {
    SetVertexDeclarationCached(g_Device, g_DeclWorldColor);
    ClearVertexShader();
    BeginRibbonPointSprites();
    DrawLiveRecords<EffectRibbon>(kEffectPoolRibbons, parity);
    EndRibbonPointSprites();
  }
  // Set even when pool 5 is empty, because the rain and ribbon passes leave no vertex shader
  // bound.
  SetVertexShaderById(kEffectShaderPlain);
  if (g_EffectPools[kEffectPoolParticles].head) {
    SetVertexShaderById(kEffectShaderFogged);
    // The particle sets' one-a-frame retirement starts afresh each frame, as the rain's does.
    ClearParticleRetireFlags();
    DrawLiveRecords<EffectParticleSystem>(kEffectPoolParticles, parity);
  }
  SetDefaultEffectRenderStates();

  // Pool 1: in front of the camera and nearer than the fog's end, nearest first.
  const Mat4& viewMatrix = g_CameraViewMatrices[GetCurrentCameraIndex() & 7];
  const float fogEnd = GetViewFogFar(view);
  int kept = 0;
  for (EffectRecordHeader* r = g_EffectPools[kEffectPoolSorted].head; r; r = r->next) {
    auto* s = reinterpret_cast<EffectObject*>(r);
    if (r->state != kEffectLive || !s->draw) continue;
    const float z = Vec4Transform(s->centre, viewMatrix).z;
    // Both ends are excluded: with a fog end of 900, depths of 0 and 900 are dropped. Written as a
    // negated test, it also drops a depth that is not a number, which the sort could not order.
    if (!(z > 0.0f && z < fogEnd)) continue;
    // Stored in the record itself, so each view's walk overwrites the depth of the one before.
    s->depth = z;
    if (kept < kEffectSortBufferSize) g_sortBuffer[kept++] = s;
  }
  if (kept > 1) SortEffectsByDepth(g_sortBuffer, 0, kept - 1);
  for (int i = 0; i < kept; ++i) {
    DrawSprite(g_sortBuffer[i], parity);
    // Leaves no pointer behind to a record that may be released before the next draw.
    g_sortBuffer[i] = nullptr;
  }

  // Drawn after all of pool 1 and in spawn order, without the depth and fog tests.
  for (EffectRecordHeader* r = g_EffectPools[kEffectPoolUnsorted].head; r; r = r->next) {
    auto* s = reinterpret_cast<EffectObject*>(r);
    if (r->state == kEffectLive && s->draw) DrawSprite(s, parity);
  }
}

void SortEffectsByDepth(EffectObject** buffer, int first, int last) {
  while (first < last) {
    // With depths 30, 10, 20 the pivot is 10. The first swap gives 10, 30, 20, the left part is a
    // single entry, and the loop goes on with 30, 20 and swaps them.
    EffectObject* pivot = buffer[(first + last) / 2];
    int i = first, j = last;
    for (;;) {
      while (pivot->depth > buffer[i]->depth) ++i;
      while (buffer[j]->depth > pivot->depth) --j;
      if (i >= j) break;
      EffectObject* t = buffer[i];
      buffer[i] = buffer[j];
      buffer[j] = t;
      ++i;
      --j;
    }
    if (i - 1 > first) SortEffectsByDepth(buffer, first, i - 1);
    // Only the left part recurses; the right part is handled by the next turn of this loop.
    first = j + 1;
  }
}

void DrawScreenCopyPass(int view, std::uint32_t parity, int extra) {
  const bool afterimage = IsScreenAfterimageActive(view);
  const bool masks = g_EffectPools[kEffectPoolMasks].head != nullptr;
  if (!afterimage && !masks) {
    SetScreenCopyRequest(0);
    SetDefaultEffectRenderStates();
    return;
  }
  // The copy has to be asked for one call ahead: the first call only sets the request, and drawing
  // starts once it is found set. It stays set until neither the afterimage nor a mask needs it.
  if (!IsScreenCopyRequested()) {
    SetScreenCopyRequest(1);
    return;
  }
  // The afterimage takes precedence, and while it is active the masks are not drawn.
  if (afterimage) {
    DrawAfterimageForView(view, parity, extra);
    return;
  }
  ResetBlendPresetCache();
  SetDefaultEffectRenderStates();
  // The masks and the composite must stay between this clearing of the destination alpha and the
  // fill at the end.
  ClearDestinationAlpha();
  SetVertexShaderById(kEffectShaderPlain);
  for (EffectRecordHeader* r = g_EffectPools[kEffectPoolMasks].head; r; r = r->next) {
    auto* s = reinterpret_cast<EffectObject*>(r);
    if (r->state == kEffectLive && s->draw) s->draw(s, parity);
  }
  // The mask callbacks may have changed states and shader, so both are set again before the
  // composite.
  SetDefaultEffectRenderStates();
  SetVertexShaderById(kEffectShaderPlain);
  CompositeScreenCopy();
  FillDestinationAlpha(1);
}

int AllocEffectAnchor() {
  for (int i = 0; i < kEffectAnchorCount; ++i) {
    if (g_EffectAnchors[i].age != 0) continue;
    // Age 1 reserves the index but leaves the position as it was, so call UpdateEffectAnchor
    // before anyone reads it.
    g_EffectAnchors[i].age = 1;
    return i;
  }
  return -1;
}

void UpdateEffectAnchor(int index, const Vec4& position) {
  if (index < 0 || index >= kEffectAnchorCount) return;
  g_EffectAnchors[index].position = position;
  // Set to 2 whatever the age was, so a refresh also brings back an anchor that had lapsed.
  g_EffectAnchors[index].age = 2;
}

void GetEffectAnchor(int index, Vec4* position) {
  // A bad index leaves the caller's vector untouched, so it should hold a usable value beforehand.
  if (index < 0 || index >= kEffectAnchorCount || !position) return;
  *position = g_EffectAnchors[index].position;
}

bool IsEffectAnchorStale(int index) {
  // An index of -1, from a failed allocation, counts as stale, so effects tied to it wind down.
  if (index < 0 || index >= kEffectAnchorCount) return true;
  const std::uint64_t age = g_EffectAnchors[index].age;
  return age == 0 || age > 3;
}

void AgeEffectAnchors() {
  for (EffectAnchor& a : g_EffectAnchors) {
    // Nobody has to give an anchor back. Left alone after a refresh, it is seen at 2 and 3 as
    // fresh, at 4 and 5 as stale, and is then free for another owner.
    if (a.age == 5)
      a.age = 0;
    else if (a.age != 0)
      ++a.age;
  }
}

void ClearEffectAnchors() { std::memset(g_EffectAnchors, 0, sizeof(g_EffectAnchors)); }
