/*
 * Checks which HUD blocks reach the packet list, in which order and with what alpha, for single
 * view, split screen, pause, demo and duel. Most checks follow one pattern: set g_BattleFlags or
 * the mode kind, run InitBattleHud, step, open a new list, draw, and compare the appended blocks
 * by address. The world pass is tested on a real device instead, by spoiling its render state and
 * looking at what DrawWorldHud leaves bound. Flags, session and player records are globals, so the
 * fixtures reset them around each test.
 */
#include "battle/flow/hud/battle_hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/battle_timer.h"
#include "battle/flow/hud/hud_counters.h"
#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/flow/hud/status_panel.h"
#include "battle/flow/hud/target_panel.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/units/duel.h"
#include "battle/units/duel_hud.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/draw_test_fixture.h"
#include "core/draw/shader_library.h"
#include "render/cameras.h"
#include "render/posed_test_character.h"
#include "render/views.h"

namespace hud_testing {
namespace {

// The stand-in calls that start with one of the prefixes, in order.
class BattleHudTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    g_BattleFlags = 0;
  }
  void TearDown() override {
    g_BattleFlags = 0;
    // Runs with the flags already cleared, so the pieces go back to the single-view layout and a
    // split-screen test leaves nothing behind for the next.
    InitBattleHud();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    HudTest::TearDown();
  }
  // Whether a block was appended this frame.
  static bool Appended(const std::vector<RefPacket>& packets, const void* block) {
    // Compares addresses only, so a piece counts as drawn wherever it stands in the list.
    return std::any_of(packets.begin(), packets.end(),
                       [&](const RefPacket& p) { return p.block == block; });
  }
};

TEST_F(BattleHudTest, SingleViewRunsPlayerZeroOnlyAndSplitScreenBoth) {
  for (std::uint32_t flags : {0u, BATTLE_SPLIT_SCREEN}) {
    g_BattleFlags = flags;
    const bool split = flags != 0;
    InitBattleHud();
    EXPECT_NE(GetDuelSideBlock(0, 0), nullptr) << "the duel display's blocks are built";
    EXPECT_EQ(GetBattleMessageWindow().split, split ? 1 : 0);
    ClearStandIns();
    UpdateBattleHud();
    // One update has run: player 1's panel has ticked only if the split view made the loop reach
    // it.
    EXPECT_EQ(GetStatusPanel(1).ticks, split ? 1 : 0);
    ClearStandIns();
    // Both players get a combo even in single view, so player 1's block would show up in the list
    // if it were wrongly drawn.
    ShowCombo(0, 9);
    ShowCombo(1, 9);
    ShowBattleMessageText(0, "あ");
    NewList();
    DrawBattleHud();
    // The built pieces in their order, then the message window (band and glyphs).
    const auto packets = AppendedPackets();
    // Five blocks a view and then the band, with the glyph block as the extra one in the size
    // check: 7 packets in single view, 12 in split screen. The exact size also proves that rings,
    // target panels and merit popups append nothing here.
    std::vector<const void*> expected;
    for (int p = 0; p < (split ? 2 : 1); ++p)
      expected.insert(expected.end(), {GetStatusPanelBlock(p, 0), GetBalanceGaugeBlock(p, 0), GetKoBlock(p, 0),
                                       GetComboBlock(p, 0), GetBattleTimerBlock(p, 0)});
    expected.push_back(GetBattleMessageBlocks()->parity[0].band);
    ASSERT_EQ(packets.size(), expected.size() + 1) << flags;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(packets[i].block, expected[i]) << i;
    if (split) {
      int x, y;
      std::int16_t v[2];
      // Two 16-bit values, x then y, are copied out of the packet bytes; the 224 added to y is the
      // start of the lower half.
      std::memcpy(v, GetStatusPanelBlock(1, 0)->quads[4] + 80 + 40, 4);
      x = v[0];
      y = v[1];
      EXPECT_EQ(x, 63);
      EXPECT_EQ(y, 181 + 224) << "player 1 in the lower half";
    }
    ClearStandIns();
  }
}

TEST_F(BattleHudTest, VersusAndChallengeLeaveTheBalanceGaugeOut) {
  for (int kind : {5, 6, 7}) {
    SetBattleModeKind(kind);
    // Set up again for each kind, so that the percentage worked out under kind 5 is gone before
    // kinds 6 and 7 expect 0.
    InitBattleHud();
    SetSideArmyValue(0, 300);
    SetSideArmyValue(1, 100);
    UpdateBattleHud();
    NewList();
    DrawBattleHud();
    const bool shown = kind == 5;
    EXPECT_EQ(Appended(AppendedPackets(), GetBalanceGaugeBlock(0, 0)), shown) << kind;
    EXPECT_EQ(GetBalanceGauge(0).percentage, shown ? GetArmyBalancePercent() : 0) << kind;
  }
}

TEST_F(BattleHudTest, PauseLabelBlinksOver32FramesAboveADimmedScreen) {
  InitBattleHud();
  // Alpha is 64 plus 4 for each step of the folded counter: 8 and 24 both fold to 8 and give 96,
  // while 31 folds to 1 and gives 68.
  const int expected[] = {64, 68, 96, 128, 96, 68};
  const int at[] = {0, 1, 8, 16, 24, 31};
  int frame = 0;
  for (int i = 0; i < 6; ++i) {
    while (frame < at[i]) {
      StepPauseBlink();
      ++frame;
    }
    NewList();
    DrawPauseLabel();
    const auto packets = AppendedPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].block, GetPauseLabelBlock(0));
    EXPECT_EQ(packets[0].quadwords, 1u + 5 * 9);
    for (int g = 0; g < kPauseLabelGlyphs; ++g)
      EXPECT_EQ(AlphaOf(SpriteOfBlock(packets[0].block, g)), expected[i]) << at[i];
  }
  StepPauseBlink();
  EXPECT_EQ(GetPauseBlinkCounter(), 0) << "wraps at 32";
  // The black rectangle of alpha 64 comes first, inline in the list.
  const PacketList* list = CurrentPacketList();
  const auto* start = static_cast<const std::uint8_t*>(GameAddressToPointer(list->start, 16));
  bool found = false;
  // The rectangle has no block address to compare, so each word offset is tried for its pair of
  // words. The bound keeps the 8-byte read inside what has been written.
  for (std::uint32_t off = 0; off + 8 <= list->cursor - list->start; off += 4) {
    std::uint32_t w[2];
    std::memcpy(w, start + off, 8);
    if (w[0] == 0x40000000u && w[1] == 0x3F800000u) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(BattleHudTest, DemoLabelBreathesOnlyInADemoBattleAfterTheTitle) {
  // InitBattleHud builds the DEMO label but not the title, so the title is built here; otherwise
  // its block would be null and only one packet would be appended.
  BuildTitleLabel();
  InitBattleHud();
  UpdateDemoLabel();
  NewList();
  DrawDemoLabel();
  EXPECT_TRUE(AppendedPackets().empty());
  EXPECT_EQ(GetDemoLabelCounter(), 0);
  g_BattleFlags = BATTLE_DEMO;
  struct Case {
    int counter, alpha;
  } cases[] = {{0, 32}, {40, 80}, {80, 128}, {120, 80}, {159, 33}};
  // Counts the ticks so far. The cases are in rising order because the label can only be stepped
  // forward: at 159 the fold gives 1, and 1 * 96 / 80 + 32 = 33.
  int c = 0;
  for (const Case& k : cases) {
    while (c < k.counter) {
      UpdateDemoLabel();
      ++c;
    }
    NewList();
    DrawDemoLabel();
    const auto packets = AppendedPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].block, GetTitleLabelBlock(0));
    EXPECT_EQ(packets[0].quadwords, 1u + 19 * 9);
    for (int g = 0; g < kTitleLabelGlyphs; ++g)
      EXPECT_EQ(AlphaOf(SpriteOfBlock(packets[0].block, g)), 128);
    EXPECT_EQ(packets[1].block, GetDemoLabelBlock(0));
    EXPECT_EQ(AlphaOf(SpriteOfBlock(packets[1].block, 3)), k.alpha) << k.counter;
  }
  UpdateDemoLabel();
  EXPECT_EQ(GetDemoLabelCounter(), 0) << "a 160-tick period";
}

TEST_F(BattleHudTest, DuelHudShowsThePauseLabelOnlyWhilePauseIsAsked) {
  InitBattleHud();
  // The duellist aims: its action's flag word has bit 31.
  InitCharacterTable();
  // Player controls are global, so the character is put back at the end of the test.
  const int saved = g_PlayerControls[1].character;
  g_PlayerControls[1].character = 6;
  // Read as a little-endian word, the 0x80 in the fourth byte is bit 31. The array is static
  // because the character record keeps a pointer to it.
  static const std::uint8_t kAiming[16] = {0, 0, 0, 0x80};
  GetCharacterRecord(6)->actionEntry = kAiming;
  ArmDuel(1, 0, 0);
  ShowCombo(1, 6);
  // No pause, then each player's pause bit alone: either one is enough to bring up the label.
  for (std::uint32_t flags : {0u, BATTLE_PAUSE_P1, BATTLE_PAUSE_P2}) {
    g_BattleFlags = BATTLE_DUEL_STARTING | flags;
    ClearStandIns();
    UpdateDuelTickHud();
    EXPECT_EQ(GetDuelHudState().timer, 45) << "the duel display moved";
    EXPECT_TRUE(GetCentreRing(1).active) << "the duellist's ring";
    NewList();
    DrawDuelTickHud();
    const auto packets = AppendedPackets();
    EXPECT_TRUE(Appended(packets, GetDuelCentreBlock(0)));
    EXPECT_TRUE(Appended(packets, GetCentreRingBlock(1, 0)));
    EXPECT_TRUE(Appended(packets, GetComboBlock(1, 0)));
    EXPECT_EQ(Appended(packets, GetPauseLabelBlock(0)), flags != 0) << flags;
    // Allows 16 bytes of list for each appended block; what goes beyond that is the inline
    // rectangle, sent whether paused or not.
    EXPECT_GT(CurrentPacketList()->cursor - CurrentPacketList()->start, 16u * packets.size())
        << "a rectangle packet either way";
  }
  g_PlayerControls[1].character = saved;
  ResetUnitsBattleState();
  InitCentreRings();
}

class WorldHudTest : public draw_testing::DrawDeviceTest {
 protected:
  void TearDown() override {
    // Dropped before the base class tears down, so that the borrowed depth pointer does not
    // outlive the device.
    ReleaseBattleHud();
    DrawDeviceTest::TearDown();
  }
};

// At namespace scope so that the recorder lambda can count without a capture.
int g_worldHudBlocks = 0;

TEST_F(WorldHudTest, TakesPlayerOneForCameraTwoWithTheGamesDepthAndAlphaBlending) {
  ASSERT_TRUE(InitPacketBuffers());
  InitBattleHud();
  // Read after InitBattleHud with nothing rebound in between, so this is the surface the HUD has
  // noted.
  IDirect3DSurface9* game = CurrentDepth();
  ASSERT_NE(game, nullptr);
  // Every camera at the origin looking along +z; character 7 posed in front of them.
  InitCameras();
  ResetViewFog();
  InitCharacterTable();
  SetCharacterPosition(7, {0, 100, 1200, 1});
  GetCharacterRecord(7)->selfIndex = 7;
  posed_test_character::PosedCharacter body(7, 7);
  SetWorldHudRecorder([](const std::uint8_t*, std::uint32_t) { ++g_worldHudBlocks; });
  for (int camera : {0, 1, 2}) {
    // Depth is unbound and blending switched off before each camera, so the checks below pass only
    // if DrawWorldHud sets both itself.
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    g_worldHudBlocks = 0;
    AddWorldMarker(0, 7);
    DrawWorldHud(camera);
    EXPECT_EQ(g_worldHudBlocks, 1) << "the marker over the character is drawn in the view's pass";
    // Clears the marker, so that the next camera again finds exactly one.
    InitWorldMarkers();
    EXPECT_EQ(CurrentDepth(), game);
    DWORD blend = 0, destination = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    device->GetRenderState(D3DRS_DESTBLEND, &destination);
    EXPECT_EQ(blend, static_cast<DWORD>(TRUE));
    EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_INVSRCALPHA)) << "blend mode 2";
    // A null result carries no reference, so there is nothing to release.
    IDirect3DVertexShader9* shader = nullptr;
    device->GetVertexShader(&shader);
    EXPECT_EQ(shader, nullptr) << "fixed function";
  }
  SetWorldHudRecorder(nullptr);
  InitCharacterTable();
  InitCameras();
}

}  // namespace
}  // namespace hud_testing
