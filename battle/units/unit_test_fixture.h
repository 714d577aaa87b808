// Tests only: what the unit table, placement and field grid tests set up alike. The game heaps
// are made and the main heap's free bytes noted, stand-in calls are recorded, and the players'
// battle records, their guard set-ups and the battle flags start clear; tear-down stops the
// recording and leaves a fresh session and campaign record. Each fixture adds its own tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"

class UnitTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
    ClearStandIns();
    RecordStandInCalls(true);
    ResetUnitsBattleState();
    g_BattleFlags = 0;
  }
  void TearDown() override {
    ResetUnitsBattleState();
    RecordStandInCalls(false);
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
  }
  // The main heap holds again the free bytes it held at set-up.
  void ExpectHeapGivenBack(const char* what = "") const {
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree) << what;
  }

  std::uint64_t heapFree = 0;
};
