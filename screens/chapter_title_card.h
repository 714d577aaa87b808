// The chapter title card before a story battle: a looping background movie chosen by the
// stage's group, the stage's two title pictures fading in one after the other, and a jingle.
// The card ends with the jingle (or after 510 frames without sound) or on cancel.
#pragma once
#include <cstdint>

// The title pictures' pack (a member a stage), low and high asset quality.
inline constexpr std::uint32_t kChapterTitleFile[2] = {25, 2239};

// The background movie group of a stage (0..7): movie 112 + group.
int GetChapterTitleGroup(int stage);
// The member of the title pack for a stage: the stage itself, or 56..58 in chapter 9 for the
// first three groups.
int GetChapterTitleMember(int stage, int chapter);

// Always 0: the story flow plays the stage's movie next.
int RunChapterTitleCard(int stage, int chapter);
int EnterChapterTitleCard(int stage, int chapter);

// What each frame of the card showed, for the tests; null in the program.
struct ChapterTitleFrameState {
  int phase;  // 0 fade in, 1 showing, 2 fade out
  int counter;
  int alpha[2];
  bool fading[2];
};
extern void (*g_ChapterTitleFrameHook)(const ChapterTitleFrameState& state);
// The sound readers the card asks (the sound front end's by default); tests replace them.
extern bool (*g_ChapterTitleSoundReady)();
extern int (*g_ChapterTitleStreamStatus)();
