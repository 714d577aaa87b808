// The radar drawn by the executor at 640 x 448: the map picture (plain red) under its sprite, a
// side-0 unit marker at its projected pixel, and the local disc whose rim fades out beyond R.
// The marker picture is plain white; the other skin images are transparent.
#include <gtest/gtest.h>

#include <cmath>

#include "battle/flow/hud/local_radar.h"
#include "battle/flow/hud/radar.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/units_battle_state.h"
#include "core/battle_arena.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/draw/primitive_batches.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_tables.h"
#include "render/cameras.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_test_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;

constexpr Rgb kRadarBackground{0x20, 0x20, 0x20};
constexpr std::uint32_t kMapBlock = 0x3E80;

class RadarGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(1.0f);
    if (HasFatalFailure()) return;
    view.backBufferWidth = 640;
    view.backBufferHeight = 448;
    PublishAppView(&view);
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(16, 16, [](int, int) { return Rgb{255, 255, 255}; },
                               n == kRadarMarkerImage ? 0xFF : 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray map = NewTextureArray(16);
    for (int n = 0; n < 16; ++n) map[n] = PaintedTexture(256, 256, [](int, int) { return Rgb{255, 0, 0}; });
    g_TextureRegistry.RegisterTextures(map, 16, kMapBlock);
    ResetBattleArena();
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = 0;
    ResetUnitsBattleState();
    SetCurrentMapId(1);
    LoadGameTablesFromText("[radar_map_info]\n0|0|10|10\n0|0|200|120\n");
    InitRadarProjection();
    InitRadarViews();
    InitRadar();
    SetRadarMapTexture(MakeTextureWord(kMapBlock, kTex0HighAlphaBit), 16);
  }
  void TearDown() override {
    ReleaseRadar();
    g_RadarFlags = 0;
    ResetRadarOfficerMarkers();
    ResetUnitsBattleState();
    SetCurrentMapId(0);
    LoadGameTablesFromText("");
    g_BattleFlags = savedFlags_;
    ResetBattleArena();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  // The radar's frame drawn into a 640 x 448 target and read back.
  platform::Image Draw() {
    ResetPacketList(CurrentPacketList());
    DrawRadar();
    constexpr int w = 640, h = 448;
    return DrawIntoTarget(w, h, [&] { Execute(CurrentPacketList(), kRadarBackground); });
  }
  std::uint32_t savedFlags_ = 0;
};

TEST_F(RadarGl, MapSpriteAndASideZeroMarker) {
  SetRadarMode(0, true);
  UnitRecord* u = GetUnitRecord(0, 3);
  u->memberCount = 4;
  u->leaderClass = 7;
  u->position[0] = 40000;
  u->position[1] = 20000;
  UpdateRadarUnitMarker(u);
  UpdateRadar();
  const platform::Image frame = Draw();
  ASSERT_EQ(frame.width, 640);
  const RadarView& r = GetRadarView(0);
  // Red at alpha 76 of 128 over the background, inside the map and away from the marker.
  const Rgb inside = ui_gl::PixelOf(frame, static_cast<int>(r.left + 10), static_cast<int>(r.top + 10));
  EXPECT_GT(inside.r, 150);
  EXPECT_LT(inside.g, 40);
  const Rgb outside = ui_gl::PixelOf(frame, static_cast<int>(r.left - 5), static_cast<int>(r.top + 10));
  EXPECT_NEAR(outside.r, kRadarBackground.r, 2);
  // The marker: 6 x 6 above its point, side 0's blue over the red map.
  float x, y;
  ProjectToRadar(0, 40000, 20000, &x, &y);
  const Rgb marker = ui_gl::PixelOf(frame, static_cast<int>(x), static_cast<int>(y - 3));
  EXPECT_GT(marker.b, inside.b + 20);
  EXPECT_LT(marker.r, inside.r - 20);
}

TEST_F(RadarGl, LocalDiscFadesOutBeyondItsRadius) {
  SetRadarMode(0, false);
  CharacterBrain* me = GetCharacterBrain(0);
  me->position[0] = 50000;
  me->position[1] = 30000;
  SetPlayerBrain(0, me);
  g_Cameras[0].yaw = 0;
  UpdateRadar();
  const platform::Image frame = Draw();
  const LocalRadarDisc d = GetLocalRadarDisc(0);
  // Along the disc's left radius (no marker, the arrow at the centre only).
  const int cy = static_cast<int>(d.centre[1]);
  auto at = [&](float f) { return ui_gl::PixelOf(frame, static_cast<int>(d.centre[0] - f * d.radius), cy); };
  const Rgb inner = at(0.8f), rim = at(1.1f), beyond = at(1.3f);
  EXPECT_GT(inner.r, 120);
  EXPECT_LT(rim.r, inner.r - 10);
  EXPECT_GT(rim.r, beyond.r + 10);
  EXPECT_NEAR(beyond.r, kRadarBackground.r, 2);
}

TEST_F(RadarGl, MapPackMembersAndAVariantPastThePack) {
  using texture_testing::MakePack;
  using texture_testing::Png;
  const auto pack = MakePack({Png(8, 8, 0xFF00FF00u), Png(8, 8, 0xFF0000FFu)});
  ASSERT_TRUE(LoadRadarMapPack(pack.data(), pack.size()));
  EXPECT_TRUE(HasRadarMapPicture());
  EXPECT_EQ(GetRadarLayoutMemberShown(), 15);  // map 1 always asks for member 15
  EXPECT_EQ(GetRadarMapMemberDrawn(), 0);
  const std::uint8_t* sprite = BatchCopy(GetRadarMapSprite(0), 0) + 32;
  EXPECT_EQ(ui_testing::WordVariant(ui_testing::PrimitiveWord(sprite)), 0u);
  SetCurrentMapId(35);  // member = variant
  SetRadarLayoutVariant(1);
  EXPECT_EQ(GetRadarMapMemberDrawn(), 1);
  EXPECT_EQ(ui_testing::WordVariant(ui_testing::PrimitiveWord(sprite)), 1u);
  // A pack whose last member reaches past its end is refused whole.
  const auto cut = std::vector<std::uint8_t>(pack.begin(), pack.end() - 16);
  EXPECT_FALSE(LoadRadarMapPack(cut.data(), cut.size()));
  const std::uint8_t header[4] = {2, 0, 0, 0};
  EXPECT_FALSE(LoadRadarMapPack(header, sizeof header));
}

}  // namespace
