/*
 * Tests the din through a headless sound driver, reading back the packets it queues and the music
 * volume it asks for. Tick sets a fresh count from a fighter beside the player and runs one
 * update; TakePackets returns what the din sent since the last call and empties the queue. The
 * tests follow the level up and down, the quiet fade, the ducked music, a battle without sound and
 * the distance weights.
 */
#include "battle/units/battle_din.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/sound_driver.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "audio/testing/headless_sound.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_table.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "save/save_options.h"

namespace {

// Set and slot share the tag's high byte: 0 * 32 + 7 gives 0x0700.
constexpr std::uint16_t kDinTag = (kDinSoundSet * 32 + kDinSoundSlot) << 8;

// What the din sent to its looped sound: kind and volume of each packet, oldest first.
struct DinPacket {
  std::uint8_t kind;
  std::int32_t volume;
};

// The level, the count and the battle flags are globals that outlive a test, so they are reset
// both before and after it.
class BattleDin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    g_BattleFlags = 0;
    ResetSoundConfig();
    ResetUnitsBattleState();
    sound = std::make_unique<audio_testing::HeadlessSound>();
    ASSERT_TRUE(ResetBgmState());
    ResetBattleDin();
    ResetDinCount();
    // Brain 0 becomes player 1, and its position is the point the crowd is placed around.
    player = GetCharacterBrain(0);
    SetPlayerBrain(0, player);
  }
  void TearDown() override {
    sound.reset();
    ResetBgmState();
    ResetBattleDin();
    ResetDinCount();
    ResetUnitsBattleState();
    ResetSoundConfig();
    g_BattleFlags = 0;
  }
  std::vector<DinPacket> TakePackets() {
    std::vector<DinPacket> out;
    for (const audio_testing::Packet& p : audio_testing::QueuedPackets()) {
      std::uint16_t tag;
      // Copying the bytes out reads the tag without relying on the packet's alignment.
      std::memcpy(&tag, p.data() + 6, 2);
      // Packets of other sounds, or with a command outside the key-on to volume range, are
      // skipped, so the counts below concern the din alone.
      if (tag != kDinTag || p[0] < kSoundCmdKeyOn || p[0] > kSoundCmdVolume) continue;
      std::int32_t v = 0;
      // A key-off is reported with volume 0, as its volume bytes are not read.
      if (p[0] != kSoundCmdKeyOff) std::memcpy(&v, p.data() + 8, 4);
      out.push_back({p[0], v});
    }
    // Clears the skipped packets as well, so nothing old turns up in the next call.
    g_SoundDriver.ClearCommands();
    return out;
  }
  // n fighters at full weight.
  void Count(int n) {
    // Starting from 0 makes n the whole count of this tick, not an addition to the last one.
    ResetDinCount();
    CharacterBrain* b = GetCharacterBrain(9);
    // 100 units away is inside both the 1000 and the 2000 radius, so each call adds exactly 1.0.
    b->position[0] = player->position[0] + 100;
    b->position[1] = player->position[1];
    for (int i = 0; i < n; ++i) AddFighterDinWeight(b);
  }
  void Tick(int n) {
    Count(n);
    UpdateBattleDin();
  }

  std::unique_ptr<audio_testing::HeadlessSound> sound;
  CharacterBrain* player = nullptr;
};

TEST_F(BattleDin, TheLevelStepsTowardTheCountsTarget) {
  StartBattleDin();
  std::vector<DinPacket> sent = TakePackets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, kSoundCmdKeyOn);
  EXPECT_EQ(sent[0].volume, -10000);
  StartBattleDin();
  EXPECT_TRUE(TakePackets().empty()) << "started once";

  // n = 76 asks for 127: one step a tick, each sent as a volume.
  for (int t = 1; t <= 127; ++t) Tick(76);
  // 76 * 127 / 128 is 75, and 75 * 1.7 is 127.5, cut to 127. One step a tick therefore arrives on
  // the 127th.
  EXPECT_EQ(GetBattleDinLevel(), 127);
  sent = TakePackets();
  ASSERT_EQ(sent.size(), 127u);
  EXPECT_EQ(sent[0].kind, kSoundCmdVolume);
  // The first step is level 1 of 127; the last is full level, which converts to 0.
  EXPECT_EQ(sent[0].volume, ConvertVolumeToMillibels(1.0f / 127.0f));
  EXPECT_EQ(sent.back().volume, 0);
  // n = 128 asks for 215: the level stays at 127 (its volume sent again each tick).
  Tick(128);
  // 500 is capped at 128, so this tick asks for the same 215 as the one before.
  Tick(500);
  EXPECT_EQ(GetBattleDinLevel(), 127);
  sent = TakePackets();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].volume, 0);
  // At the target nothing is sent.
  Tick(76);
  EXPECT_TRUE(TakePackets().empty());
  // n = 75 asks for trunc(74 x 1.7) = 125.
  Tick(75);
  // The target is two below the level, but one tick moves it by one.
  EXPECT_EQ(GetBattleDinLevel(), 126);

  // A count of 0: down one a tick to 0, the sound playing on at -10000.
  for (int t = 0; t < 200; ++t) Tick(0);
  EXPECT_EQ(GetBattleDinLevel(), 0);
  sent = TakePackets();
  // One packet is left from the tick with 75, and 126 more lead from level 126 down to 0. The
  // other 74 ticks are at the target and send nothing.
  ASSERT_EQ(sent.size(), 127u);
  EXPECT_EQ(sent.back().volume, -10000);
  // Level 0 is not a stop: outside quiet ticks the loop is kept running silently.
  EXPECT_TRUE(IsLoopedSoundPlaying(kDinSoundSet, kDinSoundSlot));
}

TEST_F(BattleDin, QuietTicksFadeBySevenAndStopTheSound) {
  StartBattleDin();
  // 100 asks for 168, above the maximum, so 127 ticks are enough to reach 127.
  for (int t = 0; t < 127; ++t) Tick(100);
  TakePackets();
  const int flags[] = {0x04, 0x08, 0x20, 0x40, 0x80};
  for (int f : flags) {
    SCOPED_TRACE(f);
    // On the first pass the loop is still playing and just the level restarts; on later passes the
    // fade has stopped it and StartBattleDin begins it again.
    ResetBattleDin();
    StartBattleDin();
    for (int t = 0; t < 127; ++t) Tick(100);
    TakePackets();
    g_BattleFlags = static_cast<std::uint32_t>(f);
    for (int t = 1; t <= 18; ++t) {
      Tick(100);
      // After 18 ticks the level is 127 - 126 = 1, still positive, so the loop must still be
      // playing. The next step would give -6 and stops it.
      ASSERT_EQ(GetBattleDinLevel(), 127 - 7 * t);
    }
    EXPECT_TRUE(IsLoopedSoundPlaying(kDinSoundSet, kDinSoundSlot));
    Tick(100);
    EXPECT_EQ(GetBattleDinLevel(), 0);
    EXPECT_FALSE(IsLoopedSoundPlaying(kDinSoundSet, kDinSoundSlot)) << "19 ticks from 127";
    std::vector<DinPacket> sent = TakePackets();
    // 18 volume changes and one key-off; index 17 is the volume of level 1.
    ASSERT_EQ(sent.size(), 19u);
    EXPECT_EQ(sent[17].volume, ConvertVolumeToMillibels(1.0f / 127.0f));
    EXPECT_EQ(sent.back().kind, kSoundCmdKeyOff);
    // Stopped and quiet: nothing at all, the music included.
    const int music = GetBgmVolume();
    Tick(100);
    EXPECT_TRUE(TakePackets().empty());
    EXPECT_EQ(GetBgmVolume(), music);
    g_BattleFlags = 0;
  }
  // The first loud tick starts it again, silent.
  Tick(100);
  std::vector<DinPacket> sent = TakePackets();
  // The tick that starts the loop sends the key-on alone, and the level is still 0 after it.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, kSoundCmdKeyOn);
  EXPECT_EQ(sent[0].volume, -10000);
  EXPECT_EQ(GetBattleDinLevel(), 0);
  StopBattleDin();
  EXPECT_FALSE(IsLoopedSoundPlaying(kDinSoundSet, kDinSoundSlot));
}

TEST_F(BattleDin, TheMusicIsDuckedAtMost128ATick) {
  ASSERT_EQ(GetBgmVolumeScaled(1), 13106);
  StartBattleDin();
  // Puts the music at its base, so that the first ducked tick is a full step.
  RequestBgmVolume(13106);
  Tick(128);  // aims at 13106 - 13106 x 128 / 768 = 10922
  EXPECT_EQ(GetBgmVolume(), 13106 - 128);
  for (int t = 0; t < 16; ++t) Tick(128);
  // 17 steps take off 2176 and leave 10930, 8 above the target, so the next tick lands on it
  // exactly.
  EXPECT_EQ(GetBgmVolume(), 13106 - 17 * 128);
  Tick(128);
  EXPECT_EQ(GetBgmVolume(), 10922);
  Tick(0);
  EXPECT_EQ(GetBgmVolume(), 10922 + 128);
  RequestBgmVolume(13000);
  Tick(0);
  EXPECT_EQ(GetBgmVolume(), 13106) << "within a step: the base itself";

  // No ducking in quiet ticks, while a crossfade runs, with event music, with effects ducked.
  const std::function<void(bool)> cases[] = {
      [](bool on) { g_BattleFlags = on ? BATTLE_EVENT_SCENE : 0; },
      [](bool on) { on ? StartBgmCrossfade(3, -1) : (void)ResetBgmState(); },
      [](bool on) { SetEventBgmFlag(on ? 1 : 0); },
      [](bool on) { on ? DuckSoundEffects() : UnduckSoundEffects(); },
  };
  int i = 0;
  for (const auto& set : cases) {
    SCOPED_TRACE(i++);
    // From the base, an unguarded tick would move the volume by 128; staying at 13106 shows that
    // the condition held it.
    RequestBgmVolume(13106);
    set(true);
    Tick(128);
    EXPECT_EQ(GetBgmVolume(), 13106);
    set(false);
    // Set again so that the second half starts from the base whatever undoing the condition did to
    // the volume.
    RequestBgmVolume(13106);
    Tick(128);
    EXPECT_EQ(GetBgmVolume(), 13106 - 128);
  }
}

TEST_F(BattleDin, WithoutSoundTheLevelStillFollowsTheCount) {
  sound.reset();
  ASSERT_FALSE(IsSoundReady());
  StartBattleDin();
  // Without a sound system the loop query answers "playing", so no tick is spent on starting and
  // five ticks give level 5.
  for (int t = 0; t < 5; ++t) Tick(76);
  EXPECT_EQ(GetBattleDinLevel(), 5);
  g_BattleFlags = BATTLE_QUIT;
  Tick(76);
  // 5 - 7 is below 0, so one quiet tick ends the fade.
  EXPECT_EQ(GetBattleDinLevel(), 0) << "counted as playing: faded, then stopped";
  StopBattleDin();
  EXPECT_EQ(GetBattleDinLevel(), 0);
}

TEST_F(BattleDin, FighterWeightsByDistanceToTheNearerPlayer) {
  CharacterBrain* p2 = GetCharacterBrain(1);
  SetPlayerBrain(1, p2);
  // 20000 from player 1 is beyond both outer radii, so a weight near this point can come from
  // player 2 alone.
  p2->position[0] = 20000;
  struct Case {
    bool split;
    float x, z;
    float weight;
  } cases[] = {
      {false, 2000, 0, 1.0f},
      {false, 2001, 0, (64e6f - 2001.0f * 2001.0f) / 60e6f},
      {false, 5000, 0, (64e6f - 25e6f) / 60e6f},
      {false, 0, -8000, 0.0f},
      {false, 8001, 0, 0.0f},
      {false, 19000, 0, 0.0f},  // player 2 counts only in split screen
      {true, 1000, 0, 1.0f},
      {true, 0, 2500, (16e6f - 6.25e6f) / 15e6f},
      {true, 4001, 0, 0.0f},
      {true, 19000, 0, 1.0f},
      {true, 17500, 0, (16e6f - 6.25e6f) / 15e6f},  // the nearer one
      {true, 10000, 0, 0.0f},                       // a tie: player 2's, beyond the bound
  };
  // Split-screen cases use the smaller radii: 2500 from either player gives (16 - 6.25) / 15 =
  // 0.65.
  for (const Case& c : cases) {
    g_BattleFlags = c.split ? BATTLE_SPLIT_SCREEN : 0;
    const float at[2] = {c.x, c.z};
    EXPECT_NEAR(GetFighterDinWeight(at), c.weight, 1e-5f) << c.split << " " << c.x << " " << c.z;
  }
  // The count sums them.
  g_BattleFlags = 0;
  ResetDinCount();
  CharacterBrain* a = GetCharacterBrain(20);
  CharacterBrain* b = GetCharacterBrain(21);
  a->position[0] = 1000;
  b->position[0] = 5000;
  AddFighterDinWeight(a);
  AddFighterDinWeight(b);
  // 1000 is within the full-weight radius and 5000 weighs 0.65, together 1.65.
  EXPECT_NEAR(GetDinCount(), 1.65f, 1e-5f);
  ResetDinCount();
  EXPECT_EQ(GetDinCount(), 0.0f);
}

}  // namespace
