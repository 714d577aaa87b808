/*
 * Turns sound requests, tracked stage objects and ground areas into commands for g_SoundDriver and
 * calls that play looped sounds. QueueEmitterSound and TrackAmbientSource send nothing themselves:
 * they record slots and sources in g_SoundEmitters, and the next UpdateSoundEmitters pushes the
 * releases, positions and key-ons. InitBattleSoundState has to come first, because until the lists
 * are built their heads are null and queued sounds are dropped. The area ambience runs beside this
 * as a small state machine per player, moved one step by each UpdateAreaAmbientSound call. The
 * battle itself is read through replaceable hooks.
 */
#include "audio/sound_emitters.h"

#include "audio/sound_driver.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"

SoundEmitterSystem g_SoundEmitters;

namespace {

// Any hook may be null, so the code goes through the wrappers below instead of calling these
// pointers directly.
BattleSoundHooks g_battle;
AmbientSourceLevel g_ambientLevel = nullptr;

// The looped sources' key-on and current volume.
std::int32_t AmbientSourceVolume() {
  // The level comes from outside, so it is clamped to 0..127 before the division; -5 gives the
  // fraction 0 and 200 gives 1.
  const int level = g_ambientLevel ? g_ambientLevel() : kAreaAmbientFull;
  const int clamped = level < 0 ? 0 : level > kAreaAmbientFull ? kAreaAmbientFull : level;
  return ConvertVolumeToMillibels(static_cast<float>(clamped) / kAreaAmbientFull);
}

// Without a hook the output is left untouched, here and in the wrappers below, so callers zero the
// vector first.
void GetCameraEye(int camera, Vec4* out) {
  if (g_battle.cameraEye) g_battle.cameraEye(camera, out);
}
void GetCameraForward(int camera, Vec4* out) {
  if (g_battle.cameraForward) g_battle.cameraForward(camera, out);
}
void GetCameraUp(int camera, Vec4* out) {
  if (g_battle.cameraUp) g_battle.cameraUp(camera, out);
}
void GetPlayerCharacterPosition(int player, Vec4* out) {
  if (g_battle.playerPosition) g_battle.playerPosition(player, out);
}
void GetStageObjectPosition(const void* object, Vec4* out) {
  if (g_battle.stageObjectPosition) g_battle.stageObjectPosition(object, out);
}
// Area 0 means no ambience, so a missing hook makes UpdateAreaAmbientSound fade out whatever
// plays.
int GetPlayerSoundArea(int player) {
  return g_battle.playerSoundArea ? g_battle.playerSoundArea(player) : 0;
}
int GetEventCameraSoundArea() {
  return g_battle.eventCameraSoundArea ? g_battle.eventCameraSoundArea() : 0;
}

constexpr float kDriverScale = 0.01f;
// The camera index handed to the hooks during an event scene; otherwise the listener faces with
// camera 0.
constexpr int kEventCamera = 4;

struct ListShape {
  std::uint32_t count;
  std::uint8_t firstEmitter;
};
// The lists own the emitters 1..20, 21..28, 29..36, 37..46 and 47..58. The ranges must not overlap
// each other, the fixed emitters 59..62 or the centred emitters 0 and 63, and the counts must
// match the arrays list1 to list5.
constexpr ListShape kListShapes[kEmitterListCount] = {
    {20, 1}, {8, 21}, {8, 29}, {10, 37}, {12, 47}};

bool InEventScene() { return BattleFactsForSound().eventScene; }

Vec4 ListenerPosition() {
  Vec4 p{};
  if (InEventScene())
    GetCameraEye(kEventCamera, &p);
  else
    GetPlayerCharacterPosition(0, &p);
  return p;
}

// Stays squared: every comparison here is against another squared distance or a squared radius, so
// no root is needed.
float Distance2(const Vec4& a, const Vec4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

void PushEmitterCommand(std::uint8_t kind, std::uint8_t emitter) {
  SoundCommand c(kind, kind == kSoundCmdEmitterRelease ? 4 : 8);
  c.U8(2, emitter);
  g_SoundDriver.PushCommand(c);
}

// Sends the coordinates as given; the caller has already scaled them and negated y.
void PushEmitterPosition(std::uint8_t emitter, float x, float y, float z) {
  SoundCommand c(kSoundCmdEmitterPosition, 16);
  c.U8(2, emitter).F32(4, x).F32(8, y).F32(12, z);
  g_SoundDriver.PushCommand(c);
}

// Releases whatever still plays on the emitter.
void ReleaseEmitter(std::uint8_t emitter) {
  // An emitter with no voice in use gets no release command.
  if (g_SoundDriver.GetEmitterUseCount(emitter) > 0)
    PushEmitterCommand(kSoundCmdEmitterRelease, emitter);
}

// The slot must be in this very list: a null prev or next is taken to mean that it is the head or
// the tail, and that end of the list is rewritten.
void Unlink(EmitterList& l, EmitterSlot* s) {
  (s->prev ? s->prev->next : l.head) = s->next;
  (s->next ? s->next->prev : l.tail) = s->prev;
  s->next = s->prev = nullptr;
  --l.count;
}

void PushBack(EmitterList& l, EmitterSlot* s) {
  s->next = nullptr;
  s->prev = l.tail;
  (l.tail ? l.tail->next : l.head) = s;
  l.tail = s;
  ++l.count;
}

void PushFront(EmitterList& l, EmitterSlot* s) {
  s->prev = nullptr;
  s->next = l.head;
  (l.head ? l.head->prev : l.tail) = s;
  l.head = s;
  ++l.count;
}

// Links every slot in as free, with its emitter number set for good; a slot later changes its
// place in the list but not its emitter.
void InitList(EmitterList& l, EmitterSlot* slots, const ListShape& shape) {
  l = EmitterList{};
  l.slots = slots;
  l.slotCount = shape.count;
  l.firstEmitter = shape.firstEmitter;
  for (std::uint32_t i = 0; i < shape.count; ++i) {
    slots[i] = EmitterSlot{};
    slots[i].emitter = static_cast<std::uint8_t>(shape.firstEmitter + i);
    PushBack(l, &slots[i]);
  }
}

// Expects the result of ComputeEmitterOffset, with y already negated and the squared distance in
// w.
void Place(EmitterSlot& s, const Vec4& offset) {
  s.x = offset.x;
  s.y = offset.y;
  s.z = offset.z;
  s.distance2 = offset.w;
}

// ---- area ambience

void StartAreaAmbient(AreaAmbientState& a, std::uint8_t w) {
  // The loop starts silent at level 0. With applyVolume set, the next update that finds the player
  // still in this area sends that level once, and the fade-in follows on later calls.
  a.current = w;
  a.applyVolume = 1;
  a.level = 0;
  a.counter = 0;
  PlayLoopedSoundOnce(0, w, w, DSBVOLUME_MIN, 0);
}

// Leaves a.current as it is; the callers set it afterwards.
void StopAreaAmbientSound(const AreaAmbientState& a) {
  if (a.current != kNoAreaAmbient && IsLoopedSoundPlaying(0, a.current) == 1)
    StopLoopedSound(0, a.current, a.current);
}

void SendAreaLevel(const AreaAmbientState& a) {
  ChangeLoopedSound(0, a.current, a.current,
                    ConvertVolumeToMillibels(static_cast<float>(a.level) / 127.0f));
}

// The level moves by one on every second call.
void FadeArea(AreaAmbientState& a, int direction) {
  // From a fresh start the counter is 0, so calls 1, 3, 5 and so on change the level, and reaching
  // 127 takes 253 calls. The level is an unsigned byte, so the caller must rule out a step below 0
  // or above 127.
  const bool even = a.counter % 2 == 0;
  ++a.counter;
  if (!even) return;
  a.level = static_cast<std::uint8_t>(a.level + direction);
  SendAreaLevel(a);
}

}  // namespace

Vec4 ComputeEmitterOffset(const Vec4& position, int relative) {
  const Vec4 listener = ListenerPosition();
  Vec4 p = position;
  float d2;
  if (relative) {
    d2 = position.x * position.x + position.y * position.y + position.z * position.z;
    // The squared distance is the length of the offset itself, while the position becomes
    // absolute, since emitter and listener positions are both sent in world coordinates.
    p = {listener.x + position.x, listener.y + position.y, listener.z + position.z, 0};
  } else {
    d2 = Distance2(p, listener);
    // In an event scene the camera is the one listener, so the second player does not count.
    if (BattleFactsForSound().splitScreen && !InEventScene()) {
      Vec4 p1{}, p2{};
      GetPlayerCharacterPosition(0, &p1);
      GetPlayerCharacterPosition(1, &p2);
      const float d2Second = Distance2(p, p2);
      if (d2Second < d2) {
        d2 = d2Second;
        // The driver's listener stands at the first player, so the sound is shifted to lie from
        // him as it lies from the second. With the players at x 0 and 1000 and a sound at 1100, x
        // becomes 100 and the squared distance 10000 instead of 1210000.
        p = {p.x + p1.x - p2.x, p.y + p1.y - p2.y, p.z + p1.z - p2.z, 0};
      }
    }
  }
  return {p.x, -p.y, p.z, d2};
}

void InitSoundEmitterLists() {
  SoundEmitterSystem& e = g_SoundEmitters;
  EmitterSlot* arrays[kEmitterListCount] = {e.list1, e.list2, e.list3, e.list4, e.list5};
  for (int i = 0; i < kEmitterListCount; ++i) InitList(e.lists[i], arrays[i], kListShapes[i]);
  for (AmbientSource& s : e.sources) s = AmbientSource{0, 0, 0, 0, nullptr, -1};
  // The fixed slots belong to no list; UpdateAmbientSourceEmitters hands them out by index.
  for (int i = 0; i < kFixedEmitterSlots; ++i) {
    e.fixed[i] = EmitterSlot{};
    e.fixed[i].emitter = static_cast<std::uint8_t>(kFirstFixedEmitter + i);
  }
}

void InitBattleSoundState() {
  if (!IsSoundReady()) return;
  InitSoundEmitterLists();
  const struct {
    std::uint8_t id;
    float maximum;
  } centred[2] = {{0, 100.001f}, {63, 100.01f}};
  for (int i = 0; i < 2; ++i) {
    const std::uint8_t id = centred[i].id;
    g_SoundDriver.SetEmitterModes(id, 1, DS3DMODE_HEADRELATIVE);
    PushEmitterCommand(211, id);
    g_SoundDriver.SetEmitterDistances(id, 1, 100.0f, centred[i].maximum);
    // Emitters 0 and 63 are head-relative, so this point stays put however the listener moves or
    // turns. It is not scaled by kDriverScale.
    PushEmitterPosition(id, 0, 0, 100.0f);
    if (i == 0) {
      g_SoundDriver.SetEmitterDistances(1, 46, 4.0f, 6344.0f);
      g_SoundDriver.SetEmitterDistances(47, 12, 6.0f, 9516.0f);
      g_SoundDriver.SetEmitterDistances(kFirstFixedEmitter, kFixedEmitterSlots, 4.0f, 6344.0f);
    }
  }
  g_SoundDriver.PumpCommands(1);
  g_SoundDriver.CommitListener();
}

void UpdateSoundListener() {
  if (!IsSoundReady()) return;
  const Vec4 position = ListenerPosition();
  const int camera = InEventScene() ? kEventCamera : 0;
  Vec4 front{}, up{};
  GetCameraForward(camera, &front);
  GetCameraUp(camera, &up);
  // put negates y once more, so in the end x and z of the up vector change sign and y keeps its
  // own: (0, 1, 0) is sent as (0, 0.01, 0).
  const Vec4 top{-up.x, -up.y, -up.z, 0};
  auto put = [](SoundCommand& c, unsigned at, const Vec4& v) {
    c.F32(at, v.x * kDriverScale).F32(at + 4, -v.y * kDriverScale).F32(at + 8, v.z * kDriverScale);
  };
  SoundCommand where(kSoundCmdListenerPosition, 14);
  put(where, 2, position);
  g_SoundDriver.PushCommand(where);
  SoundCommand facing(kSoundCmdListenerOrientation, 26);
  put(facing, 2, front);
  put(facing, 14, top);
  g_SoundDriver.PushCommand(facing);
}

void QueueEmitterSound(int list, const Vec4& position, float radius, int bank, int id,
                       std::int32_t volume, std::int32_t pitch, int tagFlag) {
  if (list < 1 || list > kEmitterListCount) return;
  const Vec4 offset = ComputeEmitterOffset(position, 0);
  if (offset.w > radius * radius) return;
  EmitterList& l = g_SoundEmitters.lists[list - 1];
  // Free slots are kept at the front and used ones follow in the order they were queued. The walk
  // therefore takes a free slot first, else the oldest sound that is not nearer than the new one.
  // With squared distances 100, 400, 900 and a new 300, the 400 is replaced; a new 1000 finds no
  // slot and is dropped.
  EmitterSlot* s = l.head;
  while (s && s->flags != 0 && s->distance2 < offset.w) s = s->next;
  if (!s) return;
  // The playing flag survives the takeover, which tells UpdateSoundEmitter to release the old
  // sound before it keys on the new one.
  s->flags = static_cast<std::uint8_t>((s->flags & kEmitterSlotPlaying) | kEmitterSlotMoved |
                                       kEmitterSlotKeyOnPending);
  Place(*s, offset);
  s->bank = static_cast<std::uint8_t>(bank);
  s->id = static_cast<std::uint8_t>(id);
  s->volume = volume;
  s->pitch = pitch;
  s->tagFlag = tagFlag;
  // Moving the slot to the back keeps the list in queueing order, which the search above relies
  // on.
  Unlink(l, s);
  PushBack(l, s);
}

// The order matters: the displaced sound is released first, then the emitter is moved, then the
// new sound is keyed on, so that it starts at its own position and is not cut by the release.
void UpdateSoundEmitter(EmitterSlot* s) {
  if ((s->flags & kEmitterSlotPlaying) && (s->flags & kEmitterSlotKeyOnPending))
    ReleaseEmitter(s->emitter);
  if (s->flags & kEmitterSlotMoved) {
    PushEmitterPosition(s->emitter, s->x * kDriverScale, s->y * kDriverScale, s->z * kDriverScale);
    s->flags &= static_cast<std::uint8_t>(~kEmitterSlotMoved);
  }
  if (s->flags & kEmitterSlotKeyOnPending) {
    if (s->tagFlag)
      PlayBankSoundPitched(s->bank, s->id, s->id, s->volume, s->pitch, s->emitter);
    else
      PlayBankSound(s->bank, s->id, s->volume, s->pitch, s->emitter, 0);
    s->flags =
        static_cast<std::uint8_t>((s->flags & ~kEmitterSlotKeyOnPending) | kEmitterSlotPlaying);
    // The voice may not be counted yet on the next updates. The slot waits up to five of them; the
    // first voice seen ends the wait. If none appears, the sixth update after the key-on finds
    // grace 0 and no voices and clears the playing flag.
    s->grace = kEmitterSlotGrace;
    return;
  }
  if (!(s->flags & kEmitterSlotPlaying)) return;
  const std::int32_t voices = g_SoundDriver.GetEmitterUseCount(s->emitter);
  if (s->grace == 0) {
    if (voices == 0) s->flags &= static_cast<std::uint8_t>(~kEmitterSlotPlaying);
  } else {
    --s->grace;
    if (voices > 0) s->grace = 0;
  }
}

void UpdateSoundEmitterList(EmitterList* l) {
  for (EmitterSlot *s = l->head, *next; s; s = next) {
    // Read before the slot is handled, because moving it to the front rewrites its links.
    next = s->next;
    UpdateSoundEmitter(s);
    if (s->flags == 0) {
      Unlink(*l, s);
      PushFront(*l, s);
    }
  }
}

void UpdateAmbientSourceEmitters() {
  // During a pause the slots are left alone; ResetAmbientSourceEmitters is what silences them, by
  // way of StopPlayerAreaAmbient.
  if (BattleFactsForSound().paused) return;
  SoundEmitterSystem& e = g_SoundEmitters;
  // Ends up holding every source index once: those in range sorted nearest first, then the rest.
  // The first `kept` entries get an emitter; with six in range that is four, and two go without.
  int order[kAmbientSourceCount];
  int nearCount = 0;
  for (int i = 0; i < kAmbientSourceCount; ++i)
    if (e.sources[i].owner && e.sources[i].distance2 <= kAmbientSourceRange2)
      order[nearCount++] = i;
  // Insertion sort; sources at equal distance keep their index order.
  for (int i = 1; i < nearCount; ++i) {
    const int v = order[i];
    int j = i;
    for (; j > 0 && e.sources[order[j - 1]].distance2 > e.sources[v].distance2; --j)
      order[j] = order[j - 1];
    order[j] = v;
  }
  int all = nearCount;
  for (int i = 0; i < kAmbientSourceCount; ++i)
    if (!(e.sources[i].owner && e.sources[i].distance2 <= kAmbientSourceRange2)) order[all++] = i;
  const int kept = nearCount < kFixedEmitterSlots ? nearCount : kFixedEmitterSlots;

  const std::int32_t volume = AmbientSourceVolume();
  bool marked[kFixedEmitterSlots] = {};
  auto follow = [&](EmitterSlot& slot, const AmbientSource& src) {
    slot.x = src.x;
    slot.y = src.y;
    slot.z = src.z;
    slot.distance2 = src.distance2;
    slot.flags |= kEmitterSlotMoved;
  };
  // Sources that already hold an emitter claim it before any newcomer is served, so a loop does
  // not jump to another object while its own is still among the nearest.
  for (int k = 0; k < kept; ++k) {
    const AmbientSource& src = e.sources[order[k]];
    const int j = src.fixedEmitter - kFirstFixedEmitter;
    if (j < 0 || j >= kFixedEmitterSlots) continue;
    marked[j] = true;
    follow(e.fixed[j], src);
  }
  for (int k = 0; k < kept; ++k) {
    AmbientSource& src = e.sources[order[k]];
    const int has = src.fixedEmitter - kFirstFixedEmitter;
    if (has >= 0 && has < kFixedEmitterSlots) continue;
    for (int j = 0; j < kFixedEmitterSlots; ++j) {
      if (marked[j]) continue;
      marked[j] = true;
      EmitterSlot& slot = e.fixed[j];
      src.fixedEmitter = slot.emitter;
      // A slot still playing for a source that dropped out is simply moved to the new one. The
      // loops are all the same sound, so no new key-on is needed.
      if (slot.flags == 0) {
        slot.bank = kAmbientSourceBank;
        slot.id = kAmbientSourceSound;
        slot.volume = volume;
        slot.pitch = 0;
        slot.tagFlag = 0;
        slot.flags |= kEmitterSlotKeyOnPending;
      }
      follow(slot, src);
      break;
    }
  }
  // Whatever nobody claimed is silenced, for example when fewer than four sources remain in range.
  for (int j = 0; j < kFixedEmitterSlots; ++j) {
    EmitterSlot& slot = e.fixed[j];
    if (marked[j] || !(slot.flags & kEmitterSlotPlaying)) continue;
    ReleaseEmitter(slot.emitter);
    slot.flags &= static_cast<std::uint8_t>(~kEmitterSlotPlaying);
  }
  // All the loops are one sound of one bank, so a change of level reaches every playing one
  // with one command.
  bool changed = false;
  for (EmitterSlot& slot : e.fixed) {
    if (slot.volume == volume) continue;
    slot.volume = volume;
    changed = changed || (slot.flags & kEmitterSlotPlaying);
  }
  if (changed) ChangeBankSoundNote(kAmbientSourceBank, kAmbientSourceSound, 255, volume);
  // A source that loses its place must forget its emitter; otherwise, on its return, it would
  // claim one that may by then follow another source.
  for (int k = kept; k < kAmbientSourceCount; ++k) e.sources[order[k]].fixedEmitter = -1;
}

void SoundEmitterSystem::Update() {
  // Runs before the fixed slots are updated, so the moves and key-ons it requests go out in the
  // same call.
  UpdateAmbientSourceEmitters();
  for (EmitterList& l : lists) UpdateSoundEmitterList(&l);
  for (EmitterSlot& s : fixed) UpdateSoundEmitter(&s);
}

void UpdateSoundEmitters() { g_SoundEmitters.Update(); }

// Refreshes the entry of a known owner or takes the first free one; with all 32 taken by others
// the object is ignored. The owner pointer serves as the key and is passed to the position hook.
void TrackAmbientSource(const void* owner) {
  if (!owner) return;
  Vec4 position{};
  GetStageObjectPosition(owner, &position);
  const Vec4 offset = ComputeEmitterOffset(position, 0);
  AmbientSource* entry = nullptr;
  for (AmbientSource& s : g_SoundEmitters.sources)
    if (s.owner == owner) entry = &s;
  if (!entry)
    for (AmbientSource& s : g_SoundEmitters.sources)
      if (!s.owner) {
        entry = &s;
        entry->owner = owner;
        break;
      }
  if (!entry) return;
  entry->x = offset.x;
  entry->y = offset.y;
  entry->z = offset.z;
  entry->distance2 = offset.w;
}

void ResetAmbientSourceEmitters() {
  for (EmitterSlot& slot : g_SoundEmitters.fixed) {
    if (!(slot.flags & kEmitterSlotPlaying)) continue;
    ReleaseEmitter(slot.emitter);
    slot.flags &= static_cast<std::uint8_t>(~kEmitterSlotPlaying);
  }
  // With the claims gone, the next unpaused update assigns emitters afresh and keys the loops on
  // again.
  for (AmbientSource& s : g_SoundEmitters.sources) s.fixedEmitter = -1;
}

void StopPlayerAreaAmbient(int player) {
  if (player < 0 || player > 1) return;
  AreaAmbientState& a = g_SoundEmitters.area[player];
  if (a.current != kNoAreaAmbient && IsLoopedSoundPlaying(0, a.current) == 1) {
    StopLoopedSound(0, a.current, a.current);
    a.current = kNoAreaAmbient;
  }
  ResetAmbientSourceEmitters();
}

void UpdateAreaAmbientSound(int player) {
  if (!IsSoundReady() || player < 0 || player > 1) return;
  if (BattleFactsForSound().paused) {
    StopPlayerAreaAmbient(player);
    return;
  }
  AreaAmbientState& a = g_SoundEmitters.area[player];
  const AreaAmbientState& other = g_SoundEmitters.area[1 - player];
  const bool split = BattleFactsForSound().splitScreen;
  const int area = InEventScene() ? GetEventCameraSoundArea() : GetPlayerSoundArea(player);

  // Walking off to silence: a loop the other player also has is merely let go, while one's own is
  // faded to 0 and then stopped.
  if (area == 0) {
    if (a.current == kNoAreaAmbient) return;
    if (split && a.current == other.current) {
      a.current = kNoAreaAmbient;
      return;
    }
    if (a.level == 0) {
      StopAreaAmbientSound(a);
      a.current = kNoAreaAmbient;
      return;
    }
    FadeArea(a, -1);
    return;
  }

  // Areas count from 1 and ambient ids from 0, so area 3 plays ambient 2.
  const std::uint8_t wanted = static_cast<std::uint8_t>(area - 1);
  if (split) {
    // The other player already has this ambience, so it is joined without starting a second loop.
    if (other.current == wanted && a.current == kNoAreaAmbient) {
      a.current = wanted;
      a.level = kAreaAmbientFull;
      a.switchPending = 0;
      a.applyVolume = 0;
      return;
    }
    if (a.current != wanted) {
      // The old loop is left running for the other player and the new one starts at once. The test
      // also holds when both have none (255), which covers the first start.
      if (a.current == other.current) {
        StartAreaAmbient(a, wanted);
        a.switchPending = 0;
        return;
      }
      a.switchPending = 1;
      a.applyVolume = 0;
    }
  }
  if (a.current != wanted && !a.switchPending) {
    if (a.current == kNoAreaAmbient) {
      StartAreaAmbient(a, wanted);
      return;
    }
    a.switchPending = 1;
    return;
  }
  // The old loop fades to 0 before it is stopped. The new ambience is the one wanted on the call
  // that finds level 0, not the one that set the switch off.
  if (a.switchPending) {
    if (a.level == 0) {
      StopAreaAmbientSound(a);
      a.switchPending = 0;
      a.current = wanted;
      if (split && other.current == wanted) return;
      StartAreaAmbient(a, wanted);
      return;
    }
    FadeArea(a, -1);
    return;
  }
  if (a.applyVolume) {
    SendAreaLevel(a);
    a.applyVolume = 0;
    return;
  }
  if (a.level == kAreaAmbientFull) return;
  FadeArea(a, +1);
}

void ResetAreaAmbientState() {
  if (!IsSoundReady()) return;
  // Needed before the first area update: zeroed storage would read as ambient 0, a valid id,
  // rather than none. This clears the records and sends no stop.
  for (AreaAmbientState& a : g_SoundEmitters.area) a = AreaAmbientState{kNoAreaAmbient, 0, 0, 0, 0};
}

void SetBattleSoundHooks(const BattleSoundHooks& hooks) { g_battle = hooks; }

AmbientSourceLevel SetAmbientSourceLevel(AmbientSourceLevel level) {
  const AmbientSourceLevel previous = g_ambientLevel;
  g_ambientLevel = level;
  return previous;
}

// Asks the hook on every call and caches nothing, so the answer is as current as the battle's own
// state.
BattleSoundFacts BattleFactsForSound() {
  return g_battle.battleFacts ? g_battle.battleFacts() : BattleSoundFacts{};
}

int PlayerVoiceSetForSound(int player) {
  return g_battle.playerVoiceSet ? g_battle.playerVoiceSet(player) : 0;
}
