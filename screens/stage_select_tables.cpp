/*
 * Answers questions about stages and campaign nodes from the battle table and named game table
 * sections, and turns a bad index or value into a neutral result. The overview and marker getters
 * share one order of sources: the section's row, then a compiled row, then a default.
 * BuildCampaignStageOffer combines the node getters with the clear bits to list the open stages
 * and choose a variant, and that variant's voices give the page count. Nothing is kept between
 * calls.
 */
#include "screens/stage_select_tables.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "battle/state/campaign_progress.h"
#include "core/byte_fields.h"
#include "core/game_tables.h"
#include "save/save_record.h"

namespace {

constexpr int kDefaultMarkerX = 432, kDefaultMarkerY = 184;

// The rows the game's tables are known by; other nodes take the neutral defaults.
struct KnownNode {
  int node;
  std::uint8_t voices[kOverviewVariants][kOverviewPages];
  std::uint8_t pictures[kOverviewVariants][kOverviewPages];
  bool hasPictures;
  std::uint16_t markers[4][2];
  bool hasMarkers;
};
constexpr std::uint8_t N = kNoOverviewPage;
// Node 6 leaves its pictures zeroed, which would read as picture 0 on each page, so hasPictures
// must stay false there.
constexpr KnownNode kKnownNodes[] = {
    {0,
     {{0, 1, 2}, {3, 4, N}, {5, 6, N}, {7, 8, N}, {N, N, N}},
     {{0, 1, 2}, {0, 1, 3}, {0, 1, 3}, {0, 1, 3}, {3, 3, 3}},
     true,
     {{561, 210}, {395, 164}, {411, 65}, {432, 184}},
     true},
    {6, {{54, N, N}, {N, N, N}, {N, N, N}, {N, N, N}, {N, N, N}}, {}, false, {}, false},
};

const KnownNode* Known(int node) {
  for (const KnownNode& k : kKnownNodes)
    if (k.node == node) return &k;
  return nullptr;
}

bool InRange(int node, int variant) {
  return node >= 0 && node < kCampaignNodes && variant >= 0 && variant < kOverviewVariants;
}

// A node's row of 15 bytes (variant-major) from its section, when the file gives the row.
bool ReadByteRow(const char* section, int node, int variant, std::uint8_t out[kOverviewPages]) {
  if (GetGameTableField(section, static_cast<std::size_t>(node), 0).empty()) return false;
  for (int p = 0; p < kOverviewPages; ++p) {
    // Variant 2, page 1 reads field 2 * 3 + 1 = 7. A missing field gives -1 and fails the whole
    // row, possibly after earlier bytes of out were written, so callers refill out before falling
    // back.
    const long v = GetGameTableInt(section, static_cast<std::size_t>(node),
                                   static_cast<std::size_t>(variant * kOverviewPages + p), -1);
    if (v < 0 || v > 255) return false;
    out[p] = static_cast<std::uint8_t>(v);
  }
  return true;
}

}  // namespace

const char* GetStageDescription(const void* member, std::size_t bytes, int stage) {
  if (!member || stage < 0 || stage >= kStageIds) return "";
  const auto* base = static_cast<const std::uint8_t*>(member);
  const std::size_t at = 4 * (static_cast<std::size_t>(stage) + 1);
  // The size is tested first because bytes - 4 is unsigned and would wrap. Stage 0 has its offset
  // at byte 4, stage 96 at byte 388.
  if (bytes < 4 || at > bytes - 4) return "";
  const std::uint32_t offset = ReadLe32(base + at);
  if (offset >= bytes) return "";
  if (!std::memchr(base + offset, 0, bytes - offset)) return "";
  return reinterpret_cast<const char*>(base + offset);
}

int GetNodeStageCount(int node) {
  const std::uint8_t* row = GetBattleTableRow(node);
  return row ? std::min<int>(row[0], 4) : 0;
}
int GetNodeSpecialMask(int node) {
  const std::uint8_t* row = GetBattleTableRow(node);
  return row ? row[1] : 0;
}
int GetNodeStage(int node, int k) {
  const std::uint8_t* row = GetBattleTableRow(node);
  return row && k >= 0 && k < 4 ? row[2 + k] : kStageIds;
}

void GetOverviewVoices(int node, int variant, std::uint8_t out[kOverviewPages]) {
  std::fill(out, out + kOverviewPages, kNoOverviewPage);
  if (!InRange(node, variant)) return;
  if (ReadByteRow("campaign_overview_voices", node, variant, out)) return;
  std::fill(out, out + kOverviewPages, kNoOverviewPage);
  if (const KnownNode* k = Known(node)) std::copy_n(k->voices[variant], kOverviewPages, out);
}

void GetOverviewPictures(int node, int variant, std::uint8_t out[kOverviewPages]) {
  std::fill(out, out + kOverviewPages, kNoOverviewPicture);
  if (!InRange(node, variant)) return;
  if (ReadByteRow("campaign_overview_pictures", node, variant, out)) return;
  std::fill(out, out + kOverviewPages, kNoOverviewPicture);
  const KnownNode* k = Known(node);
  if (k && k->hasPictures) std::copy_n(k->pictures[variant], kOverviewPages, out);
}

void GetCampaignMarker(int node, int k, int* x, int* y) {
  *x = kDefaultMarkerX;
  *y = kDefaultMarkerY;
  if (node < 0 || node >= kCampaignNodes || k < 0 || k >= 4) return;
  const auto row = static_cast<std::size_t>(node);
  const auto field = static_cast<std::size_t>(2 * k);
  // The pair stands or falls together: one missing or out-of-range coordinate drops both and leads
  // to the compiled marker.
  const long fx = GetGameTableInt("campaign_marker_positions", row, field, -1);
  const long fy = GetGameTableInt("campaign_marker_positions", row, field + 1, -1);
  if (fx >= 0 && fx <= 0xFFFF && fy >= 0 && fy <= 0xFFFF) {
    *x = static_cast<int>(fx);
    *y = static_cast<int>(fy);
    return;
  }
  const KnownNode* known = Known(node);
  if (known && known->hasMarkers) {
    *x = known->markers[k][0];
    *y = known->markers[k][1];
  }
}

void BuildCampaignStageOffer(int node, int chapter, int clearBits, CampaignStageOffer* out) {
  *out = {};
  auto add = [&](int k) {
    const int stage = GetNodeStage(node, k);
    out->entries[out->count] = k;
    out->stages[out->count] = stage;
    out->battles[out->count] = FindBattleOfStage(stage);
    ++out->count;
  };
  const int n = GetNodeStageCount(node);
  // Without a cleared bit of the mask, a node of four stages still offers from its first three
  // only.
  if (n == 4 && chapter == 9 && (clearBits & GetNodeSpecialMask(node)) != 0) {
    add(3);
    out->variant = 4;
  } else {
    // With three stages and clearBits 1, entries 1 and 2 are offered and the variant is 1. Bit 2
    // removes entry 2 but has no part in the variant; with all three cleared the count stays 0.
    for (int k = 0; k < std::min(n, 3); ++k)
      if (!((clearBits >> k) & 1)) add(k);
    const bool b0 = clearBits & 1, b1 = clearBits & 2;
    out->variant = b0 && b1 ? 3 : b0 ? 1 : b1 ? 2 : 0;
  }
  std::uint8_t voices[kOverviewPages];
  GetOverviewVoices(node, out->variant, voices);
  while (out->pages < kOverviewPages && voices[out->pages] < kNoOverviewPage) ++out->pages;
}

int GetStageStarByte(int stage) {
  if (stage < 0 || stage >= kStageIds) return 0;
  const long v = GetGameTableInt("stage_stars", static_cast<std::size_t>(stage), 0, 0);
  return v >= 0 && v <= 255 ? static_cast<int>(v) : 0;
}

// Copy 7 leads and each lower copy runs one count behind: copy 7 reaches the end at trail 8, copy
// 0 at trail 1. At trail 20, copy 7 has u = 12, so t is 0.5, the half size 48 x 32 and the alpha
// 64. The size grows from 0 and meets the end's 96 x 64 at u = 24.
TrailCopy PlaceTrailCopy(int i, int trail) {
  const int u = std::max(i - trail + 25, 0);
  if (u >= 24) return {true, 1.0f, 96, 64, i == 7 ? 128 : 0};
  return {false, static_cast<float>(u) / 24.0f, 4 * u, 64 * u / 24, 32 + 4 * (i + 1)};
}
