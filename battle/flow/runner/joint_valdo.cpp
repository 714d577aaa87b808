/*
 * Runs two per-tick steps of the joint Valdo, each returning true on the tick it ends. The first
 * watches the other player's pad while the invitation is open and, on an accepted press, sends
 * that character into the Valdo; the second acts on a single tick, when it fires the shared blast.
 * Neither keeps state between calls: the tick count comes from the caller, and results go into the
 * character records, g_BattleRunnerCalls and g_BattleFlagsClearNext.
 */
#include "battle/flow/runner/joint_valdo.h"

#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/pad_control.h"
#include "battle/units/player_control.h"

namespace {

constexpr int kValdoAction = 169, kValdoFinishAction = 173;
// Power-up 2 running keeps a partner from joining.
constexpr std::uint32_t kStatusPowerUp2 = kStatusBuff0 << 2;

CharacterRecord* PlayerCharacterRecord(int character) {
  return character == kNoPlayerCharacter ? nullptr : GetCharacterRecord(character);
}

bool InValdo(const CharacterRecord* c) {
  return c && (c->action == kValdoAction || c->action == kValdoFinishAction);
}

bool CanJoin(const CharacterRecord& c) {
  if (!(c.pad.commandWord & kCommandValdo) || (c.status & kStatusPowerUp2)) return false;
  switch (c.action) {
    case 76:
    case 77:
    case 90:
    case 91:
      return false;
    default:
      return true;
  }
}

// True lets a caller end and return in one expression: with c > kJointInviteTicks &&
// CloseInvite(), tick 125 gives false and leaves the word alone, tick 126 marks the invitation for
// clearing.
bool CloseInvite() {
  g_BattleFlagsClearNext |= BATTLE_JOINT_VALDO_INVITE;
  return true;
}

void Shake(int character) { g_BattleRunnerCalls.setPlayerForceFeedback(character, 60, 1, 40, 255); }

}  // namespace

bool UpdateJointValdoInvite(int c) {
  // With both characters in a Valdo this still picks player 2, whom the InValdo test below then
  // refuses.
  const int partnerPlayer = InValdo(PlayerCharacterRecord(GetPlayerCharacter(0))) ? 1 : 0;
  PlayerControl& control = g_PlayerControls[partnerPlayer];
  const int partner = control.character;
  CharacterRecord* joining = control.active ? PlayerCharacterRecord(partner) : nullptr;
  CharacterRecord* inviter = PlayerCharacterRecord(GetPlayerCharacter(1 - partnerPlayer));
  // Nobody to answer (a single player): the window has nothing to wait for.
  if (!joining || !inviter) return CloseInvite();
  // CanJoin tests the command word, so the pad has to be read first.
  ReadPadControl(&joining->pad, control.player, control.camera);
  // A partner in a Valdo of its own cannot join either; the window runs out as for a refusal.
  if (InValdo(joining) || !CanJoin(*joining)) return c > kJointInviteTicks && CloseInvite();
  g_BattleRunnerCalls.setCharacterMotion(2, kValdoAction, partner);
  g_BattleRunnerCalls.spawnGroundBlast(joining->centre);
  joining->target = inviter;
  inviter->target = joining;
  ResetCharacterModelSlots();
  return CloseInvite();
}

bool UpdateJointValdoAttack(int c) {
  // Equality, so the count has to land on this tick exactly; later ticks do nothing.
  if (c != kJointAttackTick) return false;
  const int first = GetPlayerCharacter(0);
  const int partner = GetJointValdoPartner();
  CharacterRecord* a = first == kNoPlayerCharacter ? nullptr : GetCharacterRecord(first);
  CharacterRecord* b = partner == kNoPlayerCharacter ? nullptr : GetCharacterRecord(partner);
  if (a && b) {
    // Averaging w as well keeps it at 1 when both centres hold 1.
    const Vec4 origin{(a->centre.x + b->centre.x) / 2, (a->centre.y + b->centre.y) / 2,
                      (a->centre.z + b->centre.z) / 2, (a->centre.w + b->centre.w) / 2};
    const float still[3] = {0, 0, 0};
    const int side = GetCharacterSide(first);
    g_BattleRunnerCalls.fireProjectileOfKind(origin, still, first, kJointBlastProjectile, side);
    QueueCharacterMotion(a->frame, kJointBlastMotion, first);
    QueueCharacterMotion(b->frame, kJointBlastMotion, partner);
  }
  if (first != kNoPlayerCharacter) Shake(first);
  // The comparison keeps a partner who is not player 2's character from shaking a pad.
  if (partner != kNoPlayerCharacter && partner == GetPlayerCharacter(1)) Shake(partner);
  g_BattleFlagsClearNext |= BATTLE_JOINT_VALDO | BATTLE_VALDO_FINISH_MASK;
  return true;
}
