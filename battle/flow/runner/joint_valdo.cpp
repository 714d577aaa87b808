#include "battle/flow/runner/joint_valdo.h"

#include "battle/combat/hits/projectiles.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_table.h"
#include "battle/units/player_control.h"

namespace {

constexpr std::uint32_t kJointAttackEnds = 0x430000;

void Shake(int character) {
  CallUnlessTapped("SetPlayerForceFeedback", character,
                   [character] { SetPlayerForceFeedback(character, 60, 1, 40, 255); });
}

}  // namespace

bool UpdateJointValdoAttack(int c) {
  if (c != kJointAttackTick) return false;
  const int first = GetPlayerCharacter(0);
  const int partner = GetJointValdoPartner();
  CharacterRecord* a = first == kNoPlayerCharacter ? nullptr : GetCharacterRecord(first);
  CharacterRecord* b = partner == kNoPlayerCharacter ? nullptr : GetCharacterRecord(partner);
  if (a && b) {
    const Vec4 origin{(a->centre.x + b->centre.x) / 2, (a->centre.y + b->centre.y) / 2,
                      (a->centre.z + b->centre.z) / 2, (a->centre.w + b->centre.w) / 2};
    const float still[3] = {0, 0, 0};
    const int side = GetCharacterSide(first);
    CallUnlessTapped("FireProjectileOfKind", kJointBlastProjectile, side,
                     [&origin, &still, first, side] {
                       FireProjectileOfKind(origin, still, first, kJointBlastProjectile, side);
                     });
    QueueCharacterMotion(a->frame, kJointBlastMotion, first);
    QueueCharacterMotion(b->frame, kJointBlastMotion, partner);
  }
  if (first != kNoPlayerCharacter) Shake(first);
  if (partner != kNoPlayerCharacter && partner == GetPlayerCharacter(1)) Shake(partner);
  g_BattleFlagsClearNext |= kJointAttackEnds;
  return true;
}
