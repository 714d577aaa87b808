/*
 * Checks the scrambler through its two public calls: a scrambled text comes back under the same
 * key, and the result changes with the clock and the key word. The Scrambler fixture swaps the
 * seconds clock for g_seconds, so results are repeatable and a test can move time by hand. Further
 * tests fix the shortest accepted input and the alphabet's character set.
 */
#include "online/password_scrambler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "online/network_settings.h"

namespace {

std::uint32_t g_seconds = 0;
std::uint32_t TestClock() { return g_seconds; }

class Scrambler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting each test from the same second keeps a change of g_seconds in one test from
    // reaching the next.
    g_seconds = 1136073600;
    SetScramblerClock(TestClock);
  }
  // The clock is set for the whole process, so it must not stay on TestClock after the fixture is
  // done.
  void TearDown() override { SetScramblerClock(nullptr); }
};

TEST_F(Scrambler, TextsRoundTrip) {
  std::string everyByte;
  // 0 is left out because the text is passed as a C string and would end there.
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string texts[] = {"p", "pa", "pas", "pa55word", "パスワード", everyByte};
  for (std::uint32_t key : {ProxySettings::kScramblerKey, NetworkCfgSettings::kScramblerKey}) {
    for (const std::string& text : texts) {
      std::string scrambled, plain;
      ASSERT_TRUE(ScrambleText(text.c_str(), key, scrambled));
      // The letter p is itself in the alphabet, so for the one-letter text this result hangs on
      // the fixed clock and keys.
      EXPECT_EQ(scrambled.find(text), std::string::npos);
      // Four bytes of seed, the text and its NUL, four characters per three bytes.
      EXPECT_EQ(scrambled.size(), ((text.size() + 5) * 4 + 2) / 3);
      ASSERT_TRUE(DescrambleText(scrambled.c_str(), key, plain));
      EXPECT_EQ(plain, text);
    }
  }
}

TEST_F(Scrambler, EachSecondGivesAnotherText) {
  std::string first, second, plain;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, first));
  ++g_seconds;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, second));
  EXPECT_NE(first, second);
  ASSERT_TRUE(DescrambleText(second.c_str(), ProxySettings::kScramblerKey, plain));
  EXPECT_EQ(plain, "secret");
  // The same second gives the same text: stored values stay readable by later builds.
  --g_seconds;
  std::string again;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, again));
  EXPECT_EQ(again, first);
  // Six letters and five extra bytes make 11, and (11 * 4 + 2) / 3 gives these 15 characters.
  EXPECT_EQ(first, "GXYkL4SJbC9csmU");
}

TEST_F(Scrambler, TheKeyWordMatters) {
  std::string scrambled, plain;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, scrambled));
  // Descrambling with another key still returns true; only the text shows the difference.
  ASSERT_TRUE(DescrambleText(scrambled.c_str(), NetworkCfgSettings::kScramblerKey, plain));
  EXPECT_NE(plain, "secret");
}

TEST_F(Scrambler, EmptyAndShortTextsAreRefused) {
  std::string out = "untouched";
  EXPECT_FALSE(ScrambleText("", ProxySettings::kScramblerKey, out));
  EXPECT_FALSE(ScrambleText(nullptr, ProxySettings::kScramblerKey, out));
  EXPECT_EQ(out, "untouched");

  std::string scrambled;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, scrambled));
  // 6 characters decode to 4 bytes, 7 to 5: only the seed is not enough.
  EXPECT_FALSE(DescrambleText("", ProxySettings::kScramblerKey, out));
  EXPECT_FALSE(DescrambleText(scrambled.substr(0, 6).c_str(), ProxySettings::kScramblerKey, out));
  // This check has to come before the seven-character call, which succeeds and writes to out.
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(DescrambleText(scrambled.substr(0, 7).c_str(), ProxySettings::kScramblerKey, out));
  EXPECT_FALSE(DescrambleText(nullptr, ProxySettings::kScramblerKey, out));
}

TEST_F(Scrambler, DecodingStopsAtAForeignCharacter) {
  std::string scrambled, plain;
  ASSERT_TRUE(ScrambleText("secret", ProxySettings::kScramblerKey, scrambled));
  ASSERT_TRUE(
      DescrambleText((scrambled + "!garbage").c_str(), ProxySettings::kScramblerKey, plain));
  EXPECT_EQ(plain, "secret");
  // With the foreign character in front nothing is decoded, which falls under the four-byte limit.
  EXPECT_FALSE(DescrambleText(("!" + scrambled).c_str(), ProxySettings::kScramblerKey, plain));
}

TEST(ScramblerAlphabet, HoldsSixtyFourPlainCharacters) {
  std::set<char> seen;
  for (int i = 0; i < 64; ++i) {
    char c = kScramblerAlphabet[i];
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    seen.insert(c);
  }
  // A repeated character would make the set smaller, and decoding could not tell its two positions
  // apart.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
