/*
 * Steps one of a player's guard choices left or right, stores it through the player guard setters
 * and mirrors the result into one panel record. Each change function reads the current value,
 * works out the next allowed one and, only if it differs, stores it, plays a sound and calls
 * RefreshGuardPanel. StepGuardPanel runs once per step to time the slides. There is one shared
 * record, so it holds the player refreshed last.
 */
#include "screens/guard_panel.h"

#include "audio/sound_front_end.h"
#include "battle/state/player_guards.h"
#include "save/save_record_accessors.h"
#include "screens/pre_battle_screen.h"

namespace {

GuardPanelRecord g_guard;

constexpr int kTeams = 4, kTypes = 5, kColours = 7;

// The next value from `current` in the direction asked that `offered` accepts; `current`
// when none does.
template <typename Offered>
int NextOffered(int current, int count, bool right, Offered offered) {
  // Counting from 1 to count - 1 tries each other value once. The added count keeps leftward steps
  // from going negative: 0 stepped left among 4 gives (-1 + 4) % 4 = 3.
  for (int i = 1; i < count; ++i) {
    const int v = ((current + (right ? i : -i)) % count + count) % count;
    if (offered(v)) return v;
  }
  return current;
}

}  // namespace

bool IsGuardColourOffered(int colour) {
  switch (colour) {
    case 4: return IsKingdomOpen(3) || IsKingdomOpen(7);
    case 5: return IsKingdomOpen(4);
    case 6: return IsKingdomOpen(5) || IsKingdomOpen(6);
    default: return colour >= 0 && colour < 4;
  }
}

bool CycleGuardTeam(int player, bool right) {
  const int current = GetPlayerGuardTeam(player);
  const int other = player == 1 ? 0 : 1;
  const bool twoPlayers = GetPreBattleControl().twoPlayers != 0;
  const int next = NextOffered(current, kTeams, right,
                               [&](int t) { return !twoPlayers || t != GetPlayerGuardTeam(other); });
  if (next == current) return false;
  SetPlayerGuardTeamPreview(player, next);
  PlaySystemSound(3);
  RefreshGuardPanel(player);
  return true;
}

bool StepGuardCount(int player, bool right) {
  const int current = GetPlayerGuardCount(player);
  int next = right ? current + 1 : current - 1;
  // The count stops at both ends instead of wrapping, and the team size itself is a valid count.
  if (next < 0 || next > GetBodyguardTeamSize(GetPlayerGuardTeam(player))) next = current;
  if (next == current) return false;
  SetPlayerGuardCount(player, next);
  PlaySystemSound(0);
  RefreshGuardPanel(player);
  return true;
}

bool CycleGuardType(int player, bool right) {
  const int team = GetPlayerGuardTeam(player);
  const int current = GetPlayerGuardType(player);
  const int next = NextOffered(current, kTypes, right, [&](int t) { return HasBodyguardTeamExp(team, t); });
  if (next == current) return false;
  SetPlayerGuardType(player, next);
  PlaySystemSound(0);
  RefreshGuardPanel(player);
  return true;
}

bool CycleGuardColour(int player, bool right) {
  const int current = GetPlayerGuardColour(player);
  const int next = NextOffered(current, kColours, right, IsGuardColourOffered);
  if (next == current) return false;
  SetPlayerGuardColour(player, next);
  PlaySystemSound(0);
  RefreshGuardPanel(player);
  return true;
}

void RefreshGuardPanel(int player) {
  GuardPanelRecord& r = g_guard;
  // A shown panel keeps its row cursor and only rereads values. Any other state, sliding out
  // included, restarts the slide from 0.
  if (r.state != 1) {
    r.state = 0;
    r.slideCounter = 0;
    r.rowCursor = 4;
  }
  r.team = GetPlayerGuardTeam(player);
  r.count = GetPlayerGuardCount(player);
  r.type = GetPlayerGuardType(player);
  r.colour = GetPlayerGuardColour(player);
}

void InitGuardPanel() { g_guard = GuardPanelRecord{}; }

void StepGuardPanel() {
  GuardPanelRecord& r = g_guard;
  if (r.state == 6) return;
  ++r.blinkCounter;
  // The counter moves only while sliding; its 16th step ends state 0 in 1 and state 2 in 6.
  if ((r.state == 0 || r.state == 2) && ++r.slideCounter >= 16) {
    r.state = r.state == 0 ? 1 : 6;
    r.slideCounter = 0;
  }
}

GuardPanelRecord& GetGuardPanelRecord() { return g_guard; }
