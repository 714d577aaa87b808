// The army group panel of the pre-battle screen: the groups of both sides on the field, by
// their commanders' names; the group under the cursor shows a detail box (face, names,
// morale, soldiers, member officers) and the map view flies to its marker. Confirming moves
// the cursor into the member officers. The rows, the detail state and the members are shared
// with the battle replay map, which fills them with ListGroupSubordinateUnits as well. Also
// the army-group queries the map view and the replay map ask.
#pragma once
#include <cstdint>

inline constexpr int kGroupPanelSides = 2, kGroupPanelRows = 10, kGroupPanelMembers = 6;
inline constexpr int kNoGroupSide = 2, kNoGroupRow = 10, kNoMemberRow = 6;
inline constexpr int kGroupPanelShown = 1, kGroupPanelHidden = 6;
inline constexpr int kGroupSlideIn = 0, kGroupSlideShown = 1, kGroupSlideOut = 2,
                     kGroupSlideHidden = 6;
inline constexpr int kGroupSlideFrames = 12;

struct PreBattleGroupRows {
  std::int32_t shown;  // 1 while the tab is open, 6 hidden
  std::int32_t rows[kGroupPanelSides][kGroupPanelRows];
  std::int32_t rowCount[kGroupPanelSides];
  std::int32_t currentSide;  // 2: none
  std::int32_t cursor[kGroupPanelSides];  // 10: none
  std::int32_t memberCursor;  // 6: choosing groups
  std::int32_t slideState;
  std::int32_t slideCounter;
};

extern PreBattleGroupRows g_PreBattleGroupRows;
extern std::int32_t g_SubordinateListState;  // 1 the detail box shown, 6 hidden
extern std::int32_t g_SubordinateUnitCount;  // 0..6
extern std::int32_t g_SubordinateUnits[kGroupPanelMembers];

// The member officers of the group in row `row` of `side`, at most six; a row outside the
// list leaves none.
void ListGroupSubordinateUnits(int side, int row);

// --- the army-group queries
// 0 on the field, 1 not (yet, or again) on the field, 2 routed, 3 no such group; t in units
// of 30 frames.
int GetArmyGroupStateAtTime(int t, int side, int group);
// In use and on the field; a group outside 0..9 is not present.
bool IsArmyGroupPresent(int side, int group);
// The player (0 or 1) commanding the group; 2 when none does.
int FindPlayerOfGroupCommander(int side, int group);

// --- the panel
void InitArmyGroupPanel();
void BuildArmyGroupRows();
void StepArmyGroupPanel();
void DrawArmyGroupPanel();
// 9 when left with cancel, 4 when player 2 joined.
int RunArmyGroupPanel(int player);
void ShowArmyGroupPanel(int show);
void FreeArmyGroupPanel();
