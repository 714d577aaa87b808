// What every tick of a battle must keep, checked as it runs: the brains' lists are whole and
// step every fighter on the field, each fighter's motion goes on, his drawing stands where he
// does through the model slot he owns, the event scene's cast table serves its scene only, and
// the battle never waits on a fade for long. The soak's tests check every battle so; a player
// turns the checks on with VL3_BATTLE_CHECKS=1, and the first that breaks is said once on the
// error output with the battle's clock.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "battle/state/character_table.h"

class BattleChecks {
 public:
  // A new battle: nothing seen yet.
  void Reset();
  // Around each tick, with the battle flags it began with, and before each frame is drawn.
  void BeforeTick();
  void AfterTick(std::uint32_t flagsBefore);
  void BeforeRender();
  // The first check that broke ("" while all hold), with the tick it broke on.
  const std::string& Failure() const { return failure_; }

 private:
  struct Seen {
    bool used = false;
    float frame = 0, hold = 0;
    int action = -1;
    float at[3] = {};
  };
  void Fail(const std::string& what);
  void CheckBrainLists();
  void CheckFightersListed();
  void CheckStepped();
  void CheckDrawing();

  std::array<Seen, kFighterCount> before_{};
  std::array<int, kFighterCount> still_{};
  std::array<int, kFighterCount> drawnAway_{};
  int ticks_ = 0;
  int fadeWaited_ = 0;
  std::string failure_;
};

// The program's own checks, on when VL3_BATTLE_CHECKS=1 is in its environment (or a test turns
// them on); the battle loop runs them.
bool BattleChecksOn();
void SetBattleChecksOn(bool on);
BattleChecks& ProgramBattleChecks();
