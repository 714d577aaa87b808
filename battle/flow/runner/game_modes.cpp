/*
 * Runs the game modes as small state machines over their screens. A mode collects stage, kingdom
 * and officers in g_ModeSelection, copies them into the campaign record, opens a battle session,
 * runs the battle and releases what it loaded. Story and free battles share the pre-battle loop,
 * which may close and reopen the session when an officer changes. Screens and subsystem calls go
 * through g_ModeRunnerCalls, while the small record helpers are called directly. The modes end in
 * LeaveMode, whichever way the player left them.
 */
#include "battle/flow/runner/game_modes.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "audio/bgm_requests.h"
#include "audio/full_screen_movie.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/game_over.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/flow/runner/session_start.h"
#include "battle/stage/stage_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/mode_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/units/player_control.h"
#include "core/draw/stage_mesh_build.h"
#include "core/mode_trace.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "save/save_record.h"
#include "scene/scene_players.h"
#include "screens/briefing_map.h"
#include "screens/campaign_record_screen.h"
#include "screens/campaign_stage_select.h"
#include "screens/challenge_screens.h"
#include "screens/chapter_title_card.h"
#include "screens/ending_overlay.h"
#include "screens/free_stage_select.h"
#include "screens/pre_battle_screen.h"
#include "screens/replay_map.h"
#include "screens/stage_result_screen.h"
#include "ui/file_select.h"
#include "ui/kingdom_select.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/versus_select.h"
#include "ui/versus_title.h"

std::int32_t g_BattleFlowModeCounters[2];
// Starts with nothing chosen: 97, 8 and 46 are the values named kModeNoStage, kModeNoKingdom and
// kModeNoOfficer below, and ResetGameModes puts the same ones back.
ModeSelection g_ModeSelection = {97, 8, {{46, 46}, {0, 0}}};

namespace {

// These values stand for no choice. Modes outside the story also begin their campaign record with
// kModeNoKingdom, so 8 is a valid argument there and not an error.
constexpr int kModeNoStage = 97;
constexpr int kModeNoOfficer = 46;
constexpr int kModeNoKingdom = 8;
constexpr int kNoMovie = 40;
constexpr int kStoryKind = 4, kFreeKind = 5, kVersusKind = 6, kChallengeKind = 7, kDemoKind = 1;
constexpr int kDemoStage = 4;
constexpr std::uint32_t kDemoTimeoutEnd = 0x10;

// Stays within 0 to 2 and is advanced before it is read, so the first demo after a reset uses
// entry 1 of the officer list.
int g_demoCounter;

// Mid-mode: the music stops and the next menu request plays again.
void StopModeMusic() {
  RequestBgmStop();
  UpdateSoundFrame(1);
  ClearMenuBgmTrack();
}

// What the pre-battle screen may have loaded of the stage, released when the player goes back
// to a stage choice before the battle.
void ReleaseStageLeftovers() {
  ReleaseStageTextures();
  ReleaseWeaponPictures();
  ReleaseBattleModelPool();
  ReleaseStageModels();
  FreeVehicleModels();
  FreeStageData();
  ClearStageObjectAnimations();
}

// A mode's step: the real function, named on the trace (VL3_TRACE_MODES) first.
template <CallName Name, auto Function>
struct ModeStep;
// The specialisation takes the function pointer's type apart into result and arguments, so Call
// has exactly the signature of the function it wraps and fits the same table field.
template <CallName Name, class R, class... A, R (*Function)(A...)>
struct ModeStep<Name, Function> {
  static R Call(A... arguments) {
    // The description is built only while tracing. It is written before the call, so a step's line
    // comes ahead of those of the steps it starts itself.
    if (TracingModes()) TraceMode("mode: %s\n", DescribeCall(Name.text, arguments...).c_str());
    return Function(arguments...);
  }
};

ModeRunnerCalls& Calls() { return g_ModeRunnerCalls; }

// How every mode leaves.
void LeaveMode() {
  Calls().stopMenuMusic();
  Calls().revertSaveData();
}

// Starts the picks from the officers already in the record, so a player who changes nothing in the
// officer select keeps his own.
void FillPicks() { FillOfficerPicksFromStory(&g_ModeSelection.picks, 1); }

// The result steers the callers: 0 means the picks are made, kOfficerSelectCancelled goes one
// screen back where the caller offers that, and anything else leaves. The picks are passed by
// address and changed in place.
int OfficerSelect(int mode, int kingdom, int players, int cancelAllowed) {
  return Calls().enterOfficerSelect(mode, kingdom, players, cancelAllowed, &g_ModeSelection.picks);
}

void SetBothPlayerSlots() {
  const OfficerChoice& p = g_ModeSelection.picks;
  SetPlayerSlot(0, p.officer[0], p.costume[0]);
  SetPlayerSlot(1, p.officer[1], p.costume[1]);
}

// The map is loaded by battle row, not by stage number, hence the lookup first.
void LoadMap(int stage) {
  const int battle = FindBattleOfStage(stage);
  Calls().loadBattlefieldMap(battle);
}
void Movie(int movie) { Calls().playMovie(movie, 1, nullptr); }

// A suspended battle's campaign record, tracked mounts and players' power-ups come back
// before its stage is set up again.
void RestoreSuspendedBattle() {
  ResetBattleState();
  Calls().restoreCampaignFromSuspend(g_SaveData.suspend.campaign);
  Calls().restoreVehicleMarkers(GetSuspendVehicleBlock());
  Calls().restorePlayerControlState(GetSuspendPlayerControlBlock());
}

// The campaign's ending: the kingdom's movie, the overlay over its second movie, the record
// screen and, unless it was left, the closing scene.
void PlayCampaignEnding() {
  const int kingdom = GetCampaignKingdom();
  Movie(GetCampaignClosingMovieIndex(kingdom));
  Calls().playEndingWithOverlay();
  // A non-zero answer means that the record screen was left, which also skips the closing scene.
  if (Calls().runCampaignRecordScreen() != 0) return;
  const int kind = ChooseEndingKind(kingdom);
  Calls().playStoryEndScene(kingdom, kind);
}

// Goes through the table instead of calling RunCampaignChapters directly, so a test of the story
// mode can script the whole chapter loop.
int CampaignChapters(int resume) { return Calls().runCampaignChapters(resume) ? 1 : 0; }

// The free mode's battle, new or resumed, on the selected stage.
void RunFreeBattle() {
  const int stage = GetSelectedStage();
  // Set only when the battle and the replay map both ran through and the stage was not cleared.
  // Quitting either of them leaves it false, so no game over follows.
  bool lost = false;
  Calls().loadStageScreenTextures(stage);
  LoadMap(stage);
  Calls().beginBattleSession(kFreeKind);
  if (RunPreBattleLoop(kFreeKind) != 0) {
    Calls().releaseWeaponPictures();
  } else if (Calls().runBattle() == 0) {
    if (Calls().runReplayMap(kFreeKind) == 0) {
      if (IsStageClearEnd())
        Calls().runStageResultScreen(kFreeKind);
      else
        lost = true;
    }
    Calls().stopModeMusic();
  }
  Calls().endBattleSession();
  Calls().releaseStageScreenTextures();
  Calls().freeBattlefieldMap();
  Calls().stopModeMusic();
  // The game over waits until session, textures and map have been released.
  if (lost) Calls().runGameOver();
}

}  // namespace

// The cast to the field's declared function type picks the right overload and stops the build when
// a signature no longer matches. The stringised function name becomes the name in the trace.
#define VL3_MODE_STEP(field, function, type) \
  .field = &ModeStep<#function, static_cast<std::add_pointer_t<type>>(&function)>::Call,
constexpr ModeRunnerCalls kRealModeRunnerCalls = {VL3_MODE_RUNNER_CALLS(VL3_MODE_STEP)};
#undef VL3_MODE_STEP
// A writable copy of the constant table, so single entries can be replaced while the real
// functions stay available.
ModeRunnerCalls g_ModeRunnerCalls = kRealModeRunnerCalls;

int GetDemoBattleCounter() { return g_demoCounter; }
void ResetGameModes() {
  g_demoCounter = 0;
  g_ModeSelection = {kModeNoStage, kModeNoKingdom, {{kModeNoOfficer, kModeNoOfficer}, {0, 0}}};
}

// Repeats the pre-battle screen until it answers 0, 1, 7 or 8. Codes 2 to 4 change an officer and
// other codes remove player 2; both rebuild the session, since it was begun with the old slots. On
// every return a session is still open, and the caller has to end it. With the answers 3, 5, 2, 0
// the session is rebuilt three times before the battle starts.
int RunPreBattleLoop(int kind) {
  const int kingdom = GetCampaignKingdom();
  for (;;) {
    GetPreBattleControl().startingPlayer = 0;
    // Asked anew in each round, so the screen opens in its resume mode only for as long as the
    // marker is set.
    const int mode = IsBattleResumePending() ? 2 : 0;
    const int d = Calls().runPreBattleScreen(mode);
    if (d == 0 || d == 1 || d == 7 || d == 8) return d;
    FillPicks();
    OfficerChoice& picks = g_ModeSelection.picks;
    int slot = 1;
    if (d >= 2 && d <= 4) {
      // Code 2 is player 1 and codes 3 and 4 are player 2. The same number tells the officer
      // select whose turn it is and says below which slot to write.
      slot = d == 2 ? 0 : 1;
      Calls().configureJoinPrompt(0, 1, 0);
      const int r = OfficerSelect(kind, kingdom, slot, 0);
      Calls().stopModeMusic();
      // Returns before endBattleSession, so the caller's own call still finds the session to end.
      if (r != 0) return 1;
    } else {
      picks.officer[1] = kModeNoOfficer;
      picks.costume[1] = 0;
    }
    Calls().endBattleSession();
    SetPlayerSlot(slot, picks.officer[slot], picks.costume[slot]);
    Calls().beginBattleSession(kind);
  }
}

// State 5 opens a chapter, 6 picks a stage and 7 fights it; a resumed battle enters at 7 with the
// stage already in the record. A win goes back to 5, where completion is checked again. The ending
// and the game over run after the loop, when the last battle's resources are gone.
bool RunCampaignChapters(int resume) {
  ResetCampaignSelectPhase();
  int state = resume ? 7 : 5;
  bool completed = false, lost = false;
  for (bool running = true; running;) {
    if (state == 5) {
      if (IsCampaignComplete()) {
        completed = true;
        break;
      }
      const int chapter = GetCampaignChapter();
      // A chapter with a cleared stage has been introduced already, so the card and its movie are
      // skipped when a win leads back here.
      if (GetChapterClearedBits(chapter) == 0) {
        const int battle = GetChapterBattle(chapter);
        if (Calls().runChapterTitleCard(battle, chapter) != 0) break;
        const int movie = GetChapterTitleMovie(battle);
        if (movie != kNoMovie) Movie(movie);
      }
      state = 6;
    }
    if (state == 6) {
      if (Calls().runCampaignStageSelect(&g_ModeSelection.stage) != 0) break;
      SetSelectedStage(g_ModeSelection.stage);
      state = 7;
    }
    // State 7: the battle.
    const int stage = GetSelectedStage();
    Calls().loadStageScreenTextures(stage);
    LoadMap(stage);
    Calls().beginBattleSession(kStoryKind);
    const int e = RunPreBattleLoop(kStoryKind);
    bool won = false;
    // The chain stops at the first non-zero answer. A battle quit from its pause screen therefore
    // shows no replay map and counts as neither won nor lost, which ends the loop without a game
    // over.
    if (e == 0 && Calls().runBattle() == 0 && Calls().runReplayMap(kStoryKind) == 0) {
      if (IsStageClearEnd())
        won = Calls().runStageResultScreen(kStoryKind) == 0;
      else
        lost = true;
    }
    Calls().stopModeMusic();
    Calls().endBattleSession();
    Calls().releaseStageScreenTextures();
    // Codes 7 and 8 leave before the battle ran, so what the pre-battle screen loaded of the stage
    // is released here.
    if (e == 7 || e == 8) Calls().releaseStageLeftovers();
    Calls().freeBattlefieldMap();
    // Back to the stage choice: the select phase is set so that the next stage select opens at the
    // choice, and the loop goes on without a result.
    if (e == 8) {
      SetCampaignSelectPhaseToChoice();
      state = 6;
      continue;
    }
    // Code 7 also ends the loop, since nothing was won, but keeps the select phase for the next
    // entry.
    if (e != 7) ResetCampaignSelectPhase();
    if (won)
      state = 5;
    else
      running = false;
  }
  Calls().stopModeMusic();
  if (completed) PlayCampaignEnding();
  if (lost) Calls().runGameOver();
  return completed;
}

// Mode 12 starts at state 8, mode 11 at 9 and others at 0. From there 0 picks the kingdom, 4 the
// officers, and 7 begins the record and plays the chapters. Cancelling the officers returns to the
// kingdom, and other ways out end the mode.
int RunValdoMode(int mode) {
  int state = 0;
  if (mode == 12) {
    SetBattleResumePending(true);
    state = 8;
  } else {
    // Clears a marker left by an earlier mode, which would open the pre-battle screen as a resume.
    SetBattleResumePending(false);
    state = mode == 11 ? 9 : 0;
  }
  ModeSelection& sel = g_ModeSelection;
  int completed = 0;
  for (bool running = true; running;) {
    switch (state) {
      case 0:
        if (Calls().runKingdomSelect(&sel.kingdom) != 0)
          running = false;
        else
          state = 4;
        break;
      case 4: {
        Calls().configureJoinPrompt(1, 1, 0);
        FillPicks();
        const int a = OfficerSelect(kOfficerSelectStory, sel.kingdom, 2, 1);
        if (a == 0)
          state = 7;
        else if (a == kOfficerSelectCancelled)
          state = 0;
        else
          running = false;
        break;
      }
      case 7:
        Calls().stopModeMusic();
        Calls().beginCampaignRecord(sel.kingdom);
        SetBothPlayerSlots();
        completed = CampaignChapters(0);
        running = false;
        break;
      case 8:
        RestoreSuspendedBattle();
        completed = CampaignChapters(1);
        running = false;
        break;
      default: {  // 9: a story loaded from its file
        const int r = Calls().runFileSelectScreen(1);
        Calls().stopModeMusic();
        // A loaded story enters the chapter loop at its start, not at a battle, so it passes
        // resume as 0.
        if (r == 0) completed = CampaignChapters(0);
        running = false;
        break;
      }
    }
  }
  LeaveMode();
  return completed != 0 ? 1 : 0;
}

int RunFreeMode(int mode) {
  int state = 1;
  ModeSelection& sel = g_ModeSelection;
  if (mode == 13) {
    SetBattleResumePending(true);
    state = 8;
  } else {
    SetBattleResumePending(false);
    // Only a new free battle forgets the last stage; a suspended one takes its stage from the
    // restored record.
    sel.stage = kModeNoStage;
  }
  for (bool running = true; running;) {
    switch (state) {
      case 1:
        if (Calls().runFreeStageSelect(&sel.stage) != 0)
          running = false;
        else
          state = 4;
        break;
      case 4: {
        Calls().configureJoinPrompt(1, 1, 0);
        FillPicks();
        const int a = OfficerSelect(kOfficerSelectFree, kModeNoKingdom, 2, 1);
        if (a == 0)
          state = 7;
        else if (a == kOfficerSelectCancelled)
          state = 1;
        else
          running = false;
        break;
      }
      case 7:
        Calls().stopModeMusic();
        Calls().beginCampaignRecord(kModeNoKingdom);
        SetSelectedStage(sel.stage);
        SetBothPlayerSlots();
        RunFreeBattle();
        running = false;
        break;
      default:  // 8: a suspended free battle
        RestoreSuspendedBattle();
        RunFreeBattle();
        running = false;
        break;
    }
  }
  LeaveMode();
  return 0;
}

int RunVersusMode() {
  SetBattleResumePending(false);
  ModeSelection& sel = g_ModeSelection;
  for (;;) {
    if (Calls().runVersusSelect(&sel.stage) != 0) break;
    Calls().configureJoinPrompt(0, 1, 0);
    FillPicks();
    const int a = OfficerSelect(kOfficerSelectVersus, kModeNoKingdom, 2, 1);
    // Cancelling the officers is the only way round the loop again; every other path breaks out of
    // it.
    if (a == kOfficerSelectCancelled) continue;
    if (a != 0) break;
    Calls().stopModeMusic();
    Calls().beginCampaignRecord(kModeNoKingdom);
    SetSelectedStage(sel.stage);
    SetBothPlayerSlots();
    Calls().loadStageScreenTextures(sel.stage);
    const int o1 = sel.picks.officer[0], o2 = sel.picks.officer[1];
    Calls().loadVersusNamePlates(o1, o2);
    Calls().beginBattleSession(kVersusKind);
    // A non-zero title skips the battle, but the session, name plates and textures are still given
    // back below.
    if (Calls().runVersusTitle() == 0) {
      Calls().stopModeMusic();
      Calls().runBattle();
      Calls().stopAllSoundEffects();
    }
    Calls().endBattleSession();
    Calls().releaseVersusNamePlates();
    Calls().releaseStageScreenTextures();
    break;
  }
  LeaveMode();
  return 0;
}

int RunChallengeMode() {
  SetBattleResumePending(false);
  ModeSelection& sel = g_ModeSelection;
  // Cancelling leads back to the course select, so it is allowed only when the officer select was
  // reached from there.
  int state = 2, cancelAllowed = 1;
  for (bool running = true; running;) {
    switch (state) {
      case 2:
        if (Calls().runChallengeCourseSelect(&sel.stage) != 0) {
          running = false;
        } else {
          cancelAllowed = 1;
          state = 4;
        }
        break;
      case 4: {
        FillPicks();
        // Every course is played alone: a second player another mode left in the record
        // neither joins the battle nor keeps his officer from player 1's list.
        g_ModeSelection.picks.officer[1] = kModeNoOfficer;
        g_ModeSelection.picks.costume[1] = 0;
        const int a = OfficerSelect(kOfficerSelectChallenge, kModeNoKingdom, 0, cancelAllowed);
        if (a == 0)
          state = 7;
        else if (a == kOfficerSelectCancelled)
          state = 2;
        else
          running = false;
        break;
      }
      default: {  // 7: the battle, again on a retry
        Calls().stopModeMusic();
        Calls().beginCampaignRecord(kModeNoKingdom);
        SetSelectedStage(sel.stage);
        SetBothPlayerSlots();
        Calls().loadStageScreenTextures(sel.stage);
        Calls().beginBattleSession(kChallengeKind);
        const int r = Calls().runBattle();
        int next = r;  // what the pause screen chose: 1 leave, 2 officer select, 3 retry
        if (r == 0) {
          Calls().stopAllSoundEffects();
          const int c = Calls().runChallengeResult();
          // The result screen numbers its choices differently from the pause screen, so they are
          // mapped: 1 becomes 2 for the officers, 2 becomes 3 for a retry, and the rest become 1
          // to leave.
          next = c == 1 ? 2 : c == 2 ? 3 : 1;
        }
        Calls().endBattleSession();
        Calls().releaseStageScreenTextures();
        Calls().stopAllSoundEffects();
        Calls().stopModeMusic();
        if (next == 2) {
          cancelAllowed = 0;
          // On a retry the state stays at 7, so the next round begins a new record and session
          // with the same stage and picks.
          state = 4;
        } else if (next != 3) {
          running = false;
        }
        break;
      }
    }
  }
  LeaveMode();
  return 0;
}

int RunDemoBattle(int /*selector*/) {
  static constexpr int kDemoOfficers[3] = {12, 0, 13};
  SetBattleResumePending(false);
  // From 0 the counter goes 1, 2, 0, which gives officers 0, 13 and 12 in turn.
  g_demoCounter = (g_demoCounter + 1) % 3;
  const int officer = kDemoOfficers[g_demoCounter];
  Calls().beginCampaignRecord(kModeNoKingdom);
  SetSelectedStage(kDemoStage);
  Calls().loadStageScreenTextures(kDemoStage);
  SetPlayerSlot(0, officer, 0);
  // Empties slot 1, which may still hold a second player from an earlier mode.
  SetPlayerSlot(1, kModeNoOfficer, 0);
  Calls().beginBattleSession(kDemoKind);
  const int firstItem = officer == 0 ? 13 : officer == 12 ? 14 : 17;
  const int items[5] = {firstItem, 0, 2, 12, 11};
  // Fills item slots 1 to 5 once the session has begun; slot 0 is not written.
  for (int i = 0; i < 5; ++i) SetPlayerItemSlot(0, i + 1, items[i]);
  Calls().runBattle();
  // Read before the session that holds the end flags is ended.
  const bool timedOut = (GetBattleEndFlags() & kDemoTimeoutEnd) != 0;
  Calls().endBattleSession();
  Calls().releaseStageScreenTextures();
  LeaveMode();
  return timedOut ? 0 : 1;
}
