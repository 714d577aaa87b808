// A fighter's model aura: the effect takes the colour of his unit's army group and his model.
#include "battle/units/action_visuals.h"

#include <gtest/gtest.h>

#include "battle/state/army_groups.h"
#include "battle/state/battle_flags.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/units_battle_state.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_spawners.h"

namespace catalogue_testing {
namespace {

const Vec4& kP = kAnchorPoint;

class CharacterAura : public AnchoredCatalogueTest {};

TEST_F(CharacterAura, ReadsTheGroupColourAndModelId) {
  // Fighter 7 of side 1's unit 3, in army group 2 of colour 1, with model 23.
  const std::uint32_t savedFlags = g_BattleFlags;
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  ResetUnitsBattleState();
  GetUnitRecord(1, 3)->group = 2;
  SetBrainUnit(GetCharacterBrain(7), GetUnitRecord(1, 3));
  GetArmyGroup(1, 2)->colour = 1;
  GetCharacterRecord(7)->modelId = 23;
  SpawnCharacterModelAura(anchor, kP, 7);
  ResetUnitsBattleState();
  g_BattleFlags = savedFlags;
  const auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->work[kEmitterWordKind].i, 1);
  EXPECT_EQ(emitters[0]->work[kEmitterWordModel].i, 23);
}

}  // namespace
}  // namespace catalogue_testing
