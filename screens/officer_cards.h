// The weapon card and the item card that pop up beside the officer status panel. They have no
// animation: each is shown or hidden at once.
#pragma once

inline constexpr int kCardShown = 1, kCardHidden = 6;

struct WeaponCardRecord {
  int state = kCardHidden;
  int player = 0;
  int weaponType = 0;
  int x = 0, y = 0;
};

struct ItemCardRecord {
  int state = kCardHidden;
  int item = 32;
  int x = 0, y = 0;
};

void OpenWeaponCard(int player, int x, int y);
void CloseWeaponCard();
void OpenItemCard(int item, int x, int y);
void CloseItemCard();
const WeaponCardRecord& GetWeaponCardRecord();
const ItemCardRecord& GetItemCardRecord();

void InitWeaponCard();
void InitItemCard();
void DrawWeaponCard();
void DrawItemCard();
