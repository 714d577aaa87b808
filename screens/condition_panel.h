// The battle-condition panel of the pre-battle map tab: the victory and defeat texts composed
// from the stage's condition kinds, labels for the officers and places they name, each joined
// by a thin line to its marker or place on the map and following it every frame; and the two
// small panel loops beside it, the map tab and the weapon card.
#pragma once
#include <cstdint>
#include <string>

#include "screens/condition_text.h"

inline constexpr int kConditionPanelIdle = 6, kConditionPanelShown = 1;
inline constexpr int kConditionNoMarker = 6;
inline constexpr int kConditionPlaces = 21;
inline constexpr std::size_t kConditionBlockBytes = 35712;  // one frame parity's packets

struct ConditionPanelState {
  int state = kConditionPanelIdle;
  ConditionLabelList names[2];  // per side: name ids and units
  int markerGroups[2][4] = {{kConditionNoMarker, kConditionNoMarker, kConditionNoMarker, kConditionNoMarker},
                            {kConditionNoMarker, kConditionNoMarker, kConditionNoMarker, kConditionNoMarker}};
  int markerIndexes[2][4] = {};
  ConditionLabelList places;  // place numbers
  std::string texts[2];       // victory, defeat
};

struct ConditionPlace {
  int message;
  int cellX, cellZ;
};
const ConditionPlace& GetConditionPlace(int n);  // n taken as 0..20

// The text of condition `which` (0 victory, 1 defeat) from the stage's condition kind; fills
// the pointer and place lists as its pieces are built.
std::string FormatBattleCondition(int which);
void ResolveConditionPointers();

// Builds both texts and the display blocks (game heap); the panel stays idle.
void InitConditionPanel();
// Frees the display blocks (the pre-battle screen's release step).
void FreeConditionPanel();
// Every frame after the map view: moves the lines onto their markers and appends the block.
void UpdateConditionPointers();
ConditionPanelState& GetConditionPanelState();
// The line quad (a UI quad packet) of label slot 0..11 in the block of `parity`: slots 0..3
// side 0, 4..7 side 1, 8..11 the places. Null without blocks.
const std::uint8_t* GetConditionLineQuad(int parity, int slot);

// Map tab: the map swings between -pi/4 and pi/4; 9 on cancel, 4 when player 2 joined.
int RunMapTabPanel(int player);
// The weapon card beside the status panel until cancel (9) or a join (4).
int RunWeaponCardPanel(int player);
