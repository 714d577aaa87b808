/*
 * Plays a looped crowd sound whose level follows the summed weights of the fighters near the
 * players, and lowers the music along with it. The count has to be reset, then filled by
 * AddFighterDinWeight, before UpdateBattleDin reads it; without the reset it would keep growing
 * from tick to tick. UpdateBattleDin starts the loop at silence, moves s_level toward its target,
 * or fades and stops it in quiet ticks.
 */
#include "battle/units/battle_din.h"

#include <algorithm>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_table.h"
#include "save/save_options.h"

namespace {

constexpr std::int32_t kSilent = -10000;
constexpr int kFadeStep = 7;
constexpr int kMusicStep = 128;
// Waiting for the fade into an event scene, the event scene, the battle decided, quitting.
constexpr std::uint32_t kQuietFlags =
    BATTLE_EVENT_FADE_WAIT | BATTLE_EVENT_SCENE | BATTLE_ENDING | BATTLE_QUIT_MASK;

int s_level = 0;
float s_count = 0.0f;

// A sound system that is not ready answers "playing": the level then follows the count and only
// the volume changes go nowhere, as the game had it.
bool IsDinPlaying() { return IsLoopedSoundPlaying(kDinSoundSet, kDinSoundSlot) != 0; }

void StartDinSound() {
  PlayLoopedSoundOnce(kDinSoundSet, kDinSoundId, kDinSoundSlot, kSilent, 0);
}

void SendDinVolume() {
  ChangeLoopedSound(kDinSoundSet, kDinSoundId, kDinSoundSlot,
                    ConvertVolumeToMillibels(static_cast<float>(s_level) * (1.0f / 127.0f)));
}

// Moves the music toward a target by at most kMusicStep a call. With n = 0 the target is the base
// itself, so the same path brings the music back up.
void DuckMusic(int n) {
  if (GetBgmCrossfadeState() != kBgmFadeIdle || GetEventBgmFlag() || IsSoundEffectsDucked())
    return;
  const int base = GetBgmVolumeScaled(1);
  // At most a sixth is taken off, at n = 128. A base of 12000 with n = 64 aims at 12000 - 1000 =
  // 11000.
  const int target = base - base * n / 768;
  const int cur = GetBgmVolume();
  if (target > cur + kMusicStep)
    RequestBgmVolume(cur + kMusicStep);
  else if (target < cur - kMusicStep)
    RequestBgmVolume(cur - kMusicStep);
  else if (target != cur)
    RequestBgmVolume(target);
}

float SquaredDistance(const float a[2], const float b[2]) {
  const float dx = a[0] - b[0], dz = a[1] - b[1];
  return dx * dx + dz * dz;
}

}  // namespace

// Forgets the level without sending anything to the sound itself.
void ResetBattleDin() { s_level = 0; }

void StartBattleDin() {
  s_level = 0;
  StartDinSound();
}

void StopBattleDin() {
  // Returns before the level is touched, so a level left over from a stopped loop survives until a
  // reset or the next start.
  if (!IsDinPlaying()) return;
  s_level = 0;
  StopLoopedSound(kDinSoundSet, kDinSoundId, kDinSoundSlot);
}

int GetBattleDinLevel() { return s_level; }

void UpdateBattleDin() {
  // The fraction is dropped and the crowd capped: 75.9 counts as 75, 500 as 128. Both the level
  // and the music use this n.
  const int n = std::min(static_cast<int>(s_count), 128);
  const bool quiet = (g_BattleFlags & kQuietFlags) != 0;
  if (!IsDinPlaying()) {
    // With the crowd stopped a quiet tick changes nothing, the music included.
    if (quiet) return;
    // The starting tick leaves the level at 0; it begins to climb on the next one.
    s_level = 0;
    StartDinSound();
  } else if (quiet) {
    s_level -= kFadeStep;
    // Testing before sending keeps a negative level from reaching the volume conversion.
    if (s_level <= 0) {
      s_level = 0;
      StopLoopedSound(kDinSoundSet, kDinSoundId, kDinSoundSlot);
    } else {
      SendDinVolume();
    }
  } else {
    // Integer division comes first: n = 64 gives 63, times 1.7 is 107.
    const int target = static_cast<int>(static_cast<float>(n * 127 / 128) * 1.7f);
    if (target != s_level) {
      s_level = std::clamp(s_level + (target > s_level ? 1 : -1), 0, kDinLevelMax);
      SendDinVolume();
    }
  }
  if (!quiet) DuckMusic(n);
}

void ResetDinCount() { s_count = 0.0f; }
float GetDinCount() { return s_count; }

float GetFighterDinWeight(const float position[2]) {
  const bool split = (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0;
  const CharacterBrain* p1 = GetPlayerBrain(0);
  const CharacterBrain* p2 = split ? GetPlayerBrain(1) : nullptr;
  if (!p1 && !p2) return 0.0f;
  float d2 = p1 ? SquaredDistance(position, p1->position) : 0.0f;
  if (p2) {
    const float d2b = SquaredDistance(position, p2->position);
    // If player 1 has no brain, d2 is a placeholder 0 and must be replaced whatever d2b is.
    if (!p1 || d2b <= d2) d2 = d2b;
  }
  // Squares of the two radii, which spares a square root.
  const float inner = split ? 1000000.0f : 4000000.0f;
  const float outer = split ? 16000000.0f : 64000000.0f;
  if (d2 <= inner) return 1.0f;
  if (d2 > outer) return 0.0f;
  // In a single-screen battle a fighter 5000 away weighs (64 - 25) / 60 = 0.65.
  return (outer - d2) / (outer - inner);
}

void AddFighterDinWeight(const CharacterBrain* brain) {
  s_count += GetFighterDinWeight(brain->position);
}
