// What the prop tests need to hear prop sounds: the stage running, player 1 active and standing
// where a test puts it, and a sound player that records (restored afterwards).
#pragma once
#include <cstdint>
#include <vector>

#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"

namespace prop_sound_testing {

struct HeardSound {
  int bank, id;
  std::int32_t volume, pitch;
  Vec4 at;
};
inline std::vector<HeardSound> g_heard;
inline void Hear(const Vec4* position, int bank, int id, std::int32_t volume, std::int32_t pitch) {
  g_heard.push_back({bank, id, volume, pitch, position ? *position : Vec4{}});
}

class PropSoundListener {
 public:
  // Player 1 at the origin; the stage running.
  void Start() {
    savedFlags_ = g_BattleFlags;
    savedMask_ = g_ActivePlayerMask;
    g_BattleFlags |= BATTLE_STAGE_RUNNING;
    g_ActivePlayerMask = 1;
    ResetStageAmbience();
    SetAmbientPlayerPosition(0, {0, 0, 0, 1});
    g_heard.clear();
    savedPlayer_ = SetGimmickSoundPlayer(Hear);
  }
  void Stop() {
    SetGimmickSoundPlayer(savedPlayer_);
    ResetStageAmbience();
    g_BattleFlags = savedFlags_;
    g_ActivePlayerMask = savedMask_;
    g_heard.clear();
  }
  static int CountPropSounds(int id, std::int32_t volume = 0) {
    int n = 0;
    for (const HeardSound& s : g_heard) n += s.id == id && s.volume == volume;
    return n;
  }

 private:
  std::uint32_t savedFlags_ = 0, savedMask_ = 0;
  GimmickSoundPlayer savedPlayer_ = nullptr;
};

}  // namespace prop_sound_testing
