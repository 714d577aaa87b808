// A sound system for the scenario tests: what the voice sequencer and the scenario program ask
// answers what the test set, and what they do is counted.
#pragma once
#include <cstdint>
#include <vector>

#include "battle/flow/hud/voice_messages.h"

namespace scenario_testing {

struct FakeSound {
  bool idle = true;
  std::uint32_t loadedSize = 100;
  bool bankPlaying = false;
  int streamStatus = 0;
  std::vector<int> requested;
  std::vector<int> volumes;
  int playedLoaded = 0, fallbacks = 0, stops = 0, ducks = 0, unducks = 0;
};

inline FakeSound& Fake() {
  static FakeSound fake;
  return fake;
}

inline const ScenarioSound kFakeSound = {
    [](int v) { Fake().requested.push_back(v); },
    [] { ++Fake().playedLoaded; },
    [] { return Fake().idle; },
    [] { return Fake().loadedSize; },
    [] { return Fake().bankPlaying; },
    [] { ++Fake().fallbacks; },
    [] { ++Fake().stops; },
    [] { ++Fake().ducks; },
    [] { ++Fake().unducks; },
    [] { return Fake().streamStatus; },
    [](int v) { Fake().volumes.push_back(v); },
};

// Installs the fake (fresh) for a test's life and puts the sound system back after.
class FakeSoundScope {
 public:
  FakeSoundScope() {
    Fake() = FakeSound{};
    SetScenarioSound(&kFakeSound);
    ResetStageMusic();
  }
  ~FakeSoundScope() {
    SetScenarioSound(nullptr);
    ResetStageMusic();
  }
  FakeSoundScope(const FakeSoundScope&) = delete;
  FakeSoundScope& operator=(const FakeSoundScope&) = delete;
};

}  // namespace scenario_testing
