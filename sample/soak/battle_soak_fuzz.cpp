// libFuzzer target: a battle of the sample played from a stream of the player's moves (the
// soak's stream: the stage, the officer, how slow the machine is, how long he looks at the field,
// then what he does), every tick's checks as its assertions. A battle is cut at kLimits' ticks,
// so that one input stays within the fuzzer's time for it; the checks hold on every tick before.
// The sample is written with its battle files alone: the rest is for the menus and screens, and
// takes long to draw in this build. Its flags (battle_soak_fuzz.options) give an input the time
// a battle takes here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sample/soak/battle_soak.h"

namespace {

// Drawing costs most in this build: frames of at least four ticks leave the time to the battle.
// The battles a stream asks for before its own (demos, a versus or challenge battle) would take
// minutes of it here: the soak's tests play those.
constexpr soak::SoakWorld::Limits kLimits{2400, 4, false};

std::string g_folder;

soak::SoakWorld& World() {
  // It lives as long as the process; only its folder goes at the end.
  static auto* world = new soak::SoakWorld(true);
  if (g_folder.empty()) {
    g_folder = world->Folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
  }
  if (!world->Ready()) {
    std::fprintf(stderr, "the soak's world did not start: %s\n", world->Error().c_str());
    std::abort();
  }
  return *world;
}

}  // namespace

// fontconfig, which the application's text drawing starts, keeps its cache to the process's end;
// the leak check at exit is told so, and looks at everything else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  World();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const soak::BattleReport report = World().PlayStream(data, size, kLimits);
  if (!report.failure.empty()) {
    std::fprintf(stderr, "%s (stage %d, mode %d): %s\n%s",
                 soak::SoakStageName(report.stage.stage).c_str(), report.stage.stage,
                 report.stage.modeKind, report.failure.c_str(), report.log.c_str());
    std::abort();
  }
  return 0;
}
