// libFuzzer target: a character spawned with an action table, a command table and motions from
// the input, then 600 ticks of its action step, playback with frame events and vitals. Byte 0:
// bit 0 event scene, bit 1 the character has a model slot, bit 2 rides an elephant, bit 3 the
// battle stage runs, bit 4 it is a player, bit 5 a mount stands within reach, bit 6 the battle
// waits for the event fade; then 8 motions of 64 bytes (battle motion data, read in place), then
// the command table (97 rows of 32 bytes) and the action table (247 entries of 16 bytes), each
// zero-padded. An entry's motion word below 0x80000000 names motion (word mod 8); other words
// stay raw game addresses. Every tick takes 8 input bytes in turn as its command word, stick and
// target (none, another fighter, itself or the mount), and every 16th tick queues the action the
// input byte at that tick names. The action must stay a table entry and the clock, the facing
// and the speeds numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/game_address_space.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/battle_motion.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

constexpr int kMotions = 8, kMotionBytes = 64;
constexpr int kRowsBytes = 97 * kCommandRowBytes;
constexpr int kTableBytes = kActionIdCount * kActionEntryBytes;
constexpr int kBlockBytes = kMotions * kMotionBytes + kRowsBytes + kTableBytes;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "character_playback_fuzz: %s\n", what);
  std::abort();
}

std::uint8_t* Block() {
  static std::uint8_t* block = [] {
    Require(EnsureGameAddressSpace(), "no game address space");
    auto* b = static_cast<std::uint8_t*>(AllocGameSpace(kBlockBytes));
    Require(b != nullptr, "no block");
    std::string kinds = "[model_kind_rows]\n";  // model type 0: the horse tables
    for (int m = 0; m < kModelTypeCount; ++m)
      kinds += std::string("0|") + (m == 0 ? "6" : "3") + "|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
    LoadGameTablesFromText(kinds);
    LoadModelFileTables();
    return b;
  }();
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t* block = Block();
  std::memset(block, 0, kBlockBytes);
  std::memcpy(block, data + 1, std::min<std::size_t>(size - 1, kBlockBytes));
  std::uint8_t* motions = block;
  std::uint8_t* rows = block + kMotions * kMotionBytes;
  std::uint8_t* table = rows + kRowsBytes;
  for (int a = 0; a < kActionIdCount; ++a) {
    std::uint8_t* e = table + a * kActionEntryBytes;
    std::uint32_t word;
    std::memcpy(&word, e + 4, 4);
    if (word < 0x80000000u) word = GameAddress(motions + (word % kMotions) * kMotionBytes);
    std::memcpy(e + 4, &word, 4);
  }
  Require(RegisterBattleMotionBlock(motions, kMotions * kMotionBytes), "motion block");
  g_VehicleModelRecords.horse.actionTable = {table, kTableBytes};
  g_VehicleModelRecords.horse.commandTable = {rows, kRowsBytes};
  const std::uint32_t savedFlags = g_BattleFlags;
  g_BattleFlags =
      ((data[0] & 1) ? BATTLE_EVENT_SCENE : 0u) | ((data[0] & 8) ? BATTLE_STAGE_RUNNING : 0u);
  ClearStandIns();
  GameSrand(data[0]);

  constexpr int kChar = 3, kOther = 4, kMount = kFighterCount;
  InitCharacterTable();
  InitVehicles();
  SpawnCharacter(kOther, 0, {300, 0, 0, 1});
  SpawnVehicle(13, {0, 0, 200, 1}, {});  // an elephant
  SpawnCharacter(kMount, 0, {0, 0, 200, 1});
  SpawnCharacter(kChar, 0, {0, 0, 0, 1});
  CharacterRecord* c = GetCharacterRecord(kChar);
  CharacterRecord* targets[4] = {nullptr, GetCharacterRecord(kOther), c,
                                 GetCharacterRecord(kMount)};
  if (data[0] & 16) c->unitTypeRow = GetPlayerUnitTypeRow(0);
  if (data[0] & 32) GetCharacterRecord(kMount)->viewBits = 1;  // a mount within reach
  if (data[0] & 64) g_BattleFlags |= BATTLE_EVENT_FADE_WAIT;
  c->jumpFactor = -20;
  BattleModelSlot& slot = g_BattleModelSlots[7];
  const BattleModelSlot savedSlot = slot;
  if (data[0] & 2) {
    c->viewBits = 1;
    c->modelSlot = 7;
    slot.bones = nullptr;
    slot.boneCount = 0;
  }
  if (data[0] & 4) c->mountLink = kFighterCount;
  c->lifeMax = c->valdoMax = 100;
  c->life = 1600;
  for (int t = 0; t < 600; ++t) {
    if (t % 16 == 0 && size > 1) QueueCharacterMotion(30, data[1 + (t / 16) % (size - 1)], kChar);
    if (data[0] & 2) slot.rootTranslation[0] += 1;
    if (size > 1) {
      const auto at = [&](int k) {
        return data[1 + (static_cast<std::size_t>(t) * 8 + static_cast<std::size_t>(k)) % (size - 1)];
      };
      std::uint32_t word = 0;
      for (int k = 0; k < 4; ++k) word |= static_cast<std::uint32_t>(at(k)) << (8 * k);
      c->pad.commandWord = word;
      c->pad.stickX = static_cast<std::int8_t>(at(4));
      c->pad.stickZ = static_cast<std::int8_t>(at(5));
      c->target = targets[at(6) & 3];
      c->targetDistance = static_cast<float>(at(7)) * 4;
    }
    StepCharacterMotion(kChar);
    AdvanceCharacterMotion(kChar);
    PlayCharacterFrameEvents(kChar);
    UpdateCharacterVitals(kChar);
    UpdateCharacterBuffTimers(kChar);
    Require(c->action >= 0 && c->action < kActionIdCount, "action out of range");
    Require(c->actionEntry == nullptr ||
                (c->actionEntry >= table && c->actionEntry < table + kTableBytes),
            "entry outside the table");
    Require(!std::isnan(c->frame), "clock is not a number");
    Require(std::isfinite(c->root.rotation[1]) && std::isfinite(c->speed) &&
                !std::isnan(c->moveSpeed) && !std::isnan(c->verticalSpeed),
            "facing or speed is not a number");
  }

  slot = savedSlot;
  InitVehicles();
  g_PlayerControls[0].arrows = g_PlayerControls[1].arrows = 20;
  g_VehicleModelRecords = {};
  InitCharacterTable();
  ForgetBattleMotionBlock(motions);
  g_BattleFlags = savedFlags;
  ClearStandIns();
  return 0;
}
