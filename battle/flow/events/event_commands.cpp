/*
 * Carries out the commands of event scene scripts. A caller looks up a handler by opcode and
 * passes it a pointer to the command; the handler reads 16-bit operands at byte offsets from 2 on
 * and returns the command to run next. Handlers share no state among themselves except through
 * GetStageEventState and the cast slots, so a command sees the origin, flags and units left by
 * earlier ones. Branches steer by returning a pointer further down the list, and a jump returns
 * the start of another list. While a scene is being skipped, lines, sounds and fades are held
 * back, but placing, flags and branches still run.
 */
#include "battle/flow/events/event_commands.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/prop_part_lookup.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_effects.h"
#include "battle/flow/events/event_officer_tables.h"
#include "battle/flow/events/event_timers.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_scene_setters.h"
#include "core/angles.h"
#include "core/debug_log.h"
#include "core/game_tables.h"
#include "core/input_maps.h"
#include "effects/core/screen_fade.h"
#include "render/battle_motion.h"
#include "render/sun_table.h"
#include "render/views.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using Command = const std::uint8_t*;

constexpr float kDegree = 0.017453294f;
constexpr int kEventView = 4;
constexpr int kOfficerNumbers = 48;
// Stands for "no officer" in GetSecondSpeakerTableOfficer results; callers test for it before
// asking for a kingdom or a duel outcome.
constexpr int kNoPlayableOfficer = 46;

// Indexed by officer number, so the order is fixed: officer 33 has class 6 and officer 40 class 5.
// Read it through OfficerClass, which checks the range.
constexpr std::uint8_t kEventOfficerClass[kOfficerNumbers] = {
    2, 2, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 0,
    2, 0, 2, 0, 1, 4, 0, 0, 3, 6, 0, 3, 0, 0, 0, 0, 5, 2, 1, 0, 0, 2, 2, 0};
// Indexed by a sound number below 11, which callers check first. A variant is added to the entry:
// sound 4 with variant 1 gives 5, and sound 5 starts at 6.
constexpr std::uint8_t kGenericVoiceBase[11] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
constexpr int kProjectileKinds[4] = {16, 36, 35, 14};

// Part B messages are laid out as seven variants per voice set, so kLineVariants is the stride of
// a message number as well as a row length.
constexpr int kVoiceSets = 50, kLineVariants = 7;
// The rows the game's data is known to hold; the others come from game_tables.txt.
struct KnownTimes {
  int first, last;
  std::uint8_t ticks[kLineVariants];
};
// Ticks count two frames apiece. Row 0 must stay first, because GetStandardLineDueFrame also takes
// it as the fallback for voice sets found nowhere else.
constexpr KnownTimes kKnownLineTimes[] = {{0, 0, {25, 25, 28, 28, 40, 40, 25}},
                                          {1, 1, {23, 63, 30, 48, 30, 23, 40}},
                                          {40, 40, {140, 138, 125, 135, 40, 103, 80}},
                                          {44, 49, {25, 25, 25, 20, 30, 30, 20}}};

// Takes player, a 0 or 1 selector, strength and duration. Null means RequestPlayerRumble is used.
void (*g_rumbleSink)(int, int, int, int) = nullptr;

StageEventState& State() { return GetStageEventState(); }
// Handlers that test this still have to return the next command, or the list would stop advancing
// during a skip.
bool Skipping() { return (State().flags & kEventSkipping) != 0; }
Command Next(Command c) { return SkipEventCommands(c, 0); }
// Operand 2 of a branch is the number of commands to pass over: with 3, a failed test resumes at
// the fourth command after the branch.
Command Skip(Command c, bool skip) { return SkipEventCommands(c, skip ? EventOperand(c, 2) : 0); }
// Operands are unsigned, so negative script values need this reading: 65531 becomes -5.
int S16(Command c, int at) { return static_cast<std::int16_t>(EventOperand(c, at)); }
// The low word comes first: words 0xFFFE and 0xFFFF give -2. The high word is made unsigned before
// the shift so that no bit moves into an int's sign.
std::int32_t S32(Command c, int at) {
  return static_cast<std::int32_t>(EventOperand(c, at) | static_cast<std::uint32_t>(EventOperand(c, at + 2)) << 16);
}

// A point of the event script: x as stored, y and z negated, through the origin.
Vec4 EventPoint(float x, float y, float z) { return Vec4Transform(Vec4{x, -y, -z, 1}, State().origin); }

// The character of an active cast slot; null otherwise.
CharacterRecord* ActiveCharacter(int slot) {
  // The slot number is also the character number. GetEventCastSlot gives null outside 0..31, so a
  // bad slot in a script ends here as null.
  const EventCastSlot* s = GetEventCastSlot(slot);
  return s && (s->flags & kCastActive) ? GetCharacterRecord(slot) : nullptr;
}
// The character, or its mount when it rides.
CharacterRecord* Carrier(CharacterRecord* c) {
  if (c->mountLink == kNoMount) return c;
  CharacterRecord* m = GetCharacterRecord(c->mountLink);
  // A link that names no character record falls back to the rider, so callers get a usable pointer
  // for a non-null character.
  return m ? m : c;
}

// The -1 for an unknown officer equals no unsigned operand, so the class branches skip their
// block.
int OfficerClass(int officer) {
  return officer >= 0 && officer < kOfficerNumbers ? kEventOfficerClass[officer] : -1;
}

// --- dialogue
Command DialogueLine(Command c) {
  // Text and faces share the message number and have to be fetched with the same one. Operand 4 is
  // the cast slot that speaks.
  if (!Skipping()) {
    const int n = EventOperand(c, 2);
    ShowEventDialogueLine(GetEventMessageText(kEventPartA, n), GetEventMessageFaces(kEventPartA, n),
                          EventOperand(c, 4));
  }
  return Next(c);
}
// As DialogueLine, but the message is chosen by the first speaker's voice set together with the
// number, so one command serves different speakers.
Command VoiceSetDialogueLine(Command c) {
  if (!Skipping()) {
    const int n = EventOperand(c, 2), set = GetFirstSpeakerVoiceSet();
    ShowEventDialogueLine(GetEventVoiceSetMessageText(kEventPartA, set, n),
                          GetEventVoiceSetMessageFaces(kEventPartA, set, n), EventOperand(c, 4));
  }
  return Next(c);
}
// The part-B message of a standard line, -1 when its voice set has none.
int StandardLineMessage(int variant, int voiceSet) {
  // Variant 2 of voice set 40 is message 2 + 7 * 40 = 282.
  return voiceSet >= 0 && voiceSet < kVoiceSets ? variant + kLineVariants * voiceSet : -1;
}
// The due frame counts from frame 0 of the scene, while ScheduleLine is given the distance from
// now: with voice set 0 and variant 0 it is 50, so at frame 20 the line is scheduled 30 frames
// ahead.
Command ScheduleStandardLine(Command c) {
  if (!Skipping()) {
    int vs = 0;
    const int variant = SelectStandardLineVariant(EventOperand(c, 2), &vs);
    const int message = StandardLineMessage(variant, vs);
    if (message >= 0)
      ScheduleLine(EventOperand(c, 4), message, GetStandardLineDueFrame(vs, variant) - GetStageEventFrame());
  }
  return Next(c);
}
// Selector 3 makes this the first speaker's variant 3, placed 480 frames after its due frame. With
// voice set 0 that is 2 * 28 + 480 = 536, less the current frame.
Command ScheduleClosingLine(Command c) {
  if (!Skipping()) {
    int vs = 0;
    const int variant = SelectStandardLineVariant(3, &vs);
    const int message = StandardLineMessage(variant, vs);
    if (message >= 0)
      ScheduleLine(EventOperand(c, 2), message,
                   GetStandardLineDueFrame(vs, variant) - GetStageEventFrame() + 480);
  }
  return Next(c);
}
// Only the voice number is wanted here; the parsed text goes into a scratch buffer and is dropped.
int VoiceOfText(const char* text) {
  char buffer[kEventMessageBytes];
  return text ? ParseEventMessageText(text, buffer) : kNoEventVoice;
}

// --- origin, camera, light, fog
Command SetOriginCommand(Command c) {
  // Position and yaw are 32-bit operands. y, z and the yaw change sign, matching the negation in
  // EventPoint; the yaw is in degrees and is wrapped after conversion.
  SetEventOrigin(Vec4{static_cast<float>(S32(c, 4)), -static_cast<float>(S32(c, 8)),
                      -static_cast<float>(S32(c, 12)), 1},
                 WrapToHalfTurn(-static_cast<float>(S32(c, 16)) * kDegree));
  State().flags |= kEventReapplyArea;
  return Next(c);
}
// Derives the origin from the cell in bytes 6 and 7 of the scene request instead of from operands,
// so the same script can play at different places.
Command SetOriginAtCell(Command c) {
  float x = 0, z = 0;
  GetRequestCellPosition(State().request[6], State().request[7], &x, &z);
  Vec4 origin{};
  float yaw = 0;
  FindResultPoseSpot(x, z, &origin, &yaw);
  // The origin is a point, so w must be 1.
  origin.w = 1;
  SetEventOrigin(origin, yaw);
  State().flags |= kEventReapplyArea;
  return Next(c);
}
// Starts a track from frame 0. Only the pointer is kept, so the track data has to stay loaded
// while the camera runs.
void RunCamera(const std::uint8_t* track) {
  State().cameraTrack = track;
  State().cameraFrame = 0;
  State().flags |= kEventCameraRunning;
}
Command PlayCameraTrack(Command c) {
  RunCamera(GetEventCameraTrack(kEventPartA, EventOperand(c, 2)));
  return Next(c);
}
// Tracks that depend on the speaker come from part B, picked by officer number and mount class.
Command PlaySpeakerCameraTrack(Command c) {
  RunCamera(GetEventCameraTrack(kEventPartB, SelectOfficerTrack(EventOperand(c, 2), GetSecondSpeakerOfficerNo(),
                                                                GetSecondSpeakerMountClass())));
  return Next(c);
}
Command PlayFirstSpeakerCameraTrack(Command c) {
  RunCamera(GetEventCameraTrack(kEventPartB,
                                SelectOfficerTrack(3, GetFirstSpeakerOfficerNo(), GetFirstSpeakerMountClass())));
  return Next(c);
}
Command PauseCameraTrack(Command c) {
  // Track and frame are left alone, so ResumeCameraTrack goes on from the same place.
  State().flags &= ~kEventCameraRunning;
  return Next(c);
}
Command ResumeCameraTrack(Command c) {
  State().flags |= kEventCameraRunning;
  return Next(c);
}
Command AdvanceCameraTrack(Command c) {
  // Moves the frame even while the track is paused. The sum wraps at 16 bits.
  State().cameraFrame = static_cast<std::uint16_t>(State().cameraFrame + EventOperand(c, 2));
  return Next(c);
}
Command PlayLightTrack(Command c) {
  State().lightTrack = GetEventLightTrack(kEventPartA, EventOperand(c, 4));
  State().lightFrame = 0;
  return Next(c);
}
Command SetEventFog(Command c) {
  // The operands are stored in reverse: operand 4 goes to fog[0] and operand 2 to fog[1]. The flag
  // marks them as still to be applied.
  State().fog[0] = EventOperand(c, 4);
  State().fog[1] = EventOperand(c, 2);
  State().flags |= kEventFogPending;
  return Next(c);
}
// Fires from point a towards point b. The heading is 0 along +z. y grows downward, so -dy makes a
// higher target a positive pitch: dx 30, dz 40 and dy -50 give a level distance of 50 and a pitch
// of 45 degrees.
Command FireEventProjectile(Command c) {
  const int kind = EventOperand(c, 14);
  // Bounds the index into kProjectileKinds; other kinds fire nothing.
  if (kind < 4) {
    const Vec4 a = EventPoint(S16(c, 2), S16(c, 4), S16(c, 6));
    const Vec4 b = EventPoint(S16(c, 8), S16(c, 10), S16(c, 12));
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    LaunchEventProjectile(kProjectileKinds[kind], a, std::atan2(dx, dz),
                          std::atan2(-dy, std::sqrt(dx * dx + dz * dz)), EventOperand(c, 18), 0);
  }
  return Next(c);
}

// --- captions and controllers
Command ShowCaption(Command c) {
  if (!Skipping()) {
    if (const char* text = GetEventMessageText(kEventPartA, EventOperand(c, 2))) {
      char buffer[kEventMessageBytes];
      // The parse cuts off the voice mark after '@' so that it is not displayed. The voice number
      // itself is ignored, so a caption starts no voice.
      ParseEventMessageText(text, buffer);
      SetCaptionLine1(buffer);
    }
  }
  return Next(c);
}
// The caption is looked up by the second speaker's unit type and shown unparsed. Without an entry
// the current caption stays.
Command ShowSpeakerCaption(Command c) {
  if (!Skipping())
    if (const char* text = FindEventKeyedCaption(kEventPartA, GetSecondSpeakerUnitType())) SetCaptionLine1(text);
  return Next(c);
}
Command HideCaption(Command c) {
  HideCaptionLine1(false);
  return Next(c);
}
Command VibrateControllers(Command c) {
  // The scene flag is always set while commands run: testing it would silence every event
  // vibration, so only demo battles and the players' own option hold it back.
  if (Skipping() || (g_BattleFlags & BATTLE_DEMO)) return Next(c);
  const int duration = EventOperand(c, 2), strength = EventOperand(c, 6);
  const SaveOptions* options = GetSaveOptions();
  const int players = (g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 2 : 1;
  auto rumble = g_rumbleSink ? g_rumbleSink : RequestPlayerRumble;
  for (int p = 0; p < players; ++p) {
    // Only a value of 1 turns a player off, and the other player still rumbles. Without save
    // options nobody is held back.
    if (options && options->forceFeedbackOff[p] == 1) continue;
    // Strength 1 goes out as selector 0 with strength 1; other values go out as selector 1 with
    // the strength unchanged.
    if (strength == 1) {
      rumble(p, 0, 1, duration);
    } else {
      rumble(p, 1, strength, duration);
    }
  }
  return Next(c);
}

// --- effects
Command ScatterEffects(Command c) {
  ScatterEventEffects(c);
  return Next(c);
}
Command SparksBetween(Command c) {
  SpawnEventSparks(c);
  return Next(c);
}
Command FlashScreen(Command c) {
  StartEventScreenFlash(EventOperand(c, 2), EventOperand(c, 4), EventOperand(c, 6), EventOperand(c, 8));
  return Next(c);
}
Command AmbientDust(Command c) {
  StartEventAmbientDust(EventOperand(c, 2));
  return Next(c);
}
Command AnchoredEffect(Command c) {
  SpawnEventAnchoredEffect(c);
  return Next(c);
}
Command RepeatEffect(Command c) {
  StartRepeater(c);
  return Next(c);
}
Command BoneEffect(Command c) {
  SpawnEventBoneEffect(c);
  return Next(c);
}
Command SmokeBurst(Command c) {
  SpawnEventSmokeBurst(c);
  return Next(c);
}
// Operands are tens of units in stage space and are not turned by the origin, unlike EventPoint.
// The point is pushed along the line from the origin until it lies at the fog's far distance: with
// the origin at 0, operands 3, 0, -4 give (30, 0, 40), length 50, and a far distance of 1000 moves
// it to (600, 0, 800).
Command SetFlareSource(Command c) {
  const Mat4& o = State().origin;
  const Vec4 origin{o.m[3][0], o.m[3][1], o.m[3][2], 1};
  const float px = 10.0f * S16(c, 2) - origin.x, py = -10.0f * S16(c, 4) - origin.y,
              pz = -10.0f * S16(c, 6) - origin.z;
  const float length = std::sqrt(px * px + py * py + pz * pz);
  // A point on the origin itself has no direction; k = 0 avoids the division and leaves the flare
  // at the origin.
  const float far = GetViewFogFar(kEventView), k = length > 0 ? far / length : 0;
  g_SunPositions[kEventView] = Vec4{origin.x + px * k, origin.y + py * k, origin.z + pz * k, 1};
  return Next(c);
}
Command SetAreaEnvironment(Command c) {
  if (EventOperand(c, 4) != 0) {
    SetEventViewArea(EventOperand(c, 2));
  } else {
    ApplyEventViewArea(EventOperand(c, 2));
  }
  // Drops a pending reapply, including one raised by an earlier origin command. An origin command
  // that follows raises it again.
  State().flags &= ~kEventReapplyArea;
  return Next(c);
}
Command RequestAreaEnvironment(Command c) {
  State().flags |= kEventReapplyArea;
  return Next(c);
}

// --- control
Command JumpToList(Command c) {
  // Frame numbers in the new list count from 0 again. A wait frame kept from the old list would
  // refer to the old clock, so both are cleared together.
  State().frame = 0;
  State().waitUntil = 0;
  // The list start the label searches use stays that of the first list.
  return GetEventCommandList(kEventPartA, EventOperand(c, 2));
}
Command ShowAfterimage(Command c) {
  SetAfterimageEnd(EventOperand(c, 2));
  return Next(c);
}
Command TriggerGimmick(Command c) {
  TriggerGimmickGroup(EventOperand(c, 2));
  return Next(c);
}
// Links the slot to the player whose officer has the given unit type row. If both players match,
// player 1 wins because it is tested last; if none does, the old link stays.
Command LinkSlotToPlayer(Command c) {
  EventCastSlot* s = GetEventCastSlot(EventOperand(c, 2));
  if (s)
    for (int p = 0; p < 2; ++p)
      if (GetPlayerOfficerUnitTypeRow(p) == EventOperand(c, 4)) s->playerLink = static_cast<std::uint8_t>(p);
  return Next(c);
}

// --- the cast
Command SpawnEventUnit(Command c) {
  PlaceEventUnit(EventOperand(c, 2), EventOperand(c, 4), S16(c, 6), S16(c, 8), S16(c, 10));
  return Next(c);
}
// Speaker commands carry no unit type, so their position and yaw sit one operand earlier than in
// SpawnEventUnit.
void PlaceSpeaker(Command c, int unitType) {
  PlaceEventUnit(EventOperand(c, 2), unitType, S16(c, 4), S16(c, 6), S16(c, 8));
}
Command SpawnSecondSpeaker(Command c) {
  PlaceSpeaker(c, GetSecondSpeakerLeaderType());
  return Next(c);
}
Command SpawnFirstSpeaker(Command c) {
  PlaceSpeaker(c, GetFirstSpeakerLeaderType());
  return Next(c);
}
Command SpawnFirstSpeakerOnMount(Command c) {
  PlaceSpeaker(c, GetFirstSpeakerLeaderType());
  // Added after placing, with the slot's other flags kept.
  if (EventCastSlot* s = GetEventCastSlot(EventOperand(c, 2))) s->flags |= kCastDrawnByMount;
  return Next(c);
}
Command SetUnitMotion(Command c) {
  SetEventUnitMotion(EventOperand(c, 2), 66, EventOperand(c, 4), EventOperand(c, 6));
  return Next(c);
}
// The model type comes from the character's own unit type, so the slot must be active already;
// otherwise nothing happens.
Command SetUnitOwnMotion(Command c) {
  const int slot = EventOperand(c, 2);
  if (const CharacterRecord* ch = ActiveCharacter(slot))
    SetEventUnitMotion(slot, GetUnitTypeModelId(ch->unitTypeRow), EventOperand(c, 4), EventOperand(c, 6));
  return Next(c);
}
Command SetUnitPose(Command c) {
  SetEventUnitPose(EventOperand(c, 2), EventOperand(c, 4), EventOperand(c, 6));
  return Next(c);
}
Command SetUnitClosingPose(Command c) {
  // Selector 3 takes the pose from the first speaker's mount class.
  SetEventUnitPose(EventOperand(c, 2), 3, EventOperand(c, 4));
  return Next(c);
}
Command SetRideMotion(Command c) {
  SetEventRideMotion(EventOperand(c, 2), 66, EventOperand(c, 4), EventOperand(c, 6), EventOperand(c, 8));
  return Next(c);
}
Command SetRideMotionByKind(Command c) {
  // The kind is resolved here only to choose the model type, 56 for kinds 13 and 14 and 55 for the
  // rest. SetEventRideMotion gets the unresolved operand and resolves it again, so the two must
  // agree.
  const int slot = EventOperand(c, 2), kind = ResolveEventMountKind(slot, EventOperand(c, 8));
  SetEventRideMotion(slot, kind == 13 || kind == 14 ? 56 : 55, EventOperand(c, 4), EventOperand(c, 6),
                     EventOperand(c, 8));
  return Next(c);
}
// Needs only an existing slot, not an active one. Size is a percentage: 50 gives body extents 6,
// 4, 7. Speed is a single byte, so values above 255 lose their high part.
Command SetUnitSpeedAndSize(Command c) {
  const int slot = EventOperand(c, 2);
  EventCastSlot* s = GetEventCastSlot(slot);
  if (!s) return Next(c);
  s->speed = c[6];
  if (CharacterRecord* ch = GetCharacterRecord(slot)) {
    const float size = EventOperand(c, 4) * 0.01f;
    SetCharacterBodyExtents(ch, size * 12, size * 8, size * 14);
  }
  return Next(c);
}
Command SetUnitItemsByAppearance(Command c) {
  SetEventItemsByAppearance(EventOperand(c, 2), EventOperand(c, 4));
  return Next(c);
}
Command SetUnitItemsOfSecondSpeaker(Command c) {
  SetEventItemsOfSecondSpeaker(EventOperand(c, 2));
  return Next(c);
}
Command SetUnitItemsOfFirstSpeaker(Command c) {
  SetEventItemsOfFirstSpeaker(EventOperand(c, 2));
  return Next(c);
}
Command SetUnitItems(Command c) {
  // The second item's kind comes before the first item's in the command.
  const int slot = EventOperand(c, 2), k2 = EventOperand(c, 4), k1 = EventOperand(c, 6);
  if (!GetEventCastSlot(slot)) return Next(c);
  // A scene has one held object, so kind 7 in either hand wins over kind 8: kinds 7 and 8 together
  // look for a part of type 56 only.
  const int held = k1 == 7 || k2 == 7 ? 56 : k1 == 8 || k2 == 8 ? 38 : -1;
  SetEventItemsByKind(slot, k1, k2, held < 0 ? nullptr : FindStagePropPartOfType(held));
  // Kinds 3 and 4 give items 202 and 203. Only the first hand glows, and the item has to be set
  // before its glow starts.
  if (k1 == 3 || k1 == 4) StartEventHandGlow(slot);
  return Next(c);
}
Command RemoveUnit(Command c) {
  RemoveEventUnit(EventOperand(c, 2));
  return Next(c);
}
Command TurnEventUnit(Command c) {
  if (CharacterRecord* ch = ActiveCharacter(EventOperand(c, 2))) {
    // A rider is turned through its mount. Script degrees run opposite to the stored yaw: from 0,
    // an operand of 90 gives minus a quarter turn.
    float& yaw = Carrier(ch)->root.rotation[1];
    yaw = WrapToHalfTurn(yaw - S16(c, 4) * kDegree);
  }
  return Next(c);
}
// Shifts the unit from where it stands rather than to a fixed place: operands 100 and 50 add 100
// to x and take 50 from z. The offset is not turned by the origin, and for a rider the mount
// moves.
Command MoveEventUnitHome(Command c) {
  if (CharacterRecord* ch = ActiveCharacter(EventOperand(c, 2))) {
    float* t = Carrier(ch)->root.translation;
    t[0] += S16(c, 4);
    t[2] -= S16(c, 6);
    t[3] += 1.0f;
  }
  return Next(c);
}
// With a = 30, s = -5 and c = 40 and an unturned origin, the unit heads along atan2(30, -40) for a
// distance of 50 at speed 5. The sign of the speed is dropped, so direction comes from the offset
// alone.
Command WalkEventUnit(Command c) {
  const int slot = EventOperand(c, 2);
  if (ActiveCharacter(slot)) {
    const float a = S16(c, 6), s = S16(c, 8), cz = S16(c, 10);
    // (a, c) is an offset in origin space like every point of a command: the origin's turn
    // applies, as it does to a placed unit's facing.
    const float heading = WrapToHalfTurn(std::atan2(a, -cz) + State().originYaw);
    SetCharacterWalk(slot, heading, std::sqrt(a * a + cz * cz), std::fabs(s));
  }
  return Next(c);
}
Command SetUnitFace(Command c) {
  const int slot = EventOperand(c, 2);
  if (ActiveCharacter(slot)) SetUnitFaceMotion(slot, EventOperand(c, 4), EventOperand(c, 6));
  return Next(c);
}

// --- sound
int SoundBankOfKind(int kind) { return kind == 0 ? 3 : kind == 1 ? 5 : kind == 2 ? 7 : -1; }
// Bank 7 plays at note 60 whatever the command says; in the other banks a note of 2 gives 60.
int NoteOf(int bank, int note) { return bank == 7 ? 60 : note + 58; }
// The first speaker's voice bank depends on which player speaks: 10 for player 0, otherwise 15.
int SpeakerVoiceBank() { return GetFirstSpeakerPlayer() == 0 ? 10 : 15; }

Command PlayEventSound(Command c) {
  // Sound kinds above 2 map to bank -1 and play nothing.
  const int bank = SoundBankOfKind(EventOperand(c, 4));
  if (!Skipping() && bank >= 0) PlayScriptSound(bank, EventOperand(c, 6), c[8], c[10], NoteOf(bank, c[12]));
  return Next(c);
}
Command PlayEventSoundAtUnit(Command c) {
  RunEventSoundAtUnit(c);
  return Next(c);
}
Command RepeatEventSound(Command c) {
  if (!Skipping()) StartSoundRepeater(c);
  return Next(c);
}
Command StartAmbientSound(Command c) {
  const int channel = EventOperand(c, 2);
  // The limit also protects the mask below, which has one bit for a channel.
  if (Skipping() || channel >= kEventAmbientChannels) return Next(c);
  // Starts at volume 0 and leaves the rise to the fade set next. The tag is the channel plus one,
  // so channel 0 has tag 1.
  PlayTaggedSound(7, EventOperand(c, 4), channel + 1, ConvertVolumeToMillibels(0), 0);
  SetAmbientChannelFade(channel, 0, EventOperand(c, 6), EventOperand(c, 8));
  State().soundFadeMask |= static_cast<std::uint8_t>(1u << channel);
  return Next(c);
}
Command FadeAmbientSound(Command c) {
  if (!Skipping())
    SetAmbientChannelFade(EventOperand(c, 2), EventOperand(c, 4), EventOperand(c, 6), EventOperand(c, 8));
  return Next(c);
}
Command PlayEventVoice(Command c) {
  if (Skipping()) return Next(c);
  // Sound, volume and the bytes after them are read as single bytes, while mode and set are full
  // operands.
  const int mode = EventOperand(c, 4), set = EventOperand(c, 6), sound = c[8], volume = c[10];
  // A nonzero mode uses the first speaker's own bank. Otherwise sets below 50 use bank 11, and
  // higher sets use the generic bank 6, where sound 5 with variant 2 becomes 6 + 2 = 8. Generic
  // sounds from 11 on are silent.
  if (mode != 0) {
    PlayScriptSound(SpeakerVoiceBank(), set, volume, c[12], sound);
  } else if (set < 50) {
    PlayScriptSound(11, set, volume, c[12], sound);
  } else if (sound < 11) {
    PlayScriptSound(6, set, volume, c[12], kGenericVoiceBase[sound] + c[14]);
  }
  return Next(c);
}
// Chooses the voice as PlayEventVoice does but plays it at a unit's centre. The layout differs:
// the variant is byte 10 and the slot operand 12. With a nonzero mode the set is ignored.
Command PlayEventVoiceAtUnit(Command c) {
  const CharacterRecord* ch = ActiveCharacter(EventOperand(c, 12));
  if (Skipping() || !ch) return Next(c);
  const int mode = EventOperand(c, 4), set = EventOperand(c, 6), sound = EventOperand(c, 8);
  const Vec4 at = ch->centre;
  if (mode != 0) {
    PlayBankSoundAt(&at, SpeakerVoiceBank(), sound, 0, 0);
  } else if (set < 50) {
    PlayOfficerVoiceAt(set, sound, &at);
  } else if (sound < 11) {
    PlayOfficerVoiceVariantAt(set, kGenericVoiceBase[sound] + c[10], &at);
  }
  return Next(c);
}
Command FadeBgm(Command c) {
  if (!Skipping()) StartBgmFade(EventOperand(c, 4), EventOperand(c, 6));
  return Next(c);
}
Command FadeIn(Command c) {
  if (Skipping()) return Next(c);
  StartScreenFade(0, EventOperand(c, 4), EventOperand(c, 2) == 1 ? 1 : 0);
  State().fadeState = kFadingIn;
  return Next(c);
}
Command FadeOut(Command c) {
  if (Skipping()) return Next(c);
  // This form ends the scene through SkipStageEvent and starts no fade, so fadeState is left as it
  // was.
  if (EventOperand(c, 6) == 1) {
    SkipStageEvent();
    return Next(c);
  }
  StartScreenFade(1, EventOperand(c, 4), EventOperand(c, 2) == 1 ? 1 : 0);
  State().fadeState = kFadingOut;
  return Next(c);
}

// --- branches: each skips its n commands unless its test holds
Command IfEventFlag(Command c) { return Skip(c, !((State().flagWord >> (c[4] & 31)) & 1)); }
bool InList(Command c, int value) {
  const int count = EventOperand(c, 4);
  // The second condition keeps the reads inside the command when the count is larger than the
  // values it can hold. An empty list matches nothing, so its branch skips.
  for (int i = 0; i < count && 6 + 2 * i + 2 <= static_cast<int>(kEventCommandBytes); ++i)
    if (EventOperand(c, 6 + 2 * i) == value) return true;
  return false;
}
Command IfSecondSpeakerType(Command c) { return Skip(c, !InList(c, GetSecondSpeakerUnitType())); }
Command IfFirstSpeakerType(Command c) { return Skip(c, !InList(c, GetFirstSpeakerUnitType())); }
Command IfSecondSpeakerWeapon(Command c) { return Skip(c, !InList(c, GetSecondSpeakerWeapon())); }
// Returns true when the block is to be skipped. Test 0 wants mount class 1, test 1 wants class 2,
// test 2 wants a class other than 0, and further values let the block run.
bool MountSkips(int m, int mountClass) {
  switch (m) {
    case 0: return mountClass != 1;
    case 1: return mountClass != 2;
    case 2: return mountClass == 0;
    default: return false;
  }
}
Command IfSecondSpeakerMount(Command c) {
  return Skip(c, MountSkips(EventOperand(c, 4), GetSecondSpeakerMountClass()));
}
Command IfFirstSpeakerMount(Command c) {
  return Skip(c, MountSkips(EventOperand(c, 4), GetFirstSpeakerMountClass()));
}
Command IfSecondSpeakerClass(Command c) {
  return Skip(c, OfficerClass(GetSecondSpeakerOfficerNo()) != EventOperand(c, 4));
}
Command IfFirstSpeakerClass(Command c) {
  return Skip(c, OfficerClass(GetFirstSpeakerOfficerNo()) != EventOperand(c, 4));
}
Command IfSecondSpeakerKingdom(Command c) {
  const int officer = GetSecondSpeakerTableOfficer();
  // Without a table officer the block is skipped whatever kingdom is asked for, and
  // GetOfficerKingdom is not called.
  return Skip(c, officer == kNoPlayableOfficer || GetOfficerKingdom(officer) != EventOperand(c, 4));
}
Command IfStage(Command c) { return Skip(c, GetCurrentStageId() != EventOperand(c, 4)); }
Command IfSecondSpeakerWeaponGroup(Command c) {
  const int w = GetUnitTypeWeapon(GetSecondSpeakerLeaderType());
  const bool in = w == 9 || w == 13 || w == 30 || w == 36 || w == 37 || w == 38 || w == 41 || w == 43;
  // Operand 4 turns the test round: with weapon 30, which is in the group, 1 runs the block and 0
  // skips it.
  return Skip(c, EventOperand(c, 4) != 0 ? !in : in);
}
Command SkipCommands(Command c) { return Skip(c, true); }
Command WaitUntilFrame(Command c) {
  // Only records the frame; the handler itself does not wait and returns the next command at once.
  SetEventWaitFrame(EventOperand(c, 2));
  return Next(c);
}
Command SetFlag(Command c) {
  // The mask keeps the shift within the 32 flags, so flag 33 is flag 1. ClearFlag and IfEventFlag
  // use the same mask and must keep doing so.
  State().flagWord |= 1u << (c[2] & 31);
  return Next(c);
}
Command ClearFlag(Command c) {
  State().flagWord &= ~(1u << (c[2] & 31));
  return Next(c);
}
// Fills opcodes 17, 22, 44 and 82, so a list that holds them carries on.
Command Nothing(Command c) { return Next(c); }

// The position is the opcode, so entries can't be moved or removed. LookUpEventVoice relies on 13
// to 16 being the dialogue commands, and 24 and 27 share one handler.
constexpr EventCommandHandler kCommands[kEventCommandCount] = {
    SetFlag, ClearFlag, SetOriginCommand, SetOriginAtCell, PlayCameraTrack, PlaySpeakerCameraTrack,
    PlayFirstSpeakerCameraTrack, PauseCameraTrack, ResumeCameraTrack, AdvanceCameraTrack,
    PlayLightTrack, SetEventFog, FireEventProjectile, DialogueLine, VoiceSetDialogueLine,
    ScheduleStandardLine, ScheduleClosingLine, Nothing, ShowCaption, ShowSpeakerCaption,
    HideCaption, VibrateControllers, Nothing, ScatterEffects, RepeatEffect, BoneEffect,
    SparksBetween, RepeatEffect, FlashScreen, AmbientDust, SmokeBurst, AnchoredEffect,
    SetFlareSource, SetAreaEnvironment, RequestAreaEnvironment, JumpToList, ShowAfterimage,
    TriggerGimmick, LinkSlotToPlayer, SpawnEventUnit, SpawnSecondSpeaker, SpawnFirstSpeaker,
    SpawnFirstSpeakerOnMount, SetUnitMotion, Nothing, SetUnitOwnMotion, SetUnitPose,
    SetUnitClosingPose, SetRideMotion, SetRideMotionByKind, SetUnitSpeedAndSize,
    SetUnitItemsByAppearance, SetUnitItemsOfSecondSpeaker, SetUnitItemsOfFirstSpeaker,
    SetUnitItems, RemoveUnit, TurnEventUnit, MoveEventUnitHome, WalkEventUnit, SetUnitFace,
    PlayEventSound, PlayEventSoundAtUnit, RepeatEventSound, StartAmbientSound, FadeAmbientSound,
    PlayEventVoice, PlayEventVoiceAtUnit, FadeBgm, FadeIn, FadeOut, IfEventFlag,
    IfSecondSpeakerType, IfFirstSpeakerType, IfSecondSpeakerWeapon, IfSecondSpeakerMount,
    IfFirstSpeakerMount, IfSecondSpeakerClass, IfFirstSpeakerClass, IfSecondSpeakerKingdom,
    IfStage, IfSecondSpeakerWeaponGroup, SkipCommands, Nothing, WaitUntilFrame};

// Repeats the choice ScheduleStandardLine makes, without scheduling anything, to learn which voice
// the line will use.
int StandardLineVoice(int selector) {
  int vs = 0;
  const int message = StandardLineMessage(SelectStandardLineVariant(selector, &vs), vs);
  return message < 0 ? kNoEventVoice : VoiceOfText(GetEventMessageText(kEventPartB, message));
}

}  // namespace

// Null for an opcode outside the table, so callers with unchecked data have to test the result.
EventCommandHandler GetEventCommandHandler(int opcode) {
  return opcode >= 0 && opcode < kEventCommandCount ? kCommands[opcode] : nullptr;
}

// Finds a dialogue command's voice without running it. The cases must follow the handlers of
// opcodes 13 to 16, or the voice found would differ from the one played. The result depends on the
// current speakers and, for standard lines, on duel outcomes.
int LookUpEventVoice(int dialogueOpcode, const std::uint8_t* c) {
  if (!CheckEventCommand(c)) return kNoEventVoice;
  switch (dialogueOpcode) {
    case 13: return VoiceOfText(GetEventMessageText(kEventPartA, EventOperand(c, 2)));
    case 14:
      return VoiceOfText(GetEventVoiceSetMessageText(kEventPartA, GetFirstSpeakerVoiceSet(), EventOperand(c, 2)));
    case 15: return StandardLineVoice(EventOperand(c, 2));
    case 16: return StandardLineVoice(3);
    default: return kNoEventVoice;
  }
}

// Copies the text up to the first '@' and returns the number after it: "Hello@123" gives "Hello"
// and 123. Null or overlong text leaves an empty string and no voice.
int ParseEventMessageText(const char* text, char out[kEventMessageBytes]) {
  out[0] = '\0';
  if (!text) return kNoEventVoice;
  // Looks one byte past the limit at most, enough to tell a text that just fits from one that is
  // too long.
  const std::size_t length = strnlen(text, kEventMessageMaxText + 1);
  if (length > static_cast<std::size_t>(kEventMessageMaxText)) {
    DebugLog("メッセージサイズオーバー\n%s\n", text);
    // Voice 0 would start a line that belongs to no text.
    return kNoEventVoice;
  }
  std::memcpy(out, text, length + 1);
  for (std::size_t i = 0; i < length;) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    // These are Shift-JIS lead bytes. The second byte of such a character can equal '@', so both
    // are stepped over; a lead byte at the very end just ends the loop.
    if ((b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      i += 2;
    } else if (b == '@') {
      out[i] = '\0';
      return std::atoi(out + i + 1);
    } else {
      ++i;
    }
  }
  return kNoEventVoice;
}

// Picks which of the seven variants is spoken and stores the speaker's voice set: the first
// speaker's for selector 3, the second speaker's for the rest.
int SelectStandardLineVariant(int selector, int* voiceSet) {
  *voiceSet = selector == 3 ? GetFirstSpeakerVoiceSet() : GetSecondSpeakerVoiceSet();
  switch (selector) {
    case 0: {
      const int officer = GetSecondSpeakerTableOfficer();
      if (officer == kNoPlayableOfficer) return 0;
      const int outcome = GetLastDuelOutcome(GetFirstSpeakerPlayerOfficer(), officer);
      // Outcomes 0 and 2 of the last duel between the two officers select variant 1, outcomes 1
      // and 3 variant 2, and other results the plain variant 0.
      return outcome == 0 || outcome == 2 ? 1 : outcome == 1 || outcome == 3 ? 2 : 0;
    }
    case 1: {
      const int type = GetSecondSpeakerUnitType();
      // One duel against this unit type with outcome 0 or 2 is enough for variant 5, whatever the
      // other duels hold.
      for (const BattleSession::Duel& d : GetBattleSession().duels)
        if (d.officer == type && (d.outcome == 0 || d.outcome == 2)) return 5;
      return 4;
    }
    case 2: return 6;
    case 3: return 3;
    default: return 0;
  }
}

// Returns frames, twice the stored ticks: voice set 45 with variant 4 falls in the row 44..49 and
// gives 2 * 30 = 60. Known rows win over the game table, and arguments out of range give 0.
int GetStandardLineDueFrame(int voiceSet, int variant) {
  if (voiceSet < 0 || voiceSet >= kVoiceSets || variant < 0 || variant >= kLineVariants) return 0;
  for (const KnownTimes& k : kKnownLineTimes)
    if (voiceSet >= k.first && voiceSet <= k.last) return 2 * k.ticks[variant];
  // Rows of game_tables.txt: voice set, then the seven variants' ticks; row 0's otherwise.
  const std::size_t rows = GetGameTableRowCount("standard_line_times");
  for (std::size_t r = 0; r < rows; ++r)
    if (GetGameTableInt("standard_line_times", r, 0, -1) == voiceSet)
      return 2 * static_cast<int>(GetGameTableInt("standard_line_times", r, 1 + variant,
                                                  kKnownLineTimes[0].ticks[variant]));
  return 2 * kKnownLineTimes[0].ticks[variant];
}

// Shows a line at once. The text is parsed first because the caption needs it without its voice
// mark and the later steps need the voice number. Null text changes nothing, not even the line
// count.
void ShowEventDialogueLine(const char* text, const std::uint8_t* faceRecord, int slot) {
  if (!text) return;
  char buffer[kEventMessageBytes];
  const int voice = ParseEventMessageText(text, buffer);
  SetCaptionLine2(buffer);
  StartTalkFaces(slot, faceRecord);
  SetEventLineVoice(voice);
  // If the new voice can't start, the running one is stopped so that it doesn't go on under the
  // new caption. A line without a voice leaves the running voice alone.
  if (voice != kNoEventVoice && !StartVoiceMessage(voice)) GetScenarioSound().stopVoice();
  // The search starts one frame later so that it looks past the line being shown.
  PreloadNextEventVoice(GetStageEventFrame() + 1);
  // Counts lines shown, with or without a voice.
  ++State().voicedLines;
}

void RunEventScatter(const std::uint8_t* command) { ScatterEventEffects(command); }
void RunEventBoneEffect(const std::uint8_t* command) { SpawnEventBoneEffect(command); }

// Also the body of opcode 61. The slot is operand 10 and the note byte 8; a skipped scene, an
// unknown sound kind or an inactive slot plays nothing.
void RunEventSoundAtUnit(const std::uint8_t* c) {
  const int bank = SoundBankOfKind(EventOperand(c, 4));
  const CharacterRecord* ch = ActiveCharacter(EventOperand(c, 10));
  if (Skipping() || bank < 0 || !ch) return;
  const Vec4 at = ch->centre;
  PlayBankSoundAtNote(bank, EventOperand(c, 6), NoteOf(bank, c[8]), &at);
}

// Passing null brings back RequestPlayerRumble.
void SetEventRumbleSink(void (*sink)(int, int, int, int)) { g_rumbleSink = sink; }
