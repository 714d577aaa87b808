// The gimmick tests' stage: stage model 0 (two parts) to break props with, the stage-object
// pools, the delayed calls, a sound player that records, and sections 7, 14 and 15 bound by
// Bind().
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/gimmick_test_files.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/delayed_callbacks.h"
#include "core/draw/draw_test_fixture.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/render_battle_state.h"
#include "render/stage_draw_passes.h"

namespace gimmick_testing {

// Keeps what a test compares about one call. Of the position only its presence is stored, so a
// test can tell placed sounds from unplaced ones but not where they were.
struct PlayedSound {
  bool positioned;
  int bank, id;
  std::int32_t volume, pitch;
};
inline std::vector<PlayedSound> g_sounds;
// A plain function, since it is handed over as the sound player, which is why the record it
// appends to is a global.
inline void RecordSound(const Vec4* position, int bank, int id, std::int32_t volume,
                        std::int32_t pitch) {
  g_sounds.push_back({position != nullptr, bank, id, volume, pitch});
}

class GimmickTest : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked again here before going on.
    if (HasFatalFailure()) return;
    // The heaps must exist before AllocGameMemory is called below and in BoundGimmicks.
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetCombatBattleState();
    ResetRenderBattleState();
    using namespace stage_model_testing;
    TestModel two;
    two.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}, TestPart{1, 1, 1, 1, 1.0f, {0}}};
    two.meshes = {Unpacked(VertexStrip(4, true))};
    const stage_model_testing::Bytes s11 = BuildStageModelSection({two}, 1, {0});
    // The built section is a local, so its bytes move to game memory that the fixture holds until
    // TearDown.
    models_ = static_cast<std::uint8_t*>(AllocGameMemory(16, s11.size()));
    std::memcpy(models_, s11.data(), s11.size());
    const stage_model_testing::Bytes materials = BuildMaterials({0});
    StageTextureTable textures{};
    ASSERT_TRUE(BindStageModels(models_, static_cast<std::uint32_t>(s11.size()), materials.data(),
                                1, &textures));
    storage_.assign(16 + std::size_t{kStageObjectBytes} * kMaxStageObjects, 0);
    BindStageObjectArray(storage_.data() + 16, kMaxStageObjects);
    ResetStageObjects();  // the bound slots start neutral
    // A fixed seed makes random choices repeat from run to run.
    GameSrand(11);
    g_sounds.clear();
    savedPlayer_ = SetGimmickSoundPlayer(RecordSound);
    // Prop sounds are heard: the stage runs and player 1 stands at the origin.
    savedFlags_ = g_BattleFlags;
    savedMask_ = g_ActivePlayerMask;
    g_BattleFlags |= BATTLE_STAGE_RUNNING;
    g_ActivePlayerMask = 1;
    SetAmbientPlayerPosition(0, {0, 0, 0, 1});
  }
  void TearDown() override {
    SetGimmickSoundPlayer(savedPlayer_);
    g_BattleFlags = savedFlags_;
    g_ActivePlayerMask = savedMask_;
    // Goes first because the BoundGimmicks destructor resets the gimmicks, unbinds section 7 and
    // frees the three sections while the battle state and models are still in place.
    stage_.reset();
    ResetCombatBattleState();
    ResetRenderBattleState();
    // The model table was bound to models_, so it is reset before that memory is freed.
    ResetStageModelTable();
    FreeGameMemory(models_);
    DrawDeviceTest::TearDown();
  }

  // May be called repeatedly in a test; each call replaces the whole stage. The values a and b go
  // to bytes 14 and 16 of section 15.
  void Bind(const std::vector<PropSpec>& props, const std::vector<Command>& commands,
            const std::vector<std::vector<Pair>>& groups,
            const std::vector<std::vector<std::uint16_t>>& lists = {}, std::uint16_t a = 0xffff,
            std::uint16_t b = 0xffff) {
    // Without this, make_unique would bind the new sections first and the assignment would then
    // destroy the old object, whose destructor unbinds section 7 again.
    stage_.reset();
    stage_ = std::make_unique<BoundGimmicks>(PropSection(props), CommandSection(commands),
                                             GroupSection(groups, lists, a, b));
  }
  // The bound copy of section 14, so writes reach the live bytes. Needs an earlier Bind, and the
  // next Bind frees it.
  std::uint8_t* Commands() const { return stage_->commands(); }

  // Both indices count from 0 and are not checked here.
  static StagePropPart* Part(std::uint32_t prop, std::uint32_t part) {
    return &GetStageProp(prop)->Parts()[part];
  }
  // Steps the animations only; UpdateStageObjects is not called, so a test that needs it must do
  // so itself.
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateStageObjectAnimations();
      ClearStageExtraDraw();
    }
  }
  // Id and volume must both match: with id 5 recorded at volumes 0 and -100, CountPropSounds(5)
  // gives 1.
  static int CountPropSounds(int id, std::int32_t volume = 0) {
    int n = 0;
    for (const PlayedSound& s : g_sounds) n += s.id == id && s.volume == volume;
    return n;
  }
  static int CountCalls(const std::string& name) {
    int n = 0;
    for (const std::string& c : StandInCalls()) n += c == name;
    return n;
  }
  // A null key matches jobs with any key.
  static int CountJobs(StageJobTick tick, const void* key = nullptr) {
    int n = 0;
    for (StageJob* j = FirstStageJob(); j; j = j->next)
      n += j->tick == tick && (!key || j->key == key);
    return n;
  }
  static int CountGroups() {
    int n = 0;
    for (int l = 0; l < kStageDrawLists; ++l)
      for (StageObjectGroup* g = FirstGroupInList(static_cast<StageDrawList>(l)); g;
           g = NextGroupInList(g))
        ++n;
    return n;
  }

  static constexpr std::uint32_t kModel = 0;  // the stage model that can break

 private:
  std::uint8_t* models_ = nullptr;
  std::vector<std::uint8_t> storage_;
  std::unique_ptr<BoundGimmicks> stage_;
  GimmickSoundPlayer savedPlayer_ = nullptr;
  std::uint32_t savedFlags_ = 0, savedMask_ = 0;
  projectile_testing::PlainProjectileTable projectiles_;
};

}  // namespace gimmick_testing
