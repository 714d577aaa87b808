// What the stage selects share beyond the save record: the stage-description text tables of
// their picture packs, the picture trail of a chosen stage or battle, the campaign nodes (the battle table's rows) with the overview tables
// and map markers kept per node, the open stages a node offers, and the free mode's star bytes.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kStageIds = 97;  // 0..96; 97 is none
inline constexpr int kCampaignNodes = 56;
inline constexpr int kOverviewVariants = 5, kOverviewPages = 3;
inline constexpr std::uint8_t kNoOverviewPage = 244;
inline constexpr std::uint8_t kNoOverviewPicture = 3;

// The description of `stage` in a text table member (a word, then one 32-bit offset per stage
// counted from the member's start, each at a zero-terminated Shift-JIS string). "" when the
// stage is out of range or its word, offset or string end does not lie inside the member.
const char* GetStageDescription(const void* member, std::size_t bytes, int stage);

// The campaign node (a battle table row): stage count, special mask and the four stage slots
// (97 unused). A node out of 0..55 has no stages.
int GetNodeStageCount(int node);
int GetNodeSpecialMask(int node);
int GetNodeStage(int node, int k);

// The overview tables of (node, variant): three voice clip ids (244: no page) and three
// picture bytes (0..2, 3: none); the marker centre of the node row's entry k. Rows come from
// game_tables.txt; without one the compiled rows hold, else no pages, no pictures and markers
// at (432, 184).
void GetOverviewVoices(int node, int variant, std::uint8_t out[kOverviewPages]);
void GetOverviewPictures(int node, int variant, std::uint8_t out[kOverviewPages]);
void GetCampaignMarker(int node, int k, int* x, int* y);

// The open stages of a campaign step, in list order.
struct CampaignStageOffer {
  std::int32_t entries[4];  // node entry of each offered stage
  std::int32_t stages[4];
  std::int32_t battles[4];
  std::int32_t count;    // 0..4
  std::int32_t variant;  // 0..4
  std::int32_t pages;    // 0..3
};
// From the node, the chapter and its clear bits: the fourth entry alone (variant 4) in the last
// chapter once a bit of the special mask is cleared, else the uncleared of the first three.
void BuildCampaignStageOffer(int node, int chapter, int clearBits, CampaignStageOffer* out);

// The free mode's star byte of a stage (0 when the table gives none).
int GetStageStarByte(int stage);

// Copy i (0..7) of a picture trail whose counter is `trail` (32 .. 0): on its curve at t while
// not at the end, else at the end point at full size (only copy 7 then visible).
struct TrailCopy {
  bool atEnd;
  float t;
  std::int32_t halfWidth, halfHeight, alpha;
};
TrailCopy PlaceTrailCopy(int i, int trail);
