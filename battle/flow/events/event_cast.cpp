/*
 * Runs the characters that take part in a stage event: it places them, gives them motions, mounts,
 * hand items and faces, and moves them on frame by frame. A cast slot's number is also its
 * character's number, and the slot holds what the character record does not, such as flags, speed,
 * items and faces. A unit has to be placed before it accepts a motion, and it needs a motion
 * before UpdateEventCast animates and queues it. Talk faces run beside this for one slot at a
 * time, stepping through three streams read straight from the event file. The item setters just
 * fill in the slot; the weapons reach the model in the next update that draws the character.
 */
#include "battle/flow/events/event_cast.h"

#include <cmath>

#include "battle/combat/hits/mount_motion.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/event_officer_tables.h"
#include "battle/flow/events/stage_events.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_scene_setters.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_update.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/stage_data.h"
#include "render/battle_motion.h"
#include "render/draw_nodes.h"
#include "render/stage_draw_passes.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"

namespace {

EventCastSlot g_slots[kEventCastSlots];

// A stream is a run of byte pairs, a face motion and half its length in ticks, ended by 255. The
// counter holds the ticks already spent on the current pair.
struct TalkChannel {
  const std::uint8_t* stream;
  std::size_t bytes;  // left in the file from stream
  int counter;
};
int g_talkingSlot = kNoTalkingSlot;
TalkChannel g_talk[3];

constexpr float kDegree = 0.017453294f;

constexpr int kFirstHandBone = 32;

bool Valid(int slot) { return slot >= 0 && slot < kEventCastSlots; }

// Freeing a character despawns its mount as well.
void FreeSlotCharacter(int slot) { FreeCharacterSlot(slot); }

// The index is checked because a record may carry a number outside the table, which stands for
// having no model.
BattleModelSlot* ModelSlotOf(const CharacterRecord& c) {
  return c.modelSlot < kBattleModelSlotCount ? &g_BattleModelSlots[c.modelSlot] : nullptr;
}

bool IsHeldObjectItem(std::uint8_t item) { return item == 206 || item == 207; }

// The hand bone's matrix of the frame being built; null while the slot has none.
const Mat4* HandMatrix(const BattleModelSlot* model, int hand) {
  // A model has two sets of bone matrices, and the parity picks the one that belongs to the
  // current frame. The bone count is checked too, as a model may have no bone 32 or 33.
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  const int bone = kFirstHandBone + hand;
  if (!model || !model->worldBlocks[parity] || !model->bones || bone >= model->boneCount) return nullptr;
  return &model->worldBlocks[parity][bone];
}

// The held prop part follows the hand and is drawn through the stage's extra list.
void HoldObject(const BattleModelSlot* model, int hand) {
  StagePropPart* held = GetStageEventState().heldObject;
  const Mat4* m = HandMatrix(model, hand);
  if (!held || !m) return;
  held->matrix = *m;
  // Two rows change sign together, so the prop is turned over in the hand and not mirrored.
  for (int c = 0; c < 4; ++c) {
    held->matrix.m[1][c] = -held->matrix.m[1][c];
    held->matrix.m[2][c] = -held->matrix.m[2][c];
  }
  QueueStageExtraDraw(held, 1);
}

// The model's two weapons become the hand items (none from 205 up), held in bones 32 and 33.
void AttachHandItems(const BattleModelSlot* model, std::uint8_t item1, std::uint8_t item2) {
  UnitWeaponAttachment* w = model ? model->weapons : nullptr;
  if (!w) return;
  const std::uint8_t items[2] = {item1, item2};
  for (int h = 0; h < 2; ++h) {
    // An item without a weapon still writes null, which takes away whatever the hand held before.
    // Binding to a draw node comes last and needs both a weapon and a node.
    OfficerModelSlot* weapon = items[h] < kCastNoItem ? &g_WeaponSet[items[h]] : nullptr;
    w->weapons[h] = weapon;
    w->ranges[h] = nullptr;
    w->bones[h] = static_cast<std::uint16_t>(kFirstHandBone + h);
    if (!weapon || !w->nodes[h]) continue;
    BindModelToDrawNode(w->nodes[h], weapon->instance);
    w->nodes[h]->textureColumn = weapon->state[1];
  }
}

// The first motion of a talk-face channel, 255 when the stream is empty or outside the file.
int FirstFace(const std::uint8_t* record, int channel) {
  std::size_t bytes = 0;
  const std::uint8_t* s = GetTalkFaceStream(record, channel, &bytes);
  return s && bytes >= 1 ? s[0] : 255;
}

}  // namespace

void ResetEventCast() {
  for (EventCastSlot& s : g_slots)
    s = EventCastSlot{0, 100, kCastNoItem, kCastNoItem, 2, {kCastNoFace, kCastNoFace, kCastNoFace}};
  g_talkingSlot = kNoTalkingSlot;
  InitEventCharacterTable();
}

EventCastSlot* GetEventCastSlot(int slot) { return Valid(slot) ? &g_slots[slot] : nullptr; }

void PlaceEventUnit(int slot, int unitType, float x, float z, float yawDegrees) {
  if (!Valid(slot)) return;
  EventCastSlot& s = g_slots[slot];
  // Links 0 and 1 stand for the two players, whose own active unit type replaces the one asked
  // for.
  if (s.playerLink < 2) unitType = GetPlayerActiveUnitTypeRow(s.playerLink);
  // The old character goes first, and its mount with it, before the new one is spawned under the
  // same number.
  if (s.flags & kCastActive) FreeSlotCharacter(slot);
  s.flags |= kCastActive;
  const StageEventState& e = GetStageEventState();
  const float yaw = yawDegrees * kDegree;
  // Event yaw runs against the world's, matching the negated z below: yaw 0 gives atan2(0, -1),
  // half a turn, and yaw 90 stays a quarter turn. The stage event's own yaw is added before
  // wrapping.
  const float facing = WrapToHalfTurn(std::atan2(std::sin(yaw), -std::cos(yaw)) + e.originYaw);
  Vec4 p = Vec4Transform(Vec4{x, 0, -z, 1}, e.origin);
  // The height from the transform is thrown away; the unit stands on the ground found at its
  // transformed x and z.
  p.y = GetGroundHeight(Vec4{p.x, -12000, p.z, 1});
  SpawnCharacter(slot, unitType, p);
  if (CharacterRecord* c = GetCharacterRecord(slot)) {
    c->root.rotation[1] = facing;
    c->appearanceId = 490;
  }
  s.speed = 100;
  SetCharacterBodyExtents(GetCharacterRecord(slot), 12, 8, 14);
  s.item1 = s.item2 = kCastNoItem;
  s.faces[0] = 0;
  s.faces[1] = 101;
  s.faces[2] = 135;
  // The default faces must be set before this call, since it replaces only those for which it
  // finds a stream.
  if (GetUnitTypeVoiceSet(unitType) < 50) ChooseSpeakerFaces(GetStageEventFrame() + 1, slot);
}

void RemoveEventUnit(int slot) {
  if (!Valid(slot)) return;
  FreeSlotCharacter(slot);
  g_slots[slot].flags &= static_cast<std::uint8_t>(~kCastActive);
}

void SetEventUnitMotion(int slot, int modelType, int motion, float startFrame) {
  if (!Valid(slot) || !(g_slots[slot].flags & kCastActive)) return;
  CharacterRecord* c = GetCharacterRecord(slot);
  if (!c) return;
  // The model type is settled before the motion is set, and is assigned only when it differs from
  // the present one.
  if (c->modelId != modelType) AssignUnitModelType(slot, modelType);
  SetCharacterMotion(startFrame, motion, slot);
  g_slots[slot].flags |= kCastAnimated;
}

// Kind 16 takes the mount from the event request, by player link, and kind 15 takes the unit
// type's own; other kinds pass through. A requested value of 13 or more also means the unit's own
// mount: for link 0, r[8] = 4 gives 4, while r[8] = 13 gives the own mount. Without a character
// the own mount is 15.
int ResolveEventMountKind(int slot, int kind) {
  if (!Valid(slot)) return kind;
  const CharacterRecord* c = GetCharacterRecord(slot);
  const int ownMount = c ? GetUnitTypeMountType(c->unitTypeRow) : 15;
  if (kind == 16) {
    const std::uint8_t* r = GetStageEventState().request;
    const int link = g_slots[slot].playerLink;
    kind = link == 0 ? r[8] : link == 1 ? r[9] : r[2];
    if (kind >= 13) kind = ownMount;
  }
  return kind == 15 ? ownMount : kind;
}

void SetEventRideMotion(int slot, int modelType, int motion, float startFrame, int mountKind) {
  if (!Valid(slot) || !(g_slots[slot].flags & kCastActive)) return;
  CharacterRecord* c = GetCharacterRecord(slot);
  if (!c) return;
  const int kind = ResolveEventMountKind(slot, mountKind);
  // A unit on foot is mounted first. The link is then read again, because the motion below goes to
  // the mount's character and not to the rider.
  if (c->mountLink == kNoMount && !MountUnitOnDefaultVehicle(slot, kNoMount)) return;
  if (c->mountLink == kNoMount) return;
  const int mount = c->mountLink;
  CharacterRecord* m = GetCharacterRecord(mount);
  if (!m) return;
  // A mount already drawn keeps the kind it shows.
  if (m->viewBits == 0) SetVehicleKind(mount, kind);
  if (m->modelId != modelType) AssignUnitModelType(mount, modelType);
  SetCharacterMotion(startFrame, motion, mount);
}

// Only selectors 0 and 3 look up a speaker's mount class; the others pose the unit on foot. Class
// 0 and class 1 ask the officer tables for a motion on model 67, and class 1 sets up the mount
// beforehand. A higher class keeps the rider's model and uses motion 92.
void SetEventUnitPose(int slot, int selector, float startFrame) {
  if (!Valid(slot) || !(g_slots[slot].flags & kCastActive)) return;
  CharacterRecord* c = GetCharacterRecord(slot);
  if (!c) return;
  const int mountClass = selector == 0   ? GetSecondSpeakerMountClass()
                         : selector == 3 ? GetFirstSpeakerMountClass()
                                         : 0;
  const int officer = GetUnitTypeOfficerNo(c->unitTypeRow);
  int motion = 92;
  if (mountClass == 0) {
    motion = SelectOfficerMotion(selector, officer, 0);
    if (c->modelId != 67) AssignUnitModelType(slot, 67);
  } else if (mountClass == 1) {
    SetEventRideMotion(slot, 55, 0, 0, selector == 3 ? 16 : 15);
    motion = SelectOfficerMotion(selector, officer, 1);
    if (c->modelId != 67) AssignUnitModelType(slot, 67);
  } else {
    SetEventRideMotion(slot, 56, 0, 0, 14);
  }
  SetCharacterMotion(startFrame, motion, slot);
  g_slots[slot].flags |= kCastAnimated;
}

void UpdateEventCast() {
  for (int i = 0; i < kEventCastSlots; ++i) {
    EventCastSlot& s = g_slots[i];
    if (!(s.flags & kCastActive)) continue;
    CharacterRecord* c = GetCharacterRecord(i);
    if (!c) continue;
    // Such a slot queues its mount in place of itself and skips its own motion, items and faces.
    if (s.flags & kCastDrawnByMount) {
      if (c->mountLink != kNoMount) QueueUnitIfVisible(c->mountLink);
      continue;
    }
    if (!(s.flags & kCastAnimated)) continue;
    // Slot speed is a percentage: 100 plays at 1.0 and 50 at half speed.
    c->speed = s.speed * 0.01f;
    AdvanceCharacterMotion(i);
    // Undrawn characters and crowd figures never get faces or items.
    if (c->viewBits == 0 || (c->unitTypeRow >= 288 && c->unitTypeRow <= 297)) {
      // Dropping the mark makes the faces go on again in the first update that finds the character
      // drawn.
      s.flags &= static_cast<std::uint8_t>(~kCastFacesApplied);
      QueueUnitIfVisible(i);
      continue;
    }
    BattleModelSlot* model = ModelSlotOf(*c);
    std::uint8_t item1 = s.item1, item2 = s.item2;
    // Held objects are drawn as a stage prop and not as a weapon, so the item is blanked before
    // the hands are filled. There is one prop, so if both items ask for it the first hand wins,
    // and the other item is above 204 and shows nothing.
    if (IsHeldObjectItem(item1)) {
      HoldObject(model, 0);
      item1 = kCastNoItem;
    } else if (IsHeldObjectItem(item2)) {
      HoldObject(model, 1);
      item2 = kCastNoItem;
    }
    AttachHandItems(model, item1, item2);
    if (!(s.flags & kCastFacesApplied)) {
      for (std::uint8_t face : s.faces)
        if (face != kCastNoFace) SetUnitFaceMotion(i, face, 1);
      s.flags |= kCastFacesApplied;
    }
    QueueUnitIfVisible(i);
  }
  // Vehicles are updated once, after the whole cast has been gone through.
  UpdateVehicles();
}

void StartTalkFaces(int slot, const std::uint8_t* faceRecord) {
  // A record that does not lie inside the event file, or a bad slot, stops any talk in progress,
  // as the talking slot becomes none.
  g_talkingSlot = Valid(slot) && IsInsideEventFile(faceRecord, 6) ? slot : kNoTalkingSlot;
  for (int ch = 0; ch < 3; ++ch) {
    g_talk[ch].counter = 0;
    g_talk[ch].stream = g_talkingSlot == kNoTalkingSlot
                            ? nullptr
                            : GetTalkFaceStream(faceRecord, ch, &g_talk[ch].bytes);
  }
}

// A pair with second byte 3 lasts 6 ticks, passing 6, 5, 4, 3, 2, 1 as the ticks left. On the next
// tick the counter equals 6, so the stream moves on two bytes and the new pair starts in the same
// tick.
void UpdateTalkFaces() {
  if (g_talkingSlot == kNoTalkingSlot) return;
  int ended = 0;
  for (int ch = 0; ch < 3; ++ch) {
    TalkChannel& t = g_talk[ch];
    // A pair cut by the file's end reads as the end of its channel.
    const bool whole = t.stream && t.bytes >= 2;
    if (whole && t.stream[0] != 255 && t.counter == 2 * t.stream[1]) {
      t.counter = 0;
      t.stream += 2;
      t.bytes -= 2;
    }
    // The test is repeated because the step above may have reached the end mark or the last whole
    // pair. A finished channel stays on its end and is counted again on each tick, so the talk
    // stops once all three are there together.
    if (!t.stream || t.bytes < 2 || t.stream[0] == 255) {
      t.counter = 0;
      ++ended;
      continue;
    }
    SetUnitFaceMotion(g_talkingSlot, t.stream[0], static_cast<float>(2 * t.stream[1] - t.counter));
    g_slots[g_talkingSlot].faces[ch] = t.stream[0];
    ++t.counter;
  }
  if (ended == 3) g_talkingSlot = kNoTalkingSlot;
}

int GetTalkingSlot() { return g_talkingSlot; }

const Mat4* GetEventHandMatrix(int slot, int hand) {
  const CharacterRecord* c = Valid(slot) ? GetCharacterRecord(slot) : nullptr;
  return c && (hand == 0 || hand == 1) ? HandMatrix(ModelSlotOf(*c), hand) : nullptr;
}

void ChooseSpeakerFaces(int from, int slot) {
  if (!Valid(slot)) return;
  const std::uint8_t* record = nullptr;
  int best = 0;
  // The lowest label wins, whatever the order of the searches, and on a tie the record found first
  // stays. With command 13 at label 40 and command 15 at 30, the faces come from command 15.
  auto consider = [&](const std::uint8_t* r, int label) {
    if (r && (!record || label < best)) {
      record = r;
      best = label;
    }
  };
  // Command 13 names its speaker at +4; one naming another speaker moves the search on.
  for (int at = from;;) {
    int label = 0;
    const std::uint8_t* c = FindEventLabel(at, 13, &label);
    if (!c) break;
    if (EventOperand(c, 4) == slot) {
      consider(GetEventMessageFaces(kEventPartA, EventOperand(c, 2)), label);
      break;
    }
    // The search has to move forward; a label that would not take it past the present start ends
    // the loop, which could otherwise repeat for ever.
    if (label + 1 <= at) break;
    at = label + 1;
  }
  int label = 0;
  if (const std::uint8_t* c = FindEventLabel(from, 14, &label); c && EventOperand(c, 4) == slot)
    consider(GetEventVoiceSetMessageFaces(kEventPartA, GetFirstSpeakerVoiceSet(), EventOperand(c, 2)),
             label);
  if (const std::uint8_t* c = FindEventLabel(from, 15, &label); c && EventOperand(c, 4) == slot)
    consider(GetEventMessageFaces(kEventPartB, EventOperand(c, 2)), label);
  if (const std::uint8_t* c = FindEventLabel(from, 16, &label); c && EventOperand(c, 2) == slot)
    consider(GetEventMessageFaces(kEventPartB, EventOperand(c, 2)), label);
  if (!record) return;
  const int mapping[3][2] = {{0, 1}, {1, 0}, {2, 2}};  // stream -> face: 0->2nd, 1->1st, 2->3rd
  for (const auto& m : mapping) {
    const int face = FirstFace(record, m[0]);
    if (face != 255) g_slots[slot].faces[m[1]] = static_cast<std::uint8_t>(face);
  }
}

namespace {

// Indexed by item kind. Kinds 7 and 8 give the held objects 206 and 207, and kind 9 gives 205,
// which empties the hand. Entry 0 is not reached, as SetEventItemsByKind takes kinds from 1 up.
constexpr std::uint8_t kEventItemKinds[10] = {205, 202, 203, 202, 203, 164, 204, 206, 207, 205};

bool Rides(int slot) {
  const CharacterRecord* c = GetCharacterRecord(slot);
  return c && c->mountLink != kNoMount;
}
bool SystemEvent() { return (GetStageEventState().flags & kEventSystem) != 0; }

// The row's second byte goes to the first hand unless swapped. An appearance without a row empties
// both hands.
void TakeWeaponRow(int slot, int appearance, bool swapped) {
  EventCastSlot& s = g_slots[slot];
  const std::uint8_t* row = GetWeaponRow(appearance);
  const std::uint8_t first = row ? row[1] : kCastNoItem, second = row ? row[0] : kCastNoItem;
  s.item1 = swapped ? second : first;
  s.item2 = swapped ? first : second;
}

// The appearance is the officer number followed by a costume digit: officer 12 in costume 3 gives
// 123. Officer 49 has one fixed appearance instead.
int SpeakerAppearance(int officer, int costume) {
  return officer == 49 ? kSpecialAppearance : officer * 10 + costume;
}

}  // namespace

void SetEventItemsByAppearance(int slot, int appearance) {
  if (!Valid(slot)) return;
  const std::uint8_t* r = GetStageEventState().request;
  const int link = g_slots[slot].playerLink;
  int w = appearance;
  if (link == 0) {
    w = ReadLe16(r + 10);
  } else if (link == 1) {
    // Without a player link the last digit becomes 6, unless it is already 6, 7 or 8: 123 turns
    // into 126 and 127 stays. Officers above 41 keep the number as passed.
    w = ReadLe16(r + 12);
  } else if (w >= 0 && w / 10 <= 41 && w % 10 != 6 && w % 10 != 7 && w % 10 != 8) {
    w = w / 10 * 10 + 6;
  }
  TakeWeaponRow(slot, w, false);
}

void SetEventItemsOfSecondSpeaker(int slot) {
  if (!Valid(slot)) return;
  const int o = GetSecondSpeakerOfficerNo();
  const bool rides = Rides(slot), system = SystemEvent();
  // For certain officers the hands trade items, in some cases depending on riding and on the
  // system event flag. Officer 28 swaps in every case here, whereas SetEventItemsOfFirstSpeaker
  // also asks for the special model.
  const bool swapped = ((o == 3 || o == 5) && system && rides) || o == 28 || (o == 42 && system && !rides);
  TakeWeaponRow(slot, SpeakerAppearance(o, ComputeCostumeFromLevel(GetSecondSpeakerLevel())), swapped);
}

void SetEventItemsOfFirstSpeaker(int slot) {
  if (!Valid(slot)) return;
  const int o = GetFirstSpeakerOfficerNo();
  const bool rides = Rides(slot), system = SystemEvent(), special = IsCharacterSpecialModel(slot);
  const bool swapped = (o == 3 && system && rides) || (o == 5 && (rides || (!system && special))) ||
                       (o == 28 && special) || (o == 42 && system && !rides);
  TakeWeaponRow(slot, SpeakerAppearance(o, o == 49 ? 0 : GetOfficerLevel(o)), swapped);
}

void SetEventItemsByKind(int slot, int kind1, int kind2, StagePropPart* heldObject) {
  if (!Valid(slot)) return;
  EventCastSlot& s = g_slots[slot];
  // A kind of 0, or of 10 and more, leaves that hand's item as it was, so one hand can be changed
  // alone.
  if (kind1 > 0 && kind1 < 10) s.item1 = kEventItemKinds[kind1];
  if (kind2 > 0 && kind2 < 10) s.item2 = kEventItemKinds[kind2];
  // Only one object is held: a second one replaces the first.
  if (kind1 == 7 || kind1 == 8 || kind2 == 7 || kind2 == 8)
    GetStageEventState().heldObject = heldObject;
}
