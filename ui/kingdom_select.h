// The kingdom select of a new story: the open kingdoms as emblems on a turning arc over a fire
// movie, the kingdom's picture full screen behind them and a panel with the faces of its
// available officers. Main thread only; a modal loop that ends each frame with FlipFrame.
#pragma once
#include <cstdint>

// Media files of the emblem pack (emblems, banner, panel label, played mark) and of the
// background pictures, low and high asset quality.
inline constexpr std::uint32_t kKingdomEmblemPackFile[2] = {23, 2237};
inline constexpr std::uint32_t kKingdomPicturePackFile[2] = {97, 2308};
inline constexpr int kNoKingdom = 8;

// 0 when a kingdom was chosen (0..7 in *out), 2 when the player went back (or when no kingdom
// is open); *out keeps its value unless one was chosen.
int RunKingdomSelect(int* out);
