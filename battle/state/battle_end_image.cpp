/*
 * Fills one global save image at a battle's end and keeps a mark of the session beside it, so the
 * image counts as current only while a fresh mark compares equal.
 */
#include "battle/state/battle_end_image.h"

#include <cstdint>

#include "battle/state/battle_session.h"
#include "save/save_record.h"

SaveRecord g_BattleEndSaveImage;

namespace {
struct BattleMark {
  // False after a reset, so an empty mark cannot equal CurrentBattle, which sets it.
  bool built = false;
  int stage = 0, map = 0, mode = 0, elapsed = 0, limit = 0;
  std::uint32_t endFlags = 0;
  bool operator==(const BattleMark&) const = default;
};
BattleMark g_mark;

BattleMark CurrentBattle() {
  return {true,
          GetCurrentStageId(),
          GetCurrentMapId(),
          GetBattleModeKind(),
          GetBattleElapsedFrames(),
          GetBattleTimeLimit(),
          GetBattleEndFlags()};
}
}  // namespace

void BuildBattleEndSuspendImage() {
  BuildSaveImage(5, &g_BattleEndSaveImage, 0);
  g_mark = CurrentBattle();
}

bool IsBattleEndSuspendImageCurrent() { return g_mark.built && g_mark == CurrentBattle(); }

void ResetBattleEndSuspendImage() { g_mark = {}; }
