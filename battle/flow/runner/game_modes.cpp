#include "battle/flow/runner/game_modes.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "audio/bgm_requests.h"
#include "audio/full_screen_movie.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/stage/stage_files.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/flow/hud/replay_map.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/campaign_progress.h"
#include "battle/flow/runner/game_over.h"
#include "battle/flow/runner/menu_music.h"
#include "battle/flow/runner/mode_tables.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/units/player_control.h"
#include "battle/units/player_records.h"
#include "core/draw/stage_mesh_build.h"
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
#include "screens/stage_result_screen.h"
#include "ui/file_select.h"
#include "ui/kingdom_select.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/versus_select.h"
#include "ui/versus_title.h"

std::int32_t g_BattleFlowModeCounters[2];
ModeSelection g_ModeSelection = {97, 8, {{46, 46}, {0, 0}}};

namespace {

constexpr int kModeNoStage = 97;
constexpr int kModeNoOfficer = 46;
constexpr int kModeNoKingdom = 8;
constexpr int kNoMovie = 40;
constexpr int kStoryKind = 4, kFreeKind = 5, kVersusKind = 6, kChallengeKind = 7, kDemoKind = 1;
constexpr int kDemoStage = 4;
constexpr std::uint32_t kDemoTimeoutEnd = 0x10;

int g_demoCounter;

// Makes the call unless the tests' tap took it; a taken call answers what they set for its
// bare name.
template <class F>
int Call(const char* name, std::initializer_list<int> args, F f) {
  std::string call = name;
  for (int a : args) call += " " + std::to_string(a);
  if (TapBattleRunnerCall(call.c_str())) return TappedCallAnswer(name);
  // VL3_TRACE_MODES=1: each step a mode takes, on standard error, for whoever drives the
  // program from outside (its tests, a user reporting where a run stopped).
  static const bool trace = std::getenv("VL3_TRACE_MODES") != nullptr;
  if (trace) std::fprintf(stderr, "mode: %s\n", call.c_str());
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    return 0;
  } else {
    return f();
  }
}

// Mid-mode: the music stops and the next menu request plays again.
void StopMusic() {
  Call("StopMusic", {}, [] {
    RequestBgmStop();
    UpdateSoundFrame(1);
    ClearMenuBgmTrack();
  });
}

// How every mode leaves.
void LeaveMode() {
  Call("StopMenuMusic", {}, [] { StopMenuMusic(); });
  Call("RevertSaveData", {}, [] { RevertSaveData(); });
}

void ConfigureJoin(int shown, int rebuild, int joined) {
  Call("ConfigureJoinPrompt", {shown, rebuild, joined},
       [=] { ConfigureJoinPrompt(shown, rebuild, joined); });
}

void FillPicks() { FillOfficerPicksFromStory(&g_ModeSelection.picks, 1); }

int OfficerSelect(int mode, int kingdom, int players, int cancelAllowed) {
  return Call("EnterOfficerSelect", {mode, kingdom, players, cancelAllowed}, [=] {
    return EnterOfficerSelect(mode, kingdom, players, cancelAllowed, &g_ModeSelection.picks);
  });
}

void SetBothPlayerSlots() {
  const OfficerChoice& p = g_ModeSelection.picks;
  SetPlayerSlot(0, p.officer[0], p.costume[0]);
  SetPlayerSlot(1, p.officer[1], p.costume[1]);
}

void BeginSession(int kind) {
  Call("BeginBattleSession", {kind}, [kind] { BeginBattleSession(kind); });
}
void EndSession() {
  Call("EndBattleSession", {}, [] { EndBattleSession(); });
}
int Battle() {
  return Call("RunBattle", {}, [] { return RunBattle(); });
}
void LoadScreenTextures(int stage) {
  Call("LoadStageScreenTextures", {stage}, [stage] { LoadStageScreenTextures(stage); });
}
void ReleaseScreenTextures() {
  Call("ReleaseStageScreenTextures", {}, [] { ReleaseStageScreenTextures(); });
}
void LoadMap(int stage) {
  const int battle = FindBattleOfStage(stage);
  Call("LoadBattlefieldMap", {battle}, [battle] { LoadBattlefieldMap(battle); });
}
void FreeMap() {
  Call("FreeBattlefieldMap", {}, [] { FreeBattlefieldMap(); });
}
int ReplayMap(int kind) {
  return Call("RunReplayMap", {kind}, [kind] { return RunReplayMap(kind); });
}
int StageResult(int kind) {
  return Call("RunStageResultScreen", {kind}, [kind] { return RunStageResultScreen(kind); });
}
void GameOver() {
  Call("RunGameOver", {}, [] { return RunGameOver(); });
}
void Movie(int movie) {
  Call("PlayMovie", {movie}, [movie] { return PlayMovie(movie, 1, nullptr); });
}

// A suspended battle's campaign record, tracked mounts and players' power-ups come back
// before its stage is set up again.
void RestoreSuspendedBattle() {
  Call("RestoreCampaignFromSuspend", {},
       [] { RestoreCampaignFromSuspend(g_SaveData.suspend.campaign); });
  Call("RestoreVehicleMarkers", {}, [] { RestoreVehicleMarkers(GetSuspendVehicleBlock()); });
  Call("RestorePlayerControlState", {},
       [] { RestorePlayerControlState(GetSuspendPlayerControlBlock()); });
}

// What the pre-battle screen may have loaded of the stage when the player goes back to a
// stage choice before the battle.
void ReleaseStageLeftovers() {
  Call("ReleaseStageLeftovers", {}, [] {
    ReleaseStageTextures();
    ReleaseWeaponPictures();
    ReleaseBattleModelPool();
    ReleaseStageModels();
    FreeVehicleModels();
    FreeStageData();
    ClearStageObjectAnimations();
  });
}

void StartCampaign(int kingdom) {
  Call("BeginCampaignRecord", {kingdom}, [kingdom] { BeginCampaignRecord(kingdom); });
}

// The campaign's ending: the kingdom's movie, the overlay over its second movie, the record
// screen and, unless it was left, the closing scene.
void PlayCampaignEnding() {
  const int kingdom = GetCampaignKingdom();
  Movie(GetCampaignClosingMovieIndex(kingdom));
  Call("PlayEndingWithOverlay", {}, [] { PlayEndingWithOverlay(); });
  if (Call("RunCampaignRecordScreen", {}, [] { return RunCampaignRecordScreen(); }) != 0) return;
  const int kind = ChooseEndingKind(kingdom);
  Call("PlayStoryEndScene", {kingdom, kind},
       [kingdom, kind] { return PlayStoryEndScene(kingdom, kind); });
}

int CampaignChapters(int resume) {
  return Call("RunCampaignChapters", {resume},
              [resume] { return RunCampaignChapters(resume) ? 1 : 0; });
}

// The free mode's battle, new or resumed, on the selected stage.
void RunFreeBattle() {
  const int stage = GetSelectedStage();
  bool lost = false;
  LoadScreenTextures(stage);
  LoadMap(stage);
  BeginSession(kFreeKind);
  if (RunPreBattleLoop(kFreeKind) != 0) {
    Call("ReleaseWeaponPictures", {}, [] { ReleaseWeaponPictures(); });
  } else if (Battle() == 0) {
    if (ReplayMap(kFreeKind) == 0) {
      if (IsStageClearEnd())
        StageResult(kFreeKind);
      else
        lost = true;
    }
    StopMusic();
  }
  EndSession();
  ReleaseScreenTextures();
  FreeMap();
  StopMusic();
  if (lost) GameOver();
}

}  // namespace

int GetDemoBattleCounter() { return g_demoCounter; }
void ResetGameModes() {
  g_demoCounter = 0;
  g_ModeSelection = {kModeNoStage, kModeNoKingdom, {{kModeNoOfficer, kModeNoOfficer}, {0, 0}}};
}

int RunPreBattleLoop(int kind) {
  const int kingdom = GetCampaignKingdom();
  for (;;) {
    GetPreBattleControl().startingPlayer = 0;
    const int mode = IsBattleResumePending() ? 2 : 0;
    const int d = Call("RunPreBattleScreen", {mode}, [mode] { return RunPreBattleScreen(mode); });
    if (d == 0 || d == 1 || d == 7 || d == 8) return d;
    FillPicks();
    OfficerChoice& picks = g_ModeSelection.picks;
    int slot = 1;
    if (d >= 2 && d <= 4) {
      slot = d == 2 ? 0 : 1;
      ConfigureJoin(0, 1, 0);
      const int r = OfficerSelect(kind, kingdom, slot, 0);
      StopMusic();
      if (r != 0) return 1;
    } else {
      picks.officer[1] = kModeNoOfficer;
      picks.costume[1] = 0;
    }
    EndSession();
    SetPlayerSlot(slot, picks.officer[slot], picks.costume[slot]);
    BeginSession(kind);
  }
}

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
      if (GetChapterClearedBits(chapter) == 0) {
        const int battle = GetChapterBattle(chapter);
        if (Call("RunChapterTitleCard", {battle, chapter},
                 [=] { return RunChapterTitleCard(battle, chapter); }) != 0)
          break;
        const int movie = GetChapterTitleMovie(battle);
        if (movie != kNoMovie) Movie(movie);
      }
      state = 6;
    }
    if (state == 6) {
      if (Call("RunCampaignStageSelect", {},
               [] { return RunCampaignStageSelect(&g_ModeSelection.stage); }) != 0)
        break;
      SetSelectedStage(g_ModeSelection.stage);
      state = 7;
    }
    // State 7: the battle.
    const int stage = GetSelectedStage();
    LoadScreenTextures(stage);
    LoadMap(stage);
    BeginSession(kStoryKind);
    const int e = RunPreBattleLoop(kStoryKind);
    bool won = false;
    if (e == 0 && Battle() == 0 && ReplayMap(kStoryKind) == 0) {
      if (IsStageClearEnd())
        won = StageResult(kStoryKind) == 0;
      else
        lost = true;
    }
    StopMusic();
    EndSession();
    ReleaseScreenTextures();
    if (e == 7 || e == 8) ReleaseStageLeftovers();
    FreeMap();
    if (e == 8) {
      SetCampaignSelectPhaseToChoice();
      state = 6;
      continue;
    }
    if (e != 7) ResetCampaignSelectPhase();
    if (won)
      state = 5;
    else
      running = false;
  }
  StopMusic();
  if (completed) PlayCampaignEnding();
  if (lost) GameOver();
  return completed;
}

int RunValdoMode(int mode) {
  int state = 0;
  if (mode == 12) {
    SetBattleResumePending(true);
    state = 8;
  } else {
    SetBattleResumePending(false);
    state = mode == 11 ? 9 : 0;
  }
  ModeSelection& sel = g_ModeSelection;
  int completed = 0;
  for (bool running = true; running;) {
    switch (state) {
      case 0:
        if (Call("RunKingdomSelect", {}, [&sel] { return RunKingdomSelect(&sel.kingdom); }) != 0)
          running = false;
        else
          state = 4;
        break;
      case 4: {
        ConfigureJoin(1, 1, 0);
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
        StopMusic();
        StartCampaign(sel.kingdom);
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
        const int r = Call("RunFileSelectScreen", {1}, [] { return RunFileSelectScreen(1); });
        StopMusic();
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
    sel.stage = kModeNoStage;
  }
  for (bool running = true; running;) {
    switch (state) {
      case 1:
        if (Call("RunFreeStageSelect", {}, [&sel] { return RunFreeStageSelect(&sel.stage); }) != 0)
          running = false;
        else
          state = 4;
        break;
      case 4: {
        ConfigureJoin(1, 1, 0);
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
        StopMusic();
        StartCampaign(kModeNoKingdom);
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
    if (Call("RunVersusSelect", {}, [&sel] { return RunVersusSelect(&sel.stage); }) != 0) break;
    ConfigureJoin(0, 1, 0);
    FillPicks();
    const int a = OfficerSelect(kOfficerSelectVersus, kModeNoKingdom, 2, 1);
    if (a == kOfficerSelectCancelled) continue;
    if (a != 0) break;
    StopMusic();
    StartCampaign(kModeNoKingdom);
    SetSelectedStage(sel.stage);
    SetBothPlayerSlots();
    LoadScreenTextures(sel.stage);
    const int o1 = sel.picks.officer[0], o2 = sel.picks.officer[1];
    Call("LoadVersusNamePlates", {o1, o2}, [=] { LoadVersusNamePlates(o1, o2); });
    BeginSession(kVersusKind);
    if (Call("RunVersusTitle", {}, [] { return RunVersusTitle(); }) == 0) {
      StopMusic();
      Battle();
      Call("StopAllSoundEffects", {}, [] { StopAllSoundEffects(); });
    }
    EndSession();
    Call("ReleaseVersusNamePlates", {}, [] { ReleaseVersusNamePlates(); });
    ReleaseScreenTextures();
    break;
  }
  LeaveMode();
  return 0;
}

int RunChallengeMode() {
  SetBattleResumePending(false);
  ModeSelection& sel = g_ModeSelection;
  int state = 2, cancelAllowed = 1;
  for (bool running = true; running;) {
    switch (state) {
      case 2:
        if (Call("RunChallengeCourseSelect", {},
                 [&sel] { return RunChallengeCourseSelect(&sel.stage); }) != 0) {
          running = false;
        } else {
          cancelAllowed = 1;
          state = 4;
        }
        break;
      case 4: {
        FillPicks();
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
        StopMusic();
        StartCampaign(kModeNoKingdom);
        SetSelectedStage(sel.stage);
        SetBothPlayerSlots();
        LoadScreenTextures(sel.stage);
        BeginSession(kChallengeKind);
        const int r = Battle();
        int next = r;  // what the pause screen chose: 1 leave, 2 officer select, 3 retry
        if (r == 0) {
          Call("StopAllSoundEffects", {}, [] { StopAllSoundEffects(); });
          const int c = Call("RunChallengeResult", {}, [] { return RunChallengeResult(); });
          next = c == 1 ? 2 : c == 2 ? 3 : 1;
        }
        EndSession();
        ReleaseScreenTextures();
        Call("StopAllSoundEffects", {}, [] { StopAllSoundEffects(); });
        StopMusic();
        if (next == 2) {
          cancelAllowed = 0;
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
  g_demoCounter = (g_demoCounter + 1) % 3;
  const int officer = kDemoOfficers[g_demoCounter];
  StartCampaign(kModeNoKingdom);
  SetSelectedStage(kDemoStage);
  LoadScreenTextures(kDemoStage);
  SetPlayerSlot(0, officer, 0);
  SetPlayerSlot(1, kModeNoOfficer, 0);
  BeginSession(kDemoKind);
  const int firstItem = officer == 0 ? 13 : officer == 12 ? 14 : 17;
  const int items[5] = {firstItem, 0, 2, 12, 11};
  for (int i = 0; i < 5; ++i) SetPlayerItemSlot(0, i + 1, items[i]);
  Battle();
  const bool timedOut = (GetBattleEndFlags() & kDemoTimeoutEnd) != 0;
  EndSession();
  ReleaseScreenTextures();
  LeaveMode();
  return timedOut ? 0 : 1;
}
