/*
 * Closes a decided battle and issues the render passes of each frame. The end sequence is stepped
 * once per tick and keeps its progress in g_end and g_ResultBgmTrack: it starts the result music,
 * waits for the stream, places the poses once, then steps the banner until that reports it is
 * done. Both variables outlive a battle, so they must be reset before the next one. Effects on the
 * rest of the game go mostly through the g_BattleRunnerCalls table. The shadow functions stand
 * apart and turn an area kind into a shader constant.
 */
#include "battle/flow/runner/battle_end.h"

#include "audio/bgm_requests.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/stage/area_maps.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"

int g_ResultBgmTrack = kNoStageBgmTrack;

namespace {

constexpr int kVersusKind = 6, kChallengeKind = 7, kStoryKind = 4, kFreeKind = 5;
constexpr int kChallengeFinalStage = 94;
constexpr std::uint32_t kStreamPlaying = 0x20, kStreamLooping = 0x40;

BattleEndSequenceState g_end;

BattleRunnerCalls& Calls() { return g_BattleRunnerCalls; }

}  // namespace

void ResetBattleEndSequence() {
  g_ResultBgmTrack = kNoStageBgmTrack;
  g_end = BattleEndSequenceState{};
}

const BattleEndSequenceState& GetBattleEndSequenceState() { return g_end; }

bool AreResultPosesPlaced() { return g_end.posesPlaced; }

int ChooseResultMusic() {
  const std::uint32_t e = GetBattleEndFlags();
  switch (GetBattleModeKind()) {
    case kVersusKind:
      // Both bits must be tested before either alone: 0x3 is a draw, while 0x1 or 0x2 by itself is
      // a victory.
      if ((e & 0x1) && (e & 0x2)) return kResultDrawTrack;
      if (e & 0x3) return kResultVictoryTrack;
      if ((e & 0x10) || ((e & 0x4) && (e & 0x8))) return kResultDrawTrack;
      return kResultVictoryTrack;
    case kChallengeKind:
      if (e & 0x1) return kResultDefeatTrack;
      if (GetCurrentStageId() == kChallengeFinalStage && (e & 0x10)) return kResultDrawTrack;
      return kResultVictoryTrack;
    default:
      if (e & 0x3) return kResultDefeatTrack;
      if (e & 0x18) return kResultDrawTrack;
      return kResultVictoryTrack;
  }
}

int ChooseResultPose(int player) {
  const std::uint32_t e = GetBattleEndFlags();
  switch (GetBattleModeKind()) {
    case kVersusKind:
      if (player < 0 || player > 1) return kNoResultPose;
      if ((player == 0 && (e & 0x1)) || (player == 1 && (e & 0x2))) return kNoResultPose;
      if ((player == 0 && (e & 0x2)) || (player == 1 && (e & 0x1))) return kResultVictoryPose;
      // The two masks mirror each other: a player's own bit wins only without the other's bit and
      // without 0x10. With 0xC both get the other pose, matching the draw track.
      if (player == 0)
        return (e & 0x4) && !(e & 0x18) ? kResultVictoryPose : kResultOtherPose;
      return (e & 0x8) && !(e & 0x14) ? kResultVictoryPose : kResultOtherPose;
    case kChallengeKind:
      if (GetCurrentStageId() == kChallengeFinalStage && !(e & 0x1))
        return e & 0x10 ? kResultOtherPose : kResultVictoryPose;
      return kNoResultPose;
    default:
      if (e & 0x3) return kNoResultPose;
      return e & 0x18 ? kResultOtherPose : kResultVictoryPose;
  }
}

void RunBattleEndSequence() {
  if (!(g_BattleFlags & BATTLE_ENDING) || (g_BattleFlags & BATTLE_DEMO)) return;
  if (g_ResultBgmTrack == kNoStageBgmTrack) {
    g_ResultBgmTrack = ChooseResultMusic();
    Calls().startBgmCrossfade(g_ResultBgmTrack, 0);
    // Stops here so that the stream status is first read on a later tick, after the crossfade was
    // requested.
    return;
  }
  g_end.streamStatus = GetBgmStreamStatus();
  const auto status = static_cast<std::uint32_t>(g_end.streamStatus);
  if (!g_end.posesPlaced) {
    // Waits while the track plays without looping or a crossfade runs. Status 0x20 waits, 0x60
    // passes as looping, and a silent stream passes too, so missing music cannot hold up the
    // poses.
    const bool idle = GetBgmCrossfadeState() == 0 && !(status & kStreamPlaying);
    const bool looping = (status & kStreamLooping) != 0;
    if (!idle && !looping) return;
    if (looping) g_end.loopWait = 0;
    Calls().placeResultPoses();
    g_end.posesPlaced = true;
    const int kind = GetBattleModeKind();
    if ((kind == kStoryKind || kind == kFreeKind) && IsStageClearEnd())
      Calls().buildBattleEndSuspendImage();
  }
  if (GetBattleEndBannerState() == kBannerNone) Calls().setupBattleEndBanner();
  // The old count is compared before it grows, so a looping track allows the finish on its 601st
  // counted tick. Any other stream must report exactly 0.
  const bool mayFinish =
      status & kStreamLooping ? g_end.loopWait++ >= kResultLoopWait : status == 0;
  if (Calls().stepBattleEndBanner(mayFinish)) g_BattleFlagsSetNext |= BATTLE_END_FADE_DONE;
}

void RenderBattleFrame(int t) {
  const std::uint32_t flags = g_BattleFlags;
  auto view = [t](int v) { Calls().renderBattleView(v, t); };
  // The order sets the priority: an event scene hides every other view, and one view wins over
  // split screen.
  if (flags & BATTLE_EVENT_SCENE) {
    view(4);
  } else if (flags & BATTLE_ONE_VIEW_MASK) {
    view(0);
  } else if (flags & BATTLE_SPLIT_SCREEN) {
    view(1);
    view(2);
  } else {
    view(0);
    if ((flags & BATTLE_CAMERA_SHOT) && !(flags & BATTLE_JOINT_VALDO))
      Calls().renderCameraShotInset();
  }
  // Copied before the 2D layer is drawn over the frame.
  Calls().copyBattleFrameToScreenCopy();
  if (!(flags & BATTLE_JOINT_VALDO)) Calls().renderBattle2D();
}

float ShadowStrengthOfArea(int kind) {
  switch (kind) {
    case 1: case 11: case 12: case 15: case 18: case 21:
      return 1.0f;
    case 2: case 4: case 14: case 16: case 17: case 19: case 20:
      return 0.8f;
    case 3: case 5: case 6:
      return 0.6f;
    default:
      return 0.4f;
  }
}

ShadowFadeRange ShadowFadeRangeOf(float b) {
  // Both formulas meet at 0.5 with -3000 and 4000. Strength 1.0 gives 3000 to 4000, 0.8 gives 600
  // to 4000, and 0.4 gives -3000 to 3200, so the span stays positive for every area strength.
  if (b >= 0.5f) return {(4.0f * b - 3.0f) * 3000.0f, 4000.0f};
  return {-3000.0f, 2.0f * b * 4000.0f};
}

bool SetShadowFadeConstant(int view) {
  if (view > 2) return false;
  const ShadowFadeRange r = ShadowFadeRangeOf(ShadowStrengthOfArea(GetViewAreaIndex(view)));
  const float span = r.farDepth - r.nearDepth;
  // Scale and offset of a linear ramp: depth * x + y is 0 at the near depth and 1 at the far one.
  // For 3000 to 4000 that is 0.001 and -3, so depth 3500 gives 0.5.
  const float constant[4] = {1.0f / span, -r.nearDepth / span, 0.0f, 0.0f};
  // Without a device nothing is set, yet the result is still true: it tells only that the view was
  // accepted.
  if (IDirect3DDevice9* device = g_Device) device->SetVertexShaderConstantF(25, constant, 1);
  return true;
}
