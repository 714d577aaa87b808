#include "sample/soak/battle_soak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "app/game_app.h"
#include "audio/game_disc.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/runner/battle_checks.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/flow/runner/session_start.h"
#include "battle/state/battle_flags.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_motion.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "platform/base/clock.h"
#include "platform/base/fnv1a.h"
#include "platform/d3d9/caps.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "render/cameras.h"
#include "render/unit_model_pool.h"
#include "sample/sample_installation.h"
#include "sample/sample_stage_screens.h"
#include "save/save_record.h"
#include "screens/stage_select_tables.h"
#include "ui/versus_select.h"

namespace soak {

// ---- the stages

namespace {

// The sample's battle number of a stage ("Stage n"), from its title.
int BattleNumber(int stage) {
  const std::string title = sample::StageTitle(stage);
  return title.rfind("Stage ", 0) == 0 ? std::atoi(title.c_str() + 6) : 1 << 20;
}

}  // namespace

std::string SoakStageName(int stage) { return sample::StageTitle(stage); }

const std::vector<SoakStage>& SoakStages() {
  static const std::vector<SoakStage> stages = [] {
    // The campaign step (kingdom, chapter) of each node a fresh campaign names; the nodes a
    // later step chooses by the campaign's events are played at their first chapter.
    std::map<int, std::pair<int, int>> steps;
    const CampaignRecord saved = g_CampaignRecord;
    for (int k = 0; k < 8; ++k) {
      BeginCampaignRecord(k);
      for (int c = 0; c < kCampaignChapters; ++c) {
        const int node = NextChapterBattle(k, c);
        if (node != kNoBattleRow) steps.emplace(node, std::make_pair(k, c));
      }
    }
    g_CampaignRecord = saved;
    std::vector<SoakStage> story;
    std::set<int> seen;
    for (int node = 0; node < kCampaignNodes; ++node)
      for (int k = 0; k < GetNodeStageCount(node); ++k) {
        const int stage = GetNodeStage(node, k);
        if (stage >= kFirstVersusStage || !seen.insert(stage).second) continue;
        SoakStage s;
        s.stage = stage;
        s.modeKind = 4;
        s.node = node;
        const auto step = steps.find(node);
        if (step != steps.end()) {
          s.kingdom = step->second.first;
          s.chapter = step->second.second;
        }
        story.push_back(s);
      }
    std::stable_sort(story.begin(), story.end(), [](const SoakStage& a, const SoakStage& b) {
      return BattleNumber(a.stage) < BattleNumber(b.stage);
    });
    // The free battles the README names: the free stage select's first (Scenario 1's first
    // battle) and the story's first battle, which Scenario 10 lists.
    for (int battle : {0, FindBattleOfStage(story.front().stage)}) {
      SoakStage s;
      s.stage = GetBattleStageId(battle, 0);
      s.modeKind = 5;
      story.push_back(s);
    }
    return story;
  }();
  return stages;
}

// ---- the world

namespace {

using platform::testing::EnvironmentGuard;
using platform::testing::TempFolder;

constexpr std::int64_t kTickNanoseconds = 16'666'667;
constexpr int kKeys = 14;
// The keyboard's default battle keys (player 1): the arrows, the attack (A) and the rest.
constexpr BYTE kUp = DIK_UP, kDown = DIK_DOWN, kLeft = DIK_LEFT, kRight = DIK_RIGHT, kA = DIK_A;
constexpr BYTE kKeyCodes[kKeys] = {DIK_UP, DIK_DOWN, DIK_LEFT,   DIK_RIGHT,   DIK_A,
                                   DIK_S,  DIK_D,    DIK_SPACE,  DIK_I,       DIK_O,
                                   DIK_L,  DIK_TAB,  DIK_LSHIFT, DIK_LCONTROL};

// A tiny generator for the frame's ticks: the stream's bytes seed it.
struct Xorshift {
  std::uint32_t s = 0x9E3779B9u;
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

// The stream's bytes one after another; 0 once it is spent.
struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0, at = 0;
  std::uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Spent() const { return at >= size; }
};

}  // namespace

struct SoakWorld::State {
  TempFolder folder;
  EnvironmentGuard environment;
  std::string mediaRoot;
  std::vector<std::string> mediaNames;
  std::unique_ptr<GameApp> app;
  std::string error;
};

SoakWorld::SoakWorld(bool battleOnly) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (CreateGameHeaps() != S_OK) {
    s.error = "no game heaps";
    return;
  }
  const std::string install = s.folder / "install";
  const auto write =
      battleOnly ? sample::WriteSampleBattleInstallation : sample::WriteSampleInstallation;
  if (s.folder.path().empty() || !write(install, &s.error)) {
    if (s.error.empty()) s.error = "no temporary folder";
    return;
  }
  s.environment.Set("SDL_VIDEODRIVER", "dummy");
  s.environment.Set("XDG_CONFIG_HOME", s.folder / "config");
  s.environment.Set("XDG_DATA_HOME", s.folder / "data");
  s.environment.Unset("VL3_DATA_HOME");
  s.mediaRoot = GetMediaRoot();
  for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i)
    s.mediaNames.push_back(GetMediaFileName(i));
  platform::UseManualClock(true);
  platform::dinput::UseHeadlessInput(true);
  platform::dinput::headless::Reset();
  platform::dsound::UseHeadlessOutput(true);
  platform::d3d9::ResetStateAdapterConfig();
  SetGameDiscMountPatterns({s.folder / "mnt/*"});
  SetMediaRoot(install);
  if (!LoadMediaFileTable(install + "/" + kMediaFileTablePath)) {
    s.error = "the sample's media file table cannot be read";
    return;
  }
  s.app = std::make_unique<GameApp>();
  g_App = s.app.get();
  if (s.app->Create(nullptr) != S_OK) s.error = "the application did not start";
}

SoakWorld::~SoakWorld() {
  State& s = *state_;
  if (s.app) {
    SetBattleLoopActive(false);
    if (s.app->m_hWnd) DestroyWindow(s.app->m_hWnd);
    s.app.reset();
    g_App = nullptr;
  }
  ResetSaveData();
  SetGameDiscMountPatterns(DefaultGameDiscMountPatterns());
  platform::dinput::headless::Reset();
  platform::dinput::UseHeadlessInput(false);
  platform::dsound::UseHeadlessOutput(false);
  platform::UseManualClock(false);
  SetMediaFileTable(s.mediaNames);
  InitMediaFileSizes();
  SetMediaRoot(s.mediaRoot);
  s.environment.Restore();
}

bool SoakWorld::Ready() const { return state_->error.empty() && state_->app; }
const std::string& SoakWorld::Error() const { return state_->error; }
const std::string& SoakWorld::Folder() const { return state_->folder.path(); }

// ---- one battle

namespace {

// What the player does next, timed in the battle's ticks (a player holds a key for a time,
// whatever the frames): a walk (keys held), strikes (A tapped `count` times, `period` ticks
// apart), a tap of another key or a wait. A walk toward the commander picks its turn by the
// README's words as it starts.
struct Step {
  enum Kind { kWait, kWalk, kStrikes, kTap } kind = kWait;
  int ticks = 0;
  std::uint32_t keys = 0;  // bits of kKeyCodes
  bool turnToCommander = false;
  int count = 0, period = 6;
};
constexpr std::uint32_t Bit(BYTE code) {
  for (int k = 0; k < kKeys; ++k)
    if (kKeyCodes[k] == code) return 1u << k;
  return 0;
}

struct Battle;
Battle* g_battle = nullptr;

struct Battle {
  BattleReport report;
  int maxTicks = 0;
  bool capped = false;
  // The stream and the style.
  Bytes stream;
  bool readme = false;
  bool demo = false;  // an attract demo: nobody plays
  int fixedTicks = 1;
  int tickProfile = 0;
  int minTicks = 1;
  int openingWait = 0;  // ticks after the field shows
  ReadmeTiming timing;
  Xorshift random;
  // The player.
  std::vector<Step> plan;
  std::size_t planAt = 0;
  int stepTicks = 0;  // into the step
  int nextPress = 0;  // the step's tick of its next strike
  std::uint32_t held = 0;
  bool fieldShown = false;
  int shownAt = -1;  // tick
  bool begun = false;
  int felledSeen = 0;  // his K.O. count when he last looked
  // The soak's own check: an attack key answered by a swing.
  int unansweredStrikes = 0;
  int strikeWatch = -1;  // ticks left for the last press to start a swing; -1 none
  // And the swing drawn: the poses his figure was drawn in while he swung.
  int swingFrames = 0;
  std::set<std::uint64_t> swingPoses;
  // And the field drawn: what view 0 showed of the fighters last frame, and for how many normal
  // ticks it has shown the same.
  std::uint64_t fieldDrawn = 0;
  int fieldStillTicks = 0;
  int lastFrameTicks = 0;

  void Fail(const std::string& what) {
    if (!report.failure.empty()) return;
    report.failure = "tick " + std::to_string(report.ticks) + ", clock " +
                     std::to_string(GetBattleElapsedFrames()) + ": " + what;
    // The soak stops at the first break: the rest of the battle tells nothing more.
    g_BattleFlags |= BATTLE_QUIT;
  }
  void Log(const std::string& line) {
    if (report.log.size() < 1 << 16) report.log += line + "\n";
  }
};

// ---- the player's view of the field

const CharacterRecord* CommanderCharacter() {
  const CharacterBrain* b = GetUnitLeaderBrain(GetUnitRecord(1, 0));
  if (!b || IsBrainDefeated(b)) return nullptr;
  const CharacterRecord* c = GetCharacterRecord(GetBrainCharacterIndex(b));
  return c && c->unitTypeRow == 30 ? c : nullptr;
}

// The design column (0..640) where view 0 shows the enemy commander, -1 when he does not show
// (not drawn, or outside the view).
float CommanderColumn() {
  const CharacterRecord* c = CommanderCharacter();
  if (!c || !(c->viewBits & 1)) return -1;
  ScreenProjection p{};
  if (!ProjectToScreen(0, &p, c->centre)) return -1;
  return p.x;
}

// The keys of the README's third step: Up, with Left or Right while the red figure stands off
// the middle of the view (the columns where he stood at the start), or Down alone while he
// does not show: he is behind, and the officer turns back and the view with him.
std::uint32_t ReadmeStepKeys() {
  const float column = CommanderColumn();
  if (column < 0) return Bit(kDown);
  // 455 and 575 of the 1024 columns of the game's picture.
  if (column < 455.0f * 640 / 1024) return Bit(kUp) | Bit(kLeft);
  if (column > 575.0f * 640 / 1024) return Bit(kUp) | Bit(kRight);
  return Bit(kUp);
}

// The next round of the plan once the last is done: a step of the README's loop, now and then
// another move the stream asks for.
void PlanMore(Battle& b) {
  b.plan.clear();
  b.planAt = 0;
  if (b.readme || b.stream.Spent()) {
    const ReadmeTiming& t = b.timing;
    const int felled = GetPlayerKoCount(0);
    if (t.watchAfterFall && felled > b.felledSeen) {
      b.plan.push_back({Step::kWait, t.watchAfterFall, 0});
      b.Log("tick " + std::to_string(b.report.ticks) + ": K.O. " + std::to_string(felled) +
            ", he stands and looks");
    }
    b.felledSeen = felled;
    b.plan.push_back({Step::kWalk, t.stepWalk, 0, true});
    b.plan.push_back({Step::kStrikes, 0, 0, false, t.strikes, t.period});
    return;
  }
  const std::uint8_t move = b.stream.Next();
  const std::uint8_t arg = b.stream.Next();
  switch (move % 8) {
    case 0:
    case 1:
    case 2:
      // The README's step with its timings shaken.
      b.plan.push_back({Step::kWalk, 5 + arg % 40, 0, true});
      b.plan.push_back({Step::kStrikes, 0, 0, false, 1 + (arg >> 4) % 12, 2 + move / 8 % 10});
      break;
    case 3:
      b.plan.push_back({Step::kWait, 1 + arg, 0});
      break;
    case 4: {
      // A walk the way the arrows in `arg` point.
      const std::uint32_t keys = (arg & 1 ? Bit(kUp) : 0) | (arg & 2 ? Bit(kDown) : 0) |
                                 (arg & 4 ? Bit(kLeft) : 0) | (arg & 8 ? Bit(kRight) : 0);
      b.plan.push_back({Step::kWalk, 1 + (arg >> 4) * 8, keys});
      break;
    }
    case 5:
      b.plan.push_back({Step::kStrikes, 0, 0, false, 1 + arg % 30, 1 + (arg >> 5)});
      break;
    case 6:
      // Another of the battle keys tapped, or held a while.
      b.plan.push_back({Step::kTap, 1 + (arg >> 4) * 6, 1u << (5 + arg % (kKeys - 5))});
      break;
    default:
      // Turning on the spot.
      b.plan.push_back({Step::kWalk, 1 + arg % 60, arg & 0x80 ? Bit(kRight) : Bit(kLeft)});
      break;
  }
}

// The keys held this frame, which runs `ticks` ticks.
std::uint32_t PlayerKeys(Battle& b, int ticks) {
  if (b.demo) return 0;
  const bool field = !(g_BattleFlags & (BATTLE_EVENT_SCENE | BATTLE_EVENT_FADE_WAIT)) &&
                     IsScreenFadeDone() && GetPlayerCharacter(0) != kNoPlayerCharacter;
  if (!b.fieldShown) {
    // The README's first step waits for the field, the commander in it.
    if (!field || CommanderColumn() < 0) return 0;
    b.fieldShown = true;
    b.shownAt = b.report.ticks;
  }
  if (b.report.ticks - b.shownAt < b.openingWait) return 0;
  if (!b.begun) {
    b.begun = true;
    const ReadmeTiming& t = b.timing;
    b.plan = {{Step::kWalk, t.firstWalk, Bit(kUp)},
              {Step::kStrikes, 0, 0, false, t.strikes, t.period}};
    b.planAt = 0;
    b.stepTicks = b.nextPress = 0;
    b.Log("tick " + std::to_string(b.report.ticks) + ": Up a second, then ten strikes");
  }
  while (b.planAt >= b.plan.size()) PlanMore(b);
  Step& s = b.plan[b.planAt];
  std::uint32_t keys = 0;
  int length = s.ticks;
  switch (s.kind) {
    case Step::kWait:
      break;
    case Step::kWalk:
      if (s.turnToCommander && b.stepTicks == 0) s.keys = ReadmeStepKeys();
      keys = s.keys;
      break;
    case Step::kTap:
      keys = s.keys;
      break;
    case Step::kStrikes:
      length = s.count * s.period;
      // A down for one frame a period, up the frame after: a tap the program takes once.
      if (b.stepTicks >= b.nextPress && !(b.held & Bit(kA))) {
        keys = Bit(kA);
        b.nextPress += s.period;
      }
      break;
  }
  b.stepTicks += ticks;
  if (b.stepTicks >= length && !(keys & Bit(kA))) {
    b.stepTicks = b.nextPress = 0;
    ++b.planAt;
  }
  return keys;
}

// ---- the checks the soak adds to the battle's own

bool NormalTick(std::uint32_t flags) {
  return !(flags & (BATTLE_EVENT_SCENE | BATTLE_VALDO_FREEZE_MASK | BATTLE_DUEL_MASK |
                    BATTLE_END_PROCESSING | BATTLE_ENDING));
}

// ---- the runner's calls the soak looks through

// The frame's ticks: the slow machine the stream asks for.
int StreamTicks(Battle& b) {
  const std::uint32_t r = b.random.Next();
  switch (b.tickProfile) {
    case 0:
      return 1;
    case 1:
      return 1 + r % 2;
    case 2:
      return 1 + r % 4;
    default:
      return r % 16 == 0 ? 4 + r % 12 : 1 + r % 3;
  }
}

int FrameTicks(Battle& b) {
  if (b.readme) return b.fixedTicks;
  return std::max(b.minTicks, StreamTicks(b));
}

// Where the figure's feet were last drawn; null while he has not been posed.
const Mat4* DrawnFeet(const BattleModelSlot& slot) {
  const int parity = slot.lastPosedParity & 1;
  return slot.posed[parity] ? GetSlotBoneMatrix(slot, 0, parity) : nullptr;
}

// A figure's drawn pose: his bones taken from where his feet are drawn, to a hundredth.
std::uint64_t DrawnPose(const BattleModelSlot& slot) {
  const Mat4* feet = DrawnFeet(slot);
  if (!feet) return 0;
  const int parity = slot.lastPosedParity & 1;
  std::uint64_t hash = platform::kFnv1aBasis;
  for (int bone = 1; bone < slot.boneCount; ++bone) {
    const Mat4* m = GetSlotBoneMatrix(slot, bone, parity);
    if (!m) break;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) {
        const float v = r == 3 ? m->m[r][k] - feet->m[r][k] : m->m[r][k];
        const std::int64_t hundredths = std::llround(v * 100);
        hash = platform::Fnv1a(&hundredths, sizeof hundredths, hash);
      }
  }
  return hash;
}

// A swing that runs is drawn: a figure drawn in one pose through a whole swing is what a
// player sees as a press of A that did nothing.
void WatchSwingDrawn(Battle& b) {
  constexpr int kSwingFramesSeen = 6;
  const int me = GetPlayerCharacter(0);
  const CharacterRecord* c = GetCharacterRecord(me);
  const BattleModelSlot* slot = c ? GetCharacterModelSlot(me) : nullptr;
  const std::uint64_t pose = c && slot && c->life > 0 && c->action >= kFirstCommandAction &&
                                     (c->viewBits & 1) && NormalTick(g_BattleFlags)
                                 ? DrawnPose(*slot)
                                 : 0;
  if (pose) {
    ++b.swingFrames;
    b.swingPoses.insert(pose);
    return;
  }
  if (b.swingFrames >= kSwingFramesSeen && b.swingPoses.size() == 1)
    b.Fail("the officer swung for " + std::to_string(b.swingFrames) + " frames drawn in one pose");
  b.swingFrames = 0;
  b.swingPoses.clear();
}

// A battle that runs shows it: fighters who stand breathe, and ten seconds of one still picture
// of the whole field is what a player takes for a frozen game.
void WatchFieldDrawn(Battle& b) {
  constexpr int kStillTicks = 600;
  std::uint64_t drawn = platform::kFnv1aBasis;
  for (int i = 0; i < kFighterCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    const BattleModelSlot* slot = c && (c->viewBits & 1) ? GetCharacterModelSlot(i) : nullptr;
    const Mat4* feet = slot ? DrawnFeet(*slot) : nullptr;
    if (!feet) continue;
    const std::uint64_t seen[] = {static_cast<std::uint64_t>(i), DrawnPose(*slot),
                                  static_cast<std::uint64_t>(std::llround(feet->m[3][0])),
                                  static_cast<std::uint64_t>(std::llround(feet->m[3][2]))};
    drawn = platform::Fnv1a(seen, sizeof seen, drawn);
  }
  const bool same = drawn == b.fieldDrawn && NormalTick(g_BattleFlags);
  b.fieldStillTicks = same ? b.fieldStillTicks + b.lastFrameTicks : 0;
  b.fieldDrawn = drawn;
  if (b.fieldStillTicks >= kStillTicks)
    b.Fail("the field was drawn still for " + std::to_string(b.fieldStillTicks) + " ticks");
}

int FrameStart() {
  Battle& b = *g_battle;
  ++b.report.frames;
  WatchSwingDrawn(b);
  WatchFieldDrawn(b);
  const int n = FrameTicks(b);
  const std::uint32_t keys = PlayerKeys(b, n);
  for (int k = 0; k < kKeys; ++k)
    if (((keys ^ b.held) >> k) & 1) platform::dinput::headless::Key(kKeyCodes[k], (keys >> k) & 1);
  // A press of A while the officer stands or walks starts his swing within a few ticks.
  if ((keys & ~b.held & Bit(kA)) && NormalTick(g_BattleFlags)) {
    const CharacterRecord* me = GetCharacterRecord(GetPlayerCharacter(0));
    if (me && me->life > 0 && me->action < 2 && b.strikeWatch < 0) b.strikeWatch = 20;
  }
  b.held = keys;
  b.lastFrameTicks = n;
  platform::AdvanceManualClock(n * kTickNanoseconds);
  if (b.report.ticks >= b.maxTicks && !(g_BattleFlags & BATTLE_QUIT)) {
    b.capped = true;
    g_BattleFlags |= BATTLE_QUIT;
  }
  return n;
}

void TickEnd(int view) {
  kRealBattleRunnerCalls.updateAreaAmbientSound(view);
  if (view != 0) return;
  Battle& b = *g_battle;
  ++b.report.ticks;
  if (b.strikeWatch >= 0) {
    const CharacterRecord* me = GetCharacterRecord(GetPlayerCharacter(0));
    if (me && me->action >= kFirstCommandAction) {
      b.strikeWatch = -1;
      b.unansweredStrikes = 0;
    } else if (!NormalTick(g_BattleFlags) || !me || me->life <= 0 || me->action >= 2) {
      b.strikeWatch = -1;  // something else took him: the press does not count
    } else if (--b.strikeWatch < 0 && ++b.unansweredStrikes >= 10) {
      b.Fail("ten presses of A in a row started no swing");
    }
  }
  if (GetBattleEndBannerState() == kBannerHolding) b.report.bannerHeld = true;
}

// The battle's own checks run in its loop; the soak takes their first break as its own. They
// ran on the tick before this frame's: a break ends the battle here.
void TakeChecks(Battle& b) {
  const std::string& broke = ProgramBattleChecks().Failure();
  if (!broke.empty() && b.report.failure.empty()) {
    b.report.failure = broke;
    g_BattleFlags |= BATTLE_QUIT;
  }
}

void RenderFrame(int extra) {
  kRealBattleRunnerCalls.renderBattleFrame(extra);
  TakeChecks(*g_battle);
}

// Sets up the session as the story or free mode does before its battle.
void BeginSession(const SoakStage& s, int officer, int costume) {
  // Each mode starts from the same numbers.
  GameSrand(1);
  SeedRandom(1);
  if (s.modeKind == 4) {
    BeginCampaignRecord(s.kingdom);
    g_CampaignRecord.chapter = static_cast<std::uint8_t>(s.chapter);
    g_CampaignRecord.chapters[s.chapter].battle = static_cast<std::uint8_t>(s.node);
  } else {
    BeginCampaignRecord(kNoCampaign);
  }
  SetPlayerSlot(0, officer, costume);
  SetPlayerSlot(1, 46, 0);
  SetSelectedStage(s.stage);
  BeginBattleSession(s.modeKind);
}

SoakWorld::Fault g_fault = SoakWorld::Fault::kNone;
int g_faultFrom = 0;
bool Faulty() {
  return g_fault != SoakWorld::Fault::kNone && g_battle->report.ticks >= g_faultFrom;
}

void FaultyPoses() {
  if (!Faulty() || g_fault != SoakWorld::Fault::kPosesStop)
    kRealBattleRunnerCalls.updateUnitModelPoses();
}
void FaultyArmy() {
  if (!Faulty() || g_fault != SoakWorld::Fault::kBrainsStop) kRealBattleRunnerCalls.updateArmyAI();
}
void FaultyControls() {
  // A fade the battle waits for that never ends: nobody's commands are taken meanwhile.
  if (Faulty() && g_fault == SoakWorld::Fault::kCommandsBlocked &&
      !(g_BattleFlags & BATTLE_EVENT_FADE_WAIT)) {
    StartScreenFade(0, 1 << 24, 0);
    g_BattleFlags |= BATTLE_EVENT_FADE_WAIT;
  }
  kRealBattleRunnerCalls.updatePlayerControls();
}

// The player lets go of every key he holds.
void ReleaseKeys(Battle& b) {
  for (int k = 0; k < kKeys; ++k)
    if ((b.held >> k) & 1) platform::dinput::headless::Key(kKeyCodes[k], false);
  b.held = 0;
}

// A pause: the player lets go of the battle keys and goes straight back to the battle. The
// pause menu's own screens read the keyboard on frames no battle tick marks, and the screens'
// tests play them; a stream that paused would otherwise leave its battle waiting there.
int Paused() {
  Battle& b = *g_battle;
  ReleaseKeys(b);
  b.Log("tick " + std::to_string(b.report.ticks) + ": paused, and back");
  return 0;
}

// The battle runs with the soak looking through the runner's calls.
void RunWatched(Battle& b, int (*run)()) {
  g_battle = &b;
  const bool checksWereOn = BattleChecksOn();
  SetBattleChecksOn(true);
  g_BattleRunnerCalls = kRealBattleRunnerCalls;
  g_BattleRunnerCalls.updateBattleTickTimer = FrameStart;
  g_BattleRunnerCalls.restartBattleTickTimer = [] {};
  g_BattleRunnerCalls.updateAreaAmbientSound = TickEnd;
  g_BattleRunnerCalls.renderBattleFrame = RenderFrame;
  g_BattleRunnerCalls.updateUnitModelPoses = FaultyPoses;
  g_BattleRunnerCalls.updateArmyAI = FaultyArmy;
  g_BattleRunnerCalls.updatePlayerControls = FaultyControls;
  g_BattleRunnerCalls.runPreBattleScreen = [](int) { return Paused(); };
  g_BattleRunnerCalls.runVersusPauseScreen = [](int) { return Paused(); };
  run();
  TakeChecks(b);
  ResetRunnerCalls();
  SetBattleChecksOn(checksWereOn);
  g_battle = nullptr;
  ReleaseKeys(b);
}

// Attract demos before the battle, as the title or the menu left alone plays them: their
// battles run to their own end, nobody at the keys.
std::string PlayDemos(int count, int tickProfile, std::uint32_t seed) {
  for (int k = 0; k < count; ++k) {
    Battle d;
    d.demo = true;
    d.maxTicks = 1 << 30;
    d.tickProfile = tickProfile;
    d.random.s ^= seed + static_cast<std::uint32_t>(k);
    GameSrand(1);
    SeedRandom(1);
    RunWatched(d, [] { return RunDemoBattle(0); });
    if (!d.report.failure.empty())
      return "attract demo " + std::to_string(k) + ": " + d.report.failure;
  }
  return {};
}

// A versus (mode 6) or challenge (mode 7) battle before, as a player tries the other menu items
// first: its first stage, officers 0 and 1 (player 2 in versus), nobody at the keys, to its
// end by the clock.
std::string PlayOtherMode(int modeKind, int tickProfile, std::uint32_t seed) {
  Battle o;
  o.demo = true;
  o.maxTicks = 8000;  // a challenge course may have no time limit
  o.tickProfile = tickProfile;
  o.random.s ^= seed;
  GameSrand(1);
  SeedRandom(1);
  BeginCampaignRecord(kNoCampaign);
  SetPlayerSlot(0, 0, 0);
  SetPlayerSlot(1, modeKind == 6 ? 1 : 46, 0);
  SetSelectedStage(modeKind == 6 ? kFirstVersusStage : kFirstVersusStage + 4);
  BeginBattleSession(modeKind);
  RunWatched(o, RunBattle);
  EndBattleSession();
  return o.report.failure.empty()
             ? std::string()
             : (modeKind == 6 ? "versus battle: " : "challenge battle: ") + o.report.failure;
}

BattleReport Play(Battle& b, const SoakStage& stage, int officer, int costume) {
  b.report.stage = stage;
  BeginSession(stage, officer, costume);
  RunWatched(b, RunBattle);
  BattleReport& r = b.report;
  r.elapsed = GetBattleElapsedFrames();
  r.endFlags = GetBattleEndFlags();
  r.won = IsStageClearEnd();
  r.felled = GetPlayerKoCount(0);
  r.officersFelled = CountPlayerKnockedOutOfficers(0);
  r.ended = !b.capped && r.failure.empty();
  if (r.ended && !r.bannerHeld) r.failure = "the battle ended without its banner";
  EndBattleSession();
  return r;
}

// The officers the stream chooses from: the first game officers and a created one.
constexpr int kOfficers[] = {0, 1, 2, 3, 5, 12, 17, 42};

}  // namespace

// The stream: byte 0 the stage (of SoakStages), byte 1 the officer (low 3 bits) and costume,
// byte 2 the ticks a frame takes (low 2 bits: always 1, 1 or 2, 1 to 4, or now and then a stall
// of up to 15) and the seed of that choice, and what is played before (bits 2 and 3: 0 attract
// demos, as many as bits 4 and 5 say; with bit 6 set, 1 a versus battle, 2 a challenge), byte 3
// the wait after the field shows, in quarter seconds; then two bytes a move of the player (see
// PlanMore). Once the stream is spent the player goes on by the README's words.
BattleReport SoakWorld::PlayStream(const std::uint8_t* data, std::size_t size,
                                   const Limits& limits) {
  Battle b;
  b.minTicks = limits.minTicksPerFrame;
  b.stream = {data, size, 0};
  b.maxTicks = limits.maxTicks;
  const std::vector<SoakStage>& stages = SoakStages();
  const SoakStage& stage = stages[b.stream.Next() % stages.size()];
  const std::uint8_t who = b.stream.Next();
  const std::uint8_t ticks = b.stream.Next();
  b.tickProfile = ticks & 3;
  b.random.s ^= std::uint32_t{ticks} << 8 | who;
  b.openingWait = b.stream.Next() * 15;
  const int before = limits.before ? (ticks >> 2) & 3 : 3;
  const int count = before == 0 ? (ticks >> 4) & 3 : before < 3 && (ticks & 0x40) ? 1 : 0;
  b.report.before = count;
  std::string demos = before == 0 ? PlayDemos(count, b.tickProfile, ticks)
                      : count     ? PlayOtherMode(before == 1 ? 6 : 7, b.tickProfile, ticks)
                                  : std::string();
  if (!demos.empty()) {
    b.report.stage = stage;
    b.report.failure = demos;
    return b.report;
  }
  return Play(b, stage, kOfficers[who % std::size(kOfficers)], (who >> 3) % 6);
}

void SoakWorld::InjectFault(Fault fault, int from) {
  g_fault = fault;
  g_faultFrom = from;
}

BattleReport SoakWorld::PlayReadme(const SoakStage& stage, const ReadmeTiming& timing) {
  Battle b;
  b.readme = true;
  b.timing = timing;
  b.fixedTicks = std::max(timing.ticksPerFrame, 1);
  b.openingWait = timing.openingWait;
  b.maxTicks = 1 << 30;
  return Play(b, stage, timing.officer, 0);
}

}  // namespace soak
