/*
 * Writes a player's guard settings into the campaign record as raw bytes and looks up a campaign's
 * closing movie, with -1 for none.
 */
#include "battle/flow/runner/campaign_result_store.h"

#include <cstddef>

#include "battle/flow/runner/campaign_progress.h"
#include "core/game_tables.h"

void SetPlayerSlotGuard(int player, int team, int count, int type, int colour) {
  if (player != 0 && player != 1) return;
  std::uint8_t* slot = GetCampaignProgress() + offsetof(CampaignRecord, players) +
                       sizeof(PlayerSlot) * static_cast<std::size_t>(player);
  // Each value is cut to its low byte, so 256 would be stored as 0; bytes 0 and 1 keep their
  // contents.
  slot[2] = static_cast<std::uint8_t>(team);
  slot[3] = static_cast<std::uint8_t>(count);
  slot[4] = static_cast<std::uint8_t>(type);
  slot[5] = static_cast<std::uint8_t>(colour);
}

int GetCampaignClosingMovieIndex(int campaign) {
  if (campaign < 0 || campaign > 7) return -1;
  const long movie = GetGameTableInt("campaign_closing_movies", static_cast<std::size_t>(campaign),
                                     0, -1);
  return movie >= 0 && movie <= 255 ? static_cast<int>(movie) : -1;
}
