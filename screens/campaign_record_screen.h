// The campaign record screen after a completed story campaign: the kingdom's campaign picture,
// a route chart of the chapters played with the branches taken, and per chapter its title,
// stage name and a scrolling list of its stage records. Left and right slide between chapters,
// up and down between records, confirm ends it.
#pragma once
#include <cstdint>
#include <string>

struct CampaignStageRecordEntry {
  std::int32_t stage, officer, kos, time, points;
};
struct CampaignChapterRow {
  std::int32_t shown;  // the record shown
  std::int32_t node;
  std::int32_t summaryA, summaryB;
  std::int32_t count;
  CampaignStageRecordEntry records[4];
};
static_assert(sizeof(CampaignChapterRow) == 100);

// One row per chapter whose node is below 56, in chapter order; records are consecutive stage
// results of the campaign, never past its result count. The row count.
int BuildCampaignChapterRows(int kingdom, CampaignChapterRow rows[10]);
// b0..b4 from the nodes the rows reached: 0..2 choose a picture, 3 hides it.
void GetCampaignRouteBranches(int kingdom, const CampaignChapterRow* rows, int count,
                              std::int32_t branches[5]);
// Column and lane (0 main, 1 upper, 2 lower) of a node; false outside 0..55.
bool GetCampaignRoutePlace(int node, int* column, int* lane);
// The clear time as minutes, apostrophe, seconds, double quote, hundredths (" 2'03\"06").
std::string FormatCampaignClearTime(int frames);
// The slide offset of step n (1..15): 6, 12, 18, 25, ... 93.
int GetCampaignRecordSlideOffset(int n);

// 1 when the screen is not shown (no complete campaign, or a kingdom above 7), else 0.
int RunCampaignRecordScreen();
int EnterCampaignRecordScreen();

// The screen without its loop, for the display tests: load, choose the row and its shown
// record, draw one frame's background, route chart and chapters (the list drawn at once).
bool LoadCampaignRecordScreen();
void ReleaseCampaignRecordScreen();
void SelectCampaignRecord(int row, int shown);
void DrawCampaignRecordScreen();
// A display block of the current parity as last drawn (its header first): `which` 0 the
// background, 1 the route chart, 2 the header block of `row`, 3 its record block `record`.
// Null without the screen.
const std::uint8_t* GetCampaignRecordBlock(int which, int row = 0, int record = 0);

// What each frame of the screen showed, for the tests; null in the program.
struct CampaignRecordFrameState {
  int phase;  // 0 fade in, 1 browsing, 2 fade out
  int frame;
  int rowCount, currentRow, shownRecord;
  int chapterOffset, stageOffset;
  std::int32_t branches[5];
};
extern void (*g_CampaignRecordFrameHook)(const CampaignRecordFrameState& state);
