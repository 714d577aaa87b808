// A character with fixture action and command tables and motions in the game address space.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/units_battle_state.h"
#include "core/game_address_space.h"
#include "core/stand_in_calls.h"
#include "render/battle_motion.h"

// The unit-type table of the character tests: 320 rows, the players' rows 316 and 317 (clear of
// the animals and engines, 288..297), a soldier's row 21.
inline constexpr int kRows = 320, kPlayer0Row = 316, kPlayer1Row = 317, kSoldierRow = 21;

// The rumbles sent to the players' pads, for tests that set a rumble sink (SetPlayerRumbleSink).
struct Rumble {
  int p, a, b, c, d;
  bool operator==(const Rumble&) const = default;
};
inline std::vector<Rumble> g_rumbles;

class CharacterFixture : public ::testing::Test {
 protected:
  static constexpr int kMotions = 8;
  static constexpr int kMotionBytes = 8;  // no channels: frame count only
  static constexpr int kTableBytes = kActionIdCount * kActionEntryBytes;
  static constexpr int kRowBytes = 97 * kCommandRowBytes;
  static constexpr int kBlockBytes = kTableBytes + kRowBytes + kMotions * kMotionBytes;
  static constexpr int kChar = 5;

  void SetUp() override {
    ASSERT_TRUE(EnsureGameAddressSpace());
    static std::uint8_t* block = static_cast<std::uint8_t*>(AllocGameSpace(kBlockBytes));
    ASSERT_NE(block, nullptr);
    block_ = block;
    std::memset(block_, 0, kBlockBytes);
    motions_ = block_ + kTableBytes + kRowBytes;
    ASSERT_TRUE(RegisterBattleMotionBlock(motions_, kMotions * kMotionBytes));
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = 0;
    ClearStandIns();
    RecordStandInCalls(true);
    ResetUnitsBattleState();
    c_ = GetCharacterRecord(kChar);
    c_->selfIndex = kChar;
    c_->unitTypeRow = 100;
    c_->speed = c_->nextSpeed = 1;
    c_->actionTable = block_;
    c_->actionCount = kActionIdCount;
    c_->commandTable = block_ + kTableBytes;
    c_->commandCount = 97;
  }
  void TearDown() override {
    ForgetBattleMotionBlock(motions_);
    ResetUnitsBattleState();
    RecordStandInCalls(false);
    ClearStandIns();
    g_BattleFlags = savedFlags_;
  }

  const std::uint8_t* Motion(int m, std::uint32_t frames) {
    std::uint8_t* p = motions_ + m * kMotionBytes;
    std::memcpy(p + 4, &frames, 4);
    return p;
  }
  std::uint8_t* Entry(int a) { return block_ + a * kActionEntryBytes; }
  std::uint8_t* Row(int a) { return block_ + kTableBytes + (a - 150) * kCommandRowBytes; }
  // Entry a: flags, motion m of `frames` frames (m < 0: none), next action and blend-in.
  void SetEntry(int a, std::uint32_t flags, int m, std::uint32_t frames, int next = 0,
                int blend = 0) {
    std::uint8_t* e = Entry(a);
    std::memcpy(e, &flags, 4);
    const std::uint32_t address = m < 0 ? 0 : GameAddress(Motion(m, frames));
    std::memcpy(e + 4, &address, 4);
    e[8] = static_cast<std::uint8_t>(next);
    e[9] = static_cast<std::uint8_t>(blend);
  }
  void SetRow(int a, std::uint32_t flags, int start, int end) {
    std::uint8_t* r = Row(a);
    std::memcpy(r + 4, &flags, 4);
    r[12] = static_cast<std::uint8_t>(start);
    r[13] = static_cast<std::uint8_t>(end);
  }
  void Tick(int n) {
    for (int k = 0; k < n; ++k) AdvanceCharacterMotion(kChar);
  }

  std::uint8_t* block_ = nullptr;
  std::uint8_t* motions_ = nullptr;
  std::uint32_t savedFlags_ = 0;
  CharacterRecord* c_ = nullptr;
};
