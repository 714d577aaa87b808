// What a character's current frame sets off: action voices, sound effects, footsteps and ground
// impacts, and the voices and sound effects of a character in general.
#include "battle/units/character_events.h"

#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "core/byte_fields.h"
#include "core/random_numbers.h"
#include "effects/catalogue/action_effects.h"
#include "effects/catalogue/ground_impacts.h"
#include "render/model_roster.h"

namespace {

// Both ends belong to the range: rows 290 and 297 have no voice either, and their steps use ids 34
// and 35 whatever the ground.
constexpr int kFirstEngineRow = 290, kLastEngineRow = 297;
constexpr float kImpactSize = 40.0f;
constexpr int kSkeletonPointLeft = 8, kSkeletonPointRight = 9;
// Step sound offset by ground attribute. Attributes 14 and 15 are not in the game's table; they
// take attribute 0's step.
constexpr int kStepByGround[16] = {2, 4, 6, 8, 0, 10, 16, 2, 2, 2, 8, 8, 12, 14, 2, 2};
// The generic voice of action voice n for officers without an own voice bank.
constexpr int kGenericVoice[11] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};

// Goes by the unit type row alone and returns -1 for a row neither player has. Player 0 is tested
// first, so a row shared by both counts as his.
int PlayerOfRow(int row) {
  if (row == GetPlayerUnitTypeRow(0)) return 0;
  return row == GetPlayerUnitTypeRow(1) ? 1 : -1;
}

bool IsEngineRow(int row) { return row >= kFirstEngineRow && row <= kLastEngineRow; }

// Spawns nothing when no position can be had for the skeleton point.
void Impact(int i, const CharacterRecord& c, int point, int heavy) {
  Vec4 at;
  if (GetUnitBonePosition(point, i, &at))
    SpawnGroundImpactEffect(at, kImpactSize, c.lightLevel, c.groundAttribute, heavy);
}

// The player picks the bank, the ground and foot pick the id. Player 1 on ground 6 with step 0
// plays 0 + 16 on bank 14; a soldier on ground 13 with step 1 plays 1 + 14 = 15 on bank 5.
void StepSound(const CharacterRecord& c, int step) {
  const int player = PlayerOfRow(c.unitTypeRow);
  const int bank = player == 0 ? 4 : player == 1 ? 14 : 5;
  int id;
  if (IsEngineRow(c.unitTypeRow)) {
    id = c.unitTypeRow == 295 || c.unitTypeRow == 297 ? 35 : 34;
  } else {
    // The range check keeps the index inside the 16 entries; other values step as on ground 0.
    const int ground = c.groundAttribute >= 0 && c.groundAttribute < 16 ? c.groundAttribute : 0;
    id = step + kStepByGround[ground];
  }
  const Vec4 at = c.centre;
  if (bank == 14)
    PlayBankSoundAt(&at, bank, id, 0, 0);
  else
    PlaySoundJitteredAt(bank, id, &at);
}

}  // namespace

// The player test comes before the row and voice set tests, so a player's voice is chosen by his
// bank alone. For voice sets from 50 up, n is mapped through the generic table: voice 5 becomes 6,
// and an n outside 0..10 stays silent.
void PlayCharacterVoice(int i, int n) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const int player = PlayerOfRow(c->unitTypeRow);
  if (player >= 0) {
    PlayBankSoundAt(nullptr, player == 0 ? 10 : 15, n, 0, 0);
    return;
  }
  if (IsEngineRow(c->unitTypeRow)) return;
  const int voiceSet = GetUnitTypeVoiceSet(c->unitTypeRow);
  const Vec4 at = c->centre;
  if (voiceSet < 50)
    PlayOfficerVoiceAt(voiceSet, n, &at);
  else if (n >= 0 && n < 11)  // the generic table holds action voices 0..10 only
    PlayOfficerVoiceVariantAt(voiceSet, kGenericVoice[n], &at);
}

void PlayCharacterSe(int i, int id) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const int player = PlayerOfRow(c->unitTypeRow);
  const Vec4 at = c->centre;
  PlaySoundRandomPitchAt(player == 0 ? 2 : player == 1 ? 13 : 3, id, &at);
}

void StartValdoChargeSound(int p, const Vec4* at) { PlayBankSoundAt(at, p == 1 ? 13 : 2, 28, 0, 0); }
void PlayValdoFullSound(int p, const Vec4* at) { PlayBankSoundAt(at, p == 1 ? 13 : 2, 29, 0, 0); }

// Expects the frame to be already advanced for this step, because most events fire when it equals
// a given value. Calling it twice on the same frame repeats them.
void PlayCharacterFrameEvents(int i) {
  const CharacterRecord* found = GetCharacterRecord(i);
  if (!found || !(g_BattleFlags & BATTLE_STAGE_RUNNING) || !found->viewBits ||
      IsCharacterSpecialModel(i) || !found->actionEntry)
    return;
  CharacterRecord& c = *GetCharacterRecord(i);
  const float frame = c.frame;
  // A motion started at frame 0 stands exactly at its speed after one advance, for example at 1
  // with speed 1.
  const bool firstAdvanced = frame == c.speed;
  // Both tests are needed: SetCharacterMotion gives basic actions the first row of the command
  // table, so a row alone does not mean a command action.
  if (c.action >= kFirstCommandAction && c.commandRow) {
    if (frame == c.commandRow[23]) {
      const int k = c.commandRow[22];
      if (k >= 2) {
        PlayCharacterVoice(i, k);
      } else {
        // GameRand() / 8192 gives 0..3, so with k = 1 the results are 1, 2, 0, 1: voice k comes up
        // half the time, silence (2) a quarter.
        const int v = (k + GameRand() / 8192) % 3;
        c.voiceVariant = static_cast<std::uint8_t>(v);
        if (v != 2) PlayCharacterVoice(i, v);
      }
    }
    if ((CharacterRowFlags(c) & 0x1) && firstAdvanced) PlayCharacterSe(i, 21);
  }
  const int soundFrame = ReadLe16(c.actionEntry + 12);
  // The whole part is compared, so a fractional frame such as 3.5 still sets off a sound due at 3.
  if (std::trunc(frame) == static_cast<float>(soundFrame))
    PlayCharacterSe(i, ReadLe16(c.actionEntry + 10));

  switch (c.action) {
    case 5: {
      // Foot kinds 0, 1 and 2 put the second step at frame 18, 21 or 24; kinds from 3 up have
      // neither impact nor step sound.
      const int foot = GetModelKindRow(c.modelId).byte6;
      if (foot >= 3) break;
      int point = -1, step = 0;
      if (frame == 1.0f) {
        point = kSkeletonPointRight;
      } else if (frame == static_cast<float>(18 + 3 * foot)) {
        point = kSkeletonPointLeft;
        step = 1;
      }
      if (point < 0) break;
      Impact(i, c, point, 0);
      StepSound(c, step);
      break;
    }
    case 7: case 8: case 9: case 10:
      if (frame == 1.0f) StepSound(c, 0);
      else if (frame == 21.0f) StepSound(c, 1);
      break;
    case 14: case 15: case 168:
      if (!firstAdvanced) break;
      Impact(i, c, kSkeletonPointRight, 0);
      Impact(i, c, kSkeletonPointLeft, 0);
      StepSound(c, 1);
      break;
    case 111:
      if (firstAdvanced) {
        Mat4 world;
        const Vec4 feet{c.root.translation[0], c.root.translation[1], c.root.translation[2], 1};
        const Vec4 angles{c.root.rotation[0], c.root.rotation[1], c.root.rotation[2], 0};
        BuildScaleRotateTranslateMatrix(&world, {1, 1, 1, 1}, angles, feet);
        // The point is given in the model's own axes and turned with the root, so the effect keeps
        // its place relative to the body at any yaw.
        SpawnAction111Effect(Vec4Transform({0, -120, -64, 1}, world));
      }
      break;
    case 165:
      // With a sound frame of 10 this covers frames 10 to 29. The random number is drawn last, so
      // frames outside the window leave the random sequence untouched.
      if (frame >= soundFrame && frame < soundFrame + 20 && GameRand() < 4096) {
        Impact(i, c, kSkeletonPointRight, 1);
        Impact(i, c, kSkeletonPointLeft, 1);
      }
      break;
    default:
      break;
  }
}
