/*
 * Checks the battle replay on three levels. The arithmetic tests call the pure functions with
 * values worked out by hand. The screen tests write histories and times into the global battle
 * session, army groups and player records, open the map, move it with SetReplayTime and read back
 * markers, rows and clock without running a frame loop. The run tests drive RunReplayMap through a
 * frame harness and build a small media pack for the panels. Since all of this state is global,
 * the fixtures reset or restore it around each test.
 */
#include "screens/replay_map.h"

#include <cmath>
#include <cstring>

#include "battle/flow/hud/hud_test_fixture.h"
#include "platform/testing/debug_output_capture.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/cameras.h"
#include "render/views.h"
#include "screens/army_group_panel.h"
#include "screens/map_view.h"

namespace {

TEST(ReplayArithmetic, LengthAndLastInterval) {
  // Lengths round up to whole steps of 30 frames and are held within 1..10800: 31 frames give 2
  // steps, 0 frames still give 1, and 400000 frames are cut to 10800. For 36600 frames T is 1220,
  // and 1220 mod 60 leaves a last interval of 20.
  struct Case {
    int frames, T, lastInterval;
  } cases[] = {{36600, 1220, 20}, {0, 1, 1},           {29, 1, 1},         {31, 2, 2},
               {36000, 1200, 60}, {324000, 10800, 60}, {400000, 10800, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeReplayLength(c.frames), c.T) << c.frames;
    EXPECT_EQ(GetReplayInterval(c.T, c.T), c.lastInterval) << c.frames;
  }
  // Step 1199 still lies in the full interval 1140..1199; step 1200 opens the short one of 20
  // steps.
  EXPECT_EQ(GetReplayInterval(1199, 1220), 60);
  EXPECT_EQ(GetReplayInterval(1200, 1220), 20);
  // The sample read at the end of an unfinished interval is the next one.
  EXPECT_EQ(GetReplaySample(1220, 1220), 21);
  EXPECT_EQ(GetReplaySample(1219, 1220), 20);
  // A battle that ends on a whole interval does not read one sample further: 1200 / 60 is already
  // 20, and 10800 / 60 gives 180, the last sample.
  EXPECT_EQ(GetReplaySample(1200, 1200), 20);
  EXPECT_EQ(GetReplaySample(10800, 10800), 180);
}

// The octant is the nearest multiple of 45 degrees, so the boundaries lie at 22.5 degrees to
// either side. A move of (1, 3) is about 72 degrees from +z and rounds to 2, while (3, 1) is about
// 18 degrees and stays 0.
TEST(ReplayArithmetic, OctantOfAMove) {
  struct Case {
    int dz, dx, octant;
  } cases[] = {{1, 0, 0},  {-1, 0, 4},  {0, 1, 2},  {0, -1, 6},  {0, 0, 0},
               {1, 1, 1},  {1, -1, 7},  {1, 3, 2},  {1, -3, 6},  {3, 1, 0},
               {-1, 1, 3}, {-1, -1, 5}, {-1, 3, 2}, {-1, -3, 6}, {-3, 1, 4}};
  for (const Case& c : cases) EXPECT_EQ(ReplayOctant(c.dz, c.dx), c.octant) << c.dz << " " << c.dx;
}

// Packs a history entry the way GetReplayPlace unpacks it, with the strength in the low four bits.
// Strength must stay below 16 and cells below 32, or they spill into the neighbouring field.
// Sample(5, 5, 12) is 12 + 80 + 2560 = 2652.
std::uint16_t Sample(int cx, int cz, int strength = 0) {
  return static_cast<std::uint16_t>(strength | cx << 4 | cz << 9);
}

TEST(ReplayArithmetic, PlacesInterpolateAndFaceTheirMoves) {
  std::uint16_t h[182] = {};
  // A place is the middle of its cell, 50 units wide: cell 2 lies at 2 * 50 + 25 = 125 and cell 4
  // at 225.
  for (auto& s : h) s = Sample(2, 2);
  h[1] = Sample(4, 2);                                // east during the first interval
  for (int k = 2; k < 182; ++k) h[k] = Sample(4, 0);  // then south, and there it stays
  const int T = 1000;
  ReplayPlace p = GetReplayPlace(h, 0, T, 5);
  EXPECT_FLOAT_EQ(p.x, 125);
  EXPECT_FLOAT_EQ(p.z, 125);
  EXPECT_EQ(p.facing, 2) << "it already faces the move it is making";
  // Halfway through the first interval x is halfway between 125 and 225.
  p = GetReplayPlace(h, 30, T, 5);
  EXPECT_FLOAT_EQ(p.x, 175);
  // Step 60 already belongs to the second interval, so the facing is that of the move from z cell
  // 2 to 0, octant 4, although the group has only just arrived at x cell 4.
  p = GetReplayPlace(h, 60, T, 5);
  EXPECT_FLOAT_EQ(p.x, 225);
  EXPECT_EQ(p.facing, 4);
  p = GetReplayPlace(h, 150, T, 5);  // standing since: the last move's direction stays
  EXPECT_EQ(p.facing, 4);
  for (auto& s : h) s = Sample(2, 2);
  EXPECT_EQ(GetReplayPlace(h, 500, T, 5).facing, 5) << "never moved: the placement's direction";
  // The last, short interval of a 1220-step battle: 20 steps from sample 20 to 21.
  h[21] = Sample(3, 2);
  // Step 1210 is 10 of the 20 steps from 125 to 175, hence 150. Dividing by 60 here would leave
  // the group short of its last sample when the battle ends.
  EXPECT_FLOAT_EQ(GetReplayPlace(h, 1210, 1220, 0).x, 150);
  EXPECT_FLOAT_EQ(GetReplayPlace(h, 1220, 1220, 0).x, 175);
  // Histories end at sample 180.
  EXPECT_FLOAT_EQ(GetReplayPlace(h, 10800, 10800, 0).x, 125);
}

TEST(ReplayArithmetic, GroupsPulseBeforeRoutsAndAfterAppearances) {
  ArmyGroup g{};
  g.appearTime = 0;
  g.routTime = 18000;  // 5 minutes: step 600
  g.reappearTime = 30000;
  g.secondRoutTime = kGroupNever;
  const int T = 2000;
  // Times become steps by dividing by 30, and each window is 120 steps with its far end left out:
  // the rout at 600 pulses over 480..599, the return at 1000 over 1000..1119. The appearance at
  // frame 0 starts no pulse, so step 1 is still, and kGroupNever adds no window for the second
  // rout.
  struct Case {
    int t;
    bool pulse;
  } cases[] = {{0, false},   {479, false}, {480, true},  {599, true},   {600, false},
               {999, false}, {1000, true}, {1119, true}, {1120, false}, {1, false}};
  for (const Case& c : cases) EXPECT_EQ(IsReplayGroupPulsing(g, c.t, T), c.pulse) << c.t;
  g.appearTime = 300;  // step 10
  EXPECT_TRUE(IsReplayGroupPulsing(g, 10, T));
  // Step 10 would open the window, but with T also 10 it is the end of the replay, where no group
  // pulses.
  EXPECT_FALSE(IsReplayGroupPulsing(g, 10, 10)) << "not at the end";
}

TEST(ReplayArithmetic, InputStepsAndSounds) {
  const int T = 1220;
  // Holding the right page from the start reaches the end after ceil(T / 8) frames.
  int t = 0, frames = 0, icon = 0;
  while (t < T) {
    const ReplayStep s = StepReplayInput(t, T, frames, 0, 0x8000);
    // The frame count only thins out the sound: with the page held, sound 6 plays on two frames of
    // every three and is left out when the count divides by 3.
    EXPECT_EQ(s.sound, frames % 3 != 0 ? 6 : 0) << frames;
    t = s.t;
    icon = s.icon;
    ++frames;
  }
  // Each held frame moves 8 steps and the last one is cut at T: 152 frames reach 1216, and the
  // 153rd stops at 1220 instead of 1224.
  EXPECT_EQ(frames, (T + 7) / 8);
  EXPECT_EQ(icon, kReplayIconEnd);
  EXPECT_EQ(StepReplayInput(T, T, 1, 0, 0x8000).sound, 0) << "no sound at the end";
  // The rows also fix which input wins. Leaving (0x200 or 0x10) keeps t even with a page held, and
  // a restart (0x800) overrides the held page. Going back takes 8 steps and stops at 0, with a
  // sound while t still moves (4 to 0) and none once it is there. Without input t advances by one,
  // and reaching T turns the icon to the end state.
  struct Case {
    int t;
    std::uint32_t pressed, held;
    int newT, icon, sound;
    bool leave;
  } cases[] = {{5, 0x200, 0, 5, 2, 3, true},         {5, 0x10, 0x8000, 5, 2, 3, true},
               {500, 0x800, 0x8000, 0, 2, 4, false}, {500, 0, 0x4000, 492, 0, 6, false},
               {4, 0, 0x4000, 0, 0, 6, false},       {0, 0, 0x4000, 0, 0, 0, false},
               {500, 0, 0, 501, 2, 0, false},        {T - 1, 0, 0, T, 1, 0, false}};
  for (const Case& c : cases) {
    const ReplayStep s = StepReplayInput(c.t, T, 1, c.pressed, c.held);
    EXPECT_EQ(s.t, c.newT) << c.t;
    EXPECT_EQ(s.icon, c.icon) << c.t;
    EXPECT_EQ(s.sound, c.sound) << c.t;
    EXPECT_EQ(s.leave, c.leave) << c.t;
  }
}

// What a driver from outside reads of the play: each change of the play state and each restart,
// once, with the time; nothing while the state goes on.
TEST(ReplayArithmetic, TraceLinesOfThePlay) {
  constexpr std::uint32_t kTab = 0x800, kPgUp = 0x4000, kPgDn = 0x8000;
  const int T = 20;
  // With T = 20 the steps run 1, 9, 17, then 25 cut to 20. The restart near the end of the table
  // comes while the state is already play, and must still give a line; leaving gives none.
  struct Frame {
    std::uint32_t pressed, held;
    const char* said;
  } frames[] = {{0, 0, ""},
                {0, kPgDn, "replay: forward 9 of 20"},
                {0, kPgDn, ""},
                {0, kPgDn, "replay: end 20 of 20"},
                {0, 0, ""},
                {kTab, 0, "replay: restart 0 of 20"},
                {0, 0, ""},
                {0, kPgUp, "replay: back 0 of 20"},
                {0, kPgUp, ""},
                {0, 0, "replay: play 1 of 20"},
                {kTab, 0, "replay: restart 0 of 20"},
                {0x200, 0, ""}};
  int t = 0, icon = kReplayIconPlay, n = 0;
  for (const Frame& f : frames) {
    const ReplayStep s = StepReplayInput(t, T, n++, f.pressed, f.held);
    // The icon passed in is the one from before this step. If it were updated first, a change of
    // play state would compare equal and give no line.
    EXPECT_EQ(DescribeReplayStep(icon, s, T), f.said) << "frame " << n - 1;
    t = s.t;
    icon = s.icon;
  }
}

TEST(ReplayArithmetic, ClockText) {
  char text[8];
  // The clock counts 60 frames to the second: 36600 frames are 610 seconds, 10:10. 400000 is first
  // held to 324000 frames, which is 90:00.
  FormatReplayClock(36600, text);
  EXPECT_STREQ(text, "10:10");
  FormatReplayClock(0, text);
  EXPECT_STREQ(text, "00:00");
  FormatReplayClock(400000, text);
  EXPECT_STREQ(text, "90:00");
}

class ReplayScreenTest : public hud_testing::HudTest {
 protected:
  // The base fixture comes up first and goes down last. Cameras and view fog are copied here and
  // put back in TearDown, so changes made to them while the map is open do not reach other tests.
  // The game heaps must exist before a test opens the replay, which needs room there for its work
  // area.
  void SetUp() override {
    HudTest::SetUp();
    std::memcpy(savedCameras, g_Cameras, sizeof savedCameras);
    std::memcpy(savedFog, g_ViewFog, sizeof savedFog);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetBattleSession();
    ResetUnitsBattleState();
    // Gives T = 1220, a battle whose last interval is unfinished; a test wanting another length
    // overwrites this before opening.
    GetBattleSession().elapsedFrames = 36600;
  }
  void TearDown() override {
    CloseReplayMap();
    ResetUnitsBattleState();
    ResetBattleSession();
    std::memcpy(g_Cameras, savedCameras, sizeof savedCameras);
    std::memcpy(g_ViewFog, savedFog, sizeof savedFog);
    HudTest::TearDown();
  }
  CameraRecord savedCameras[kCameraCount];
  decltype(g_ViewFog) savedFog;
  // A group in use from `appear` (frames) on, never routed.
  ArmyGroup& Group(int side, int g, std::int32_t appear = 0) {
    ArmyGroup& a = *GetArmyGroup(side, g);
    a.flags = kGroupInUse;
    a.commandingUnit = 255;
    a.appearTime = appear;
    a.routTime = a.reappearTime = a.secondRoutTime = kGroupNever;
    return a;
  }
};

TEST_F(ReplayScreenTest, ARoutedGroupPulsesThenItsRowDims) {
  ArmyGroup& a = Group(0, 3);
  a.routTime = 18000;
  // Sample 8 is read over steps 480..539, so step 479 still shows strength 6 from sample 7, and
  // the change to 12 falls on the very step where the pulse begins.
  for (auto& s : a.history) s = Sample(5, 5, 6);
  a.history[8] = Sample(5, 5, 12);
  ASSERT_TRUE(OpenReplayMap(5));
  EXPECT_EQ(GetReplayLength(), 1220);
  EXPECT_FALSE(HasReplayPanels()) << "no media here";
  // Rows are packed from the top and do not follow the group number: group 3 is the only one in
  // use and takes row 0.
  EXPECT_EQ(GetReplayRow(0, 0).group, 3);
  EXPECT_EQ(GetReplayRow(0, 1).group, -1);
  SetReplayTime(479, kReplayIconPlay);
  EXPECT_EQ(GetMapMarker(0, 3)->displayMode, kMapMarkerNormal);
  EXPECT_EQ(GetReplayRow(0, 0).pips, 6);
  EXPECT_EQ(GetReplayRowAlpha(0, 0), 128);
  SetReplayTime(480, kReplayIconPlay);
  EXPECT_EQ(GetMapMarker(0, 3)->displayMode, kMapMarkerPulse);
  EXPECT_EQ(GetReplayRow(0, 0).pips, 8) << "strength 12 shows at most 8 pips";
  EXPECT_TRUE(GetReplayRow(0, 0).blink);
  EXPECT_FLOAT_EQ(GetMapMarker(0, 3)->position[0], 275);
  SetReplayTime(599, kReplayIconPlay);
  EXPECT_EQ(GetMapMarker(0, 3)->displayMode, kMapMarkerPulse);
  // From the rout step on, the map marker disappears while the row stays, dimmed and without pips,
  // even though the history still holds strength 6.
  SetReplayTime(600, kReplayIconPlay);  // routed from here on
  EXPECT_EQ(GetMapMarker(0, 3)->displayMode, kMapMarkerHidden);
  EXPECT_EQ(GetReplayRowAlpha(0, 0), 48);
  EXPECT_EQ(GetReplayRow(0, 0).pips, 0);
  EXPECT_FALSE(GetReplayRow(0, 0).blink);
  EXPECT_EQ(GetReplayClock(), 18000);
}

TEST_F(ReplayScreenTest, RowsInFirstAppearanceOrder) {
  Group(1, 0, kGroupNever);  // never appears: no row
  Group(1, 4, 3000);         // from step 100
  ArmyGroup& routed = Group(1, 7, 0);
  routed.routTime = 1500;  // on the field from the start, routed at step 50
  Group(1, 2, 6000);
  // Undoes the flag that Group has just set. The appearance time remains, which shows that a time
  // alone earns no row.
  GetArmyGroup(1, 2)->flags = 0;  // not in use
  ASSERT_TRUE(OpenReplayMap(4));
  // Group 7 appears at frame 0 and group 4 at frame 3000, so 7 comes first in spite of its higher
  // number.
  EXPECT_EQ(GetReplayRow(1, 0).group, 7);
  EXPECT_EQ(GetReplayRow(1, 1).group, 4);
  EXPECT_EQ(GetReplayRow(1, 2).group, -1);
  // Step 60 lies after group 7's rout at step 50 and before group 4's appearance at step 100, so
  // one moment shows both kinds of absence.
  SetReplayTime(60, kReplayIconPlay);
  EXPECT_EQ(GetReplayRowAlpha(1, 0), 48) << "routed: dimmed";
  EXPECT_EQ(GetReplayRowAlpha(1, 1), 0) << "not yet on the field: hidden";
  SetReplayTime(120, kReplayIconPlay);
  EXPECT_EQ(GetReplayRowAlpha(1, 1), 128);
  EXPECT_TRUE(GetReplayRow(1, 1).blink) << "within 120 steps of its appearance";
}

TEST_F(ReplayScreenTest, BasesBalanceLayoutAndTheLongBattle) {
  BattleSession& s = GetBattleSession();
  s.elapsedFrames = 999999;
  s.balanceHistory[2] = 40;
  s.balanceHistory[3] = 60;
  s.baseHistory[2] = 0x1;  // nothing else here: no base is collected on this field
  s.layoutChanges[0] = {3000, 2};
  s.layoutChanges[1] = {7000, 5};
  // Marks the remaining entries as holding no change, leaving just the two above for the replay to
  // apply.
  for (int i = 2; i < kSessionLayoutChanges; ++i)
    s.layoutChanges[i] = {kNoLayoutFrame, kNoLayoutVariant};
  ASSERT_TRUE(OpenReplayMap(5));
  EXPECT_EQ(GetReplayLength(), 10800);
  SetReplayTime(150, kReplayIconPlay);
  // Step 150 is halfway from sample 2 to sample 3, and the balance is interpolated between 40 and
  // 60.
  EXPECT_EQ(GetReplayBalance(), 50);
  EXPECT_EQ(GetReplayLayoutVariant(), 2);
  EXPECT_EQ(GetMapViewState().stateMask, 2);
  // Going back before the first change at step 100 must bring back variant 0: the layout depends
  // on the time shown, not on the changes already passed.
  SetReplayTime(99, kReplayIconPlay);
  EXPECT_EQ(GetReplayLayoutVariant(), 0);
  // Frame 7000 falls between steps 233 (frame 6990) and 234 (frame 7020), so 234 is the first step
  // that has reached the second change.
  SetReplayTime(234, kReplayIconPlay);
  EXPECT_EQ(GetReplayLayoutVariant(), 5);
  // A time beyond T is held to T: 10800 steps of 30 frames are 324000.
  SetReplayTime(20000, kReplayIconEnd);
  EXPECT_EQ(GetReplayClock(), 324000);
  EXPECT_EQ(GetReplayIcon(), kReplayIconEnd);
}

}  // namespace

namespace {

class ReplayRunTest : public ui_testing::MenuScreenTest {
 protected:
  // Media file `file` is a pack of n small pictures.
  void InstallPack(std::uint32_t file, int n) {
    // The table must reach up to index `file`; the other entries get a placeholder path, and only
    // the wanted one names the pack.
    std::vector<std::string> table(file + 1, "data/none.bin");
    const std::filesystem::path media = folder / "media";
    std::filesystem::create_directories(media / "data");
    std::vector<texture_testing::Bytes> members;
    for (int i = 0; i < n; ++i) members.push_back(texture_testing::Png(4, 4, 0xFF808080u));
    const texture_testing::Bytes bytes = texture_testing::MakePack(members);
    // The stream is a temporary, closed at the end of this statement, so the pack is completely on
    // disk before InitMediaFileSizes looks at it.
    std::ofstream(media / "data/pack.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    table[file] = "data/pack.bin";
    SetMediaFileTable(table);
    InitMediaFileSizes();
    ASSERT_GT(GetFileSizeById(file), 0u);
  }
  void TearDown() override {
    ResetBattleSession();
    ui_testing::MenuScreenTest::TearDown();
  }
};

TEST_F(ReplayRunTest, PlaysOnUntilConfirmThenLeavesWithItsSound) {
  StartMenuScreens();
  ResetBattleSession();
  GetBattleSession().elapsedFrames = 3000;  // T = 100
  harness->SetFrameBudget(600);
  // Confirm is pressed on every frame from 40 on, so the test does not depend on the exact frame
  // at which the loop reads it.
  for (int f = 40; f < 600; ++f) harness->Press(f, INPUT_CONFIRM);
  const std::optional<int> result = harness->Run([] { return RunReplayMap(5); });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0);
  EXPECT_FALSE(IsReplayMapOpen());
  const int confirm = harness->FrameOfSound(3);
  EXPECT_GE(confirm, 40);
  // Fade out over 16 frames and two more after it.
  EXPECT_GE(harness->Frames() - confirm, 16);
  EXPECT_EQ(harness->Frame(0).musicTrack, 27);
}

TEST_F(ReplayRunTest, PanelsFromTheReplayPackOrNoneFromABadOne) {
  StartMenuScreens();
  ResetBattleSession();
  GetBattleSession().elapsedFrames = 3000;  // T = 100
  GetBattleSession().balanceHistory[0] = GetBattleSession().balanceHistory[1] = 25;
  // The asset quality chooses between the two pack numbers, so the pack is installed under the one
  // this run will load.
  InstallPack(kReplayPackFile[CurrentAppView().assetQuality ? 1 : 0], 3);
  ASSERT_TRUE(OpenReplayMap(5));
  ASSERT_TRUE(HasReplayPanels());
  SetReplayTime(100, kReplayIconEnd);
  // Empties the list so that the packets examined below come from this one draw.
  ResetPacketList(CurrentPacketList());
  DrawReplayMap();
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  const float sx = CurrentAppView().scale2dX, sy = CurrentAppView().scale2dY;
  auto rect = [&](const std::uint8_t* packet) { return ui_testing::SpriteRect(packet + 80); };
  // The header starts outside the screen and slides in; the icon shows cell 1 at x 346.
  EXPECT_EQ(rect(GetReplayPanelSprite(parity, 0)).x0, static_cast<int>(-256 * sx));
  const ui_testing::Rect icon = rect(GetReplayPanelSprite(parity, 2));
  EXPECT_EQ(icon.x0, static_cast<int>(346 * sx));
  EXPECT_EQ(icon.y0, static_cast<int>(373 * sy));
  EXPECT_EQ(rect(GetReplayPanelSprite(parity, 1)).x0, static_cast<int>(192 * sx));
  // The balance gauge's halves are untextured quad packets behind the nine panel sprites, as
  // the HUD's gauge has them: blue up to the split, red after it.
  const std::uint8_t* block = GetReplayPanelSprite(parity, 0) - 16;
  // The block is found in the list by its address, which lies 16 bytes before the first panel
  // sprite. The count stays 0 if the block was never appended.
  std::uint32_t quadwords = 0;
  for (const ui_testing::RefPacket& p : ui_testing::AppendedPackets())
    if (p.block == block) quadwords = p.quadwords;
  ASSERT_GT(quadwords, 0u) << "the panel block is appended";
  const BlockReading reading = ReadPacketBlock(block, quadwords * 16);
  ASSERT_EQ(reading.fault, nullptr) << reading.fault << " at byte " << reading.faultOffset;
  // Nine sprites and two gauge halves take indices 0..10, so index 11, the clock, must exist
  // before it is read.
  ASSERT_GT(reading.packets.size(), 11u);
  // The gauge spans 256..384, 128 units for 100 percent: a balance of 50 would split it at 320.
  const int split = 256 + GetReplayBalance() * 128 / 100;
  const int halves[2][2] = {{256, split}, {split, 384}};
  for (int k = 0; k < 2; ++k) {
    const BlockPacket& quad = reading.packets[9 + k];
    // After the 16-byte head come nine sprites of 144 bytes, so the halves start at 1312 and 1520,
    // and whatever follows them at 1728.
    EXPECT_EQ(quad.offset, 16 + 9 * 144u + 208 * k) << k;
    EXPECT_EQ(quad.bytes, 208u) << k;
    EXPECT_EQ(quad.prim, hud_testing::kGouraudQuadPrim) << k;
    const ui_testing::Rect r = ui_testing::QuadRect(block + quad.offset + 80);
    EXPECT_EQ(r.x0, static_cast<int>(halves[k][0] * sx)) << k;
    EXPECT_EQ(r.x1, static_cast<int>(halves[k][1] * sx)) << k;
    EXPECT_EQ(r.y0, static_cast<int>(77 * sy)) << k;
    EXPECT_EQ(r.y1, static_cast<int>(82 * sy)) << k;
    EXPECT_EQ(ui_testing::QuadColour(block + quad.offset + 80, 1)[0], k == 0 ? 37 : 80) << k;
  }
  EXPECT_EQ(reading.packets[11].offset, 16 + 9 * 144u + 2 * 208) << "the clock follows";
  CloseReplayMap();

  // One picture fewer than the replay needs. The screen must still open, but without panels and
  // with a message in the debug output.
  InstallPack(kReplayPackFile[CurrentAppView().assetQuality ? 1 : 0], 2);
  platform::testing::CaptureDebugOutput();
  ASSERT_TRUE(OpenReplayMap(5));
  EXPECT_FALSE(HasReplayPanels());
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("not whole"), std::string::npos);
  CloseReplayMap();

  // A whole run with the panels and a pulsing row goes through the executor frame by frame.
  InstallPack(kReplayPackFile[CurrentAppView().assetQuality ? 1 : 0], 3);
  ArmyGroup& g = *GetArmyGroup(1, 2);
  g.flags = kGroupInUse;
  g.commandingUnit = 255;
  // Step 20 of T = 100. The window of 120 steps outlasts the battle, so the row goes on pulsing up
  // to the end, and frame 50, examined below, comes before the first confirm at 60.
  g.appearTime = 600;  // pulses from step 20
  g.routTime = g.reappearTime = g.secondRoutTime = kGroupNever;
  harness->SetFrameBudget(400);
  for (int f = 60; f < 400; ++f) harness->Press(f, INPUT_CONFIRM);
  const std::optional<int> result = harness->Run([] { return RunReplayMap(4); });
  ASSERT_TRUE(result.has_value());
  EXPECT_GT(harness->Draws(50).size(), 0u);
  // This fixture's own TearDown resets the battle session, so the group set up here is cleared by
  // hand.
  ResetArmyGroups();
}

}  // namespace

namespace {

TEST_F(ReplayScreenTest, AFallenPlayerPulsesAtTheEndAndIsGoneAtIt) {
  // The fixture does not save this mask, so the test keeps the old value and puts it back itself.
  const std::uint32_t savedMask = g_ActivePlayerMask;
  g_ActivePlayerMask = 1;
  PlayerBattleRecord& r = GetPlayerBattleRecord(0);
  for (auto& s : r.track) s = Sample(3, 4);
  r.track[1] = Sample(3, 6);  // north
  SetPlayer1Fallen();
  ASSERT_TRUE(OpenReplayMap(4));
  const int T = GetReplayLength();
  // A fallen player is treated as lost at T itself: with T = 1220 the marker pulses over
  // 1100..1219 and is hidden at 1220.
  struct Case {
    int t, mode;
  } cases[] = {{T - 121, kMapMarkerNormal},
               {T - 120, kMapMarkerPulse},
               {T - 1, kMapMarkerPulse},
               {T, kMapMarkerHidden}};
  for (const Case& c : cases) {
    SetReplayTime(c.t, kReplayIconPlay);
    EXPECT_EQ(GetMapMarker(2, 0)->displayMode, c.mode) << c.t;
  }
  SetReplayTime(30, kReplayIconPlay);
  // Halfway through the first interval: x cell 3 stays at 175, and z lies midway between cell 4
  // (225) and cell 6 (325).
  EXPECT_FLOAT_EQ(GetMapMarker(2, 0)->position[0], 175);
  EXPECT_FLOAT_EQ(GetMapMarker(2, 0)->position[2], 275);
  EXPECT_FLOAT_EQ(GetMapMarker(2, 0)->rotation[1], 0) << "facing +z";
  g_ActivePlayerMask = savedMask;
}

}  // namespace

namespace {

TEST_F(ReplayScreenTest, NoRoomForTheWorkAreaReturnsAtOnce) {
  // Takes blocks of falling size until each size fails, so that no gap of 64 KB or more is left
  // for the work area.
  std::vector<void*> taken;
  for (std::uint64_t size : {8u << 20, 1u << 20, 64u << 10})
    while (void* p = AllocGameMemory(16, size)) taken.push_back(p);
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(RunReplayMap(5), 0);
  EXPECT_FALSE(IsReplayMapOpen());
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("work area"), std::string::npos);
  for (void* p : taken) FreeGameMemory(p);
  // The failed attempt must leave nothing behind that blocks a later opening.
  ASSERT_TRUE(OpenReplayMap(5)) << "room again once freed";
}

}  // namespace
