// The event frame's letterbox bars, and a character's life bar drawn in the view's pass: it
// sorts with the scene, hidden behind a nearer quad and shown over a farther one. Every skin
// image is transparent but the life bar's fill, which is opaque white.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "render/cameras.h"
#include "render/posed_test_character.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::kScreenH;
using ui_gl::kScreenW;
using ui_gl::Rgb;

constexpr Rgb kSceneBackground{0x7E, 0x7E, 0x7E};
constexpr int kLifeFillImage = 9;

class SceneHudGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{255, 255, 255}; },
                               n == kLifeFillImage ? 0xFF : 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k) font[k] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
    view.backBufferWidth = kScreenW;
    view.backBufferHeight = kScreenH;
    StartScreen(1.0f);
  }
  void TearDown() override {
    for (auto& r : g_UnitDrawRecordTables[0]) r = UnitDrawRecord{};
    ResetBattleState();
    InitCharacterLabels();
    InitCameras();
    ResetViewFog();
    InitEventOverlays();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  // Draws into a kScreenW x kScreenH target with a depth buffer: `scene` (executed first), then
  // `after`.
  template <class Scene, class After>
  platform::Image Frame(Scene scene, After after) {
    return DrawIntoTarget(kScreenW, kScreenH, [&] {
      device->Clear(
          0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
          0xFF000000u | static_cast<std::uint32_t>(kSceneBackground.r << 16 |
                                                   kSceneBackground.g << 8 | kSceneBackground.b),
          1.0f, 0);
      EXPECT_EQ(device->BeginScene(), D3D_OK);
      ResetPacketList(CurrentPacketList());
      scene();
      TerminatePacketList(CurrentPacketList());
      ExecutePacketChain(GetGsPathContext(1), CurrentPacketList()->start);
      after();
      EXPECT_EQ(device->EndScene(), D3D_OK);
    });
  }
};

TEST_F(SceneHudGl, LetterboxBarsCoverTheTopAndBottom) {
  InitEventOverlays();
  SetLetterbox(true);
  const platform::Image frame = Frame([] { DrawEventOverlays(); }, [] {});
  ASSERT_EQ(frame.width, kScreenW);
  for (int y : {0, 47, 368, 447}) EXPECT_PIXEL_NEAR(frame, 320, y, 0, 0, 0, 1);
  for (int y : {49, 224, 366})
    EXPECT_PIXEL_NEAR(frame, 320, y, kSceneBackground.r, kSceneBackground.g, kSceneBackground.b, 0);
}

TEST_F(SceneHudGl, LifeBarSortsWithTheScene) {
  InitCameras();
  ResetViewFog();
  SetCameraEye(0, {0, 0, 0, 1});
  SetCameraTarget(0, {0, 0, 1000, 1});
  UpdateCameraAxes(0);
  ApplyCameraTransforms(0);
  ResetUnitsBattleState();
  g_ActivePlayerMask = 1;
  GetPlayerBattleRecord(0).flags = 1;  // labels on
  InitWorldMarkers();
  InitCharacterLabels();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  UnitRecord enemy{};
  enemy.side = 1;
  // Two posed enemies, one to each side of the view's centre.
  const Vec4 at[2] = {{-150, 0, 1000, 1}, {150, 0, 1000, 1}};
  WorldScreenPoint s[2];
  std::vector<std::unique_ptr<posed_test_character::PosedCharacter>> bodies;
  for (int k = 0; k < 2; ++k) {
    const int i = 5 + k;
    SetCharacterPosition(i, at[k]);
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    bodies.push_back(std::make_unique<posed_test_character::PosedCharacter>(i, i));
    c->lifeMax = 200;
    c->life = 200 * 16;
    SetBrainUnit(GetCharacterBrain(i), &enemy);
    UnitDrawRecord& r = g_UnitDrawRecordTables[0][k];
    r.inUse = 1;
    r.owner = static_cast<std::int16_t>(i);
  }
  int fx[2] = {}, fy[2] = {};
  const platform::Image frame = Frame(
      [&] {
        // The projection reads the device's viewport: the frame's, set by now.
        for (int k = 0; k < 2; ++k) {
          Vec4 anchor{};
          ASSERT_TRUE(GetLabelAnchor(5 + k, &anchor));
          ASSERT_TRUE(WorldToScreen(0, &s[k], anchor)) << k;
          // The fill runs 50 pixels from the anchor, rows y - 16 .. y - 13.
          fx[k] = static_cast<int>(s[k].x) + 25;
          fy[k] = static_cast<int>(s[k].y) - 15;
        }
        EXPECT_LT(fx[0], fx[1] - 100);
        // An opaque quad over each bar: nearer than the first, farther than the second.
        static std::uint8_t* quads = nullptr;
        if (!quads) quads = AllocHudBlock(16 + 2 * kHudQuadBytes);
        ASSERT_NE(quads, nullptr);
        BuildHudHeader(quads, 2 * kHudQuadBytes / 16);
        for (int k = 0; k < 2; ++k) {
          std::uint8_t* q = quads + 16 + k * kHudQuadBytes;
          BuildHudQuad(q);
          const std::int32_t x0 = fx[k] - 40, x1 = fx[k] + 40, y0 = fy[k] - 12, y1 = fy[k] + 12;
          const std::int32_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
          const std::uint32_t d = k == 0 ? s[0].depth + 3000 : s[1].depth - 3000;
          SetHudQuadCorners(q, xs, ys, d);
          SetHudQuadColours(q, 20, 40, 60, 128);
        }
        AppendHudBlock(quads, 1 + 2 * kHudQuadBytes / 16);
      },
      [] { DrawWorldHud(0); });
  ASSERT_EQ(frame.width, kScreenW);
  // Hidden behind the nearer quad.
  EXPECT_PIXEL_NEAR(frame, fx[0], fy[0], 20, 40, 60, 2);
  const Rgb shown = ui_gl::PixelOf(frame, fx[1], fy[1]);
  EXPECT_GT(shown.r, 80) << "the red of an enemy's fill over the farther quad";
  EXPECT_GT(shown.r, shown.g);
  EXPECT_PIXEL_NEAR(frame, fx[1] + 35, fy[1] + 8, 20, 40, 60, 2);  // the quad round it
}

}  // namespace
