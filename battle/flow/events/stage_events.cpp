/*
 * Plays the stage's scripted events one at a time from the command lists of the loaded event file.
 * A request either starts at once through StartStageEvent or waits in the ring, and
 * UpdateStageEvent, called each battle tick, enters the scene, runs commands, camera, light and
 * cast, then closes the scene or goes on to the next request. The code shares g_state for the
 * running event and g_queue, whose count includes that event, so zero means idle. Skipped lists
 * are still walked, so that the commands that must take effect do. The event file has to be loaded
 * before requests are taken.
 */
#include "battle/flow/events/stage_events.h"

#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_commands.h"
#include "battle/flow/events/event_motion_sets.h"
#include "battle/flow/events/event_timers.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/event_key_tracks.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/duel.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "core/angles.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "effects/core/screen_fade.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"
#include "render/sun_table.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "save/save_options.h"

namespace {

// Replaced whole whenever an event starts; only the origin and its yaw carry over.
StageEventState g_state;
StageEventQueue g_queue;
StageEventRequestHook g_requestHook = nullptr;
int g_stage = -1;
// Filled by EnterStageEventScene and put back by LeaveStageEventScene, so the values mean
// something only between the two.
Vec4 g_savedLightDirection[3];
Vec4 g_savedLightColour[3];

constexpr int kEventCamera = 4;
// Indexed by map id; bit n set means that part A list n plays even with the skip option on. Map 0
// has 10, bits 1 and 3, so lists 1 and 3 always play, which are requests 4 and 6.
constexpr std::uint16_t kAlwaysPlayMasks[52] = {
    10, 0, 2, 8, 0, 0, 6, 0, 0, 14, 0, 0, 6, 18, 2, 14, 0, 6, 0, 6, 0, 0, 0, 0, 0, 6,
    20, 0, 4, 6, 2, 0, 4, 4736, 8, 4, 4, 0, 2, 8, 0, 8, 0, 124, 0, 8, 8, 226, 4, 12, 0, 0};

bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
int PlayerCount() { return SplitScreen() ? 2 : 1; }
// These commands decide which commands follow, so the skipping walk and the label search run them
// instead of passing over them.
bool IsControlCommand(int op) { return op >= kEventOpcodeSkipIf && op <= kEventOpcodeSkipIfLast; }

const std::uint8_t* RunHandler(int op, const std::uint8_t* command) {
  // A handler returns the command to go on with. An opcode without a handler is stepped over, so
  // it does not stop the list.
  EventCommandHandler h = GetEventCommandHandler(op);
  return h ? h(command) : SkipEventCommands(command, 0);
}

void StartStageEvent(const std::uint8_t* request, int fade);

void StartNextStageEvent() {
  std::uint8_t request[kEventRequestBytes];
  std::memcpy(request, g_queue.slots[g_queue.read], kEventRequestBytes);
  // Only the read position moves. The count stays as it is, because the request changes from
  // waiting to running and the count covers both.
  g_queue.read = static_cast<std::uint8_t>((g_queue.read + 1) % kEventQueueSlots);
  StartStageEvent(request, 0);
}

void StartStageEvent(const std::uint8_t* request, int fade) {
  // The origin outlives the reset, so an event that sets none plays where the last one did.
  const Mat4 origin = g_state.origin;
  const float originYaw = g_state.originYaw;
  g_state = StageEventState{};
  g_state.origin = origin;
  g_state.originYaw = originYaw;
  std::memcpy(g_state.request, request, kEventRequestBytes);
  g_state.fadeState = kFadingIn;
  const int number = request[0];
  // Numbers 0 to 2 pick a list of part B, and 3 upwards pick list number - 3 of part A: request 5
  // is list 2. As request[0] is then overwritten with the list, only kEventSystem tells the two
  // parts apart later.
  if (number >= 3) {
    const int list = number - 3;
    g_state.request[0] = static_cast<std::uint8_t>(list);
    g_state.listStart = g_state.command = GetEventCommandList(kEventPartA, list);
    // The mask covers 16 lists, so later ones never count as always playing. With mask 10, list 3
    // gives 10 >> 3 = 1 and plays, while list 2 gives 10 >> 2 = 2, whose low bit is 0, and can be
    // skipped.
    const bool alwaysPlays = list < 16 && ((GetEventAlwaysPlayMask(GetCurrentMapId()) >> list) & 1);
    if (GetEventSkipOption() == 1 && !alwaysPlays) {
      RunEventCommandsSkipping(g_state.command);
      // The event never reaches EndStageEvent, so it leaves the count here. Each skipped event
      // lowers the count before the next one starts, which bounds the recursion by the number
      // waiting.
      --g_queue.count;
      if (list == 0) StartScreenWipe(0, 20, 0);
      // Requests still waiting start now, after list 0 as well: left waiting, the skipped list
      // would be entered and played whole on the next tick.
      if (g_queue.count > 0) StartNextStageEvent();
      return;
    }
  } else {
    g_state.flags = number == 0 ? kEventSystem | kEventDuel : kEventSystem;
    g_state.listStart = g_state.command = GetEventCommandList(kEventPartB, number);
  }
  // With a fade the scene flag is not raised here: the wait flag is set for the next flag update
  // while the screen closes. Without one the scene flag holds from this moment.
  if (fade) {
    g_BattleFlagsSetNext |= BATTLE_EVENT_FADE_WAIT;
    PlayBank8Sound(34);
    StartScreenWipe(1, 30, 0);
  } else {
    g_BattleFlags |= BATTLE_EVENT_SCENE;
  }
  PreloadNextEventVoice(0);
}

void StopEventSounds() {
  for (int slot = 0; slot < 4; ++slot)
    if (g_state.soundFadeMask & (1u << slot)) FadeOutAmbientChannel(slot);
  if (IsVoiceMessagePlaying()) StartVoiceFadeOut();
  const int groups = SplitScreen() ? 16 : 12;
  // Groups 1 and 7 are left out here; LeaveStageEventScene stops group 1.
  for (int g = 0; g < groups; ++g)
    if (g != 1 && g != 7) StopSoundBankGroup(g);
}

void CheckStageEventSkip() {
  if (g_BattleFlags & BATTLE_DEMO) return;
  // Once skipping, buttons are no longer read. When the fade is done the phase changes here, ahead
  // of the switch in UpdateStageEvent, so the event closes in the same tick.
  if (g_state.flags & kEventSkipping) {
    if (IsScreenFadeDone()) {
      g_state.flags |= kEventEnded;
      g_state.phase = kEventEnding;
    }
    return;
  }
  std::uint32_t buttons = 0x10;
  // The second player's buttons sit 16 bits above the first's: 0x10 becomes 0x100000. Only the
  // challenged player may skip a duel challenge, while either player may skip other events.
  if (SplitScreen()) buttons = g_state.request[0] == 0 && (g_state.flags & kEventSystem)
                                   ? (GetDuelPlayer() == 1 ? 0x100000u : 0x10u)
                                   : 0x100010u;
  if (g_InputPressed & buttons) SkipStageEvent();
}

void UpdateDuelChallengePrompt() {
  if (!(g_state.flags & kEventDuel) || (g_state.flags & kEventSkipping)) return;
  const int player = GetDuelPlayer();
  // Tested before the time limit, so an accepted challenge is not skipped at frame 450 but plays
  // to its end.
  if (g_state.flags & kEventDuelAccepted) {
    ShowEventPrompt(false, player, 0, 0);
    return;
  }
  // No answer counts as a refusal: the event is skipped without kEventDuelAccepted, and
  // EndStageEvent posts the duel outcome instead of starting the duel.
  if (g_state.frame >= 450) {
    SkipStageEvent();
    return;
  }
  if (g_state.frame < 50) {
    HideEventPrompt();
    return;
  }
  // Shown from frame 50 to 449, with the time left out of 400: frame 50 gives 400 and frame 449
  // gives 1.
  ShowEventPrompt(true, player, 400, 450 - g_state.frame);
  if (g_InputPressed & (player == 1 ? 0x2000000u : 0x200u)) {
    g_state.flags |= kEventDuelAccepted;
    PlaySystemSound(5);
  }
}

// The scenario's event area: the fighters standing in it fall, its mounts are cleared away
// (the reserved ones to the cell of the region holding the area's far corner), and the request
// is forgotten.
void TakeEventAreaRequest() {
  if (!IsEventAreaRequestSet()) return;
  // Copied out first, because the request is cleared before its corners are used.
  std::uint8_t a[4];
  std::memcpy(a, GetEventAreaRequest(), 4);
  ClearEventAreaRequest();
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    CharacterBrain* b = GetCharacterBrain(i);
    if (!c || !b || c->selfIndex == kFreeCharacterSlot) continue;
    // Positions become cells of 1000 units, so x = 12500 lies in cell 12. The area bytes are low
    // x, low z, high x, high z, and both ends belong to the area.
    const int x = SaturatingTrunc<int>(c->centre.x * 0.001f), z = SaturatingTrunc<int>(c->centre.z * 0.001f);
    if (x >= a[0] && x <= a[2] && z >= a[1] && z <= a[3]) HandleCharacterDefeat(nullptr, b);
  }
  float cx = 0, cz = 0;
  GetRequestCellPosition(a[2], a[3], &cx, &cz);
  Vec4 origin{};
  float yaw = 0;
  FindResultPoseSpot(cx, cz, &origin, &yaw);
  ClearMountsInArea(a[0], a[1], a[2], a[3], SaturatingTrunc<int>(origin.x * 0.001f),
                    SaturatingTrunc<int>(origin.z * 0.001f));
}

// Switches the battle over to the event's own vehicles, projectiles and characters.
// LeaveStageEventScene must follow to switch them back; draw records are released first in both
// directions.
void EnterStageEventScene() {
  SetDuelPendingFlag(0);
  TakeEventAreaRequest();
  ReleaseAllUnitDrawRecords();
  SelectEventVehicleTable(true);
  UseEventProjectilePool();
  ResetUnitModelLimits();
  UseEventCharacterTable(true);
  const int groups = SplitScreen() ? 16 : 12;
  for (int g = 0; g < groups; ++g)
    if (g != 7 && g != 8) StopSoundBankGroup(g);
  SetViewFogFar(kEventCamera, 8000);
  SetViewFogNear(kEventCamera, 7000);
  for (int i = 0; i < 3; ++i) {
    GetLightDirection(i, &g_savedLightDirection[i]);
    GetLightColour(i, &g_savedLightColour[i]);
  }
  SetSunPositionFromMap(kEventCamera);
  SetLetterbox(true);
  ResetEventTimers();
  StartBgmFade(60, 30);
}

void LeaveStageEventScene() {
  ReleaseAllUnitDrawRecords();
  ApplyUnitModelLimits();
  UseEventCharacterTable(false);
  UseBattleProjectilePool();
  SelectEventVehicleTable(false);
  RestartValdoChargeSounds();
  RestorePlayerViews();
  // The light table keeps colours scaled by 1/256; SetLightColour takes them unscaled.
  for (int i = 0; i < 3; ++i) {
    const Vec4& c = g_savedLightColour[i];
    SetLightDirection(i, g_savedLightDirection[i]);
    SetLightColour(i, Vec4{c.x * 256, c.y * 256, c.z * 256, c.w * 256});
  }
  SetLetterbox(false);
  HideCaptionLine2(true);
  HideCaptionLine1(true);
  HideEventPrompt();
  StopSoundBankGroup(5);
  StopSoundBankGroup(1);
  for (int slot = 0; slot < 4; ++slot)
    if (g_state.soundFadeMask & (1u << slot)) StopTaggedSound(7, slot + 1);
  RestoreStageBgm();
}

void EndAsSkipped(const char* why) {
  // Only the flag is set here. CheckStageEventSkip ends the event on a later tick, once no fade is
  // running, and EndStageEvent walks the commands that are left.
  DebugLog("stage event %d ends skipped: %s\n", g_state.request[0], why);
  g_state.flags |= kEventSkipping;
}

void StepEventCommands() {
  int budget = kEventCommandsPerTick;
  // waitUntil is a frame of the event, not a length. After SetEventWaitFrame(60) no command runs
  // up to frame 59, and the list goes on at frame 60.
  while (g_state.frame >= g_state.waitUntil) {
    const int op = GetEventOpcode(g_state.command);
    if (op == kEventListEnd) {
      g_state.flags |= kEventEnded;
      g_state.phase = kEventEnding;
      return;
    }
    if (op > kEventLastOpcode) {
      EndAsSkipped("no such command");
      return;
    }
    // Without this limit a list that loops without waiting would hang the tick. Exactly
    // kEventCommandsPerTick commands may run; the next one ends the event.
    if (budget-- == 0) {
      EndAsSkipped("the list never waits");
      return;
    }
    g_state.command = RunHandler(op, g_state.command);
    // A handler may itself have asked for the skip, and the commands after it then belong to the
    // skipping walk.
    if (g_state.flags & kEventSkipping) return;
  }
}

void RunStageEventFrame() {
  // Commands come first, so that a camera or light track they choose is already applied in this
  // frame.
  StepEventCommands();
  ApplyEventCameraTrack();
  ApplyCameraViewport(kEventCamera);
  ApplyEventLightTrack();
  UpdateEventCast();
  UpdateEventTimers();
  // Done after the camera track, because the area is looked up from the eye position of this
  // frame.
  if (g_state.flags & kEventReapplyArea) {
    Vec4 eye{};
    GetCameraEye(kEventCamera, &eye);
    ApplyAreaEnvironmentAt(kEventCamera, eye);
    g_state.flags &= ~kEventReapplyArea;
  }
  // Applied after the camera track has written its fog values, and once for each time the flag is
  // raised.
  if (g_state.flags & kEventFogPending) {
    SetEventViewFogFar(g_state.fog[0]);
    SetEventViewFogNear(g_state.fog[1]);
    g_state.flags &= ~kEventFogPending;
  }
  ++g_state.frame;
}

void EndStageEvent() {
  if (StagePropPart* held = g_state.heldObject) {
    // A held stage object ends up hidden and without collision, however the event ended.
    held->flags = (held->flags & ~kPartCollides) | kPartHidden;
    g_state.heldObject = nullptr;
  }
  if (g_state.flags & kEventSkipping) RunEventCommandsSkipping(g_state.command);
  // Taken before StartNextStageEvent, which overwrites g_state, so the duel code below still sees
  // the event that ended.
  const std::uint32_t flags = g_state.flags;
  const Vec4 position{g_state.origin.m[3][0], g_state.origin.m[3][1], g_state.origin.m[3][2], 1};
  const int opponent = g_state.request[4];
  if (g_queue.count > 0) --g_queue.count;
  if (g_queue.count > 0) {
    StartNextStageEvent();
    LeaveStageEventScene();
    // A next event that was skipped outright leaves nothing to run: the scene closes as below.
    if (g_queue.count > 0) return;
  } else {
    LeaveStageEventScene();
  }
  g_state.phase = kEventNotEntered;
  g_BattleFlagsClearNext |= BATTLE_EVENT_SCENE;
  StartScreenWipe(0, 20, 0);
  // An accepted duel is set up at the event's origin and begins through the pending flags. A
  // refused or timed-out one only posts its outcome.
  if ((flags & kEventSystem) && (flags & kEventDuel)) {
    if (flags & kEventDuelAccepted) {
      SetDuelArenaPosition(position.x, position.z);
      StartBgmCrossfade(41, -1);
      StartBgmFade(100, 30);
      g_BattleFlagsSetNext |= BATTLE_DUEL_STARTING;
    } else {
      PostDuelOutcomeMessage(GetDuelPlayer(), opponent, 2);
    }
  }
}

int LeaderRow(int side, int unit) { return GetPlacementLeaderUnitType(side, unit); }
int SpeakerRow(int side, int unit) {
  const int p = FindPlayerByUnit(side, unit);
  // A unit led by a player speaks as the officer that player chose; other units speak as their
  // placed leader.
  return p == 0 || p == 1 ? GetPlayerOfficerUnitTypeRow(p) : LeaderRow(side, unit);
}

}  // namespace

// --- life of the stage
namespace {
void ClearEventScriptState() {
  g_state = StageEventState{};
  // With the identity, tracks play in plain stage coordinates until SetEventOrigin is called.
  g_state.origin = MatrixIdentity();
  g_queue = StageEventQueue{};
}
}  // namespace

void LoadEventScript() {
  // A stage started again without its release keeps nothing of the last one.
  ReleaseEventMotionFiles();
  g_stage = GetCurrentStageId();
  ClearEventScriptState();
  // The old state and queue are already cleared here, so a stage outside the range keeps no
  // requests from the one before.
  if (g_stage < 0 || g_stage >= kStagesWithEvents) return;
  InitEventOverlays();
  if (!LoadStageEventFile(g_stage)) return;
  BuildEventMotionSet(0);
  BuildEventMotionSet(1);
}

bool LoadEventScriptFromImage(std::uint8_t* image, std::size_t bytes) {
  g_stage = GetCurrentStageId();
  ClearEventScriptState();
  InitEventOverlays();
  if (!AdoptStageEventImage(image, bytes)) return false;
  BuildEventMotionSet(0);
  BuildEventMotionSet(1);
  return true;
}

void ReleaseEventScript() {
  if (g_stage < 0 || g_stage >= kStagesWithEvents) return;
  ReleaseEventMotionFiles();
}

void ResetStageEvents() {
  // Unlike ReleaseEventScript this does not look at the stage number, and it also drops the
  // running event and the queue.
  ReleaseEventMotionFiles();
  ClearEventScriptState();
  g_stage = -1;
}

void StartScenarioGimmicks() {
  // A resumed battle triggers none of these groups.
  if (IsBattleResumePending()) return;
  std::size_t bytes = 0;
  if (const std::uint8_t* groups = GetScenarioSection(7, &bytes))
    for (std::size_t i = 0; i < bytes && i < 32; ++i)
      if (groups[i] != 255) TriggerGimmickGroup(groups[i]);
  const int stage = GetCurrentStageId();
  static constexpr std::uint32_t kStage90[3] = {0, 5, 6}, kStage91[3] = {0, 2, 3};
  if (stage == 90 || stage == 91) {
    // Maps random values from 0 to 32767 onto 0, 1 and 2 in nearly equal shares: 10922 * 3 = 32766
    // gives 0, and 10923 * 3 = 32769 gives 1.
    const int k = GameRand() * 3 / 32768;
    TriggerGimmickGroup(stage == 90 ? kStage90[k] : kStage91[k]);
  }
}

// --- requests and the tick
void SetStageEventRequestHook(StageEventRequestHook hook) { g_requestHook = hook; }

static void DoRequestStageEvent(const std::uint8_t request[8], int fade) {
  // An installed hook takes the request in place of the queue, before any of the checks below.
  if (g_requestHook) {
    g_requestHook(request, fade);
    return;
  }
  if (!IsStageEventFileLoaded()) return;
  if ((g_BattleFlags & BATTLE_DEMO) && request[0] < 3) return;
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7) return;
  // A request while eight wait would overwrite the oldest of them in the ring.
  if (g_queue.count > kEventQueueSlots) return;
  // The request is dropped if any taking part player lacks a placed unit, or has one that is
  // removed or whose leader is defeated.
  for (int p = 0; p < PlayerCount(); ++p) {
    const int side = GetPlayerSide(p), unit = GetPlayerUnitIndex(p);
    const UnitRecord* u = GetPlayerUnit(p);
    if (!IsPlacementUsed(side, unit) || !u || IsUnitLeaderDefeated(u) || IsUnitRemoved(u)) return;
  }
  std::uint8_t full[kEventRequestBytes];
  // The caller gives 8 bytes. Bytes 8 and 9 take the players' mount kinds and 10 to 13 their skin
  // ids, low byte first; without a second player 15 and 490 fill the gaps. They are read now, so a
  // waiting event keeps the values of the moment it was requested.
  std::memcpy(full, request, 8);
  const bool second = SplitScreen();
  const int skin1 = GetCharacterSkinId(GetPlayerCharacter(0));
  const int skin2 = second ? GetCharacterSkinId(GetPlayerCharacter(1)) : 490;
  full[8] = static_cast<std::uint8_t>(GetUnitMountKind(GetPlayerSide(0), GetPlayerUnitIndex(0)));
  full[9] = second ? static_cast<std::uint8_t>(
                         GetUnitMountKind(GetPlayerSide(1), GetPlayerUnitIndex(1)))
                   : 15;
  WriteLe16(full + 10, static_cast<std::uint16_t>(skin1));
  WriteLe16(full + 12, static_cast<std::uint16_t>(skin2));
  // The count rises before the start, because StartStageEvent lowers it again when the event is
  // skipped outright.
  if (g_queue.count++ == 0) {
    StartStageEvent(full, fade);
    return;
  }
  // The fade argument is not stored: a waiting event later starts without one.
  std::memcpy(g_queue.slots[g_queue.write], full, kEventRequestBytes);
  g_queue.write = static_cast<std::uint8_t>((g_queue.write + 1) % kEventQueueSlots);
}

void UpdateStageEvent() {
  if (g_queue.count == 0) return;
  // The fade state moves on before the skip check, so a press in the tick the opening fade
  // finishes already counts.
  if (IsScreenFadeDone()) {
    if (g_state.fadeState == kFadingIn) g_state.fadeState = kFadeShown;
    if (g_state.fadeState == kFadingOut) g_state.fadeState = kFadeOut;
  }
  CheckStageEventSkip();
  UpdateDuelChallengePrompt();
  switch (g_state.phase) {
    case kEventNotEntered:
      // Entering and the first frame share one tick. The cast is reset only after the event
      // character table is in use.
      EnterStageEventScene();
      ResetEventCast();
      g_state.flagWord = 0;
      g_state.phase = kEventRunning;
      RunStageEventFrame();
      break;
    case kEventRunning:
      RunStageEventFrame();
      break;
    default:
      // A list that reaches its end sets the phase during its frame, so the scene closes on the
      // following tick.
      EndStageEvent();
      break;
  }
}

void SkipStageEvent() {
  switch (g_state.fadeState) {
    case kFadeShown:
      // The event keeps running behind the 40-frame fade; CheckStageEventSkip closes it when the
      // fade is done.
      StartScreenFade(1, 40, 0);
      g_state.fadeState = kFadingOut;
      g_state.flags |= kEventSkippedWithFade;
      StopEventSounds();
      g_state.flags |= kEventSkipping;
      break;
    // The screen is already dark, so there is nothing to wait for and the event ends at once.
    case kFadeOut:
      StopEventSounds();
      g_state.flags |= kEventEnded | kEventSkipping;
      g_state.phase = kEventEnding;
      break;
    // A skip during the opening fade is ignored, and the prompt stays as it is.
    case kFadingIn:
      return;
    default:
      g_state.flags |= kEventSkippedWithFade;
      StopEventSounds();
      g_state.flags |= kEventSkipping;
      break;
  }
  HideEventPrompt();
}

// --- what the commands and the cast use
StageEventState& GetStageEventState() { return g_state; }
const StageEventQueue& GetStageEventQueue() { return g_queue; }
int GetStageEventFrame() { return g_state.frame; }
void SetEventWaitFrame(int frame) { g_state.waitUntil = static_cast<std::uint16_t>(frame); }
int GetRunningEventPart() { return (g_state.flags & kEventSystem) ? kEventPartB : kEventPartA; }

void SetEventCameraTrack(int n) {
  // The track comes from the part the event runs in. If none is found, the next
  // ApplyEventCameraTrack marks the event as skipped.
  g_state.cameraTrack = GetEventCameraTrack(GetRunningEventPart(), n);
  g_state.cameraFrame = 0;
}
void SetEventLightTrack(int n) {
  g_state.lightTrack = GetEventLightTrack(GetRunningEventPart(), n);
  g_state.lightFrame = 0;
}

// Places the event in the stage: track points are turned by the yaw and then moved by the
// position. With yaw 0 and position (1000, 0, 0), a track eye at (0, 50, 0) lands at (1000, 50,
// 0).
void SetEventOrigin(const Vec4& position, float yaw) {
  Mat4 m = MatrixRotationY(yaw);
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  g_state.origin = m;
  g_state.originYaw = yaw;
}

void ApplyEventCameraTrack() {
  if (!g_state.cameraTrack) {
    g_state.flags |= kEventSkipping;
    return;
  }
  // The camera stays on its current track frame until kEventCameraRunning is set, whereas the
  // light track advances on every call.
  if (g_state.flags & kEventCameraRunning) ++g_state.cameraFrame;
  const std::size_t bytes = GetEventFileBytesFrom(g_state.cameraTrack);
  float v[kKeyChannelIds] = {};
  // Stands when the track sets no field of view. It is divided here because the result is
  // multiplied by kKeyFovDegrees below.
  v[kKeyFov] = kEventDefaultFov / kKeyFovDegrees;
  v[kKeyFogFar] = GetViewFogNear(kEventCamera);
  EvaluateKeyTrack(g_state.cameraTrack, bytes, g_state.cameraFrame, v);
  const Vec4 eye = Vec4Transform(Vec4{v[kKeyEyeX], v[kKeyEyeX + 1], v[kKeyEyeX + 2], 1}, g_state.origin);
  const Vec4 target =
      Vec4Transform(Vec4{v[kKeyTargetX], v[kKeyTargetX + 1], v[kKeyTargetX + 2], 1}, g_state.origin);
  SetCameraEye(kEventCamera, eye);
  SetCameraTarget(kEventCamera, target);
  SetCameraFov(kEventCamera, v[kKeyFov] * kKeyFovDegrees);
  SetCameraRoll(kEventCamera, WrapToHalfTurn(v[kKeyRoll] * kKeyRollRadians));
  SetCameraFogFar(kEventCamera, v[kKeyFogFar]);
  SetCameraFogNear(kEventCamera, v[kKeyFogNear]);
}

void ApplyEventLightTrack() {
  if (!g_state.lightTrack) return;
  ++g_state.lightFrame;
  float v[kKeyChannelIds] = {};
  EvaluateKeyTrack(g_state.lightTrack, GetEventFileBytesFrom(g_state.lightTrack), g_state.lightFrame, v);
  const Vec4 point =
      Vec4Transform(Vec4{v[kKeyLightX], v[kKeyLightX + 1], v[kKeyLightX + 2], 1}, g_state.origin);
  const Mat4& o = g_state.origin;
  // Points from the light towards the event's origin and is not normalised: with the origin at
  // zero, a light at (0, 100, 0) gives (0, -100, 0).
  const Vec4 direction{o.m[3][0] - point.x, o.m[3][1] - point.y, o.m[3][2] - point.z,
                       o.m[3][3] - point.w};
  // The track has no alpha channel: the fourth component stays 0.
  const Vec4 colour{v[kKeyLightR] * 255, v[kKeyLightR + 1] * 255, v[kKeyLightR + 2] * 255, 0};
  SetLightDirection(2, direction);
  SetLightColour(2, colour);
}

void RunEventCommandsSkipping(const std::uint8_t* command) {
  // The walk ends at the list end, on a null command, or when a handler does not move forward,
  // which would otherwise loop for good.
  for (const std::uint8_t* last = nullptr; command > last;) {
    last = command;
    const int op = GetEventOpcode(command);
    if (op == kEventListEnd) return;
    if (IsControlCommand(op)) {
      command = RunHandler(op, command);
    } else if (op == kEventOpcodeSkip) {
      // The jump is honoured, so commands that normal play would leave out are not run here
      // either.
      command = SkipEventCommands(command, EventOperand(command, 2));
    } else if (op == kEventOpcodeCancelGimmick) {
      DebugLog("キャンセル時オブジェセット起動 %d\n", EventOperand(command, 2));
      command = RunHandler(op, command);
    } else {
      command = SkipEventCommands(command, 0);
    }
  }
}

const std::uint8_t* FindEventLabel(int from, int opcode, int* label) {
  // Searches from the start of the list, not from the current command. The control handlers really
  // run, so the path taken follows the conditions as they stand now.
  const std::uint8_t* command = g_state.listStart;
  int c = 0;
  // Walks only move forward; a handler that answers otherwise ends the walk.
  for (const std::uint8_t* last = nullptr; command > last;) {
    last = command;
    const int op = GetEventOpcode(command);
    if (op == kEventListEnd) return nullptr;
    // c is the frame of the last wait passed, 0 before the first. With wait 30, voice, wait 90,
    // voice and from = 40, the first voice has label 30 and is passed; the second is returned with
    // label 90.
    if (op == opcode && c >= from) {
      if (label) *label = c;
      return command;
    }
    if (IsControlCommand(op)) {
      command = RunHandler(op, command);
    } else if (op == kEventOpcodeSkip) {
      command = SkipEventCommands(command, EventOperand(command, 2));
    } else {
      if (op == kEventOpcodeWait) c = EventOperand(command, 2);
      command = SkipEventCommands(command, 0);
    }
  }
  return nullptr;
}

void PreloadNextEventVoice(int from) {
  const std::uint8_t* best = nullptr;
  int bestOp = 0, bestLabel = 0;
  for (int op = 13; op <= 16; ++op) {
    int label = 0;
    const std::uint8_t* c = FindEventLabel(from, op, &label);
    // Picks the earliest of the four opcodes' next commands. On equal labels the lower opcode
    // stays, since only a smaller label replaces it.
    if (c && (!best || label < bestLabel)) {
      best = c;
      bestOp = op;
      bestLabel = label;
    }
  }
  if (!best) return;
  const int voice = LookUpEventVoice(bestOp, best);
  // 9999 means there is no voice to prepare.
  if (voice != 9999) PrepareVoiceMessage(voice);
}

// --- speaker selectors
int GetMountClass(int k) { return k == 13 || k == 14 ? 2 : k == 15 ? 0 : 1; }
// The selectors read the request: byte 1 is the first speaker's unit, on side 0, and byte 2 its
// mount; bytes 3, 4 and 5 are the second's side, unit and mount. The UnitType forms follow a
// player's chosen officer, while the LeaderType forms, and the voice set, officer number and
// weapon built on them, use the placed leader.
int GetFirstSpeakerUnitType() { return SpeakerRow(0, g_state.request[1]); }
int GetSecondSpeakerUnitType() { return SpeakerRow(g_state.request[3], g_state.request[4]); }
int GetFirstSpeakerLeaderType() { return LeaderRow(0, g_state.request[1]); }
int GetSecondSpeakerLeaderType() { return LeaderRow(g_state.request[3], g_state.request[4]); }
int GetFirstSpeakerVoiceSet() { return GetUnitTypeVoiceSet(GetFirstSpeakerLeaderType()); }
int GetSecondSpeakerVoiceSet() { return GetUnitTypeVoiceSet(GetSecondSpeakerLeaderType()); }
int GetFirstSpeakerOfficerNo() { return GetUnitTypeOfficerNo(GetFirstSpeakerLeaderType()); }
int GetSecondSpeakerOfficerNo() { return GetUnitTypeOfficerNo(GetSecondSpeakerLeaderType()); }
int GetSecondSpeakerWeapon() { return GetUnitTypeWeapon(GetSecondSpeakerLeaderType()); }
int GetSecondSpeakerLevel() {
  return GetPlacementLeaderLevel(g_state.request[3], g_state.request[4]);
}
int GetSecondSpeakerTableOfficer() { return ClampOfficerIdForTables(GetSecondSpeakerUnitType()); }
int GetFirstSpeakerPlayer() { return FindPlayerByUnit(0, g_state.request[1]); }
int GetFirstSpeakerPlayerOfficer() { return GetPlayerOfficerId(GetFirstSpeakerPlayer()); }
int GetFirstSpeakerMountClass() { return GetMountClass(g_state.request[2]); }
int GetSecondSpeakerMountClass() { return GetMountClass(g_state.request[5]); }
int GetFirstSpeakerMountKind() { return g_state.request[2]; }

// A map outside the table answers 0, so the skip option applies to all its part A lists.
int GetEventAlwaysPlayMask(int map) { return map >= 0 && map < 52 ? kAlwaysPlayMasks[map] : 0; }

namespace {

// The duel calls it through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_stageEventRequesterSet =
    (SetStageEventRequester(DoRequestStageEvent), true);

}  // namespace
