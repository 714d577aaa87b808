// The program's own message box on a display: read back from the screen and answered with the
// keyboard and the pointer as a user does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/dialog_text.h"
#include "platform/base/gl/x_screen.h"
#include "platform/base/message_box_window.h"
#include "platform/base/messages.h"
#include "platform/base/sdl_thread_data.h"
#include "platform/base/text_encoding.h"
#include "platform/testing/private_display.h"
#include "platform/testing/wait_until.h"

namespace {

using namespace std::chrono_literals;
using platform::Image;
using platform::Rgb;
using platform::testing::XScreen;

// The game's caption and its media-not-found text (Shift-JIS, as the game passes them).
const char kCaption[] = "オルバンティド３";
const char kMediaNotFound[] =
    "必要なメディアの読み込みに失敗しました。\nメディアが正しくセットされているか確認して"
    "ください\n\nオルバンティド３を終了します。";

class DrawnMessageBox : public ::testing::Test {
 protected:
  // The box gets an X server of its own where one can be started: on the shared one, other
  // tests' windows cover it and take the keyboard from it.
  void SetUp() override {
    if (const char* v = std::getenv("DISPLAY")) savedDisplay = v, hadDisplay = true;
    own = std::make_unique<platform::testing::PrivateDisplay>(1024, 768);
    if (!own->Name().empty()) setenv("DISPLAY", own->Name().c_str(), 1);
    screenHolder = std::make_unique<XScreen>();
    if (!screen().IsOpen()) GTEST_SKIP() << "no X display";
    if (const char* v = std::getenv("VL3_NO_DIALOGS")) saved = v, hadSaved = true;
    unsetenv("VL3_NO_DIALOGS");
  }
  void TearDown() override {
    if (hadSaved) setenv("VL3_NO_DIALOGS", saved.c_str(), 1);
    screenHolder.reset();
    own.reset();
    if (hadDisplay)
      setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  XScreen& screen() { return *screenHolder; }

  // 1 when the caption band shows (its first pixel in *left, *top), 0 when it does not, -1
  // when the screen cannot be read.
  int LookForBand(Rgb band, int* left = nullptr, int* top = nullptr) {
    Image all;
    if (!screen().GrabAll(&all)) return -1;
    for (int y = 0; y < all.height; ++y)
      for (int x = 0; x < all.width; ++x) {
        const std::uint8_t* p = all.Pixel(x, y);
        if (p[0] == band.r && p[1] == band.g && p[2] == band.b) {
          if (left) *left = x;
          if (top) *top = y;
          return 1;
        }
      }
    return 0;
  }

  // The box's top-left corner, waited for (a sanitizer build on a loaded machine draws it late).
  bool FindBox(Rgb band, int* left, int* top) {
    return platform::testing::WaitUntil([&] {
      if (LookForBand(band, left, top) == 1) return true;
      std::this_thread::sleep_for(50ms);
      return false;
    });
  }

  bool WaitUntilGone(Rgb band) {
    return platform::testing::WaitUntil([&] {
      if (LookForBand(band) == 0) return true;
      std::this_thread::sleep_for(50ms);
      return false;
    });
  }

  // Presses (through `press`) until the box answers: the band can show before the box has the
  // input focus, and a press after the answer reaches no box, since the next one is not open.
  template <class Press>
  static bool PressUntilAnswered(std::future<int>& answer, Press press) {
    return platform::testing::WaitUntil([&] {
      press();
      return answer.wait_for(500ms) == std::future_status::ready;
    });
  }

  // How many pixels of the screen at (x, y) differ from the text drawn over `under` in
  // `colour` by more than a little; `inked` counts the text's covered pixels.
  int Differences(const platform::TextBitmap& text, int x, int y, Rgb under, Rgb colour,
                  int* inked) {
    Image shown;
    if (!screen().Grab(x, y, text.width, text.height, &shown)) return -1;
    int differ = 0;
    *inked = 0;
    for (int ty = 0; ty < text.height; ++ty)
      for (int tx = 0; tx < text.width; ++tx) {
        const int a = text.At(tx, ty);
        *inked += a > 128;
        const int want[3] = {(under.r * (255 - a) + colour.r * a + 127) / 255,
                             (under.g * (255 - a) + colour.g * a + 127) / 255,
                             (under.b * (255 - a) + colour.b * a + 127) / 255};
        const std::uint8_t* p = shown.Pixel(tx, ty);
        for (int c = 0; c < 3; ++c)
          if (std::abs(p[c] - want[c]) > 8) {
            ++differ;
            break;
          }
      }
    return differ;
  }

  std::unique_ptr<platform::testing::PrivateDisplay> own;
  std::unique_ptr<XScreen> screenHolder;
  std::string saved, savedDisplay;
  bool hadSaved = false, hadDisplay = false;
};

TEST_F(DrawnMessageBox, MediaNotFoundReadsAsTheFontDrawsItAndEnterAnswersOk) {
  const UINT type = MB_OK | MB_ICONERROR;
  auto answer = std::async(std::launch::async,
                           [&] { return MessageBoxA(nullptr, kMediaNotFound, kCaption, type); });
  int left = 0, top = 0;
  ASSERT_TRUE(FindBox(platform::CaptionBandColour(type), &left, &top)) << "no box on the screen";
  const std::string caption = platform::SjisToUtf8(kCaption);
  const auto layout =
      platform::LayOutMessageBox(caption, platform::SjisToUtf8(kMediaNotFound), type);
  ASSERT_EQ(layout.lines.size(), 4u);
  EXPECT_EQ(layout.lines[2], "");

  const auto captionText = platform::RasterizeDialogText(caption, layout.pixelSize);
  EXPECT_EQ(captionText.missingGlyphs, 0) << "no installed font has the caption's characters";
  int inked = 0;
  EXPECT_EQ(Differences(captionText, left + layout.caption.x, top + layout.caption.y,
                        platform::CaptionBandColour(type), platform::kCaptionText, &inked),
            0);
  EXPECT_GT(inked, 40);

  const auto firstLine = platform::RasterizeDialogText(layout.lines[0], layout.pixelSize);
  EXPECT_EQ(firstLine.missingGlyphs, 0);
  EXPECT_EQ(Differences(firstLine, left + layout.firstLine.x, top + layout.firstLine.y,
                        platform::kBoxBackground, platform::kBoxText, &inked),
            0);
  EXPECT_GT(inked, 200);

  ASSERT_TRUE(PressUntilAnswered(answer, [&] { screen().Tap("Return"); }))
      << "Enter did not close the box";
  EXPECT_EQ(answer.get(), IDOK);
}

TEST_F(DrawnMessageBox, YesNoAnswersYesOnEnterNoOnEscAndTheClickedButton) {
  const UINT type = MB_YESNO | MB_ICONQUESTION;
  const char text[] = "Overwrite the saved game?";
  struct Case {
    const char* key;  // null: a click on the second button
    int expected;
  } cases[] = {{"Return", IDYES}, {"Escape", IDNO}, {nullptr, IDNO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "click");
    auto answer = std::async(std::launch::async,
                             [&] { return MessageBoxA(nullptr, text, "Question", type); });
    int left = 0, top = 0;
    ASSERT_TRUE(FindBox(platform::CaptionBandColour(type), &left, &top));
    const auto layout = platform::LayOutMessageBox("Question", text, type);
    ASSERT_EQ(layout.buttons.size(), 2u);
    const RECT& r = layout.buttons[1].rect;
    ASSERT_TRUE(PressUntilAnswered(answer, [&] {
      if (c.key)
        screen().Tap(c.key);
      else
        screen().Click(left + (r.left + r.right) / 2, top + (r.top + r.bottom) / 2);
    }));
    EXPECT_EQ(answer.get(), c.expected);
    // The box is gone from the screen before the next one opens.
    ASSERT_TRUE(WaitUntilGone(platform::CaptionBandColour(type)));
  }
}

// Another thread's events keep coming while the box waits and after it closes: the box hands
// them back to the program, and none of them is sent to a box window that is already gone.
TEST_F(DrawnMessageBox, EventsPostedMeanwhileOutliveTheBox) {
  // Video is up before the poster starts, as the game's window keeps it: SDL brings its video
  // device up and down without a lock against another thread's SDL_PushEvent.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  const Uint32 kind = SDL_RegisterEvents(1);
  ASSERT_NE(kind, Uint32(-1));
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    while (!stop) {
      SDL_Event e{};
      e.type = kind;
      e.user.code = posted;
      SDL_PushEvent(&e);
      ++posted;
      std::this_thread::sleep_for(2ms);
    }
  });
  const UINT type = MB_OK | MB_ICONWARNING;
  auto answer = std::async(std::launch::async,
                           [&] { return MessageBoxA(nullptr, "Saving...", "Busy", type); });
  int left = 0, top = 0;
  const bool shown = FindBox(platform::CaptionBandColour(type), &left, &top);
  const int postedWhileShown = posted;  // all of them passed through the box's hands
  const bool answered = shown && PressUntilAnswered(answer, [&] { screen().Tap("Return"); });
  std::this_thread::sleep_for(50ms);  // posts go on after the box is gone
  stop = true;
  poster.join();
  EXPECT_TRUE(shown);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get(), IDOK);
  std::vector<SDL_Event> queued(posted);
  queued.resize(std::max(
      0, SDL_PeepEvents(queued.data(), static_cast<int>(queued.size()), SDL_GETEVENT, kind, kind)));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  int keptFromTheBox = 0;
  for (const SDL_Event& e : queued) keptFromTheBox += e.user.code < postedWhileShown;
  EXPECT_EQ(keptFromTheBox, postedWhileShown);
}

// Long lines are broken to the box's width, Japanese ones between characters; nothing is lost.
TEST(DialogText, WrapsLongLinesWithoutLosingText) {
  if (!platform::DialogFontAvailable()) GTEST_SKIP() << "no font";
  const std::string latin = "one two three four five six seven eight nine ten";
  const auto a = platform::WrapDialogText(latin, 16, 120);
  ASSERT_GT(a.size(), 1u);
  std::string joined;
  for (const auto& line : a) {
    EXPECT_LE(platform::MeasureDialogText(line, 16), 120) << line;
    EXPECT_NE(line.front(), ' ');
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, latin);
  const std::string japanese =
      platform::SjisToUtf8("メディアが正しくセットされているか確認してください");
  const auto b = platform::WrapDialogText(japanese, 16, 100);
  ASSERT_GT(b.size(), 1u);
  std::string whole;
  for (const auto& line : b) whole += line;
  EXPECT_EQ(whole, japanese);
  EXPECT_EQ(platform::WrapDialogText("a\n\nb\n", 16, 500),
            (std::vector<std::string>{"a", "", "b"}));
}

// SDL frees its per-thread data, running the destructors its values were given, only for the
// threads it starts; one of ours that marked itself gets the same when it ends.
TEST(SdlThreadData, AMarkedThreadOfOursHasItsValuesDestroyedWhenItEnds) {
  static std::atomic<int> destroyed{0};
  const SDL_TLSID id = SDL_TLSCreate();
  std::thread([id] {
    platform::FreeSdlThreadDataAtThreadEnd();
    SDL_TLSSet(id, &destroyed, [](void* p) { ++*static_cast<std::atomic<int>*>(p); });
  }).join();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
