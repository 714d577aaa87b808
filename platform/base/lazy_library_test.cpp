#include "platform/base/lazy_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/sdl_api.h"

namespace {

using platform::lazy::Library;

constexpr const char* kMathFiles[] = {"libm.so.6", nullptr};
constexpr Library kMath{kMathFiles};
constexpr const char* kPartlyMissingFiles[] = {"libm.so.6", "libvl3-no-such-part.so.1", nullptr};
constexpr const char* kMissingFiles[] = {"libvl3-no-such-library.so.7", nullptr};

std::string Maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LazyLibrary, AFunctionComesFromItsLibraryOnFirstUse) {
  EXPECT_TRUE(platform::lazy::Available(kMath));
  using Cos = double (*)(double);
  const auto cosine = reinterpret_cast<Cos>(platform::lazy::Symbol(kMath, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
  // Asked again, the same function.
  EXPECT_EQ(reinterpret_cast<Cos>(platform::lazy::Symbol(kMath, "cos")), cosine);
}

// A missing library or function ends the program as the dynamic loader would have, naming what
// is missing, instead of crashing on a null function later.
TEST(LazyLibraryDeathTest, WhatCannotBeHadEndsTheProgramNamingIt) {
  const Library partly{kPartlyMissingFiles}, missing{kMissingFiles};
  EXPECT_FALSE(platform::lazy::Available(partly));
  EXPECT_FALSE(platform::lazy::Available(missing));
  EXPECT_EXIT(platform::lazy::Symbol(partly, "cos"), ::testing::ExitedWithCode(127),
              "could not be loaded: libvl3-no-such-part.so.1");
  EXPECT_EXIT(platform::lazy::Symbol(missing, "cos"), ::testing::ExitedWithCode(127),
              "libvl3-no-such-library.so.7");
  EXPECT_EXIT(platform::lazy::Symbol(kMath, "vl3_no_such_function"),
              ::testing::ExitedWithCode(127), "vl3_no_such_function is missing from libm.so.6");
}

// The program starts without SDL and maps it at its first call. Run in a child of its own, since
// other tests of this program may have called SDL already.
TEST(LazyLibraryDeathTest, SdlIsMappedAtItsFirstCallOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(
      {
        if (Maps().find("libSDL2") != std::string::npos) std::_Exit(1);
        SDL_GetTicks();
        std::_Exit(Maps().find("libSDL2") != std::string::npos ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
