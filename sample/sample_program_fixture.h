// The sample installation as a new user tries it: written from the tests' synthetic media,
// with the program copied beside it, started on a display of 1280 x 800 that has no
// 1024 x 768 mode and no sound device, and driven by key presses from outside.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/network_settings.h"
#include "platform/base/dialog_text.h"
#include "platform/base/gl/x_screen.h"
#include "platform/testing/private_display.h"
#include "platform/testing/program_run.h"
#include "platform/testing/temp_folder.h"
#include "sample/sample_battle.h"
#include "sample/sample_installation.h"
#include "sample/sample_picture.h"
#include "sample/sample_service.h"

namespace sample::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::testing;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool Near(const std::uint8_t* p, std::uint32_t rgb, int within) {
  return std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= within &&
         std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= within &&
         std::abs(p[2] - int(rgb & 0xFF)) <= within;
}

// The sample written into a fresh folder with the program and its libraries beside it, and
// the program started there on a display of its own.
class SampleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's time limit bounds every wait, with a tenth kept to fail with a message.
    deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(VL3_TEST_TIME_LIMIT * 9 / 10);
    display = std::make_unique<PrivateDisplay>(1280, 800);
    if (display->Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    install = fs::path(temp.path()) / "install";
    std::string error;
    ASSERT_TRUE(sample::WriteSampleInstallation(install.string(), &error)) << error;
    const fs::path built = fs::path(VL3_DEMO_PATH).parent_path();
    fs::copy_file(VL3_DEMO_PATH, install / "vl3-demo");
    for (const auto& entry : fs::directory_iterator(built))
      if (entry.path().extension() == ".so")
        fs::copy_file(entry.path(), install / entry.path().filename());
    env = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                              "VL3_HEADLESS", "VL3_NO_DIALOGS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                              "AUDIODEV", "VL3_SERVICE_ADDRESS", "http_proxy", "HTTP_PROXY",
                              "no_proxy", "NO_PROXY", "LP_NUM_THREADS"});
    env.push_back("DISPLAY=" + display->Name());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("LP_NUM_THREADS=0");  // see run_on_own_display: no rasteriser thread to race
    env.push_back("XDG_CONFIG_HOME=" + temp / "config");
    env.push_back("XDG_DATA_HOME=" + temp / "data");
    // No sound device reaches these tests: ALSA is sent to a card that is not there.
    env.push_back("SDL_AUDIODRIVER=alsa");
    env.push_back("ALSA_CARD=vl3-no-such-card");
    errors = temp / "stderr.txt";
    // A user's folders as a desktop has them, and a direct connection to the network.
    const fs::path data = fs::path(temp.path()) / "data/VEMO/Orvantide 3";
    fs::create_directories(data);
    fs::create_directories(fs::path(temp.path()) / "config");
    NetworkCfgRecord cfg = DefaultNetworkCfg();
    cfg.useProxy = 0;
    std::ofstream(data / "network.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&cfg), sizeof cfg);
  }
  // The stand-in service for the program's login.
  void UseSampleService() {
    service = std::make_unique<sample::SampleService>(VL3_TEST_TIME_LIMIT * 1000);
    env.push_back("VL3_SERVICE_ADDRESS=" + service->Address());
  }
  void TearDown() override {
    if (Running()) StopProgram(pid);
  }
  // Whether the started program still runs. One killed by a signal crashed, which fails the test
  // at once instead of when a wait for what it would have done runs out.
  bool Running() {
    std::string killedBy;
    if (ProgramRuns(pid, &killedBy)) return true;
    if (pid > 0 && !killedBy.empty())
      ADD_FAILURE() << "the program was killed by " << killedBy << "\n" << ReadAll(errors);
    pid = -1;
    return false;
  }
  void Start() {
    pid = StartProgram((install / "vl3-demo").string(), temp.path(), env, errors);
    ASSERT_GT(pid, 0);
    screen = std::make_unique<XScreen>(display->Name());
    ASSERT_TRUE(screen->IsOpen());
  }

  // Polls the screen until `shown` holds, for at most `seconds` and never past the test's
  // time limit; the screen is then in `frame`.
  template <class F>
  bool WaitFor(F shown, int seconds = 1 << 20) {
    const auto until =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      if (screen->GrabAll(&frame) && shown()) return true;
      if (!Running()) return false;
    }
    return false;
  }
  // Polls the screen until `shown` holds, for at most `frames` frames of the program (changes of
  // the screen, of which polling sees some only) and `seconds`: how long a key takes to show is
  // counted in the program's frames, of which a loaded machine draws few a second. The screen
  // is then in `frame`.
  template <class F>
  bool WaitForFramesOr(F shown, int frames, int seconds) {
    const auto until =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    platform::Image before;
    screen->GrabAll(&before);
    for (int changes = 0; changes < frames && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
      if (!screen->GrabAll(&frame)) continue;
      if (shown()) return true;
      if (frame.rgba != before.rgba) {
        ++changes;
        before = frame;
      }
    }
    return false;
  }
  // Waits until the screen has changed `count` times, or `seconds` passed: a screen that stands
  // still shows no frames.
  void WaitForFrames(int count, int seconds) {
    platform::Image before, now;
    screen->GrabAll(&before);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int shown = 0; shown < count && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
      if (screen->GrabAll(&now) && now.rgba != before.rgba) {
        ++shown;
        std::swap(before, now);
      }
    }
  }
  // A key tapped as the program's keyboard takes it: down and up at once, which it keeps down
  // for one of its frames (a key seen going down and up in one read is let go on the next),
  // then three frames of the program before the next key: the login screen takes one typed
  // character a frame. A hold timed by this process's clock lasts as long as the scheduler
  // lets it: held past the program's repeat delay or the display's own key repeat, a key types
  // or moves twice. A screen busy with an animation may let a key pass: PressUntil taps again.
  void Press(const char* key) {
    screen->Tap(key);
    WaitForFrames(3, 6);
  }
  // A pressed again and again, as a player strikes in a battle (whose clock is the wall's), until
  // the program says `step`: a tap a tenth of a second, as a hand taps, and none before the
  // screen has changed since the last. The program takes one press of a key a read, a read a
  // frame: a loaded machine's few frames take every tap without a queue of them left over for
  // the screens after the battle, and how often the test looks paces nothing.
  bool StrikeUntil(const char* step) {
    while (!Said(step) && std::chrono::steady_clock::now() < deadline && Running()) Strike();
    return Said(step);
  }
  void Strike() {
    const auto next = std::chrono::steady_clock::now() + 100ms;
    screen->Tap("a");
    WaitForFrames(1, 1);
    std::this_thread::sleep_until(next);
  }
  // Taps `key` until `there` holds and still holds a few frames later.
  template <class F>
  bool PressUntil(const char* key, F there) {
    while (std::chrono::steady_clock::now() < deadline && Running()) {
      Press(key);
      if (WaitFor(there, 20)) {
        WaitForFrames(4, 3);
        if (screen->GrabAll(&frame) && there()) return true;
      }
    }
    return false;
  }

  // A new user's way in: the title, Enter, the member login with the stand-in service (an id
  // and a password typed, then the button), its one account chosen, and the main menu with its
  // wheel at rest. `title`, when given, is the title as it first showed. The screens show
  // before they take keys (they open in frames, which a loaded machine draws few of), and the
  // title left alone goes back to the opening movies: keys go when the tracing program says a
  // screen takes them.
  void EnterTheMainMenu(platform::Image* title = nullptr) {
    ASSERT_TRUE(Tracing()) << "the way in follows the program's trace (VL3_TRACE_MODES)";
    // The logo's gold band over the title movie.
    ASSERT_TRUE(WaitFor([&] { return Near(frame.Pixel(640, 97), 0xD0A040, 12); }))
        << "the title never showed\n"
        << ReadAll(errors);
    if (title) *title = frame;
    // Enter each time the title comes to take keys, until it took one: it says which.
    std::size_t taken = std::string::npos;
    for (std::size_t from = 0; taken == std::string::npos;) {
      from = WaitToSay("title: takes a key", from);
      ASSERT_NE(from, std::string::npos) << "the title never took keys\n" << ReadAll(errors);
      Press("Return");
      const std::size_t answer = WaitToSay("title: ", from);
      ASSERT_NE(answer, std::string::npos) << "the title said nothing more\n" << ReadAll(errors);
      const std::string said = ReadAll(errors);
      if (said.compare(said.find("title: ", from), 16, "title: key taken") == 0)
        taken = answer;
      else
        from = answer;
    }
    // The login's rows: the registration button's left end (design (110, 270)) beside the
    // panel (design (265, 290)); the account list has its buttons further down and right.
    constexpr std::uint32_t kButton = 0x49586F, kPanel = 0x151D2F;
    auto shows = [&](std::uint32_t a, std::uint32_t b) {
      return Near(frame.Pixel(289, 482), a, 8) && Near(frame.Pixel(548, 518), b, 8);
    };
    ASSERT_NE(WaitToSay("online: login takes keys", taken), std::string::npos)
        << "no login screen; calls to the service: " << service->Methods().size() << "\n"
        << ReadAll(errors);
    ASSERT_TRUE(WaitFor([&] { return shows(kButton, kPanel); }))
        << "the login screen does not show\n"
        << ReadAll(errors);
    // The chosen row is lit across the panel's edge, the lit band pulsing over a moving
    // backdrop: the row whose edge is clearly the brightest (the id, the password, the login
    // button, two more buttons).
    auto chosen = [&](int row) {
      constexpr int kRowY[5] = {264, 318, 372, 476, 530};
      int edge[5];
      for (int r = 0; r < 5; ++r) edge[r] = frame.Pixel(255, kRowY[r])[0];
      for (int r = 0; r < 5; ++r)
        if (r != row && edge[row] < edge[r] + 8) return false;
      return true;
    };
    for (const char* key : {"m", "e", "m", "b", "e", "r"}) Press(key);
    ASSERT_TRUE(PressUntil("Down", [&] { return chosen(1); })) << "the password never chosen";
    for (const char* key : {"p", "a", "s", "s"}) Press(key);
    ASSERT_TRUE(PressUntil("Down", [&] { return chosen(2); })) << "the button never chosen";
    const std::size_t beforeLogin = SaidSoFar();
    Press("Return");
    const std::size_t accounts = WaitToSay("online: accounts take keys", beforeLogin);
    ASSERT_NE(accounts, std::string::npos)
        << "no account list; calls to the service: " << service->Methods().size() << "\n"
        << ReadAll(errors);
    ASSERT_TRUE(WaitFor([&] { return shows(kPanel, kButton); }))
        << "the account list does not show\n"
        << ReadAll(errors);
    Press("Return");
    // The wheel spins in over the items, the first among them, before it rests on it: the
    // program says when it rests, which the screen alone does not tell.
    ASSERT_NE(WaitToSay("menu: wheel at rest on item 0", accounts), std::string::npos)
        << "the main menu's wheel never came to rest\n"
        << ReadAll(errors);
    // The first item's band lit in the middle of the wheel, over the menu's grey background.
    ASSERT_TRUE(WaitFor([&] { return MenuAtRestOn(0x30F080); }))
        << "the main menu never came to rest\n"
        << ReadAll(errors);
  }
  // The main menu's story (0) or free (1) item into its battle, as the README leads a new user
  // there: Enter on every screen the mode walks (the program names each step on its trace), and
  // on the pre-battle screen Up from its first tab to the last, START, and Enter.
  void EnterTheBattle(int item) {
    ASSERT_NO_FATAL_FAILURE(EnterTheMainMenu());
    EXPECT_EQ(StatusLinePixels(), 0);
    if (item == 1) {
      ASSERT_TRUE(TurnTheWheelTo(1, 0x48D880)) << "the wheel never came to rest on the free item\n"
                                               << ReadAll(errors);
    }
    ASSERT_TRUE(ConfirmUntil("mode: RunPreBattleScreen 0")) << ReadAll(errors);
    ASSERT_TRUE(WaitFor([&] { return StatusLinePixels() == 0; }));
    // The cursor's tab glows warm left of its label (design x 26, where the highlight lies over
    // the grey backdrop alone); the first one lights once the screen has opened and takes its
    // keys.
    auto tabLit = [&](int y) {
      const std::uint8_t* p = frame.Pixel(150, y);
      return p[0] > 0x20 && p[0] > p[2] + 0x10;
    };
    ASSERT_TRUE(WaitFor([&] { return tabLit(270); }))
        << "the pre-battle screen never took its keys\n"
        << ReadAll(errors);
    ASSERT_TRUE(PressUntil("Up", [&] { return tabLit(655) && !tabLit(270); }))
        << "the cursor never reached the last tab\n"
        << ReadAll(errors);
    ASSERT_TRUE(ConfirmUntil("mode: RunBattle")) << ReadAll(errors);
  }
  bool Tracing() const {
    return std::find(env.begin(), env.end(), "VL3_TRACE_MODES=1") != env.end();
  }
  // Turns the main menu's wheel up, a turn at a time, until it rests on `item` (the program
  // traces its turns and rests), whose band `band` then shows at rest. Up goes down and is let
  // go once the program says the turn began, so that a driver descheduled while it holds the
  // key turns the wheel on no further than the turn under way; should the wheel pass the item
  // all the same, it comes round to it again.
  bool TurnTheWheelTo(int item, std::uint32_t band) {
    const std::string turns = "menu: wheel turns", rests = "menu: wheel at rest on item ";
    auto count = [](const std::string& said, std::size_t from, const std::string& what) {
      int n = 0;
      for (std::size_t at = said.find(what, from); at != std::string::npos;
           at = said.find(what, at + 1))
        ++n;
      return n;
    };
    for (int tries = 0; tries < 3 * 9 && std::chrono::steady_clock::now() < deadline; ++tries) {
      const std::size_t mark = SaidSoFar();
      screen->KeyDown("Up");
      const bool began = WaitToSay(turns, mark) != std::string::npos;
      screen->KeyUp("Up");
      if (!began) continue;
      // Once the program has read the key's release (two frames drawn after it), it starts no
      // more turns; its last rest is where the wheel stays when every turn said has rested.
      WaitForFrames(2, 3);
      int on = -1;
      const std::size_t rested =
          WaitToSayWhat(mark, [&](const std::string& said, std::size_t from) {
            const std::size_t last = said.rfind(rests);
            if (last == std::string::npos || last < from ||
                count(said, from, turns) != count(said, from, rests))
              return std::string::npos;
            const std::size_t end = said.find('\n', last);
            if (end != std::string::npos) on = std::atoi(said.c_str() + last + rests.size());
            return end;
          });
      if (rested == std::string::npos) return false;
      if (on == item) return WaitFor([&] { return MenuAtRestOn(band); });
    }
    return false;
  }
  bool MenuAtRestOn(std::uint32_t band) const {
    return Near(frame.Pixel(640, 480), band, 8) && Near(frame.Pixel(300, 300), 0x202020, 4);
  }
  // The program named `step` on its error output (VL3_TRACE_MODES).
  bool Said(const char* step) { return ReadAll(errors).find(step) != std::string::npos; }
  // How much the program has said so far: a mark to read what it says after.
  std::size_t SaidSoFar() { return ReadAll(errors).size(); }
  // Waits until the program names `step` past `from` on its error output; the end of that line
  // then, npos when it never did within the test's time limit. What the program said stays
  // there, so a state that passed in fewer frames than a look at the screen takes is not missed.
  std::size_t WaitToSay(const std::string& step, std::size_t from) {
    return WaitToSayWhat(from, [&](const std::string& said, std::size_t past) {
      const std::size_t at = said.find(step, past);
      const std::size_t end = at == std::string::npos ? at : said.find('\n', at);
      return end == std::string::npos ? end : end + 1;
    });
  }
  // Waits until `found(said, from)` finds something in what the program has said past `from`:
  // what it returns then, npos when the test's time ran out first.
  template <class F>
  std::size_t WaitToSayWhat(std::size_t from, F found) {
    for (;;) {
      const std::string said = ReadAll(errors);
      const std::size_t at = from <= said.size() ? found(said, from) : std::string::npos;
      if (at != std::string::npos) return at;
      if (std::chrono::steady_clock::now() >= deadline) return std::string::npos;
      // It may have said it just before it ended.
      if (!Running()) {
        const std::string last = ReadAll(errors);
        return from <= last.size() ? found(last, from) : std::string::npos;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  // Enter, now and then, until the program says it took `step`.
  bool ConfirmUntil(const char* step) {
    while (!Said(step) && std::chrono::steady_clock::now() < deadline && Running()) {
      Press("Return");
      std::this_thread::sleep_for(380ms);
    }
    return Said(step);
  }
  // The pixel of the game's 1024 x 768 picture at (x, y), letter-boxed to 1067 x 800 from
  // column 106.
  const std::uint8_t* GamePixel(int x, int y) const {
    return frame.Pixel(106 + x * 1067 / 1024, y * 800 / 768);
  }
  // Pixels of the rectangle [x0, x1) x [y0, y1) of the game's picture that `is` accepts, every
  // third row and column.
  template <class F>
  int Count(int x0, int y0, int x1, int y1, F is) const {
    int n = 0;
    for (int y = y0; y < y1; y += 3)
      for (int x = x0; x < x1; x += 3) n += is(GamePixel(x, y));
    return n;
  }
  // Whether a pixel is the enemy commander's red, lit or in shade: red well over twice the
  // green and the blue, which the heads' brown, the blades' grey and the sparks' gold are not.
  static bool CommanderRed(const std::uint8_t* p) {
    return p[0] > 60 && 2 * p[1] + 20 < p[0] && 2 * p[2] + 20 < p[0];
  }
  // The mean column of the enemy commander's red figure on the battle's field (the game's
  // picture between the HUD's top row, the radar and the battle messages' bar), -1 when he does
  // not show.
  int CommanderColumn() const {
    long sum = 0;
    int seen = 0;
    for (int y = 110; y < 560; y += 3)
      for (int x = 0; x < 1024; x += 3)
        if ((x < 880 || y >= 200) && CommanderRed(GamePixel(x, y))) {
          sum += x;
          ++seen;
        }
    return seen > 8 ? static_cast<int>(sum / seen) : -1;
  }
  // The key held with Up that turns the officer toward the commander standing at `column`
  // (straight ahead of him lie the columns where the commander stood at the start): none while
  // he is there.
  static const char* TurnToward(int column) {
    return column < 455 ? "Left" : column > 575 ? "Right" : nullptr;
  }
  // Plays the story or free battle on the field as the README's words tell a new user, step
  // by step: once the field shows, Up held a second to walk up to the commander, then A pressed
  // again and again, some ten times; while he stands after them, Up held a quarter of a second
  // again (with Left or Right while his red figure stands off the middle of the view), or Down
  // alone while he does not show, and the strikes again. It stops as soon as the program says how the battle
  // ended, whoever won: the battle-end banner's line of the trace ("banner: holds picture 0" is
  // the story's and the free battle's VICTORY, which no other result of theirs takes); otherwise
  // "game over", "ended" (the program stopped) or "no end" (the test's time ran out). `walks`
  // counts the walks again.
  std::string PlayTheReadmeBattle(int* walks = nullptr) {
    const std::size_t begun = SaidSoFar();
    std::string end;
    const auto over = [&] {
      const std::string said = ReadAll(errors);
      const std::size_t banner = said.find("banner: ", begun);
      if (banner != std::string::npos && said.find('\n', banner) != std::string::npos)
        end = said.substr(banner, said.find('\n', banner) - banner);
      else if (said.find("mode: RunGameOver", begun) != std::string::npos)
        end = "game over";
      else if (!Running())
        end = "ended";
      return !end.empty();
    };
    if (!WaitFor([&] { return CommanderColumn() >= 0 || over(); }))
      return "the field never showed the commander";
    if (over()) return end;
    screen->Hold("Up", 1000);
    if (walks) *walks = 0;
    while (!over() && std::chrono::steady_clock::now() < deadline) {
      for (int strike = 0; strike < 10 && !over(); ++strike) Strike();
      if (over() || !screen->GrabAll(&frame)) continue;
      const int column = CommanderColumn();
      if (column < 0) {
        screen->Hold("Down", 250);
      } else {
        const char* turn = TurnToward(column);
        if (turn) screen->KeyDown(turn);
        screen->Hold("Up", 250);
        if (turn) screen->KeyUp(turn);
      }
      if (walks) ++*walks;
    }
    return over() ? end : "no end";
  }
  // The game's picture row at which the result shot shows a point `height` units over the
  // victor's feet: the shot's camera looks from kResultShotEye at kResultShotTarget, straight
  // over his feet, with view 0's field of view (its width's, over the 640 x 528 layout's aspect).
  static int ResultShotRow(float height) {
    const float* eye = sample::kResultShotEye;
    const float* target = sample::kResultShotTarget;
    const float away = std::hypot(eye[0] - target[0], eye[2] - target[2]);
    const float axis = std::atan2(target[1] - eye[1], away);  // below the horizontal (y down)
    const float point = std::atan2(-height - eye[1], away);
    const float halfHeight =
        std::tan(sample::kResultShotFov * 0.5f * 0.017453292f) / (6400.0f / 5280.0f);
    return static_cast<int>(std::lround(384 + 384 * std::tan(point - axis) / halfHeight));
  }
  // The victor in his result pose while the battle-end banner holds VICTORY: the result shot,
  // at rest once the banner holds, shows his blue figure standing in the middle column of the
  // view, and above the banner's band (from its widest, game rows 274..494, which its closing
  // wash may follow down the picture) from the top of his body down. Looked for from the
  // banner's line until the replay map: the shot holds while the banner holds and closes, some
  // seventy ticks before the closing wash pales the whole picture.
  void ExpectTheVictorInView() {
    const std::size_t holds = WaitToSay("banner: holds picture 0", 0);
    ASSERT_NE(holds, std::string::npos) << "no VICTORY\n" << ReadAll(errors);
    EXPECT_TRUE(Said("result pose: player 0 pose 128\n")) << ReadAll(errors);
    const int top = ResultShotRow(sample::kFighterBodyHeight * sample::kFighterScale);
    constexpr int kBandTop = 274;
    ASSERT_LT(top + 24, kBandTop) << "the shot leaves no body above the banner";
    // His body's blue, lit: deeper than the sky's and the fog's, which stay below 140 or grey.
    const auto blue = [](const std::uint8_t* p) {
      return p[2] > 160 && p[2] > p[0] + 80 && p[2] > p[1] + 50;
    };
    int highest = -1, seen = 0, column = -1;
    bool shown = false;
    WaitFor([&] {
      long sum = 0;
      seen = 0;
      highest = -1;
      for (int y = top - 24; y < kBandTop; ++y)
        for (int x = 312; x < 712; ++x)
          if (blue(GamePixel(x, y))) {
            if (highest < 0) highest = y;
            sum += x;
            ++seen;
          }
      column = seen ? static_cast<int>(sum / seen) : -1;
      shown = seen > 1000 && std::abs(column - 512) <= 16 && std::abs(highest - top) <= 10;
      return shown || Said("mode: RunReplayMap");
    });
    EXPECT_TRUE(shown)
        << "no victor in the middle of the view under VICTORY: " << seen
        << " blue pixels above the banner, their middle at column " << column
        << ", the highest in row " << highest << " where his body's top shows in row " << top
        << "\n"
        << ReadAll(errors);
  }
  // Which of `names` (UTF-8) the screen shows in a text box at design (x, y), whose glyphs are
  // `size` design pixels square, one after another: each character of the game's font is the
  // dialogs' font drawn at three quarters of its cell, in the cell's middle. Scored as the share
  // of the light ink of either, the screen's or a name's, that both hold, each glyph's cell
  // searched a few pixels about its place; -1 when the box shows no ink.
  int NameShownAt(int x, int y, int size, const std::vector<std::string>& names) const {
    constexpr int kCell = 32, kSearch = 3;
    const float gx = x * 1024.0f / 640, gy = y * 768.0f / 448;
    const float gw = size * 1024.0f / 640, gh = size * 768.0f / 448;
    const auto ink = [](const std::uint8_t* p) {
      return p[0] > 0x90 && p[1] > 0x90 && p[2] > 0x90;
    };
    // The characters of a name, one UTF-8 sequence each.
    const auto characters = [](const std::string& name) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        out.push_back(name.substr(i, n));
        i += n;
      }
      return out;
    };
    std::size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, characters(name).size());
    int shown = 0;
    for (std::size_t k = 0; k < longest; ++k)
      for (int v = 0; v < int(gh); ++v)
        for (int u = 0; u < int(gw); ++u)
          shown += ink(GamePixel(int(gx + gw * float(k)) + u, int(gy) + v));
    if (shown == 0) return -1;
    int best = -1;
    double bestScore = -1;
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::vector<std::string> glyphs = characters(names[n]);
      long both = 0, either = 0;
      for (std::size_t k = 0; k < longest; ++k) {
        static const platform::TextBitmap kNoGlyph;
        const platform::TextBitmap& t =
            k < glyphs.size() ? sample::Rasterized(glyphs[k], kCell * 3 / 4) : kNoGlyph;
        const int dx = (kCell - t.width) / 2, dy = (kCell - t.height) / 2;
        // The glyph's texel under a pixel of its cell.
        const auto texel = [&](int u, int v) {
          const int tx = int(float(u) * kCell / gw) - dx, ty = int(float(v) * kCell / gh) - dy;
          return tx >= 0 && ty >= 0 && tx < t.width && ty < t.height && t.At(tx, ty) > 0x80;
        };
        long cellBoth = 0, cellEither = -1;
        for (int sy = -kSearch; sy <= kSearch; ++sy)
          for (int sx = -kSearch; sx <= kSearch; ++sx) {
            long b = 0, e = 0;
            for (int v = 0; v < int(gh); ++v)
              for (int u = 0; u < int(gw); ++u) {
                const bool drawn =
                    ink(GamePixel(int(gx + gw * float(k)) + u + sx, int(gy) + v + sy));
                const bool glyph = texel(u, v);
                b += drawn && glyph;
                e += drawn || glyph;
              }
            if (cellEither < 0 || b * std::max(cellEither, 1L) > cellBoth * std::max(e, 1L)) {
              cellBoth = b;
              cellEither = e;
            }
          }
        both += cellBoth;
        either += cellEither;
      }
      const double score = either ? double(both) / double(either) : 0;
      if (score > bestScore) {
        bestScore = score;
        best = static_cast<int>(n);
      }
    }
    return best;
  }
  // The stage result's portrait place (288 x 384 at design (0, 44)) against the sample's
  // portraits of every officer model: the model whose portrait it shows best, and that
  // portrait's mean difference per channel there, over points a sixteenth of the place apart
  // away from its edges; -1 and 255 while the place is mostly black.
  std::pair<int, double> PortraitShown() const {
    constexpr int kX = 0, kY = 44, kW = 288, kH = 384, kStep = 18;
    const auto at = [&](int x, int y) {
      return GamePixel(int((kX + x) * 1024.0f / 640), int((kY + y) * 768.0f / 448));
    };
    int black = 0, points = 0;
    for (int y = kStep / 2; y < kH; y += kStep)
      for (int x = kStep / 2; x < kW; x += kStep, ++points) {
        const std::uint8_t* p = at(x, y);
        black += p[0] < 8 && p[1] < 8 && p[2] < 8;
      }
    if (black * 2 > points) return {-1, 255};
    // The portraits are drawn once for the test: the place is looked at again and again.
    if (portraits_.empty())
      for (int n = 0; n < sample::kOfficerModels; ++n)
        portraits_.push_back(sample::Portrait(n, kW, kH));
    std::pair<int, double> best{-1, 255};
    for (int n = 0; n < sample::kOfficerModels; ++n) {
      sample::Picture& portrait = portraits_[std::size_t(n)];
      double sum = 0;
      for (int y = kStep / 2; y < kH; y += kStep)
        for (int x = kStep / 2; x < kW; x += kStep) {
          const std::uint32_t texel = portrait.At(x, y);
          const std::uint8_t* p = at(x, y);
          for (int c = 0; c < 3; ++c)
            sum += std::abs(int(p[c]) - int(texel >> (16 - 8 * c) & 0xFF));
        }
      const double mean = sum / (3.0 * points);
      if (mean < best.second) best = {n, mean};
    }
    return best;
  }
  // Green glyph pixels in the battle's status line ("Esc: quit") at the screen's top left.
  int StatusLinePixels() const {
    int green = 0;
    for (int y = 64; y < 104; ++y)
      for (int x = 160; x < 330; ++x) {
        const std::uint8_t* p = frame.Pixel(x, y);
        green += p[1] > 80 && p[1] > p[0] + 30 && p[1] > p[2] + 30;
      }
    return green;
  }
  // The pixel of the game's picture at design point (x, y) of its 640 x 448.
  const std::uint8_t* DesignPixel(int x, int y) const {
    return frame.Pixel(106 + x * 1067 / 640, y * 800 / 448);
  }
  // Whether the replay map's clock glyphs light the screen's pixel (x, y).
  bool ClockLit(int x, int y) const {
    const std::uint8_t* p = frame.Pixel(x, y);
    return p[0] > 0xB0 && p[1] > 0xB0 && p[2] > 0xB0;
  }
  // The replay map's clock ("00:00" in five cells of 16 x 20 at design (222, 376)): which of
  // its pixels its glyphs light, row by row.
  std::vector<bool> ReplayClock() const {
    std::vector<bool> lit;
    for (int y = 376 * 800 / 448; y < 396 * 800 / 448; ++y)
      for (int x = 106 + 222 * 1067 / 640; x < 106 + 302 * 1067 / 640; ++x)
        lit.push_back(ClockLit(x, y));
    return lit;
  }
  // The clock reads 00:00 when its seconds' two cells (48 design columns, some 80 pixels, to
  // the right of its minutes') light much as its minutes' do (their edges fall on other
  // fractions of a pixel): the battles are shorter than a minute.
  bool ReplayClockAtZero() const {
    int minutes = 0, least = 1 << 20;
    for (int shift = 79; shift <= 81; ++shift) {
      int differ = 0;
      minutes = 0;
      for (int y = 376 * 800 / 448; y < 396 * 800 / 448; ++y)
        for (int x = 106 + 222 * 1067 / 640; x < 106 + 254 * 1067 / 640; ++x) {
          minutes += ClockLit(x, y);
          differ += ClockLit(x, y) != ClockLit(x + shift, y);
        }
      least = std::min(least, differ);
    }
    return minutes > 20 && least * 10 < minutes * 3;
  }
  // The play state whose icon is lit (0 back, 1 end, 2 play, 3 forward): its slot at design
  // x 318 + 28 n, y 373 shows the sample's cream symbol; -1 when none does.
  int ReplayIconLit() const {
    int lit = -1, most = 10;
    for (int icon = 0; icon < 4; ++icon) {
      int cream = 0;
      for (int y = 373 + 4; y < 373 + 20; ++y)
        for (int x = 318 + 28 * icon + 6; x < 318 + 28 * icon + 26; ++x) {
          const std::uint8_t* p = DesignPixel(x, y);
          cream += p[0] > 0xE8 && p[1] > 0xE0 && p[2] > 0xB8;
        }
      if (cream > most) most = cream, lit = icon;
    }
    return lit;
  }
  // The share of the army balance gauge (design x 256 to 384, y 77 to 82) in side 0's blue,
  // the rest in side 1's red; -1 when the gauge is not there.
  double ReplayGaugeBlueShare() const {
    int blue = 0, red = 0;
    const int y = 80 * 800 / 448;
    for (int x = 106 + 256 * 1067 / 640; x < 106 + 384 * 1067 / 640; ++x) {
      const std::uint8_t* p = frame.Pixel(x, y);
      blue += p[2] > p[0] + 10;
      red += p[0] > p[2] + 10;
    }
    return blue + red > 150 ? double(blue) / (blue + red) : -1;
  }
  // The replay map after a story or free battle, as its player sees it: it plays the battle to
  // its end, the clock counting the battle's time, the icon of the play state lit in its slot
  // and the army balance gauge moving with the battle; PgUp held takes it back to 00:00 and the
  // balance of the start, and let go it plays again; Tab starts it again. The screen is looked
  // at for the states that stay (the end, PgUp held); the sample's battle plays through in
  // about half a second, fewer frames than a look may take on a loaded machine, so what passes
  // on the way is read from the replay's trace (VL3_TRACE_MODES).
  void ExpectTheReplayMapPlays() {
    constexpr int kBack = 0, kEnd = 1;
    ASSERT_TRUE(WaitFor([&] { return ReplayIconLit() == kEnd; }))
        << "the replay never showed its end\n"
        << ReadAll(errors);
    const std::vector<bool> end = ReplayClock();
    EXPECT_FALSE(ReplayClockAtZero()) << "the clock did not count the battle's time";
    const double endShare = ReplayGaugeBlueShare();
    // Its end at its length: "replay: end T of T".
    const std::string said = ReadAll(errors);
    const std::size_t first = said.find("replay: end ");
    ASSERT_NE(first, std::string::npos) << "the replay did not say its end\n" << said;
    const std::string atTheEnd = said.substr(first, said.find('\n', first) - first);
    const std::string length = atTheEnd.substr(atTheEnd.rfind(' ') + 1);
    EXPECT_EQ(atTheEnd, "replay: end " + length + " of " + length);

    // Back at 00:00 the clock stands still while PgUp is held.
    screen->KeyDown("Prior");
    const bool back = WaitFor(
        [&] {
          if (ReplayIconLit() != kBack || !ReplayClockAtZero()) return false;
          const std::vector<bool> zero = ReplayClock();
          WaitForFrames(4, 3);
          return screen->GrabAll(&frame) && ReplayClock() == zero;
        },
        60);
    const double startShare = ReplayGaugeBlueShare();
    const std::size_t held = SaidSoFar();
    screen->KeyUp("Prior");
    ASSERT_TRUE(back) << "PgUp never took the replay back to its start";
    // The balance at the start, both sides on the gauge; the battle won moves it toward side 0.
    EXPECT_GT(startShare, 0.2);
    EXPECT_LT(startShare, 0.8);
    EXPECT_GT(endShare, startShare + 0.1) << "the gauge did not move";

    const std::size_t playedOn = WaitToSay("replay: play 1 of " + length, held);
    EXPECT_NE(playedOn, std::string::npos) << "let go, the replay did not play on\n"
                                           << ReadAll(errors);
    if (playedOn != std::string::npos) {
      EXPECT_NE(WaitToSay(atTheEnd, playedOn), std::string::npos)
          << "the replay did not say its end again\n"
          << ReadAll(errors);
    }
    EXPECT_TRUE(WaitFor([&] { return ReplayIconLit() == kEnd && ReplayClock() == end; }))
        << "the replay did not play to the same end again";

    const std::size_t ended = SaidSoFar();
    Press("Tab");
    const std::size_t restarted = WaitToSay("replay: restart 0 of " + length, ended);
    EXPECT_NE(restarted, std::string::npos) << "Tab did not start it again\n" << ReadAll(errors);
    if (restarted != std::string::npos) {
      EXPECT_NE(WaitToSay(atTheEnd, restarted), std::string::npos)
          << "started again, the replay did not play to its end\n"
          << ReadAll(errors);
    }
    EXPECT_TRUE(WaitFor([&] { return ReplayIconLit() == kEnd && ReplayClock() == end; }))
        << "started again, the replay did not show the same end";
  }

  void Stop() {
    if (Running()) StopProgram(pid);
    pid = -1;
  }

  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<sample::SampleService> service;
  TempFolder temp;
  fs::path install;
  std::vector<std::string> env;
  std::string errors;
  int pid = -1;
  std::chrono::steady_clock::time_point deadline;
  std::unique_ptr<XScreen> screen;
  platform::Image frame;
  // PortraitShown's portraits of every officer model, drawn at its first look.
  mutable std::vector<sample::Picture> portraits_;
};

}  // namespace sample::testing
