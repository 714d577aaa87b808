// The sample battle's fighter drawn on OpenGL as a battle draws its figures, lit by the sample
// stage's own light block, and read back from the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "render/character_models.h"
#include "render/gl/model_draw_gl_fixture.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "sample/sample_battle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SampleFighterGl : public render_gl_testing::ModelDrawGlTest {
 protected:
  void SetUp() override {
    // 100 units to 96 pixels, higher points nearer.
    SetUpModelDrawing(0.001f, 0.03f);
    if (HasFatalFailure()) return;

    // The sample stage's light block, applied as a battle's start applies it.
    savedLights = g_StageLightCopies[0];
    lightBlock = synthetic_stage::StageLightBlock();
    ASSERT_EQ(lightBlock.size(), kLightPoolBlockBytes);
    ASSERT_TRUE(SetLightPoolBase(lightBlock.data(), kLightPoolBlockBytes));
    ApplyStageLighting();

    // The sample's fighter body on the sample's own pose and model parameter rows.
    std::map<std::uint32_t, Bytes> media;
    ASSERT_TRUE(synthetic_stage::WriteFighterMedia([&](std::uint32_t i, const Bytes& bytes) {
      media[i] = bytes;
      return true;
    }));
    pose = media[synthetic_stage::kFighterPoseFile];
    const Bytes& rows = media[kModelParamFile];
    params.resize(rows.size() / sizeof(ModelParamRecord));
    std::memcpy(params.data(), rows.data(), params.size() * sizeof(ModelParamRecord));
    g_ModelParams = params.data();
    g_ModelParamCount = static_cast<std::uint32_t>(params.size());
    const Bytes body = sample::FighterBody();
    fighter = CreateModelInstance(body.data(), body.size(), 0);
    ASSERT_NE(fighter, nullptr);
    ClearModelRosters();
    for (int k = 0; k < 2; ++k) {
      saved[k] = g_OfficerModelSlots[k];
      g_OfficerModelSlots[k] = {};
      g_OfficerModelSlots[k].instance = fighter;
      g_OfficerModelSlots[k].poseData = {pose.data(), static_cast<std::uint32_t>(pose.size())};
      g_OfficerModelSlots[k].modelParams = &params[0];
    }
    CreateBattleModelPool(1);
  }
  void TearDown() override {
    ReleaseBattleModelPool();
    InitCharacterTable();
    for (int k = 0; k < 2; ++k) g_OfficerModelSlots[k] = saved[k];
    g_ModelParams = nullptr;
    g_ModelParamCount = 0;
    SetLightPoolBase(nullptr, 0);
    g_StageLightCopies[0] = savedLights;
    g_BattleFlags = 0;
    if (fighter) DestroyModelInstance(fighter);
    ModelDrawGlTest::TearDown();
  }
  Vec4 BlockVector(int k) const {
    Vec4 v{};
    std::memcpy(&v, lightBlock.data() + 16 * k, sizeof v);
    return v;
  }

  Bytes lightBlock;
  ModelInstance* fighter = nullptr;
  std::vector<ModelParamRecord> params;
  Bytes pose;
  OfficerModelSlot saved[2]{};
  StageLightBlock savedLights{};
};

// A figure's lit side as the sample stage's light shows it. From above, the top of the fighter's
// head and of his shoulders face up, toward a light that comes from above and aside. The light
// and the ambient of the block each count half; the model stage's doubling works on a texture,
// and the fighter has none, so a face of colour c shows c × (light × cos + ambient) / 2. At full
// light that stays clear of white even for a face turned straight to the light, and above what
// the ambient alone shows.
TEST_F(SampleFighterGl, ALitFaceShowsTheStageLightsShadeBelowWhite) {
  CharacterRecord* c = StandCharacter(3, 10, 0, {0, 0, 0, 1});
  ASSERT_NE(c, nullptr);
  UpdateSlotPose(c->modelSlot);

  // A figure's light rises draw by draw to its full level: a few frames on, it is there.
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  for (int frame = 0; frame < 8; ++frame) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              D3D_OK);
    DrawUnitModelsForView(0);
  }
  EXPECT_FLOAT_EQ(c->lightLevel, 128.0f);
  const platform::Image img = Frame();

  const Vec4 direction = BlockVector(0), light = BlockVector(1), ambient = BlockVector(2);
  const float lightRgb[3] = {light.x, light.y, light.z};
  const float ambientRgb[3] = {ambient.x, ambient.y, ambient.z};
  const auto channel = [](std::uint32_t colour, int ch) {
    return static_cast<float>(colour >> (16 - 8 * ch) & 0xFF);
  };
  for (std::uint32_t colour : {sample::kFighterBodyColour, sample::kCommanderBodyColour,
                               sample::kFighterHeadColour, sample::kFighterBladeColour})
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_LT(channel(colour, ch) * (lightRgb[ch] + ambientRgb[ch]) / 2, 240.0f)
          << std::hex << colour << " channel " << ch;

  // The light falls along the block's direction (world y points down): an upward face takes
  // the cosine of its angle with the vertical.
  const float cosUp =
      direction.y /
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  ASSERT_GT(cosUp, 0.5f);
  // The head at the middle; the body at his shoulder, 12 units aside.
  struct Face {
    const char* name;
    int x, y;
    std::uint32_t colour;
  } faces[] = {{"head", 32, 32, sample::kFighterHeadColour},
               {"shoulder", 32 - 11, 32, sample::kFighterBodyColour}};
  for (const Face& f : faces) {
    SCOPED_TRACE(f.name);
    const std::uint8_t* p = img.Pixel(f.x, f.y);
    for (int ch = 0; ch < 3; ++ch) {
      const float base = channel(f.colour, ch);
      EXPECT_NEAR(p[ch], base * (lightRgb[ch] * cosUp + ambientRgb[ch]) / 2, 4.0f)
          << "channel " << ch;
      EXPECT_GT(p[ch], base * ambientRgb[ch] / 2 + 4.0f) << "channel " << ch;
    }
  }
}

}  // namespace
