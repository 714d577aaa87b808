/*
 * Keeps one record per card for the drawing code to read: opening fills it and shows the card at
 * once, closing changes the state alone, and the init calls restore the header's defaults, hidden.
 */
#include "screens/officer_cards.h"

#include "battle/state/player_records.h"
#include "save/save_record_accessors.h"

namespace {

WeaponCardRecord g_weaponCard;
ItemCardRecord g_itemCard;

}  // namespace

void OpenWeaponCard(int player, int x, int y) {
  g_weaponCard.state = kCardShown;
  g_weaponCard.player = player;
  // Looked up once on opening, so a later weapon change shows only after reopening.
  g_weaponCard.weaponType = GetOfficerStat5(GetPlayerOfficerId(player));
  g_weaponCard.x = x;
  g_weaponCard.y = y;
}

void CloseWeaponCard() { g_weaponCard.state = kCardHidden; }

void OpenItemCard(int item, int x, int y) {
  g_itemCard.state = kCardShown;
  g_itemCard.item = item;
  g_itemCard.x = x;
  g_itemCard.y = y;
}

void CloseItemCard() { g_itemCard.state = kCardHidden; }

const WeaponCardRecord& GetWeaponCardRecord() { return g_weaponCard; }
const ItemCardRecord& GetItemCardRecord() { return g_itemCard; }

void InitWeaponCard() { g_weaponCard = WeaponCardRecord{}; }
void InitItemCard() { g_itemCard = ItemCardRecord{}; }
