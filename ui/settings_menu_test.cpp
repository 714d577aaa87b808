// The settings menu on the screen harness: the list and its cursor, leaving with the fade and the
// quiet save, the background movie's frame requests, the shared helpers, the game page and the
// input page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/movie_background.h"
#include "audio/testing/headless_sound.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/input_maps.h"
#include "core/media_files.h"
#include "core/testing/screen_test_fixture.h"
#include "online/online_session.h"
#include "platform/dinput/dinput.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "save/testing/save_file_faults.h"
#include "ui/kit/binding_text.h"
#include "ui/menu_screen_test_fixture.h"
#include "ui/save_task.h"
#include "ui/settings_menu.h"

// The background movie's requests, taken once each (audio/).
int TakeMovieFrameRequest();

namespace {

namespace fs = std::filesystem;
using ui_testing::kCancel;
using ui_testing::kConfirm;
using ui_testing::kDown;
using ui_testing::kLeft;
using ui_testing::kRight;
using ui_testing::kUp;
// Player 1's input bits sit in the low 16 of an input word and player 2's are the same bits
// shifted left by 16, so this one is bit 11 of player 1's half.
constexpr std::uint32_t kClear = 0x800;

class SettingsMenuTest : public ui_testing::MenuScreenTest {
 protected:
  // Media file 103, the menu's movie.
  void UseMenuMovie() {
    // 104 slots make 103 the last valid index. The other slots name a file that need not exist.
    // The fixture movie goes under `folder / "media"`, while the table entry leaves that prefix
    // out. A failed ASSERT returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    std::vector<std::string> table(104, "data/none.bin");
    table[103] = "data/etc/settings.avi";
    SetMediaFileTable(table);
    std::string error;
    ASSERT_TRUE(platform::dshow::testing::WriteBackdropMovieFixture(
        folder / "media/data/etc/settings.avi", &error))
        << error;
  }
  void SetUp() override {
    ScreenTest::SetUp();
    fs::create_directories(folder / "data");
    StartScreens();
    session = std::make_unique<OnlineSession>();
    // The account id becomes the save file's name: the tests below write and read
    // `Savedata/player01.dat`. Change both together.
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    ResetSaveData();
    ResetInputMap(0);
    ResetInputMap(1);
    // Taking the sounds empties the list, so a test that compares TakeSystemSounds() sees just
    // those it caused itself.
    audio_testing::TakeSystemSounds();
  }
  void TearDown() override {
    // Some tests end with the menu still open and others have already left it, so this call has to
    // work in both states. It comes before the session pointer is cleared and before the harness
    // goes down.
    LeaveSettingsMenu();
    LockSaveFile(0);
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    ScreenTest::TearDown();
  }
  fs::path SettingsFolder() const { return folder / "data/VEMO/Orvantide 3"; }
  int SoundCount(int id) const {
    // Counts over the whole last run, from frame 0 up to and including Frames(). A frame that
    // played the same sound twice adds two.
    int n = 0;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds) n += s == id;
    return n;
  }
  // The main list run alone with the input on from its start; the cursor it ended on.
  int RunList() {
    // Turning the input on straight after entering means no waiting for a ramp, so scripted
    // presses can start at frame 1. The menu stays open afterwards, and the caller must leave it
    // before the next run. A run that gives no value reads as -1, which is no row.
    const auto result = harness->Run([] {
      EnterSettingsMenu();
      g_SettingsMenu->inputEnabled = 1;
      RunSettingsMainList();
      return g_SettingsMenu->cursor;
    });
    return result.value_or(-1);
  }

  std::unique_ptr<OnlineSession> session;
  save_testing::SaveFileFaults faults;
};

TEST_F(SettingsMenuTest, TheListHoldsFiveRowsUntilProgressAndAllOfficersAddTheViewers) {
  EnterSettingsMenu();
  ASSERT_NE(g_SettingsMenu, nullptr);
  EXPECT_EQ(g_SettingsMenu->entryCount, 6);
  EXPECT_EQ(g_SettingsMenu->entries[4], kSettingsSave);
  EXPECT_EQ(g_SettingsMenu->endingViewer, 0);
  LeaveSettingsMenu();

  // Progress in a single kingdom is enough for the endings row, but one unlocked officer is not
  // enough for the scenes row. The count therefore goes from 6 to 7, not 8.
  SetKingdomProgress(5, 1);
  SetOfficerUnlocked(41, 1);  // not every officer yet
  EnterSettingsMenu();
  EXPECT_EQ(g_SettingsMenu->entryCount, 7);
  EXPECT_EQ(g_SettingsMenu->entries[6], kSettingsEndings);
  EXPECT_EQ(g_SettingsMenu->endingViewer, 1);
  EXPECT_EQ(g_SettingsMenu->sceneViewer, 0);
  LeaveSettingsMenu();

  // With the progress taken back and every officer unlocked, the same slot 6 now holds the scenes
  // row. A viewer row has no fixed index, so code must look at the entry's kind and not at its
  // position.
  SetKingdomProgress(5, 0);
  for (int n = 0; n < kSettingsOfficers; ++n) SetOfficerUnlocked(n, 1);
  EnterSettingsMenu();
  EXPECT_EQ(g_SettingsMenu->entryCount, 7);
  EXPECT_EQ(g_SettingsMenu->entries[6], kSettingsScenes);
  EXPECT_EQ(g_SettingsMenu->sceneViewer, 1);
}

TEST_F(SettingsMenuTest, LeavingReleasesEverythingEnteringTook) {
  auto usedEntries = [] {
    int n = 0;
    for (std::uint32_t i = 0; i < g_TextureRegistry.EntryCapacity(); ++i)
      n += g_TextureRegistry.Entry(i).textures != nullptr;
    return n;
  };
  // Both baselines are taken before the first visit and compared exactly after each one, so even a
  // small loss per visit fails at once instead of adding up unseen.
  const std::uint64_t freeBytes = CountPoolFreeBytes(&g_MainHeapArena.pool);
  const int entries = usedEntries();
  for (int visit = 0; visit < 3; ++visit) {
    EnterSettingsMenu();
    ASSERT_NE(g_SettingsMenu, nullptr);
    EXPECT_EQ(usedEntries(), entries + kSettingsPictures);
    // Nothing here calls FreeInputDeviceList(), so LeaveSettingsMenu() itself has to give back
    // whatever the device list took from the main heap.
    BuildInputDeviceList();
    LeaveSettingsMenu();
    EXPECT_EQ(g_SettingsMenu, nullptr);
    EXPECT_EQ(usedEntries(), entries);
    EXPECT_EQ(CountPoolFreeBytes(&g_MainHeapArena.pool), freeBytes);
  }
}

TEST_F(SettingsMenuTest, TheCursorWrapsBetweenFirstAndLastAndNeverStopsOnTheSaveRow) {
  // One locked officer keeps the scenes row out of the list, so row 5 is the last row and the wrap
  // goes between 0 and 5.
  SetOfficerUnlocked(3, 0);
  struct Case {
    std::vector<std::uint32_t> moves;
    int cursor;
  };
  // The cursor stops on rows 0, 1, 2, 3 and 5; row 4 is the save row. Four downs give 1, 2, 3, 5
  // and a fifth wraps to 0. Two ups give 5, then 3. Three downs and an up give 1, 2, 3, 2.
  const Case cases[] = {{{kUp}, 5},
                        {{kDown, kDown, kDown, kDown}, 5},
                        {{kDown, kDown, kDown, kDown, kDown}, 0},
                        {{kUp, kUp}, 3},
                        {{kDown, kDown, kDown, kUp}, 2}};
  for (const Case& c : cases) {
    harness->ClearScript();
    int f = 1;
    // One move per frame from frame 1, with the confirm on the frame after the last: five moves
    // take frames 1 to 5 and the confirm falls on 6.
    for (std::uint32_t move : c.moves) harness->SetInput(f++, {move, move, move});
    harness->Press(f, kConfirm);
    EXPECT_EQ(RunList(), c.cursor) << c.moves.size() << " moves";
    // Each move makes one cursor sound, also when it wraps or jumps over the save row. The confirm
    // adds sound 3 once.
    EXPECT_EQ(SoundCount(0), static_cast<int>(c.moves.size()));
    EXPECT_EQ(SoundCount(3), 1);
    LeaveSettingsMenu();
  }
}

TEST_F(SettingsMenuTest, TheViewerRowsWithoutTheirFlagsDoNotOpen) {
  for (int kind : {kSettingsEndings, kSettingsScenes}) {
    harness->ClearScript();
    harness->Press(1, kConfirm);
    harness->Press(3, kCancel);
    const auto result = harness->Run([kind] {
      EnterSettingsMenu();
      SettingsMenuWork& w = *g_SettingsMenu;
      // The row is appended behind the six that entering built, so the cursor starts on it at
      // index 6. The confirm on frame 1 must do nothing, and the list goes on running until the
      // cancel on frame 3, after which the entry under the cursor reads as the leave kind.
      w.entries[w.entryCount++] = kind;  // listed, but its flag is not set
      w.cursor = w.entryCount - 1;
      w.inputEnabled = 1;
      RunSettingsMainList();
      return w.entries[w.cursor];
    });
    EXPECT_EQ(result, kSettingsLeave) << kind;
    EXPECT_EQ(SoundCount(3), 0);
    EXPECT_EQ(SoundCount(4), 1);
    LeaveSettingsMenu();
  }
}

TEST_F(SettingsMenuTest, CancelFadesOutSixteenFramesThenSavesQuietlyAndReloads) {
  // A stored file, so that the quiet save only writes.
  SaveRecord image = g_SaveData;
  SealSaveImage(&image);
  fs::create_directories(SettingsFolder() / "Savedata");
  std::ofstream(SettingsFolder() / "Savedata/player01.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&image), sizeof image);
  // Both keys are down on every frame, so the first frame that takes input sees them together. No
  // cursor sound then proves that the cancel is looked at before the move.
  for (int f = 0; f < 120; ++f) harness->Press(f, kDown | kCancel);
  // Changed after the file was written, so the file still holds the old value. Reading 2 back at
  // the end shows that leaving really saved.
  g_SaveData.options.difficulty = 2;
  ASSERT_TRUE(harness->Run([] { return RunSettingsMenuEntry(); }).has_value());
  const int fadeIn = harness->FrameOfCall("StartScreenFade 0 16 0");
  const int fadeOut = harness->FrameOfCall("StartScreenFade 1 16 0");
  ASSERT_GE(fadeIn, 0);
  ASSERT_GT(fadeOut, fadeIn);
  // The cancel sound comes two frames before the fade starts. The cover test below relies on the
  // same distance to pick its frame.
  EXPECT_EQ(harness->FrameOfSound(4), fadeOut - 2);
  EXPECT_EQ(SoundCount(0), 0) << "the cancel comes before any move";
  EXPECT_EQ(g_SaveTask.kind, kSaveTaskSave);
  EXPECT_EQ(g_SaveTask.pad, 0);
  EXPECT_EQ(g_SaveTask.argument, 0);
  EXPECT_EQ(g_SaveTask.success, 1);
  // The fade out takes 16 frames, and the reset may come only once they have passed; an earlier
  // one would cut the fade short.
  EXPECT_GE(harness->FrameOfCall("ResetScreenFade"), fadeOut + 16);
  EXPECT_EQ(g_SettingsMenu, nullptr);
  std::ifstream saved(SettingsFolder() / "Savedata/player01.dat", std::ios::binary);
  SaveRecord written{};
  saved.read(reinterpret_cast<char*>(&written), sizeof written);
  EXPECT_EQ(written.options.difficulty, 2);
}

// The list's pictures and texts lie below the help bar, which shows over them in full.
// Over the menu's movie too, which is drawn first and covers the whole screen.
TEST_F(SettingsMenuTest, TheHelpBarLiesOverTheList) {
  ASSERT_NO_FATAL_FAILURE(UseMenuMovie());
  // The cancels begin at frame 60, so the list has been at rest for a while when the help bar is
  // measured.
  for (int f = 60; f < 120; ++f) harness->Press(f, kCancel);
  ASSERT_TRUE(harness->Run([] { return RunSettingsMenuEntry(); }).has_value());
  const int fadeOut = harness->FrameOfCall("StartScreenFade 1 16 0");
  ASSERT_GT(fadeOut, 40);
  // Two frames before the fade out is the frame of the cancel itself, when the screen is not yet
  // darkened. The check that something was drawn matters: with no help bar at all, zero hidden
  // pixels would pass as well.
  const HelpBarCover cover = HelpBarCoverIn(fadeOut - 2);
  EXPECT_GT(cover.drawn, 0);
  EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn;
}

TEST_F(SettingsMenuTest, TheValuesAreReloadedOnlyAfterASuccessfulSave) {
  for (bool room : {true, false}) {
    SaveRecord image = g_SaveData;
    SealSaveImage(&image);
    fs::create_directories(SettingsFolder() / "Savedata");
    std::ofstream(SettingsFolder() / "Savedata/player01.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(&image), sizeof image);
    if (!room) {  // a new file on a full disk: the quiet save fails
      // With a stored file the quiet save only writes over it, so running out of free units would
      // not make it fail. The file has to go first to force the creation of a new one.
      fs::remove(SettingsFolder() / "Savedata/player01.dat");
      faults.freeUnits = 0;
    }
    const auto result = harness->Run([] {
      EnterSettingsMenu();
      SettingsMenuWork& w = *g_SettingsMenu;
      // Two marks that a reload wipes out: the entry's kind and the stale difficulty. The result
      // packs them as tens and ones. After a good save it is the stored difficulty times ten plus
      // 0; after a failed one it is 20 plus the leave kind, as both marks stay.
      w.entries[w.cursor] = kSettingsLeave;
      w.values.difficulty = 2;  // stale
      SaveSettingsOnLeave();
      return w.values.difficulty * 10 + w.entries[w.cursor];
    });
    EXPECT_EQ(result, room ? GetDifficultyOption() * 10 + 0 : 2 * 10 + kSettingsLeave) << room;
    LeaveSettingsMenu();
    // The fault object belongs to the fixture and not to one pass, so the full disk would
    // otherwise stay in force for everything after it.
    faults.Clear();
  }
}

TEST_F(SettingsMenuTest, TheMovieGetsAFrameRequestEverySecondFrameOnEveryPage) {
  const auto result = harness->Run([] {
    EnterSettingsMenu();
    // Drops any request left by entering. Requests can be taken just once, so each bit below
    // belongs to the page frame run right before it.
    TakeMovieFrameRequest();
    int pattern = 0;
    for (int kind = 0; kind <= 8; ++kind)
      for (int i = 0; i < 4; ++i) {
        RunSettingsMenuFrame(kind);
        pattern = pattern << 1 | TakeMovieFrameRequest();
      }
    return pattern;
  });
  int expected = 0;
  for (int i = 0; i < 18; ++i) expected = expected << 2 | 2;
  EXPECT_EQ(result, expected);
}

TEST_F(SettingsMenuTest, EnteringPlaysMovie103LoopingAndLeavingClosesIt) {
  // The table must name the movie before the menu is entered, because entering is what opens it.
  ASSERT_NO_FATAL_FAILURE(UseMenuMovie());
  EnterSettingsMenu();
  ASSERT_NE(GetMovieBackground(), nullptr);
  EXPECT_EQ(GetMovieBackground()->open, 1u);
  EXPECT_EQ(GetMovieBackground()->player.loop, 1);
  LeaveSettingsMenu();
  EXPECT_EQ(GetMovieBackground()->open, 0u);
  SetMediaFileTable({"data/none.bin"});
}

TEST_F(SettingsMenuTest, HelpersCycleStepBlinkSelectAndNameThePlayer) {
  EnterSettingsMenu();
  std::uint8_t v = 0;
  // Left from 0 of 3 choices wraps to 2, and right from 2 wraps back to 0. Each change returns
  // true and plays sound 0.
  g_InputRepeat = kLeft;
  EXPECT_TRUE(CycleSettingsChoice(&v, 3));
  EXPECT_EQ(v, 2);
  g_InputRepeat = kRight;
  EXPECT_TRUE(CycleSettingsChoice(&v, 3));
  EXPECT_EQ(v, 0);
  // The third argument is the shift to the player's half of the word. With 16, a low-half right is
  // not seen: the value stays 0, the call returns false and there is no sound. That is why four
  // calls leave three sounds.
  g_InputRepeat = kRight;
  EXPECT_FALSE(CycleSettingsChoice(&v, 3, 16)) << "player 2 reads the high bits";
  g_InputRepeat = kRight << 16;
  EXPECT_TRUE(CycleSettingsChoice(&v, 2, 16));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(audio_testing::TakeSystemSounds(), (std::vector<int>{0, 0, 0}));

  // A slider does not wrap. Left at 0 and right at 15 return false, change nothing and make no
  // sound; inside the range it moves by one, here 15 to 14.
  v = 0;
  g_InputRepeat = kLeft;
  EXPECT_FALSE(StepSettingsSlider(&v, 15));
  v = 15;
  g_InputRepeat = kRight;
  EXPECT_FALSE(StepSettingsSlider(&v, 15));
  EXPECT_EQ(v, 15);
  EXPECT_TRUE(audio_testing::TakeSystemSounds().empty()) << "the ends are silent";
  g_InputRepeat = kLeft;
  EXPECT_TRUE(StepSettingsSlider(&v, 15));
  EXPECT_EQ(v, 14);
  g_InputRepeat = 0;

  SettingsMenuWork& w = *g_SettingsMenu;
  w.inputEnabled = 0;
  EXPECT_EQ(GetSettingsBlinkTint(), 0);
  w.inputEnabled = 1;
  // The tint is a triangle over 128 frames: 64 + c up to c = 64, then 192 - c. So 63 gives 127, 64
  // gives the peak of 128, and 127 gives 65, next to the 64 it starts again from. With the input
  // off it is 0.
  for (auto [c, tint] : {std::pair{0, 64}, {63, 127}, {64, 128}, {127, 65}}) {
    w.frameCounter = c;
    EXPECT_EQ(GetSettingsBlinkTint(), tint) << c;
  }

  // The search goes on past the six listed rows, so it ends on slot 7. A kind that is found
  // nowhere, 8 here, leaves the cursor where it was.
  w.cursor = 2;
  SelectSettingsEntryByKind(kSettingsLeave);
  EXPECT_EQ(w.cursor, 7) << "the last match wins";
  SelectSettingsEntryByKind(8);
  EXPECT_EQ(w.cursor, 7);

  char text[128];
  // The page state picks the player in the text: 2 is player 1 and 3 is player 2. In Shift-JIS the
  // five kana take ten bytes and the digit one, hence the 11 bytes compared. Question 1 names no
  // player, whatever the page state.
  w.input.pageState = 2;
  FormatSettingsQuestion(2, text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 11), "プレイヤー1");
  w.input.pageState = 3;
  FormatSettingsQuestion(2, text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 11), "プレイヤー2");
  FormatSettingsQuestion(1, text, sizeof text);
  EXPECT_EQ(std::string(text), "ゲーム設定の各項目を初期の状態に\n戻します。\nよろしいですか？");
}

// --- the game page: its ramp lets the input in after 25 frames.
class GameSettingsPageTest : public SettingsMenuTest {
 protected:
  // The menu is left open after the page returns, so a test can still read its state. One that
  // runs the page again has to call LeaveSettingsMenu() in between.
  void RunPage() {
    ASSERT_TRUE(harness
                    ->Run([] {
                      EnterSettingsMenu();
                      RunGameSettingsPage();
                      return 0;
                    })
                    .has_value());
  }
  // Moves start at `first`, `gap` frames apart, and a cancel ends the page. Two moves from 30 fall
  // on 30 and 33, and the cancel on 36 + 10 = 46. Without the cancel the page would not return.
  void Moves(int first, std::initializer_list<std::uint32_t> moves, int gap = 3) {
    int f = first;
    for (std::uint32_t m : moves) {
      harness->SetInput(f, {m, m, m});
      f += gap;
    }
    harness->Press(f + 10, kCancel);
  }
  fs::path GraphicsFile() const { return SettingsFolder() / "graphics.cfg"; }
};

TEST_F(GameSettingsPageTest, DefaultsResetEverythingAndOnlyLeavingWritesGraphicsCfg) {
  SetDifficultyOption(2);
  SetEventSkipOption(1);
  SetSubtitlesOn(1);
  GraphicsSettings& g = *app->GetGraphicsSettings();
  // Each value is moved off its default first, so that a reset which skipped one would show. The
  // defaults are 0 for these and 1 for the difficulty.
  g.fogDepth = 7;
  g.characterCount = 9;
  g.timing = 1;
  ASSERT_FALSE(fs::exists(GraphicsFile()));
  // Up to the defaults row, confirm, the cursor onto yes, confirm.
  harness->SetInput(30, {kUp, kUp, kUp});
  harness->Press(32, kConfirm);
  // The question opens with its cursor on no, so a left is needed before the confirm. The 18
  // frames after the first confirm give the question time to open.
  harness->Press(50, kLeft);
  harness->Press(52, kConfirm);
  harness->Press(80, kCancel);
  RunPage();
  EXPECT_EQ(GetDifficultyOption(), 1);
  EXPECT_EQ(GetEventSkipOption(), 0);
  EXPECT_FALSE(IsSubtitlesOn());
  EXPECT_EQ(app->GetVoiceLanguageSlot(), 0);
  EXPECT_EQ(g.fogDepth, 0u);
  EXPECT_EQ(g.characterCount, 0u);
  EXPECT_EQ(g.timing, 0u);
  EXPECT_EQ(g.shadowDetail, 0u);
  EXPECT_TRUE(fs::exists(GraphicsFile()));
}

TEST_F(GameSettingsPageTest, TheVoiceRowSkipsTheMissingSlotBothWays) {
  // Slots 0 and 1 hold languages; slot 2 has none.
  struct Case {
    std::initializer_list<std::uint32_t> moves;
    int slot;
  };
  // Two downs reach the voice row. Right from slot 0 gives 1; a second right would give 2, which
  // is missing, and goes on to 0. Left from 0 wraps to 2 and goes on to 1.
  for (const Case& c : {Case{{kDown, kDown, kRight}, 1}, Case{{kDown, kDown, kRight, kRight}, 0},
                        Case{{kDown, kDown, kLeft}, 1}}) {
    harness->ClearScript();
    // The slot is kept by the app and not by the menu, so the previous case's choice would carry
    // over without this.
    app->SelectVoiceLanguageSlot(0);
    Moves(30, c.moves);
    RunPage();
    EXPECT_EQ(app->GetVoiceLanguageSlot(), c.slot);
    LeaveSettingsMenu();
  }
}

TEST_F(GameSettingsPageTest, TheShadowRowIsSkippedWithoutRenderTargetsAndTheSlidersStopSilently) {
  // With neither kind of target the mode reads 2 and the shadow row cannot be reached. The same
  // two ups then end on different rows in the first two runs, and which value the right changed
  // shows where the cursor stood.
  peer().floatTargetSupported() = 0;
  peer().depthTargetSupported() = 0;
  app->GetGraphicsSettings()->fogDepth = 0;
  app->GetGraphicsSettings()->characterCount = 0;
  ASSERT_EQ(app->GetRenderTargetMode(), 2u);
  // Up twice from the first row: defaults, then past shadows onto fog depth; right once.
  Moves(30, {kUp, kUp, kRight});
  RunPage();
  EXPECT_EQ(app->GetGraphicsSettings()->fogDepth, 1u);
  EXPECT_EQ(app->GetShadowDetailMask(), 0u);

  LeaveSettingsMenu();
  harness->ClearScript();
  peer().floatTargetSupported() = 1;
  app->GetGraphicsSettings()->fogDepth = 0;
  Moves(30, {kUp, kUp, kRight});
  RunPage();
  EXPECT_EQ(app->GetShadowDetailMask(), 1u);
  EXPECT_EQ(app->GetGraphicsSettings()->fogDepth, 0u) << "the cursor stopped on shadows";

  LeaveSettingsMenu();
  harness->ClearScript();
  // The three sounds are the three ups. Both lefts meet a value already at 0, so they add neither
  // a change nor a sound.
  Moves(30, {kUp, kUp, kUp, kLeft, kLeft});  // character count 0: left is ignored
  RunPage();
  EXPECT_EQ(app->GetGraphicsSettings()->characterCount, 0u);
  EXPECT_EQ(SoundCount(0), 3);
}

// --- the input page
class InputSettingsPageTest : public SettingsMenuTest {
 protected:
  // A grid waiting on player 1's `action` row... run frame by frame with grid steps.
  void OpenGrid(int row, int leftColumn) {
    // Sets the grid's state by hand, which spares the tests the page's ramp and its menus. Page
    // state 2 is player 1. Grid rows are not map entries: row 0 edits entry 2 and row 4 edits
    // entry 10. Left column 1 picks binding 0, and 0 picks binding 1.
    EnterSettingsMenu();
    InputPageState& s = g_SettingsMenu->input;
    s.pageState = 2;
    s.gridActive = 1;
    s.gridRow = row;
    s.leftColumn = leftColumn;
    g_SettingsMenu->inputEnabled = 1;
  }
};

TEST_F(InputSettingsPageTest, WithoutControllersTheDeviceRowIsSkippedAndTheListHoldsNone) {
  // The map asks for pad 3 although none is attached. The list then holds the single entry for
  // none, with controller -1, and looking up the player's device falls back to its index 0.
  GetInputMap(0)->SetControllerFlag(1);
  GetInputMap(0)->SetControllerIndex(3);  // a pad that is not attached
  EnterSettingsMenu();
  BuildInputDeviceList();
  ASSERT_EQ(g_SettingsMenu->input.deviceCount, 1);
  EXPECT_STREQ(g_SettingsMenu->input.devices[0].text, "なし");
  EXPECT_EQ(g_SettingsMenu->input.devices[0].controller, -1);
  EXPECT_EQ(FindInputDeviceIndex(0), 0);
  FreeInputDeviceList();
  LeaveSettingsMenu();

  // The page starts on row 1; up and down both pass row 0.
  harness->Press(30, kConfirm);  // player 1
  harness->SetInput(80, {kUp, kUp, kUp});
  harness->SetInput(85, {kDown, kDown, kDown});
  harness->SetInput(90, {kDown, kDown, kDown});
  // A cancel on every frame gets out of player 1's rows and then out of the page, whichever frames
  // take it. The row cursor is kept on the way out, so it can be read after the page returns.
  for (int f = 100; f < 400; ++f) harness->Press(f, kCancel);
  const auto rows = harness->Run([] {
    EnterSettingsMenu();
    RunInputSettingsPage();
    return g_SettingsMenu->input.rowCursor[0] * 10 + g_SettingsMenu->values.device[0];
  });
  EXPECT_EQ(rows, 20) << "up 1 -> 3, down 3 -> 1, down 1 -> 2; the device stays none";
}

TEST_F(InputSettingsPageTest, LeavingWritesBothMapsEvenUnchanged) {
  fs::create_directories(SettingsFolder());  // the save folder's parent, made at the login
  for (int f = 0; f < 200; ++f) harness->Press(f, kCancel);
  ASSERT_TRUE(harness
                  ->Run([] {
                    EnterSettingsMenu();
                    RunInputSettingsPage();
                    return 0;
                  })
                  .has_value());
  EXPECT_TRUE(fs::exists(SettingsFolder() / "inputmap.1"));
  EXPECT_TRUE(fs::exists(SettingsFolder() / "inputmap.2"));
  EXPECT_FALSE(fs::exists(SettingsFolder() / "inputmap.m1"));
}

TEST_F(InputSettingsPageTest, EscapeWhileWaitingKeepsTheBinding) {
  const InputBinding before = GetInputMap(0)->GetEntry(2)->bindings[0];
  // The loop's step f runs on harness frame f + 1. The confirm on frame 1 starts the wait, which
  // is counted on frames 1 and 2. Escape on frame 3 ends it before the count, so the result is 2 *
  // 10 + 0.
  harness->Press(1, kConfirm);
  harness->TapKey(3, DIK_ESCAPE);
  const auto result = harness->Run([this] {
    OpenGrid(0, 1);
    int waited = 0;
    for (int f = 0; f < 5; ++f) {
      RunSettingsMenuFrame(2);
      StepInputGrid(0);
      waited += g_SettingsMenu->input.waiting;
    }
    return waited * 10 + g_SettingsMenu->input.waiting;
  });
  EXPECT_EQ(result, 20) << "waiting on frames 1 and 2, not after the Escape";
  const InputBinding after = GetInputMap(0)->GetEntry(2)->bindings[0];
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(harness->FrameOfSound(4), 3);
}

TEST_F(InputSettingsPageTest, AKeyPlayerTwoUsesWarnsIsStoredAndTheWarningClearsAtTheNextAction) {
  InputMapEntry* theirs = GetInputMap(1)->GetEntry(5);
  // Player 2 gets X first, so player 1's capture of it is a duplicate. A duplicate is not refused:
  // the binding is stored and the player is only warned.
  theirs->bindings[0] = InputBinding{kInputDeviceKeyboard, 0, 0, 0, DIK_X};
  harness->Press(1, kConfirm);
  harness->TapKey(3, DIK_X);
  harness->SetInput(6, {kDown, kDown, kDown});
  std::vector<int> warning;
  std::vector<std::uint32_t> pressedAfter;
  ASSERT_TRUE(harness
                  ->Run([&] {
                    OpenGrid(0, 0);  // the right column: binding 1
                    for (int f = 0; f < 7; ++f) {
                      RunSettingsMenuFrame(2);
                      StepInputGrid(0);
                      warning.push_back(g_SettingsMenu->input.duplicateWarning);
                      pressedAfter.push_back(g_InputPressed | g_InputHeld | g_InputRepeat);
                    }
                    return 0;
                  })
                  .has_value());
  // Index i is harness frame i + 1. The key on frame 3 raises the warning at index 2, it stays
  // while nothing is pressed, and the down on frame 6 clears it at index 5.
  EXPECT_EQ(warning, (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(pressedAfter[2], 0u) << "the captured press clears the input words";
  const InputBinding& mine = GetInputMap(0)->GetEntry(2)->bindings[1];
  EXPECT_EQ(mine.device, kInputDeviceKeyboard);
  EXPECT_EQ(mine.control, DIK_X);
  EXPECT_EQ(harness->FrameOfSound(2), 3);
}

TEST_F(InputSettingsPageTest, ClearSetsTheSelectedBindingToNone) {
  harness->Press(1, kClear);
  ASSERT_TRUE(harness
                  ->Run([this] {
                    // One step is enough: clearing acts on the selected cell at once and does not
                    // wait for a key first.
                    OpenGrid(4, 1);  // normal attack, left column
                    RunSettingsMenuFrame(2);
                    return StepInputGrid(0);
                  })
                  .has_value());
  InputMapEntry* entry = GetInputMap(0)->GetEntry(10);
  EXPECT_EQ(entry->bindings[0].device, kInputDeviceNone);
  char* text = nullptr;
  char* none = nullptr;
  // The text comes back through the pointer as an allocated string that the caller owns and frees
  // with std::free. Comparing it with the text of an empty binding avoids fixing the wording here.
  DescribeBinding(entry->bindings[0], &text);
  DescribeBinding(InputBinding{}, &none);
  ASSERT_TRUE(text && none);
  EXPECT_STREQ(text, none);
  std::free(text);
  std::free(none);
}

TEST_F(InputSettingsPageTest, PlayerTwosRowsFollowOnlyTheHighBits) {
  EnterSettingsMenu();
  InputPageState& s = g_SettingsMenu->input;
  s.rowCursor[1] = 1;
  // Down and confirm in the low half belong to player 1, so player 2's step returns 0 and his row
  // stays 1. Shifted by 16, the down moves him to row 2 and the confirm returns 1. The words are
  // globals, so the test clears each after use.
  g_InputRepeat = kDown;
  g_InputPressed = kConfirm;
  EXPECT_EQ(StepInputRows(1), 0);
  EXPECT_EQ(s.rowCursor[1], 1);
  g_InputPressed = 0;
  g_InputRepeat = kDown << 16;
  EXPECT_EQ(StepInputRows(1), 0);
  EXPECT_EQ(s.rowCursor[1], 2);
  g_InputRepeat = 0;
  g_InputPressed = kConfirm << 16;
  EXPECT_EQ(StepInputRows(1), 1) << "the key grid opens";
  g_InputPressed = 0;
}

}  // namespace
