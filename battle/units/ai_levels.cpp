/*
 * Turns a fighter's AI level into decisions by picking one table row and, for the random ones,
 * setting it against a fresh draw from the game's shared generator. The choosers return the first
 * entry whose bound lies above the draw. Being in a player's guard unit under order 1 shifts the
 * action bounds and the chance. Reaction delay and contact distance also depend on unit type
 * behaviour. Each draw advances the generator, so adding or dropping one changes what later
 * callers get.
 */
#include "battle/units/ai_levels.h"

#include <algorithm>
#include <iterator>

#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/guard_orders.h"
#include "core/random_numbers.h"

namespace {

// Action and variant hold cumulative percent bounds, so an entry's share is its bound minus the
// one before it. Level 8's {37, 42, 42, 44} gives action 0 about 37%, action 1 5%, action 2
// nothing, action 3 2% and action 4 the remaining 56%.
struct AiLevelRow {
  int action[4];
  int delayBase;
  int chance;
  int variant[3];
  int value;
};

constexpr AiLevelRow kAiLevelTable[kAiLevels] = {
    {{4, 4, 4, 4}, 100, 0, {16, 20, 20}, 1},       {{6, 6, 6, 6}, 95, 0, {20, 25, 25}, 1},
    {{8, 8, 8, 8}, 90, 0, {24, 30, 30}, 1},        {{10, 10, 10, 10}, 85, 0, {28, 35, 35}, 2},
    {{12, 12, 12, 12}, 80, 0, {32, 40, 40}, 2},    {{18, 18, 18, 18}, 75, 0, {36, 45, 45}, 2},
    {{25, 25, 25, 25}, 70, 5, {40, 50, 50}, 2},    {{30, 30, 30, 30}, 65, 5, {44, 55, 55}, 3},
    {{37, 42, 42, 44}, 60, 5, {48, 60, 60}, 3},    {{40, 48, 48, 52}, 55, 5, {52, 65, 65}, 3},
    {{40, 50, 50, 56}, 0, 5, {55, 70, 72}, 3},     {{42, 54, 54, 62}, 0, 10, {57, 74, 78}, 3},
    {{44, 58, 58, 68}, 0, 20, {59, 78, 84}, 3},    {{46, 61, 61, 73}, 0, 30, {61, 82, 90}, 3},
    {{48, 64, 64, 84}, 0, 40, {63, 86, 96}, 4},    {{50, 67, 72, 94}, 0, 60, {50, 85, 100}, 4},
    {{51, 69, 77, 100}, 0, 70, {50, 80, 100}, 5},  {{50, 67, 76, 100}, 0, 80, {50, 75, 100}, 5},
    {{50, 65, 75, 100}, 0, 90, {50, 73, 100}, 6},  {{50, 63, 73, 100}, 0, 100, {50, 70, 100}, 6},
};

constexpr float kModelRadius[kModelRadiusCount] = {
    260, 360, 260, 330, 190, 190, 220, 180, 300, 180, 185, 270, 440, 210,
    220, 220, 220, 220, 220, 275, 270, 270, 300, 185, 300, 270, 275, 240,
    300, 190, 190, 280, 220, 270, 240, 200, 160, 180, 180, 190, 240, 260,
    260, 320, 0,   0,   180, 230, 210, 220, 220, 220, 230, 280, 0,   0};

struct EngineSize {
  int row;
  float size;
};
constexpr EngineSize kEngineSizes[] = {{290, 461}, {291, 532}, {292, 360}, {293, 403},
                                       {294, 318}, {295, 180}, {296, 360}, {297, 212}};

constexpr std::uint32_t kStatusForcesLastAction = 0x2800;

const AiLevelRow& Row(const CharacterBrain* brain) {
  return kAiLevelTable[std::clamp(GetBrainLevel(brain), 0, kAiLevels - 1)];
}

// Multiplying before dividing keeps the precision: a draw of 16384 gives 50 and 32767 gives 99, so
// a bound of 100 is met by every draw.
int PercentDraw() { return GameRand() * 100 / 32768; }

// A fighter of a player's bodyguard unit while that player's order is 1 (keep close).
bool IsCloseGuard(const CharacterBrain* brain) {
  const int p = GetGuardUnitPlayer(GetBrainUnit(brain));
  return p >= 0 && GetPlayerGuardOrders(p) == 1;
}

int Behaviour(const CharacterBrain* brain) { return GetUnitTypeBehaviour(GetBrainUnitType(brain)); }

}  // namespace

float GetModelRadius(int modelId) {
  return modelId >= 0 && modelId < kModelRadiusCount ? kModelRadius[modelId] : 0.0f;
}

int ChooseAiAction(const CharacterBrain* brain) {
  if (const CharacterBrain* target = GetBrainTarget(brain)) {
    const CharacterRecord* c = GetCharacterRecord(GetBrainCharacterIndex(target));
    if (c && (c->status & kStatusForcesLastAction)) return 4;
  }
  int a[4];
  std::copy(std::begin(Row(brain).action), std::end(Row(brain).action), a);
  // The bonus can lift the first bound above the later ones. At level 0 they become {24, 9, 6, 6},
  // so draws under 24 give action 0 and the rest give 4.
  if (IsCloseGuard(brain)) {
    a[0] += 20;
    a[1] += 5;
    a[2] += 2;
    a[3] += 2;
  }
  const int p = PercentDraw();
  for (int i = 0; i < 4; ++i)
    if (p < a[i]) return i;
  return 4;
}

int GetAiReactionDelay(const CharacterBrain* brain) {
  const int kind = Behaviour(brain);
  const int base = Row(brain).delayBase;
  if (kind > 13) return 0;
  if (kind == 3 || kind == 4 || kind == 12 || kind == 13) return (120 + GameRand() * 15 / 8192) / 8;
  // The random part is 0..59, giving 52..59 at level 0 and 15..22 from level 10 up, where the base
  // is 0.
  if (kind == 11) return (3 * base + GameRand() * 15 / 8192 + 120) / 8;
  // The random part is 0..39, giving 12..17 at level 0 and 0..4 from level 10 up.
  return (base + GameRand() * 5 / 4096) / 8;
}

bool RollAiLevelChance(const CharacterBrain* brain) {
  // The result may go below zero, which no draw passes, but the draw is still taken.
  const int chance = Row(brain).chance - (IsCloseGuard(brain) ? 20 : 0);
  return PercentDraw() < chance;
}

int ChooseAiVariant(const CharacterBrain* brain) {
  const AiLevelRow& r = Row(brain);
  const int p = PercentDraw();
  if (p < r.variant[0]) return 0;
  if (p < r.variant[1]) return 1;
  return p >= r.variant[2] ? 3 : 2;
}

int GetAiLevelValue(const CharacterBrain* brain) { return Row(brain).value; }

float GetContactDistance(const CharacterBrain* brain) {
  float reach = 20.0f;
  if (const CharacterBrain* target = GetBrainTarget(brain)) {
    const int row = GetBrainUnitType(target);
    const int kind = GetUnitTypeBehaviour(row);
    if (kind == 8 || kind == 9) reach = 150.0f;
    // A listed row replaces the 150 set by behaviour, so this must run after it.
    for (const EngineSize& e : kEngineSizes)
      if (e.row == row) reach = e.size;
  }
  return reach + GetModelRadius(GetUnitTypeModelId(GetBrainUnitType(brain)));
}
