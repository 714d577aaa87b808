// Field items: spawning, the per-tick update, pickup and its effects, and the suspend entries.
#include "battle/combat/hits/field_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/equipment_items.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_setup.h"
#include "battle/units/guard_orders.h"
#include "battle/units/player_control.h"
#include "core/byte_fields.h"
#include "effects/catalogue/smoke_puffs.h"
#include "render/battle_skeletons.h"

namespace {

// The four power-ups must stay consecutive and in order: ApplyFieldItem subtracts kPowerUp0 to get
// the buff number.
enum Effect {
  kHeal,
  kArrows,
  kAttackGrowth,
  kDefenceGrowth,
  kLifeGrowth,
  kValdoGrowth,
  kValdo,
  kOintment,
  kPowerUp0,
  kPowerUp1,
  kPowerUp2,
  kPowerUp3,
  kBox,
};

// Indexed by item kind. The value is life, arrows, stat points or ticks, depending on the effect.
// Kinds 5..8 and 9..12 are the two groups of four that AdjustDropItemForLevel moves within; the
// last row, 22, also serves the boxes 23..54.
constexpr FieldItemKind kKinds[23] = {
    {50, kHeal, -1},        {100, kHeal, -1},       {200, kHeal, -1},      {400, kHeal, -1},
    {10, kArrows, -1},      {1, kAttackGrowth, 5},  {2, kAttackGrowth, 5}, {4, kAttackGrowth, 5},
    {8, kAttackGrowth, 5},  {1, kDefenceGrowth, 9}, {2, kDefenceGrowth, 9}, {4, kDefenceGrowth, 9},
    {8, kDefenceGrowth, 9}, {10, kLifeGrowth, -1},  {10, kValdoGrowth, -1}, {400, kValdo, -1},
    {0, kOintment, -1},     {1800, kPowerUp0, -1},  {1800, kPowerUp1, -1}, {1800, kPowerUp2, -1},
    {600, kPowerUp3, -1},   {3600, kPowerUp3, -1},  {-1, kBox, -1},
};

constexpr float kPickupReach = 110;
constexpr std::uint32_t kBrainReleased = 0x4;
constexpr int kLongLivedEquipment = 24;  // worn: power-ups last a quarter longer
// One below kSavedForever, so that the largest 12-bit value can stand for an endless item.
constexpr int kMaxSavedLifetime = 0xFFE;
constexpr std::uint32_t kSavedForever = 0xFFF;

FieldItem g_FieldItems[kFieldItemSlots];

void PlayItemSound(const Vec4* position, int bank, int id) {
  if (position)
    PlaySoundAt(position, bank, id, 0, 0);
  else
    PlayBankSoundUnpositioned(bank, id);
}
FieldItemSoundPlayer g_ItemSound = PlayItemSound;

// Zeroing leaves row null, which marks the slot free. The other fields need values that zero would
// get wrong: 0 is a real item kind and can be a character index, and the spin needs a rotation to
// build on.
void ClearItem(FieldItem* item) {
  std::memset(item, 0, sizeof *item);
  item->transform = MatrixIdentity();
  item->position = {0, 0, 0, 1};
  item->holder = kFieldItemHolderNone;
  item->kind = kNoFieldItemKind;
}

void FreeItem(FieldItem* item) { ClearItem(item); }

// The player number 0 or 1, or -1 for a character no player controls; callers test it before they
// touch player records.
int PlayerOf(int character) {
  for (int p = 0; p < 2; ++p)
    if (GetPlayerCharacter(p) == character) return p;
  return -1;
}

float Distance(const Vec4& a, const Vec4& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Growth: the player's record first (it keeps its own caps), then the character by what the
// record took.
void Grow(int effect, int p, int character, int value) {
  switch (effect) {
    case kAttackGrowth:
      // The record's answer is the amount passed on, so if its cap lets in 3 of 8 points, the
      // character also rises by 3 at most.
      RaiseAttackWithFactors(character, AddPlayerAttackStat(p, value));
      break;
    case kDefenceGrowth:
      RaiseDefenceWithFactors(character, AddPlayerDefenceStat(p, value));
      break;
    case kLifeGrowth:
      RaiseLifeMax(character, AddPlayerLifeStat(p, value));
      break;
    case kValdoGrowth:
      RaiseValdoMax(character, AddPlayerValdoStat(p, value));
      break;
    default:
      break;
  }
}

}  // namespace

FieldItemSoundPlayer SetFieldItemSoundPlayer(FieldItemSoundPlayer player) {
  const FieldItemSoundPlayer old = g_ItemSound;
  g_ItemSound = player ? player : PlayItemSound;
  return old;
}

void InitFieldItems() {
  for (FieldItem& item : g_FieldItems) ClearItem(&item);
}

const FieldItem* GetFieldItem(int slot) {
  return slot >= 0 && slot < kFieldItemSlots ? &g_FieldItems[slot] : nullptr;
}

FieldItem* GetMutableFieldItem(int slot) {
  return slot >= 0 && slot < kFieldItemSlots ? &g_FieldItems[slot] : nullptr;
}

int CountFieldItems() {
  int n = 0;
  for (const FieldItem& item : g_FieldItems) n += item.row != nullptr;
  return n;
}

int SpawnFieldItem(int kind, const Vec4& position, int lifetime, int holder) {
  if (kind < 0 || kind >= kNoFieldItemKind) return 0;
  FieldItem* item = nullptr;
  for (FieldItem& f : g_FieldItems)
    if (!f.row) {
      item = &f;
      break;
    }
  // With all slots in use the new item is refused; none of the lying ones is replaced.
  if (!item) return 0;
  ClearItem(item);
  Vec4 at = position;
  // The 30 shifts only the point where the ground query starts; y is then replaced by the ground
  // height found, or by 0 in the menu's model view.
  at.y -= 30;
  at.y = g_MenuModelViewActive ? 0.0f : GetGroundHeight(at);
  at.w = 1;
  item->position = at;
  item->baseHeight = at.y;
  // Stored in 16 bits, where 0xFFFF means forever, so a timed item needs a smaller value.
  item->lifetime = static_cast<std::uint16_t>(lifetime);
  item->holder = holder;
  item->kind = static_cast<std::uint16_t>(kind);
  // Kinds from 42 up hold equipment items 19 and higher (42 - 23 = 19), which the random box draw
  // does not yield; these pulse red.
  item->colourKind = kind < 42 ? 2 : 1;
  item->row = &kKinds[std::min(kind, 22)];
  g_ItemSound(&item->position, 8, 35);
  return 1;
}

int AdjustDropItemForLevel(int kind, int combinedLevel) {
  // Kinds outside the two groups pass unchanged, which also keeps the table lookup below in range.
  if (kind < 5 || kind > 12) return kind;
  const int step = combinedLevel <= 2 ? -2 : combinedLevel <= 5 ? -1 : 0;
  const int first = kKinds[kind].groupFirst;
  // Kind 8 at level 1 becomes 6. Kind 5 would become 3 but is held at 5, so a weak attack item
  // never turns into another sort of item.
  return std::clamp(kind + step, first, first + 3);
}

int ChooseUnitDropItem(int character) {
  const CharacterBrain* b = GetCharacterBrain(character);
  const UnitRecord* unit = b ? GetBrainUnit(b) : nullptr;
  if (!unit) return kNoFieldItemKind;
  const int kind = GetPlacementAttackSet(unit->side, unit->index);
  // Checked before the level shift, so an out-of-range placement byte comes back as the plain
  // "none" value.
  if (kind >= kNoFieldItemKind) return kNoFieldItemKind;
  return AdjustDropItemForLevel(kind, GetCombinedBattleLevel());
}

int GetCarriedItemKind(int character) { return ChooseUnitDropItem(character); }

void DropItemAtCharacter(int character, int kind) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || kind == kNoFieldItemKind || (g_BattleFlags & BATTLE_END_PROCESSING)) return;
  SpawnFieldItem(kind, c->centre, 3600, kFieldItemHolderNone);
}

void GrantDuelRewardItem(int character, int kind) { DropItemAtCharacter(character, kind); }

void UpdateFieldItems() {
  for (FieldItem& item : g_FieldItems) {
    if (!item.row) continue;
    // A held item follows its holder and does not age, so its lifetime starts to run once it is
    // let go.
    if (item.holder != kFieldItemHolderNone) {
      const CharacterRecord* h = GetCharacterRecord(item.holder);
      if (h && h->selfIndex != kFreeCharacterSlot && TestUnitBrainFlag2(item.holder)) {
        item.position = h->centre;
        item.position.w = 1;
        item.baseHeight = GetGroundHeight(item.position);
        const CharacterBrain* b = GetCharacterBrain(item.holder);
        // Let go when the brain is released and the body no longer has a model. If the holder's
        // record is gone or the flag test fails, the branch below lets go at the last position.
        if (b && (GetBrainFlags(b) & kBrainReleased) && h->modelSlot == kNoModelSlot)
          item.holder = kFieldItemHolderNone;
      } else {
        item.holder = kFieldItemHolderNone;
      }
    } else if (item.lifetime != kFieldItemForever) {
      ++item.age;
      if (item.age >= item.lifetime) {
        FreeItem(&item);
        continue;
      }
    }
    // A triangle wave of 200 ticks: f climbs to 100 and falls back. Up is negative y, so the item
    // moves between 50 and 30 above the ground; at age 150, f is 50 and the height 40.
    int f = item.age % 200;
    if (f > 100) f = 200 - f;
    item.position.y = item.baseHeight - 50 + 0.2f * static_cast<float>(f);
    Mat4 spin = item.transform;
    // The translation is taken out before the turn and written back after it; otherwise the item
    // would swing around the world origin. The angle is one degree, a full turn in 360 ticks.
    spin.m[3][0] = spin.m[3][1] = spin.m[3][2] = 0;
    spin = MatrixMultiply(spin, MatrixRotationY(0.017453294f));
    spin.m[3][0] = item.position.x;
    spin.m[3][1] = item.position.y;
    spin.m[3][2] = item.position.z;
    item.transform = spin;
    const Vec4 ground{item.position.x, item.baseHeight, item.position.z, 1};
    if (item.age < 60)
      SpawnStreakColumnChance(ground);
    else
      SpawnRisingSmokeChance(ground);
  }
}

void ApplyFieldItem(int kind, int character) {
  CharacterRecord* c = GetCharacterRecord(character);
  // Box kinds are refused here, which keeps the index inside the 23 rows; PickUpFieldItems opens
  // those boxes itself.
  if (!c || kind < 0 || kind >= kFirstBoxKind) return;
  const FieldItemKind& row = kKinds[kind];
  const int p = PlayerOf(character);
  const bool demo = g_BattleFlags & BATTLE_DEMO;
  switch (row.effect) {
    case kHeal:
      // Life and valdo are passed in sixteenths of a point, so 50 becomes 800, while the guard
      // unit's heal takes the plain value.
      AddCharacterLife(character, row.value * 16, false);
      if (p >= 0) HealPlayerGuardUnit(p, row.value);
      break;
    case kArrows:
      if (p >= 0) SetPlayerArrows(p, std::min(99, GetPlayerArrows(p) + row.value));
      break;
    case kAttackGrowth:
    case kDefenceGrowth:
    case kLifeGrowth:
    case kValdoGrowth:
      // Growth changes the player's lasting record, so it is left out for other characters and
      // during a demo.
      if (p >= 0 && !demo) Grow(row.effect, p, character, row.value);
      break;
    case kValdo:
      AddCharacterValdo(character, row.value * 16);
      break;
    case kOintment:
      AddCharacterLife(character, 400 * 16, false);
      AddCharacterValdo(character, 400 * 16);
      if (p >= 0) HealPlayerGuardUnit(p, 400);
      break;
    case kPowerUp0:
    case kPowerUp1:
    case kPowerUp2:
    case kPowerUp3: {
      int ticks = row.value;
      // With the item worn, 1800 ticks become 1800 + 450 = 2250.
      if (c->itemEffectFlags & GetEquipmentItemFlag(kLongLivedEquipment)) ticks += ticks / 4;
      StartCharacterBuff(character, row.effect - kPowerUp0, ticks);
      break;
    }
    case kBox:
      OpenItemBox(-1, character);
      break;
    default:
      break;
  }
  // Reached for every kind accepted above, even if the effect itself did nothing, such as arrows
  // for a character without a player.
  AddWorldMarker(kind, character);
}

int PickUpFieldItems(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return 0;
  Vec4 point = c->centre;
  // A rider's own centre is up in the saddle, so the distance is measured from the mount's place
  // at its ground height. Without a mount record the rider's centre stays in use.
  if (c->mountLink != kNoMount) {
    if (const CharacterRecord* m = GetCharacterRecord(c->mountLink)) {
      point.x = m->centre.x;
      point.z = m->centre.z;
      point.y = m->groundHeight;
    }
  }
  int taken = 0;
  for (FieldItem& item : g_FieldItems) {
    if (!item.row || item.holder != kFieldItemHolderNone) continue;
    // Exactly 110 is out of reach, and so is a distance that is not a number, because the
    // comparison is negated.
    if (!(Distance(item.position, point) < kPickupReach)) continue;
    // Copied first, because FreeItem resets the kind to 55.
    const int kind = item.kind;
    FreeItem(&item);
    if (kind < kFirstBoxKind) {
      ApplyFieldItem(kind, character);
      if (kind == 20 && (g_BattleFlags & BATTLE_VERSUS_STAGE_91))
        SetScenarioVariable(0, PlayerOf(character) + 1);
    } else {
      // Kind 30, for example, opens a box of equipment item 7. The marker uses 22, the general box
      // kind.
      OpenItemBox(kind - kFirstBoxKind, character);
      AddWorldMarker(22, character);
    }
    // One sound per call, however many items are taken.
    if (taken++ == 0) g_ItemSound(nullptr, 8, 29);
  }
  return taken;
}

int GetFieldItemAlpha(const FieldItem& item) {
  if (item.lifetime == kFieldItemForever) return 128;
  const int left = item.lifetime - item.age;
  // Fades over the last 900 ticks: with 450 left the alpha is 64. A lifetime already passed gives
  // 0, not a negative value.
  return left < 900 ? std::max(0, left) * 128 / 900 : 128;
}

Vec4 GetFieldItemAmbient(const FieldItem& item) {
  // Rises and falls over 128 ticks: t runs 0..63 and back, so the brightness v goes from 32 to 158
  // and returns.
  int t = item.age & 127;
  if (t >= 64) t = 127 - t;
  const float v = static_cast<float>(2 * t + 32);
  switch (item.colourKind) {
    case 1:
      return {v, 0, 0, 0};
    case 0:
      return {0, 0, v, 0};
    default:
      return {153.6f, 153.6f, 153.6f, 0};
  }
}

// Each slot takes 16 bytes: three floats for the position, then a word with the kind in bits 0..7,
// the age in 8..19 and the lifetime in 20..31. A free slot is written as kind 55 with no times,
// which the restore skips.
void SaveFieldItemState(std::uint8_t* out) {
  for (int i = 0; i < kFieldItemSlots; ++i) {
    const FieldItem& item = g_FieldItems[i];
    std::uint8_t* e = out + 16 * i;
    Vec4 at = item.position;
    // The holder is not saved. A held item is stored at its holder's centre and comes back as one
    // lying on the ground.
    if (item.row && item.holder != kFieldItemHolderNone)
      if (const CharacterRecord* h = GetCharacterRecord(item.holder)) at = h->centre;
    std::memcpy(e, &at.x, 4);
    std::memcpy(e + 4, &at.y, 4);
    std::memcpy(e + 8, &at.z, 4);
    std::uint32_t word = item.kind & 0xFFu;
    if (item.row) {
      std::uint32_t age = item.age, life = item.lifetime;
      if (life == kFieldItemForever) {
        age = 0;
        life = kSavedForever;
      } else if (life > kMaxSavedLifetime) {
        // 12 bits cannot hold it: keep what is left, rather than a cut lifetime.
        life = static_cast<std::uint32_t>(std::clamp(static_cast<int>(life) - static_cast<int>(age),
                                                     1, kMaxSavedLifetime));
        age = 0;
      }
      word |= (age & 0xFFFu) << 8 | (life & 0xFFFu) << 20;
    }
    std::memcpy(e + 12, &word, 4);
  }
}

void RestoreFieldItems(const std::uint8_t* in) {
  InitFieldItems();
  for (int i = 0; i < kFieldItemSlots; ++i) {
    const std::uint8_t* e = in + 16 * i;
    const Vec4 at{ReadLeF32(e), ReadLeF32(e + 4), ReadLeF32(e + 8), 1};
    const std::uint32_t word = ReadLe32(e + 12);
    const int kind = static_cast<int>(word & 0xFFu);
    const int age = static_cast<int>((word >> 8) & 0xFFFu);
    const int life = static_cast<int>(word >> 20);
    // Skips free slots and unknown kinds. The next test drops positions that are not finite before
    // they reach the ground query.
    if (kind >= kNoFieldItemKind || (age == 0 && life == 0)) continue;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) continue;
    // The drawn position sits 30..50 over the ground; spawning lowers it by 30 onto the ground.
    const int lifetime = life == static_cast<int>(kSavedForever)
                             ? kFieldItemForever
                             : std::max(1, life - age);
    // The item starts anew at age 0 with the time it had left: 3600 at age 1000 gives 2600, so its
    // fade goes on where it was. Spawning fills the first free slot, so slot numbers can change,
    // and it plays the drop sound for each item.
    SpawnFieldItem(kind, {at.x, at.y + 30, at.z, 1}, lifetime, kFieldItemHolderNone);
  }
}
