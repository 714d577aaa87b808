// The battle's screen layout: one full view of the 640 x 448 design screen, or in split screen
// two views of 640 x 224, player 1's above player 2's. The battle's set-up and release set it,
// the pause menus put back what they changed; the cameras and the stage's culling read it.
#pragma once

inline constexpr int kLayoutWidth = 640;
inline constexpr int kFullViewHeight = 448, kSplitViewHeight = 224;

// Also turns the end of frame's clear colour back to black.
void SetSplitScreenLayout(bool split);
bool IsSplitScreenLayout();
// kFullViewHeight, or kSplitViewHeight per view in split screen.
int GetLayoutViewHeight();
