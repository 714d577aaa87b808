// Positioned sounds of the battle: the emitter set-up, slots that near sounds take from far
// ones, the grace of a key-on, ambient sources on the four fixed emitters, the listener, split
// screen, and the area ambience fading between grounds.
#include <gtest/gtest.h>

#include "audio/sound_system_fixture.h"
#include "audio/sound_volume.h"
#include "battle/state/battle_flags.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/units_battle_state.h"
#include "core/battle_arena.h"
#include "core/draw/stage_data.h"
#include "render/cameras.h"

namespace sound_test {
namespace {

// The camera's eye, view direction and down axis (which GetCameraUp answers).
void SetCamera(int i, const Vec4& eye, const Vec4& forward, const Vec4& down) {
  g_Cameras[i].eye = eye;
  g_Cameras[i].forward = forward;
  g_Cameras[i].downAxis = down;
}

class EmitterTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    InitBattleSoundState();
    g_SoundDriver.ClearCommands();
    g_BattleFlags = BATTLE_STAGE_RUNNING;
  }
  void TearDown() override {
    ResetFieldGrid();
    ResetBattleArena();
    ResetUnitsBattleState();
    SoundSystemTest::TearDown();
  }
  // The ground under the players: one cell of map 0, (6, 10), whose sub-cell 0 is of ground
  // kind 3 and the others of kind 0; map 0's exclusion rectangle, over the whole cell, makes
  // it kind 5. Player p stands on brain p.
  void LoadGroundUnderPlayers() {
    field_grid_testing::TestCell cell;
    cell.cx = 6;
    cell.cz = 10;
    cell.subCells[0] = 3;
    {
      field_grid_testing::TestFieldGridFiles files(0);
      files.Write(field_grid_testing::PlainMap({cell}, 7));
      ASSERT_TRUE(LoadFieldGrid(0));
    }
    for (int p = 0; p < 2; ++p) SetPlayerBrain(p, GetCharacterBrain(p));
  }
  static void SetGroundUnder(int p, int kind) {
    CharacterBrain* b = GetCharacterBrain(p);
    b->position[0] = kind == 3 ? 30500.0f : 31500.0f;
    b->position[1] = 50500;
    const bool excluded = IsInExclusionRect(30, 50);
    if (kind == 5 && !excluded) AddExclusionRect(1);
    if (kind != 5 && excluded) RemoveExclusionRect(1);
    ASSERT_EQ(GetGroundKindAtPlayer(p), kind);
  }
  static std::vector<Packet> Take() {
    std::vector<Packet> p = QueuedPackets();
    g_SoundDriver.ClearCommands();
    return p;
  }
  static EmitterSlot* SlotOfEmitter(int list, std::uint8_t emitter) {
    EmitterList& l = g_SoundEmitters.lists[list - 1];
    return &l.slots[emitter - l.firstEmitter];
  }
  static std::vector<std::uint8_t> Order(int list) {
    std::vector<std::uint8_t> ids;
    for (EmitterSlot* s = g_SoundEmitters.lists[list - 1].head; s; s = s->next)
      ids.push_back(s->emitter);
    return ids;
  }
  // env_3d with 21 looping sounds, so sound 20 of the ambient sources plays until mixed.
  void LoadBattleSet() {
    WriteAllEffectBanks();
    std::vector<Sound> sounds;
    for (int s = 0; s < 21; ++s) {
      Layer l{FormatWord(48000, 1), 0, Samples(std::vector<std::int16_t>(480, 1000))};
      l.loopLength = static_cast<std::uint32_t>(l.data.size());
      sounds.push_back(Sound{10, {l}});
    }
    WriteEffectBank(5, BuildBank(sounds, true));
    LoadSoundSet(kSoundSetBattle);
    InitBattleSoundState();
    g_SoundDriver.ClearCommands();
  }
};

TEST_F(EmitterTest, BattleStartSetsTheEmittersAndTheLists) {
  const DS3DBUFFER& e0 = g_SoundDriver.Emitter(0).params;
  EXPECT_EQ(e0.dwMode, DS3DMODE_HEADRELATIVE);
  EXPECT_EQ(e0.flMinDistance, 100.0f);
  EXPECT_EQ(e0.flMaxDistance, 100.001f);
  EXPECT_EQ(e0.vPosition.z, 100.0f);
  const DS3DBUFFER& e63 = g_SoundDriver.Emitter(63).params;
  EXPECT_EQ(e63.dwMode, DS3DMODE_HEADRELATIVE);
  EXPECT_EQ(e63.flMaxDistance, 100.01f);
  EXPECT_EQ(e63.vPosition.z, 100.0f);
  for (std::uint32_t id = 1; id < 63; ++id) {
    const DS3DBUFFER& e = g_SoundDriver.Emitter(id).params;
    const bool env = id >= 47 && id <= 58;
    EXPECT_EQ(e.flMinDistance, env ? 6.0f : 4.0f) << id;
    EXPECT_EQ(e.flMaxDistance, env ? 9516.0f : 6344.0f) << id;
    EXPECT_EQ(e.dwMode, DS3DMODE_NORMAL) << id;
  }
  const std::uint8_t first[5] = {1, 21, 29, 37, 47};
  const std::uint32_t count[5] = {20, 8, 8, 10, 12};
  for (int l = 1; l <= 5; ++l) {
    const std::vector<std::uint8_t> ids = Order(l);
    ASSERT_EQ(ids.size(), count[l - 1]);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], first[l - 1] + i);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_SoundEmitters.fixed[i].emitter, 59 + i);
  for (const AmbientSource& s : g_SoundEmitters.sources) EXPECT_EQ(s.fixedEmitter, -1);
}

TEST_F(EmitterTest, ANearSoundTakesTheOldestSlotThatIsNotNearer) {
  for (int k = 1; k <= 20; ++k) {
    const Vec4 at{100.0f * static_cast<float>(k), 0, 0, 1};
    PlayBankSoundAt(&at, 3, k, 0, 0);
  }
  EXPECT_TRUE(Take().empty());
  std::vector<std::uint8_t> before = Order(1);
  const Vec4 near{0, 0, 500, 1};
  PlayBankSoundAt(&near, 3, 99, -20, 0);
  const Vec4 far{0, 20000, 0, 1};
  PlayBankSoundAt(&far, 3, 98, 0, 0);
  // The fifth queued (distance 500) gave way and went to the tail; the far one was dropped.
  EmitterSlot* taken = g_SoundEmitters.lists[0].tail;
  EXPECT_EQ(taken->emitter, before[4]);
  EXPECT_EQ(taken->id, 99);
  EXPECT_EQ(taken->distance2, 250000.0f);
  EXPECT_EQ(taken->volume, -20);
  for (EmitterSlot* s = g_SoundEmitters.lists[0].head; s; s = s->next) EXPECT_NE(s->id, 98);
  // Sound orientation: y negated.
  const Vec4 up{10, 20, 30, 1};
  PlayBankSoundAt(&up, 5, 1, 0, 0);
  EXPECT_EQ(g_SoundEmitters.lists[1].tail->y, -20.0f);

  // The update keys them on from their emitters, positions first (× 0.01).
  UpdateSoundEmitters();
  const std::vector<Packet> p = Take();
  const std::vector<Packet> moves = Kind(p, kSoundCmdEmitterPosition);
  const std::vector<Packet> keyOns = Kind(p, kSoundCmdKeyOn);
  ASSERT_EQ(keyOns.size(), 21u);
  ASSERT_EQ(moves.size(), 21u);
  EXPECT_EQ(keyOns[0][2], 3);
  EXPECT_EQ(keyOns[0][5], 1);
  EXPECT_EQ(PacketF32(moves[0], 4), 1.0f);
  EXPECT_EQ(keyOns[20][2], 5);
  EXPECT_EQ(keyOns[20][5], 21);
  EXPECT_FLOAT_EQ(PacketF32(moves[20], 8), -0.2f);
}

TEST_F(EmitterTest, AKeyOnWithoutAVoiceHasFiveUpdatesOfGrace) {
  const Vec4 at{0, 0, 100, 1};
  PlayBankSoundAt(&at, 3, 1, 0, 0);  // slot 3 holds no bank: no voice will come
  EmitterSlot* slot = g_SoundEmitters.lists[0].tail;
  UpdateSoundFrame(0);
  EXPECT_EQ(slot->flags, kEmitterSlotPlaying);
  for (int update = 1; update <= 5; ++update) {
    UpdateSoundFrame(0);
    EXPECT_EQ(slot->flags, kEmitterSlotPlaying) << update;
  }
  UpdateSoundFrame(0);
  EXPECT_EQ(slot->flags, 0);
  EXPECT_EQ(g_SoundEmitters.lists[0].head, slot);  // idle slots gather at the head

  // While the battle ends, or outside a running stage, the lists stand still.
  PlayBankSoundAt(&at, 3, 1, 0, 0);
  g_BattleFlags = BATTLE_STAGE_RUNNING | BATTLE_ENDING;
  UpdateSoundFrame(0);
  g_BattleFlags = 0;
  UpdateSoundFrame(0);
  EXPECT_TRUE(g_SoundEmitters.lists[0].tail->flags & kEmitterSlotKeyOnPending);
}

TEST_F(EmitterTest, APlayingSoundKeepsItsSlotUntilItsVoiceEnds) {
  LoadBattleSet();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  const Vec4 at{0, 0, 100, 1};
  PlayBankSoundAt(&at, 9, 3, 0, 0);
  EmitterSlot* slot = g_SoundEmitters.lists[4].tail;
  for (int frame = 0; frame < 10; ++frame) UpdateSoundFrame(0);
  EXPECT_EQ(g_SoundDriver.GetEmitterUseCount(slot->emitter), 1);
  EXPECT_EQ(slot->flags, kEmitterSlotPlaying);
  // A new sound in the same slot releases the old one first.
  for (int k = 0; k < 12; ++k) PlayBankSoundAt(&at, 9, 4, 0, 0);
  UpdateSoundEmitters();
  const std::vector<Packet> releases = Kind(QueuedPackets(), kSoundCmdEmitterRelease);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0][2], slot->emitter);
}

TEST_F(EmitterTest, AmbientSourcesTakeTheFixedEmittersByDistance) {
  LoadBattleSet();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  StagePropPart a{}, b{}, c{};
  auto place = [](StagePropPart& part, float x, float y, float z) {
    part.position[0] = x;
    part.position[1] = y;
    part.position[2] = z;
    part.position[3] = 1.0f;
  };
  place(a, 100, 0, 0);
  place(b, 0, 0, 50);
  place(c, 0, 300, 0);
  auto track = [&] {
    TrackAmbientSource(&a);
    TrackAmbientSource(&b);
    TrackAmbientSource(&c);
  };
  track();
  UpdateSoundFrame(0);
  EXPECT_EQ(g_SoundEmitters.sources[0].fixedEmitter, 60);
  EXPECT_EQ(g_SoundEmitters.sources[1].fixedEmitter, 59);
  EXPECT_EQ(g_SoundEmitters.sources[2].fixedEmitter, 61);
  EXPECT_EQ(g_SoundEmitters.fixed[3].flags, 0);
  for (std::uint32_t e : {59u, 60u, 61u}) EXPECT_EQ(g_SoundDriver.GetEmitterUseCount(e), 1) << e;
  EXPECT_EQ(g_SoundDriver.GetEmitterUseCount(62), 0);
  EXPECT_EQ(g_SoundDriver.CountBankVoices(9, 255), 3u);

  // The nearest moves past 10000: its emitter is released, the others play on untouched.
  place(b, 0, 0, 10001);
  track();
  UpdateSoundEmitters();
  const std::vector<Packet> p = QueuedPackets();
  EXPECT_TRUE(Kind(p, kSoundCmdKeyOn).empty());
  const std::vector<Packet> releases = Kind(p, kSoundCmdEmitterRelease);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0][2], 59);
  EXPECT_EQ(Kind(p, kSoundCmdEmitterPosition).size(), 2u);
  EXPECT_EQ(g_SoundEmitters.sources[1].fixedEmitter, -1);
  EXPECT_EQ(g_SoundEmitters.sources[0].fixedEmitter, 60);
  EXPECT_EQ(g_SoundEmitters.sources[2].fixedEmitter, 61);
  UpdateSoundFrame(0);
  UpdateSoundFrame(0);
  EXPECT_EQ(g_SoundDriver.GetEmitterUseCount(59), 0);
  EXPECT_EQ(g_SoundDriver.CountBankVoices(9, 255), 2u);

  // A pause stops them; the owners stay for later.
  g_BattleFlags |= BATTLE_PAUSE_P2;
  UpdateAreaAmbientSound(0);
  EXPECT_EQ(g_SoundEmitters.sources[0].fixedEmitter, -1);
  EXPECT_EQ(g_SoundEmitters.sources[0].owner, &a);
  for (const EmitterSlot& s : g_SoundEmitters.fixed) EXPECT_FALSE(s.flags & kEmitterSlotPlaying);
}

// The loops start at the sources' level and follow it down: one volume command for all of them
// when it changes, none while it holds.
TEST_F(EmitterTest, AmbientLoopsPlayAtTheSourcesLevel) {
  static int level;
  const AmbientSourceLevel saved = SetAmbientSourceLevel([] { return level; });
  LoadBattleSet();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  StagePropPart a{}, b{};
  a.position[3] = b.position[3] = 1.0f;
  b.position[0] = 500;
  level = 64;
  TrackAmbientSource(&a);
  TrackAmbientSource(&b);
  UpdateSoundEmitters();
  std::vector<Packet> p = Take();
  const std::vector<Packet> keyOns = Kind(p, kSoundCmdKeyOn);
  ASSERT_EQ(keyOns.size(), 2u);
  for (const Packet& k : keyOns) {
    EXPECT_EQ(k[2], kAmbientSourceBank);
    EXPECT_EQ(k[4], kAmbientSourceSound);
    EXPECT_EQ(PacketI32(k, 8), ConvertVolumeToMillibels(64 / 127.0f));
  }
  EXPECT_TRUE(Kind(p, kSoundCmdVolume).empty());

  level = 0;
  UpdateSoundEmitters();
  p = Take();
  const std::vector<Packet> volumes = Kind(p, kSoundCmdVolume);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0][2], kAmbientSourceBank);
  EXPECT_EQ(volumes[0][4], kAmbientSourceSound);
  EXPECT_EQ(PacketU16(volumes[0], 6), kSoundTagOrdinary);
  EXPECT_EQ(PacketI32(volumes[0], 8), DSBVOLUME_MIN) << "level 0 is silence";
  EXPECT_TRUE(Kind(p, kSoundCmdKeyOn).empty()) << "the loops play on";
  UpdateSoundEmitters();
  EXPECT_TRUE(Kind(Take(), kSoundCmdVolume).empty()) << "an unchanged level sends nothing";
  SetAmbientSourceLevel(saved);
}

TEST_F(EmitterTest, AThirtyThirdSourceIsNotTracked) {
  // Owners are stage prop parts: tracking one reads its position.
  StagePropPart owners[33]{};
  for (int i = 0; i < 33; ++i) TrackAmbientSource(&owners[i]);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(g_SoundEmitters.sources[i].owner, &owners[i]);
  TrackAmbientSource(&owners[32]);
  for (const AmbientSource& s : g_SoundEmitters.sources) EXPECT_NE(s.owner, &owners[32]);
}

TEST_F(EmitterTest, OffsetsFollowTheListenerAndSplitScreen) {
  PutPlayerCharacter(0, {0, 0, 0, 1});
  PutPlayerCharacter(1, {1000, 0, 0, 1});
  const Vec4 object{1100, 50, 0, 1};
  Vec4 o = ComputeEmitterOffset(object, 0);
  EXPECT_EQ(o.x, 1100.0f);
  EXPECT_EQ(o.y, -50.0f);
  EXPECT_EQ(o.w, 1100.0f * 1100.0f + 2500.0f);
  // Nearer to player 2 in split screen: at its offset from player 2, around player 1.
  g_BattleFlags |= BATTLE_SPLIT_SCREEN;
  o = ComputeEmitterOffset(object, 0);
  EXPECT_EQ(o.x, 100.0f);
  EXPECT_EQ(o.y, -50.0f);
  EXPECT_EQ(o.w, 12500.0f);
  // Nearer to player 1: as it is.
  o = ComputeEmitterOffset({10, 0, 0, 1}, 0);
  EXPECT_EQ(o.x, 10.0f);
  // In event scenes the event camera listens, split screen or not.
  g_BattleFlags |= BATTLE_EVENT_SCENE;
  SetCamera(4, {1100, 0, 0, 1}, {0, 0, 1, 0}, {0, -1, 0, 0});
  o = ComputeEmitterOffset(object, 0);
  EXPECT_EQ(o.x, 1100.0f);
  EXPECT_EQ(o.w, 2500.0f);
  // Relative: an offset from the listener.
  o = ComputeEmitterOffset({3, 4, 0, 0}, 1);
  EXPECT_EQ(o.x, 1103.0f);
  EXPECT_EQ(o.y, -4.0f);
  EXPECT_EQ(o.w, 25.0f);
}

TEST_F(EmitterTest, TheListenerFollowsThePlayerOrTheEventCamera) {
  PutPlayerCharacter(0, {100, 200, 300, 1});
  SetCamera(0, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, -1, 0, 0});
  SetCamera(4, {500, 600, 700, 1}, {1, 0, 0, 0}, {0, 0, 2, 0});
  UpdateSoundListener();
  std::vector<Packet> p = Take();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0][0], kSoundCmdListenerPosition);
  EXPECT_EQ(p[0][1], 14);
  EXPECT_FLOAT_EQ(PacketF32(p[0], 2), 1.0f);
  EXPECT_FLOAT_EQ(PacketF32(p[0], 6), -2.0f);
  EXPECT_FLOAT_EQ(PacketF32(p[0], 10), 3.0f);
  EXPECT_EQ(p[1][0], kSoundCmdListenerOrientation);
  EXPECT_EQ(p[1][1], 26);
  EXPECT_FLOAT_EQ(PacketF32(p[1], 10), 0.01f);   // front z
  EXPECT_FLOAT_EQ(PacketF32(p[1], 18), -0.01f);  // top: -(up), y negated
  g_BattleFlags |= BATTLE_EVENT_SCENE;
  UpdateSoundListener();
  p = Take();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FLOAT_EQ(PacketF32(p[0], 2), 5.0f);
  EXPECT_FLOAT_EQ(PacketF32(p[0], 6), -6.0f);
  EXPECT_FLOAT_EQ(PacketF32(p[1], 2), 0.01f);
  EXPECT_FLOAT_EQ(PacketF32(p[1], 22), -0.02f);
}

// What one tick of the area ambience sent for a looped sound of set 0.
struct Tick {
  int keyOn = -1, keyOff = -1;  // the looped slot (tag >> 8)
  std::int32_t keyOnVolume = 0;
  std::vector<std::int32_t> volumes;
};
Tick Read(const std::vector<Packet>& packets) {
  Tick t;
  for (const Packet& p : packets) {
    if (p[0] == kSoundCmdKeyOn) {
      t.keyOn = PacketU16(p, 6) >> 8;
      t.keyOnVolume = PacketI32(p, 8);
    } else if (p[0] == kSoundCmdKeyOff) {
      t.keyOff = PacketU16(p, 6) >> 8;
    } else if (p[0] == kSoundCmdVolume) {
      t.volumes.push_back(PacketI32(p, 8));
    }
  }
  return t;
}

TEST_F(EmitterTest, AGroundChangeFadesOutThenInTheNextAmbience) {
  auto tick = [](int player = 0) {
    UpdateAreaAmbientSound(player);
    return Read(Take());
  };
  LoadGroundUnderPlayers();
  SetGroundUnder(0, 3);
  Tick t = tick();
  EXPECT_EQ(t.keyOn, 2);
  EXPECT_EQ(t.keyOnVolume, DSBVOLUME_MIN);
  t = tick();
  EXPECT_EQ(t.volumes, (std::vector<std::int32_t>{DSBVOLUME_MIN}));
  int ticks = 0;
  std::int32_t last = DSBVOLUME_MIN;
  for (; g_SoundEmitters.area[0].level < kAreaAmbientFull && ticks < 400; ++ticks) {
    t = tick();
    for (std::int32_t v : t.volumes) EXPECT_GE(v, last);
    if (!t.volumes.empty()) last = t.volumes.back();
  }
  EXPECT_EQ(ticks, 253);
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(tick().volumes.empty());

  // To another ground: one tick notes the change, at most 254 fade it down to silence, the next
  // stops it and starts the new one, silent; then it fades in.
  SetGroundUnder(0, 5);
  t = tick();
  EXPECT_TRUE(t.volumes.empty());
  for (ticks = 0; g_SoundEmitters.area[0].level > 0; ++ticks) {
    ASSERT_LT(ticks, 300);
    t = tick();
    EXPECT_EQ(t.keyOff, -1);
    for (std::int32_t v : t.volumes) EXPECT_LE(v, last);
    if (!t.volumes.empty()) last = t.volumes.back();
  }
  EXPECT_LE(ticks, 254);
  EXPECT_EQ(last, DSBVOLUME_MIN);
  t = tick();
  EXPECT_EQ(t.keyOff, 2);
  EXPECT_EQ(t.keyOn, 4);
  EXPECT_EQ(t.keyOnVolume, DSBVOLUME_MIN);
  EXPECT_EQ(IsLoopedSoundPlaying(0, 2), 0);
  EXPECT_EQ(IsLoopedSoundPlaying(0, 4), 1);
  tick();
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(g_SoundEmitters.area[0].level, 5);

  // No ambience under the player: faded out and stopped.
  SetGroundUnder(0, 0);
  for (ticks = 0; g_SoundEmitters.area[0].current != kNoAreaAmbient; ++ticks) {
    ASSERT_LT(ticks, 20);
    tick();
  }
  EXPECT_EQ(IsLoopedSoundPlaying(0, 4), 0);
}

TEST_F(EmitterTest, SplitScreenPlayersShareOneAmbience) {
  g_BattleFlags |= BATTLE_SPLIT_SCREEN;
  LoadGroundUnderPlayers();
  SetGroundUnder(0, 3);
  SetGroundUnder(1, 3);
  UpdateAreaAmbientSound(0);
  UpdateAreaAmbientSound(1);
  std::vector<Packet> p = Take();
  EXPECT_EQ(Kind(p, kSoundCmdKeyOn).size(), 1u);
  EXPECT_EQ(g_SoundEmitters.area[1].current, 2);
  EXPECT_EQ(g_SoundEmitters.area[1].level, kAreaAmbientFull);
  // Player 2 walks off: the shared sound plays on for player 1.
  SetGroundUnder(1, 0);
  UpdateAreaAmbientSound(1);
  EXPECT_EQ(g_SoundEmitters.area[1].current, kNoAreaAmbient);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(IsLoopedSoundPlaying(0, 2), 1);
  // A pause stops a player's ambience.
  g_BattleFlags |= BATTLE_PAUSE_P1;
  UpdateAreaAmbientSound(0);
  EXPECT_EQ(Read(Take()).keyOff, 2);
  EXPECT_EQ(g_SoundEmitters.area[0].current, kNoAreaAmbient);
}

}  // namespace
}  // namespace sound_test
