#include "sample/sample_mode_screens.h"

#include <string>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "sample/sample_stage_screens.h"
#include "screens/challenge_screens.h"
#include "ui/versus_select.h"

namespace sample {
namespace {

constexpr std::uint32_t kGold = 0xFFD0A040u;
constexpr int kCourses = 4, kOfficers = 42;

// Rows of w x h, each its words on a band, or outlined where they lie on the screen's own bars.
Picture Rows(int w, int h, const std::vector<std::string>& words, std::uint32_t band = 0) {
  Picture p(w, h * static_cast<int>(words.size()), 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int y = h * static_cast<int>(i);
    if (band) p.Fill(0, y + 1, w, y + h - 1, band);
    p.WordsIn(words[i], h * 3 / 4, 4, y, w - 4, y + h, 0xFFFFFF,
              band ? Picture::Ink::kPlain : Picture::Ink::kOutlined);
  }
  return p;
}

// A field under a sky with words across it, between columns `left` and w.
Picture Field(int w, int h, const std::string& words, std::uint32_t ground, int left = 0) {
  Picture p(w, h, ground);
  p.Gradient(0, 0, w, h / 3, 0xFF7090C0u, 0xFFA0B8D0u);
  p.Frame(0, 0, w, h, 2, kGold);
  p.WordsIn(words, std::min(w / 6, 32), left, h / 3, w, h, 0xFFFFFF);
  return p;
}

// A picture of w x h whose top-left `content` the screen samples (the rest stays clear).
Picture Within(int w, int h, const Picture& content) {
  Picture p(w, h, 0);
  p.Paste(content, 0, 0);
  return p;
}

// The versus carousel's and the course wheel's slot above the centre show a card whole size with
// its left 57 texels off the screen: the card's words keep right of that.
constexpr int kCardWordsLeft = 60;

Picture Disc(int side) {
  Picture p(side, side, 0);
  p.Disc(side / 2.0f, side / 2.0f, side / 2.0f - 2, 0xC0203048u);
  p.Ring(side / 2.0f, side / 2.0f, side / 2.0f - 4, 4, kGold);
  return p;
}

// The course select's disc, 336 texels drawn 448 at rest at the screen's (192, 0): a disc high
// on the right whose rim passes above the best score's line, the eight glyphs at (450..578,
// 370..394), rather than through them.
constexpr float kCourseDiscX = 200, kCourseDiscY = 128, kCourseDiscRadius = 124;
Picture CourseDisc() {
  Picture p(336, 336, 0);
  p.Disc(kCourseDiscX, kCourseDiscY, kCourseDiscRadius, 0xC0203048u);
  p.Ring(kCourseDiscX, kCourseDiscY, kCourseDiscRadius - 2, 4, kGold);
  return p;
}

// A course's background, 160 x 224 drawn 320 x 448 with its right edge at the screen's 539, in
// the middle of the best score's line: its frame leaves that edge out and the picture fades to
// clear over its last texels, so no line runs through the score.
Picture CourseBackground(const std::string& words) {
  constexpr int kW = 160, kH = 224, kFade = 12;
  Picture p = Field(kW, kH, words, 0xFF403050u);
  for (int y = 2; y < kH - 2; ++y) p.At(kW - 2, y) = p.At(kW - 1, y) = p.At(kW - 3, y);
  for (int x = kW - kFade; x < kW; ++x)
    for (int y = 0; y < kH; ++y) {
      std::uint32_t& t = p.At(x, y);
      t = ((t >> 24) * std::uint32_t(kW - x) / (kFade + 1)) << 24 | (t & 0xFFFFFFu);
    }
  return p;
}

}  // namespace

Bytes VersusEmblemPack() {
  Picture flash(208, 448, 0);
  flash.Gradient(0, 0, 208, 448, 0xC0A03030u, 0xC03050A0u);
  flash.WordsIn("VS", 96, 0, 160, 208, 288, 0xFFFFFF);
  Picture band(32, 448, 0);
  for (int x = 0; x < 32; ++x)
    band.Fill(x, 0, x + 1, 448, std::uint32_t(255 - std::abs(2 * x - 31) * 8) << 24 | 0xFFF0C0u);
  Picture emblem(256, 200, 0);
  emblem.Disc(128, 100, 96, 0xFF603090u);
  emblem.Ring(128, 100, 94, 5, 0xFFE0D0A0u);
  emblem.WordsIn("VERSUS", 40, 20, 70, 236, 130, 0xFFFFFF);
  Picture glow(256, 200, 0);
  glow.Disc(128, 100, 98, 0x80FFF0C0u);
  return texture_testing::MakePack({flash.Png(), band.Png(), emblem.Png(), glow.Png()});
}

Bytes VersusSelectPack() {
  std::vector<Bytes> m;
  m.push_back(Banner(256, 48, "CHOOSE A STAGE").Png());
  Picture sheet(200, 416, 0);
  for (int s = 0; s < 4; ++s)
    sheet.Paste(Field(200, 104, StageTitle(kFirstVersusStage + s), 0xFF305838u, kCardWordsLeft), 0,
                104 * s);
  m.push_back(sheet.Png());
  // The big pictures are drawn from their top-left 216 x 336 texels of 256 x 512, the disc from
  // 336 x 336 of 512 x 512.
  for (int s = 0; s < 4; ++s)
    m.push_back(
        Within(256, 512, Field(216, 336, StageTitle(kFirstVersusStage + s), 0xFF305838u)).Png());
  m.push_back(Rows(520, 24,
                   {"A field for two players", "A field for two players", "A field for two players",
                    "A field for two players"},
                   0xC0182030u)
                  .Png());
  m.push_back(Within(512, 512, Disc(336)).Png());
  return texture_testing::MakePack(m);
}

Bytes CourseSelectPack() {
  std::vector<Bytes> m;
  Picture banners(256, 96, 0);
  banners.Paste(Banner(256, 48, "CHALLENGE"), 0, 0);
  banners.Paste(Banner(256, 48, "RANKING"), 0, 48);
  m.push_back(banners.Png());
  std::vector<std::string> courses;
  for (int c = 0; c < kCourses; ++c) courses.push_back(StageTitle(kFirstChallengeStage + c));
  Picture cards(200, 416, 0);
  for (int c = 0; c < kCourses; ++c)
    cards.Paste(Field(200, 104, courses[std::size_t(c)], 0xFF504030u, kCardWordsLeft), 0, 104 * c);
  m.push_back(cards.Png());
  for (int c = 0; c < kCourses; ++c) m.push_back(CourseBackground(courses[std::size_t(c)]).Png());
  m.push_back(CourseDisc().Png());
  std::vector<std::string> officers;
  for (int n = 0; n < kOfficers; ++n) officers.push_back("Officer " + std::to_string(n));
  m.push_back(Rows(128, 24, officers).Png());
  // The column and score labels, a row a scoring kind: K.O. count, time, points.
  m.push_back(Rows(136, 24, {"K.O.", "Time", "Points"}).Png());
  Picture faces(184, 672, 0);
  for (int n = 0; n < kOfficers; ++n) {
    const int x = 92 * (n / 21), y = 32 * (n % 21);
    faces.Fill(x + 1, y + 1, x + 91, y + 31, 0xE0304058u);
    faces.Disc(x + 16.0f, y + 16.0f, 12, 0xFFD8A878u);
    faces.WordsIn(std::to_string(n), 18, x + 32, y, x + 92, y + 32, 0xFFFFFF);
  }
  m.push_back(faces.Png());
  // Courses 0 and 2 rank by knock-outs, 1 by time, 3 by points.
  m.push_back(Rows(432, 24,
                   {"Course 1: ranked by K.O.", "Course 2: ranked by time",
                    "Course 3: ranked by K.O.", "Course 4: ranked by points"})
                  .Png());
  m.push_back(Rows(94, 24, {"K.O.", "Time", "Points"}).Png());
  return texture_testing::MakePack(m);
}

Bytes GameOverPack() {
  Picture p(640, 448, 0);
  p.Gradient(0, 0, 640, 448, 0xFF200808u, 0xFF080404u);
  p.WordsIn("GAME OVER", 72, 0, 160, 640, 260, 0xD04030);
  p.WordsIn("The battle was lost", 24, 0, 270, 640, 310, 0xC0C0C0);
  return texture_testing::MakePack({p.Png()});
}

}  // namespace sample
