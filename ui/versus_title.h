// The versus title: the fixed 270-frame presentation between the officer selection and a versus
// battle. Over the versus movie both officers' portraits slide in with their name plates, a
// flash band and the versus emblem follow with four calls of the menu sound set, and the movie
// closes back over everything before the screen turns black. The stage's screen pictures and
// both name plates are loaded by the versus mode before it runs.
#pragma once
#include <cstdint>

// Media files, low and high asset quality.
inline constexpr std::uint32_t kVersusPortraitFile[2] = {12, 2227};
inline constexpr std::uint32_t kVersusEmblemFile[2] = {15, 2230};
inline constexpr std::uint32_t kVersusTitleMovieFile = 111;
inline constexpr int kVersusTitleFrames = 270;

// 0, always, after its 270 frames and two more flips.
int RunVersusTitle();

// The portrait (member of the portrait pack) of a player's officer: the edit officers share
// the last fixed officer's portrait.
int GetVersusPortraitMember(int officer);

// The title's movie pacing: a frame every second screen frame until 134 frames were taken
// (the step wraps once after 44), then the picture holds.
struct VersusTitleMovieStep {
  std::int32_t step = 0, divider = 0, wraps = 0;
};
// One screen frame; true when it asks the movie for its next frame.
bool StepVersusTitleMovie(VersusTitleMovieStep* movie);
