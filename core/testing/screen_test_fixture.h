// The tests of screens: the tests' application (state device, headless input and sound, manual
// clock, stand-in calls recorded) with a screen harness on it.
#pragma once
#include <memory>

#include "app/game_app_fixture.h"
#include "core/testing/screen_harness.h"

namespace screen_testing {

class ScreenTest : public app_testing::GameAppTest {
 protected:
  void TearDown() override {
    harness.reset();
    GameAppTest::TearDown();
  }
  // Creates the application and puts the harness on it; pads the test adds before come in.
  void StartScreens() {
    Start();
    harness = std::make_unique<ScreenHarness>(app.get());
  }

  std::unique_ptr<ScreenHarness> harness;
};

}  // namespace screen_testing
