// The game's name texts (Shift-JIS, never freed): officers and their readings, armies, items,
// weapons, ranks and officer titles, and the routing of name ids to the edit officers and
// bodyguard members of the save data.
//
// Generic unit names, rank titles, officer titles and the item names and effects are built
// in; officer names and readings, army names, item readings and weapon names come from
// game_tables.txt ([officer_names], [army_names], [item_readings], [weapon_names]) and are
// empty without it. Every lookup gives "" outside its range.
#pragma once

inline constexpr int kNameTextCount = 1144;
inline constexpr int kOfficerTitleCount = 47;

// Builds the texts from the game tables (a lookup before it builds them itself).
void InitNameTables();
void ShutdownNameTables();

// Name id < 352: the name table; 352..355: edit officers 0..3; 356..387: member
// (id - 356) % 8 of bodyguard team (id - 356) / 8.
const char* GetOfficerName(int id);
const char* GetOfficerNameReading(int id);  // ids 0..287
const char* GetArmyName(int i);             // 0..17
const char* GetItemName(int i);             // 0..31
const char* GetItemNameReading(int i);
const char* GetItemEffectText(int i);
const char* GetWeaponName(int type, int level);  // type 0..46, level 0..3
const char* GetWeaponNameReading(int type, int level);
const char* GetRankTitle(int i);       // 0..8
const char* GetGuardRankTitle(int i);  // 0..3
const char* GetOfficerTitle(int i);    // 0..46 (46 is empty)
