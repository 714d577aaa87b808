// The sample's story and free battles played from the keyboard on a headless application, as a
// player plays them: a byte stream says when he waits, walks, turns and strikes and how many
// ticks each frame takes (a slow machine takes several). Every tick the soak checks what must
// hold whatever the player does: every living fighter is stepped, the brains' lists are whole,
// each fighter's drawing follows its character, a swing answers the attack key, and the
// battle ends with its banner. The fuzz target, the soak tests and the README's battle words
// all play through here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace soak {

// A battle the story or free mode leads to: its stage and mode kind (4 story, 5 free), and for
// a story stage the campaign step that offers it.
struct SoakStage {
  int stage = 0;
  int modeKind = 4;
  int kingdom = 0;
  int chapter = 0;
  int node = 0;
};

// Every stage a campaign's chapters offer (the story's), in the order the sample numbers their
// battles ("Stage 1" first), then the free battles the README names.
const std::vector<SoakStage>& SoakStages();
// The sample's name of a stage ("Stage 16").
std::string SoakStageName(int stage);

// How one battle went.
struct BattleReport {
  SoakStage stage;
  int ticks = 0;    // battle ticks run (all kinds)
  int frames = 0;   // frames drawn
  int elapsed = 0;  // the battle's clock at its end
  std::uint32_t endFlags = 0;
  bool ended = false;       // the battle left its loop by its own end (not the soak's cap)
  bool bannerHeld = false;  // the battle-end banner held its picture
  bool won = false;         // a stage clear
  int felled = 0;           // enemy fighters the player felled (his K.O. count)
  int officersFelled = 0;   // enemy officers he felled
  int before = 0;           // battles the stream played before this one (demos, other modes)
  std::string failure;      // the first check that broke, with its tick; empty when all held
  std::string log;          // what the player did and what fell, a line each
};

// How a newcomer times the README's battle words (in the battle's ticks, 60 a second): Up held
// about a second, ten strikes a tenth of a second apart, then rounds of a quarter second's walk
// and ten strikes; how long he looks at the field first, and the ticks each frame takes.
struct ReadmeTiming {
  int firstWalk = 60;
  int stepWalk = 15;
  int strikes = 10;
  int period = 6;
  int openingWait = 0;
  int ticksPerFrame = 1;
  int officer = 0;         // the officer he plays
  int watchAfterFall = 0;  // ticks he stands and looks at the field after each enemy he fells
};

// Once per process: the sample installation written into a folder of its own and the game's
// application started on it headless. Errors are told by `Ready`.
class SoakWorld {
 public:
  // `battleOnly`: the sample's battle files alone (see WriteSampleBattleInstallation), which
  // are written in a fraction of the time.
  explicit SoakWorld(bool battleOnly = false);
  ~SoakWorld();
  SoakWorld(const SoakWorld&) = delete;
  SoakWorld& operator=(const SoakWorld&) = delete;
  bool Ready() const;
  const std::string& Error() const;
  // The folder the sample is written into, removed with the world.
  const std::string& Folder() const;

  // What a stream may cost: at most `maxTicks` ticks are run (a battle still going then is left
  // by the quit key and not counted as ended); each frame takes at least `minTicksPerFrame`
  // ticks (a slower machine draws fewer frames); `before` lets the stream play the battles it
  // asks for before its own (attract demos, a versus or challenge battle).
  struct Limits {
    int maxTicks = 1 << 20;
    int minTicksPerFrame = 1;
    bool before = true;
  };
  // One battle from the stream (see battle_soak.cpp for its layout).
  BattleReport PlayStream(const std::uint8_t* data, std::size_t size, const Limits& limits);

  // Tests of the checks themselves: from tick `from` of the next battles the soak breaks one step
  // of the tick, as a fault of the game would.
  enum class Fault { kNone, kPosesStop, kBrainsStop, kCommandsBlocked };
  void InjectFault(Fault fault, int from);

  // One battle on `stage` played by the README's words.
  BattleReport PlayReadme(const SoakStage& stage, const ReadmeTiming& timing = {});

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace soak
