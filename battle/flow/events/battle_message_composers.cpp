// The composers (message code -> display codes) and the display handlers (display code ->
// what the player sees and what changes), the two halves of g_BattleMessageHandlers.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/state/data_text_format.h"
#include "battle/state/unit_types.h"
#include "battle/units/unit_ai.h"
#include "core/random_numbers.h"

namespace {

const BattleMessageWorld& W() { return GetBattleMessageWorld(); }

// With a 15-bit random number this gives a percentage from 0 to 99: 16384 * 100 / 32768 is 50.
// Roll() < 50 is therefore an even chance, and Roll() <= 24 is one in four.
int Roll() { return GameRand() * 100 / 32768; }
int Pick(int a, int b) { return GameRand() * 2 / 32768 ? b : a; }
// Byte 0 is the lowest byte and holds the message kind, so the composers read their arguments from
// bytes 1 to 3.
int Byte(std::uint32_t code, int n) { return static_cast<int>((code >> (8 * n)) & 0xFF); }

// --- the display codes a composer writes
void Emit(std::uint32_t code) { AppendDisplayCode(code); }
void Situation(int t, int sA, int uA, int sB = kNoSide, int uB = kNoUnit) {
  Emit(DisplayCode(0, sA, sB, t, uA, uB));
}
void ArmyText(int t, int s) { Emit(DisplayCode(1, s, kNoSide, t, 0, kNoUnit)); }
// n counts fifties because it has to fit in one byte: 1050 knock-outs travel as 21, and Show2
// multiplies that back to 1050.
void Count(int t, int s, int u, int n) { Emit(DisplayBytes(2, s, t, u, n)); }
void Guard(int t, int g, int m) { Emit(DisplayBytes(3, 0, t, g, m)); }
void Weapon(int t, int s, int u) { Emit(DisplayCode(4, s, kNoSide, t, u, kNoUnit)); }
void Line(int t, int u, int a = kNoUnit) { Emit(DisplayCode(5, 0, 0, t, u, a)); }
void GuardLine(int t, int g, int m) { Emit(DisplayBytes(6, 0, t, g, m)); }
void AllyLine(int t, int u, int a) { Emit(DisplayCode(7, 0, 0, t, u, a)); }
void EnemyLine(int t, int u, int a) { Emit(DisplayCode(8, 1, 0, t, u, a)); }
void Generic(int s, int u) { Emit(DisplayCode(9, s, kNoSide, 0, u, kNoUnit)); }
void Event(int e, int p, int s, int u) { Emit(DisplayBytes(10, p, e, s, u)); }
void EndFlag(int b) { Emit(DisplayBytes(11, 0, b, 0, 0)); }
void Alert(int s, int u) { Emit(DisplayBytes(12, s, u, 0, 0)); }
void WideCell(int x, int z) { Emit(DisplayBytes(13, 0, x, z, 0)); }
void Cell(int x, int z) { Emit(DisplayBytes(14, 0, x, z, 0)); }
// The signed change is split into a low and a high byte, which Show15 joins again. A change of
// -100 is 0xFF9C, so it travels as 0x9C and then 0xFF.
void Morale(int s, int u, int d) { Emit(DisplayBytes(15, s, u, d & 0xFF, (d >> 8) & 0xFF)); }
void Reinforce(int s, int u) { Emit(DisplayBytes(16, s, u, 0, 0)); }
// The Alert has to come first: it sets the log speaker, and without one Log drops the entry for
// the Situation that follows. The composers below rely on the same order.
void Heartened(int s, int c) {
  Alert(s, c);
  Morale(s, c, 50);
  Situation(s == 0 ? 9 : 19, s, c);
}

bool Playing(int side, int u) {
  return W().inPlay(side, u) && W().groupOnField(side, W().groupOf(side, u));
}
bool IsPlayerUnit(int u) { return W().playerOfUnit(0, u) < 2; }
int F0() { return W().firstOfficer(0); }
// The result is the running count of display codes, so a composer that rejects its message returns
// 0 before its first Emit.
int Done() { return GetDisplayCodeCount(); }
// Heartened triples for the commanders of the groups engaging unit u of side (the other
// side's), skipping group skip.
void HeartenEngaging(int side, int u, int skip) {
  // A side has ten groups, so ten slots are enough. The min keeps the loop inside the array if the
  // query reports more.
  int groups[10];
  const int n = std::min(W().engagingGroups(side, u, groups), 10);
  const int other = side ^ 1;
  for (int k = 0; k < n; ++k)
    if (groups[k] != skip) Heartened(other, W().groupCommander(other, groups[k]));
}
// Warned: a chance, side 0 has a first officer and the victor felled more than 3 officers.
bool Warn(int b) { return Roll() < 50 && F0() != kNoUnit && W().officersDefeatedBy(0, b) > 3; }
// In free battles a playable officer's fall first speaks to player 1 and drops the warning.
bool FreeBattleLine(int c, bool warn) {
  // This line is emitted before the caller's Alert because speaking clears the log speaker.
  // Emitted between the Alert and the Situation, it would keep that text out of the log.
  if (W().modeKind() == 5 && W().unitTypeRow(0, c) < kPlayableOfficers) {
    AllyLine(13, c, W().playerUnit(0));
    return false;
  }
  return warn;
}

// --- composers: each returns the display codes written
int Compose0(std::uint32_t code) {
  EndFlag(Byte(code, 1) ? 1 : 0);
  return Done();
}
// Picks one voice to comment on player p's low life. A guard member answers if one was found and
// either nobody else could speak or a roll falls under 50. Otherwise the first officer speaks, or
// failing that the commander of another group. With no guard (m is 8), no first officer and no
// second group, nothing is emitted and the result is 0.
int Compose1(std::uint32_t code) {
  const int p = Byte(code, 1);
  const int m = W().pickGuardMember(p);
  const int c = W().playerUnit(p);
  const int d = W().groupOf(0, c);
  // A result equal to d means that there is no other group, which is why e is compared with d
  // before its commander is used.
  const int e = W().otherGroupBeyondFirst(0, d);
  const int f = e != d ? W().groupCommander(0, e) : kNoUnit;
  const int o = F0() == c ? kNoUnit : F0();
  const bool answers = !(m == 8 || ((o != kNoUnit || e == d) && Roll() >= 50));
  if (answers)
    GuardLine(Pick(3, 4), W().playerGuardUnit(p), m);
  else if (o != kNoUnit)
    Line(15, o, c);
  else if (e != d)
    Line(8, f, c);
  return Done();
}
int Compose2(std::uint32_t code) {
  const int v = Byte(code, 1), d = Byte(code, 2);
  Line(9, v);
  const int row = W().unitTypeRow(1, d);
  // The message ends with the spoken line unless the fallen unit is an army commander or has a row
  // up to 41. It also ends there for a row with flag B, one already beaten in a duel, or the
  // rival. Past this point a stage event is requested and a growth level may drop.
  if ((!W().isArmyCommander(1, d) && row > 41) || W().officerFlagB(row) ||
      W().beatenInDuel(row) || d == W().rivalSlot())
    return Done();
  Event(W().stageKeyOfficer(row) ? 1 : 2, 0, 1, d);
  if (row < kPlayableOfficers) {
    const int p = W().playerOfUnit(0, v);
    if (p < 2) {
      // Below level 8 the chance is 100, and since Roll() stops at 99 the level is sure to drop by
      // one. From level 8 up it drops half the time.
      const int chance = W().growthLevel(p, row) < 8 ? 100 : 50;
      if (Roll() < chance) W().addGrowthLevel(p, row, -1);
    }
  }
  return Done();
}
int Compose3(std::uint32_t code) {
  const int vs = Byte(code, 1) & 1, o = Byte(code, 2), d = Byte(code, 3);
  int x = 0, z = 0;
  // The fallen placement is located by its start position in cells of 5000 units. That is why
  // WideCell is used here and not Alert, which would ask for a unit's current position.
  W().placementCell(vs ^ 1, d, &x, &z);
  WideCell(x, z);
  Situation(vs == 0 ? 8 : 18, vs, o);
  return Done();
}
int Compose4(std::uint32_t code) {
  const int c = Byte(code, 1), b = Byte(code, 2);
  // The code has waited in the message ring, so c's group may have left the field since it was
  // posted. The message is then dropped before it changes morale or shows text.
  if (!W().groupOnField(0, W().groupOf(0, c))) return 0;
  const bool warn = FreeBattleLine(c, Warn(b));
  Alert(0, c);
  Morale(1, b, 100);
  Morale(0, c, -100);
  Situation(15, 0, c, 1, b);
  if (warn) Line(14, F0());
  return Done();
}
int Compose5(std::uint32_t code) {
  const int b = Byte(code, 1), c = Byte(code, 2);
  if (!W().groupOnField(1, W().groupOf(1, c))) return 0;
  int d = W().groupOf(0, b);
  bool cheer = false;
  if (Roll() < 50) {
    const int own = d;
    d = W().otherGroup(0, own);
    cheer = d != own;
  }
  Alert(1, c);
  Morale(1, c, -100);
  Situation(5, 0, b, 1, c);
  if (cheer) {
    const int h = W().groupCommander(0, d);
    Morale(0, h, 50);
    Line(16, h);
  }
  return Done();
}
int Compose6(std::uint32_t code) {
  const int c = Byte(code, 1), b = Byte(code, 2);
  // No victor is known, as when DoPostLeaderFallenMessage posts the code. The 100 morale for the
  // victor, the text naming both units and the warning are left out, but the groups engaging c are
  // still heartened.
  if (b == kNoUnit) {
    Alert(0, c);
    Morale(0, c, -100);
    Situation(7, 0, c);
    HeartenEngaging(0, c, -1);
    return Done();
  }
  const bool warn = FreeBattleLine(c, Warn(b));
  Alert(0, c);
  Morale(1, b, 100);
  Morale(0, c, -100);
  Situation(15, 0, c, 1, b);
  Situation(7, 0, c);
  // The victor's group is skipped because it has already gained 100 morale above. The other
  // engaging groups gain 50 through Heartened.
  HeartenEngaging(0, c, W().groupOf(1, b));
  if (warn) Line(14, F0());
  return Done();
}
// Mirrors Compose6 for side 1, but the victor comes first in the code and the fallen unit second.
// A side 0 commander may cheer where Compose6 may give a warning. No engaging group is skipped,
// since b's group gets no separate morale gain for the victory.
int Compose7(std::uint32_t code) {
  const int b = Byte(code, 1), c = Byte(code, 2);
  if (b == kNoUnit) {
    Alert(1, c);
    Morale(1, c, -100);
    Situation(17, 1, c);
    HeartenEngaging(1, c, -1);
    return Done();
  }
  int f = W().groupOf(0, b);
  bool cheer = false;
  if (Roll() < 50) {
    const int own = f;
    f = W().otherGroup(0, own);
    cheer = f != own;
  }
  Alert(1, c);
  Morale(1, c, -100);
  Situation(5, 0, b, 1, c);
  Situation(17, 1, c);
  HeartenEngaging(1, c, -1);
  if (cheer) {
    const int h = W().groupCommander(0, f);
    Morale(0, h, 50);
    Line(16, h);
  }
  return Done();
}
int Compose8(std::uint32_t code) {
  const int u = Byte(code, 1);
  Alert(0, u);
  Situation(3, 0, u);
  if (!W().officerFlagB(W().unitTypeRow(0, u))) Event(2, 0, 0, u);
  return Done();
}
int Compose9(std::uint32_t code) {
  const int p = Byte(code, 1), m = Byte(code, 2);
  const int g = W().playerGuardUnit(p);
  Guard(4, g, m);
  if (Roll() <= 24) GuardLine(GameRand() * 3 / 32768, g, m);
  return Done();
}
// Bytes 2 and 3 hold the count as DoPostKoMilestoneMessage split it, low byte first, so it can
// reach 65535.
int KoCount(std::uint32_t code) { return static_cast<int>((code >> 16) & 0xFFFF); }
int Compose10(std::uint32_t code) {
  const int b = Byte(code, 1), n = KoCount(code);
  if (W().modeKind() == 6 || !Playing(0, b)) return 0;
  Alert(0, b);
  Count(14, 0, b, n / 50);
  if (W().modeKind() == 7) return Done();
  const int c = W().groupOf(0, b);
  const int d = W().otherGroupBeyondFirst(0, c);
  const int e = W().groupCommander(0, d);
  const int f0 = F0();
  // g chooses who speaks: 0 nobody, 1 the first officer, 2 the commander of another group. If the
  // first officer is missing, is b itself or belongs to a player, choice 2 is the one left, and it
  // needs a second group. Otherwise the first officer speaks a quarter of the time, or whenever
  // there is no second group.
  int g;
  if (f0 == kNoUnit || f0 == b || IsPlayerUnit(f0))
    g = d == c ? 0 : 2;
  else
    g = d == c || Roll() < 25 ? 1 : 2;
  if (g == 1) Line(Pick(12, 13), f0, b);
  if (g == 2) Line(W().voiceSet(0, b) < W().voiceSet(0, e) ? 17 : 18, e, b);
  if (Roll() <= 24) {
    Morale(0, kWholeSide, 100);
    ArmyText(11, 0);
  }
  return Done();
}
int Compose11(std::uint32_t code) {
  const int c = Byte(code, 1), n = KoCount(code);
  if (!Playing(1, c)) return 0;
  Alert(1, c);
  Count(24, 1, c, n / 50);
  // Milestones come in steps of 50, so this line is given at 100 and 200 but not at 50 or 150.
  if (n % 100 == 0 && F0() != kNoUnit) Line(14, F0());
  if (Roll() <= 49) {
    Morale(1, kWholeSide, 50);
    ArmyText(21, 1);
  }
  return Done();
}
// Used for the full thousands. Outside challenge battles the whole side is sure to gain 899
// morale, where Compose10 gives 100 a quarter of the time. The first officer speaks in 30 percent
// of the cases where one other than b exists and is no player's unit; otherwise b speaks.
int Compose12(std::uint32_t code) {
  const int b = Byte(code, 1), n = KoCount(code);
  if (W().modeKind() == 6 || !Playing(0, b)) return 0;
  Alert(0, b);
  Count(14, 0, b, n / 50);
  if (W().modeKind() == 7) return Done();
  const int f0 = F0();
  if (f0 != kNoUnit && f0 != b && !IsPlayerUnit(f0) && Roll() < 30)
    Line(10, f0);
  else
    Line(11, b);
  Morale(0, kWholeSide, 899);
  ArmyText(11, 0);
  return Done();
}
int Compose13(std::uint32_t code) {
  const int c = Byte(code, 1), n = KoCount(code);
  if (!Playing(1, c)) return 0;
  Alert(1, c);
  Count(24, 1, c, n / 50);
  if (F0() != kNoUnit) Line(14, F0());
  Morale(1, kWholeSide, 899);
  ArmyText(21, 1);
  return Done();
}
int Compose14(std::uint32_t code) {
  const int b = Byte(code, 1);
  if (!Playing(0, b) || W().aiState(0, b) != kUnitEngage) return 0;
  const int g = W().groupOf(0, b);
  int line = -1;
  if (!(W().groupFlags(0, g) & 0x10) && W().memberCount(0, b) <= 2) {
    line = Pick(6, 7);
    W().setGroupFlags(0, g, 0x10);
  } else if (Roll() <= 24) {
    line = Pick(4, 5);
  }
  Alert(0, b);
  Situation(b == F0() ? 2 : 1, 0, b);
  if (line >= 0) Line(line, b);
  return Done();
}
int Compose15(std::uint32_t code) {
  const int s = Byte(code, 1) & 1, g = Byte(code, 2);
  const bool r = Byte(code, 3) != 0;
  // Group 10 stands for the whole army, so the text names the army and no unit is alerted. Side 1
  // texts sit ten above those of side 0: 11 and 12 become 21 and 22, and below, 9 and 10 become 19
  // and 20.
  if (g == 10) {
    ArmyText(s == 0 ? (r ? 11 : 12) : (r ? 21 : 22), s);
    return Done();
  }
  if (!W().groupOnField(s, g)) return 0;
  const int c = W().groupCommander(s, g);
  Alert(s, c);
  Situation(s == 0 ? (r ? 9 : 10) : (r ? 19 : 20), s, c);
  return Done();
}
int Compose16(std::uint32_t code) {
  // Both group numbers share byte 1, four bits each: 0x37 is group 3 of side 0 against group 7 of
  // side 1.
  const int g0 = Byte(code, 1) >> 4, g1 = Byte(code, 1) & 0xF;
  if (!W().groupOnField(0, g0) || !W().groupOnField(1, g1)) return 0;
  Cell(Byte(code, 2), Byte(code, 3));
  const int c0 = W().groupCommander(0, g0);
  Situation(0, 0, c0, 1, W().groupCommander(1, g1));
  if (W().engagedSide0Groups(g1) == 1) {
    // Each morale is cut to whole hundreds before the subtraction. 500 against 399 gives 5 - 3 = 2
    // and a line, while 599 against 400 gives 5 - 4 = 1 and none. The comparison is skipped when
    // several groups face g1, because it covers a single pair.
    const int diff = W().groupMorale(0, g0) / 100 - W().groupMorale(1, g1) / 100;
    if (diff >= 2) Line(Pick(2, 3), c0);
    if (diff <= -2) Line(Pick(0, 1), c0);
  }
  return Done();
}
// k is the occasion, and comparing the voice sets of the player's unit and b selects the pair of
// texts. Occasion 0 also adds 100 to the player's score. That happens while composing, so the
// score counts even if dialogue is muted and the line is not shown.
int Compose17(std::uint32_t code) {
  const int p = Byte(code, 1), b = Byte(code, 2), k = Byte(code, 3);
  if (!Playing(0, b)) return 0;
  const int c = W().playerUnit(p);
  const bool below = W().voiceSet(0, c) < W().voiceSet(0, b);
  int text = 0;
  if (k == 0) {
    W().addScoreTerm(p, 100);
    text = b == F0() ? 4 : below ? Pick(0, 1) : Pick(2, 3);
  } else if (k == 1) {
    text = below ? Pick(9, 10) : Pick(11, 12);
  } else if (k == 2) {
    text = below ? Pick(5, 6) : Pick(7, 8);
  }
  AllyLine(text, b, c);
  return Done();
}
bool InCommanderSet(int row) {
  static constexpr int kRows[] = {0,  2,  3,  4,  5,  6,  7,  8,  9,  19, 20, 21, 22, 25, 26,
                                  28, 29, 30, 31, 33, 34, 36, 37, 38, 40, 41};
  return std::find(std::begin(kRows), std::end(kRows), row) != std::end(kRows);
}
int Compose18(std::uint32_t code) {
  const int p = Byte(code, 1), a = Byte(code, 2), k = Byte(code, 3);
  if (W().modeKind() == 6 || !W().inPlay(1, a)) return 0;
  // Versus battles have already left above, so this exempts challenge battles from the group test:
  // there it is enough that the unit is in play.
  if (W().modeKind() != 7 && !W().groupOnField(1, W().groupOf(1, a))) return 0;
  int text = 0;
  switch (k) {
    case 0: text = 1; break;
    case 1: text = 2; break;
    case 2: text = Roll() >= 50 ? 7 : 6; break;
    case 3: text = 5; break;
    case 4: text = Pick(3, 4); break;
    case 6: {
      // Rank 9 or more gives text 13 for an army commander in the set, and 13 or 11 evenly for one
      // outside it. At rank 8 or less those two get 8 and 10. A unit that commands no army gets 9
      // or 12 above rank 8, and 8 otherwise.
      const int r = W().officerMeritRank(W().playerOfficerId(p));
      if (W().isArmyCommander(1, a)) {
        const bool special = InCommanderSet(W().unitTypeRow(1, a));
        if (r > 8)
          text = special || Roll() >= 50 ? 13 : 11;
        else
          text = special ? 8 : 10;
      } else {
        text = r > 8 ? Pick(9, 12) : 8;
      }
      break;
    }
    default: break;
  }
  EnemyLine(text, a, W().playerUnit(p));
  return Done();
}
// Both tables have the duel outcome k, capped at 2, as their row. Merit selects the morale column
// and the growth level selects the percentage column. With k = 1, merit 20000 and growth level 9,
// the side's morale changes by -20 and the growth level drops 20 percent of the time.
int Compose19(std::uint32_t code) {
  static constexpr int kMorale[3][4] = {{20, 40, 60, 80}, {-40, -20, 20, 40}, {-80, -60, -40, -20}};
  static constexpr int kGrowth[3][3] = {{20, 50, 100}, {0, 20, 50}, {0, 10, 20}};
  const int p = Byte(code, 1), u = Byte(code, 2), k = std::min(Byte(code, 3), 2);
  // As an unsigned number a negative merit becomes very large, so it falls into column 0 together
  // with merits above 59999.
  const std::uint32_t merit = static_cast<std::uint32_t>(W().officerMerit(W().playerOfficerId(p)));
  const int m = merit > 59999 ? 0 : merit >= 18000 ? 1 : merit >= 6000 ? 2 : 3;
  const int delta = kMorale[k][m];
  const int o = ClampOfficerIdForTables(W().unitTypeRow(1, u));
  if (o != 46) {
    const int l = W().growthLevel(p, o);
    const int bucket = l > 11 ? 0 : l >= 8 ? 1 : 2;
    if (Roll() < kGrowth[k][bucket]) W().addGrowthLevel(p, o, -1);
  }
  Situation(25 + k, 0, W().playerUnit(p));
  Morale(0, kWholeSide, delta);
  if (k != 0) ArmyText(delta < 0 ? 12 : 11, 0);
  return Done();
}
int Compose20(std::uint32_t) {
  const int u = W().volunteerSlot();
  // Reinforce goes first because it moves the unit near the player and activates its group. The
  // Alert after it then reads the new position for the radar and the log.
  Reinforce(0, u);
  Alert(0, u);
  Situation(28, 0, u);
  Generic(0, u);
  return Done();
}
int Compose21(std::uint32_t) {
  const int u = W().rivalSlot();
  Reinforce(1, u);
  Alert(1, u);
  Situation(29, kNoSide, kNoUnit);
  EnemyLine(4, u, W().playerUnit(0));
  return Done();
}
int Compose22(std::uint32_t code) {
  const int p = Byte(code, 1);
  Alert(0, W().playerUnit(p));
  Weapon(30, W().playerSide(p), W().playerUnit(p));
  return Done();
}
int Compose23(std::uint32_t code) {
  const int p = Byte(code, 1), u = Byte(code, 2);
  if (!Playing(1, u) || !W().deployed(1, u)) return 0;
  // The duel is armed while composing, not when the event below is displayed. The checks above are
  // repeated at this point because the unit may have left play while the code was queued.
  W().armDuel(p, u);
  OrScenarioStateBits(kStateWindowOpen);
  Event(0, p, 1, u);
  return Done();
}

// Which composers run in versus (6) and challenge (7) battles.
enum Modes { kNone, kNotVersus, kAll };
// Indexed by message kind in step with kComposers, so a new kind needs an entry at the same place
// in both. Kinds 10, 12 and 18 run in challenge but not versus battles; kinds 1, 9 and 19 to 23
// run in both.
constexpr Modes kComposerModes[kComposerKinds] = {
    kNone, kAll,  kNone,      kNone,      kNone, kNone, kNone,      kNone,
    kNone, kAll,  kNotVersus, kNone,      kNotVersus, kNone, kNone, kNone,
    kNone, kNone, kNotVersus, kAll,       kAll,  kAll,  kAll,       kAll};
constexpr BattleMessageHandler kComposers[kComposerKinds] = {
    Compose0,  Compose1,  Compose2,  Compose3,  Compose4,  Compose5,  Compose6,  Compose7,
    Compose8,  Compose9,  Compose10, Compose11, Compose12, Compose13, Compose14, Compose15,
    Compose16, Compose17, Compose18, Compose19, Compose20, Compose21, Compose22, Compose23};
// A handler receives nothing but the code, so K fixes the kind at compile time and gives each kind
// its own gate in front of kComposers[K]. A blocked message returns 0 with nothing emitted.
template <int K>
int Composer(std::uint32_t code) {
  const int mode = W().modeKind();
  if ((mode == 6 || mode == 7) && kComposerModes[K] == kNone) return 0;
  if (mode == 6 && kComposerModes[K] == kNotVersus) return 0;
  return kComposers[K](code);
}

// --- display handlers
char* Buffer() { return GetScenarioMessageBuffer(); }
void Format(const char* format, const DataTextArg* args, std::size_t n) {
  FormatDataText(Buffer(), kBattleMessageTextBytes, format, args, n);
}
void Show() {
  W().showText(Buffer(), GetScenarioWindowKind());
  OrScenarioStateBits(kStateWindowOpen);
  PlayScenarioChime();
}
// Texts are compared modulo 32, so a text and the one 32 above it are treated alike: 4 and 36 are
// both kept out of the log.
void Log(int t, int sA, int uA, int sB, int uB) {
  if (!HasBattleLogSpeaker()) return;
  switch (t % 32) {
    case 4: case 7: case 17: case 25: case 26: case 27: case 31: return;
    default: AddBattleLogEntry(0, t, sA, uA, sB, uB);
  }
}
// The text number fills bits 10 to 15 and the two sides fill bits 6 to 7 and 8 to 9. Text and side
// B overlap byte 1, so handlers for codes built by DisplayBytes read Byte(c, 1) and take just side
// A from these fields.
int Text(std::uint32_t c) { return static_cast<int>((c >> 10) & 0x3F); }
int SideA(std::uint32_t c) { return static_cast<int>((c >> 6) & 3); }
int SideB(std::uint32_t c) { return static_cast<int>((c >> 8) & 3); }
const char* Name(int side, int unit) {
  const char* n = side < 2 ? W().leaderName(side, unit) : nullptr;
  return n ? n : "";
}
// A dialogue line spoken by (side, unit) with name as its argument; the voiced-message step
// opens the window.
void Speak(const char* line, int side, int unit, const char* name) {
  const DataTextArg arg = TextArg(name);
  Format(line, &arg, 1);
  SetScenarioSpeaker(W().leaderWeapon(side, unit));
  OrScenarioStateBits(kStateVoicePending);
  PrepareVoiceMessage(GetScenarioVoiceId());
  // With the speaker cleared, later texts of the same message are shown but not logged until
  // another alert or cell code sets one. In Compose12 this keeps the ArmyText after the spoken
  // line out of the log.
  ClearBattleLogSpeaker();
}
int Voice(int side, int unit) { return unit == kNoUnit ? kNoAddressee : W().voiceSet(side, unit); }

int Show0(std::uint32_t c) {
  char format[kBattleMessageTextBytes];
  GetSituationText(format, Text(c), false);
  DataTextArg args[2];
  // Names are packed from the front, so when side A is absent side B's name becomes the first
  // argument. With neither side the text is formatted without names.
  std::size_t n = 0;
  if (SideA(c) < 2) args[n++] = TextArg(Name(SideA(c), Byte(c, 2)));
  if (SideB(c) < 2) args[n++] = TextArg(Name(SideB(c), Byte(c, 3)));
  Format(format, args, n);
  Show();
  Log(Text(c), SideA(c), Byte(c, 2), SideB(c), Byte(c, 3));
  return 0;
}
int Show1(std::uint32_t c) {
  char format[kBattleMessageTextBytes];
  GetSituationText(format, Text(c), false);
  const char* army = W().armyName(SideA(c) & 1);
  const DataTextArg arg = TextArg(army);
  Format(format, &arg, 1);
  Show();
  Log(Text(c), SideA(c), Byte(c, 2), kNoSide, kNoUnit);
  return 0;
}
int Show2(std::uint32_t c) {
  char format[kBattleMessageTextBytes];
  const int t = Byte(c, 1), s = SideA(c), u = Byte(c, 2), n = Byte(c, 3);
  GetSituationText(format, t, false);
  const DataTextArg args[2] = {TextArg(Name(s, u)), NumberArg(n * 50L)};
  Format(format, args, 2);
  Show();
  // The second unit's place in the log entry carries the count in fifties, with kNoSide showing
  // that it is not a unit.
  Log(t, s, u, kNoSide, n);
  return 0;
}
int Show3(std::uint32_t c) {
  char format[kBattleMessageTextBytes];
  GetSituationText(format, Byte(c, 1), false);
  const DataTextArg arg = TextArg(W().guardMemberName(Byte(c, 2), Byte(c, 3)));
  Format(format, &arg, 1);
  Show();
  ClearBattleLogSpeaker();
  return 0;
}
int Show4(std::uint32_t c) {
  char format[kBattleMessageTextBytes];
  const int s = SideA(c), u = Byte(c, 2);
  GetSituationText(format, Text(c), false);
  const DataTextArg args[2] = {TextArg(Name(s, u)), TextArg(W().weaponName(s & 1, u))};
  Format(format, args, 2);
  Show();
  Log(Text(c), s, u, SideB(c), Byte(c, 3));
  ClearBattleLogSpeaker();
  return 0;
}
int Show5(std::uint32_t c) {
  // When muted, the handler leaves the log speaker as it was, so texts that follow can still be
  // logged.
  if (IsDialogueMuted()) return 0;
  char line[kBattleMessageTextBytes] = "";
  const int u = Byte(c, 2);
  GetOfficerLine(line, W().voiceSet(0, u), Text(c), Voice(0, Byte(c, 3)));
  Speak(line, 0, u, Name(0, u));
  return 0;
}
int Show6(std::uint32_t c) {
  if (IsDialogueMuted()) return 0;
  char line[kBattleMessageTextBytes] = "";
  const int g = Byte(c, 2);
  const int owner = W().guardOwner(g);
  // A guard unit without an owning player falls back to side 0, which gives the lookups below a
  // usable side.
  const int side = owner < 2 ? W().playerSide(owner) & 1 : 0;
  GetBodyguardLine(line, W().voiceSet(side, g) == 52 ? 1 : 0, Byte(c, 1));
  Speak(line, side, g, W().guardMemberName(g, Byte(c, 3)));
  return 0;
}
int Show7(std::uint32_t c) {
  if (IsDialogueMuted()) return 0;
  char line[kBattleMessageTextBytes] = "";
  const int u = Byte(c, 2);
  GetAllyLineToPlayer(line, W().voiceSet(0, u), Text(c), Voice(0, Byte(c, 3)));
  // An empty line is dropped, because Speak would mark a voice as pending and clear the log
  // speaker with nothing to say.
  if (line[0]) Speak(line, 0, u, Name(0, u));
  return 0;
}
int Show8(std::uint32_t c) {
  if (IsDialogueMuted()) return 0;
  char line[kBattleMessageTextBytes] = "";
  const int u = Byte(c, 2);
  GetEnemyLine(line, W().voiceSet(1, u), Text(c), Voice(0, Byte(c, 3)));
  Speak(line, 1, u, Name(1, u));
  return 0;
}
int Show9(std::uint32_t c) {
  if (IsDialogueMuted()) return 0;
  char line[kBattleMessageTextBytes] = "";
  const int s = SideA(c) & 1, u = Byte(c, 2);
  GetGenericLine(line, W().voiceSet(s, u));
  Speak(line, s, u, Name(s, u));
  return 0;
}
int Show10(std::uint32_t c) {
  const int p = SideA(c) & 1, s = Byte(c, 2) & 1, u = Byte(c, 3);
  const int pu = W().playerUnit(p), ps = W().playerSide(p);
  int x = 0, z = 0;
  W().unitCoarseCell(s, u, &x, &z);
  // The position of each byte is its meaning: event, the player's unit and its mount kind, then
  // the target's side, unit, mount kind and coarse cell.
  const std::uint8_t request[8] = {
      static_cast<std::uint8_t>(Byte(c, 1)), static_cast<std::uint8_t>(pu),
      static_cast<std::uint8_t>(W().mountKind(ps, pu)), static_cast<std::uint8_t>(s),
      static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(W().mountKind(s, u)),
      static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z)};
  W().requestStageEvent(request, 1);
  return 0;
}
int Show11(std::uint32_t c) {
  W().setEndFlagBit(Byte(c, 1));
  return 0;
}
int Show12(std::uint32_t c) {
  const int s = SideA(c) & 1, u = Byte(c, 1);
  float at[2] = {0, 0};
  W().unitPosition(s, u, at);
  W().addRadarAlert(at[0], at[1]);
  int x = 0, z = 0;
  W().unitCoarseCell(s, u, &x, &z);
  SetBattleLogSpeaker(x, z);
  return 0;
}
int Show13(std::uint32_t c) {
  const int x = Byte(c, 1), z = Byte(c, 2);
  // The alert is placed at the middle of a cell 5000 units wide. Cell 2 gives 2 * 5000 + 2500 =
  // 12500, and the log gets 2 * 5 + 2 = 12, the cell of 1000 units that contains that point.
  W().addRadarAlert(x * 5000.0f + 2500.0f, z * 5000.0f + 2500.0f);
  SetBattleLogSpeaker(x * 5 + 2, z * 5 + 2);
  return 0;
}
int Show14(std::uint32_t c) {
  const int x = Byte(c, 1), z = Byte(c, 2);
  W().addRadarAlert(x * 1000.0f + 500.0f, z * 1000.0f + 500.0f);
  SetBattleLogSpeaker(x, z);
  return 0;
}
int Show15(std::uint32_t c) {
  const int s = SideA(c) & 1, u = Byte(c, 1);
  // The cast to 16 bits restores the sign: 0xFF9C becomes -100 again, where the mask alone would
  // give 65436.
  const int d = static_cast<std::int16_t>((c >> 16) & 0xFFFF);
  if (u == kWholeSide) {
    for (int g = 0; g < 10; ++g)
      if (W().groupOnField(s, g)) W().addGroupMorale(s, g, d);
    return 0;
  }
  const int g = W().groupOf(s, u);
  if (W().groupOnField(s, g)) W().addGroupMorale(s, g, d);
  return 0;
}
int Show16(std::uint32_t c) {
  const int s = SideA(c) & 1, u = Byte(c, 1);
  W().placeNearPlayer(s, u);
  W().activateGroup(s, W().groupOf(s, u));
  // Difficulty 0, 1 and 2 give power levels 2, 1 and 0, and the clamp keeps higher difficulties at
  // 0.
  if (s == 1) W().setPowerLevel(s, u, std::clamp(2 - W().difficulty(), 0, 2));
  return 0;
}

// Fills the shared handler table during static initialization, with display kind k stored at
// kComposerKinds + k. The order in both lists must match the kind numbers, and an entry missing at
// the end would be left as a null pointer.
[[maybe_unused]] const bool g_handlersSet = [] {
  BattleMessageHandler* h = g_BattleMessageHandlers;
  const BattleMessageHandler composers[kComposerKinds] = {
      Composer<0>,  Composer<1>,  Composer<2>,  Composer<3>,  Composer<4>,  Composer<5>,
      Composer<6>,  Composer<7>,  Composer<8>,  Composer<9>,  Composer<10>, Composer<11>,
      Composer<12>, Composer<13>, Composer<14>, Composer<15>, Composer<16>, Composer<17>,
      Composer<18>, Composer<19>, Composer<20>, Composer<21>, Composer<22>, Composer<23>};
  const BattleMessageHandler shows[kDisplayKinds] = {
      Show0, Show1, Show2,  Show3,  Show4,  Show5,  Show6,  Show7, Show8,
      Show9, Show10, Show11, Show12, Show13, Show14, Show15, Show16};
  std::copy(std::begin(composers), std::end(composers), h);
  std::copy(std::begin(shows), std::end(shows), h + kComposerKinds);
  return true;
}();

}  // namespace
