#include "core/app_texts.h"

#include <gtest/gtest.h>

#include <string>

TEST(AppTexts, WindowTitleIsShiftJis) {
  // オ ル バ ン テ ィ ド ３ in code page 932.
  const std::string expected("\x83\x49\x83\x8B\x83\x6F\x83\x93\x83\x65\x83\x42\x83\x68\x82\x52");
  EXPECT_EQ(std::string(kWindowTitle), expected);
}
