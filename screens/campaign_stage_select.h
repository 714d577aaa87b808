// The story mode's stage select: the campaign step's map with its title, a voiced overview of
// up to three pages that scroll into a window beside their pictures, then the step's open
// stages as a list with map markers and an info panel for the stage under the cursor.
#pragma once
#include <cstdint>

#include "screens/stage_select_tables.h"

// The chapter map pack of node n is media file n + the first, low and high asset quality.
inline constexpr std::uint32_t kChapterMapFirstFile[2] = {30, 2244};

// 0 when a stage was chosen (written to *stage); 1 when the player backed out (*stage kept).
int RunCampaignStageSelect(std::int32_t* stage);
// The next call starts with the title and the overview / directly at the stage choice (the
// title still fades in). The choice stays for later calls until the other one is made.
void ResetCampaignSelectPhase();
void SetCampaignSelectPhaseToChoice();
int GetCampaignSelectStartPhase();

// --- the pieces of RunCampaignStageSelect, for display tests
// The work area, the offer of the campaign step and the chapter map pack's pictures; false
// without memory or while the screen is loaded.
bool LoadCampaignStageSelect();
void ReleaseCampaignStageSelect();
// The stage list and the info panel of `row`, under the cursor, fully shown.
void OpenCampaignStageChoiceAtOnce(int row);
// The panels' packets for the current frame, on the current packet list.
void DrawCampaignStageSelect();

// The overview text at scroll countdown `countdown` (408 .. 0): with b = countdown * 136 / 408,
// the window quad shows image rows [0, windowRows) at y windowY, and the soft-edged quad below
// it rows [edgeFirstRow, edgeFirstRow + edgeRows) at y edgeY.
struct OverviewTextQuads {
  std::int32_t windowY, windowRows;
  std::int32_t edgeY, edgeFirstRow, edgeRows;
};
OverviewTextQuads PlaceOverviewText(int countdown);


// What a frame of the screen shows, for tests: called before each frame ends.
struct CampaignSelectFrameState {
  std::int32_t phase;  // 0 title, 1 overview, 2 choice
  std::int32_t titleAlpha;
  std::int32_t page, pageState, pageCountdown;  // page states: 0 scrolling, 1 shown, 2, 3 hidden
  std::int32_t listState, cursor;               // list states: 0 opening, 1 shown, 2, 3 hidden
  bool selected, flashing;
  std::int32_t helpLine;  // the help line last shown
  std::int32_t descriptionGlyphs;  // of the cursor row's stage in the info panel
  const CampaignStageOffer* offer;
};
extern void (*g_CampaignSelectFrameHook)(const CampaignSelectFrameState& state);
