// The free mode's stage select: a scenario on a turning wheel over the overview picture, then one
// of its battles, then one of the battle's stages (the same field from another side), offering
// only what the save record has unlocked.
#pragma once
#include <cstdint>

inline constexpr int kFreeScenarios = 17;
// The member of the picture pack holding the stages' description texts.
inline constexpr int kFreeSelectTextMember = 79;

// The lists the three steps offer.
struct FreeStageLists {
  std::int32_t scenarioCount;
  std::int32_t scenarios[kFreeScenarios];  // increasing
  std::int32_t battleCount;
  std::int32_t battles[4];
  std::int32_t stageCount;
  std::int32_t stages[4];
  std::int32_t stars[4];  // star value: the stage's star byte + the difficulty option
};
// Scenarios with any unlocked stage in any of their battles.
void BuildUnlockedScenarioList(FreeStageLists* lists);
// The scenario's battles, in table order, that have an unlocked stage.
void BuildScenarioBattleList(FreeStageLists* lists, int scenario);
// The battle's unlocked stages in table order, with their star values.
void BuildBattleStageList(FreeStageLists* lists, int battle);

struct FreeStageCursors {
  std::int32_t scenario, battle, stage;  // indices into the lists
};
// Puts the three cursors on `stage` (building the battle and stage lists); false for 97, a
// stage of 89 or above, a locked stage, or one not on the lists.
bool RestoreFreeStageCursor(FreeStageLists* lists, FreeStageCursors* cursors, int stage);

// A name slot of the scenario wheel (0..6, 3 the current scenario) with the wheel turned by
// `offset` (-100..100; negative moves each name toward the slot above, positive toward the one
// below) and the battle panel at `battleProgress` (0..32): its centre, size and alpha.
struct WheelSlot {
  float centreX, centreY;
  std::int32_t width, height, alpha;
};
WheelSlot PlaceWheelSlot(int slot, int offset, int battleProgress);

// The overview picture's texture window (texels of a texW x texH picture) while the battle
// panel opens (`progress` 0..32): from the whole picture it eases in on the scenario's map
// region, x scaled by 0.8 and y by 1.14.
struct TexelWindow {
  std::int32_t u, v, width, height;
};
TexelWindow PlaceOverviewZoom(int scenario, int progress, int texW, int texH);

// 0 with the chosen stage in record[0]; 2 when the player cancelled. record[0] on entry is the
// stage chosen before (97: none).
int RunFreeStageSelect(std::int32_t* record);

// What a frame of the screen shows, for tests: called before each frame ends.
struct FreeSelectFrameState {
  std::int32_t level;  // 0 scenario, 1 battle, 2 stage
  std::int32_t intro;  // 0..10
  FreeStageCursors cursors;
  std::int32_t wheelOffset;
  std::int32_t battleProgress, stageProgress;
  std::int32_t confirm;  // frames of the confirm flash
  bool controls;         // the keys are read (after the fade in, intro and help bar)
  std::int32_t descriptionGlyphs;  // of the stage under the cursor (level 2)
  const FreeStageLists* lists;
};
extern void (*g_FreeSelectFrameHook)(const FreeSelectFrameState& state);
