// The settings menu's graphics page (and the pages after it) on the screen harness, over the
// state device: its lists, its cursor, Apply, the leave question and the display change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/testing/headless_sound.h"
#include "battle/combat/hits/field_items.h"
#include "core/draw/texture_banks.h"
#include "core/input_devices.h"
#include "core/testing/screen_test_fixture.h"
#include "online/online_session.h"
#include "platform/d3d9/state_device.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "scene/scene_players.h"
#include "ui/menu_screen_test_fixture.h"
#include "ui/settings_menu.h"

namespace {

namespace fs = std::filesystem;
using ui_testing::kCancel;
using ui_testing::kConfirm;
using ui_testing::kDown;
using ui_testing::kLeft;
using ui_testing::kRight;
using ui_testing::kUp;

class SettingsPageTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    fs::create_directories(folder / "data");
    StartScreens();
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    ResetSaveData();
    // Drops the sounds made while starting up, so the tests that compare the list see just their
    // own.
    audio_testing::TakeSystemSounds();
  }
  void TearDown() override {
    // The menu goes first, while the session and the harness it was opened with are still there.
    // Tests may end with it open or already left.
    LeaveSettingsMenu();
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    MenuScreenTest::TearDown();
  }
  fs::path SettingsFolder() const { return folder / "data/VEMO/Orvantide 3"; }
  // Moves from `first`, one every three frames, each taken once.
  int Moves(int first, std::initializer_list<std::uint32_t> moves) {
    // Returns the first frame after the moves, from which the tests time their next press. Four
    // moves from 30 take 30, 33, 36 and 39, and the result is 42.
    int f = first;
    for (std::uint32_t m : moves) {
      harness->SetInput(f, {m, m, m});
      f += 3;
    }
    return f;
  }
  int SoundCount(int id) const {
    int n = 0;
    // Covers the whole last run, the final frame included, and counts a sound as often as it was
    // played.
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds) n += s == id;
    return n;
  }

  std::unique_ptr<OnlineSession> session;
};

// --- the graphics page: its ramp lets the input in after 25 frames.
class GraphicsPageTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    // Bilinear, no multisampling, gamma 8, vertical sync.
    GraphicsSettings& g = *app->GetGraphicsSettings();
    // The tests' expected results are counted from these values: filter index 0, gamma 8, and a
    // single anti-aliasing entry, which makes the cursor skip that row. The window state is held
    // both by the app and by the settings record, so both are set.
    app->SetAnisotropyLevel(0, 1);
    g.multisample = 0;
    g.gamma = 8;
    g.vsync = 1;
    SetMultisampleMask(0);
    app->m_bWindowed = true;
    g.windowed = 1;
  }
  void SetModes(std::vector<D3DDISPLAYMODE> modes) {
    // The adapter's modes are only the raw input. Without building the list again,
    // AppDisplayModes() would still show the earlier modes and the indices used by the tests would
    // be wrong.
    app->m_adapterModes = std::move(modes);
    app->BuildDisplayModeList();
  }
  void SetMultisampleMask(DWORD mask) {
    // Bit n of the mask makes the state device support multisample type n: `1u << 4` allows four
    // samples. The cast holds only because the harness runs on the state device.
    static_cast<platform::d3d9::StateDirect3D*>(app->m_pD3D)->Config().multisampleMask = mask;
  }
  // Runs the page; the value it returns is `after` read once the page is done.
  int RunPage(const std::function<int()>& after = [] { return 0; }) {
    // `after` runs inside the harness run, with the menu still open, so it can read the page's
    // last state. The menu stays open for the caller too. A run that gives no value becomes -1,
    // which no test expects.
    return harness
        ->Run([&] {
          EnterSettingsMenu();
          RunGraphicsSettingsPage();
          return after();
        })
        .value_or(-1);
  }
  std::vector<std::string> FilterTexts() {
    std::vector<std::string> texts;
    const GraphicsPageState& s = g_SettingsMenu->graphics;
    // Each entry becomes one string of text, mode and level, such as "トライリニア/1/1", so a single
    // comparison covers the order, the count and the contents of the list.
    for (int i = 0; i < s.filterCount; ++i)
      texts.push_back(std::string(s.filters[i].text) + "/" + std::to_string(s.filters[i].mode) +
                      "/" + std::to_string(s.filters[i].level));
    return texts;
  }
  // Reads the ramp the device really holds, not the level in the settings. One colour is enough to
  // tell a neutral ramp, where entry i is 257 * i.
  static std::uint16_t RampAt(IDirect3DDevice9* device, int i) {
    D3DGAMMARAMP ramp{};
    device->GetGammaRamp(0, &ramp);
    return ramp.red[i];
  }
};

TEST_F(GraphicsPageTest, TheFilterListIsBilinearTrilinearThenEachAnisotropyLevel) {
  for (DWORD max : {0u, 4u}) {
    // No anisotropy leaves the two fixed entries, and a limit of 4 makes six. Level 1 has an entry
    // of its own, so the anisotropic part begins at index 2.
    app->m_d3dCaps.MaxAnisotropy = max;
    EnterSettingsMenu();
    BuildGraphicsPageLists();
    std::vector<std::string> want = {"バイリニア/0/1", "トライリニア/1/1"};
    for (DWORD n = 1; n <= max; ++n)
      want.push_back("アニソトロピックｘ" + std::to_string(n) + "/2/" + std::to_string(n));
    EXPECT_EQ(FilterTexts(), want) << max;
    LeaveSettingsMenu();
  }
  // The record's filter is found again: anisotropic at level 3.
  app->GetGraphicsSettings()->textureFilter = 2;
  // The limit of 4 from the loop's last pass still holds and is needed here: level 3 lies at 2 +
  // (3 - 1) = 4. A smaller limit would leave that entry out.
  app->GetGraphicsSettings()->anisotropy = 3;
  EnterSettingsMenu();
  BuildGraphicsPageLists();
  EXPECT_EQ(g_SettingsMenu->graphics.filterIndex, 4);
}

TEST_F(GraphicsPageTest, TheAntiAliasingListSkipsTypeOneAndUnsupportedTypes) {
  // Type 1 is offered by the device but must not be listed, and the entry for none is there
  // without a bit of its own. The list becomes 0, 2, 4, 16, so the stored type 4 is found at index
  // 2. The setting is a type and the page's field is an index.
  SetMultisampleMask(1u << 1 | 1u << 2 | 1u << 4 | 1u << 16);
  app->GetGraphicsSettings()->multisample = 4;
  EnterSettingsMenu();
  BuildGraphicsPageLists();
  const GraphicsPageState& s = g_SettingsMenu->graphics;
  ASSERT_EQ(s.antiAliasCount, 4);
  std::vector<std::string> texts;
  for (int i = 0; i < s.antiAliasCount; ++i)
    texts.push_back(std::to_string(s.antiAliases[i].type) + ":" + s.antiAliases[i].text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"0:なし", "2:2 サンプル", "4:4 サンプル", "16:16 サンプル"}));
  EXPECT_EQ(s.antiAlias, 2);
}

TEST_F(GraphicsPageTest, TheCursorSkipsAntiAliasingWithOneEntryGammaWhileWindowedAndIdleApply) {
  // The moves, then a right on the row reached, then cancel and no to the apply question.
  struct Case {
    bool windowed;
    DWORD mask;
    std::initializer_list<std::uint32_t> moves;
    int changed;  // filter index * 100 + anti-aliasing index * 10 + gamma steps
  };
  // The rows count from 0 at the resolution: 3 is anti-aliasing, 4 the filter, 5 gamma, 6 Apply
  // and 7 the defaults. The right after the moves changes just the row reached, so the sum names
  // it: 100 for the filter, 10 for anti-aliasing, 1 for a gamma step.
  const Case cases[] = {
      {true, 0, {kDown, kDown, kDown, kRight}, 100},       // 0 1 2 (3) 4
      {true, 1u << 2, {kDown, kDown, kDown, kRight}, 10},  // two anti-aliasing entries
      {true, 0, {kUp, kUp, kRight}, 100},                  // 7 (6) (5) 4
      // Full screen: gamma is reached and previewed, and the "no" takes the preview back.
      {false, 0, {kUp, kUp, kRight}, 0},
  };
  for (const Case& c : cases) {
    harness->ClearScript();
    // The app and the record live on between cases, so the window state, gamma and mask are set
    // anew each time; a preview left from one case would shift the next one's sum.
    app->m_bWindowed = c.windowed;
    app->GetGraphicsSettings()->gamma = 8;
    SetMultisampleMask(c.mask);
    const int f = Moves(30, c.moves);
    // The cancel raises the question about the pending change, and 38 frames later the confirm
    // answers it with no, where its cursor starts. The filter and anti-aliasing choices stay in
    // the page's state after a no, which is why they can still be read.
    harness->Press(f + 2, kCancel);
    harness->Press(f + 40, kConfirm);
    const int changed = RunPage([] {
      const SettingsMenuWork& w = *g_SettingsMenu;
      return w.graphics.filterIndex * 100 + w.graphics.antiAlias * 10 + w.values.gammaLevel - 8;
    });
    EXPECT_EQ(changed, c.changed) << c.moves.size() << " windowed " << c.windowed;
    EXPECT_EQ(SoundCount(0), static_cast<int>(c.moves.size()));
    LeaveSettingsMenu();
  }
}

TEST_F(GraphicsPageTest, GammaOnlyThenCancelAndNoRestoresTheEntryRamp) {
  // Gamma can be reached only in full screen. The level is set on the device as well, so the ramp
  // at entry is known and its return can be checked.
  app->m_bWindowed = false;
  app->GetGraphicsSettings()->gamma = 8;
  SetGammaLevel(8);
  // Up to defaults, up past the idle Apply onto gamma, right twice; cancel; no (the default).
  const int f = Moves(30, {kUp, kUp, kRight, kRight});
  harness->Press(f + 2, kCancel);
  harness->Press(f + 40, kConfirm);
  const int preview = RunPage([] { return 0; });
  ASSERT_EQ(preview, 0);
  EXPECT_EQ(GetGammaValue(), 0);
  // At level 8 the ramp is a straight line: entry 128 is 257 * 128 = 32896. After two steps of
  // preview the device holds another ramp, so this value shows that the no reached the device and
  // not just the setting.
  EXPECT_EQ(RampAt(app->m_pd3dDevice, 128), 257 * 128) << "the entry level's ramp again";
  EXPECT_TRUE(fs::exists(SettingsFolder() / "graphics.cfg"));
  // The record that graphics.cfg is written from keeps the entry level, not the preview.
  EXPECT_EQ(app->GetGraphicsSettings()->gamma, 8u);
}

TEST_F(GraphicsPageTest, FilterOnlyEnablesApplyWhichSetsItWithoutADisplayChange) {
  // A limit of 2 gives four filters, and two rights from bilinear pass trilinear and land on
  // anisotropic level 1. Until the filter differs, Apply is idle and the last down would skip it.
  app->m_d3dCaps.MaxAnisotropy = 2;
  // Down to the filter, right twice (anisotropic x1), down onto the now live Apply, confirm.
  const int f = Moves(30, {kDown, kDown, kDown, kRight, kRight, kDown});
  harness->Press(f + 2, kConfirm);
  harness->Press(f + 10, kCancel);  // nothing pending any more: no question
  // The field item models are loaded again when the device is made again, so their load count
  // tells whether that happened. The defaults test below expects it to grow, while here it must
  // stay the same.
  const int itemModelLoads = CountFieldItemModelLoads();
  const int cursor = RunPage([] { return g_SettingsMenu->graphics.cursor; });
  // Applying puts the cursor back on row 0. The single cancel sound and the end of the page show
  // that nothing was pending any more.
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(app->GetGraphicsSettings()->textureFilter, 2u);
  EXPECT_EQ(app->GetGraphicsSettings()->anisotropy, 1u);
  EXPECT_EQ(CountFieldItemModelLoads(), itemModelLoads) << "the device was kept";
  EXPECT_EQ(SoundCount(3), 1);
  EXPECT_EQ(SoundCount(4), 1);
}

TEST_F(GraphicsPageTest, DefaultsAlwaysChangeToModeZeroFullScreen) {
  SetModes({{640, 480, 60, D3DFMT_X8R8G8B8},
            {800, 600, 60, D3DFMT_X8R8G8B8},
            {1024, 768, 60, D3DFMT_X8R8G8B8}});
  // The first pass starts windowed in mode 2 with other settings. The second starts where the
  // first ended, in mode 0 and full screen, and the change must be made all the same. The order
  // matters, as the second pass relies on what the first left behind.
  for (bool already : {false, true}) {
    harness->ClearScript();
    GraphicsSettings& g = *app->GetGraphicsSettings();
    if (already) {
      app->ChangeDisplayMode((*AppDisplayModes())[0]);
    } else {
      g.windowed = 1;
      app->ChangeDisplayMode((*AppDisplayModes())[2]);
      g.vsync = 0;
      g.gamma = 3;
      app->SetAnisotropyLevel(1, 1);
    }
    ASSERT_EQ(AppDisplayModeIndex(), already ? 0 : 2);
    // Up onto defaults, confirm, left onto yes, confirm; after the new menu's ramp, cancel.
    harness->SetInput(30, {kUp, kUp, kUp});
    harness->Press(32, kConfirm);
    harness->Press(55, kLeft);
    harness->Press(57, kConfirm);
    // The change closes the menu and opens a new one, which has its own ramp. A cancel soon after
    // frame 57 would be lost and the page would not end.
    harness->Press(150, kCancel);
    const int itemModelLoads = CountFieldItemModelLoads();
    const int menuCursor = RunPage([] { return g_SettingsMenu->cursor; });
    EXPECT_GT(CountFieldItemModelLoads(), itemModelLoads)
        << "the device was made again, already " << already;
    // The new menu starts with its cursor on the graphics entry, as if the player had just come
    // from there, and not on row 0.
    EXPECT_EQ(menuCursor, kSettingsGraphics);
    EXPECT_EQ(AppDisplayModeIndex(), 0);
    EXPECT_EQ(CurrentAppView().backBufferWidth, 640);
    EXPECT_FALSE(app->m_bWindowed);
    EXPECT_EQ(g.windowed, 0u);
    EXPECT_EQ(g.width, 640u);
    EXPECT_EQ(g.vsync, 1u);
    EXPECT_EQ(g.gamma, 8u);
    EXPECT_EQ(g.textureFilter, 0u);
    EXPECT_EQ(g.multisample, 0u);
    EXPECT_EQ(SoundCount(4), 1) << "left without the apply question";
    LeaveSettingsMenu();
  }
}

TEST_F(GraphicsPageTest, AResolutionApplyShowsThePageAgainOnRowZeroOnTheGraphicsEntry) {
  SetModes({{640, 480, 60, D3DFMT_X8R8G8B8},
            {800, 600, 60, D3DFMT_X8R8G8B8},
            {1024, 768, 60, D3DFMT_X8R8G8B8}});
  app->ChangeDisplayMode((*AppDisplayModes())[1]);
  ASSERT_EQ(AppDisplayModeIndex(), 1);
  // Right on the resolution (800 -> 1024), down to Apply past anti-aliasing and gamma (windowed).
  const int f = Moves(30, {kRight, kDown, kDown, kDown, kDown});
  harness->Press(f + 2, kConfirm);
  // After the new menu's ramp: right again on row 0 (1024 -> 640), cancel, no to applying.
  harness->SetInput(f + 100, {kRight, kRight, kRight});
  harness->Press(f + 104, kCancel);
  harness->Press(f + 140, kConfirm);
  // Packs the menu's cursor, the page's chosen resolution and the display's real mode. The second
  // right wraps the choice from 2 to 0, but after the no the display stays at 2, so the two last
  // digits must differ.
  const int result = RunPage([] {
    return g_SettingsMenu->cursor * 100 + g_SettingsMenu->graphics.resolution * 10 +
           AppDisplayModeIndex();
  });
  EXPECT_EQ(result, kSettingsGraphics * 100 + 0 * 10 + 2)
      << "the menu on graphics, the page's row 0 moved on, the display kept at 1024";
  EXPECT_EQ(CurrentAppView().backBufferWidth, 1024);
  EXPECT_EQ(app->GetGraphicsSettings()->width, 1024u);
}

TEST_F(GraphicsPageTest, AnEmptyModeListLeavesTheResolutionAndDefaultsKeepTheSize) {
  const std::uint32_t width = app->GetGraphicsSettings()->width;
  // Without modes there is no mode 0 for the defaults to take. The change to full screen is still
  // made and keeps the width from the settings record, and the right on the resolution row must do
  // nothing.
  peer().displayModes().clear();
  harness->Press(30, kRight);  // on the resolution row: nothing to cycle
  harness->SetInput(33, {kUp, kUp, kUp});
  harness->Press(35, kConfirm);
  harness->Press(58, kLeft);
  harness->Press(60, kConfirm);
  harness->Press(150, kCancel);
  ASSERT_EQ(RunPage(), 0);
  EXPECT_EQ(app->GetGraphicsSettings()->width, width);
  EXPECT_EQ(app->GetGraphicsSettings()->windowed, 0u);
}

// --- the sound options page
class SoundPageTest : public SettingsPageTest {
 protected:
  void EnterPage() {
    EnterSettingsMenu();
    EnterSoundOptionsPage();
    // The page's ramp is passed over, so the first Step() already counts.
    g_SettingsMenu->inputEnabled = 1;
  }
  // One step with these input words (pressed and repeat alike).
  int Step(std::uint32_t bits, int status = 0) {
    // Both words are filled because some rows react to a press and others to the repeat. They are
    // cleared again so that no key leaks into the next step. The result is 1 when the page is to
    // be left.
    g_InputPressed = bits;
    g_InputRepeat = bits;
    const int leave = StepSoundOptionsPage(status);
    g_InputPressed = g_InputRepeat = 0;
    return leave;
  }
  SoundPageState& S() { return g_SettingsMenu->sound; }
};

TEST_F(SoundPageTest, TheSlidersStopSilentlyAtTheirEndsAndChangeTheLevelsAtOnce) {
  EnterPage();
  SettingsValues& v = g_SettingsMenu->values;
  // Both sliders begin at an end and are pushed outwards, which must change nothing and stay
  // silent. The two steps inwards that follow make the two sounds expected at the end.
  v.bgmLevel = 0;
  v.seLevel = 15;
  Step(kLeft);
  S().cursor = 1;
  Step(kRight);
  EXPECT_TRUE(audio_testing::TakeSystemSounds().empty());
  Step(kLeft);
  EXPECT_EQ(v.seLevel, 14);
  EXPECT_EQ(GetSeVolumeLevel(), 14);
  S().cursor = 0;
  Step(kRight);
  EXPECT_EQ(GetBgmVolumeLevel(), 1);
  // Level 1 of 15 is 16383 / 15 = 1092 in whole numbers. The volume is set in the same step as the
  // level, so the player hears the change while still on the slider.
  EXPECT_EQ(GetBgmVolume(), 16383 / 15) << "the music's volume changed at once";
  EXPECT_EQ(audio_testing::TakeSystemSounds(), (std::vector<int>{0, 0}));
}

TEST_F(SoundPageTest, AHeardTrackPlaysUntilTheOptionButtonAndAnUnheardOneDoesNot) {
  EnterPage();
  // The heard flags go by the entry in the test's list and not by the music key. The neighbour 24
  // stays unheard, and confirming it neither plays nor makes a sound.
  g_SettingsMenu->values.bgmHeard[25] = 1;  // the test's entry 25 is music key 41
  S().cursor = 2;
  S().testSelection = 24;
  Step(kConfirm);
  EXPECT_EQ(S().playing, 0) << "entry 24 was never heard";
  EXPECT_TRUE(audio_testing::TakeSystemSounds().empty());
  Step(kRight);
  ASSERT_EQ(S().testSelection, 25);
  Step(kConfirm);
  EXPECT_EQ(S().playing, 1);
  EXPECT_EQ(S().nowPlaying, 25);
  EXPECT_EQ(GetCurrentBgmTrack(), 41);
  EXPECT_EQ(GetBgmRequestFlags() & kBgmRequestPlay, kBgmRequestPlay);
  // The bars move on every third call: nine calls move the first bar at calls 1, 4 and 7, which
  // gives level 3. Stopping the track sets it back to 0.
  for (int i = 0; i < 9; ++i) StepNowPlayingBars();
  EXPECT_EQ(GetNowPlayingBarLevel(0), 3);
  // The selection and the playing track are separate fields: the cursor moves on to 26 while
  // `nowPlaying` stays 25.
  Step(kRight);
  EXPECT_EQ(S().nowPlaying, 25) << "moving the selection keeps the track";
  Step(0x800);
  EXPECT_EQ(S().playing, 0);
  EXPECT_EQ(GetBgmRequestFlags() & kBgmRequestStop, kBgmRequestStop);
  EXPECT_EQ(GetNowPlayingBarLevel(0), 0);
}

TEST_F(SoundPageTest, CancelWhilePlayingResetsTheEqualizerAndLeaves) {
  EnterPage();
  g_SettingsMenu->values.bgmHeard[0] = 1;
  S().cursor = 2;
  Step(kConfirm);
  // Forty calls are enough to start the second bar, which the assertion checks. Otherwise the loop
  // below would pass without anything to reset.
  for (int i = 0; i < 40; ++i) StepNowPlayingBars();
  ASSERT_EQ(S().barRunning[1], 1);
  EXPECT_EQ(Step(kCancel), 1);
  EXPECT_EQ(S().playing, 0);
  for (int k = 0; k < kEqualizerBars; ++k) {
    EXPECT_EQ(S().barRunning[k], 0);
    EXPECT_EQ(S().barPhase[k], 0);
  }
}

TEST_F(SoundPageTest, TheEqualizerStartsEachBarWhenTheOneBeforeReachesPhaseFive) {
  EnterPage();
  std::vector<int> started;
  for (int step = 0; step < 60; ++step) {
    // Steps fall on calls 1, 4, 7, 10 and 13, so the first bar reaches phase 5 on call 13, which
    // is index 12. Five steps more bring call 28, index 27, and the third bar. Index 11 shows that
    // nothing starts a frame early.
    StepNowPlayingBars();
    int running = 0;
    for (int k = 0; k < kEqualizerBars; ++k) running += S().barRunning[k];
    started.push_back(running);
  }
  // One step every third frame: bar 1 after five steps (frame 12), bar 2 five steps later.
  EXPECT_EQ(started[11], 1);
  EXPECT_EQ(started[12], 2);
  EXPECT_EQ(started[27], 3);
}

TEST_F(SoundPageTest, TheSelectionWrapsAndTheLabelsCountFromOne) {
  EnterPage();
  S().cursor = 2;
  // The list has 42 entries, 0 to 41: left from 0 goes to 41 and right comes back. The labels show
  // the index plus one in full-width characters, with a full-width space before a single digit so
  // that both kinds are equally wide.
  Step(kLeft);
  EXPECT_EQ(S().testSelection, 41);
  Step(kRight);
  EXPECT_EQ(S().testSelection, 0);
  EXPECT_STREQ(GetBgmTestNumberLabel(0), "　１．");
  EXPECT_STREQ(GetBgmTestNumberLabel(41), "４２．");
  EXPECT_STREQ(GetBgmTestNumberLabel(9), "１０．");
}

TEST_F(SoundPageTest, TheHelpLineFollowsTheRowAndThePlayingState) {
  struct Case {
    int row;
    bool playing;
    int line;
  };
  // On row 2 the line is 33 whether or not a track plays, while row 3 changes from 29 to 35.
  for (const Case& c : {Case{0, false, 30}, Case{1, true, 34}, Case{2, false, 33},
                        Case{2, true, 33}, Case{3, false, 29}, Case{3, true, 35}})
    EXPECT_EQ(GetSoundPageHelpLine(c.row, c.playing), c.line) << c.row << c.playing;
}

TEST_F(SoundPageTest, NoInputWhileTheStreamIsActiveAndStarting) {
  EnterPage();
  // Input is held back only while both bits are set: 0x21 blocks the down, and either bit alone
  // lets it through. The cursor goes back to 0 each time, so reaching 1 shows that the key was
  // taken.
  for (auto [status, moved] : {std::pair{0x21, false}, {0x01, true}, {0x20, true}}) {
    S().cursor = 0;
    Step(kDown, status);
    EXPECT_EQ(S().cursor == 1, moved) << status;
  }
}

TEST_F(SoundPageTest, DefaultsAskThenSetBothLevelsTo15AndLeavingWritesSoundCfg) {
  SetBgmVolumeLevel(3);
  SetSeVolumeLevel(4);
  fs::create_directories(SettingsFolder());
  // Up onto the defaults row, confirm, left onto yes, confirm; then cancel.
  harness->SetInput(30, {kUp, kUp, kUp});
  harness->Press(32, kConfirm);
  // The question starts on no, so left comes before the confirm. The levels of 3 and 4 set above
  // differ from 15 and from each other, so a reset of just one slider would show in the packed
  // 1515.
  harness->Press(55, kLeft);
  harness->Press(57, kConfirm);
  harness->Press(90, kCancel);
  const auto levels = harness->Run([] {
    EnterSettingsMenu();
    RunSoundOptionsPage();
    return g_SettingsMenu->values.bgmLevel * 100 + g_SettingsMenu->values.seLevel;
  });
  EXPECT_EQ(levels, 1515);
  EXPECT_EQ(GetBgmVolumeLevel(), 15);
  EXPECT_EQ(GetSeVolumeLevel(), 15);
  EXPECT_TRUE(fs::exists(SettingsFolder() / "sound.cfg"));
}

// --- the movie viewer
class MovieViewerTest : public SettingsPageTest {
 protected:
  void EnterPage() {
    EnterSettingsMenu();
    EnterMovieViewerPage();
    g_SettingsMenu->inputEnabled = 1;
  }
  int Step(std::uint32_t bits) {
    // A key is given as a press and as a repeat for just this step. The scroll is not moved here,
    // so a test has to call StepListWindowScroll() itself.
    g_InputPressed = g_InputRepeat = bits;
    const int result = StepMovieViewerPage();
    g_InputPressed = g_InputRepeat = 0;
    return result;
  }
  ListWindowState& M() { return g_SettingsMenu->movies; }
};

TEST_F(MovieViewerTest, DownFromRowTenScrollsSixFramesOfFivePixelsIgnoringKeys) {
  EnterPage();
  // The window shows rows 1 to 10. Down from 10 moves the cursor to 11 at once but only starts the
  // scroll; `first` and `last` become 2 and 11 once six frames of five pixels have covered one row
  // of 30.
  M().cursor = 10;
  Step(kDown);
  EXPECT_EQ(M().cursor, 11);
  EXPECT_EQ(M().scrollDown, 1);
  std::vector<int> offsets;
  for (int f = 0; f < 6; ++f) {
    Step(kDown);
    StepListWindowScroll(M());
    offsets.push_back(M().offset);
  }
  EXPECT_EQ(offsets, (std::vector<int>{5, 10, 15, 20, 25, 30}));
  EXPECT_EQ(M().cursor, 11) << "the keys during the scroll were ignored";
  EXPECT_EQ(M().first, 2);
  EXPECT_EQ(M().last, 11);
  EXPECT_EQ(audio_testing::TakeSystemSounds(), (std::vector<int>{0}));
  // Up back past the top of the window scrolls the other way.
  M().cursor = 2;
  Step(kUp);
  for (int f = 0; f < 6; ++f) StepListWindowScroll(M());
  EXPECT_EQ(M().first, 1);
  EXPECT_EQ(M().last, 10);
}

TEST_F(MovieViewerTest, RowsOneAndThirtyStopSilently) {
  EnterPage();
  for (auto [cursor, key] : {std::pair{1, kUp}, {30, kDown}}) {
    M().cursor = cursor;
    // The window has to hold the cursor, ten rows at a time: 1 to 10 for the first row and 21 to
    // 30 for the last. A step outwards must neither move nor start a scroll.
    M().first = cursor == 1 ? 1 : 21;
    M().last = M().first + 9;
    Step(key);
    EXPECT_EQ(M().cursor, cursor);
    EXPECT_EQ(M().scrollDown + M().scrollUp, 0);
  }
  EXPECT_TRUE(audio_testing::TakeSystemSounds().empty());
}

TEST_F(MovieViewerTest, AnUnseenMovieShowsPicture30AndDoesNotPlay) {
  MarkMovieSeen(GetMovieKey(3));
  const auto result = harness->Run([this] {
    EnterPage();
    // Rows count from 1 and movies from 0, so row 5 is movie 4 and row 4 is movie 3, the one
    // marked as seen. An unseen movie gets picture 30 and a seen one its own number, which makes
    // the packed result 30 * 1000 + 0 + 3.
    M().cursor = 5;  // movie 4, not seen
    RunSettingsMenuFrame(6);
    const int unseen = GetTextureBankSelector(0, 1);
    const int played = Step(kConfirm);
    M().cursor = 4;
    RunSettingsMenuFrame(6);
    return unseen * 1000 + played * 100 + GetTextureBankSelector(0, 1);
  });
  EXPECT_EQ(result, 30 * 1000 + 0 + 3);
  EXPECT_EQ(SoundCount(3), 0);
}

TEST_F(MovieViewerTest, AfterPlayingTheCursorAndWindowComeBack) {
  MarkMovieSeen(GetMovieKey(14));
  MarkMovieSeen(GetMovieKey(10));
  struct Case {
    ListWindowState before;
    int first;
  };
  // Row 15 is movie 14 and row 11 is movie 10, the two marked above. In the second case the cursor
  // is already on 11 while the window still shows 1 to 10; after playing, the window must be 2 to
  // 11 with the scroll finished, or the cursor would lie outside it.
  const Case cases[] = {{{15, 6, 15, 0, 0, 30}, 6},   // a scrolled window at rest
                        {{11, 1, 10, 1, 0, 10}, 2}};  // mid-scroll: the scroll's row is taken
  for (const Case& c : cases) {
    harness->ClearScript();
    // No movie is installed: the play asks for the disc, and a press ends the question.
    for (int f = 20; f < 120; f += 2) harness->Press(f, kConfirm);
    const auto result = harness->Run([&] {
      EnterPage();
      M() = c.before;
      const int played = Step(kConfirm);
      // Playing leaves the menu and enters it again, so the state is read anew through
      // g_SettingsMenu. The large extra number makes the sum wrong if the input was not turned on
      // again.
      const ListWindowState& m = g_SettingsMenu->movies;
      return played * 1000000 + m.cursor * 10000 + m.first * 100 + m.last +
             (g_SettingsMenu->inputEnabled ? 0 : 50000000);
    });
    EXPECT_EQ(result, 2 * 1000000 + c.before.cursor * 10000 + c.first * 100 + c.first + 9);
    EXPECT_GE(harness->FrameOfCall("StartScreenFade 1 16 0"), 0);
    EXPECT_GE(harness->FrameOfCall("ResetScreenFade"), 0) << "the menu was left around it";
    EXPECT_EQ(g_SettingsMenu->cursor, 5) << "the menu's cursor on the movie viewer";
    EXPECT_EQ(g_SettingsMenu->layerAlpha, 128);
    LeaveSettingsMenu();
  }
}

// --- the ending viewer
class EndingViewerTest : public SettingsPageTest {
 protected:
  void OpenKingdoms(int n) {
    // Opens kingdoms 0 to n - 1 and closes the rest, so the row number equals the kingdom number
    // in the tests.
    for (int k = 0; k < 8; ++k) SetKingdomOpen(k, k < n);
    SetKingdomProgress(0, 1);  // the viewer's entry is listed
  }
  void EnterPage() {
    EnterSettingsMenu();
    EnterEndingViewerPage();
    g_SettingsMenu->inputEnabled = 1;
  }
  int Step(std::uint32_t bits) {
    g_InputPressed = g_InputRepeat = bits;
    const int result = StepEndingViewerPage();
    g_InputPressed = g_InputRepeat = 0;
    return result;
  }
  EndingPageState& E() { return g_SettingsMenu->endings; }
};

TEST_F(EndingViewerTest, OneKingdomIsOneRowWithoutAScrollBar) {
  OpenKingdoms(1);
  ASSERT_TRUE(harness->Run([this] {
    EnterPage();
    return 0;
  }));
  EXPECT_EQ(E().count, 1);
  EXPECT_EQ(E().scrollBarShown, 0);
  Step(kDown);
  Step(kUp);
  EXPECT_EQ(E().row, 0);
  EXPECT_TRUE(audio_testing::TakeSystemSounds().empty());
  // Left from column 0 gives 3, as a row has four columns. With one kingdom the rows do not wrap:
  // up and down stay on 0 and are silent.
  Step(kLeft);
  EXPECT_EQ(E().column, 3) << "the columns wrap";
}

TEST_F(EndingViewerTest, EightKingdomsScrollOneRowPerStepWithTheBarOnFourOfEight) {
  OpenKingdoms(8);
  ASSERT_TRUE(harness->Run([this] {
    EnterPage();
    return 0;
  }));
  EXPECT_EQ(E().count, 8);
  EXPECT_EQ(E().scrollBarShown, 1);
  std::vector<int> tops;
  // Four rows are visible. The cursor goes through rows 1, 2 and 3 without a scroll, then each
  // down moves the top by one until row 7 with top 4; the eighth down changes nothing. On the way
  // back the top stays at 4 until row 3 pulls it to 3.
  for (int i = 0; i < 8; ++i) {
    Step(kDown);
    tops.push_back(E().top);
  }
  EXPECT_EQ(tops, (std::vector<int>{0, 0, 0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(E().row, 7);
  for (int i = 0; i < 4; ++i) Step(kUp);
  EXPECT_EQ(E().row, 3);
  EXPECT_EQ(E().top, 3);
}

TEST_F(EndingViewerTest, AfterPlayingTheRowTopAndColumnComeBack) {
  OpenKingdoms(6);
  MarkEndingSeen(4, 2);
  const auto result = harness->Run([this] {
    EnterPage();
    E().row = 4;
    E().top = 2;
    E().column = 1;
    // Only ending 2 of kingdom 4 was marked, so the confirm on column 1 returns 0 and leaves the
    // page as it is. The one on column 2 returns 2, and the sum 2422 says that row 4, top 2 and
    // column 2 came back.
    const int unseen = Step(kConfirm);  // kingdom 4, ending 1: not seen
    E().column = 2;
    const int played = Step(kConfirm);
    const EndingPageState& s = E();
    return unseen * 10000 + played * 1000 + s.row * 100 + s.top * 10 + s.column;
  });
  EXPECT_EQ(result, 0 + 2 * 1000 + 4 * 100 + 2 * 10 + 2);
  EXPECT_GE(harness->FrameOfCall("ResetScreenFade"), 0) << "the menu was left around it";
  // The fade in must follow the fade out: the menu faded away before the ending and came back
  // after it.
  EXPECT_GT(harness->FrameOfCall("StartScreenFade 0 16 0"),
            harness->FrameOfCall("StartScreenFade 1 16 0"));
  EXPECT_EQ(g_SettingsMenu->cursor, 6) << "the menu's cursor on the ending viewer";
  EXPECT_EQ(g_SettingsMenu->inputEnabled, 1);
  EXPECT_EQ(SoundCount(3), 1);
}

// --- the scene viewer and its cast editor
class SceneViewerTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    for (int n = 0; n < kSettingsOfficers; ++n) SetOfficerUnlocked(n, 1);  // the entry is listed
    played = 0;
    skipAfter = 1;
    // Stands in for the real player and returns at once. It notes the order and the repeat option
    // in force at each play, as order * 10 + repeat, and reports a skip from play number
    // `skipAfter` on. The pointer is global, so TearDown() must put PlaySceneSequence back.
    g_SceneSequencePlayer = [] {
      ++played;
      orders.push_back(GetSceneOrderOption() * 10 + GetSceneRepeatOption());
      return played >= skipAfter ? 1 : 0;
    };
    orders.clear();
  }
  void TearDown() override {
    g_SceneSequencePlayer = PlaySceneSequence;
    SettingsPageTest::TearDown();
  }
  void EnterPage() {
    EnterSettingsMenu();
    EnterSceneViewerPage();
  }
  // The page from the settings menu until it is left, with the harness's presses.
  void RunPage() {
    ASSERT_TRUE(harness
                    ->Run([] {
                      EnterSettingsMenu();
                      RunSceneViewerPage();
                      return 0;
                    })
                    .has_value());
  }
  SceneViewerState& S() { return g_SettingsMenu->scenes; }
  // One editor frame with these input words.
  void EditorFrame(std::uint32_t bits) {
    // One frame is the input step, then the animation step. The animation is what counts down the
    // editor's locks, so calling the input alone would leave the keys blocked.
    g_InputPressed = g_InputRepeat = bits;
    StepCastEditorInput();
    g_InputPressed = g_InputRepeat = 0;
    StepCastEditorAnimation();
  }

  // Static because the replacement player captures nothing and so cannot reach the fixture. They
  // outlive a single test, which is why SetUp() resets all three.
  static inline int played = 0, skipAfter = 1;
  static inline std::vector<int> orders;
};

TEST_F(SceneViewerTest, TheGridMovesWrapByTheTable) {
  struct Case {
    int k;
    std::uint32_t key;
    int to;
  };
  // The rows hold 11, 13, 11 and 7 faces, starting at 0, 11, 24 and 35. Left and right wrap within
  // the row. Up and down keep the column and stop at the end of a shorter row: 22 is column 11, so
  // up gives 10 and down gives 34. From 8 in the top row, up wraps to the bottom row and ends on
  // 41.
  const Case cases[] = {{8, kUp, 41},     {3, kUp, 38},     {22, kDown, 34}, {15, kDown, 28},
                        {11, kLeft, 23},  {23, kRight, 11}, {0, kLeft, 10},  {31, kDown, 41},
                        {30, kDown, 41},  {36, kDown, 1},   {24, kUp, 11},   {22, kUp, 10},
                        {41, kRight, 35}, {35, kUp, 24}};
  for (const Case& c : cases)
    EXPECT_EQ(MoveCastGridCursor(c.k, c.key), c.to) << c.k << " key " << c.key;
}

TEST_F(SceneViewerTest, PlaylistEntriesBecomeGridSlotsAndOthersTakeIndexZero) {
  // The playlist holds officer numbers and the page holds grid indices, so entering translates one
  // way and storing the other. A number that is not on the grid becomes index 0, and slot 41 is
  // stored as officer 36.
  SetScenePlaylistEntry(0, 9);   // grid index 35
  SetScenePlaylistEntry(1, 3);   // grid index 0
  SetScenePlaylistEntry(2, 77);  // no officer of the grid
  EnterPage();
  EXPECT_EQ(S().slots[0], 35);
  EXPECT_EQ(S().slots[1], 0);
  EXPECT_EQ(S().slots[2], 0);
  S().slots[2] = 41;
  StoreSceneViewerSettings();
  EXPECT_EQ(GetScenePlaylistEntry(2), 36);
  EXPECT_EQ(GetScenePlaylistEntry(0), 9);
}

TEST_F(SceneViewerTest, RepeatZeroReplaysUntilASkipAndRepeatOnePlaysOnce) {
  struct Case {
    int repeat, skipAfter, plays;
    std::string line;
  };
  // Shift-JIS like every line of the game's log, which the channel shows in UTF-8.
  const Case cases[] = {{0, 3, 3, "スタートボタンによるスキップ終了\n"},
                        {1, 5, 1, "リピートオフによる終了\n"}};
  for (const Case& c : cases) {
    played = 0;
    skipAfter = c.skipAfter;
    platform::testing::CaptureDebugOutput();
    const auto result = harness->Run([&] {
      EnterPage();
      g_SettingsMenu->values.sceneOrder = 2;
      g_SettingsMenu->values.sceneRepeat = static_cast<std::uint8_t>(c.repeat);
      // Playing leaves the menu and builds it again, so the page's cursor has to be carried over.
      // The order must also reach the save options before the play, as that is where it is
      // checked.
      S().menuCursor = 3;
      PlayViewerSceneSequence(1);
      return S().menuCursor;
    });
    const std::string out = platform::testing::GetCapturedDebugOutput();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(played, c.plays);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(g_SettingsMenu->cursor, 6) << "the menu's cursor on the scene viewer";
    EXPECT_EQ(GetSceneOrderOption(), 2);
    LeaveSettingsMenu();
  }
}

TEST_F(SceneViewerTest, ThePreviewPlaysThePlayersCastOnceAndTheMenuValuesStay) {
  for (int i = 0; i < 18; ++i) SetScenePlaylistEntry(i, 3);
  skipAfter = 5;  // no skip: only repeat 1 can end it
  platform::testing::CaptureDebugOutput();
  const auto result = harness->Run([this] {
    EnterPage();
    g_SettingsMenu->values.sceneOrder = 3;
    g_SettingsMenu->values.sceneRepeat = 0;
    StartCastEditor();
    S().slots[4] = 41;
    S().scenes.cursor = 5;
    S().role = 1;
    // The editor ignores keys on its first frames, so thirteen empty ones pass before the start
    // button can work.
    for (int f = 0; f < 13; ++f) EditorFrame(0);
    EditorFrame(INPUT_START);
    const SettingsValues& v = g_SettingsMenu->values;
    return v.sceneOrder * 1000 + v.sceneRepeat * 100 + S().action * 10 + S().role +
           S().scenes.cursor * 10000;
  });
  platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(result, 5 * 10000 + 3 * 1000 + 0 + 1 * 10 + 1);
  // The preview plays with order 6 and repeat 1, whatever the page shows, while the values 3 and 0
  // come back unharmed in the result. The edited slot 4 has also reached the playlist, as officer
  // 36.
  EXPECT_EQ(orders, (std::vector<int>{6 * 10 + 1})) << "the player's cast, once";
  EXPECT_EQ(GetScenePlaylistEntry(4), 36);
  EXPECT_EQ(GetScenePlaylistEntry(0), 3);
}

TEST_F(SceneViewerTest, KeysWaitForTheEditorsFirstTwelveFramesAndTheAssignment) {
  EnterPage();
  StartCastEditor();
  std::vector<int> scenes;
  for (int f = 0; f < 14; ++f) {
    EditorFrame(kDown);
    // A scroll takes six frames and blocks the keys meanwhile. Letting it finish each time leaves
    // the editor's own start lock as the one thing that can hold the cursor.
    for (int i = 0; i < 6; ++i) StepListWindowScroll(S().scenes);  // let the window rest
    scenes.push_back(S().scenes.cursor);
  }
  // Twelve frames bring the start counter to 24; the keys count from the frame after next.
  EXPECT_EQ(scenes[12], 1);
  EXPECT_EQ(scenes[13], 2);
  // A face assigned to scene 2's first role: 24 frames without keys, then the slot takes it.
  EditorFrame(kConfirm);
  ASSERT_EQ(S().action, 2);
  EditorFrame(kRight);
  const int grid = S().grid;
  EditorFrame(kConfirm);
  int movedDuring = 0;
  // The confirm just above already used the first of the 24 locked frames, so 23 remain. Up on
  // each of them must not move the scene, and on the last one the chosen face lands in the slot.
  // Scenes count from 1, so scene 2 is index 1 in the table of first slots.
  for (int f = 0; f < 23; ++f) {
    EditorFrame(kUp);
    movedDuring += S().scenes.cursor != 2;
  }
  EXPECT_EQ(movedDuring, 0);
  EXPECT_EQ(S().assigning, 0);
  EXPECT_EQ(S().slots[g_SceneFirstCastSlot[1]], grid);
}

TEST_F(SceneViewerTest, FewerRolesPullTheRoleCursorBack) {
  EnterPage();
  StartCastEditor();
  for (int f = 0; f < 13; ++f) EditorFrame(0);
  // The window is set along with the cursor. Going up from 12 to 11 stays inside 3 to 12, so no
  // scroll starts. Two rights put the role on 2, which scene 11 with its one role does not have,
  // so it falls back to 0.
  S().scenes.cursor = 12;
  S().scenes.first = 3;
  S().scenes.last = 12;
  EditorFrame(kRight);
  EditorFrame(kRight);
  ASSERT_EQ(S().role, 2);
  EditorFrame(kUp);  // scene 11: one role
  EXPECT_EQ(S().scenes.cursor, 11);
  EXPECT_EQ(S().role, 0);
}

// The cast editor at rest shows its words and faces: its caption in its frame, the roles'
// caption and the pointer from the faces up to the roles; the face of every officer in his cell
// of the grid's four rows, and the face of the officer in the shown scene's one role.
TEST_F(SceneViewerTest, TheCastEditorShowsItsCaptionsAndEveryOfficersFace) {
  harness->Press(30, kConfirm);  // the cast row
  constexpr int kAtRest = 100;   // the editor's lock and fade are over
  // Two cancels, 50 frames apart: the first ends the cast editor and the second ends the page.
  // Without the second the run would not return.
  harness->Press(kAtRest + 10, kCancel);
  harness->Press(kAtRest + 60, kCancel);
  RunPage();
  const std::vector<ui_testing::DrawnRect> draws = SpriteDraws(kAtRest);
  const auto count = [&](int x, int y, int w, int h) {
    int n = 0;
    for (const ui_testing::DrawnRect& r : draws)
      n += std::abs(r.x0 - x) <= 1 && std::abs(r.y0 - y) <= 1 && std::abs(r.x1 - (x + w)) <= 1 &&
           std::abs(r.y1 - (y + h)) <= 1;
    return n;
  };
  EXPECT_EQ(count(270, 18, 258, 38), 1) << "the editor's caption";
  EXPECT_EQ(count(300, 80, 256, 20), 1) << "the roles' caption";
  EXPECT_EQ(count(435, 175, 48, 40), 1) << "the pointer";
  // The same four rows that the grid cursor uses, 42 faces in all. Cells are 39 wide and the rows
  // 50 apart, so face 2 of row 1 has its corner at 105 + 78 = 183 and 200 + 50 = 250.
  constexpr int kRowLength[4] = {11, 13, 11, 7};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < kRowLength[r]; ++c)
      EXPECT_EQ(count(105 + 39 * c, 200 + 50 * r, 39, 48), 1) << "face " << r << ", " << c;
  // Scene 1's role: its background and the face on it.
  EXPECT_EQ(count(310, 104, 64, 79), 2) << "the role";
}

TEST_F(SceneViewerTest, TheMenuCyclesOrderAndRepeatAndLeavingStoresThem) {
  SetSceneOrderOption(0);
  SetSceneRepeatOption(1);
  // The first down reaches the order row and the second the repeat row. Left from order 0 wraps to
  // 6, and right from repeat 1 wraps to 0. The moves take frames 30 to 39, so the cancel falls on
  // 44.
  const int f = Moves(30, {kDown, kLeft, kDown, kRight});
  harness->Press(f + 2, kCancel);
  RunPage();
  EXPECT_EQ(GetSceneOrderOption(), 6) << "left from mode 0 wraps to the player's cast";
  EXPECT_EQ(GetSceneRepeatOption(), 0);
  EXPECT_EQ(played, 0);
}

}  // namespace
