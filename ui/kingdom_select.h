// The kingdom select of a new story: the open kingdoms as emblems on a turning arc over a fire
// movie, the kingdom's picture full screen behind them and a panel with the faces of its
// available officers. Main thread only; a modal loop that ends each frame with FlipFrame.
#pragma once

inline constexpr int kNoKingdom = 8;

// 0 when a kingdom was chosen (0..7 in *out), 2 when the player went back (or when no kingdom
// is open); *out keeps its value unless one was chosen.
int RunKingdomSelect(int* out);
