// The versus stage select: player 1 turns a wheel of the four versus stages over the looping
// menu movie, with the centre stage's big picture and caption beside it, and confirms one.
#pragma once
#include <cstdint>

// Media files, low and high asset quality.
inline constexpr std::uint32_t kVersusSelectPackFile[2] = {88, 2302};
inline constexpr std::uint32_t kVersusSelectMovieFile = 105;
inline constexpr int kFirstVersusStage = 89;  // stages 89..92
inline constexpr int kVersusSelectChosenFrames = 60;
// The texel sizes of the pack's big stage pictures (members 2..5, drawn from their top-left
// 216 x 336) and of its backdrop disc (member 7, drawn from its top-left 336 x 336).
inline constexpr int kVersusStagePictureWidth = 256, kVersusStagePictureHeight = 512;
inline constexpr int kVersusDiscSize = 512;

// 0 with the chosen stage (89 + the centre index) stored through `stage`, or 2 when player 1
// cancelled (nothing stored).
int RunVersusSelect(std::int32_t* stage);
