// The officer editor on the sample, as a newcomer finishes it with keys only: the main menu's
// editor item, the top menu, the slot list (a ready-made officer's whole name and its preview),
// the name typed on the keyboard, gender, looks, fighting type and the save, and the new
// officer's name back on the slot list and in the save file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "sample/sample_program_fixture.h"
#include "sample/sample_save.h"
#include "save/save_file.h"
#include "save/save_record.h"

namespace {

using namespace sample::testing;
using P = const std::uint8_t*;

class SampleEditor : public SampleProgram {
 protected:
  // How often the program named `step` on its error output.
  int Times(const std::string& step) {
    const std::string said = ReadAll(errors);
    int n = 0;
    for (std::size_t at = said.find(step); at != std::string::npos; at = said.find(step, at + 1))
      ++n;
    return n;
  }
  // Taps `keys` in turn until the program has named `step` `times` times (not at all when it
  // already has), giving each round the frames a turn of the screens takes before it taps them
  // again: keys tapped again after a fixed time act on the next screen when a loaded machine
  // took longer to get there (its keyboard's cursor moved and a character typed).
  bool TapUntil(std::initializer_list<const char*> keys, const std::string& step, int times = 1) {
    while (Times(step) < times && std::chrono::steady_clock::now() < deadline) {
      for (const char* key : keys) Press(key);
      WaitForFramesOr([&] { return Times(step) >= times; }, kTurnFrames, 120);
    }
    return Times(step) >= times;
  }
  // A question closing and the screens' fades, with room to spare.
  static constexpr int kTurnFrames = 150;
  // The glyphs of the officer's name in the slot list's panel (20 x 20 from design (410, 176))
  // that hold the text's white.
  int NameGlyphsShown() const {
    int shown = 0;
    for (int k = 0; k < 4; ++k) {
      const int x = (410 + 20 * k) * 1024 / 640, y = 176 * 768 / 448;
      shown += Count(x, y, x + 32, y + 34,
                     [](P p) { return p[0] > 0xB0 && p[1] > 0xB0 && p[2] > 0xB0; }) >= 4;
    }
    return shown;
  }
  // Taps `key` until the screen shows what `shown` looks for (not at all when it already does),
  // giving each tap the frames it takes to show (a page turned, a character typed).
  template <class F>
  bool TapUntilShown(const char* key, F shown) {
    if (WaitFor(shown, 1)) return true;
    while (std::chrono::steady_clock::now() < deadline) {
      Press(key);
      if (WaitForFramesOr(shown, 60, 60)) return true;
    }
    return false;
  }
  // The name keyboard's page tab k (80 x 24 at design (246 + 84 k, 212)) is the lit one.
  bool PageTabLit(int k) const {
    auto blue = [&](int tab) {
      int sum = 0;
      for (int y = 0; y < 3; ++y)
        sum += frame.Pixel(106 + (256 + 84 * tab) * 1067 / 640, (214 + 8 * y) * 800 / 448)[2];
      return sum / 3;
    };
    for (int tab = 0; tab < 4; ++tab)
      if (tab != k && blue(k) < blue(tab) + 20) return false;
    return true;
  }
  // The characters in the keyboard's text field (20 x 20 glyphs from design (373, 175)): dark
  // ink on its grey.
  int FieldGlyphs() const {
    int shown = 0;
    for (int k = 0; k < 4; ++k) {
      const int x = (373 + 20 * k) * 1024 / 640, y = 175 * 768 / 448;
      shown += Count(x, y, x + 32, y + 34, [](P p) { return p[0] < 100 && p[1] < 100; }) >= 4;
    }
    return shown;
  }
  // The preview in the middle of the slot list: the gold of the part models the editor puts on
  // a male officer's body (every part's first code).
  int PreviewGold() const {
    return Count(384, 257, 608, 651, [](P p) { return p[0] > p[2] + 40 && p[1] > p[2] + 30; });
  }
};

TEST_F(SampleEditor, AnOfficerIsMadeWithKeysAndItsWholeNameIsSavedAndShown) {
  UseSampleService();
  env.push_back("VL3_TRACE_MODES=1");
  Start();
  ASSERT_NO_FATAL_FAILURE(EnterTheMainMenu());
  // The wheel's fifth item, the editor, at rest; its top menu, and the officer card on it.
  ASSERT_TRUE(TurnTheWheelTo(4, 0x909080))
      << "the wheel never came to rest on the editor\n"
      << ReadAll(errors);
  ASSERT_TRUE(ConfirmUntil("edit screen: 1")) << ReadAll(errors);
  ASSERT_TRUE(TapUntil({"Return"}, "edit screen: 2")) << ReadAll(errors);

  // The first slot's ready-made officer: the four characters of "大剣太郎" and his preview.
  EXPECT_TRUE(WaitFor([&] { return NameGlyphsShown() == 4 && PreviewGold() > 30; }))
      << "name glyphs " << NameGlyphsShown() << ", preview " << PreviewGold();

  // Replace him: the question, answered yes.
  ASSERT_TRUE(TapUntil({"Left", "Return"}, "edit screen: 3")) << ReadAll(errors);
  // "あアＡあ": the keyboard's first cell on the hiragana, katakana, letters and hiragana pages
  // (PgDn turns the page on), each character seen in the text field before the next. Four
  // characters fill the name and put the cursor on the decide cell, whose press finishes it.
  constexpr int kPageOf[4] = {0, 1, 3, 0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(TapUntilShown("Page_Down", [&] { return PageTabLit(kPageOf[i]); }))
        << "the keyboard never turned to page " << kPageOf[i];
    ASSERT_TRUE(TapUntilShown("Return", [&] { return FieldGlyphs() == i + 1; }))
        << "character " << i + 1 << " never showed";
  }
  ASSERT_TRUE(TapUntil({"Return"}, "edit screen: 4")) << ReadAll(errors);
  // Gender: down to the decide row, Enter.
  ASSERT_TRUE(TapUntil({"Down", "Return"}, "edit screen: 5")) << ReadAll(errors);
  // Looks: up to the decide row (the last), Enter.
  ASSERT_TRUE(TapUntil({"Up", "Return"}, "edit screen: 6")) << ReadAll(errors);
  // Fighting type: down to the decide row, Enter; the save's question, answered yes.
  ASSERT_TRUE(TapUntil({"Down", "Return"}, "edit screen: 7")) << ReadAll(errors);
  ASSERT_TRUE(TapUntil({"Left", "Return"}, "edit screen: 2", 2)) << ReadAll(errors);

  // Back on the slot list, the new officer's name whole in the panel ...
  EXPECT_TRUE(WaitFor([&] { return NameGlyphsShown() == 4; }))
      << "name glyphs " << NameGlyphsShown();
  Stop();
  // ... and in the save file, as the save code reads it.
  const fs::path file = fs::path(temp.path()) / "data/VEMO/Orvantide 3/Savedata" /
                        SaveFileNameFor(sample::kSampleAccount);
  SaveRecord image{};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&image), sizeof image);
  ASSERT_TRUE(VerifySaveImage(&image)) << file;
  const EditOfficerRecord& officer = image.editOfficers[0];
  EXPECT_STREQ(officer.name, "あアＡあ");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&officer);
  EXPECT_EQ(bytes[0], 1);    // stored
  EXPECT_EQ(bytes[28], 42);  // male
  EXPECT_STREQ(image.editOfficers[1].name, "剣二郎");
}

}  // namespace
