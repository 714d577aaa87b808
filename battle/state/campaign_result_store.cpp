/*
 * Writes a player's guard choice into the campaign record through byte offsets, so it depends on
 * the layout of CampaignRecord and PlayerSlot.
 */
#include "battle/state/campaign_result_store.h"

#include <cstddef>

#include "battle/state/campaign_progress.h"

void SetPlayerSlotGuard(int player, int team, int count, int type, int colour) {
  // Another index would address bytes outside the two slots.
  if (player != 0 && player != 1) return;
  std::uint8_t* slot = GetCampaignProgress() + offsetof(CampaignRecord, players) +
                       sizeof(PlayerSlot) * static_cast<std::size_t>(player);
  slot[2] = static_cast<std::uint8_t>(team);
  slot[3] = static_cast<std::uint8_t>(count);
  slot[4] = static_cast<std::uint8_t>(type);
  slot[5] = static_cast<std::uint8_t>(colour);
}
